#include "winbase.h"

#include <dlfcn.h>

#include <string>

namespace {
thread_local std::string lastError;

void keepError() {
  const char* e = dlerror();
  lastError = e ? e : "";
}
}  // namespace

HMODULE LoadLibraryA(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    lastError = "no module name";
    return nullptr;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) keepError();
  return h;
}

int FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    lastError = "no module";
    return 0;
  }
  if (dlclose(module) != 0) {
    keepError();
    return 0;
  }
  return 1;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  dlerror();
  void* p = dlsym(module, name);
  if (p == nullptr) keepError();
  return p;
}

HMODULE GetModuleHandleA(const char* name) {
  // RTLD_NOLOAD answers only for a module that is loaded already, as the
  // platform's call does; the reference it takes is dropped again at once.
  void* h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) {
    keepError();
    return nullptr;
  }
  if (name != nullptr) dlclose(h);
  return h;
}

const char* winbaseLastError(void) { return lastError.c_str(); }
