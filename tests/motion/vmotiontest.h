// A context made and released around one test, as the engine's open and close would.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "enginecontext.h"
#include "enginetasks.h"
#include "qnvelmgui.h"
#include "waituntil.h"

class EngineFixture {
 public:
  explicit EngineFixture(const char* home, uint32_t openFlags = 0) : ctx_(newEngineContext(openFlags)) {
    if (ctx_ != nullptr) buildEnginePaths(ctx_, home);
  }
  ~EngineFixture() {
    if (ctx_ != nullptr) {
      // What a test started may still be ending: nothing goes before it has.
      EXPECT_TRUE(qntest::waitUntil([this] { return liveEngineTasks(ctx_) == 0; }));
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

// What a command (an outside reader such as ffprobe or Python) writes to its
// standard output.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
