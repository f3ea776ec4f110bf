/*
 * Drives a DV device from a file: capture hands the bytes to callbacks in parts, and the tests
 * compare what arrived with what was written. Both callbacks share one Received as context and
 * take its lock, because parts may arrive while the test thread is waiting. A test waits for the
 * stream to finish, stops capture and only then reads what was collected. The pack readers are
 * tested apart, on one frame that ffmpeg encodes with a known recording time.
 */
#include "qnwindv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qnwindv_test.h"
#include "waituntil.h"

namespace {

struct Received {
  std::mutex lock;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> kinds, events;
  uint32_t empty = 0;
};

void onData(uint32_t, void* context, uint32_t kind, const uint8_t* data, uint32_t length) {
  auto* r = static_cast<Received*>(context);
  std::lock_guard<std::mutex> g(r->lock);
  // A call without data is only counted, so kinds holds one entry per part that carried bytes.
  if (data == nullptr) {
    ++r->empty;
    return;
  }
  r->bytes.insert(r->bytes.end(), data, data + length);
  r->kinds.push_back(kind);
}
void onEvent(uint32_t, void* context, uint32_t event) {
  auto* r = static_cast<Received*>(context);
  std::lock_guard<std::mutex> g(r->lock);
  r->events.push_back(event);
}

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool eventually(uint32_t device) {
  return qntest::waitUntil([device] { return qnwindvTestStreamDone(device) != 0; });
}

}  // namespace

TEST(QnWinDv, CaptureDeliversTheStreamInPartsAndStops) {
  const std::string path = tempPath("stream.bin");
  std::vector<uint8_t> stream(100003);
  // As a byte, i * 31 alone repeats every 256 positions; the i / 97 term shifts the pattern, so a
  // lost or swapped part shows in the comparison.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 31 + i / 97);
  // The temporary ofstream closes at the end of this statement, so its buffer is written out
  // before capture starts.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());

  const uint32_t device = qnwindvTestOpen();
  Received r;
  EXPECT_EQ(setDvDataCallback(device, onData, &r), 0);
  EXPECT_EQ(setDvEventCallback(device, onEvent, &r), 0);
  EXPECT_EQ(setDvDataCallback(device + 1000, onData, &r), -1);
  qnwindvTestSetStream(device, path, DV_DATA_HDV, 10000, 1);
  qnwindvTestFailStart(device, 1);
  EXPECT_EQ(startDvCapture(device, 1), -1);
  qnwindvTestFailStart(device, 0);
  EXPECT_EQ(startDvCapture(device, 2), -1) << "modes 0 and 1 only";
  ASSERT_EQ(startDvCapture(device, 1), 0);
  EXPECT_TRUE(qnwindvTestCapturing(device));
  ASSERT_TRUE(eventually(device));
  qnwindvTestNoData(device);
  qnwindvTestEvent(device, DV_EVENT_STOPPED);
  EXPECT_EQ(stopDvCapture(device, 0), 0);
  EXPECT_FALSE(qnwindvTestCapturing(device));
  // The device was given a pointer to r, a local of this test, so the callbacks are cleared before
  // r goes away.
  EXPECT_EQ(setDvDataCallback(device, nullptr, nullptr), 0);
  EXPECT_EQ(setDvEventCallback(device, nullptr, nullptr), 0);
  EXPECT_FALSE(qnwindvTestCallbacksSet(device));
  EXPECT_EQ(r.bytes, stream);
  // 100003 bytes in parts of 10000 make ten full parts and a last one of 3 bytes, hence 11.
  EXPECT_EQ(r.kinds, std::vector<uint32_t>(11, DV_DATA_HDV));
  EXPECT_EQ(r.empty, 1u);
  EXPECT_EQ(r.events, std::vector<uint32_t>{DV_EVENT_STOPPED});
  EXPECT_EQ(qnwindvTestDelivered(device), stream.size());
  std::remove(path.c_str());
}

// The stream counts as done once a callback has taken every part: parts that
// found no callback are lost, and a receiver that has gone through them is
// not done.
TEST(QnWinDv, PartsThatFindNoCallbackLeaveTheStreamUndone) {
  const std::string path = tempPath("lost.bin");
  std::ofstream(path, std::ios::binary) << std::string(3000, 'x');
  const uint32_t device = qnwindvTestOpen();
  qnwindvTestSetStream(device, path, DV_DATA_DV, 1000, 0);
  ASSERT_EQ(startDvCapture(device, 1), 0);
  // The wait is meant to run out: the 3000 bytes go by without a receiver, and none of them may
  // count as delivered.
  EXPECT_FALSE(qntest::waitUntil([device] { return qnwindvTestStreamDone(device) != 0; },
                                 std::chrono::milliseconds(200)));
  EXPECT_EQ(qnwindvTestDelivered(device), 0u);
  EXPECT_EQ(stopDvCapture(device, 0), 0);
  std::remove(path.c_str());
}

TEST(QnWinDv, PackReadersOnAnEncodedFrame) {
  const std::string path = tempPath("frame.dv");
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -pix_fmt yuv420p "
      "-c:v dvvideo -metadata creation_time=2024-05-06T10:07:59Z -f dv " + path;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<uint8_t> frame = readAll(path);
  ASSERT_EQ(frame.size(), 144000u);
  const uint32_t device = qnwindvTestOpen();
  uint8_t time[8] = {}, date[8] = {};
  ASSERT_EQ(qnwdvGetRecTimeIP(device, frame.data(), time), 0);
  // The packs hold binary-coded decimal, so 10:07:59 reads as 0x10, 0x07, 0x59, and the year 2024
  // below as 0x24.
  EXPECT_EQ(time[0], 0x10);
  EXPECT_EQ(time[1], 0x07);
  EXPECT_EQ(time[2], 0x59);
  ASSERT_EQ(qnwdvGetRecDateIP(device, frame.data(), date), 0);
  EXPECT_EQ(date[2], 0x06);
  EXPECT_EQ(date[4], 0x05);
  EXPECT_EQ(date[5], 0x24);
  uint32_t control = 0;
  ASSERT_EQ(qnwdvGetVAUXSourceCtrlIP(device, frame.data(), &control), 0);
  // Without the packs the readers fail.
  std::vector<uint8_t> blank(144000, 0xFF);
  EXPECT_EQ(qnwdvGetRecTimeIP(device, blank.data(), time), -1);
  EXPECT_EQ(qnwdvGetRecDateIP(device, blank.data(), date), -1);
  EXPECT_EQ(qnwdvGetVAUXSourceCtrlIP(device, blank.data(), &control), -1);
  std::remove(path.c_str());
}
