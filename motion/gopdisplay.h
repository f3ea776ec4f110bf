// The GOP display's hardware path: "vmDisplay1" and "vmDisplay2".
#pragma once
#include <atomic>

#include "enginecontext.h"

// Asks both display tasks to end and waits for them; then their queues and
// field buffers go. 0, also when the display does not run; -1 with errno
// when a task still runs, and everything stays for a later exit or the close.
int endHardwareDisplay(EngineContext* ctx);

// Points where "vmDisplay1" calls the hook when one is set: before it
// announces itself, and between the test of a directory index and the read
// of its entry. Only tests set it, to hold the task there.
enum DisplayLoaderPoint { LOADER_STARTING, LOADER_READING_ENTRY };
using DisplayLoaderHook = void (*)(EngineContext* ctx, DisplayLoaderPoint point);
extern std::atomic<DisplayLoaderHook> displayLoaderHook;
