// A whole disc made through the API (title sets, then the video manager) and
// played the way a player does: libdvdread parses every IFO without a
// complaint, lsdvd reports the model, libdvdnav walks the menus and titles,
// and the title menu's sub-picture decodes to the button frames.
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <dvdread/dvd_udf.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "scratch.h"
#include "chaptermenu.h"
#include "dvdnav_player.h"
#include "createvts.h"
#include "menu_display_ratio.h"

namespace fs = std::filesystem;

namespace {

std::string g_root, g_disc;
bool g_made = false;
constexpr int kTitles = 2;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

class DiscTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_root = scratchFolder("qndisc");
    g_disc = g_root + "/disc";
    const std::string video = g_root + "/title.m2v", audio = g_root + "/title.pcm";
    if (!run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 96 -c:v mpeg2video -g 12 -bf 0 "
             "-sc_threshold 1000000000 -b:v 3M -f mpeg2video " + video) ||
        !run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -ac 2 -f s16le " + audio))
      return;
    disc = dvdvNewDVD();
    if (disc == nullptr || dvdvSetImagePath(disc, g_disc.c_str()) != 0) return;
    fs::create_directories(g_disc);
    dvdvCleanDVD(disc);
    dvdvSetVideoMode(disc, 0);
    dvdvSetAudioMode(disc, 0);
    dvdvSetTitleDimension(disc, 720, 576);
    for (int t = 1; t <= kTitles; ++t) dvdvInsertTitle(disc, t, u"Title");
    dvdvSetDiscAttr(disc, DVDV_DISC_INTERFACE_LEVEL, 1);
    dvdvAddChapter(disc, 48);
    for (int v = 1; v <= kTitles; ++v)
      if (dvdvCreateVTS(disc, video.c_str(), audio.c_str(), g_disc.c_str(), v, nullptr) != 0) return;
    g_made = dvdvCreateVMG(disc, g_disc.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    dvdvDeleteDVD(disc);
    disc = nullptr;
    fs::remove_all(g_root);
    dvdResetLibraryState();
  }
  void SetUp() override {
    if (!g_made) FAIL() << "the disc could not be made";
  }
  static DvdContext* disc;
};
DvdContext* DiscTest::disc = nullptr;

TEST_F(DiscTest, LibdvdreadParsesEveryIfo) {
  std::string log;
  dvd_logger_cb cb{collectReaderLog};
  dvd_reader_t* dvd = DVDOpen2(&log, &cb, g_disc.c_str());
  ASSERT_NE(dvd, nullptr);
  for (int v = 0; v <= kTitles; ++v) {
    ifo_handle_t* ifo = ifoOpen(dvd, v);
    EXPECT_NE(ifo, nullptr) << v;
    if (ifo) ifoClose(ifo);
  }
  DVDClose(dvd);
  EXPECT_EQ(log.find("CHECK"), std::string::npos) << log;
  EXPECT_EQ(readFile(g_disc + "/VIDEO_TS/VIDEO_TS.IFO"), readFile(g_disc + "/VIDEO_TS/VIDEO_TS.BUP"));
  EXPECT_EQ(menuAspectMismatches(g_disc), "");
}

// Each kind of menu picture (the title menu's still, chapter-menu pages, the
// still template menu) carries the aspect its IFO declares, 4:3 or 16:9.
TEST_F(DiscTest, MenuPicturesCarryTheAspectTheirIfoDeclares) {
  struct Case {
    const char* name;
    uint32_t videoMode;   // 4: a wide title
    uint32_t menuAspect;  // of the title menu and the chapter-menu pages: 4 or 8 wide
    bool angleBlock;      // title set 2 an angle block behind the template menu
    std::vector<std::string> declared;  // VIDEO_TS.VOB, VTS_01_0.VOB, VTS_02_0.VOB
  } cases[] = {
      {"4:3", 0, 0, false, {"4:3", "4:3", "4:3"}},
      {"wide menus", 0, 4, false, {"16:9", "16:9", "4:3"}},
      {"wide angle block", 4, 0, true, {"4:3", "4:3", "16:9"}},
  };
  std::vector<uint32_t> grey(720 * 576, 0xFF808080u);
  DvdImage background{grey.data(), 720, 576};
  const std::string video = g_root + "/title.m2v";
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = g_root + "/aspect" + std::to_string(++n);
    fs::create_directories(folder);
    ContextPtr ctx = newContext();
    ASSERT_EQ(dvdvSetImagePath(ctx.get(), folder.c_str()), 0);
    dvdvCleanDVD(ctx.get());
    dvdvSetVideoMode(ctx.get(), c.videoMode);
    dvdvSetTitleDimension(ctx.get(), 720, 576);
    for (int t = 1; t <= 2; ++t) dvdvInsertTitle(ctx.get(), t, u"Title");
    dvdvSetDiscAttr(ctx.get(), DVDV_DISC_INTERFACE_LEVEL, 1);
    dvdvSetDiscAttr(ctx.get(), DVDV_DISC_MENU_ASPECT, c.menuAspect);
    dvdvSetTitleAttr(ctx.get(), 0, DVDV_PAGE_MENU_ASPECT, c.menuAspect);
    dvdvAddChapter(ctx.get(), 48);
    ASSERT_EQ(dvdvSetTitleAttr(ctx.get(), 0, DVDV_PAGE_BACKGROUND, reinterpret_cast<uintptr_t>(&background)), 0);
    ASSERT_EQ(dvdvCreateVTS(ctx.get(), video.c_str(), nullptr, folder.c_str(), 1, nullptr), 0) << c.name;
    dvdvSetTitleAttr(ctx.get(), 0, DVDV_PAGE_BACKGROUND, 0);
    dvdvResetChapters(ctx.get());
    if (c.angleBlock) {
      dvdvSetDiscAttr(ctx.get(), DVDV_DISC_ANGLE_WORD1, 2);
      ASSERT_EQ(dvdvCreateAngleVTS(ctx.get(), video.c_str(), nullptr, folder.c_str(), 2, nullptr), 0) << c.name;
    } else {
      ASSERT_EQ(dvdvCreateVTS(ctx.get(), video.c_str(), nullptr, folder.c_str(), 2, nullptr), 0) << c.name;
    }
    ASSERT_EQ(dvdvCreateVMG(ctx.get(), folder.c_str()), 0) << c.name;
    std::vector<std::string> declared, coded;
    for (const MenuAspect& m : menuAspects(folder)) {
      declared.push_back(m.declared);
      coded.push_back(m.coded);
    }
    EXPECT_EQ(declared, c.declared) << c.name;
    EXPECT_EQ(coded, c.declared) << c.name;
  }
  // The suite's own disc is the library's image again.
  dvdvSetImagePath(disc, g_disc.c_str());
}

TEST_F(DiscTest, LsdvdReportsTheModel) {
  const std::string out = g_root + "/lsdvd.py";
  ASSERT_EQ(std::system(("lsdvd -x -Oy " + g_disc + " > " + out + " 2>/dev/null").c_str()), 0);
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (source == nullptr || std::getenv("QN_PYTHON") == nullptr) GTEST_SKIP() << "run through ctest";
  const std::string script = std::string(source) + "/tests/dvd/vmg/lsdvd_check.py";
  // Two titles of 96 PAL frames, two chapters and cells each, one LPCM stream.
  EXPECT_TRUE(std::system(("\"$QN_PYTHON\" " + script + " " + out + " 2 3.840 2 2 lpcm").c_str()) == 0);
}


void playEveryTitle(const DvdContext* disc, const std::string& source) {
  for (int k = 1; k <= kTitles; ++k) {
    Player player(source);
    ASSERT_NE(player.nav, nullptr);
    ASSERT_TRUE(player.untilStill()) << "first play never reached a still menu";
    EXPECT_TRUE(dvdnav_is_domain_vmgm(player.nav));
    EXPECT_EQ(player.stillLength, 0xFF);
    pci_t* pci = dvdnav_get_current_nav_pci(player.nav);
    ASSERT_NE(pci, nullptr);
    ASSERT_EQ(pci->hli.hl_gi.btn_ns, kTitles);
    for (int b = 0; b < kTitles; ++b) {
      const btni_t& button = pci->hli.btnit[b];
      const TitleMenuButton& slot = disc->titleButtons[b];
      EXPECT_EQ(button.x_start, slot.xStart) << b;
      EXPECT_EQ(button.x_end, slot.xEnd + 1) << b;
      EXPECT_EQ(button.y_start, slot.yStart) << b;
      EXPECT_EQ(button.y_end, slot.yEnd) << b;
    }
    ASSERT_EQ(dvdnav_button_select(player.nav, pci, k), DVDNAV_STATUS_OK);
    ASSERT_EQ(dvdnav_button_activate(player.nav, pci), DVDNAV_STATUS_OK);
    ASSERT_TRUE(player.untilTitle()) << k;
    EXPECT_EQ(player.title(), k);
    EXPECT_EQ(player.part(), 1);
    // The end of the title leads back to a still menu.
    ASSERT_TRUE(player.untilStill()) << k;
    EXPECT_FALSE(dvdnav_is_domain_vts(player.nav));
    // The NAV packs on the way satisfied the reader's checks.
    EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
  }
}

TEST_F(DiscTest, NavigationAsAPlayerDoes) { playEveryTitle(disc, g_disc); }

// The title sets have no chapter menu: the Menu key during a title leads
// back to the title menu, whose buttons still work.
TEST_F(DiscTest, MenuKeyDuringATitleLeadsToTheTitleMenu) {
  for (int k = 1; k <= kTitles; ++k) {
    Player player(g_disc);
    ASSERT_NE(player.nav, nullptr);
    ASSERT_TRUE(player.untilStill());
    ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, dvdnav_get_current_nav_pci(player.nav), k),
              DVDNAV_STATUS_OK);
    ASSERT_TRUE(player.untilTitle()) << k;
    pci_t* pci = player.menuKeyInTitle();
    ASSERT_NE(pci, nullptr) << k;
    EXPECT_TRUE(dvdnav_is_domain_vmgm(player.nav)) << k;
    ASSERT_EQ(pci->hli.hl_gi.btn_ns, kTitles);
    ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, k), DVDNAV_STATUS_OK);
    ASSERT_TRUE(player.untilTitle()) << k;
    EXPECT_EQ(player.title(), k);
    EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
  }
}

// Intro mode 2 starts in the title menu; auto-play 1 plays every title in
// turn from there and then waits in the menu.
TEST_F(DiscTest, AutoPlayPlaysEveryTitleThenWaits) {
  const std::string folder = g_root + "/autoplay";
  fs::remove_all(folder);
  fs::copy(g_disc, folder, fs::copy_options::recursive);
  disc->introMode = 2;
  disc->autoPlay = 1;
  const int made = dvdvCreateVMG(disc, folder.c_str());
  disc->introMode = 0;
  disc->autoPlay = 0;
  ASSERT_EQ(made, 0);
  Player player(folder);
  ASSERT_NE(player.nav, nullptr);
  EXPECT_EQ(player.titlesUntilMenuStill(), std::vector<int>({1, 2}));
  EXPECT_TRUE(dvdnav_is_domain_vmgm(player.nav));
  EXPECT_EQ(player.stillLength, 0xFF);
}

// Interface level 2: eighteen host-placed buttons; button 11 names title 2
// through its target word, and a missing button 5 stays out of the PCI.
TEST_F(DiscTest, EighteenButtonLevel) {
  const std::string folder = g_root + "/level2";
  fs::remove_all(folder);
  fs::copy(g_disc, folder, fs::copy_options::recursive);
  TitleMenuButton saved[DVD_TITLE_BUTTON_SLOTS];
  std::memcpy(saved, disc->titleButtons, sizeof saved);
  for (uint32_t b = 0; b < 18; ++b) {
    TitleMenuButton& slot = disc->titleButtons[b];
    slot = TitleMenuButton{};
    slot.present = b != 4;
    slot.xStart = 60 + 100 * (b % 6);
    slot.xEnd = slot.xStart + 80;
    slot.yStart = 80 + 150 * (b / 6);
    slot.yEnd = slot.yStart + 100;
  }
  disc->titleButtons[10].target = 2 << 8;
  disc->interfaceLevel = 2;
  const int made = dvdvCreateVMG(disc, folder.c_str());
  disc->interfaceLevel = 1;
  ASSERT_EQ(made, 0);
  std::vector<TitleMenuButton> slots(disc->titleButtons, disc->titleButtons + 18);
  std::memcpy(disc->titleButtons, saved, sizeof saved);

  struct Case {
    int button, title;
  } cases[] = {{1, 1}, {2, 2}, {11, 2}, {12, 1}};
  for (const Case& c : cases) {
    Player player(folder);
    ASSERT_NE(player.nav, nullptr);
    ASSERT_TRUE(player.untilStill());
    if (!dvdnav_is_domain_vmgm(player.nav)) {
      // Should the start chain stop in the first title set's menu, the menu key leads on.
      ASSERT_EQ(dvdnav_menu_call(player.nav, DVD_MENU_Escape), DVDNAV_STATUS_OK);
      ASSERT_TRUE(player.untilStill());
    }
    ASSERT_TRUE(dvdnav_is_domain_vmgm(player.nav));
    pci_t* pci = dvdnav_get_current_nav_pci(player.nav);
    ASSERT_EQ(pci->hli.hl_gi.btn_ns, 18);
    EXPECT_EQ(pci->hli.btnit[4].x_start, 0u);
    EXPECT_EQ(pci->hli.btnit[c.button - 1].x_start, slots[static_cast<size_t>(c.button - 1)].xStart);
    EXPECT_EQ(pci->hli.btnit[c.button - 1].y_end, slots[static_cast<size_t>(c.button - 1)].yEnd);
    ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, c.button), DVDNAV_STATUS_OK);
    ASSERT_TRUE(player.untilTitle()) << c.button;
    EXPECT_EQ(player.title(), c.title) << c.button;
  }
}

// The burner's image: the file-system sectors, then every file at the sector
// the image's UDF gives it, up to the volume size; played through libdvdnav's
// own UDF reader.
TEST_F(DiscTest, NavigationOnTheAssembledImage) {
  ASSERT_EQ(dvdvMakeUDFImage(disc, "udffs_dvd.img"), 0);
  const uint32_t volume = dvdvGetVolumeSize(disc);
  const std::string fsImage = g_disc + "/udffs_dvd.img", full = g_root + "/disc.iso";
  std::vector<uint8_t> image = readFile(fsImage);
  image.resize(size_t{volume} * 2048, 0);
  dvd_reader_t* reader = DVDOpen(fsImage.c_str());
  ASSERT_NE(reader, nullptr);
  int placed = 0;
  for (const auto& entry : fs::directory_iterator(g_disc + "/VIDEO_TS")) {
    const std::string name = "/VIDEO_TS/" + entry.path().filename().string();
    uint32_t size = 0;
    const uint32_t sector = UDFFindFile(reader, name.c_str(), &size);
    ASSERT_NE(sector, 0u) << name;
    std::vector<uint8_t> content = readFile(entry.path().string());
    ASSERT_EQ(size, content.size()) << name;
    ASSERT_LE(size_t{sector} * 2048 + content.size(), image.size()) << name;
    std::copy(content.begin(), content.end(), image.begin() + static_cast<std::ptrdiff_t>(size_t{sector} * 2048));
    ++placed;
  }
  DVDClose(reader);
  EXPECT_EQ(placed, 3 + 4 * kTitles);
  std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  playEveryTitle(disc, full);
  // The re-read of the finished disc reports the image's volume.
  ContextPtr fresh = newContext();
  ASSERT_EQ(dvdvReloadDiscInfo(fresh.get()), 0);
  EXPECT_EQ(dvdvGetVolumeSize(fresh.get()), volume);
  ASSERT_EQ(fresh->titleCount, static_cast<uint32_t>(kTitles));
  EXPECT_EQ(fresh->titles[2].lengthFrames, 96u);
  EXPECT_EQ(fresh->titles[2].chapterCount, 2u);
}

// libdvdread reports the faults of a NAV packet on the standard streams only.
std::string outputOf(const std::function<void()>& action) {
  const std::string path = g_root + "/output.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  int file = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  dup2(file, 1);
  dup2(file, 2);
  action();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(file);
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(DiscTest, TitleMenuSubPictureDecodesToTheButtonFrames) {
  std::vector<uint8_t> vob = readFile(g_disc + "/VIDEO_TS/VIDEO_TS.VOB");
  pci_t pci{};
  dsi_t dsi{};
  const std::string complaints = outputOf([&] {
    navRead_PCI(&pci, vob.data() + 0x2D);
    navRead_DSI(&dsi, vob.data() + 0x407);
  });
  EXPECT_EQ(complaints.find("CHECK"), std::string::npos) << complaints;
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, kTitles);
  EXPECT_EQ(dsi.dsi_gi.vobu_ea, vob.size() / 2048 - 1);
  ASSERT_GE(vob.size(), 2048u * 2);
  ASSERT_EQ(vob.size() % 2048, 0u);
  std::vector<uint8_t> unit;
  for (size_t at = 0; at < vob.size(); at += 2048) {
    const uint8_t* p = vob.data() + at;
    ASSERT_EQ(be16(p + 0) << 16 | be16(p + 2), 0x1BAu) << at;
    if (p[17] != 0xBD) continue;
    const uint32_t length = be16(p + 18);
    const uint32_t payload = 14 + 9 + p[22];
    ASSERT_EQ(p[payload], 0x20);
    unit.insert(unit.end(), p + payload + 1, p + 20 + length);
  }
  ASSERT_FALSE(unit.empty());
  ASSERT_EQ(be16(unit.data()), unit.size());
  DecodedSpu spu = decodeSpu(unit.data(), unit.size());
  ASSERT_TRUE(spu.ok);
  // The 704-pixel overlay starts at picture column 8; every title button has
  // its frame of colour 3 along its top edge and nothing inside.
  ASSERT_EQ(spu.width, 704);
  for (int b = 0; b < kTitles; ++b) {
    const TitleMenuButton& slot = disc->titleButtons[b];
    const int x = static_cast<int>(slot.xStart) - 8 + 4, y = static_cast<int>(slot.yStart) - 2;
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    EXPECT_EQ(spu.indices[static_cast<size_t>(y) * spu.width + x], 3) << b;
    EXPECT_NE(spu.indices[static_cast<size_t>(y + 20) * spu.width + x + 20], 3) << b;
  }
}

}  // namespace

namespace {

// One title of eight chapters whose title-menu button leads to a chapter menu
// of two pages. The title set's menu is written by the chapter-menu writer
// and handed to the title-set step as a ready menu, as the production step's
// page-menu branch does.
class ChapterDiscTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = scratchFolder("qnchapdisc");
    folder = root + "/disc";
    const std::string video = root + "/title.m2v";
    if (!run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 96 -c:v mpeg2video -g 12 -bf 0 "
             "-sc_threshold 1000000000 -b:v 3M -f mpeg2video " + video))
      return;
    ctx = dvdvNewDVD();
    fs::create_directories(folder);
    if (ctx == nullptr || dvdvSetImagePath(ctx, folder.c_str()) != 0 || dvdvCleanDVD(ctx) != 0) return;
    dvdvSetVideoMode(ctx, 0);
    dvdvSetTitleDimension(ctx, 720, 576);
    dvdvInsertTitle(ctx, 1, u"Chapters");
    dvdvSetDiscAttr(ctx, DVDV_DISC_INTERFACE_LEVEL, 1);
    dvdvSetDiscAttr(ctx, DVDV_DISC_MENU_TARGETS, 1);
    for (uint32_t c = 1; c < 8; ++c) dvdvAddChapter(ctx, 12 * c);
    ctx->chaptersPerPage = 6;
    for (int k = 0; k < 6; ++k) {
      MenuButton& b = ctx->chapterButtons[k];
      b.xStart = 128 + 180 * static_cast<uint32_t>(k % 3);
      b.xEnd = b.xStart + 135;
      b.yStart = 120 + 200 * static_cast<uint32_t>(k / 3);
      b.yEnd = b.yStart + 100;
    }
    std::vector<uint32_t> grey(720 * 576, 0xFF808080u);
    DvdImage background{grey.data(), 720, 576};
    for (uint32_t p = 0; p < 2; ++p)
      if (dvdvSetTitleAttr(ctx, 0, DVDV_PAGE_BACKGROUND + p, reinterpret_cast<uintptr_t>(&background)) != 0) return;
    // The title-set step writes the chapter-menu pages itself.
    if (dvdvCreateVTS(ctx, video.c_str(), nullptr, folder.c_str(), 1, nullptr) != 0) return;
    made = dvdvCreateVMG(ctx, folder.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    dvdvDeleteDVD(ctx);
    fs::remove_all(root);
    dvdResetLibraryState();
  }
  void SetUp() override {
    if (!made) FAIL() << "the disc could not be made";
  }
  static std::string root, folder;
  static DvdContext* ctx;
  static bool made;
};
std::string ChapterDiscTest::root, ChapterDiscTest::folder;
DvdContext* ChapterDiscTest::ctx = nullptr;
bool ChapterDiscTest::made = false;

// First play enters title 1's chain of the title menu, which leads to the
// chapter menu the title's menu target asks for; from the title menu its
// button does the same.
bool toChapterMenu(Player& player) {
  if (!player.untilStill()) return false;
  if (dvdnav_is_domain_vmgm(player.nav)) {
    pci_t* pci = dvdnav_get_current_nav_pci(player.nav);
    if (dvdnav_button_select_and_activate(player.nav, pci, 1) != DVDNAV_STATUS_OK || !player.untilStill()) return false;
  }
  return dvdnav_is_domain_vtsm(player.nav) == 1;
}

TEST_F(ChapterDiscTest, PagesTurnAndChapterButtonsStartTheirPart) {
  Player player(folder);
  ASSERT_NE(player.nav, nullptr);
  ASSERT_TRUE(toChapterMenu(player));
  // Page 1 of the chapter menu: six chapters and the "next" arrow.
  pci_t* pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(pci->hli.hl_gi.btn_ns, 7);
  EXPECT_EQ(pci->hli.btnit[0].x_start, ctx->chapterButtons[0].xStart - 8);
  EXPECT_EQ(pci->hli.btnit[0].y_end, ctx->chapterButtons[0].yEnd);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 7), DVDNAV_STATUS_OK);
  // Page 2: chapters 7 and 8 and the "previous" arrow.
  ASSERT_TRUE(player.untilStill());
  pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(pci->hli.hl_gi.btn_ns, 3);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 2), DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilTitle());
  EXPECT_EQ(player.title(), 1);
  EXPECT_EQ(player.part(), 8);
  EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
  EXPECT_EQ(menuAspectMismatches(folder), "");
}

// The Menu key during the title leads to the title set's chapter menu.
TEST_F(ChapterDiscTest, MenuKeyDuringTheTitleLeadsToTheChapterMenu) {
  Player player(folder);
  ASSERT_TRUE(toChapterMenu(player));
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, dvdnav_get_current_nav_pci(player.nav), 2),
            DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilTitle());
  pci_t* pci = player.menuKeyInTitle();
  ASSERT_NE(pci, nullptr);
  EXPECT_TRUE(dvdnav_is_domain_vtsm(player.nav));
  EXPECT_EQ(pci->hli.hl_gi.btn_ns, 7);
  EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
}

TEST_F(ChapterDiscTest, PreviousArrowReturnsAndChapterThreeStarts) {
  Player player(folder);
  ASSERT_TRUE(toChapterMenu(player));
  pci_t* pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 7), DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilStill());
  pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 3), DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilStill());
  pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(pci->hli.hl_gi.btn_ns, 7);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 3), DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilTitle());
  EXPECT_EQ(player.part(), 3);
}

}  // namespace
