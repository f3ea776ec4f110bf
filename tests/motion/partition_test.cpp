#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "enginecontext.h"
#include "logger_capture.h"
#include "partition.h"
#include "pfile_test.h"

namespace fs = std::filesystem;

namespace {

class EnginePartition : public ::testing::Test {
 protected:
  void SetUp() override {
    pfTestReset();
    loggerCaptureClear();
    std::string pattern = (fs::temp_directory_path() / "vmpartXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    path_ = root_ + "/video0";
  }
  void TearDown() override {
    pfTestReset();
    fs::remove_all(root_);
  }
  std::string root_, path_;
};

struct CreateCalls {
  int count = 0;
  int result = 0;
  bool breakOpenAfter = false;
};

int countingCreate(const char* path, void* arg) {
  auto* calls = static_cast<CreateCalls*>(arg);
  ++calls->count;
  if (calls->result != 0) return calls->result;
  const int made = pfInit2(path, 0);
  if (calls->breakOpenAfter) pfTestSetFailing(PF_TEST_OPEN);
  return made;
}

int warnings() {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == 4;
  return n;
}

}  // namespace

TEST(SectorAddressTest, SplitsIntoLowWordAndFourHighBits) {
  struct Case {
    uint64_t sector;
    uint32_t low, high;
  };
  const Case cases[] = {{0, 0, 0},
                        {0xFFFFFFFFull, 0xFFFFFFFFu, 0},
                        {0x100000000ull, 0, 1},
                        {0xF12345678ull, 0x12345678u, 0xF},
                        {0x1F12345678ull, 0x12345678u, 0xF}};  // bit 36 is not an address bit
  for (const Case& c : cases) {
    const SectorAddress a = splitSector(c.sector);
    EXPECT_EQ(a.low, c.low) << std::hex << c.sector;
    EXPECT_EQ(a.high, c.high) << std::hex << c.sector;
  }
  EXPECT_EQ(partitionMode(0x2), 2);
  EXPECT_EQ(partitionMode(0x1 | 0x4), 0);
  EXPECT_STREQ(partitionPath(nullptr), "/video0");
}

TEST_F(EnginePartition, AMissingPartitionIsCreatedOnceAndOpened) {
  pfTestSetInitSizeMB(2049);
  CreateCalls calls;
  PF_HANDLE h = openPartitionFile(path_.c_str(), 0, countingCreate, &calls);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(pfGetSizeMB(h), 2049u);
  pfClose(h);
  // Now it exists: no second creation.
  h = openPartitionFile(path_.c_str(), 0, countingCreate, &calls);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(calls.count, 1);
  pfClose(h);
}

TEST_F(EnginePartition, OpenFailuresAreNotPaperedOverByACreation) {
  CreateCalls calls;
  // The creation fails: no open.
  calls.result = -1;
  EXPECT_EQ(openPartitionFile(path_.c_str(), 0, countingCreate, &calls), 0u);
  EXPECT_EQ(calls.count, 1);
  // A partition that exists but cannot be opened is left as it is.
  calls = {};
  pfTestSetInitSizeMB(64);
  ASSERT_EQ(pfInit2(path_.c_str(), 0), 0);
  std::ofstream(path_ + "/partition.hdr", std::ios::binary | std::ios::trunc) << "damaged";
  EXPECT_EQ(openPartitionFile(path_.c_str(), 0, countingCreate, &calls), 0u);
  EXPECT_EQ(calls.count, 0) << "re-creating would throw the store away";
  // Created, but the second open fails too: no third attempt.
  fs::remove_all(path_);
  calls = {};
  calls.breakOpenAfter = true;
  EXPECT_EQ(openPartitionFile(path_.c_str(), 0, countingCreate, &calls), 0u);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(pfTestCallCount(PF_TEST_OPEN), 4);
}

TEST_F(EnginePartition, SizesAboveTheLimitAreCutAndTheExcessReserved) {
  struct Case {
    uint32_t sizeMB, reservedBefore, usable, reservedAfter;
  };
  const Case cases[] = {
      {2049, 0, 2049, 0},
      {32000000, 0, 32000000, 0},
      {40000000, 0, 32000000, 8000000},
      {40000000, 9000000, 32000000, 9000000},  // enough held back already
      {40000000, 100, 32000000, 8000000},
  };
  for (const Case& c : cases) {
    pfTestSetInitSizeMB(c.sizeMB);
    ASSERT_EQ(pfInit2(path_.c_str(), 0), 0);
    PF_HANDLE h = pfOpen(path_.c_str(), 0);
    ASSERT_EQ(pfSetReservedMBytes(h, c.reservedBefore, 0), 0);
    EXPECT_EQ(usablePartitionMB(h), c.usable) << c.sizeMB << " " << c.reservedBefore;
    EXPECT_EQ(pfGetReservedMBytes(h, 0), c.reservedAfter) << c.sizeMB << " " << c.reservedBefore;
    pfClose(h);
  }
}

TEST_F(EnginePartition, SectorIoFailsAndReleaseFailuresOnlyWarn) {
  pfTestSetInitSizeMB(128);
  ASSERT_EQ(pfInit2(path_.c_str(), 0), 0);
  PF_HANDLE h = pfOpen(path_.c_str(), 0);
  std::vector<uint8_t> data(1024, 0x5A), back(1024);
  ASSERT_EQ(writeSectors(h, data.data(), 65536, 2), 0);
  ASSERT_EQ(readSectors(h, back.data(), 65536, 2), 0);
  EXPECT_EQ(back, data);
  ASSERT_EQ(pfFileWrite(h, data.data(), 65536, 0, 16), 0);
  pfTestSetFailing(PF_TEST_READ | PF_TEST_WRITE);
  EXPECT_EQ(readSectors(h, back.data(), 65536, 2), -1);
  EXPECT_EQ(writeSectors(h, data.data(), 65536, 2), -1);
  pfTestSetFailing(0);

  // Side data goes first, then the cluster.
  releaseItemStorage(h, 65536, true);
  EXPECT_EQ(pfTestCallCount(PF_TEST_FILE_DELETE), 1);
  EXPECT_EQ(pfTestCallCount(PF_TEST_DELETE), 1);
  EXPECT_EQ(pfFileRead(h, back.data(), 65536, 0, 16), -1);
  ASSERT_EQ(readSectors(h, back.data(), 65536, 2), 0);
  EXPECT_EQ(back, std::vector<uint8_t>(1024, 0));
  EXPECT_EQ(warnings(), 0);
  // Releasing again: the side data is gone, both calls fail, both only warn.
  pfTestSetFailing(PF_TEST_DELETE);
  releaseItemStorage(h, 65536, true);
  EXPECT_EQ(warnings(), 2);
  pfTestSetFailing(0);
  pfClose(h);
}
