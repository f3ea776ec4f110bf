// fastPartScale: a part of one image area-averaged into another.
#include "scalelib.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "imagekernel.h"
#include "logger.h"
#include "qncommon/moderr.h"

QN_API int32_t fastPartScale(const OpImage* source, OpImage* target, double x, double y, double width,
                             double height) {
  int rc = OPC_ERR_ARGUMENT;
  if (source != nullptr && target != nullptr) {
    // The part is cut to the source first, so that only source pixels are
    // spread over the target; bad values are left for the scaler to refuse.
    if (width >= 0 && height >= 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(width) &&
        std::isfinite(height) && source->width >= 1 && source->height >= 1) {
      const double sw = source->width, sh = source->height;
      const double x0 = std::clamp(x, 0.0, sw), y0 = std::clamp(y, 0.0, sh);
      width = std::clamp(x + width, x0, sw) - x0;
      height = std::clamp(y + height, y0, sh) - y0;
      x = x0;
      y = y0;
    }
    rc = opimg::scaleImagePart(*source, *target, x, y, width, height);
  }
  if (rc == 0) return 0;
  loggerMessage(4, __LINE__, "src\\scalelib", SCALELIB_MODULE << 16, " ");
  errno = qn::moduleError(SCALELIB_MODULE, static_cast<uint32_t>(rc));
  return -1;
}
