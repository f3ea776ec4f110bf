// Selection attribute setters: which characters a setter changes and renders
// for a marked block, for the cursor alone and for the opening marker, and
// what the sliders are told about the marked characters.
#include "edittest.h"

using namespace edittest;

namespace {

class Selection : public EditTest {};

std::vector<int> indexesWhere(const TitleBox* box, bool (*pred)(const TitleChar*)) {
  std::vector<int> out;
  int i = 0;
  for (TitleChar* c : charsOf(box)) {
    if (pred(c)) out.push_back(i);
    ++i;
  }
  return out;
}

bool sizeChanged(const TitleChar* c) { return c->size == 0x1000 && c->widthSize == 0x1000; }

TEST_F(Selection, FontSizeReachesTheBlockTheOpeningMarkerOrOnlyTheNextCharacter) {
  struct Case {
    const char* what;
    std::u16string text;
    int cursor;
    int anchor;
    std::vector<int> changed;
    std::vector<int> rendered;
  };
  const std::vector<Case> cases = {
      {"nothing marked", u"\uE004abcd", 3, -1, {}, {}},
      {"empty box: its marker", u"\uE004", 0, -1, {0}, {0}},
      {"block from the marker", u"\uE004abcd", 2, 0, {0, 1, 2}, {0, 1, 2}},
      {"block inside a paragraph", u"\uE004abcd", 4, 2, {3, 4}, {3, 4}},
      {"backward block", u"\uE004abcd", 2, 4, {3, 4}, {3, 4}},
      {"block from a later marker", u"\uE004ab\uE004cd", 5, 3, {3, 4, 5}, {3, 4, 5}},
      {"anchor on the cursor marks nothing", u"\uE004abcd", 2, 2, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    renderedChars().clear();
    TitleBox* box = edit(c.text, c.cursor, c.anchor);
    setSelectionFontSize(0x1000);
    EXPECT_EQ(currentAttributes.size, 0x1000);
    EXPECT_EQ(currentAttributes.widthSize, 0x1000);
    EXPECT_EQ(indexesWhere(box, sizeChanged), c.changed);
    EXPECT_EQ(renderedIndexes(box), c.rendered);
  }
}

TEST_F(Selection, AnAnchorOfAnotherBoxMarksNothing) {
  BoxPtr other = makeBox(u"\uE004xy");
  TitleBox* box = edit(u"\uE004abc", 2);
  markAnchor = charAt(other.get(), 1);
  setSelectionFontSize(0x1000);
  EXPECT_TRUE(indexesWhere(box, sizeChanged).empty());
  EXPECT_TRUE(indexesWhere(other.get(), sizeChanged).empty());
}

TEST_F(Selection, OpeningMarkerOutOfSightIsChangedButNotRendered) {
  TitleBox* box = edit(u"\uE004ab", 0);
  box->firstVisible = charAt(box, 1);
  setSelectionFontSize(0x1000);
  EXPECT_EQ(indexesWhere(box, sizeChanged), std::vector<int>{0});
  EXPECT_TRUE(renderedChars().empty());
  // The text reset takes the opening marker only while it is in sight.
  std::memset(currentAttributes.fontName, 0, sizeof currentAttributes.fontName);
  currentAttributes.fontName[0] = u'Z';
  resetSelectionText();
  EXPECT_NE(charAt(box, 0)->fontName[0], u'Z');
}

TEST_F(Selection, StyleIdentityIsClearedAsEachSetterSays) {
  struct Case {
    void (*setter)();
    uint32_t newGui;
    bool cleared;
  };
  const Case cases[] = {
      {setSelectionItalic, 0, false},           {setSelectionItalic, 1, true},
      {setSelectionBorderWidth, 1, false},      {resetSelectionFaceBorderShadow, 0, true},
      {resetSelection3DMaskDistortion, 0, true}, {resetSelectionText, 0, true},
      {setSelectionSoftEdge, 1, true},          {setSelectionDistortionAmount, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    setMode(c.newGui, 1);
    TitleBox* box = edit(u"\uE004abc", 3, 1);
    c.setter();
    for (int i : {2, 3}) {
      EXPECT_EQ(charAt(box, i)->uniqueId == 0, c.cleared);
      EXPECT_EQ(charAt(box, i)->styleCategory[0] == 0 && charAt(box, i)->displayName[0] == 0, c.cleared);
    }
    EXPECT_EQ(charAt(box, 1)->uniqueId, 77u) << "the earlier end inside a paragraph stays out";
  }
}

TEST_F(Selection, TextFlagsFollowCurrentAttributesAndSubscriptEndsSuperscript) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004abc", 3, 0);
  for (TitleChar* c : charsOf(box)) c->extension->textFlags = TEXT_SUPERSCRIPT | TEXT_BOLD;
  currentAttributes.extension->textFlags = TEXT_SUBSCRIPT;
  setSelectionTextFlag(TEXT_SUBSCRIPT);
  for (TitleChar* c : charsOf(box)) EXPECT_EQ(c->extension->textFlags, uint32_t(TEXT_SUBSCRIPT | TEXT_BOLD));
  currentAttributes.extension->textFlags = 0;
  setSelectionTextFlag(TEXT_BOLD);
  for (TitleChar* c : charsOf(box)) EXPECT_EQ(c->extension->textFlags, uint32_t(TEXT_SUBSCRIPT));
}

TEST_F(Selection, FillSettersReachTheNamedSurface) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 2, 0);
  setSelectionFillColor(SURFACE_SHADOW, 0x11223344);
  setSelectionFillColor(SURFACE_BORDER, 0x55667788);
  setSelectionFillType(SURFACE_MASK, FILL_TEXTURE_FILE);
  setSelectionFillMapping(SURFACE_SIDE, MAPPING_TILE);
  setSelectionFillScale(SURFACE_FACE, 250);
  renderedChars().clear();
  setSelectionFillColor(9, 0x01010101);
  for (TitleChar* c : charsOf(box)) {
    EXPECT_EQ(c->extension->shadowFill.color, 0x11223344u);
    EXPECT_EQ(c->border.color, 0x55667788u);
    EXPECT_EQ(c->extension->maskFill.fillType, uint32_t(FILL_TEXTURE_FILE));
    EXPECT_EQ(c->side.mapping, uint32_t(MAPPING_TILE));
    EXPECT_EQ(c->face.textureScale, 250);
    EXPECT_NE(c->face.color, 0x01010101u);
  }
  EXPECT_EQ(renderedIndexes(box), (std::vector<int>{0, 1, 2})) << "an unknown surface still renders";
}

TEST_F(Selection, StyleWithoutBlockTakesTheCursorParagraphAndKeepsEachExtension) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab\uE004cd\uE004e", 5);
  for (TitleChar* c : charsOf(box)) c->charImage = opAllocImage(2, 2, OP_IMAGE_YUVA, 0);
  std::vector<TitleCharExt*> ownExt;
  for (TitleChar* c : charsOf(box)) ownExt.push_back(c->extension);
  TitleCharExt* currentExt = currentAttributes.extension;
  TitleChar style = plainTemplate();
  style.borderWidth = 9;
  style.size = 0x3000;
  style.extension = nullptr;
  setSelectionStyle(&style);
  EXPECT_EQ(currentAttributes.borderWidth, 9);
  EXPECT_EQ(currentAttributes.extension, currentExt);
  EXPECT_NE(currentAttributes.size, 0x3000) << "the metrics part is not part of a style";
  std::vector<int> changed;
  for (int i = 0; i < 8; ++i) {
    TitleChar* c = charAt(box, i);
    EXPECT_EQ(c->extension, ownExt[size_t(i)]);
    if (c->borderWidth == 9) {
      changed.push_back(i);
      EXPECT_EQ(c->charImage, nullptr) << "its old image was freed before rendering";
    }
  }
  EXPECT_EQ(changed, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(renderedIndexes(box), (std::vector<int>{3, 4, 5}));
}

TEST_F(Selection, TrackingAndWidthRenderOnlyWhereTheyChangeTheGlyph) {
  struct Case {
    void (*setter)(TitleBox*, int32_t);
    int32_t TitleChar::*field;
    int cursor;
    int anchor;
    std::vector<int> rendered;
  };
  const Case cases[] = {
      {setSelectionTracking, &TitleChar::tracking, 2, -1, {0, 1, 2, 3}},
      {setSelectionTracking, &TitleChar::tracking, 3, 1, {}},
      {setSelectionWidth, &TitleChar::width, 3, 1, {2, 3}},
      {setSelectionWidth, &TitleChar::width, 0, -1, {0, 1, 2, 3}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    renderedChars().clear();
    TitleBox* box = edit(u"\uE004abc\uE004d", c.cursor, c.anchor);
    c.setter(box, 140);
    EXPECT_EQ(currentAttributes.*c.field, 140);
    EXPECT_EQ(charAt(box, 5)->*c.field, 100) << "the next paragraph keeps its value";
    EXPECT_EQ(renderedIndexes(box), c.rendered);
  }
}

TEST_F(Selection, LineSpacingAndAlignmentReachBackToTheBlocksFirstMarker) {
  // Block "b\uE004c" inside "\uE004ab\uE004cd": from the first paragraph's
  // marker through the block's end.
  TitleBox* box = edit(u"\uE004ab\uE004cd", 4, 1);
  setSelectionLineSpacing(box, 150);
  setSelectionAlignment(2);
  std::vector<int> spaced, aligned;
  for (int i = 0; i < 6; ++i) {
    if (charAt(box, i)->lineSpacing == 150) spaced.push_back(i);
    if (charAt(box, i)->alignment == 2) aligned.push_back(i);
  }
  EXPECT_EQ(spaced, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(aligned, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(currentAttributes.lineSpacing, 150);
  EXPECT_EQ(currentAttributes.alignment, 2);
  EXPECT_TRUE(renderedChars().empty());

  // Without a block: the cursor's marker and the cursor character itself.
  box = edit(u"\uE004ab\uE004cd", 5);
  setSelectionLineSpacing(box, 80);
  spaced.clear();
  for (int i = 0; i < 6; ++i)
    if (charAt(box, i)->lineSpacing == 80) spaced.push_back(i);
  EXPECT_EQ(spaced, (std::vector<int>{3, 5}));
}

TEST_F(Selection, SlidersSeeTheCommonValueOrMinusOne) {
  TitleBox* box = edit(u"\uE004ab\uE004c", 4, 0);
  charAt(box, 1)->size = 6400;
  charAt(box, 2)->size = 6720;
  charAt(box, 3)->lineSpacing = 120;
  EXPECT_EQ(getSelectionAttribute(0, 7), -1);
  EXPECT_EQ(getSelectionAttribute(1, 7), 100);
  EXPECT_EQ(getSelectionAttribute(3, 7), -1) << "the block's markers disagree";
  EXPECT_EQ(getSelectionAttribute(4, 7), 0);
  EXPECT_EQ(getSelectionAttribute(5, 7), 7);

  box = edit(u"\uE004ab\uE004c", 2, 1);
  charAt(box, 2)->size = 6720;
  EXPECT_EQ(getSelectionAttribute(0, 7), 21);
  EXPECT_EQ(getSelectionAttribute(3, 7), 100);

  // Without a block: sizes from currentAttributes, paragraph values from the marker.
  box = edit(u"\uE004ab\uE004c", 4);
  charAt(box, 3)->alignment = 3;
  currentAttributes.tracking = 130;
  EXPECT_EQ(getSelectionAttribute(2, 7), 130);
  EXPECT_EQ(getSelectionAttribute(4, 7), 3);
  currentBox = nullptr;
  EXPECT_EQ(getSelectionAttribute(2, 7), 7);
}

}  // namespace
