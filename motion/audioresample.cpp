// Sample-rate conversion and gain of 16-bit stereo blocks (left, then
// right; four bytes a frame). Neither touches an engine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "enginecontext.h"
#include "logger.h"
#include "zxsupportlib.h"

namespace {

const char kSrc[] = "src\\arender";

constexpr uint32_t MIN_SOURCE_RATE = 100;
constexpr uint32_t MAX_SOURCE_RATE = 100000;
constexpr uint32_t MODE_DROP_REPEAT = 2;
// Beyond this many source frames the 32-bit 16.16 position of the stored
// design would wrap; the position here is 64-bit, the warning is kept.
constexpr uint32_t MAX_FIXED_POINT_FRAMES = 65535;
constexpr uint64_t ONE = 65536;  // 1.0 in 16.16 fixed point

struct Frame {
  int16_t left, right;
};

void fill(Frame* out, uint32_t from, uint32_t to, const Frame* frame) {
  const Frame value = frame != nullptr ? *frame : Frame{0, 0};
  for (uint32_t k = from; k < to; ++k) out[k] = value;
}

void copyAndHold(const Frame* in, Frame* out, uint32_t inCount, uint32_t outCount) {
  const uint32_t n = std::min(inCount, outCount);
  if (n > 0) std::memcpy(out, in, static_cast<size_t>(n) * sizeof(Frame));
  fill(out, n, outCount, inCount > 0 ? &in[inCount - 1] : nullptr);
}

// Whole frames dropped or repeated by an accumulator that carries the
// rates' difference; the rest of the destination holds the last frame
// written (silence when the source is empty).
void dropOrRepeat(const Frame* in, Frame* out, uint32_t inRate, uint32_t outRate, uint32_t inCount,
                  uint32_t outCount) {
  uint64_t a = 0;
  uint32_t written = 0;
  const Frame* last = nullptr;
  if (inRate < outRate) {
    for (uint32_t k = 0; k < inCount && written < outCount; ++k) {
      a += outRate - inRate;
      last = &in[k];
      out[written++] = in[k];
      if (a > outRate) {
        if (written < outCount) out[written++] = in[k];
        a -= inRate;
      }
    }
  } else {
    uint32_t k = 0;
    while (k < inCount && written < outCount) {
      last = &in[k];
      out[written++] = in[k++];
      a += inRate - outRate;
      if (a > outRate) {
        ++k;
        a -= outRate;
      }
    }
  }
  fill(out, written, outCount, last);
}

int16_t interpolate(int16_t a, int16_t b, uint64_t f) {
  const int64_t v = (static_cast<int64_t>(b) * static_cast<int64_t>(f) +
                     static_cast<int64_t>(a) * static_cast<int64_t>(ONE - f)) /
                    static_cast<int64_t>(ONE);
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767));
}

void linear(const Frame* in, Frame* out, uint32_t inRate, uint32_t outRate, uint32_t inCount, uint32_t outCount) {
  const uint64_t step = (static_cast<uint64_t>(inRate) * ONE + outRate / 2) / outRate;
  // The frames whose position has a next source frame to lean towards:
  // those with k x step < (inCount - 1) x 65536.
  uint64_t interpolated = 0;
  if (inCount > 1) {
    const uint64_t limit = static_cast<uint64_t>(inCount - 1) * ONE;
    interpolated = step == 0 ? outCount : (limit + step - 1) / step;
  }
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(interpolated, outCount));
  uint64_t p = 0;
  for (uint32_t k = 0; k < n; ++k, p += step) {
    const uint64_t i = p >> 16;
    const uint64_t f = p & (ONE - 1);
    out[k].left = interpolate(in[i].left, in[i + 1].left, f);
    out[k].right = interpolate(in[i].right, in[i + 1].right, f);
  }
  fill(out, n, outCount, inCount > 0 ? &in[inCount - 1] : nullptr);
}

}  // namespace

void vmaudioResample(const int16_t* source, int16_t* destination, uint32_t sourceRate, uint32_t destinationRate,
                     uint32_t sourceCount, uint32_t destinationCount, uint32_t mode) {
  if (sourceRate < MIN_SOURCE_RATE || sourceRate > MAX_SOURCE_RATE || destinationRate == 0 ||
      (destination == nullptr && destinationCount > 0) || (source == nullptr && sourceCount > 0)) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  if (destinationCount == 0) return;
  const auto* in = reinterpret_cast<const Frame*>(source);
  auto* out = reinterpret_cast<Frame*>(destination);
  if (sourceRate == destinationRate) {
    copyAndHold(in, out, sourceCount, destinationCount);
  } else if (mode == MODE_DROP_REPEAT) {
    dropOrRepeat(in, out, sourceRate, destinationRate, sourceCount, destinationCount);
  } else {
    if (sourceCount > MAX_FIXED_POINT_FRAMES) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    linear(in, out, sourceRate, destinationRate, sourceCount, destinationCount);
  }
}

int32_t vmChangeVolume(int16_t* samples, uint32_t frames, int32_t gain) {
  if (gain == 0 || frames == 0) return 0;
  if (samples == nullptr) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  const double factor = std::pow(10.0, gain / 20.0);
  const size_t n = static_cast<size_t>(frames) * 2;
  for (size_t k = 0; k < n; ++k)
    samples[k] = static_cast<int16_t>(std::clamp(zxsRound(samples[k] * factor), -32768.0, 32767.0));
  return 0;
}
