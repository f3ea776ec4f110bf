// The requester library's start and end: queues, string table, host functions
// found by name, the project rectangle, the completion-sound stop, and the
// settings files, whose bytes are checked with Python's struct module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "common/filesizelimit.h"
#include "logger_capture.h"
#include "qnmsgq.h"
#include "qntask_test.h"
#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;
using vreq::library;
using vreq::LibraryState;

constexpr uint32_t kModule = 0x1330000;

const char* const kFiles[] = {"defareasteps.dat", "defcolors.dat", "defdingdong.dat"};

std::vector<LogEvent> warnings() {
  std::vector<LogEvent> out;
  for (const LogEvent& e : loggerCapturedFor(kModule))
    if (e.level == 4 && e.file == "src\\vreqBase") out.push_back(e);
  return out;
}

// Values no file holds, so that a field left alone is seen to be left alone.
void setMarkers(LibraryState& s) {
  s.areaSteps = {0x1111, 0x2222};
  for (int i = 0; i < 6; ++i) s.defaultColors.colors[i] = 0xA0A0A000u + i;
  std::memset(s.completionSound.soundPath, 0, sizeof s.completionSound.soundPath);
  std::strcpy(s.completionSound.soundPath, "/marker.mp3");
  s.completionSound.soundSeconds = 77;
  s.completionSound.soundRepeats = 88;
}

void writeWithPython(const fs::path& path, const std::string& bytesExpression) {
  runPython("import sys, struct; open(sys.argv[1], \"wb\").write(" + bytesExpression + ")", {path.string()});
}

class VreqBase : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    loggerCaptureClear();
  }
};

TEST_F(VreqBase, FirstStartWritesTheDefaultsAndOpensTheLibrary) {
  TempHome home;
  vreqSetProjectSize(0, 0, 719, 575);
  ASSERT_EQ(vreqInit(), 0);
  LibraryState& s = library();

  EXPECT_EQ(checkSettings({home.file("defareasteps.dat"), home.file("defcolors.dat"), home.file("defdingdong.dat")}),
            "defareasteps.dat 4 2 2\n"
            "defcolors.dat 24 108080FF EB8080FF 3E80D6FF 3E2A36FF 3ED659FF AD2093FF\n"
            "defdingdong.dat 1008 /velmorande/save/misc/complete.mp3 zero 2 1\n");
  for (const char* name : kFiles) {
    EXPECT_EQ(fs::status(home.file(name)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
  EXPECT_FALSE(fs::exists(home.file("defcolors.dat.new")));
  EXPECT_TRUE(warnings().empty());

  EXPECT_EQ(s.areaSteps.stepX, 2);
  EXPECT_EQ(s.areaSteps.stepY, 2);
  EXPECT_EQ(s.defaultColors.colors[0], 0x108080FFu);
  EXPECT_EQ(s.defaultColors.colors[5], 0xAD2093FFu);
  EXPECT_STREQ(s.completionSound.soundPath, "/velmorande/save/misc/complete.mp3");
  EXPECT_EQ(s.completionSound.soundSeconds, 2u);
  EXPECT_EQ(s.completionSound.soundRepeats, 1u);

  // The start sets the project rectangle to the whole GUI screen again.
  EXPECT_EQ(s.projectRect.x0, 0);
  EXPECT_EQ(s.projectRect.y0, 0);
  EXPECT_EQ(s.projectRect.x1, 1279);
  EXPECT_EQ(s.projectRect.y1, 719);

  ASSERT_NE(vreqGetResource(), 0u);
  EXPECT_EQ(std::u16string(vreqGetVelmReqString(2)), u"OK");
  EXPECT_EQ(std::u16string(vreqGetVelmReqString(29)), u"No");
  EXPECT_EQ(vreqGetVelmReqString(4000), nullptr);

  // Three queues of 100 messages of 44 bytes each.
  MSG_Q_ID queues[] = {s.requesterEventQueue, s.meterEventQueue, s.lvmsQueue};
  EXPECT_NE(queues[0], queues[1]);
  EXPECT_NE(queues[1], queues[2]);
  uint8_t message[45] = {};
  for (MSG_Q_ID q : queues) {
    ASSERT_NE(q, 0u);
    EXPECT_EQ(msgQSend(q, message, 45, QN_NO_WAIT, 0), -1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(msgQSend(q, message, 44, QN_NO_WAIT, 0), 0);
    EXPECT_EQ(msgQSend(q, message, 44, QN_NO_WAIT, 0), -1);
  }
  EXPECT_EQ(s.soundStopRequest, 0u);

  vreqExit();
  for (MSG_Q_ID q : queues) EXPECT_LT(msgQNumMsgs(q), 0);
  EXPECT_EQ(vreqGetVelmReqString(2), nullptr);
  EXPECT_EQ(s.soundStopRequest, 1u);
}

TEST_F(VreqBase, ExistingFilesAreReadWholeAndAShortOneGivesTheDefaults) {
  struct Case {
    const char* file;
    std::string bytes;  // a Python expression
    int warnings;
    std::function<void(const LibraryState&)> check;
  };
  const std::string longPath = "b\"/" + std::string(999, 'p') + "\"";
  const Case cases[] = {
      {"defareasteps.dat", "struct.pack(\"<HH\", 7, 65535)", 0,
       [](const LibraryState& s) {
         EXPECT_EQ(s.areaSteps.stepX, 7);
         EXPECT_EQ(s.areaSteps.stepY, 65535);
       }},
      // Three bytes of a four-byte record: neither field from the file.
      {"defareasteps.dat", "struct.pack(\"<H\", 9) + b\"\\x05\"", 1,
       [](const LibraryState& s) {
         EXPECT_EQ(s.areaSteps.stepX, 2);
         EXPECT_EQ(s.areaSteps.stepY, 2);
       }},
      {"defcolors.dat", "struct.pack(\"<2I\", 0x11223344, 0x55667788)", 1,
       [](const LibraryState& s) {
         for (int i = 0; i < 6; ++i)
           EXPECT_EQ(s.defaultColors.colors[i], vreq::defaultDefaultColors().colors[i]) << i;
       }},
      {"defcolors.dat", "struct.pack(\"<7I\", 1, 2, 3, 4, 5, 6, 7)", 0,
       [](const LibraryState& s) {
         for (int i = 0; i < 6; ++i) EXPECT_EQ(s.defaultColors.colors[i], uint32_t(i + 1));
       }},
      {"defcolors.dat", "b\"\"", 1,
       [](const LibraryState& s) { EXPECT_EQ(s.defaultColors.colors[0], 0x108080FFu); }},
      {"defdingdong.dat", "struct.pack(\"<1000sII\", b\"/a/b.mp3\", 30, 4)", 0,
       [](const LibraryState& s) {
         EXPECT_STREQ(s.completionSound.soundPath, "/a/b.mp3");
         EXPECT_EQ(s.completionSound.soundSeconds, 30u);
         EXPECT_EQ(s.completionSound.soundRepeats, 4u);
       }},
      {"defdingdong.dat", "struct.pack(\"<1000sH\", b\"/c.mp3\", 1)", 1,
       [](const LibraryState& s) {
         EXPECT_STREQ(s.completionSound.soundPath, "/velmorande/save/misc/complete.mp3");
         EXPECT_EQ(s.completionSound.soundSeconds, 2u);
         EXPECT_EQ(s.completionSound.soundRepeats, 1u);
       }},
      {"defdingdong.dat", "b\"/short\"", 1,
       [](const LibraryState& s) { EXPECT_STREQ(s.completionSound.soundPath, "/velmorande/save/misc/complete.mp3"); }},
      // A path filling its whole field is cut to stay terminated inside it.
      {"defdingdong.dat", longPath + " + struct.pack(\"<II\", 5, 6)", 0,
       [](const LibraryState& s) {
         EXPECT_EQ(strnlen(s.completionSound.soundPath, 1000), 999u);
         EXPECT_EQ(s.completionSound.soundSeconds, 5u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " <- " + c.bytes);
    TempHome home;
    writeWithPython(home.file(c.file), c.bytes);
    auto before = readBytes(home.file(c.file));
    setMarkers(library());
    loggerCaptureClear();
    ASSERT_EQ(vreqInit(), 0);
    c.check(library());
    EXPECT_EQ(static_cast<int>(warnings().size()), c.warnings);
    // Reading never rewrites the file.
    EXPECT_EQ(readBytes(home.file(c.file)), before);
    vreqExit();
  }
}

TEST_F(VreqBase, WithoutTheSettingsFolderNothingIsCreatedAndTheValuesStay) {
  TempHome home(false);
  setMarkers(library());
  ASSERT_EQ(vreqInit(), 0);
  EXPECT_EQ(warnings().size(), 3u);
  EXPECT_FALSE(fs::exists(home.misc()));
  EXPECT_EQ(library().areaSteps.stepY, 0x2222);
  EXPECT_EQ(library().defaultColors.colors[3], 0xA0A0A003u);
  EXPECT_STREQ(library().completionSound.soundPath, "/marker.mp3");

  // The savers never create a file either.
  loggerCaptureClear();
  EXPECT_FALSE(vreq::saveAreaSteps());
  EXPECT_FALSE(vreq::saveDefaultColors());
  EXPECT_FALSE(vreq::saveCompletionSoundSettings());
  EXPECT_EQ(warnings().size(), 3u);
  EXPECT_FALSE(fs::exists(home.misc()));
  vreqExit();
}

TEST_F(VreqBase, SavesWriteTheRecordOverTheFileAndKeepWhatFollowsIt) {
  TempHome home;
  ASSERT_EQ(vreqInit(), 0);
  LibraryState& s = library();
  // Bytes after a record are not the library's: they stay.
  writeWithPython(home.file("defcolors.dat"), "b\"\\xEE\" * 24 + b\"tail\"");
  fs::permissions(home.file("defareasteps.dat"), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
  s.areaSteps = {5, 6};
  s.defaultColors = {{0x10203040, 0x20406080, 0x306090C0, 0x4080C100, 0x50A0F140, 0x60C12180}};
  std::strcpy(s.completionSound.soundPath, "/velmorande/save/misc/x.mp3");
  s.completionSound.soundSeconds = 9;
  s.completionSound.soundRepeats = 3;
  EXPECT_TRUE(vreq::saveAreaSteps());
  EXPECT_TRUE(vreq::saveDefaultColors());
  EXPECT_TRUE(vreq::saveCompletionSoundSettings());
  EXPECT_TRUE(warnings().empty());

  // The shorter path leaves no byte of the longer default behind it.
  EXPECT_EQ(checkSettings({home.file("defareasteps.dat"), home.file("defdingdong.dat")}),
            "defareasteps.dat 4 5 6\n"
            "defdingdong.dat 1008 /velmorande/save/misc/x.mp3 zero 9 3\n");
  EXPECT_EQ(runPython("import sys, struct; d = open(sys.argv[1], \"rb\").read(); "
                      "print(len(d), *(\"%08X\" % c for c in struct.unpack(\"<6I\", d[:24])), d[24:].decode())",
                      {home.file("defcolors.dat").string()}),
            "28 10203040 20406080 306090C0 4080C100 50A0F140 60C12180 tail\n");
  EXPECT_EQ(fs::status(home.file("defareasteps.dat")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(fs::exists(home.file("defdingdong.dat.new")));

  // The next start reads what was saved.
  vreqExit();
  setMarkers(s);
  ASSERT_EQ(vreqInit(), 0);
  EXPECT_EQ(s.areaSteps.stepY, 6);
  EXPECT_EQ(s.defaultColors.colors[5], 0x60C12180u);
  EXPECT_STREQ(s.completionSound.soundPath, "/velmorande/save/misc/x.mp3");
  vreqExit();
}


TEST_F(VreqBase, AFailedWriteLeavesNoHalfFile) {
  TempHome home;
  ASSERT_EQ(vreqInit(), 0);
  vreqExit();
  auto stored = readBytes(home.file("defdingdong.dat"));
  std::strcpy(library().completionSound.soundPath, "/other.mp3");
  loggerCaptureClear();
  {
    FileSizeLimit limit(100);
    EXPECT_FALSE(vreq::saveCompletionSoundSettings()) << "the caller learns that nothing was saved";
  }
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(readBytes(home.file("defdingdong.dat")), stored);
  EXPECT_FALSE(fs::exists(home.file("defdingdong.dat.new")));

  // A first start that cannot write the whole file leaves none, so the next
  // start makes it again instead of reading half of it.
  fs::remove(home.file("defdingdong.dat"));
  setMarkers(library());
  loggerCaptureClear();
  {
    FileSizeLimit limit(100);
    ASSERT_EQ(vreqInit(), 0);
  }
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_FALSE(fs::exists(home.file("defdingdong.dat")));
  EXPECT_FALSE(fs::exists(home.file("defdingdong.dat.new")));
  EXPECT_EQ(library().completionSound.soundSeconds, 2u);
  vreqExit();
  ASSERT_EQ(vreqInit(), 0);
  EXPECT_EQ(checkSettings({home.file("defdingdong.dat")}),
            "defdingdong.dat 1008 /velmorande/save/misc/complete.mp3 zero 2 1\n");
  vreqExit();
}

// The settings folder on a file system mounted read-only (made with tmpfs;
// the test is skipped where mounting is not allowed): the stored values are
// read, and a save fails with a warning.
TEST_F(VreqBase, ReadOnlySettingsAreReadAndAFailedSaveIsReported) {
  TempHome home;
  if (mount("tmpfs", home.misc().c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  writeWithPython(home.file("defareasteps.dat"), "struct.pack(\"<HH\", 7, 8)");
  const bool readOnly = mount(nullptr, home.misc().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (readOnly) {
    setMarkers(library());
    loggerCaptureClear();
    EXPECT_EQ(vreqInit(), 0);
    EXPECT_EQ(library().areaSteps.stepX, 7);
    EXPECT_EQ(library().areaSteps.stepY, 8);
    loggerCaptureClear();
    library().areaSteps = {3, 4};
    EXPECT_FALSE(vreq::saveAreaSteps());
    EXPECT_EQ(warnings().size(), 1u);
    vreqExit();
  }
  umount(home.misc().c_str());
  if (!readOnly) GTEST_SKIP() << "cannot remount read-only here";
}

TEST_F(VreqBase, VersionNumbers) {
  const struct {
    long which, expected;
  } cases[] = {{0, 117}, {1, 137}, {2, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(vreqVersion(c.which), c.expected) << c.which;
}

TEST_F(VreqBase, StringTableCanBeDroppedAndLoadedAgain) {
  TempHome home;
  ASSERT_EQ(vreqInit(), 0);
  vreqFreeResource();
  EXPECT_EQ(vreqGetResource(), 0u);
  EXPECT_EQ(vreqGetVelmReqString(2), nullptr);
  StringGroup group = vreqSetResource();
  ASSERT_NE(group, 0u);
  EXPECT_EQ(vreqGetResource(), group);
  EXPECT_EQ(std::u16string(vreqGetVelmReqString(3)), u"Cancel");
  vreqExit();

  // Without its table the library still starts; it just has no texts.
  fs::remove(home.root() / "locale/english_velmreq_txt.res");
  ASSERT_EQ(vreqInit(), 0);
  EXPECT_EQ(vreqGetResource(), 0u);
  EXPECT_EQ(vreqGetVelmReqString(2), nullptr);
  EXPECT_EQ(vreqSetResource(), 0u);
  vreqExit();
}

TEST_F(VreqBase, HostFunctionsAreFoundByName) {
  TempHome home;
  ASSERT_EQ(vreqInit(), 0);
  const LibraryState& s = library();
  const struct {
    const char* name;
    const void* found;
  } entries[] = {
      {"mainPickColor", reinterpret_cast<const void*>(s.host.mainPickColor)},
      {"mainGetOperatorName", reinterpret_cast<const void*>(s.host.mainGetOperatorName)},
      {"txAllocRequest", reinterpret_cast<const void*>(s.host.txAllocRequest)},
      {"txGetFileName", reinterpret_cast<const void*>(s.host.txGetFileName)},
      {"gxCompose", reinterpret_cast<const void*>(s.host.gxCompose)},
      {"nslGetMissingFX", reinterpret_cast<const void*>(s.host.nslGetMissingFX)},
      {"vtSetPixelAspect", reinterpret_cast<const void*>(s.host.vtSetPixelAspect)},
  };
  for (const auto& e : entries) {
    EXPECT_NE(e.found, nullptr) << e.name;
    EXPECT_EQ(e.found, dlsym(RTLD_DEFAULT, e.name)) << e.name;
  }
  EXPECT_EQ(s.hostMainAvailable, 1u);
  EXPECT_EQ(s.missingFxAvailable, 1u);
  vreqExit();
}

TEST_F(VreqBase, StopDingDongWaitsForThePlayerToEnd) {
  LibraryState& s = library();
  s.soundPlayerRunning = 0;
  s.soundStopRequest = 0;
  // With no player it waits no tick: stretched ticks make a wait of one
  // second of ticks last ten, far beyond what a loaded machine adds.
  const double scale = qntaskTimeScale();
  qntaskSetTimeScale(10.0);
  auto start = std::chrono::steady_clock::now();
  vreqStopDingDong();
  const auto alone = std::chrono::steady_clock::now() - start;
  qntaskSetTimeScale(scale);
  EXPECT_LT(alone, std::chrono::seconds(5));
  EXPECT_EQ(s.soundStopRequest, 1u);

  // A player that sees the request only after its current repetition.
  s.soundPlayerRunning = 1;
  std::thread player([&s] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (s.soundStopRequest == 1) s.soundPlayerRunning = 0;
  });
  start = std::chrono::steady_clock::now();
  vreqStopDingDong();
  auto waited = std::chrono::steady_clock::now() - start;
  player.join();
  EXPECT_EQ(s.soundPlayerRunning, 0u);
  EXPECT_GE(waited, std::chrono::milliseconds(35));
  // One second of the kernel's ticks after the player ended, at the test's time scale.
  EXPECT_LT(waited, std::chrono::milliseconds(40 + 300));
}

}  // namespace
