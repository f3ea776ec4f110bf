// The printer requester and the default-printer query. No printer can be
// attached on this platform, so both answer at once that none is available.
#include "logger.h"
#include "vreqbase.h"

namespace {
constexpr char kLogSource[] = "src\\vreqPrinterRequest";
}

int32_t vreqPrinterRequest(uint32_t* desc) {
  loggerMessage(4, __LINE__, kLogSource, vreq::kModuleCode, " ");
  // The descriptor's first word is its result; 2 is Cancel.
  if (desc != nullptr) *desc = 2;
  return -1;
}

void* vreqGetDefaultPrinter(void) {
  loggerMessage(4, __LINE__, kLogSource, vreq::kModuleCode, " ");
  return nullptr;
}
