// The keyboard requester: the text it starts with and gives back, its window
// and flags, the symbol key with its remembered character and font, the close
// call from another thread, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "qnftsupport.h"
#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;

constexpr uint16_t kSymbolKey = 0xE003;

// The loop keeps overwriting its find, so the last gadget of the kind in the toolkit's listing
// wins; 0 comes back when there is none. The tests call it from scripted actions, because the
// gadgets are there while a requester is open, not while the script is being written.
VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) found = h;
  }
  return found;
}

QnguiGadgetInfo gadget(VgHandle h) {
  QnguiGadgetInfo g;
  EXPECT_TRUE(qnguiGadget(h, &g));
  return g;
}

// The last vgBoxText call in the journal gives the title. Its second argument is read back as a
// pointer, so the text must still exist; the caller does this from an action, while the requester
// is open.
std::u16string drawnTitle() {
  std::u16string title;
  for (const QnguiCall& call : qnguiJournal()) {
    if (call.name == "vgBoxText") title = reinterpret_cast<const char16_t*>(call.args.at(1));
  }
  return title;
}

class VreqKeyRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One home and one vreqInit serve the whole suite, so what the library remembers, such as the
    // last symbol picked, passes from one test to the next.
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    delete home_;
  }
  void SetUp() override { qnguiReset(); }
  static TempHome* home_;
};

TempHome* VreqKeyRequest::home_ = nullptr;

TEST_F(VreqKeyRequest, OkGivesBackTheEnteredTextWithinItsLength) {
  struct Case {
    const char* name;
    const XCHAR* typed;  // null: the start text is kept
    uint16_t key;
    std::u16string text;
    uint32_t result;
  };
  const Case cases[] = {
      {"start text kept", nullptr, VG_KEY_RETURN, u"start", 1},
      {"typed text", u"Banana", VG_KEY_RETURN, u"Banana", 1},
      {"emptied text", u"", VG_KEY_RETURN, u"", 1},
      {"cut to the maximum", u"0123456789ABC", VG_KEY_RETURN, u"0123456789", 1},
      {"cancel keeps the buffer", u"Other", VG_KEY_ESCAPE, u"start", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    std::u16string shown;
    // The script is queued before the call, because vreqKeyRequest returns only once the requester
    // is answered. The locals can be captured by reference, as the action runs during the call,
    // while they are alive.
    qnguiScriptAction([&] {
      shown = gadget(newest("input")).text;
      if (c.typed) qnguiScriptEdit(newest("input"), c.typed);
      qnguiScriptKey(c.key);
    });
    // Ten characters plus the terminator. With a maximum of 10, the 13 typed characters
    // 0123456789ABC come back as 0123456789.
    XCHAR buffer[11] = u"start";
    KeyRequestDescriptor d{u"Name", 0, buffer, 10, 0};
    ASSERT_EQ(vreqKeyRequest(&d), 0);
    EXPECT_EQ(shown, u"start");
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_TRUE(qnguiRootPanels().empty());
    EXPECT_EQ(qnguiState().keyboardReqOpen, 0);
  }
  for (uint16_t type : {uint16_t{GUI_MSG_QUIT}, uint16_t{GUI_MSG_WINDOW_CLOSED}}) {
    qnguiReset();
    // The field is changed to xyz before the message arrives, so the unchanged abc below shows
    // that quitting or closing the window drops the edit, as Cancel does.
    qnguiScriptAction([] { qnguiScriptEdit(newest("input"), u"xyz"); });
    GuiMessage m{};
    m.type = type;
    qnguiScriptMessage(m);
    XCHAR buffer[4] = u"abc";
    KeyRequestDescriptor d{nullptr, 0, buffer, 3, 0};
    ASSERT_EQ(vreqKeyRequest(&d), 0);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
  }
}

TEST_F(VreqKeyRequest, WindowFieldAndKeyboardFollowTheFlags) {
  struct Case {
    const char* name;
    bool ext;
    const XCHAR* title;
    uint32_t flags;
    uint32_t fieldFlags;
    std::u16string title_shown;
    int extendedCharInput;
  };
  const std::u16string hint = u" (Ctrl\uE00EAlt\uE00ES)";
  const Case cases[] = {
      {"plain", false, u"Name", 0, 0, u"Name", 0},
      {"no title", false, nullptr, 0, 0, u"Keyboard", 0},
      {"field option", false, u"Name", 0x04, 0x20000, u"Name", 0},
      {"shortcut title", false, u"Name", 0x08, 0x40000, u"Name" + hint, 0},
      {"shortcut title of text 54", false, nullptr, 0x08, 0x40000, u"Keyboard" + hint, 0},
      {"extended characters", false, u"Name", 0x10, 0, u"Name", 1},
      {"ext call", true, u"Name", 0x04, 0xA0000, u"Name", 0},
  };
  // With both scales equal, a width computed in vertical units would give the right number by
  // chance; a height scale of 2 makes such a mix-up show.
  QnguiMetrics m;
  m.heightScale = 2.0;  // vertical units apart from horizontal ones
  m.keyboardWidth = 640;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    qnguiSetMetrics(m);
    // Starts the setting at the opposite of the expected value, so a requester that did not set it
    // would fail for 0 as well as for 1.
    vgSetExtendedCharInput(1 - c.extendedCharInput);
    QnguiGadgetInfo field, keyboard;
    QnguiPanelInfo root, inner;
    QnguiToolkitState open;
    std::u16string title;
    qnguiScriptAction([&] {
      field = gadget(newest("input"));
      keyboard = gadget(newest("keyboard"));
      ASSERT_EQ(qnguiRootPanels().size(), 1u);
      ASSERT_TRUE(qnguiPanel(qnguiRootPanels()[0], &root));
      ASSERT_TRUE(qnguiPanel(root.panels.at(0), &inner));
      open = qnguiState();
      title = drawnTitle();
      qnguiScriptKey(VG_KEY_ESCAPE);
    });
    XCHAR buffer[8] = u"abc";
    int32_t rc;
    if (c.ext) {
      KeyRequestExtDescriptor d{c.title, c.flags, buffer, 7, nullptr, 0};
      rc = vreqKeyRequestExt(&d);
    } else {
      KeyRequestDescriptor d{c.title, c.flags, buffer, 7, 0};
      rc = vreqKeyRequest(&d);
    }
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_EQ(title, c.title_shown);
    // The same flag 0x04 gives 0x20000 in the plain call and 0xA0000 in the extended one, which
    // adds 0x80000 to its field.
    EXPECT_EQ(field.flags, c.fieldFlags);
    EXPECT_EQ(qnguiState().extendedCharInput, c.extendedCharInput);
    // hm 16, ah 4, cw(n) n, ch(n) 2n.
    EXPECT_EQ(inner.width, 640 + 2 * (6 - 4));
    // 120 + 44 + 12 + 4 = 180, against an inner width of 640 + 4 = 644.
    EXPECT_EQ(inner.height, 6 * 20 + 4 * (4 + 7) + 2 * 6 + 4);
    EXPECT_EQ(field.panel, root.handle);
    // The field starts 6 in and is 632 wide, which leaves 6 on the right of the 644. It ends at 6
    // + 28 = 34, just where the keyboard starts.
    EXPECT_EQ(std::vector<int>({field.x, field.y, field.width, field.height}),
              std::vector<int>({inner.x + 6, inner.y + 6, 644 - 12, 28}));
    EXPECT_EQ(keyboard.panel, root.handle);
    // Starting at 34 and 144 high, the keyboard ends at 178 and leaves 2 below it in the 180, the
    // same as the 2 to its left and right.
    EXPECT_EQ(std::vector<int>({keyboard.x, keyboard.y, keyboard.width, keyboard.height}),
              std::vector<int>({inner.x + 2, inner.y + 6 + 24 + 4, 640, 5 * 20 + 4 * (4 + 7)}));
    EXPECT_EQ(keyboard.flags, 0x10000u);
    EXPECT_EQ(open.keyboardReqOpen, 1);
    EXPECT_EQ(open.keyboardReqRoot, root.handle);
    EXPECT_NE(open.keyboardReqOk, 0u);
    EXPECT_NE(open.keyboardReqCancel, 0u);
    EXPECT_EQ(qnguiState().keyboardReqOpen, 0);
  }
}

// One press of the symbol key: what the symbol requester was opened with, and
// the answer scripted for it (0: Cancel).
struct SymbolVisit {
  std::u16string font;
  // -1 stands for a symbol requester that was not opened, because 0 is a real answer: the first
  // one after a start is expected on character 0.
  long preselected = -1;
  uint32_t gridFlags = 0;
};

// visit is written later, when the action runs, so it must outlive the requester call. The press
// and the key scripted inside the action have to come ahead of the steps already queued after it,
// or they would miss the symbol requester they are meant for.
void scriptSymbolKey(SymbolVisit* visit, uint16_t pick) {
  qnguiScriptKey(kSymbolKey);
  qnguiScriptAction([visit, pick] {
    QnguiGadgetInfo grid = gadget(newest("font grid view"));
    visit->font = grid.fontName;
    visit->preselected = grid.current;
    visit->gridFlags = grid.flags;
    if (pick != 0) {
      qnguiScriptPress(grid.handle, pick);
      qnguiScriptKey(VG_KEY_RETURN);
    } else {
      // A character is marked before Escape, so a cancelled pick that was taken over by mistake
      // would show up as 0x2603 in the text or as the next preselection.
      qnguiScriptPress(grid.handle, 0x2603);
      qnguiScriptKey(VG_KEY_ESCAPE);
    }
  });
}

TEST_F(VreqKeyRequest, SymbolKeyInsertsThePickAndRemembersIt) {
  // The first symbol requester after the start opens on character 0.
  vreqExit();
  ASSERT_EQ(vreqInit(), 0);
  SymbolVisit first, cancelled, second;
  std::u16string afterCancel;
  qnguiScriptAction([] { qnguiScriptEdit(newest("input"), u"a"); });
  scriptSymbolKey(&first, 0x263A);
  scriptSymbolKey(&cancelled, 0);
  qnguiScriptAction([&] { afterCancel = gadget(newest("input")).text; });
  scriptSymbolKey(&second, 0x2665);
  qnguiScriptKey(VG_KEY_RETURN);
  XCHAR buffer[11] = u"";
  KeyRequestDescriptor d{nullptr, 0, buffer, 10, 0};
  ASSERT_EQ(vreqKeyRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty());
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(std::u16string(buffer), u"a\u263A\u2665");
  EXPECT_EQ(afterCancel, u"a\u263A");
  EXPECT_EQ(first.preselected, 0);
  EXPECT_EQ(cancelled.preselected, 0x263A);
  EXPECT_EQ(second.preselected, 0x263A);
  EXPECT_EQ(first.gridFlags, 0x420000u);
  // No font list is built: the default font's flags cannot be read.
  EXPECT_EQ(first.font, u"DAVID");

  // The extended call opens it with flags 0 and its own font, on the
  // character remembered across requesters.
  qnguiReset();
  SymbolVisit ext;
  scriptSymbolKey(&ext, 0);
  qnguiScriptKey(VG_KEY_ESCAPE);
  KeyRequestExtDescriptor e{nullptr, 0, buffer, 10, u"Symbolic", 0};
  ASSERT_EQ(vreqKeyRequestExt(&e), 0);
  EXPECT_EQ(ext.font, u"Symbolic");
  EXPECT_EQ(ext.gridFlags, 0x400000u);
  EXPECT_EQ(ext.preselected, 0x2665);
  EXPECT_EQ(e.result, 2u);
  EXPECT_EQ(std::u16string(buffer), u"a\u263A\u2665");
}

TEST_F(VreqKeyRequest, SymbolFontIsTheDefaultFontWhenItsFlagsAreRead) {
  const std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "fonts-dejavu not installed";
  std::filesystem::create_directories(home_->root() / "ttf_user");
  std::filesystem::copy_file(font, home_->root() / "ttf_user/DejaVuSans.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  // The font list names a user font by its family and style, as fc-query reads them.
  int status = 0;
  const std::string named = run("fc-query -f '%{family[0]} %{style[0]}' " + font.string(), &status);
  ASSERT_EQ(status, 0);
  const std::u16string expected(named.begin(), named.end());
  ASSERT_EQ(ftspInit(), 0);
  uint32_t flags = 0;
  ASSERT_EQ(ftspGetFontFlags(expected.c_str(), &flags), 0);
  ASSERT_EQ(flags & 0x60u, 0u);
  SymbolVisit visit;
  scriptSymbolKey(&visit, 0);
  qnguiScriptKey(VG_KEY_ESCAPE);
  XCHAR buffer[4] = u"";
  KeyRequestDescriptor d{nullptr, 0, buffer, 3, 0};
  ASSERT_EQ(vreqKeyRequest(&d), 0);
  // Shuts the font list down again; the symbol key test expects DAVID, and that holds just while
  // no list is built.
  ftspExit();
  EXPECT_EQ(visit.font, expected);
}

TEST_F(VreqKeyRequest, CloseFromAnotherThreadAnswersOkWithTheTextSoFar) {
  qnguiScriptAction([] {
    qnguiScriptEdit(newest("input"), u"half");
    qnguiScriptAction([] {
      // The join blocks the script until the other thread is done, so vreqCloseKeyRequest must
      // return without waiting for the requester to end; otherwise the two would wait for each
      // other.
      std::thread other([] { vreqCloseKeyRequest(); });
      other.join();
    });
  });
  XCHAR buffer[11] = u"start";
  KeyRequestDescriptor d{nullptr, 0, buffer, 10, 0};
  ASSERT_EQ(vreqKeyRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty());
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(std::u16string(buffer), u"half");
}

TEST_F(VreqKeyRequest, Failures) {
  errno = 0;
  EXPECT_EQ(vreqKeyRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  errno = 0;
  EXPECT_EQ(vreqKeyRequestExt(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  struct Case {
    const char* call;
    int errnoValue;
  };
  for (const Case& c : {Case{"vgCreateRootPanelNew", 0x1330009}, Case{"vgAddInputGadget", 0x133000A},
                        Case{"vgAddKeyboardGadget", 0x133000A}}) {
    SCOPED_TRACE(c.call);
    qnguiReset();
    // One toolkit call fails per case. The two gadget cases fail after the root panel has been
    // made, so the checks below also cover taking down a half-built window.
    qnguiFailNext(c.call);
    XCHAR buffer[4] = u"abc";
    KeyRequestDescriptor d{nullptr, 0, buffer, 3, 0};
    errno = 0;
    EXPECT_EQ(vreqKeyRequest(&d), -1);
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_TRUE(qnguiRootPanels().empty());
    EXPECT_EQ(qnguiState().keyboardReqOpen, 0);
  }
}

}  // namespace
