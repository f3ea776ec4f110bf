// Angle blocks on hand-built elementary streams: the time line every angle
// shares, the NAV links between units, each angle's audio clock, Layer II
// payload runs and synchronisation offsets, and the inputs that cannot make
// a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "createvts.h"
#include "dvdcontext.h"
#include "logger_capture.h"
#include "vtsifo.h"
#include "muxtestutil.h"

using namespace psmux;
using namespace muxtest;

namespace {

TEST(AngleNav, VobuNumberingAndUnitLinks) {
  for (uint32_t a : {2u, 3u, 9u})
    for (uint32_t i = 0; i < 8 * a; ++i) {
      EXPECT_EQ(vobuOfAngleLocal(angleLocalIndex(i, a), angleOfVobu(i, a), a), i) << a << " " << i;
      EXPECT_EQ(angleOfVobu(i, a), i % (2 * a) / 2);
    }
  // Two angles, two rounds, VOBUs ten sectors apart, 80 sectors in all.
  const std::vector<uint32_t> s{0, 10, 20, 30, 40, 50, 60, 70};
  struct Row {
    uint32_t vobu;
    uint32_t word0, word1;  // jumps to angle 1's and angle 2's unit of the next round
    uint16_t category;
    uint32_t unitEnd, nextStart;
    uint16_t nextSize;
  };
  const Row rows[] = {
      {0, 40, 60, 0x6000, 19, 40, 20},
      {1, 30, 50, 0x5000, 9, 30, 20},
      {3, 10, 30, 0x5000, 9, 30, 20},
      // The last round has no unit to go on to.
      {4, 0, 0, 0x6000, 19, 0xFFFFFFFF, 0xFFFF},
      {5, 0, 0, 0x5000, 9, 0xFFFFFFFF, 0xFFFF},
      {7, 0, 0, 0x5000, 9, 0xFFFFFFFF, 0xFFFF},
  };
  for (const Row& r : rows) {
    uint32_t words[9];
    angleNonSeamlessWords(words, s, r.vobu, 2);
    EXPECT_EQ(words[0], r.word0) << r.vobu;
    EXPECT_EQ(words[1], r.word1) << r.vobu;
    for (int j = 2; j < 9; ++j) EXPECT_EQ(words[j], 0u);
    uint8_t sml[DSI_SEAMLESS_BYTES];
    angleSeamlessInfo(sml, s, r.vobu, 2, 80, 99999);
    EXPECT_EQ(be16(sml), r.category) << r.vobu;
    EXPECT_EQ(be32(sml + 2), r.unitEnd) << r.vobu;
    EXPECT_EQ(be32(sml + 6), r.nextStart) << r.vobu;
    EXPECT_EQ(be16(sml + 10), r.nextSize) << r.vobu;
    EXPECT_EQ(be32(sml + 12), 20733u);
    EXPECT_EQ(be32(sml + 16), 99999u);
  }
  // Nine angles, two rounds: every angle's jump is filled.
  std::vector<uint32_t> nine(36);
  for (uint32_t i = 0; i < 36; ++i) nine[i] = 5 * i;
  uint32_t words[9];
  angleNonSeamlessWords(words, nine, 4, 9);
  EXPECT_EQ(words[0], 90u - 20u);
  EXPECT_EQ(words[8], 170u - 20u);
}

// Interleaved PCM of `angles` angles, each its own tone, `units` units of
// `unitBytes` each.
Bytes anglePcm(uint32_t angles, uint32_t units, size_t unitBytes, const double* tones) {
  Bytes pcm;
  for (uint32_t r = 0; r < units; ++r)
    for (uint32_t a = 0; a < angles; ++a)
      for (size_t k = 0; k < unitBytes / 4; ++k) {
        double t = double(r * (unitBytes / 4) + k) / 48000;
        auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * tones[a] * t)));
        for (int c = 0; c < 2; ++c) {
          pcm.push_back(uint8_t(v & 0xFF));
          pcm.push_back(uint8_t(uint16_t(v) >> 8));
        }
      }
  return pcm;
}

struct AngleMux {
  int result;
  TitleVobTables tables;
  Bytes vob;
  std::vector<Pack> packs;
};

// The block's IFO from its tables, then the independent reader over the VOB
// and the IFO (and, given the PCM input, each angle's LPCM samples).
void checkLayout(const ScratchDir& dir, const AngleMux& m, uint32_t angles, uint32_t videoMode, uint32_t audioWord,
                 size_t unitPcm) {
  const char* python = std::getenv("QN_PYTHON");
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (!python || !source) GTEST_SKIP() << "run through ctest";
  DvdContext* disc = dvdvNewDVD();
  ASSERT_NE(disc, nullptr);
  dvdvSetVideoMode(disc, videoMode);
  VtsTitleTables title{};
  title.menuSectors = 10;
  title.titleSectors = m.tables.totalSectors;
  title.pictures = m.tables.pictures / angles;
  title.vobuSector = m.tables.navSectors;
  title.audioWord = audioWord;
  std::vector<uint8_t> image;
  ASSERT_EQ(buildAngleVtsIfo(disc, title, angles, image), 0);
  const bool ntsc = disc->videoMode.standard == 1;
  dvdvDeleteDVD(disc);
  writeFile(dir / "VTS_01_0.IFO", image);
  std::string pcm = unitPcm ? " " + dir / "angles.pcm" + " " + std::to_string(unitPcm) : "";
  CommandResult r = runCommand(std::string(python) + " " + source + "/tests/dvd/mux/angle_layout.py " +
                               dir / "VTS_01_1.VOB" + " " + dir / "VTS_01_0.IFO " + std::to_string(angles) +
                               (ntsc ? " 15 3003" : " 12 3600") + pcm + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
}

AngleMux muxAngles(const ScratchDir& dir, const Bytes& video, const Bytes& pcm, TitleMuxJob job) {
  std::string videoPath = dir / "angles.m2v", audioPath = dir / "angles.pcm", vobPath = dir / "VTS_01_1.VOB";
  writeFile(videoPath, video);
  writeFile(audioPath, pcm);
  job.videoPath = videoPath.c_str();
  job.vobPath = vobPath.c_str();
  job.io = stdioFileOps();
  if (job.audio != AudioKind::None) job.audioPath = audioPath.c_str();
  job.layer2 = layer2EncoderOps();
  AngleMux m;
  m.result = muxTitleVob(job, &m.tables);
  m.vob = readFile(vobPath);
  m.packs = parseVob(m.vob);
  return m;
}

// Three angles, two rounds: each VOBU's clock is its place on the shared
// time line, and an angle's first VOBU looks like angle 1's.
TEST(AngleVob, EveryAngleSharesTheTimeLine) {
  ScratchDir dir;
  TitleMuxJob job = jobFor("", "");
  job.angles = {3, 24};
  job.audio = AudioKind::Lpcm;
  const double tones[3] = {300, 700, 1100};
  AngleMux m = muxAngles(dir, uniformStream(12, 12, 900), anglePcm(3, 2, 184320, tones), job);
  ASSERT_EQ(m.result, 0);
  const std::vector<uint32_t>& s = m.tables.navSectors;
  ASSERT_EQ(s.size(), 12u);
  EXPECT_EQ(m.tables.lastVobuPosition, 36u);
  for (uint32_t i = 0; i < 12; ++i) {
    const Pack& nav = m.packs[s[i]];
    uint32_t p = i / 6 * 24 + i % 2 * 12;
    EXPECT_EQ(be16(nav.bytes + 1055), i % 6 / 2 + 1) << i;
    EXPECT_EQ(nav.scrBase, p * 3600) << i;
    EXPECT_EQ(be32(nav.bytes + 57), 20733 + p * 3600) << i;
    EXPECT_EQ(be32(nav.bytes + 61), 20733 + (p + 12) * 3600) << i;
    EXPECT_EQ(nav.bytes[1058], 1) << "one cell";
    EXPECT_EQ(be32(nav.bytes + 1079), 20733u + 36 * 3600) << i;
    size_t k = s[i] + 1;
    while (m.packs[k].pes[0].stream != 0xE0) ++k;
    ASSERT_TRUE(m.packs[k].pes[0].hasPts) << i;
    EXPECT_EQ(m.packs[k].pes[0].pts, 20733 + (p + 2) * 3600u) << i;
  }
  // Each angle's LPCM packets run their own frame grid from the origin.
  std::map<uint32_t, uint32_t> packets;  // by VOB id
  uint32_t vobId = 0;
  for (const Pack& pk : m.packs) {
    if (pk.nav) vobId = be16(pk.bytes + 1055);
    if (pk.nav || pk.pes[0].stream != 0xBD) continue;
    uint32_t n = packets[vobId]++;
    EXPECT_EQ(pk.pes[0].pts, n == 0 ? 20733u : lpcmPtsAfter(n)) << vobId << " " << n;
  }
  EXPECT_EQ(packets.size(), 3u);
  checkLayout(dir, m, 3, 0, 0x8001, 184320);
}

// Layer II audio of an angle block: one encoder an angle, fed from the
// angle's own units of the PCM; payload runs end on 11,520 bytes (25 frames
// a second) or 5,760 (30); sync offsets name the pack that holds the audio
// of the VOBU's start.
TEST(AngleVob, Layer2AudioOfEachAngle) {
  struct ModeCase {
    const char* name;
    VideoTiming timing;
    uint32_t group;
    size_t unitPcm;
  };
  const ModeCase modes[] = {{"pal", palTiming(), 11520, 184320}, {"ntsc", ntscTiming(), 5760, 192192}};
  const double tones[2] = {440, 1000};
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(mode.name);
    ScratchDir dir;
    const uint32_t g = mode.timing.gopLength, rounds = 3;
    TitleMuxJob job = jobFor("", "");
    job.timing = mode.timing;
    job.angles = {2, 2 * g};
    job.audio = AudioKind::MpegFromPcm;
    AngleMux m = muxAngles(dir, uniformStream(int(2 * 2 * rounds), int(g), 900),
                           anglePcm(2, rounds, mode.unitPcm, tones), job);
    ASSERT_EQ(m.result, 0);
    const std::vector<uint32_t>& s = m.tables.navSectors;
    ASSERT_EQ(s.size(), 4 * rounds);

    struct AudioPack {
      uint64_t start, end;  // bytes of the angle's stream
    };
    std::map<uint32_t, std::vector<AudioPack>> byAngle;
    std::map<uint32_t, Bytes> payload;
    std::map<uint32_t, AudioPack> sectorPack;
    uint32_t vobId = 0;
    for (uint32_t k = 0; k < m.packs.size(); ++k) {
      const Pack& pk = m.packs[k];
      if (pk.nav) vobId = be16(pk.bytes + 1055);
      if (pk.nav || pk.pes[0].stream != 0xC0) continue;
      const Pes& e = pk.pes[0];
      Bytes& own = payload[vobId];
      uint64_t start = own.size(), size = e.payloadEnd - e.payloadStart;
      EXPECT_EQ(e.pts, mpegPtsAfter(start)) << vobId << " at " << start;
      EXPECT_EQ(size, uint64_t(mpegPayloadSize(start, start == 0, mode.group))) << vobId << " at " << start;
      own.insert(own.end(), pk.bytes + e.payloadStart, pk.bytes + e.payloadEnd);
      byAngle[vobId].push_back({start, start + size});
      sectorPack[k] = {start, start + size};
    }
    ASSERT_EQ(payload.size(), 2u);
    // Each angle's stream decodes to its own tone.
    for (uint32_t a = 1; a <= 2; ++a) {
      std::string mp2 = dir / ("angle" + std::to_string(a) + ".mp2"), raw = dir / "decoded.raw";
      // The angle's stream is cut where the video ends, inside a frame.
      Bytes frames(payload[a].begin(), payload[a].end() - std::ptrdiff_t(payload[a].size() % 576));
      writeFile(mp2, frames);
      ASSERT_EQ(runCommand("ffmpeg -v error -y -f mp3 -i " + mp2 + " -f s16le -ac 2 -ar 48000 " + raw).status, 0);
      Bytes decoded = readFile(raw);
      ASSERT_GT(decoded.size(), 48000u * 4);
      EXPECT_NEAR(toneHz(decoded), tones[a - 1], tones[a - 1] * 0.01) << a;
    }
    // VOBU q of an angle starts q × E bytes into the angle's audio.
    const uint64_t perVobu = mode.timing.framesPerSecond == 30 ? 12012 : 11520;
    for (uint32_t i = 0; i < s.size(); ++i) {
      uint32_t sync = be16(m.packs[s[i]].bytes + 1433);
      ASSERT_NE(sync, 0u) << i;
      ASSERT_EQ(sync & 0x8000, 0u) << i;
      auto it = sectorPack.find(s[i] + sync);
      ASSERT_NE(it, sectorPack.end()) << "VOBU " << i << " sync names no audio pack";
      uint64_t target = angleLocalIndex(i, 2) * perVobu;
      EXPECT_LE(it->second.start, target) << i;
      EXPECT_GT(it->second.end, target) << i;
    }
    checkLayout(dir, m, 2, mode.timing.framesPerSecond == 30 ? 1 : 0, 0x4001, 0);
  }
}

TEST(AngleVob, InputsThatMakeNoBlockFail) {
  struct Bad {
    const char* name;
    AngleLayout angles;
    int gops;
    AudioKind audio;
  };
  const Bad cases[] = {
      {"one angle", {1, 24}, 8, AudioKind::None},
      {"ten angles", {10, 24}, 40, AudioKind::None},
      {"unit of one GOP", {2, 12}, 8, AudioKind::None},
      {"last round short of a unit", {2, 24}, 6, AudioKind::None},
      {"Layer II file", {2, 24}, 8, AudioKind::MpegFile},
  };
  for (const Bad& c : cases) {
    ScratchDir dir;
    TitleMuxJob job = jobFor("", "");
    job.angles = c.angles;
    job.audio = c.audio;
    EXPECT_EQ(muxAngles(dir, uniformStream(c.gops, 12, 900), Bytes(4000), job).result, -1) << c.name;
  }
  // A short last GOP leaves a VOBU off the grid.
  ScratchDir dir;
  Bytes video = uniformStream(7, 12, 900);
  appendGop(video, std::vector<int>(5, 900));
  TitleMuxJob job = jobFor("", "");
  job.angles = {2, 24};
  EXPECT_EQ(muxAngles(dir, video, {}, job).result, -1);
}

TEST(AngleVts, DiscContextRequiredAndUnitLengthDefaulted) {
  ScratchDir dir;
  std::string video = dir / "a.m2v", vob = dir / "VTS_01_1.VOB", ifo = dir / "VTS_01_0.IFO";
  writeFile(video, uniformStream(8, 12, 900));
  EXPECT_EQ(createAngleVts(nullptr, video.c_str(), nullptr, vob.c_str(), ifo.c_str(), 10, nullptr), -1);
  EXPECT_FALSE(std::filesystem::exists(vob));
  EXPECT_FALSE(std::filesystem::exists(ifo));

  DvdContext* disc = dvdvNewDVD();
  ASSERT_NE(disc, nullptr);
  dvdvSetDiscAttr(disc, DVDV_DISC_ANGLE_WORD1, 2);
  dvdvSetDiscAttr(disc, DVDV_DISC_ANGLE_WORD2, 0);
  loggerCaptureClear();
  EXPECT_EQ(createAngleVts(disc, video.c_str(), nullptr, vob.c_str(), nullptr, 10, nullptr), 0);
  int defaulted = 0;
  for (const LogEvent& e : loggerCaptured())
    defaulted += e.level == 6 && e.file == "src\\createanglevob" && e.text.find("unit length") != std::string::npos;
  EXPECT_EQ(defaulted, 2);
  EXPECT_EQ(disc->lastTitleSetFrames, 48u) << "two rounds of two GOPs: 48 pictures an angle";
  dvdvDeleteDVD(disc);
}

// The fixed parts of an angle block's IFO: an NTSC 16:9 block of three
// angles, two rounds, VOBUs seven sectors apart.
TEST(AngleIfo, TablesInTheirOrderAndTheirFixedBytes) {
  DvdContext* disc = dvdvNewDVD();
  ASSERT_NE(disc, nullptr);
  dvdvSetVideoMode(disc, 0x05);
  dvdvSetTitleDimension(disc, 720, 480);
  VtsTitleTables title{};
  title.menuSectors = 10;
  title.titleSectors = 84;
  title.pictures = 60;  // two rounds of two GOPs an angle
  for (uint32_t i = 0; i < 12; ++i) title.vobuSector.push_back(7 * i);
  title.audioWord = 0x8001;
  std::vector<uint8_t> ifo;
  ASSERT_EQ(buildAngleVtsIfo(disc, title, 3, ifo), 0);
  dvdvDeleteDVD(disc);
  // VTSI_MAT, PTT, PGCIT, the three menu tables, VOBU map, C_ADT, time map.
  ASSERT_EQ(ifo.size(), 9u * 2048);
  const uint8_t* mat = ifo.data();
  EXPECT_EQ(be32(mat + 0x0C), 10u + 84 + 2 * 9 - 1);
  EXPECT_EQ(be32(mat + 0x1C), 8u);
  EXPECT_EQ(be32(mat + 0xC0), 9u);
  EXPECT_EQ(be32(mat + 0xC4), 19u);
  const uint32_t sectors[8] = {1, 2, 3, 8, 4, 5, 7, 6};  // PTT .. VTS_VOBU_ADMAP
  for (int k = 0; k < 8; ++k) EXPECT_EQ(be32(mat + 0xC8 + 4 * k), sectors[k]) << k;
  EXPECT_EQ(be16(mat + 0x100), 0x4C00u) << "menu: NTSC, 16:9";
  EXPECT_EQ(be16(mat + 0x200), 0x4C00u) << "title: NTSC, 16:9, 720 x 480";
  EXPECT_EQ(be16(mat + 0x202), 1u);
  EXPECT_EQ(be16(mat + 0x204), 0x8001u);
  const uint8_t ptt[16] = {0, 1, 0, 0, 0, 0, 0, 0x0F, 0, 0, 0, 0x0C, 0, 1, 0, 1};
  EXPECT_TRUE(std::equal(ptt, ptt + 16, ifo.begin() + 2048));

  const uint8_t* pgcit = ifo.data() + 2 * 2048;
  EXPECT_EQ(be32(pgcit + 4), 28u * 3 + 269);
  const uint8_t* pgc = pgcit + 16;
  EXPECT_EQ(be32(pgc), 0x00000103u);
  EXPECT_EQ(be32(pgc + 4), 0x000002C0u) << "60 frames at 30 a second";
  EXPECT_EQ(be16(pgc + 0x0C), 0x8000u);
  const uint8_t post[8] = {0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00};
  EXPECT_TRUE(std::equal(post, post + 8, pgc + 244));
  const uint8_t categories[3] = {0x56, 0x96, 0xD6};
  for (uint32_t k = 0; k < 3; ++k) {
    const uint8_t* cell = pgc + 254 + 24 * k;
    EXPECT_EQ(cell[0], categories[k]) << k;
    EXPECT_EQ(be32(cell + 8), 14 * k) << "first unit of angle " << k + 1;
    EXPECT_EQ(be32(cell + 12), 14 * k + 13) << k;
    // Last VOBU: angle-local (60 - 1) / 15 = 3, the second of the second round.
    EXPECT_EQ(be32(cell + 16), 7 * (7 + 2 * k)) << k;
    EXPECT_EQ(be32(cell + 20), std::min(7 * (8 + 2 * k), 84u) - 1) << k << ": the end of that unit";
    EXPECT_EQ(be32(pgc + 254 + 72 + 4 * k), (k + 1) << 16 | 1) << k;
  }
  // The still menu's jumps call the title.
  const std::vector<uint8_t> menu(ifo.begin() + 3 * 2048, ifo.begin() + 4 * 2048);
  auto count = [&](uint8_t second) {
    const uint8_t jump[8] = {0x30, second, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00};
    size_t n = 0;
    for (size_t at = 0; at + 8 <= menu.size(); ++at) n += std::equal(jump, jump + 8, menu.begin() + std::ptrdiff_t(at));
    return n;
  };
  EXPECT_EQ(count(0x06), 2u);
  EXPECT_EQ(count(0x08), 0u);
  // Time map: one entry, angle 1's VOBU 3 (59 / 15), flagged as the last.
  const uint8_t* tmap = ifo.data() + 8 * 2048;
  EXPECT_EQ(be16(tmap + 14), 1u);
  EXPECT_EQ(be32(tmap + 16), (7u * 7) | 0x80000000u);
}

}  // namespace
