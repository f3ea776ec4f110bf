// The list requester driven through the headless toolkit: its window, the
// selection OK writes back (read by Python from the stored list), new and
// deleted lines, the "---" line, the archive operations through the nested
// archive, file and key requesters, the refill button, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "qnvelmgui_driver.h"
#include "qnzxtoollib.h"
#include "vreq_test_support.h"
#include "vreqbase.h"
#include "vreqliststrings.h"

namespace {

using namespace vreqtest;

// Picks this library's events out of the captured log; the errno values expected below, such as
// 0x1330009, carry the same upper digits.
constexpr uint32_t kModule = 0x1330000;

// Builds a word as stored() reports it, four lowercase hex digits per UTF-16 unit: Fig becomes
// 004600690067.
std::string hexUnits(const std::u16string& text) {
  std::string out;
  char buf[8];
  for (char16_t u : text) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// The newest gadget of a kind: the one of the requester on top.
VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind && g.visible) found = h;
  }
  return found;
}

QnguiGadgetInfo info(VgHandle h) {
  QnguiGadgetInfo g;
  EXPECT_TRUE(qnguiGadget(h, &g)) << h;
  return g;
}

struct ViewState {
  std::vector<std::u16string> rows;
  long current = -1;
  bool deleteEnabled = false;
};

class VreqListRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    delete home_;
  }
  // Emptying the lists directory before each test also restarts the numbering of short names,
  // which is why tests can expect Edits_0001 or Brandnew_0001.
  void SetUp() override {
    qnguiReset();
    loggerCaptureClear();
    fs::remove_all(lists());
    fs::create_directories(lists());
  }
  // The message is evaluated only if the check fails, so front() is not called on an empty list of
  // failures.
  void TearDown() override { EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front(); }

  static fs::path lists() { return home_->root() / "velmorande/save/vglists"; }

  static void storeList(const std::string& shortName, const std::u16string& displayName,
                        const std::vector<std::string>& entries) {
    // The .ucn file ties the short name to the display name, and the .lst file holds the lines. An
    // entry such as 0041:1 is the text A with its selected flag set. Python writes the .lst file,
    // so the library's reader is tested against a second implementation of the format.
    ASSERT_EQ(zxtlUcFnWriteUcn(lists().c_str(), shortName.c_str(), displayName.c_str()), 0);
    std::string command = python() + " " + sourceDir() + "/tests/requesters/list_check.py write '" +
                          (lists() / (shortName + ".lst")).string() + "'";
    for (const auto& e : entries) command += " '" + e + "'";
    int status = 0;
    run(command, &status);
    ASSERT_EQ(status, 0);
  }
  // "hex word" lines of the stored list file, as Python reads it.
  static std::string stored(const std::string& shortName) {
    std::string command = python() + " " + sourceDir() + "/tests/requesters/list_check.py read '" +
                          (lists() / (shortName + ".lst")).string() + "'";
    int status = 0;
    std::string out = run(command, &status);
    EXPECT_EQ(status, 0);
    return out;
  }

  // Records what the list view shows when the script reaches this point.
  static void snapshot(ViewState* state) {
    // The state is filled in when the script gets here, so it must live until the requester has
    // returned. Looking up the view inside the action matters too, as it is not there while the
    // script is being written.
    qnguiScriptAction([state] {
      QnguiGadgetInfo view = info(newest("list view"));
      state->rows = view.rows;
      state->current = view.current;
      VgHandle del = qnguiFindGadget(u"Remove");
      state->deleteEnabled = del != 0 && info(del).enabled;
    });
  }
  static void pressLine(long index) {
    qnguiScriptAction([index] { qnguiScriptPress(newest("list view"), index); });
  }
  // New, then the key requester's answer (null: cancelled).
  static void addLine(const XCHAR* text) {
    // The text is typed from an action because the input field belongs to the key requester that
    // New opens. Empty text is confirmed with Return, so it takes a different path from null,
    // which ends with Escape.
    qnguiScriptPressText(u"New");
    qnguiScriptAction([text] {
      if (text == nullptr) {
        qnguiScriptKey(VG_KEY_ESCAPE);
        return;
      }
      qnguiScriptEdit(newest("input"), text);
      qnguiScriptKey(VG_KEY_RETURN);
    });
  }
  // Archive, a choice by its shortcut, then the file requester's answer: a
  // line of its list (load, delete) or a typed name (save).
  static void archive(uint16_t key, long line, const XCHAR* name = nullptr) {
    // The press, the shortcut and the answer go to three requesters in turn: the list, the archive
    // choice and the file requester. A given name wins over line, so a caller that saves passes 0
    // for line.
    qnguiScriptPressText(u"Archive");
    qnguiScriptKey(key);
    qnguiScriptAction([line, name] {
      if (name != nullptr) {
        qnguiScriptEdit(newest("input"), name);
      } else {
        qnguiScriptPress(newest("list view"), line);
      }
      qnguiScriptKey(VG_KEY_RETURN);
    });
  }

  static size_t logged(int level) {
    size_t n = 0;
    for (const LogEvent& e : loggerCapturedFor(kModule))
      if (e.level == level && e.file == "src\\vreqListRequest") ++n;
    return n;
  }

  static ListRequestDescriptor descriptor(const XCHAR* name, uint32_t flags, const XCHAR* preset = nullptr) {
    ListRequestDescriptor d{};
    d.listName = name;
    d.flags = flags;
    d.preset = preset;
    // The marker 0xDEAD in both output fields lets a test tell a field left alone from one set to
    // 0.
    d.result = 0xDEAD;
    d.allSelected = 0xDEAD;
    return d;
  }

  static TempHome* home_;
};

TempHome* VreqListRequest::home_ = nullptr;

TEST_F(VreqListRequest, WindowLayoutFollowsTheFlags) {
  // Default metrics: W(n) = H(n) = n, G 32, font 16, add 4, video mode 1 (r = H(4)).
  struct Case {
    uint32_t flags;
    const XCHAR* title;
    // One row of buttons gives 24 + 16 = 40; a second row for Refill adds 24 + 4 and makes 68.
    int buttonFrameHeight;
    bool refill, third, remove;
  };
  const Case cases[] = {
      {0, nullptr, 24 + 16, false, false, true},
      {LIST_FLAG_REFILL | LIST_FLAG_THIRD_BUTTON, u"Names", 2 * 24 + 4 + 16, true, true, true},
      {LIST_FLAG_NO_DELETE | LIST_FLAG_MULTIPLE, u"Names", 24 + 16, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    qnguiReset();
    QnguiPanelInfo inner;
    std::vector<QnguiGadgetInfo> gadgets;
    uint32_t thirdShortcut = 0;
    qnguiScriptAction([&] {
      VgHandle view = newest("list view");
      QnguiGadgetInfo v = info(view);
      ASSERT_TRUE(qnguiPanel(v.panel, &inner));
      // The panel lists the view first and then its buttons, in the order checked below. Take is
      // not on this panel, so it is looked up by its text instead.
      for (VgHandle h : qnguiGadgets(v.panel)) gadgets.push_back(info(h));
      if (VgHandle take = qnguiFindGadget(u"Take")) thirdShortcut = info(take).shortcut;
    });
    qnguiScriptKey(VG_KEY_ESCAPE);
    ListRequestDescriptor d = descriptor(u"Layout", c.flags);
    d.title = c.title;
    ASSERT_EQ(vreqListRequest(&d), 0);
    EXPECT_EQ(d.result, 2u);

    // 7 * 24 + 20 = 188. The width is 288 + 16 + 12 + 4 = 320, and with one row of buttons the
    // height is 188 + 10 + 40 = 238.
    const int L = 7 * (16 + 2 * 4) + 2 * (6 + 4);
    EXPECT_EQ(inner.width, 9 * 32 + 8 * 2 + 2 * 6 + 4);
    EXPECT_EQ(inner.height, L + 10 + c.buttonFrameHeight);
    ASSERT_FALSE(gadgets.empty());
    const QnguiGadgetInfo& view = gadgets[0];
    EXPECT_EQ(view.kind, "list view");
    EXPECT_EQ((std::vector<int>{view.x, view.y, view.width, view.height}),
              (std::vector<int>{8, 8, inner.width - 16, L - 16}));
    EXPECT_EQ(view.flags & 0x80000, (c.flags & LIST_FLAG_MULTIPLE) ? 0x80000u : 0u);
    EXPECT_EQ(view.shortcut, uint32_t('l'));

    struct Expected {
      std::u16string text;
      int x, y;
      uint32_t key;
    };
    std::vector<Expected> expected{{u"New", 8, L + 18, 'n'}};
    // Leaving out Remove leaves a gap: Archive stays at x 212 instead of moving up to 110. Refill
    // sits below Archive in the second row, at y 188 + 18 + 28 = 234.
    if (c.remove) expected.push_back({u"Remove", 8 + 102, L + 18, 'd'});
    expected.push_back({u"Archive", 8 + 204, L + 18, 'a'});
    if (c.refill) expected.push_back({u"Refill", 8 + 204, L + 18 + 24 + 4, 's'});
    ASSERT_EQ(gadgets.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
      const QnguiGadgetInfo& g = gadgets[i + 1];
      EXPECT_EQ(g.text, expected[i].text);
      EXPECT_EQ((std::vector<int>{g.x, g.y, g.width, g.height}), (std::vector<int>{expected[i].x, expected[i].y, 100, 24}));
      EXPECT_EQ(g.shortcut, expected[i].key);
    }
    // The empty list starts with delete disabled.
    if (c.remove) {
      EXPECT_FALSE(gadgets[2].enabled);
    }
    EXPECT_EQ(thirdShortcut, c.third ? uint32_t('g') : 0u);
    // The two frames: round the list and round the buttons.
    std::vector<std::vector<intptr_t>> frames;
    // Argument 0 is the panel, which separates the two frames on the inner panel from boxes drawn
    // elsewhere.
    for (const QnguiCall& call : qnguiJournal())
      if (call.name == "vgDrawBoxNew" && call.args[0] == static_cast<intptr_t>(inner.handle)) frames.push_back(call.args);
    ASSERT_EQ(frames.size(), 2u);
    // The corners are inclusive, hence the -1: the list frame ends at 319, 187, and a one-row
    // button frame runs from 198 down to 237.
    EXPECT_EQ((std::vector<intptr_t>(frames[0].begin() + 1, frames[0].begin() + 5)),
              (std::vector<intptr_t>{0, 0, inner.width - 1, L - 1}));
    EXPECT_EQ((std::vector<intptr_t>(frames[1].begin() + 1, frames[1].begin() + 5)),
              (std::vector<intptr_t>{0, L + 10, inner.width - 1, L + 10 + c.buttonFrameHeight - 1}));
  }
}

TEST_F(VreqListRequest, OkStoresTheChosenLineAndKeepsNoOtherFlag) {
  storeList("fr", u"Fruit", {"0041:1", "0042:1", "0043:0"});
  ViewState start;
  snapshot(&start);
  pressLine(0);
  qnguiScriptPressText(u"OK");
  // The preset C, not the stored flags of A and B, decides which line starts as current.
  ListRequestDescriptor d = descriptor(u"Fruit", 0, u"C");
  ASSERT_EQ(vreqListRequest(&d), 0);
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.allSelected, 0u);
  EXPECT_EQ(start.rows, (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(start.current, 2);
  EXPECT_TRUE(start.deleteEnabled);
  // The list is shown without its stored flags: only the chosen line is selected.
  EXPECT_EQ(stored("fr"), "0041 1\n0042 0\n0043 0\n");
  EXPECT_EQ(countNodes(&vreq::sharedListEntries()), 0u);
  EXPECT_TRUE(qnguiRootPanels().empty());
}

TEST_F(VreqListRequest, AListNoOneStoredOpensEmptyAndOkCreatesIt) {
  ViewState start;
  snapshot(&start);
  qnguiScriptPressText(u"OK");
  ListRequestDescriptor d = descriptor(u"Brand new", 0, u"nothing");
  ASSERT_EQ(vreqListRequest(&d), 0);
  EXPECT_EQ(d.result, 1u);
  EXPECT_TRUE(start.rows.empty());
  EXPECT_FALSE(start.deleteEnabled);
  EXPECT_TRUE(fs::exists(lists() / "Brandnew_0001.ucn"));
  EXPECT_EQ(fs::file_size(lists() / "Brandnew_0001.lst"), 0u);
}

TEST_F(VreqListRequest, MultiSelectionTakesEveryLineOver) {
  struct Case {
    std::vector<std::string> entries;
    std::vector<long> presses;
    std::string stored;
    uint32_t allSelected;
  };
  const Case cases[] = {
      {{"0041:0", "0042:0", "0043:0"}, {0, 2}, "0041 1\n0042 0\n0043 1\n", 0},
      {{"0041:0", "0042:0"}, {0, 1}, "0041 1\n0042 1\n", 1},
      {{}, {}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    qnguiReset();
    fs::remove_all(lists());
    fs::create_directories(lists());
    storeList("m", u"Multi", c.entries);
    // With LIST_FLAG_MULTIPLE the presses add up: rows 0 and 2 give the stored flags 1, 0, 1.
    for (long line : c.presses) pressLine(line);
    qnguiScriptPressText(u"OK");
    ListRequestDescriptor d = descriptor(u"Multi", LIST_FLAG_MULTIPLE);
    ASSERT_EQ(vreqListRequest(&d), 0);
    EXPECT_EQ(d.result, 1u);
    // A list without lines counts as all selected, since no line is left out.
    EXPECT_EQ(d.allSelected, c.allSelected);
    EXPECT_EQ(stored("m"), c.stored);
  }
}

TEST_F(VreqListRequest, TheNoneLineStandsOutsideTheList) {
  // The file is stored once although each case rewrites it with OK. The cases stay independent,
  // because the preset, not the stored flags, decides the start line.
  storeList("n", u"None", {"0041:0", "0042:0"});
  struct Case {
    const XCHAR* preset;
    std::vector<long> presses;
    // Counted in view rows, where the "---" line is 0 and the list's own lines follow: B, the
    // second line, is row 2.
    long current;
    bool deleteEnabled;
    std::string stored;
  };
  const Case cases[] = {
      {u"---", {}, 0, false, "0041 0\n0042 0\n"},
      {u"missing", {}, 0, false, "0041 0\n0042 0\n"},
      {u"B", {}, 2, true, "0041 0\n0042 1\n"},
      {u"B", {1}, 1, true, "0041 1\n0042 0\n"},
      {u"B", {0}, 0, false, "0041 0\n0042 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hexUnits(c.preset) + " " + std::to_string(c.presses.size()));
    qnguiReset();
    ViewState start, end;
    snapshot(&start);
    for (long line : c.presses) pressLine(line);
    snapshot(&end);
    qnguiScriptPressText(u"OK");
    ListRequestDescriptor d = descriptor(u"None", LIST_FLAG_NONE_LINE, c.preset);
    ASSERT_EQ(vreqListRequest(&d), 0);
    EXPECT_EQ(start.rows, (std::vector<std::u16string>{u"---", u"A", u"B"}));
    EXPECT_EQ(end.current, c.current);
    // "---" is not a line of the list, so it cannot be deleted, and choosing it stores 0 for both
    // lines.
    EXPECT_EQ(end.deleteEnabled, c.deleteEnabled);
    EXPECT_EQ(stored("n"), c.stored);
  }

  // With multi-selection the "---" line is dropped from the caller's flags.
  qnguiReset();
  ViewState start;
  snapshot(&start);
  qnguiScriptKey(VG_KEY_ESCAPE);
  ListRequestDescriptor d = descriptor(u"None", LIST_FLAG_NONE_LINE | LIST_FLAG_MULTIPLE);
  loggerCaptureClear();
  ASSERT_EQ(vreqListRequest(&d), 0);
  // The requester changes the caller's own descriptor, so a caller that reuses it finds the flag
  // gone. The change is logged once, at level 4.
  EXPECT_EQ(d.flags, LIST_FLAG_MULTIPLE);
  EXPECT_EQ(start.rows, (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(logged(4), 1u);
}

TEST_F(VreqListRequest, NewAndDeletedLines) {
  ViewState afterAdd, afterDuplicate, afterCancelledKey, afterDeletes;
  addLine(u"Pear");
  snapshot(&afterAdd);
  addLine(u"Pear");
  addLine(u"Fig");
  snapshot(&afterDuplicate);
  // Null cancels the key requester and the empty string confirms an empty text; neither adds a
  // line, so the rows stay the same.
  addLine(nullptr);
  addLine(u"");
  snapshot(&afterCancelledKey);
  // Fig is current after it was added; then the two Pears.
  qnguiScriptPressText(u"Remove");
  pressLine(0);
  qnguiScriptPressText(u"Remove");
  // No line is pressed between the two deletions: once the first Pear is gone the second has to be
  // current, and the shortcut deletes it.
  qnguiScriptKey('d');
  snapshot(&afterDeletes);
  addLine(u"Plum");
  pressLine(0);
  qnguiScriptPressText(u"OK");
  ListRequestDescriptor d = descriptor(u"Edits", 0);
  ASSERT_EQ(vreqListRequest(&d), 0);

  EXPECT_EQ(afterAdd.rows, (std::vector<std::u16string>{u"Pear"}));
  EXPECT_EQ(afterAdd.current, 0);
  EXPECT_TRUE(afterAdd.deleteEnabled);
  EXPECT_EQ(afterDuplicate.rows, (std::vector<std::u16string>{u"Pear", u"Pear", u"Fig"}));
  EXPECT_EQ(afterDuplicate.current, 2);
  EXPECT_EQ(afterCancelledKey.rows, afterDuplicate.rows);
  EXPECT_TRUE(afterDeletes.rows.empty());
  EXPECT_FALSE(afterDeletes.deleteEnabled);
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(stored("Edits_0001"), hexUnits(u"Plum") + " 1\n");
}

TEST_F(VreqListRequest, CancelThirdButtonAndClosingLeaveTheFileAlone) {
  storeList("k", u"Kept", {"0041:1", "0042:0"});
  const std::vector<uint8_t> before = readBytes(lists() / "k.lst");
  GuiMessage closed{};
  closed.type = GUI_MSG_WINDOW_CLOSED;
  GuiMessage quit{};
  quit.type = GUI_MSG_QUIT;
  struct Case {
    const char* name;
    std::function<void()> answer;
    uint32_t result;
  };
  const Case cases[] = {
      {"cancel", [] { qnguiScriptPressText(u"Cancel"); }, 2},
      {"third button", [] { qnguiScriptPressText(u"Take"); }, 3},
      {"third shortcut", [] { qnguiScriptKey('g'); }, 3},
      {"window closed", [&] { qnguiScriptMessage(closed); }, 2},
      {"quit", [&] { qnguiScriptMessage(quit); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    // The list in memory now differs from the file, so a save by mistake would change the bytes
    // compared below.
    addLine(u"New line");
    pressLine(1);
    c.answer();
    ListRequestDescriptor d = descriptor(u"Kept", LIST_FLAG_THIRD_BUTTON);
    ASSERT_EQ(vreqListRequest(&d), 0);
    EXPECT_EQ(d.result, c.result);
    // allSelected belongs to OK: the marker survives these other ways out.
    EXPECT_EQ(d.allSelected, 0xDEADu);
    EXPECT_EQ(readBytes(lists() / "k.lst"), before);
    EXPECT_EQ(countNodes(&vreq::sharedListEntries()), 0u);
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
}

TEST_F(VreqListRequest, ArchiveSavesLoadsAndDeletesOtherLists) {
  storeList("mine", u"Mine", {"0041:0", "0042:0"});
  storeList("other", u"Other", {"0058:1", "0059:0", "005a:1"});
  ViewState afterLoad, afterSave;
  // Save under a new name: the elements' flags (none), not the view's choice.
  pressLine(1);
  archive('s', 0, u"Copy");
  snapshot(&afterSave);
  // Load Other (the file requester lists Copy, Mine, Other).
  archive('l', 2);
  snapshot(&afterLoad);
  // Delete the open list's own files; OK writes it again under its name.
  archive(VG_KEY_DELETE, 1);
  // The view still shows the lines loaded from Other, so row 2 is Z. Other's stored flags 1, 0, 1
  // were dropped on loading, and OK writes 0, 0, 1.
  pressLine(2);
  qnguiScriptPressText(u"OK");
  ListRequestDescriptor d = descriptor(u"Mine", 0);
  ASSERT_EQ(vreqListRequest(&d), 0);
  EXPECT_EQ(d.result, 1u);

  EXPECT_EQ(afterSave.rows, (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(stored("Copy_0001"), "0041 0\n0042 0\n");
  EXPECT_EQ(afterLoad.rows, (std::vector<std::u16string>{u"X", u"Y", u"Z"}));
  EXPECT_TRUE(afterLoad.deleteEnabled);
  // Other itself is untouched; Mine got a new short name and holds Other's lines.
  EXPECT_EQ(stored("other"), "0058 1\n0059 0\n005a 1\n");
  EXPECT_FALSE(fs::exists(lists() / "mine.lst"));
  EXPECT_FALSE(fs::exists(lists() / "mine.ucn"));
  EXPECT_EQ(stored("Mine_0001"), "0058 0\n0059 0\n005a 1\n");
}

TEST_F(VreqListRequest, AnArchiveAnswerThatIsCancelledChangesNothing) {
  storeList("c", u"Calm", {"0041:0"});
  ViewState end;
  qnguiScriptPressText(u"Archive");
  qnguiScriptKey(VG_KEY_ESCAPE);
  qnguiScriptPressText(u"Archive");
  qnguiScriptKey('l');
  // The second try gets as far as the file requester, and Escape there leads back to the list,
  // where Cancel can still be pressed.
  qnguiScriptKey(VG_KEY_ESCAPE);
  snapshot(&end);
  qnguiScriptPressText(u"Cancel");
  ListRequestDescriptor d = descriptor(u"Calm", 0);
  ASSERT_EQ(vreqListRequest(&d), 0);
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(end.rows, (std::vector<std::u16string>{u"A"}));
}

// The count is global because the callback takes no argument; the test sets it back to 0 before
// use.
int refillCalls = 0;
// First refill: R1 (selected) and R2; second refill: R3 (selected).
int32_t refillLines() {
  // A call adds one line or ends the refill with -1. Calls 1 to 3 make up the first refill and
  // calls 4 and 5 the second, five in all.
  switch (++refillCalls) {
    case 1:
      return vreqAddListString(u"R1", 1);
    case 2:
      return vreqAddListString(u"R2", 0);
    case 4:
      return vreqAddListString(u"R3", 1);
    default:
      return -1;
  }
}

TEST_F(VreqListRequest, RefillReadsTheLastArchivePathAndCallsTheCaller) {
  storeList("base", u"Base", {"0041:0"});
  storeList("src", u"Source", {"0053:0"});
  ViewState firstRefill, secondRefill;
  refillCalls = 0;
  // No archive list has been loaded yet, so this refill empties the view and takes its lines from
  // the callback alone; A is gone.
  qnguiScriptPressText(u"Refill");
  snapshot(&firstRefill);
  archive('l', 1);  // Base, Source: loads Source
  // Now the path of Source is known, so the refill reads S from its file again and then adds R3
  // from the callback.
  qnguiScriptPressText(u"Refill");
  snapshot(&secondRefill);
  pressLine(0);
  qnguiScriptPressText(u"OK");
  ListRequestDescriptor d = descriptor(u"Base", LIST_FLAG_REFILL);
  d.refill = refillLines;
  ASSERT_EQ(vreqListRequest(&d), 0);
  EXPECT_EQ(firstRefill.rows, (std::vector<std::u16string>{u"R1", u"R2"}));
  EXPECT_TRUE(firstRefill.deleteEnabled);
  EXPECT_EQ(secondRefill.rows, (std::vector<std::u16string>{u"S", u"R3"}));
  EXPECT_EQ(refillCalls, 5);
  // S is the current line; R3 came in selected from the callback.
  EXPECT_EQ(stored("base"), "0053 1\n" + hexUnits(u"R3") + " 1\n");
}

TEST_F(VreqListRequest, FailuresBeforeTheWindowOpens) {
  errno = 0;
  EXPECT_EQ(vreqListRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);

  for (const XCHAR* name : {static_cast<const XCHAR*>(nullptr), static_cast<const XCHAR*>(u"")}) {
    ListRequestDescriptor d = descriptor(name, 0);
    errno = 0;
    EXPECT_EQ(vreqListRequest(&d), -1);
    // A missing or empty name fails without setting errno and without touching the result.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(d.result, 0xDEADu);
  }

  // A name file without its list file: the list cannot be loaded.
  ASSERT_EQ(zxtlUcFnWriteUcn(lists().c_str(), "half", u"Half"), 0);
  // A list with neither file opens empty, but a name without its .lst file is an error: once the
  // name is known, its lines must load.
  ListRequestDescriptor half = descriptor(u"Half", 0);
  EXPECT_EQ(vreqListRequest(&half), -1);
  EXPECT_EQ(half.result, 0xDEADu);

  // The builder fails: Cancel, and the loaded list is freed.
  storeList("w", u"Window", {"0041:0"});
  qnguiFailNext("vgCreateRootPanelNew");
  ListRequestDescriptor w = descriptor(u"Window", 0);
  errno = 0;
  EXPECT_EQ(vreqListRequest(&w), -1);
  EXPECT_EQ(errno, 0x1330009);
  // A failure while building the window writes Cancel into the result, whereas the failures before
  // that point leave the marker in place.
  EXPECT_EQ(w.result, 2u);
  EXPECT_EQ(countNodes(&vreq::sharedListEntries()), 0u);

  // A lists directory that cannot be made.
  fs::remove_all(home_->root() / "velmorande/save");
  // Removing save took away the parent of the lists directory as well, which is what keeps the
  // requester from making it.
  ListRequestDescriptor none = descriptor(u"Window", 0);
  loggerCaptureClear();
  EXPECT_EQ(vreqListRequest(&none), -1);
  EXPECT_EQ(logged(3), 1u);
  fs::create_directories(home_->misc());
  EXPECT_TRUE(qnguiRootPanels().empty());
}

}  // namespace
