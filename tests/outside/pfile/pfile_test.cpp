#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/filesizelimit.h"
#include "pfile.h"
#include "pfile_test.h"

namespace fs = std::filesystem;

namespace {

class PartitionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    pfTestReset();
    std::string pattern = (fs::temp_directory_path() / "pfileXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    path_ = root_ + "/video0";
  }
  void TearDown() override {
    pfTestReset();
    fs::remove_all(root_);
  }
  PF_HANDLE makeAndOpen(uint32_t sizeMB) {
    pfTestSetInitSizeMB(sizeMB);
    EXPECT_EQ(pfInit2(path_.c_str(), 0), 0);
    PF_HANDLE h = pfOpen(path_.c_str(), 0);
    EXPECT_NE(h, 0u);
    return h;
  }
  std::string root_;
  std::string path_;
};

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return v;
}

}  // namespace

TEST_F(PartitionFile, OpenOfAMissingPartitionFailsUntilOneIsMade) {
  errno = 0;
  EXPECT_EQ(pfOpen(path_.c_str(), 0), 0u);
  EXPECT_EQ(errno, ENOENT);
  PF_HANDLE h = makeAndOpen(4096);
  EXPECT_EQ(pfGetSizeMB(h), 4096u);
  EXPECT_EQ(pfGetReservedMBytes(h, 0), 0u);
  PF_HANDLE again = pfOpen(path_.c_str(), 0);
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, h) << "handles are never reused";
  pfClose(h);
  pfClose(again);
  EXPECT_EQ(pfGetSizeMB(h), 0u) << "a closed handle answers nothing";
}

TEST_F(PartitionFile, ADamagedHeaderIsRefusedAndNotTakenForMissing) {
  PF_HANDLE h = makeAndOpen(100);
  pfClose(h);
  std::ofstream(path_ + "/partition.hdr", std::ios::binary | std::ios::trunc) << "QNPF";
  errno = 0;
  EXPECT_EQ(pfOpen(path_.c_str(), 0), 0u);
  EXPECT_EQ(errno, EINVAL);
  fs::remove(path_ + "/partition.hdr");
  errno = 0;
  EXPECT_EQ(pfOpen(path_.c_str(), 0), 0u);
  EXPECT_EQ(errno, EINVAL) << "sectors without their header";
  // An empty folder counts as missing; a file in the partition's place does not.
  fs::remove_all(path_);
  fs::create_directory(path_);
  errno = 0;
  EXPECT_EQ(pfOpen(path_.c_str(), 0), 0u);
  EXPECT_EQ(errno, ENOENT);
  fs::remove_all(path_);
  std::ofstream(path_) << "not a partition";
  errno = 0;
  EXPECT_EQ(pfOpen(path_.c_str(), 0), 0u);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pfInit2(path_.c_str(), 0), -1);
  EXPECT_TRUE(fs::is_regular_file(path_)) << "the file is left alone";
}

TEST_F(PartitionFile, HeaderIsLittleEndianSizesAfterTheMagic) {
  PF_HANDLE h = makeAndOpen(0x01020304);
  ASSERT_EQ(pfSetReservedMBytes(h, 0x0A0B, 0), 0);
  std::ifstream in(path_ + "/partition.hdr", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> expected = {'Q', 'N', 'P', 'F', 1, 0, 0, 0, 4, 3, 2, 1, 0x0B, 0x0A, 0, 0};
  EXPECT_EQ(bytes, expected);
  pfClose(h);
  // The reserve lasts across opens.
  h = pfOpen(path_.c_str(), 0);
  EXPECT_EQ(pfGetReservedMBytes(h, 0), 0x0A0Bu);
  pfClose(h);
}

TEST_F(PartitionFile, SectorsReadBackAsWrittenAcrossTheHighWord) {
  // 40,000,000 MiB: sectors past 2^32 exist, so bits 32-35 matter.
  PF_HANDLE h = makeAndOpen(40000000);
  struct Case {
    uint32_t low, high, count;
  };
  const Case cases[] = {{0, 0, 1}, {65536, 0, 64}, {0xFFFFFFFFu, 0, 2}, {5, 1, 3}};
  uint8_t seed = 1;
  for (const Case& c : cases) {
    auto data = pattern(size_t(c.count) * 512, seed++);
    ASSERT_EQ(pfWrite(h, data.data(), c.low, c.high, c.count), 0) << c.low << "/" << c.high;
  }
  seed = 1;
  for (const Case& c : cases) {
    std::vector<uint8_t> back(size_t(c.count) * 512, 0xEE);
    ASSERT_EQ(pfRead(h, back.data(), c.low, c.high, c.count), 0);
    EXPECT_EQ(back, pattern(back.size(), seed++)) << c.low << "/" << c.high;
  }
  // Sector 5 with high word 1 is not sector 5.
  std::vector<uint8_t> low5(512, 0xEE);
  ASSERT_EQ(pfRead(h, low5.data(), 5, 0, 1), 0);
  EXPECT_EQ(low5, std::vector<uint8_t>(512, 0));
  pfClose(h);
}

TEST_F(PartitionFile, AccessOutsideTheUsableSectorsIsRefused) {
  PF_HANDLE h = makeAndOpen(2);  // 4096 sectors
  std::vector<uint8_t> buf(2 * 512);
  struct Case {
    uint32_t low, high, count;
    int result;
  };
  const Case cases[] = {
      {4094, 0, 2, 0}, {4095, 0, 2, -1}, {4096, 0, 1, -1}, {0, 1, 1, -1}, {0, 0x10, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pfWrite(h, buf.data(), c.low, c.high, c.count), c.result) << c.low << "/" << c.high;
    EXPECT_EQ(pfRead(h, buf.data(), c.low, c.high, c.count), c.result) << c.low << "/" << c.high;
  }
  // The reserved MiB at the end are held back.
  ASSERT_EQ(pfSetReservedMBytes(h, 1, 0), 0);
  EXPECT_EQ(pfWrite(h, buf.data(), 2046, 0, 2), 0);
  EXPECT_EQ(pfWrite(h, buf.data(), 2047, 0, 2), -1);
  EXPECT_EQ(pfSetReservedMBytes(h, 3, 0), -1);
  pfClose(h);
}

TEST_F(PartitionFile, DeleteReleasesTheWholeClusterAndOnlyIt) {
  PF_HANDLE h = makeAndOpen(128);  // four clusters
  auto first = pattern(512, 3), second = pattern(512, 9);
  ASSERT_EQ(pfWrite(h, first.data(), 65536 + 65535, 0, 1), 0);  // last sector of cluster 1
  ASSERT_EQ(pfWrite(h, second.data(), 2 * 65536, 0, 1), 0);     // first of cluster 2
  struct stat before {};
  ASSERT_EQ(stat((path_ + "/sectors.dat").c_str(), &before), 0);
  EXPECT_EQ(pfDelete(h, 65536, 0, 0), 0);
  EXPECT_EQ(pfDelete(h, 100, 0, 0), -1) << "not the start of a cluster";
  std::vector<uint8_t> back(512);
  ASSERT_EQ(pfRead(h, back.data(), 65536 + 65535, 0, 1), 0);
  EXPECT_EQ(back, std::vector<uint8_t>(512, 0));
  ASSERT_EQ(pfRead(h, back.data(), 2 * 65536, 0, 1), 0);
  EXPECT_EQ(back, second);
  struct stat after {};
  ASSERT_EQ(stat((path_ + "/sectors.dat").c_str(), &after), 0);
  EXPECT_LE(after.st_blocks, before.st_blocks);
  pfClose(h);
}

TEST_F(PartitionFile, SideDataIsKeptApartFromTheSectors) {
  PF_HANDLE h = makeAndOpen(64);
  const std::vector<uint8_t> side = pattern(3000, 5);
  ASSERT_EQ(pfFileWrite(h, side.data(), 65536, 0, 3000), 0);
  // Sector contents do not touch side data.
  auto sector = pattern(512, 77);
  ASSERT_EQ(pfWrite(h, sector.data(), 65536, 0, 1), 0);
  std::vector<uint8_t> back(3000);
  ASSERT_EQ(pfFileRead(h, back.data(), 65536, 0, 3000), 0);
  EXPECT_EQ(back, side);
  // A shorter read delivers the start; a longer one fails.
  std::vector<uint8_t> head(10);
  ASSERT_EQ(pfFileRead(h, head.data(), 65536, 0, 10), 0);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), side.begin()));
  std::vector<uint8_t> more(3001);
  EXPECT_EQ(pfFileRead(h, more.data(), 65536, 0, 3001), -1);
  // A rewrite replaces; delete removes; a second delete fails.
  const std::vector<uint8_t> shorter = {1, 2, 3};
  ASSERT_EQ(pfFileWrite(h, shorter.data(), 65536, 0, 3), 0);
  EXPECT_EQ(pfFileRead(h, back.data(), 65536, 0, 4), -1);
  EXPECT_EQ(pfFileDelete(h, 65536, 0), 0);
  EXPECT_EQ(pfFileRead(h, back.data(), 65536, 0, 1), -1);
  EXPECT_EQ(pfFileDelete(h, 65536, 0), -1);
  // Side data survives a reopen; pfInit2 empties the partition.
  ASSERT_EQ(pfFileWrite(h, side.data(), 0, 0, 100), 0);
  pfClose(h);
  h = pfOpen(path_.c_str(), 0);
  EXPECT_EQ(pfFileRead(h, back.data(), 0, 0, 100), 0);
  pfClose(h);
  ASSERT_EQ(pfInit2(path_.c_str(), 0), 0);
  h = pfOpen(path_.c_str(), 0);
  EXPECT_EQ(pfFileRead(h, back.data(), 0, 0, 100), -1);
  std::vector<uint8_t> zero(512, 0xEE);
  ASSERT_EQ(pfRead(h, zero.data(), 65536, 0, 1), 0);
  EXPECT_EQ(zero, std::vector<uint8_t>(512, 0));
  pfClose(h);
}

// The header and side data are replaced safely: a disk that fills part-way
// keeps the old side data whole, and a name already beside the header (a
// link planted there) is neither written through nor taken as the header.
TEST_F(PartitionFile, ReplacedFilesStayWholeAndFollowNoPlantedName) {
  PF_HANDLE h = makeAndOpen(64);
  const std::vector<uint8_t> side = pattern(3000, 9);
  ASSERT_EQ(pfFileWrite(h, side.data(), 65536, 0, 3000), 0);
  const std::vector<uint8_t> longer = pattern(6000, 3);
  {
    FileSizeLimit fullDisk(4096);
    EXPECT_EQ(pfFileWrite(h, longer.data(), 65536, 0, 6000), -1);
  }
  std::vector<uint8_t> back(3000);
  ASSERT_EQ(pfFileRead(h, back.data(), 65536, 0, 3000), 0);
  EXPECT_EQ(back, side);

  const std::string victim = root_ + "/victim";
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, path_ + "/partition.hdr.new");
  ASSERT_EQ(pfSetReservedMBytes(h, 7, 0), 0);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
  EXPECT_FALSE(fs::is_symlink(path_ + "/partition.hdr"));
  pfClose(h);
  h = pfOpen(path_.c_str(), 0);
  EXPECT_EQ(pfGetReservedMBytes(h, 0), 7u);
  pfClose(h);
}

// A write that fails says why, as the system said it: a file grown past its
// limit (EFBIG) and a full disk (ENOSPC, on a small tmpfs where mounting is
// allowed) are not a failing device (EIO).
TEST_F(PartitionFile, FailedWritesKeepTheSystemsReason) {
  PF_HANDLE h = makeAndOpen(64);
  const std::vector<uint8_t> data = pattern(6000, 5);
  {
    FileSizeLimit limit(8);
    errno = 0;
    EXPECT_EQ(pfSetReservedMBytes(h, 7, 0), -1);
    EXPECT_EQ(errno, EFBIG);
    errno = 0;
    EXPECT_EQ(pfFileWrite(h, data.data(), 0, 0, 6000), -1);
    EXPECT_EQ(errno, EFBIG);
    errno = 0;
    EXPECT_EQ(pfWrite(h, data.data(), 0, 0, 2), -1);
    EXPECT_EQ(errno, EFBIG);
    errno = 0;
    EXPECT_EQ(pfInit2((root_ + "/video1").c_str(), 0), -1);
    EXPECT_EQ(errno, EFBIG);
  }
  EXPECT_EQ(pfGetReservedMBytes(h, 0), 0u);
  pfClose(h);

  const std::string small = root_ + "/small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0) {
    path_ = small + "/video0";
    h = makeAndOpen(64);
    const std::vector<uint8_t> big = pattern(256 * 1024, 6);
    errno = 0;
    EXPECT_EQ(pfFileWrite(h, big.data(), 0, 0, static_cast<uint32_t>(big.size())), -1);
    EXPECT_EQ(errno, ENOSPC);
    errno = 0;
    EXPECT_EQ(pfWrite(h, big.data(), 0, 0, 512), -1);
    EXPECT_EQ(errno, ENOSPC);
    pfClose(h);
    umount(small.c_str());
  }
}

TEST_F(PartitionFile, DiskFullCountsTakenAndReservedSpace) {
  PF_HANDLE h = makeAndOpen(4);
  EXPECT_EQ(pfDiskFull(h, 3), 0);
  ASSERT_EQ(pfSetReservedMBytes(h, 2, 0), 0);
  std::vector<uint8_t> mb = pattern(1 << 20, 1);
  ASSERT_EQ(pfWrite(h, mb.data(), 0, 0, 2048), 0);
  ASSERT_EQ(pfWrite(h, mb.data(), 2048, 0, 2048), 0);
  EXPECT_EQ(pfDiskFull(h, 3), 1);
  EXPECT_EQ(pfDelete(h, 0, 0, 0), 0);
  EXPECT_EQ(pfDiskFull(h, 3), 0);
  pfTestForceDiskFull(1);
  EXPECT_EQ(pfDiskFull(h, 3), 1);
  pfClose(h);
}

TEST_F(PartitionFile, InjectedFailuresFailTheirCallOnly) {
  PF_HANDLE h = makeAndOpen(8);
  std::vector<uint8_t> buf(512, 1);
  pfTestSetFailing(PF_TEST_WRITE | PF_TEST_FILE_DELETE);
  errno = 0;
  EXPECT_EQ(pfWrite(h, buf.data(), 0, 0, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(pfRead(h, buf.data(), 0, 0, 1), 0);
  EXPECT_EQ(pfFileWrite(h, buf.data(), 0, 0, 1), 0);
  EXPECT_EQ(pfFileDelete(h, 0, 0), -1);
  pfTestSetFailing(0);
  EXPECT_EQ(pfFileDelete(h, 0, 0), 0);
  EXPECT_EQ(pfTestCallCount(PF_TEST_FILE_DELETE), 2);
  pfClose(h);
}
