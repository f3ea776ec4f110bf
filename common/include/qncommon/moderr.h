// Module-coded error numbers: errno = (module << 16) | number.
#pragma once
#include <cerrno>
#include <cstdint>

namespace qn {

constexpr int moduleError(uint32_t module, uint32_t number) {
  return static_cast<int>((module << 16) | (number & 0xFFFFu));
}

// Sets errno to the module-coded value and returns -1, the system's failure word.
inline int failWith(uint32_t module, uint32_t number) {
  errno = moduleError(module, number);
  return -1;
}

// The same for functions that fail with a null pointer.
template <typename T>
T* failNull(uint32_t module, uint32_t number) {
  errno = moduleError(module, number);
  return nullptr;
}

}  // namespace qn
