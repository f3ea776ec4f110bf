#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "engineclock.h"
#include "enginememory.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "logger_capture.h"
#include "opbridgecommon.h"
#include "qncommon/bytes.h"
#include "vmotiontest.h"

namespace {

int linesAt(int level) {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == level;
  return n;
}

class EngineMemory : public ::testing::Test {
 protected:
  void SetUp() override { loggerCaptureClear(); }
};

}  // namespace

TEST_F(EngineMemory, HeapBlocks) {
  void* p = vmMemAlign(100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << "the size comes first, the alignment second";
  std::memset(p, 1, 100);
  EXPECT_EQ(vmFree(p), 0);
  EXPECT_EQ(vmFree(nullptr), 0);
  void* q = vmMalloc(10);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(vmFree(q), 0);
}

TEST_F(EngineMemory, AnAlignmentThatIsNoPowerOfTwoGetsNoBlock) {
  for (uint32_t alignment : {0u, 3u, 24u, 48u, 100u, 0x80000001u}) {
    errno = 0;
    EXPECT_EQ(vmMemAlign(64, alignment), nullptr) << alignment;
    EXPECT_EQ(errno, EINVAL) << alignment;
  }
  for (uint32_t alignment : {1u, 2u, 16u, 4096u}) {
    void* p = vmMemAlign(64, alignment);
    ASSERT_NE(p, nullptr) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
    vmFree(p);
  }
}

TEST_F(EngineMemory, ImagePoolCountsWhatItHandsOut) {
  EXPECT_EQ(vmOpenPool(), -1) << "no engine";
  EngineFixture engine("/h");
  EXPECT_EQ(vmAllocImage(16, 16, OP_IMAGE_YUVA, 0), nullptr) << "the pool is not open";
  EXPECT_EQ(vmClosePool(), -1);
  ASSERT_EQ(vmOpenPool(), 0);
  loggerCaptureClear();
  EXPECT_EQ(vmOpenPool(), -1);
  EXPECT_EQ(linesAt(3), 1);

  // Every type's pixels are whole: the planar ones with their chroma planes.
  for (uint32_t type : {OP_IMAGE_FIELD, OP_IMAGE_YUVA, OP_IMAGE_UYVY, OP_IMAGE_YUV422P, OP_IMAGE_YUV420P}) {
    OpImage* image = vmAllocImage(33, 17, type, 0x1);
    ASSERT_NE(image, nullptr) << type;
    ASSERT_NE(image->data, nullptr);
    EXPECT_EQ(image->flags, 0x1u) << "the caller's flags";
    std::memset(image->data, 7, static_cast<size_t>(image->bytesPerRow) * image->height);
    if (type == OP_IMAGE_YUV420P || type == OP_IMAGE_YUV422P) {
      const int rows = type == OP_IMAGE_YUV420P ? 9 : 17;
      ASSERT_NE(image->planeU, nullptr);
      ASSERT_NE(image->planeV, nullptr);
      std::memset(image->planeU, 1, static_cast<size_t>(image->bytesPerRowU) * rows);
      std::memset(image->planeV, 2, static_cast<size_t>(image->bytesPerRowV) * rows);
      EXPECT_EQ(image->data[0], 7) << "the chroma planes lie beside the luma plane";
    }
    EXPECT_EQ(engine->imageCount, 1);
    vmFreeImage(image);
    EXPECT_EQ(engine->imageCount, 0);
  }

  // Flag 0x8: a record without data, not counted; its free still counts down.
  OpImage* bare = vmAllocImage(8, 8, OP_IMAGE_YUVA, 0x8);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->data, nullptr);
  EXPECT_EQ(engine->imageCount, 0);
  std::vector<uint8_t> callerPixels(8 * 8 * 4);
  bare->data = callerPixels.data();  // the caller's own: never freed by the engine
  loggerCaptureClear();
  vmFreeImage(bare);
  EXPECT_EQ(engine->imageCount, -1);
  EXPECT_EQ(linesAt(4), 1) << "freed with nothing counted";
  EXPECT_EQ(linesAt(3), 1) << "the count went negative";

  // Flag 0x2: not freed (the caller keeps it), but counted down all the same.
  engine->imageCount = 0;
  OpImage* kept = vmAllocImage(8, 8, OP_IMAGE_YUVA, 0x2);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(engine->imageCount, 1);
  vmFreeImage(kept);
  EXPECT_EQ(engine->imageCount, 0);
  std::free(kept->data);
  kept->data = nullptr;
  opFreeImage(kept);

  OpImage* leftOver = vmAllocImage(8, 8, OP_IMAGE_YUVA, 0);
  ASSERT_NE(leftOver, nullptr);
  loggerCaptureClear();
  EXPECT_EQ(vmClosePool(), 0);
  EXPECT_EQ(linesAt(4), 1) << "an image still out at the close";
  EXPECT_EQ(engine->imagePoolOpen, 0u);
  ASSERT_EQ(vmOpenPool(), 0);
  vmFreeImage(leftOver);
  EXPECT_EQ(vmAllocImage(0, 5, OP_IMAGE_YUVA, 0), nullptr) << "a size the image library refuses";
  EXPECT_EQ(engine->imageCount, -1) << "a failed allocation leaves the count";
}

TEST_F(EngineMemory, VideoGopHeaderSetUpAndChecks) {
  EngineFixture engine("/h");
  applySettingDefaults(engine.get());
  ASSERT_EQ(engine->gopLengthFields, 12u);
  for (uint32_t quality : {5u, 8u}) {
    ASSERT_EQ(vmSetQuality(engine.get(), quality, 0), 0);
    std::vector<uint8_t> buffer(64, 0xEE);
    initVideoGopHeader(engine.get(), buffer.data());
    qn::ByteReader r(buffer.data(), 32);
    EXPECT_EQ(r.u8(), 'G');
    EXPECT_EQ(r.u8(), 'V');
    EXPECT_EQ(r.u16(), 32u);
    EXPECT_EQ(r.u16(), 12u);
    EXPECT_EQ(r.u16(), quality == 8 ? 2u : 1u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data() + 32)));
    for (int i = 20; i < 32; ++i) EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[32], 0xEE) << "only the 32 header bytes are written";
    EXPECT_EQ(gopData(buffer.data()), buffer.data() + 32);
  }

  ASSERT_EQ(vmSetQuality(engine.get(), 5, 0), 0);
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> change;
    int result;
    int errorLines;
  };
  auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
  auto put32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
  const Case cases[] = {
      {"a good header", [](uint8_t*) {}, 0, 0},
      {"data length 1,000", [&](uint8_t* b) { put32(b + 8, 1000); put32(b + 12, 4096); }, 0, 0},
      {"data length 999", [&](uint8_t* b) { put32(b + 8, 999); }, -1, 1},
      {"data length above the GOP buffer", [&](uint8_t* b) { put32(b + 8, 870001); put32(b + 12, 870000); }, -1, 1},
      {"stored length short of data and header", [&](uint8_t* b) { put32(b + 12, 5000 + 31); }, -1, 1},
      {"stored length above the GOP buffer", [&](uint8_t* b) { put32(b + 12, 870001); }, -1, 1},
      {"data length that wraps with the header", [&](uint8_t* b) { put32(b + 8, 0xFFFFFFF0u); }, -1, 1},
      {"magic", [](uint8_t* b) { b[1] = 'H'; }, -1, 1},
      {"header length", [&](uint8_t* b) { put16(b + 2, 40); }, -1, 1},
      {"GOP length of another engine", [&](uint8_t* b) { put16(b + 4, 10); }, -1, 1},
      {"mode of DV at quality 5", [&](uint8_t* b) { put16(b + 6, 2); }, -1, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(64);
    initVideoGopHeader(engine.get(), buffer.data());
    put32(buffer.data() + 8, 5000);
    put32(buffer.data() + 12, 8192);
    put32(buffer.data() + 16, 0);  // as loaded from the partition
    c.change(buffer.data());
    loggerCaptureClear();
    EXPECT_EQ(checkVideoGopHeader(engine.get(), buffer.data()), c.result) << c.what;
    EXPECT_EQ(linesAt(3), c.errorLines) << c.what;
    qn::ByteReader r(buffer.data() + 16, 4);
    EXPECT_EQ(r.u32(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data() + (c.result == 0 ? 32 : buffer[2] | buffer[3] << 8))))
        << "the data address is set before any test: " << c.what;
  }
  // A wide stream's session accepts the header before the mode test.
  std::vector<uint8_t> wide(64);
  initVideoGopHeader(engine.get(), wide.data());
  put32(wide.data() + 8, 5000);
  put32(wide.data() + 12, 8192);
  put16(wide.data() + 6, 2);
  engine->renderSessionFlags = RENDER_WIDE_STREAM;
  EXPECT_EQ(checkVideoGopHeader(engine.get(), wide.data()), 0);
  put32(wide.data() + 8, 999);
  EXPECT_EQ(checkVideoGopHeader(engine.get(), wide.data()), -1) << "the length tests still hold";

  struct HdCase {
    const char* bytes;  // magic, header length, GOP length
    uint16_t headerLength, fields;
    int result;
  };
  const HdCase hd[] = {{"GH", 32, 1, 0}, {"GV", 32, 1, -1}, {"GH", 40, 1, -1}, {"GH", 32, 12, -1}};
  for (const HdCase& c : hd) {
    uint8_t b[32] = {};
    std::memcpy(b, c.bytes, 2);
    put16(b + 2, c.headerLength);
    put16(b + 4, c.fields);
    EXPECT_EQ(checkHdFrameHeader(b), c.result) << c.bytes << " " << c.headerLength << " " << c.fields;
  }
}

TEST_F(EngineMemory, PayloadKindByQuality) {
  EngineFixture engine("/h");
  applySettingDefaults(engine.get());
  const std::vector<uint8_t> dv = {0x1F, 0x07, 0x00, 0x3F, 0x55};  // 0x3F00071F: a DV frame's first block
  const std::vector<uint8_t> dvNtscBit = {0x10, 0x07, 0x00, 0xBF, 0x55};  // bit 31 is not compared
  const std::vector<uint8_t> mpeg = {0x00, 0x00, 0x01, 0xB3, 0x2D};
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  const std::vector<uint8_t> other = {0x00, 0x00, 0x01, 0xB8, 0x00};
  struct Case {
    const std::vector<uint8_t>* data;
    uint32_t quality, kind;
    int result, errnoValue;
  };
  const Case cases[] = {
      {&dv, 8, 0, 0, 0},         {&dvNtscBit, 8, 0, 0, 0}, {&dv, 5, 1, 0, 0},
      {&mpeg, 8, 0, -1, VM_ERR_PAYLOAD_NOT_DV}, {&dv, 5, 0, -1, VM_ERR_PAYLOAD_NOT_MPEG},
      {&mpeg, 5, 0, 0, 0},       {&jpeg, 9, 0, 0, 0},      {&jpeg, 8, 2, 0, 0},
      {&other, 5, 0, -1, VM_ERR_PAYLOAD_NOT_MPEG}, {&other, 5, 1, -1, VM_ERR_PAYLOAD_NOT_DV},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vmSetQuality(engine.get(), c.quality, 0), 0);
    errno = 0;
    loggerCaptureClear();
    EXPECT_EQ(checkGopPayload(engine.get(), c.data->data(), c.kind), c.result) << c.quality << " " << c.kind;
    if (c.result != 0) {
      EXPECT_EQ(errno, c.errnoValue);
      EXPECT_EQ(linesAt(3), 1);
      EXPECT_EQ(linesAt(4), 1) << "what the data looks like instead";
    }
  }
  EXPECT_EQ(checkGopPayload(engine.get(), nullptr, 0), -1);
  engine->renderSessionFlags = RENDER_WIDE_STREAM;
  EXPECT_EQ(checkGopPayload(engine.get(), other.data(), 0), 0);
}

TEST_F(EngineMemory, CaptureRingWraps) {
  std::vector<uint8_t> ring(AUDIO_CAPTURE_RING_BYTES, 0);
  std::vector<uint8_t> block(100);
  std::iota(block.begin(), block.end(), 1);
  struct Case {
    size_t start, length, end;
  };
  const Case cases[] = {
      {AUDIO_CAPTURE_RING_BYTES - 50, 100, 50},  // 50 at the end, 50 at the start
      {AUDIO_CAPTURE_RING_BYTES - 100, 100, 0},  // reaching the end wraps the position
      {10, 100, 110},
  };
  for (const Case& c : cases) {
    std::fill(ring.begin(), ring.end(), 0);
    uint8_t* pos = ring.data() + c.start;
    ringWrite(ring.data(), &pos, block.data(), static_cast<uint32_t>(c.length));
    EXPECT_EQ(pos, ring.data() + c.end) << c.start;
    for (size_t i = 0; i < c.length; ++i)
      ASSERT_EQ(ring[(c.start + i) % AUDIO_CAPTURE_RING_BYTES], block[i]) << c.start << " byte " << i;
  }
  // A block longer than the ring: what writing it in pieces would leave.
  std::vector<uint8_t> big(AUDIO_CAPTURE_RING_BYTES + 300);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  uint8_t* pos = ring.data() + 1000;
  ringWrite(ring.data(), &pos, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(pos, ring.data() + 1300);
  for (size_t i = 300; i < big.size(); ++i)
    ASSERT_EQ(ring[(1000 + i) % AUDIO_CAPTURE_RING_BYTES], big[i]) << i;
  uint8_t* outside = ring.data() + AUDIO_CAPTURE_RING_BYTES;
  ringWrite(ring.data(), &outside, block.data(), 10);
  EXPECT_EQ(outside, ring.data() + AUDIO_CAPTURE_RING_BYTES) << "a position outside the ring writes nothing";
  ringWrite(nullptr, &pos, block.data(), 10);
  ringWrite(ring.data(), &pos, nullptr, 10);
  EXPECT_EQ(pos, ring.data() + 1300);
}

TEST_F(EngineMemory, PlayClock) {
  EngineFixture engine("/h");
  applySettingDefaults(engine.get());
  uint64_t now = 0;
  readMicrosTo(&now);
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(vmReadMicros()), 1e6);

  struct Case {
    int32_t fps;
    uint32_t frames;  // whole frames in the second since the start
  };
  for (const Case& c : {Case{25, 25}, Case{30, 29}}) {
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), c.fps), 0);
    startPlayClock(engine.get());
    EXPECT_EQ(engine->playClockLast, 0u);
    engine->playClockStart -= 1000000;
    const uint32_t frames = playClockFrames(engine.get());
    EXPECT_GE(frames, c.frames) << c.fps;
    EXPECT_LE(frames, c.frames + 1) << c.fps;
    EXPECT_EQ(engine->playClockLast, frames);
    playClockFields(engine.get());
    EXPECT_GE(engine->playClockLast, 2 * c.frames) << c.fps;
    EXPECT_EQ(engine->playClockLast % 2, 0u);
  }
  // A clock set back: 1 µs has passed, with a warning.
  engine->playClockStart = vmReadMicros() + 60000000;
  loggerCaptureClear();
  EXPECT_EQ(playClockFrames(engine.get()), 0u);
  EXPECT_EQ(linesAt(4), 1);
  EXPECT_EQ(elapsedMicros(10, 3), 1u);
  EXPECT_EQ(elapsedMicros(3, 10), 7u);
}
