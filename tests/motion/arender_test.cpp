/*
 * Exercises per-field audio records and the ring that joins them into stored GOPs and hands them
 * back. A ring test starts with vmInitRenderAudio, puts or gets fields and closes with
 * vmExitRenderAudio2, and the ring hangs off the engine context between those calls. Twelve fields
 * make one GOP: puts gather in a buffer that has reached the store once the twelfth field is in,
 * while gets load a whole GOP into a read slot and cut single fields out of it. Results are
 * checked in the returned records, in the ring's own members and in the directory entries and
 * sectors of the store.
 */
#include "arender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audiogop.h"
#include "gopfixture.h"
#include "logger_capture.h"
#include "vmotion.h"

namespace {

constexpr uint32_t S = 960;  // 48,000 Hz at 25 frames a second

using FieldAudioRing = GopStore;

// A field of count sample frames whose left channel counts up from first.
FieldAudio* rampField(EngineContext* ctx, uint32_t count, int16_t first) {
  // Flag 4 takes the count literally, where flags 1 and 2 choose a nominal length. Only the left
  // half of each pair is written here, and the caller frees the record with vmFreeAudio.
  FieldAudio* f = vmAllocAudio(ctx, count, 4);
  if (f == nullptr) return nullptr;
  auto* pcm = static_cast<int16_t*>(f->samples);
  // The cast wraps past 32,767, so checks against the ramp must cast the expected value in the
  // same way.
  for (uint32_t i = 0; i < count; ++i) pcm[2 * i] = static_cast<int16_t>(first + i);
  return f;
}

std::string joined(const std::vector<uint32_t>& v) {
  std::string s;
  for (uint32_t n : v) s += (s.empty() ? "" : ",") + std::to_string(n);
  return s;
}

}  // namespace

TEST(FieldAudioRecord, KindsAndCounts) {
  EngineFixture engine("/h");
  applySettingDefaults(engine.get());
  ASSERT_EQ(setAudioRates(engine.get(), 48000, 0xC), 0);
  struct Case {
    uint32_t count, flags, wantCount, wantKind;
  };
  // Flag 1 gives a field of S samples and flag 2 one of S + 1, whatever count was passed. With
  // flag 4 the count is kept and the kind gains a bit when it matches a nominal length: 960 gives
  // 4 + 1 = 5, 961 gives 4 + 2 = 6, and 17 stays plain 4. A literal count of 0 still yields a
  // record, but with no sample memory.
  const Case cases[] = {{0, 1, S, 1},        {0, 2, S + 1, 2},  {7, 32, 1000, 32}, {S, 4, S, 5},
                        {S + 1, 4, S + 1, 6}, {17, 4, 17, 4},   {0, 4, 0, 4},      {100, 0x14, 100, 4}};
  for (const Case& c : cases) {
    FieldAudio* f = vmAllocAudio(engine.get(), c.count, c.flags);
    ASSERT_NE(f, nullptr) << c.flags;
    EXPECT_EQ(f->count, c.wantCount) << c.flags;
    EXPECT_EQ(f->kind, c.wantKind) << c.flags;
    EXPECT_EQ(f->samples == nullptr, c.wantCount == 0) << c.flags;
    vmFreeAudio(engine.get(), f);
  }
  // Each of these values combines flags that choose the length in different ways, so the request
  // is refused with errno 2 and no record exists to free.
  for (uint32_t bad : {3u, 5u, 6u, 7u, 33u, 39u}) {
    errno = 0;
    EXPECT_EQ(vmAllocAudio(engine.get(), 10, bad), nullptr) << bad;
    EXPECT_EQ(errno, 2) << bad;
  }
  vmFreeAudio(engine.get(), nullptr);
}

TEST(FieldAudioRecord, NextFieldFollowsTheCadence) {
  for (int32_t fps : {25, 30}) {
    EngineFixture engine("/h");
    applySettingDefaults(engine.get());
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), fps), 0);
    ASSERT_EQ(setAudioRates(engine.get(), 48000, 0xC), 0);
    ASSERT_EQ(vmInitRenderAudio(engine.get(), 0, 0), 0);
    const uint32_t s = engine->samplesPerField, r = engine->fieldRemainder;
    // At 30 fps the field is 800 samples with remainder 480 of 600. From 300 the sum runs 780
    // (long, leaves 180), 660 (long, 60), 540 (short), 1020 (long, 420), 900 (long, 300). Five
    // fields thus hold 4,004 samples and the accumulator is back at its start. At 25 fps the
    // remainder is 0 and no field is long.
    uint32_t acc = 300;  // the accumulator's start
    uint64_t total = 0;
    for (uint32_t f = 0; f < 600; ++f) {
      acc += r;
      const bool longField = acc >= 600;
      if (longField) acc -= 600;
      // With count 0 and flags 0 the length comes from the running cadence, so each call advances
      // it; an extra allocation here would shift all later expectations.
      FieldAudio* a = vmAllocAudio(engine.get(), 0, 0);
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(a->count, longField ? s + 1 : s) << fps << " field " << f;
      ASSERT_EQ(a->kind, longField ? 2u : 1u) << fps << " field " << f;
      total += a->count;
      vmFreeAudio(engine.get(), a);
    }
    // 600 fields: 12 s at 25 fps, 10.01 s at 29.97.
    EXPECT_EQ(total, fps == 25 ? 576000u : 480480u) << fps;
    EXPECT_EQ(vmExitRenderAudio2(engine.get(), 0x200), 0);
  }
}

TEST_F(FieldAudioRing, AudioGopBuffers) {
  // Without flag 1 the count is in sample frames of four bytes, so 100 frames give a capacity of
  // 400.
  auto* b = static_cast<uint8_t*>(vmAllocAudioGOP(ctx(), 100, 0));
  ASSERT_NE(b, nullptr);
  std::vector<uint8_t> head(b, b + AUDIO_HEADER_BYTES);
  EXPECT_EQ(head[0], 'G');
  EXPECT_EQ(head[1], 'A');
  uint32_t v;
  std::memcpy(&v, b + AUDIO_HEADER_CAPACITY, 4);
  EXPECT_EQ(v, 400u);
  std::memcpy(&v, b + AUDIO_HEADER_DATA_LENGTH, 4);
  EXPECT_EQ(v, 400u);
  // The whole buffer, its sector slack included, is there to be written.
  std::memset(b + AUDIO_HEADER_BYTES, 0x5A, 400 + 511);
  vmFreeAudioGOP(b);
  struct Case {
    int32_t count;
    uint32_t flags, options, capacity;
  };
  // A count of -1 asks for a whole GOP plus one spare sample, 11,521 x 4 = 46,084 bytes; option
  // 0x2000 raises that to 12,001 samples. Flag 1 makes the count a number of bytes, so 300 stays
  // 300.
  const Case cases[] = {{-1, 0, 0, (11520 + 1) * 4}, {-1, 0, 0x2000, 12001 * 4}, {300, 1, 0, 300}};
  for (const Case& c : cases) {
    ctx()->renderAudioOptions = c.options;
    auto* g = static_cast<uint8_t*>(vmAllocAudioGOP(ctx(), c.count, c.flags));
    ASSERT_NE(g, nullptr);
    std::memcpy(&v, g + AUDIO_HEADER_CAPACITY, 4);
    EXPECT_EQ(v, c.capacity) << c.count << "/" << c.options;
    std::memcpy(&v, g + AUDIO_HEADER_FLAGS, 4);
    EXPECT_EQ(v, c.flags);
    vmFreeHdvGOP(g);
  }
  ctx()->renderAudioOptions = 0;
  vmFreeAudioGOP(nullptr);
}

TEST_F(FieldAudioRing, PutFieldsBecomeStoredGops) {
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  // Mixed counts that still fill one GOP; each field's ramp starts at its
  // number x 1000.
  std::vector<uint32_t> counts;
  for (uint32_t f = 0; f < 13; ++f) {
    // One field is a sample long and one a sample short, so the twelve still add up to 12 x 960 =
    // 11,520.
    const uint32_t n = f == 4 ? S + 1 : f == 8 ? S - 1 : S;
    if (f < 12) counts.push_back(n);
    FieldAudio* a = rampField(ctx(), n, static_cast<int16_t>(f * 1000));
    ASSERT_EQ(vmPutFieldAudio(ctx(), a), 0) << f << " " << errno;
    vmFreeAudio(ctx(), a);
    // The GOP must be in the store as soon as the twelfth put returns, without a flush or an exit.
    if (f == 11) {
      const uint8_t* e = entry(DIR_AUDIO, 0);
      ASSERT_NE(entryFlags(e) & KIND_AUDIO, 0);
      auto h = stored(entryAddress(e), 91 * 512);
      EXPECT_EQ(h["magic"], "GA");
      EXPECT_EQ(h["fields"], joined(counts));
      uint32_t total = 0;
      for (uint32_t n : counts) total += n;
      EXPECT_EQ(h["samples"], std::to_string(total));
      EXPECT_EQ(h["data"], std::to_string(total * 4));
    }
  }
  EXPECT_EQ(entryFlags(entry(DIR_AUDIO, 1)) & KIND_AUDIO, 0) << "the 13th field starts the next GOP";
  EXPECT_EQ(ctx()->audioRing->fieldsPut, 1u);

  // Reading back: each field comes out as put, fields 0..11 from one load.
  for (uint32_t f = 0; f < 12; ++f) {
    FieldAudio* a = vmGetFieldAudio(ctx(), f);
    ASSERT_NE(a, nullptr) << f;
    EXPECT_EQ(a->count, counts[f]) << f;
    // The kind of a field read back depends only on whether its length is S: the short field of
    // 959 samples reports kind 2 just like the long one of 961.
    EXPECT_EQ(a->kind, counts[f] == S ? 1u : 2u) << f;
    const auto* pcm = static_cast<const int16_t*>(a->samples);
    EXPECT_EQ(pcm[0], static_cast<int16_t>(f * 1000)) << f;
    EXPECT_EQ(pcm[2 * (a->count - 1)], static_cast<int16_t>(f * 1000 + a->count - 1)) << f;
    vmFreeAudio(ctx(), a);
  }
  // A single valid slot after twelve gets shows that they shared one loaded GOP.
  int valid = 0;
  for (uint32_t v : ctx()->audioRing->slotValid) valid += v;
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
  EXPECT_EQ(ctx()->audioRing, nullptr);
}

TEST_F(FieldAudioRing, ReadSlotsAreReusedByLeastRecentUse) {
  // Six frames make a GOP, so 54 frames store nine: enough to fill the seven slots used below and
  // still have one to load.
  ASSERT_EQ(vmWriteAudio0Frames(ctx(), 6 * 9, 0), 0);
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  AudioRing* ring = ctx()->audioRing;
  for (uint32_t g = 0; g < 7; ++g) {
    FieldAudio* a = vmGetFieldAudio(ctx(), g * 12 + 3);
    ASSERT_NE(a, nullptr);
    vmFreeAudio(ctx(), a);
    // Overwriting the use stamps makes the order of age certain, whatever the ring itself recorded
    // during the loads.
    ring->slotLastUse[g] = 100 + g;  // hand-outs in GOP order
    EXPECT_EQ(ring->slotGop[g], g);
  }
  ring->slotLastUse[0] = 200;  // GOP 0 used again: GOP 1 is the oldest now
  // Field 84 belongs to GOP 7, which is in no slot. Slot 1, stamped 101, is now older than slot 0,
  // stamped 200, and must be the one replaced.
  FieldAudio* a = vmGetFieldAudio(ctx(), 7 * 12);
  ASSERT_NE(a, nullptr);
  vmFreeAudio(ctx(), a);
  EXPECT_EQ(ring->slotGop[1], 7u);
  EXPECT_EQ(ring->slotGop[0], 0u);
  // A field past the stored audio fails and leaves no valid slot for it.
  EXPECT_EQ(vmGetFieldAudio(ctx(), 12 * 40), nullptr);
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
  EXPECT_EQ(vmGetFieldAudio(ctx(), 0), nullptr) << "no ring";
}

TEST_F(FieldAudioRing, StoredFieldLargerThanTheRecord) {
  ASSERT_EQ(vmWriteAudio0Frames(ctx(), 6, 0), 0);
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  AudioRing* ring = ctx()->audioRing;
  // This first get loads GOP 0 into slot 0; later gets of its fields use that copy, which is why
  // editing the slot's bytes takes effect.
  FieldAudio* a = vmGetFieldAudio(ctx(), 0);
  ASSERT_NE(a, nullptr);
  vmFreeAudio(ctx(), a);
  // The cached GOP claims a first field of 2,000 samples.
  uint8_t* slot = ring->buffers[0];
  slot[AUDIO_HEADER_FIELD_SAMPLES] = 2000 & 0xFF;
  slot[AUDIO_HEADER_FIELD_SAMPLES + 1] = 2000 >> 8;
  a = vmGetFieldAudio(ctx(), 0);
  ASSERT_NE(a, nullptr);
  // The record has room for S + 1 samples at most, so the claimed 2,000 are cut to 961.
  EXPECT_EQ(a->count, S + 1);
  vmFreeAudio(ctx(), a);
  // Field counts that run past the data copy only what the slot holds.
  for (uint32_t f = 0; f < 12; ++f) {
    slot[AUDIO_HEADER_FIELD_SAMPLES + 2 * f] = 0xFF;
    slot[AUDIO_HEADER_FIELD_SAMPLES + 2 * f + 1] = 0xFF;
  }
  // Field 11 starts after the eleven counts before it, 11 x 65,535 samples in, far beyond the
  // 11,520 stored. Nothing is left to copy, yet the get still succeeds with an empty record.
  a = vmGetFieldAudio(ctx(), 11);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 0u);
  vmFreeAudio(ctx(), a);
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
}

TEST_F(FieldAudioRing, FlushCompletesWithASquareWave) {
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  for (uint32_t f = 0; f < 5; ++f) {
    FieldAudio* a = rampField(ctx(), S, 0);
    ASSERT_EQ(vmPutFieldAudio(ctx(), a), 0);
    vmFreeAudio(ctx(), a);
  }
  EXPECT_EQ(entryFlags(entry(DIR_AUDIO, 0)) & KIND_AUDIO, 0);
  // Option 0x4 makes the exit complete the unfinished GOP and store it; until then the five fields
  // exist only in the ring's buffer.
  ASSERT_EQ(vmExitRenderAudio2(ctx(), 0x4), 0);
  const uint8_t* e = entry(DIR_AUDIO, 0);
  ASSERT_NE(entryFlags(e) & KIND_AUDIO, 0);
  EXPECT_EQ(stored(entryAddress(e), 91 * 512)["samples"], std::to_string(12 * S));
  // The filler begins right after the five fields put.
  std::vector<uint8_t> gop(91 * 512);
  ASSERT_EQ(pfRead(ctx()->partition, gop.data(), entryAddress(e), 0, 91), 0);
  const uint8_t* filler = gop.data() + AUDIO_HEADER_BYTES + 5 * S * 4;
  // The filler repeats every six samples, three at 0x4000 and three at 0xC000 in both channels,
  // and its phase starts at the first filler sample.
  for (uint32_t i = 0; i < 7 * S; ++i) {
    uint32_t w;
    std::memcpy(&w, filler + 4 * i, 4);
    ASSERT_EQ(w, i % 6 < 3 ? 0x40004000u : 0xC000C000u) << i;
  }
  // A flush after 0 fields adds none.
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  ASSERT_EQ(vmExitRenderAudio2(ctx(), 0x4), 0);
  EXPECT_EQ(entryFlags(entry(DIR_AUDIO, 1)) & KIND_AUDIO, 0);
  EXPECT_EQ(vmFlushAudio(ctx(), 0), -1) << "no ring";
}

TEST_F(FieldAudioRing, PutRefusesWhatTheBufferCannotHold) {
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  // The GOP buffer has room for 11,521 samples, so 11,522 is the smallest count that cannot fit
  // even when it is empty.
  FieldAudio* big = vmAllocAudio(ctx(), 11521 + 1, 4);
  ASSERT_NE(big, nullptr);
  errno = 0;
  EXPECT_EQ(vmPutFieldAudio(ctx(), big), -1);
  EXPECT_EQ(errno, 1);
  EXPECT_EQ(ctx()->audioRing->fieldsPut, 0u);
  // A refused put leaves the record with the caller, who still has to free it.
  vmFreeAudio(ctx(), big);
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
  FieldAudio* a = vmAllocAudio(ctx(), 0, 1);
  EXPECT_EQ(vmPutFieldAudio(ctx(), a), -1) << "no ring";
  vmFreeAudio(ctx(), a);
}

TEST_F(FieldAudioRing, NestedStartsOnlyCount) {
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  AudioRing* ring = ctx()->audioRing;
  // The second start keeps the existing ring and only replaces the options; the matching exit
  // brings the earlier options back, and the last exit destroys the ring.
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0x100), 0);
  EXPECT_EQ(ctx()->audioRing, ring);
  EXPECT_EQ(ctx()->renderAudioOptions, 0x100u);
  EXPECT_EQ(vmExitRenderAudio(ctx()), 0);
  EXPECT_EQ(ctx()->audioRing, ring);
  EXPECT_EQ(ctx()->renderAudioOptions, 0u);
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
  EXPECT_EQ(ctx()->audioRing, nullptr);
  EXPECT_EQ(vmExitRenderAudio(ctx()), -1);

  // An engine whose audio rates were never set has no field length to work with, so the start
  // fails and leaves no ring behind.
  EngineFixture noRates("/h");
  errno = 0;
  EXPECT_EQ(vmInitRenderAudio(noRates.get(), 0, 0), -1);
  EXPECT_EQ(errno, 1);
  EXPECT_EQ(noRates->audioRing, nullptr);
}

TEST(FieldLevels, CodesToLevels) {
  struct Case {
    uint32_t code;
    uint16_t level;
  };
  // Codes fall by roughly 1.5 dB a step: code 1 is 27,621 and code 30 is 194. Code 31 stands apart
  // and means silence.
  const Case cases[] = {{0, 32767}, {30, 194}, {31, 0}, {1, 27621}};
  for (const Case& c : cases) EXPECT_EQ(levelFromCode(c.code), c.level) << c.code;
}

TEST_F(FieldAudioRing, FieldLevelsComeFromTheStoredSummary) {
  // Fields 0-1 full scale, 2-3 at -6 dB, the rest silent.
  FieldAudio* f = nullptr;
  ASSERT_EQ(vmInitRenderAudio(ctx(), 0, 0), 0);
  for (uint32_t i = 0; i < 12; ++i) {
    f = vmAllocAudio(ctx(), S, 1);
    auto* pcm = static_cast<int16_t*>(f->samples);
    const int16_t peak = i < 2 ? 32767 : i < 4 ? 16384 : 0;
    for (uint32_t s = 0; s < S; ++s) pcm[2 * s] = peak;
    ASSERT_EQ(vmPutFieldAudio(ctx(), f), 0);
    vmFreeAudio(ctx(), f);
  }
  const std::string levels = stored(entryAddress(entry(DIR_AUDIO, 0)), 91 * 512)["levels"];
  const uint32_t word = static_cast<uint32_t>(std::stoul(levels));
  for (uint32_t field = 0; field < 12; ++field) {
    // Starting from 1 rather than 0 shows that the silent fields really had a level written.
    uint16_t got[2] = {1, 1};
    ASSERT_EQ(vmGetFieldAudioComp(ctx(), field, got, 1, 0), 1) << field;
    // The summary packs six 5-bit codes, one for each pair of fields, with the earliest in the
    // highest bits. Fields 0 and 1 shift by 25, fields 10 and 11 by 0. Both channels share the
    // code, so both results must agree.
    const uint16_t want = levelFromCode((word >> ((5 - field / 2) * 5)) & 31);
    EXPECT_EQ(got[0], want) << field;
    EXPECT_EQ(got[1], want) << field;
  }
  uint16_t got[2];
  ASSERT_EQ(vmGetFieldAudioComp(ctx(), 0, got, 1, 0), 1);
  EXPECT_EQ(got[0], 32767);
  ASSERT_EQ(vmGetFieldAudioComp(ctx(), 11, got, 1, 0), 1);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(vmGetFieldAudioComp(ctx(), 0, got, 1, 1), 4);
  EXPECT_EQ(vmGetFieldAudioComp(ctx(), 0, got, 0, 0), 0);
  // Field 24 lies in GOP 2, but only GOP 0 was stored; the call reports 0 levels instead of -1.
  EXPECT_EQ(vmGetFieldAudioComp(ctx(), 24, got, 1, 0), 0) << "no such GOP";
  EXPECT_EQ(vmExitRenderAudio2(ctx(), 0x200), 0);
}
