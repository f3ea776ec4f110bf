// The form of every hardware substitute: one error line with the family's source
// name and module code, then the fixed answer, whatever the arguments.
#pragma once
#include <cstdint>

#include "logger.h"
#include "zxstublib.h"

#define QN_SUBSTITUTE_FAMILY(source, module)                                      \
  namespace {                                                                     \
  const char kSubstituteSource[] = source;                                        \
  constexpr uint32_t kSubstituteModule = module;                                  \
  void substituteCalled(int line) {                                               \
    loggerMessage(3, line, kSubstituteSource, kSubstituteModule, " ");            \
  }                                                                               \
  }

// The line logged is the substitute's own line.
#define QN_SUBSTITUTE(type, name, value) \
  type name(...) {                       \
    substituteCalled(__LINE__);          \
    return value;                        \
  }
#define QN_SUBSTITUTE_VOID(name) \
  void name(...) { substituteCalled(__LINE__); }
