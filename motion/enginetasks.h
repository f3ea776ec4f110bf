// The engine's tasks: their table, the running-task bits, the waits built on
// them and the stops that the host calls.
#pragma once
#include <cstdint>

#include "enginecontext.h"
#include "qntask.h"

enum EngineTaskKind {
  TASK_PLAY_AUDIO_OUT,  // "vmPlayAO"
  TASK_PLAY_AUDIO,      // "vmPlayA"
  TASK_RECORD_AUDIO,    // "vmRecordA"
  TASK_SCRUB,           // "vmScrub"
  TASK_COUNTER,         // "vmCounter"
  TASK_DISPLAY_LOADER,  // "vmDisplay1"
  TASK_DISPLAY_DECODER, // "vmDisplay2"
  TASK_DVD_AUDIO,       // "vmDVD"
  TASK_RECORD_FIREWIRE, // "vmRecordFW"
  TASK_MULTICAM_COMPOSITOR,  // "vmPlayGUIM"
  TASK_MULTICAM_FEEDER,      // "vmPlayM"
  TASK_FRAME_PRESENTER,      // "vmPlayGUI6"
  TASK_FRAME_FEEDER,         // "vmPlay6"
  TASK_PREVIEW,              // "vmPreview"
  TASK_RENDER,               // "vmRender"
  ENGINE_TASK_COUNT
};

struct EngineTaskInfo {
  const char* name;
  int priority;
  int stackSize;
  uint32_t bit;         // 0: the task holds no bit
  bool starterWaits;    // the starter waits for the bit right after the spawn
};
extern const EngineTaskInfo kEngineTasks[ENGINE_TASK_COUNT];

constexpr int ENGINE_TASK_OPTIONS = 8;
// Every task but the counter, the DVD audio feeder, the FireWire recorder
// and the audio output: what the stops and the close wait for.
constexpr uint32_t DEFAULT_WAIT_MASK = 0x86EF;
constexpr uint32_t AUDIO_TASK_BITS = 0x60;  // "vmPlayA" and "vmRecordA"
constexpr uint32_t RECORD_FIREWIRE_BIT = 0x80000;
// 180 delays of 2 ticks: 360 ticks in all.
constexpr int TASK_WAIT_DELAYS = 180;
constexpr int TASK_WAIT_DELAY_TICKS = 2;

// Stop messages and their sizes.
constexpr uint32_t STOP_MESSAGE_BYTES = 32;
constexpr uint32_t RECORD_STOP_MESSAGE_BYTES = 24;
constexpr uint32_t STOP_COMMAND = 1;
constexpr uint32_t RECORD_STOP_COMMAND = 201;
constexpr uint32_t PAUSE_COMMAND = 11;
constexpr int STOP_SEND_TICKS = 50;

// Spawns a task of the table with its name, priority, options and stack;
// the starters that wait do so here. QN_TASK_ERROR when the spawn fails.
TASK_ID spawnEngineTask(EngineContext* ctx, EngineTaskKind kind, TaskEntry entry, uintptr_t a1 = 0,
                        uintptr_t a2 = 0, uintptr_t a3 = 0, uintptr_t a4 = 0, uintptr_t a5 = 0);
// The same without the starter's wait, for starters that wait in their own way.
// Every task is recorded among the engine's spawned tasks from its spawn on;
// QN_TASK_ERROR also when the engine has as many tasks running as it records.
TASK_ID startEngineTask(EngineContext* ctx, EngineTaskKind kind, TaskEntry entry, uintptr_t a1 = 0,
                        uintptr_t a2 = 0, uintptr_t a3 = 0, uintptr_t a4 = 0, uintptr_t a5 = 0);
// The engine's spawned tasks the kernel may still run.
uint32_t liveEngineTasks(EngineContext* ctx);
// 0 once every task of ids has ended (0 entries stand for none), or -1 after
// 360 ticks with one error line per task still running. A deleted task has
// ended once the kernel has stopped it.
int waitTasksEnded(const TASK_ID* ids, uint32_t count);
// The same for every task the engine spawned: nothing of the engine may be
// freed before this has succeeded.
int waitEngineTasksEnded(EngineContext* ctx);

// A task's first and last statements: only atomic changes of its own bit.
void markTaskStarted(EngineContext* ctx, uint32_t bit);
void markTaskEnded(EngineContext* ctx, uint32_t bit);
uint32_t runningTaskBits(const EngineContext* ctx);

// 0, or -1 after 360 ticks with one error line per bit 0-18 still set.
int waitTasksStopped(EngineContext* ctx, uint32_t mask);  // mask 0: DEFAULT_WAIT_MASK
int waitTaskStarted(EngineContext* ctx, uint32_t mask);
// For a starter that needs what the task it spawned makes at its start (its
// queues): true once made() holds, false once the task has ended without.
// A spawned task runs sooner or later however loaded the machine is, so
// this waits for the task rather than for a count of ticks, after which
// the starter would carry on as if the task had never come.
template <class Made>
bool awaitSpawnedTask(TASK_ID task, Made made) {
  while (!made()) {
    if (taskName(task) == nullptr) return made();
    taskDelay(2);
  }
  return true;
}

int stopAudioTask(EngineContext* ctx);
int stopEngineTasks(EngineContext* ctx, uint32_t stopFlags);
