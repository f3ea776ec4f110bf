#include "directoryfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "directory.h"
#include "storefixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kKindOf[DIR_COUNT] = {KIND_VIDEO, KIND_AUDIO, KIND_PHOTO, KIND_HDV, KIND_HDFRAME};

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string runPython(const std::string& script, const std::string& arg) {
  const char* python = std::getenv("QN_PYTHON");
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (python == nullptr || source == nullptr) return "no python";
  const std::string command = std::string(python) + " " + source + "/tests/motion/" + script + " " + arg;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "no pipe";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

// A consistent store: in-use GOPs in each directory and the table built from them.
void fillStore(StoreFixture& s, uint8_t refs) {
  for (uint32_t i = 0; i < 3; ++i) s.putItem(DIR_VIDEO, i, i * 320ull, 40, KIND_VIDEO, refs);
  makeMarker(s.entry(DIR_VIDEO, 3), 960, 8192 - 120);
  s.putItem(DIR_AUDIO, 0, 65536, 90, KIND_AUDIO, refs);
  s.putItem(DIR_PHOTO, 0, 2 * 65536, 3, KIND_PHOTO, refs);
  s.putItem(DIR_HDV, 0, 3 * 65536, 50, KIND_HDV, refs);
  s.putItem(DIR_HDFRAME, 0, 4 * 65536, 8, KIND_HDFRAME, refs);
  ASSERT_EQ(buildClusterTable(s.ctx(), clusterTable(s.ctx())), 0);
}

std::vector<uint8_t> snapshot(StoreFixture& s, DirectoryIndex d) {
  const uint8_t* p = s.ctx()->directories[d];
  return {p, p + s.ctx()->directoryEntries[d] * DIRECTORY_ENTRY_BYTES};
}

std::string pathOf(StoreFixture& s, DirectoryIndex d, DirectoryFileSlot slot) {
  return s.ctx()->paths[PATH_VIDEODIR_DAT + 4 * d + slot];
}

std::vector<uint8_t> image(uint32_t magic, uint32_t id, const std::vector<uint8_t>& entries, uint32_t count,
                           DirectoryEngineWords words = {}) {
  std::vector<uint8_t> out(DIRECTORY_HEADER_BYTES + entries.size());
  encodeDirectoryFile(magic, id, entries.data(), count, words, out.data());
  return out;
}

void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }

// Rewrites the header sum after a deliberate change.
void reseal(std::vector<uint8_t>& bytes) {
  putWord(bytes, 24, 0);
  putWord(bytes, 24, 0u - directoryWordSum(bytes.data(), DIRECTORY_HEADER_BYTES));
}

}  // namespace

TEST(DirectoryFileTest, StoredBytesReadByAnIndependentReader) {
  StoreFixture s;
  s.putItem(DIR_VIDEO, 0, 0x10000, 40, KIND_VIDEO, 6);
  s.putItem(DIR_VIDEO, 1, 0x10140, 40, KIND_VIDEO, ENTRY_STALE);
  makeMarker(s.entry(DIR_VIDEO, 2), 0x10280, 0x12345);
  makeMarker(s.entry(DIR_VIDEO, 3), 0x10300, 0);  // dead trailing space is left off
  ASSERT_EQ(buildClusterTable(s.ctx(), clusterTable(s.ctx())), 0);
  s.ctx()->reservedDirectoryWord = 77;
  s.ctx()->hdvFramesPerGop = 12;
  s.ctx()->hdvType = 2;
  s.ctx()->hdvTypeFromDirectory = 3;
  ASSERT_EQ(vmSaveDir(s.ctx(), 0x51, 0x08), 0);
  EXPECT_EQ(runPython("dirfile_dump.py", pathOf(s, DIR_VIDEO, SLOT_NEW)),
            "magic RIDV id 81 w8 0 hlen 128 count 3 flen 158\n"
            "size 158 header_sum_ok True entry_sum_ok True\n"
            "w32 02000000 version 2 reserved 77 hdv 12 2 3\n"
            "rest_zero True\n"
            "entry 0 65536 6 40 01 0\n"
            "entry 1 65856 65535 40 01 0\n"
            "entry 2 66176 9029 1 20 0\n");
  // Empty directories: the header alone, with their own magic.
  ASSERT_EQ(vmSaveDir(s.ctx(), 0x51, 0x08 | 0x04), 0);
  EXPECT_EQ(runPython("dirfile_dump.py", pathOf(s, DIR_HDFRAME, SLOT_NEW)).substr(0, 81),
            "magic RIDJ id 81 w8 0 hlen 128 count 0 flen 128\n"
            "size 128 header_sum_ok True entry");
}

TEST(DirectoryFileTest, WordSumTakesATwoByteTail) {
  const uint8_t bytes[] = {1, 0, 0, 0, 2, 0, 0, 0, 0x34, 0x12, 0x99};
  EXPECT_EQ(directoryWordSum(bytes, 10), 3u + 0x1234);
  EXPECT_EQ(directoryWordSum(bytes, 11), 3u + 0x1234);  // the odd byte is left out
  EXPECT_EQ(directoryWordSum(bytes, 9), 3u);
}

TEST(DirectoryFileTest, ReaderChecksInOrder) {
  std::vector<uint8_t> entries(30);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> good = image(0x41444952, 5, entries, 3);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    uint32_t capacity;
    int err;
  } cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, 3, 0},
      {"short header", [](std::vector<uint8_t>& b) { b.resize(127); }, 3, 0x1460903},
      {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 1; reseal(b); }, 3, 0x1460905},
      {"header sum", [](std::vector<uint8_t>& b) { b[60] = 1; }, 3, 0x1460906},
      {"identifier", [](std::vector<uint8_t>& b) { putWord(b, 4, 6); reseal(b); }, 3, 0x146090A},
      {"header length", [](std::vector<uint8_t>& b) { putWord(b, 12, 256); reseal(b); }, 3, 0x1460908},
      {"word 32", [](std::vector<uint8_t>& b) { putWord(b, 32, 1); reseal(b); }, 3, 0x1460909},
      {"version", [](std::vector<uint8_t>& b) { putWord(b, 36, 3); reseal(b); }, 3, 0x146090B},
      {"truncated entries", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }, 3, 0x1460904},
      {"count past the data", [](std::vector<uint8_t>& b) { putWord(b, 16, 0xFFFFFFFF); reseal(b); }, 3,
       0x1460904},
      {"count past the capacity", [](std::vector<uint8_t>&) {}, 2, 0x1460904},
      {"entry sum", [](std::vector<uint8_t>& b) { b[130] ^= 0x10; }, 3, 0x1460907},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    std::vector<uint8_t> out(c.capacity * DIRECTORY_ENTRY_BYTES + 1, 0xEE);
    DirectoryEngineWords words{};
    EXPECT_EQ(decodeDirectoryFile(bytes.data(), bytes.size(), 0x41444952, 5, out.data(), c.capacity, &words),
              c.err)
        << c.what;
    EXPECT_EQ(out.back(), 0xEE) << c.what;  // never past the capacity
    if (c.err == 0) {
      EXPECT_EQ(0, std::memcmp(out.data(), entries.data(), 30));
    }
  }
}

TEST(DirectoryFileTest, OlderVersionsAreWidenedAndMarked) {
  // Version 1: 8-byte entries, the checksum over them as stored.
  std::vector<uint8_t> v1(128 + 16);
  const uint8_t e0[8] = {0x00, 0x00, 0x02, 0x00, 6, 0, 40, 0x01};
  const uint8_t e1[8] = {0x40, 0x01, 0x02, 0x00, 3, 0, 40, 0x01};
  std::memcpy(&v1[128], e0, 8);
  std::memcpy(&v1[136], e1, 8);
  putWord(v1, 0, 0x56444952);
  putWord(v1, 12, 128);
  putWord(v1, 16, 2);
  putWord(v1, 28, directoryWordSum(&v1[128], 16));
  putWord(v1, 32, 0x02000000);
  putWord(v1, 36, 1);
  reseal(v1);
  std::vector<uint8_t> out(40, 0xEE);
  DirectoryEngineWords words{};
  ASSERT_EQ(decodeDirectoryFile(v1.data(), v1.size(), 0x56444952, 0, out.data(), 4, &words), 0);
  EXPECT_EQ(0, std::memcmp(&out[0], e0, 8));
  EXPECT_EQ(0, std::memcmp(&out[10], e1, 8));
  EXPECT_EQ(out[8] | out[9] | out[18] | out[19], 0);

  // Version 0: entries without flags are free space.
  std::vector<uint8_t> entries(40, 0);
  setEntryAddress(&entries[0], 0x20000);
  entries[4] = 6, entries[6] = 40, entries[7] = KIND_VIDEO;
  // entry 1: flags and address 0; entry 2: flags 0 at its own address; entry 3 empty
  setEntryAddress(&entries[20], 0x20400);
  entries[24] = 0x10, entries[26] = 0x01;
  std::vector<uint8_t> v0 = image(0x56444952, 0, entries, 4);
  putWord(v0, 36, 0);
  reseal(v0);
  ASSERT_EQ(decodeDirectoryFile(v0.data(), v0.size(), 0x56444952, 0, out.data(), 4, &words), 0);
  EXPECT_TRUE(entryIsDeadMarker(&out[10]));
  EXPECT_EQ(entryAddress(&out[10]), 0x20000u);
  EXPECT_TRUE(entryIsMarker(&out[20]));
  EXPECT_EQ(entryAddress(&out[20]), 0x20400u);
  EXPECT_EQ(markerFreeBlocks(&out[20]), 0x10010u);
  EXPECT_TRUE(entryIsDeadMarker(&out[30]));
  EXPECT_EQ(entryAddress(&out[30]), 0x20400u);
}

TEST(DirectoryLoadTest, FallsBackThroughTheChain) {
  StoreFixture s;
  fillStore(s, 6);
  ASSERT_EQ(saveDirectories(s.ctx(), 9, 0x08), 0);  // the same set in every ".new"
  const std::vector<uint8_t> video = snapshot(s, DIR_VIDEO);
  const std::string dat = pathOf(s, DIR_VIDEO, SLOT_DAT), neu = pathOf(s, DIR_VIDEO, SLOT_NEW),
                    bak = pathOf(s, DIR_VIDEO, SLOT_BAK), lgd = pathOf(s, DIR_VIDEO, SLOT_LGD);
  std::vector<uint8_t> good = readFile(neu);
  std::vector<uint8_t> badSum = good;
  badSum[100] ^= 1;
  struct Case {
    const char* what;
    bool dat, neu, bak, lgd;  // which files are sound (the rest hold a bad header sum)
    bool loads;
  } cases[] = {
      {"current", true, false, false, false, true},
      {"being written", false, true, false, false, true},
      {"previous", false, false, true, false, true},
      {"last good", false, false, false, true, true},
      {"none", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    writeFile(dat, c.dat ? good : badSum);
    writeFile(neu, c.neu ? good : badSum);
    writeFile(bak, c.bak ? good : badSum);
    writeFile(lgd, c.lgd ? good : badSum);
    std::memset(s.ctx()->directories[DIR_VIDEO], 0xAA, 1000);
    EXPECT_EQ(loadDirectory(s.ctx(), 9, KIND_VIDEO), c.loads ? 0 : -1) << c.what;
    if (c.loads)
      EXPECT_EQ(snapshot(s, DIR_VIDEO), video) << c.what;
    else
      EXPECT_TRUE(entryIsEmpty(s.entry(DIR_VIDEO, 0)));
  }
  // Photos, HDV and HD frames open empty without any file.
  for (int slot = 0; slot < 4; ++slot) fs::remove(s.ctx()->paths[PATH_PHOTODIR_DAT + slot]);
  EXPECT_EQ(loadDirectory(s.ctx(), 9, KIND_PHOTO), 0);
  EXPECT_TRUE(entryIsEmpty(s.entry(DIR_PHOTO, 0)));
  // A file of another partition does not load.
  EXPECT_EQ(loadDirectory(s.ctx(), 9, KIND_AUDIO), 0);
  EXPECT_EQ(loadDirectory(s.ctx(), 10, KIND_AUDIO), -1);
}

TEST(DirectoryLoadTest, EngineWordsGoFromLoadToSave) {
  StoreFixture s;
  fillStore(s, 6);
  s.ctx()->reservedDirectoryWord = 0xC0FFEE;
  s.ctx()->hdvType = 1;
  s.ctx()->hdvFramesPerGop = 10;
  ASSERT_EQ(saveDirectories(s.ctx(), 0, 0x08), 0);
  StoreFixture t;
  fs::copy_file(pathOf(s, DIR_VIDEO, SLOT_NEW), pathOf(t, DIR_VIDEO, SLOT_DAT));
  ASSERT_EQ(loadDirectory(t.ctx(), 0, KIND_VIDEO), 0);
  EXPECT_EQ(t.ctx()->reservedDirectoryWord, 0xC0FFEEu);
  EXPECT_EQ(t.ctx()->hdvType, 1u);
  EXPECT_EQ(t.ctx()->hdvTypeFromDirectory, 1u);  // none stored: the HDV type stands in
  EXPECT_EQ(t.ctx()->hdvFramesPerGop, 10u);
}

TEST(DirectorySaveTest, WriteThenRotateInTwoCalls) {
  StoreFixture s;
  fillStore(s, 6);
  ASSERT_EQ(saveDirectories(s.ctx(), 0, 0), 0);
  const std::vector<uint8_t> first = readFile(pathOf(s, DIR_AUDIO, SLOT_DAT));
  s.putItem(DIR_AUDIO, 1, 65536 + 90, 90, KIND_AUDIO, 6);
  ASSERT_EQ(buildClusterTable(s.ctx(), clusterTable(s.ctx())), 0);

  ASSERT_EQ(vmSaveDir(s.ctx(), 0, 0x08), 0);
  for (int d = 0; d < DIR_COUNT; ++d)
    EXPECT_TRUE(fs::exists(pathOf(s, static_cast<DirectoryIndex>(d), SLOT_NEW))) << d;
  EXPECT_EQ(readFile(pathOf(s, DIR_AUDIO, SLOT_DAT)), first);
  ASSERT_EQ(vmSaveDir(s.ctx(), 0, 0x10), 0);  // the ".new" files verify
  ASSERT_EQ(vmSaveDir(s.ctx(), 0, 0x20), 0);
  EXPECT_EQ(readFile(pathOf(s, DIR_AUDIO, SLOT_BAK)), first);
  EXPECT_EQ(readFile(pathOf(s, DIR_AUDIO, SLOT_DAT)).size(), 128u + 20);
  for (int d = 0; d < DIR_COUNT; ++d)
    EXPECT_FALSE(fs::exists(pathOf(s, static_cast<DirectoryIndex>(d), SLOT_NEW))) << d;

  // Without ".new" files a rotation fails at video and leaves the current set.
  errno = 0;
  EXPECT_EQ(vmSaveDir(s.ctx(), 0, 0x20), -1);
  EXPECT_EQ(errno, 0x1460803);
  EXPECT_EQ(loadDirectory(s.ctx(), 0, KIND_AUDIO), 0);
  EXPECT_EQ(entryCount(s.entry(DIR_AUDIO, 1)), 6);
}

TEST(DirectorySaveTest, VerifyAndRemoveTheNewFiles) {
  StoreFixture s;
  fillStore(s, 6);
  ASSERT_EQ(vmSaveDir(s.ctx(), 4, 0x08), 0);
  EXPECT_EQ(vmSaveDir(s.ctx(), 5, 0x10), -1);
  EXPECT_EQ(errno, 0x146090A);
  std::vector<uint8_t> bytes = readFile(pathOf(s, DIR_PHOTO, SLOT_NEW));
  bytes.back() ^= 1;
  writeFile(pathOf(s, DIR_PHOTO, SLOT_NEW), bytes);
  EXPECT_EQ(vmSaveDir(s.ctx(), 4, 0x10), -1);
  EXPECT_EQ(errno, 0x1460907);
  EXPECT_EQ(vmSaveDir(s.ctx(), 4, 0x40), 0);
  for (int d = 0; d < DIR_COUNT; ++d)
    EXPECT_FALSE(fs::exists(pathOf(s, static_cast<DirectoryIndex>(d), SLOT_NEW))) << d;
  EXPECT_EQ(vmSaveDir(s.ctx(), 4, 0x40), 0);  // nothing left to remove
  EXPECT_EQ(vmSaveDir(s.ctx(), 4, 0x10), -1);
  EXPECT_EQ(errno, 0x1460902);
}

TEST(DirectorySaveTest, FailuresLeaveTheCurrentSet) {
  StoreFixture s;
  fillStore(s, 6);
  ASSERT_EQ(vmSaveDir(s.ctx(), 0, 0), 0);
  const std::vector<uint8_t> dat = readFile(pathOf(s, DIR_VIDEO, SLOT_DAT));
  // An entry saved but not yet referenced fails the check: nothing written.
  ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), nullptr);
  EXPECT_EQ(vmSaveDir(s.ctx(), 0, 0), -1);
  EXPECT_EQ(errno, 0x1460E03);
  EXPECT_FALSE(fs::exists(pathOf(s, DIR_VIDEO, SLOT_NEW)));
  EXPECT_EQ(vmSaveLastGood(s.ctx()), -1);
  EXPECT_EQ(readFile(pathOf(s, DIR_VIDEO, SLOT_DAT)), dat);
}

TEST(DirectorySaveTest, LastGoodCopiesLoadForPartitionZeroOnly) {
  StoreFixture s;
  fillStore(s, 6);
  const std::vector<uint8_t> video = snapshot(s, DIR_VIDEO);
  ASSERT_EQ(vmSaveLastGood(s.ctx()), 0);
  for (int d = 0; d < DIR_COUNT; ++d) {
    EXPECT_TRUE(fs::exists(pathOf(s, static_cast<DirectoryIndex>(d), SLOT_LGD))) << d;
    EXPECT_FALSE(fs::exists(pathOf(s, static_cast<DirectoryIndex>(d), SLOT_NEW))) << d;
  }
  EXPECT_EQ(loadDirectory(s.ctx(), 3, KIND_VIDEO), -1);
  ASSERT_EQ(loadDirectory(s.ctx(), 0, KIND_VIDEO), 0);
  EXPECT_EQ(snapshot(s, DIR_VIDEO), video);

  // A step that fails names the kind.
  static unsigned failAt;
  setDirectoryFileStepHook(+[](unsigned step) { return step < failAt; });
  struct Case {
    unsigned step;
    int err;
  } cases[] = {{0, 0x1460F02}, {5, 0x1460F03}, {10, 0x1460F06}, {15, 0x1460F07}, {24, 0x1460F08}, {30, 0x1460F04},
                 {32, 0x1460F09}, {34, 0x1460F0B}};
  for (const Case& c : cases) {
    failAt = c.step;
    setDirectoryFileStepHook(+[](unsigned step) { return step < failAt; });
    errno = 0;
    EXPECT_EQ(vmSaveLastGood(s.ctx()), -1) << c.step;
    EXPECT_EQ(errno, c.err) << c.step;
  }
  setDirectoryFileStepHook(nullptr);
}

// A save killed at each of its file steps in turn: the next load finds, for
// every kind, the old directory or the new one, whole; once a kind shows the
// new one, a later crash never brings the old one back.
TEST(DirectorySaveTest, CrashAtAnyStepLeavesAWholeDirectory) {
  StoreFixture s;
  fillStore(s, 6);
  std::array<std::vector<uint8_t>, DIR_COUNT> before, after;
  for (int d = 0; d < DIR_COUNT; ++d) before[d] = snapshot(s, static_cast<DirectoryIndex>(d));
  for (int d = 0; d < DIR_COUNT; ++d) {
    const auto dir = static_cast<DirectoryIndex>(d);
    uint8_t* e = s.entry(dir, 0);
    setEntryCount(e, 9);
  }
  s.putItem(DIR_AUDIO, 1, 65536 + 90, 90, KIND_AUDIO, 2);
  ASSERT_EQ(buildClusterTable(s.ctx(), clusterTable(s.ctx())), 0);
  for (int d = 0; d < DIR_COUNT; ++d) after[d] = snapshot(s, static_cast<DirectoryIndex>(d));

  auto setAll = [&](const std::array<std::vector<uint8_t>, DIR_COUNT>& state) {
    for (int d = 0; d < DIR_COUNT; ++d)
      std::memcpy(s.ctx()->directories[d], state[d].data(), state[d].size());
    ASSERT_EQ(buildClusterTable(s.ctx(), clusterTable(s.ctx())), 0);
  };
  static unsigned crashAt;
  std::array<bool, DIR_COUNT> sawNew{};
  bool completed = false;
  for (crashAt = 0; !completed && crashAt < 200; ++crashAt) {
    setAll(before);
    ASSERT_EQ(saveDirectories(s.ctx(), 0, 0), 0);
    setAll(after);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setDirectoryFileStepHook(+[](unsigned step) {
        if (step == crashAt) _exit(3);
        return true;
      });
      _exit(saveDirectories(s.ctx(), 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    completed = WEXITSTATUS(status) == 0;
    if (!completed) {
      ASSERT_EQ(WEXITSTATUS(status), 3) << crashAt;
    }
    for (int d = 0; d < DIR_COUNT; ++d) {
      const auto dir = static_cast<DirectoryIndex>(d);
      ASSERT_EQ(loadDirectory(s.ctx(), 0, kKindOf[d]), 0) << crashAt << " " << d;
      const std::vector<uint8_t> got = snapshot(s, dir);
      if (got == after[d]) {
        sawNew[d] = true;
      } else {
        EXPECT_EQ(got, before[d]) << "crash at step " << crashAt << ", directory " << d;
        EXPECT_FALSE(sawNew[d]) << "crash at step " << crashAt << ", directory " << d;
      }
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(crashAt, 30u);  // every file step was reached at least once
  for (int d = 0; d < DIR_COUNT; ++d) EXPECT_TRUE(sawNew[d]) << d;
}
