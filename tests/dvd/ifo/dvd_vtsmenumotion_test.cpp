// A title set's menu with motion: chapter-menu pages appended to one
// VTS_nn_0.VOB from streams that ffmpeg makes at test time, their NAV packs
// read by libdvdread's parser, the streams by ffprobe, and the title set's
// IFO, written afterwards, by libdvdread against the VOB's own blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "../vmg/motion_streams.h"
#include "dvdread_check.h"
#include "vtsmenumotion.h"

namespace fs = std::filesystem;
using muxtest::Bytes;

namespace {

std::string g_folder;
motiontest::Streams g_short;  // 24 pictures: two VOBUs
motiontest::Streams g_long;   // 48 pictures: four VOBUs
std::string g_mp2;
bool g_streams = false;

uint64_t command(const btni_t& b) {
  uint64_t c = 0;
  for (int i = 0; i < 8; ++i) c = c << 8 | b.cmd.bytes[i];
  return c;
}

class VtsMenuMotion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = dvdcheck::makeDiscFolder("qnvtsmotion");
    fs::create_directories(g_folder + "/long");
    g_mp2 = g_folder + "/menu.mp2";
    g_streams = motiontest::makeStreams(g_folder, 24, false, &g_short) &&
                motiontest::makeStreams(g_folder + "/long", 48, false, &g_long) &&
                std::system(("ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i " + g_short.pcm +
                             " -c:a mp2 -b:a 192k -f mp2 " + g_mp2 + " >/dev/null 2>&1")
                                .c_str()) == 0;
  }
  static void TearDownTestSuite() {
    fs::remove_all(g_folder);
    dvdResetLibraryState();
  }
  void SetUp() override {
    if (!g_streams) FAIL() << "ffmpeg could not make the menu streams";
    ctx = newContext();
    ASSERT_NE(ctx, nullptr);
    // One title of twelve chapters, six to a page.
    dvdvInsertTitle(ctx.get(), 1, u"Film");
    dvdvSetDiscAttr(ctx.get(), DVDV_DISC_INTERFACE_LEVEL, 1);
    for (uint32_t c = 1; c < 12; ++c) dvdvAddChapter(ctx.get(), 12 * c);
    for (uint32_t k = 0; k < 6; ++k) {
      MenuButton& b = ctx->chapterButtons[k];
      b = MenuButton{};
      b.xStart = 128 + 180 * (k % 3);
      b.xEnd = b.xStart + 135;
      b.yStart = 120 + 200 * (k / 3);
      b.yEnd = b.yStart + 100;
    }
  }
  std::string vob() const { return g_folder + "/VIDEO_TS/VTS_01_0.VOB"; }
  int page(const motiontest::Streams& s, int p, uint32_t flags, const char* audio = nullptr, int mode = 1) {
    return createVtsMenuVob(ctx.get(), s.video.c_str(), audio, vob().c_str(), nullptr, mode, p, flags, nullptr);
  }
  ContextPtr ctx;
};

TEST_F(VtsMenuMotion, PagesAppendToOneVobAndItsMap) {
  ASSERT_EQ(page(g_short, 0, 0, g_short.pcm.c_str()), 0);
  const uint32_t firstPageSectors = static_cast<uint32_t>(fs::file_size(vob()) / 2048);
  EXPECT_EQ(ctx->menuVobSectors, firstPageSectors);
  ASSERT_EQ(page(g_long, 1, VTS_MENU_APPEND), 0);

  const Bytes bytes = muxtest::readFile(vob());
  std::vector<motiontest::Nav> navs = motiontest::navPacks(bytes);
  ASSERT_EQ(navs.size(), 6u);
  std::vector<uint32_t> navSectors;
  for (size_t i = 0; i < navs.size(); ++i) {
    const motiontest::Nav& nav = navs[i];
    navSectors.push_back(nav.sector);
    const bool second = i >= 2;
    // Sectors count from the VOB's start; each page is VOB id page + 1 of one cell.
    EXPECT_EQ(nav.dsi.dsi_gi.nv_pck_lbn, nav.sector) << i;
    EXPECT_EQ(nav.pci.pci_gi.nv_pck_lbn, nav.sector) << i;
    EXPECT_EQ(nav.dsi.dsi_gi.vobu_vob_idn, second ? 2 : 1) << i;
    EXPECT_EQ(nav.dsi.dsi_gi.vobu_c_idn, 1) << i;
    EXPECT_EQ(nav.pci.hli.hl_gi.hli_ss, i == 0 || i == 2 ? 1 : 2) << i;
    EXPECT_EQ(nav.pci.hli.hl_gi.hli_e_ptm, 20733u + (second ? 48 : 24) * 3600) << i;
  }
  EXPECT_EQ(navs[2].sector, firstPageSectors);
  EXPECT_EQ(ctx->pageFirstSector[0], 0u);
  EXPECT_EQ(ctx->pageFirstSector[1], firstPageSectors);
  EXPECT_EQ(ctx->pageFrames[0], 24u);
  EXPECT_EQ(ctx->pageFrames[1], 48u);
  EXPECT_EQ(motiontest::mapEntries(ctx->menuVobuMap), navSectors);
  EXPECT_EQ(ctx->menuVobSectors, bytes.size() / 2048);
  // The silent second page keeps the menu's audio stream.
  EXPECT_EQ(ctx->menuAudio, 0x8001u);

  // A page written without append starts a new VOB and a new map.
  ASSERT_EQ(page(g_short, 0, 0), 0);
  EXPECT_EQ(motiontest::mapEntries(ctx->menuVobuMap).size(), 2u);
  EXPECT_EQ(ctx->menuVobSectors, fs::file_size(vob()) / 2048);
  EXPECT_EQ(ctx->menuAudio, 0u);
}

TEST_F(VtsMenuMotion, HighlightByModeAndLevel) {
  constexpr uint64_t kNext = 0x5604000004000000ull, kPrevious = 0x5604000018000000ull;
  struct Case {
    const char* name;
    int mode, page;
    uint32_t level, aspect;
    uint32_t buttons, buttonMode;
    uint64_t firstCommand, lastCommand;  // button 1 and the last button named
    bool storedX;
  } cases[] = {
      {"first page", 1, 0, 1, 0, 7, 0x1000, 0x710100020001040Dull, kNext | 3, false},
      {"second page", 1, 1, 1, 0, 7, 0x1000, 0x710100020007040Dull, kPrevious | 2, false},
      {"page records", 1, 1, 3, 1, 18, 0x1100, 0x710100020007040Dull, 0x3006000100C00000ull, true},
      {"menu without chapter buttons", 0, 0, 1, 0, 0, 0x1000, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->interfaceLevel = c.level;
    ctx->pageMenuAspect = c.aspect;
    ctx->pageSelectionColour = 0xA0000000;
    ctx->pageActionColour = 0x30000000;
    ctx->titleMenuSelectionColour = 0x70000000;
    ctx->titleMenuActionColour = 0x50000000;
    for (uint32_t b = 0; b < 18; ++b) {
      MenuButton& r = ctx->pageButtons[c.page][b];
      r = MenuButton{40 + 36 * b, 300, 70 + 36 * b, 340, 1, 0, 9};
    }
    ASSERT_EQ(page(g_short, c.page, 0, nullptr, c.mode), 0);
    std::vector<motiontest::Nav> navs = motiontest::navPacks(muxtest::readFile(vob()));
    ASSERT_EQ(navs.size(), 2u);
    for (const motiontest::Nav& nav : navs) {
      const hli_t& hli = nav.pci.hli;
      EXPECT_EQ(hli.hl_gi.btn_ns, c.buttons);
      EXPECT_EQ(hli.hl_gi.nsl_btn_ns, c.buttons);
      EXPECT_EQ(hli.hl_gi.btngr_ns << 12 | hli.hl_gi.btngr1_dsp_ty << 8, c.buttonMode);
      // Contrast nibbles from the page's colour words, or the title menu's without chapter buttons.
      EXPECT_EQ(hli.btn_colit.btn_coli[0][0], c.mode == 1 ? 0x4411AAF0u : 0x441177F0u);
      EXPECT_EQ(hli.btn_colit.btn_coli[0][1], c.mode == 1 ? 0x551133F0u : 0x551155F0u);
      if (c.buttons == 0) {
        EXPECT_EQ(command(hli.btnit[0]), 0u);
        continue;
      }
      EXPECT_EQ(command(hli.btnit[0]), c.firstCommand);
      EXPECT_EQ(command(hli.btnit[c.buttons - 1]), c.lastCommand);
      if (c.storedX) {
        EXPECT_EQ(hli.btnit[0].x_start, ctx->pageButtons[c.page][0].xStart);
        EXPECT_EQ(hli.btnit[0].x_end, ctx->pageButtons[c.page][0].xEnd + 1);
      } else {
        EXPECT_EQ(hli.btnit[0].x_start, ctx->chapterButtons[0].xStart - 8);
        EXPECT_EQ(hli.btnit[0].x_end, ctx->chapterButtons[0].xEnd - 7);
        EXPECT_EQ(hli.btnit[6].y_start, ctx->arrowButtons[0].yStart);
      }
    }
  }
  // The menu without chapter buttons reports as the title menu does.
  EXPECT_EQ(ctx->titleMenuAudio, 0u);
}

TEST_F(VtsMenuMotion, AudioAsTheNameAndFlagsSay) {
  struct Case {
    const char* name;
    const std::string* audio;
    uint32_t flags, audioMode;
    const char* codec;
    uint32_t word;
  } cases[] = {
      {"Layer II file as it is", &g_mp2, 0, 0, "mp2", 0x4001},
      {"PCM to LPCM", &g_short.pcm, VTS_MENU_LARGE_AND_PCM, 0, "pcm_dvd", 0x8001},
      {"PCM coded to Layer II", &g_short.pcm, VTS_MENU_LARGE_AND_PCM, 1, "mp2", 0x4001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx->audioMode = c.audioMode;
    ASSERT_EQ(page(g_short, 0, c.flags, c.audio->c_str()), 0);
    EXPECT_EQ(ctx->menuAudio, c.word);
    const std::string streams = motiontest::probe("-show_entries stream=codec_name " + vob());
    EXPECT_NE(streams.find(std::string("codec_name=") + c.codec), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=mpeg2video"), std::string::npos) << streams;
    const std::string frames =
        motiontest::probe("-select_streams v -count_frames -show_entries stream=nb_read_frames " + vob());
    EXPECT_NE(frames.find("nb_read_frames=24"), std::string::npos) << frames;
  }
}

TEST_F(VtsMenuMotion, FailuresBeforeAnyFile) {
  fs::remove(vob());
  std::vector<uint8_t> oversized(53221 + 2, 0);
  oversized[0] = 53221 >> 8;
  oversized[1] = 53221 & 0xFF;
  EXPECT_EQ(createVtsMenuVob(ctx.get(), g_short.video.c_str(), nullptr, vob().c_str(), oversized.data(), 1, 0, 0,
                             nullptr),
            -1);
  EXPECT_EQ(ctx->titleMenuSpStreams, 1u) << "the units are counted before the size check";
  EXPECT_EQ(page(g_short, 25, 0), -1);
  EXPECT_FALSE(fs::exists(vob()));
  // Appending needs a VOB to append to.
  EXPECT_EQ(page(g_short, 1, VTS_MENU_APPEND), -1);
  EXPECT_EQ(ctx->menuVobuMap, nullptr);
  EXPECT_EQ(dvdvCreateVTSMVOB(nullptr, g_short.video.c_str(), nullptr, g_folder.c_str(), 1, 0, 1, 0, 0, nullptr), -1);
}

// The host's eight-word table: its user word reaches every open, and tell
// finds where the next page goes.
TEST_F(VtsMenuMotion, HostFileTableCarriesTheAppend) {
  struct Calls {
    int opens = 0, tells = 0;
    bool userSeen = true;
  };
  static Calls calls;
  calls = Calls{};
  DvdIoCallbacksEx io = {
      1,
      [](const char* path, const char* mode, uintptr_t user) -> void* {
        ++calls.opens;
        calls.userSeen = calls.userSeen && user == 0xC0FFEE;
        return std::fopen(path, mode);
      },
      [](void* b, size_t s, size_t n, void* f) -> long { return long(std::fread(b, s, n, static_cast<FILE*>(f))); },
      [](const void* b, size_t s, size_t n, void* f) -> long {
        return long(std::fwrite(b, s, n, static_cast<FILE*>(f)));
      },
      [](void* f) { return std::fclose(static_cast<FILE*>(f)); },
      [](void* f, int32_t o, int w) { return std::fseek(static_cast<FILE*>(f), o, w); },
      [](void* f) -> long {
        ++calls.tells;
        return std::ftell(static_cast<FILE*>(f));
      },
      0xC0FFEE};
  ASSERT_EQ(createVtsMenuVob(ctx.get(), g_short.video.c_str(), nullptr, vob().c_str(), nullptr, 1, 0, 0, &io), 0);
  const uint32_t first = ctx->menuVobSectors;
  ASSERT_EQ(createVtsMenuVob(ctx.get(), g_short.video.c_str(), nullptr, vob().c_str(), nullptr, 1, 1,
                             VTS_MENU_APPEND, &io),
            0);
  EXPECT_EQ(ctx->pageFirstSector[1], first);
  EXPECT_EQ(calls.tells, 1);
  EXPECT_GE(calls.opens, 4);
  EXPECT_TRUE(calls.userSeen);
}

// Two pages through the export, then the title set: its IFO describes the
// pages as playing cells over the map the menu left, and the model is free
// for the next title set.
TEST_F(VtsMenuMotion, TitleSetIfoDescribesTheMovingPages) {
  const std::string dir = g_folder;
  // The title itself is one chapter (a reset drops the page count, so it comes first).
  dvdvResetChapters(ctx.get());
  ASSERT_EQ(dvdvCreateVTSMVOB(ctx.get(), g_short.video.c_str(), g_short.pcm.c_str(), dir.c_str(), 1, 0, 1, 0, 0,
                              nullptr),
            0);
  ASSERT_EQ(dvdvCreateVTSMVOB(ctx.get(), g_long.video.c_str(), g_long.pcm.c_str(), dir.c_str(), 1, 0, 1, 1,
                              VTS_MENU_APPEND, nullptr),
            0);
  EXPECT_EQ(ctx->menuPageCount, 2u);
  const std::vector<uint32_t> firstSectors(ctx->pageFirstSector, ctx->pageFirstSector + 2);
  ASSERT_EQ(dvdvCreateVTS(ctx.get(), g_short.video.c_str(), nullptr, dir.c_str(), 1, nullptr), 0);
  EXPECT_EQ(ctx->menuVobuMap, nullptr);
  EXPECT_EQ(ctx->menuPageCount, 0u);
  ASSERT_TRUE(dvdcheck::writeMinimalVmg(dir, 1));

  dvdcheck::ReaderLog log;
  dvd_logger_cb callbacks{dvdcheck::ReaderLog::log};
  dvd_reader_t* dvd = DVDOpen2(&log, &callbacks, dir.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* ifo = ifoOpen(dvd, 1);
  ASSERT_NE(ifo, nullptr);
  for (const std::string& complaint : log.tableComplaints()) ADD_FAILURE() << complaint;
  dvdcheck::expectTitleSetMatchesVobs(dvd, ifo, {1, 12, 2500, 100, 1, 0, 2, true});
  EXPECT_EQ(ifo->vtsi_mat->nr_of_vtsm_audio_streams, 1);
  EXPECT_EQ(ifo->vtsi_mat->vtsm_audio_attr.audio_format, 4);  // LPCM
  const pgcit_t* menus = ifo->pgci_ut->lu[0].pgcit;
  auto menuNavs = dvdcheck::navPacks(dvd, 1, DVD_READ_MENU_VOBS);
  for (int p = 0; p < 2; ++p) {
    const pgc_t* pgc = menus->pgci_srp[p + 1].pgc;
    ASSERT_EQ(pgc->nr_of_cells, 1);
    const cell_playback_t& cell = pgc->cell_playback[0];
    EXPECT_EQ(cell.still_time, 0) << p;
    EXPECT_EQ(cell.first_sector, firstSectors[static_cast<size_t>(p)]);
    EXPECT_EQ(pgc->audio_control[0] >> 15, 1) << p;
    // 24 and 48 pictures at 25 a second.
    EXPECT_EQ(pgc->playback_time.second, p == 0 ? 0 : 1) << p;
    EXPECT_EQ(pgc->playback_time.frame_u, p == 0 ? 0x64 : 0x63) << p;
    EXPECT_EQ(ifo->menu_c_adt->cell_adr_table[p].vob_id, p + 1);
  }
  // The first page's cell ends with its own last VOBU, the second VOBU of the VOB.
  EXPECT_EQ(menus->pgci_srp[1].pgc->cell_playback[0].last_vobu_start_sector, menuNavs[1].sector);
  ifoClose(ifo);
  DVDClose(dvd);
}

// A menu without chapter buttons: the title set keeps its root-menu table
// while the VOBU map it writes is the moving menu's.
TEST_F(VtsMenuMotion, SingleMenuTitleSetIfo) {
  dvdvResetChapters(ctx.get());
  ASSERT_EQ(dvdvCreateVTSMVOB(ctx.get(), g_long.video.c_str(), g_long.pcm.c_str(), g_folder.c_str(), 1, 0, 0, 0, 0,
                              nullptr),
            0);
  EXPECT_EQ(ctx->titleMenuAudio, 0x8001u);
  EXPECT_EQ(ctx->titleMenuSpStreams, 1u);  // the title buttons' frames
  EXPECT_EQ(ctx->menuPageCount, 0u);
  ASSERT_EQ(dvdvCreateVTS(ctx.get(), g_short.video.c_str(), nullptr, g_folder.c_str(), 1, nullptr), 0);
  ASSERT_TRUE(dvdcheck::writeMinimalVmg(g_folder, 1));
  dvdcheck::ReaderLog log;
  dvd_logger_cb callbacks{dvdcheck::ReaderLog::log};
  dvd_reader_t* dvd = DVDOpen2(&log, &callbacks, g_folder.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* ifo = ifoOpen(dvd, 1);
  ASSERT_NE(ifo, nullptr);
  for (const std::string& complaint : log.tableComplaints()) ADD_FAILURE() << complaint;
  dvdcheck::expectTitleSetMatchesVobs(dvd, ifo, {1, 12, 2500, 100, 1, 0, 0, true});
  EXPECT_EQ(dvdcheck::navPacks(dvd, 1, DVD_READ_MENU_VOBS).size(), 4u);
  ifoClose(ifo);
  DVDClose(dvd);
}

}  // namespace
