// Rendering one character image (face, border band, light; then with a 3D
// side and bevel) beside its limit: FreeType loading and rendering the same
// glyph at the same size into a bitmap, once with the face kept open and once
// opening the face each time as every character rendering does. And one
// styled character (48-pixel em, 3-pixel border, drop shadow) beside a
// subtitle renderer drawing the same glyph, outline and shadow: from its
// caches, with its caches emptied every frame, and with a fresh renderer
// (opening the font) every frame, as every character rendering here does.
// Then the fair comparison: a line of fifteen such characters drawn with the
// size toggled between frames on both sides, so that the subtitle renderer's
// emptying of its caches is shared by fifteen glyphs of real work. All report
// glyphs per second.
#include <ass/ass.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "editorstate.h"
#include "glyph.h"
#include "lettrino.h"
#include "qnftsupport.h"
#include "records.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint16_t kCode = 'g';
constexpr FT_F26Dot6 kSize = 0x1900;  // 100 pixels

// A QNHOME with the font as its one user font, for the life of the program.
struct Installation {
  Installation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qnglyphbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    home = pattern;
    std::filesystem::create_directories(home + "/ttf_user");
    std::filesystem::create_symlink(kFont, home + "/ttf_user/DejaVuSans.ttf");
    setenv("QNHOME", home.c_str(), 1);
    ftspInit();
  }
  ~Installation() {
    ftspExit();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::string home;
};

Installation& installation() {
  static Installation i;
  return i;
}

TitleDocument squareDocument() {
  TitleDocument doc{};
  doc.scaleX = doc.scaleY = 1.0;
  doc.pixelAspect = doc.widthFactor = 1000.0;
  return doc;
}

// The benchmark's character in DejaVu Sans, or null (the run skipped).
TitleChar* dejavuChar(benchmark::State& state) {
  installation();
  if (!std::filesystem::exists(kFont)) {
    state.SkipWithError("DejaVu Sans is not installed");
    return nullptr;
  }
  TitleChar* ch = allocTitleChar(nullptr);
  ch->code = kCode;
  const std::u16string name = u"DejaVu Sans Book";
  std::copy(name.begin(), name.end(), ch->fontName);
  return ch;
}

void renderCharImages(benchmark::State& state, int32_t depth, int32_t bevel) {
  TitleChar* ch = dejavuChar(state);
  if (!ch) return;
  const TitleDocument doc = squareDocument();
  ch->depth3D = depth;
  ch->bevelWidth = bevel;
  if (!renderCharImage(&doc, nullptr, ch)) state.SkipWithError("render");
  for (auto _ : state) {
    renderCharImage(&doc, nullptr, ch);
    benchmark::DoNotOptimize(ch->charImage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  freeTitleChar(ch);
}

void BM_renderCharImage(benchmark::State& state) { renderCharImages(state, 0, 0); }

// The largest character a title drawn at 720 x 576 keeps (twice the frame's
// height, twice its width wide) with every effect at the most the editor's
// sliders set, a blurred shadow included: what bounds a title's load time.
void BM_renderCharImageLargestEveryEffect(benchmark::State& state) {
  TitleChar* ch = dejavuChar(state);
  if (!ch) return;
  const TitleDocument doc = squareDocument();
  ch->code = 'W';
  ch->size = 1152 * 64;
  ch->widthSize = 1440 * 64;
  ch->borderWidth = 10;
  ch->border.fillType = FILL_COLOR;
  ch->border.color = 0x108080FFu;
  ch->depth3D = 20;
  ch->bevelWidth = 100;
  ch->distortionAmount = 10;
  ch->distortionSubdivision = 12;
  ch->distortionStyle = 2;
  ch->softEdge = 1;
  TitleBox box{};
  box.shadowDistance = 20;
  box.shadowDirection = 3;
  box.shadowBlur = 100;
  box.shadowFill.fillType = FILL_COLOR;
  box.shadowFill.color = 0x10808080u;
  if (!renderCharImage(&doc, &box, ch) || !ch->shadowImage) state.SkipWithError("render");
  for (auto _ : state) {
    renderCharImage(&doc, &box, ch);
    benchmark::DoNotOptimize(ch->shadowImage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  freeTitleChar(ch);
}
void BM_renderCharImage3DBevel(benchmark::State& state) { renderCharImages(state, 10, 50); }

void loadAndRender(benchmark::State& state, bool openEachTime) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  auto open = [&] {
    if (FT_New_Face(library, kFont, 0, &face) != 0) return false;
    return FT_Set_Char_Size(face, kSize, kSize, 72, 72) == 0;
  };
  if (!open()) {
    state.SkipWithError("DejaVu Sans is not installed");
    FT_Done_FreeType(library);
    return;
  }
  const FT_UInt glyph = FT_Get_Char_Index(face, kCode);
  for (auto _ : state) {
    if (openEachTime) {
      FT_Done_Face(face);
      open();
    }
    FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// The styled character: 48 pixels, a border of 3 pixels, a shadow 3 pixels
// right and down of half-transparent black.
void styleChar(TitleChar* ch) {
  ch->size = ch->widthSize = 48 * 64;
  ch->borderWidth = 6;  // percent of the size: (3072 * 6 + 3200) / 6400 = 3 pixels
  ch->border.fillType = FILL_COLOR;
  ch->border.color = 0x108080FFu;
}

TitleBox styledBox() {
  TitleBox box{};
  box.shadowDistance = 6;  // half of it each way
  box.shadowDirection = 3;
  box.shadowFill.fillType = FILL_COLOR;
  box.shadowFill.color = 0x10808080u;
  return box;
}

void BM_renderCharImageStyled(benchmark::State& state) {
  TitleChar* ch = dejavuChar(state);
  if (!ch) return;
  const TitleDocument doc = squareDocument();
  styleChar(ch);
  TitleBox box = styledBox();
  if (!renderCharImage(&doc, &box, ch) || !ch->shadowImage || borderWidthPixels(&doc, ch) != 3) {
    state.SkipWithError("styled render");
  }
  for (auto _ : state) {
    renderCharImage(&doc, &box, ch);
    benchmark::DoNotOptimize(ch->shadowImage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  freeTitleChar(ch);
}

// A line of fifteen styled characters (the style above), drawn frame after
// frame with the size toggled between 48 and 52 pixels, as the subtitle
// renderer below draws the same line with its font scale toggled: neither
// side can draw a frame from what it kept of the frame before.
constexpr char16_t kLine[] = u"Hamburgefonstiv";
constexpr int kLineGlyphs = 15;
static_assert(sizeof kLine / sizeof kLine[0] == kLineGlyphs + 1);
constexpr double kToggledScale = 52.0 / 48.0;

void BM_renderLineStyledScaleToggled(benchmark::State& state) {
  const TitleDocument doc = squareDocument();
  TitleBox box = styledBox();
  std::vector<TitleChar*> line;
  for (char16_t code : std::u16string_view(kLine)) {
    TitleChar* ch = dejavuChar(state);
    if (!ch) break;
    ch->code = code;
    styleChar(ch);
    line.push_back(ch);
  }
  auto drawLine = [&](int frame) {
    const int32_t size = (frame & 1) ? 52 * 64 : 48 * 64;
    bool drawn = true;
    for (TitleChar* ch : line) {
      ch->size = ch->widthSize = size;
      drawn = renderCharImage(&doc, &box, ch) && ch->shadowImage && drawn;
    }
    return drawn;
  };
  if (line.size() != kLineGlyphs || !drawLine(0) || !drawLine(1)) state.SkipWithError("styled line");
  int frame = 0;
  for (auto _ : state) {
    drawLine(frame++);
    benchmark::DoNotOptimize(line.back()->shadowImage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLineGlyphs);
  for (TitleChar* ch : line) freeTitleChar(ch);
}

// The styled script up to its one event's text, which the scripts append.
#define STYLED_SCRIPT_BEFORE_TEXT                                                                                  \
  "[Script Info]\nScriptType: v4.00+\nPlayResX: 720\nPlayResY: 576\nScaledBorderAndShadow: yes\n\n"                \
  "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "      \
  "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "    \
  "MarginL, MarginR, MarginV, Encoding\n"                                                                            \
  "Style: Default,DejaVu Sans,48,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,3,5,0,0,0,1\n\n" \
  "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"                     \
  "Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,"

const char kStyledScript[] = STYLED_SCRIPT_BEFORE_TEXT "g\n";

struct AssSession {
  ASS_Library* library = ass_library_init();
  ASS_Renderer* renderer = nullptr;
  ASS_Track* track = nullptr;
  explicit AssSession(const char* text = kStyledScript) {
    if (!library) return;
    track = ass_new_track(library);
    std::vector<char> script(text, text + std::strlen(text));
    if (track) ass_process_data(track, script.data(), int(script.size()));
  }
  ~AssSession() {
    closeRenderer();
    if (track) ass_free_track(track);
    if (library) ass_library_done(library);
  }
  bool openRenderer() {
    renderer = ass_renderer_init(library);
    if (!renderer) return false;
    ass_set_frame_size(renderer, 720, 576);
    ass_set_fonts(renderer, kFont, "DejaVu Sans", ASS_FONTPROVIDER_NONE, nullptr, 0);
    return true;
  }
  void closeRenderer() {
    if (renderer) ass_renderer_done(renderer);
    renderer = nullptr;
  }
  // Pixels of the frame's bitmaps, so nothing of the work can be skipped.
  int64_t render(long long now) {
    int changed = 0;
    int64_t ink = 0;
    for (ASS_Image* image = ass_render_frame(renderer, track, now, &changed); image; image = image->next)
      ink += int64_t(image->w) * image->h;
    return ink;
  }
};

enum class AssMode { kCached, kCachesEmptied, kFreshRenderer, kScaleToggled };

void BM_Libass(benchmark::State& state, const char* script, AssMode mode, int glyphs = 1) {
  if (!std::filesystem::exists(kFont)) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  AssSession ass(script);
  if (!ass.track || !ass.openRenderer() || ass.render(1000) == 0) {
    state.SkipWithError("subtitle renderer set-up");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    if (mode == AssMode::kFreshRenderer) {
      ass.closeRenderer();
      ass.openRenderer();
    } else if (mode == AssMode::kCachesEmptied) {
      // A change of frame size empties the outline, bitmap and composite
      // caches; most of the time then goes to emptying their tables.
      ass_set_frame_size(ass.renderer, (frame & 1) ? 722 : 720, 576);
    } else if (mode == AssMode::kScaleToggled) {
      ass_set_font_scale(ass.renderer, (frame & 1) ? kToggledScale : 1.0);
    }
    benchmark::DoNotOptimize(ass.render(1000 + frame++));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * glyphs);
}
void BM_LibassStyledCached(benchmark::State& state) { BM_Libass(state, kStyledScript, AssMode::kCached); }
void BM_LibassStyledCachesEmptied(benchmark::State& state) {
  BM_Libass(state, kStyledScript, AssMode::kCachesEmptied);
}
void BM_LibassStyledFreshRenderer(benchmark::State& state) {
  BM_Libass(state, kStyledScript, AssMode::kFreshRenderer);
}

// The line of fifteen characters with the font scale toggled every frame. A
// change of scale costs the renderer a time of its own each frame, beyond the
// glyphs' work: the same toggle over the one styled glyph measures it.
const char kStyledLineScript[] = STYLED_SCRIPT_BEFORE_TEXT "Hamburgefonstiv\n";
void BM_LibassStyledLineScaleToggled(benchmark::State& state) {
  BM_Libass(state, kStyledLineScript, AssMode::kScaleToggled, kLineGlyphs);
}
void BM_LibassStyledScaleToggled(benchmark::State& state) {
  BM_Libass(state, kStyledScript, AssMode::kScaleToggled);
}

// ---- The sample host's demo title through the title API ----

// The title the sample host's title job draws, written by the same fixture
// tool into an installation of its own beside the benchmark's.
constexpr uint32_t kDemoTitleId = 0x5A17;

struct DemoInstallation {
  DemoInstallation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qndemobench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    home = pattern;
    const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "titlefixture";
    const std::string command = "QNHOME='" + home + "' '" + tool.string() + "' " + std::to_string(kDemoTitleId) +
                                " > /dev/null";
    made = std::system(command.c_str()) == 0;
  }
  ~DemoInstallation() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::string home;
  bool made = false;
};

struct ImageDeleter {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

// Every box and line of the first page into the frame, as the sample host
// draws them; false when any drawing fails.
bool drawFirstPage(void* document, OpImage* frame) {
  auto* doc = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(document));
  TitleNodeHeader* page = doc->header.firstChild;
  if (!page) return false;
  bool ok = true;
  for (TitleNodeHeader* b = page->firstChild; b; b = b->next) {
    auto* box = reinterpret_cast<TitleBoxNode*>(b);
    const int32_t boxX = box->x0 / 64 + box->originX;
    const int32_t boxY = box->y0 / 64 + 2 * box->originY;
    ok = titleDrawBox(frame, TITLE_HANDLE_OF(b), boxX * 64, boxY * 64) == TITLE_OK && ok;
    for (TitleNodeHeader* l = b->firstChild; l; l = l->next) {
      auto* line = reinterpret_cast<TitleLineNode*>(l);
      if (line->charCount == 0) continue;
      ImagePtr place(titleCreateLineImage(TITLE_HANDLE_OF(l), 0, line->charCount));
      if (!place) return false;
      ok = titleDrawText(frame, TITLE_HANDLE_OF(l), (boxX + place->xOffset) * 64, (boxY + place->yOffset) * 64, 0,
                         line->charCount) == TITLE_OK &&
           ok;
    }
  }
  return ok;
}

// Frame pixels that differ from the empty frame.
int64_t drawnPixels(const OpImage* frame) {
  int64_t n = 0;
  for (int y = 0; y < frame->height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(frame->data + size_t(y) * frame->bytesPerRow);
    for (int x = 0; x < frame->width; ++x) n += row[x] != 0;
  }
  return n;
}

class DemoTitle {
 public:
  explicit DemoTitle(benchmark::State& state) {
    static DemoInstallation demo;
    if (!demo.made) {
      state.SkipWithError("the demo title could not be written");
      return;
    }
    setenv("QNHOME", demo.home.c_str(), 1);
    frame_.reset(opAllocImage(720, 576, OP_IMAGE_YUVA, 0));
    titleSetDocumentScale(720, 288);
    // The frame must show the title: the same text the subtitle renderer draws.
    void* doc = titleLoadDocument(kDemoTitleId);
    ok_ = frame_ && doc && drawFirstPage(doc, frame_.get()) && drawnPixels(frame_.get()) > 10000;
    if (doc) titleUnloadDocument(doc);
    if (!ok_) state.SkipWithError("the demo title cannot be drawn");
  }
  ~DemoTitle() { setenv("QNHOME", installation().home.c_str(), 1); }
  bool ok() const { return ok_; }
  OpImage* frame() { return frame_.get(); }

 private:
  ImagePtr frame_;
  bool ok_ = false;
};

// The first frame: the title loaded (its characters rendered), drawn and
// unloaded.
void BM_DemoTitleFirstFrame(benchmark::State& state) {
  installation();
  DemoTitle demo(state);
  if (!demo.ok()) return;
  for (auto _ : state) {
    void* doc = titleLoadDocument(kDemoTitleId);
    drawFirstPage(doc, demo.frame());
    titleUnloadDocument(doc);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Drawing the loaded title again.
void BM_DemoTitleRedraw(benchmark::State& state) {
  installation();
  DemoTitle demo(state);
  if (!demo.ok()) return;
  void* doc = titleLoadDocument(kDemoTitleId);
  for (auto _ : state) benchmark::DoNotOptimize(drawFirstPage(doc, demo.frame()));
  titleUnloadDocument(doc);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The demo title's text as the subtitle renderer draws it: the same font and
// size, its two boxes as two events, no border or shadow (the demo's style
// has none).
const char kDemoScript[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 720\nPlayResY: 576\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,56,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,{\\pos(120,100)}Title\\Ndrawn\n"
    "Dialogue: 0,0:00:00.00,0:01:00.00,Default,,0,0,0,,{\\pos(160,320)}by its id\n";

void BM_LibassDemoCached(benchmark::State& state) { BM_Libass(state, kDemoScript, AssMode::kCached); }
void BM_LibassDemoCachesEmptied(benchmark::State& state) { BM_Libass(state, kDemoScript, AssMode::kCachesEmptied); }
void BM_LibassDemoFreshRenderer(benchmark::State& state) { BM_Libass(state, kDemoScript, AssMode::kFreshRenderer); }

void BM_FreeTypeLoadRender(benchmark::State& state) { loadAndRender(state, false); }
void BM_FreeTypeOpenLoadRender(benchmark::State& state) { loadAndRender(state, true); }

}  // namespace

BENCHMARK(BM_renderCharImage);
BENCHMARK(BM_renderCharImage3DBevel);
BENCHMARK(BM_renderCharImageStyled);
BENCHMARK(BM_renderCharImageLargestEveryEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibassStyledCached);
BENCHMARK(BM_LibassStyledCachesEmptied);
BENCHMARK(BM_LibassStyledFreshRenderer);
BENCHMARK(BM_renderLineStyledScaleToggled);
BENCHMARK(BM_LibassStyledLineScaleToggled);
BENCHMARK(BM_LibassStyledScaleToggled);
BENCHMARK(BM_DemoTitleFirstFrame);
BENCHMARK(BM_DemoTitleRedraw);
BENCHMARK(BM_LibassDemoCached);
BENCHMARK(BM_LibassDemoCachesEmptied);
BENCHMARK(BM_LibassDemoFreshRenderer);
BENCHMARK(BM_FreeTypeLoadRender);
BENCHMARK(BM_FreeTypeOpenLoadRender);
BENCHMARK_MAIN();
