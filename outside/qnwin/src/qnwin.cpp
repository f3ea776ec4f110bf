// The window access stand-in: any owner window serves the dialogs.
#include <atomic>

#include "qnwin.h"
#include "qnwin_test.h"

namespace {
// Stands for the host's main window: a distinct address nothing dereferences.
char hostMainWindow;
std::atomic<void*> window{&hostMainWindow};
std::atomic<int> calls{0};
}  // namespace

void* qnwinGetHWnd(void) {
  ++calls;
  return window.load();
}

void qnwinTestSetHWnd(void* w) { window.store(w); }

int qnwinTestCalls() { return calls.load(); }
