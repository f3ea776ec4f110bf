// A context made and released around one test, as the engine's open and close would.
#pragma once
#include <cstdint>

#include "enginecontext.h"
#include "qnvelmgui.h"

class EngineFixture {
 public:
  explicit EngineFixture(const char* home, uint32_t openFlags = 0) : ctx_(newEngineContext(openFlags)) {
    if (ctx_ != nullptr) buildEnginePaths(ctx_, home);
  }
  ~EngineFixture() {
    if (ctx_ != nullptr) {
      deleteEngineMutexes(ctx_);
      releaseEngineContext(ctx_);
    }
  }
  EngineFixture(const EngineFixture&) = delete;
  EngineFixture& operator=(const EngineFixture&) = delete;
  EngineContext* get() const { return ctx_; }
  EngineContext* operator->() const { return ctx_; }

 private:
  EngineContext* ctx_;
};
