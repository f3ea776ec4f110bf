// VIDEO_TS.IFO written over title sets made by dvdauthor, read back by
// libdvdread's parser (whose consistency checks must all hold) and by our own
// re-read; the re-read also runs on dvdauthor's own video manager and on
// hand-made IFOs for its edge cases.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "common/filesizelimit.h"
#include "scratch.h"
#include "vmgifo.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;      // temp folder of the suite
std::string g_authored;  // a disc made by dvdauthor: two title sets, title 1 with two chapters
bool g_haveAuthored = false;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct DvdReadLog {
  std::string text;
};
void collectLog(void* priv, dvd_logger_level_t, const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  static_cast<DvdReadLog*>(priv)->text += line;
  static_cast<DvdReadLog*>(priv)->text += '\n';
}

// A disc folder opened with libdvdread, its log kept for the checks.
struct DvdRead {
  DvdReadLog log;
  dvd_logger_cb cb{collectLog};
  dvd_reader_t* dvd = nullptr;
  explicit DvdRead(const std::string& folder) { dvd = DVDOpen2(&log, &cb, folder.c_str()); }
  ~DvdRead() {
    if (dvd) DVDClose(dvd);
  }
};

void copyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

std::string vmgPath(const std::string& folder) { return folder + "/VIDEO_TS/VIDEO_TS.IFO"; }

class VmgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_root = scratchFolder("qnvmg");
    const std::string stream = g_root + "/title.mpg";
    const std::string disc = g_root + "/authored";
    g_haveAuthored =
        run("ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-t 2 -target pal-dvd -c:a pcm_dvd -ac 2 -y " + stream) &&
        run("VIDEO_FORMAT=PAL dvdauthor -o " + disc + " -t -c 0,1 " + stream) &&
        run("VIDEO_FORMAT=PAL dvdauthor -o " + disc + " -t " + stream) &&
        run("VIDEO_FORMAT=PAL dvdauthor -o " + disc + " -T");
    g_authored = disc;
  }
  static void TearDownTestSuite() { fs::remove_all(g_root); }
  void SetUp() override {
    ctx = newContext();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { dvdResetLibraryState(); }

  // A copy of the dvdauthor disc with our VIDEO_TS.IFO in place of its own.
  std::string ourDisc(const char* name, uint32_t vobSectors = 30) {
    std::string folder = g_root + "/" + name;
    copyTree(g_authored, folder);
    EXPECT_TRUE(writeVmgIfo(ctx.get(), vmgPath(folder).c_str(), vobSectors));
    return folder;
  }

  ContextPtr ctx;
};

#define NEED_AUTHORED() \
  if (!g_haveAuthored) GTEST_SKIP() << "ffmpeg or dvdauthor could not make the reference disc"

std::vector<uint8_t> cmd(const vm_cmd_t& c) { return {c.bytes, c.bytes + 8}; }
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}
uint32_t dvdTime(const dvd_time_t& t) {
  return static_cast<uint32_t>(t.hour) << 24 | static_cast<uint32_t>(t.minute) << 16 |
         static_cast<uint32_t>(t.second) << 8 | t.frame_u;
}

TEST_F(VmgTest, LibdvdreadParsesOurVideoManagerOverDvdauthorTitleSets) {
  NEED_AUTHORED();
  ctx->titleCount = 2;
  std::string folder = ourDisc("ours");
  DvdRead reader(folder);
  ASSERT_NE(reader.dvd, nullptr);
  ifo_handle_t* vmg = ifoOpen(reader.dvd, 0);
  ASSERT_NE(vmg, nullptr) << reader.log.text;
  for (int v = 1; v <= 2; ++v) {
    ifo_handle_t* vts = ifoOpen(reader.dvd, v);
    ASSERT_NE(vts, nullptr);
    ifoClose(vts);
  }
  EXPECT_EQ(reader.log.text.find("CHECK"), std::string::npos) << reader.log.text;

  EXPECT_EQ(std::string(vmg->vmgi_mat->provider_identifier, 28), DVD_PROVIDER_ID);
  EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 2);
  // The VMG is IFO, VOB and BUP; the title sets follow it, each its own size.
  const uint32_t s = vmg->vmgi_mat->vmgi_last_sector + 1;
  EXPECT_EQ(vmg->vmgi_mat->vmgm_vobs, s);
  const auto vtsSize = [&](int v) {
    return static_cast<uint32_t>(fs::file_size(folder + "/VIDEO_TS/VTS_0" + std::to_string(v) + "_0.IFO") * 2 +
                                 fs::file_size(folder + "/VIDEO_TS/VTS_0" + std::to_string(v) + "_1.VOB")) / 2048;
  };
  tt_srpt_t* tt = vmg->tt_srpt;
  ASSERT_EQ(tt->nr_of_srpts, 2);
  EXPECT_EQ(tt->title[0].title_set_sector, 2 * s + 30);
  EXPECT_EQ(tt->title[1].title_set_sector, 2 * s + 30 + vtsSize(1));
  EXPECT_EQ(tt->title[0].nr_of_ptts, 2);
  EXPECT_EQ(tt->title[1].nr_of_ptts, 1);
  EXPECT_EQ(tt->title[1].title_set_nr, 2);
  EXPECT_EQ(tt->title[1].vts_ttn, 1);
  EXPECT_EQ(tt->title[0].nr_of_angles, 1);

  // Two PAL titles at interface level 1, auto-play 0: title menu and one chain a title.
  pgci_ut_t* ut = vmg->pgci_ut;
  ASSERT_NE(ut, nullptr);
  ASSERT_EQ(ut->nr_of_lus, 1);
  EXPECT_EQ(ut->lu[0].lang_code, 'd' << 8 | 'e');
  pgcit_t* pgcit = ut->lu[0].pgcit;
  ASSERT_EQ(pgcit->nr_of_pgci_srp, 3);
  EXPECT_EQ(pgcit->pgci_srp[0].entry_id, 0x82);
  pgc_t* menu = pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(menu->nr_of_cells, 1);
  EXPECT_EQ(menu->cell_playback[0].still_time, 0xFF);
  EXPECT_EQ(dvdTime(menu->playback_time), 0x00000052u);
  EXPECT_EQ(menu->cell_playback[0].last_sector, 29u);
  EXPECT_EQ(menu->cell_position[0].vob_id_nr, 1);
  EXPECT_EQ(menu->palette[4], DVD_INITIAL_SELECTION_COLOUR & 0xFFFFFF);
  EXPECT_EQ(menu->palette[0], 0x877C99u);
  ASSERT_EQ(menu->command_tbl->nr_of_pre, 4);
  EXPECT_EQ(cmd(menu->command_tbl->post_cmds[0]), bytes({0x30, 0x06, 0, 0x01, 0, 0xC0, 0, 0}));
  pgc_t* second = pgcit->pgci_srp[2].pgc;
  ASSERT_EQ(second->command_tbl->nr_of_pre, 2);
  EXPECT_EQ(cmd(second->command_tbl->pre_cmds[1]), bytes({0x30, 0x06, 0, 0x01, 0x02, 0x83, 0, 0}));

  pgc_t* firstPlay = vmg->first_play_pgc;
  ASSERT_NE(firstPlay, nullptr);
  ASSERT_EQ(firstPlay->command_tbl->nr_of_pre, 4);
  EXPECT_EQ(cmd(firstPlay->command_tbl->pre_cmds[0]), bytes({0x71, 0, 0, 0x02, 0, 0x01, 0, 0}));
  EXPECT_EQ(cmd(firstPlay->command_tbl->pre_cmds[3]), bytes({0x30, 0x06, 0, 0x02, 0, 0xC0, 0, 0}));

  ASSERT_NE(vmg->vts_atrt, nullptr);
  EXPECT_EQ(vmg->vts_atrt->nr_of_vtss, 2);
  ASSERT_NE(vmg->menu_c_adt, nullptr);
  EXPECT_EQ(vmg->menu_c_adt->nr_of_vobs, 1);
  ifoClose(vmg);
}

// Command lists by auto-play mode, interface level and menu targets; title
// sets 3 and up have no IFO and take the defaults.
TEST_F(VmgTest, ProgramChainCommandsByMode) {
  NEED_AUTHORED();
  ctx->titleCount = 3;
  ctx->autoPlay = 2;
  ctx->menuTargets = 0x5;  // titles 1 and 2 want their chapter menus
  std::string folder = ourDisc("autoplay");
  DvdRead reader(folder);
  ifo_handle_t* vmg = ifoOpen(reader.dvd, 0);
  ASSERT_NE(vmg, nullptr) << reader.log.text;
  EXPECT_EQ(reader.log.text.find("CHECK"), std::string::npos) << reader.log.text;
  pgc_t* menu = vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(menu->command_tbl->nr_of_pre, 7);
  EXPECT_EQ(cmd(menu->command_tbl->pre_cmds[1]), bytes({0x00, 0xD1, 0, 0x04, 0, 0x03, 0, 0x06}));
  EXPECT_EQ(cmd(menu->command_tbl->pre_cmds[4]), bytes({0x20, 0xA4, 0, 0x04, 0, 0x03, 0, 0x04}));
  EXPECT_EQ(cmd(menu->command_tbl->pre_cmds[6]), bytes({0x00, 0x01, 0, 0, 0, 0, 0, 0x01}));
  // dvdauthor's title sets have no chapter menu: every title goes to the root menu.
  EXPECT_EQ(cmd(vmg->pgci_ut->lu[0].pgcit->pgci_srp[1].pgc->command_tbl->pre_cmds[1]),
            bytes({0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0}));
  tt_srpt_t* tt = vmg->tt_srpt;
  ASSERT_EQ(tt->nr_of_srpts, 3);
  EXPECT_EQ(tt->title[2].nr_of_ptts, 1);
  EXPECT_EQ(tt->title[2].nr_of_angles, 1);
  ifoClose(vmg);

  // A missing title set takes no sectors: it starts where the next one would.
  std::vector<uint8_t> ifo = readFile(vmgPath(folder));
  const uint8_t* atrt = ifo.data() + 2048 * be32(ifo.data() + 0xD0);
  EXPECT_EQ(be16(atrt), 3u);
  // The third title set's attributes: the defaults of a missing IFO.
  const uint8_t* third = atrt + 8 + 12 + 2 * 0x308 + 8;
  EXPECT_EQ(third[0], 0x53);
  EXPECT_EQ(third[0x55], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(third + 0x100, third + 0x108), bytes({0x53, 0, 0, 0x01, 0x44, 0x01, 0x64, 0x65}));
}

TEST_F(VmgTest, ButtonLevelChainsAndMenuLength) {
  NEED_AUTHORED();
  ctx->titleCount = 2;
  ctx->interfaceLevel = 2;
  for (int b = 0; b < 18; ++b) ctx->titleButtons[b].present = b != 5;
  ctx->titleButtons[10].target = 2 << 8;   // button 11 plays title 2
  ctx->titleButtons[12].target = 40 << 8;  // past the last title: title 1
  ctx->titleMenuVobMade = 1;
  ctx->titleMenuLength = 1500;
  std::string folder = ourDisc("level2", 30);
  DvdRead reader(folder);
  ifo_handle_t* vmg = ifoOpen(reader.dvd, 0);
  ASSERT_NE(vmg, nullptr) << reader.log.text;
  EXPECT_EQ(reader.log.text.find("CHECK"), std::string::npos) << reader.log.text;
  pgcit_t* pgcit = vmg->pgci_ut->lu[0].pgcit;
  ASSERT_EQ(pgcit->nr_of_pgci_srp, 20);
  EXPECT_EQ(cmd(vmg->first_play_pgc->command_tbl->pre_cmds[3]), bytes({0x30, 0x06, 0, 0x14, 0, 0xC0, 0, 0}));
  struct Case {
    int chain;
    std::vector<uint8_t> jump;
  } cases[] = {
      {2, bytes({0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0})},   // button 0, title 1
      {3, bytes({0x30, 0x06, 0, 0x01, 0x02, 0x83, 0, 0})},   // button 1, title 2
      {5, bytes({0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0})},   // button 3 past the titles: title 1
      {7, bytes({0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0})},   // button 5 absent
      {12, bytes({0x30, 0x06, 0, 0x01, 0x02, 0x83, 0, 0})},  // button 10 by its target word
      {14, bytes({0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0})},
      {20, bytes({0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0})},  // the start chain
  };
  for (const Case& c : cases) {
    pgc_t* pgc = pgcit->pgci_srp[c.chain - 1].pgc;
    ASSERT_EQ(pgc->command_tbl->nr_of_pre, 3) << c.chain;
    EXPECT_EQ(cmd(pgc->command_tbl->pre_cmds[2]), c.jump) << c.chain;
    const int gprm4 = c.chain == 20 ? 1 : c.chain - 1;
    EXPECT_EQ(cmd(pgc->command_tbl->pre_cmds[1]), bytes({0x71, 0, 0, 0x04, 0, gprm4, 0, 0})) << c.chain;
  }
  pgc_t* menu = pgcit->pgci_srp[0].pgc;
  EXPECT_EQ(dvdTime(menu->playback_time), 0x00010040u);
  EXPECT_EQ(menu->cell_playback[0].still_time, 0);
  EXPECT_EQ(menu->cell_playback[0].last_sector, 29u);
  ifoClose(vmg);
}

TEST_F(VmgTest, ReloadReadsDvdauthorDisc) {
  NEED_AUTHORED();
  ASSERT_EQ(dvdvSetImagePath(ctx.get(), g_authored.c_str()), 0);
  ctx->volumeSize = 77;
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(dvdvGetVolumeSize(ctx.get()), 0u);  // no image beside the folder
  EXPECT_EQ(dvdvIsCustomDVD(ctx.get()), 1);
  ASSERT_EQ(ctx->titleCount, 2u);
  DvdRead reader(g_authored);
  ifo_handle_t* vmg = ifoOpen(reader.dvd, 0);
  ASSERT_NE(vmg, nullptr);
  for (int t = 1; t <= 2; ++t) {
    const DvdTitleRecord& r = ctx->titles[t];
    const title_info_t& ti = vmg->tt_srpt->title[t - 1];
    EXPECT_EQ(r.vtsNumber, ti.title_set_nr);
    EXPECT_EQ(r.titleInVts, ti.vts_ttn);
    EXPECT_EQ(r.chapterCount, ti.nr_of_ptts);
    EXPECT_EQ(r.vtsStartSector, ti.title_set_sector);
    EXPECT_EQ(r.lengthFrames, 50u);
    EXPECT_EQ(r.videoFlags, 0u);
    EXPECT_EQ(r.rereadWord, 24u);
    ifo_handle_t* vts = ifoOpen(reader.dvd, t);
    ASSERT_NE(vts, nullptr);
    pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    EXPECT_EQ(r.firstCellSector, pgc->cell_playback[0].first_sector);
    EXPECT_EQ(r.lastCellSector, pgc->cell_playback[pgc->nr_of_cells - 1].last_sector);
    ifoClose(vts);
  }
  ifoClose(vmg);
  std::vector<XCHAR> expected(u"Film 2", u"Film 2" + 7);
  EXPECT_EQ(xcscmp(ctx->titles[2].name, expected.data()), 0);
}

TEST_F(VmgTest, ReloadRoundTripsOurDiscAndItsImage) {
  NEED_AUTHORED();
  ctx->titleCount = 2;
  std::string folder = ourDisc("roundtrip");
  ASSERT_EQ(dvdvSetImagePath(ctx.get(), folder.c_str()), 0);
  ASSERT_EQ(dvdvMakeUDFImage(ctx.get(), "udffs_dvd.img"), 0);
  const uint32_t volume = dvdvGetVolumeSize(ctx.get());
  ASSERT_GT(volume, 300u);
  ContextPtr fresh = newContext();
  ASSERT_EQ(dvdvReloadDiscInfo(fresh.get()), 0);
  // The image's primary volume descriptor holds the whole volume's size.
  EXPECT_EQ(dvdvGetVolumeSize(fresh.get()), volume);
  EXPECT_EQ(dvdvIsCustomDVD(fresh.get()), 0);
  ASSERT_EQ(fresh->titleCount, 2u);
  std::vector<uint8_t> ifo = readFile(vmgPath(folder));
  for (int t = 1; t <= 2; ++t) {
    EXPECT_EQ(fresh->titles[t].vtsNumber, static_cast<uint32_t>(t));
    EXPECT_EQ(fresh->titles[t].vtsStartSector, be32(ifo.data() + 2048 + 8 + 12 * (t - 1) + 8));
    EXPECT_EQ(fresh->titles[t].lengthFrames, 50u);
  }
}

// Hand-made IFOs for the re-read's arithmetic and its checks of foreign input.
class ReloadFixture : public VmgTest {
 protected:
  void SetUp() override {
    VmgTest::SetUp();
    folder = g_root + "/hand";
    fs::remove_all(folder);
    fs::create_directories(folder + "/VIDEO_TS");
    ASSERT_EQ(dvdvSetImagePath(ctx.get(), folder.c_str()), 0);
  }
  static void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x >> 8);
    v[at + 1] = static_cast<uint8_t>(x);
  }
  static void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, x >> 16);
    put16(v, at + 2, x);
  }
  void writeVmg(uint32_t titles, uint32_t vts = 1) {
    std::vector<uint8_t> v(2048 * 2, 0);
    std::memcpy(v.data(), "DVDVIDEO-VMG", 12);
    put32(v, 0xC4, 1);
    put16(v, 2048, titles);
    for (uint32_t t = 0; t < titles && 8 + 12 * (t + 1) <= 2048; ++t) {
      v[2048 + 8 + 12 * t + 6] = static_cast<uint8_t>(vts);
      v[2048 + 8 + 12 * t + 7] = 1;
    }
    save("VIDEO_TS.IFO", v);
  }
  // A title set whose program chain table holds the given chains of title 1.
  void writeVts(uint8_t video0, const std::vector<uint32_t>& times, uint32_t cellTableOffset = 0x100) {
    std::vector<uint8_t> v(2048 * 2, 0);
    std::memcpy(v.data(), "DVDVIDEO-VTS", 12);
    put32(v, 0xCC, 1);
    v[0x200] = video0;
    const size_t table = 2048;
    const uint32_t chainBytes = 0x100 + 24;
    put16(v, table, static_cast<uint32_t>(times.size()));
    const uint32_t end = 8 + 8 * static_cast<uint32_t>(times.size()) + chainBytes * static_cast<uint32_t>(times.size()) - 1;
    put32(v, table + 4, end);
    for (size_t i = 0; i < times.size(); ++i) {
      const uint32_t chain = 8 + 8 * static_cast<uint32_t>(times.size()) + chainBytes * static_cast<uint32_t>(i);
      v[table + 8 + 8 * i] = 0x81;
      put32(v, table + 8 + 8 * i + 4, chain);
      put32(v, table + chain + 4, times[i]);
      v[table + chain + 3] = 1;
      put16(v, table + chain + 0xE8, cellTableOffset);
      put32(v, table + chain + 0x100 + 8, 10 + static_cast<uint32_t>(i));
      put32(v, table + chain + 0x100 + 20, 20 + static_cast<uint32_t>(i));
    }
    save("VTS_01_0.IFO", v);
  }
  void save(const char* name, const std::vector<uint8_t>& v) {
    std::ofstream(folder + "/VIDEO_TS/" + name, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                                                        static_cast<std::streamsize>(v.size()));
  }
  std::string folder;
};

TEST_F(ReloadFixture, LengthsFlagsAndLimits) {
  writeVmg(1);
  writeVts(0x5C, {0x00010040, 0x00001045});
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titles[1].lengthFrames, 1755u);
  EXPECT_EQ(ctx->titles[1].videoFlags, 8u);
  // The sectors are those of the last matching chain.
  EXPECT_EQ(ctx->titles[1].firstCellSector, 11u);
  EXPECT_EQ(ctx->titles[1].lastCellSector, 21u);

  writeVts(0x5E, {0x00000040});
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titles[1].videoFlags, 4u);
  writeVts(0x0C, {0x000000C0});  // NTSC 16:9
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titles[1].videoFlags, 9u);

  writeVmg(120);
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titleCount, 99u);
}

TEST_F(ReloadFixture, ForeignOrBrokenFilesLeaveTheRecords) {
  EXPECT_EQ(dvdvReloadDiscInfo(ctx.get()), -1);  // no VIDEO_TS.IFO
  EXPECT_EQ(dvdvReloadDiscInfo(nullptr), -1);
  save("VIDEO_TS.IFO", std::vector<uint8_t>(100, 0));
  ctx->titleCount = 3;
  EXPECT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titleCount, 3u);

  writeVmg(1);
  ctx->titles[1].lengthFrames = 1234;
  // A cell table past the end of the chain table: the title is skipped.
  writeVts(0x5C, {0x00010040}, 0xFFF0);
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titles[1].lengthFrames, 1234u);
  // A chain table larger than the file.
  writeVts(0x5C, {0x00010040});
  std::vector<uint8_t> vts = readFile(folder + "/VIDEO_TS/VTS_01_0.IFO");
  put32(vts, 2048 + 4, 0x7FFFFFF0);
  save("VTS_01_0.IFO", vts);
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titles[1].lengthFrames, 1234u);
  // A chain table past the end of the file: the video flags are still read.
  writeVts(0x5C, {0x00010040});
  vts = readFile(folder + "/VIDEO_TS/VTS_01_0.IFO");
  put32(vts, 0xCC, 50);
  save("VTS_01_0.IFO", vts);
  ctx->titles[1].videoFlags = 0;
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titles[1].videoFlags, 8u);
  EXPECT_EQ(ctx->titles[1].lengthFrames, 1234u);
  // A title set number no disc has.
  writeVmg(1, 0xC8);
  ASSERT_EQ(dvdvReloadDiscInfo(ctx.get()), 0);
  EXPECT_EQ(ctx->titleCount, 1u);
  EXPECT_EQ(ctx->titles[1].lengthFrames, 1234u);
}

}  // namespace

// A video manager that cannot be written whole (the disk fills part-way)
// leaves the VIDEO_TS.IFO that was there, and nothing beside it.
TEST(VmgFile, AFailedWriteLeavesThePreviousManager) {
  const std::string folder = scratchFolder("qnvmgfail");
  fs::create_directories(folder + "/VIDEO_TS");
  const std::string path = vmgPath(folder);
  ContextPtr ctx = newContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(writeVmgIfo(ctx.get(), path.c_str(), 30));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> previous{std::istreambuf_iterator<char>(in), {}};
  in.close();
  ctx->titleCount = 2;
  {
    FileSizeLimit fullDisk(2048);
    EXPECT_FALSE(writeVmgIfo(ctx.get(), path.c_str(), 60));
  }
  std::ifstream again(path, std::ios::binary);
  EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(again), {}), previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/VIDEO_TS"), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}
