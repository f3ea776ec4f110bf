// A task of the engine that the scheduler runs late: its start is held
// until the test lets it go (or the scope ends, also on a failed assertion).
#pragma once
#include <cstdint>

#include "qntask.h"
#include "qntask_test.h"
#include "waituntil.h"

class HeldStart {
 public:
  explicit HeldStart(const char* name) : name_(name), since_(tickGet()) { qntaskHoldStarts(name_, 1); }
  ~HeldStart() { release(); }
  HeldStart(const HeldStart&) = delete;
  HeldStart& operator=(const HeldStart&) = delete;

  // True once a task of the name waits at its start and the kernel's clock
  // has run on by ticks since the hold began.
  bool heldFor(uint32_t ticks) {
    return qntest::waitUntil([&] { return qntaskHoldStarts(name_, 1) == 1 && tickGet() - since_ > ticks; });
  }
  void release() { qntaskHoldStarts(name_, 0); }

 private:
  const char* name_;
  uint32_t since_;
};
