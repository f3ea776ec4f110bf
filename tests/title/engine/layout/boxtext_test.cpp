// Drawing a laid-out box: where the character images, their shadows, the veil
// of the marked block and the text cursor land in the box image. Characters
// have opaque 8 x 10 images, a bearing of 1 pixel right and 12 pixels up on a
// baseline 16 pixels down, so the first letter of a line lands at (1, 4).
#include <gtest/gtest.h>

#include "layout.h"
#include "logger_capture.h"
#include "textbox.h"

using namespace layouttest;

namespace {

constexpr uint32_t kClear = 0;
constexpr uint32_t kVeilClassic = 0x80808060;
constexpr uint32_t kShadow = 0x20808080;
constexpr uint32_t kCursorDark = 0x408080FF;
constexpr uint32_t kCursorLight = 0xEB8080FF;

OpImage* filledImage(int width, int height, uint32_t colour) {
  OpImage* image = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  auto* p = reinterpret_cast<uint32_t*>(image->data);
  for (int i = 0; i < width * height; ++i) p[i] = colour;
  return image;
}

// Opaque, distinct per character.
uint32_t colourOf(char16_t code) { return (uint32_t(0x40 + (code & 0x3F) * 2) << 24) | 0x808000FF; }

// Gives a character the test's extension for one draw: in the generation-3
// full GUI the character's own one takes the test's fields.
class ExtensionLoan {
 public:
  ExtensionLoan(TitleChar* ch, const TitleCharExt& ext) : ch_(ch), lent_(!ch->extension) {
    if (lent_) ch_->extension = const_cast<TitleCharExt*>(&ext);
    else *ch_->extension = ext;
  }
  ~ExtensionLoan() {
    if (lent_) ch_->extension = nullptr;
  }

 private:
  TitleChar* ch_;
  bool lent_;
};

class BoxText : public ::testing::Test {
 protected:
  void TearDown() override {
    markAnchor = nullptr;
    markBackward = 0;
    if (cursorImage) opFreeImage(cursorImage);
    cursorImage = nullptr;
  }

  BoxPtr drawnBox(const std::u16string& text, int32_t width, int32_t height, int imageHeight = 10) {
    BoxPtr box = makeBox(text, width, height);
    box->boxImage = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
    for (TitleChar* c : charsOf(box.get())) {
      c->glyphBearingX = 64;
      c->glyphBearingY = 12 * 64;
      if (c->code != PARAGRAPH_MARKER && c->code != ' ') c->charImage = filledImage(8, imageHeight, colourOf(c->code));
    }
    return box;
  }

  void layOutAndDraw(TitleBox* box) {
    layoutBox(&doc_, box, 0);
    drawBoxText(&doc_, box);
  }

  static uint32_t px(const TitleBox* box, int x, int y) {
    return reinterpret_cast<const uint32_t*>(box->boxImage->data)[y * box->boxImage->width + x];
  }

  // The first row of column x holding colour, -1 when none.
  static int firstRowOf(const TitleBox* box, int x, uint32_t colour) {
    for (int y = 0; y < box->boxImage->height; ++y)
      if (px(box, x, y) == colour) return y;
    return -1;
  }

  EditorModeGuard mode_;
  TitleDocument doc_ = plainDocument();
};

TEST_F(BoxText, CharactersLandAtTheirPlaces) {
  // "AB" then, after the wrap in a 45-pixel box, " CD" on the second line.
  // Centred, both lines are shifted by 800 (12.5 pixels): A lands at
  // (0 + 32 + 800 + 64) / 64 = 14.
  struct Case {
    int32_t alignment;
    int32_t marginTop;  // percent of (45 + 60) / 4 = 26
    int32_t valign;
    int ax, ay, cx, cy;
  };
  const Case cases[] = {
      {ALIGN_LEFT, 0, 0, 1, 4, 1, 24},
      {ALIGN_CENTER, 0, 0, 14, 4, 14, 24},
      {ALIGN_LEFT, 20, 0, 1, 9, 1, 29},   // a 5-pixel top margin
      {ALIGN_LEFT, 0, 2, 1, 24, 1, 44},   // bottom-aligned: 60 - 40 = 20 down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment * 100 + c.marginTop * 10 + c.valign);
    BoxPtr box = drawnBox(u"AB CD", 45, 60);
    charsOf(box.get())[0]->alignment = c.alignment;
    box->marginTop = int16_t(c.marginTop);
    box->verticalAlignment = c.valign;
    layOutAndDraw(box.get());
    EXPECT_EQ(firstRowOf(box.get(), c.ax, colourOf('A')), c.ay);
    EXPECT_EQ(px(box.get(), c.ax - 1, c.ay), kClear);
    EXPECT_EQ(px(box.get(), c.ax + 7, c.ay + 9), colourOf('A'));
    EXPECT_EQ(firstRowOf(box.get(), c.ax + 10, colourOf('B')), c.ay);
    EXPECT_EQ(firstRowOf(box.get(), c.cx, colourOf('C')), c.cy);
    EXPECT_EQ(firstRowOf(box.get(), c.cx + 10, colourOf('D')), c.cy);
  }
}

TEST_F(BoxText, DrawingStopsAtTheBottomMargin) {
  // A 40 % bottom margin of (60 + 40) / 4 leaves 30 rows: A's 30-row image
  // from row 4 is cut after row 29. In a 20-pixel box the second line is not
  // drawn at all.
  {
    BoxPtr box = drawnBox(u"AB", 60, 40, 30);
    box->marginBottom = 40;
    layOutAndDraw(box.get());
    EXPECT_EQ(px(box.get(), 1, 29), colourOf('A'));
    EXPECT_EQ(px(box.get(), 1, 30), kClear);
  }
  {
    BoxPtr box = drawnBox(u"AB CD", 45, 20);
    layOutAndDraw(box.get());
    EXPECT_EQ(px(box.get(), 1, 4), colourOf('A'));
    EXPECT_EQ(firstRowOf(box.get(), 1, colourOf('C')), -1);
  }
  {
    // Scrolled to the cursor on line 2, that line is drawn at the top.
    BoxPtr box = drawnBox(u"AB CD", 45, 20);
    box->cursor = charsOf(box.get())[5];
    layOutAndDraw(box.get());
    EXPECT_EQ(box->firstVisible, charsOf(box.get())[3]);
    EXPECT_EQ(firstRowOf(box.get(), 1, colourOf('C')), 4);
    EXPECT_EQ(firstRowOf(box.get(), 1, colourOf('A')), -1);
  }
}

TEST_F(BoxText, SuperscriptAndSubscript) {
  // On a 20-pixel line the baseline place is row 4; superscript puts the
  // glyph top at 20 / 2 - 12 = -2, subscript at 18 - 12 = 6. Only the
  // generation-3 full GUI reads the text flags.
  struct Case {
    uint32_t gui;
    int16_t lite;
    uint32_t flags;
    int row;
  };
  const Case cases[] = {{1, 0, 0, 4}, {1, 0, TEXT_SUPERSCRIPT, 0}, {1, 0, TEXT_SUBSCRIPT, 6},
                        {0, 0, TEXT_SUPERSCRIPT, 4}, {1, 1, TEXT_SUBSCRIPT, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gui * 100 + c.lite * 10 + c.flags);
    useNewGui = c.gui;
    liteMode = c.lite;
    TitleCharExt ext{};
    ext.textFlags = c.flags;
    BoxPtr box = drawnBox(u"A", 40, 40);
    TitleChar* a = charsOf(box.get())[1];
    ExtensionLoan loan(a, ext);
    layOutAndDraw(box.get());
    EXPECT_EQ(firstRowOf(box.get(), 1, colourOf('A')), c.row);
    if (c.row == 0) {
      // The two rows above the box are cut off.
      EXPECT_EQ(px(box.get(), 1, 7), colourOf('A'));
      EXPECT_EQ(px(box.get(), 1, 8), kClear);
    }
  }
}

TEST_F(BoxText, MarkedBlockVeil) {
  // "AB CD": A at column 1, B at 11, C at 31, D at 41, each with a 10-pixel
  // cell; the veil lies over the whole 20-pixel line.
  struct Case {
    int anchor, cursor;     // character indices
    std::vector<int> veiledColumns, clearColumns;
    uint32_t backward;
  };
  const Case cases[] = {
      // The block is B to D: the space between B and C is veiled too.
      {1, 5, {11, 19, 20, 25, 30, 39, 49, 50}, {0, 9, 10, 51}, 0},
      {5, 1, {11, 19, 25, 49, 50}, {0, 10, 51}, 1},
      // Only C (the anchor is the space before it): its cell from 31 to 40.
      {3, 4, {31, 39, 40}, {30, 41, 49}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor * 10 + c.cursor);
    BoxPtr box = drawnBox(u"AB CD", 100, 40);
    std::vector<TitleChar*> chars = charsOf(box.get());
    markAnchor = chars[size_t(c.anchor)];
    box->cursor = chars[size_t(c.cursor)];
    markBackward = 7;
    layOutAndDraw(box.get());
    for (int x : c.veiledColumns) {
      EXPECT_EQ(px(box.get(), x, 0), kVeilClassic) << x;
      EXPECT_EQ(px(box.get(), x, 19), kVeilClassic) << x;
      EXPECT_EQ(px(box.get(), x, 20), kClear) << x;
    }
    for (int x : c.clearColumns) EXPECT_EQ(px(box.get(), x, 0), kClear) << x;
    EXPECT_EQ(markBackward, c.backward);
    // The character images lie over the veil.
    EXPECT_EQ(px(box.get(), 42, 5), colourOf('D'));
  }
}

TEST_F(BoxText, VeilAcrossLinesAndScrolling) {
  {
    // The join restarts on every line: on line 2 the veil starts at C's own
    // column 1, not where B's veil ended.
    BoxPtr box = drawnBox(u"AB CD", 45, 40);
    std::vector<TitleChar*> chars = charsOf(box.get());
    markAnchor = chars[1];
    box->cursor = chars[5];
    layOutAndDraw(box.get());
    EXPECT_EQ(px(box.get(), 9, 0), kClear);
    EXPECT_EQ(px(box.get(), 20, 0), kVeilClassic);
    EXPECT_EQ(px(box.get(), 0, 25), kClear);
    EXPECT_EQ(px(box.get(), 9, 25), kVeilClassic);
    EXPECT_EQ(px(box.get(), 21, 25), kClear);
  }
  {
    // A block that starts above the first visible line is veiled from the
    // first visible character on.
    BoxPtr box = drawnBox(u"AB CD", 45, 20);
    std::vector<TitleChar*> chars = charsOf(box.get());
    markAnchor = chars[1];
    box->cursor = chars[5];
    layOutAndDraw(box.get());
    EXPECT_EQ(box->firstVisible, chars[3]);
    EXPECT_EQ(px(box.get(), 9, 0), kVeilClassic);
    EXPECT_EQ(px(box.get(), 19, 19), kVeilClassic);
    EXPECT_EQ(markBackward, 0u);
  }
  {
    // A block that ends above the first visible line veils nothing there.
    BoxPtr box = drawnBox(u"AB CD", 45, 20);
    std::vector<TitleChar*> chars = charsOf(box.get());
    layoutBox(&doc_, box.get(), 0);
    box->firstVisible = chars[3];
    markAnchor = chars[1];
    box->cursor = chars[2];
    drawBoxText(&doc_, box.get());
    EXPECT_EQ(px(box.get(), 9, 0), kClear);
    EXPECT_EQ(px(box.get(), 1, 4), colourOf('C'));
  }
}

TEST_F(BoxText, Shadows) {
  // A shadow distance of 4 down-right moves the shadow (2, 2); the
  // generation-3 shadow image is placed back by its offsets (3, 3).
  struct Case {
    uint32_t gui;
    int32_t boxDistance;
    uint32_t effects;
    int shadowX, shadowY;  // -1: no shadow drawn
  };
  const Case cases[] = {
      {0, 4, 0, 3, 6},
      {0, 0, 0, -1, -1},
      {1, 0, EFFECT_DROP_SHADOW, 0, 3},
      {1, 4, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gui * 100 + c.boxDistance * 10 + c.effects);
    useNewGui = c.gui;
    TitleCharExt ext{};
    ext.effectFlags = c.effects;
    ext.shadowDistance = 4;
    ext.shadowDirection = 4;
    ext.shadowImageX = 3;
    ext.shadowImageY = 3;
    BoxPtr box = drawnBox(u"A", 40, 40);
    box->shadowDistance = c.boxDistance;
    box->shadowDirection = 4;
    TitleChar* a = charsOf(box.get())[1];
    a->shadowImage = filledImage(12, 14, kShadow);
    ExtensionLoan loan(a, ext);
    layOutAndDraw(box.get());
    EXPECT_EQ(px(box.get(), 1, 4), colourOf('A'));
    if (c.shadowX < 0) {
      EXPECT_EQ(firstRowOf(box.get(), 10, kShadow), -1);
    } else {
      // The column right of the character image shows where the shadow starts.
      EXPECT_EQ(firstRowOf(box.get(), c.shadowX + 11, kShadow), c.shadowY);
      EXPECT_EQ(px(box.get(), c.shadowX + 11, c.shadowY + 13), kShadow);
      EXPECT_EQ(px(box.get(), c.shadowX + 12, c.shadowY), kClear);
    }
  }
}

TEST_F(BoxText, TextCursor) {
  struct Case {
    int cursor;           // index of the character the cursor follows, -1 none
    int32_t alignment;
    int32_t lineHeight;   // pixels
    int cursorImageRows;
    int x;
    std::vector<std::pair<int, uint32_t>> rows;  // row, colour at the cursor's column
  };
  const Case cases[] = {
      {2, ALIGN_LEFT, 20, 100, 20, {{0, kCursorDark}, {19, kCursorDark}, {20, kClear}}},
      {0, ALIGN_LEFT, 20, 100, 0, {{0, kCursorDark}}},
      // Centred: "AB" uses 20 of 57 pixels, the line is shifted by 2368 / 2 (19 pixels).
      {2, ALIGN_CENTER, 20, 100, 39, {{0, kCursorDark}}},
      // Dashes of 30 rows; a line taller than the cursor image gets a shorter cursor.
      {1, ALIGN_LEFT, 70, 100, 10, {{29, kCursorDark}, {30, kCursorLight}, {59, kCursorLight}, {60, kCursorDark},
                                     {69, kCursorDark}, {70, kClear}}},
      {1, ALIGN_LEFT, 70, 50, 10, {{49, kCursorLight}, {50, kClear}}},
      // Without a character: at the paragraph's alignment of the inner width (57).
      {-1, ALIGN_LEFT, 20, 100, 0, {{0, kCursorDark}}},
      {-1, ALIGN_CENTER, 20, 100, 28, {{0, kCursorDark}}},
      {-1, ALIGN_RIGHT, 20, 100, 57, {{0, kCursorDark}, {19, kCursorDark}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor * 1000 + c.alignment * 100 + c.lineHeight);
    cursorImage = opAllocImage(4, c.cursorImageRows, OP_IMAGE_YUVA, 0);
    TitleChar tmpl = plainTemplate();
    tmpl.faceLineHeight = c.lineHeight * 64;
    BoxPtr box = makeBox(u"AB", 60, 80, tmpl);
    box->boxImage = opAllocImage(60, 80, OP_IMAGE_YUVA, 0);
    box->marginRight = 10;  // 3 pixels of (60 + 80) / 4 = 35
    std::vector<TitleChar*> chars = charsOf(box.get());
    chars[0]->alignment = c.alignment;
    box->cursor = chars[2];
    layoutBox(&doc_, box.get(), 0);
    drawTextCursor(box.get(), c.cursor >= 0 ? chars[size_t(c.cursor)] : nullptr);
    for (const auto& [row, colour] : c.rows) {
      EXPECT_EQ(px(box.get(), c.x, row), colour) << row;
      EXPECT_EQ(px(box.get(), c.x + 1, row), colour) << row;
    }
    if (c.x > 0) {
      EXPECT_EQ(px(box.get(), c.x - 1, 0), kClear);
    }
    EXPECT_EQ(px(box.get(), c.x + 2, 0), kClear);
    opFreeImage(cursorImage);
    cursorImage = nullptr;
  }
}

TEST_F(BoxText, NothingToDraw) {
  BoxPtr box = drawnBox(u"A", 40, 40);
  layoutBox(&doc_, box.get(), 0);
  box->firstVisible = nullptr;
  loggerCaptureClear();
  drawBoxText(&doc_, box.get());
  for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE)) EXPECT_EQ(e.level, 6);
  EXPECT_FALSE(loggerCapturedFor(TITLE_MODULE).empty());
  EXPECT_EQ(firstRowOf(box.get(), 1, colourOf('A')), -1);
}

}  // namespace
