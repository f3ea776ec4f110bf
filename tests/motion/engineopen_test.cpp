#include "engineopen.h"
#include "enginetasks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "directory.h"
#include "directoryfile.h"
#include "gopdisplay.h"
#include "logger_capture.h"
#include "pfile_test.h"
#include "qntask_test.h"
#include "vmotion.h"
#include "vmotiontest.h"
#include "waituntil.h"
#include "zxfeature.h"

namespace fs = std::filesystem;

namespace {

class EngineOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vmopenXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* old = std::getenv("QNHOME")) oldHome_ = old, hadHome_ = true;
    setenv("QNHOME", root_.c_str(), 1);
    partition_ = root_ + "/video0";
    pfTestReset();
    pfTestSetInitSizeMB(2049);
    ASSERT_EQ(zxfeatureInit(), 0);
    zxfeatureSet(FEATURE_NTSC, 0);
    loggerCaptureClear();
  }
  void TearDown() override {
    if (EngineHandle open = vmOpen(nullptr, 0)) vmClose(open);
    zxfeatureExit();
    pfTestReset();
    if (hadHome_)
      setenv("QNHOME", oldHome_.c_str(), 1);
    else
      unsetenv("QNHOME");
    fs::remove_all(root_);
  }
  std::string dirFile(const char* name) const { return root_ + "/velmorande/save/" + name; }
  int warnings() const {
    int n = 0;
    for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == 4;
    return n;
  }
  std::string root_, oldHome_, partition_;
  bool hadHome_ = false;
};

}  // namespace

TEST(StoreSizingTest, CapacitiesFromThePartitionSize) {
  struct Case {
    uint32_t sizeMB;
    bool ntsc, hdvStores;
    uint32_t memoryKiB;
    uint32_t clusters, video, audio, photo, hdv, hdFrames;
  } cases[] = {
      {2049, false, false, 0, 64, 100, 9940, 682, 0, 0},
      {2049, false, true, 0, 64, 100, 9940, 682, 100, 6442},
      {2049, false, true, 1200001, 64, 100, 9940, 682, 100, 12884},
      {2049, true, false, 0, 64, 100, 4 * ((2048u << 20) / 720000), 682, 0, 0},
      {1, false, true, 0, 0, 100, 0, 0, 100, 0},
      {0, false, false, 0, 0, 100, 0, 0, 0, 0},  // no wrap to 4 GiB clusters
  };
  for (const Case& c : cases) {
    EngineFixture engine(nullptr, c.hdvStores ? 1 : 0);
    engine->ntsc = c.ntsc;
    engine->hdvStores = c.hdvStores;
    engine->memoryKiB = c.memoryKiB;
    engine->encodeBitrate = 60000000;
    engine->framesPerSecond = 25;
    sizeStore(engine.get(), c.sizeMB);
    EXPECT_EQ(engine->clusterCount, c.clusters) << c.sizeMB;
    EXPECT_EQ(engine->sectorCountLow, c.clusters * 65536u) << c.sizeMB;
    EXPECT_EQ(engine->directoryEntries[DIR_VIDEO], c.video) << c.sizeMB;
    EXPECT_EQ(engine->directoryEntries[DIR_AUDIO], c.audio) << c.sizeMB;
    EXPECT_EQ(engine->directoryEntries[DIR_PHOTO], c.photo) << c.sizeMB;
    EXPECT_EQ(engine->directoryEntries[DIR_HDV], c.hdv) << c.sizeMB;
    EXPECT_EQ(engine->directoryEntries[DIR_HDFRAME], c.hdFrames) << c.sizeMB;
  }
}

TEST_F(EngineOpen, OpenCreatesTheStoreAndClosesIt) {
  EXPECT_EQ(vmOpen(nullptr, 0), nullptr);
  EngineHandle engine = vmOpen(partition_.c_str(), 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(warnings() >= 2, true);
  EXPECT_EQ(vmOpen(nullptr, 0), engine);
  EXPECT_EQ(vmOpen2(nullptr, 0, 0), engine);
  EXPECT_TRUE(fs::exists(partition_));
  EXPECT_TRUE(fs::exists(dirFile("videodir.dat")));
  EXPECT_TRUE(fs::exists(dirFile("audiodir.dat")));
  EXPECT_FALSE(fs::exists(dirFile("photodir.dat")));
  // The store as the 2,049-MiB partition sizes it, with the HDV stores of vmOpen.
  EXPECT_EQ(engine->clusterCount, 64u);
  EXPECT_EQ(engine->directoryEntries[DIR_AUDIO], 9940u);
  ASSERT_NE(engine->directories[DIR_HDV], nullptr);
  ASSERT_NE(engine->directories[DIR_HDFRAME], nullptr);
  EXPECT_EQ(engine->mappedBlocks, 5u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(root_ + "/mmap/vmotion/mmap000" + std::to_string(i) + ".dat"));
  EXPECT_EQ(vmGetFramesPerSecond(engine, 0), 25);
  EXPECT_EQ(vmGetAudioHardwareFrequency(engine), 48000u);
  EXPECT_EQ(engine->audioGopSectors, 90u);
  EXPECT_EQ(vmAvail(engine, 2), 64u * 65536 / 2048);
  EXPECT_EQ(vmAvail(engine, 9), 6u * std::min(64u * 65536 / 90, 9940u));
  vmClose(engine);
  EXPECT_EQ(vmOpen(nullptr, 0), nullptr);
  EXPECT_EQ(vmSaveDir(engine, 0, 0), -1);  // the handle of a closed engine
}

TEST_F(EngineOpen, DirectoriesLastFromOneOpenToTheNext) {
  EngineHandle engine = vmOpen3(partition_.c_str(), nullptr, 0, 1);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(NextFreeDirEntry(engine, nullptr, 40, KIND_VIDEO), nullptr);
  ASSERT_NE(NextFreeDirEntry(engine, nullptr, 90, KIND_AUDIO), nullptr);
  ASSERT_NE(NextFreeDirEntry(engine, nullptr, 3, KIND_PHOTO), nullptr);
  uint32_t first = 0, count = 0;
  ASSERT_EQ(vmGetFramesAV(engine, &first, &count, KIND_VIDEO), 6);
  ASSERT_EQ(vmAllocFramesAV(engine, 0, 6, KIND_VIDEO), 0);
  ASSERT_EQ(vmAllocFramesAV(engine, 0, 6, KIND_AUDIO), 0);
  ASSERT_EQ(vmAllocFramesAV(engine, 0, 6, KIND_PHOTO), 0);
  ASSERT_EQ(vmFlush(engine), 0);
  vmClose(engine);

  engine = vmOpen3(partition_.c_str(), nullptr, 0, 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->directories[DIR_HDV], nullptr);
  EXPECT_EQ(entryCount(directoryEntry(engine, DIR_VIDEO, 0)), 6);
  EXPECT_EQ(entryBlocks(directoryEntry(engine, DIR_AUDIO, 0)), 90);
  EXPECT_EQ(entryFlags(directoryEntry(engine, DIR_PHOTO, 0)), KIND_PHOTO);
  const ClusterRecord* table = clusterTable(engine);
  EXPECT_EQ(table[0].kind, KIND_VIDEO);
  EXPECT_EQ(table[1].kind, KIND_AUDIO);
  EXPECT_EQ(table[2].kind, KIND_PHOTO);
  EXPECT_EQ(table[2].entries, 1u);
  vmClose(engine);

  // Directories of partition 0 do not load for another partition.
  EXPECT_EQ(vmOpen3(partition_.c_str(), nullptr, 7, 0), nullptr);
  EXPECT_EQ(vmOpen(nullptr, 0), nullptr);
}

TEST_F(EngineOpen, StoreLeftByACrashOpensWithStaleEntries) {
  EngineHandle engine = vmOpen3(partition_.c_str(), nullptr, 0, 0);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(NextFreeDirEntry(engine, nullptr, 40, KIND_VIDEO), nullptr);
  // Written as a crash would leave it: the GOP saved, never referenced.
  ASSERT_EQ(saveDirectories(engine, 0, 0x04 | 0x08), 0);
  std::vector<uint8_t> entries(directoryEntry(engine, DIR_VIDEO, 0), directoryEntry(engine, DIR_VIDEO, 2));
  std::vector<uint8_t> image(128 + 20);
  encodeDirectoryFile(directoryMagic(DIR_VIDEO), 0, entries.data(), 2, {}, image.data());
  std::ofstream(dirFile("videodir.dat"), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  vmClose(engine);

  engine = vmOpen3(partition_.c_str(), nullptr, 0, 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(entryCount(directoryEntry(engine, DIR_VIDEO, 0)), ENTRY_STALE);
  EXPECT_EQ(entryFlags(directoryEntry(engine, DIR_VIDEO, 0)), KIND_VIDEO);
  EXPECT_EQ(vmFreeFramesAV(engine, 0, 6, KIND_VIDEO), 0);  // never freed
  EXPECT_EQ(entryCount(directoryEntry(engine, DIR_VIDEO, 0)), ENTRY_STALE);
  EXPECT_EQ(vmFlush(engine), 0);
  vmClose(engine);
}

TEST_F(EngineOpen, FailuresReleaseWhatWasMade) {
  ASSERT_EQ(vmInit3(partition_.c_str(), nullptr, 0), 0);
  struct Case {
    const char* what;
    void (*arrange)(const std::string& root);
    uint32_t flags;
  } cases[] = {
      {"unknown VGA play variant", [](const std::string&) {}, 0x40000},
      {"no scratch folder", [](const std::string&) { unsetenv("QNHOME"); }, 0},
      {"video directory unreadable",
       [](const std::string& root) {
         for (const char* ext : {".dat", ".bak", ".new", ".lgd"})
           std::ofstream(root + "/velmorande/save/videodir" + ext) << "damaged";
       },
       0},
  };
  for (const Case& c : cases) {
    c.arrange(root_);
    EXPECT_EQ(vmOpen3(partition_.c_str(), root_.c_str(), 0, c.flags), nullptr) << c.what;
    EXPECT_EQ(vmOpen(nullptr, 0), nullptr) << c.what;
    setenv("QNHOME", root_.c_str(), 1);
  }
  // A partition file that is there but does not open is not made anew.
  ASSERT_EQ(vmInit3(partition_.c_str(), nullptr, 0), 0);
  const int initsBefore = pfTestCallCount(PF_TEST_INIT);
  pfTestSetFailing(PF_TEST_OPEN);
  EXPECT_EQ(vmOpen3(partition_.c_str(), nullptr, 0, 0), nullptr);
  EXPECT_EQ(pfTestCallCount(PF_TEST_INIT), initsBefore);
  EXPECT_TRUE(fs::exists(dirFile("videodir.dat")));
  pfTestSetFailing(0);
  EngineHandle engine = vmOpen3(partition_.c_str(), nullptr, 0, 0);
  ASSERT_NE(engine, nullptr);
  vmClose(engine);
}

TEST_F(EngineOpen, CloseWaitsForTheEnginesTasks) {
  EngineHandle engine = vmOpen2(partition_.c_str(), 0, 0);
  ASSERT_NE(engine, nullptr);
  markTaskStarted(engine, 0x1);  // a play task that does not stop
  vmClose(engine);
  EXPECT_EQ(vmOpen(nullptr, 0), engine);
  EXPECT_EQ(vmAvail(engine, 3), 64u * 65536 / 2048);
  markTaskEnded(engine, 0x1);
  vmClose(engine);
  EXPECT_EQ(vmOpen(nullptr, 0), nullptr);
}

namespace {

// Holds "vmDisplay1" at one point of its run until the test lets it go on.
std::atomic<int> holdLoaderAt{-1};
std::atomic<bool> loaderHeld{false}, letLoaderGo{false};
void holdLoader(EngineContext*, DisplayLoaderPoint point) {
  if (point != holdLoaderAt.load() || letLoaderGo) return;
  loaderHeld = true;
  while (!letLoaderGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(EngineOpen, CloseEndsTheGopDisplayAndFreesNothingItsTasksStillUse) {
  struct Case {
    const char* what;
    DisplayLoaderPoint point;
  } cases[] = {
      {"a loader that has not yet set its bit", LOADER_STARTING},
      {"a loader between a directory index's test and the read of its entry", LOADER_READING_ENTRY},
  };
  // The close's waits (360 ticks) last long enough for a loaded machine;
  // each ends as soon as what it waits for has happened.
  const double scale = qntaskTimeScale();
  qntaskSetTimeScale(1.0);
  displayLoaderHook = holdLoader;
  for (const Case& c : cases) {
    holdLoaderAt = c.point;
    loaderHeld = letLoaderGo = false;
    EngineHandle engine = vmOpen2(partition_.c_str(), 0, 0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(vmInitDisplay2(engine, 0), 0) << c.what;  // quality 5: the hardware path
    // Nothing is stored: the decoder answers the request at once, and the
    // loader, idle again, looks through the directory for GOPs to prefetch.
    const DisplayRequest request{100, 50, 50, 0, 0, 0};
    ASSERT_EQ(vmExtDisplay(engine, 5, &request), 0) << c.what;
    ASSERT_TRUE(qntest::waitUntil([] { return loaderHeld.load(); })) << c.what;
    const TASK_ID decoder = engine->displayTasks[0], loader = engine->displayTasks[1];
    std::atomic<TASK_ID> closer{0};
    std::atomic<bool> closed{false};
    std::thread host([&] {
      closer = taskIdSelf();
      vmClose(engine);
      closed = true;
    });
    // The loader goes on once the close waits for it (or has run through).
    ASSERT_TRUE(qntest::waitUntil([&] { return closed || (closer != 0 && qntaskIsBlocked(closer) == 1); }));
    letLoaderGo = true;
    host.join();
    EXPECT_EQ(vmOpen(nullptr, 0), nullptr) << c.what << ": the close ends the display's tasks, then closes";
    // The kernel forgets a task that has ended.
    EXPECT_EQ(taskName(loader), nullptr) << c.what;
    EXPECT_EQ(taskName(decoder), nullptr) << c.what;
  }
  displayLoaderHook = nullptr;
  qntaskSetTimeScale(scale);
}

TEST_F(EngineOpen, NtscSystemOpensAtTwentyFiveFramesAndQualityFive) {
  zxfeatureSet(FEATURE_NTSC, 1);
  EngineHandle engine = vmOpen2(partition_.c_str(), 0, 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->ntsc, 1u);
  EXPECT_EQ(vmGetFramesPerSecond(engine, 0), 25);
  EXPECT_EQ(engine->quality, 5u);
  EXPECT_EQ(engine->qualityFlags & 0x2, 0x2u);
  // Audio entries of an NTSC store count six NTSC DV frames.
  EXPECT_EQ(engine->directoryEntries[DIR_AUDIO], static_cast<uint32_t>(4 * ((2048ull << 20) / 720000)));
  vmClose(engine);
}

TEST_F(EngineOpen, CrashMarkerLetsConflictingDirectoriesOpen) {
  ASSERT_EQ(vmInit3(partition_.c_str(), nullptr, 0), 0);
  // A video GOP and an audio GOP that both claim cluster 0.
  uint8_t video[20] = {}, audio[20] = {};
  setEntryAddress(video, 0);
  setEntryCount(video, 6);
  video[6] = 40, video[7] = KIND_VIDEO;
  setEntryAddress(audio, 320);
  setEntryCount(audio, 6);
  audio[6] = 90, audio[7] = KIND_AUDIO;
  for (auto [name, dir, entry] : {std::tuple{"videodir.dat", DIR_VIDEO, video}, {"audiodir.dat", DIR_AUDIO, audio}}) {
    std::vector<uint8_t> image(128 + 10);
    encodeDirectoryFile(directoryMagic(dir), 0, entry, 1, {}, image.data());
    std::ofstream(dirFile(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  errno = 0;
  EXPECT_EQ(vmOpen3(partition_.c_str(), nullptr, 0, 0), nullptr);
  EXPECT_EQ(errno, 0x1460B03);
  std::ofstream(dirFile("wakeup.txt")) << "";
  EngineHandle engine = vmOpen3(partition_.c_str(), nullptr, 0, 0);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->crashMarkerFound, 1u);
  vmClose(engine);
  EXPECT_TRUE(fs::exists(dirFile("wakeup.txt")));  // the engine never removes it
}
