// The feature query over a fixed machine and a fixed set of capture endpoints.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "coreaudio_model.h"
#include "fake_system.h"
#include "logger_capture.h"
#include "zxfeature.h"

namespace {

// Checks the feature query's answers, return codes and log events against a machine under the
// test's control. Each test shapes the fake system or the endpoint model first, then calls
// zxfeatureInit, which probes that machine into one shared, reference-counted state, and reads the
// answers through the getters. Changes to processors, memory, region or speed therefore show only
// in a state built afterwards, whereas optical drives are scanned afresh at each query. The
// fixture installs the fake table before a test and releases leftover references after it, so no
// state passes from one test to the next.
constexpr uint32_t kModule = 0x293B0000u;

// Counts the events of this module whose source name and level both match exactly. The count runs
// from the last loggerCaptureClear, so consecutive checks in a test add up unless the log is
// cleared between them.
int eventsAt(const char* source, int level) {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(kModule))
    if (e.file == source && e.level == level) ++n;
  return n;
}

class FeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole machine is replaced before the records are filled in; in the other order the
    // assignment would wipe them.
    fakeMachine() = FakeMachine{};
    fakeMachine().records = fourCoresEightThreads();
    winsysinfoInstall(&fake::table);
    caModelReset();
    loggerCaptureClear();
  }
  void TearDown() override {
    // Releases references a test left behind, for example after a failed ASSERT. Surplus calls do
    // nothing and return 0, but a test that held more than eight references would leak its state
    // into the next one.
    for (int i = 0; i < 8; ++i) zxfeatureExit();
    winsysinfoInstall(nullptr);
    caModelReset();
  }
};

TEST_F(FeatureTest, FixedKeysAndUnknownKeys) {
  ASSERT_EQ(zxfeatureInit(), 0);
  struct Case {
    int32_t key;
    int32_t answer;
  };
  // Known keys with a constant answer. The default passed below is -7, which no row expects, so a
  // key that fell through to the default would show up at once.
  const Case cases[] = {{0, 1},  {1, 1},  {16, 1}, {22, 1}, {33, 1}, {60, 1}, {2, 0},  {3, 0},  {4, 0},
                        {7, 0},  {10, 0}, {11, 0}, {15, 0}, {19, 0}, {21, 0}, {29, 0}, {30, 0}, {31, 0},
                        {32, 0}, {36, 0}, {47, 0}, {9, 0},  {34, 2}};
  for (const Case& c : cases) EXPECT_EQ(zxfeatureGet(c.key, -7), c.answer) << "key " << c.key;
  EXPECT_EQ(eventsAt("src\\interface", 4), 0);

  // An unknown key hands back the caller's default and logs one warning, hence two events after
  // these two calls.
  EXPECT_EQ(zxfeatureGet(123, 77), 77);
  EXPECT_EQ(zxfeatureGet(220, 5), 5);  // past the last capture-input key
  EXPECT_EQ(eventsAt("src\\interface", 4), 2);

  // Key 13 is known and its answer is null, so the default "x" is not used and nothing is logged.
  // The three calls below return their defaults and raise the warning count from 2 to 5.
  EXPECT_EQ(zxfeatureGetString(13, "x"), nullptr);
  const char* def = "default";
  // Compares pointers, not text: the caller's own default must come back, not a copy of it.
  EXPECT_EQ(zxfeatureGetString(14, def), def);
  const char16_t* wdef = u"d";
  EXPECT_EQ(zxfeatureGetXString(180, wdef), wdef);
  EXPECT_EQ(zxfeatureGetXString(300, wdef), wdef);
  EXPECT_EQ(eventsAt("src\\interface", 4), 5);
  EXPECT_EQ(zxfeatureGetAudioInputInfo(), 0);
}

TEST_F(FeatureTest, ProbedMachine) {
  // 16 GiB plus 1023 bytes is one byte short of another KiB, so the answer must be 16777216;
  // rounding up would give 16777217.
  fakeMachine().memoryBytes = (uint64_t{16} << 30) + 1023;  // a partial KiB is dropped
  ASSERT_EQ(zxfeatureInit(), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_PHYSICAL_CORES, 0), 4);
  EXPECT_EQ(zxfeatureGet(FEATURE_LOGICAL_PROCESSORS, 0), 8);
  EXPECT_EQ(zxfeatureGet(FEATURE_MEMORY_KIB, 0), 16 * 1024 * 1024);
  EXPECT_STREQ(zxfeatureGetString(FEATURE_BIOS_TEXT, nullptr), "Fixed Vendor, 1.23");
  EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, 9), 0);
  EXPECT_EQ(eventsAt("src\\win32_impl", 4), 0);
}

// Each case builds the state anew from a changed machine.
TEST_F(FeatureTest, ProbeRules) {
  struct Case {
    const char* what;
    void (*change)(FakeMachine&);
    int32_t cores, logical, memory;
    const char* bios;
    int warnings, informations;
  };
  // Where the processor query is absent, fails or disagrees with the processor count, the core
  // count falls back to the logical one: six processors against records for eight threads give 6
  // and 6. Memory that cannot be read counts as 0. 16 << 20 is 16 GiB expressed in KiB.
  const Case cases[] = {
      {"no processor query", [](FakeMachine& m) { m.hasProcessorQuery = false; }, 8, 8, 16 << 20,
       "Fixed Vendor, 1.23", 0, 1},
      {"query grows its buffer twice", [](FakeMachine& m) { m.growRounds = 2; }, 4, 8, 16 << 20,
       "Fixed Vendor, 1.23", 0, 0},
      {"query fails", [](FakeMachine& m) { m.processorQueryError = 5; }, 8, 8, 16 << 20, "Fixed Vendor, 1.23", 1,
       0},
      {"cores do not add up", [](FakeMachine& m) { m.processors = 6; }, 6, 6, 16 << 20, "Fixed Vendor, 1.23", 0,
       1},
      {"unknown relationship",
       [](FakeMachine& m) { m.records.push_back({0xFF, 4, 0}); }, 4, 8, 16 << 20, "Fixed Vendor, 1.23", 0, 1},
      {"no memory status", [](FakeMachine& m) { m.memoryWorks = false; }, 4, 8, 0, "Fixed Vendor, 1.23", 1, 0},
      {"no BIOS key", [](FakeMachine& m) { m.biosKey = false; }, 4, 8, 16 << 20, "", 0, 0},
      {"BIOS version unreadable", [](FakeMachine& m) { m.biosVersionReadable = false; }, 4, 8, 16 << 20,
       "Fixed Vendor, ", 0, 0},
      // An error part-way keeps what was probed before it.
      {"speed read throws", [](FakeMachine& m) { m.throwInSpeed = true; }, 4, 8, 16 << 20, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each change touches a single aspect, so the machine is reset first; otherwise one case's
    // failure would carry over into the next.
    fakeMachine() = FakeMachine{};
    fakeMachine().records = fourCoresEightThreads();
    c.change(fakeMachine());
    loggerCaptureClear();
    ASSERT_EQ(zxfeatureInit(), 0);
    EXPECT_EQ(zxfeatureGet(FEATURE_PHYSICAL_CORES, -1), c.cores);
    EXPECT_EQ(zxfeatureGet(FEATURE_LOGICAL_PROCESSORS, -1), c.logical);
    EXPECT_EQ(zxfeatureGet(FEATURE_MEMORY_KIB, -1), c.memory);
    EXPECT_STREQ(zxfeatureGetString(FEATURE_BIOS_TEXT, nullptr), c.bios);
    EXPECT_EQ(eventsAt("src\\win32_impl", 4), c.warnings);
    EXPECT_EQ(eventsAt("src\\win32_impl", 6), c.informations);
    // Drops the only reference, so the next zxfeatureInit probes the changed machine. With a
    // reference left, it would just join the old state and the next case would read stale answers.
    zxfeatureExit();
  }
}

TEST_F(FeatureTest, RegionAndSpeed) {
  struct Case {
    std::u16string code;
    uint32_t mhz;
    bool speedWorks;
    int32_t ntsc, cpuClass, warnings;
  };
  // The calling code counts as a number: "0081" equals 81, while "810" does not match through its
  // first digits. Codes 1 and 81 give 1, and an empty code gives 0 with a warning. The class
  // changes between 2999 and 3000 MHz, from 1 to 3; an unreadable speed gives 1 without a warning.
  const Case cases[] = {
      {u"1", 2400, true, 1, 1, 0},     {u"81", 2999, true, 1, 1, 0}, {u"49", 3000, true, 0, 3, 0},
      {u"", 3500, true, 0, 3, 1},      {u"44", 2400, false, 0, 1, 0}, {u"810", 4000, true, 0, 3, 0},
      {u"0081", 2400, true, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code length " << c.code.size() << " mhz " << c.mhz);
    fakeMachine().callingCode = c.code;
    fakeMachine().mhz = c.mhz;
    fakeMachine().speedWorks = c.speedWorks;
    loggerCaptureClear();
    ASSERT_EQ(zxfeatureInit(), 0);
    EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, -1), c.ntsc);
    EXPECT_EQ(zxfeatureGet(FEATURE_CPU_CLASS, -1), c.cpuClass);
    EXPECT_EQ(eventsAt("src\\win32_impl", 4), c.warnings);
    zxfeatureExit();
  }
}

TEST_F(FeatureTest, SettableKeys) {
  ASSERT_EQ(zxfeatureInit(), 0);
  // The lowest bit of the value is what counts for this key: 3 is stored as 1, and 2 as 0.
  EXPECT_EQ(zxfeatureSet(FEATURE_NTSC, 3), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, 0), 1);
  EXPECT_EQ(zxfeatureSet(FEATURE_NTSC, 2), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, 7), 0);
  EXPECT_EQ(zxfeatureSet(FEATURE_PREFER_OTHER_DRIVE, 5), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_PREFER_OTHER_DRIVE, 0), 1);
  EXPECT_EQ(zxfeatureSet(FEATURE_PREFER_OTHER_DRIVE, 0), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_PREFER_OTHER_DRIVE, 9), 0);
  loggerCaptureClear();
  // A probed key cannot be set: the call fails with -1, logs one warning and leaves the probed
  // value of 4 in place.
  EXPECT_EQ(zxfeatureSet(FEATURE_PHYSICAL_CORES, 4), -1);
  EXPECT_EQ(zxfeatureGet(FEATURE_PHYSICAL_CORES, 0), 4);
  EXPECT_EQ(eventsAt("src\\interface", 4), 1);
}

// The video standard is switched by the host while the engine's and the operators'
// threads read it (the field size).
TEST_F(FeatureTest, StandardSetWhileOtherThreadsRead) {
  ASSERT_EQ(zxfeatureInit(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> badAnswers{0};
  // The thread refers to the locals above, so it must be joined before they go out of scope. An
  // answer of -1 would mean the key fell back to its default.
  std::thread reader([&] {
    while (!stop.load()) {
      int32_t v = zxfeatureGet(FEATURE_NTSC, -1);
      if (v != 0 && v != 1) badAnswers.fetch_add(1);
    }
  });
  // The last value set is 1999, which is odd, so the final answer must be 1.
  for (int i = 0; i < 2000; ++i) zxfeatureSet(FEATURE_NTSC, i);
  stop.store(true);
  reader.join();
  EXPECT_EQ(badAnswers.load(), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, -1), 1);
}

TEST_F(FeatureTest, ReferenceCount) {
  ASSERT_EQ(zxfeatureInit(), 0);
  ASSERT_EQ(zxfeatureInit(), 0);
  // Marks the state: a newly probed one answers 0 for this key, as seen further down, so reading 1
  // after the first exit proves that the state survived.
  zxfeatureSet(FEATURE_NTSC, 1);
  EXPECT_EQ(zxfeatureExit(), 0);
  loggerCaptureClear();
  EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, 0), 1);  // still the same state
  EXPECT_EQ(eventsAt("src\\interface", 4), 0);
  EXPECT_EQ(zxfeatureExit(), 0);
  EXPECT_EQ(zxfeatureExit(), 0);  // harmless without a state

  // A query without a state builds one (a warning) and holds a reference of its own.
  fakeMachine().processors = 2;
  // With two processors and no processor query, a state probed now answers 2 instead of 8, which
  // tells it apart from the earlier one.
  fakeMachine().hasProcessorQuery = false;
  loggerCaptureClear();
  EXPECT_EQ(zxfeatureGet(FEATURE_NTSC, 5), 0);  // probed anew
  EXPECT_EQ(zxfeatureGet(FEATURE_LOGICAL_PROCESSORS, 0), 2);
  EXPECT_EQ(eventsAt("src\\interface", 4), 1);
  // A single exit is enough to drop the state that the query built, so the next query has to build
  // one again and warns once more.
  EXPECT_EQ(zxfeatureExit(), 0);
  loggerCaptureClear();
  zxfeatureGet(FEATURE_NTSC, 0);
  EXPECT_EQ(eventsAt("src\\interface", 4), 1);
}

TEST_F(FeatureTest, OpticalDrives) {
  struct Case {
    const char* what;
    std::vector<FakeDrive> drives;
    bool prefer;
    int32_t drivesCount, hotplugCount;
    const char* root;
    int warnings;
  };
  const FakeDrive c{'C', WSI_DRIVE_FIXED, true, true, false};
  const FakeDrive dBuiltIn{'D', WSI_DRIVE_CDROM, true, true, false};
  const FakeDrive eHotplug{'E', WSI_DRIVE_CDROM, true, true, true};
  const FakeDrive fBuiltIn{'F', WSI_DRIVE_CDROM, true, true, false};
  const FakeDrive gHotplug{'G', WSI_DRIVE_CDROM, true, true, true};
  const FakeDrive dUnopenable{'D', WSI_DRIVE_CDROM, false, true, true};
  const FakeDrive eNoQuery{'E', WSI_DRIVE_CDROM, true, false, true};
  // Without the preference the root is the first built-in drive. With it, the second built-in
  // drive is taken, else the first hot-plug one, else the only built-in one. A drive whose device
  // cannot be opened or queried counts as built-in, even though its hot-plug flag is set here.
  const Case cases[] = {
      {"built-in and hot-plug", {c, dBuiltIn, eHotplug}, false, 2, 1, "D:\\", 0},
      {"built-in and hot-plug, prefer other", {c, dBuiltIn, eHotplug}, true, 2, 1, "E:\\", 0},
      {"two built-in, prefer other", {c, dBuiltIn, eHotplug, fBuiltIn}, true, 3, 1, "F:\\", 0},
      {"hot-plug only", {c, eHotplug, gHotplug}, false, 2, 2, nullptr, 0},
      {"hot-plug only, prefer other", {c, eHotplug, gHotplug}, true, 2, 2, "E:\\", 0},
      {"one built-in, prefer other", {c, dBuiltIn}, true, 1, 0, "D:\\", 0},
      {"no optical drive", {c}, false, 0, 0, nullptr, 0},
      {"no optical drive, prefer other", {c}, true, 0, 0, nullptr, 0},
      {"device cannot be opened", {c, dUnopenable}, false, 1, 0, "D:\\", 1},
      {"hot-plug query fails", {c, eNoQuery}, false, 1, 0, "E:\\", 0},
  };
  ASSERT_EQ(zxfeatureInit(), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fakeMachine().drives = k.drives;
    fakeMachine().openCalls = fakeMachine().closeCalls = 0;
    zxfeatureSet(FEATURE_PREFER_OTHER_DRIVE, k.prefer ? 1 : 0);
    loggerCaptureClear();
    EXPECT_EQ(zxfeatureGet(FEATURE_OPTICAL_DRIVES, -1), k.drivesCount);
    EXPECT_EQ(zxfeatureGet(FEATURE_HOTPLUG_OPTICAL_DRIVES, -1), k.hotplugCount);
    // A null root is an answer in its own right, so the default must not appear even when no drive
    // qualifies.
    const char* root = zxfeatureGetString(FEATURE_OPTICAL_ROOT, "unused");
    if (k.root == nullptr)
      EXPECT_EQ(root, nullptr);
    else
      EXPECT_STREQ(root, k.root);
    // Three scans; every opened device is closed, the fixed drive is never opened.
    EXPECT_EQ(eventsAt("src\\win32_impl", 4), 3 * k.warnings);
    // The one fixed drive is subtracted: with three drives, three scans open 3 * 2 = 6 devices. A
    // failed open logs one warning and has nothing to close, which is why the warnings are taken
    // off the close count.
    EXPECT_EQ(fakeMachine().openCalls, 3 * static_cast<int>(k.drives.size() - 1));
    EXPECT_EQ(fakeMachine().closeCalls, 3 * (static_cast<int>(k.drives.size() - 1) - k.warnings));
  }
  // Drives are scanned at every query: a drive plugged in later is seen.
  fakeMachine().drives = {c};
  EXPECT_EQ(zxfeatureGet(FEATURE_OPTICAL_DRIVES, -1), 0);
  fakeMachine().drives = {c, eHotplug};
  EXPECT_EQ(zxfeatureGet(FEATURE_OPTICAL_DRIVES, -1), 1);
}

CaEndpoint endpoint(std::u16string id, std::u16string name, uint32_t channels) {
  CaEndpoint e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.channels = channels;
  return e;
}

TEST_F(FeatureTest, CaptureEndpoints) {
  // Makes {ep-0} to {ep-5}, named "Input 0" to "Input 5"; only the last one is mono.
  for (int i = 0; i < 6; ++i) {
    std::u16string n(1, static_cast<char16_t>(u'0' + i));
    caModelAddEndpoint(endpoint(u"{ep-" + n + u"}", u"Input " + n, i == 5 ? 1 : 2));
  }
  ASSERT_EQ(zxfeatureInit(), 0);
  // Before the first capture-device query there is no mixer behind the state.
  EXPECT_EQ(zxfeatureGet(205, -1), 0);
  EXPECT_EQ(zxfeatureGetXString(160, u"d"), nullptr);
  EXPECT_EQ(zxfeatureGet(FEATURE_CAPTURE_DEVICES, -1), 6);
  // The last digit is the index into the listing: 204 asks for entry 4 and 205 for entry 5. An
  // index past the end answers 3, the same as mono.
  EXPECT_EQ(zxfeatureGet(204, -1), 0);  // stereo
  EXPECT_EQ(zxfeatureGet(205, -1), 3);  // mono
  EXPECT_EQ(zxfeatureGet(206, -1), 3);  // no such entry
  EXPECT_EQ(zxfeatureGetXString(162, nullptr), std::u16string(u"{ep-2}"));
  EXPECT_EQ(zxfeatureGetXString(285, nullptr), std::u16string(u"Input 5"));
  EXPECT_EQ(zxfeatureGetXString(166, u"d"), nullptr);
  EXPECT_EQ(zxfeatureGetXString(299, u"d"), nullptr);

  // The keys answer from the last listing, not from the endpoints now present.
  caModelRemoveEndpoint(u"{ep-5}");
  EXPECT_EQ(zxfeatureGet(FEATURE_CAPTURE_DEVICES, -1), 6);
  zxfeatureExit();
  // Dropping the last state must also release its mixer, the notification registration and every
  // COM object.
  EXPECT_EQ(caModelNotificationClients(), 0u);
  EXPECT_EQ(caModelLiveObjects(), 0);
  ASSERT_EQ(zxfeatureInit(), 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_CAPTURE_DEVICES, -1), 5);
  // With {ep-5} gone, entry 5 no longer exists, so the 3 now means no entry rather than mono.
  EXPECT_EQ(zxfeatureGet(205, -1), 3);
  EXPECT_EQ(zxfeatureGet(204, -1), 0);
}

}  // namespace
