#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "enginetasks.h"
#include "gopcheck.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "hdframes.h"
#include "heldstart.h"
#include "qntask_test.h"
#include "qnwinplay_test.h"
#include "waituntil.h"

namespace {

using Status = std::pair<int32_t, int32_t>;

std::mutex statusLock;
std::vector<Status> statuses;
void recordStatus(int32_t code, int32_t value) {
  std::lock_guard<std::mutex> g(statusLock);
  statuses.emplace_back(code, value);
}
std::vector<Status> statusesSoFar() {
  std::lock_guard<std::mutex> g(statusLock);
  return statuses;
}

// The host's range source: the table's ranges in turn, then -1.
std::vector<std::pair<uint32_t, uint32_t>> ranges;
std::atomic<size_t> nextRange{0};
std::atomic<int> rangeDelayMs{0};  // a host that takes its time to answer
int32_t rangeSource(uint32_t* record, uint32_t view) {
  EXPECT_EQ(view, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(rangeDelayMs.load()));
  const size_t i = nextRange.fetch_add(1);
  if (i >= ranges.size()) return -1;
  record[1] = ranges[i].first;
  record[2] = ranges[i].second;
  record[8] = i == 0 ? 7 : 0;  // must be 0: a warning, and play goes on
  return 0;
}

std::vector<std::pair<int32_t, uint32_t>> counterReports;
void recordCounter(int32_t frame, uint32_t flags, uint32_t) { counterReports.emplace_back(frame, flags); }

constexpr int STORED = 12;

// HD frames 0 to 11 in the store, each with its number + 100 burned in; a
// play window that runs 40 times as fast as real time.
class FramePlayer : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(vmSetHDVType(ctx(), 3), 0);
    ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
    qnwinplayTestReset();
    qnwinplayTestKeepPictures(1);
    qnwinplayTestSetSpeed(40);
    {
      std::lock_guard<std::mutex> g(statusLock);
      statuses.clear();
    }
    counterReports.clear();
    nextRange = 0;
    ASSERT_EQ(vmSetStatusCallback(ctx(), recordStatus), 0);
    for (int i = 0; i < STORED; ++i) {
      const std::vector<uint8_t> picture = hdframes::encode(1920, 1080, 100 + i);
      ASSERT_FALSE(picture.empty());
      uint8_t* gop = hdframes::gopOf(picture, static_cast<uint32_t>(500 + i));
      ASSERT_EQ(vmSaveGOPAV(ctx(), gop, 0x81), 0);
      vmFreeHdvGOP(gop);
    }
  }
  void TearDown() override {
    vmStop(ctx());
    EXPECT_EQ(runningTaskBits(ctx()) & 0x20002, 0u);
    qnwinplayTestReset();
  }
  // Waits for the play's last status (1, 0).
  bool waitForEnd() {
    return qntest::waitUntil([this] {
      const std::vector<Status> s = statusesSoFar();
      return !s.empty() && s.back() == Status(1, 0) && (runningTaskBits(ctx()) & 0x2) == 0;
    });
  }
  // The numbers of the pictures the play window received, in order.
  std::vector<int> shown() const {
    std::vector<int> numbers;
    for (const PlaybackCall& c : qnwinplayTestCalls()) {
      if (c.ordinal != 1 || (c.a & PLAYBACK_OPEN_AUDIO)) continue;
      for (const std::vector<uint8_t>& p : qnwinplayTestPictures(c.handle))
        numbers.push_back(hdframes::decodedNumber(p.data(), p.size()) - 100);
    }
    return numbers;
  }
};

}  // namespace

TEST_F(FramePlayer, RangesPlayInOrderAndThePlayEndsWithItsStatus) {
  ranges = {{3, 4}, {0, 2}, {10, 2}, {5, 3}};
  vmSetCounterCallback(ctx(), recordCounter);
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0), 0);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(shown(), (std::vector<int>{3, 4, 5, 6, 0, 1, 10, 11, 5, 6, 7}));
  // The device reported its play type once, the play ended once.
  const std::vector<Status> s = statusesSoFar();
  EXPECT_EQ(s, (std::vector<Status>{{12, 1}, {1, 0}}));
  EXPECT_EQ(vmGetPlayType(ctx()), 1);
  // The last presented frame (the 11th, 40 ms each) is the final counter report.
  ASSERT_FALSE(counterReports.empty());
  EXPECT_EQ(counterReports.back(), (std::pair<int32_t, uint32_t>(10, 0x20)));
  // The play window ran from its 8th picture and is configured as the play asks.
  PLAYBACK_HANDLE window = 0;
  for (const PlaybackCall& c : qnwinplayTestCalls())
    if (c.ordinal == 1 && c.a == (PLAYBACK_OPEN_NO_AUDIO | PLAYBACK_OPEN_TYPE_AUTO)) window = c.handle;
  ASSERT_NE(window, 0u);
  PlaybackDeviceInfo info{};
  ASSERT_EQ(qnwinplayTestDevice(window, &info), 0);
  EXPECT_EQ(info.state, PLAYBACK_STATE_RUN);
  EXPECT_EQ(info.lastConfig[0], 1u) << "0x65";
  EXPECT_EQ(info.lastConfig[1], 0u) << "0x66";
  EXPECT_EQ(info.picturesWritten, 11u);

  EXPECT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0), -1) << "still active until the stop";
  ASSERT_EQ(vmStop(ctx()), 0);
  EXPECT_EQ(qnwinplayTestDevice(window, &info), -1) << "closed by the stop";
  EXPECT_EQ(ctx()->framePlayerDevice, 0u);
}

TEST_F(FramePlayer, MissingOrDamagedFramesEndThePlayWithTheirStatus) {
  // Frame 4's stored picture loses its sequence header; frame 8's header
  // claims more data than its blocks hold.
  auto damage = [this](uint32_t frame, size_t at, const std::vector<uint8_t>& bytes) {
    const uint32_t sector = static_cast<uint32_t>(entryAddress(entry(DIR_HDFRAME, frame)));
    std::vector<uint8_t> first(512);
    ASSERT_EQ(pfRead(ctx()->partition, first.data(), sector, 0, 1), 0);
    std::copy(bytes.begin(), bytes.end(), first.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_EQ(pfWrite(ctx()->partition, first.data(), sector, 0, 1), 0);
  };
  damage(4, 32, {0xFF, 0xFF});
  damage(8, GOP_HEADER_DATA_LENGTH, {0, 0, 0, 0x10});
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    int32_t err;
    std::vector<int> shownBefore;
  };
  const Case cases[] = {
      {"no such frame", {{0, 2}, {60, 1}}, 0x1E, {0, 1}},
      {"damaged picture", {{2, 5}}, 0x20, {2, 3}},
      {"length beyond its blocks", {{7, 3}}, 0x20, {7}},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(statusLock);
      statuses.clear();
    }
    qnwinplayTestReset();
    qnwinplayTestKeepPictures(1);
    qnwinplayTestSetSpeed(40);
    ranges = c.ranges;
    nextRange = 0;
    ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x400), 0) << c.what;
    ASSERT_TRUE(waitForEnd()) << c.what;
    const std::vector<Status> s = statusesSoFar();
    ASSERT_GE(s.size(), 2u) << c.what;
    EXPECT_EQ(s[s.size() - 2], Status(2, c.err)) << c.what;
    ASSERT_EQ(vmStop(ctx()), 0) << c.what;
    const std::vector<int> numbers = shown();
    EXPECT_LE(numbers.size(), c.shownBefore.size()) << c.what;
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], c.shownBefore[i]) << c.what;
  }
}

TEST_F(FramePlayer, EmptySourceStillEndsCleanly) {
  ranges = {};
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x400), 0);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(statusesSoFar(), (std::vector<Status>{{1, 0}}));
  EXPECT_TRUE(shown().empty());
}

TEST_F(FramePlayer, APresenterThatStartsLateStillShowsEveryFrame) {
  // On a loaded machine the presenter may run long after its spawn: the
  // feeder and the start wait for it, for longer than any count of ticks
  // they could allow it.
  ranges = {{0, 9}};
  HeldStart presenter("vmPlayGUI6");
  std::thread host([this] { EXPECT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x400), 0); });
  EXPECT_TRUE(presenter.heldFor(400));
  presenter.release();
  host.join();
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(statusesSoFar(), (std::vector<Status>{{12, 1}, {1, 0}}));
}

TEST_F(FramePlayer, PlayTypeFollowsTheDeviceAndMismatchesAreReported) {
  struct Case {
    uint32_t requested;
    int device;  // what 0xFB4 answers; -1 the device's own choice
    bool queryFails;
    std::vector<Status> first;
    int32_t detected;
  };
  const Case cases[] = {
      {0, -1, false, {{12, 1}}, 1},
      {2, -1, false, {{12, 2}}, 2},
      {3, 3, false, {{12, 3}}, 3},
      {1, 2, false, {{12, 2}, {1, 0}}, 2},  // asked for 1, the device plays 2
      {3, 2, false, {{12, 2}, {1, 0}}, 2},
      {1, 1, true, {}, 0},                   // no answer: no report, type 0
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> g(statusLock);
      statuses.clear();
    }
    qnwinplayTestReset();
    qnwinplayTestSetSpeed(40);
    qnwinplayTestSetPlayType(c.device);
    if (c.queryFails) qnwinplayTestSetFailing(1u << 7);
    ASSERT_EQ(vmSetPlayType(ctx(), c.requested), 0);
    ranges = {{0, 9}};
    nextRange = 0;
    ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x400), 0);
    ASSERT_TRUE(waitForEnd()) << c.requested;
    std::vector<Status> s = statusesSoFar();
    ASSERT_FALSE(s.empty());
    s.pop_back();  // the play's own end
    EXPECT_EQ(s, c.first) << c.requested << " " << c.device;
    EXPECT_EQ(vmGetPlayType(ctx()), c.detected) << c.requested;
    qnwinplayTestSetFailing(0);
    ASSERT_EQ(vmStop(ctx()), 0);
  }
  EXPECT_EQ(vmSetPlayType(nullptr, 1), -1);
  EXPECT_EQ(vmGetPlayType(nullptr), 0);
}

namespace {

// A host whose status callback keeps the presenter in the frame where it
// reports the play type (the device knows it once it runs, from the eighth
// frame on) until the test lets it go on.
std::atomic<bool> holdPresenter{false}, presenterHeld{false}, letPresenterGo{false};
void holdingStatus(int32_t code, int32_t value) {
  recordStatus(code, value);
  if (code != 12 || !holdPresenter) return;
  presenterHeld = true;
  while (!letPresenterGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(FramePlayer, StopAndPauseEndAPlayThatIsStillRunning) {
  struct Case {
    bool pause;
  };
  // The engine's own waits (360 ticks) run long enough for a loaded machine;
  // each ends as soon as the task it waits for has ended.
  const double scale = qntaskTimeScale();
  qntaskSetTimeScale(1.0);
  for (const Case c : {Case{false}, Case{true}}) {
    {
      std::lock_guard<std::mutex> g(statusLock);
      statuses.clear();
    }
    qnwinplayTestReset();
    qnwinplayTestSetSpeed(1);
    ASSERT_EQ(vmSetStatusCallback(ctx(), holdingStatus), 0);
    ASSERT_EQ(vmSetPlayType(ctx(), 0), 0);  // the play type is reported anew
    holdPresenter = true;
    presenterHeld = letPresenterGo = false;
    ranges.assign(1, {0, STORED});
    nextRange = 0;
    ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0), 0);
    // Every frame sent, the first eight on the screen, the rest waiting.
    ASSERT_TRUE(qntest::waitUntil([] { return presenterHeld && nextRange > ranges.size(); }));
    const PLAYBACK_HANDLE window = ctx()->framePlayerDevice;
    const MSG_Q_ID presenter = std::atomic_ref<MSG_Q_ID>(ctx()->presenterQueue).load();
    const int waiting = msgQNumMsgs(presenter);
    std::atomic<int> result{1};
    std::thread host([&] { result = c.pause ? vmPause(ctx()) : vmStop2(ctx(), 1); });
    // The pause and then the stop's end message, which goes to the head of
    // the queue, both wait for the presenter.
    const int expected = waiting + (c.pause ? 2 : 1);
    ASSERT_TRUE(qntest::waitUntil([&] { return msgQNumMsgs(presenter) >= expected; }));
    letPresenterGo = true;
    host.join();
    holdPresenter = false;
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(runningTaskBits(ctx()) & 0x20002, 0u);
    EXPECT_EQ(ctx()->framePlayerActive, 0u);
    const std::vector<Status> s = statusesSoFar();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), Status(1, 0));
    bool endConfigured = false, drained = false;
    for (const PlaybackCall& call : qnwinplayTestCalls()) {
      endConfigured |= call.ordinal == 3 && call.handle == window && call.a == PLAYBACK_CONFIG_PLAY_END;
      drained |= call.handle == window && (call.a == PLAYBACK_PROP_PICTURES_QUEUED || call.a == PLAYBACK_PROP_AUDIO_QUEUED);
    }
    EXPECT_EQ(endConfigured, c.pause) << "a pause leaves the play window with 0x67";
    EXPECT_FALSE(drained) << "neither end waits for the device to play what it holds";
  }
  qntaskSetTimeScale(scale);
  letPresenterGo = true;
}

namespace {

std::atomic<int> audioStretches{0};
int32_t elevenFramesOfAudio(AudioSegment* s) {
  if (audioStretches.fetch_add(1) > 0) return 1;
  s->first = 0;
  s->count = 11;
  return 0;
}

}  // namespace

TEST_F(FramePlayer, AudioOfThePlayGoesToThePlayWindow) {
  ASSERT_EQ(vmWriteAudio0Frames(ctx(), 12, 0), 0);
  ASSERT_EQ(vmAllocFramesAV(ctx(), 0, 12, 2), 0);
  audioStretches = 0;
  qnwinplayTestKeepAudio(1);
  ranges = {{0, 11}};
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, elevenFramesOfAudio, 0x400), 0);
  EXPECT_NE(runningTaskBits(ctx()) & 0x40, 0u) << "the audio reader runs beside the frame player";
  EXPECT_EQ(ctx()->audioOutputDevice, 0u) << "no audio device of its own";
  ASSERT_TRUE(waitForEnd());
  qntest::waitUntil([this] { return (runningTaskBits(ctx()) & 0x40040) == 0; });
  const PLAYBACK_HANDLE window = ctx()->framePlayerDevice;
  ASSERT_NE(window, 0u);
  EXPECT_EQ(qnwinplayTestAudio(window).size(), 11u * 1920 * 4) << "the audio of the eleven frames";
  EXPECT_EQ(shown().size(), 11u);
  ASSERT_EQ(vmStop(ctx()), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x60842, 0u) << "reader, output, counter, feeder and presenter ended";
}

TEST_F(FramePlayer, VideoStoreFramesAreCountedButNotShown) {
  ctx()->hdvType = 0;
  ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
  // One GOP of six DV frames, each opening with the DIF header signature.
  std::vector<uint8_t> dv(6 * 144000, 0x33);
  for (int f = 0; f < 6; ++f) std::memcpy(dv.data() + f * 144000, "\x1F\x07\x00\x3F", 4);
  ASSERT_EQ(vmPutGOP(ctx(), dv.data(), static_cast<uint32_t>(dv.size()), 0, 1), 0);
  ranges = {{0, 6}, {2, 3}};
  loggerCaptureClear();
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x400), 0);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(statusesSoFar(), (std::vector<Status>{{1, 0}})) << "every frame loaded and given back";
  EXPECT_TRUE(shown().empty());
  EXPECT_GE(loggedAtLevel(4), 9) << "a warning for each frame that is not shown";
}
