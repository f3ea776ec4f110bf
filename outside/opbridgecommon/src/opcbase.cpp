// The operator library's base record and the process-wide ids and flags.
#include <atomic>

#include "opbridgecommon.h"

namespace {

// Storage for the operator library's whole state record, whose layout is
// that library's own; zero until it writes it.
alignas(OPC_BASE_RECORD_ALIGN) unsigned char baseRecord[OPC_BASE_RECORD_SIZE];
std::atomic<uint32_t> lastUniqueId{0};
std::atomic<int32_t> korvelActive{0};

}  // namespace

QN_API void* opcGetOpBridgeBase(uint32_t) { return baseRecord; }

QN_API int32_t opcInitLib(uint32_t) { return 0; }

QN_API uint32_t opcGetUniqueID(void) {
  uint32_t id;
  do {
    id = lastUniqueId.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

QN_API int32_t opcSetKorvelActive(int32_t active) { return korvelActive.exchange(active); }
