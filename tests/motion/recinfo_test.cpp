// DV frame stamping, the readers of recorded frames and the record
// information of the next and current frames.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "dvpacks.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "recinfo.h"
#include "vmotion.h"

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

// A "GV" buffer of fields / 2 empty frames, each with a source-control pack.
std::vector<uint8_t> stampGop(uint32_t frameSize, uint32_t fields, uint32_t sourceControl) {
  const uint32_t frames = fields / 2;
  std::vector<uint8_t> gop(GOP_HEADER_BYTES + static_cast<size_t>(frames) * frameSize, 0);
  gop[0] = 'G';
  gop[1] = 'V';
  GopStore::put16(gop, GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  GopStore::put16(gop, GOP_HEADER_FIELDS, fields);
  GopStore::put32(gop, GOP_HEADER_DATA_LENGTH, frames * frameSize);
  const std::vector<uint8_t> frame = emptyFrame(frameSize);
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t* at = gop.data() + GOP_HEADER_BYTES + static_cast<size_t>(f) * frameSize;
    std::memcpy(at, frame.data(), frameSize);
    DvPack sc{};
    for (int i = 0; i < 4; ++i) sc.bytes[i] = static_cast<uint8_t>(sourceControl >> (8 * i));
    writeDvPack(at, frameSize, DV_PACK_SOURCE_CONTROL, sc);
  }
  return gop;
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
  ZxtlTm start{};
  start.tm_year = 126;  // 2026-12-31 23:59:59, a Thursday
  start.tm_mon = 11;
  start.tm_mday = 31;
  start.tm_hour = 23;
  start.tm_min = 59;
  start.tm_sec = 59;
  start.tm_wday = 4;
  ASSERT_EQ(vmSetRenderTime(ctx(), &start, 0), 0);
  // Five PAL GOPs of 12 fields: 30 frames, the 26th one second on.
  std::vector<std::vector<uint8_t>> gops;
  for (int g = 0; g < 5; ++g) {
    gops.push_back(stampGop(144000, 12, 0));
    stampDvFrames(ctx(), gops.back().data(), 0);
  }
  struct Case {
    uint32_t frame;
    uint8_t date[4], time[4];
  } cases[] = {
      {0, {31, 4, 12, 26}, {23, 59, 59, 0}},
      {24, {31, 4, 12, 26}, {23, 59, 59, 24}},
      {25, {1, 5, 1, 27}, {0, 0, 0, 0}},
      {29, {1, 5, 1, 27}, {0, 0, 0, 4}},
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
    ASSERT_EQ(writeDvPack(frame.data(), 144000, DV_PACK_TIME_CODE, DvPack{{c.h, c.m, c.s, c.f}}), 0);
    EXPECT_EQ(dvTimeCodeFrame(ctx(), frame.data()), c.expected) << int(c.f);
    if (c.f == 15) {
      EXPECT_EQ(frame[kSubcodePack0 + 4], 0x15);  // frames in BCD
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
      {0x3F, 12, 26, true, 0},
      {26, 12, 26, false, 0},
  };
  for (const DateCase& c : dates) {
    std::vector<uint8_t> frame = emptyFrame(144000);
    ASSERT_EQ(writeDvPack(frame.data(), 144000, DV_PACK_REC_DATE, DvPack{{c.day, 6, c.month, c.year}}), 0);
    if (c.withTime) {
      ASSERT_EQ(writeDvPack(frame.data(), 144000, DV_PACK_REC_TIME, DvPack{{10, 25, 6, 3}}), 0);
    }
    EXPECT_EQ(dvRecordingTime(ctx(), frame.data()), c.expected) << int(c.year);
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
