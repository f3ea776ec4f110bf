/*
 * Passes symbol lookup to dlsym and rounding to std::round, keeping no state.
 */
#include "zxsupportlib.h"

#include <dlfcn.h>

#include <cmath>

void* zxsSymFind(void* module, const char* name) {
  if (name == nullptr) return nullptr;
  return dlsym(module != nullptr ? module : RTLD_DEFAULT, name);
}

double zxsRound(double v) { return std::round(v); }
