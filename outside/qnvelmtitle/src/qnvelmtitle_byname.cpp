// One module per function found by name (QN_BYNAME_<name> defined).
#include "qnvelmtitle_byname.h"

namespace {
const QnvelmtitleByName* host = nullptr;
}

QN_API void qnByNameBind(const void* table) { host = static_cast<const QnvelmtitleByName*>(table); }

#if defined(QN_BYNAME_vtTextImage)
QN_API OpImage* vtTextImage(const VtTextImageParams* params) { return host->textImage(params); }
#elif defined(QN_BYNAME_vtSetPixelAspect)
QN_API void vtSetPixelAspect(uint32_t aspect) { host->setPixelAspect(aspect); }
#else
#error "a module of one function found by name"
#endif
