// Safe replacement of a file: the old file or the new one, whole; the old
// file's permission bits, or the umask's for a new one; nothing left behind
// by a failure, nor for long by a killed writer, while a live writer's new
// file is never taken from it; and writers that replace one file at the same
// time never write into one new file.
#include "qncommon/safefile.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A child process that has begun replacing path and is stopped inside its
// write: its new file exists and is held by it until it is killed.
class Writer {
 public:
  explicit Writer(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      qn::replaceFileSafely(path, [&](FILE* file) {
        const bool wrote = std::fputs("half of a new", file) >= 0 && std::fflush(file) == 0;
        const char said = wrote ? 'w' : 'x';
        if (write(ready[1], &said, 1) != 1) _exit(1);
        for (;;) pause();
        return false;
      });
      _exit(1);
    }
    close(ready[1]);
    char said = 0;
    started_ = pid_ > 0 && read(ready[0], &said, 1) == 1 && said == 'w';
    close(ready[0]);
  }
  ~Writer() { kill9(); }
  bool started() const { return started_; }
  void kill9() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

std::string nameOfLength(size_t length, char fill = 'n') { return std::string(length, fill); }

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

// A writer killed during its write leaves its new file; the next replacement
// of the same file removes it, but not while the writer lives, and never a
// file of the user's that only looks like one.
TEST_F(SafeFile, AKilledWritersNewFileGoesWithTheNextReplacementOnly) {
  for (const std::string& name : {std::string("intro.ttl"), nameOfLength(NAME_MAX - 3)}) {
    SCOPED_TRACE(name.size());
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(qn::replaceFileSafely(path, "old", 3));
    Writer writer(path);
    ASSERT_TRUE(writer.started());
    ASSERT_EQ(entries(), 2u);
    ASSERT_TRUE(qn::replaceFileSafely(path, "live", 4));
    EXPECT_EQ(entries(), 2u) << "a live writer's new file was removed";
    writer.kill9();
    EXPECT_EQ(entries(), 2u);
    ASSERT_TRUE(qn::replaceFileSafely(path, "after", 5));
    EXPECT_EQ(read(path), "after");
    EXPECT_EQ(entries(), 1u) << "the killed writer's new file is still there";
    fs::remove(path);
  }

  const std::string path = dir_ + "/intro.ttl";
  const std::vector<std::string> users = {"intro.ttl.backup", "intro.ttl.new-12345", "intro.ttl.new-1234567",
                                          "intro.ttl.new-12 456", "intro.ttl.old-123456", "intro.ttx.new-123456"};
  Writer other(dir_ + "/intro.ttx");
  ASSERT_TRUE(other.started());
  other.kill9();
  for (const std::string& user : users) std::ofstream(dir_ + "/" + user) << "mine";
  ASSERT_TRUE(qn::replaceFileSafely(path, "title", 5));
  for (const std::string& user : users) EXPECT_EQ(read(dir_ + "/" + user), "mine") << user;
  EXPECT_EQ(entries(), users.size() + 2) << "another file's new file went too";
}

// A writer that closes its new file between steps and opens it again by name
// still holds it: a replacement made meanwhile leaves it alone.
TEST_F(SafeFile, ANewFileStaysHeldAfterItsStreamIsClosed) {
  const std::string path = dir_ + "/VTS_01_1.VOB";
  std::string temp;
  FILE* file = qn::createFileBeside(path, &temp);
  ASSERT_NE(file, nullptr);
  ASSERT_GE(std::fputs("first step", file), 0);
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_TRUE(qn::replaceFileSafely(path, "meanwhile", 9));
  ASSERT_TRUE(fs::exists(temp));
  FILE* again = std::fopen(temp.c_str(), "ab");
  ASSERT_NE(again, nullptr);
  ASSERT_GE(std::fputs(", second step", again), 0);
  ASSERT_EQ(std::fclose(again), 0);
  ASSERT_TRUE(qn::moveFileIntoPlace(temp, path));
  EXPECT_EQ(read(path), "first step, second step");

  std::string dropped;
  file = qn::createFileBeside(path, &dropped);
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  qn::discardFileBeside(dropped);
  EXPECT_EQ(entries(), 1u);
}

// A new file takes the mode asked for less the umask; a replaced file keeps
// its own bits whatever the umask.
TEST_F(SafeFile, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirBits) {
  struct Case {
    mode_t umask, asked, expected;
  };
  const Case cases[] = {{022, 0644, 0644}, {077, 0644, 0600}, {027, 0666, 0640}, {0, 0666, 0666}, {002, 0664, 0664}};
  const mode_t before = umask(022);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " mode " << c.asked);
    const std::string path = dir_ + "/new" + std::to_string(n++);
    umask(c.umask);
    ASSERT_TRUE(qn::replaceFileSafely(path, "x", 1, c.asked));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(qn::replaceFileSafely(path, "y", 1, c.asked));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
  }
  umask(before);
}

// Names up to the longest the folder takes are saved and saved again; a long
// name's new file is cut to a whole character, and two long names alike up to
// where they are cut keep their new files apart.
TEST_F(SafeFile, NamesUpToTheLongestAreReplacedAgain) {
  const std::string accented = "\xc3\xa9";  // two bytes of UTF-8
  std::string wide;
  while (wide.size() + accented.size() <= NAME_MAX) wide += accented;
  for (const std::string& name : {nameOfLength(NAME_MAX - 7), nameOfLength(NAME_MAX - 6), nameOfLength(NAME_MAX - 1),
                                  nameOfLength(NAME_MAX), "x" + wide, wide}) {
    SCOPED_TRACE(name.size());
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(qn::replaceFileSafely(path, "one", 3));
    ASSERT_TRUE(qn::replaceFileSafely(path, "two", 3));
    EXPECT_EQ(read(path), "two");
    std::string temp;
    FILE* file = qn::createFileBeside(path, &temp);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string tempName = fs::path(temp).filename().string();
    EXPECT_LE(tempName.size(), size_t(NAME_MAX));
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir_));
    // No lead byte of a two-byte character without its second byte.
    for (size_t k = 0; k + 1 < tempName.size(); ++k) {
      if (static_cast<unsigned char>(tempName[k]) == 0xc3) {
        EXPECT_EQ(static_cast<unsigned char>(tempName[k + 1]), 0xa9) << k;
      }
    }
    qn::discardFileBeside(temp);
    EXPECT_EQ(entries(), 1u);
    fs::remove(path);
  }

  const std::string first = dir_ + "/" + nameOfLength(NAME_MAX - 1) + "a";
  const std::string second = dir_ + "/" + nameOfLength(NAME_MAX - 1) + "b";
  Writer killed(first);
  ASSERT_TRUE(killed.started());
  killed.kill9();
  ASSERT_TRUE(qn::replaceFileSafely(second, "b", 1));
  EXPECT_EQ(entries(), 2u) << "the other long name's new file went";
  ASSERT_TRUE(qn::replaceFileSafely(first, "a", 1));
  EXPECT_EQ(entries(), 2u);
}

// Several new files put in place as one: each takes its name with its
// content; a rename that fails (a folder holds the name) leaves the files
// before it placed and removes the new files from it on, and a new file that
// is gone fails the batch before anything is replaced.
TEST_F(SafeFile, BatchOfNewFilesTakesItsNamesTogether) {
  fs::create_directories(dir_ + "/a");
  fs::create_directories(dir_ + "/b");
  auto newFile = [&](const std::string& path, const std::string& text) {
    std::string temp;
    FILE* f = qn::createFileBeside(path, &temp);
    EXPECT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    qn::startWriteBack(::fileno(f));
    std::fclose(f);
    return std::make_pair(temp, path);
  };
  const std::string one = dir_ + "/a/one", two = dir_ + "/b/two", three = dir_ + "/a/three";
  std::ofstream(one) << "old one";
  ASSERT_TRUE(qn::moveFilesIntoPlace({newFile(one, "new one"), newFile(two, "new two"), newFile(three, "new 3")}));
  EXPECT_EQ(read(one), "new one");
  EXPECT_EQ(read(two), "new two");
  EXPECT_EQ(read(three), "new 3");

  fs::create_directories(dir_ + "/b/held/keep");
  EXPECT_FALSE(qn::moveFilesIntoPlace(
      {newFile(one, "newer one"), newFile(dir_ + "/b/held", "x"), newFile(three, "newer 3")}));
  EXPECT_EQ(read(one), "newer one");
  EXPECT_EQ(read(three), "new 3");
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir_ + "/a"), fs::directory_iterator())), 2u);
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir_ + "/b"), fs::directory_iterator())), 2u);

  auto gone = newFile(two, "gone");
  fs::remove(gone.first);
  EXPECT_FALSE(qn::moveFilesIntoPlace({newFile(one, "newest one"), gone}));
  EXPECT_EQ(read(one), "newer one");
  EXPECT_EQ(read(two), "new two");
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir_ + "/a"), fs::directory_iterator())), 2u);
}
