// The multiplexers' file functions: a host table as given, stdio otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/filesizelimit.h"
#include "dvdio.h"

namespace {

std::vector<uintptr_t> usersSeen;

void* recordingOpen(const char* path, const char* mode, uintptr_t user) {
  usersSeen.push_back(user);
  return std::fopen(path, mode);
}

TEST(DvdIo, StdioDefaultsOfBothLayouts) {
  auto path = std::filesystem::temp_directory_path() / ("dvdio_" + std::to_string(getpid()) + ".vob");
  DvdIoCallbacks scratch{};
  const DvdIoCallbacks* io = dvdIoOrDefault(nullptr, &scratch);
  ASSERT_EQ(io, &scratch);
  EXPECT_EQ(io->user, 0u);
  void* f = io->open(path.c_str(), "wb+", 0);
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> pack(2048);
  for (size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(io->write(pack.data(), 1, 2048, f), 2048);
  EXPECT_EQ(io->write(pack.data(), 1, 2048, f), 2048);
  // The second pass patches 16 bytes in place.
  ASSERT_EQ(io->seek(f, 2048 + 100, 0), 0);
  uint8_t patch[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(io->write(patch, 1, 16, f), 16);
  EXPECT_EQ(io->close(f), 0);

  DvdIoCallbacksEx scratchEx{};
  const DvdIoCallbacksEx* ex = dvdIoOrDefaultEx(nullptr, &scratchEx);
  EXPECT_EQ(ex->version, 1u);
  EXPECT_EQ(ex->user, 0u);
  f = ex->open(path.c_str(), "rb+", 0);
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> back(2048);
  ASSERT_EQ(ex->seek(f, 2048, 0), 0);
  EXPECT_EQ(ex->tell(f), 2048);
  EXPECT_EQ(ex->read(back.data(), 1, 2048, f), 2048);
  EXPECT_EQ(ex->tell(f), 4096);
  EXPECT_EQ(std::memcmp(back.data() + 100, patch, 16), 0);
  EXPECT_EQ(back[99], pack[99]);
  EXPECT_EQ(back[116], pack[116]);
  EXPECT_EQ(ex->read(back.data(), 1, 2048, f), 0) << "at the end";
  ASSERT_EQ(ex->seek(f, -16, 2), 0);
  EXPECT_EQ(ex->tell(f), 4096 - 16);
  EXPECT_EQ(ex->close(f), 0);
  std::filesystem::remove(path);

  EXPECT_EQ(io->open((path.string() + ".missing").c_str(), "rb+", 0), nullptr);
}

TEST(DvdIo, AHostTableIsUsedAsGiven) {
  DvdIoCallbacks host = dvdStdioCallbacks();
  host.open = recordingOpen;
  host.user = 0xC0FFEE;
  DvdIoCallbacks scratch{};
  const DvdIoCallbacks* io = dvdIoOrDefault(&host, &scratch);
  ASSERT_EQ(io, &host);
  usersSeen.clear();
  auto path = std::filesystem::temp_directory_path() / ("dvdio_host_" + std::to_string(getpid()));
  for (int i = 0; i < 3; ++i) {
    void* f = io->open(path.c_str(), "wb+", io->user);
    ASSERT_NE(f, nullptr);
    io->close(f);
  }
  EXPECT_EQ(usersSeen, (std::vector<uintptr_t>{0xC0FFEE, 0xC0FFEE, 0xC0FFEE}));
  std::filesystem::remove(path);

  DvdIoCallbacksEx hostEx = dvdStdioCallbacksEx();
  hostEx.user = 7;
  DvdIoCallbacksEx scratchEx{};
  EXPECT_EQ(dvdIoOrDefaultEx(&hostEx, &scratchEx), &hostEx);
}

// A disc file written through DvdNewFile replaces the old one only on
// commit: without one, or when the disk fills part-way, the old file stays
// whole and no new file is left beside it.
TEST(DvdIo, NewFilesReplaceTheOldOneOnlyOnCommit) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dvdnewfile_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "VIDEO_TS.IFO").string();
  auto contents = [&] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string got;
    if (f == nullptr) return got;
    for (int c; (c = std::fgetc(f)) != EOF;) got += static_cast<char>(c);
    std::fclose(f);
    return got;
  };
  auto entries = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
  {
    DvdNewFile first(path.c_str());
    ASSERT_NE(first.get(), nullptr);
    std::fputs("previous", first.get());
    ASSERT_TRUE(first.commit());
  }
  EXPECT_EQ(contents(), "previous");
  {
    DvdNewFile abandoned(path.c_str());
    ASSERT_NE(abandoned.get(), nullptr);
    std::fputs("half of a", abandoned.get());
  }
  EXPECT_EQ(contents(), "previous");
  EXPECT_EQ(entries(), 1);
  {
    const std::vector<char> big(1 << 16, 'x');
    FileSizeLimit fullDisk(4096);
    DvdNewFile full(path.c_str());
    ASSERT_NE(full.get(), nullptr);
    std::fwrite(big.data(), 1, big.size(), full.get());
    EXPECT_FALSE(full.commit());
  }
  EXPECT_EQ(contents(), "previous");
  EXPECT_EQ(entries(), 1);
  fs::remove_all(dir);
}

}  // namespace
