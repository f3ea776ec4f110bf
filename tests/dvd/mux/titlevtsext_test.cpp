// Title sets of dvdvCreateVTSext from FFmpeg streams, with the video manager
// beside them: libdvdread parses each IFO and reads every cell, ffprobe and
// ffmpeg find and decode each audio stream, and the packs of every audio slot
// are checked pair by pair.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "createvts.h"
#include "dvdcontext.h"
#include "muxtestutil.h"
#include "../vmg/menu_display_ratio.h"

using namespace muxtest;
namespace fs = std::filesystem;

namespace {

enum class Kind { None, Lpcm, Layer2 };

struct Case {
  const char* name;
  uint32_t audioMode;
  std::vector<std::string> audio;  // file names; the list given ends with an empty entry
  uint32_t flags;
  uint32_t streams;
  Kind kind;
  bool copied;  // Layer II files copied unchanged
};

const Case kCases[] = {
    {"two_layer2_files", 1, {"a.mp2", "b.mp2"}, 0, 2, Kind::Layer2, true},
    {"two_pcm_as_lpcm", 0, {"a.pcm", "b.pcm"}, 0, 2, Kind::Lpcm, false},
    {"two_pcm_encoded", 1, {"a.pcm", "b.pcm"}, 0, 2, Kind::Layer2, false},
    // Single-pass audio is LPCM whatever the disc's audio mode.
    {"single_pass_lpcm", 1, {"a.pcm", "b.pcm"}, 1, 2, Kind::Lpcm, false},
    {"empty_entry_ends_the_list", 0, {"a.pcm", "", "b.pcm"}, 0, 1, Kind::Lpcm, false},
    {"video_only", 0, {}, 0, 0, Kind::None, false},
};
constexpr int kCaseCount = int(sizeof kCases / sizeof kCases[0]);
const double kTones[2] = {440, 1000};

class TitleVtsExt : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const ScratchDir& d = *dir_;
    disc_ = d / "disc";
    fs::create_directories(disc_ + "/VIDEO_TS");
    const std::string ff = "ffmpeg -v error -y ";
    ASSERT_EQ(runCommand(ff + "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 96 -c:v mpeg2video -g 12 -bf 0 "
                              "-sc_threshold 1000000000 -b:v 3M -f mpeg2video " + d / "title.m2v").status, 0);
    const char* names[2] = {"a", "b"};
    for (int k = 0; k < 2; ++k) {
      std::string pcm = d / (std::string(names[k]) + ".pcm");
      ASSERT_EQ(runCommand(ff + "-f lavfi -i sine=frequency=" + std::to_string(int(kTones[k])) +
                           ":sample_rate=48000 -t 5 -ac 2 -f s16le " + pcm).status, 0);
      ASSERT_EQ(runCommand(ff + "-f s16le -ac 2 -ar 48000 -i " + pcm + " -c:a mp2 -b:a 192k -f mp2 " +
                           d / (std::string(names[k]) + ".mp2")).status, 0);
    }
    ctx_ = dvdvNewDVD();
    ASSERT_NE(ctx_, nullptr);
    dvdvSetImagePath(ctx_, disc_.c_str());
    dvdvSetVideoMode(ctx_, 0);
    dvdvSetTitleDimension(ctx_, 720, 576);
    for (int v = 1; v <= kCaseCount; ++v) {
      const Case& c = kCases[v - 1];
      dvdvInsertTitle(ctx_, v, u"Title");
      dvdvSetAudioMode(ctx_, c.audioMode);
      std::vector<std::string> paths;
      for (const std::string& a : c.audio) paths.push_back(a.empty() ? a : d / a);
      std::vector<const char*> list;
      for (const std::string& p : paths) list.push_back(p.c_str());
      list.push_back("");
      // A null folder is the context's image path.
      ASSERT_EQ(dvdvCreateVTSext(ctx_, nullptr, v, (d / "title.m2v").c_str(), list.data(), nullptr, c.flags), 0)
          << c.name;
      EXPECT_EQ(ctx_->titles[0].lengthFrames, 96u);
    }
    made_ = dvdvCreateVMG(ctx_, disc_.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    dvdvDeleteDVD(ctx_);
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(made_); }

  static std::string vob(int vtsn) {
    char name[40];
    std::snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02d_1.VOB", vtsn);
    return disc_ + name;
  }

  static ScratchDir* dir_;
  static std::string disc_;
  static DvdContext* ctx_;
  static bool made_;
};
ScratchDir* TitleVtsExt::dir_ = nullptr;
std::string TitleVtsExt::disc_;
DvdContext* TitleVtsExt::ctx_ = nullptr;
bool TitleVtsExt::made_ = false;

TEST_F(TitleVtsExt, LibdvdreadReadsStreamsAndEveryCell) {
  std::string log;
  dvd_logger_cb cb{collectReaderLog<dvd_logger_level_t>};
  dvd_reader_t* dvd = DVDOpen2(&log, &cb, disc_.c_str());
  ASSERT_NE(dvd, nullptr);
  for (int v = 1; v <= kCaseCount; ++v) {
    const Case& c = kCases[v - 1];
    SCOPED_TRACE(c.name);
    ifo_handle_t* ifo = ifoOpen(dvd, v);
    ASSERT_NE(ifo, nullptr);
    ASSERT_EQ(ifo->vtsi_mat->nr_of_vts_audio_streams, c.streams);
    const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
    for (uint32_t s = 0; s < 8; ++s) {
      EXPECT_EQ(pgc->audio_control[s], s < c.streams ? (0x80 + s) << 8 : 0u) << s;
      if (s < c.streams) {
        EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[s].audio_format, c.kind == Kind::Lpcm ? 4 : 2) << s;
        EXPECT_EQ(ifo->vtsi_mat->vts_audio_attr[s].channels, 1) << s;
      }
    }
    dvd_file_t* title = DVDOpenFile(dvd, v, DVD_READ_TITLE_VOBS);
    ASSERT_NE(title, nullptr);
    for (int k = 0; k < pgc->nr_of_cells; ++k) {
      const cell_playback_t& cell = pgc->cell_playback[k];
      size_t count = cell.last_sector - cell.first_sector + 1;
      Bytes blocks(count * DVD_VIDEO_LB_LEN);
      ASSERT_EQ(DVDReadBlocks(title, int(cell.first_sector), count, blocks.data()), ssize_t(count));
      dsi_t dsi;
      navRead_DSI(&dsi, blocks.data() + DSI_START_BYTE);
      EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, cell.first_sector);
    }
    DVDCloseFile(title);
    ifoClose(ifo);
  }
  DVDClose(dvd);
  EXPECT_EQ(log.find("CHECK"), std::string::npos) << log;
  EXPECT_EQ(menuAspectMismatches(disc_), "");
}

// Every audio slot is a pack of each stream in stream order, with one time
// stamp and one payload size; the sync words name each stream's pack.
TEST_F(TitleVtsExt, AudioSlotsHoldOnePackOfEachStream) {
  for (int v = 1; v <= kCaseCount; ++v) {
    const Case& c = kCases[v - 1];
    SCOPED_TRACE(c.name);
    Bytes bytes = readFile(vob(v));
    std::vector<Pack> packs = parseVob(bytes);
    auto number = [&](const Pack& p) -> int {
      if (p.nav || p.pes.empty()) return -1;
      const Pes& e = p.pes[0];
      if (e.stream == 0xBD) return e.substream - 0xA0;
      if (e.stream >= 0xC0 && e.stream < 0xE0) return e.stream - 0xC0;
      return -1;
    };
    size_t slots = 0;
    for (size_t k = 0; k < packs.size(); ++k) {
      if (packs[k].nav) {
        EXPECT_EQ(packs[k].bytes[23], c.streams * 4) << "audio bound";
        uint32_t sync0 = be16(packs[k].bytes + 1433);
        for (uint32_t s = 0; s < c.streams && sync0 && !(sync0 & 0x8000); ++s)
          EXPECT_EQ(number(packs[k + be16(packs[k].bytes + 1433 + 2 * s)]), int(s)) << "sync word " << s;
        continue;
      }
      if (number(packs[k]) != 0) {
        EXPECT_EQ(number(packs[k]), -1) << "a stream-" << number(packs[k]) << " pack opens a slot at " << k;
        continue;
      }
      ++slots;
      for (uint32_t s = 1; s < c.streams; ++s) {
        ASSERT_LT(k + s, packs.size());
        const Pes& a = packs[k].pes[0];
        const Pes& b = packs[k + s].pes[0];
        EXPECT_EQ(number(packs[k + s]), int(s)) << k;
        EXPECT_EQ(b.pts, a.pts) << k;
        EXPECT_EQ(b.payloadEnd - b.payloadStart, a.payloadEnd - a.payloadStart) << k;
      }
      k += c.streams - 1;
    }
    EXPECT_EQ(slots > 0, c.streams > 0);
  }
}

TEST_F(TitleVtsExt, FfmpegDecodesEachStream) {
  const ScratchDir& d = *dir_;
  for (int v = 1; v <= kCaseCount; ++v) {
    const Case& c = kCases[v - 1];
    SCOPED_TRACE(c.name);
    CommandResult probe =
        runCommand("ffprobe -v error -select_streams a -show_entries stream=id,codec_name -of csv=p=0 " + vob(v));
    ASSERT_EQ(probe.status, 0);
    std::string want;
    for (uint32_t s = 0; s < c.streams; ++s) {
      char line[32];
      std::snprintf(line, sizeof line, "%s,0x%x\n", c.kind == Kind::Lpcm ? "pcm_dvd" : "mp2",
                    (c.kind == Kind::Lpcm ? 0xA0 : 0x1C0) + s);
      want += line;
    }
    EXPECT_EQ(probe.out, want);
    Bytes bytes = readFile(vob(v));
    std::vector<Pack> packs = parseVob(bytes);
    for (uint32_t s = 0; s < c.streams; ++s) {
      const std::string source = d / c.audio[s == 0 ? 0 : 1];
      if (c.copied) {
        // The file's frames, unchanged and in order.
        Bytes placed = streamPayload(packs, uint8_t(0xC0 + s)), file = readFile(source);
        ASSERT_GT(placed.size(), 50000u);
        ASSERT_LE(placed.size(), file.size());
        EXPECT_TRUE(std::equal(placed.begin(), placed.end(), file.begin())) << s;
        continue;
      }
      char map[32];
      std::snprintf(map, sizeof map, "0:i:0x%x", (c.kind == Kind::Lpcm ? 0xA0 : 0x1C0) + s);
      std::string out = d / ("decoded" + std::to_string(v) + "_" + std::to_string(s) + ".raw");
      ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + vob(v) + " -map " + map + " -f s16le -ac 2 -ar 48000 " + out)
                    .status,
                0);
      Bytes decoded = readFile(out);
      ASSERT_GT(decoded.size(), 48000u * 4 * 3);
      if (c.kind == Kind::Lpcm) {
        // LPCM decodes to the input's samples.
        Bytes input = readFile(source);
        ASSERT_LE(decoded.size(), input.size());
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), input.begin())) << s;
      } else {
        EXPECT_NEAR(toneHz(decoded), kTones[s], kTones[s] * 0.01) << s;
      }
    }
  }
}

// A title set that cannot be made leaves none of its files behind; calls
// that cannot start write nothing.
TEST_F(TitleVtsExt, FailedTitleSetsLeaveNoFiles) {
  const ScratchDir& d = *dir_;
  const std::string folder = d / "failed";
  fs::create_directories(folder + "/VIDEO_TS");
  const std::string video = d / "title.m2v", missing = d / "missing.pcm";
  const char* absent[] = {missing.c_str(), nullptr};
  DvdContext* fresh = dvdvNewDVD();
  ASSERT_NE(fresh, nullptr);
  DvdContext* angles = dvdvNewDVD();
  ASSERT_NE(angles, nullptr);
  dvdvSetDiscAttr(angles, DVDV_DISC_ANGLE_WORD1, 2);  // 96 pictures are two rounds of two angles
  DvdContext* oneAngle = dvdvNewDVD();
  ASSERT_NE(oneAngle, nullptr);
  struct Call {
    const char* name;
    std::function<int()> call;
  };
  const Call calls[] = {
      {"audio input missing",
       [&] { return dvdvCreateVTSext(ctx_, nullptr, 1, video.c_str(), absent, folder.c_str(), 0); }},
      {"no context", [&] { return dvdvCreateVTSext(nullptr, nullptr, 1, video.c_str(), absent, folder.c_str(), 0); }},
      {"no folder and no image path",
       [&] { return dvdvCreateVTSext(fresh, nullptr, 1, video.c_str(), nullptr, nullptr, 0); }},
      {"angle block of one angle",
       [&] { return dvdvCreateAngleVTS(oneAngle, video.c_str(), nullptr, folder.c_str(), 1, nullptr); }},
      {"angle audio input missing",
       [&] { return dvdvCreateAngleVTS(angles, video.c_str(), missing.c_str(), folder.c_str(), 1, nullptr); }},
      {"angle block without a context",
       [&] { return dvdvCreateAngleVTS(nullptr, video.c_str(), nullptr, folder.c_str(), 1, nullptr); }},
  };
  for (const Call& c : calls) {
    EXPECT_EQ(c.call(), -1) << c.name;
    EXPECT_TRUE(fs::is_empty(folder + "/VIDEO_TS")) << c.name;
  }
  // The same angle context makes its block without the missing audio.
  EXPECT_EQ(dvdvCreateAngleVTS(angles, video.c_str(), nullptr, folder.c_str(), 1, nullptr), 0);
  EXPECT_TRUE(fs::exists(folder + "/VIDEO_TS/VTS_01_0.BUP"));
  dvdvDeleteDVD(fresh);
  dvdvDeleteDVD(angles);
  dvdvDeleteDVD(oneAngle);
}

}  // namespace
