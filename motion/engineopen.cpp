// Engine open: the short forms and the way every form hands back the engine
// that is open. Opening an engine on a partition file builds on the media
// store's directories.
#include <cerrno>

#include "enginecontext.h"
#include "logger.h"

namespace {
const char kSrc[] = "src\\vmopen";
}

EngineHandle vmOpen3(const char* path, const char* home, uint32_t partitionId, uint32_t flags) {
  (void)home;
  (void)flags;
  // The operator and requester libraries ask for the engine that is open.
  if (path == nullptr && partitionId == 0) return currentEngine();
  // The open on a partition file needs the store's directory files, which
  // this build does not load yet.
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  errno = VM_ERR_NO_ENGINE;
  return nullptr;
}

EngineHandle vmOpen(const char* path, uint32_t partitionId) {
  if (path != nullptr || partitionId != 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  return vmOpen3(path, nullptr, partitionId, 1);
}

EngineHandle vmOpen2(const char* path, uint32_t partitionId, uint32_t flags) {
  return vmOpen3(path, nullptr, partitionId, flags);
}
