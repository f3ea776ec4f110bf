// The video-display requester driven through the headless toolkit and the
// texture library's scripted user: its two settings files (read back with
// Python), their "_default" fall-backs, the permissions of a new file, what
// Cancel and close write back, and when the colour bar is switched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "txlib.h"
#include "txlib_test.h"
#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

// The files as Python reads them: the picture record's kind byte and path, the option word.
std::string stored(const std::string& pictureFile, const std::string& optionFile) {
  const char* script =
      "import struct,sys,os\n"
      "p=open(sys.argv[1],\"rb\").read()\n"
      "o=open(sys.argv[2],\"rb\").read()\n"
      "print(len(p), p[1], p[8:108].split(b\"\\0\")[0].decode(), len(o), struct.unpack(\"<I\", o[:4])[0],"
      " oct(os.stat(sys.argv[1]).st_mode & 0o777), oct(os.stat(sys.argv[2]).st_mode & 0o777))";
  std::string out = runPython(script, {pictureFile, optionFile});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int32_t confirmFirst(TxRequest*, void* user) {
  ++*static_cast<int*>(user);
  return 1;
}

class VreqVideoDisplay : public RequesterFixture {
 protected:
  void SetUp() override {
    reset();
    for (const char* f : {"videodisplaypic.dat", "videodisplaypicopt.dat", "videodisplaypic_default.dat",
                          "videodisplaypicopt_default.dat"})
      std::filesystem::remove(home_->file(f));
    txTestSetRequestScript(nullptr, nullptr);
  }
  void TearDown() override { txTestSetRequestScript(nullptr, nullptr); }
  std::string pic() const { return home_->file("videodisplaypic.dat").string(); }
  std::string opt() const { return home_->file("videodisplaypicopt.dat").string(); }
  // A record naming a picture file that renders.
  static std::vector<uint8_t> pictureRecord() {
    std::filesystem::create_directories(home_->root() / "textures");
    runPython("from PIL import Image\nimport sys\nImage.new(\"RGB\",(8,8),(200,10,10)).save(sys.argv[1])",
              {(home_->root() / "textures/red.png").string()});
    TxPrefs prefs{};
    std::vector<uint8_t> bytes(sizeof prefs);
    EXPECT_EQ(txSetPrefsFileName(&prefs, "/textures/red.png", 0), 0);
    std::memcpy(bytes.data(), &prefs, sizeof prefs);
    return bytes;
  }
  VideoDisplayRequestDescriptor run(uint32_t flags = 1) {
    VideoDisplayRequestDescriptor d{flags, 0};
    EXPECT_EQ(vreqVideoDisplayWhileVGARequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
    return d;
  }
};

TEST_F(VreqVideoDisplay, DefaultsAreReadAndCancelWritesThemBackAsOwnerOnlyFiles) {
  writeBytes(home_->file("videodisplaypic_default.dat"), pictureRecord());
  writeBytes(home_->file("videodisplaypicopt_default.dat"), {2, 0, 0, 0});
  int requests = 0;
  txTestSetRequestScript(confirmFirst, &requests);
  qnguiScriptAction([] {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut('2'), &g);
    EXPECT_EQ(g.current, 2);
  });
  qnguiScriptAction([] { qnguiScriptPress(gadgetWithShortcut('2'), 1); });
  qnguiScriptAction([this] {
    // The option is written at once, the picture not yet.
    EXPECT_EQ(readBytes(opt()), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(pic()));
  });
  qnguiScriptKey(VG_KEY_ESCAPE);
  const VideoDisplayRequestDescriptor d = run();
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(d.flags, 1u);
  EXPECT_EQ(requests, 0);  // the picture renders: no texture requester at opening
  EXPECT_EQ(stored(pic(), opt()), "112 1 /textures/red.png 4 2 0o600 0o600");
  EXPECT_EQ(qnguiState().videoDisplayType, 3);
}

TEST_F(VreqVideoDisplay, ANonRenderingPictureOpensTheTextureRequesterAtOnce) {
  int requests = 0;
  txTestSetRequestScript(confirmFirst, &requests);
  qnguiScriptAction([&] { EXPECT_EQ(requests, 1); });
  qnguiScriptKey(VG_KEY_RETURN);
  const VideoDisplayRequestDescriptor d = run();
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(requests, 1);
  // The confirmed choice is stored; OK keeps it.
  ASSERT_TRUE(std::filesystem::exists(pic()));
  EXPECT_EQ(readBytes(pic()).size(), 112u);
}

TEST_F(VreqVideoDisplay, TheRecordGoesOverTheStartOfALongerFile) {
  std::vector<uint8_t> old(120, 0xAB);
  writeBytes(pic(), old);
  chmod(pic().c_str(), 0640);
  writeBytes(opt(), {0, 0, 0, 0});
  qnguiScriptAction([] { qnguiScriptPress(gadgetWithShortcut('1')); });  // cancelled texture requester
  qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
  const VideoDisplayRequestDescriptor d = run(3);
  EXPECT_EQ(d.flags, 2u);
  EXPECT_EQ(d.result, 2u);
  const std::vector<uint8_t> now = readBytes(pic());
  ASSERT_EQ(now.size(), 120u);
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + 112), std::vector<uint8_t>(112, 0xAB));
  struct stat st {};
  stat(pic().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(VreqVideoDisplay, TheColourBarIsSwitchedOnlyOnASingleDefaultMonitor) {
  struct Case {
    int defaultMonitor, connected;
    bool switched;
  };
  for (const Case c : {Case{1, 1, true}, Case{1, 2, false}, Case{2, 1, false}, Case{1, 3, true}}) {
    QnguiMetrics m;
    m.defaultMonitor = c.defaultMonitor;
    m.connectedMonitors = c.connected;
    reset(m);
    writeBytes(home_->file("videodisplaypic.dat"), pictureRecord());
    qnguiScriptKey(VG_KEY_RETURN);
    run();
    EXPECT_EQ(qnguiCallCount("vgColorBarOn") == 1 && qnguiCallCount("vgColorBarOff") == 1, c.switched)
        << c.defaultMonitor << " " << c.connected;
    if (!c.switched) {
      EXPECT_EQ(qnguiCallCount("vgColorBarOn") + qnguiCallCount("vgColorBarOff"), 0u);
    }
  }
}

TEST_F(VreqVideoDisplay, Failures) {
  errno = 0;
  EXPECT_EQ(vreqVideoDisplayWhileVGARequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  qnguiFailNext("vgCreateRootPanelNew");
  VideoDisplayRequestDescriptor d{0, 0};
  EXPECT_EQ(vreqVideoDisplayWhileVGARequest(&d), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(d.result, 2u);
  // Unreadable files: the requester goes on with what it has.
  qnguiScriptKey(VG_KEY_ESCAPE);
  EXPECT_EQ(run().result, 2u);
}

}  // namespace
