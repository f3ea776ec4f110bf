// Microsecond clocks of the engine.
#include "engineclock.h"

#include <chrono>
#include <thread>

#include "logger.h"
#include "zxsupportlib.h"

namespace {
const char kSrc[] = "src\\vmclock";
}

uint64_t vmReadMicros(void) {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

void readMicrosTo(uint64_t* out) { *out = vmReadMicros(); }

uint64_t clockStepBack() {
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return 1;
}

uint64_t elapsedMicros(uint64_t start, uint64_t end) { return end < start ? clockStepBack() : end - start; }

void sleepHalfFrame(const EngineContext* ctx) {
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  std::this_thread::sleep_for(std::chrono::milliseconds((1000 / fps) >> 1));
}

void startPlayClock(EngineContext* ctx) {
  ctx->playClockStart = vmReadMicros();
  ctx->playClockLast = 0;
}

uint32_t playClockFrames(EngineContext* ctx) {
  const uint64_t elapsed = elapsedMicros(ctx->playClockStart, vmReadMicros());
  ctx->playClockLast = static_cast<uint32_t>(static_cast<double>(elapsed) * ctx->exactFramesPerSecond / 1000000.0);
  return ctx->playClockLast;
}

void playClockFields(EngineContext* ctx) {
  const uint64_t elapsed = elapsedMicros(ctx->playClockStart, vmReadMicros());
  ctx->playClockLast =
      static_cast<uint32_t>(static_cast<double>(elapsed) * ctx->exactFramesPerSecond / 1000000.0) * 2;
}
