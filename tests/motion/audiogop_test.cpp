/*
 * Exercises writing, reading and checking of whole audio GOPs against a store whose directory
 * entries and sectors can be inspected directly. Writes take a caller's buffer, complete its
 * header, place it in the store and add a directory entry; reads follow the entry back, check the
 * header and then return, repair or refuse the GOP. The caller's header is both input and output,
 * so each test prepares its sizes before a call and looks at the changed fields afterwards. The
 * last test runs a writer and a reader at once to check when an entry becomes visible.
 */
#include "audiogop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gopfixture.h"
#include "vmotion.h"

namespace {

constexpr uint32_t G = 11520, S = 960;  // 48,000 Hz at 25 frames a second

// A "GA" buffer as the engine's readers and writers use: header, room for
// capacity bytes and 511 more, so that whole sectors land in it.
std::vector<uint8_t> audioGop(uint32_t samples, uint32_t capacity, uint32_t flags = 0) {
  // The 511 spare bytes matter because transfers are in whole sectors: a GOP ending one byte into
  // a sector still brings in the other 511.
  std::vector<uint8_t> b(AUDIO_HEADER_BYTES + capacity + 511, 0);
  b[0] = 'G';
  b[1] = 'A';
  GopStore::put16(b, AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
  GopStore::put32(b, AUDIO_HEADER_SAMPLES, samples);
  GopStore::put32(b, AUDIO_HEADER_DATA_LENGTH, samples * 4);
  GopStore::put32(b, AUDIO_HEADER_CAPACITY, capacity);
  GopStore::put32(b, AUDIO_HEADER_FLAGS, flags);
  // The twelve field counts are S whatever the samples argument says, so for a total other than
  // 11,520 they do not add up to it.
  for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) GopStore::put16(b, AUDIO_HEADER_FIELD_SAMPLES + 2 * f, S);
  return b;
}
void putSample(std::vector<uint8_t>& b, uint32_t pair, uint32_t channel, int16_t v) {
  // Samples are interleaved 16-bit pairs: pair 10, channel 1 lies 10 x 4 + 2 = 42 bytes after the
  // header.
  GopStore::put16(b, AUDIO_HEADER_BYTES + pair * 4 + channel * 2, static_cast<uint16_t>(v));
}
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ',');) out.push_back(part);
  return out;
}

using AudioGops = GopStore;

}  // namespace

TEST_F(AudioGops, SilenceFillsWholeGops) {
  ASSERT_EQ(ctx()->samplesPerAudioGop, G);
  // The null context stands for the current engine. Thirteen frames need two whole GOPs of six and
  // one frame more, so three full GOPs are stored.
  ASSERT_EQ(vmWriteAudio0Frames(nullptr, 13, 0), 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* e = entry(DIR_AUDIO, i);
    EXPECT_EQ(entryFlags(e), 0x06) << i;
    EXPECT_EQ(entryBlocks(e), 91) << "46,132 bytes";
    // Addresses count sectors. Each GOP takes 46,080 + 52 = 46,132 bytes, rounded up to 91
    // sectors, and the GOPs lie directly behind one another.
    EXPECT_EQ(entryAddress(e), i * 91u);
    auto h = stored(entryAddress(e), 91 * 512);
    EXPECT_EQ(h["magic"], "GA");
    EXPECT_EQ(h["header"], "52");
    EXPECT_EQ(h["samples"], "11520");
    EXPECT_EQ(h["data"], "46080");
    EXPECT_EQ(h["capacity"], std::to_string(4 * (G + 1)));
    EXPECT_EQ(h["flags"], "2") << "a level summary, nothing else";
    // The stored address is 0 because that header field has a meaning only in memory, where a read
    // fills it in.
    EXPECT_EQ(h["address"], "0");
    EXPECT_EQ(h["levels"], std::to_string(0x3FFFFFFF)) << "six codes of 31";
    EXPECT_EQ(h["levels_from_samples"], h["levels"]);
    EXPECT_EQ(h["silent"], "1");
    for (const std::string& f : split(h["fields"])) EXPECT_EQ(f, "960");
  }
  // The end marker moves along with the writes and sits right after the last GOP.
  EXPECT_TRUE(entryIsMarker(entry(DIR_AUDIO, 3)));

  // Flags 1 and 0x100 are refused with the same error as a request for no frames.
  for (uint32_t flags : {1u, 0x100u}) {
    errno = 0;
    EXPECT_EQ(vmWriteAudio0Frames(ctx(), 6, flags), -1);
    EXPECT_EQ(errno, 0x1460400);
  }
  errno = 0;
  EXPECT_EQ(vmWriteAudio0Frames(ctx(), 0, 0), -1);
  EXPECT_EQ(errno, 0x1460400);
}

TEST_F(AudioGops, SilenceFollowsTheCadenceAcrossGops) {
  ASSERT_EQ(vmSetFramesPerSecond(ctx(), 30), 0);
  // The rates are derived from the frame rate, so they must be set again after it changes;
  // otherwise the figures for 25 frames a second would stay in force.
  ASSERT_EQ(setAudioRates(ctx(), 48000, 0xC), 0);
  ASSERT_EQ(ctx()->samplesPerField, 800u);
  ctx()->renderAudioOptions = RENDER_AUDIO_LONG_FIELDS;
  // 30 frames are five GOPs, 60 fields of 800.8 samples: 48,048 in all.
  ASSERT_EQ(vmWriteAudio0Frames(ctx(), 30, 0), 0);
  uint32_t total = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    auto h = stored(entryAddress(entry(DIR_AUDIO, i)), 48 * 1024);
    const uint32_t samples = static_cast<uint32_t>(std::stoul(h["samples"]));
    // A GOP averages 12 x 800.8 = 9,609.6 samples. Over five GOPs that comes to three of 9,610 and
    // two of 9,609, which only works out if the cadence carries over from one GOP to the next.
    EXPECT_TRUE(samples == ctx()->samplesPerAudioGop || samples == ctx()->samplesPerAudioGop + 1) << samples;
    EXPECT_EQ(h["capacity"], "48004") << "room for 12,001 samples";
    uint32_t fields = 0;
    for (const std::string& f : split(h["fields"])) {
      EXPECT_TRUE(f == "800" || f == "801") << f;
      fields += static_cast<uint32_t>(std::stoul(f));
    }
    EXPECT_EQ(fields, samples);
    total += samples;
  }
  EXPECT_EQ(total, 48048u);
  EXPECT_TRUE(entryIsMarker(entry(DIR_AUDIO, 5)));
}

TEST_F(AudioGops, WrittenGopCarriesItsLevelsAndReadsBack) {
  std::vector<uint8_t> gop = audioGop(G, 4 * (G + 1));
  // The level summary splits the GOP into six parts of 1,920 samples and keeps the highest
  // magnitude of either channel in each. Part 4 gets no sample at all and therefore reads as
  // silence, code 31.
  const uint32_t part = G / 6;
  putSample(gop, 10, 0, 32767);            // full scale: code 0
  putSample(gop, part + 5, 1, 16384);      // -6 dB in the second channel: code 4
  putSample(gop, part + 6, 0, -300);
  putSample(gop, 2 * part, 0, -32768);     // counts as 32,767: code 0
  putSample(gop, 3 * part + 1, 1, 100);    // below -46 dB: code 31
  putSample(gop, 5 * part + part - 1, 0, -3277);  // -20 dB: code 13
  // Faint samples of 5 in the second channel, all within the first part, must not disturb its
  // full-scale peak.
  for (uint32_t i = 0; i < G; i += 97) putSample(gop, i < part ? i : 10, 1, 5);
  ASSERT_EQ(vmWriteAudioGOP(ctx(), gop.data(), 0), 0);
  // Each multiplication by 32 moves the earlier codes up five bits, so codes 0, 4, 0, 31, 31, 13
  // give 4,227,053.
  const uint32_t expected = ((((0u * 32 + 4) * 32 + 0) * 32 + 31) * 32 + 31) * 32 + 13;
  // The write stores the summary and its flag in the caller's buffer too, which is what lets that
  // buffer serve as the reference for the read below.
  EXPECT_EQ(get32(gop.data() + AUDIO_HEADER_LEVELS), expected);
  EXPECT_EQ(get32(gop.data() + AUDIO_HEADER_FLAGS), AUDIO_FLAG_LEVELS);
  auto h = stored(entryAddress(entry(DIR_AUDIO, 0)), 91 * 512);
  EXPECT_EQ(h["levels"], std::to_string(expected));
  EXPECT_EQ(h["levels_from_samples"], h["levels"]);

  std::vector<uint8_t> back = audioGop(G + 1, 4 * (G + 1));
  ASSERT_EQ(vmReadAudioGOP(ctx(), back.data(), 0, 0x2), 0);
  // The comparison leaves out bytes 20 to 23, the data address, since the read sets it to the low
  // 32 bits of the address of the samples in this buffer.
  EXPECT_EQ(std::memcmp(back.data(), gop.data(), 20), 0);
  EXPECT_EQ(std::memcmp(back.data() + 24, gop.data() + 24, AUDIO_HEADER_BYTES - 24 + 4 * G), 0);
  EXPECT_EQ(get32(back.data() + AUDIO_HEADER_DATA_ADDRESS),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(back.data() + AUDIO_HEADER_BYTES)));

  // Byte-counted audio of the render option: no summary, no length warning.
  ctx()->renderAudioOptions = RENDER_AUDIO_BYTE_COUNTED;
  std::vector<uint8_t> raw = audioGop(5000, 20000);
  loggerCaptureClear();
  ASSERT_EQ(vmWriteAudioGOP(ctx(), raw.data(), 0), 0);
  EXPECT_EQ(get32(raw.data() + AUDIO_HEADER_FLAGS), AUDIO_FLAG_BYTE_COUNTED);
  EXPECT_EQ(get32(raw.data() + AUDIO_HEADER_LEVELS), 0u);
  EXPECT_EQ(loggedAtLevel(4), 0);
  // 20,000 bytes of samples and 52 of header fill 40 sectors; the entry is sized by the actual
  // data and not by a nominal GOP.
  EXPECT_EQ(entryBlocks(entry(DIR_AUDIO, 1)), (20000 + 52 + 511) / 512);

  // The header alone is written; the entry still holds the whole GOP.
  ctx()->renderAudioOptions = 0;
  std::vector<uint8_t> headerOnly = audioGop(G, 4 * G);
  putSample(headerOnly, 200, 0, 1234);
  ASSERT_EQ(vmWriteAudioGOP(ctx(), headerOnly.data(), 0x1), 0);
  const uint8_t* e = entry(DIR_AUDIO, 2);
  EXPECT_EQ(entryBlocks(e), 91);
  auto hh = stored(entryAddress(e), 91 * 512);
  EXPECT_EQ(hh["samples"], "11520");
  EXPECT_EQ(hh["silent"], "1") << "the samples were never written";
}

TEST_F(AudioGops, DamagedGopsAreRepairedOrRefused) {
  struct Case {
    // Damage is done at raw header offsets: 2 header length, 4 samples, 8 data length, 12
    // capacity, 16 flags, 28 onward the field counts. Read flag 0x1 fetches the header only and
    // 0x2 refuses what would otherwise be repaired or tolerated. In the rows that expect an error,
    // samplesAfter is not looked at.
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t readFlags;
    uint32_t renderOptions;
    int err;                   // 0: the read succeeds
    uint32_t samplesAfter;     // what the caller's header then says
  } cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, 0x2, 0, 0, G},
      {"short GOP becomes silence", [](std::vector<uint8_t>& b) { GopStore::put32(b, 4, 11000); GopStore::put32(b, 8, 44000); },
       0, 0, 0, G},
      {"short GOP, strict", [](std::vector<uint8_t>& b) { GopStore::put32(b, 4, 11000); GopStore::put32(b, 8, 44000); },
       0x2, 0, 0x1460505, 0},
      {"short byte-counted GOP is kept", [](std::vector<uint8_t>& b) {
         GopStore::put32(b, 4, 11000); GopStore::put32(b, 8, 44000); b[16] = AUDIO_FLAG_BYTE_COUNTED; },
       0, 0, 0, 11000},
      {"short GOP with long fields is kept", [](std::vector<uint8_t>& b) { GopStore::put32(b, 4, 11000); GopStore::put32(b, 8, 44000); },
       0, RENDER_AUDIO_LONG_FIELDS, 0, 11000},
      {"short GOP, header only", [](std::vector<uint8_t>& b) { GopStore::put32(b, 4, 11000); GopStore::put32(b, 8, 44000); },
       0x1, 0, 0, 11000},
      {"third field S + 2, strict", [](std::vector<uint8_t>& b) { GopStore::put16(b, 28 + 4, S + 2); }, 0x2, 0, 0x1460509, 0},
      {"third field S + 2", [](std::vector<uint8_t>& b) { GopStore::put16(b, 28 + 4, S + 2); }, 0, 0, 0, G},
      {"header length", [](std::vector<uint8_t>& b) { GopStore::put16(b, 2, 50); }, 0, 0, 0x1460502, 0},
      {"magic", [](std::vector<uint8_t>& b) { b[1] = 'X'; }, 0, 0, 0x1460504, 0},
      {"data length", [](std::vector<uint8_t>& b) { GopStore::put32(b, 8, 48565); }, 0, 0, 0x1460503, 0},
      {"data length and samples", [](std::vector<uint8_t>& b) { GopStore::put32(b, 8, 4 * G - 4); }, 0x2, 0, 0x1460506, 0},
      {"capacity", [](std::vector<uint8_t>& b) { GopStore::put32(b, 12, 4 * G - 1); }, 0x2, 0, 0x1460507, 0},
      {"flags", [](std::vector<uint8_t>& b) { b[16] = 0x12; }, 0x2, 0, 0x1460508, 0},
  };
  uint32_t index = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> gop = audioGop(G, 4 * G, AUDIO_FLAG_LEVELS);
    // Samples of 0x0101 make every data byte nonzero, so a GOP replaced by silence can be told
    // from one returned as stored.
    for (uint32_t i = 0; i < G * 2; ++i) put16(gop, AUDIO_HEADER_BYTES + 2 * i, 0x0101);
    c.damage(gop);
    // Cuts off the part of the slack that goes past the 91 sectors, as the raw store takes whole
    // sectors.
    gop.resize(91 * 512);
    // Each case gets an entry and 91 sectors of its own, so damage from one case cannot reach
    // another.
    storeRaw(DIR_AUDIO, index, index * 91ull, 91, KIND_AUDIO, gop);
    ctx()->renderAudioOptions = c.renderOptions;
    std::vector<uint8_t> buffer = audioGop(G + 1, 4 * (G + 1));
    loggerCaptureClear();
    errno = 0;
    const int32_t r = vmReadAudioGOP(ctx(), buffer.data(), index, c.readFlags);
    if (c.err != 0) {
      EXPECT_EQ(r, -1) << c.what;
      EXPECT_EQ(errno, c.err) << c.what;
      EXPECT_GE(loggedAtLevel(3), 1) << c.what;
    } else {
      ASSERT_EQ(r, 0) << c.what;
      const uint32_t samples = get32(buffer.data() + AUDIO_HEADER_SAMPLES);
      EXPECT_EQ(samples, c.samplesAfter) << c.what;
      // A repair is recognised by the changed sample count, 11,000 becoming 11,520. The lenient S
      // + 2 case keeps its count, so it takes the other branch and must return its samples
      // untouched.
      const bool repaired = get32(gop.data() + AUDIO_HEADER_SAMPLES) != samples;
      if (repaired) {
        EXPECT_EQ(loggedAtLevel(4), 1) << c.what;
        EXPECT_EQ(get32(buffer.data() + AUDIO_HEADER_DATA_LENGTH), 4 * G) << c.what;
        for (uint32_t i = 0; i < 4 * G; ++i) ASSERT_EQ(buffer[AUDIO_HEADER_BYTES + i], 0) << c.what << " byte " << i;
        for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f)
          EXPECT_EQ(get16(buffer.data() + AUDIO_HEADER_FIELD_SAMPLES + 2 * f), S) << c.what;
      } else if (!(c.readFlags & 0x1)) {
        EXPECT_EQ(buffer[AUDIO_HEADER_BYTES + 7], 0x01) << c.what << ": samples as stored";
      }
    }
    ++index;
  }

  // Entries that hold no audio GOP, a buffer too small for what is stored.
  storeRaw(DIR_AUDIO, 50, 50 * 91, 91, KIND_VIDEO, audioGop(G, 4 * G));
  std::vector<uint8_t> buffer = audioGop(G, 4 * G);
  errno = 0;
  EXPECT_EQ(vmReadAudioGOP(ctx(), buffer.data(), 50, 0), -1);
  EXPECT_EQ(errno, 0x1460501);
  EXPECT_EQ(vmReadAudioGOP(ctx(), buffer.data(), 100, 0), -1);
  EXPECT_EQ(vmReadAudioGOP(ctx(), nullptr, 0, 0), -1);
  // The sizes in the caller's header limit the read: with room for 100 bytes, a GOP of 46,080 is
  // refused before it could overrun the buffer.
  std::vector<uint8_t> small = audioGop(25, 100);
  errno = 0;
  EXPECT_EQ(vmReadAudioGOP(ctx(), small.data(), 0, 0), -1);
  EXPECT_EQ(errno, 0x1460503);
  EXPECT_EQ(vmReadAudioGOP(ctx(), small.data(), 0, 0x1), 0) << "the header alone fits";
  EXPECT_EQ(get32(small.data() + AUDIO_HEADER_SAMPLES), G);
}

TEST_F(AudioGops, FullStoreAndRefusedWrites) {
  // Marking every cluster as video leaves no place for audio, so both ways of writing must fail.
  for (uint32_t c = 0; c < ctx()->clusterCount; ++c) store_.cluster(c).kind = KIND_VIDEO;
  std::vector<uint8_t> gop = audioGop(G, 4 * G);
  errno = 0;
  EXPECT_EQ(vmWriteAudioGOP(ctx(), gop.data(), 0), -1);
  EXPECT_EQ(errno, 0x1460304);
  // The failure is also recorded in the buffer's own flags, and the next successful write of that
  // buffer clears it.
  EXPECT_EQ(get32(gop.data() + AUDIO_HEADER_FLAGS) & AUDIO_FLAG_STORE_FAILED, AUDIO_FLAG_STORE_FAILED);
  EXPECT_EQ(vmWriteAudio0Frames(ctx(), 6, 0), -1);

  store_.cluster(3).kind = 0;
  ASSERT_EQ(vmWriteAudioGOP(ctx(), gop.data(), 0), 0);
  EXPECT_EQ(get32(gop.data() + AUDIO_HEADER_FLAGS) & AUDIO_FLAG_STORE_FAILED, 0u);
  // Cluster 3 is the only free one and begins at sector 3 x 65,536. The GOP gets entry 0, so the
  // failed attempts used up no entries.
  EXPECT_EQ(entryAddress(entry(DIR_AUDIO, 0)), 3u * 65536);

  // Lengths no read would take, or beyond the buffer's own room.
  struct Case {
    uint32_t dataLength, capacity;
  } cases[] = {{48568, 48568}, {4 * G, 4 * G - 4}};
  for (const Case& c : cases) {
    // The allocation never goes below 4 x G bytes even where the header claims less, so the
    // refusal rests on the header figures alone.
    std::vector<uint8_t> b = audioGop(G, c.capacity > 4 * G ? c.capacity : 4 * G);
    put32(b, AUDIO_HEADER_DATA_LENGTH, c.dataLength);
    put32(b, AUDIO_HEADER_CAPACITY, c.capacity);
    errno = 0;
    EXPECT_EQ(vmWriteAudioGOP(ctx(), b.data(), 0), -1) << c.dataLength;
    EXPECT_EQ(errno, 0x1460503);
  }
  EXPECT_TRUE(entryIsMarker(entry(DIR_AUDIO, 1)));
}

// A host reads GOPs while the recorder stores them: a read finds either no
// audio entry yet or the whole GOP, never an entry whose sectors are still
// being written.
TEST_F(AudioGops, ReadsWhileRecordingSeeWholeGopsOnly) {
  constexpr uint32_t kGops = 60;
  std::atomic<bool> writesOk{true}, readerGone{false};
  std::thread recorder([&] {
    for (uint32_t i = 0; i < kGops; ++i) {
      std::vector<uint8_t> gop = audioGop(G, 4 * (G + 1));
      // The GOP number marks the very first and very last sample, so a GOP with only some of its
      // sectors written would show up at one end. The marks are never 0, which is what the
      // reader's cleared buffer holds.
      putSample(gop, 0, 0, static_cast<int16_t>(i + 1));
      putSample(gop, G - 1, 1, static_cast<int16_t>(-1 - static_cast<int>(i)));
      if (readerGone) return;
      if (vmWriteAudioGOP(ctx(), gop.data(), 0) != 0) writesOk = false;
    }
  });
  // A failed ASSERT returns from the test at once, and destroying a thread that is still joinable
  // ends the program. This guard is declared after the thread and the flags, so it is destroyed
  // first: it tells the recorder to stop and then waits for it.
  struct JoinOnExit {
    std::thread& t;
    std::atomic<bool>& gone;
    ~JoinOnExit() {
      gone = true;
      t.join();
    }
  } join{recorder, readerGone};
  std::vector<uint8_t> back = audioGop(G, 4 * (G + 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint32_t i = 0; i < kGops && writesOk; ++i) {
    for (;;) {
      // Clearing the buffer removes the previous GOP's marks; the two header sizes are then
      // restored because the read needs them as input.
      std::fill(back.begin(), back.end(), 0);
      GopStore::put32(back, AUDIO_HEADER_DATA_LENGTH, 4 * G);
      GopStore::put16(back, AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
      errno = 0;
      if (vmReadAudioGOP(ctx(), back.data(), i, 0) == 0) break;
      // The only failure allowed while waiting is the one for an entry that holds no audio yet. A
      // header error would mean the entry appeared before its sectors.
      ASSERT_EQ(errno, 0x1460501) << "GOP " << i << " read before it was whole";
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "GOP " << i << " never stored";
      std::this_thread::yield();
    }
    EXPECT_EQ(static_cast<int16_t>(get16(back.data() + AUDIO_HEADER_BYTES)), static_cast<int>(i + 1)) << i;
    EXPECT_EQ(static_cast<int16_t>(get16(back.data() + AUDIO_HEADER_BYTES + (G - 1) * 4 + 2)),
              -1 - static_cast<int>(i))
        << i;
  }
  EXPECT_TRUE(writesOk);
}
