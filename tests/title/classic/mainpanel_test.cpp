// The classic main panel in running editing sessions: its ways out, the box
// buttons by z number, the enable rules of the start-up flags, the size and
// alignment controls and the label, seen through the toolkit's model.
#include "editorsession.h"
#include "mainloop.h"
#include "opbridge.h"
#include "titlebox.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x77;

// Shortcut words of the panel's gadgets.
constexpr uint32_t kPrevious = 0x4002E007, kNext = 0x8002E008, kLower = 0x4002E005, kRaise = 0x8002E006,
                   kNewBox = 0x2E009, kDeleteBox = 0x2E002, kSize = 0x20064, kSavePreview = 0xE010, kPages = 0x20070,
                   kAlignRight = 0x40020072, kAlignLeft = 0x4002006C;

// On a wide screen the delete-paragraph button has Ctrl+Delete: the
// delete-box button is found by its text.
VgHandle gadgetOf(uint32_t word) { return word == kDeleteBox ? qnguiFindGadget(u"Delete box") : byShortcut(word); }

bool enabled(uint32_t word) {
  QnguiGadgetInfo info;
  return qnguiGadget(gadgetOf(word), &info) && info.enabled;
}

class MainPanel : public EditorSession {
 public:
  // One classic run on a new title; the steps run inside the main loop.
  TitleStartBlock run(const std::function<void()>& steps, uint32_t startFlags = 0, OperatorRecord* op = nullptr) {
    uintptr_t caller[8] = {};
    caller[4] = reinterpret_cast<uintptr_t>(op);
    TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
    b.startFlags = startFlags;
    b.callerRecord = caller;
    steps();
    qnguiScriptPressText(u"Close");
    EXPECT_EQ(titleMain(&b), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << (qnguiFailures().empty() ? "" : qnguiFailures()[0]);
    qnguiClearFailures();
    b.callerRecord = nullptr;
    return b;
  }
  static std::vector<int32_t> zNumbers() {
    std::vector<int32_t> z;
    for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n)) z.push_back(reinterpret_cast<TitleBox*>(n)->z);
    return z;
  }
  static uint32_t currentPosition() { return findNodePosition(&currentPage->boxes, &currentBox->link); }
};

// Presses the gadget of a shortcut word as it stands when the step comes.
void press(uint32_t word, long value = LONG_MIN) {
  qnguiScriptAction([word, value] {
    // A disabled gadget cannot be pressed: its shortcut does nothing.
    if (enabled(word)) qnguiScriptPress(gadgetOf(word), value);
  });
}

TEST_F(MainPanel, BoxButtonsFollowTheCurrentBoxAndDeleteKeepsTheOrder) {
  struct State {
    uint32_t position, count;
    bool previous, next, raise, lower, del;
    std::vector<int32_t> z;
    std::u16string label;
    bool operator==(const State&) const = default;
  };
  std::vector<State> seen;
  auto note = [&] {
    qnguiScriptAction([&] {
      State st{currentPosition(), countNodes(&currentPage->boxes), enabled(kPrevious), enabled(kNext),
               enabled(kRaise), enabled(kLower), enabled(kDeleteBox), zNumbers(), u""};
      for (VgHandle g : qnguiGadgets()) {
        QnguiGadgetInfo info;
        if (qnguiGadget(g, &info) && info.visible && info.text.rfind(u"Box ", 0) == 0) st.label = info.text;
      }
      seen.push_back(st);
    });
  };
  run([&] {
    note();
    press(kDeleteBox);  // the page's only box: nothing happens
    note();
    press(kNewBox);
    press(kNewBox);
    note();
    press(kPrevious);
    note();
    press(kPrevious);
    note();
    press(kDeleteBox);  // the first of three: the next box becomes current
    qnguiScriptKey(VG_KEY_RETURN);  // yes, delete it
    note();
    press(kNext);
    press(kDeleteBox);  // the last: the box before it becomes current
    qnguiScriptKey(VG_KEY_RETURN);
    note();
  });
  const std::vector<State> expected = {
      {1, 1, false, false, false, false, false, {-1}, u"Box 1/1"},
      {1, 1, false, false, false, false, false, {-1}, u"Box 1/1"},
      {3, 3, true, false, false, true, true, {-1, -2, -3}, u"Box 3/3"},
      {2, 3, true, true, true, true, true, {-1, -2, -3}, u"Box 2/3"},
      {1, 3, false, true, true, false, true, {-1, -2, -3}, u"Box 1/3"},
      {1, 2, false, true, true, false, true, {-1, -2}, u"Box 1/2"},
      {1, 1, false, false, false, false, false, {-1}, u"Box 1/1"},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].position, expected[i].position);
    EXPECT_EQ(seen[i].count, expected[i].count);
    EXPECT_EQ(seen[i].previous, expected[i].previous);
    EXPECT_EQ(seen[i].next, expected[i].next);
    EXPECT_EQ(seen[i].raise, expected[i].raise);
    EXPECT_EQ(seen[i].lower, expected[i].lower);
    EXPECT_EQ(seen[i].del, expected[i].del);
    EXPECT_EQ(seen[i].z, expected[i].z);
    EXPECT_EQ(seen[i].label, expected[i].label);
  }
}

TEST_F(MainPanel, SizeSliderAndAlignmentApplyToTheCursorParagraph) {
  int32_t size = 0, markerAlignment = -1;
  std::u16string valueText;
  bool rightActive = false, leftActive = true;
  run([&] {
    qnguiScriptText(u"Ab");
    press(kSize, 30);
    press(kAlignRight);
    qnguiScriptAction([&] {
      size = currentAttributes.size;
      auto* marker = reinterpret_cast<TitleChar*>(getFirstNode(&currentBox->characters));
      markerAlignment = marker->alignment;
      QnguiGadgetInfo info;
      if (qnguiGadget(byShortcut(kSize), &info)) valueText = info.valueText;
      rightActive = qnguiGadget(byShortcut(kAlignRight), &info) && info.active;
      leftActive = qnguiGadget(byShortcut(kAlignLeft), &info) && info.active;
    });
  });
  EXPECT_EQ(size, 9600);  // 150 pixels in 26.6
  EXPECT_EQ(valueText, u"150");
  EXPECT_EQ(markerAlignment, 2);
  EXPECT_TRUE(rightActive);
  EXPECT_FALSE(leftActive);
  auto t = python("title '" + prefs(hex(kTitle)).string() + "'");
  EXPECT_EQ(t["page[0].box[0].char[1].size"], "9600");
  EXPECT_EQ(t["page[0].box[0].char[2].size"], "9600");
  EXPECT_EQ(t["page[0].box[0].char[0].alignment"], "2");
}

// The style button and the size slider carry labels drawn to their left:
// they stand at the text column's right edge so that the labels lie inside it.
TEST_F(MainPanel, TheTextColumnsLabelsLieInsideIt) {
  struct Placed {
    int labelLeft = -1, right = -1, panelWidth = -1;
  } style, size;
  const auto place = [](uint32_t word, Placed& p) {
    QnguiGadgetInfo info;
    QnguiPanelInfo panel;
    if (!qnguiGadget(byShortcut(word), &info) || !qnguiPanel(info.panel, &panel)) return;
    p.labelLeft = info.x - vgTextLength(info.label.c_str());
    p.right = info.x + info.width;
    p.panelWidth = panel.width;
  };
  run([&] { qnguiScriptAction([&] { place(0x20073, style), place(kSize, size); }); });
  for (const Placed* p : {&style, &size}) {
    EXPECT_GE(p->labelLeft, 0);
    EXPECT_LE(p->right, p->panelWidth);
  }
  EXPECT_EQ(style.right, size.right);
}

TEST_F(MainPanel, StartUpFlagsEnableThePanelsButtons) {
  struct Case {
    const char* what;
    bool tag;
    uint32_t startupFlags, startFlags;
    bool pages, preview, align;
  };
  const Case cases[] = {
      {"no start-up tag: flags 1", false, 0, 0, true, true, true},
      {"tag without the pages bit", true, 0x0, 0, false, true, true},
      {"tag with the horizontal-alignment bit", true, 0x41, 0, true, true, false},
      {"a host without preview", false, 0, START_FLAG_NO_PREVIEW, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperatorInfoTag tags[] = {{OP_TAG_START_FLAGS, c.startupFlags}, {0, 0}};
    OperatorRecord op{};
    op.infoList = tags;
    bool pages = false, preview = false, align = false;
    run(
        [&] {
          qnguiScriptAction([&] {
            pages = enabled(kPages);
            preview = enabled(kSavePreview);
            align = enabled(kAlignRight);
          });
        },
        c.startFlags, c.tag ? &op : nullptr);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(preview, c.preview);
    EXPECT_EQ(align, c.align);
    std::error_code ignored;
    fs::remove_all(home_ / "programs", ignored);
  }
}

TEST_F(MainPanel, RightPressExpandsTheCollapsedPanelAndFlipMovesIt) {
  int collapsedHeight = 0, expandedHeight = 0, topY = -1, flippedY = -1;
  auto height = [] {
    for (VgHandle root : qnguiRootPanels()) {
      QnguiPanelInfo info;
      if (!qnguiPanel(root, &info)) continue;
      for (VgHandle p : info.panels) {
        QnguiPanelInfo child;
        if (qnguiPanel(p, &child) && child.flags1 == 0x100 && child.flags2 == 0x900) return std::pair{child.height, child.screenY};
      }
    }
    return std::pair{0, -1};
  };
  run([&] {
    qnguiScriptAction([&] { std::tie(expandedHeight, topY) = height(); });
    qnguiScriptAction([] { qnguiScriptPress(byHelpText(2101)); });  // collapse
    qnguiScriptAction([&] { collapsedHeight = height().first; });
    qnguiScriptButton(2, 5, 400, 0);  // a right press expands it again
    press(0x20079);                   // to the bottom
    qnguiScriptAction([&] { flippedY = height().second; });
    press(0x20079);                   // and back to the top for the next run
  });
  EXPECT_GT(expandedHeight, collapsedHeight);
  EXPECT_GT(collapsedHeight, 0);
  EXPECT_EQ(topY, 0);
  EXPECT_EQ(flippedY, 719 - expandedHeight + 1);
}

}  // namespace
