#include "dvd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "arender.h"
#include "audiogop.h"
#include "enginetasks.h"
#include "gopfixture.h"
#include "logger_capture.h"
#include "qntask_test.h"
#include "vmotion.h"
#include "waituntil.h"

namespace {

// The host's requests wait up to 180 ticks: at real speed, so that the
// render thread's block surely comes within them.
class DvdFeeder : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    scale_ = qntaskTimeScale();
    qntaskSetTimeScale(1.0);
  }
  void TearDown() override { qntaskSetTimeScale(scale_); }

 private:
  double scale_ = 1.0;
};

// Renders one block's fields (next-field counts, the left channel counting
// up over the whole block) on a thread of its own: the last put waits for
// the feeder.
std::thread renderBlock(EngineContext* ctx, uint32_t fields, std::vector<int16_t>* rendered, int* result) {
  return std::thread([=] {
    *result = 0;
    for (uint32_t f = 0; f < fields; ++f) {
      FieldAudio* a = vmAllocAudio(ctx, 0, 0);
      auto* pcm = static_cast<int16_t*>(a->samples);
      for (uint32_t i = 0; i < a->count; ++i) {
        pcm[2 * i] = static_cast<int16_t>(rendered->size() / 2);
        pcm[2 * i + 1] = -1;
        rendered->push_back(pcm[2 * i]);
        rendered->push_back(-1);
      }
      if (vmPutFieldAudio(ctx, a) != 0) *result = -1;
      vmFreeAudio(ctx, a);
    }
  });
}

}  // namespace

TEST_F(DvdFeeder, BlocksAreConvertedIntoTheHostsBuffer) {
  struct Case {
    int32_t fps;
    uint32_t rate, fields, capacity, wantBytes;
    bool converted;
  };
  const Case cases[] = {
      {25, 48000, 24, 92160, 92160, true},   // equal rates: copied as rendered
      {25, 32000, 24, 92160, 92160, true},   // 15,360 frames interpolated up
      {30, 48000, 30, 96096, 96096, true},   // the 29.97 cadence sums to 24,024
      {25, 48000, 24, 92159, 92160, false},  // one byte short: untouched
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vmSetFramesPerSecond(ctx(), c.fps), 0);
    ASSERT_EQ(setAudioRates(ctx(), c.rate, 0xC), 0);
    if (c.fps == 30) ctx()->qualityFlags |= 0x2;
    DvdAudioFeeder* feeder = vmStartDVD(ctx(), 0);
    ASSERT_NE(feeder, nullptr);
    ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
    std::vector<int16_t> rendered;
    int putResult = -1;
    std::thread render = renderBlock(ctx(), c.fields, &rendered, &putResult);
    std::vector<int16_t> out(c.capacity / 2 + 8, 0x55);
    uint32_t size = c.capacity;
    EXPECT_EQ(vmGetDVDAudio(feeder, out.data(), &size, 9), 0) << c.rate;
    render.join();
    EXPECT_EQ(putResult, 0);
    EXPECT_EQ(size, c.wantBytes) << c.rate << "/" << c.fps;
    if (!c.converted) {
      EXPECT_EQ(out[0], 0x55);
    } else if (c.rate == 48000) {
      ASSERT_EQ(rendered.size() * 2, c.wantBytes);
      EXPECT_EQ(std::memcmp(out.data(), rendered.data(), c.wantBytes), 0);
    } else {
      // Two source frames become three: every third output frame is a source frame.
      EXPECT_EQ(rendered.size(), 15360u * 2);
      EXPECT_EQ(out[2 * 3 * 100], rendered[2 * 2 * 100]);
      EXPECT_EQ(out[2 * 3 * 100 + 1], -1);
    }
    EXPECT_EQ(entryFlags(entry(DIR_AUDIO, 0)) & KIND_AUDIO, 0) << "blocks bypass the store";
    EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
    EXPECT_EQ(vmStopDVD(feeder, 0), 0);
    EXPECT_EQ(ctx()->dvdFeeder, nullptr);
    EXPECT_EQ(runningTaskBits(ctx()) & DVD_FEEDER_BIT, 0u);
    ctx()->qualityFlags &= ~0x2u;
  }
}

TEST_F(DvdFeeder, AbortsTimeOutsAndStops) {
  loggerCaptureClear();
  DvdAudioFeeder* feeder = vmStartDVD(ctx(), 0);
  ASSERT_NE(feeder, nullptr);
  // An abort is answered even with no request waiting; the next request takes it.
  EXPECT_EQ(vmAbortDVD(feeder, 3), 0);
  std::vector<uint8_t> out(100000);
  uint32_t size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(vmGetDVDAudio(feeder, out.data(), &size, 0), 0);
  EXPECT_EQ(size, 0u);
  // No block comes: the request times out and stays pending.
  qntaskSetTimeScale(0.01);
  size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(vmGetDVDAudio(feeder, out.data(), &size, 0), -1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(vmStopDVD(feeder, 0), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & DVD_FEEDER_BIT, 0u);
  EXPECT_EQ(vmStopDVD(nullptr, 0), -1);
  // The feeder's start, stop and time-out are told at the levels every
  // library uses: information 6, warnings 4, errors 3.
  bool informed = false;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) {
    EXPECT_TRUE(e.level == 3 || e.level == 4 || e.level == 6) << e.file << ":" << e.line << " level " << e.level;
    informed = informed || e.level == 6;
  }
  EXPECT_TRUE(informed);
}

// A block completed while no request waits holds its put in the hand-off; a
// stop then ends the feeder without the block: the put fails instead of
// reporting a block that went nowhere, and the feeder's record is freed only
// after the hand-off has let go of it.
TEST_F(DvdFeeder, AStopWhileABlockWaitsFailsItsPut) {
  DvdAudioFeeder* feeder = vmStartDVD(ctx(), 0);
  ASSERT_NE(feeder, nullptr);
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  std::atomic<TASK_ID> renderer{0};
  std::atomic<int> lastPut{1};
  std::thread render([&] {
    renderer = taskIdSelf();
    for (uint32_t f = 0; f < 24; ++f) {
      FieldAudio* a = vmAllocAudio(ctx(), 0, 0);
      std::memset(a->samples, 0, a->count * 4u);
      lastPut = vmPutFieldAudio(ctx(), a);
      vmFreeAudio(ctx(), a);
    }
  });
  // The last put waits in the hand-off for an answer.
  ASSERT_TRUE(qntest::waitUntil([&] { return renderer != 0 && qntaskIsBlocked(renderer) == 1; }));
  EXPECT_EQ(vmStopDVD(feeder, 0), 0);
  render.join();
  EXPECT_EQ(lastPut.load(), -1);
  EXPECT_EQ(ctx()->dvdFeeder, nullptr);
  EXPECT_EQ(runningTaskBits(ctx()) & DVD_FEEDER_BIT, 0u);
  EXPECT_EQ(entryFlags(entry(DIR_AUDIO, 0)) & KIND_AUDIO, 0) << "not stored as a GOP it is not";
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
}
