// Rendering one character image (face, border band, light; then with a 3D
// side and bevel) beside its limit: FreeType loading and rendering the same
// glyph at the same size into a bitmap, once with the face kept open and once
// opening the face each time as every character rendering does. All report
// glyphs per second.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "editorstate.h"
#include "glyph.h"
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

void renderCharImages(benchmark::State& state, int32_t depth, int32_t bevel) {
  installation();
  if (!std::filesystem::exists(kFont)) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  const TitleDocument doc = squareDocument();
  TitleChar* ch = allocTitleChar(nullptr);
  ch->code = kCode;
  const std::u16string name = u"DejaVu Sans Book";
  std::copy(name.begin(), name.end(), ch->fontName);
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

void BM_FreeTypeLoadRender(benchmark::State& state) { loadAndRender(state, false); }
void BM_FreeTypeOpenLoadRender(benchmark::State& state) { loadAndRender(state, true); }

}  // namespace

BENCHMARK(BM_renderCharImage);
BENCHMARK(BM_renderCharImage3DBevel);
BENCHMARK(BM_FreeTypeLoadRender);
BENCHMARK(BM_FreeTypeOpenLoadRender);
BENCHMARK_MAIN();
