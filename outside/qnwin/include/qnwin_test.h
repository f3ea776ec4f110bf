// Test control of the window access stand-in.
#pragma once
#include "qnapi.h"

// The window qnwinGetHWnd answers (null: the host has no main window). Until a
// test sets one it answers a fixed window of its own.
QN_EXPORT void qnwinTestSetHWnd(void* window);
QN_EXPORT int qnwinTestCalls();
