// Audio offset search between two takes of one recording, and the
// stereoscopic presentations of a side-by-side picture.
#include "calc3d.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "logger.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "oplib.h"
#include "qngxlib.h"
#include "scalelib.h"

using namespace opb;

namespace {

const char kSrcFkts[] = "src\\fkts";
const char kSrc3d[] = "src\\calc3d";

// compareAudio counts in these blocks, and its offset is therefore a multiple of 96 frames.
constexpr uint32_t kFramesPerBlock = 96;

// One value per block of frames: the mean of |left| + |right|, halved.
std::vector<uint16_t> envelope(const int16_t* frames, uint32_t count, uint32_t blocks) {
  std::vector<uint16_t> env(blocks);
  // Returning here also avoids the division by zero below.
  if (blocks == 0) return env;
  const uint32_t len = count / blocks;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < len; ++i) {
      // Widened to 32 bits before the sign is dropped, since 32768 does not fit the sample type.
      // Two such channels sum to 65536, and the halving below brings that to 32768, which fits an
      // envelope value.
      const int32_t l = frames[2 * (size_t(b) * len + i)], r = frames[2 * (size_t(b) * len + i) + 1];
      sum += static_cast<uint32_t>(l < 0 ? -l : l) + static_cast<uint32_t>(r < 0 ? -r : r);
    }
    env[b] = static_cast<uint16_t>((len ? sum / len : 0) / 2);
  }
  return env;
}

// Raises the values by one whole factor so that the peak comes near 32768 without passing it: a
// peak of 100 gives factor 327 and becomes 32700. Peaks above 16384 get factor 1 and stay. Silence
// is left as it is, which also avoids dividing by 0.
void normalise(uint16_t* v, uint32_t k) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < k; ++i) m = v[i] > m ? v[i] : m;
  if (k == 0 || m == 0) return;
  const uint32_t factor = 32768 / m;
  for (uint32_t i = 0; i < k; ++i) v[i] = static_cast<uint16_t>(v[i] * factor);
}

// Sum of squared differences, scaled down. Normalised values differ by at most 32768, so one pair
// adds at most 16384 to the result.
uint64_t distance(const uint16_t* a, const uint16_t* b, uint32_t k) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const int64_t d = int64_t(a[i]) - int64_t(b[i]);
    sum += uint64_t(d * d);
  }
  return sum / 65536;
}

using RectFillFn = int32_t (*)(uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t);

// The envelopes are drawn on the host's screen for the user to compare.
void drawEnvelopes(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  // Looked up by name in the host; where it is missing, nothing is drawn and the search goes on.
  auto fill = reinterpret_cast<RectFillFn>(findHostFunction("vgRectFillColorMonitor"));
  if (fill == nullptr) return;
  fill(0, 40, 350, 1200, 550, 0x308080FF, 1);
  auto dot = [&](uint32_t i, int32_t y, uint32_t colour) {
    const auto x = static_cast<uint16_t>(2 * i + 50);
    const auto uy = static_cast<uint16_t>(y);
    fill(0, x, uy, x, uy, colour, 1);
  };
  for (uint32_t i = 0; i < a.size(); ++i) dot(i, 400 - a[i] / 200, 0xF08080FF);
  for (uint32_t i = 0; i < b.size(); ++i) {
    dot(i, 450 - b[i] / 200, 0xC0C080FF);
    // Past the end of a shorter first take its value counts as 0.
    const int32_t ai = i < a.size() ? a[i] : 0;
    dot(i, 500 - (int32_t(b[i]) - ai) / 200, 0xC080C0FF);
  }
}

uint8_t byteOf(uint32_t w, int shift) { return static_cast<uint8_t>(w >> shift); }

// Steps by bytesPerRow and not by the width, so rows may carry padding.
uint32_t* row(OpImage* img, int y) {
  return reinterpret_cast<uint32_t*>(img->data + static_cast<size_t>(y) * img->bytesPerRow);
}
const uint32_t* row(const OpImage* img, int y) {
  return reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(y) * img->bytesPerRow);
}

// RGBA words of type 98: red in the highest byte.
uint32_t gray(uint32_t rgba) { return (byteOf(rgba, 24) + byteOf(rgba, 16) + byteOf(rgba, 8)) / 3; }
// The new value is masked to 8 bits and cannot spill into the neighbouring bytes.
uint32_t withByte(uint32_t w, int shift, uint32_t v) {
  return (w & ~(0xFFu << shift)) | ((v & 0xFF) << shift);
}

// Stretches the half-width strip starting at x to a new type-1 image of full size: x 0 takes the
// left view, half the width the right one. The caller owns the result; a failed scale frees it and
// gives null.
OpImage* partScaled(OpImage* s, double x) {
  OpImage* out = opAllocImage(s->width, s->height, 1, 4);
  if (out == nullptr) return nullptr;
  if (fastPartScale(s, out, x, 0, s->width * 0.5, s->height) != 0) {
    opFreeImage(out);
    return nullptr;
  }
  return out;
}

// Takes over both views: on every path they are freed or become the result. opConvertImage with a
// last argument of 0 is relied on to consume its source when it succeeds and to leave it when it
// returns null, hence the frees after failures.
OpImage* combine(OpImage* left, OpImage* right, uint32_t mode) {
  if (left->type != 1 || right->type != 1 || left->width != right->width || left->height != right->height) {
    loggerMessage(3, __LINE__, kSrc3d, kModule, " ");
    opFreeImage(left);
    opFreeImage(right);
    return nullptr;
  }
  const int w = left->width, h = left->height;
  OpImage* result = nullptr;
  switch (mode) {
    case 1:
      // The right view is squeezed within itself first. Were the left view written first, it would
      // overwrite pixels of the right view that are still to be read.
      combineHalves(right, right, true);
      combineHalves(left, right, false);
      opFreeImage(left);
      result = right;
      break;
    case 2: {
      OpImage* half = opAllocImage(w, h / 2, 1, 4);
      if (half == nullptr) {
        opFreeImage(left);
        opFreeImage(right);
        return nullptr;
      }
      // One half-height buffer serves both views in turn. The left view must be scaled before it
      // becomes the target, as the composed halves overwrite it; at height 1080 they start at rows
      // 0 and 540.
      gxScale(left, half, 0);
      gxCompose(half, left, 0, 0, 255, 0);
      gxScale(right, half, 0);
      gxCompose(half, left, 0, h / 2, 255, 0);
      opFreeImage(half);
      opFreeImage(right);
      result = left;
      break;
    }
    case 3: {
      // Red from the left view's luminance, green from the right's, blue 0.
      for (int y = 0; y < h; ++y) {
        uint32_t* l = row(left, y);
        const uint32_t* r = row(static_cast<const OpImage*>(right), y);
        for (int x = 0; x < w; ++x) {
          // The left luminance already lies in the highest byte, which type 98 reads as red, so
          // only the two bytes below it are written.
          uint32_t v = withByte(l[x], 16, byteOf(r[x], 24));
          l[x] = withByte(v, 8, 0);
        }
      }
      // Only the label changes: the words were built in RGBA order above, and the conversion back
      // to type 1 relies on it.
      left->type = 98;
      opFreeImage(right);
      result = opConvertImage(left, 1, 0);
      if (result == nullptr) opFreeImage(left);
      break;
    }
    case 4: case 5: case 6: case 7: case 8: {
      OpImage* l = opConvertImage(left, 98, 0);
      OpImage* r = l ? opConvertImage(right, 98, 0) : nullptr;
      if (l == nullptr || r == nullptr) {
        // A view that was converted is freed in its new form, one that was not in its old form.
        opFreeImage(l ? l : left);
        opFreeImage(r ? r : right);
        return nullptr;
      }
      // The view that the cases below write into. Mode 7 writes the left rows, the others the
      // right; a new mode must write into the carrier chosen here, because the other image is
      // freed.
      OpImage* carrier = mode == 7 ? l : r;
      for (int y = 0; y < h; ++y) {
        uint32_t* lr = row(l, y);
        uint32_t* rr = row(r, y);
        for (int x = 0; x < w; ++x) {
          const uint32_t L = lr[x], R = rr[x];
          switch (mode) {
            // Red comes from the left view; green and blue stay those of the right.
            case 4: rr[x] = withByte(R, 24, byteOf(L, 24)); break;
            case 5: rr[x] = withByte(R, 16, gray(L)); break;
            // Green is about to carry the left view, so a third of the right view's green is first
            // mixed into its red and blue: red 90 and green 30 give 70. The mix reads R, not v, so
            // it sees the unchanged green.
            case 6: {
              uint32_t v = withByte(R, 24, (byteOf(R, 16) + 2u * byteOf(R, 24)) / 3);
              v = withByte(v, 8, (byteOf(R, 16) + 2u * byteOf(R, 8)) / 3);
              rr[x] = withByte(v, 16, gray(L));
              break;
            }
            case 7: lr[x] = withByte(L, 8, gray(R)); break;
            // The left view's colours move up one channel in part, blue into green and green into
            // red, which frees blue for the right view's grey.
            case 8: {
              uint32_t v = withByte(R, 24, (byteOf(L, 16) + 2u * byteOf(L, 24)) / 3);
              v = withByte(v, 16, (byteOf(L, 8) + 2u * byteOf(L, 16)) / 3);
              rr[x] = withByte(v, 8, gray(R));
              break;
            }
          }
        }
      }
      opFreeImage(carrier == l ? r : l);
      result = opConvertImage(carrier, 1, 0);
      if (result == nullptr) opFreeImage(carrier);
      break;
    }
    case 9:
      opFreeImage(right);
      result = left;
      break;
    case 10:
      opFreeImage(left);
      result = right;
      break;
    default:
      loggerMessage(4, __LINE__, kSrc3d, kModule, " ");
      opFreeImage(right);
      result = left;
      break;
  }
  // A single view is a flat picture and is marked 0, so opCreateImage3D will not split it again.
  if (result != nullptr) result->mode3D = static_cast<uint8_t>(mode == 9 || mode == 10 ? 0 : mode);
  return result;
}

}  // namespace

namespace opb {

// With both images 1920 wide, 960 pairs are averaged into columns 0 to 959 or 960 to 1919. A wrong
// type or height leaves the target untouched.
void combineHalves(const OpImage* source, OpImage* target, bool rightHalf) {
  if (source->type != 1 || target->type != 1 || source->height != target->height) {
    loggerMessage(4, __LINE__, kSrcFkts, kModule, " ");
    return;
  }
  const int half = source->width / 2;
  const int tw = target->width;
  // The mean stays at its own byte position, so the three channels can be joined with a plain or.
  auto mean = [](uint32_t a, uint32_t b, int shift) {
    return ((uint32_t(byteOf(a, shift)) + byteOf(b, shift)) / 2) << shift;
  };
  for (int y = 0; y < source->height; ++y) {
    const uint32_t* s = row(source, y);
    uint32_t* t = row(target, y);
    auto pixel = [&](int j) { return mean(s[2 * j], s[2 * j + 1], 24) | mean(s[2 * j], s[2 * j + 1], 16) |
                                     mean(s[2 * j], s[2 * j + 1], 8) | 0xFFu; };
    if (rightHalf) {
      // From the right end: with source and target one image, each source
      // pair is read before its place is written.
      for (int j = half - 1; j >= 0; --j) {
        const int x = tw - half + j;
        if (x >= 0 && x < tw) t[x] = pixel(j);
      }
    } else {
      // Ascending order suits one shared image here: place j never lies beyond its source pair at
      // 2j.
      for (int j = 0; j < half && j < tw; ++j) t[j] = pixel(j);
    }
  }
}

}  // namespace opb

namespace {

// Cuts up to 19 windows out of the second take's envelope, slides each along the first and keeps
// the closest match. The offset is the position in the first take minus that in the second: a
// window from block 50 that fits best at block 80 gives 30 x 96 = 2880 frames.
int32_t compareAudio(const int16_t* first, const int16_t* second, uint32_t firstCount, uint32_t secondCount,
                     int32_t* offset) {
  if (offset == nullptr) {
    loggerMessage(3, __LINE__, kSrcFkts, kModule, " ");
    return -1;
  }
  *offset = 0;
  if (first == nullptr || second == nullptr) return -1;
  const uint32_t nA = firstCount / kFramesPerBlock, nB = secondCount / kFramesPerBlock;
  // 960 frames are ten blocks, so a window is about a tenth of the first take: 96000 frames give
  // 1000 blocks and a window of 100.
  const uint32_t w = firstCount / 960;
  std::vector<uint16_t> A = envelope(first, firstCount, nA);
  std::vector<uint16_t> B = envelope(second, secondCount, nB);
  normalise(A.data(), w < nA ? w : nA);
  normalise(B.data(), w < nB ? w : nB);
  drawEnvelopes(A, B);
  // A first take under 960 frames has no window; the call succeeds with offset 0.
  if (w == 0) return 0;

  std::vector<uint16_t> wa(w), wb(w);
  uint32_t bestDistance = 0x7FFFFFFF;
  bool found = false;
  for (uint32_t t = 0; t < 19; ++t) {
    // Windows overlap by half. With w 100 the last one starts at 900 and ends at 1000.
    const uint32_t s = t * (w / 2);
    // A second take shorter than the search reaches ends the search there
    // instead of reading past its buffer.
    if (size_t(s) + w > B.size()) break;
    std::memcpy(wb.data(), B.data() + s, w * sizeof(uint16_t));
    // Each window is scaled by its own peak, so that takes recorded at different levels can still
    // match.
    normalise(wb.data(), w);
    uint64_t smallest = UINT64_MAX;
    int64_t at = -1;
    for (uint32_t n = 0; n + w < nA; ++n) {
      std::memcpy(wa.data(), A.data() + n, w * sizeof(uint16_t));
      normalise(wa.data(), w);
      const uint64_t d = distance(wa.data(), wb.data(), w);
      // Strictly smaller, so the earliest of equally good positions is kept; the test on
      // bestDistance treats equal windows the same way.
      if (d < smallest) {
        smallest = d;
        at = n;
      }
    }
    if (at < 0) continue;
    const auto d32 = static_cast<uint32_t>(smallest);
    if ((!found && d32 < 0x7FFFFFFF) || (found && d32 < bestDistance)) {
      found = true;
      bestDistance = d32;
      *offset = static_cast<int32_t>((at - int64_t(s)) * kFramesPerBlock);
    }
  }
  return 0;
}

}  // namespace

int32_t opCompareAudio(const int16_t* first, const int16_t* second, uint32_t firstCount, uint32_t secondCount,
                       int32_t* offset) {
  // The envelopes are allocated per call; running out of memory is a failure
  // of the call, never an exception through the library's interface.
  try {
    return compareAudio(first, second, firstCount, secondCount, offset);
  } catch (const std::bad_alloc&) {
    loggerMessage(3, __LINE__, kSrcFkts, kModule, " ");
    if (offset != nullptr) *offset = 0;
    return -1;
  }
}

// Splits a side-by-side picture into two full-width views and joins them in the wanted mode. The
// caller's image is kept; the result is a separate picture that the caller owns, or null.
OpImage* opCreateImage3D(OpImage* image, uint32_t targetType, uint32_t mode) {
  if (image == nullptr) return nullptr;
  // A flat picture, or one already in the wanted mode, needs only the type conversion.
  if (image->mode3D == 0 || image->mode3D == mode) return opConvertImage(image, targetType, 2);
  // Only mode 1 keeps both views apart so that they can be cut out again; other modes are
  // converted as they are, with a warning.
  if (image->mode3D != 1) {
    loggerMessage(4, __LINE__, kSrc3d, kModule, " ");
    return opConvertImage(image, targetType, 2);
  }
  OpImage* s = opConvertImage(image, 1, 2);
  if (s == nullptr) {
    loggerMessage(3, __LINE__, kSrc3d, kModule, " ");
    return nullptr;
  }
  OpImage* result = nullptr;
  if (mode == 9 || mode == 10) {
    result = partScaled(s, mode == 9 ? 0 : s->width * 0.5);
  } else {
    OpImage* left = partScaled(s, 0);
    OpImage* right = left ? partScaled(s, s->width * 0.5) : nullptr;
    if (left != nullptr && right != nullptr) {
      // From here combine owns both views, so nothing is freed after it, even when it returns
      // null.
      result = combine(left, right, mode);
    } else {
      if (left) opFreeImage(left);
    }
  }
  opFreeImage(s);
  if (result == nullptr) {
    loggerMessage(3, __LINE__, kSrc3d, kModule, " ");
    return nullptr;
  }
  // The views were newly allocated, so the aspect is taken from the caller's image.
  result->pixelAspect = image->pixelAspect;
  OpImage* out = opConvertImage(result, targetType, 0);
  if (out == nullptr) {
    loggerMessage(3, __LINE__, kSrc3d, kModule, " ");
    opFreeImage(result);
  }
  return out;
}
