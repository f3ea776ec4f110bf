// The operator settings GUI built from an operator's gadget tags on the
// headless toolkit: the rows and the table it fills, its layout checks, the
// two slots, changes a running operator makes (and how they reach the
// operator's records), the placeholder text and the failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "opbridge.h"
#include "pfile_test.h"
#include "qnnewscenelist_test.h"
#include "qnvelm2_test.h"
#include "vmotion.h"
#include "vreq_requester_fixture.h"
#include "zxfeature.h"

namespace {

using namespace vreqtest;

constexpr char kName[] = "testopgui";
const uint32_t kItems[] = {11, 12, 13, 0};

// The settings of one operator, declared through its start-up tags.
struct Operator {
  OpGadgetRecord popup{0, 1, 0, {}};
  OpGadgetRecord colour{1, 2, 0, {}};
  OpGadgetRecord slider{2, 3, 0, {}};
  OpGadgetRecord area{3, 5, 0, {}};
  OpGadgetRecord check{5, 6, 0, {}};
  OpGadgetRecord button{4, 7, 0, {}};
  std::vector<OperatorInfoTag> tags;
  OperatorRecord record{};

  // rows: which record stands at tag OP_TAG_GADGET + n (null: no tag).
  explicit Operator(std::vector<OpGadgetRecord*> rows = {}) {
    popup.u.popup.items = kItems;
    popup.u.popup.index = 1;
    colour.u.palette.colour = 0x515AF0FF;
    slider.u.slider.formatId = 4;
    slider.u.slider.minimum = 0;
    slider.u.slider.maximum = 50;
    slider.u.slider.value = 20;
    check.u.check.value = 1;
    if (rows.empty()) rows = {&popup, &colour, &slider, &area, &check};
    tags.push_back({OP_TAG_KIND, 1});
    for (size_t n = 0; n < rows.size(); ++n)
      if (rows[n] != nullptr)
        tags.push_back({static_cast<uint32_t>(OP_TAG_GADGET + n), reinterpret_cast<uintptr_t>(rows[n])});
    tags.push_back({0, 0});
    record.infoList = tags.data();
    record.uniqueId = 0x1234;
  }
};

class VreqOpGui : public RequesterFixture {
 protected:
  static void SetUpTestSuite() {
    RequesterFixture::SetUpTestSuite();
    std::filesystem::copy_file(std::filesystem::path(binaryDir()) / "tests/requesters/english_testopgui_txt.res",
                               home_->root() / "locale/english_testopgui_txt.res");
  }
  void SetUp() override {
    reset();
    root_ = vgCreateRootPanelNew(0, 0, 800, 400, 0, 0, 0);
  }
  void TearDown() override {
    vreqRemoveOpGui();
    vreqRemoveOpGuiNew2(OPGUI_SLOT_1);
  }
  static int rowHeight() { return vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4; }
  static QnguiGadgetInfo info(VgHandle h) {
    QnguiGadgetInfo g;
    qnguiGadget(h, &g);
    return g;
  }
  VgHandle root_ = 0;
  OpGuiGadgetEntry table_[5] = {};
};

TEST_F(VreqOpGui, EveryKindOfSettingBecomesARowAndTheTableNamesIt) {
  Operator op;
  const int width = 12 * 32 + 11 * 2;
  ASSERT_EQ(vreqBuildOpGuiNew(root_, 10, 20, width, 300, &op.record, table_, kName), 0);
  const OpGadgetRecord* records[5] = {&op.popup, &op.colour, &op.slider, &op.area, &op.check};
  const char* kinds[5] = {"popup", "palette button", "slider", "text button", "check box"};
  int lastY = -1;
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(table_[n].type, records[n]->type);
    EXPECT_EQ(table_[n].record, records[n]);
    const QnguiGadgetInfo g = info(table_[n].gadget);
    EXPECT_EQ(g.kind, kinds[n]) << n;
    EXPECT_EQ(g.shortcut, static_cast<uint32_t>(u'1' + n));
    EXPECT_GT(g.y, lastY);
    lastY = g.y;
  }
  EXPECT_EQ(info(table_[0].gadget).rows, (std::vector<std::u16string>{u"Linear", u"Smooth", u"Hard"}));
  EXPECT_EQ(info(table_[0].gadget).current, 1);
  EXPECT_EQ(info(table_[1].gadget).color, 0x515AF0FFu);
  EXPECT_EQ(info(table_[2].gadget).value, 20);
  EXPECT_EQ(info(table_[2].gadget).valueText, u"20 px");
  EXPECT_EQ(info(table_[2].gadget).label, u"Width");
  EXPECT_EQ(info(table_[3].gadget).text, u"Area");
  EXPECT_EQ(info(table_[4].gadget).value, 1);
  // The rows stand centred in the rectangle, on a panel of their own.
  QnguiPanelInfo panel;
  ASSERT_TRUE(qnguiPanel(info(table_[0].gadget).panel, &panel));
  EXPECT_EQ(panel.parent, root_);
  EXPECT_EQ((std::vector<int>{panel.x, panel.y, panel.width, panel.height}), (std::vector<int>{10, 20, width, 300}));
  const int used = 5 * rowHeight() + 4 * 4;
  EXPECT_EQ(info(table_[0].gadget).y, ((300 - used) / 2) & ~1);

  vreqRemoveOpGui();
  EXPECT_FALSE(qnguiPanel(panel.handle, &panel));
  EXPECT_EQ(vreqChangeOpGuiGadget(0, 0), -1);
}

TEST_F(VreqOpGui, ChangesFromTheOperatorReachGadgetAndRecord) {
  Operator op;
  ASSERT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 300, &op.record, table_, kName), 0);
  struct Case {
    uint32_t index;
    int32_t value;
    int32_t result;
  };
  const Case cases[] = {{0, 2, 0},          {0, 3, -1},  {0, -1, -1},  // popup: the item count is refused
                        {1, 0x2A2A2AFF, 0},                            // colour
                        {2, 50, 0},         {2, 51, -1}, {2, -1, -1},  // slider: the record's own range
                        {3, 77, -1},                                   // area: -1, yet the word changes
                        {4, 0, 0},          {4, 2, -1},                // check box
                        {5, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(vreqChangeOpGuiGadget(c.index, c.value), c.result) << c.index << " " << c.value;
  EXPECT_EQ(op.popup.u.popup.index, 2);
  EXPECT_EQ(info(table_[0].gadget).current, 2);
  EXPECT_EQ(op.colour.u.palette.colour, 0x2A2A2AFFu);
  EXPECT_EQ(info(table_[1].gadget).color, 0x2A2A2AFFu);
  EXPECT_EQ(op.slider.u.slider.value, 50);
  EXPECT_EQ(info(table_[2].gadget).value, 50);
  EXPECT_EQ(op.check.u.check.value, 0);
  EXPECT_EQ(vreqOpGuiAreaGadgetGetExtArea(&op.area), 77u);
  EXPECT_EQ(vreqOpGuiAreaGadgetGetExtArea(&op.slider), 0u);
}

TEST_F(VreqOpGui, AFrameCountMaximumFollowsTheOpenEnginesRate) {
  pfTestReset();
  pfTestSetInitSizeMB(2049);
  ASSERT_EQ(zxfeatureInit(), 0);
  zxfeatureSet(FEATURE_NTSC, 0);
  const std::string partition = (home_->root() / "video0").string();
  EngineHandle engine = vmOpen(partition.c_str(), 0);
  ASSERT_NE(engine, nullptr);
  vmSetFramesPerSecond(engine, 50);
  Operator op;
  op.slider.flags = 0x8;
  Operator one({&op.slider});
  const bool built = vreqBuildOpGuiNew(root_, 0, 0, 400, 300, &one.record, table_, kName) == 0;
  const long shownMaximum = built ? info(table_[0].gadget).maximum : -1;
  // The operator's own range still bounds its changes.
  const int32_t at50 = vreqChangeOpGuiGadget(0, 50), at51 = vreqChangeOpGuiGadget(0, 51);
  vreqRemoveOpGui();
  vmClose(engine);
  zxfeatureExit();
  pfTestReset();
  EXPECT_TRUE(built);
  EXPECT_EQ(shownMaximum, 100);
  EXPECT_EQ(one.slider.u.slider.maximum, 50);
  EXPECT_EQ(at50, 0);
  EXPECT_EQ(at51, -1);
}

TEST_F(VreqOpGui, AbsentRowsLeaveNoGapAndTheirEntriesEmpty) {
  Operator op;
  Operator rows02({&op.slider, nullptr, &op.button});
  ASSERT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 2 * rowHeight() + 4, &rows02.record, table_, kName), 0);
  EXPECT_NE(table_[0].gadget, 0u);
  EXPECT_NE(table_[2].gadget, 0u);
  for (int n : {1, 3, 4}) {
    EXPECT_EQ(table_[n].gadget, 0u);
    EXPECT_EQ(table_[n].type, 0u);
    EXPECT_EQ(table_[n].record, nullptr);
  }
  EXPECT_EQ(info(table_[0].gadget).shortcut, static_cast<uint32_t>(u'1'));
  EXPECT_EQ(info(table_[2].gadget).shortcut, static_cast<uint32_t>(u'3'));
  // Exactly the height the rows need: the first row at the top, the second right below.
  EXPECT_EQ(info(table_[0].gadget).y, 0);
  EXPECT_EQ(info(table_[2].gadget).y, rowHeight() + 4);
  EXPECT_EQ(vreqChangeOpGuiGadget(2, 1), -1);  // a text button takes no value
  vreqRemoveOpGui();

  errno = 0;
  EXPECT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 2 * rowHeight() + 3, &rows02.record, table_, kName), -1);
  EXPECT_EQ(errno, 0x1330003);
}

TEST_F(VreqOpGui, TwoSlotsAreIndependent) {
  Operator a, b;
  OpGuiGadgetEntry second[5] = {};
  ASSERT_EQ(vreqBuildOpGuiNew2(root_, 0, 0, 400, 300, &b.record, second, kName, OPGUI_SLOT_1 | OPGUI_POPUP_FLAGS), 0);
  EXPECT_EQ(info(second[0].gadget).flags & 0x30000u, 0x30000u);
  // Slot 0 is empty: the operator's changes do not reach slot 1.
  EXPECT_EQ(vreqChangeOpGuiGadget(2, 10), -1);
  errno = 0;
  EXPECT_EQ(vreqBuildOpGuiNew2(root_, 0, 0, 400, 300, &b.record, second, kName, OPGUI_SLOT_1), -1);
  EXPECT_EQ(errno, 0x1330013);
  ASSERT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 300, &a.record, table_, kName), 0);
  EXPECT_EQ(vreqChangeOpGuiGadget(2, 10), 0);
  EXPECT_EQ(a.slider.u.slider.value, 10);
  EXPECT_EQ(b.slider.u.slider.value, 20);
  vreqRemoveOpGuiNew2(OPGUI_SLOT_1);
  EXPECT_FALSE(qnguiGadget(second[0].gadget, nullptr) && info(second[0].gadget).visible);
  EXPECT_EQ(vreqChangeOpGuiGadget(2, 11), 0);
  vreqRemoveOpGuiNew2(0);
  EXPECT_EQ(vreqChangeOpGuiGadget(2, 12), -1);
  vreqRemoveOpGui();  // an empty slot: nothing happens
}

TEST_F(VreqOpGui, BadDeclarationsAndArgumentsAreRefusedWithoutLeftovers) {
  Operator op;
  OpGadgetRecord badLabel{5, 99, 0, {}};
  OpGadgetRecord bigIcon{0, 1, 0x1, {}};
  const uint32_t icons[] = {12, 3, 0};
  bigIcon.u.popup.items = icons;
  OpGadgetRecord badItem{0, 1, 0, {}};
  const uint32_t items[] = {11, 98, 0};
  badItem.u.popup.items = items;
  OpGadgetRecord ownImages{0, 1, 0x2, {}};
  ownImages.u.popup.items = kItems;
  struct Case {
    OpGadgetRecord* second;
    const char* name;
    int error;
  };
  const Case cases[] = {{&badLabel, kName, 0x1330016},
                        {&bigIcon, kName, 0x1330017},
                        {&badItem, kName, 0x1330016},
                        {&ownImages, kName, 0x1330019},
                        {&op.colour, "noSuchTable", 0x1330015}};
  for (const Case& c : cases) {
    Operator withBad({&op.check, c.second});
    errno = 0;
    const size_t panelsBefore = qnguiGadgets(root_).size();
    EXPECT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 300, &withBad.record, table_, c.name), -1);
    EXPECT_EQ(errno, c.error) << c.second->type;
    EXPECT_EQ(qnguiGadgets(root_).size(), panelsBefore);
    EXPECT_EQ(vreqChangeOpGuiGadget(0, 0), -1);  // the slot stayed empty
  }
  const struct {
    VgHandle parent;
    OperatorRecord* op;
    const char* name;
    int error;
  } args[] = {
      {0, &op.record, kName, 0x1330012}, {root_, nullptr, kName, 0x1330014}, {root_, &op.record, nullptr, 0x1330025}};
  for (const auto& a : args) {
    errno = 0;
    EXPECT_EQ(vreqBuildOpGuiNew(a.parent, 0, 0, 400, 300, a.op, table_, a.name), -1);
    EXPECT_EQ(errno, a.error);
  }
  // No gadget tags: nothing is built and the slot stays free.
  Operator none({nullptr});
  table_[0] = {9, 9, nullptr};
  EXPECT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 300, &none.record, table_, kName), 0);
  EXPECT_EQ(table_[0].type, 9u);
  EXPECT_EQ(vreqBuildOpGuiNew(root_, 0, 0, 400, 300, &op.record, table_, kName), 0);
}

TEST_F(VreqOpGui, ThePlaceholderNamesTheMissingEffect) {
  Operator op;
  struct Case {
    bool missing;
    uint32_t effect;
    std::u16string text;
  };
  qnvelm2TestSetOperatorName(7, 3, u"Ripple");
  const Case cases[] = {{false, 0, u"Placeholder of a missing effect"},
                        {true, 0, u"An effect of this project is missing"},
                        {true, 7, u"The effect Ripple is missing"},
                        {true, 8, u"An effect of this project is missing"}};
  for (const Case& c : cases) {
    qnguiClearJournal();
    qnnewscenelistTestReset();
    if (c.missing) qnnewscenelistTestSetMissingFX(op.record.uniqueId, c.effect, 3);
    table_[0] = {9, 9, nullptr};
    EXPECT_EQ(vreqBuildOpGuiNew(root_, 5, 6, 300, 100, &op.record, table_, "om_placeholder_ops"), 0);
    const std::vector<intptr_t> box = lastCall("vgBoxText");
    ASSERT_GE(box.size(), 7u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(box[1])), c.text);
    EXPECT_EQ((std::vector<intptr_t>{box[0], box[2], box[3], box[4], box[5], box[6]}),
              (std::vector<intptr_t>{root_, 5, 6, 300, 100, 0x12}));
    EXPECT_EQ(table_[0].type, 9u);
    EXPECT_EQ(vreqChangeOpGuiGadget(0, 0), -1);
  }
  qnnewscenelistTestReset();
}

}  // namespace
