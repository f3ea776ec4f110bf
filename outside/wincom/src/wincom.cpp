// COM basics: the initialisation count, the class registry and the task allocator.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "wincom.h"
#include "wincom_test.h"

namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::pair<CLSID, ComClassFactory>> classes;
  bool baseInitialized = true;
  long count = 0;
  HRESULT failNext = S_OK;
};

// Built on first use: stand-ins register their classes while their libraries load.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

HRESULT CoInitializeEx(void*, uint32_t) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (FAILED(r.failNext)) {
    const HRESULT hr = r.failNext;
    r.failNext = S_OK;
    return hr;
  }
  // S_FALSE: COM was running already; the call must still be balanced.
  const bool wasRunning = r.baseInitialized || r.count > 0;
  ++r.count;
  return wasRunning ? S_FALSE : S_OK;
}

void CoUninitialize(void) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.count > 0) --r.count;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ComClassFactory factory = nullptr;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (!r.baseInitialized && r.count == 0) return CO_E_NOTINITIALIZED;
    for (const auto& [id, f] : r.classes)
      if (id == clsid) factory = f;
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(iid, object);
}

void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

void comRegisterClass(const CLSID& clsid, ComClassFactory factory) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  for (auto& entry : r.classes)
    if (entry.first == clsid) {
      entry.second = factory;
      return;
    }
  r.classes.emplace_back(clsid, factory);
}

void comTestSetInitialized(bool initialized) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.baseInitialized = initialized;
  r.count = 0;
  r.failNext = S_OK;
}

bool comTestInitialized(void) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.baseInitialized || r.count > 0;
}

void comTestFailNextInitialize(HRESULT hr) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.failNext = hr;
}

long comTestOutstandingInitializations(void) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.count;
}
