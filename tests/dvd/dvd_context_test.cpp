// The disc model and the exports that build and query it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dvd_test_support.h"
#include "logger_capture.h"
#include "menuimg_codec.h"

namespace fs = std::filesystem;

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class DvdContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dvdResetLibraryState();
    ctx = newContext();
    ASSERT_TRUE(ctx);
  }
  void TearDown() override { dvdResetLibraryState(); }
  std::string titleName(int n) { return std::string(ctx->titles[n].name, ctx->titles[n].name + xcslen(ctx->titles[n].name)); }
  ContextPtr ctx;
};

TEST(DvdVersion, NumbersOfTheVersionLine) {
  EXPECT_EQ(dvdvVersion(0), 8);
  EXPECT_EQ(dvdvVersion(1), 3);
  EXPECT_EQ(dvdvVersion(-1), 14);
  EXPECT_EQ(dvdvVersion(5), 0);
}

TEST_F(DvdContextTest, InitialValues) {
  const DvdContext& c = *ctx;
  EXPECT_EQ(dvdvIsCustomDVD(ctx.get()), 0);
  EXPECT_EQ(std::string(c.providerId).size(), 28u);
  EXPECT_EQ(c.videoMode.standard, 0u);
  EXPECT_EQ(c.videoMode.framesPerSecond, 25u);
  EXPECT_EQ(c.videoMode.gopLength, 12u);
  EXPECT_EQ(c.videoMode.frameDuration, 3600u);
  EXPECT_EQ(c.videoMode.frameRate100, 2500u);
  EXPECT_EQ(c.videoMode.divisor, 100u);
  EXPECT_EQ(c.chapterCount, 1u);
  EXPECT_EQ(c.chapters[0], 0u);
  EXPECT_EQ(c.chapters[1], DVD_CHAPTER_EMPTY);
  EXPECT_EQ(c.chaptersPerPage, 6u);
  EXPECT_EQ(c.titleMenuLength, 12u);
  EXPECT_EQ(c.titleMenuActionColour, 0xFFAE8471u);
  EXPECT_EQ(c.titleMenuSelectionColour, 0xFF877C99u);
  EXPECT_EQ(c.pageActionColour, 0xFFAE8471u);
  EXPECT_EQ(c.pageSelectionColour, 0xFF877C99u);
  EXPECT_EQ(c.titleMenuFrameWidth, 8u);
  EXPECT_EQ(c.pageFrameWidth, 8u);
  EXPECT_EQ(c.angleWord1, 1u);
  EXPECT_EQ(c.angleWord2, 24u);
  EXPECT_EQ(c.interfaceLevel, 0u);
  EXPECT_EQ(c.titleCount, 0u);
  // The highlight colours are the colour-table forms of the menu's RGB words.
  EXPECT_EQ(0xFF000000 | rgbToYCrCb(0xBFBB99FF), c.titleMenuActionColour);
  EXPECT_EQ(0xFF000000 | rgbToYCrCb(0x8484BFFF), c.titleMenuSelectionColour);
}

TEST_F(DvdContextTest, NullContexts) {
  EXPECT_EQ(dvdvCleanDVD(nullptr), 0);
  EXPECT_EQ(dvdvGetVolumeSize(nullptr), 0u);
  EXPECT_EQ(dvdvGetTitleObject(nullptr, 1), nullptr);
  EXPECT_EQ(dvdvIsCustomDVD(nullptr), 1);
  EXPECT_EQ(dvdvSetTitleCount(nullptr, 1), -1);
  EXPECT_EQ(errno >> 16, 0x0341);
  EXPECT_EQ(dvdvSetDiscName(nullptr, u"x"), -1);
  EXPECT_EQ(dvdvInsertTitle(nullptr, 1, u"x"), -1);
  EXPECT_EQ(dvdvRemoveTitle(nullptr, 1), -1);
  EXPECT_EQ(dvdvResetChapters(nullptr), -1);
  EXPECT_EQ(dvdvAddChapter(nullptr, 1), -1);
  EXPECT_EQ(dvdvSetTitleDimension(nullptr, 720, 576), -1);
  EXPECT_EQ(dvdvSetAudioMode(nullptr, 1), -1);
  EXPECT_EQ(dvdvSetTitleMenuSPImage(nullptr, nullptr), -1);
  loggerCaptureClear();
  EXPECT_EQ(dvdvSetTitleMenuImage(nullptr, nullptr), -1);
  ASSERT_EQ(loggerCapturedFor(DVD_MODULE_CODE).size(), 1u) << "logged on entry, also for a null context";
  EXPECT_EQ(loggerCapturedFor(DVD_MODULE_CODE)[0].file, "src\\dvdvideo");
  dvdvDeleteDVD(nullptr);
}

TEST_F(DvdContextTest, TitleObjects) {
  EXPECT_EQ(dvdvGetTitleObject(ctx.get(), -1), &ctx->titles[0]);
  EXPECT_EQ(dvdvGetTitleObject(ctx.get(), 1), &ctx->titles[1]);
  EXPECT_EQ(dvdvGetTitleObject(ctx.get(), 99), &ctx->titles[99]);
  EXPECT_EQ(dvdvGetTitleObject(ctx.get(), 0), nullptr);
  EXPECT_EQ(dvdvGetTitleObject(ctx.get(), 100), nullptr);
  EXPECT_EQ(dvdvGetTitleObject(ctx.get(), -2), nullptr);
  EXPECT_EQ(dvdvSetTitleCount(ctx.get(), 99), 0);
  EXPECT_EQ(dvdvSetTitleCount(ctx.get(), 100), -1);
  EXPECT_EQ(ctx->titleCount, 99u);
}

TEST_F(DvdContextTest, InsertAndRemoveTitles) {
  struct Step {
    const char* what;
    bool insert;
    int n;
    const char* name;
    int result;
    std::vector<std::string> names;  // titles 1.. after the step
  } steps[] = {
      {"append to an empty disc", true, 1, "A", 0, {"A"}},
      {"at count + 2", true, 3, "X", -1, {"A"}},
      {"append at count + 1", true, 2, "C", 0, {"A", "C"}},
      {"in the middle", true, 2, "B", 0, {"A", "B", "C"}},
      {"at the front", true, 1, "Z", 0, {"Z", "A", "B", "C"}},
      {"at 0", true, 0, "X", -1, {"Z", "A", "B", "C"}},
      {"remove the second", false, 2, nullptr, 0, {"Z", "B", "C"}},
      {"remove past the count", false, 4, nullptr, -1, {"Z", "B", "C"}},
      {"remove 0", false, 0, nullptr, -1, {"Z", "B", "C"}},
      {"remove the last", false, 3, nullptr, 0, {"Z", "B"}},
  };
  for (const Step& s : steps) {
    int r = s.insert ? dvdvInsertTitle(ctx.get(), s.n, wide(s.name).c_str()) : dvdvRemoveTitle(ctx.get(), s.n);
    EXPECT_EQ(r, s.result) << s.what;
    ASSERT_EQ(ctx->titleCount, s.names.size()) << s.what;
    for (size_t i = 0; i < s.names.size(); ++i) EXPECT_EQ(titleName(static_cast<int>(i) + 1), s.names[i]) << s.what;
  }
  // An inserted record keeps the other fields of the record that was in its place.
  ctx->titles[1].lengthFrames = 111;
  ctx->titles[2].lengthFrames = 222;
  ASSERT_EQ(dvdvInsertTitle(ctx.get(), 1, u"N"), 0);
  EXPECT_EQ(titleName(1), "N");
  EXPECT_EQ(ctx->titles[1].lengthFrames, 111u);
  EXPECT_EQ(ctx->titles[2].lengthFrames, 111u);
  EXPECT_EQ(ctx->titles[3].lengthFrames, 222u);
  ASSERT_EQ(dvdvRemoveTitle(ctx.get(), 1), 0);
  // The buttons follow the title count.
  EXPECT_EQ(ctx->titleButtons[0].xStart, 199u);
  EXPECT_EQ(ctx->titleButtons[1].xStart, 385u);
}

TEST_F(DvdContextTest, InsertOnAFullDiscAndTheLastRecord) {
  for (int i = 1; i <= 99; ++i) ASSERT_EQ(dvdvInsertTitle(ctx.get(), i, wide("T" + std::to_string(i)).c_str()), 0);
  EXPECT_EQ(dvdvInsertTitle(ctx.get(), 1, u"over"), -1);
  EXPECT_EQ(dvdvInsertTitle(ctx.get(), 100, u"over"), -1);
  // Removing leaves record 99 as it was.
  ASSERT_EQ(dvdvRemoveTitle(ctx.get(), 1), 0);
  EXPECT_EQ(titleName(1), "T2");
  EXPECT_EQ(titleName(98), "T99");
  EXPECT_EQ(titleName(99), "T99");
  // Inserting loses the old record 99.
  ASSERT_EQ(dvdvInsertTitle(ctx.get(), 1, u"new"), 0);
  EXPECT_EQ(titleName(1), "new");
  EXPECT_EQ(titleName(99), "T99");
  EXPECT_EQ(ctx->titleCount, 99u);
}

TEST_F(DvdContextTest, NamesLongerThanTheirFieldsAreRefused) {
  std::u16string longest(127, u'n'), tooLong(128, u'n');
  EXPECT_EQ(dvdvSetDiscName(ctx.get(), longest.c_str()), 0);
  EXPECT_EQ(xcslen(ctx->discName), 127u);
  EXPECT_EQ(dvdvSetDiscName(ctx.get(), tooLong.c_str()), -1);
  EXPECT_EQ(xcslen(ctx->discName), 127u);
  EXPECT_EQ(dvdvSetTitleName(ctx.get(), 5, longest.c_str()), 0);
  EXPECT_EQ(dvdvSetTitleName(ctx.get(), 5, tooLong.c_str()), -1);
  EXPECT_EQ(dvdvSetTitleName(ctx.get(), 0, u"x"), -1);
  EXPECT_EQ(dvdvSetTitleName(ctx.get(), 100, u"x"), -1);
  EXPECT_EQ(dvdvInsertTitle(ctx.get(), 1, tooLong.c_str()), -1);
  EXPECT_EQ(ctx->titleCount, 0u);
  EXPECT_EQ(dvdvSetDiscName(ctx.get(), nullptr), -1);
}

TEST_F(DvdContextTest, ChaptersRoundUpToWholeGops) {
  struct Case {
    uint32_t mode;  // video mode
    std::vector<uint32_t> frames;
    std::vector<uint32_t> stored;  // entries 1..
  } cases[] = {
      {0, {13}, {24}},
      {0, {24, 24}, {24, 24}},
      {0, {0}, {0}},
      {0, {100, 1, 50}, {12, 60, 108}},
      {1, {1, 15, 16}, {15, 15, 30}},
      {0, {4294967293u}, {}},  // would round past the empty mark
  };
  for (const Case& c : cases) {
    dvdvSetVideoMode(ctx.get(), c.mode);
    dvdvResetChapters(ctx.get());
    for (uint32_t f : c.frames) dvdvAddChapter(ctx.get(), f);
    EXPECT_EQ(ctx->chapterCount, 1 + c.stored.size());
    for (size_t i = 0; i < c.stored.size(); ++i) EXPECT_EQ(ctx->chapters[i + 1], c.stored[i]) << i;
    EXPECT_EQ(ctx->chapters[c.stored.size() + 1], DVD_CHAPTER_EMPTY);
  }
  dvdvSetVideoMode(ctx.get(), 0);
  dvdvResetChapters(ctx.get());
  for (int i = 0; i < 99; ++i) ASSERT_EQ(dvdvAddChapter(ctx.get(), static_cast<uint32_t>(i * 12)), 0);
  EXPECT_EQ(dvdvAddChapter(ctx.get(), 5000), -1) << "all 99 entries in use";
  EXPECT_EQ(ctx->chapterCount, 100u);
  ctx->menuPageCount = 3;
  dvdvResetChapters(ctx.get());
  EXPECT_EQ(ctx->chapterCount, 1u);
  EXPECT_EQ(ctx->menuPageCount, 0u);
  EXPECT_EQ(ctx->chapters[99], DVD_CHAPTER_EMPTY);
}

TEST_F(DvdContextTest, VideoModes) {
  struct Case {
    uint32_t mode;
    uint32_t standard, aspect, fps, gop, duration, rate, angle2, film;
  } cases[] = {
      {1, 1, 0, 30, 15, 3003, 2997, 30, 0},   {0, 0, 0, 25, 12, 3600, 2500, 24, 0},
      {5, 1, 1, 30, 15, 3003, 2997, 30, 0},   {0x88, 0, 2, 25, 12, 3600, 2500, 24, 0x80},
      {3, 0, 0, 25, 12, 3600, 2500, 24, 0},   {0x0C, 0, 0, 25, 12, 3600, 2500, 24, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dvdvSetVideoMode(ctx.get(), c.mode), 0);
    const DvdVideoMode& m = ctx->videoMode;
    EXPECT_EQ(m.standard, c.standard) << c.mode;
    EXPECT_EQ(m.aspect, c.aspect) << c.mode;
    EXPECT_EQ(m.framesPerSecond, c.fps) << c.mode;
    EXPECT_EQ(m.gopLength, c.gop) << c.mode;
    EXPECT_EQ(m.frameDuration, c.duration) << c.mode;
    EXPECT_EQ(m.frameRate100, c.rate) << c.mode;
    EXPECT_EQ(m.divisor, 100u);
    EXPECT_EQ(ctx->angleWord2, c.angle2) << c.mode;
    EXPECT_EQ(ctx->film, c.film) << c.mode;
  }
  // Without a context only the library-wide default changes, and only 1 means NTSC.
  EXPECT_EQ(dvdvSetVideoMode(nullptr, 1), 0);
  EXPECT_EQ(dvdDefaultStandard().ntsc, 1u);
  EXPECT_EQ(dvdDefaultStandard().framesPerSecond, 30u);
  EXPECT_EQ(dvdDefaultStandard().gopLength, 15u);
  dvdvSetVideoMode(nullptr, 5);
  EXPECT_EQ(dvdDefaultStandard().ntsc, 0u);
  EXPECT_EQ(dvdDefaultStandard().gopLength, 12u);
  dvdvSetVideoMode(nullptr, 1);
  dvdResetLibraryState();
  EXPECT_EQ(dvdDefaultStandard().ntsc, 0u);

  dvdvSetAudioMode(ctx.get(), 7);
  EXPECT_EQ(ctx->audioMode, 1u);
  dvdvSetAudioMode(ctx.get(), 0);
  EXPECT_EQ(ctx->audioMode, 0u);
  dvdvSetTitleDimension(ctx.get(), 352, 288);
  EXPECT_EQ(ctx->titleWidth, 352u);
  EXPECT_EQ(ctx->titleHeight, 288u);
}

TEST_F(DvdContextTest, CustomDiscAndVolumeSize) {
  std::memcpy(ctx->providerId, "ANOTHER AUTHORING PROGRAM", 26);
  EXPECT_EQ(dvdvIsCustomDVD(ctx.get()), 1);
  ctx->volumeSize = 4242;
  EXPECT_EQ(dvdvGetVolumeSize(ctx.get()), 4242u);
}

class DvdPathTest : public DvdContextTest {
 protected:
  void SetUp() override {
    DvdContextTest::SetUp();
    root = fs::temp_directory_path() / ("dvdclean_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "image");
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "keep.txt") << "keep";
  }
  void TearDown() override {
    fs::remove_all(root);
    DvdContextTest::TearDown();
  }
  fs::path root;
};

TEST_F(DvdPathTest, CleanPathRemovesLinksWithoutFollowingThem) {
  fs::path image = root / "image";
  fs::create_directories(image / "VIDEO_TS" / "deep" / "deeper");
  std::ofstream(image / "VIDEO_TS" / "VTS_01_1.VOB") << "x";
  std::ofstream(image / "VIDEO_TS" / "deep" / "deeper" / "f") << "x";
  std::ofstream(image / "top.img") << "x";
  fs::create_directory_symlink(root / "outside", image / "link_to_dir");
  fs::create_symlink(root / "outside" / "keep.txt", image / "VIDEO_TS" / "link_to_file");
  fs::create_symlink(root / "nowhere", image / "dangling");

  EXPECT_EQ(dvdvCleanPath(image.c_str()), 0);
  EXPECT_TRUE(fs::exists(image)) << "the directory itself stays";
  EXPECT_TRUE(fs::is_empty(image));
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt")) << "nothing reached through a link";

  // A path that is itself a link to a directory is not walked.
  fs::create_directory_symlink(root / "outside", root / "linked_image");
  EXPECT_EQ(dvdvCleanPath((root / "linked_image").c_str()), 0);
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));

  EXPECT_EQ(dvdvCleanPath((root / "missing").c_str()), 0) << "not a directory: left alone";
  EXPECT_EQ(dvdvCleanPath(""), -1);
  EXPECT_EQ(dvdvCleanPath("/"), -1);
  EXPECT_EQ(dvdvCleanPath("//"), -1);
  EXPECT_EQ(dvdvCleanPath(nullptr), -1);
}

// The user's home and the working directory moved into the test's own tree,
// so that a clean that wrongly reaches a folder above them only costs the
// tree's canary files.
class DvdProtectedPathTest : public DvdPathTest {
 protected:
  void SetUp() override {
    DvdPathTest::SetUp();
    const char* home = std::getenv("HOME");
    hadHome = home != nullptr;
    if (hadHome) oldHome = home;
    oldCwd = fs::current_path();
    fs::create_directories(root / "homes" / "ann" / "notes");
    fs::create_directories(root / "jobs" / "run");
    std::ofstream(root / "homes" / "ann" / "notes" / "canary") << "home";
    std::ofstream(root / "jobs" / "run" / "canary") << "cwd";
    std::ofstream(root / "canary") << "top";
    setenv("HOME", (root / "homes" / "ann").c_str(), 1);
    fs::current_path(root / "jobs" / "run");
  }
  void TearDown() override {
    fs::current_path(oldCwd);
    if (hadHome)
      setenv("HOME", oldHome.c_str(), 1);
    else
      unsetenv("HOME");
    DvdPathTest::TearDown();
  }
  bool canariesWhole() const {
    return fs::exists(root / "homes" / "ann" / "notes" / "canary") && fs::exists(root / "jobs" / "run" / "canary") &&
           fs::exists(root / "canary") && fs::exists(root / "outside" / "keep.txt");
  }
  bool hadHome = false;
  std::string oldHome;
  fs::path oldCwd;
};

TEST_F(DvdProtectedPathTest, FoldersHoldingTheHomeOrTheWorkingDirectoryAreNeverEmptied) {
  const std::string r = root.string();
  // Every spelling resolves to the home, the working directory or a folder
  // above them; each must be refused before anything is removed.
  const std::string refused[] = {
      r + "/homes/ann",      r + "/homes",        r + "/homes/ann/notes/..", r + "/image/../homes/./",
      r + "/jobs/run",       r + "/jobs",         "..",                    "../..",
      ".",                   r,                   r + "/outside/..",
  };
  for (const std::string& path : refused) {
    ASSERT_EQ(dvdvCleanPath(path.c_str()), -1) << path;
    ASSERT_TRUE(canariesWhole()) << path;
  }
  // A link whose target is such a folder is refused as well.
  fs::create_directory_symlink(root / "homes", root / "image" / "to_homes");
  ASSERT_EQ(dvdvCleanPath((root / "image" / "to_homes").c_str()), -1);
  ASSERT_TRUE(canariesWhole());
  // The root, however it is spelled.
  for (const char* path : {"/", "//", "/.", "/..", "/tmp/..", "/usr/../."}) {
    EXPECT_EQ(dvdvCleanPath(path), -1) << path;
    EXPECT_NE(errno, 0);
  }
  // A folder beside them is still emptied.
  std::ofstream(root / "image" / "old.vob") << "x";
  EXPECT_EQ(dvdvCleanPath((root / "homes" / ".." / "image").c_str()), 0);
  EXPECT_FALSE(fs::exists(root / "image" / "old.vob"));
  EXPECT_FALSE(fs::exists(root / "image" / "to_homes"));
  EXPECT_TRUE(canariesWhole());
}

TEST_F(DvdProtectedPathTest, AnImagePathAboveTheHomeIsRefusedWhenSetAndWhenCleaned) {
  ASSERT_EQ(dvdvSetImagePath(ctx.get(), (root / "image").c_str()), 0);
  for (const fs::path& path : {root / "homes", root / "homes" / "ann" / "notes" / ".." / "..", root / "jobs" / ".."}) {
    EXPECT_EQ(dvdvSetImagePath(ctx.get(), path.c_str()), -1) << path;
    EXPECT_EQ(fs::path(dvdLibraryImagePath()), root / "image") << "nothing is changed";
    EXPECT_EQ(fs::path(ctx->imagePath), root / "image");
  }
  // A path that names nothing yet is taken; once it comes to resolve to a
  // folder above the home, the clean refuses it and makes no disc folders.
  const fs::path later = root / "later" / "x" / ".." / "..";
  ASSERT_EQ(dvdvSetImagePath(ctx.get(), later.c_str()), 0);
  fs::create_directories(root / "later" / "x");
  EXPECT_EQ(dvdvCleanDVD(ctx.get()), -1);
  EXPECT_TRUE(canariesWhole());
  EXPECT_FALSE(fs::exists(root / "VIDEO_TS"));
  EXPECT_EQ(ctx->titleCount, 0u) << "the model is reset all the same";
}

TEST_F(DvdPathTest, CleanDvdResetsTheModelAndMakesTheFolders) {
  fs::path image = root / "image";
  std::ofstream(image / "old.vob") << "x";
  ASSERT_EQ(dvdvSetImagePath(ctx.get(), image.c_str()), 0);
  EXPECT_STREQ(dvdLibraryImagePath(), image.c_str());
  EXPECT_STREQ(ctx->imagePath, image.c_str());
  dvdvInsertTitle(ctx.get(), 1, u"A");
  dvdvSetDiscAttr(ctx.get(), DVDV_DISC_INTERFACE_LEVEL, 4);
  DvdSpImage sp{nullptr, 0, 0};
  dvdvSetTitleMenuSPImage(ctx.get(), &sp);
  ctx->titleMenuVobuMap = static_cast<uint8_t*>(std::malloc(16));

  EXPECT_EQ(dvdvCleanDVD(ctx.get()), 0);
  EXPECT_EQ(ctx->titleCount, 0u);
  EXPECT_EQ(ctx->interfaceLevel, 0u);
  EXPECT_EQ(ctx->titleMenuSpImage, nullptr);
  EXPECT_EQ(ctx->titleMenuVobuMap, nullptr);
  EXPECT_STREQ(ctx->imagePath, "") << "the context's copy is cleared";
  EXPECT_STREQ(dvdLibraryImagePath(), image.c_str()) << "the library-wide path stays";
  EXPECT_EQ(dvdvIsCustomDVD(ctx.get()), 0);
  EXPECT_FALSE(fs::exists(image / "old.vob"));
  EXPECT_TRUE(fs::is_directory(image / "AUDIO_TS"));
  EXPECT_TRUE(fs::is_directory(image / "VIDEO_TS"));
}

TEST_F(DvdContextTest, ImagePathsLongerThanTheirFieldsAreRefused) {
  EXPECT_STREQ(dvdLibraryImagePath(), "/programs/burnova/data");
  std::string longest(127, 'p'), tooLong(128, 'p');
  EXPECT_EQ(dvdvSetImagePath(ctx.get(), longest.c_str()), 0);
  EXPECT_EQ(std::string(dvdLibraryImagePath()), longest);
  EXPECT_EQ(dvdvSetImagePath(ctx.get(), tooLong.c_str()), -1);
  EXPECT_EQ(std::string(dvdLibraryImagePath()), longest);
  EXPECT_EQ(std::string(ctx->imagePath), longest);
  EXPECT_EQ(dvdvSetImagePath(nullptr, "/x"), 0) << "a null context sets the library-wide path only";
  EXPECT_STREQ(dvdLibraryImagePath(), "/x");
  EXPECT_EQ(dvdvSetImagePath(ctx.get(), nullptr), -1);
  dvdResetLibraryState();
  EXPECT_STREQ(dvdLibraryImagePath(), "/programs/burnova/data");
}

TEST_F(DvdContextTest, DeleteReleasesWhatTheContextOwns) {
  // Run under the address sanitizer this shows every owned block released.
  ctx->titleMenuStillData = static_cast<uint8_t*>(std::malloc(100));
  ctx->titleMenuStillSize = 100;
  ctx->titleMenuVobuMap = static_cast<uint8_t*>(std::malloc(100));
  ctx->menuVobuMap = static_cast<uint8_t*>(std::malloc(100));
  ctx->pageSubPictures[3] = static_cast<uint8_t*>(std::malloc(100));
  ctx->pageBackgrounds[24] = menuStillNew();
  ctx->pageBackgrounds[24]->data = static_cast<uint8_t*>(std::malloc(100));
  ctx.reset();
}

}  // namespace
