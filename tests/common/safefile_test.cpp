// Safe replacement of a file: the old file or the new one, whole; the old
// file's permission bits; nothing left behind by a failure; and writers that
// replace one file at the same time never write into one new file.
#include "qncommon/safefile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/filesizelimit.h"

namespace fs = std::filesystem;

namespace {

class SafeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "safefileXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  std::string dir_;
};

}  // namespace

TEST_F(SafeFile, ReplacesWholeAndKeepsThePermissionBits) {
  const std::string path = dir_ + "/settings.dat";
  ASSERT_TRUE(qn::replaceFileSafely(path, "first", 5, 0600));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(qn::replaceFileSafely(path, "second!", 7));
  EXPECT_EQ(read(path), "second!");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFile, AFailureLeavesTheOldFileAndNothingElse) {
  const std::string path = dir_ + "/title";
  ASSERT_TRUE(qn::replaceFileSafely(path, "old", 3));
  EXPECT_FALSE(qn::replaceFileSafely(path, [](FILE* f) { return std::fputs("half", f) >= 0 && false; }));
  {
    FileSizeLimit fullDisk(0);
    EXPECT_FALSE(qn::replaceFileSafely(path, "new and longer", 14));
  }
  EXPECT_FALSE(qn::replaceFileSafely(dir_ + "/no/such/folder/file", "x", 1));
  EXPECT_EQ(read(path), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFile, WritersAtTheSameTimeEachReplaceTheFileWhole) {
  const std::string path = dir_ + "/shared.lst";
  const std::string a(200000, 'a'), b(100000, 'b');
  for (int round = 0; round < 20; ++round) {
    std::thread first([&] { EXPECT_TRUE(qn::replaceFileSafely(path, a.data(), a.size())); });
    std::thread second([&] { EXPECT_TRUE(qn::replaceFileSafely(path, b.data(), b.size())); });
    first.join();
    second.join();
    const std::string got = read(path);
    EXPECT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
  EXPECT_EQ(entries(), 1u);
}
