// Text layout: line breaks, word wrap, alignment, line measures, scrolling and
// vertical alignment, with positions worked out by hand from the layout rules.
// Every test character advances 10 pixels (640 in 26.6) on a 20-pixel line.
#include <gtest/gtest.h>

#include "layout.h"
#include "logger_capture.h"
#include "textbox.h"

using namespace layouttest;

namespace {

class Layout : public ::testing::Test {
 protected:
  EditorModeGuard mode_;
  TitleDocument doc_ = plainDocument();
};

TEST_F(Layout, LineBreaksAndWrap) {
  struct Case {
    const char16_t* text;
    int32_t width;
    std::vector<int> starts;     // first character of each line (0 = the leading marker)
    std::vector<int32_t> xs;     // layout x of every character
  };
  const Case cases[] = {
      // The space at which the second word overflows begins line 2 without an
      // advance, so the word starts at the left edge.
      {u"AB CD", 45, {0, 3}, {0, 0, 640, 0, 0, 640}},
      // The space itself overflows: it begins line 2 the same way.
      {u"AB CD", 25, {0, 3}, {0, 0, 640, 0, 0, 640}},
      // A comma is kept and begins line 2 with its advance.
      {u"AB,CD", 45, {0, 3}, {0, 0, 640, 0, 640, 1280}},
      // No break character: the line breaks before the first overflowing one.
      {u"ABCDEFG", 45, {0, 5}, {0, 0, 640, 1280, 1920, 0, 640, 1280}},
      // A hyphen begins the next line; the walk back stops at that line's start.
      {u"A-BC", 25, {0, 2, 4}, {0, 0, 0, 640, 0}},
      // Narrower than one character: every line still holds one.
      {u"AB", 5, {0, 1, 2}, {0, 0, 0}},
      // A paragraph marker always ends the line.
      {u"AB\uE004C", 100, {0, 3}, {0, 0, 640, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " in " +
                 std::to_string(c.width));
    BoxPtr box = makeBox(c.text, c.width, 100);
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(lineStarts(box.get()), c.starts);
    EXPECT_EQ(layoutXs(box.get()), c.xs);
    EXPECT_EQ(box->lineCount, c.starts.size());
    std::vector<TitleChar*> chars = charsOf(box.get());
    for (size_t line = 0; line < c.starts.size(); ++line) {
      const size_t end = line + 1 < c.starts.size() ? size_t(c.starts[line + 1]) : chars.size();
      for (size_t k = size_t(c.starts[line]); k < end; ++k) EXPECT_EQ(chars[k]->lineIndex, int32_t(line)) << k;
      EXPECT_EQ(box->lines[line].y, int32_t(line) * 20);
    }
  }
  // The space that begins a wrapped line takes no room, the marker neither.
  BoxPtr box = makeBox(u"AB CD", 45, 100);
  layoutBox(&doc_, box.get(), 0);
  std::vector<TitleChar*> chars = charsOf(box.get());
  EXPECT_EQ(chars[0]->layoutAdvance, 0);
  EXPECT_EQ(chars[3]->layoutAdvance, 0);
  EXPECT_EQ(chars[4]->layoutAdvance, 640);
}

TEST_F(Layout, HorizontalAlignment) {
  // "ABC" and " DE" on two lines of a 45-pixel box: 30 and 20 pixels used of 45.
  struct Case {
    int32_t alignment;
    uint32_t startupFlags;
    int32_t offset0, offset1;
  };
  const Case cases[] = {
      {ALIGN_LEFT, 1, 0, 0},
      {ALIGN_CENTER, 1, 480, 800},
      {ALIGN_RIGHT, 1, 960, 1600},
      {7, 1, 0, 0},
      // Horizontal alignment switched off: left-aligned, still wrapped.
      {ALIGN_CENTER, 1 | STARTUP_IGNORE_HORIZONTAL_ALIGN, 0, 0},
      {ALIGN_RIGHT, 1 | STARTUP_IGNORE_HORIZONTAL_ALIGN, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment * 1000 + c.startupFlags);
    editorStartupFlags = c.startupFlags;
    BoxPtr box = makeBox(u"ABC DE", 45, 100);
    charsOf(box.get())[0]->alignment = c.alignment;
    layoutBox(&doc_, box.get(), 0);
    ASSERT_EQ(box->lineCount, 2u);
    EXPECT_EQ(box->lines[0].xOffset, c.offset0);
    EXPECT_EQ(box->lines[1].xOffset, c.offset1);
    EXPECT_EQ(box->widestLine, 30);
    EXPECT_EQ(layoutXs(box.get()), (std::vector<int32_t>{0, 0, 640, 1280, 0, 0, 640}));
  }
}

TEST_F(Layout, Justify) {
  {
    // Line 1 "A B CD" uses 60 of 65 pixels: its two spaces share the 5 pixels
    // (160 each); the last line of the text stays as it is.
    BoxPtr box = makeBox(u"A B CD EF", 65, 100);
    charsOf(box.get())[0]->alignment = ALIGN_JUSTIFY;
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(lineStarts(box.get()), (std::vector<int>{0, 7}));
    EXPECT_EQ(layoutXs(box.get()), (std::vector<int32_t>{0, 0, 800, 1440, 2240, 2880, 3520, 0, 0, 640}));
    EXPECT_EQ(box->lines[0].xOffset, 0);
  }
  {
    // Two paragraphs: the first one's last line is justified (its one space
    // takes all 50 free pixels), the text's last line is not.
    BoxPtr box = makeBox(u"AB CD\uE004EF GH", 100, 100);
    for (TitleChar* c : charsOf(box.get()))
      if (c->code == PARAGRAPH_MARKER) c->alignment = ALIGN_JUSTIFY;
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(lineStarts(box.get()), (std::vector<int>{0, 6}));
    EXPECT_EQ(layoutXs(box.get()),
              (std::vector<int32_t>{0, 0, 640, 4480, 5120, 5760, 0, 0, 640, 1280, 1920, 2560}));
  }
  {
    // A justified line without a space keeps its positions.
    BoxPtr box = makeBox(u"ABCDEFG", 45, 100);
    charsOf(box.get())[0]->alignment = ALIGN_JUSTIFY;
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(layoutXs(box.get()), (std::vector<int32_t>{0, 0, 640, 1280, 1920, 0, 640, 1280}));
  }
  {
    // Without wrapping (the title API with the saved no-wrap switch) an
    // overflowing paragraph line is squeezed: 50 pixels in 35, -15 at its space.
    doc_.startupFlags = STARTUP_IGNORE_HORIZONTAL_ALIGN;
    BoxPtr box = makeBox(u"AB CD\uE004E", 35, 100);
    charsOf(box.get())[0]->alignment = ALIGN_JUSTIFY;
    layoutBox(&doc_, box.get(), LAYOUT_DOCUMENT_NO_WRAP);
    EXPECT_EQ(lineStarts(box.get()), (std::vector<int>{0, 6}));
    EXPECT_EQ(layoutXs(box.get()), (std::vector<int32_t>{0, 0, 640, 320, 960, 1600, 0, 0}));
  }
}

TEST_F(Layout, DocumentNoWrapSwitch) {
  struct Case {
    uint32_t documentFlags;
    uint32_t layoutFlags;
    uint32_t lines;
  };
  // Only the title API (flag 1) honours the switch saved with the document.
  const Case cases[] = {{0, 0, 2}, {0, LAYOUT_DOCUMENT_NO_WRAP, 2},
                        {STARTUP_IGNORE_HORIZONTAL_ALIGN, 0, 2},
                        {STARTUP_IGNORE_HORIZONTAL_ALIGN, LAYOUT_DOCUMENT_NO_WRAP, 1}};
  for (const Case& c : cases) {
    doc_.startupFlags = c.documentFlags;
    BoxPtr box = makeBox(u"ABCDEFG", 45, 100);
    layoutBox(&doc_, box.get(), c.layoutFlags);
    EXPECT_EQ(box->lineCount, c.lines) << c.documentFlags << "/" << c.layoutFlags;
  }
}

TEST_F(Layout, LineMeasuresMarginsAndExtrusion) {
  // The first character of a line is measured rounded, the others truncated.
  struct Case {
    int32_t firstLineHeight, otherLineHeight, firstAscender, otherAscender;
    int32_t height, ascent;
  };
  const Case cases[] = {
      {1312, 1280, 1056, 1024, 21, 17},  // 20.5 rounds up on the first
      {1280, 1340, 1024, 1070, 20, 16},  // 20.9 truncates on the others
      {1280, 1400, 1024, 1100, 21, 17},
  };
  for (const Case& c : cases) {
    BoxPtr box = makeBox(u"A", 100, 100);
    std::vector<TitleChar*> chars = charsOf(box.get());
    chars[0]->faceLineHeight = c.firstLineHeight;
    chars[0]->faceAscender = c.firstAscender;
    chars[1]->faceLineHeight = c.otherLineHeight;
    chars[1]->faceAscender = c.otherAscender;
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(box->lines[0].height, c.height) << c.firstLineHeight << "/" << c.otherLineHeight;
    EXPECT_EQ(box->lines[0].ascent, c.ascent) << c.firstAscender << "/" << c.otherAscender;
    EXPECT_EQ(box->textHeight, c.height);
  }

  // Margins of 10 % of (100 + 100) / 4 are 5 pixels; the left one enters the
  // x positions as a 26.6 value of 5. A 3D depth of 10 % extrudes 5 pixels
  // sideways (the marker has no side) and 5 down, shifted up for direction 0.
  TitleChar tmpl = plainTemplate();
  tmpl.depth3D = 10;
  tmpl.tracking = 50;
  BoxPtr box = makeBox(u"AB", 100, 100, tmpl);
  box->marginLeft = box->marginRight = box->marginTop = box->marginBottom = 10;
  layoutBox(&doc_, box.get(), 0);
  std::vector<TitleChar*> chars = charsOf(box.get());
  EXPECT_EQ(layoutXs(box.get()), (std::vector<int32_t>{5, 5, 5 + 5 * 64 + 320}));
  EXPECT_EQ(chars[1]->layoutAdvance, 5 * 64 + 320);
  EXPECT_EQ(box->lines[0].y, 5);
  EXPECT_EQ(box->lines[0].height, 25);
  EXPECT_EQ(box->lines[0].ascent, 21);
  EXPECT_EQ(box->widestLine, 20);
  EXPECT_EQ(marginToPixels(box.get(), 10), 5);
  EXPECT_EQ(marginToPixels(box.get(), 3), 1);
}

TEST_F(Layout, ScrollsToTheCursorLine) {
  // A 15-pixel box holds one letter a line: lines (marker A), B, C, D, E.
  struct Case {
    int cursor;       // index of the cursor character, -1 none
    int32_t lineHeight;
    int firstVisible;
  };
  const Case cases[] = {
      {-1, kLineHeight, 0},
      {2, kLineHeight, 0},
      {4, kLineHeight, 3},   // line 3 ends at 80 > 50: lines 2 and 3 are shown
      {5, kLineHeight, 4},
      {0, kLineHeight, 0},
      // A line taller than the box becomes the first visible one, never one after it.
      {2, 80 * 64, 2},
      {5, 80 * 64, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor * 10000 + c.lineHeight);
    TitleChar tmpl = plainTemplate();
    tmpl.faceLineHeight = c.lineHeight;
    BoxPtr box = makeBox(u"ABCDE", 15, 50, tmpl);
    std::vector<TitleChar*> chars = charsOf(box.get());
    box->cursor = c.cursor >= 0 ? chars[size_t(c.cursor)] : nullptr;
    layoutBox(&doc_, box.get(), 0);
    ASSERT_EQ(lineStarts(box.get()), (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(box->firstVisible, chars[size_t(c.firstVisible)]);
  }
}

TEST_F(Layout, VerticalAlignment) {
  struct Case {
    int32_t alignment;
    uint32_t startupFlags;
    int32_t boxHeight;
    int32_t lineSpacing;
    int32_t offset;
  };
  // Three lines of 20 pixels (30 at 150 % spacing) in a 15-pixel-wide box.
  const Case cases[] = {
      {0, 1, 100, 100, 0},  {1, 1, 100, 100, 20}, {2, 1, 100, 100, 40},
      {1, 1, 100, 150, 5},  {2, 1, 100, 150, 10},
      {1, 1, 50, 100, 0},   // taller than the room: the text starts at the top
      {2, 1 | STARTUP_IGNORE_VERTICAL_ALIGN, 100, 100, 0},
      {5, 1, 100, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment * 100 + c.boxHeight + c.lineSpacing * 1000);
    editorStartupFlags = c.startupFlags;
    BoxPtr box = makeBox(u"ABC", 15, c.boxHeight);
    charsOf(box.get())[0]->lineSpacing = c.lineSpacing;
    box->verticalAlignment = c.alignment;
    layoutBox(&doc_, box.get(), 0);
    ASSERT_EQ(box->lineCount, 3u);
    const int32_t advance = 20 * c.lineSpacing / 100;
    EXPECT_EQ(box->lines[2].y, 2 * advance);
    EXPECT_EQ(box->textHeight, 3 * advance);
    EXPECT_EQ(verticalAlignOffset(box.get()), c.offset);
  }
}

TEST_F(Layout, EdgesOfTheText) {
  {
    // A box holding one paragraph marker: one line measured from its font.
    BoxPtr box = makeBox(u"", 100, 100);
    TitleChar* marker = charsOf(box.get())[0];
    marker->faceLineHeight = 30 * 64;
    box->cursor = marker;
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(box->lineCount, 1u);
    EXPECT_EQ(box->lines[0].height, 30);
    EXPECT_EQ(box->lines[0].ascent, 16);
    EXPECT_EQ(marker->layoutAdvance, 0);
    EXPECT_EQ(box->firstVisible, marker);
  }
  {
    // Without characters the table is cleared and an error logged.
    BoxPtr box = makeBox(u"AB", 100, 100);
    layoutBox(&doc_, box.get(), 0);
    while (Node* n = removeFirstNode(&box->characters)) freeTitleChar(reinterpret_cast<TitleChar*>(n));
    loggerCaptureClear();
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(box->lineCount, 0u);
    EXPECT_EQ(box->textHeight, 0);
    EXPECT_EQ(box->widestLine, 0);
    EXPECT_EQ(box->lines[0].firstChar, nullptr);
    EXPECT_EQ(box->firstVisible, nullptr);
    const std::vector<LogEvent> events = loggerCapturedFor(TITLE_MODULE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, 3);
  }
  {
    // More paragraphs than the 500 rows of the line table: the first 500 are
    // laid out, the rest carry no line and take no room; the cursor among
    // them scrolls to the last row.
    BoxPtr box = makeBox(std::u16string(600, char16_t(PARAGRAPH_MARKER)), 100, 100);
    std::vector<TitleChar*> chars = charsOf(box.get());
    box->cursor = chars[550];
    layoutBox(&doc_, box.get(), 0);
    EXPECT_EQ(box->lineCount, BOX_LINE_TABLE_ROWS);
    EXPECT_EQ(box->textHeight, 500 * 20);
    EXPECT_EQ(chars[499]->lineIndex, 499);
    EXPECT_EQ(chars[500]->lineIndex, -1);
    EXPECT_EQ(chars[599]->layoutAdvance, 0);
    EXPECT_EQ(box->firstVisible, chars[495]);
  }
}

TEST_F(Layout, FindLineBreak) {
  BoxPtr box = makeBox(u"AB,CD EF\uE004G", 1000, 100);
  layoutBox(&doc_, box.get(), 0);
  std::vector<TitleChar*> chars = charsOf(box.get());
  EXPECT_EQ(findLineBreak(box.get(), chars[5]), chars[3]);  // D breaks at the comma
  EXPECT_EQ(findLineBreak(box.get(), chars[8]), chars[6]);  // F at the space
  EXPECT_EQ(findLineBreak(box.get(), chars[6]), chars[6]);  // a space at itself
  EXPECT_EQ(findLineBreak(box.get(), chars[9]), chars[8]);  // a marker at the character before it
  EXPECT_EQ(findLineBreak(box.get(), chars[10]), chars[10]);  // G's line starts at the marker
  EXPECT_EQ(findLineBreak(box.get(), chars[2]), chars[2]);
}

}  // namespace
