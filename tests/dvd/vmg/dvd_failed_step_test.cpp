// Authoring steps that fail over a good disc: a missing input, an input that
// is not MPEG, a disk too full for the step. Afterwards every file of the
// disc is as it was, byte for byte, no new file is left, and libdvdread
// still reads the disc. The full disk is a small tmpfs mounted in a mount
// namespace of the test's own; where the machine allows no mount, a
// file-size limit stands in for it.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "../mux/muxtestutil.h"
#include "common/filesizelimit.h"
#include "dvdnav_player.h"
#include "scratch.h"

namespace fs = std::filesystem;
using muxtest::Bytes;

namespace {

bool shell(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0; }

// Every file below the disc folder, by path, with its bytes.
std::map<std::string, Bytes> snapshot(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != "filler")
      files[fs::relative(e.path(), folder).string()] = muxtest::readFile(e.path().string());
  return files;
}

// libdvdread opens the disc's IFOs and reads the title's first VOBU.
std::string readerFaults(const std::string& folder) {
  std::string log;
  dvd_logger_cb cb{collectReaderLog};
  dvd_reader_t* dvd = DVDOpen2(&log, &cb, folder.c_str());
  if (dvd == nullptr) return "disc not opened";
  std::string faults;
  for (int v = 0; v <= 1; ++v) {
    ifo_handle_t* ifo = ifoOpen(dvd, v);
    if (ifo == nullptr) faults += "IFO " + std::to_string(v) + " not read\n";
    else ifoClose(ifo);
  }
  dvd_file_t* title = DVDOpenFile(dvd, 1, DVD_READ_TITLE_VOBS);
  unsigned char block[2048];
  if (title == nullptr || DVDReadBlocks(title, 0, 1, block) != 1 || block[0x29] != 0xBF) faults += "no title VOBU\n";
  if (title != nullptr) DVDCloseFile(title);
  DVDClose(dvd);
  if (log.find("CHECK") != std::string::npos) faults += log;
  return faults;
}

class FailedStep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = scratchFolder("qnfailedstep");
    disc = scratch + "/disc";
    fs::create_directories(disc);
    // A small disk of the test's own: the namespace keeps the mount from
    // the machine and takes it away when the test ends.
    tmpfs = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", disc.c_str(), "tmpfs", 0, "size=24m") == 0;
    const std::string s = scratch + "/";
    made = shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 48 -c:v mpeg2video -bf 2 "
                 "-g 12 -b:v 2M -aspect 4:3 -f mpeg2video " + s + "title.m2v") &&
           shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -f s16le " + s +
                 "title.pcm");
    muxtest::writeFile(s + "text.m2v", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'M', 'P', 'E', 'G', ' ', 's', 't',
                                             'r', 'e', 'a', 'm'});
    ctx = dvdvNewDVD();
    made = made && ctx != nullptr && dvdvSetImagePath(ctx, disc.c_str()) == 0 && dvdvCleanDVD(ctx) == 0;
    if (!made) return;
    dvdvSetVideoMode(ctx, 0);
    dvdvSetTitleDimension(ctx, 720, 576);
    dvdvInsertTitle(ctx, 1, u"Title");
    dvdvSetDiscAttr(ctx, DVDV_DISC_INTERFACE_LEVEL, 1);
    dvdvAddChapter(ctx, 24);
    made = dvdvCreateVTS(ctx, (s + "title.m2v").c_str(), (s + "title.pcm").c_str(), disc.c_str(), 1, nullptr) == 0 &&
           dvdvCreateVMG(ctx, disc.c_str()) == 0 && dvdvMakeUDFImage(ctx, "udffs_dvd.img") == 0;
  }
  static void TearDownTestSuite() {
    dvdvDeleteDVD(ctx);
    ctx = nullptr;
    if (tmpfs) umount(disc.c_str());
    fs::remove_all(scratch);
    dvdResetLibraryState();
  }
  void SetUp() override {
    if (!made) FAIL() << "the good disc could not be made";
  }
  static std::string scratch, disc;
  static bool tmpfs, made;
  static DvdContext* ctx;
};
std::string FailedStep::scratch, FailedStep::disc;
bool FailedStep::tmpfs = false, FailedStep::made = false;
DvdContext* FailedStep::ctx = nullptr;

// The disk full but for 16 KiB while it lives.
class FullDisk {
 public:
  FullDisk(const std::string& folder, bool tmpfs) : path_(folder + "/filler") {
    if (!tmpfs) {
      limit_ = std::make_unique<FileSizeLimit>(16 << 10);
      return;
    }
    struct statvfs fs {};
    statvfs(folder.c_str(), &fs);
    const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
    FILE* f = std::fopen(path_.c_str(), "wb");
    std::vector<char> block(1 << 20, 0);
    for (uint64_t left = free > (16 << 10) ? free - (16 << 10) : 0; left > 0;) {
      const size_t n = size_t(std::min<uint64_t>(left, block.size()));
      if (std::fwrite(block.data(), 1, n, f) != n) break;
      left -= n;
    }
    std::fclose(f);
  }
  ~FullDisk() { fs::remove(path_); }

 private:
  std::string path_;
  std::unique_ptr<FileSizeLimit> limit_;
};

TEST_F(FailedStep, EveryFileOfTheDiscStaysAsItWas) {
  const std::string s = scratch + "/", video = s + "title.m2v", pcm = s + "title.pcm", text = s + "text.m2v";
  const std::string missing = s + "missing.m2v", vob = disc + "/VIDEO_TS/VIDEO_TS.VOB";
  struct Case {
    const char* step;
    const char* fault;
    bool fullDisk;
    std::function<int()> run;
  } cases[] = {
      {"dvdvCreateVTS", "missing video", false,
       [&] { return dvdvCreateVTS(ctx, missing.c_str(), pcm.c_str(), disc.c_str(), 1, nullptr); }},
      {"dvdvCreateVTS", "missing audio", false,
       [&] { return dvdvCreateVTS(ctx, video.c_str(), (s + "missing.pcm").c_str(), disc.c_str(), 1, nullptr); }},
      {"dvdvCreateVTS", "video that is not MPEG", false,
       [&] { return dvdvCreateVTS(ctx, text.c_str(), pcm.c_str(), disc.c_str(), 1, nullptr); }},
      {"dvdvCreateVTS", "full disk", true,
       [&] { return dvdvCreateVTS(ctx, video.c_str(), pcm.c_str(), disc.c_str(), 1, nullptr); }},
      {"dvdvCreateMenuVOB", "missing video", false,
       [&] { return dvdvCreateMenuVOB(ctx, missing.c_str(), pcm.c_str(), vob.c_str(), nullptr); }},
      {"dvdvCreateMenuVOB", "video that is not MPEG", false,
       [&] { return dvdvCreateMenuVOB(ctx, text.c_str(), pcm.c_str(), vob.c_str(), nullptr); }},
      {"dvdvCreateMenuVOB", "full disk", true,
       [&] { return dvdvCreateMenuVOB(ctx, video.c_str(), pcm.c_str(), vob.c_str(), nullptr); }},
      {"dvdvCreateVMG", "menu with motion flagged but never made", false,
       [&] {
         dvdvSetDiscAttr(ctx, DVDV_DISC_MENU_VOB_MADE, 1);
         const int r = dvdvCreateVMG(ctx, disc.c_str());
         dvdvSetDiscAttr(ctx, DVDV_DISC_MENU_VOB_MADE, 0);
         return r;
       }},
      {"dvdvCreateVMG", "full disk", true, [&] { return dvdvCreateVMG(ctx, disc.c_str()); }},
      {"dvdvMakeUDFImage", "missing disc folder", false,
       [&] {
         dvdvSetImagePath(nullptr, (s + "missing").c_str());
         const int r = dvdvMakeUDFImage(ctx, "udffs_dvd.img");
         dvdvSetImagePath(ctx, disc.c_str());
         return r;
       }},
      {"dvdvMakeUDFImage", "full disk", true, [&] { return dvdvMakeUDFImage(ctx, "udffs_dvd.img"); }},
  };
  if (!tmpfs) std::printf("no tmpfs could be mounted: a file-size limit stands in for the full disk\n");
  const auto before = snapshot(disc);
  ASSERT_EQ(before.size(), 8u);  // VIDEO_TS.{IFO,BUP,VOB}, VTS_01_{0.IFO,0.BUP,0.VOB,1.VOB}, the image
  ASSERT_EQ(readerFaults(disc), "");
  for (const Case& c : cases) {
    int result = 0;
    {
      std::unique_ptr<FullDisk> full = c.fullDisk ? std::make_unique<FullDisk>(disc, tmpfs) : nullptr;
      result = c.run();
    }
    EXPECT_EQ(result, -1) << c.step << ", " << c.fault;
    const auto after = snapshot(disc);
    EXPECT_EQ(after.size(), before.size()) << c.step << ", " << c.fault;
    for (const auto& [name, bytes] : before) {
      auto found = after.find(name);
      EXPECT_TRUE(found != after.end() && found->second == bytes) << c.step << ", " << c.fault << ": " << name;
    }
    EXPECT_EQ(readerFaults(disc), "") << c.step << ", " << c.fault;
  }
}

// The "menu VOB made" flag keeps VIDEO_TS.VOB only when dvdvCreateMenuVOB
// made it and it is still there: otherwise the video manager would name a
// menu that leads nowhere, so the step fails and writes nothing.
TEST_F(FailedStep, MenuVobFlagNeedsTheMenuThatWasMade) {
  const std::string s = scratch + "/", video = s + "title.m2v", pcm = s + "title.pcm";
  const std::string copy = s + "menu_disc", vob = copy + "/VIDEO_TS/VIDEO_TS.VOB";
  fs::remove_all(copy);
  fs::copy(disc, copy, fs::copy_options::recursive);
  fs::remove(copy + "/filler");
  ContextPtr menu = newContext();
  ASSERT_EQ(dvdvSetImagePath(menu.get(), copy.c_str()), 0);
  dvdvSetVideoMode(menu.get(), 0);
  dvdvInsertTitle(menu.get(), 1, u"Title");
  dvdvSetDiscAttr(menu.get(), DVDV_DISC_INTERFACE_LEVEL, 1);
  struct Case {
    const char* name;
    std::function<void()> before;
    int result;
  } cases[] = {
      {"never made", [] {}, -1},
      {"made", [&] { ASSERT_EQ(dvdvCreateMenuVOB(menu.get(), video.c_str(), pcm.c_str(), vob.c_str(), nullptr), 0); },
       0},
      {"made, then its VOB removed", [&] { fs::remove(vob); }, -1},
      {"made again, then a try refused",
       [&] {
         ASSERT_EQ(dvdvCreateMenuVOB(menu.get(), video.c_str(), pcm.c_str(), vob.c_str(), nullptr), 0);
         ASSERT_EQ(dvdvCreateMenuVOB(menu.get(), (s + "text.m2v").c_str(), pcm.c_str(), vob.c_str(), nullptr), -1);
       },
       -1},
  };
  for (const Case& c : cases) {
    c.before();
    dvdvSetDiscAttr(menu.get(), DVDV_DISC_MENU_VOB_MADE, 1);
    const auto before = snapshot(copy);
    EXPECT_EQ(dvdvCreateVMG(menu.get(), copy.c_str()), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(snapshot(copy) == before) << c.name;
    } else {
      // The title menu's cell plays the motion menu the flag kept.
      Player player(copy);
      ASSERT_NE(player.nav, nullptr);
      EXPECT_NE(player.untilMenuButtons(), nullptr) << c.name;
      EXPECT_EQ(readerFaults(copy), "") << c.name;
    }
  }
  dvdvSetImagePath(ctx, disc.c_str());
}

}  // namespace
