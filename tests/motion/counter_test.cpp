/*
 * Runs the frame counter's task and checks what it tells the host through the frame and level
 * callbacks. A run goes from startCounter through setCounterPosition, before which nothing is
 * reported, to endCounter, which waits for the task. The callbacks come from that task and append
 * to vectors shared with the test thread, so both sides take reportLock. Since wake-up times vary,
 * the tests poll for results and compare frames with upper bounds instead of exact times. The last
 * test calls reportCounter directly, without a task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "counter.h"
#include "enginetasks.h"
#include "logger_capture.h"
#include "qnwinplay_test.h"
#include "vmotiontest.h"
#include "waituntil.h"

namespace {

struct Report {
  int32_t frame;
  uint32_t flags;
  std::chrono::steady_clock::time_point at;  // when the host was told
};

// Guards reports and levels. It is not recursive, so a holder must not call takeReports, nor wait
// for a task that may be inside a callback.
std::mutex reportLock;
std::vector<Report> reports;
std::vector<std::pair<uint32_t, uint32_t>> levels;

void collectReport(int32_t frame, uint32_t flags, uint32_t reserved) {
  std::lock_guard<std::mutex> g(reportLock);
  EXPECT_EQ(reserved, 0u);
  // The time is taken on arrival. Taken when the test collects the report, it would be later and
  // would loosen the limit in expectRunFrom.
  reports.push_back({frame, flags, std::chrono::steady_clock::now()});
}

void collectLevels(uint32_t a, uint32_t b) {
  std::lock_guard<std::mutex> g(reportLock);
  levels.emplace_back(a, b);
}

// Empties the list as it hands it over, so a caller that polls must add up the pieces itself.
std::vector<Report> takeReports() {
  std::lock_guard<std::mutex> g(reportLock);
  return std::exchange(reports, {});
}

// Gives each test a context with mutexes, a rate of 25 frames per second, the report callback and
// empty result lists.
class CounterTest : public ::testing::Test {
 protected:
  CounterTest() : engine_("home") {
    createEngineMutexes(engine_.get());
    engine_->framesPerSecond = 25;
    engine_->exactFramesPerSecond = 25.0;
    vmSetCounterCallback(engine_.get(), collectReport);
    // Reports left by an earlier test are dropped. This must come before the guard below, because
    // takeReports locks the same mutex.
    takeReports();
    std::lock_guard<std::mutex> g(reportLock);
    levels.clear();
  }
  // Marks that a test did not use up are freed here, while engine_ still exists; members are
  // destroyed after this body.
  ~CounterTest() override {
    while (Node* n = removeFirstNode(&engine_->counterMarks)) std::free(n);
  }
  EngineFixture engine_;
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Each report a new, higher frame (a late wake-up may skip one), never
// ahead of what the wall clock allows from the start frame by the time the
// host hears of it. How late the task wakes is the machine's affair: the
// count is awaited rather than timed.
void expectRunFrom(const std::vector<Report>& got, int32_t start, std::chrono::steady_clock::time_point set) {
  ASSERT_FALSE(got.empty());
  EXPECT_GE(got.front().frame, start);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].frame, got[i - 1].frame) << i;
  for (const Report& r : got) {
    const double seconds = std::chrono::duration<double>(r.at - set).count();
    // At 25 frames per second, a report 0.2 s after a start at 100 may be at most 100 + 5 + 1 =
    // 106. The extra frame allows for rounding.
    EXPECT_LE(r.frame, start + static_cast<int32_t>(seconds * 25) + 1) << r.frame;
  }
}

TEST_F(CounterTest, CountsFromThePositionAtTheFrameRate) {
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    vmSetCounterMode(nullptr, mode);
    CounterRecord* record = startCounter(engine_.get(), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(runningTaskBits(engine_.get()) & COUNTER_TASK_BIT);
    // At 40 ms per frame this is three periods, enough for a task that counts without a position
    // to give itself away.
    sleepMs(120);
    EXPECT_TRUE(takeReports().empty()) << "no position set yet";

    // The mode picks the position to count from: 0 takes the third argument of setCounterPosition,
    // 1 the fourth.
    const int32_t first = mode ? 500 : 100;
    // Taken before the position is set, so the measured time can only be too long and a correct
    // report never looks early.
    const auto set = std::chrono::steady_clock::now();
    setCounterPosition(engine_.get(), record, 100, 500);
    std::vector<Report> got;
    // Waits for seven frames past the start, 107 or 507, and collects on the way because
    // takeReports hands out each report once.
    EXPECT_TRUE(qntest::waitUntil([&] {
      for (const Report& r : takeReports()) got.push_back(r);
      return !got.empty() && got.back().frame >= first + 7;
    }));
    endCounter(engine_.get(), record);
    EXPECT_FALSE(runningTaskBits(engine_.get()) & COUNTER_TASK_BIT);
    // Picks up what arrived after the last poll. Without it the last frame in got could lag behind
    // lastReportedFrame.
    for (const Report& r : takeReports()) got.push_back(r);
    expectRunFrom(got, first, set);
    EXPECT_EQ(engine_->lastReportedFrame, got.back().frame);
  }
}

// While one counter runs a second start gives null. Either hold flag silences the reports, and
// they resume without a new position once both are 0.
TEST_F(CounterTest, HeldPlayersAndASecondStart) {
  CounterRecord* record = startCounter(engine_.get(), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(startCounter(engine_.get(), 0), nullptr);
  // The counter task reads this plain field at the same time, so the test writes it through an
  // atomic reference.
  std::atomic_ref<uint32_t>(engine_->framePlayerStopped).store(1);
  setCounterPosition(engine_.get(), record, 10, 0);
  sleepMs(150);
  EXPECT_TRUE(takeReports().empty());
  std::atomic_ref<uint32_t>(engine_->framePlayerStopped).store(0);
  std::atomic_ref<uint32_t>(engine_->multicamHold).store(1);
  sleepMs(100);
  EXPECT_TRUE(takeReports().empty());
  std::atomic_ref<uint32_t>(engine_->multicamHold).store(0);
  EXPECT_TRUE(qntest::waitUntil([] { return !takeReports().empty(); }));
  endCounter(engine_.get(), record);
  setCounterPosition(engine_.get(), nullptr, 1, 1);  // a warning, nothing else
}

TEST_F(CounterTest, ForwardsTheLevelsOfThePlayingDevice) {
  const PLAYBACK_HANDLE framePlayer = openPlaybackDevice(PLAYBACK_OPEN_NO_AUDIO);
  const PLAYBACK_HANDLE audioOut = openPlaybackDevice(PLAYBACK_OPEN_AUDIO);
  const int16_t quiet[4] = {100, -200, 50, 0};
  // Samples alternate between two channels, and a level is the largest absolute value of its
  // channel. Here -1000 and 900 give 1000, and 2000 and -1999 give 2000; the quiet data gives 100
  // and 200.
  const int16_t loud[4] = {-1000, 2000, 900, -1999};
  writePlaybackData(framePlayer, PLAYBACK_STREAM_AUDIO, quiet, sizeof quiet);
  writePlaybackData(audioOut, PLAYBACK_STREAM_AUDIO, loud, sizeof loud);
  vmSetAudioLevelCallback(engine_.get(), collectLevels);

  struct Case {
    PLAYBACK_HANDLE audio;
    std::pair<uint32_t, uint32_t> expected;
  };
  // Without an audio output the frame player is read. With both present the audio output wins.
  for (const Case& c : {Case{0, {100, 200}}, Case{audioOut, {1000, 2000}}}) {
    engine_->audioOutputDevice = c.audio;
    engine_->framePlayerDevice = framePlayer;
    EXPECT_EQ(counterPlaybackDevice(engine_.get()), c.audio ? audioOut : framePlayer);
    {
      std::lock_guard<std::mutex> g(reportLock);
      levels.clear();
    }
    CounterRecord* record = startCounter(engine_.get(), COUNTER_FORWARD_LEVELS);
    ASSERT_NE(record, nullptr);
    sleepMs(100);
    {
      std::lock_guard<std::mutex> g(reportLock);
      EXPECT_TRUE(levels.empty()) << "levels only once a position is set";
    }
    setCounterPosition(engine_.get(), record, 0, 0);
    EXPECT_TRUE(qntest::waitUntil([] {
      std::lock_guard<std::mutex> g(reportLock);
      return !levels.empty();
    }));
    endCounter(engine_.get(), record);
    // Locked only after endCounter: the level callback needs this lock, and the end waits for the
    // task that calls it.
    std::lock_guard<std::mutex> g(reportLock);
    ASSERT_FALSE(levels.empty());
    for (const auto& l : levels) EXPECT_EQ(l, c.expected);
  }
  closePlaybackDevice(audioOut);
  closePlaybackDevice(framePlayer);
  // The context must not keep handles of devices that are already closed.
  engine_->audioOutputDevice = engine_->framePlayerDevice = 0;
}

// With no device to read, the host still gets a call with levels 0 and 0, and level 4 warnings are
// logged.
TEST_F(CounterTest, FailedLevelReadsStillCallTheCallback) {
  loggerCaptureClear();
  vmSetAudioLevelCallback(engine_.get(), collectLevels);
  CounterRecord* record = startCounter(engine_.get(), COUNTER_FORWARD_LEVELS);  // no device at all
  ASSERT_NE(record, nullptr);
  setCounterPosition(engine_.get(), record, 0, 0);
  auto warnings = [] {
    int n = 0;
    for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == 4;
    return n;
  };
  EXPECT_TRUE(qntest::waitUntil([&] {
    // Both conditions are awaited, since one callback may arrive before the second warning is
    // logged.
    std::lock_guard<std::mutex> g(reportLock);
    return !levels.empty() && warnings() >= 2;
  }));
  endCounter(engine_.get(), record);
  std::lock_guard<std::mutex> g(reportLock);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), std::make_pair(0u, 0u));
  EXPECT_GE(warnings(), 2);
}

// The end's wait sees the task's bit clear while the task still reads its
// record on the way out; the record is freed only once the task is done with
// it (a sanitizer build shows a free racing that read).
TEST_F(CounterTest, AnEndRightAfterTheStartFreesTheRecordOnlyAfterTheTask) {
  engine_->framesPerSecond = 1000;  // the task looks at its queue every millisecond
  for (int i = 0; i < 400; ++i) {
    CounterRecord* record = startCounter(engine_.get(), 0);
    ASSERT_NE(record, nullptr) << i;
    // Odd rounds set a position and even rounds do not, so the end meets a task in either state.
    if (i % 2) setCounterPosition(engine_.get(), record, i, i);
    endCounter(engine_.get(), record);
    ASSERT_FALSE(runningTaskBits(engine_.get()) & COUNTER_TASK_BIT) << i;
  }
}

// Positions count two per frame, so 240 is reported as frame 120 and an odd position is refused.
// The marks here are 120 to 130 and 140 to 140.
TEST_F(CounterTest, ReportsEvenNewPositionsWithTheirMarks) {
  ASSERT_EQ(appendCounterMark(engine_.get(), 120, 130), 0);
  ASSERT_EQ(appendCounterMark(engine_.get(), 140, 140), 0);
  struct Step {
    int32_t last, position;
    uint32_t flags;
    int32_t result;
    bool reported;
    int32_t frame;
    uint32_t reportFlags;
  };
  // The steps share one mark list, so their order matters. Position 250 to 260 with
  // COUNTER_NO_MARKS leaves the out mark at frame 130 in place; 258 to 260 then takes it silently.
  // At 280, frame 140 is both in and out of the second mark. The later return to 240 therefore
  // carries no flag. A negative position is refused after -1 but reported after 240, as frame -1.
  const Step steps[] = {
      {-1, -4, 0, -1, false, 0, 0},             // both negative
      {-1, 201, 0, -1, false, 0, 0},            // a second field
      {200, 200, 0, 200, false, 0, 0},          // unchanged
      {-1, 200, 0x12345, 200, true, 100, 0x2345},  // caller flags: the low 16 bits
      {200, 240, 0, 240, true, 120, COUNTER_AT_MARK_IN},
      {240, 250, COUNTER_NO_MARKS, 250, true, 125, 0},
      {250, 260, COUNTER_NO_CALLBACK | COUNTER_NO_MARKS, 260, false, 0, 0},
      {260, 260, 0, 260, false, 0, 0},
      {260, 258, 0, 258, true, 129, 0},            // going back reports too
      {258, 260, COUNTER_NO_CALLBACK, 260, false, 0, 0},  // the mark is still taken
      {260, 280, 0, 280, true, 140, COUNTER_AT_MARK_IN | COUNTER_AT_MARK_OUT},
      {280, 240, 0, 240, true, 120, 0},            // marks are gone
      {240, -2, 0, -2, true, -1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.position);
    EXPECT_EQ(reportCounter(engine_.get(), s.last, s.position, s.flags), s.result);
    const auto got = takeReports();
    ASSERT_EQ(got.size(), s.reported ? 1u : 0u);
    if (s.reported) {
      EXPECT_EQ(got[0].frame, s.frame);
      EXPECT_EQ(got[0].flags, s.reportFlags);
    }
  }
  EXPECT_EQ(countNodes(&engine_->counterMarks), 0u);

  vmSetCounterCallback(engine_.get(), nullptr);
  // Without a callback the new position is still returned, so the caller's last position moves on.
  EXPECT_EQ(reportCounter(engine_.get(), 10, 20, 0), 20);
  EXPECT_EQ(vmSetCounterCallback(nullptr, collectReport), -1);
}

}  // namespace
