// The completion-sound settings requester through the headless toolkit (what
// it stores, read back from the settings file with Python's struct module),
// and the player's refusals that end it before any sound.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "common/filesizelimit.h"
#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

constexpr char kDefaultPath[] = "/velmorande/save/misc/complete.mp3";

class DingDongTest : public RequesterFixture {
 protected:
  static void setSettings(const char* path, uint32_t seconds, uint32_t plays) {
    vreq::CompletionSoundSettings& s = vreq::library().completionSound;
    std::memset(s.soundPath, 0, sizeof s.soundPath);
    std::strncpy(s.soundPath, path, sizeof s.soundPath - 1);
    s.soundSeconds = seconds;
    s.soundRepeats = plays;
    vreq::saveCompletionSoundSettings();
  }
  // path, seconds and plays as stored in the file.
  static std::string stored() {
    return runPython(
        "import struct,sys\n"
        "b=open(sys.argv[1],\"rb\").read()\n"
        "p=b[:1000].split(bytes(1))[0].decode()\n"
        "s,n=struct.unpack_from(\"<II\",b,1000)\n"
        "print(len(b),p,s,n)\n",
        {home_->file("defdingdong.dat").string()});
  }
  static bool enabled(const std::u16string& text) {
    QnguiGadgetInfo g;
    return qnguiGadget(qnguiFindGadget(text), &g) && g.enabled;
  }
};

TEST_F(DingDongTest, BadThresholdOpensNoWindow) {
  for (int32_t t : {45, 0, -2}) {
    DingDongRequestDescriptor d{t, 77};
    errno = 0;
    EXPECT_EQ(vreqDingDongRequest(&d), -1);
    EXPECT_EQ(errno, 0x1330001);
    EXPECT_EQ(d.result, 77u);
  }
  errno = 0;
  EXPECT_EQ(vreqDingDongRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  EXPECT_TRUE(qnguiRootPanels().empty());
}

TEST_F(DingDongTest, OkStoresWhatTheGadgetsShow) {
  struct Case {
    const char* name;
    int32_t thresholdIn;
    std::function<void()> script;
    int32_t thresholdOut;
    std::string file;
  };
  const Case cases[] = {
      {"unchanged", 60, [] {}, 60, "1008 /own/bell.mp3 3 4\n"},
      {"never keeps the rest",
       30,
       [] {
         qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadget(u"Play after"), 0); });
         qnguiScriptAction([] {
           for (const char16_t* t : {u"Duration", u"Repeats", u"Default sound", u"Own sound", u"Choose..."})
             EXPECT_FALSE(enabled(t));
         });
       },
       -1, "1008 /own/bell.mp3 3 4\n"},
      {"default sound over an own file",
       600,
       [] {
         qnguiScriptAction([] { EXPECT_TRUE(enabled(u"Choose...")); });
         qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadget(u"Default sound"), 1); });
         qnguiScriptAction([] { EXPECT_FALSE(enabled(u"Choose...")); });
       },
       600, std::string("1008 ") + kDefaultPath + " 3 4\n"},
      {"plays slider at 0 is one play",
       10,
       [] {
         qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"Repeats"), 0); });
         qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"Duration"), 5); });
         qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadget(u"Play after"), 6); });
       },
       600, "1008 /own/bell.mp3 5 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    setSettings("/own/bell.mp3", 3, 4);
    c.script();
    qnguiScriptPressText(u"OK");
    DingDongRequestDescriptor d{c.thresholdIn, 0};
    ASSERT_EQ(vreqDingDongRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(d.result, 1u);
    EXPECT_EQ(d.threshold, c.thresholdOut);
    EXPECT_EQ(stored(), c.file);
    expectClosedAndClipRestored();
  }
}

TEST_F(DingDongTest, OkWhoseSettingsCannotBeSavedFailsTheRequest) {
  setSettings("/own/bell.mp3", 3, 4);
  qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"Duration"), 5); });
  qnguiScriptPressText(u"OK");
  DingDongRequestDescriptor d{60, 0};
  errno = 0;
  {
    FileSizeLimit full(100);
    EXPECT_EQ(vreqDingDongRequest(&d), -1);
  }
  EXPECT_EQ(errno, 0x1330022);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(d.result, 1u) << "the settings hold for this session";
  EXPECT_EQ(vreq::library().completionSound.soundSeconds, 5u);
  EXPECT_EQ(stored(), "1008 /own/bell.mp3 3 4\n") << "the file keeps what it held";
  expectClosedAndClipRestored();
}

TEST_F(DingDongTest, CancelAndCloseChangeNothing) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close);
    reset();
    setSettings("/own/bell.mp3", 2, 2);
    qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"Duration"), 5); });
    if (close)
      qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    else
      qnguiScriptPressText(u"Cancel");
    DingDongRequestDescriptor d{10, 0};
    ASSERT_EQ(vreqDingDongRequest(&d), 0);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(d.threshold, 10);
    EXPECT_EQ(vreq::library().completionSound.soundSeconds, 2u);
    EXPECT_EQ(stored(), "1008 /own/bell.mp3 2 2\n");
    expectClosedAndClipRestored();
  }
}

TEST_F(DingDongTest, GadgetFailureClosesTheWindow) {
  setSettings(kDefaultPath, 2, 1);
  qnguiFailNext("vgAddCheckBox");
  DingDongRequestDescriptor d{10, 0};
  errno = 0;
  EXPECT_EQ(vreqDingDongRequest(&d), -1);
  EXPECT_EQ(errno, 0x133000A);
  EXPECT_EQ(d.result, 2u);
  expectClosedAndClipRestored();
}

// The player ends before the engine is asked for: with no path silently, and
// with a path that leaves the installation root even when the file is there.
TEST_F(DingDongTest, PlayerRefusesEmptyAndEscapingPaths) {
  const fs::path outside = home_->root().parent_path() / (home_->root().filename().string() + "_bell.mp3");
  writeBytes(outside, {1, 2, 3});
  writeBytes(home_->root() / "bell.mp3", {1, 2, 3});
  auto playerWarnings = [] {
    std::vector<int> lines;
    for (const LogEvent& e : warningsFrom("src\\vreqMeter")) lines.push_back(e.line);
    return lines;
  };
  setSettings("", 2, 1);
  loggerCaptureClear();
  vreqDingDong();
  EXPECT_TRUE(playerWarnings().empty());

  // A file inside the root passes the file check and stops at the engine.
  setSettings("/bell.mp3", 2, 1);
  loggerCaptureClear();
  vreqDingDong();
  const std::vector<int> inside = playerWarnings();
  ASSERT_EQ(inside.size(), 1u);

  const std::string escaping = "/../" + outside.filename().string();
  for (const std::string& path : {escaping, std::string("/a/..\\..") + "/x"}) {
    SCOPED_TRACE(path);
    setSettings(path.c_str(), 2, 1);
    loggerCaptureClear();
    vreqDingDong();
    const std::vector<int> w = playerWarnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0], inside[0]);
  }
  EXPECT_EQ(vreq::library().soundPlayerRunning, 0u);
  fs::remove(outside);
}

}  // namespace
