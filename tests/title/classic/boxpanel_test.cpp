// The box panel and its requesters driven by scripted sessions on the headless
// toolkit: position, size and margins, the vertical alignment, duplicates,
// the archive and the sub-panels, the result rules and the gadgets of each
// edition; after each session the saved title as the Python reader reads it.
#include "../classic/boxpanel.h"

#include <gtest/gtest.h>

#include "panelsession.h"

using namespace paneltest;

namespace {

constexpr uint32_t kFlip = 0x20079, kPosition = 0x2006D, kSize = 0x20064;
constexpr uint32_t kAlign = 0x20074, kMargins = 0x20062, kShadow = 0x20073, kBackground = 0x20070;
constexpr uint32_t kApply = 0x30073, kDuplicate = 0x20063, kArchive = 0x20061, kImport = 0x20069;
constexpr uint32_t kClose = 0x20030;

const std::string kBox = "page[0].box[0].box.";

class BoxPanelTest : public PanelSession {
 protected:
  TitleBox* oneBox(int32_t x = 100, int32_t y = 100, int32_t w = 300, int32_t h = 150,
                   const std::u16string& text = u"Ab") {
    TitlePage* page = addPage();
    TitleBox* box = addBox(page, x, y, w, h, text, 0x515AF0FF);
    show(page, box);
    return box;
  }
  // Runs the panel over the script and compares the saved title.
  void expectSession(std::function<void()> script, uint32_t result, const Fields& changed) {
    const Fields before = savedTitle();
    script();
    EXPECT_EQ(runBoxPanel(basePanel), result);
    EXPECT_EQ(changes(before, savedTitle()), changed);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
  }
};

TEST_F(BoxPanelTest, PositionSizeAndMarginsRequesters) {
  const Session cases[] = {
      {"position: centred on the screen",
       [] {
         press(kPosition);
         press(u'c');
         press(kClose);
       },
       1,
       {{kBox + "x", "210"}, {kBox + "y", "213"}}},
      {"position: Cancel",
       [] {
         press(kPosition);
         qnguiScriptKey(VG_KEY_ESCAPE);
         press(kClose);
       },
       0,
       {}},
      {"size: the whole picture at the centring offsets",
       [] {
         press(kSize);
         press(u'f');
         press(kClose);
       },
       1,
       {{kBox + "x", "0"}, {kBox + "y", "0"}, {kBox + "width", "720"}, {kBox + "height", "576"}}},
      {"size: 80 % of the picture, centred",
       [] {
         press(kSize);
         press(u'v');
         press(kClose);
       },
       1,
       {{kBox + "x", "72"}, {kBox + "y", "58"}, {kBox + "width", "576"}, {kBox + "height", "460"}}},
      {"size: Cancel",
       [] {
         press(kSize);
         qnguiScriptKey(VG_KEY_ESCAPE);
         press(kClose);
       },
       0,
       {}},
      {"margins: all four sliders, OK",
       [] {
         press(kMargins);
         press(u'1', 10);
         press(u'2', 12);
         press(u'3', 7);
         press(u'4', 25);
         qnguiScriptKey(VG_KEY_RETURN);
         press(kClose);
       },
       1,
       {{kBox + "marginLeft", "10"},
        {kBox + "marginTop", "12"},
        {kBox + "marginRight", "7"},
        {kBox + "marginBottom", "25"}}},
      {"margins: Cancel after several sliders restores all four",
       [] {
         press(kMargins);
         press(u'1', 20);
         press(u'3', 0);
         press(u'4', 1);
         check([] { EXPECT_EQ(currentBox->marginRight, 0) << "each slider sets its margin at once"; });
         qnguiScriptKey(VG_KEY_ESCAPE);
         press(kClose);
       },
       0,
       {}},
  };
  for (const Session& c : cases) {
    SCOPED_TRACE(c.what);
    oneBox();
    expectSession(c.script, c.result, c.changed);
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    endRun();
    startRun(720, 576);
  }
}

TEST_F(BoxPanelTest, FitToTextKeepsTheLeastSizeAndTheScreen) {
  struct Case {
    const char* what;
    int32_t x, y;
    std::u16string text;
    int32_t pixels;                     // character size
    int32_t width, height, fitX, fitY;  // -1: not fixed by the case
  };
  const Case cases[] = {
      {"a small text gets the least size", 100, 100, u"i", 10, 100, 50, 100, 100},
      {"at the right edge the box is pushed back", 700, 100, u"i", 10, 100, 50, 620, 100},
      {"at the bottom edge too", 100, 560, u"i", 10, 100, 50, 100, 526},
      {"a long text is wider than the least size", 600, 100, u"A long line of text here", 40, -1, -1, -1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = oneBox(c.x, c.y, 300, 150, c.text);
    for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
      auto* ch = reinterpret_cast<TitleChar*>(n);
      ch->size = ch->widthSize = c.pixels * 64;
      renderCharImage(&doc_, box, ch);
    }
    press(kSize);
    press(u'e');
    press(kClose);
    EXPECT_EQ(runBoxPanel(basePanel), 1u);
    if (c.width >= 0) {
      EXPECT_EQ(box->width, c.width);
    }
    if (c.height >= 0) {
      EXPECT_EQ(box->height, c.height);
    }
    if (c.fitX >= 0) {
      EXPECT_EQ(box->x, c.fitX);
    }
    if (c.fitY >= 0) {
      EXPECT_EQ(box->y, c.fitY);
    }
    EXPECT_GE(box->width, 100);
    EXPECT_GE(box->height, 50);
    EXPECT_LE(box->x + box->width, 720);
    EXPECT_LE(box->y + box->height, 576);
    if (c.width < 0) {
      EXPECT_GT(box->width, 300);
      EXPECT_EQ(box->x, 720 - box->width) << "flush with the right edge";
    }
    endRun();
    startRun(720, 576);
  }
}

TEST_F(BoxPanelTest, ADuplicateLandsFiftyPixelsOnUnlessAtTheEdge) {
  struct Case {
    int32_t x, y, w, h;
    int32_t copyX, copyY;
  };
  const Case cases[] = {
      {100, 100, 300, 150, 150, 150},
      {400, 400, 300, 150, 420, 426},  // flush with the right and bottom edges
      {300, 10, 400, 100, 320, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    TitleBox* original = oneBox(c.x, c.y, c.w, c.h);
    press(kDuplicate);
    check([original] { EXPECT_NE(currentBox, original) << "the copy is current"; });
    press(kClose);
    const Fields before = savedTitle();
    EXPECT_EQ(runBoxPanel(basePanel), 1u);
    const Fields after = savedTitle();
    EXPECT_EQ(after.at("page[0].count"), "2");
    EXPECT_EQ(currentBox, boxesOf(currentPage).back());
    EXPECT_EQ(after.at("page[0].box[1].box.x"), std::to_string(c.copyX));
    EXPECT_EQ(after.at("page[0].box[1].box.y"), std::to_string(c.copyY));
    EXPECT_EQ(after.at("page[0].box[1].box.z"), "-2");
    EXPECT_EQ(after.at("page[0].box[1].char[1].code"), after.at("page[0].box[0].char[1].code"));
    for (const auto& [name, value] : before)
      if (name.rfind("page[0].box[0].", 0) == 0) {
        EXPECT_EQ(after.at(name), value) << name;
      }
    endRun();
    startRun(720, 576);
  }
}

TEST_F(BoxPanelTest, ResultRulesAndTheWaysOut) {
  const Session cases[] = {
      {"vertical alignment, then close",
       [] {
         press(kAlign, 2);
         press(kClose);
       },
       1,
       {{kBox + "verticalAlignment", "2"}}},
      {"flip and collapse leave the result",
       [] {
         press(kFlip);
         check([] { EXPECT_EQ(panelPlacement, 0u); });
         pressCollapse();
         check([] { EXPECT_EQ(withShortcut(kClose), 0u) << "the small form"; });
         pressCollapse();
         press(kClose);
       },
       0,
       {}},
      {"a right press on the expanded panel leaves like close",
       [] {
         press(kAlign, 1);
         qnguiScriptButton(2, 5, 5, BUTTON_HELD);
       },
       1,
       {{kBox + "verticalAlignment", "1"}}},
      {"a right press on the collapsed panel only expands it",
       [] {
         pressCollapse();
         qnguiScriptButton(2, 5, 5, BUTTON_HELD);
         check([] { EXPECT_NE(withShortcut(kClose), 0u); });
         press(kClose);
       },
       0,
       {}},
      {"the background panel's change counts",
       [] {
         press(kBackground);
         qnguiScriptAction([] { qnguiScriptPress(gadgetsOfKind("image button")[3]); });  // library texture
         qnguiScriptAction([] { qnguiScriptPress(gadgetsOfKind("text button")[1]); });   // OK
         press(kClose);
       },
       1,
       {{kBox + "background.fillType", "1"}}},
      {"the shadow panel's change counts",
       [] {
         press(kShadow);
         qnguiScriptAction([] { qnguiScriptPress(gadgetsOfKind("slider")[1], 9); });    // distance
         qnguiScriptAction([] { qnguiScriptPress(gadgetsOfKind("text button")[1]); });  // OK
         press(kClose);
       },
       1,
       {{kBox + "shadowDistance", "9"}}},
      {"a cancelled shadow panel does not",
       [] {
         press(kShadow);
         qnguiScriptAction([] { qnguiScriptPress(gadgetsOfKind("slider")[1], 9); });
         qnguiScriptKey(VG_KEY_ESCAPE);
         press(kClose);
       },
       0,
       {}},
      {"the archive requester ran",
       [] {
         press(kArchive);
         qnguiScriptKey(VG_KEY_ESCAPE);
         press(kClose);
       },
       1,
       {}},
      {"the window closes",
       [] {
         press(kAlign, 1);
         qnguiScriptMessage(windowClosed());
       },
       1,
       {{kBox + "verticalAlignment", "1"}},
       true},
  };
  for (const Session& c : cases) {
    SCOPED_TRACE(c.what);
    oneBox();
    expectSession(c.script, c.result, c.changed);
    EXPECT_EQ(quitRequested, c.quits ? 1u : 0u);
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    endRun();
    startRun(720, 576);
  }
}

TEST_F(BoxPanelTest, ApplyGivesEveryCharacterTheCursorsLookAndItsParagraphsMetrics) {
  TitleBox* box = oneBox(40, 40, 600, 300, u"ab\uE004cd");
  std::vector<TitleChar*> chars;
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n))
    chars.push_back(reinterpret_cast<TitleChar*>(n));
  ASSERT_EQ(chars.size(), 6u);  // marker a b marker c d
  // The cursor is d: its look; its paragraph marker (index 3): the metrics.
  chars[5]->face.color = 0x51F05AFF;
  chars[5]->borderWidth = 7;
  chars[3]->alignment = 2;
  chars[3]->lineSpacing = 140;
  chars[3]->size = chars[3]->widthSize = 30 * 64;
  box->cursor = chars[5];
  const Fields before = savedTitle();
  press(kApply);
  press(kClose);
  EXPECT_EQ(runBoxPanel(basePanel), 0u) << "apply leaves the result as it is";
  const Fields changed = changes(before, savedTitle());
  for (int i : {0, 1, 2, 3, 4}) {
    const std::string c = "page[0].box[0].char[" + std::to_string(i) + "].";
    if (i != 3) {
      EXPECT_EQ(changed.at(c + "alignment"), "2") << i;
      EXPECT_EQ(changed.at(c + "lineSpacing"), "140") << i;
      EXPECT_EQ(changed.at(c + "size"), "1920") << i;
    }
    EXPECT_EQ(changed.at(c + "face.color"), std::to_string(0x51F05AFFu)) << i;
    EXPECT_EQ(changed.at(c + "borderWidth"), "7") << i;
  }
  EXPECT_EQ(currentAttributes.face.color, 0x51F05AFFu);
  EXPECT_EQ(currentAttributes.size, 1920);
}

TEST_F(BoxPanelTest, GadgetsOfEachEditionAndStartupBits) {
  struct Case {
    int16_t lite;
    int width;
    uint32_t flags;
  };
  const Case cases[] = {
      {0, 720, 1}, {1, 720, 1}, {0, 1280, 1}, {1, 1280, 1}, {0, 720, 0x21}, {0, 1280, 0x81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lite) + " " + std::to_string(c.width) + " " + std::to_string(c.flags));
    endRun();
    startRun(c.width, 576);
    liteMode = c.lite;
    editorStartupFlags = c.flags;
    TitleBox* box = oneBox(100, 100, 300, 150);
    box->verticalAlignment = 2;
    box->marginLeft = 9;
    BoxPanel panel{};
    panel.head.placement = 0;
    ASSERT_EQ(createBoxPanel(&panel, basePanel, box), 1u);
    const bool classic = c.lite == 0, wide = c.width >= 1280;
    EXPECT_EQ(panel.marginsGadget != 0, classic);
    EXPECT_EQ(panel.marginSlider != 0, !classic);
    EXPECT_EQ(panel.shadowGadget != 0, classic);
    EXPECT_EQ(panel.duplicateGadget != 0, classic);
    EXPECT_EQ(panel.archiveGadget != 0, classic);
    EXPECT_EQ(panel.positionGroup != 0, wide);
    EXPECT_EQ(panel.positionText != 0, wide);
    for (VgHandle g :
         {panel.flipGadget, panel.collapseGadget, panel.positionGadget, panel.sizeGadget, panel.alignGadget,
          panel.backgroundGadget, panel.applyGadget, panel.importGadget, panel.closeGadget})
      EXPECT_NE(g, 0u);
    // The alignment popup: the box's value, or 0 and disabled with bit 0x20.
    const bool noAlign = c.flags & 0x20;
    EXPECT_EQ(gadgetInfo(panel.alignGadget).current, noAlign ? 0 : 2);
    EXPECT_EQ(gadgetInfo(panel.alignGadget).enabled, !noAlign);
    EXPECT_EQ(gadgetInfo(panel.backgroundGadget).enabled, !(c.flags & 0x80));
    if (!classic && wide) {
      EXPECT_EQ(gadgetInfo(panel.marginSlider).value, 9);
    }
    if (wide) {
      EXPECT_EQ(gadgetInfo(panel.positionText).text, u"100, 100");
      EXPECT_EQ(gadgetInfo(panel.sizeText).text, u"300 x 150");
    }
    // Its last row on the visible area's bottom row.
    EXPECT_EQ(panel.head.y + panel.head.height, 576);
    if (classic && c.flags == 1) writePng(wide ? "boxpanel-wide.png" : "boxpanel.png");
    closeBoxPanel(&panel);
  }
}

}  // namespace

namespace {

TEST_F(BoxPanelTest, ABoxDraggedOnThePictureHidesThePanelMeanwhileAndLeavesTheResult) {
  oneBox(100, 100, 300, 150);
  panelPlacement = 0;  // the panel at the bottom, clear of the box
  const Fields before = savedTitle();
  // The pointer comes to the move area at the top-left corner, then presses.
  qnguiScriptPointer(103, 103);
  qnguiScriptButton(1, 103, 103, BUTTON_HELD);
  qnguiScriptPointer(153, 123);
  check([] { EXPECT_EQ(withShortcut(kClose), 0u) << "no panel while the box is dragged"; });
  qnguiScriptPointer(203, 153);
  qnguiScriptButton(0x81, 203, 153, 0);
  check([] { EXPECT_NE(withShortcut(kClose), 0u) << "the panel is back"; });
  press(kClose);
  EXPECT_EQ(runBoxPanel(basePanel), 0u);
  EXPECT_EQ(changes(before, savedTitle()), (Fields{{kBox + "x", "200"}, {kBox + "y", "150"}}));
}

}  // namespace

namespace {

TEST_F(BoxPanelTest, InTheLiteGuiPositionDragsAtOnceAndTheMarginSliderSetsAllFour) {
  liteMode = 1;
  oneBox(100, 100, 300, 150);
  panelPlacement = 0;
  const Fields before = savedTitle();
  // Position held down: the box follows the held button, no requester opens.
  qnguiScriptAction([] { qnguiScriptPressHeld(withShortcut(kPosition)); });
  check([] { EXPECT_EQ(withShortcut(kClose), 0u) << "the panel is away while the box moves"; });
  qnguiScriptPointer(300, 200);
  qnguiScriptPointer(340, 220);
  qnguiScriptButton(0x81, 340, 220, 0);
  press(kMargins, 12);  // the margin slider shares the margins button's shortcut
  press(kClose);
  EXPECT_EQ(runBoxPanel(basePanel), 1u);
  const Fields changed = changes(before, savedTitle());
  for (const char* m : {"marginLeft", "marginRight", "marginTop", "marginBottom"})
    EXPECT_EQ(changed.at(kBox + m), "12");
  EXPECT_TRUE(changed.count(kBox + "x") && changed.count(kBox + "y")) << "the box was moved";
}

}  // namespace
