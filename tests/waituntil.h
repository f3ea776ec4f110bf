// Waiting in tests for what other tasks do. A loaded machine (a sanitizer
// build, a busy CI host) runs the tasks many times slower than a quiet one,
// so waits are bounded by wall time, generously, and end as soon as the
// condition holds: a fixed count of sleeps is too short there and a fixed
// sleep either too short or a waste.
#pragma once

#include <chrono>
#include <thread>

namespace qntest {

constexpr std::chrono::seconds kPatience{30};

// True once holds() is true; false when it still is not after bound.
template <class Condition>
bool waitUntil(Condition holds, std::chrono::milliseconds bound = kPatience) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= end) return holds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace qntest
