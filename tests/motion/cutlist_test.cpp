// Cut lists: appending, reading back with the aux words, the DV/HDV offset
// and the list built from the cut words of stored GOP headers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cutlist.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "vmotion.h"

namespace {

constexpr uint8_t kDvStart[4] = {0x1F, 0x07, 0x00, 0x3F};
constexpr uint8_t kSequence[4] = {0x00, 0x00, 0x01, 0xB3};

class CutLists : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    initCutLists(ctx());
  }
  std::vector<uint32_t> readAll(uint32_t type) const {
    std::vector<uint32_t> cuts;
    for (int32_t f = vmGetNextCut2(ctx(), 0xFFFFFFFF, type); f != -1; f = vmGetNextCut2(ctx(), 0, type))
      cuts.push_back(static_cast<uint32_t>(f));
    return cuts;
  }
  // Video GOP g stored with cut word c (first sector only matters).
  void storeVideoGop(uint32_t g, uint16_t cut) const {
    std::vector<uint8_t> b(4096, 0);
    initVideoGopHeader(ctx(), b.data());
    put32(b, GOP_HEADER_DATA_LENGTH, 3000);
    put32(b, GOP_HEADER_STORED_LENGTH, 4096);
    put16(b, 24, cut);
    std::memcpy(b.data() + GOP_HEADER_BYTES, kDvStart, 4);
    storeRaw(DIR_VIDEO, g, static_cast<uint64_t>(g) * 8, 1, KIND_VIDEO, b);
  }
  void storeHdFrame(uint32_t f, uint32_t sceneFrame) const {
    std::vector<uint8_t> b(8192, 0);
    b[0] = 'G';
    b[1] = 'H';
    put16(b, GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
    put16(b, GOP_HEADER_FIELDS, 1);
    put32(b, GOP_HEADER_DATA_LENGTH, 100);
    put32(b, GOP_HEADER_STORED_LENGTH, 8192);
    put32(b, HD_HEADER_SCENE_FRAME, sceneFrame);
    std::memcpy(b.data() + GOP_HEADER_BYTES, kSequence, 4);
    storeRaw(DIR_HDFRAME, f, static_cast<uint64_t>(f) * 16, 1, KIND_HDFRAME, b);
  }
};

// The clips handed to vmPrepCut, one per call, and the positions reported.
std::vector<ClipRecord> gClips;
size_t gNextClip = 0;
std::vector<uint32_t> gProgress;
int32_t cancelAt = -1;
int32_t nextClip(ClipRecord* r, uint32_t) {
  if (gNextClip >= gClips.size()) return -1;
  *r = gClips[gNextClip++];
  return 0;
}
int32_t progress(uint32_t p) {
  gProgress.push_back(p);
  return static_cast<int32_t>(p) == cancelAt ? -1 : 0;
}
void useClips(std::vector<ClipRecord> clips) {
  gClips = std::move(clips);
  gNextClip = 0;
  gProgress.clear();
  cancelAt = -1;
}
ClipRecord clip(uint32_t start, uint32_t first, uint32_t length, uint32_t error = 0) {
  ClipRecord r{};
  r.start = start;
  r.first = first;
  r.length = length;
  r.error = error;
  return r;
}

TEST_F(CutLists, AppendReadAndAux) {
  ASSERT_EQ(vmSetNextCut2(ctx(), 100, 7, 1), 0);
  ASSERT_EQ(vmSetNextCut2(ctx(), 200, 9, 1), 0);
  EXPECT_EQ(lastVideoCut(ctx()), 200);
  uint32_t aux = 99;
  EXPECT_EQ(vmGetNextCut3(ctx(), 0xFFFFFFFF, &aux, 1), 100);
  EXPECT_EQ(aux, 9u);
  EXPECT_EQ(vmGetNextCut3(ctx(), 0, &aux, 1), 200);
  EXPECT_EQ(aux, 0u);
  EXPECT_EQ(vmGetNextCut3(ctx(), 0, &aux, 1), -1);
  EXPECT_EQ(aux, 0u);
  EXPECT_EQ(vmGetNextCut3(ctx(), 0, &aux, 1), -1);
  // The lists are separate; an unknown type falls back to the video list.
  ASSERT_EQ(vmSetNextCut2(ctx(), 5, 0, 3), 0);
  ASSERT_EQ(vmSetNextCut2(ctx(), 6, 0, 0x81), 0);
  ASSERT_EQ(vmSetNextCut2(ctx(), 300, 0, 0x40), 0);
  EXPECT_EQ(readAll(3), std::vector<uint32_t>{5});
  EXPECT_EQ(readAll(0x81), std::vector<uint32_t>{6});
  EXPECT_EQ(readAll(1), (std::vector<uint32_t>{100, 200, 300}));
  EXPECT_EQ(readAll(0x40), (std::vector<uint32_t>{100, 200, 300}));
  // -1 empties.
  ASSERT_EQ(vmSetNextCut(ctx(), 0xFFFFFFFF), 0);
  EXPECT_TRUE(readAll(1).empty());
  EXPECT_EQ(lastVideoCut(ctx()), -1);
  EXPECT_EQ(vmSetNextCut2(0, 1, 0, 1), -1);
  EXPECT_EQ(vmGetNextCut(0, 0), -1);
}

TEST_F(CutLists, FullListRefusesAndKeepsTerminator) {
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(vmSetNextCut2(ctx(), i, i, 1), 0);
  errno = 0;
  EXPECT_EQ(vmSetNextCut2(ctx(), 5000, 0, 1), -1);
  EXPECT_EQ(errno, 0x1461202);
  EXPECT_EQ(ctx()->cutSlots[CUTS_VIDEO][2000][0], CUT_TERMINATOR);
  EXPECT_EQ(ctx()->cutSlots[CUTS_VIDEO][2000][1], 0u);
  EXPECT_EQ(readAll(1).size(), 2000u);
  EXPECT_EQ(lastVideoCut(ctx()), 1999);
}

TEST_F(CutLists, CutModes) {
  EXPECT_EQ(ctx()->cutMode[CUTS_VIDEO], 2u);
  EXPECT_EQ(ctx()->cutMode[CUTS_HDV], 2u);
  EXPECT_EQ(vmSetCutMode(ctx(), 1), 0);
  EXPECT_EQ(vmSetCutMode2(ctx(), 3, 0x81), 0);
  EXPECT_EQ(vmSetCutMode2(ctx(), 4, 0x40), -1);
  EXPECT_EQ(ctx()->cutMode[CUTS_VIDEO], 1u);
  EXPECT_EQ(ctx()->cutMode[CUTS_HDFRAME], 3u);
  EXPECT_EQ(vmWriteCut(), -1);
}

TEST_F(CutLists, SyncBetweenDvAndHdv) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> video, hdv;
    int32_t result, offset, error;
  } cases[] = {
      {{{100, 5}, {400, 9}}, {{30, 9}}, 0, 370, 0},
      {{{100, 5}, {400, 9}}, {{30, 2}, {70, 5}}, 0, 30, 0},
      {{}, {{30, 9}}, -1, 0, 0x1461602},
      {{{0xFFFFFFFE, 0}}, {{30, 9}}, -1, 0, 0x1461602},
      {{{100, 5}}, {}, -1, 0, 0x1461603},
      {{{100, 5}, {400, 9}}, {{30, 7}, {60, 11}}, -1, 0, 0x1461604},
  };
  for (const Case& c : cases) {
    vmSetNextCut2(ctx(), 0xFFFFFFFF, 0, 1);
    vmSetNextCut2(ctx(), 0xFFFFFFFF, 0, 3);
    for (auto [f, a] : c.video) vmSetNextCut2(ctx(), f, a, 1);
    for (auto [f, a] : c.hdv) vmSetNextCut2(ctx(), f, a, 3);
    int32_t offset = -99;
    errno = 0;
    EXPECT_EQ(vmGetCutSync(ctx(), &offset), c.result);
    if (c.result == 0) {
      EXPECT_EQ(offset, c.offset);
    } else {
      EXPECT_EQ(errno, c.error);
    }
  }
}

TEST_F(CutLists, PrepareFromVideoGops) {
  ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
  for (uint32_t g = 0; g < 6; ++g) storeVideoGop(g, 0);
  storeVideoGop(3, 2);  // the clip's middle GOP
  storeVideoGop(4, 5);  // its last GOP: 12 + 4 - 3 = 13 lies past the clip's 12 frames
  storeVideoGop(1, 6);
  vmSetNextCut2(ctx(), 999, 0, 1);  // emptied first
  // 12 frames from store frame 15 at timeline 0: GOPs 2..4, offset 3. Then
  // 6 frames from store frame 6 at timeline 12: GOP 1, cut word 6 -> 12 + 5.
  useClips({clip(0, 15, 12), clip(12, 6, 6)});
  ASSERT_EQ(vmPrepCut(ctx(), nextClip, progress, 0), 0);
  EXPECT_EQ(readAll(1), (std::vector<uint32_t>{4, 17}));
  EXPECT_EQ(gProgress, (std::vector<uint32_t>{0, 6, 12, 12}));

  // Failures stop at once; what was added stays.
  storeVideoGop(4, 4);  // 12 + 3 - 3 = 12: outside the first clip, inside after the second
  useClips({clip(0, 15, 12), clip(12, 6, 6, 1)});
  EXPECT_EQ(vmPrepCut(ctx(), nextClip, nullptr, 1), -1);
  EXPECT_EQ(readAll(1), std::vector<uint32_t>{4});
  useClips({clip(0, 15, 12)});
  cancelAt = 6;
  EXPECT_EQ(vmPrepCut(ctx(), nextClip, progress, 1), -1);
  EXPECT_TRUE(readAll(1).empty());
  useClips({clip(0, 60, 6)});  // GOP 10 holds nothing
  EXPECT_EQ(vmPrepCut(ctx(), nextClip, progress, 1), -1);
  useClips({clip(0, 6000, 6)});  // beyond the directory
  EXPECT_EQ(vmPrepCut(ctx(), nextClip, progress, 1), -1);
  EXPECT_EQ(vmPrepCut(ctx(), nullptr, progress, 1), -1);
  // A clip of no frames adds nothing and reads nothing.
  useClips({clip(0, 0, 0)});
  EXPECT_EQ(vmPrepCut(ctx(), nextClip, progress, 1), 0);
  EXPECT_TRUE(gProgress.empty());
}

TEST_F(CutLists, PrepareFromHdFrames) {
  ASSERT_EQ(vmSetHDVType(ctx(), 3), 0);
  ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
  ctx()->framesPerSecond = 25;
  // Frames 0..59 of two recorded scenes: the second begins at frame 40.
  for (uint32_t f = 0; f < 60; ++f) storeHdFrame(f, f < 40 ? f : f - 40);
  useClips({clip(0, 0, 60)});
  ASSERT_EQ(vmPrepCut(ctx(), nextClip, progress, 0x81), 0);
  EXPECT_EQ(gProgress, (std::vector<uint32_t>{0, 25, 50, 59}));
  // Frame 50 carries scene frame 10 after frame 25's 25: the cut lies at 50 - 10.
  EXPECT_EQ(readAll(0x81), std::vector<uint32_t>{40});
  // Cuts are kept only below the total length of the clips read, however
  // far along the timeline the clips start.
  useClips({clip(100, 0, 60)});
  ASSERT_EQ(vmPrepCut(ctx(), nextClip, progress, 0x81), 0);
  EXPECT_TRUE(readAll(0x81).empty());
  EXPECT_TRUE(readAll(1).empty());
}

}  // namespace
