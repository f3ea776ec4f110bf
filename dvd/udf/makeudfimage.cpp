// dvdvMakeUDFImage: the disc job's image step over the library-wide image
// path. Kept apart from the builder so the builder links without the disc
// model.
#include <cstring>
#include <string>

#include "dvdcontext.h"
#include "logger.h"
#include "qncommon/moderr.h"
#include "udfimage.h"

int dvdvMakeUDFImage(DvdContext* ctx, const char* name) {
  if (ctx == nullptr) return 0;
  // The image goes directly into the image folder under a plain file name.
  if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0) {
    ctx->volumeSize = 0;
    loggerMessage(3, __LINE__, "src\\makeudfimage", qndvd::kUdfLogModule, " ");
    return qn::failWith(qndvd::kUdfErrnoModule, qndvd::kUdfBadArgument);
  }
  const std::string folder = dvdLibraryImagePath();
  const std::string image = folder + "/" + name;
  uint32_t volumeSize = 0;
  const int32_t result =
      qndvd::buildDiscImage((folder + "/").c_str(), image.c_str(), qndvd::kUdfVolumeName, &volumeSize);
  // A failed build leaves 0, never the size of an earlier image.
  ctx->volumeSize = volumeSize;
  return result < 0 ? -1 : 0;
}
