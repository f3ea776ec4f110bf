// Title-set IFOs as libdvdread reads them: no complaint from its table
// checks, and every field equal to what the component meant to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "dvdread_check.h"
#include "vtsifo.h"

namespace {

struct ContextDeleter {
  void operator()(DvdContext* ctx) const { dvdvDeleteDVD(ctx); }
};
using ContextPtr = std::unique_ptr<DvdContext, ContextDeleter>;

struct Case {
  const char* name;
  uint32_t videoMode;
  uint32_t vobus;
  std::vector<uint32_t> chapters;
  uint32_t audioWord;
  uint32_t pages;
  uint32_t lastGop;  // pictures of the last GOP (0: a whole GOP)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// VOBUs of uneven sizes, as a multiplexer leaves them.
std::vector<uint32_t> unevenVobus(uint32_t count, uint32_t& sectors) {
  std::vector<uint32_t> out;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    out.push_back(at);
    at += 3 + (i * 7) % 11;
  }
  sectors = at + 2;
  return out;
}

class VtsRead : public ::testing::TestWithParam<Case> {};

TEST_P(VtsRead, LibdvdreadReadsTheModel) {
  const Case& c = GetParam();
  ContextPtr disc(dvdvNewDVD());
  ASSERT_NE(disc, nullptr);
  dvdvSetVideoMode(disc.get(), c.videoMode);
  dvdvSetTitleDimension(disc.get(), 720, disc->videoMode.standard == 1 ? 480 : 576);
  for (uint32_t frame : c.chapters) dvdvAddChapter(disc.get(), frame);
  const uint32_t gop = disc->videoMode.gopLength;
  const uint32_t menuSectors = c.pages >= 2 ? 4 * c.pages : 5;
  disc->menuPageCount = c.pages;
  for (uint32_t p = 0; p < c.pages; ++p) disc->pageFirstSector[p] = 4 * p;

  VtsTitleTables title{};
  title.menuSectors = menuSectors;
  title.vobuSector = unevenVobus(c.vobus, title.titleSectors);
  title.pictures = c.vobus * gop - (c.lastGop != 0 ? gop - c.lastGop : 0);
  title.audioWord = c.audioWord;

  std::string folder = dvdcheck::makeDiscFolder(std::string("vtsread_") + c.name);
  std::string base = folder + "/VIDEO_TS/VTS_01_";
  ASSERT_TRUE(dvdcheck::writeMinimalVmg(folder, 1));
  std::vector<uint32_t> menuNavs;
  for (uint32_t p = 0; p < std::max<uint32_t>(c.pages, 1); ++p) menuNavs.push_back(4 * p);
  dvdcheck::writeFile(base + "0.VOB", dvdcheck::fakeVob(menuSectors, menuNavs));
  dvdcheck::writeFile(base + "1.VOB", dvdcheck::fakeVob(title.titleSectors, title.vobuSector));
  ASSERT_EQ(writeVtsIfo(disc.get(), title, (base + "0.IFO").c_str(), nullptr), 0);
  std::filesystem::copy_file(base + "0.IFO", base + "0.BUP");

  dvdcheck::ReaderLog log;
  dvd_logger_cb callbacks{dvdcheck::ReaderLog::log};
  dvdcheck::StderrCapture err;
  dvd_reader_t* dvd = DVDOpen2(&log, &callbacks, folder.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* ifo = ifoOpen(dvd, 1);
  std::string printed = err.finish();
  ASSERT_NE(ifo, nullptr) << printed;
  EXPECT_EQ(log.tableComplaints(), std::vector<std::string>{});
  EXPECT_EQ(printed, "");

  std::vector<VtsCell> cells = vtsTitleCells(disc.get(), title, gop);
  const uint32_t n = static_cast<uint32_t>(cells.size());
  ASSERT_NE(ifo->vtsi_mat, nullptr);
  EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.mpeg_version, 1);
  EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.video_format, disc->videoMode.standard == 1 ? 0 : 1);
  EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.display_aspect_ratio, disc->videoMode.aspect != 0 ? 3 : 0);
  EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, c.audioWord != 0 ? 1 : 0);
  if (c.audioWord != 0) {
    EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[0].audio_format, c.audioWord == 0x4001 ? 2 : 4);
    EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[0].channels, 1);
  }
  EXPECT_EQ(ifo->vtsi_mat->vtsm_vobs, ifo->vtsi_mat->vtsi_last_sector + 1);
  EXPECT_EQ(ifo->vtsi_mat->vtstt_vobs, ifo->vtsi_mat->vtsm_vobs + menuSectors);
  EXPECT_EQ(ifo->vtsi_mat->vts_last_sector,
            menuSectors + title.titleSectors + 2 * (ifo->vtsi_mat->vtsi_last_sector + 1) - 1);

  ASSERT_NE(ifo->vts_ptt_srpt, nullptr);
  ASSERT_EQ(ifo->vts_ptt_srpt->nr_of_srpts, 1);
  ASSERT_EQ(ifo->vts_ptt_srpt->title[0].nr_of_ptts, n);
  for (uint32_t k = 0; k < n; ++k) {
    EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[k].pgcn, 1);
    EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[k].pgn, k + 1);
  }

  // The NAV packs as libdvdread reads them back from the title VOB.
  auto navs = dvdcheck::navPacks(dvd, 1, DVD_READ_TITLE_VOBS);
  ASSERT_EQ(navs.size(), c.vobus);
  std::vector<uint32_t> navSectors;
  for (auto [sector, named] : navs) {
    EXPECT_EQ(sector, named);
    navSectors.push_back(sector);
  }
  auto isNav = [&](uint32_t s) { return std::binary_search(navSectors.begin(), navSectors.end(), s); };

  ASSERT_NE(ifo->vts_vobu_admap, nullptr);
  uint32_t admapEntries = (ifo->vts_vobu_admap->last_byte + 1 - 4) / 4;
  ASSERT_EQ(admapEntries, c.vobus);
  EXPECT_EQ(std::vector<uint32_t>(ifo->vts_vobu_admap->vobu_start_sectors,
                                  ifo->vts_vobu_admap->vobu_start_sectors + admapEntries),
            navSectors);

  ASSERT_NE(ifo->vts_pgcit, nullptr);
  ASSERT_EQ(ifo->vts_pgcit->nr_of_pgci_srp, 1);
  const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(pgc->nr_of_programs, n);
  ASSERT_EQ(pgc->nr_of_cells, n);
  EXPECT_EQ(pgc->command_tbl->nr_of_pre, 1);
  EXPECT_EQ(pgc->command_tbl->nr_of_post, 2);
  ASSERT_NE(ifo->vts_c_adt, nullptr);
  uint32_t cadtEntries = (ifo->vts_c_adt->last_byte + 1 - 8) / 12;
  ASSERT_EQ(cadtEntries, n);
  for (uint32_t k = 0; k < n; ++k) {
    const cell_playback_t& play = pgc->cell_playback[k];
    EXPECT_EQ(pgc->program_map[k], k + 1);
    EXPECT_EQ(play.first_sector, cells[k].firstSector);
    EXPECT_EQ(play.last_vobu_start_sector, cells[k].lastVobuSector);
    EXPECT_EQ(play.last_sector, cells[k].lastSector);
    EXPECT_TRUE(isNav(play.first_sector)) << k;
    EXPECT_TRUE(isNav(play.last_vobu_start_sector)) << k;
    // The cell ends just before the next VOBU, or at the VOB's last sector.
    auto next = std::upper_bound(navSectors.begin(), navSectors.end(), play.last_vobu_start_sector);
    EXPECT_EQ(play.last_sector, next == navSectors.end() ? title.titleSectors - 1 : *next - 1) << k;
    if (k + 1 < n) {
      EXPECT_EQ(pgc->cell_playback[k + 1].first_sector, play.last_sector + 1);
    }
    const cell_adr_t& adr = ifo->vts_c_adt->cell_adr_table[k];
    EXPECT_EQ(adr.vob_id, 1);
    EXPECT_EQ(adr.cell_id, k + 1);
    EXPECT_EQ(adr.start_sector, play.first_sector);
    EXPECT_EQ(adr.last_sector, play.last_sector);
  }
  EXPECT_EQ(pgc->cell_playback[0].first_sector, 0u);
  EXPECT_EQ(pgc->cell_playback[n - 1].last_sector, title.titleSectors - 1);

  ASSERT_NE(ifo->vts_tmapt, nullptr);
  ASSERT_EQ(ifo->vts_tmapt->nr_of_tmaps, 1);
  const vts_tmap_t& tmap = ifo->vts_tmapt->tmap[0];
  EXPECT_EQ(tmap.tmu, 2);
  const uint32_t r = disc->videoMode.frameRate100, d = disc->videoMode.divisor;
  ASSERT_EQ(tmap.nr_of_entries, d * gop * c.vobus / r / 2);
  for (uint32_t j = 0; j < tmap.nr_of_entries; ++j) {
    uint32_t sector = tmap.map_ent[j] & 0x7FFFFFFF;
    EXPECT_TRUE(isNav(sector)) << j;
    EXPECT_EQ(sector, navSectors[std::min<size_t>(2ull * j * r / d / gop + 3, c.vobus - 1)]) << j;
    EXPECT_EQ(tmap.map_ent[j] >> 31, j + 1 == tmap.nr_of_entries ? 1u : 0u);
  }

  // The menu domain.
  ASSERT_NE(ifo->pgci_ut, nullptr);
  ASSERT_EQ(ifo->pgci_ut->nr_of_lus, 1);
  EXPECT_EQ(ifo->pgci_ut->lu[0].exists, c.pages > 0 ? 0x88 : 0x80);
  ASSERT_EQ(ifo->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, c.pages + 1);
  ASSERT_NE(ifo->menu_c_adt, nullptr);
  ASSERT_NE(ifo->menu_vobu_admap, nullptr);
  auto menuNavRead = dvdcheck::navPacks(dvd, 1, DVD_READ_MENU_VOBS);
  uint32_t menuEntries = (ifo->menu_vobu_admap->last_byte + 1 - 4) / 4;
  ASSERT_EQ(menuEntries, menuNavRead.size());
  for (uint32_t i = 0; i < menuEntries; ++i) {
    EXPECT_EQ(ifo->menu_vobu_admap->vobu_start_sectors[i], menuNavRead[i].first);
  }
  for (uint32_t p = 1; p <= c.pages; ++p) {
    const pgc_t* page = ifo->pgci_ut->lu[0].pgcit->pgci_srp[p].pgc;
    ASSERT_EQ(page->nr_of_cells, 1);
    EXPECT_EQ(page->cell_playback[0].first_sector, 4 * (p - 1));
    EXPECT_EQ(page->cell_playback[0].last_sector, p < c.pages ? 4 * p - 1 : menuSectors - 1);
  }
  uint32_t menuCells = (ifo->menu_c_adt->last_byte + 1 - 8) / 12;
  EXPECT_EQ(menuCells, c.pages >= 2 ? c.pages : 1);
  EXPECT_EQ(ifo->menu_c_adt->cell_adr_table[menuCells - 1].last_sector, menuSectors - 1);

  ifoClose(ifo);
  DVDClose(dvd);
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    TitleSets, VtsRead,
    ::testing::Values(Case{"pal_three_chapters", 0x00, 100, {240, 600}, 0x8001, 0, 0},
                      Case{"ntsc_wide_mpeg_audio_pages", 0x05, 60, {150, 300, 450}, 0x4001, 3, 0},
                      Case{"pal_no_audio_short_last_gop", 0x80, 9, {}, 0, 1, 5},
                      Case{"ntsc_chapter_past_end", 0x01, 20, {30, 10000}, 0x8001, 2, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
