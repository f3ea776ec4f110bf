/*
 * Checks saving, copying and loading of GOPs by following bytes through the engine's save and load
 * calls and comparing what comes back. A payload gets a 32-byte header, is rounded up to whole
 * blocks (4096 bytes for video, 8192 for HD) and is entered in a directory whose entries give
 * start sector and block count. The tests look at the directory entry, at the stored bytes and at
 * the reloaded buffer, so a mistake can be placed at one of these stages. Quality and project size
 * have to be set before a save, which the fixtures' SetUp does. Refusals are told apart by return
 * value and, where the call sets it, by errno, so errno is cleared beforehand.
 */
#include "gopstore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gopcheck.h"
#include "gopfixture.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "softcodec.h"
#include "vmotion.h"
#include "waituntil.h"
#include "zxfeature.h"

namespace {

constexpr uint8_t kDvStart[4] = {0x1F, 0x07, 0x00, 0x3F};  // the first DIF block's header word
// A PAL DV frame is 12 sequences of 150 blocks of 80 bytes. Six of them with the header are
// 864,032 bytes, which still fits the 212 blocks a video GOP may take.
constexpr uint32_t kPalFrame = 144000;

// A "GV" buffer of the GOP buffer's size holding length bytes that start as DV does.
std::vector<uint8_t> dvGop(EngineContext* ctx, uint32_t length, uint8_t fill) {
  // The payload needs room behind the header, so length may be at most VIDEO_GOP_BUFFER_BYTES less
  // GOP_HEADER_BYTES. The 0xEE fill marks whatever lies beyond the payload. With length 0 the DV
  // start is still written, so a refusal of such a buffer comes from its length and not from its
  // contents.
  std::vector<uint8_t> buffer(VIDEO_GOP_BUFFER_BYTES, 0xEE);
  initVideoGopHeader(ctx, buffer.data());
  GopStore::put32(buffer, GOP_HEADER_DATA_LENGTH, length);
  std::memset(buffer.data() + GOP_HEADER_BYTES, fill, length);
  std::memcpy(buffer.data() + GOP_HEADER_BYTES, kDvStart, 4);
  return buffer;
}

// Kept at namespace scope because the callback is a plain function and gets no pointer to the
// test. A test has to reset both before it provokes a report, or it may see values of an earlier
// one.
int statusCode = 0, statusValue = 0;
void recordStatus(int32_t code, int32_t value) {
  statusCode = code;
  statusValue = value;
}

// The store fixture set to DV quality. The base SetUp has to run first because it checks the
// partition and gives the engine its defaults, rates and GOP buffer, which the quality setting
// then builds on.
class VideoGops : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
  }
};

}  // namespace

// Follows one GOP through all stages. 100,000 bytes and the 32 of the header make 100,032, which
// round up to 25 blocks or 102,400 bytes. With 8 sectors to a block, the marker behind the GOP
// lies at sector 200.
TEST_F(VideoGops, SavedWhereTheEntrySaysAndLoadedBack) {
  std::vector<uint8_t> data(100000, 0x5A);
  std::memcpy(data.data(), kDvStart, 4);
  ASSERT_EQ(vmPutGOP(nullptr, data.data(), 100000, 0, KIND_VIDEO), 0) << "0 is the open engine";
  const uint8_t* e = entry(DIR_VIDEO, 0);
  EXPECT_EQ(entryAddress(e), 0u);
  EXPECT_EQ(entryCount(e), 0);
  EXPECT_EQ(entryBlocks(e), 25);
  EXPECT_EQ(entryFlags(e), 0x05);
  EXPECT_TRUE(entryIsMarker(entry(DIR_VIDEO, 1)));
  EXPECT_EQ(entryAddress(entry(DIR_VIDEO, 1)), 25u * 8);

  // Reads the sectors outside the engine's own loader, so that an error made alike in saving and
  // loading would still show. If the script gives no output, the map yields empty strings and the
  // comparisons fail.
  auto h = stored(0, 25 * 4096);
  EXPECT_EQ(h["magic"], "GV");
  EXPECT_EQ(h["header"], "32");
  EXPECT_EQ(h["fields"], "12");
  EXPECT_EQ(h["mode"], "2");
  EXPECT_EQ(h["data"], "100000");
  EXPECT_EQ(h["stored"], "102400");
  EXPECT_EQ(h["address"], "0") << "the data address is never stored";
  EXPECT_EQ(h["tail_zero"], "1");

  // Clears what the save may have left in the engine's buffer, so that the comparison below proves
  // the bytes came from the store.
  std::memset(ctx()->gopBuffer, 0, ctx()->gopBufferSize);
  const uint64_t loadBefore = ctx()->gopLoadMicros;
  ASSERT_EQ(vmLoadGOPAV(ctx(), 0, nullptr, KIND_VIDEO | LOAD_CHECK_HEADER), 0);
  EXPECT_EQ(std::memcmp(ctx()->gopBuffer + 32, data.data(), data.size()), 0);
  // Not strictly greater, because a fast load can take less than a microsecond and add nothing to
  // the total.
  EXPECT_GE(ctx()->gopLoadMicros, loadBefore);

  GopRecord* record = vmLoadVideoGOP(ctx(), 0, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->data, ctx()->gopBuffer + 32);
  EXPECT_EQ(record->size, 100000u);
  EXPECT_EQ(record->gopLength, 12u);
  EXPECT_EQ(record->flags & 1, 0u) << "the engine's buffer is not the record's";
  opFreeGOP(record);
  EXPECT_EQ(vmLoadVideoGOP(ctx(), 0, 1), nullptr);
  EXPECT_EQ(vmGetGOPBufferLength(ctx(), 0, KIND_VIDEO), 102400u);
  EXPECT_EQ(vmGetGOPBufferLength(ctx(), 1, KIND_VIDEO), 0u);

  // One sector only, whatever the entry's length.
  std::vector<uint8_t> one(8192, 0xAA);
  // The buffer is prefilled with 0xAA: byte 511 must have become payload and byte 512 must be
  // untouched, which places the end of the read exactly at 512 bytes.
  ASSERT_EQ(vmLoadGOPAV(ctx(), 0, one.data(), KIND_VIDEO | LOAD_FIRST_SECTOR), 0);
  EXPECT_EQ(one[511], 0x5A);
  EXPECT_EQ(one[512], 0xAA);
}

// A refused save must leave entry 0 empty, so all cases can run against the same entry and the
// valid save at the end still lands there.
TEST_F(VideoGops, SavesThatAreRefusedLeaveTheDirectory) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t length;
    bool dv;
  } cases[] = {
      {"kind with further bits", 0x05, 5000, true},
      {"audio kind", KIND_AUDIO, 5000, true},
      {"no data", KIND_VIDEO, 0, true},
      {"not DV", KIND_VIDEO, 5000, false},
      // 869,032 bytes with the header are 213 blocks, 872,448 bytes: more
      // than the buffer a load takes it into.
      {"stored beyond the GOP buffer", KIND_VIDEO, 869000, true},
      {"the whole buffer", KIND_VIDEO, VIDEO_GOP_BUFFER_BYTES, true},
  };
  for (const Case& c : cases) {
    // A payload of the full buffer size would make dvGop write past its end. That case is built
    // with 1000 bytes and only its header then claims the larger length.
    std::vector<uint8_t> gop = dvGop(ctx(), c.length == VIDEO_GOP_BUFFER_BYTES ? 1000 : c.length, 1);
    put32(gop, GOP_HEADER_DATA_LENGTH, c.length);
    // Byte 32 is the first byte of the payload, so clearing it destroys the DV start while the
    // header stays valid.
    if (!c.dv) gop[32] = 0;
    EXPECT_EQ(vmSaveGOPAV(ctx(), gop.data(), c.kind), -1) << c.what;
    EXPECT_TRUE(entryIsEmpty(entry(DIR_VIDEO, 0))) << c.what;
  }
  // The largest that fits: 212 blocks.
  std::vector<uint8_t> gop = dvGop(ctx(), 868352 - 32, 1);
  EXPECT_EQ(vmSaveGOPAV(ctx(), gop.data(), KIND_VIDEO), 0);
  EXPECT_EQ(entryBlocks(entry(DIR_VIDEO, 0)), 212);
  // One byte too many: with the 32 bytes of the header the GOP would be VIDEO_GOP_BUFFER_BYTES + 1
  // long.
  EXPECT_EQ(vmPutGOP(ctx(), gop.data(), VIDEO_GOP_BUFFER_BYTES - 31, 0, KIND_VIDEO), -1);
  EXPECT_EQ(vmPutGOP(ctx(), gop.data(), 1000, 0, KIND_AUDIO), -1);
}

TEST_F(VideoGops, FullStoreIsReportedToTheHost) {
  // Gives all clusters to audio, so that a video GOP finds neither a cluster of its kind nor a
  // free one.
  for (uint32_t c = 0; c < ctx()->clusterCount; ++c) store_.cluster(c).kind = KIND_AUDIO;
  ctx()->statusCallback = recordStatus;
  statusCode = statusValue = 0;
  std::vector<uint8_t> data(5000, 1);
  std::memcpy(data.data(), kDvStart, 4);
  EXPECT_EQ(vmPutGOP(ctx(), data.data(), 5000, 0, KIND_VIDEO), -1);
  EXPECT_EQ(statusCode, 4);
  EXPECT_EQ(statusValue, 0x1460304);

  // A failed write keeps the entry reserved as newly written.
  store_.cluster(0).kind = 0;
  // The failure is switched on for this one save and off again directly after it, since it would
  // otherwise hit later writes too.
  pfTestSetFailing(PF_TEST_WRITE);
  EXPECT_EQ(vmPutGOP(ctx(), data.data(), 5000, 0, KIND_VIDEO), -1);
  pfTestSetFailing(0);
  EXPECT_EQ(entryFlags(entry(DIR_VIDEO, 0)), KIND_VIDEO | ENTRY_WRITTEN);
}

// The three GOPs differ in length and fill byte, so a copy shows which one it was made from. At 6
// frames a GOP, frame 12 is the start of GOP 2, and 18 frames are three copies, appended as
// entries 3 to 5 with 6002 bytes of 0x12 each.
TEST_F(VideoGops, CopiesOfOneGop) {
  for (uint8_t g = 0; g < 3; ++g) {
    std::vector<uint8_t> gop = dvGop(ctx(), 6000 + g, static_cast<uint8_t>(0x10 + g));
    ASSERT_EQ(vmSaveGOPAV(ctx(), gop.data(), KIND_VIDEO), 0);
  }
  ASSERT_EQ(vmCloneFramesAV(ctx(), 12, 6, 18, KIND_VIDEO), 0);
  for (uint32_t i = 3; i < 6; ++i) {
    ASSERT_EQ(vmLoadGOPAV(ctx(), i, nullptr, KIND_VIDEO | LOAD_CHECK_HEADER), 0) << i;
    EXPECT_EQ(get32(ctx()->gopBuffer + GOP_HEADER_DATA_LENGTH), 6002u);
    EXPECT_EQ(ctx()->gopBuffer[32 + 6001], 0x12);
  }
  EXPECT_FALSE(entryFlags(entry(DIR_VIDEO, 6)) & KIND_VIDEO);

  // Each row breaks one argument and expects its own errno: a first frame inside a GOP, a wrong
  // GOP length, a count that is no multiple of 6, a count of zero, an unusable kind, and audio.
  // Zero is a multiple of 6 and so gets 4 rather than 3.
  struct Case {
    uint32_t first, perGop, count, kind;
    int err;
  } cases[] = {
      {13, 6, 18, KIND_VIDEO, 1}, {12, 5, 18, KIND_VIDEO, 2}, {12, 6, 17, KIND_VIDEO, 3},
      {12, 6, 0, KIND_VIDEO, 4},  {12, 6, 6, 0, 5},           {12, 6, 6, 0x05, 5},
      {12, 6, 6, KIND_AUDIO, 6},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(vmCloneFramesAV(ctx(), c.first, c.perGop, c.count, c.kind), -1) << c.first << " " << c.count;
    EXPECT_EQ(errno, c.err) << c.first << " " << c.count;
  }
  // The refused calls must not have appended anything behind the three copies.
  EXPECT_FALSE(entryFlags(entry(DIR_VIDEO, 6)) & KIND_VIDEO);
}

// Frames are numbered through the whole store, so frame 7 is frame 1 of GOP 1. Each is filled with
// 0x30 plus its number, which makes a read of the wrong frame or an offset error visible at its
// first and last payload bytes.
TEST_F(VideoGops, SingleDvFramesOfAStoredGop) {
  for (uint8_t g = 0; g < 2; ++g) {
    std::vector<uint8_t> gop = dvGop(ctx(), 6 * kPalFrame, 0);
    for (uint32_t f = 0; f < 6; ++f) {
      uint8_t* frame = gop.data() + 32 + f * kPalFrame;
      std::memset(frame, 0x30 + g * 6 + f, kPalFrame);
      std::memcpy(frame, kDvStart, 4);
    }
    ASSERT_EQ(vmSaveGOPAV(ctx(), gop.data(), KIND_VIDEO), 0);
  }
  ASSERT_EQ(entryAddress(entry(DIR_VIDEO, 1)), 211u * 8);
  // Reads start on a sector boundary, so up to 511 bytes can precede the frame and its last sector
  // can run past its end. The 1023 extra bytes cover both, and the returned pointer skips the
  // leading part.
  std::vector<uint8_t> buffer(kPalFrame + 1023, 0);
  // Frame 7 lies 144,032 bytes into GOP 1: sector 281 behind its start, 160 bytes in.
  const int reads = pfTestCallCount(PF_TEST_READ);
  uint8_t* frame = readDvFrame(ctx(), buffer.data(), 7);
  ASSERT_EQ(frame, buffer.data() + 160);
  // Lead and frame together are 144,160 bytes, or 282 sectors, and must be fetched by a single
  // read.
  EXPECT_EQ(pfTestCallCount(PF_TEST_READ), reads + 1);
  EXPECT_EQ(frame[4], 0x30 + 7);
  EXPECT_EQ(frame[kPalFrame - 1], 0x30 + 7);
  EXPECT_EQ(readDvFrame(ctx(), buffer.data(), 11)[kPalFrame - 1], 0x30 + 11);

  // Frame 600 belongs to GOP 100 and frame 12 to GOP 2. Neither was saved, yet the two are
  // reported with different errno values.
  struct Case {
    uint32_t frame;
    int err;
  } cases[] = {{100 * 6, 1}, {12, 2}};
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(readDvFrame(ctx(), buffer.data(), c.frame), nullptr) << c.frame;
    EXPECT_EQ(errno, c.err) << c.frame;
  }
  // A GOP too short for the frame asked for holds no such frame.
  std::vector<uint8_t> shortGop = dvGop(ctx(), kPalFrame, 0x77);
  ASSERT_EQ(vmSaveGOPAV(ctx(), shortGop.data(), KIND_VIDEO), 0);
  errno = 0;
  EXPECT_EQ(readDvFrame(ctx(), buffer.data(), 13), nullptr);
  EXPECT_EQ(errno, 2);
  // Frame 12 is the one frame the short GOP does hold, which shows that the refusal of frame 13
  // came from the length and not from the entry.
  ASSERT_NE(readDvFrame(ctx(), buffer.data(), 12), nullptr);
}

TEST_F(VideoGops, DisplayAndRenderReadsDuringSavesSeeOnlyWholeGops) {
  // The hardware display runs below quality 8: its loader looks through the
  // directory for GOPs to prefetch, its decoder reads the GOPs asked for
  // (and refuses them, DV not being what that quality shows); a render get
  // reads single DV frames. All of it while another thread saves GOPs.
  ASSERT_EQ(vmSetQuality(ctx(), 5, 0), 0);
  ASSERT_EQ(vmInitDisplay2(ctx(), 0), 0);
  constexpr uint8_t GOPS = 12;
  // Raised after a save has returned, so the main loop ends once the last GOP is stored. It also
  // rises when a save fails, since EXPECT does not leave the thread, and the loop cannot hang on
  // that.
  std::atomic<uint8_t> saved{0};
  std::thread saver([&] {
    for (uint8_t g = 0; g < GOPS; ++g) {
      std::vector<uint8_t> gop = dvGop(ctx(), 6 * kPalFrame, 0);
      for (uint32_t f = 0; f < 6; ++f) {
        uint8_t* frame = gop.data() + 32 + f * kPalFrame;
        std::memcpy(frame, kDvStart, 4);
        // A single marked byte per frame is enough to recognise it: 0x40 plus the frame's number
        // in the store.
        frame[1000] = static_cast<uint8_t>(0x40 + g * 6 + f);
      }
      EXPECT_EQ(vmSaveGOPAV(ctx(), gop.data(), KIND_VIDEO), 0) << int(g);
      saved = static_cast<uint8_t>(g + 1);
    }
  });
  OpImage* dv = opAllocImage(0, 0, OP_IMAGE_DV, 0);
  ASSERT_NE(dv, nullptr);
  for (uint32_t round = 0; saved < GOPS; ++round) {
    // Steps of 14 fields move one GOP of 12 fields and one frame further each round, so reads
    // wander over GOPs saved, in progress and still to come. Field 14 is frame 7, whose byte 1000
    // must be 0x47.
    const uint32_t field = (round * 14) % (GOPS * 12u) & ~1u;
    const DisplayRequest request{GOPS * 12u, field, 0, 0, 0, 0};
    vmExtDisplay(ctx(), field, &request);
    // A GOP not yet saved is not there at all; one saved is there whole.
    if (vmGetField(ctx(), dv, 0, field) == 0) {
      EXPECT_EQ(dv->data[1000], 0x40 + field / 2) << field;
    }
  }
  saver.join();
  // With the saver joined nothing is in flight any more, so the last frame has to be readable:
  // field 142 is frame 71, marked 0x87.
  EXPECT_EQ(vmGetField(ctx(), dv, 0, GOPS * 12 - 2), 0);
  EXPECT_EQ(dv->data[1000], 0x40 + GOPS * 6 - 1);
  opFreeImage(dv);
  // The end awaits the loader's last message; a loaded machine may take
  // longer than the engine's wait, and the exit is then asked for again.
  EXPECT_TRUE(qntest::waitUntil([this] { return vmExitDisplay(ctx()) == 0; }));
  EXPECT_EQ(ctx()->displayRequestQueue, 0u);
}

// Puts GOPs straight into the partition, past the checks of the save calls, to test the checks of
// the load alone. One field is altered per row, stored little-endian in width bytes, and the
// unaltered row proves that the rest of the GOP is acceptable.
TEST_F(VideoGops, DamagedStoredGopsAreRefusedOnLoad) {
  struct Case {
    const char* what;
    uint32_t offset, value, width;
    uint32_t flags;
    int result;
  } cases[] = {
      {"sound", 0, 'G', 1, LOAD_CHECK_HEADER, 0},
      {"magic", 1, 'X', 1, LOAD_CHECK_HEADER, -1},
      {"magic, header check not asked for", 1, 'X', 1, 0, 0},
      {"data length", GOP_HEADER_DATA_LENGTH, 999, 4, LOAD_CHECK_HEADER, -1},
      {"stored length", GOP_HEADER_STORED_LENGTH, 900000, 4, LOAD_CHECK_HEADER, -1},
      {"header length beyond the sectors read", GOP_HEADER_LENGTH, 0xFFFF, 2, 0, -1},
      {"payload", 32, 0, 1, 0, -1},
  };
  uint32_t index = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> gop = dvGop(ctx(), 3000, 0x44);
    // Header and 3000 bytes fit one block. The stored length and the zero data address are set by
    // hand here because no save call runs to fill them in.
    gop.resize(4096);
    put32(gop, GOP_HEADER_STORED_LENGTH, 4096);
    put32(gop, GOP_HEADER_DATA_ADDRESS, 0);
    for (uint32_t b = 0; b < c.width; ++b) gop[c.offset + b] = static_cast<uint8_t>(c.value >> (8 * b));
    // Eight sectors apart, one block each, so that no case overwrites the GOP of another.
    storeRaw(DIR_VIDEO, index, static_cast<uint64_t>(index) * 8, 1, KIND_VIDEO, gop);
    const uint32_t flags = c.offset == GOP_HEADER_LENGTH ? LOAD_FIRST_SECTOR : 0;
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(vmLoadGOPAV(ctx(), index, buffer.data(), KIND_VIDEO | c.flags | flags), c.result) << c.what;
    ++index;
  }
  // Entries that hold no GOP of the kind asked for.
  EXPECT_EQ(vmLoadGOPAV(ctx(), 50, nullptr, KIND_VIDEO), -1);
  // Entry 0 does hold a video GOP, but HD frames are looked up in a directory of their own, where
  // nothing was stored.
  EXPECT_EQ(vmLoadGOPAV(ctx(), 0, nullptr, KIND_HDFRAME), -1);
  EXPECT_EQ(vmLoadGOPAV(ctx(), 1000, nullptr, KIND_VIDEO), -1);
  // A record is only made for data that lies within the entry.
  std::vector<uint8_t> gop = dvGop(ctx(), 3000, 0x44);
  gop.resize(4096);
  put32(gop, GOP_HEADER_DATA_LENGTH, 100000);
  storeRaw(DIR_VIDEO, 20, 20 * 8, 1, KIND_VIDEO, gop);
  EXPECT_EQ(vmLoadVideoGOP(ctx(), 20, 0), nullptr);
  // An entry longer than the engine's GOP buffer is never read into it.
  store_.putItem(DIR_VIDEO, 30, 30 * 8, 255, KIND_VIDEO, 6);
  // 255 blocks are 1,044,480 bytes, well over the 212 blocks that fit. The clone below asks for
  // frame 180, which is this entry 30, and must be refused as well.
  EXPECT_EQ(vmLoadGOPAV(ctx(), 30, nullptr, KIND_VIDEO), -1);
  EXPECT_EQ(vmLoadVideoGOP(ctx(), 30, 0), nullptr);
  EXPECT_EQ(vmCloneFramesAV(ctx(), 180, 6, 6, KIND_VIDEO), -1);
}

namespace {

// The store fixture set up for HD frames, with a scratch directory for files handed to ffprobe.
// The project size is not held in the engine context, so TearDown puts back the PAL size for later
// tests.
class HdFrames : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(vmSetHDVType(ctx(), 3), 0);
    ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
    ASSERT_EQ(opcSetProjectSize(1920, 540, 0, 0, 1920, 540, 1000), 0);
    std::string t = (std::filesystem::temp_directory_path() / "hdframeXXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    // Copied after mkdtemp, which replaces the X characters of its argument in place.
    dir_ = t;
  }
  void TearDown() override {
    closeSoftEncoder(ctx());
    opcSetProjectSize(720, 288, 40, 16, 640, 256, opGetPixelAspect(1));
    std::filesystem::remove_all(dir_);
  }
  // One frame of the engine's encoder in a "GH" buffer, with a time code.
  uint8_t* encodedFrame(uint32_t timeCode) {
    // Takes the encoder's height, not the project's: 1080 lines are coded as 1088. Returns null if
    // any step fails; otherwise the caller owns the buffer and releases it with std::free.
    OpImage* image = opAllocImage(ctx()->frameWidth, static_cast<int32_t>(encodedFrameHeight(ctx())),
                                  OP_IMAGE_YUV420P, 0);
    if (image == nullptr || openSoftEncoder(ctx()) != 0) return nullptr;
    // A diagonal ramp of values 16 to 215, so the encoder gets a picture with some content in it.
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        image->data[static_cast<size_t>(y) * image->bytesPerRow + x] = static_cast<uint8_t>(16 + (x + y) % 200);
    std::vector<uint8_t> out(2 << 20);
    uint32_t length = 0;
    const int r = vmSoftEncodeX(ctx(), image, out.data(), static_cast<uint32_t>(out.size()), &length, 0);
    opFreeImage(image);
    if (r != 0) return nullptr;
    auto* gop = static_cast<uint8_t*>(vmAllocHdvGOP(length));
    std::memcpy(gop + 32, out.data(), length);
    gop[GOP_HEADER_FIELDS] = 1;
    // Record time, time code and scene frame lie next to each other in the header. They are put
    // together in a vector, since put32 works on vectors, and copied over as 12 bytes.
    std::vector<uint8_t> words(32);
    put32(words, 0, 1234567);
    put32(words, 4, timeCode);
    put32(words, 8, 42);
    std::memcpy(gop + HD_HEADER_RECORD_TIME, words.data(), 12);
    return gop;
  }
  std::string dir_;
};

}  // namespace

TEST_F(HdFrames, EncodedFrameStoredLoadedAndReadByFfprobe) {
  uint8_t* gop = encodedFrame(500);
  ASSERT_NE(gop, nullptr);
  const uint32_t length = get32(gop + GOP_HEADER_DATA_LENGTH);
  // Rounds header and data up to whole 8192-byte blocks. A length of 100,000 would give 100,032
  // bytes and so 13 blocks.
  const uint32_t blocks = (length + 32 + 8191) / 8192;
  EXPECT_EQ(get32(gop + GOP_HEADER_STORED_LENGTH), blocks * 8192);
  ASSERT_EQ(vmSaveGOPAV(ctx(), gop, KIND_HDFRAME), 0);
  const uint8_t* e = entry(DIR_HDFRAME, 0);
  EXPECT_EQ(entryFlags(e), 0x85);
  EXPECT_EQ(entryCount(e), 1) << "the GOP length";
  EXPECT_EQ(entryBlocks(e), blocks);

  auto h = stored(entryAddress(e), blocks * 8192);
  EXPECT_EQ(h["magic"], "GH");
  EXPECT_EQ(h["header"], "32");
  EXPECT_EQ(h["gop"], "1");
  EXPECT_EQ(h["data"], std::to_string(length));
  EXPECT_EQ(h["stored"], std::to_string(blocks * 8192));
  EXPECT_EQ(h["address"], "0");
  EXPECT_EQ(h["record_time"], "1234567");
  EXPECT_EQ(h["time_code"], "500");
  EXPECT_EQ(h["scene_frame"], "42");

  // Clones entry 0 into entries 1 and 2. The copies do not share one time code: it is 500 in the
  // first and counts on to 501 in the second.
  ASSERT_EQ(vmCloneFramesAV(ctx(), 0, 1, 2, KIND_HDFRAME), 0);
  EXPECT_EQ(stored(entryAddress(entry(DIR_HDFRAME, 1)), 8192)["time_code"], "500");
  EXPECT_EQ(stored(entryAddress(entry(DIR_HDFRAME, 2)), 8192)["time_code"], "501");

  for (uint32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> buffer(vmGetGOPBufferLength(ctx(), i, KIND_HDFRAME));
    ASSERT_EQ(buffer.size(), blocks * 8192u);
    ASSERT_EQ(vmLoadGOPAV(ctx(), i, buffer.data(),
                          KIND_HDFRAME | LOAD_CHECK_HEADER | LOAD_TEST_DECODE_START | LOAD_TEST_DECODE_ALL),
              0)
        << i;
    // Compared from byte 32 onwards because the headers of the copies differ in their time codes.
    ASSERT_EQ(std::memcmp(buffer.data() + 32, gop + 32, length), 0);
    const std::string file = dir_ + "/frame" + std::to_string(i) + ".m2v";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(buffer.data() + 32), length);
    const std::string info = commandOutput("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                                 "nb_read_frames -of default=noprint_wrappers=1 " + file + " 2>&1");
    EXPECT_NE(info.find("codec_name=mpeg2video"), std::string::npos) << info;
    EXPECT_NE(info.find("width=1920"), std::string::npos) << info;
    EXPECT_NE(info.find("height=1088"), std::string::npos) << info;  // 1080 lines coded as 1088
    EXPECT_NE(info.find("nb_read_frames=1"), std::string::npos) << info;
  }
  // A picture that is not of the project's size fails the test decodes.
  ASSERT_EQ(opcSetProjectSize(720, 288, 40, 16, 640, 256, opGetPixelAspect(1)), 0);
  std::vector<uint8_t> buffer(blocks * 8192);
  // The plain load still succeeds, so the two failures below come from the test decodes and not
  // from the stored frame.
  EXPECT_EQ(vmLoadGOPAV(ctx(), 0, buffer.data(), KIND_HDFRAME), 0);
  EXPECT_EQ(vmLoadGOPAV(ctx(), 0, buffer.data(), KIND_HDFRAME | LOAD_TEST_DECODE_START), -1);
  EXPECT_EQ(vmLoadGOPAV(ctx(), 0, buffer.data(), KIND_HDFRAME | LOAD_TEST_DECODE_ALL), -1);
  std::free(gop);
}

// Header and data add up to exactly HD_MAX_STORED_BYTES, which must be accepted as 253 blocks. The
// same bytes with altered header fields then have to be refused by both the frame and the GOP
// save.
TEST_F(HdFrames, StoredSizeLimitAndTheHdvStore) {
  auto* gop = static_cast<uint8_t*>(vmAllocHdvGOP(HD_MAX_STORED_BYTES - 32));
  ASSERT_NE(gop, nullptr);
  const uint8_t sequence[4] = {0x00, 0x00, 0x01, 0xB3};
  std::memcpy(gop + 32, sequence, 4);
  gop[GOP_HEADER_FIELDS] = 1;
  EXPECT_EQ(get32(gop + GOP_HEADER_STORED_LENGTH), HD_MAX_STORED_BYTES);
  EXPECT_EQ(vmSaveHDVFrame(ctx(), gop), 0);
  EXPECT_EQ(entryBlocks(entry(DIR_HDFRAME, 0)), 253);

  struct Case {
    const char* what;
    uint32_t stored, dataLength;
    bool mpeg;
    int hdvErrno;
  } cases[] = {
      {"one byte beyond 253 blocks", HD_MAX_STORED_BYTES + 1, 1000, true, 0x1461704},
      {"stored size short of the data", 8192, 9000, true, 0x1461704},
      {"not MPEG", 8192, 1000, false, 0x1461703},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b(gop, gop + 16384);
    put32(b, GOP_HEADER_STORED_LENGTH, c.stored);
    put32(b, GOP_HEADER_DATA_LENGTH, c.dataLength);
    // Turns the sequence start code 00 00 01 B3 at the start of the data into 00 00 01 B5, which
    // does not begin an MPEG sequence.
    if (!c.mpeg) b[35] = 0xB5;
    EXPECT_EQ(vmSaveHDVFrame(ctx(), b.data()), -1) << c.what;
    errno = 0;
    EXPECT_EQ(vmSaveHDVGOP(ctx(), b.data()), -1) << c.what;
    EXPECT_EQ(errno, c.hdvErrno) << c.what;
  }
  EXPECT_TRUE(entryIsMarker(entry(DIR_HDFRAME, 1)));
  EXPECT_TRUE(entryIsEmpty(entry(DIR_HDV, 0)));

  std::vector<uint8_t> small(gop, gop + 16384);
  // The stored size given, 10,032, is not a whole number of blocks. The save rounds it up to two
  // blocks and writes 16,384 back into the caller's header, so the buffer passed in is modified.
  put32(small, GOP_HEADER_DATA_LENGTH, 10000);
  put32(small, GOP_HEADER_STORED_LENGTH, 10032);
  ASSERT_EQ(vmSaveHDVGOP(ctx(), small.data()), 0);
  EXPECT_EQ(entryFlags(entry(DIR_HDV, 0)), 0x07);
  EXPECT_EQ(entryBlocks(entry(DIR_HDV, 0)), 2);
  EXPECT_EQ(get32(small.data() + GOP_HEADER_STORED_LENGTH), 16384u);

  std::free(ctx()->directories[DIR_HDV]);
  // Set to null after the free, so that the save finds no HDV directory instead of a stale
  // pointer. This has an errno of its own, distinct from those for a bad size or bad data.
  ctx()->directories[DIR_HDV] = nullptr;
  errno = 0;
  EXPECT_EQ(vmSaveHDVGOP(ctx(), small.data()), -1);
  EXPECT_EQ(errno, 0x1461702);
  EXPECT_EQ(vmSaveHDVFrame(ctx(), nullptr), -1);
  std::free(gop);
}

// In the older layout the three time fields lie one word further back. The words from offset 20 on
// are numbered 0x11111111, 0x22222222 and so on, so a converted header must show the second to
// fourth word where an unconverted one shows the first to third. The flag keeps a header already
// converted from being shifted again, and the header length stays as stored because the payload
// does not move.
TEST_F(HdFrames, OlderHeaderLayoutIsConvertedOnLoad) {
  struct Case {
    uint16_t headerLength, flags;
    bool converted;
    int warnings;
  } cases[] = {
      {40, 0, true, 0},
      {36, 0, true, 1},  // neither layout: converted all the same, with a warning
      {32, 0, false, 0},
      {40, HD_FLAG_CONVERTED, false, 0},
  };
  uint32_t index = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> b(8192, 0);
    b[0] = 'G';
    b[1] = 'H';
    put16(b, GOP_HEADER_LENGTH, c.headerLength);
    put16(b, GOP_HEADER_FIELDS, 1);
    put16(b, GOP_HEADER_MODE, c.flags);
    put32(b, GOP_HEADER_DATA_LENGTH, 100);
    put32(b, GOP_HEADER_STORED_LENGTH, 8192);
    for (uint32_t w = 0; w < 4; ++w) put32(b, 20 + 4 * w, 0x11111111 * (w + 1));
    const uint8_t sequence[4] = {0x00, 0x00, 0x01, 0xB3};
    // Has to follow the numbered words: with a 32-byte header the fourth word falls on the first
    // four payload bytes, and the start code must win.
    std::memcpy(b.data() + c.headerLength, sequence, 4);
    storeRaw(DIR_HDFRAME, index, static_cast<uint64_t>(index) * 16, 1, KIND_HDFRAME, b);
    std::vector<uint8_t> buffer(8192);
    loggerCaptureClear();
    ASSERT_EQ(vmLoadGOPAV(ctx(), index, buffer.data(), KIND_HDFRAME), 0) << c.headerLength;
    EXPECT_EQ(loggedAtLevel(4), c.warnings) << c.headerLength;
    EXPECT_EQ(get16(buffer.data() + GOP_HEADER_LENGTH), c.headerLength);
    const uint32_t moved = c.converted ? 1 : 0;
    EXPECT_EQ(get16(buffer.data() + GOP_HEADER_MODE) & HD_FLAG_CONVERTED, c.converted || c.flags ? 2 : 0);
    EXPECT_EQ(get32(buffer.data() + HD_HEADER_RECORD_TIME), 0x11111111u * (1 + moved)) << c.headerLength;
    EXPECT_EQ(get32(buffer.data() + HD_HEADER_TIME_CODE), 0x11111111u * (2 + moved)) << c.headerLength;
    EXPECT_EQ(get32(buffer.data() + HD_HEADER_SCENE_FRAME), 0x11111111u * (3 + moved)) << c.headerLength;
    ++index;
  }
  // A header length past the sector read is refused, not followed.
  std::vector<uint8_t> b(8192, 0);
  b[0] = 'G';
  b[1] = 'H';
  put16(b, GOP_HEADER_LENGTH, 0xFFFF);
  storeRaw(DIR_HDFRAME, index, static_cast<uint64_t>(index) * 16, 1, KIND_HDFRAME, b);
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(vmLoadGOPAV(ctx(), index, buffer.data(), KIND_HDFRAME | LOAD_FIRST_SECTOR), -1);
}

namespace {

// Opens the engine through its public calls instead of the store fixture, with QNHOME pointing to
// a fresh directory. Whether QNHOME existed is kept apart from its old value, so that one set to
// an empty string is restored and not removed.
class OpenEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmgopopenXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* old = std::getenv("QNHOME")) oldHome_ = old, hadHome_ = true;
    setenv("QNHOME", root_.c_str(), 1);
    pfTestReset();
    pfTestSetInitSizeMB(2049);
    ASSERT_EQ(zxfeatureInit(), 0);
    zxfeatureSet(FEATURE_NTSC, 0);
  }
  void TearDown() override {
    // Closes an engine the test left open, before the features, the environment and the directory
    // it uses are taken away.
    if (EngineHandle open = vmOpen(nullptr, 0)) vmClose(open);
    zxfeatureExit();
    pfTestReset();
    if (hadHome_)
      setenv("QNHOME", oldHome_.c_str(), 1);
    else
      unsetenv("QNHOME");
    std::filesystem::remove_all(root_);
  }
  std::string root_, oldHome_;
  bool hadHome_ = false;
};

}  // namespace

// What was written has to survive closing and reopening the same partition. The order matters:
// write, claim and reference the frames of both kinds, flush, close, and only then open again and
// compare.
TEST_F(OpenEngine, GopsLastFromOneOpenToTheNext) {
  const std::string partition = root_ + "/video0";
  EngineHandle engine = vmOpen3(partition.c_str(), nullptr, 0, 1);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(vmSetQuality(engine, DV_QUALITY, 0), 0);
  std::vector<uint8_t> data(50000);
  // Gives neighbouring bytes different values, with a pattern that repeats every 256 bytes, so
  // data shifted by a few bytes would not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  std::memcpy(data.data(), kDvStart, 4);
  ASSERT_EQ(vmPutGOP(nullptr, data.data(), 50000, 0, KIND_VIDEO), 0);
  ASSERT_EQ(vmWriteAudio0Frames(nullptr, 6, 0), 0);
  // The host claims and references what was written, then makes it durable.
  uint32_t first = 0, count = 0;
  ASSERT_EQ(vmGetFramesAV(engine, &first, &count, KIND_VIDEO), 6);
  ASSERT_EQ(vmAllocFramesAV(engine, 0, 6, KIND_VIDEO), 0);
  first = count = 0;
  ASSERT_EQ(vmGetFramesAV(engine, &first, &count, KIND_AUDIO), 6);
  ASSERT_EQ(vmAllocFramesAV(engine, 0, 6, KIND_AUDIO), 0);
  ASSERT_EQ(vmFlush(engine), 0);
  vmClose(engine);

  engine = vmOpen3(partition.c_str(), nullptr, 0, 1);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(vmSetQuality(engine, DV_QUALITY, 0), 0);
  ASSERT_EQ(vmLoadGOPAV(nullptr, 0, nullptr, KIND_VIDEO | LOAD_CHECK_HEADER), 0);
  EXPECT_EQ(std::memcmp(engine->gopBuffer + 32, data.data(), data.size()), 0);
  // Six PAL frames last 0.24 seconds, which is 11,520 samples at 48,000 a second. The buffer has
  // room for one more, at 4 bytes a sample behind a 52-byte header, and the read puts the count it
  // found at offset 4.
  std::vector<uint8_t> audio(52 + 4 * 11521 + 511, 0);
  audio[2] = 52;
  GopStore::put32(audio, 8, 4 * 11521);
  ASSERT_EQ(vmReadAudioGOP(nullptr, audio.data(), 0, 0x2), 0);
  EXPECT_EQ(GopStore::get32(audio.data() + 4), 11520u);
}
