#include "mappedmemory.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "vmotiontest.h"

namespace fs = std::filesystem;

namespace {

class MappedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vmmmapXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const char* old = std::getenv("QNHOME");
    if (old != nullptr) oldHome_ = old, hadHome_ = true;
    setenv("QNHOME", root_.c_str(), 1);
    setLargePageMinimum(0);
    loggerCaptureClear();
  }
  void TearDown() override {
    setLargePageMinimum(0);
    if (hadHome_)
      setenv("QNHOME", oldHome_.c_str(), 1);
    else
      unsetenv("QNHOME");
    fs::remove_all(root_);
  }
  std::string scratch(const std::string& file) const { return root_ + "/mmap/vmotion/" + file; }
  std::string root_, oldHome_;
  bool hadHome_ = false;
};

}  // namespace

TEST_F(MappedMemory, UnnamedBlocksAreNumberedByLiveCount) {
  EngineFixture engine(root_.c_str());
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(mapAlloc(engine.get(), 1000, nullptr));
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(blocks[i], nullptr);
    char file[32];
    std::snprintf(file, sizeof file, "mmap%04d.dat", i);
    EXPECT_TRUE(fs::exists(scratch(file))) << file;
  }
  EXPECT_EQ(engine->mappedBlocks, 5u);
  EXPECT_EQ(engine->mappedBytes, 5u * 1020);
  for (void* b : blocks) mapFree(engine.get(), b, 0);
  EXPECT_EQ(engine->mappedBlocks, 0u);
  EXPECT_EQ(engine->mappedBytes, 0u);
  // The files stay; the next block reuses number 0.
  EXPECT_TRUE(fs::exists(scratch("mmap0004.dat")));
  void* again = mapAlloc(engine.get(), 16, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(fs::file_size(scratch("mmap0000.dat")), 36u);
  mapFree(engine.get(), again, 0);
}

TEST_F(MappedMemory, SizeRoundsPastTheLargePageMinimum) {
  struct Case {
    uint32_t size, largePage, total;
  } cases[] = {
      {1000, 0, 1020}, {1000, 2u << 20, 2u << 20}, {(2u << 20) - 20, 2u << 20, 4u << 20}, {0xFFFFFFF0u, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mappedBlockTotal(c.size, c.largePage), c.total) << c.size;

  EngineFixture engine(root_.c_str());
  setLargePageMinimum(2u << 20);
  void* block = mapAlloc(engine.get(), 1000, "frames");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(fs::file_size(scratch("mmap_frames.dat")), 2u << 20);
  EXPECT_EQ(engine->mappedBytes, 2u << 20);
  mapFree(engine.get(), block, 0);
}

TEST_F(MappedMemory, FlushWritesTheBlockBackToItsFile) {
  EngineFixture engine(root_.c_str());
  auto* block = static_cast<uint8_t*>(mapAlloc(engine.get(), 64, "dir"));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 64);
  mapFree(engine.get(), block, 1);
  std::ifstream in(scratch("mmap_dir.dat"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 84u);
  const uint8_t magic[4] = {0x48, 0x4D, 0x4D, 0x56};
  EXPECT_EQ(0, std::memcmp(bytes.data(), magic, 4));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 16, magic, 4));
  EXPECT_EQ(bytes[20], 0x5A);
  EXPECT_EQ(bytes[83], 0x5A);
}

TEST_F(MappedMemory, DamagedHeaderIsRefused) {
  EngineFixture engine(root_.c_str());
  auto* block = static_cast<uint8_t*>(mapAlloc(engine.get(), 100, nullptr));
  ASSERT_NE(block, nullptr);
  block[-1] ^= 0xFF;  // the second magic
  loggerCaptureClear();
  mapFree(engine.get(), block, 0);
  EXPECT_EQ(engine->mappedBlocks, 1u);
  block[-1] ^= 0xFF;
  block[100 - 1] = 1;  // still mapped
  mapFree(engine.get(), block, 0);
  EXPECT_EQ(engine->mappedBlocks, 0u);
  mapFree(engine.get(), nullptr, 0);  // a warning only
}

TEST_F(MappedMemory, FailsWithoutHomeOrFolder) {
  EngineFixture engine(root_.c_str());
  unsetenv("QNHOME");
  EXPECT_EQ(mapAlloc(engine.get(), 100, nullptr), nullptr);
  // A root where the scratch folder cannot be made.
  const std::string file = root_ + "/plain";
  std::ofstream(file) << "x";
  setenv("QNHOME", file.c_str(), 1);
  EXPECT_EQ(mapAlloc(engine.get(), 100, "x"), nullptr);
  EXPECT_EQ(engine->mappedBlocks, 0u);
  EXPECT_EQ(engine->mappedBytes, 0u);
}

// The scratch folder on a file system of 1 MB (a tmpfs; skipped where
// mounting is not allowed): a block larger than the free space is refused at
// once instead of faulting at its first write past the space, and leaves no
// file; a block that fits can be written whole.
TEST_F(MappedMemory, ABlockTheDiskCannotHoldIsRefused) {
  const std::string folder = root_ + "/mmap";
  fs::create_directories(folder);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    std::string folder;
    ~Unmount() { umount(folder.c_str()); }
  } unmount{folder};
  {
    EngineFixture engine(root_.c_str());
    EXPECT_EQ(mapAlloc(engine.get(), 4u << 20, "big"), nullptr);
    EXPECT_FALSE(fs::exists(scratch("mmap_big.dat")));
    EXPECT_EQ(engine->mappedBlocks, 0u);
    void* fits = mapAlloc(engine.get(), 256u << 10, "fits");
    ASSERT_NE(fits, nullptr);
    std::memset(fits, 0x5A, 256u << 10);
    mapFree(engine.get(), fits, 1);
  }
}

// Another process opening an engine on the same root asks for the same
// scratch files: it gets none of them, and the first engine's pages stay
// whole (a file truncated under its mapping would fault at the next read).
// Once the first engine has freed its blocks, the files are free again.
TEST_F(MappedMemory, ASecondOpenerOfTheSameRootGetsNoneOfTheBlocksInUse) {
  constexpr uint32_t SIZE = 100000;
  EngineFixture engine(root_.c_str());
  auto* unnamed = static_cast<uint8_t*>(mapAlloc(engine.get(), SIZE, nullptr));
  auto* named = static_cast<uint8_t*>(mapAlloc(engine.get(), SIZE, "shared"));
  ASSERT_NE(unnamed, nullptr);
  ASSERT_NE(named, nullptr);
  std::memset(unnamed, 0x5A, SIZE);
  std::memset(named, 0xA5, SIZE);
  // The other opener: exit status 0 when neither block could be had, 1 when
  // the unnamed one was, 2 when the named one was.
  auto otherOpener = [] {
    auto* other = static_cast<EngineContext*>(std::calloc(1, sizeof(EngineContext)));
    int status = 0;
    if (mapAlloc(other, SIZE, nullptr) != nullptr) status |= 1;
    if (mapAlloc(other, SIZE, "shared") != nullptr) status |= 2;
    return status;
  };
  auto runElsewhere = [&] {
    const pid_t child = fork();
    if (child == 0) _exit(otherOpener());
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(runElsewhere(), 0);
  EXPECT_EQ(unnamed[SIZE - 1], 0x5A);
  EXPECT_EQ(named[SIZE - 1], 0xA5);
  EXPECT_EQ(fs::file_size(scratch("mmap0000.dat")), SIZE + MAPPED_BLOCK_HEADER_BYTES);
  // A second engine of this process fares the same.
  {
    EngineFixture second(root_.c_str());
    EXPECT_EQ(mapAlloc(second.get(), SIZE, nullptr), nullptr);
    EXPECT_EQ(second->mappedBlocks, 0u);
  }
  mapFree(engine.get(), named, 0);
  mapFree(engine.get(), unnamed, 0);
  EXPECT_EQ(runElsewhere(), 3);
}
