// Audio mode, cadence and levels.
#include "audiomode.h"

#include <cerrno>
#include <cmath>

#include "enginetasks.h"
#include "logger.h"
#include "zxstublib.h"

namespace {

const char kSrc[] = "src\\vmaudio";

// One record shared by all engines and overwritten by every successful vmGetAudioInfo call, so a
// caller that needs the values later must copy them.
AudioInfo sharedAudioInfo;

// Samples per frame at the hardware rate, and the remainder in 1/600; at
// 29.97 the remainder of 48,000 is 361, as the hardware counts it.
struct HardwareRate {
  uint32_t rate;
  uint32_t samples, remainder;          // 25 or 30 frames a second
  uint32_t ntscSamples, ntscRemainder;  // 29.97
};
constexpr HardwareRate kHardwareRates[] = {
    {32000, 1280, 0, 1067, 440},
    {44100, 1764, 0, 1471, 282},
    {48000, 1920, 0, 1601, 361},
};

EngineContext* engineOrCurrent(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return ctx;
}

EngineContext* requiredEngine(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return ctx;
}

// A sample's magnitude as a 16-bit negation: -32,768 stays negative, so it
// neither raises the peak nor counts as clipped.
int16_t magnitude(int16_t sample) {
  return sample < 0 ? static_cast<int16_t>(-static_cast<uint16_t>(sample)) : sample;
}

// Peak stays within 0 to 32,767, and clipped counts the samples of one channel at full magnitude.
struct ChannelLevel {
  int16_t peak = 0;
  uint32_t clipped = 0;
};

// The count is in pairs, so twice as many samples are read. Results add to what the levels already
// hold, and a count of zero leaves them unchanged.
void measure(const int16_t* samples, uint32_t count, ChannelLevel* first, ChannelLevel* second) {
  for (uint32_t i = 0; i < count; ++i) {
    const int16_t a = magnitude(samples[2 * i]);
    const int16_t b = magnitude(samples[2 * i + 1]);
    if (a > first->peak) first->peak = a;
    if (b > second->peak) second->peak = b;
    // The comparison adds 1 or 0. Both 32,767 and -32,767 count as clipped.
    first->clipped += a == 32767;
    second->clipped += b == 32767;
  }
}

// Bit 15 tells the two meanings apart: clear, the word is the peak; set, the rest is the clipped
// share, with about 70 percent as full scale. For 100 clipped of 1,000, 3,276 * 100 / 70 = 4,680
// is added to 0x8000. A count of zero has nothing clipped and returns before the division.
uint16_t levelWord(const ChannelLevel& level, uint32_t count) {
  if (level.clipped == 0) return static_cast<uint16_t>(level.peak);
  // Unsigned truncating divisions as the host's meters expect; the share is
  // taken to 16 bits before it is limited. The product is taken in 64 bits:
  // in 32 it wraps for blocks of more than 131,072 clipped pairs.
  const uint32_t share =
      static_cast<uint32_t>((static_cast<uint64_t>(level.clipped) * 32767u) / count) * 100u / 70u;
  const uint16_t share16 = static_cast<uint16_t>(share);
  return static_cast<uint16_t>(0x8000u + (share16 < 0x7FFFu ? share16 : 0x7FFFu));
}

}  // namespace

int setAudioRates(EngineContext* ctx, uint32_t rate, uint32_t mode) {
  // Naming neither half means both; vmSetAudioMode names one half per call when the two rates must
  // differ.
  if ((mode & (AUDIO_MODE_HARDWARE | AUDIO_MODE_ENGINE)) == 0) mode |= AUDIO_MODE_HARDWARE | AUDIO_MODE_ENGINE;
  // Set on every call whichever half is chosen, so it replaces a value given earlier through
  // vmSetAudioInput.
  ctx->singleChannelInput = (mode & AUDIO_MODE_BOTH_CHANNELS) ? 0 : 1;
  if (mode & AUDIO_MODE_HARDWARE) {
    ctx->hardwareAudioRate = rate;
    pelkoSetAudioFrequency(rate);
    const HardwareRate* found = nullptr;
    for (const HardwareRate& h : kHardwareRates)
      if (h.rate == rate) found = &h;
    // A rate outside the table ends the call here, and the engine figures are not touched.
    if (found == nullptr) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      errno = VM_ERR_RANGE;
      return -1;
    }
    const bool ntsc = mode & AUDIO_MODE_NTSC_HARDWARE;
    ctx->hardwareSamplesPerFrame = ntsc ? found->ntscSamples : found->samples;
    ctx->hardwareRemainder = ntsc ? found->ntscRemainder : found->remainder;
  }
  if (mode & AUDIO_MODE_ENGINE) {
    const double fps = ctx->exactFramesPerSecond;
    // Written as a negation so that a NaN frame rate is refused along with zero and negative ones.
    if (!(fps > 0.0)) {
      // No frame rate yet: the figures would divide by zero.
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      errno = VM_ERR_RANGE;
      return -1;
    }
    const double perFrame = rate / fps;
    const double perField = perFrame / 2.0;
    ctx->engineAudioRate = rate;
    ctx->samplesPerFrame = static_cast<uint32_t>(std::floor(perFrame));
    // The fraction of a sample is kept as whole remainder units, rounded down, so that callers can
    // carry it in integers.
    ctx->frameRemainder = static_cast<uint32_t>((perFrame - std::floor(perFrame)) * AUDIO_REMAINDER_UNITS);
    ctx->samplesPerField = static_cast<uint32_t>(std::floor(perField));
    ctx->fieldRemainder = static_cast<uint32_t>((perField - std::floor(perField)) * AUDIO_REMAINDER_UNITS);
    // Taken from the rate directly, not from the rounded frame figure: 48,000 * 6 / 29.97 gives
    // 9,609, while six times 1,601 would give 9,606.
    ctx->samplesPerAudioGop = static_cast<uint32_t>(rate * 6.0 / fps);
    ctx->audioGopBytes = ctx->samplesPerAudioGop * 4 + AUDIO_GOP_HEADER_BYTES;
    // Whole 512-byte sectors of sample data, rounded down and without the header: 38,436 bytes
    // give 75.
    ctx->audioGopSectors = (ctx->samplesPerAudioGop * 4) >> 9;
  }
  return 0;
}

// The caller owns the carry and must pass the same one for successive fields, or the fractions are
// lost. The remainder is below one full unit count, so a carry that starts below it also ends
// below it and one subtraction is enough.
uint32_t nextFieldSamples(const EngineContext* ctx, uint32_t* carry) {
  uint32_t samples = ctx->samplesPerField;
  *carry += ctx->fieldRemainder;
  if (*carry >= AUDIO_REMAINDER_UNITS) {
    *carry -= AUDIO_REMAINDER_UNITS;
    ++samples;
  }
  return samples;
}

int32_t vmSetAudioMode(EngineHandle handle, uint32_t rate, uint32_t mode) {
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return -1;
  if ((mode & (AUDIO_MODE_HARDWARE | AUDIO_MODE_ENGINE)) == 0) {
    if (rate == 48000) return setAudioRates(ctx, rate, mode | AUDIO_MODE_HARDWARE | AUDIO_MODE_ENGINE);
    // The engine itself always runs at 48,000; only the hardware follows.
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    // Two calls with one half named in each, so the hardware part gets the requested rate while
    // the engine figures are worked out for 48,000.
    setAudioRates(ctx, 48000, mode | AUDIO_MODE_ENGINE);
    return setAudioRates(ctx, rate, mode | AUDIO_MODE_HARDWARE);
  }
  return setAudioRates(ctx, rate, mode);
}

uint32_t vmGetAudioHardwareFrequency(EngineHandle handle) {
  EngineContext* ctx = engineOrCurrent(handle);
  return ctx == nullptr ? 0 : ctx->hardwareAudioRate;
}

AudioInfo* vmGetAudioInfo(EngineHandle handle) {
  EngineContext* ctx = engineOrCurrent(handle);
  if (ctx == nullptr) return nullptr;
  sharedAudioInfo.rate = static_cast<uint16_t>(ctx->engineAudioRate);
  sharedAudioInfo.samplesPerField = static_cast<uint16_t>(ctx->samplesPerField);
  sharedAudioInfo.fieldRemainder = static_cast<uint16_t>(ctx->fieldRemainder);
  sharedAudioInfo.perRemainder = AUDIO_REMAINDER_UNITS;
  return &sharedAudioInfo;
}

int32_t vmSetAudioInput(EngineHandle handle, uint32_t input, uint32_t option, uint32_t singleChannel) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  // While audio is being recorded the input cannot be switched. Passing the current input is
  // accepted, so the option and the channel setting can still change during a recording.
  if (input != ctx->audioInput && (runningTaskBits(ctx) & RECORD_AUDIO_BIT)) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_RANGE;
    return -1;
  }
  ctx->audioInput = input;
  ctx->audioInputOption = option;
  ctx->singleChannelInput = singleChannel;
  return 0;
}

int32_t vmSetAudioDelay(EngineHandle handle, uint32_t delay) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  ctx->audioDelay = delay;
  return 0;
}

int32_t vmSetAudioLevelCallback(EngineHandle handle, VmAudioLevelCallback callback) {
  EngineContext* ctx = requiredEngine(handle);
  if (ctx == nullptr) return -1;
  // Kept under a general callback type and cast back to its real one in reportAudioLevel before
  // the call. A null callback turns the reports off.
  ctx->audioLevelCallback = reinterpret_cast<EngineCallback>(callback);
  return 0;
}

// Needs samples, with count in pairs, but either result pointer may be null when just one channel
// is wanted.
int32_t vmCalcAudioLevel(const int16_t* samples, uint32_t count, uint16_t* levelFirst, uint16_t* levelSecond) {
  if (samples == nullptr) return -1;
  ChannelLevel first, second;
  measure(samples, count, &first, &second);
  if (levelFirst != nullptr) *levelFirst = levelWord(first, count);
  if (levelSecond != nullptr) *levelSecond = levelWord(second, count);
  return 0;
}

// Null samples are reported as silence: both levels stay zero and the callback still runs.
void reportAudioLevel(EngineContext* ctx, const int16_t* samples, uint32_t count, uint32_t flags) {
  ChannelLevel first, second;
  if (samples != nullptr) measure(samples, count, &first, &second);
  // With one input channel the other carries nothing: the live one stands
  // for both meters.
  if ((runningTaskBits(ctx) & RECORD_AUDIO_BIT) && (ctx->singleChannelInput & 1)) {
    // Bit 0 of flags says which of the two interleaved channels is the live one: set, the first;
    // clear, the second.
    if (flags & 1)
      second = first;
    else
      first = second;
  }
  const uint16_t a = levelWord(first, count);
  const uint16_t b = levelWord(second, count);
  auto callback = reinterpret_cast<VmAudioLevelCallback>(ctx->audioLevelCallback);
  if (callback == nullptr) return;
  // The same bit sets the order of the arguments, so with it clear the second channel's level is
  // passed first.
  if (flags & 1)
    callback(a, b);
  else
    callback(b, a);
}
