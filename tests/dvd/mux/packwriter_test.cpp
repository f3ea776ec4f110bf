// Byte images of the packs and the NAV fields that need no whole title.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "muxtestutil.h"

using namespace psmux;
using muxtest::Bytes;

namespace {

Bytes bytesOf(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

TEST(PackBytes, ClockFieldsMatchTheBitLayoutOfProgramStreams) {
  // Expected bytes written out bit by bit from the 13818-1 field layout.
  struct Case {
    uint64_t base;
    uint32_t ext;
    Bytes want;
  } scrs[] = {{0, 0, {0x44, 0x00, 0x04, 0x00, 0x04, 0x01}},
              {146, 86, {0x44, 0x00, 0x04, 0x04, 0x94, 0xAD}},
              {0x1ABCDEF01, 299, {0x76, 0xBC, 0xDF, 0x78, 0x0E, 0x57}}};
  for (const Case& c : scrs) {
    uint8_t got[6];
    putScr(got, c.base, c.ext);
    EXPECT_EQ(bytesOf(got, 6), c.want) << c.base;
  }
  struct Ts {
    uint8_t prefix;
    uint64_t ticks;
    Bytes want;
  } stamps[] = {{3, 27933, {0x31, 0x00, 0x01, 0xDA, 0x3B}},
                {1, 17133, {0x11, 0x00, 0x01, 0x85, 0xDB}},
                {2, 0x1FFFFFFFF, {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Ts& t : stamps) {
    uint8_t got[5];
    putTimeStamp(got, t.prefix, t.ticks);
    EXPECT_EQ(bytesOf(got, 5), t.want) << t.ticks;
  }
  uint8_t head[14];
  putPackHeader(head, 0, 0);
  EXPECT_EQ(bytesOf(head, 14), (Bytes{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8}));
  uint8_t sys[24];
  putSystemHeader(sys, true);
  EXPECT_EQ(bytesOf(sys, 24), (Bytes{0, 0, 1, 0xBB, 0, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F, 0xB9, 0xE0, 0xE8,
                                     0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02}));
  putSystemHeader(sys, false);
  EXPECT_EQ(sys[9], 0x00);
}

TEST(PackBytes, ScrStepsOnePackAtTheMuxRateAndCarriesTheExtension) {
  Scr s;
  s.base = 1000;
  s.extension = 86;
  s.advance(false);
  EXPECT_EQ(s.base, 1146u);
  EXPECT_EQ(s.extension, 172u);
  s.advance(false);
  EXPECT_EQ(s.base, 1292u);
  EXPECT_EQ(s.extension, 258u);
  s.advance(false);  // 344: one tick carried
  EXPECT_EQ(s.base, 1439u);
  EXPECT_EQ(s.extension, 44u);
  s.advance(true);
  EXPECT_EQ(s.base, 1585u);
  EXPECT_EQ(s.extension, 66u);
}

TEST(PackBytes, VideoFormsAndTheirFill) {
  struct Case {
    VideoForm form;
    int header;
    uint8_t flags, length;
  } forms[] = {{VideoForm::Plain, 23, 0x00, 0}, {VideoForm::PtsDts, 33, 0xC0, 10}, {VideoForm::First, 36, 0xC1, 13}};
  for (const Case& c : forms) {
    uint8_t pack[2048] = {};
    EXPECT_EQ(putVideoPes(pack, c.form, 27933, 17133), c.header);
    EXPECT_EQ(pack[21], c.flags);
    EXPECT_EQ(pack[22], c.length);
    if (c.form == VideoForm::First) {
      EXPECT_EQ(bytesOf(pack + 33, 3), (Bytes{0x1E, 0x60, 0xE8}));
    }
  }
  // Fewer than 8 free bytes: stuffing in the PES header, payload moved back.
  for (int free : {1, 5, 7, 8, 100}) {
    uint8_t pack[2048] = {};
    putPackHeader(pack, 0, 0);
    int used = putVideoPes(pack, VideoForm::PtsDts, 27933, 17133);
    int payload = 2048 - free - used;
    for (int k = 0; k < payload; ++k) pack[used + k] = uint8_t(k * 7 + 1);
    finishVideoPack(pack, used + payload);
    auto packs = muxtest::parseVob(Bytes(pack, pack + 2048));
    ASSERT_EQ(packs.size(), 1u);
    const muxtest::Pes& v = packs[0].pes[0];
    if (free < 8) {
      EXPECT_EQ(packs[0].pes.size(), 1u) << free;
      EXPECT_EQ(v.headerData, size_t(10 + free));
      EXPECT_EQ(v.length, 2028u);
      for (int k = 0; k < free; ++k) EXPECT_EQ(pack[33 + k], 0xFF);
    } else {
      ASSERT_EQ(packs[0].pes.size(), 2u) << free;
      EXPECT_EQ(packs[0].pes[1].stream, 0xBE);
      EXPECT_EQ(packs[0].pes[1].length, size_t(free - 6));
    }
    EXPECT_EQ(v.pts, 27933u);
    EXPECT_EQ(v.dts, 17133u);
    ASSERT_EQ(v.payloadEnd - v.payloadStart, size_t(payload));
    for (int k = 0; k < payload; ++k) ASSERT_EQ(pack[v.payloadStart + size_t(k)], uint8_t(k * 7 + 1));
  }
}

TEST(PackBytes, LpcmPacketFieldsFollowTheFrameGrid) {
  struct Case {
    uint32_t n, pad, pointer, headers, frame;
    uint64_t ptsBefore;
  } cases[] = {{0, 0, 4, 7, 0, 20733},
               {1, 232, 236, 6, 7, 20733 + 7 * 150},
               {2, 144, 148, 6, 13, 20733 + 13 * 150},
               {5, 200, 204, 6, 12, 20733 + 32 * 150},  // frame 32 mod 20
               {40, 0, 4, 7, 11, 20733 + 251 * 150}};     // 2,008 × 40 = 251 × 320
  for (const Case& c : cases) {
    LpcmPacket l = lpcmPacket(c.n);
    EXPECT_EQ(l.pad, c.pad) << c.n;
    EXPECT_EQ(l.firstAccessUnit, c.pointer) << c.n;
    EXPECT_EQ(l.frameHeaders, c.headers) << c.n;
    EXPECT_EQ(l.frameNumber, c.frame) << c.n;
    EXPECT_EQ(lpcmPtsAfter(c.n), c.ptsBefore) << c.n;
  }
  uint8_t pack[2048] = {};
  putPackHeader(pack, 0, 0);
  putLpcmHeader(pack, 1, lpcmPtsAfter(1));
  EXPECT_EQ(bytesOf(pack + 14, 9), (Bytes{0, 0, 1, 0xBD, 0x07, 0xEC, 0x81, 0x80, 10}));
  EXPECT_EQ(bytesOf(pack + 28, 12), (Bytes{0x1E, 0x60, 0x3A, 0xFF, 0xFF, 0xA0, 6, 0, 236, 7, 0x01, 0x80}));
  putLpcmHeader(pack, 0, 20733);
  EXPECT_EQ(pack[21], 0x81);
}

TEST(PackBytes, MpegPayloadRunsNeverCrossTwentyFrames) {
  std::vector<int> sizes;
  uint64_t placed = 0;
  for (int k = 0; k < 13; ++k) {
    int n = mpegPayloadSize(placed, k == 0);
    sizes.push_back(n);
    placed += uint64_t(n);
  }
  EXPECT_EQ(sizes, (std::vector<int>{2017, 2020, 2020, 2020, 2020, 1423, 2020, 2020, 2020, 2020, 2020, 1420, 2020}));
  EXPECT_EQ(mpegPtsAfter(0), 20733u);
  EXPECT_EQ(mpegPtsAfter(2017), 20733u + 4 * 2160);  // the frame from byte 2,304 on
  EXPECT_EQ(mpegPtsAfter(11520), 20733u + 20 * 2160);
  uint8_t pack[2048] = {};
  EXPECT_EQ(putMpegHeader(pack, true, 2017, 20733), 31);
  EXPECT_EQ(bytesOf(pack + 14, 17),
            (Bytes{0, 0, 1, 0xC0, 0x07, 0xEC, 0x81, 0x81, 8, 0x21, 0x00, 0x01, 0xA1, 0xFB, 0x1E, 0x40, 0x20}));
  EXPECT_EQ(putMpegHeader(pack, false, 1423, 20733), 28);
  EXPECT_EQ(muxtest::be16(pack + 18), 3u + 5 + 1423);
}

TEST(PackBytes, SilentLayer2FramesDecode) {
  muxtest::ScratchDir dir;
  Bytes frames(576 * 10);
  fillSilentLayer2(frames.data(), frames.size(), 0);
  Bytes shifted(1000);
  fillSilentLayer2(shifted.data(), shifted.size(), 300);
  EXPECT_TRUE(std::equal(shifted.begin(), shifted.end(), frames.begin() + 300));
  muxtest::writeFile(dir / "s.mp2", frames);
  auto r = muxtest::runCommand("ffmpeg -v error -f mp3 -i " + dir / "s.mp2" + " -f s16le - 2>&1 >" + dir / "s.pcm");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  Bytes pcm = muxtest::readFile(dir / "s.pcm");
  EXPECT_EQ(pcm.size(), 10u * 1152 * 4);
  for (uint8_t b : pcm) ASSERT_EQ(b, 0);
  auto probe = muxtest::runCommand("ffprobe -v error -show_streams " + dir / "s.mp2");
  EXPECT_NE(probe.out.find("codec_name=mp2"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("bit_rate=192000"), std::string::npos) << probe.out;
}

TEST(NavFields, CellAndElapsedTimeFromTheChapterList) {
  const uint32_t chapters[100] = {0, 24, 24, 60, 0xFFFFFFFF};
  ChapterList list{chapters, 4};
  struct Case {
    uint32_t first, cell, elapsed;
  } cases[] = {{0, 1, 0}, {12, 1, 12}, {24, 2, 0}, {36, 2, 12}, {48, 2, 24}, {60, 3, 0}, {72, 3, 12}};
  for (const Case& c : cases) {
    CellPosition p = cellAt(list, c.first, 12);
    EXPECT_EQ(p.cellId, c.cell) << c.first;
    EXPECT_EQ(p.elapsedFrames, c.elapsed) << c.first;
  }
  EXPECT_EQ(cellAt(ChapterList{}, 480, 12).cellId, 1u);
  EXPECT_EQ(cellAt(ChapterList{}, 480, 12).elapsedFrames, 480u);
  EXPECT_EQ(countCells(list, 12 * 40000), 3u);
  EXPECT_EQ(countCells(ChapterList{}, 12 * 40000), 1u);
  const uint32_t one[100] = {0, 0xFFFFFFFF};
  EXPECT_EQ(countCells(ChapterList{one, 1}, 12 * 40000), 1u);

  EXPECT_EQ(elapsedTimeBcd(0, palTiming()), 0x00000040u);
  EXPECT_EQ(elapsedTimeBcd(0, ntscTiming()), 0x000000C0u);
  EXPECT_EQ(elapsedTimeBcd(25 * 3723 + 13, palTiming()), 0x01020353u);  // 01:02:03, frame 13
  EXPECT_EQ(elapsedTimeBcd(2997, ntscTiming()), 0x000140E7u);  // 99.99 s at 29.97: 00:01:40, frame 27
}

// The search range of VOBU `vobu` in a title of `total` pictures in VOBUs
// of 12 pictures (the last one shorter when total is no multiple of 12).
SearchRange rangeOf(uint32_t vobu, const ChapterList& chapters, uint32_t total, uint32_t vobus) {
  std::vector<uint32_t> first;
  for (uint32_t i = 0; i < vobus; ++i) first.push_back(12 * i);
  return searchRangeOf(vobu, cellFirstVobus(chapters, first, total, 12), vobus);
}

TEST(NavFields, SearchWordsStayInsideTheCell) {
  std::vector<uint32_t> s;
  for (uint32_t k = 0; k < 30; ++k) s.push_back(k * 10);
  uint32_t w[42];
  // Alone in its cell.
  searchInfo(w, s, 5, SearchRange{5, 6});
  EXPECT_EQ(w[0], 0xBFFFFFFFu);
  EXPECT_EQ(w[41], 0xBFFFFFFFu);
  for (int k = 1; k <= 40; ++k) EXPECT_EQ(w[k], 0x3FFFFFFFu) << k;
  searchInfo(w, s, 10, SearchRange{0, 30});
  EXPECT_EQ(w[0], 0x8000000Au);
  EXPECT_EQ(w[1], 0x3FFFFFFFu);   // 240 ahead
  EXPECT_EQ(w[4], 0x3FFFFFFFu);   // 20 ahead is VOBU 30: outside
  EXPECT_EQ(w[5], 0x80000096u);   // 15 ahead
  EXPECT_EQ(w[19], 0x8000000Au);  // 1 ahead
  EXPECT_EQ(w[20], 0x8000000Au);
  EXPECT_EQ(w[21], 0x8000000Au);
  EXPECT_EQ(w[22], 0x8000000Au);  // 1 back
  EXPECT_EQ(w[31], 0x80000064u);  // 10 back
  EXPECT_EQ(w[32], 0x3FFFFFFFu);  // 11 back: before VOBU 0
  EXPECT_EQ(w[41], 0x8000000Au);

  const uint32_t chapters[100] = {0, 36, 0xFFFFFFFF};
  ChapterList list{chapters, 2};
  EXPECT_EQ(rangeOf(2, list, 120, 10).first, 0u);
  EXPECT_EQ(rangeOf(2, list, 120, 10).end, 3u);
  EXPECT_EQ(rangeOf(3, list, 120, 10).first, 3u);
  EXPECT_EQ(rangeOf(9, list, 114, 10).end, 10u);  // a short last VOBU stays searchable

  // A chapter mark at or past the title's end: the chapter before it runs to
  // the title's last VOBU, as its cell does.
  struct PastEnd {
    uint32_t mark, total;
  } pastEnd[] = {{120, 120}, {132, 126}, {240, 126}};
  for (const PastEnd& c : pastEnd) {
    const uint32_t marks[100] = {0, c.mark, 0xFFFFFFFF};
    uint32_t vobus = (c.total + 11) / 12;
    SearchRange r = rangeOf(vobus - 1, ChapterList{marks, 2}, c.total, vobus);
    EXPECT_EQ(r.first, 0u) << c.mark << " " << c.total;
    EXPECT_EQ(r.end, vobus) << c.mark << " " << c.total;
  }
  // All hundred entries in use: the last chapter is a cell of its own.
  uint32_t full[100];
  for (uint32_t k = 0; k < 100; ++k) full[k] = 12 * k;
  ChapterList fullList{full, 100};
  EXPECT_EQ(cellAt(fullList, 12 * 99, 12).cellId, 100u);
  EXPECT_EQ(countCells(fullList, 12 * 40000), 100u);
  EXPECT_EQ(rangeOf(98, fullList, 1212, 101).end, 99u);
  EXPECT_EQ(rangeOf(99, fullList, 1212, 101).first, 99u);
  EXPECT_EQ(rangeOf(100, fullList, 1212, 101).end, 101u);
}

// GOPs of other lengths: a chapter mark opens its cell at the VOBU that
// holds it; marks that share a VOBU, or lie past the end, open none.
TEST(NavFields, CellsOfVobusOfAnyLength) {
  // VOBUs of 10, 12, 3, 6, 12 and 5 pictures: 48 in all.
  const std::vector<uint32_t> first{0, 10, 22, 25, 31, 43};
  struct Case {
    std::vector<uint32_t> marks;
    std::vector<uint32_t> cells;
  } cases[] = {
      {{}, {0}},
      {{12}, {0, 1}},
      {{24}, {0, 2}},          // 24 lies in the 3-picture VOBU at 22
      {{24, 24}, {0, 2}},      // a repeated mark adds nothing
      {{12, 24, 36}, {0, 1, 2, 4}},
      {{36, 48}, {0, 4}},      // 48 is the title's end
      {{10}, {0, 1}},          // rounded up to 12
  };
  for (const Case& c : cases) {
    uint32_t entries[100];
    std::fill(std::begin(entries), std::end(entries), 0xFFFFFFFFu);
    entries[0] = 0;
    for (size_t k = 0; k < c.marks.size(); ++k) entries[k + 1] = c.marks[k];
    ChapterList list{entries, uint32_t(c.marks.size() + 1)};
    EXPECT_EQ(cellFirstVobus(list, first, 48, 12), c.cells) << ::testing::PrintToString(c.marks);
  }
  const std::vector<uint32_t> cells{0, 2, 4};
  EXPECT_EQ(searchRangeOf(1, cells, 6).first, 0u);
  EXPECT_EQ(searchRangeOf(1, cells, 6).end, 2u);
  EXPECT_EQ(searchRangeOf(3, cells, 6).first, 2u);
  EXPECT_EQ(searchRangeOf(5, cells, 6).end, 6u);
  EXPECT_EQ(cellFirstVobus(ChapterList{}, first, 48, 12), std::vector<uint32_t>{0});
}

}  // namespace

// The sync offsets balance the audio placed against the audio one VOBU's
// duration holds: 12 pictures at 25 frames a second, 15 at 30000/1001.
TEST(AudioSync, PerVobuBytesAreTheVobuDurationsWorthOfAudio) {
  struct Case {
    AudioKind kind;
    VideoTiming timing;
    double bytesPerSecond;
  } cases[] = {
      {AudioKind::Lpcm, palTiming(), 48000.0 * 4},
      {AudioKind::Lpcm, ntscTiming(), 48000.0 * 4},
      {AudioKind::MpegFromPcm, palTiming(), 192000.0 / 8},
      {AudioKind::MpegFromPcm, ntscTiming(), 192000.0 / 8},
      {AudioKind::MpegFile, ntscTiming(), 192000.0 / 8},
  };
  for (const Case& c : cases) {
    const double seconds = c.timing.framesPerSecond == 30 ? 15 * 1001.0 / 30000 : 12 / 25.0;
    const AudioSyncRates r = titleAudioSyncRates(c.kind, c.timing);
    const uint32_t g = c.timing.gopLength;
    EXPECT_EQ(r.dueBefore(g), std::llround(seconds * c.bytesPerSecond)) << c.timing.framesPerSecond;
    // Due bytes of any picture count, and of many GOPs, do not drift.
    EXPECT_EQ(r.dueBefore(1000 * g), 1000 * r.dueBefore(g)) << c.timing.framesPerSecond;
    EXPECT_EQ(r.dueBefore(7), std::llround(std::floor(7 * seconds / g * c.bytesPerSecond + 1e-6))) << c.timing.framesPerSecond;
  }
}
