// The page panel driven by scripted sessions on the headless toolkit: page
// steps, order, new, duplicated and deleted pages, the vertical alignment of a
// page, the page background, the ways out and the gadgets of each edition;
// after each session the saved title as the Python record reader reads it.
#include "../classic/pagepanel.h"

#include <gtest/gtest.h>

#include "../classic/boxpanel.h"
#include "../classic/fillpanels.h"
#include "panelsession.h"

using namespace paneltest;

namespace {

// Gadgets by the shortcut word the panel gives them.
constexpr uint32_t kFlip = 0x20079, kCollapse = 0x20078, kPrevious = 0x4002E007, kNext = 0x8002E008;
constexpr uint32_t kEarlier = 0x8002E005, kLater = 0x8002E006, kNew = 0x2E009, kDuplicate = 0x20063;
constexpr uint32_t kDelete = 0x2E002, kArchive = 0x20061, kClose = 0x20030, kAlign = 0x30061;
constexpr uint32_t kBackground = 0x30062;

// One of the three buttons of the vertical-alignment requester (1..3), or
// its Cancel (0).
void chooseAlignment(int button) {
  qnguiScriptAction([=] {
    if (button == 0) {
      qnguiScriptKey(VG_KEY_ESCAPE);
      return;
    }
    const uint16_t keys[3] = {0x74, 0x63, 0x62};
    const VgHandle g = withShortcut(keys[button - 1]);
    ASSERT_NE(g, 0u);
    qnguiScriptPress(g);
  });
}

class PagePanelTest : public PanelSession {
 protected:
  // Pages whose one box holds the page's name; the page of index current is shown.
  void makePages(const std::vector<std::u16string>& names, size_t current) {
    std::vector<std::pair<TitlePage*, TitleBox*>> made;
    for (const auto& name : names) {
      TitlePage* page = addPage();
      TitleBox* box = name.empty() ? nullptr : addBox(page, 40, 40, 300, 100, name, 0x515AF0FF);
      made.emplace_back(page, box);
    }
    show(made[current].first, made[current].second);
  }
  // The page names in title order, and the current page's.
  static std::u16string nameOf(const TitlePage* page) {
    std::u16string s;
    for (TitleBox* b : boxesOf(page)) {
      Node* first = getFirstNode(&b->characters);
      for (Node* n = first ? getNextNode(first) : nullptr; n; n = getNextNode(n))
        s += char16_t(reinterpret_cast<TitleChar*>(n)->code);
      if (b != boxesOf(page).back()) s += u'+';
    }
    return s;
  }
  std::vector<std::u16string> order() const {
    std::vector<std::u16string> out;
    for (TitlePage* p : pages()) out.push_back(nameOf(p));
    return out;
  }
};

TEST_F(PagePanelTest, Sessions) {
  using Names = std::vector<std::u16string>;
  struct Case {
    const char* what;
    Names pages;
    size_t current;
    std::function<void()> script;
    uint32_t result;
    Names order;
    std::u16string now;
    bool closes = false;
  };
  const Case cases[] = {
      {"next, next, previous",
       {u"P1", u"P2", u"P3"},
       0,
       [] {
         press(kNext);
         press(kNext);
         press(kPrevious);
         press(kClose);
       },
       0,
       {u"P1", u"P2", u"P3"},
       u"P2"},
      {"a page that cannot be drawn is left again",
       {u"P1", u"", u"P3"},
       0,
       [] {
         press(kNext);
         press(kClose);
       },
       0,
       {u"P1", u"", u"P3"},
       u"P1"},
      {"move later twice",
       {u"P1", u"P2", u"P3"},
       0,
       [] {
         press(kLater);
         press(kLater);
         press(kClose);
       },
       1,
       {u"P2", u"P3", u"P1"},
       u"P1"},
      {"move earlier",
       {u"P1", u"P2", u"P3"},
       2,
       [] {
         press(kEarlier);
         press(kClose);
       },
       1,
       {u"P1", u"P3", u"P2"},
       u"P3"},
      {"a new page goes to the end, whatever page is current",
       {u"P1", u"P2"},
       0,
       [] {
         press(kNew);
         press(kClose);
       },
       1,
       {u"P1", u"P2", u""},
       u""},
      {"delete the first page: the second becomes current",
       {u"P1", u"P2", u"P3"},
       0,
       [] {
         press(kDelete);
         press(kClose);
       },
       1,
       {u"P2", u"P3"},
       u"P2"},
      {"delete the last page: the one before becomes current",
       {u"P1", u"P2", u"P3"},
       2,
       [] {
         press(kDelete);
         press(kClose);
       },
       1,
       {u"P1", u"P2"},
       u"P2"},
      {"a delete whose next page cannot be drawn keeps the page",
       {u"P1", u""},
       0,
       [] {
         press(kDelete);
         press(kClose);
       },
       0,
       {u"P1", u""},
       u""},
      {"duplicate: the copy at the end becomes current",
       {u"P1", u"P2"},
       0,
       [] {
         press(kDuplicate);
         press(kClose);
       },
       1,
       {u"P1", u"P2", u"P1"},
       u"P1"},
      {"a right press on the full form leaves",
       {u"P1", u"P2"},
       0,
       [] {
         press(kLater);
         qnguiScriptButton(2, 700, 10, BUTTON_HELD);
       },
       1,
       {u"P2", u"P1"},
       u"P1"},
      {"a right press on the small form expands it",
       {u"P1", u"P2"},
       0,
       [] {
         press(kCollapse);
         check([] { EXPECT_EQ(withShortcut(kNext), 0u) << "small form"; });
         qnguiScriptButton(2, 700, 10, BUTTON_HELD);
         press(kNext);
         press(kClose);
       },
       0,
       {u"P1", u"P2"},
       u"P2"},
      {"the archive requester ran (cancelled)",
       {u"P1"},
       0,
       [] {
         press(kArchive);
         qnguiScriptKey(VG_KEY_ESCAPE);
         press(kClose);
       },
       1,
       {u"P1"},
       u"P1"},
      {"the window closes",
       {u"P1", u"P2"},
       0,
       [] {
         press(kNext);
         qnguiScriptMessage(windowClosed());
       },
       0,
       {u"P1", u"P2"},
       u"P2",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makePages(c.pages, c.current);
    c.script();
    EXPECT_EQ(runPagePanel(), c.result);
    EXPECT_EQ(order(), c.order);
    ASSERT_NE(currentPage, nullptr);
    EXPECT_EQ(nameOf(currentPage), c.now);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(quitRequested, c.closes ? 1u : 0u);
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    endRun();
    startRun(720, 576);
  }
}

TEST_F(PagePanelTest, ANewPageHasOneCentredBoxOfFourFifthsOfTheFrame) {
  makePages({u"P1", u"P2"}, 1);
  press(kNew);
  press(kClose);
  const Fields before = savedTitle();
  EXPECT_EQ(runPagePanel(), 1u);
  const Fields after = savedTitle();
  ASSERT_EQ(after.at("pageCount"), "3");
  EXPECT_EQ(after.at("currentPage"), "3");
  EXPECT_EQ(after.at("page[2].count"), "1");
  // 0.8 of 720 x 576, centred on the 720 x 576 screen.
  EXPECT_EQ(after.at("page[2].box[0].box.width"), "576");
  EXPECT_EQ(after.at("page[2].box[0].box.height"), "460");
  EXPECT_EQ(after.at("page[2].box[0].box.x"), "72");
  EXPECT_EQ(after.at("page[2].box[0].box.y"), "58");
  EXPECT_EQ(after.at("page[2].box[0].count"), "1") << "only the paragraph marker";
  // The pages that were there are as they were.
  for (const auto& [name, value] : before)
    if (name.rfind("page[0].", 0) == 0 || name.rfind("page[1].", 0) == 0) {
      EXPECT_EQ(after.at(name), value) << name;
    }
}

TEST_F(PagePanelTest, VerticalAlignmentOfEveryBoxOfThePage) {
  struct Case {
    int button;
    uint32_t result;
    const char* stored;  // 0: nothing changes
  };
  const Case cases[] = {{1, 1, "0"}, {2, 1, "1"}, {3, 1, "2"}, {0, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    TitlePage* page = addPage();
    TitleBox* a = addBox(page, 20, 20, 300, 200, u"A", 0x515AF0FF);
    addBox(page, 360, 20, 300, 200, u"B", 0x29F06EFF);
    a->verticalAlignment = 1;
    TitlePage* other = addPage();
    addBox(other, 20, 20, 300, 200, u"C", 0x29F06EFF);
    show(page, a);
    const Fields before = savedTitle();
    press(kAlign);
    chooseAlignment(c.button);
    press(kClose);
    EXPECT_EQ(runPagePanel(), c.result);
    Fields expected;
    if (c.stored) {
      for (const char* box : {"page[0].box[0].box.verticalAlignment", "page[0].box[1].box.verticalAlignment"})
        if (before.at(box) != c.stored) expected[box] = c.stored;
    }
    EXPECT_EQ(changes(before, savedTitle()), expected);
    endRun();
    startRun(720, 576);
  }
}

TEST_F(PagePanelTest, TheBoxBackgroundOfAPageAndTheStartupBits) {
  // The page's background panel, cancelled: nothing changes, the page panel is back.
  makePages({u"P1", u"P2"}, 0);
  const Fields before = savedTitle();
  press(kBackground);
  qnguiScriptAction([] {
    EXPECT_EQ(withShortcut(kNext), 0u) << "the page panel is closed meanwhile";
    const auto buttons = gadgetsOfKind("text button");
    ASSERT_EQ(buttons.size(), 2u);
    qnguiScriptPress(buttons[0]);  // Cancel
  });
  check([] { EXPECT_NE(withShortcut(kNext), 0u); });
  press(kClose);
  EXPECT_EQ(runPagePanel(), 0u);
  EXPECT_EQ(changes(before, savedTitle()), Fields{});

  struct Bits {
    uint32_t flags;
    bool align, background;
  };
  for (const Bits& b :
       {Bits{1, true, true}, Bits{0x21, false, true}, Bits{0x81, true, false}, Bits{0xA1, false, false}}) {
    SCOPED_TRACE(b.flags);
    editorStartupFlags = b.flags;
    PagePanel panel{};
    panel.head.placement = 1;
    ASSERT_EQ(createPagePanel(&panel, currentPage), 1u);
    EXPECT_EQ(gadgetInfo(panel.alignGadget).enabled, b.align);
    EXPECT_EQ(gadgetInfo(panel.backgroundGadget).enabled, b.background);
    closePagePanel(&panel);
  }
}

TEST_F(PagePanelTest, GadgetsOfEachEditionAndTheirStates) {
  struct Case {
    int16_t lite;
    std::vector<std::u16string> pages;
    size_t current;
    bool previous, next, remove;
  };
  const Case cases[] = {
      {0, {u"P1"}, 0, false, false, false},
      {0, {u"P1", u"P2", u"P3"}, 0, false, true, true},
      {0, {u"P1", u"P2", u"P3"}, 1, true, true, true},
      {0, {u"P1", u"P2", u"P3"}, 2, true, false, true},
      {1, {u"P1", u"P2"}, 1, true, false, true},
      {1, {u"P1"}, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lite) + " " + std::to_string(c.pages.size()) + " " + std::to_string(c.current));
    liteMode = c.lite;
    makePages(c.pages, c.current);
    PagePanel panel{};
    panel.head.placement = 0;
    ASSERT_EQ(createPagePanel(&panel, currentPage), 1u);
    EXPECT_EQ(gadgetInfo(panel.previousGadget).enabled, c.previous);
    EXPECT_EQ(gadgetInfo(panel.nextGadget).enabled, c.next);
    EXPECT_EQ(gadgetInfo(panel.deleteGadget).enabled, c.remove);
    const bool full = c.lite == 0;
    EXPECT_EQ(panel.duplicateGadget != 0, full);
    EXPECT_EQ(panel.earlierGadget != 0, full);
    EXPECT_EQ(panel.laterGadget != 0, full);
    if (full) {
      EXPECT_EQ(gadgetInfo(panel.earlierGadget).enabled, c.previous);
      EXPECT_EQ(gadgetInfo(panel.laterGadget).enabled, c.next);
    }
    // Text 2201, a blank, the position and the count.
    const std::u16string label = gadgetInfo(panel.labelGadget).text;
    const std::u16string tail = u" " + std::u16string(1, char16_t(u'1' + c.current)) + u"/" +
                                std::u16string(1, char16_t(u'0' + c.pages.size()));
    EXPECT_EQ(label.substr(label.size() - tail.size()), tail);
    // Every gadget with its shortcut; the panel stands at the bottom.
    std::vector<uint32_t> shortcuts = {kFlip,   kCollapse, kPrevious, kNext,  kNew,
                                       kDelete, kArchive,  kClose,    kAlign, kBackground};
    if (full) shortcuts.insert(shortcuts.end(), {kEarlier, kLater, kDuplicate});
    for (uint32_t s : shortcuts) EXPECT_NE(withShortcut(s), 0u) << std::hex << s;
    EXPECT_EQ(panel.head.y + panel.head.height, 576);
    if (c.lite == 0 && c.pages.size() == 3 && c.current == 1) writePng("pagepanel.png");
    closePagePanel(&panel);
    endRun();
    startRun(720, 576);
  }
}

TEST_F(PagePanelTest, ClosingTwiceRemovesOnceAndRepaintsTwice) {
  makePages({u"P1"}, 0);
  PagePanel panel{};
  panel.head.placement = 1;
  ASSERT_EQ(createPagePanel(&panel, currentPage), 1u);
  ASSERT_NE(panel.head.region, nullptr);
  EXPECT_EQ(countNodes(&openPanelRegions), 1u);
  qnguiClearJournal();
  closePagePanel(&panel);
  closePagePanel(&panel);
  closePagePanel(nullptr);
  EXPECT_EQ(countNodes(&openPanelRegions), 0u);
  EXPECT_EQ(panel.head.region, nullptr);
  EXPECT_EQ(panel.panel, 0u);
  EXPECT_EQ(qnguiCallCount("vgRemovePanel"), 1u);
  EXPECT_EQ(qnguiCallCount("vgmxYUVAtoOvl"), 2u);
  // The small form keeps its lower edge where the full form's was.
  panel.head.collapsed = 1;
  panel.head.placement = 0;
  ASSERT_EQ(createPagePanel(&panel, currentPage), 1u);
  EXPECT_EQ(panel.head.y + panel.head.height, 576);
  EXPECT_EQ(gadgetsOfKind("image button").size(), 2u);
  closePagePanel(&panel);
}

}  // namespace

namespace {

TEST_F(PagePanelTest, PlacementFlipsMoveThePointerByTheDistanceOfThePanelsTwoPlaces) {
  // With the default units every flipped panel is 136 high: D = 575 - 136 + 1.
  struct Case {
    const char* what;
    std::function<void(uint32_t*)> flip;
    const char* pointerCall;
  };
  const Case cases[] = {
      {"page panel",
       [](uint32_t* p) {
         PagePanel panel{};
         panel.head.placement = *p;
         flipPagePanelPlacement(&panel);
         *p = panel.head.placement;
       },
       "vgMovePointer"},
      {"box panel",
       [](uint32_t* p) {
         BoxPanel panel{};
         panel.head.placement = *p;
         flipBoxPanelPlacement(&panel);
         *p = panel.head.placement;
       },
       "vgMoveVirtualPointer"},
      {"fill panels", [](uint32_t* p) { flipAttributePanelPlacement(p); }, "vgMoveVirtualPointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vgMovePointer(300, 50);
    qnguiClearJournal();
    uint32_t placement = 1;
    c.flip(&placement);
    EXPECT_EQ(placement, 0u);
    EXPECT_EQ(panelPlacement, 0u);
    EXPECT_EQ(qnguiState().pointerY, 50 + 440);
    c.flip(&placement);
    EXPECT_EQ(placement, 1u);
    EXPECT_EQ(panelPlacement, 1u);
    EXPECT_EQ(qnguiState().pointerY, 50);
    EXPECT_EQ(qnguiCallCount(c.pointerCall), 2u);
    // Pointer moves of the virtual pointer arrive as messages; the test drops them.
    GuiMessage m;
    while (vgMsgQReceive(&m, 0) == GUI_MESSAGE_SIZE) {
    }
  }
}

}  // namespace

namespace {

// The rectangles of the four panels in both forms and places, worked by hand
// from the default units (G 32, U(n) n, font 16, added height 4) on a
// 720 x 576 screen (the wide box panel on 1280 x 576).
TEST_F(PagePanelTest, PanelRectanglesInBothFormsAndPlaces) {
  struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
  };
  struct Case {
    const char* panel;
    uint32_t placement, collapsed;
    Rect expected;
  };
  const Case cases[] = {
      {"background", 1, 0, {134, 0, 452, 136}}, {"background", 0, 0, {134, 440, 452, 136}},
      {"background", 1, 1, {134, 52, 64, 84}},  {"background", 0, 1, {134, 492, 64, 84}},
      {"shadow", 1, 0, {31, 0, 658, 136}},      {"shadow", 0, 1, {31, 492, 64, 84}},
      {"box", 1, 0, {39, 0, 642, 136}},         {"box", 0, 0, {39, 440, 642, 136}},
      {"box", 0, 1, {39, 492, 64, 84}},         {"wide box", 0, 0, {200, 440, 880, 136}},
      {"page", 1, 0, {1, 0, 718, 136}},         {"page", 0, 0, {1, 440, 718, 136}},
      {"page", 0, 1, {1, 492, 64, 84}},
  };
  endRun();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.panel) + " " + std::to_string(c.placement) + " " + std::to_string(c.collapsed));
    const bool wide = std::string(c.panel) == "wide box";
    startRun(wide ? 1280 : 720, 576);
    makePages({u"P1"}, 0);
    EditorPanel head{};
    const std::string kind = c.panel;
    if (kind == "background" || kind == "shadow") {
      BoxShadowPanel panel{};
      panel.view.head.placement = c.placement;
      panel.view.head.collapsed = c.collapsed;
      ASSERT_EQ(kind == "shadow" ? createBoxShadowPanel(&panel, basePanel, currentBox)
                                 : createBoxBackgroundPanel(&panel, basePanel, currentBox),
                1u);
      head = panel.view.head;
      closePanel(&panel.view);
    } else if (kind == "page") {
      PagePanel panel{};
      panel.head.placement = c.placement;
      panel.head.collapsed = c.collapsed;
      ASSERT_EQ(createPagePanel(&panel, currentPage), 1u);
      head = panel.head;
      closePagePanel(&panel);
    } else {
      BoxPanel panel{};
      panel.head.placement = c.placement;
      panel.head.collapsed = c.collapsed;
      ASSERT_EQ(createBoxPanel(&panel, basePanel, currentBox), 1u);
      head = panel.head;
      closeBoxPanel(&panel);
    }
    EXPECT_EQ((Rect{head.x, head.y, head.width, head.height}), c.expected);
    endRun();
  }
  startRun(720, 576);
}

}  // namespace
