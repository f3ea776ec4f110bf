// The exported title API as a host sees it: libLettrino.so opened by file
// name, its functions found by name, stored titles (written with the engine
// linked into this test) loaded by id, the tree walked, and positions checked
// against FreeType's own advances for the same font and size.
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editorstate.h"
#include "titlefiles.h"
#include "lettrino.h"
#include "opbridgecommon.h"
#include "qnftsupport.h"
#include "qnvelmgui.h"
#include "records.h"
#include "titlebox.h"
#include "titlepage.h"
#include "titleapihost.h"

namespace fs = std::filesystem;

namespace {

// The library is opened once per process, on the first call, and stays open for the tests that
// follow. State set through it, such as the target size, therefore outlives a test. The check is
// repeated on each call, so a failed open is reported in each test that needs the library.
TitleApi& api() {
  static TitleApi a;
  static bool opened = a.open();
  EXPECT_TRUE(opened) << dlerror();
  return a;
}

// Asks fontconfig for the path. The format string has no newline, so the output is used as it is.
// An empty string comes back when the command gives nothing or names a file that does not exist,
// and tests that need text skip on it.
std::string fontFile() {
  std::string font;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
    pclose(p);
  }
  return fs::exists(font) ? font : std::string();
}

// Turns a handle of the API into its tree record without looking at the node's type, so the caller
// must know which kind it holds.
template <typename Record>
Record* recordOf(void* handle) {
  return reinterpret_cast<Record*>(TITLE_NODE_OF(handle));
}

// Collects the children in list order by following next from firstChild. A node without children
// gives an empty vector.
std::vector<TitleNodeHeader*> childrenOf(TitleNodeHeader* node) {
  std::vector<TitleNodeHeader*> out;
  for (TitleNodeHeader* c = node->firstChild; c; c = c->next) out.push_back(c);
  return out;
}

constexpr uint16_t PM = PARAGRAPH_MARKER;
constexpr uint32_t BOX_COLOR = 0x5A5AF0FF;  // opaque, unlike any text colour

// What a stored box of the fixture holds.
struct StoredBox {
  // Position in frame pixels, with the origin of the project still included: x = 100 turns up in
  // the tree as 100 - 40 = 60 pixels.
  int32_t x, y, width, height;
  std::u16string text;  // PM marks further paragraphs
  // Written to the second paragraph marker of the box by writeTitle; the tests use 2 for right
  // alignment.
  int32_t secondAlignment = 0;
  int32_t shadowDistance = 0;  // the classic box shadow
  int32_t shadowDirection = 1;
  std::u16string font = {};  // the default font when empty
};

class TitleApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the setDocumentScale call below goes through a function pointer from the
    // library.
    ASSERT_TRUE(api().library);
    std::string pattern = (fs::temp_directory_path() / "titleapiXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    prefs_ = root_ + TITLE_PREFS_FOLDER;
    fs::create_directories(prefs_);
    fs::create_directories(root_ + "/ttf");
    fs::create_directories(root_ + "/ttf_user");
    // A missing font does not skip the whole fixture. Tests on empty titles and bad handles still
    // run, and those that need glyphs check font_ themselves.
    font_ = fontFile();
    if (!font_.empty()) fs::copy_file(font_, root_ + "/ttf/Standard.ttf");
    setenv("QNHOME", root_.c_str(), 1);
    // Square pixels and a target of the project's own size: one frame pixel
    // is one picture pixel, so the glyphs are those FreeType gives for the
    // characters' own size.
    opcSetProjectSize(720, 288, 40, 16, 640, 256, 1000);
    // Set again for each test, because the library keeps the target size and an earlier test may
    // have changed or cleared it.
    api().setDocumentScale(720, 288);
  }
  void TearDown() override {
    // Also covers a failed ASSERT inside writeTitle, which returns while currentDocument still
    // points at its local document.
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
    useNewGui = 0;
    liteMode = 0;
    fs::remove_all(root_);
    unsetenv("QNHOME");
  }

  // Writes title id in the classic GUI with one page of the given boxes.
  void writeTitle(uint32_t id, const std::vector<StoredBox>& boxes, uint32_t pages = 1) {
    // Saving depends on engine globals, so the classic GUI state is set up here whatever ran
    // before. The title goes through the engine linked into the test, and the library later sees
    // it as a file on disk.
    useNewGui = 0;
    liteMode = 0;
    TitleDocument doc{};
    doc.scaleX = doc.scaleY = 1.0;
    doc.frameWidth = 720;
    doc.frameHeight = 576;
    doc.pixelAspect = doc.widthFactor = 1000;
    initList(&doc.pages);
    initList(&doc.textureCache);
    currentDocument = &doc;
    TitleChar* style = allocTitleChar(nullptr);
    ASSERT_NE(style, nullptr);
    style->borderWidth = 0;
    style->face.color = 0xEB8080FF;
    NodeList list;
    initList(&list);
    // Each page receives the same boxes, so a test can tell pages apart by their index but not by
    // their content.
    for (uint32_t p = 0; p < pages; ++p) {
      TitlePage* page = allocTitlePage(&list);
      for (const StoredBox& planned : boxes) {
        TitleBox* box = allocTitleBox(&doc, page, nullptr, style, 0, 0, planned.width, planned.height);
        ASSERT_NE(box, nullptr);
        std::u16string text = planned.text;
        // A copy, so that a font chosen for one box does not carry over to the next. An empty name
        // leaves the default font of style in place.
        TitleChar chosen = *style;
        if (!planned.font.empty()) {
          // The field is cleared as a whole first, so the copied name ends in zeros as long as it
          // is shorter than the field.
          std::memset(chosen.fontName, 0, sizeof chosen.fontName);
          std::memcpy(chosen.fontName, planned.font.c_str(), planned.font.size() * sizeof(XCHAR));
        }
        ASSERT_EQ(setBoxText(box, reinterpret_cast<const XCHAR*>(text.c_str()), &chosen), 1);
        box->x = planned.x;
        box->y = planned.y;
        box->background.color = BOX_COLOR;
        box->shadowDistance = planned.shadowDistance;
        box->shadowDirection = planned.shadowDirection;
        int paragraphs = 0;
        for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
          auto* ch = reinterpret_cast<TitleChar*>(n);
          // The counter moves on markers alone, and the old value is compared: the first marker
          // sees 0 and is left as it is, the second sees 1 and takes the alignment. For AB,
          // marker, CD this is the paragraph CD.
          if (ch->code == PM && paragraphs++ == 1) ch->alignment = planned.secondAlignment;
        }
      }
    }
    currentTitleId = id;
    guiModeUsed = GUI_MODE_CLASSIC;
    // An EXPECT and not an ASSERT, so that a failed save still reaches the lines that free the
    // pages and reset the globals.
    EXPECT_EQ(saveTitleDocumentFile(&list), 1u);
    freePageList(&list);
    freeTitleChar(style);
    // doc ends with this function, so the global must let go of it before returning.
    currentDocument = nullptr;
    currentTitleId = 0;
  }

  std::string root_;
  std::string prefs_;
  std::string font_;
};

// FreeType's metrics of the text at the characters' size (100 pixels).
struct FreeTypeText {
  // One entry per character of the text, in 64ths of a pixel, the unit the title API uses too.
  // That lets the tests compare the numbers without converting.
  std::vector<FT_Pos> advance;
  std::vector<FT_Pos> bearingX;
  FT_Pos lineHeight = 0;
};

// Loads each glyph on its own, so the advances contain no kerning between neighbours. If FreeType
// or the font cannot be opened, the vectors stay empty; callers compare their size with the text
// before indexing.
FreeTypeText freeTypeMetrics(const std::string& font, const std::u16string& text) {
  FreeTypeText out;
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return out;
  FT_Face face;
  if (FT_New_Face(library, font.c_str(), 0, &face) == 0) {
    // The size is given in 64ths of a point. At 72 dpi a point is a pixel, so 100 * 64 means 100
    // pixels.
    FT_Set_Char_Size(face, 100 * 64, 100 * 64, 72, 72);
    // FreeType's descender is negative below the baseline, so subtracting it adds the part under
    // the line.
    out.lineHeight = face->size->metrics.ascender - face->size->metrics.descender;
    for (char16_t c : text) {
      FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP);
      out.advance.push_back(face->glyph->metrics.horiAdvance);
      out.bearingX.push_back(face->glyph->metrics.horiBearingX);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return out;
}

// Returns the four bytes as one word, whose low byte the tests use as alpha: a value with & 0xFF
// equal to 0 counts as an empty pixel. There is no bounds check.
uint32_t pixelAt(const OpImage* image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image->data + size_t(y) * image->bytesPerRow + size_t(x) * 4, 4);
  return v;
}

}  // namespace

// Hosts read these records directly, so an offset that moves breaks them even when the code still
// compiles. A plain TEST is enough, as no installation or library is needed.
TEST(TitleTreeRecords, KeepTheirLayout) {
  struct Field {
    const char* name;
    size_t offset;
    size_t expected;
  };
  // The other records begin with the header, so their offsets are written relative to it. With H =
  // 40, line.charCount sits at byte 112 and a line record takes 264 bytes.
  constexpr size_t H = sizeof(TitleNodeHeader);
  const Field fields[] = {
      {"header size", sizeof(TitleNodeHeader), 40},
      {"header.size", offsetof(TitleNodeHeader, size), 32},
      {"header.type", offsetof(TitleNodeHeader, type), 36},
      {"doc.pageCount", offsetof(TitleDocNode, pageCount), H},
      {"doc.pages", offsetof(TitleDocNode, pages), H + 8},
      {"doc.originX", offsetof(TitleDocNode, originX), H + 40},
      {"doc.document", offsetof(TitleDocNode, document), H + 48},
      {"doc size", sizeof(TitleDocNode), H + 56},
      {"page.pageIndex", offsetof(TitlePageNode, pageIndex), H},
      {"page.document", offsetof(TitlePageNode, document), H + 16},
      {"page size", sizeof(TitlePageNode), H + 24},
      {"box.x0", offsetof(TitleBoxNode, x0), H + 4},
      {"box.y1", offsetof(TitleBoxNode, y1), H + 16},
      {"box.backgroundKind", offsetof(TitleBoxNode, backgroundKind), H + 20},
      {"box.backgroundColor", offsetof(TitleBoxNode, backgroundColor), H + 24},
      {"box.box", offsetof(TitleBoxNode, box), H + 40},
      {"box.originX", offsetof(TitleBoxNode, originX), H + 48},
      {"box.document", offsetof(TitleBoxNode, document), H + 56},
      {"box size", sizeof(TitleBoxNode), H + 64},
      {"line.tag", offsetof(TitleLineNode, tag), H},
      {"line.charCount", offsetof(TitleLineNode, charCount), H + 72},
      {"line.alignment", offsetof(TitleLineNode, alignment), H + 76},
      {"line.xStart", offsetof(TitleLineNode, xStart), H + 80},
      {"line.xEnd", offsetof(TitleLineNode, xEnd), H + 96},
      {"line.yEnd", offsetof(TitleLineNode, yEnd), H + 100},
      {"line.box", offsetof(TitleLineNode, box), H + 184},
      {"line.firstChar", offsetof(TitleLineNode, firstChar), H + 192},
      {"line.lastChar", offsetof(TitleLineNode, lastChar), H + 200},
      {"line.lineIndex", offsetof(TitleLineNode, lineIndex), H + 208},
      {"line.originX", offsetof(TitleLineNode, originX), H + 212},
      {"line.document", offsetof(TitleLineNode, document), H + 216},
      {"line size", sizeof(TitleLineNode), H + 224},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

TEST_F(TitleApiTest, TheTargetSizeIsClearedByAZeroSide) {
  // The frame of a loaded document shows the target size in force: half the
  // project's size while it is set, the project's own once a zero side cleared it.
  auto frameOfLoad = [] {
    // No file is stored under this id. Loading still yields a document with one empty box, which
    // is enough to read the frame.
    void* doc = api().loadDocument(0x779);
    EXPECT_NE(doc, nullptr);
    // ASSERT macros return without a value and cannot be used in a lambda that returns a pair. The
    // null case is reported by the EXPECT and left by hand.
    if (!doc) return std::pair<double, double>{};
    // The frame is copied out before unloading, since the record belongs to the document.
    const TitleDocument* d = recordOf<TitleDocNode>(doc)->document;
    std::pair<double, double> frame{d->frameWidth, d->frameHeight};
    api().unloadDocument(doc);
    return frame;
  };
  EXPECT_EQ(api().setDocumentScale(360, 144), 0);
  // The target counts half the lines of the frame, so a height of 144 gives a frame of 288.
  EXPECT_EQ(frameOfLoad(), std::make_pair(360.0, 288.0));
  for (const auto& zero : {std::make_pair(0, 576), std::make_pair(360, 0)}) {
    SCOPED_TRACE(zero.first);
    // The half size is set again in each round; without it the second round would find the target
    // already cleared and prove nothing. The zero side answers -1 and still clears the size, so -1
    // does not mean that nothing changed.
    EXPECT_EQ(api().setDocumentScale(360, 144), 0);
    EXPECT_EQ(api().setDocumentScale(zero.first, zero.second), -1);
    EXPECT_EQ(frameOfLoad(), std::make_pair(720.0, 576.0));
  }
}

TEST_F(TitleApiTest, ATitleWithoutFileIsOneEmptyBoxOfTheScreen) {
  void* doc = api().loadDocument(0x777);
  ASSERT_NE(doc, nullptr);
  auto* node = recordOf<TitleDocNode>(doc);
  EXPECT_EQ(node->header.type, TITLE_NODE_DOCUMENT);
  EXPECT_EQ(node->header.size, sizeof(TitleDocNode));
  EXPECT_EQ(node->pageCount, 1u);
  auto pages = childrenOf(&node->header);
  ASSERT_EQ(pages.size(), 1u);
  auto boxes = childrenOf(pages[0]);
  ASSERT_EQ(boxes.size(), 1u);
  // Lines are the children of a box, so an empty list here means that the box has no text.
  EXPECT_TRUE(childrenOf(boxes[0]).empty());
  uint32_t w = 0, h = 0;
  EXPECT_EQ(api().boxDimension(TITLE_HANDLE_OF(boxes[0]), &w, &h), TITLE_OK);
  EXPECT_EQ(int(w), vgGetScreenWidth());
  EXPECT_EQ(int(h), vgGetScreenHeight());
  api().unloadDocument(doc);
}

TEST_F(TitleApiTest, TheTreeDescribesPagesBoxesAndLines) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  // The first box gets its second line from a paragraph marker, the second box from wrapping at
  // 190 pixels. This covers both ways a line can begin.
  writeTitle(0x1234,
             {{100, 60, 400, 300, u"AB" + std::u16string(1, PM) + u"CD", 2},
              // Wraps at the space: the second line starts behind it.
              {150, 300, 190, 260, u"AB CD"}},
             2);
  void* doc = api().loadDocument(0x1234);
  ASSERT_NE(doc, nullptr);
  auto* node = recordOf<TitleDocNode>(doc);
  EXPECT_EQ(node->pageCount, 2u);
  EXPECT_EQ(node->originX, 40);
  EXPECT_EQ(node->originY, 16);
  auto pages = childrenOf(&node->header);
  ASSERT_EQ(pages.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    auto* page = reinterpret_cast<TitlePageNode*>(pages[i]);
    EXPECT_EQ(page->header.type, TITLE_NODE_PAGE);
    EXPECT_EQ(page->header.parent, &node->header);
    EXPECT_EQ(page->pageIndex, i);
    // Holds for the second page as well, so siblings can be walked forward through next but not
    // back through previous.
    EXPECT_EQ(page->header.previous, nullptr);
  }
  auto boxes = childrenOf(pages[0]);
  ASSERT_EQ(boxes.size(), 2u);
  auto* box = reinterpret_cast<TitleBoxNode*>(boxes[0]);
  EXPECT_EQ(box->header.type, TITLE_NODE_BOX);
  EXPECT_EQ(box->header.size, sizeof(TitleBoxNode));
  // Coordinates are relative to the project's origin and in 64ths of a pixel: (100 - 40) * 64 =
  // 3840. The vertical origin is 16 in half-height lines, hence 32 in the frame.
  EXPECT_EQ(box->x0, (100 - 40) * 64);
  EXPECT_EQ(box->y0, (60 - 32) * 64);
  // The far edges name the last pixel inside the box, not the one behind it: 100 + 400 - 1 - 40 =
  // 459, times 64 is 29376.
  EXPECT_EQ(box->x1, (100 + 400 - 1 - 40) * 64);
  EXPECT_EQ(box->y1, (60 + 300 - 1 - 32) * 64);
  EXPECT_EQ(box->backgroundKind, TITLE_BACKGROUND_COLOR);
  EXPECT_EQ(box->backgroundColor, BOX_COLOR);

  struct LineCase {
    // Holds the line node under test, in spite of its name; the box is that node's parent.
    TitleNodeHeader* box;
    uint32_t index;
    uint16_t count;
    char16_t first;
    char16_t last;
    uint16_t alignment;
  };
  auto lines0 = childrenOf(boxes[0]);
  auto lines1 = childrenOf(boxes[1]);
  // The table below indexes both vectors, so a wrong count has to stop the test here.
  ASSERT_EQ(lines0.size(), 2u);
  ASSERT_EQ(lines1.size(), 2u);
  const LineCase cases[] = {
      {lines0[0], 0, 2, u'A', u'B', 0},
      {lines0[1], 1, 2, u'C', u'D', 2},
      {lines1[0], 0, 2, u'A', u'B', 0},
      {lines1[1], 1, 2, u'C', u'D', 0},  // the space is not counted
  };
  for (const LineCase& c : cases) {
    auto* line = reinterpret_cast<TitleLineNode*>(c.box);
    SCOPED_TRACE(testing::Message() << "line " << c.index << " of box " << line->header.parent);
    EXPECT_EQ(line->header.type, TITLE_NODE_LINE);
    EXPECT_EQ(line->tag, TITLE_LINE_TAG);
    EXPECT_EQ(line->lineIndex, c.index);
    EXPECT_EQ(line->charCount, c.count);
    ASSERT_NE(line->firstChar, nullptr);
    EXPECT_EQ(line->firstChar->code, c.first);
    // lastChar is the last character counted in the line, not the one after it. In the wrapped
    // line it is B, and the space behind it is left out.
    EXPECT_EQ(line->lastChar->code, c.last);
    EXPECT_EQ(line->alignment, c.alignment);
    EXPECT_GT(line->xEnd, line->xStart);
  }
  // Right-aligned: the second line of the first box ends near the right margin.
  auto* right = reinterpret_cast<TitleLineNode*>(lines0[1]);
  auto* left = reinterpret_cast<TitleLineNode*>(lines0[0]);
  // Both lines have two characters of similar width, so a shift of more than 100 pixels at both
  // ends comes from the alignment and not from the glyphs.
  EXPECT_GT(right->xStart, left->xStart + 100 * 64);
  EXPECT_GT(right->xEnd, left->xEnd + 100 * 64);

  // Starts at a value that cannot be the answer, so the 0 expected below must have been written by
  // the call.
  uint32_t userFonts = 7;
  EXPECT_EQ(api().checkDocumentFonts(doc, &userFonts), 0);
  EXPECT_EQ(userFonts, 0u);
  api().unloadDocument(doc);
}

TEST_F(TitleApiTest, PenPositionsAndBoundsFollowFreeTypeAdvances) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  // Pairs such as AV, To and Wa are usually kerned. An engine that applied kerning would miss the
  // plain sum of advances checked below.
  const std::u16string text = u"AVToWay";
  writeTitle(0x20, {{60, 40, 640, 200, text}});
  void* doc = api().loadDocument(0x20);
  ASSERT_NE(doc, nullptr);
  auto* page = recordOf<TitleDocNode>(doc)->header.firstChild;
  void* line = TITLE_HANDLE_OF(page->firstChild->firstChild);
  // The text must stand in a single line, as the indexes used below run over the whole of it.
  ASSERT_EQ(recordOf<TitleLineNode>(line)->charCount, text.size());

  const FreeTypeText ft = freeTypeMetrics(font_, text);
  ASSERT_EQ(ft.advance.size(), text.size());
  int32_t pen0 = 0;
  ASSERT_EQ(api().penPosition(line, &pen0, 0), TITLE_OK);
  EXPECT_EQ(pen0, recordOf<TitleLineNode>(line)->xStart);
  FT_Pos advanced = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    int32_t pen = 0;
    ASSERT_EQ(api().penPosition(line, &pen, uint32_t(i)), TITLE_OK);
    // The pen moves by the glyph advances; each position holds its own bearing.
    EXPECT_EQ(pen - pen0, advanced + ft.bearingX[i] - ft.bearingX[0]);
    // Added after the check, so at index i it holds the advances of the characters before i:
    // nothing at 0, and advance[0] + advance[1] at 2.
    advanced += ft.advance[i];

    int32_t rect[4];
    ASSERT_EQ(api().boundingBox(line, rect, uint32_t(i), 1), TITLE_OK);
    EXPECT_EQ(rect[0], pen);
    EXPECT_EQ((rect[2] + 1 - pen) % 64, 0) << "x1 is the last pixel column of the character image";
    // The height is the font's line height rounded to whole pixels. A line height of 7440 gives
    // (7440 + 32) / 64 = 116 pixels, so the rectangle is 116 * 64 = 7424 high.
    EXPECT_EQ(rect[3] - rect[1], (ft.lineHeight + 32) / 64 * 64);
  }
  int32_t whole[4];
  ASSERT_EQ(api().boundingBox(line, whole, 0, uint32_t(text.size())), TITLE_OK);
  int32_t lastPen = 0;
  api().penPosition(line, &lastPen, uint32_t(text.size() - 1));
  EXPECT_EQ(whole[0], pen0);
  EXPECT_GT(whole[2], lastPen);

  // The index equal to the length is the first one refused, and the output is set to 0 instead of
  // keeping the 5.
  int32_t x = 5;
  EXPECT_EQ(api().penPosition(line, &x, uint32_t(text.size())), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(x, 0);
  // The three ways a range can be wrong: one character too many, a count of zero, and a start
  // behind the last character.
  EXPECT_EQ(api().boundingBox(line, whole, 0, uint32_t(text.size() + 1)), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().boundingBox(line, whole, 0, 0), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().boundingBox(line, whole, uint32_t(text.size()), 1), TITLE_BAD_ARGUMENT);
  api().unloadDocument(doc);
}

TEST_F(TitleApiTest, UserFontsAreFound) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  fs::copy_file(font_, root_ + "/ttf_user/userfont.ttf");
  // The list is built for this installation, whatever one it held before.
  ASSERT_EQ(ftspInit(), 0);
  ASSERT_EQ(ftspRescanFontList(), 0);
  // Ends the font list on each way out from here on, including the early return of a failed
  // ASSERT.
  struct Stop {
    ~Stop() { ftspExit(); }
  } stop;
  uint32_t flags = 0;
  // Fonts are looked up by family and style, not by file name, so userfont.ttf is found under the
  // name stored in the font itself. The flag is checked first because the cases below rest on the
  // copy being listed as a user font.
  ASSERT_EQ(ftspGetFontFlags(reinterpret_cast<const XCHAR*>(u"DejaVu Sans Book"), &flags), 0);
  ASSERT_NE(flags & 0x200u, 0u) << "the copy is listed as a user font";
  struct Case {
    std::u16string font;
    uint32_t flag;
  };
  for (const Case& c : {Case{u"", 0}, Case{u"DejaVu Sans Book", 1}}) {
    // The first box keeps the default font in both cases. The flag must therefore turn to 1 when a
    // single box uses a user font.
    writeTitle(0x60, {{60, 40, 500, 200, u"Ab"}, {60, 300, 500, 200, u"Cd", 0, 0, 1, c.font}});
    void* doc = api().loadDocument(0x60);
    ASSERT_NE(doc, nullptr);
    uint32_t flag = 7;
    EXPECT_EQ(api().checkDocumentFonts(doc, &flag), 0);
    EXPECT_EQ(flag, c.flag);
    api().unloadDocument(doc);
  }
}

TEST_F(TitleApiTest, ShadowsWidenTheBoundsOnTheirSide) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  for (int32_t direction : {1, 3, 5, 7}) {
    SCOPED_TRACE(direction);
    // Two boxes with the same text, one with a shadow. They are 260 pixels apart vertically, yet
    // their bounds are compared directly, which works because a line's bounds are relative to its
    // box.
    writeTitle(0x50, {{60, 40, 500, 200, u"Ab"}, {60, 300, 500, 200, u"Ab", 0, 12, direction}});
    void* doc = api().loadDocument(0x50);
    ASSERT_NE(doc, nullptr);
    auto boxes = childrenOf(recordOf<TitleDocNode>(doc)->header.firstChild);
    ASSERT_EQ(boxes.size(), 2u);
    auto* shadowed = reinterpret_cast<TitleBoxNode*>(boxes[1]);
    ASSERT_NE(reinterpret_cast<TitleLineNode*>(boxes[1]->firstChild)->firstChar->shadowImage, nullptr);
    const int32_t dx = boxShadowOffsetX(shadowed->document, shadowed->box);
    const int32_t dy = boxShadowOffsetY(shadowed->document, shadowed->box);
    // With both offsets zero the comparisons below would hold without any shadow, so this case
    // must fail.
    ASSERT_TRUE(dx != 0 || dy != 0);
    int32_t plain[4], shadow[4];
    ASSERT_EQ(api().boundingBox(TITLE_HANDLE_OF(boxes[0]->firstChild), plain, 0, 2), TITLE_OK);
    ASSERT_EQ(api().boundingBox(TITLE_HANDLE_OF(boxes[1]->firstChild), shadow, 0, 2), TITLE_OK);
    // A shadow moves just the edge on its own side. With dx = -12 the left edge goes 12 * 64 = 768
    // units to the left and the right edge stays; with dx = 12 it is the other way round.
    EXPECT_EQ(shadow[0] - plain[0], std::min(dx, 0) * 64);
    EXPECT_EQ(shadow[1] - plain[1], std::min(dy, 0) * 64);
    EXPECT_EQ(shadow[2] - plain[2], std::max(dx, 0) * 64);
    EXPECT_EQ(shadow[3] - plain[3], std::max(dy, 0) * 64);
    // The line image holds the character and its shadow.
    OpImage* image = api().createLineImage(TITLE_HANDLE_OF(boxes[1]->firstChild), 0, 2);
    ASSERT_NE(image, nullptr);
    // The width is rounded to pixels, then up to an even number, and gets a border of 2 on each
    // side. A span of 4479 gives 70, which is even already, so 74; a rounded width of 71 would
    // become 72 and then 76.
    EXPECT_EQ(image->width, (((shadow[2] - shadow[0] + 32) >> 6) + 1) / 2 * 2 + 4);
    opFreeImage(image);
    api().unloadDocument(doc);
  }
}

TEST_F(TitleApiTest, BoxesAndTextAreDrawnIntoTheCallersImages) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  writeTitle(0x30, {{80, 50, 100, 50, u""}, {80, 200, 500, 160, u"Hi"}});
  void* doc = api().loadDocument(0x30);
  ASSERT_NE(doc, nullptr);
  auto boxes = childrenOf(recordOf<TitleDocNode>(doc)->header.firstChild);
  ASSERT_EQ(boxes.size(), 2u);
  void* small = TITLE_HANDLE_OF(boxes[0]);

  OpImage* boxImage = api().createBoxImage(small);
  ASSERT_NE(boxImage, nullptr);
  // The 100 by 50 box has a border of 2 pixels all round. The visible part starts at (2, 2) and
  // ends at (101, 51), and the corner pixel of the border must be fully empty.
  EXPECT_EQ(boxImage->width, 104);
  EXPECT_EQ(boxImage->height, 54);
  EXPECT_EQ(boxImage->visibleX, 2);
  EXPECT_EQ(boxImage->visibleY, 2);
  EXPECT_EQ(boxImage->visibleWidth, 100);
  EXPECT_EQ(boxImage->visibleHeight, 50);
  // The offset tells the host where the box stands in the picture, with the project's origin taken
  // off.
  EXPECT_EQ(boxImage->xOffset, 80 - 40);
  EXPECT_EQ(pixelAt(boxImage, 0, 0), 0u);
  EXPECT_EQ(pixelAt(boxImage, 2, 2), BOX_COLOR);
  EXPECT_EQ(pixelAt(boxImage, 101, 51), BOX_COLOR);
  opFreeImage(boxImage);

  OpImage* frame = opAllocImage(720, 576, 1, 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(api().drawBox(frame, small, 10 * 64, 20 * 64 + 40), TITLE_OK);  // 20.625 rounds to 21
  EXPECT_EQ(pixelAt(frame, 10, 21), BOX_COLOR);
  EXPECT_EQ(pixelAt(frame, 109, 70), BOX_COLOR);
  EXPECT_NE(pixelAt(frame, 110, 70), BOX_COLOR);
  EXPECT_NE(pixelAt(frame, 10, 20), BOX_COLOR);

  // Text: the glyph pixels of the rectangle land at the given place.
  void* line = TITLE_HANDLE_OF(boxes[1]->firstChild);
  int32_t rect[4];
  ASSERT_EQ(api().boundingBox(line, rect, 0, 2), TITLE_OK);
  OpImage* text = opAllocImage(720, 576, 1, 0);
  ASSERT_EQ(api().drawText(text, line, 300 * 64, 200 * 64, 0, 2), TITLE_OK);
  // The rectangle is turned into pixels with rounding. One more column is allowed because its
  // right side is inclusive: a span of 4479 gives 70 + 1 = 71 columns, 300 to 370.
  const int width = (rect[2] - rect[0] + 32) / 64 + 1;
  const int height = (rect[3] - rect[1] + 32) / 64;
  int inside = 0, outside = 0;
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) {
      if ((pixelAt(text, x, y) & 0xFF) == 0) continue;
      bool in = x >= 300 && x < 300 + width && y >= 200 && y < 200 + height;
      (in ? inside : outside) += 1;
    }
  // A lower limit for visible ink. Without it, a call that draws nothing would also leave no pixel
  // outside and pass.
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);

  OpImage* lineImage = api().createLineImage(line, 0, 2);
  ASSERT_NE(lineImage, nullptr);
  EXPECT_EQ(lineImage->width, (((rect[2] - rect[0] + 32) >> 6) + 1) / 2 * 2 + 4);
  // Same rounding as the width, but with 33 in place of 32. A height of 7424 gives 116, which is
  // even, and 120 with the borders.
  EXPECT_EQ(lineImage->height, (((rect[3] - rect[1] + 33) >> 6) + 1) / 2 * 2 + 4);
  EXPECT_EQ(lineImage->visibleX, 2);
  int glyphPixels = 0;
  for (int y = 0; y < lineImage->height; ++y)
    for (int x = 0; x < lineImage->width; ++x) glyphPixels += (pixelAt(lineImage, x, y) & 0xFF) != 0;
  EXPECT_GT(glyphPixels, 500);
  for (int y = 0; y < lineImage->height; ++y) EXPECT_EQ(pixelAt(lineImage, 0, y) & 0xFF, 0u) << "border column";

  opFreeImage(lineImage);
  opFreeImage(text);
  opFreeImage(frame);
  api().unloadDocument(doc);
}

// A host draws a title line by line where the line images place the lines in
// their box; text that overflows the box leaves no pixel outside it, as the
// editor clips it, and the line that straddles the bottom keeps its upper part.
TEST_F(TitleApiTest, LinesAreDrawnOnlyInsideTheirBox) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  const std::u16string text =
      u"One" + std::u16string(1, PM) + u"Two" + std::u16string(1, PM) + u"Three" + std::u16string(1, PM) + u"Four";
  // At 100 pixel characters, a height of 180 has room for one whole line and part of the second.
  // The fourth line starts well below the box.
  writeTitle(0x31, {{80, 50, 400, 180, text}});
  void* doc = api().loadDocument(0x31);
  ASSERT_NE(doc, nullptr);
  auto boxes = childrenOf(recordOf<TitleDocNode>(doc)->header.firstChild);
  ASSERT_EQ(boxes.size(), 1u);
  uint32_t boxWidth = 0, boxHeight = 0;
  ASSERT_EQ(api().boxDimension(TITLE_HANDLE_OF(boxes[0]), &boxWidth, &boxHeight), TITLE_OK);
  // Differs from the stored position, so the clipping has to follow the place the host draws at
  // and not the one in the file.
  const int boxX = 100, boxY = 60;
  OpImage* frame = opAllocImage(720, 576, 1, 0);
  ASSERT_NE(frame, nullptr);
  // The ink count takes any pixel with alpha as drawn, so the image must start out fully zero.
  std::memset(frame->data, 0, size_t(frame->bytesPerRow) * frame->height);
  std::vector<int> inkOfLine;
  for (TitleNodeHeader* l : childrenOf(boxes[0])) {
    auto* line = reinterpret_cast<TitleLineNode*>(l);
    // A range of zero characters is refused by the API, so empty lines are passed over.
    if (line->charCount == 0) continue;
    // Created for its offsets alone, which give the line's place inside the box. The image itself
    // is not drawn.
    OpImage* place = api().createLineImage(TITLE_HANDLE_OF(l), 0, line->charCount);
    ASSERT_NE(place, nullptr);
    OpImage* alone = opAllocImage(720, 576, 1, 0);
    std::memset(alone->data, 0, size_t(alone->bytesPerRow) * alone->height);
    // The same call goes into two images: frame collects the lines for the check against the box,
    // and alone shows how much ink this one line left.
    for (OpImage* into : {frame, alone})
      EXPECT_EQ(api().drawText(into, TITLE_HANDLE_OF(l), (boxX + place->xOffset) * 64, (boxY + place->yOffset) * 64,
                               0, line->charCount),
                TITLE_OK);
    int ink = 0;
    for (int y = 0; y < 576; ++y)
      for (int x = 0; x < 720; ++x) ink += (pixelAt(alone, x, y) & 0xFF) != 0;
    inkOfLine.push_back(ink);
    opFreeImage(alone);
    opFreeImage(place);
  }
  // Four paragraphs must give four counted lines, otherwise the indexes 0 and 3 below would name
  // the wrong ones.
  ASSERT_EQ(inkOfLine.size(), 4u);
  int inside = 0, outside = 0;
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) {
      if ((pixelAt(frame, x, y) & 0xFF) == 0) continue;
      const bool in = x >= boxX && x < boxX + int(boxWidth) && y >= boxY && y < boxY + int(boxHeight);
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 500);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inkOfLine[0], 200) << "the first line stands whole in the box";
  EXPECT_EQ(inkOfLine[3], 0) << "the last line lies below the box";
  opFreeImage(frame);
  api().unloadDocument(doc);
}

TEST_F(TitleApiTest, TheMarkerChoosesTheFileThatIsRead) {
  if (font_.empty()) GTEST_SKIP() << "no DejaVu Sans";
  // Only a classic file of the title: it is read unless the marker names the
  // lite GUI, whose family reads lite files only; the full GUI, which has no
  // file of its own, carries the classic one over.
  writeTitle(0x40, {{100, 100, 300, 120, u"X"}});
  struct Case {
    int marker;  // -1: no marker
    bool stored;
  };
  for (const Case c : {Case{-1, true}, Case{1, true}, Case{2, true}, Case{0, false}}) {
    SCOPED_TRACE(c.marker);
    // Each round starts without the files an earlier one may have left, so the marker is the sole
    // difference between the cases. Removing a file that does not exist is no error here.
    fs::remove(prefs_ + "00000040.gmk");
    fs::remove(prefs_ + "00000040.x3p");
    fs::remove(prefs_ + "00000040.lqe");
    if (c.marker >= 0) {
      std::ofstream out(prefs_ + "00000040.gmk", std::ios::binary);
      // The marker is a four byte word with the low byte first, so marker 2 is stored as 2, 0, 0,
      // 0.
      const uint8_t word[4] = {uint8_t(c.marker), 0, 0, 0};
      out.write(reinterpret_cast<const char*>(word), 4);
    }
    void* doc = api().loadDocument(0x40);
    ASSERT_NE(doc, nullptr);
    auto* box = recordOf<TitleDocNode>(doc)->header.firstChild->firstChild;
    // Loading succeeds either way. A title whose file is not read comes back with one empty box,
    // so the presence of a line shows that the stored text was used.
    EXPECT_EQ(box->firstChild != nullptr, c.stored);
    api().unloadDocument(doc);
  }
}

TEST_F(TitleApiTest, BadHandlesAreRefused) {
  // The outputs have no meaning after a refused call; the tests here look at the return codes, and
  // at the flag of the font check.
  int32_t x = 3;
  int32_t rect[4];
  uint32_t w, h, flag = 9;
  OpImage* image = opAllocImage(16, 16, 1, 0);
  EXPECT_EQ(api().penPosition(nullptr, &x, 0), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().boundingBox(nullptr, rect, 0, 1), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().boxDimension(nullptr, &w, &h), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().drawText(image, nullptr, 0, 0, 0, 1), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().drawBox(image, nullptr, 0, 0), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().createBoxImage(nullptr), nullptr);
  EXPECT_EQ(api().createLineImage(nullptr, 0, 1), nullptr);
  // Unlike the other calls this one does not report a bad argument for null: it returns 0 and sets
  // the flag to 0, as for a document without user fonts.
  EXPECT_EQ(api().checkDocumentFonts(nullptr, &flag), 0);
  EXPECT_EQ(flag, 0u);
  api().unloadDocument(nullptr);

  // A handle of one kind given where another is wanted.
  void* doc = api().loadDocument(0x778);
  ASSERT_NE(doc, nullptr);
  // Can be followed without checks because a title without a file still has one page with one box.
  auto* boxNode = recordOf<TitleDocNode>(doc)->header.firstChild->firstChild;
  void* box = TITLE_HANDLE_OF(boxNode);
  EXPECT_EQ(api().penPosition(box, &x, 0), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().boxDimension(doc, &w, &h), TITLE_BAD_ARGUMENT);
  // A single missing output pointer is enough for the call to be refused, even with a valid box.
  EXPECT_EQ(api().boxDimension(box, nullptr, &h), TITLE_BAD_ARGUMENT);
  EXPECT_EQ(api().drawBox(nullptr, box, 0, 0), TITLE_BAD_ARGUMENT);
  api().unloadDocument(box);  // not a document: ignored
  api().unloadDocument(doc);
  opFreeImage(image);
}
