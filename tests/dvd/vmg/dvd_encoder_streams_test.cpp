// Discs authored from what an MPEG-2 encoder gives by default: ffmpeg's
// closed first GOP and open GOPs of 12, closed GOPs throughout, GOPs of 15
// without B pictures, NTSC GOPs of 18, the short GOPs of scene cuts and two
// streams back to back, each with audio of the picture's length. Every disc
// is read as players read it: libdvdread walks each cell's VOBUs through
// their NAV packs, libdvdnav plays the title from first play to its end, and
// ffmpeg decodes from the VOB every picture it decodes from the source and
// all of the audio.
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "../mux/muxtestutil.h"
#include "dvdnav_player.h"
#include "scratch.h"

namespace fs = std::filesystem;
using muxtest::Bytes;

namespace {

std::string g_root;

struct Stream {
  const char* name;
  bool ntsc;
  int pictures;
  std::string make;  // the shell command that writes the stream to $OUT
};

std::string source(bool ntsc, const char* kind = "testsrc") {
  return std::string("-f lavfi -i ") + kind + "=size=" + (ntsc ? "720x480:rate=30000/1001" : "720x576:rate=25");
}

std::string encode(const std::string& input, int pictures, const std::string& options, const std::string& out) {
  return "ffmpeg -v error -y " + input + " -frames:v " + std::to_string(pictures) + " -c:v mpeg2video " + options +
         " -b:v 4M -aspect 4:3 -f mpeg2video " + out;
}

std::vector<Stream> streams() {
  const std::string out = "\"$OUT\"";
  // Scene cuts: four sources of 25, 7, 11 and 57 pictures; ffmpeg opens a GOP at each cut.
  const std::string cuts =
      "-f lavfi -i \"testsrc=size=720x576:rate=25:d=1[a];smptebars=size=720x576:rate=25:d=0.28[b];"
      "testsrc2=size=720x576:rate=25:d=0.44[c];rgbtestsrc=size=720x576:rate=25:d=2.28[d];[a][b][c][d]concat=n=4\"";
  return {
      {"bf2_g12", false, 100, encode(source(false), 100, "-bf 2 -g 12", out)},
      {"closed_gops", false, 100,
       encode(source(false), 100, "-bf 2 -g 12 -flags +cgop -sc_threshold 1000000000", out)},
      {"g15", false, 100, encode(source(false), 100, "-g 15", out)},
      {"ntsc_g18", true, 90, encode(source(true), 90, "-bf 2 -g 18", out)},
      {"scene_cuts", false, 100, encode(cuts, 100, "-bf 2 -g 12", out)},
      // A sequence end code between the two, and sequence headers on every GOP.
      {"back_to_back", false, 100,
       encode(source(false), 45, "-bf 2 -g 12", "\"$OUT.a\"") + " && " +
           encode(source(false, "testsrc2"), 55, "-bf 2 -g 12", "\"$OUT.b\"") +
           " && cat \"$OUT.a\" \"$OUT.b\" > " + out},
  };
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string output(const std::string& command) { return muxtest::runCommand(command + " 2>/dev/null").out; }

// 48-kHz stereo of exactly the pictures' duration: two tones, so that a
// swapped channel or a lost stretch shows.
Bytes pcmFor(int pictures, bool ntsc) {
  const uint64_t pairs = ntsc ? (uint64_t(pictures) * 48048 + 29) / 30 : uint64_t(pictures) * 1920;
  Bytes pcm(pairs * 4);
  for (uint64_t k = 0; k < pairs; ++k) {
    const int16_t left = int16_t(9000 * std::sin(2 * M_PI * 440.0 * double(k) / 48000));
    const int16_t right = int16_t(7000 * std::sin(2 * M_PI * 1250.0 * double(k) / 48000));
    pcm[4 * k] = uint8_t(left), pcm[4 * k + 1] = uint8_t(uint16_t(left) >> 8);
    pcm[4 * k + 2] = uint8_t(right), pcm[4 * k + 3] = uint8_t(uint16_t(right) >> 8);
  }
  return pcm;
}

enum class Audio { Lpcm, Layer2FromPcm, Mp2File };

struct Disc {
  std::string folder, video, vob;
  uint32_t warnings = 0;
  bool made = false;
};

Disc author(const Stream& s, Audio audio) {
  Disc d;
  const char* kind = audio == Audio::Lpcm ? "lpcm" : audio == Audio::Layer2FromPcm ? "layer2" : "mp2";
  d.folder = g_root + "/" + s.name + "_" + kind;
  d.video = g_root + "/" + s.name + ".m2v";
  d.vob = d.folder + "/VIDEO_TS/VTS_01_1.VOB";
  const std::string pcm = g_root + "/" + s.name + ".pcm", mp2 = g_root + "/" + s.name + ".mp2";
  fs::create_directories(d.folder);
  ContextPtr ctx = newContext();
  if (!ctx || dvdvSetImagePath(ctx.get(), d.folder.c_str()) != 0) return d;
  dvdvCleanDVD(ctx.get());
  dvdvSetVideoMode(ctx.get(), s.ntsc ? 1 : 0);
  dvdvSetAudioMode(ctx.get(), audio == Audio::Lpcm ? 0 : 1);
  dvdvSetTitleDimension(ctx.get(), 720, s.ntsc ? 480 : 576);
  dvdvInsertTitle(ctx.get(), 1, u"Title");
  dvdvSetDiscAttr(ctx.get(), DVDV_DISC_INTERFACE_LEVEL, 1);
  dvdvAddChapter(ctx.get(), s.ntsc ? 45 : 48);
  const std::string& audioPath = audio == Audio::Mp2File ? mp2 : pcm;
  if (dvdvCreateVTS(ctx.get(), d.video.c_str(), audioPath.c_str(), d.folder.c_str(), 1, nullptr) != 0) return d;
  if (dvdvCreateVMG(ctx.get(), d.folder.c_str()) != 0) return d;
  dvdvGetDiscAttr(ctx.get(), DVDV_DISC_INPUT_WARNINGS, &d.warnings);
  d.made = true;
  return d;
}

class EncoderStreams : public ::testing::TestWithParam<std::tuple<int, Audio>> {
 protected:
  static void SetUpTestSuite() {
    g_root = scratchFolder("qnencoder");
    for (const Stream& s : streams()) {
      const std::string base = g_root + "/" + s.name;
      if (!shell("OUT=" + base + ".m2v; { " + s.make + "; } </dev/null >/dev/null 2>&1")) continue;
      muxtest::writeFile(base + ".pcm", pcmFor(s.pictures, s.ntsc));
      shell("ffmpeg -v error -y -f s16le -ar 48000 -ac 2 -i " + base + ".pcm -c:a mp2 -b:a 192k -f mp2 " + base +
            ".mp2 </dev/null >/dev/null 2>&1");
    }
  }
  static void TearDownTestSuite() {
    if (!std::getenv("KEEP")) fs::remove_all(g_root);
    dvdResetLibraryState();
  }
};

// One cell's VOBUs, from its first sector on, each NAV pack leading to the
// next through its end address, as a player that reads the disc in order.
struct Walk {
  std::vector<uint32_t> navs;
  uint32_t endSector = 0;
  std::string faults;
};

Walk walkCell(dvd_file_t* file, const cell_playback_t& cell, uint32_t cellId) {
  Walk w;
  std::vector<unsigned char> block(2048);
  for (uint32_t sector = cell.first_sector; sector <= cell.last_sector;) {
    if (DVDReadBlocks(file, int(sector), 1, block.data()) != 1) {
      w.faults += "sector " + std::to_string(sector) + " unread\n";
      break;
    }
    if (!(block[0x26] == 0 && block[0x27] == 0 && block[0x28] == 1 && block[0x29] == 0xBF && block[0x406] == 1)) {
      w.faults += "no NAV pack at " + std::to_string(sector) + "\n";
      break;
    }
    pci_t pci;
    dsi_t dsi;
    navRead_PCI(&pci, block.data() + 0x2D);
    navRead_DSI(&dsi, block.data() + DSI_START_BYTE);
    if (dsi.dsi_gi.nv_pck_lbn != sector || pci.pci_gi.nv_pck_lbn != sector)
      w.faults += "NAV pack at " + std::to_string(sector) + " names another sector\n";
    if (dsi.dsi_gi.vobu_c_idn != cellId) w.faults += "NAV pack at " + std::to_string(sector) + " in another cell\n";
    if (pci.pci_gi.vobu_e_ptm <= pci.pci_gi.vobu_s_ptm) w.faults += "empty VOBU at " + std::to_string(sector) + "\n";
    if (dsi.vobu_sri.next_vobu != 0x3FFFFFFF && dsi.vobu_sri.next_vobu != 0xBFFFFFFF &&
        (dsi.vobu_sri.next_vobu & 0x3FFFFFFF) != dsi.dsi_gi.vobu_ea + 1)
      w.faults += "next VOBU of " + std::to_string(sector) + " is not behind its end\n";
    w.navs.push_back(sector);
    w.endSector = sector + dsi.dsi_gi.vobu_ea;
    sector = w.endSector + 1;
  }
  return w;
}

// The hash of every decoded picture, in order.
std::vector<std::string> pictureHashes(const std::string& path) {
  std::vector<std::string> hashes;
  std::istringstream lines(output("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f framemd5 -"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// Where a stream's decoded frames begin and end, in seconds, and the last
// one's duration. ffprobe names that duration or pkt_duration by its
// version; a frame without a time stamp is passed over.
struct Span {
  double start = 1e9, end = 0, lastDuration = 0;
};
Span streamSpan(const std::string& path, const char* stream) {
  std::istringstream lines(output("ffprobe -v error -select_streams " + std::string(stream) +
                                  " -show_entries frame=best_effort_timestamp_time,duration_time,pkt_duration_time"
                                  " -of compact=p=0 '" + path + "'"));
  Span span;
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> field;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) {
      const size_t eq = part.find('=');
      if (eq != std::string::npos) field[part.substr(0, eq)] = part.substr(eq + 1);
    }
    const std::string& at = field["best_effort_timestamp_time"];
    if (at.empty() || at == "N/A") continue;
    const double t = std::atof(at.c_str());
    const double duration = std::atof((field.count("duration_time") ? field["duration_time"] : field["pkt_duration_time"]).c_str());
    span.start = std::min(span.start, t);
    if (t + duration > span.end) {
      span.end = t + duration;
      span.lastDuration = duration;
    }
  }
  return span;
}

TEST_P(EncoderStreams, PlaysAsPlayersReadIt) {
  const Stream s = streams()[size_t(std::get<0>(GetParam()))];
  const Audio audio = std::get<1>(GetParam());
  ASSERT_TRUE(fs::exists(g_root + "/" + s.name + ".m2v")) << "ffmpeg made no stream";
  const Disc d = author(s, audio);
  ASSERT_TRUE(d.made) << "the disc could not be authored";
  EXPECT_EQ(d.warnings, 0u);

  // libdvdread: the program chain's cells, VOBU by VOBU.
  std::string log;
  dvd_logger_cb cb{collectReaderLog};
  dvd_reader_t* dvd = DVDOpen2(&log, &cb, d.folder.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* ifo = ifoOpen(dvd, 1);
  ASSERT_NE(ifo, nullptr);
  const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(pgc->nr_of_cells, 2) << "one cell a chapter";
  dvd_file_t* file = DVDOpenFile(dvd, 1, DVD_READ_TITLE_VOBS);
  ASSERT_NE(file, nullptr);
  std::vector<uint32_t> walked;
  for (int c = 0; c < pgc->nr_of_cells; ++c) {
    const cell_playback_t& cell = pgc->cell_playback[c];
    Walk w = walkCell(file, cell, uint32_t(c + 1));
    EXPECT_EQ(w.faults, "") << "cell " << c + 1;
    ASSERT_FALSE(w.navs.empty());
    EXPECT_EQ(w.navs.back(), cell.last_vobu_start_sector) << "cell " << c + 1;
    EXPECT_EQ(w.endSector, cell.last_sector) << "cell " << c + 1;
    walked.insert(walked.end(), w.navs.begin(), w.navs.end());
  }
  const uint32_t mapped = (ifo->vts_vobu_admap->last_byte + 1 - 4) / 4;
  EXPECT_EQ(std::vector<uint32_t>(ifo->vts_vobu_admap->vobu_start_sectors,
                                  ifo->vts_vobu_admap->vobu_start_sectors + mapped),
            walked);
  EXPECT_EQ(uint32_t(DVDFileSize(file)), pgc->cell_playback[pgc->nr_of_cells - 1].last_sector + 1);
  DVDCloseFile(file);
  ifoClose(ifo);
  DVDClose(dvd);
  EXPECT_EQ(log.find("CHECK"), std::string::npos) << log;

  // libdvdnav: first play leads to the title menu; its button plays the
  // title through every VOBU back to the menu.
  {
    Player player(d.folder);
    ASSERT_NE(player.nav, nullptr);
    ASSERT_TRUE(player.untilStill());
    ASSERT_EQ(dvdnav_button_select_and_activate(player.nav, dvdnav_get_current_nav_pci(player.nav), 1),
              DVDNAV_STATUS_OK);
    ASSERT_TRUE(player.untilTitle());
    std::vector<uint32_t> played{dvdnav_get_current_nav_dsi(player.nav)->dsi_gi.nv_pck_lbn};
    int event = 0;
    for (int i = 0; i < 200000 && player.step(&event) && dvdnav_is_domain_vts(player.nav); ++i) {
      if (event != DVDNAV_NAV_PACKET) continue;
      const uint32_t lbn = dvdnav_get_current_nav_dsi(player.nav)->dsi_gi.nv_pck_lbn;
      if (played.empty() || played.back() != lbn) played.push_back(lbn);
    }
    EXPECT_FALSE(dvdnav_is_domain_vts(player.nav)) << "the title never ended";
    EXPECT_EQ(played, walked);
    EXPECT_EQ(player.log.find("CHECK"), std::string::npos) << player.log;
  }

  // ffmpeg: every picture of the source, and the audio to the picture's end.
  const std::vector<std::string> source = pictureHashes(d.video), muxed = pictureHashes(d.vob);
  EXPECT_EQ(source.size(), size_t(s.pictures));
  EXPECT_EQ(muxed, source);
  // The first picture shows with the first audio sample; the last one ends
  // within the last audio frame.
  const Span video = streamSpan(d.vob, "v:0"), sound = streamSpan(d.vob, "a:0");
  const double videoEnd = video.start + s.pictures * (s.ntsc ? 1001.0 / 30000 : 1 / 25.0);
  EXPECT_NEAR(video.start, sound.start, 1e-3);
  EXPECT_GT(sound.lastDuration, 0);
  EXPECT_LE(std::fabs(sound.end - videoEnd), sound.lastDuration + 1e-3) << "video ends at " << videoEnd << " s";
  if (audio == Audio::Lpcm) {
    // LPCM carries the samples as they were: all of them, and no more.
    const std::string pcm = output("ffmpeg -v error -i '" + d.vob + "' -map 0:a:0 -f s16le -");
    const Bytes given = muxtest::readFile(g_root + "/" + s.name + ".pcm");
    ASSERT_EQ(pcm.size(), given.size());
    EXPECT_TRUE(std::equal(given.begin(), given.end(), reinterpret_cast<const uint8_t*>(pcm.data())));
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, Audio>>& info) {
  const Audio a = std::get<1>(info.param);
  return std::string(streams()[size_t(std::get<0>(info.param))].name) +
         (a == Audio::Lpcm ? "_lpcm" : a == Audio::Layer2FromPcm ? "_layer2" : "_mp2");
}

INSTANTIATE_TEST_SUITE_P(
    Lpcm, EncoderStreams,
    ::testing::Combine(::testing::Range(0, int(6)), ::testing::Values(Audio::Lpcm)), caseName);
INSTANTIATE_TEST_SUITE_P(Layer2, EncoderStreams,
                         ::testing::Values(std::make_tuple(0, Audio::Layer2FromPcm),
                                           std::make_tuple(2, Audio::Mp2File)),
                         caseName);

}  // namespace
