// A disc whose title menu and first title set's chapter menu move, made
// through the API from streams ffmpeg makes at test time: libdvdread parses
// every IFO without a complaint and libdvdnav plays the menus as a player
// does, looping each moving page and following its buttons.
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "motion_streams.h"
#include "dvdnav_player.h"
#include "menu_display_ratio.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string g_root, g_disc;
DvdContext* g_ctx = nullptr;
bool g_made = false;

bool makeDisc() {
  g_root = scratchFolder("qnmotiondisc");
  g_disc = g_root + "/disc";
  fs::create_directories(g_root + "/title");
  motiontest::Streams menu, title;
  if (!motiontest::makeStreams(g_root, 24, false, &menu) || !motiontest::makeStreams(g_root + "/title", 144, false, &title))
    return false;
  g_ctx = dvdvNewDVD();
  fs::create_directories(g_disc);
  if (g_ctx == nullptr || dvdvSetImagePath(g_ctx, g_disc.c_str()) != 0 || dvdvCleanDVD(g_ctx) != 0) return false;
  dvdvSetVideoMode(g_ctx, 0);
  dvdvSetAudioMode(g_ctx, 0);
  dvdvSetTitleDimension(g_ctx, 720, 576);
  dvdvInsertTitle(g_ctx, 1, u"Moving");
  dvdvInsertTitle(g_ctx, 2, u"Still");
  dvdvSetDiscAttr(g_ctx, DVDV_DISC_INTERFACE_LEVEL, 1);
  // Title 1's button leads to its chapter menu.
  dvdvSetDiscAttr(g_ctx, DVDV_DISC_MENU_TARGETS, 1);

  // Title set 1: twelve chapters on two moving pages, appended to one VOB.
  for (uint32_t c = 1; c < 12; ++c) dvdvAddChapter(g_ctx, 12 * c);
  for (uint32_t k = 0; k < 6; ++k) {
    MenuButton& b = g_ctx->chapterButtons[k];
    b.xStart = 128 + 180 * (k % 3);
    b.xEnd = b.xStart + 135;
    b.yStart = 120 + 200 * (k / 3);
    b.yEnd = b.yStart + 100;
  }
  for (int page = 0; page < 2; ++page)
    if (dvdvCreateVTSMVOB(g_ctx, menu.video.c_str(), menu.pcm.c_str(), g_disc.c_str(), 1, 0, 1, page,
                          page == 0 ? 0 : 2, nullptr) != 0)
      return false;
  if (dvdvCreateVTS(g_ctx, title.video.c_str(), title.pcm.c_str(), g_disc.c_str(), 1, nullptr) != 0) return false;
  // Title set 2 brings no menu of its own and gets the still one.
  dvdvResetChapters(g_ctx);
  if (dvdvCreateVTS(g_ctx, title.video.c_str(), nullptr, g_disc.c_str(), 2, nullptr) != 0) return false;

  const std::string vmgVob = g_disc + "/VIDEO_TS/VIDEO_TS.VOB";
  if (dvdvCreateMenuVOB(g_ctx, menu.video.c_str(), menu.pcm.c_str(), vmgVob.c_str(), nullptr) != 0) return false;
  dvdvSetDiscAttr(g_ctx, DVDV_DISC_MENU_VOB_MADE, 1);
  return dvdvCreateVMG(g_ctx, g_disc.c_str()) == 0;
}

class MotionDisc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_made = makeDisc(); }
  static void TearDownTestSuite() {
    dvdvDeleteDVD(g_ctx);
    g_ctx = nullptr;
    fs::remove_all(g_root);
    dvdResetLibraryState();
  }
  void SetUp() override {
    if (!g_made) FAIL() << "the disc could not be made";
  }
};

uint32_t chapterOf(const btni_t& b) { return uint32_t{b.cmd.bytes[4]} << 8 | b.cmd.bytes[5]; }

TEST_F(MotionDisc, LibdvdreadParsesEveryIfo) {
  std::string log;
  dvd_logger_cb cb{collectReaderLog};
  dvd_reader_t* dvd = DVDOpen2(&log, &cb, g_disc.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  // The title menu: one moving cell of 24 pictures with LPCM sound, its VOBU map the multiplexer's.
  EXPECT_EQ(vmg->vmgi_mat->nr_of_vmgm_audio_streams, 1);
  EXPECT_EQ(vmg->vmgi_mat->vmgm_audio_attr.audio_format, 4);
  const pgc_t* menu = vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(menu->nr_of_cells, 1);
  EXPECT_EQ(menu->cell_playback[0].still_time, 0);
  EXPECT_EQ(menu->playback_time.frame_u, 0x64);
  const std::vector<uint32_t> map = motiontest::mapEntries(g_ctx->titleMenuVobuMap);
  ASSERT_EQ(map.size(), 2u);
  const uint32_t entries = (vmg->menu_vobu_admap->last_byte + 1 - 4) / 4;
  EXPECT_EQ(std::vector<uint32_t>(vmg->menu_vobu_admap->vobu_start_sectors,
                                  vmg->menu_vobu_admap->vobu_start_sectors + entries),
            map);
  EXPECT_EQ(menu->cell_playback[0].last_vobu_start_sector, map.back());
  ifoClose(vmg);
  for (int v = 1; v <= 2; ++v) {
    ifo_handle_t* ifo = ifoOpen(dvd, v);
    ASSERT_NE(ifo, nullptr) << v;
    // Only the first title set's menu moves; the second has the still template menu.
    EXPECT_EQ(ifo->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, v == 1 ? 3 : 1) << v;
    EXPECT_EQ(ifo->vtsi_mat->nr_of_vtsm_audio_streams, v == 1 ? 1 : 0) << v;
    // Each title set's menu VOB is its own and as large as its IFO says.
    dvd_file_t* menuVob = DVDOpenFile(dvd, v, DVD_READ_MENU_VOBS);
    ASSERT_NE(menuVob, nullptr) << v;
    EXPECT_EQ(static_cast<uint32_t>(DVDFileSize(menuVob)), ifo->vtsi_mat->vtstt_vobs - ifo->vtsi_mat->vtsm_vobs) << v;
    DVDCloseFile(menuVob);
    ifoClose(ifo);
  }
  DVDClose(dvd);
  EXPECT_EQ(log.find("CHECK"), std::string::npos) << log;
  EXPECT_EQ(menuAspectMismatches(g_disc), "");
}

// First play leads through title 1's chain to its chapter menu: the moving
// page loops until a button is used, the arrow turns to the second page,
// and a chapter button there starts its part of the title.
TEST_F(MotionDisc, ChapterPagesLoopAndTheirButtonsLead) {
  Player player(g_disc);
  ASSERT_NE(player.nav, nullptr);
  pci_t* pci = player.untilMenuButtons();
  ASSERT_NE(pci, nullptr);
  ASSERT_TRUE(dvdnav_is_domain_vtsm(player.nav));
  ASSERT_EQ(pci->hli.hl_gi.btn_ns, 7);
  EXPECT_EQ(chapterOf(pci->hli.btnit[0]), 1u);
  // Two VOBUs a page: far more NAV packets than that show the page replaying.
  EXPECT_GT(player.menuNavPacketsIn(3000), 4);
  pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 7), DVDNAV_STATUS_OK);
  pci = player.untilMenuButtons();
  ASSERT_NE(pci, nullptr);
  EXPECT_EQ(chapterOf(pci->hli.btnit[0]), 7u);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 2), DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilTitle());
  EXPECT_EQ(player.title(), 1);
  EXPECT_EQ(player.part(), 8);
  EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
}

// First play shows title 1's chapter menu; the Title key leads on to the title menu.
pci_t* titleMenu(Player& player) {
  if (player.untilMenuButtons() == nullptr || dvdnav_menu_call(player.nav, DVD_MENU_Title) != DVDNAV_STATUS_OK)
    return nullptr;
  return player.untilMenuButtons();
}

// The Menu key during a title: title 1's set leads to its moving chapter
// menu, title 2's (the still template menu, no chapter menu) to the moving
// title menu.
TEST_F(MotionDisc, MenuKeyDuringATitleLeadsToAMenu) {
  struct Case {
    int title;
    bool titleSetMenu;
    int buttons;
  } cases[] = {{1, true, 7}, {2, false, 2}};
  for (const Case& c : cases) {
    Player player(g_disc);
    ASSERT_NE(player.nav, nullptr);
    pci_t* pci = titleMenu(player);
    ASSERT_NE(pci, nullptr);
    ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, c.title), DVDNAV_STATUS_OK);
    if (c.titleSetMenu) {
      // Title 1's button opens its chapter menu; its first chapter starts the title.
      pci = player.untilMenuButtons();
      ASSERT_NE(pci, nullptr);
      ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 1), DVDNAV_STATUS_OK);
    }
    ASSERT_TRUE(player.untilTitle()) << c.title;
    EXPECT_EQ(player.title(), c.title);
    pci = player.menuKeyInTitle();
    ASSERT_NE(pci, nullptr) << c.title;
    EXPECT_EQ(dvdnav_is_domain_vtsm(player.nav), c.titleSetMenu ? 1 : 0) << c.title;
    EXPECT_EQ(dvdnav_is_domain_vmgm(player.nav), c.titleSetMenu ? 0 : 1) << c.title;
    EXPECT_EQ(pci->hli.hl_gi.btn_ns, c.buttons) << c.title;
    EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
  }
}

// The title menu moves too; its second button plays the second title.
TEST_F(MotionDisc, TitleMenuLoopsAndStartsTheTitles) {
  Player player(g_disc);
  ASSERT_NE(player.nav, nullptr);
  pci_t* pci = titleMenu(player);
  ASSERT_NE(pci, nullptr);
  ASSERT_TRUE(dvdnav_is_domain_vmgm(player.nav));
  ASSERT_EQ(pci->hli.hl_gi.btn_ns, 2);
  EXPECT_GT(player.menuNavPacketsIn(3000), 4);
  pci = dvdnav_get_current_nav_pci(player.nav);
  ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, pci, 2), DVDNAV_STATUS_OK);
  ASSERT_TRUE(player.untilTitle());
  EXPECT_EQ(player.title(), 2);
  EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
}

}  // namespace
