// DV frame stamping, the readers of recorded frames and the record
// information of the next and current frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvpacks.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "recinfo.h"
#include "vmotion.h"
#include "vmotiontest.h"

namespace {

// Pack slots of the first DIF sequence, as the DV frame lays them out:
// VAUX block 3 holds the first fifteen packs, subcode block 1 the first six
// time-code syncblocks.
constexpr size_t kVauxPack0 = 3 * 80 + 3;
constexpr size_t kSubcodePack0 = 80 + 3 + 3;

std::vector<uint8_t> emptyFrame(uint32_t size) {
  std::vector<uint8_t> f(size, 0);
  for (uint32_t block = 1; block <= 3; ++block) std::memset(f.data() + block * 80 + 3, 0xFF, 77);
  return f;
}

// A "GV" buffer of fields / 2 copies of one DV frame.
std::vector<uint8_t> gopOf(const std::vector<uint8_t>& frame, uint32_t fields) {
  const uint32_t frames = fields / 2;
  const size_t frameSize = frame.size();
  std::vector<uint8_t> gop(GOP_HEADER_BYTES + frames * frameSize, 0);
  gop[0] = 'G';
  gop[1] = 'V';
  GopStore::put16(gop, GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  GopStore::put16(gop, GOP_HEADER_FIELDS, fields);
  GopStore::put32(gop, GOP_HEADER_DATA_LENGTH, static_cast<uint32_t>(frames * frameSize));
  for (uint32_t f = 0; f < frames; ++f) std::memcpy(gop.data() + GOP_HEADER_BYTES + f * frameSize, frame.data(), frameSize);
  return gop;
}

// A "GV" buffer of fields / 2 empty frames, each with a source-control pack.
std::vector<uint8_t> stampGop(uint32_t frameSize, uint32_t fields, uint32_t sourceControl) {
  std::vector<uint8_t> frame = emptyFrame(frameSize);
  writeDvSourceControl(frame.data(), frameSize, sourceControl);
  return gopOf(frame, fields);
}

// 2026-12-31, a Thursday, at 23:59 and the given second.
ZxtlTm lastMinuteOf2026(int second) {
  ZxtlTm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = second;
  t.tm_wday = 4;
  return t;
}

class RecordInfoTest : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
    ctx()->framesPerSecond = 25;
  }
  const uint8_t* frameOf(const std::vector<uint8_t>& gop, uint32_t f, uint32_t size) const {
    return gop.data() + GOP_HEADER_BYTES + static_cast<size_t>(f) * size;
  }
};

TEST_F(RecordInfoTest, StampingCarriesDateAndTimeAcrossSeconds) {
  const ZxtlTm start = lastMinuteOf2026(59);
  ASSERT_EQ(vmSetRenderTime(ctx(), &start, 0), 0);
  // Five PAL GOPs of 12 fields: 30 frames, the 26th one second on.
  std::vector<std::vector<uint8_t>> gops;
  for (int g = 0; g < 5; ++g) {
    gops.push_back(stampGop(144000, 12, 0));
    stampDvFrames(ctx(), gops.back().data(), 0);
  }
  // The packs as the DV format lays them out: the date's time zone unknown,
  // then the day, the weekday over the month, the year; the time from the
  // frame counter up to the hours; two decimal digits each, the reserved
  // bits set.
  struct Case {
    uint32_t frame;
    uint8_t date[4], time[4];
  } cases[] = {
      {0, {0xFF, 0xF1, 0x92, 0x26}, {0xC0, 0xD9, 0xD9, 0xE3}},   // Thursday 31 December 26, 23:59:59, frame 0
      {24, {0xFF, 0xF1, 0x92, 0x26}, {0xE4, 0xD9, 0xD9, 0xE3}},  // frame 24
      {25, {0xFF, 0xC1, 0xA1, 0x27}, {0xC0, 0x80, 0x80, 0xC0}},  // Friday 1 January 27, 00:00:00
      {29, {0xFF, 0xC1, 0xA1, 0x27}, {0xC4, 0x80, 0x80, 0xC0}},
  };
  for (const Case& c : cases) {
    const uint8_t* frame = frameOf(gops[c.frame / 6], c.frame % 6, 144000);
    // Slot 0 holds the source control written first, then date and time.
    EXPECT_EQ(frame[kVauxPack0], DV_PACK_SOURCE_CONTROL);
    EXPECT_EQ(frame[kVauxPack0 + 5], DV_PACK_REC_DATE);
    EXPECT_EQ(std::memcmp(frame + kVauxPack0 + 6, c.date, 4), 0) << c.frame;
    EXPECT_EQ(frame[kVauxPack0 + 10], DV_PACK_REC_TIME);
    EXPECT_EQ(std::memcmp(frame + kVauxPack0 + 11, c.time, 4), 0) << c.frame;
  }
  // The recording time read back from a stamped frame is the calendar's.
  EXPECT_EQ(dvRecordingTime(ctx(), frameOf(gops[4], 1, 144000)), 1798761600u);  // 2027-01-01 00:00:00 UTC
}

TEST_F(RecordInfoTest, StampingRewritesSourceControlAndMarksSequences) {
  struct Case {
    uint32_t qualityFlags, frameSize, before, after, sequences;
  } cases[] = {
      {0x0, 144000, 0x00000F00, 0x00000080, 12},
      {0x4, 144000, 0x00000100, 0x00000E80, 12},
      {0x2, 120000, 0x00000FFF, 0x0000007F, 10},
      {0x6, 120000, 0x00000FFF, 0x0000047F, 10},
  };
  for (const Case& c : cases) {
    ctx()->qualityFlags = c.qualityFlags;
    std::vector<uint8_t> gop = stampGop(c.frameSize, 4, c.before);
    stampDvFrames(ctx(), gop.data(), 1);
    for (uint32_t f = 0; f < 2; ++f) {
      const uint8_t* frame = frameOf(gop, f, c.frameSize);
      EXPECT_EQ(GopStore::get32(frame + kVauxPack0 + 1), c.after) << c.qualityFlags;
      std::vector<size_t> marks;
      for (size_t i = 0; i < c.frameSize; ++i)
        if (frame[i] & 0x40 && i >= 320) marks.push_back(i);
      ASSERT_EQ(marks.size(), c.sequences) << c.qualityFlags;
      EXPECT_EQ(marks[0], 456u);
      EXPECT_EQ(marks[1], 456u + 11795);
      EXPECT_EQ(marks[2], 456u + 11795 + 12205);
    }
  }
}

TEST_F(RecordInfoTest, StampingOnlyAtDvQuality) {
  std::vector<uint8_t> gop = stampGop(144000, 2, 0);
  const std::vector<uint8_t> before = gop;
  ASSERT_EQ(vmSetQuality(ctx(), 5, 0), 0);
  stampDvFrames(ctx(), gop.data(), 1);
  EXPECT_EQ(gop, before);
  ctx()->quality = DV_QUALITY;
  ctx()->hdvQuality = 1;
  stampDvFrames(ctx(), gop.data(), 1);
  EXPECT_EQ(gop, before);
  // A header that claims more frames than its data holds stamps only those held.
  ctx()->hdvQuality = 0;
  GopStore::put16(gop, GOP_HEADER_FIELDS, 200);
  stampDvFrames(ctx(), gop.data(), 0);
  EXPECT_EQ(gop.size(), before.size());
  EXPECT_EQ(ctx()->renderFrameCounter, 1u);
}

TEST_F(RecordInfoTest, ReadersOfRecordedFrames) {
  struct Case {
    uint8_t h, m, s, f;
    uint32_t expected;
  } timeCodes[] = {
      {1, 2, 3, 15, 93090}, {1, 2, 3, 30, 93075}, {0, 60, 0, 0, 0}, {0, 0, 60, 0, 0}, {0, 0, 0, 29, 29},
  };
  for (const Case& c : timeCodes) {
    std::vector<uint8_t> frame = emptyFrame(144000);
    ASSERT_EQ(writeDvTime(frame.data(), 144000, DV_PACK_TIME_CODE, DvTime{c.h, c.m, c.s, c.f}), 0);
    EXPECT_EQ(dvTimeCodeFrame(ctx(), frame.data()), c.expected) << int(c.f);
    if (c.f == 15) {
      const uint8_t pack[5] = {DV_PACK_TIME_CODE, 0x15, 0x03, 0x02, 0x01};  // frames first
      EXPECT_EQ(std::memcmp(frame.data() + kSubcodePack0, pack, 5), 0);
    }
  }
  EXPECT_EQ(dvTimeCodeFrame(ctx(), emptyFrame(144000).data()), 0u);

  struct DateCase {
    uint8_t day, month, year;
    bool withTime;
    uint64_t expected;
  } dates[] = {
      {26, 12, 26, true, 1798280706},  // 2026-12-26 10:25:06
      {26, 12, 99, true, 946203906},   // 1999
      {DV_UNKNOWN, 12, 26, true, 0},
      {26, 12, 26, false, 0},
  };
  for (const DateCase& c : dates) {
    std::vector<uint8_t> frame = emptyFrame(144000);
    ASSERT_EQ(writeDvDate(frame.data(), 144000, DvDate{c.day, 6, c.month, c.year}), 0);
    if (c.withTime) {
      ASSERT_EQ(writeDvTime(frame.data(), 144000, DV_PACK_REC_TIME, DvTime{10, 25, 6, 3}), 0);
    }
    EXPECT_EQ(dvRecordingTime(ctx(), frame.data()), c.expected) << int(c.year);
  }
}

// DV frames that ffmpeg makes, with the time code it is given in the
// subcode packs and the creation time as the recording date and time; what
// the engine writes into them, ffprobe reads back.
class DvFramesOfFfmpeg : public RecordInfoTest {
 protected:
  void SetUp() override {
    RecordInfoTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "dvpacksXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return dir_ + "/frame.dv"; }
  std::vector<uint8_t> make(bool ntsc, const std::string& timeCode, const char* created) const {
    const std::string command = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=") +
                                (ntsc ? "720x480:rate=30000/1001 -pix_fmt yuv411p" : "720x576:rate=25 -pix_fmt yuv420p") +
                                " -frames:v 1 -c:v dvvideo -timecode '" + timeCode + "' -metadata creation_time=" +
                                created + " -f dv " + path();
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string probedTimeCode(const std::vector<uint8_t>& frame) const {
    std::ofstream(path(), std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                                 static_cast<std::streamsize>(frame.size()));
    std::string tc = commandOutput("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 " + path());
    while (!tc.empty() && (tc.back() == '\n' || tc.back() == '\r')) tc.pop_back();
    return tc;
  }
  void useStandard(bool ntsc) {
    ctx()->qualityFlags = ntsc ? 0x2 : 0;
    ctx()->framesPerSecond = ntsc ? 30 : 25;
  }
  std::string dir_;
};

TEST_F(DvFramesOfFfmpeg, TimeCodesAndRecordingTimesReadAndWritten) {
  struct Case {
    const char* what;
    bool ntsc;
    const char* timeCode;    // given to ffmpeg
    uint32_t frameNumber;    // (h x 3600 + m x 60 + s) x frame rate + frames
    const char* written;     // the engine's time code, as ffprobe shows it
  } cases[] = {
      {"PAL", false, "01:02:03:15", 93090, "23:59:58:10"},
      {"PAL, two digits in every field", false, "12:34:56:24", 1132424, "10:20:30:04"},
      {"NTSC", true, "01:02:03:15", 111705, "23:59:58:10"},
      {"NTSC, drop frame", true, "10:20:30;29", 1116929, "23:59:58;10"},
  };
  constexpr uint64_t CREATED = 1798799106;  // 2027-01-01 10:25:06 UTC, a Friday
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useStandard(c.ntsc);
    std::vector<uint8_t> frame = make(c.ntsc, c.timeCode, "2027-01-01T10:25:06Z");
    ASSERT_EQ(frame.size(), c.ntsc ? 120000u : 144000u) << "ffmpeg made no DV frame";
    EXPECT_EQ(dvTimeCodeFrame(ctx(), frame.data()), c.frameNumber);
    EXPECT_EQ(dvRecordingTime(ctx(), frame.data()), CREATED);

    // A time code the engine writes over ffmpeg's: the drop-frame flag, which
    // belongs to the pack and not to the time, stays.
    unsigned h = 0, m = 0, sec = 0, f = 0;
    ASSERT_EQ(std::sscanf(c.written, "%u:%u:%u%*c%u", &h, &m, &sec, &f), 4);
    const DvTime written{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(sec),
                         static_cast<uint8_t>(f)};
    ASSERT_EQ(writeDvTime(frame.data(), static_cast<uint32_t>(frame.size()), DV_PACK_TIME_CODE, written), 0);
    EXPECT_EQ(probedTimeCode(frame), c.written);
    EXPECT_EQ(dvTimeCodeFrame(ctx(), frame.data()), ((h * 60 + m) * 60 + sec) * ctx()->framesPerSecond + f);
  }
}

TEST_F(DvFramesOfFfmpeg, StampedRecordingPacksAreThoseFfmpegWritesForTheSameTime) {
  for (bool ntsc : {false, true}) {
    SCOPED_TRACE(ntsc ? "NTSC" : "PAL");
    useStandard(ntsc);
    const uint32_t size = ntsc ? 120000 : 144000;
    const std::vector<uint8_t> reference = make(ntsc, "00:00:00:00", "2026-12-31T23:59:58Z");
    ASSERT_EQ(reference.size(), size) << "ffmpeg made no DV frame";
    // The same frame stamped by the engine for 23:59:58 that day.
    std::vector<uint8_t> gop = gopOf(reference, 2);
    const ZxtlTm t = lastMinuteOf2026(58);
    ASSERT_EQ(vmSetRenderTime(ctx(), &t, 0), 0);
    ctx()->renderFrameCounter = 0;
    ctx()->quality = DV_QUALITY;
    stampDvFrames(ctx(), gop.data(), 0);
    const uint8_t* stamped = gop.data() + GOP_HEADER_BYTES;
    EXPECT_EQ(dvRecordingTime(ctx(), stamped), 1798761598u);
    // Every copy of the two packs, in every DIF sequence, carries ffmpeg's
    // fields; the weekday and the frame counter, which ffmpeg leaves unknown
    // or 0, are the engine's own.
    int copies = 0;
    for (uint32_t at = 0; at + 5 <= size; ++at) {
      // Pack slots of the VAUX blocks 3 to 5 of each sequence: 3 bytes of
      // block identifier, then 15 packs of five bytes.
      const uint32_t inBlock = at % 80;
      const bool vaux = at % 12000 >= 3 * 80 && at % 12000 < 6 * 80 && inBlock >= 3 && inBlock < 78 &&
                        (inBlock - 3) % 5 == 0;
      if (!vaux || (reference[at] != DV_PACK_REC_DATE && reference[at] != DV_PACK_REC_TIME)) continue;
      ++copies;
      const uint8_t masks[2][4] = {{0xFF, 0xFF, 0x1F, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF}};
      const uint8_t* mask = masks[reference[at] == DV_PACK_REC_TIME];
      for (int b = 0; b < 4; ++b)
        EXPECT_EQ(stamped[at + 1 + b] & mask[b], reference[at + 1 + b] & mask[b]) << at << " byte " << b;
    }
    EXPECT_EQ(copies, 2 * 2 * 3 * static_cast<int>(size / 12000));
    DvDate date{};
    DvTime time{};
    ASSERT_EQ(readDvDate(stamped, size, &date), 0);
    ASSERT_EQ(readDvTime(stamped, size, DV_PACK_REC_TIME, &time), 0);
    EXPECT_EQ(date.weekday, 4);
    EXPECT_EQ(time.frames, 0);
  }
}

TEST_F(RecordInfoTest, RenderTimeFlags) {
  ZxtlTm t{};
  t.tm_year = 100;
  ctx()->renderFrameCounter = 7;
  EXPECT_EQ(vmSetRenderTime(ctx(), &t, 0), 0);
  EXPECT_EQ(ctx()->renderRecordTime.tm_year, 100);
  EXPECT_EQ(ctx()->renderFrameCounter, 7u);
  EXPECT_EQ(vmSetRenderTime(ctx(), nullptr, 0), -1);
  EXPECT_EQ(vmSetRenderTime(ctx(), nullptr, 2), 0);
  EXPECT_EQ(ctx()->renderRecordTime.tm_year, 100);
  EXPECT_EQ(vmSetRenderTime(ctx(), nullptr, 1), 0);
  EXPECT_GE(ctx()->renderRecordTime.tm_year, 126);
  EXPECT_EQ(ctx()->renderFrameCounter, 0u);
  EXPECT_EQ(vmSetRenderTime(0, &t, 0), -1);
}

TEST_F(RecordInfoTest, NextRecordTimeCodeAndScenes) {
  resetNextRecInfo(ctx());
  RecordInfo r;
  std::memset(&r, 0xFF, sizeof r);
  r.hours = 1;
  r.minutes = 0;
  r.seconds = 0;
  r.frames = 10;
  r.newRecording = 0;
  const int32_t base = 3600 * 25;
  std::vector<int32_t> got;
  for (int i = 0; i < 27; ++i) {
    ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
    got.push_back(ctx()->nextRecTimeCodeFrame);
  }
  EXPECT_EQ(got[0], base + 10);
  EXPECT_EQ(got[1], base + 11);
  EXPECT_EQ(got[24], base + 34);
  EXPECT_EQ(got[25], base + 10);
  EXPECT_EQ(got[26], base + 11);
  EXPECT_EQ(ctx()->nextRecSetByHost, 1u);
  r.frames = 40;  // out of range: the counter goes on from the base
  ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
  EXPECT_EQ(ctx()->nextRecTimeCodeFrame, base + 2);
  r.minutes = 0xFFFFFFFF;
  ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
  EXPECT_EQ(ctx()->nextRecTimeCodeFrame, -1);
  // Recording date and time; an unknown day keeps only the time of day.
  r.year = 2026;
  r.month = 12;
  r.day = 26;
  r.dateHour = 10;
  r.dateMinute = 25;
  r.dateSecond = 6;
  ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
  EXPECT_EQ(ctx()->nextRecTime, 1798280706u);
  r.day = 0xFFFFFFFF;
  ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
  const ZxtlTm timeOfDay{6, 25, 10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ctx()->nextRecTime, zxtlMakeTime(&timeOfDay));
  // A new recording starts the next scene at frame 0; frames count on within it.
  const uint32_t scene = ctx()->nextRecScene;
  const int32_t frame = ctx()->nextRecSceneFrame;
  r.newRecording = 1;
  ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
  EXPECT_EQ(ctx()->nextRecScene, scene + 1);
  EXPECT_EQ(ctx()->nextRecSceneFrame, 0);
  ASSERT_EQ(vmSetNextRecInfo(ctx(), &r), 0);
  EXPECT_EQ(ctx()->nextRecScene, scene + 1);
  EXPECT_EQ(ctx()->nextRecSceneFrame, 1);
  EXPECT_GT(frame, 0);
  EXPECT_EQ(vmSetNextRecInfo(0, &r), -1);
}

TEST_F(RecordInfoTest, RecordInfoOfCurrentFieldAndStoredFrames) {
  ctx()->currentRecField = 6;
  ctx()->currentRecTimeCode = 111;
  ctx()->currentRecTime = 222;
  uint64_t a = 0, b = 0;
  EXPECT_EQ(vmGetRecInfo(ctx(), 7, &a, &b, 0x10000), 0);
  EXPECT_EQ(a, 111u);
  EXPECT_EQ(b, 222u);
  EXPECT_EQ(vmGetRecInfo(ctx(), 8, &a, &b, 0x10000), -1);
  EXPECT_EQ(vmGetRecInfo(ctx(), 6, nullptr, nullptr, 0x10000), 0);
  EXPECT_EQ(vmGetRecInfo(ctx(), 6, &a, &b, 3), -1);

  // HD frame 2's header: time code -5 comes out sign-extended.
  std::vector<uint8_t> h(8192, 0);
  h[0] = 'G';
  h[1] = 'H';
  put16(h, GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  put16(h, GOP_HEADER_FIELDS, 1);
  put32(h, GOP_HEADER_DATA_LENGTH, 100);
  put32(h, GOP_HEADER_STORED_LENGTH, 8192);
  put32(h, HD_HEADER_RECORD_TIME, 1798280706);
  put32(h, HD_HEADER_TIME_CODE, 0xFFFFFFFB);
  const uint8_t sequence[4] = {0x00, 0x00, 0x01, 0xB3};
  std::memcpy(h.data() + GOP_HEADER_BYTES, sequence, 4);
  storeRaw(DIR_HDFRAME, 2, 32, 1, KIND_HDFRAME, h);
  for (uint32_t type : {0x81u, 1u}) {
    a = b = 0;
    EXPECT_EQ(vmGetRecInfo(ctx(), 5, &a, &b, type), 0) << type;
    EXPECT_EQ(a, 0xFFFFFFFFFFFFFFFBull);
    EXPECT_EQ(b, 1798280706u);
  }
  EXPECT_EQ(vmGetRecInfo(ctx(), 7, &a, &b, 0x81), -1);  // no HD frame 3
  EXPECT_EQ(vmGetRecInfo(0, 5, &a, &b, 0x81), -1);
}

TEST(SoftDvCodec, EntryPointsFail) {
  EXPECT_EQ(vmSoftDecode(0, 0, nullptr, 0, 0), -1);
  EXPECT_EQ(vmSoftEncode(0, nullptr, 0), -1);
  EXPECT_EQ(softDecodeDvFrame(nullptr, nullptr, nullptr, 0, 0), -1);
}

}  // namespace
