// The language requester: buttons for a short language list and a list view
// for a long one, the language in use preselected, the ways of choosing and
// cancelling, and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qnvelmgui_driver.h"
#include "qnvelmres.h"
#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

// Display names already in the list's sorted order; the one called "in use"
// carries the 8-bit name of the language in use.
const std::u16string kNames[] = {u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo", u"Foxtrot", u"Golf"};

// languages.dat: u32 count at 8, then 200-byte records of a 40-byte header
// (the zero-padded 8-bit name) and 80 UTF-16 code units of display name.
void writeLanguages(const std::filesystem::path& root, int count, int inUse) {
  // These eight characters put the count that follows at offset 8.
  std::string file = "LANGLIST";
  auto u32 = [&](uint32_t v) {
    // Shifting out the low byte first writes little-endian on any host.
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(v >> (8 * i)));
  };
  u32(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    // The entry at inUse gets the name english, the language SetUpTestSuite sets. The others are
    // lang0, lang1 and so on, so with inUse -1 none matches.
    std::string header = i == inUse ? "english" : "lang" + std::to_string(i);
    header.resize(40, '\0');
    file += header;
    std::string name;
    for (char16_t c : kNames[i]) {
      name.push_back(static_cast<char>(c & 0xFF));
      name.push_back(static_cast<char>(c >> 8));
    }
    // 80 units of two bytes; with the 40-byte header this fills the 200-byte record.
    name.resize(160, '\0');
    file += name;
  }
  // The stream is a temporary, so the file is closed at the end of this statement, before a
  // requester reads it.
  std::ofstream(root / "locale/languages.dat", std::ios::binary) << file;
}

std::vector<QnguiGadgetInfo> gadgetsOfKind(const std::string& kind) {
  std::vector<QnguiGadgetInfo> out;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) out.push_back(g);
  }
  return out;
}

bool shown(const std::u16string& text) {
  for (const QnguiGadgetInfo& g : gadgetsOfKind("text button"))
    if (g.text == text) return true;
  return false;
}

class VreqLanguageRequest : public RequesterFixture {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(resSetLanguage("english"), 0);
    ASSERT_EQ(vreqInit(), 0);
  }
};

TEST_F(VreqLanguageRequest, ButtonsAndListViewChooseAndCancelAsTheFlagsSay) {
  struct Case {
    const char* name;
    int count;
    int inUse;  // -1: no language of the list is in use
    uint32_t flags;
    std::function<void()> script;
    uint32_t result;
    uint32_t index;
    bool ok, cancel;
  };
  // The Return key as a plain key message, not as the OK button's shortcut.
  auto returnKey = [] {
    GuiMessage m{};
    m.type = GUI_MSG_KEY;
    m.u.key.code = VG_KEY_RETURN;
    qnguiScriptMessage(m);
  };
  const Case cases[] = {
      {"five buttons: Return takes the language in use", 5, 2, 0, returnKey, 1, 2, true, false},
      {"a click only marks; OK confirms", 5, 2, 0,
       [] {
         qnguiScriptPressText(u"Bravo");
         qnguiScriptPressText(u"OK");
       },
       1, 1, true, false},
      {"a marked language is kept on quit", 4, 0, 0,
       [] {
         // Marking Delta already moves the index: the case ends with result 2, as for Cancel, and
         // yet with index 3.
         qnguiScriptPressText(u"Delta");
         qnguiScriptMessage(GuiMessage{GUI_MSG_QUIT, 0, 0, 0, {}, 0, {}});
       },
       2, 3, true, false},
      {"one click chooses", 5, 2, LANGREQ_CLICK_CHOOSES, [] { qnguiScriptPressText(u"Echo"); }, 1, 4, false,
       false},
      {"one click: Return keeps the caller's index", 3, 0, LANGREQ_CLICK_CHOOSES | LANGREQ_CANCEL, returnKey, 1,
       9, false, true},
      {"no language in use: the caller's index", 5, -1, LANGREQ_CANCEL, returnKey, 1, 9, true, true},
      {"cancel button", 2, 1, LANGREQ_CANCEL, [] { qnguiScriptPressText(u"Cancel"); }, 2, 1, true, true},
      {"six: list view with the language in use", 6, 4, 0, returnKey, 1, 4, true, false},
      {"list view: a row then OK", 7, 4, 0,
       [] {
         // The list view has no handle until the requester is open, so the lookup is put off into
         // an action.
         qnguiScriptAction([] { qnguiScriptPress(gadgetsOfKind("list view").at(0).handle, 1); });
         qnguiScriptPressText(u"OK");
       },
       1, 1, true, false},
      {"list view: no language in use starts on row 0", 6, -1, LANGREQ_CANCEL,
       [] { qnguiScriptMessage(GuiMessage{GUI_MSG_WINDOW_CLOSED, 0, 0, 0, {}, 0, {}}); }, 2, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    writeLanguages(home_->root(), c.count, c.inUse);
    std::vector<QnguiGadgetInfo> buttons, views;
    bool ok = false, cancel = false;
    // Queued before the case's own script, so it records the window as it opened, before any press
    // or key.
    qnguiScriptAction([&] {
      buttons = gadgetsOfKind("text button");
      views = gadgetsOfKind("list view");
      ok = shown(u"OK");
      cancel = shown(u"Cancel");
    });
    c.script();
    // The index starts at 9, past the end of each list, so a 9 coming back shows that the
    // requester left it alone.
    LanguageRequestDescriptor d{u"Language", c.flags, 9, 0};
    ASSERT_EQ(vreqLanguageRequest(&d), 0);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.index, c.index);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(cancel, c.cancel);
    if (c.count < 6) {
      std::vector<std::u16string> names;
      for (const QnguiGadgetInfo& b : buttons) {
        // OK and Cancel are text buttons too and are skipped, so i counts languages and nothing
        // else.
        if (b.text == u"OK" || b.text == u"Cancel") continue;
        names.push_back(b.text);
        const int i = static_cast<int>(names.size()) - 1;
        // The shortcut is the button's place counted from 1: the third button, i = 2, answers to
        // the key 3. The mask ignores the upper 16 bits.
        EXPECT_EQ(b.shortcut & 0xFFFF, static_cast<uint32_t>(u'1' + i));
        const bool radio = !(c.flags & LANGREQ_CLICK_CHOOSES);
        // Buttons that mark carry 0x20000, and the language in use has bit 0 set as well: with
        // inUse 2 the third is 0x20001. Buttons that choose at once carry no flags, whichever
        // language is in use.
        EXPECT_EQ(b.flags, radio ? (i == c.inUse ? 0x20001u : 0x20000u) : 0u) << i;
      }
      EXPECT_EQ(names, std::vector<std::u16string>(kNames, kNames + c.count));
      EXPECT_TRUE(views.empty());
    } else {
      ASSERT_EQ(views.size(), 1u);
      EXPECT_EQ(views[0].rows, std::vector<std::u16string>(kNames, kNames + c.count));
      // Here a missing language in use means row 0, whereas the button window keeps the caller's
      // index of 9.
      EXPECT_EQ(views[0].current, c.inUse < 0 ? 0 : c.inUse);
      EXPECT_EQ(views[0].shortcut & 0xFFFF, static_cast<uint32_t>(u'l'));
    }
    EXPECT_EQ(firstFailure(), "");
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqLanguageRequest, FailuresSetTheirErrnoAndCloseTheWindow) {
  errno = 0;
  EXPECT_EQ(vreqLanguageRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);

  struct Case {
    const char* name;
    int count;  // 0: no language list
    const char* function;
    int skip;
    int error;  // 0: errno as the resource library left it
  };
  const Case cases[] = {
      {"gadget extension", 3, "vgAllocGadExt", 0, 0x133000D},
      {"no language list", 0, nullptr, 0, 0},
      {"window", 3, "vgCreateRootPanelNew", 0, 0x1330009},
      {"a language button (after OK)", 3, "vgAddTextButton", 2, 0x133000A},
      {"list view", 6, "vgAddListview", 0, 0x133000A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // Each case starts without a file, since an earlier test may have left one; with count 0 it
    // stays that way.
    std::filesystem::remove(home_->root() / "locale/languages.dat");
    if (c.count > 0) writeLanguages(home_->root(), c.count, 0);
    // The skip lets calls through before the failure: with 2, the OK button and the first language
    // button are made and the second language button fails, so a half-built window has to be
    // closed.
    if (c.function != nullptr) qnguiFailNext(c.function, 1, c.skip);
    LanguageRequestDescriptor d{nullptr, 0, 9, 0};
    errno = 0;
    EXPECT_EQ(vreqLanguageRequest(&d), -1);
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
    }
    // The descriptor starts with result 0, so the 2 is written by the failing call itself.
    EXPECT_EQ(d.result, 2u);
    EXPECT_FALSE(warningsFrom("src\\vreqLanguageRequest").empty());
    expectClosedAndClipRestored();
    // The list was given back: with its file gone a fresh load finds nothing.
    std::filesystem::remove(home_->root() / "locale/languages.dat");
    EXPECT_EQ(resLoadLanguageStrings(), 0);
  }
}

}  // namespace
