// One module per function found by name: built once for each name with
// QN_BYNAME_<name> defined, it exports that function and forwards it to the
// library's table.
#include "qnvelm2_byname.h"

namespace {
const Qnvelm2ByName* host = nullptr;
}

QN_API void qnByNameBind(const void* table) { host = static_cast<const Qnvelm2ByName*>(table); }

#if defined(QN_BYNAME_mainPickColor)
QN_API uint32_t mainPickColor(int32_t flags) { return host->pickColor(flags); }
#elif defined(QN_BYNAME_mainPickColorImage2)
QN_API uint32_t mainPickColorImage2(uintptr_t picture, uintptr_t argument, int32_t flags) {
  return host->pickColorImage2(picture, argument, flags);
}
#elif defined(QN_BYNAME_mainSelectMediaInit)
QN_API int32_t mainSelectMediaInit(void) { return host->selectMediaInit(); }
#elif defined(QN_BYNAME_mainSelectMediaExit)
QN_API int32_t mainSelectMediaExit(void) { return host->selectMediaExit(); }
#elif defined(QN_BYNAME_mainSelectMediaRequester)
QN_API int32_t mainSelectMediaRequester(char* path, uint32_t size) { return host->selectMediaRequester(path, size); }
#elif defined(QN_BYNAME_mainSelectMediaMount)
QN_API int32_t mainSelectMediaMount(const char* path) { return host->selectMediaMount(path); }
#elif defined(QN_BYNAME_mainSelectMediaUmount)
QN_API int32_t mainSelectMediaUmount(const char* path) { return host->selectMediaUmount(path); }
#elif defined(QN_BYNAME_mainCopyFile)
QN_API int32_t mainCopyFile(const char* source, const char* destination) { return host->copyFile(source, destination); }
#elif defined(QN_BYNAME_mainGetInfo)
QN_API MainInfo* mainGetInfo(void) { return host->getInfo(); }
#elif defined(QN_BYNAME_mainGetOperatorName)
QN_API const XCHAR* mainGetOperatorName(uint32_t effect, uint32_t group) { return host->getOperatorName(effect, group); }
#elif defined(QN_BYNAME_mainRebootOp)
QN_API void mainRebootOp(const char* where, int32_t code) { host->rebootOp(where, code); }
#else
#error "a module of one function found by name"
#endif
