// FireWire DV and HDV recording: the device stand-in delivers DV frames made
// with FFmpeg's dvvideo encoder and an MPEG-2 transport stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cutlist.h"
#include "encaudio_test.h"
#include "enginetasks.h"
#include "gopfixture.h"
#include "pfile.h"
#include "qntask_test.h"
#include "qnwindv_test.h"
#include "qnzxtoollib.h"
#include "vmotion.h"
#include "zxfeature.h"
#include "waituntil.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t PAL_FRAME = 144000;
constexpr uint32_t FLAG_HDV = 0x800000, FLAG_APPEND = 0x8000000;

using Statuses = std::vector<std::pair<int32_t, int32_t>>;
std::mutex lock;
Statuses statuses;
std::vector<int32_t> dvStatuses;
// The engine's DV state at each report, as the task had just set it.
std::atomic<EngineContext*> watched{nullptr};
std::vector<uint32_t> dvStates;
std::atomic<int32_t> counterHighest{-1};
void onStatus(int32_t code, int32_t value) {
  std::lock_guard<std::mutex> g(lock);
  statuses.emplace_back(code, value);
}
void onDvStatus(int32_t status) {
  std::lock_guard<std::mutex> g(lock);
  dvStatuses.push_back(status);
  if (EngineContext* ctx = watched.load()) dvStates.push_back(std::atomic_ref<uint32_t>(ctx->lastDVStatus).load());
}
void onCounter(int32_t frame, uint32_t, uint32_t) {
  int32_t seen = counterHighest.load();
  while (frame > seen && !counterHighest.compare_exchange_weak(seen, frame)) {
  }
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
bool eventually(const std::function<bool()>& holds) { return qntest::waitUntil(holds); }

// Made once: 40 PAL DV frames recorded from 10:00:05 on 6 May 2024, their
// time codes from 10:00:05:00 on, and two seconds of MPEG-2 video in a
// transport stream.
struct Streams {
  std::string dir;
  std::vector<uint8_t> dv, ts;
};
const Streams& streams() {
  static Streams s = [] {
    Streams m;
    m.dir = (fs::temp_directory_path() / ("fwrec" + std::to_string(getpid()))).string();
    fs::create_directories(m.dir);
    const std::string dv = m.dir + "/in.dv", ts = m.dir + "/in.ts";
    const std::string make =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 40 -pix_fmt yuv420p "
        "-c:v dvvideo -timecode 10:00:05:00 -metadata creation_time=2024-05-06T10:00:05Z -f dv " + dv +
        " && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25,noise=alls=80:allf=t -frames:v 50 "
        "-c:v mpeg2video -q:v 2 -f mpegts " + ts;
    if (std::system(make.c_str()) == 0) {
      m.dv = readAll(dv);
      m.ts = readAll(ts);
    }
    return m;
  }();
  // The fixtures go with the process.
  static const struct Remover {
    ~Remover() { fs::remove_all(s.dir); }
  } remover;
  return s;
}

// Sets a pack of the frame's first DIF sequence wherever its VAUX blocks
// hold it, in the byte order of the DV standard.
void setPack(uint8_t* frame, uint8_t id, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  for (int block = 3; block <= 5; ++block)
    for (int n = 0; n < 15; ++n) {
      uint8_t* p = frame + block * 80 + 3 + n * 5;
      if (p[0] != id) continue;
      p[1] = b1, p[2] = b2, p[3] = b3, p[4] = b4;
    }
}
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }

class FireWireRecording : public GopStore {
 protected:
  // The recorder task changes the DV state while the test reads it.
  double scale_ = 0.01;
  uint32_t dvStatusNow() const { return std::atomic_ref<uint32_t>(ctx()->lastDVStatus).load(); }

 protected:
  void SetUp() override {
    // The stop waits 360 ticks for the task; a tenth of real time keeps that
    // wait longer than a sanitizer build's task needs to end.
    scale_ = qntaskTimeScale();
    qntaskSetTimeScale(std::max(scale_, 0.1));
    GopStore::SetUp();
    ASSERT_FALSE(streams().dv.empty()) << "FFmpeg made no fixtures";
    ASSERT_EQ(streams().dv.size(), 40u * PAL_FRAME);
    ctx()->dvFrameSize = PAL_FRAME;
    initCutLists(ctx());
    device_ = qnwindvTestOpen();
    ASSERT_EQ(vmSetWinDVHandle(ctx(), device_), 0);
    ASSERT_EQ(vmSetStatusCallback(ctx(), onStatus), 0);
    ASSERT_EQ(vmSetDVStatusCallback(ctx(), onDvStatus), 0);
    watched = ctx();
    ASSERT_EQ(vmSetCounterCallback(ctx(), onCounter), 0);
    clearReports();
  }
  void TearDown() override {
    vmStop(ctx());
    EXPECT_TRUE(eventually([this] { return (runningTaskBits(ctx()) & (RECORD_FIREWIRE_BIT | 0x800)) == 0; }));
    EXPECT_FALSE(qnwindvTestCallbacksSet(device_));
    EXPECT_FALSE(qnwindvTestCapturing(device_));
    watched = nullptr;
    qntaskSetTimeScale(scale_);
  }
  static void clearReports() {
    std::lock_guard<std::mutex> g(lock);
    statuses.clear();
    dvStatuses.clear();
    dvStates.clear();
    counterHighest = -1;
  }
  // The statuses without the reports of silence that follow the data.
  static Statuses withoutSilence(Statuses s) {
    std::erase(s, std::make_pair(6, 0));
    return s;
  }
  static Statuses statusesSoFar() {
    std::lock_guard<std::mutex> g(lock);
    return statuses;
  }
  static std::vector<int32_t> dvStatusesSoFar() {
    std::lock_guard<std::mutex> g(lock);
    return dvStatuses;
  }
  // Delivers the stream in parts, waits until all is handed over and stops.
  // counterAtLeast: the frame the counter must have reported before the stop.
  void capture(const std::vector<uint8_t>& stream, uint32_t kind, uint32_t part, uint32_t flags,
               int32_t counterAtLeast = -1) {
    const std::string path = store_.root() + "/stream.in";
    writeAll(path, stream);
    qnwindvTestSetStream(device_, path, kind, part, 0);
    ASSERT_EQ(vmRecordAV(ctx(), flags), 0);
    ASSERT_TRUE(eventually([&] { return qnwindvTestStreamDone(device_) != 0; }));
    // The counter reports once a frame of real time, however late its task
    // gets to run.
    if (counterAtLeast >= 0) {
      EXPECT_TRUE(eventually([&] { return counterHighest.load() >= counterAtLeast; }));
    }
    // The stop writes what the recorder holds of it.
    stop();
  }
  // The stop gives the recorder 360 ticks to write what it holds and end; a
  // loaded machine may need longer, and the file is complete once it has.
  void stop() {
    ASSERT_EQ(vmStop(ctx()), 0);
    ASSERT_TRUE(eventually([this] { return (runningTaskBits(ctx()) & RECORD_FIREWIRE_BIT) == 0; }));
  }
  std::string dvFile() const { return store_.root() + "/dvrec.dat"; }
  std::string hdvFile() const { return store_.root() + "/hdvrec.ts"; }
  std::vector<std::pair<uint32_t, uint32_t>> videoCuts() const {
    std::vector<std::pair<uint32_t, uint32_t>> cuts;
    for (uint32_t i = 0; i < ctx()->cutCount[CUTS_VIDEO]; ++i)
      cuts.emplace_back(ctx()->cutSlots[CUTS_VIDEO][i][0], ctx()->cutSlots[CUTS_VIDEO][i][1]);
    return cuts;
  }
  uint32_t device_ = 0;
};

}  // namespace

TEST_F(FireWireRecording, CaptureFilesHoldTheDeliveredStream) {
  const std::vector<uint8_t>& dv = streams().dv;
  // 40 frames fill two buffers of 14 and part of a third, which the stop
  // writes as well.
  capture(dv, DV_DATA_DV, PAL_FRAME, 0, 28);
  EXPECT_TRUE(readAll(dvFile()) == dv);
  EXPECT_EQ(withoutSilence(statusesSoFar()), (Statuses{{3, 0}}));
  EXPECT_EQ(dvStatusesSoFar().at(0), 1);
  EXPECT_GE(counterHighest.load(), 28) << "the counter follows the frames written";
  EXPECT_EQ(ctx()->currentRecField, 2u * 39);
  // The last frame's time code, 10:00:06:14, as a frame number.
  EXPECT_EQ(ctx()->currentRecTimeCode, (10u * 3600 + 6) * 25 + 14);

  // Appending, then replacing again; parts that do not end on frames.
  capture(dv, DV_DATA_DV, 100000, FLAG_APPEND);
  std::vector<uint8_t> twice = dv;
  twice.insert(twice.end(), dv.begin(), dv.end());
  EXPECT_TRUE(readAll(dvFile()) == twice);
  capture(std::vector<uint8_t>(dv.begin(), dv.begin() + 3 * PAL_FRAME), DV_DATA_DV, 7777, 0);
  EXPECT_TRUE(readAll(dvFile()) == std::vector<uint8_t>(dv.begin(), dv.begin() + 3 * PAL_FRAME));

  // HDV into its own file, in transport packets.
  clearReports();
  capture(streams().ts, DV_DATA_HDV, 188 * 7, FLAG_HDV, 10);
  EXPECT_TRUE(readAll(hdvFile()) == streams().ts);
  EXPECT_EQ(withoutSilence(statusesSoFar()), (Statuses{{3, 0}}));
  // The first buffer holds more than ten of the pictures.
  ASSERT_GT(streams().ts.size(), 2u * 2073576);
  EXPECT_GE(counterHighest.load(), 10);

  // HDV while DV is expected is still written, to the DV file.
  clearReports();
  capture(streams().ts, DV_DATA_HDV, 188 * 7, 0);
  EXPECT_TRUE(readAll(dvFile()) == streams().ts);
  const Statuses s = statusesSoFar();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front(), std::make_pair(11, 0));
  EXPECT_EQ(s.back(), std::make_pair(3, 0));
  EXPECT_EQ(dvStatusesSoFar().at(0), 0);
  // The state right at the data, before silence follows it (which a loaded
  // machine may bring before this thread looks).
  const std::string path = store_.root() + "/stream.in";
  writeAll(path, streams().ts);
  clearReports();
  qnwindvTestSetStream(device_, path, DV_DATA_HDV, 188 * 7, 0);
  ASSERT_EQ(vmRecordAV(ctx(), 0), 0);
  EXPECT_TRUE(eventually([] {
    std::lock_guard<std::mutex> g(lock);
    return !dvStates.empty();
  }));
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(dvStates.front(), 4u);
  }
  stop();
}

TEST_F(FireWireRecording, ScenesFromRecordingTimesAndTheStartBit) {
  const std::vector<uint8_t>& dv = streams().dv;
  auto timeOf = [](int h, int m, int s, bool withDate) {
    ZxtlTm tm{};
    tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s;
    if (withDate) tm.tm_mday = 6, tm.tm_mon = 4, tm.tm_year = 124;
    return static_cast<uint32_t>(zxtlMakeTime(&tm));
  };
  struct Frame {
    int h, m, s;
    bool noDate;
    int startBit;
  };
  // The times and bits of a scripted recording, frame by frame.
  const Frame script[] = {
      {10, 0, 5, false, 1},  {10, 0, 6, false, 1},   // one second on: no cut
      {10, 7, 0, false, 1},                          // a jump: cut at 2 with the new time
      {10, 7, 0, false, 1},  {10, 7, 1, false, 1},   // equal, one second on
      {10, 7, 1, false, 0},                          // the start bit drops: cut {5, 0}
      {10, 7, 1, false, 0},  {10, 7, 2, false, 1},
      {11, 0, 0, false, 0},                          // both at one frame: one cut
      {12, 30, 0, true, 1},                          // no date: the time of day alone
  };
  std::vector<uint8_t> stream(dv.begin(), dv.begin() + std::size(script) * PAL_FRAME);
  for (size_t i = 0; i < std::size(script); ++i) {
    uint8_t* frame = stream.data() + i * PAL_FRAME;
    const Frame& f = script[i];
    setPack(frame, 0x63, 0xFF, bcd(f.s), bcd(f.m), bcd(f.h));
    if (f.noDate) setPack(frame, 0x62, 0xFF, 0xFF, 0xFF, 0xFF);
    setPack(frame, 0x61, static_cast<uint8_t>(f.startBit ? 0x3F : 0x2F), 0xC8, 0xFC, 0xFF);
  }
  capture(stream, DV_DATA_DV, PAL_FRAME, 0);
  EXPECT_EQ(videoCuts(), (std::vector<std::pair<uint32_t, uint32_t>>{
                             {2, timeOf(10, 7, 0, true)}, {5, 0}, {8, timeOf(11, 0, 0, true)},
                             {9, timeOf(12, 30, 0, false)}}));
  EXPECT_EQ(static_cast<uint32_t>(ctx()->currentRecTime), timeOf(12, 30, 0, false));

  // Each cut mode looks at its own marks; the first frame of a recording
  // with the bit clear is a scene of its own.
  struct Mode {
    uint32_t mode;
    std::vector<std::pair<uint32_t, uint32_t>> cuts;
  };
  std::vector<uint8_t> two(stream.begin() + 5 * PAL_FRAME, stream.begin() + 7 * PAL_FRAME);
  setPack(two.data() + PAL_FRAME, 0x63, 0xFF, bcd(0), bcd(0), bcd(9));
  const Mode modes[] = {
      {0, {{0, 0}}},
      {1, {{1, timeOf(9, 0, 0, true)}}},
      {2, {{0, 0}, {1, timeOf(9, 0, 0, true)}}},
      {3, {}},
  };
  for (const Mode& m : modes) {
    ctx()->cutMode[CUTS_VIDEO] = m.mode;
    capture(two, DV_DATA_DV, PAL_FRAME, 0);
    EXPECT_EQ(videoCuts(), m.cuts) << "mode " << m.mode;
  }
}

TEST_F(FireWireRecording, StatusesOfTheSignalAndOfFailures) {
  const std::vector<uint8_t>& dv = streams().dv;
  const std::string path = store_.root() + "/stream.in";
  // More than a buffer: only full buffers reach the task while it runs.
  writeAll(path, dv);

  struct Case {
    const char* what;
    std::function<void()> during;
    int32_t dvStatus;
  };
  const Case cases[] = {
      {"the device has nothing", [&] { qnwindvTestNoData(device_); }, 3},
      {"a part larger than a buffer",
       [&] {
         const std::string big = store_.root() + "/big.in";
         writeAll(big, std::vector<uint8_t>(2100000, 1));
         qnwindvTestSetStream(device_, big, DV_DATA_DV, 2100000, 0);
         stopDvCapture(device_, 0);
         qnwindvTestEvent(device_, DV_EVENT_STOPPED);
         qnwindvTestEvent(device_, DV_EVENT_RECEIVING);
         ASSERT_TRUE(eventually([&] { return qnwindvTestStreamDone(device_) != 0; }));
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearReports();
    qnwindvTestSetStream(device_, path, DV_DATA_DV, PAL_FRAME, 0);
    ASSERT_EQ(vmRecordAV(ctx(), 0), 0);
    ASSERT_TRUE(eventually([&] { return qnwindvTestStreamDone(device_) != 0; }));
    ASSERT_TRUE(eventually([&] { return !dvStatusesSoFar().empty(); }));
    c.during();
    EXPECT_TRUE(eventually([&] { return dvStatusNow() == static_cast<uint32_t>(c.dvStatus); }));
    // The task reports the lost signal after it has changed the DV state.
    EXPECT_TRUE(eventually([&] { return !statusesSoFar().empty(); }));
    stop();
    // Silence after the data may add reports of its own, all alike.
    Statuses s = statusesSoFar();
    ASSERT_GE(s.size(), 2u);
    for (size_t i = 0; i + 1 < s.size(); ++i) EXPECT_EQ(s[i], std::make_pair(6, 0));
    EXPECT_EQ(s.back(), std::make_pair(3, 0));
    const std::vector<int32_t> dvs = dvStatusesSoFar();
    ASSERT_GE(dvs.size(), 2u);
    EXPECT_EQ(dvs[0], 1);
    for (size_t i = 1; i < dvs.size(); ++i) EXPECT_EQ(dvs[i], 0);
  }

  // Silence after data is reported every 180 ticks.
  clearReports();
  qnwindvTestSetStream(device_, path, DV_DATA_DV, PAL_FRAME, 0);
  ASSERT_EQ(vmRecordAV(ctx(), 0), 0);
  EXPECT_EQ(vmRecordAV(ctx(), 0), -1) << "one recording at a time";
  ASSERT_TRUE(eventually([&] { return statusesSoFar().size() >= 2; }));
  stop();
  for (const auto& st : statusesSoFar()) EXPECT_TRUE(st == std::make_pair(6, 0) || st == std::make_pair(3, 0));
  EXPECT_EQ(dvStatusNow(), 3u);
  EXPECT_TRUE(readAll(dvFile()) == dv);

  // A capture that fails to start waits for the device to report a signal.
  clearReports();
  qnwindvTestSetStream(device_, path, DV_DATA_DV, PAL_FRAME, 0);
  qnwindvTestFailStart(device_, 1);
  ASSERT_EQ(vmRecordAV(ctx(), 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(qnwindvTestDelivered(device_), 0u);
  qnwindvTestFailStart(device_, 0);
  qnwindvTestEvent(device_, DV_EVENT_RECEIVING);
  ASSERT_TRUE(eventually([&] { return qnwindvTestStreamDone(device_) != 0; }));
  stop();
  EXPECT_TRUE(readAll(dvFile()) == dv);

  // A full disk: the capture file is a device that takes nothing.
  clearReports();
  fs::remove(dvFile());
  fs::create_symlink("/dev/full", dvFile());
  qnwindvTestSetStream(device_, path, DV_DATA_DV, PAL_FRAME, 0);
  ASSERT_EQ(vmRecordAV(ctx(), 0), 0);
  ASSERT_TRUE(eventually([&] { return (runningTaskBits(ctx()) & RECORD_FIREWIRE_BIT) == 0; }));
  EXPECT_EQ(statusesSoFar(), (Statuses{{2, ENOSPC}, {3, 0}}));
  fs::remove(dvFile());

  // Without a device the recording ends at once.
  clearReports();
  ASSERT_EQ(vmSetWinDVHandle(ctx(), 0), 0);
  ASSERT_EQ(vmRecordAV(ctx(), 0), 0);
  ASSERT_TRUE(eventually([&] { return (runningTaskBits(ctx()) & RECORD_FIREWIRE_BIT) == 0; }));
  const Statuses s = statusesSoFar();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, 2);
  EXPECT_EQ(s[1], std::make_pair(3, 0));
  ASSERT_EQ(vmSetWinDVHandle(ctx(), device_), 0);
}

TEST_F(FireWireRecording, LoopThroughWritesNothingAndKeepsTheCounterStill) {
  const std::string path = store_.root() + "/stream.in";
  writeAll(path, streams().dv);
  qnwindvTestSetStream(device_, path, DV_DATA_DV, PAL_FRAME, 0);
  ASSERT_EQ(vmSetVideoInput(ctx(), 0), 0);
  EXPECT_EQ(vmStartLoopDV(ctx(), 0), -1) << "FireWire input only";
  ASSERT_EQ(vmSetVideoInput(ctx(), 1), 0);
  ASSERT_EQ(vmStartLoopDV(ctx(), 0), 0);
  ASSERT_TRUE(eventually([&] { return qnwindvTestStreamDone(device_) != 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(vmStopLoopDV(ctx()), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & RECORD_FIREWIRE_BIT, 0u);
  EXPECT_FALSE(fs::exists(dvFile()));
  EXPECT_EQ(counterHighest.load(), -1);
  EXPECT_EQ(dvStatusesSoFar(), std::vector<int32_t>{1});
  EXPECT_EQ(statusesSoFar().back(), std::make_pair(3, 0));
}

// The close of an engine that records: both recorders end, and all the
// device delivered is in the capture file.
TEST(EngineCloseWhileRecording, EndsTheCaptureWithNothingLost) {
  ASSERT_FALSE(streams().dv.empty());
  const std::string root = (fs::temp_directory_path() / ("fwclose" + std::to_string(getpid()))).string();
  fs::create_directories(root);
  setenv("QNHOME", root.c_str(), 1);
  pfTestReset();
  pfTestSetInitSizeMB(2049);
  ASSERT_EQ(zxfeatureInit(), 0);
  zxfeatureSet(FEATURE_NTSC, 0);
  EngineHandle engine = vmOpen((root + "/video0").c_str(), 0);
  ASSERT_NE(engine, nullptr);
  const uint32_t device = qnwindvTestOpen();
  writeAll(root + "/stream.in", streams().dv);
  qnwindvTestSetStream(device, root + "/stream.in", DV_DATA_DV, PAL_FRAME, 50);
  ASSERT_EQ(vmSetWinDVHandle(engine, device), 0);
  ASSERT_EQ(vmRecordAV(engine, 0), 0);
  writeAll(root + "/input.pcm", std::vector<uint8_t>(1 << 20, 0));
  encaudioTestSetSource((root + "/input.pcm").c_str(), 3840, 20);
  ASSERT_EQ(vmRecordAudio(engine, 0x2), 0);
  ASSERT_TRUE(eventually([&] { return qnwindvTestDelivered(device) >= 16 * PAL_FRAME; }));
  // The close waits 360 ticks for each recorder; at the suite's time scale
  // that is too short for a machine slowed by sanitizers.
  const double scale = qntaskTimeScale();
  qntaskSetTimeScale(0.1);
  vmClose(engine);
  qntaskSetTimeScale(scale);
  EXPECT_EQ(vmOpen(nullptr, 0), nullptr) << "the engine is closed";
  EXPECT_FALSE(qnwindvTestCapturing(device));
  EXPECT_FALSE(qnwindvTestCallbacksSet(device));
  EXPECT_EQ(encaudioTestLive(), 0);
  const uint64_t delivered = qnwindvTestDelivered(device);
  EXPECT_LT(delivered, streams().dv.size());
  const std::vector<uint8_t> file = readAll(root + "/dvrec.dat");
  EXPECT_EQ(file.size(), delivered);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), streams().dv.begin()));
  zxfeatureExit();
  pfTestReset();
  unsetenv("QNHOME");
  fs::remove_all(root);
}
