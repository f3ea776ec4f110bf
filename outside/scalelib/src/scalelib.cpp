// fastPartScale: a part of one image area-averaged into another.
#include "scalelib.h"

#include <cerrno>

#include "imagekernel.h"
#include "logger.h"
#include "qncommon/moderr.h"

QN_API int32_t fastPartScale(const OpImage* source, OpImage* target, double x, double y, double width,
                             double height) {
  int rc = OPC_ERR_ARGUMENT;
  if (source != nullptr && target != nullptr) rc = opimg::scaleImagePart(*source, *target, x, y, width, height);
  if (rc == 0) return 0;
  loggerMessage(4, __LINE__, "src\\scalelib", SCALELIB_MODULE << 16, " ");
  errno = qn::moduleError(SCALELIB_MODULE, static_cast<uint32_t>(rc));
  return -1;
}
