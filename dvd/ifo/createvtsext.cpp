// dvdvCreateVTSext and dvdvCreateAngleVTS: the title-set step with the
// extended title multiplexer (two audio streams, large pieces) or with the
// multi-angle multiplexer (always behind the still template menu).
#include "createvts.h"
#include "qncommon/moderr.h"

namespace {
constexpr uint32_t kErrorArguments = 10;  // the same failure as dvdvCreateVTS's
}  // namespace

int dvdvCreateVTSext(DvdContext* ctx, const DvdIoCallbacks* io, int vtsn, const char* videoPath,
                     const char* const* audioPaths, const char* dir, uint32_t flags) {
  if (ctx == nullptr || videoPath == nullptr) return qn::failWith(DVD_ERRNO_MODULE, kErrorArguments);
  if (dir == nullptr) {
    // The context's image path; an empty one would name the root folder.
    if (ctx->imagePath[0] == '\0') return qn::failWith(DVD_ERRNO_MODULE, kErrorArguments);
    dir = ctx->imagePath;
  }
  return produceTitleSet(ctx, dir, vtsn, false, io != nullptr, [&](uint32_t menuSectors, const char* vob, const char* ifo) {
    return createTitleVtsExt(ctx, io, videoPath, audioPaths, vob, ifo, menuSectors, flags);
  });
}

int dvdvCreateAngleVTS(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir, int vtsn,
                       const DvdIoCallbacks* io) {
  if (ctx == nullptr || videoPath == nullptr) return qn::failWith(DVD_ERRNO_MODULE, kErrorArguments);
  return produceTitleSet(ctx, dir, vtsn, true, io != nullptr, [&](uint32_t menuSectors, const char* vob, const char* ifo) {
    return createAngleVts(ctx, videoPath, audioPath, vob, ifo, menuSectors, io);
  });
}
