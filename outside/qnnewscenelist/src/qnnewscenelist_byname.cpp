// One module per function found by name (QN_BYNAME_<name> defined).
#include "qnnewscenelist_byname.h"

namespace {
const QnnewscenelistByName* host = nullptr;
}

QN_API void qnByNameBind(const void* table) { host = static_cast<const QnnewscenelistByName*>(table); }

#if defined(QN_BYNAME_nslGetMissingFX)
QN_API NslMissingFX* nslGetMissingFX(uint32_t uniqueId) { return host->getMissingFX(uniqueId); }
#else
#error "a module of one function found by name"
#endif
