// The graphics library's image calls: scale, compose, fill.
#include "qngxlib.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "imagekernel.h"
#include "logger.h"
#include "qncommon/moderr.h"

namespace {

int fail(int line, uint32_t number) {
  loggerMessage(4, line, "src\\gxlib", GXLIB_MODULE << 16, " ");
  errno = qn::moduleError(GXLIB_MODULE, number);
  return -1;
}

using opimg::withPlanes;

inline uint32_t blendChannel(uint32_t s, uint32_t d, uint32_t a) { return (s * a + d * (255 - a) + 127) / 255; }

}  // namespace

QN_API int32_t gxScale(const OpImage* source, OpImage* target, uint32_t) {
  if (source == nullptr || target == nullptr) return fail(__LINE__, OPC_ERR_ARGUMENT);
  const int rc = opimg::scaleImagePart(*source, *target, 0.0, 0.0, source->width, source->height);
  return rc == 0 ? 0 : fail(__LINE__, static_cast<uint32_t>(rc));
}

QN_API int32_t gxCompose(const OpImage* source, OpImage* target, int32_t x, int32_t y, int32_t opacity, uint32_t) {
  if (source == nullptr || target == nullptr || source->width < 1 || source->height < 1 || target->width < 1 ||
      target->height < 1)
    return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (source->data == nullptr || target->data == nullptr) return fail(__LINE__, OPC_ERR_NODATA);
  if (!opimg::isConvertible(source->type) || !opimg::isConvertible(target->type)) return fail(__LINE__, OPC_ERR_TYPE);
  const uint32_t strength = static_cast<uint32_t>(std::clamp(opacity, 0, 255));
  // The part of the source that lands on the target (64-bit: a position
  // may be anywhere in the i32 range).
  const int64_t x0 = std::max<int64_t>(0, -int64_t(x)), y0 = std::max<int64_t>(0, -int64_t(y));
  const int64_t x1 = std::min<int64_t>(source->width, target->width - int64_t(x));
  const int64_t y1 = std::min<int64_t>(source->height, target->height - int64_t(y));
  if (x0 >= x1 || y0 >= y1) return 0;
  // Inside the target from here on, so every row and column fits an int.
  const int firstCol = static_cast<int>(x0), endCol = static_cast<int>(x1);
  const int firstRow = static_cast<int>(y0), endRow = static_cast<int>(y1);
  const OpImage src = withPlanes(*source);
  OpImage dst = withPlanes(*target);
  std::vector<uint32_t> srcRow(source->width), dstRow(target->width);
  for (int r = firstRow; r < endRow; ++r) {
    opimg::unpackRow(src, r, srcRow.data());
    opimg::unpackRow(dst, y + r, dstRow.data());
    for (int c = firstCol; c < endCol; ++c) {
      const uint32_t s = srcRow[c];
      uint32_t& d = dstRow[x + c];
      const uint32_t a = ((s & 0xFF) * strength + 127) / 255;
      if (a == 255) {
        d = s;
        continue;
      }
      if (a == 0) continue;
      const uint32_t y8 = blendChannel(s >> 24, d >> 24, a);
      const uint32_t u8 = blendChannel((s >> 16) & 0xFF, (d >> 16) & 0xFF, a);
      const uint32_t v8 = blendChannel((s >> 8) & 0xFF, (d >> 8) & 0xFF, a);
      const uint32_t al = a + ((d & 0xFF) * (255 - a) + 127) / 255;
      d = opimg::yuvaWord(y8, u8, v8, std::min<uint32_t>(al, 255));
    }
    // Whole rows are written back in order, so a 4:2:0 target's shared chroma
    // is set by the even row of a pair and averaged with the odd one.
    opimg::packRow(dst, y + r, dstRow.data(), target->width);
  }
  return 0;
}

QN_API int32_t gxSetImage(OpImage* image, uint32_t color, uint32_t) {
  if (image == nullptr) return fail(__LINE__, OPC_ERR_ARGUMENT);
  const int rc = opimg::fillImage(*image, color);
  return rc == 0 ? 0 : fail(__LINE__, static_cast<uint32_t>(rc));
}
