// The multiplexers' file functions: the host's table, or stdio.
#pragma once
#include "qndvdvideo.h"

// The stdio table of each layout (user word 0, version 1).
DvdIoCallbacks dvdStdioCallbacks();
DvdIoCallbacksEx dvdStdioCallbacksEx();
// The host's table when given, else the stdio one built into scratch.
const DvdIoCallbacks* dvdIoOrDefault(const DvdIoCallbacks* given, DvdIoCallbacks* scratch);
const DvdIoCallbacksEx* dvdIoOrDefaultEx(const DvdIoCallbacksEx* given, DvdIoCallbacksEx* scratch);
