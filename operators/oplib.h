// The operator library's shared state and the helpers its components share.
#pragma once

#include <atomic>
#include <cstdint>

#include "opbridge.h"
#include "qnlstlib.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"
#include "vmotion.h"

struct OpImage;

namespace opb {

constexpr uint32_t kModule = 0x1480000;  // log module code
constexpr uint32_t kErrnoModule = 0x148;

// Functions of the engine, the requester library and the host, found by name
// at run time. Each is called through a pointer of the very type its own
// declaration has: a call through any other type is undefined, however alike
// the arguments look.
using VmAllocAudioFn = decltype(&vmAllocAudio);
using VmFreeAudioFn = decltype(&vmFreeAudio);
using VmGetAudioInfoFn = decltype(&vmGetAudioInfo);
using VmIsNTSCFn = decltype(&vmIsNTSC);
using VmFreeRawRenderBufferFn = decltype(&vmFreeRawRenderBuffer);
using VmOpenFn = decltype(&vmOpen);
using VmFramesPerSecondFn = decltype(&vmGetFramesPerSecond);
using VmRenderHookFn = decltype(&vmOpInitRender);
using VmPixelAspectFn = decltype(&vmGetPixelAspect);
// Those of the requester library, the effect library and the GUI toolkit, as
// their headers declare them (vreqAdjustAreaDims, vreqChangeOpGuiGadget,
// fxRandom, vgGetVisibleAreaMonitor): this library builds against none of
// them, and the loader's tests pin these to the declarations.
using VreqAdjustAreaDimsFn = void (*)(OpGadgetRecord* gadget);
using VreqChangeOpGuiGadgetFn = int32_t (*)(uint32_t index, int32_t value);
using FxRandomFn = int32_t (*)(int32_t range);
using VisibleAreaFn = int (*)(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1, int monitor);
using SlotLookupFn = int32_t (*)(void);
using PixelAspectFn = int32_t (*)(void);

// All state of the library: one record for the process, kept in the storage
// that the common operator library hands out (opcGetOpBridgeBase).
struct OperatorLibraryRecord {
  int32_t taskId[OP_SLOTS];  // -1: no task (never started, or killed after a time-out)
  MSG_Q_ID queue[OP_SLOTS];
  uint32_t scratch[OP_SLOTS];
  uint32_t elapsedTicks[OP_SLOTS];
  int32_t abortInhibit;
  OperatorRecord* currentOp[OP_SLOTS];
  HostCallbackTable callbacks[OP_SLOTS];
  HostCallbackTable* table[OP_SLOTS];
  uint32_t mainHandle[OP_SLOTS];
  uint64_t scratch64[OP_SLOTS];
  SEM_ID mutexA;
  SEM_ID infoMutex;
  SEM_ID loadMutex;
  int32_t opNumInLoad;
  int16_t projectWidth[OP_SLOTS], projectHeight[OP_SLOTS], projectX[OP_SLOTS], projectY[OP_SLOTS],
      projectExtra1[OP_SLOTS], projectExtra2[OP_SLOTS];
  int32_t projectFlags[OP_SLOTS];
  int32_t previewSet;
  uint16_t previewWidth, previewSecond, previewX, previewY, previewFifth, previewSixth;
  int16_t previewNumerator, previewDenominator;
  uint16_t visibleX0, visibleY0, visibleX1, visibleY1;
  VmAllocAudioFn vmAllocAudio;
  VmFreeAudioFn vmFreeAudio;
  VmGetAudioInfoFn vmGetAudioInfo;
  VmIsNTSCFn vmIsNTSC;
  VreqAdjustAreaDimsFn vreqAdjustAreaDims;
  FxRandomFn fxRandom;
  VreqChangeOpGuiGadgetFn vreqChangeOpGuiGadget;
  VmFreeRawRenderBufferFn vmFreeRawRenderBuffer;
  uint32_t previewScaleWarnings;
  void* renderCallback;
  int32_t previewSwitch, fieldSwitch, lastPreviewBit;
  NodeList openedLibraries;
  char* settingsNameBuffer;
  uint32_t settingsNameSize;
  void* extInfoCallback;
  int32_t progressiveMode;
  int32_t oddPositionTaken[OP_SLOTS];
  uint32_t savedPosition[OP_SLOTS];
  int32_t foreignCallerWarned;
  int32_t startScratch;
  uint32_t warnTicks, giveUpTicks;
  int32_t yuvCheck, syncCheck;
  OpImage* leftView[OP_SLOTS];
  OpImage* keptInput[2][OP_SLOTS];
  OperatorMessage* currentMsg[OP_SLOTS];
  SlotLookupFn slotLookup;
  PixelAspectFn pixelAspect;
  int32_t startCount;
  OperatorRecord* gadgetCommandOp;
};

// The task message on a worker queue (20 bytes on the 32-bit system: kind,
// record, message, reply queue, slot) and the worker's 12-byte reply. Both go
// through the kernel's queues by value; here they carry native pointers.
struct CommandHandOff;
struct OperatorTaskMessage {
  uint32_t kind;  // 1 execute, 2 exit
  OperatorRecord* op;
  OperatorMessage* msg;
  MSG_Q_ID replyQueue;
  uint32_t slot;
  CommandHandOff* handOff;  // execute: shared by the sender and the worker
};
struct OperatorTaskReply {
  int32_t result;
  uint32_t error;
  uint32_t unused;
};

constexpr uint32_t kTaskExecute = 1;
constexpr uint32_t kTaskExit = 2;

// The record, or null (logged) when the common library has none.
OperatorLibraryRecord* libraryRecord(int line, const char* file);

// Words that the sender and the operator's own calls touch from two threads
// at once (the sender counts waiting ticks, the operator's abort checks reset
// them): always accessed atomically.
inline std::atomic_ref<uint32_t> elapsedTicks(OperatorLibraryRecord* rec, uint32_t slot) {
  return std::atomic_ref<uint32_t>(rec->elapsedTicks[slot]);
}
inline std::atomic_ref<int32_t> abortInhibit(OperatorLibraryRecord* rec) {
  return std::atomic_ref<int32_t>(rec->abortInhibit);
}
// Other words that senders on different slots, or a sender and the workers,
// write and read at the same time (the library-wide time-outs and checks, a
// slot's task id, an operator's state flags and command counters): accessed
// through this, atomically, wherever more than one thread may meet them.
template <typename T>
inline std::atomic_ref<T> shared(T& word) {
  return std::atomic_ref<T>(word);
}

// The caller's slot: the worker whose task id is the caller's; 0 for any other
// thread (the first such call is logged).
uint32_t callerSlot();

// The worker loop of one slot (task entry; argument 1 is the slot).
int workerLoop(uintptr_t slot, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t);

// Size in bytes of a gadget record of the given type; 0 for an unknown type.
size_t gadgetRecordSize(uint16_t type);

// The private copy of an operator's list (flag 0x100000).
OperatorInfoTagList* copyPrivateList(const OperatorInfoTagList* list);
void freePrivateList(OperatorInfoTagList* list);
void copyPrivateValuesBack(OperatorRecord* op);

// Setting i (0..4) of an operator: from its private list when it has one.
OpGadgetRecord* settingRecord(OperatorRecord* op, int i);
// The extended settings block (tag OP_TAG_EXT_PREFS), private list first; null when none.
OpExtPrefs* extendedBlock(OperatorRecord* op);

// Gives back whatever a start command adapted of the operator's settings, on
// every slot, before the operator goes away.
void giveBackSettingsOf(OperatorRecord* op);

// Host functions bound by name at every use.
void* findHostFunction(const char* name);

}  // namespace opb
