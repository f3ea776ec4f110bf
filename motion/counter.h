// The counter task "vmCounter": the running position the host shows while
// material plays or records, the mark flags, and the forwarded output levels.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t COUNTER_TASK_BIT = 0x800;
constexpr uint32_t COUNTER_FORWARD_LEVELS = 0x1;  // CounterRecord flags

// Report flags: the caller's own in the low 16 bits, the mark bits, and the
// two caller bits that change what a report does.
constexpr uint32_t COUNTER_AT_MARK_IN = 0x1;
constexpr uint32_t COUNTER_AT_MARK_OUT = 0x2;
constexpr uint32_t COUNTER_NO_CALLBACK = 1u << 24;
constexpr uint32_t COUNTER_NO_MARKS = 1u << 25;

// The starter's handle on a running counter. Positions count fields (two a
// frame); -1 means none yet. The task ends when any message reaches its queue.
struct CounterRecord {
  TASK_ID task;
  MSG_Q_ID queue;
  int32_t position;
  int32_t secondPosition;
  uint64_t startMicros;
  uint32_t flags;
  // Set when the starter gave up waiting for the task to start: the task then
  // deletes the queue and frees the record itself once it has ended.
  uint32_t abandoned;
};

// A mark the play parts append; the counter frees it once its out frame has
// been reported. Allocated with malloc.
struct CounterMark {
  Node link;
  uint32_t inFrame;
  uint32_t outFrame;
};

using CounterCallback = void (*)(int32_t frame, uint32_t flags, uint32_t reserved);

CounterRecord* startCounter(EngineContext* ctx, uint32_t flags);
void setCounterPosition(EngineContext* ctx, CounterRecord* record, int32_t frame, int32_t secondFrame);
// Ends the task, waits for its bit to clear and releases the record.
void endCounter(EngineContext* ctx, CounterRecord* record);
int32_t reportCounter(EngineContext* ctx, int32_t last, int32_t position, uint32_t flags);
// Appends a mark {in, out} under the counter mutex; -1 when the heap is exhausted.
int appendCounterMark(EngineContext* ctx, uint32_t inFrame, uint32_t outFrame);
PLAYBACK_HANDLE counterPlaybackDevice(const EngineContext* ctx);
