// A multi-angle title set made through dvdvCreateAngleVTS from FFmpeg
// streams, with the video manager beside it: libdvdread parses the IFO and
// reads every interleaved unit, libdvdnav plays the block and switches
// angles, and a Python reader checks the unit layout of the VOB and the IFO
// and each angle's audio against its share of the PCM input.
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include "createvts.h"
#include "dvdcontext.h"
#include "muxtestutil.h"
#include "../vmg/menu_display_ratio.h"

using namespace muxtest;
namespace fs = std::filesystem;

namespace {

constexpr int kAngles = 2;
constexpr int kRounds = 4;
constexpr int kUnit = 24;  // pictures: two PAL GOPs
constexpr size_t kUnitPcm = 184320;  // 0.96 s of 48-kHz 16-bit stereo

// The GOPs of an elementary stream, each from its sequence header on.
std::vector<Bytes> gopsOf(const Bytes& s) {
  std::vector<size_t> starts;
  for (size_t k = 0; k + 4 <= s.size(); ++k)
    if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1 && s[k + 3] == 0xB3) starts.push_back(k);
  std::vector<Bytes> gops;
  for (size_t g = 0; g < starts.size(); ++g)
    gops.emplace_back(s.begin() + std::ptrdiff_t(starts[g]),
                      s.begin() + std::ptrdiff_t(g + 1 < starts.size() ? starts[g + 1] : s.size()));
  return gops;
}

// Pictures of a playback time: BCD hours, minutes, seconds and frames, the
// rate in the frames byte's top bits (01: 25 a second, 11: 30).
int pictures(const dvd_time_t& t) {
  auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
  const int rate = (t.frame_u >> 6) == 1 ? 25 : 30;
  return ((bcd(t.hour) * 60 + bcd(t.minute)) * 60 + bcd(t.second)) * rate + bcd(t.frame_u & 0x3F);
}

class AngleVts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const ScratchDir& d = *dir_;
    disc_ = d / "disc";
    fs::create_directories(disc_ + "/VIDEO_TS");
    // Each angle its own picture and tone; the inputs interleave their units.
    const char* sources[kAngles] = {"testsrc=size=720x576:rate=25", "smptebars=size=720x576:rate=25"};
    const char* tones[kAngles] = {"440", "1000"};
    Bytes video, pcm;
    std::vector<std::vector<Bytes>> gops(kAngles);
    std::vector<Bytes> audio(kAngles);
    for (int a = 0; a < kAngles; ++a) {
      std::string m2v = d / ("angle" + std::to_string(a) + ".m2v"), raw = d / ("angle" + std::to_string(a) + ".pcm");
      ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i " + std::string(sources[a]) + " -frames:v " +
                           std::to_string(kRounds * kUnit) + " -c:v mpeg2video -g 12 -bf 0 -sc_threshold 1000000000 "
                           "-b:v 2M -f mpeg2video " + m2v).status, 0);
      ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::string(tones[a]) +
                           ":sample_rate=48000 -t 4 -ac 2 -f s16le " + raw).status, 0);
      gops[a] = gopsOf(readFile(m2v));
      ASSERT_EQ(gops[a].size(), size_t(kRounds * 2));
      audio[a] = readFile(raw);
      ASSERT_GE(audio[a].size(), kRounds * kUnitPcm);
    }
    for (int r = 0; r < kRounds; ++r)
      for (int a = 0; a < kAngles; ++a) {
        for (int g = 0; g < 2; ++g) video.insert(video.end(), gops[a][size_t(2 * r + g)].begin(), gops[a][size_t(2 * r + g)].end());
        pcm.insert(pcm.end(), audio[a].begin() + std::ptrdiff_t(r * kUnitPcm),
                   audio[a].begin() + std::ptrdiff_t((r + 1) * kUnitPcm));
      }
    writeFile(d / "angles.m2v", video);
    writeFile(d / "angles.pcm", pcm);

    ctx_ = dvdvNewDVD();
    ASSERT_NE(ctx_, nullptr);
    dvdvSetImagePath(ctx_, disc_.c_str());
    dvdvSetVideoMode(ctx_, 0);
    dvdvSetAudioMode(ctx_, 0);
    dvdvSetTitleDimension(ctx_, 720, 576);
    dvdvInsertTitle(ctx_, 1, u"Angles");
    ASSERT_EQ(dvdvSetDiscAttr(ctx_, DVDV_DISC_ANGLE_WORD1, kAngles), 0);
    ASSERT_EQ(dvdvCreateAngleVTS(ctx_, (d / "angles.m2v").c_str(), (d / "angles.pcm").c_str(), disc_.c_str(), 1,
                                 nullptr),
              0);
    made_ = dvdvCreateVMG(ctx_, disc_.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    dvdvDeleteDVD(ctx_);
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(made_); }

  static ScratchDir* dir_;
  static std::string disc_;
  static DvdContext* ctx_;
  static bool made_;
};
ScratchDir* AngleVts::dir_ = nullptr;
std::string AngleVts::disc_;
DvdContext* AngleVts::ctx_ = nullptr;
bool AngleVts::made_ = false;

TEST_F(AngleVts, LibdvdreadReadsTheBlockAndEveryUnit) {
  std::string log;
  dvd_logger_cb cb{collectReaderLog<dvd_logger_level_t>};
  dvd_reader_t* dvd = DVDOpen2(&log, &cb, disc_.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* ifo = ifoOpen(dvd, 1);
  ASSERT_NE(ifo, nullptr);
  const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(pgc->nr_of_cells, kAngles);
  EXPECT_EQ(pgc->nr_of_programs, 1);
  for (int k = 0; k < kAngles; ++k) {
    const cell_playback_t& c = pgc->cell_playback[k];
    EXPECT_EQ(c.block_type, BLOCK_TYPE_ANGLE_BLOCK) << k;
    EXPECT_EQ(c.block_mode, k == 0 ? BLOCK_MODE_FIRST_CELL : BLOCK_MODE_LAST_CELL) << k;
    EXPECT_TRUE(c.interleaved);
    EXPECT_EQ(pgc->cell_position[k].vob_id_nr, k + 1);
  }
  EXPECT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, 1);
  EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[0].audio_format, 4);  // LPCM
  const c_adt_t* cadt = ifo->vts_c_adt;
  ASSERT_EQ(cadt->nr_of_vobs, kAngles);
  const size_t units = kRounds * kAngles;
  ASSERT_EQ((cadt->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t), units);
  // The block and each angle's cell last as long as all of an angle's
  // pictures; a cell ends with its angle's last unit, the unit's second VOBU
  // its last.
  EXPECT_EQ(pictures(pgc->playback_time), kRounds * kUnit);
  for (int k = 0; k < kAngles; ++k) {
    const cell_playback_t& c = pgc->cell_playback[k];
    const cell_adr_t& last = cadt->cell_adr_table[(k + 1) * kRounds - 1];
    EXPECT_EQ(pictures(c.playback_time), kRounds * kUnit) << k;
    ASSERT_EQ(last.vob_id, k + 1);
    EXPECT_EQ(c.last_sector, last.last_sector) << k;
    EXPECT_GT(c.last_vobu_start_sector, last.start_sector) << k;
    EXPECT_LT(c.last_vobu_start_sector, last.last_sector) << k;
  }

  // Every unit read through the reader is that angle's: its NAV packs name the VOB id.
  dvd_file_t* title = DVDOpenFile(dvd, 1, DVD_READ_TITLE_VOBS);
  ASSERT_NE(title, nullptr);
  for (size_t u = 0; u < units; ++u) {
    const cell_adr_t& e = cadt->cell_adr_table[u];
    size_t count = e.last_sector - e.start_sector + 1;
    Bytes blocks(count * DVD_VIDEO_LB_LEN);
    ASSERT_EQ(DVDReadBlocks(title, int(e.start_sector), count, blocks.data()), ssize_t(count)) << u;
    int navs = 0;
    for (size_t b = 0; b < count; ++b) {
      uint8_t* p = blocks.data() + b * DVD_VIDEO_LB_LEN;
      if (p[14] != 0 || p[17] != 0xBB) continue;
      dsi_t dsi;
      navRead_DSI(&dsi, p + DSI_START_BYTE);
      EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, e.vob_id) << "unit " << u;
      EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, e.start_sector + b);
      ++navs;
    }
    EXPECT_EQ(navs, 2) << "unit " << u;
  }
  DVDCloseFile(title);
  ifoClose(ifo);
  DVDClose(dvd);
  EXPECT_EQ(log.find("CHECK"), std::string::npos) << log;
  EXPECT_EQ(menuAspectMismatches(disc_), "");
}

// The sector ranges a player reads, NAV pack by NAV pack, and the units of
// the VTS_C_ADT they should be: libdvdnav plays the title from angle
// `start`, switching to angle `to` once it has read `switchAfter` NAV packs.
struct Range {
  uint32_t first, last;
  bool operator==(const Range& o) const { return first == o.first && last == o.last; }
};
std::ostream& operator<<(std::ostream& out, const Range& r) { return out << r.first << "-" << r.last; }

struct Played {
  std::vector<Range> ranges;  // one a VOBU, as read
  bool ended = false;         // the title ended and the player left it
  std::string log;
};

Played playTitle(const std::string& disc, int start, int to, size_t switchAfter) {
  Played played;
  dvdnav_t* nav = nullptr;
  dvdnav_logger_cb logger{collectReaderLog<dvdnav_logger_level_t>};
  if (dvdnav_open2(&nav, &played.log, &logger, disc.c_str()) != DVDNAV_STATUS_OK) return played;
  // The angle is a register of the title domain; the block's cell is chosen
  // by it when the title starts again.
  bool ok = dvdnav_title_play(nav, 1) == DVDNAV_STATUS_OK && dvdnav_angle_change(nav, start) == DVDNAV_STATUS_OK &&
            dvdnav_title_play(nav, 1) == DVDNAV_STATUS_OK;
  uint8_t block[DVD_VIDEO_LB_LEN];
  size_t navs = 0;
  // Far more blocks than the title holds: a player that loops is caught.
  for (int i = 0; ok && i < 20000; ++i) {
    int event = 0, len = 0;
    if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) break;
    if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
    if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
    if (event == DVDNAV_STOP) break;
    if (!dvdnav_is_domain_vts(nav)) {
      played.ended = !played.ranges.empty();
      if (played.ended) break;
      continue;
    }
    if (event == DVDNAV_NAV_PACKET) {
      const uint32_t lbn = dvdnav_get_current_nav_dsi(nav)->dsi_gi.nv_pck_lbn;
      played.ranges.push_back({lbn, lbn});
      if (++navs == switchAfter) ok = dvdnav_angle_change(nav, to) == DVDNAV_STATUS_OK;
    } else if (event == DVDNAV_BLOCK_OK && !played.ranges.empty()) {
      ++played.ranges.back().last;
    }
  }
  dvdnav_close(nav);
  return played;
}

// The VOBUs of the units of angle k in rounds [from, to), as the IFO lists them.
std::vector<Range> unitVobus(const ifo_handle_t* ifo, int angle, int from, int to) {
  std::vector<Range> out;
  const c_adt_t* cadt = ifo->vts_c_adt;
  const vobu_admap_t* map = ifo->vts_vobu_admap;
  const size_t units = (cadt->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
  const size_t vobus = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
  int round = 0;
  for (size_t u = 0; u < units; ++u) {
    const cell_adr_t& e = cadt->cell_adr_table[u];
    if (e.vob_id != angle || round++ < from || round > to) continue;
    for (size_t v = 0; v < vobus; ++v) {
      const uint32_t s = map->vobu_start_sectors[v];
      if (s < e.start_sector || s > e.last_sector) continue;
      const uint32_t next = v + 1 < vobus ? map->vobu_start_sectors[v + 1] : e.last_sector + 1;
      out.push_back({s, std::min(next, e.last_sector + 1) - 1});
    }
  }
  return out;
}

// Played to its end in either angle, and switched half-way through a unit:
// every sector of the units read in order, none twice, and the switch goes
// on at the next unit of the other angle.
TEST_F(AngleVts, LibdvdnavPlaysEveryUnitOfTheAngleOnce) {
  dvd_reader_t* dvd = DVDOpen(disc_.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* ifo = ifoOpen(dvd, 1);
  ASSERT_NE(ifo, nullptr);
  struct Case {
    int start, to;
    size_t switchAfter;  // NAV packs read before the switch; 0 never
    std::vector<Range> expected;
  };
  std::vector<Range> oneThenTwo = unitVobus(ifo, 1, 0, 2);
  for (const Range& r : unitVobus(ifo, 2, 2, kRounds)) oneThenTwo.push_back(r);
  const Case cases[] = {
      {1, 1, 0, unitVobus(ifo, 1, 0, kRounds)},
      {2, 2, 0, unitVobus(ifo, 2, 0, kRounds)},
      // The third NAV pack opens angle 1's unit of round 2.
      {1, 2, 3, oneThenTwo},
  };
  ifoClose(ifo);
  DVDClose(dvd);
  for (const Case& c : cases) {
    ASSERT_EQ(c.expected.size(), size_t(2 * kRounds)) << c.start;
    Played p = playTitle(disc_, c.start, c.to, c.switchAfter);
    EXPECT_TRUE(p.ended) << "angle " << c.start << " never left the title";
    EXPECT_EQ(p.ranges, c.expected) << "angle " << c.start << " to " << c.to;
    EXPECT_EQ(p.log.find("CHECK"), std::string::npos) << p.log;
  }
}

// lsdvd reads the block's length from the IFO: every picture of an angle.
TEST_F(AngleVts, LsdvdReportsTheWholeLength) {
  const char* python = std::getenv("QN_PYTHON");
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (!python || !source) GTEST_SKIP() << "run through ctest";
  const std::string out = dir_->path + "/lsdvd.py";
  ASSERT_EQ(runCommand("lsdvd -x -Oy " + disc_ + " > " + out + " 2>/dev/null").status, 0);
  // One title of 96 PAL pictures, one chapter, a cell an angle, LPCM.
  CommandResult r = runCommand(std::string(python) + " " + source + "/tests/dvd/vmg/lsdvd_check.py " + out +
                               " 1 3.840 1 2 lpcm 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(AngleVts, UnitLayoutAndAudioOfEachAngle) {
  const char* python = std::getenv("QN_PYTHON");
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (!python || !source) GTEST_SKIP() << "run through ctest";
  CommandResult r = runCommand(std::string(python) + " " + source + "/tests/dvd/mux/angle_layout.py " + disc_ +
                               "/VIDEO_TS/VTS_01_1.VOB " + disc_ + "/VIDEO_TS/VTS_01_0.IFO " +
                               std::to_string(kAngles) + " 12 3600 " + dir_->path + "/angles.pcm " +
                               std::to_string(kUnitPcm) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  // The title's length is every picture of one angle.
  EXPECT_EQ(ctx_->titles[0].lengthFrames, uint32_t(kRounds * kUnit));
}

}  // namespace
