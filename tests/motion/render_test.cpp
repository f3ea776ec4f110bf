#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "enginetasks.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "render.h"
#include "rendersoft.h"
#include "rendertask.h"
#include "softcodec.h"
#include "waituntil.h"

namespace {

// Stored low byte first, so a buffer that carries it begins 0x10, 0x07, 0x00, 0x3F.
constexpr uint32_t DV_WORD = 0x3F000710;  // the first DIF block of a DV frame
constexpr uint32_t GOP_DATA_BYTES = 1200;
constexpr int FIELD_W = 720, FIELD_H = 288;

// The codec hardware's test double. An encode writes, behind a DV
// signature, two bytes per field slot (the luma of row 0 and of the middle
// row) as the GOP; a decode fills each slot's luma with the first of those
// bytes. Answers go to the queue of the last open, as the hardware's would.
struct FakeCodec {
  // AUTO answers each encode at once, HOLD_FIRST leaves the first encode for the test to answer by
  // hand, and SILENT answers no encode. Decodes are answered in every mode.
  enum Mode { AUTO, HOLD_FIRST, SILENT };
  // Held while the counters change and, in the encode and decode doubles, while answers are sent.
  // The tests take it to read encodes while the render task may be running.
  std::mutex lock;
  Mode mode = AUTO;
  MSG_Q_ID queue = 0;
  int encodes = 0, decodes = 0;
  std::vector<bool> hostExitedAtEncode;
  std::atomic<bool> hostExited{false};
  // Luma and chroma of one slot together: 720 x 288 x 2 = 414720 bytes, luma first.
  uint32_t fieldBytes = FIELD_W * FIELD_H * 2;

  // Takes no lock itself, because its callers already hold the mutex and std::mutex can't be
  // locked twice by one thread. It sends without waiting, so a full queue can't block a caller
  // that holds the lock.
  void answer(int32_t v) { msgQSend(queue, &v, sizeof v, QN_NO_WAIT, QN_MSG_PRI_NORMAL); }
};
// The codec table holds plain functions without a context argument, so they reach the current
// test's codec through this pointer. It must be set before any of them runs.
FakeCodec* fake = nullptr;

int32_t fakeEncodeInit(MSG_Q_ID q) {
  fake->queue = q;
  return 0;
}
int32_t fakeDecodeInit(MSG_Q_ID q) {
  fake->queue = q;
  return 0;
}
int32_t fakeExit() { return 0; }
// Expects six frames on every call, also for a GOP that is stored with fewer fields: shortening
// changes the stored field count, not what the codec is asked to encode.
int32_t fakeEncode(uint32_t frames, uint8_t* data, uint32_t capacity, uint8_t* fields, uint32_t) {
  EXPECT_EQ(frames, 6u);
  EXPECT_GE(capacity, GOP_DATA_BYTES);
  std::memset(data, 0, GOP_DATA_BYTES);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(DV_WORD >> (8 * i));
  // Slot s lands in bytes 4 + 2s and 5 + 2s, so slot 11 ends at byte 27 and the rest of the 1200
  // stays zero. The second sample is row 144, which lies inside a pad field's light bar while row
  // 0 lies outside it; the pair tells pad fields from real ones.
  for (uint32_t s = 0; s < 12; ++s) {
    const uint8_t* slot = fields + static_cast<size_t>(s) * fake->fieldBytes;
    data[4 + 2 * s] = slot[0];
    data[5 + 2 * s] = slot[static_cast<size_t>(FIELD_H / 2) * FIELD_W];
  }
  std::lock_guard<std::mutex> g(fake->lock);
  ++fake->encodes;
  fake->hostExitedAtEncode.push_back(fake->hostExited.load());
  // The counter has already gone up, so "> 1" means the second encode and later ones.
  if (fake->mode == FakeCodec::AUTO || (fake->mode == FakeCodec::HOLD_FIRST && fake->encodes > 1)) {
    // The progress answer, the index of the last slot read, goes before the GOP's byte length. The
    // held-answer test sends the same two values in the same order, but apart.
    fake->answer(11);  // every slot read
    fake->answer(static_cast<int32_t>(GOP_DATA_BYTES));
  }
  return 0;
}
int32_t fakeDecode(uint32_t frames, const uint8_t* data, uint32_t length, uint8_t* fields, uint32_t) {
  EXPECT_EQ(frames, 6u);
  EXPECT_GE(length, GOP_DATA_BYTES);
  // Only the first of a slot's two bytes is used, and only luma is written, so a decoded field
  // shows one value throughout its luma.
  for (uint32_t s = 0; s < 12; ++s)
    std::memset(fields + static_cast<size_t>(s) * fake->fieldBytes, data[4 + 2 * s], FIELD_W * FIELD_H);
  std::lock_guard<std::mutex> g(fake->lock);
  ++fake->decodes;
  fake->answer(5);
  fake->answer(-1);
  return 0;
}
int32_t fakeStreamType(uint32_t, uint32_t) { return 0; }
int32_t fakeSetMode(uint32_t) { return 0; }
void fakeGopStruct(uint32_t, uint32_t) {}
// Filled by position: the encoder's init, exit and encode, then the decoder's init, exit and
// decode. Both exits share one function because the double has nothing to release.
const RenderCodec kFake{fakeEncodeInit, fakeExit, fakeEncode, fakeDecodeInit, fakeExit,
                        fakeDecode,     fakeStreamType, fakeSetMode, fakeGopStruct};

// Runs each test at DV quality with the codec double installed. A fresh FakeCodec per test means
// the counters start at 0 and the mode at AUTO.
class HardwareRender : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
    // The double computes its offsets from these constants, so a different field size would make
    // it read and write the wrong places in the slots.
    ASSERT_EQ(ctx()->fieldWidth, FIELD_W);
    ASSERT_EQ(ctx()->fieldHeight, FIELD_H);
    codec_ = std::make_unique<FakeCodec>();
    fake = codec_.get();
    setRenderCodec(&kFake);
    loggerCaptureClear();
  }
  void TearDown() override {
    // A test that stopped early may leave its session open. Flag 0x01 drops the unfinished GOP,
    // and the task must be gone before the codec table and the pointer behind it are cleared.
    if (ctx()->hardwareSessions != 0) vmExitRender(ctx(), 0x01);
    EXPECT_EQ(runningTaskBits(ctx()) & 0x8, 0u);
    setRenderCodec(nullptr);
    fake = nullptr;
  }
  // Returns null when the allocation fails; otherwise the caller frees the image with opFreeImage.
  static OpImage* field(int width, int height, uint8_t luma) {
    OpImage* img = opAllocImage(width, height, OP_IMAGE_FIELD, 0);
    if (img != nullptr) std::memset(img->data, luma, static_cast<size_t>(img->bytesPerRow) * height);
    return img;
  }
  // Field n carries luma 10 + n, which is how later checks recognise it: field 12 shows as 22. The
  // image is freed as soon as vmPutField returns, so the renderer may not keep a pointer to it.
  int put(int n) {
    OpImage* img = field(FIELD_W, FIELD_H, static_cast<uint8_t>(10 + n));
    const int r = vmPutField(ctx(), img);
    opFreeImage(img);
    return r;
  }
  // Each stored video GOP, loaded, in directory order.
  template <typename Use>
  void forEachStoredGop(Use use) const {
    std::vector<uint8_t> buffer(VIDEO_GOP_BUFFER_BYTES);
    for (uint32_t i = 0; i < ctx()->directoryEntries[DIR_VIDEO]; ++i) {
      // A zero in byte 6 marks an entry to skip, while a GOP that fails to load ends the walk.
      // Callers notice a failure through a count that is too low.
      if (entry(DIR_VIDEO, i)[6] == 0) continue;
      if (vmLoadGOPAV(ctx(), i, buffer.data(), 1) != 0) break;
      use(buffer);
    }
  }
  std::vector<std::vector<uint8_t>> storedGops() const {
    std::vector<std::vector<uint8_t>> gops;
    // Keeps the 32 header bytes and the codec's 1200, so slot s has its two samples at 32 + 4 + 2s
    // and 32 + 5 + 2s.
    forEachStoredGop([&](const std::vector<uint8_t>& b) { gops.emplace_back(b.begin(), b.begin() + 32 + GOP_DATA_BYTES); });
    return gops;
  }
  std::unique_ptr<FakeCodec> codec_;
};

TEST_F(HardwareRender, EndingsPadShortenOrDropTheLastGop) {
  struct Case {
    const char* name;
    int fields;
    uint32_t exitFlags;
    size_t gops;
    uint16_t lastGopFields;
    int padFrom;  // slot of the last GOP from which pad fields stand
  };
  // With flags 0 the last GOP is filled up to twelve fields. Flag 0x02 rounds up only to an even
  // count, so 5 fields become 6 with slot 5 as pad, and 7 become 8. Flag 0x01 discards the
  // unfinished GOP.
  const Case cases[] = {
      {"pads to twelve", 5, 0, 1, 12, 5},  {"short, even", 5, 0x02, 1, 6, 5}, {"short, odd", 7, 0x02, 1, 8, 7},
      {"drop", 5, 0x01, 0, 0, 0},          {"whole GOP", 12, 0, 1, 12, 12},   {"GOP and three", 15, 0, 2, 12, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the directory, the cluster table and the video cursor, so the GOP count below
    // belongs to this case alone.
    for (uint32_t i = 0; i < ctx()->directoryEntries[DIR_VIDEO]; ++i) std::memset(entry(DIR_VIDEO, i), 0, 10);
    std::memset(ctx()->clusterTable, 0, ctx()->clusterCount * sizeof(ClusterRecord));
    ctx()->allocationCursors[DIR_VIDEO] = nullptr;
    ASSERT_EQ(vmInitRender(ctx(), 0, 0), 0);
    for (int n = 0; n < c.fields; ++n) ASSERT_EQ(put(n), 0) << n;
    ASSERT_EQ(vmExitRender(ctx(), c.exitFlags), 0);
    EXPECT_EQ(runningTaskBits(ctx()) & 0x8, 0u);
    const auto gops = storedGops();
    ASSERT_EQ(gops.size(), c.gops);
    if (gops.empty()) continue;
    const std::vector<uint8_t>& last = gops.back();
    EXPECT_EQ(get16(last.data() + 4), c.lastGopFields);
    // Fields number on across GOPs: with 15 fields the last of two GOPs starts at field 12, so its
    // slots 0 to 2 hold 22, 23 and 24 and pads follow from slot 3.
    const int firstField = static_cast<int>(gops.size() - 1) * 12;
    for (int s = 0; s < c.lastGopFields; ++s) {
      const uint8_t row0 = last[32 + 4 + 2 * s], middle = last[32 + 5 + 2 * s];
      if (s < c.padFrom) {
        EXPECT_EQ(row0, 10 + firstField + s) << "slot " << s;
        EXPECT_EQ(middle, 10 + firstField + s) << "slot " << s;
      } else {
        EXPECT_EQ(row0, 0x40) << "slot " << s;    // dark above the bar
        EXPECT_EQ(middle, 0xC0) << "slot " << s;  // the light bar across the middle
      }
    }
  }
}

// Holds back the first encode's answers and releases them one at a time. The progress answer alone
// must free the slots, and the length alone must start the second encode.
TEST_F(HardwareRender, TheNextGopEncodesWhenTheHardwareFinishesThePreviousOne) {
  fake->mode = FakeCodec::HOLD_FIRST;
  ASSERT_EQ(vmInitRender(ctx(), 0, 0), 0);
  std::atomic<int> served{0};
  auto waitFor = [](auto done) {
    return qntest::waitUntil(done);
  };
  // The host gives the task time to start the second GOP before it exits:
  // an encode that waited for the exit would be seen by the flag.
  std::thread host([&] {
    for (int n = 0; n < 24; ++n) {
      if (put(n) != 0) break;
      ++served;
    }
    // The flag goes up only after the second encode was seen or the wait ran out. If the task had
    // needed the exit to start that encode, the codec would have recorded the flag as true.
    waitFor([&] {
      std::lock_guard<std::mutex> g(fake->lock);
      return fake->encodes == 2;
    });
    fake->hostExited = true;
    vmExitRender(ctx(), 0);
  });
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> g(fake->lock);
    return fake->encodes == 1;
  }));
  // The thirteenth field waits for its slot: the hardware's progress answer
  // puts the held command back at the head of the queue.
  ASSERT_TRUE(waitFor([&] { return served.load() == 12; }));
  // A thirteenth field accepted too early gets a moment to show up in the count before it is
  // checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_EQ(served.load(), 12);
  {
    std::lock_guard<std::mutex> g(fake->lock);
    // Reports every slot of the first GOP as read. That lets the other twelve fields in, although
    // the first GOP's length is still outstanding.
    fake->answer(11);
  }
  ASSERT_TRUE(waitFor([&] { return served.load() == 24; }));
  {
    std::lock_guard<std::mutex> g(fake->lock);
    fake->answer(static_cast<int32_t>(GOP_DATA_BYTES));
  }
  host.join();
  ASSERT_EQ(fake->encodes, 2);
  EXPECT_FALSE(fake->hostExitedAtEncode[1]);  // started by the first GOP's end, not by the exit
  const auto gops = storedGops();
  ASSERT_EQ(gops.size(), 2u);
  EXPECT_EQ(gops[1][32 + 4], 10 + 12);
  EXPECT_EQ(gops[1][32 + 4 + 2 * 11], 10 + 23);
}

// Twelve puts fit in the free slots and succeed; the thirteenth needs the hardware and fails once
// the task gives up. The exit still returns 0 afterwards, and no GOP is stored.
TEST_F(HardwareRender, AHardwareThatNeverAnswersEndsTheTaskOnItsTimeOut) {
  fake->mode = FakeCodec::SILENT;
  ASSERT_EQ(vmInitRender(ctx(), 0, 0), 0);
  for (int n = 0; n < 12; ++n) ASSERT_EQ(put(n), 0);
  EXPECT_EQ(put(12), -1);  // answered 7 after the task's 300 ticks
  EXPECT_EQ(waitTasksStopped(ctx(), 0x8), 0);
  EXPECT_EQ(vmExitRender(ctx(), 0), 0);
  EXPECT_TRUE(storedGops().empty());
}

TEST_F(HardwareRender, GetsDecodeAStoredGopOncePerBuffer) {
  ASSERT_EQ(vmInitRender(ctx(), 0, 0), 0);
  for (int n = 0; n < 24; ++n) ASSERT_EQ(put(n), 0);
  OpImage* img = field(FIELD_W, FIELD_H, 0);
  struct Case {
    uint32_t selector, field;
    int decodes;
  };
  // The decode counts are running totals. Fields 15 and 19 share GOP 1, so one decode serves both.
  // Selector 1 then decodes GOP 0 into its own buffer, and field 21 finds GOP 1 still in selector
  // 0's. Field 4 costs a third decode, because selector 0 doesn't borrow the GOP 0 that selector 1
  // holds.
  const Case cases[] = {{0, 15, 1}, {0, 19, 1}, {1, 2, 2}, {0, 21, 2}, {0, 4, 3}};
  for (const Case& c : cases) {
    ASSERT_EQ(vmGetField(ctx(), img, c.selector, c.field), 0) << c.field;
    EXPECT_EQ(img->data[0], 10 + c.field);
    EXPECT_EQ(fake->decodes, c.decodes) << c.field;
  }
  EXPECT_EQ(vmGetField(ctx(), img, 2, 0), -1);
  EXPECT_EQ(errno, 0x1460103);
  opFreeImage(img);
  EXPECT_EQ(vmExitRender(ctx(), 0), 0);
}

TEST_F(HardwareRender, PutFieldSizes) {
  ASSERT_EQ(vmInitRender(ctx(), 0, 0), 0);
  struct Case {
    int width, height;
    int result, error;
  };
  // Exactly double the width is accepted and halved; other widths and a wrong height are refused,
  // each with its own errno.
  const Case cases[] = {{FIELD_W * 2, FIELD_H, 0, 0}, {700, FIELD_H, -1, 0x1460205}, {FIELD_W, 200, -1, 0x1460203}};
  for (const Case& c : cases) {
    OpImage* img = field(c.width, c.height, 77);
    // Cleared so that a code left by an earlier call can't pass for this one's.
    errno = 0;
    EXPECT_EQ(vmPutField(ctx(), img), c.result) << c.width << "x" << c.height;
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error);
    }
    opFreeImage(img);
  }
  ASSERT_EQ(vmExitRender(ctx(), 0), 0);
  const auto gops = storedGops();
  ASSERT_EQ(gops.size(), 1u);
  EXPECT_EQ(gops[0][32 + 4], 77);  // the halved field
}

// Sessions without a task: finished DV frames, and the open's bookkeeping.
class RenderSession : public HardwareRender {
 protected:
  // The mark sits at byte 1000, well behind the signature, and identifies the frame after storage.
  // The caller frees the image.
  OpImage* dvFrame(uint8_t mark) {
    OpImage* img = opAllocImage(0, 0, OP_IMAGE_DV, 0);
    if (img == nullptr) return nullptr;
    for (int i = 0; i < 4; ++i) img->data[i] = static_cast<uint8_t>(DV_WORD >> (8 * i));
    img->data[1000] = mark;
    return img;
  }
  // Frame marks of the stored GOPs.
  std::vector<std::vector<uint8_t>> storedMarks() const {
    std::vector<std::vector<uint8_t>> marks;
    forEachStoredGop([&](const std::vector<uint8_t>& b) {
      std::vector<uint8_t> m;
      // Frames of 144000 bytes follow the 32-byte header, so the mark of frame 1 is at 32 + 144000
      // + 1000 = 145032.
      for (int f = 0; f < 6; ++f) m.push_back(b[32 + static_cast<size_t>(f) * 144000 + 1000]);
      marks.push_back(m);
    });
    return marks;
  }
};

TEST_F(RenderSession, DvFramesAreStoredSixToAGopAndTheLastGopRepeatsItsFirstFrame) {
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_DV_FRAMES), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x8, 0u);
  for (uint8_t m = 1; m <= 9; ++m) {
    OpImage* img = dvFrame(m);
    ASSERT_EQ(vmPutField(ctx(), img), 0);
    opFreeImage(img);
  }
  ASSERT_EQ(vmExitRender(ctx(), 0), 0);
  const auto marks = storedMarks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0], std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(marks[1], std::vector<uint8_t>({7, 8, 9, 7, 7, 7}));
}

TEST_F(RenderSession, OpensByModeAndRefusals) {
  struct Case {
    uint32_t mode;
    int buffers;
    uint32_t rawBytesTimesGop;
  };
  // The mode decides how many field buffers are allocated and how large the raw buffer is, counted
  // in raw GOPs. Mode 0 has no raw buffer, so the call returns null and size 0.
  const Case cases[] = {{0, 3, 0}, {1, 2, 1}, {3, 1, 2}, {9, 3, 3}, {14, 1, 2}};
  for (const Case& c : cases) {
    ASSERT_EQ(vmInitRender(ctx(), c.mode, RENDER_DV_FRAMES), 0) << c.mode;
    int buffers = 0;
    for (uint8_t* b : ctx()->renderFieldBuffers) buffers += b != nullptr;
    EXPECT_EQ(buffers, c.buffers) << c.mode;
    EXPECT_EQ(ctx()->renderFieldBuffers[0][0], 0x80);
    uint32_t size = 0;
    void* raw = vmGetRawRenderBuffer(&size);
    EXPECT_EQ(size, c.rawBytesTimesGop * ctx()->rawGopBytes) << c.mode;
    EXPECT_EQ(raw != nullptr, c.rawBytesTimesGop != 0);
    // A second hardware session is refused; the first stays.
    EXPECT_EQ(vmInitRender(ctx(), c.mode, RENDER_DV_FRAMES), -1);
    EXPECT_NE(ctx()->renderCommandQueue, 0u);
    ASSERT_EQ(vmExitRender(ctx(), 0), 0);
    EXPECT_EQ(ctx()->renderCommandQueue, 0u);
  }
  // With no session open the call still hands out a buffer, which is released by its own call and
  // not by an exit.
  uint32_t size = 0;
  EXPECT_NE(vmGetRawRenderBuffer(&size), nullptr);
  EXPECT_EQ(size, 15727616u);
  vmFreeRawRenderBuffer();

  // Offline DV is refused and leaves nothing open; its flags stay until the
  // next exit and turn puts away.
  EXPECT_EQ(vmInitRender(ctx(), 0, RENDER_DV_OFFLINE), -1);
  EXPECT_EQ(errno, 7);
  EXPECT_EQ(ctx()->renderCommandQueue, 0u);
  EXPECT_EQ(ctx()->hardwareSessions, 0u);
  // After the refused open, the two image types fail with different codes. The exit then returns
  // -1, as no session is open, and a null image gets a code of its own.
  OpImage* f0 = field(FIELD_W, FIELD_H, 0);
  OpImage* f2 = opAllocImage(FIELD_W, FIELD_H, OP_IMAGE_UYVY, 0);
  EXPECT_EQ(vmPutField(ctx(), f0), -1);
  EXPECT_EQ(errno, 13);
  EXPECT_EQ(vmPutField(ctx(), f2), -1);
  EXPECT_EQ(errno, 1);
  opFreeImage(f0);
  opFreeImage(f2);
  EXPECT_EQ(vmExitRender(ctx(), 0), -1);
  EXPECT_EQ(vmPutField(ctx(), nullptr), -1);
  EXPECT_EQ(errno, 0x1460201);
}

TEST_F(RenderSession, ASoftwareOnlyEngineOpensSoftwareSessionsUnlessDvFramesAreAskedFor) {
  ctx()->softwareOnlyModel = 1;
  // The environment belongs to the whole process, so the variable is removed again at the end,
  // after the soft encoder is closed.
  setenv("QNHOME", store_.root().c_str(), 1);
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_DV_FRAMES), 0);
  EXPECT_EQ(ctx()->hardwareSessions, 1u);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x8, 0u);
  ASSERT_EQ(vmExitRender(ctx(), 0), 0);

  // At HDV quality the same engine counts the session as a software one. At DV quality above,
  // asking for DV frames made it a hardware session, though no task ran.
  ASSERT_EQ(vmSetHDVType(ctx(), 3), 0);
  ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
  ASSERT_EQ(vmInitRender(ctx(), 0, 0), 0);
  EXPECT_EQ(ctx()->softSessions, 1u);
  EXPECT_EQ(ctx()->hardwareSessions, 0u);
  ASSERT_EQ(vmExitRender(ctx(), 0), 0);
  EXPECT_EQ(ctx()->softSessions, 0u);
  closeSoftEncoder(ctx());
  unsetenv("QNHOME");
}

TEST(RenderTaskFields, PadFieldAndWideningLayout) {
  constexpr uint32_t H = 8;
  std::vector<uint8_t> pad(720 * H * 2);
  fillPadField(pad.data(), 720, H);
  // h/2 - 10 is below 0 here: the bar covers every row up to h/2 + 9.
  for (uint32_t y = 0; y < H; ++y) EXPECT_EQ(pad[y * 720], 0xC0) << y;
  EXPECT_EQ(pad[720 * H], 0x80);
  // Twice the luma size, as chroma follows the luma. With 40 rows the bar runs from 40/2 - 10 = 10
  // to 40/2 + 9 = 29, and the rows checked lie on both sides of each edge.
  std::vector<uint8_t> tall(720 * 40 * 2);
  fillPadField(tall.data(), 720, 40);
  const std::vector<std::pair<uint32_t, uint8_t>> rows = {{0, 0x40}, {9, 0x40}, {10, 0xC0}, {29, 0xC0}, {30, 0x40},
                                                          {39, 0x40}};
  for (const auto& [y, v] : rows) EXPECT_EQ(tall[y * 720 + 5], v) << y;

  // A 704-pixel row is centred in 720, leaving (720 - 704) / 2 = 8 black columns on each side.
  std::vector<uint8_t> luma(704 * 2), chroma(704 * 2), slot(1440 * 2);
  for (size_t i = 0; i < chroma.size(); ++i) {
    // The values run from 20 to 219, so picture luma can't be mistaken for the black 0x10 of the
    // borders.
    luma[i] = static_cast<uint8_t>(i % 200 + 20);
    chroma[i] = static_cast<uint8_t>(i / 4);  // word i/4 holds the value i/4 in every byte
  }
  widenField(slot.data(), luma.data(), 704, chroma.data(), 704, 2);
  EXPECT_EQ(slot[0], 0x10);
  EXPECT_EQ(slot[8], luma[0]);
  EXPECT_EQ(slot[711], luma[703]);
  EXPECT_EQ(slot[712], 0x10);
  const uint8_t* c = slot.data() + 720 * 2;
  auto word = [c](int i) { return c[4 * i]; };
  // {grey, s0, grey, s2}, then {s1, s4, s3, s6}, ..., then {s173, grey, s175, grey}.
  const std::vector<std::pair<int, int>> words = {{0, 0x80}, {1, 0}, {2, 0x80}, {3, 2}, {4, 1}, {5, 4}, {6, 3},
                                                  {7, 6},    {176, 173}, {177, 0x80}, {178, 175}, {179, 0x80}};
  for (const auto& [i, v] : words) EXPECT_EQ(word(i), v) << "word " << i;
}

}  // namespace

namespace {

// What the reader double delivers. It is copied whole whatever length is asked for, so it may not
// be larger than the caller's block.
std::vector<uint8_t> backupBlock;
int32_t fakeAuxiliary(const uint8_t*, uint8_t* block, uint32_t) {
  std::copy(backupBlock.begin(), backupBlock.end(), block);
  return 0;
}

TEST_F(RenderSession, DvBackupInformationOfAStoredFrame) {
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_DV_FRAMES), 0);
  OpImage* frame = dvFrame(1);
  // Six frames make a complete GOP, so field 0, which the queries below ask for, is in the store.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(vmPutField(ctx(), frame), 0);
  opFreeImage(frame);
  ASSERT_EQ(vmExitRender(ctx(), 0), 0);
  setAuxiliaryReader(fakeAuxiliary);

  // A block with both parts, a name, a data item of 1,000 bytes and a title.
  std::vector<uint8_t> good(1584);
  put32(good, 0, 0x44564201);
  put32(good, 8, 77);
  // Sets bits 1 and 2. The case with 0x04 clears bit 1 alone, and the block is then refused.
  good[12] = 0x06;
  put32(good, 32, 11);
  put32(good, 36, 12);
  put32(good, 40, 5);
  put32(good, 44, 6);
  put16(good, 48, 100);
  // Seven bytes include the terminating zero, so a capacity of 7 is just enough and 6 is one
  // short.
  std::memcpy(good.data() + 100, "camera", 7);
  // The item's offset is at byte 50 and its length 8 bytes into the item, at 208. The copy starts
  // at the item's first byte, so the 0xAB at 200 arrives as data[0].
  put16(good, 50, 200);
  put16(good, 208, 1000);
  good[200] = 0xAB;
  put32(good, 52, 7);
  put32(good, 56, 0);  // part 2 not read
  put16(good, 64, 1300);
  const char16_t title[] = u"Tag";
  std::memcpy(good.data() + 1300, title, sizeof title);

  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t nameCapacity, dataCapacity;
    int result;
    bool nameCopied, dataCopied;
  };
  std::vector<uint8_t> unfilled(1584);
  for (int i = 0; i < 4; ++i) unfilled[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> noFlag = good;
  noFlag[12] = 0x04;
  std::vector<uint8_t> runaway = good;
  // 100 + 1484 = 1584, the end of the block, so no zero is left to stop a search for the name's
  // end.
  std::memset(runaway.data() + 100, 'x', 1484);  // the name never ends
  // A buffer that is too small isn't an error: that part is left out whole, the others are still
  // copied and the result stays 0. A bad block fails the call with neither name nor data copied.
  const Case cases[] = {
      {"room for all", good, 7, 1000, 0, true, true},
      {"900 bytes for 1,000", good, 7, 900, 0, true, false},
      {"a name without room for its end", good, 6, 1000, 0, false, true},
      {"never filled", unfilled, 7, 1000, -1, false, false},
      {"flag bit 1 clear", noFlag, 7, 1000, -1, false, false},
      {"a name that runs off the block", runaway, 7, 1000, -1, false, false},
  };
  for (const Case& c : cases) {
    backupBlock = c.block;
    char name[16] = {};
    std::vector<uint8_t> data(1000);
    char16_t text[8] = {};
    DVBackupInfo info{};
    info.part1Name = name;
    info.part1NameCapacity = c.nameCapacity;
    info.part1Data = data.data();
    info.part1DataCapacity = c.dataCapacity;
    info.title = text;
    info.titleCapacity = sizeof text;
    EXPECT_EQ(vmGetDVBackupInfo(ctx(), &info, 0), c.result) << c.what;
    EXPECT_EQ(std::string(name) == "camera", c.nameCopied) << c.what;
    EXPECT_EQ(data[0] == 0xAB, c.dataCopied) << c.what;
    if (c.result == 0) {
      // The full length is reported even when only 900 bytes were offered, which tells the caller
      // how much room the item needs.
      EXPECT_EQ(info.part1DataLength, 1000u) << c.what;
      EXPECT_EQ(std::vector<uint32_t>({info.firstId, info.secondId, info.blockValue, info.part1A, info.part1B}),
                std::vector<uint32_t>({11, 12, 77, 5, 6}));
      EXPECT_EQ(std::u16string(text), u"Tag");
    }
  }
  EXPECT_EQ(vmGetDVBackupInfo(nullptr, nullptr, 0), -1);
  EXPECT_EQ(vmGetDVBackupInfo(ctx(), nullptr, 0), -1);
  setAuxiliaryReader(nullptr);
  DVBackupInfo info{};
  EXPECT_EQ(vmGetDVBackupInfo(ctx(), &info, 0), -1);  // the FireWire library's reader finds no hardware
}

}  // namespace
