// Cut, copy and paste through the editor's character clipboard and the
// system clipboard: styled text round trips between boxes, plain text comes
// in from other programs.
#include "edittest.h"

using namespace edittest;

namespace {

class Clipboard : public EditTest {
 protected:
  static std::u16string systemText() {
    std::u16string text(size_t(vgGetClipboardTextLength()) + 1, u'\0');
    const int n = vgGetClipboardText(reinterpret_cast<XCHAR*>(text.data()), int(text.size()) - 1);
    text.resize(size_t(n < 0 ? 0 : n));
    return text;
  }
  static std::u16string clipboardCodes() {
    std::u16string out;
    for (Node* n = getFirstNode(&charClipboard); n; n = getNextNode(n))
      out.push_back(reinterpret_cast<TitleChar*>(n)->code);
    return out;
  }
};

TEST_F(Clipboard, StyledTextRoundTripsBetweenBoxesWithOwnExtensions) {
  setMode(1, 0);
  BoxPtr source = makeBox(u"\uE004abc");
  currentBox = source.get();
  for (int i = 1; i <= 3; ++i) {
    charAt(source.get(), i)->borderWidth = 10 + i;
    charAt(source.get(), i)->extension->shadowBlur = i;
    charAt(source.get(), i)->charImage = opAllocImage(2, 2, OP_IMAGE_YUVA, 0);
  }
  source->cursor = charAt(source.get(), 3);
  markAnchor = charAt(source.get(), 1);
  EXPECT_EQ(cutSelection(source.get()), 1);
  EXPECT_EQ(textOf(source.get()), u"\uE004a");
  EXPECT_EQ(clipboardCodes(), u"bc");
  EXPECT_EQ(systemText(), u"bc");
  for (Node* n = getFirstNode(&charClipboard); n; n = getNextNode(n)) {
    EXPECT_EQ(reinterpret_cast<TitleChar*>(n)->charImage, nullptr);
    EXPECT_NE(reinterpret_cast<TitleChar*>(n)->extension, nullptr);
  }

  BoxPtr target = makeBox(u"\uE004xy");
  currentBox = target.get();
  target->cursor = charAt(target.get(), 1);
  EXPECT_EQ(pasteClipboard(target.get()), 1);
  EXPECT_EQ(pasteClipboard(target.get()), 1);
  EXPECT_EQ(textOf(target.get()), u"\uE004xbcbcy");
  EXPECT_EQ(indexOf(target.get(), target->cursor), 5);
  EXPECT_EQ(charAt(target.get(), 2)->borderWidth, 12);
  EXPECT_EQ(charAt(target.get(), 5)->extension->shadowBlur, 3);
  EXPECT_NE(charAt(target.get(), 2)->extension, charAt(target.get(), 4)->extension);
  EXPECT_EQ(renderedIndexes(target.get()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(documentModified, 1u);
}

TEST_F(Clipboard, ClassicCopiesLeaveTheSystemClipboardAlone) {
  qnguiSetSystemClipboard(u"theirs");
  TitleBox* box = edit(u"\uE004ab", 2, 0);
  EXPECT_EQ(copySelection(box), 1);
  EXPECT_EQ(clipboardCodes(), u"ab");
  EXPECT_EQ(systemText(), u"theirs");
  EXPECT_EQ(markAnchor, nullptr);
  EXPECT_EQ(textOf(box), u"\uE004ab");
  for (Node* n = getFirstNode(&charClipboard); n; n = getNextNode(n))
    EXPECT_EQ(reinterpret_cast<TitleChar*>(n)->extension, nullptr);
  box->cursor = charAt(box, 0);
  EXPECT_EQ(copySelection(box), 0) << "nothing marked";
  EXPECT_EQ(clipboardCodes(), u"");
}

TEST_F(Clipboard, TwoParagraphsReachTheSystemClipboardWithOneMarkerBetween) {
  setMode(1, 0);
  systemClipboardNewer = 1;
  TitleBox* box = edit(u"\uE004ab\uE004cd", 2);
  EXPECT_EQ(selectAllText(box), 1);
  EXPECT_EQ(copySelectionToClipboard(box), 1);
  EXPECT_EQ(systemText(), u"ab\uE004cd");
  EXPECT_EQ(systemClipboardNewer, 0u);
}

TEST_F(Clipboard, PlainTextFromAnotherProgramTakesTheLookOfTheTextItReplaces) {
  setMode(1, 0);
  TitleBox* box = edit(u"\uE004ab", 1, 2);
  qnguiSetSystemClipboard(u"xy\r\nz\n");
  systemClipboardNewer = 1;
  charAt(box, 2)->borderWidth = 9;
  EXPECT_EQ(pasteClipboard(box), 1);
  EXPECT_EQ(textOf(box), u"\uE004axy\uE004z\uE004") << "the marked block was replaced";
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(charAt(box, i)->borderWidth, 9);
  EXPECT_EQ(box->cursor, charAt(box, 6));
}

TEST_F(Clipboard, ParagraphCopyEndsWithAClosingMarker) {
  struct Case {
    const char* what;
    int cursor;
    std::u16string codes;
    int32_t closingAlignment;
  };
  // The second paragraph's marker is centred; the last paragraph's characters are right-aligned.
  const Case cases[] = {
      {"first paragraph: the next marker closes", 2, u"ab\uE004", 1},
      {"last paragraph: its last character becomes the marker", 5, u"cd\uE004", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = edit(u"\uE004ab\uE004cd", c.cursor);
    charAt(box, 3)->alignment = 1;
    charAt(box, 5)->alignment = 2;
    copyParagraphToClipboard();
    EXPECT_EQ(clipboardCodes(), c.codes);
    EXPECT_EQ(reinterpret_cast<TitleChar*>(getLastNode(&charClipboard))->alignment, c.closingAlignment);
  }
  edit(u"\uE004ab\uE004", 3);
  copyParagraphToClipboard();
  EXPECT_EQ(clipboardCodes(), u"") << "an empty paragraph copies nothing";
}

TEST_F(Clipboard, ParagraphPasteGoesInBeforeTheCursorsParagraph) {
  TitleBox* box = edit(u"\uE004ab\uE004cd", 1);
  copyParagraphToClipboard();
  box->cursor = charAt(box, 5);
  pasteParagraphClipboard(box);
  EXPECT_EQ(textOf(box), u"\uE004ab\uE004ab\uE004cd");
  // A clipboard without a closing marker goes in after the cursor.
  markAnchor = charAt(box, 0);
  box->cursor = charAt(box, 1);
  copySelection(box);
  box->cursor = charAt(box, 7);
  pasteParagraphClipboard(box);
  EXPECT_EQ(textOf(box), u"\uE004ab\uE004ab\uE004cad");
}

TEST_F(Clipboard, FailedRenderingEndsThePasteWithWhatWentIn) {
  TitleBox* box = edit(u"\uE004abc", 3, 0);
  copySelection(box);
  static int allowed;
  allowed = 2;
  editRenderChar = [](const TitleDocument*, TitleBox*, TitleChar*) -> int32_t { return allowed-- > 0 ? 1 : 0; };
  pasteCharClipboard(box);
  EXPECT_EQ(textOf(box), u"\uE004abcab");
  EXPECT_EQ(box->cursor, charAt(box, 5));
}

TEST_F(Clipboard, AttributesPasteOntoTheBlockOrTheParagraph) {
  TitleBox* box = edit(u"\uE004ab\uE004cd", 1, 0);
  charAt(box, 1)->borderWidth = 15;
  copySelection(box);
  box->cursor = charAt(box, 5);
  markAnchor = charAt(box, 4);
  EXPECT_EQ(pasteAttributes(), 1);
  EXPECT_EQ(charAt(box, 5)->borderWidth, 15);
  EXPECT_EQ(charAt(box, 4)->borderWidth, 2);
  markAnchor = nullptr;
  box->cursor = charAt(box, 2);
  pasteAttributes();
  for (int i = 0; i <= 2; ++i) EXPECT_EQ(charAt(box, i)->borderWidth, 15);
  EXPECT_EQ(charAt(box, 4)->borderWidth, 2);
}

}  // namespace
