// The classic character editor driven by scripted sessions: the preview text
// it takes from the marked block or the style's name, what OK, Cancel and a
// window close leave in currentAttributes, and the new unique id of a
// changed style.
#include "../classic/charactereditor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "edit.h"
#include "layout.h"
#include "lettrino.h"
#include "panelsession.h"
#include "title/engine/api/titleapihost.h"

using namespace paneltest;

namespace {

// Moves a slider as one step of the script. The gadget is looked up when the step is played,
// because its panel opens only during the run, and the arguments are captured by value since
// slideTo has returned by then. If the gadget is missing, the assertion leaves the step before a
// message is sent to handle 0.
void slideTo(uint32_t shortcut, int32_t value) {
  qnguiScriptAction([=] {
    const VgHandle g = withShortcut(shortcut);
    ASSERT_NE(g, 0u) << std::hex << shortcut;
    qnguiScriptMessage(sliderMessage(g, 3, value));
  });
}

class CharacterEditor : public PanelSession {
 protected:
  void SetUp() override {
    PanelSession::SetUp();
    begin();
  }
  void begin() {
    // The count of 5 takes in the terminating zero after the four letters.
    std::copy_n(u"Gold", 5, style_->displayName);
    // OkCancelAndWindowClose compares with this value: any other id in currentAttributes counts
    // there as a new one.
    style_->uniqueId = 77;
    copyToCurrentAttributes(style_);
    TitlePage* page = addPage();
    box_ = addBox(page, 100, 120, 400, 200, u"ABCDEFGHIJKLMNOPQR\uE004ST", 0x515AF0FF);
    show(page, box_);
  }
  // Gives the next case a new run with the style, currentAttributes and box as begin sets them.
  // box_ then points to a new box, so character pointers taken earlier must be fetched again
  // through charAt.
  void restart() {
    endRun();
    startRun(720, 576);
    begin();
  }
  // Index 0 is the box's leading paragraph marker, so A is 1, R is 18, the marker inside the text
  // 19 and T 21. The walk stops early at a null node, and the cast relies on the node standing at
  // the start of TitleChar.
  TitleChar* charAt(int index) const {
    Node* n = getFirstNode(&box_->characters);
    for (int i = 0; i < index && n; ++i) n = getNextNode(n);
    return reinterpret_cast<TitleChar*>(n);
  }
  // The text the preview text field shows, read when the step is played.
  void expectPreviewText(const std::u16string& text) {
    check([text] {
      const VgHandle field = withShortcut(u't');
      ASSERT_NE(field, 0u);
      EXPECT_EQ(gadgetInfo(field).text, text);
    });
  }

  TitleBox* box_ = nullptr;
};

TEST_F(CharacterEditor, PreviewTextFromTheMarkedBlockOrTheStyleName) {
  struct Case {
    const char* what;
    int anchor, cursor;  // character indices (0 = the paragraph marker); anchor -1: nothing marked
    std::u16string text;
  };
  // The expected text leaves out the character at the lower index and takes in the one at the
  // higher: 1 and 4 give characters 2 to 4, BCD, in both directions. From 0 to 18 there are 18
  // letters, cut to the first 15. From 16 to 21 the text starts with Q, character 17, and ends
  // before the marker, character 19, so S and T are missing.
  const Case cases[] = {
      {"nothing marked: the style's name", -1, 3, u"Gold"},
      {"marked forward", 1, 4, u"BCD"},
      {"marked backward", 4, 1, u"BCD"},
      {"longer than 15 codes", 0, 18, u"ABCDEFGHIJKLMNO"},
      {"over a paragraph marker", 16, 21, u"QR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_->cursor = charAt(c.cursor);
    markAnchor = c.anchor < 0 ? nullptr : charAt(c.anchor);
    // The flag has to agree with the order of the two characters: anchor 4 and cursor 1 give 1. An
    // anchor of -1 gives 0.
    markBackward = c.anchor > c.cursor ? 1 : 0;
    expectPreviewText(c.text);
    // Queued before the editor starts, because runCharEditor itself plays the steps and returns
    // once one of them has closed it.
    press(VG_KEY_ESCAPE);
    EXPECT_EQ(runCharEditor(), 1u);
    EXPECT_EQ(qnguiScriptPending(), 0u);
    restart();
  }
}

TEST_F(CharacterEditor, OkCancelAndWindowClose) {
  struct Case {
    const char* what;
    std::function<void()> script;
    uint32_t changed;  // charEditorChanged afterwards
    int32_t borderWidth;  // of currentAttributes afterwards
    bool newId, quits;
  };
  const Case cases[] = {
      {"OK without a change keeps the unique id", [] { press(VG_KEY_RETURN); }, 0, 0, false, false},
      {"a border changed, then OK: a new unique id",
       [] {
         press(u'b');
         slideTo(u'd', 5);
         press(VG_KEY_RETURN);  // the border panel's
         check([] { EXPECT_NE(withShortcut(u'b'), 0u) << "the editor's panel is back"; });
         press(VG_KEY_RETURN);
       },
       1, 5, true, false},
      {"a border changed, then Cancel", [] {
         press(u'b');
         slideTo(u'd', 5);
         press(VG_KEY_RETURN);
         press(VG_KEY_ESCAPE);
       },
       0, 0, false, false},
      {"a right press on the full form is Cancel", [] {
         press(u'b');
         slideTo(u'd', 5);
         press(VG_KEY_RETURN);
         qnguiScriptButton(2, 5, 300, BUTTON_HELD);
       },
       0, 0, false, false},
      {"the window closes inside the border panel", [] {
         press(u'b');
         slideTo(u'd', 5);
         // No further key is scripted, so the close has to end the border panel and the editor
         // together. The changed flag and quitRequested are then set, while currentAttributes
         // keeps width 0 and id 77.
         qnguiScriptMessage(windowClosed());
       },
       1, 0, false, true},
      {"collapsed and expanded again; without a style library nothing is saved", [] {
         press(u'x');
         check([] { EXPECT_EQ(withShortcut(u'b'), 0u) << "the small form"; });
         press(u'x');
         press(u'a');
         press(VG_KEY_ESCAPE);
       },
       0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script();
    EXPECT_EQ(runCharEditor(), 1u);
    EXPECT_EQ(charEditorChanged, c.changed);
    EXPECT_EQ(currentAttributes.borderWidth, c.borderWidth);
    EXPECT_EQ(currentAttributes.uniqueId != 77, c.newId);
    EXPECT_EQ(quitRequested, c.quits ? 1u : 0u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(qnguiScriptPending(), 0u);
    // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    // The page picture is the page's again: the box shows its own background.
    EXPECT_EQ(pixelOf(composeImage, 0, 0), kFrameColour);
    restart();
  }
}

TEST_F(CharacterEditor, PreviewAndPanel) {
  check([] { writePng("charactereditor.png"); });
  press(VG_KEY_ESCAPE);
  EXPECT_EQ(runCharEditor(), 1u);
  currentBox = nullptr;
  // Nothing is scripted for this call: without a current box the editor must return 0 without
  // waiting for input.
  EXPECT_EQ(runCharEditor(), 0u);
}

// The main frame's title stands over its top edge, above the first row of
// buttons, and every button's text fits its button.
TEST_F(CharacterEditor, TheTitleAndTheButtonTextsAreWhole) {
  check([] {
    qnguiRepaint();
    const QnguiGadgetInfo colour = gadgetInfo(withShortcut(u's'));
    QnguiPanelInfo frame;
    ASSERT_TRUE(qnguiPanel(colour.panel, &frame));
    EXPECT_EQ(frame.title, std::u16string(reinterpret_cast<const char16_t*>(resGetString(editorStrings, 100))));
    // The title's tab: its face behind the text, the text in ink of its own.
    const int top = frame.screenY - 20, x0 = frame.screenX + 8;
    // The face is sampled 4 pixels in from the frame's left edge, before the text starts at 8.
    // Counting pixels that differ from it keeps the test independent of the actual colours.
    const uint32_t face = qnguiScreenPixel(frame.screenX + 4, top + 3);
    int ink = 0;
    for (int y = top + 2; y < frame.screenY - 2; ++y)
      for (int x = x0; x < x0 + vgTextLength(resGetString(editorStrings, 100)); ++x) ink += qnguiScreenPixel(x, y) != face;
    EXPECT_GT(ink, 40) << "the title is drawn where no gadget covers it";
    for (uint32_t key : {uint32_t(u's'), uint32_t(u'o'), uint32_t(u'v'), uint32_t(u'c'), uint32_t(u'b'),
                         uint32_t(u'3'), uint32_t(u'f'), uint32_t(u'a'), uint32_t(VG_KEY_ESCAPE),
                         uint32_t(VG_KEY_RETURN)}) {
      const QnguiGadgetInfo button = gadgetInfo(withShortcut(key));
      EXPECT_LE(vgTextLength(reinterpret_cast<const XCHAR*>(button.text.c_str())) + 4, button.width)
          << std::string(button.text.begin(), button.text.end());
    }
  });
  press(VG_KEY_ESCAPE);
  EXPECT_EQ(runCharEditor(), 1u);
  EXPECT_TRUE(qnguiFailures().empty());
}

// A box styled through the editor's panels and one given the same
// attributes through the engine's setters draw alike through the title API.
TEST_F(CharacterEditor, PanelStyledTextDrawsLikeSetterStyledText) {
  if (fontFile().empty()) GTEST_SKIP() << "no DejaVu Sans";
  static TitleApi api;
  static const bool opened = api.open();
  ASSERT_TRUE(opened) << dlerror();
  // Same text, size and background as box_, because the pixels of both are compared below. It
  // starts 20 pixels under box_, which ends at 120 + 200 = 320.
  TitleBox* other = addBox(currentPage, 100, 340, 400, 200, u"ABCDEFGHIJKLMNOPQR\uE004ST", 0x515AF0FF);
  box_->cursor = charAt(2);

  press(u'3');
  slideTo(u'd', 8);
  press(VG_KEY_RETURN);
  press(u'b');
  slideTo(u'd', 4);
  press(VG_KEY_RETURN);
  press(VG_KEY_RETURN);
  ASSERT_EQ(runCharEditor(), 1u);
  ASSERT_EQ(charEditorChanged, 1u);
  setSelectionStyle(&currentAttributes);
  EXPECT_EQ(charAt(1)->borderWidth, 4);
  EXPECT_EQ(charAt(1)->depth3D, 8);

  // Starts again from the style, so that the values the editor left do not reach the second box by
  // way of currentAttributes.
  copyToCurrentAttributes(style_);
  currentAttributes.depth3D = 8;
  currentAttributes.borderWidth = 4;
  currentBox = other;
  // charAt walks box_ only, so character 2 of the other box is reached by hand, two steps after
  // the first node.
  other->cursor = reinterpret_cast<TitleChar*>(getNextNode(getNextNode(getFirstNode(&other->characters))));
  setSelectionStyle(&currentAttributes);
  savedTitle();

  opcSetProjectSize(720, 288, 0, 0, 720, 288, 1000);
  ASSERT_EQ(api.setDocumentScale(720, 288), 0);
  void* handle = api.loadDocument(kTitleId);
  ASSERT_NE(handle, nullptr);
  auto* docNode = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(handle));
  std::vector<TitleNodeHeader*> boxes;
  for (TitleNodeHeader* c = docNode->header.firstChild->firstChild; c; c = c->next) boxes.push_back(c);
  ASSERT_EQ(boxes.size(), 2u);
  // Each box drawn at the top left corner of a frame of its own.
  auto draw = [&](TitleNodeHeader* node) {
    std::vector<uint32_t> pixels;
    const TitleBox* b = reinterpret_cast<TitleBoxNode*>(node)->box;
    OpImage* frame = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
    std::fill_n(reinterpret_cast<uint32_t*>(frame->data), 720 * 576, kFrameColour);
    EXPECT_EQ(api.drawBox(frame, TITLE_HANDLE_OF(node), 0, 0), TITLE_OK);
    const int32_t left = marginToPixels(b, b->marginLeft);
    for (TitleNodeHeader* lineNode = node->firstChild; lineNode; lineNode = lineNode->next) {
      auto* line = reinterpret_cast<TitleLineNode*>(lineNode);
      if (!line->charCount) continue;
      int32_t rect[4];
      void* lh = TITLE_HANDLE_OF(lineNode);
      EXPECT_EQ(api.boundingBox(lh, rect, 0, line->charCount), TITLE_OK);
      // Positions are in 64ths of a pixel and are rounded to whole pixels first: with left 10 and
      // rect[0] 100, (100 + 32) / 64 is 2, and 12 * 64 = 768 is passed on.
      EXPECT_EQ(api.drawText(frame, lh, (left + (rect[0] + 32) / 64) * 64, ((rect[1] + 32) / 64) * 64, 0,
                             line->charCount),
                TITLE_OK);
    }
    for (int y = 0; y < b->height; ++y)
      for (int x = 0; x < b->width; ++x) pixels.push_back(pixelOf(frame, x, y));
    opFreeImage(frame);
    return pixels;
  };
  const std::vector<uint32_t> styled = draw(boxes[0]), set = draw(boxes[1]);
  EXPECT_EQ(styled.size(), set.size());
  EXPECT_TRUE(styled == set) << "the panel-styled box draws like the setter-styled one";
  // Two boxes without any text would also be equal, so enough pixels must differ from the
  // background.
  EXPECT_GT(std::count_if(styled.begin(), styled.end(), [](uint32_t p) { return p != 0x515AF0FFu; }), 500)
      << "the text shows";
  api.unloadDocument(handle);
}

}  // namespace
