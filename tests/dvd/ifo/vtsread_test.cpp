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
  FILE* ifoFile = std::fopen((base + "0.IFO").c_str(), "wb+");
  ASSERT_NE(ifoFile, nullptr);
  ASSERT_EQ(writeVtsIfoFile(disc.get(), title, ifoFile), 0);
  ASSERT_EQ(std::fclose(ifoFile), 0);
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
  ASSERT_NE(ifo->vtsi_mat, nullptr);
  EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.mpeg_version, 1);
  EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.video_format, disc->videoMode.standard == 1 ? 0 : 1);
  EXPECT_EQ(ifo->vtsi_mat->vts_video_attr.display_aspect_ratio, disc->videoMode.aspect != 0 ? 3 : 0);
  EXPECT_EQ(ifo->vtsi_mat->vtstt_vobs, ifo->vtsi_mat->vtsm_vobs + menuSectors);
  EXPECT_EQ(ifo->vtsi_mat->vts_last_sector,
            menuSectors + title.titleSectors + 2 * (ifo->vtsi_mat->vtsi_last_sector + 1) - 1);
  dvdcheck::TitleSetModel model{1, gop, disc->videoMode.frameRate100, disc->videoMode.divisor,
                                static_cast<uint32_t>(cells.size()), c.audioWord, c.pages, false};
  dvdcheck::expectTitleSetMatchesVobs(dvd, ifo, model);
  ASSERT_EQ(ifo->vts_pgcit->pgci_srp[0].pgc->nr_of_cells, cells.size());
  for (size_t k = 0; k < cells.size(); ++k) {
    const cell_playback_t& play = ifo->vts_pgcit->pgci_srp[0].pgc->cell_playback[k];
    EXPECT_EQ(play.first_sector, cells[k].firstSector);
    EXPECT_EQ(play.last_vobu_start_sector, cells[k].lastVobuSector);
    EXPECT_EQ(play.last_sector, cells[k].lastSector);
  }
  for (uint32_t p = 1; p <= c.pages; ++p) {
    const pgc_t* page = ifo->pgci_ut->lu[0].pgcit->pgci_srp[p].pgc;
    ASSERT_EQ(page->nr_of_cells, 1);
    EXPECT_EQ(page->cell_playback[0].first_sector, 4 * (p - 1));
    EXPECT_EQ(page->cell_playback[0].last_sector, p < c.pages ? 4 * p - 1 : menuSectors - 1);
  }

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
