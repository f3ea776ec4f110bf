// Effect helpers: fills, a part scaler, field doubling and halving, random numbers.
#include "qnfxlib.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "imagekernel.h"
#include "logger.h"
#include "qncommon/moderr.h"

namespace {

int fail(int line, uint32_t number) {
  loggerMessage(4, line, "src\\fxlib", FXLIB_MODULE << 16, " ");
  errno = qn::moduleError(FXLIB_MODULE, number);
  return -1;
}

using opimg::withPlanes;

inline uint32_t meanOf(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + 1) >> 1) << shift;
  return out;
}

int checkPair(const OpImage* source, const OpImage* target) {
  if (source == nullptr || target == nullptr || source->width < 1 || source->height < 1 || target->width < 1 ||
      target->height < 1)
    return OPC_ERR_ARGUMENT;
  if (source->data == nullptr || target->data == nullptr) return OPC_ERR_NODATA;
  if (!opimg::isConvertible(source->type) || !opimg::isConvertible(target->type)) return OPC_ERR_TYPE;
  return 0;
}

std::atomic<uint64_t> randomState{0x853C49E6748FEA9Bull};

}  // namespace

QN_API int32_t fxSetImage(OpImage* image, uint32_t color) {
  if (image == nullptr) return fail(__LINE__, OPC_ERR_ARGUMENT);
  const int rc = opimg::fillImage(*image, color);
  return rc == 0 ? 0 : fail(__LINE__, static_cast<uint32_t>(rc));
}

QN_API int32_t fxScaleSP(const OpImage* source, OpImage* target, int32_t x, int32_t y, int32_t width,
                         int32_t height) {
  if (source == nullptr || target == nullptr) return fail(__LINE__, OPC_ERR_ARGUMENT);
  const int x0 = std::clamp<int>(x, 0, source->width), y0 = std::clamp<int>(y, 0, source->height);
  const int x1 = std::clamp<int64_t>(int64_t(x) + width, x0, source->width);
  const int y1 = std::clamp<int64_t>(int64_t(y) + height, y0, source->height);
  if (x1 <= x0 || y1 <= y0) return fail(__LINE__, OPC_ERR_ARGUMENT);
  const int rc = opimg::scaleImagePart(*source, *target, x0, y0, x1 - x0, y1 - y0);
  return rc == 0 ? 0 : fail(__LINE__, static_cast<uint32_t>(rc));
}

QN_API int32_t fxUpScale2x(const OpImage* source, OpImage* target) {
  if (const int rc = checkPair(source, target); rc != 0) return fail(__LINE__, rc);
  if (target->width != 2 * source->width) return fail(__LINE__, OPC_ERR_SIZE);
  const OpImage src = withPlanes(*source);
  OpImage dst = withPlanes(*target);
  const int w = source->width, rows = std::min(source->height, target->height);
  std::vector<uint32_t> in(w), out(2 * static_cast<size_t>(w));
  for (int r = 0; r < rows; ++r) {
    opimg::unpackRow(src, r, in.data());
    for (int i = 0; i < w; ++i) {
      out[2 * i] = in[i];
      out[2 * i + 1] = i + 1 < w ? meanOf(in[i], in[i + 1]) : in[i];
    }
    opimg::packRow(dst, r, out.data(), 2 * w);
  }
  return 0;
}

QN_API int32_t fxDownScale2x(const OpImage* source, OpImage* target) {
  if (const int rc = checkPair(source, target); rc != 0) return fail(__LINE__, rc);
  if (target->width != source->width / 2) return fail(__LINE__, OPC_ERR_SIZE);
  const OpImage src = withPlanes(*source);
  OpImage dst = withPlanes(*target);
  const int w = target->width, rows = std::min(source->height, target->height);
  std::vector<uint32_t> in(source->width), out(w);
  for (int r = 0; r < rows; ++r) {
    opimg::unpackRow(src, r, in.data());
    for (int i = 0; i < w; ++i) out[i] = meanOf(in[2 * i], in[2 * i + 1]);
    opimg::packRow(dst, r, out.data(), w);
  }
  return 0;
}

QN_API int32_t fxRandom(int32_t range) {
  if (range < 1) return 0;
  // A 64-bit LCG stepped atomically; its high bits are the well mixed ones.
  uint64_t old = randomState.load(std::memory_order_relaxed), next;
  do {
    next = old * 6364136223846793005ull + 1442695040888963407ull;
  } while (!randomState.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return static_cast<int32_t>(((next >> 32) * static_cast<uint64_t>(range)) >> 32);
}
