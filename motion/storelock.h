// One of the engine's mutexes held for a scope. A context whose mutexes were
// never made (a failed open being released) runs the scope unguarded.
#pragma once
#include "enginecontext.h"

class StoreLock {
 public:
  StoreLock(EngineContext* ctx, EngineMutex which) : sem_(ctx->mutexes[which]) {
    held_ = sem_ != 0 && semTake(sem_, QN_WAIT_FOREVER) == 0;
  }
  ~StoreLock() {
    if (held_) semGive(sem_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  SEM_ID sem_;
  bool held_;
};
