// Message receive, output-queue redirection, requester registrations,
// pointer, virtual pointer and clipboard.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "guistate.h"
#include "logger.h"
#include "qnvelmmsgq.h"

using namespace qngui;

namespace qngui {

MSG_Q_ID commandQueue() { return msgQCommandGet(); }

int sendMessage(MSG_Q_ID queue, const GuiMessage& message) {
  if (queue == 0) return failErr(kErrNoQueue);
  return msgQSend(queue, &message, GUI_MESSAGE_SIZE, QN_NO_WAIT, QN_MSG_PRI_NORMAL);
}

GuiMessage gadgetMessage(VgHandle gadget, long value, uint16_t subCode) {
  GuiMessage m{};
  m.type = GUI_MSG_GADGET;
  m.u.gadget.id = gadget;
  m.u.gadget.subCode = subCode;
  m.u.gadget.value = static_cast<int32_t>(value);
  return m;
}

static MSG_Q_ID currentOutput() {
  State& s = state();
  if (s.outputQueue == 0) s.outputQueue = commandQueue();
  return s.outputQueue;
}

}  // namespace qngui

namespace {

constexpr int kExhaustedLimit = 20;

// One receive with the driver's rules: the hook and the script run while the
// queue is empty; a receive without time-out that finds nothing more to play,
// and one of the test's thread whose time-out passed so, ends the test's loop
// with a window-closed message.
int receiveFrom(MSG_Q_ID queue, void* buffer, int timeoutTicks) {
  State& s = state();
  if (!buffer) return failErr(kErrBadHandle);
  if (queue == 0) return failErr(kErrNoQueue);
  for (int round = 0;; ++round) {
    if (msgQNumMsgs(queue) > 0) {
      int n;
      {
        AllReleased released;
        n = msgQReceive(queue, buffer, GUI_MESSAGE_SIZE, QN_NO_WAIT);
      }
      if (n >= 0) {
        s.exhaustedReceives = 0;
        return n;
      }
      if (msgQNumMsgs(queue) < 0) return -1;  // the queue was deleted
      continue;
    }
    if (msgQNumMsgs(queue) < 0) return -1;
    if (s.receiveHook && round < 10000) {
      auto hook = s.receiveHook;
      hook(queue);
      if (msgQNumMsgs(queue) > 0) continue;
    }
    if (playNextStep(queue)) continue;
    if (timeoutTicks >= 0) {
      int n;
      {
        AllReleased released;
        n = msgQReceive(queue, buffer, GUI_MESSAGE_SIZE, timeoutTicks);
      }
      if (n >= 0) s.exhaustedReceives = 0;
      // A loop of the test's own thread that waits with a time-out (the text
      // requester polls so) when the script has ended has run out of input as
      // much as one without: it gets the window-closed message below. A poll,
      // a task's receive on its own queue, and a wait of a test that scripted
      // nothing (it waits for the time-out itself) keep their time-out.
      const bool ended = s.script.empty() && s.stepsPlayed > 0;
      if (n >= 0 || timeoutTicks == 0 || !onDriverThread() || !ended || msgQNumMsgs(queue) != 0) return n;
    } else {
      // Nothing scripted is left: give other tasks a short while to post.
      int waitMs = s.emptyWaitMs;
      int n = -1;
      {
        AllReleased released;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < until) {
          n = msgQReceive(queue, buffer, GUI_MESSAGE_SIZE, QN_NO_WAIT);
          if (n >= 0) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (n >= 0) {
        s.exhaustedReceives = 0;
        return n;
      }
    }
    bool playable = !s.script.empty() && (s.script.front().target == 0 || s.script.front().target == queue);
    if (playable || msgQNumMsgs(queue) > 0) continue;
    if (++s.exhaustedReceives > kExhaustedLimit) return failErr(kErrScriptEnded);
    if (s.exhaustedReceives == 1) {
      s.failures.push_back("the script ran out while a receive waited for input");
      loggerMessage(4, __LINE__, "src\\vgdriver", kModule << 16, " ");
    }
    GuiMessage closed{};
    closed.type = GUI_MSG_WINDOW_CLOSED;
    std::memcpy(buffer, &closed, GUI_MESSAGE_SIZE);
    return GUI_MESSAGE_SIZE;
  }
}

}  // namespace

int vgMsgQReceive(void* buffer, int timeoutTicks) {
  VG_CALL(-1, buffer, timeoutTicks);
  return receiveFrom(currentOutput(), buffer, timeoutTicks);
}

int vgMsgQReceive2(void* buffer, int timeoutTicks, MSG_Q_ID queue) {
  VG_CALL(-1, buffer, timeoutTicks, queue);
  return receiveFrom(queue, buffer, timeoutTicks);
}

MSG_Q_ID vgSwapOutputMsgQ(MSG_Q_ID queue) {
  VG_CALL(0, queue);
  State& s = state();
  if (queue == 0) {
    errno = kErrNoQueue;
    return 0;
  }
  MSG_Q_ID old = currentOutput();
  s.savedQueues.push_back(old);
  s.outputQueue = queue;
  return old;
}

int vgSwapBackOutputMsgQ(MSG_Q_ID queue) {
  VG_CALL(-1, queue);
  State& s = state();
  if (queue == 0) return failErr(kErrNoQueue);
  // The queue returned by a swap comes back into force, and with it the queues
  // saved before it; a queue saved by a later swap above it is dropped.
  for (size_t i = s.savedQueues.size(); i-- > 0;) {
    if (s.savedQueues[i] == queue) {
      s.savedQueues.resize(i);
      s.outputQueue = queue;
      return 0;
    }
  }
  s.outputQueue = queue;
  return 0;
}

MSG_Q_ID vgGetOutputMsgQ(void) {
  VG_CALL(0);
  return currentOutput();
}

int vgSendtoOldMsgQ(const void* message) {
  VG_CALL(-1, message);
  State& s = state();
  if (!message) return failErr(kErrBadHandle);
  MSG_Q_ID current = currentOutput();
  // The queue in force before the top one. A requester that opened on the
  // queue already in force would get its own message back for ever, so equal
  // queues are passed over.
  for (size_t i = s.savedQueues.size(); i-- > 0;) {
    if (s.savedQueues[i] != current) {
      GuiMessage m;
      std::memcpy(&m, message, GUI_MESSAGE_SIZE);
      return sendMessage(s.savedQueues[i], m) == 0 ? 0 : -1;
    }
  }
  return failErr(kErrNoQueue);
}

int vgSetActualRequesterOk(VgHandle gadget) {
  VG_CALL(-1, gadget);
  state().words.okGadget = gadget;
  return 0;
}

int vgSetActualRequesterCancel(VgHandle gadget) {
  VG_CALL(-1, gadget);
  state().words.cancelGadget = gadget;
  return 0;
}

int vgSetActualRequesterYesNo(VgHandle yes, VgHandle no) {
  VG_CALL(-1, yes, no);
  state().words.yesGadget = yes;
  state().words.noGadget = no;
  return 0;
}

int vgSetRightMouseCancel(int on) {
  VG_CALL(-1, on);
  state().words.rightMouseCancel = on;
  return 0;
}

int vgWindowsSetRedCrossExitAllowed(int allowed) {
  VG_CALL(-1, allowed);
  state().words.redCrossExitAllowed = allowed;
  return 0;
}

int vgGesturesOff(void) {
  VG_CALL(-1);
  state().words.gesturesOffCount++;
  return 0;
}

int vgGesturesOn(void) {
  VG_CALL(-1);
  state().words.gesturesOffCount--;
  return 0;
}

int vgKeyboardReqOpen(VgHandle root, VgHandle okGadget, VgHandle cancelGadget) {
  VG_CALL(-1, root, okGadget, cancelGadget);
  auto& w = state().words;
  w.keyboardReqOpen = 1;
  w.keyboardReqRoot = root;
  w.keyboardReqOk = okGadget;
  w.keyboardReqCancel = cancelGadget;
  return 0;
}

int vgKeyboardReqClose(void) {
  VG_CALL(-1);
  auto& w = state().words;
  w.keyboardReqOpen = 0;
  w.keyboardReqRoot = w.keyboardReqOk = w.keyboardReqCancel = 0;
  return 0;
}

int vgSetExtendedCharInput(int on) {
  VG_CALL(-1, on);
  state().words.extendedCharInput = on;
  return 0;
}

int vgMappingReqOpen(VgHandle root) {
  VG_CALL(-1, root);
  state().words.mappingReqOpen = 1;
  state().words.mappingReqRoot = root;
  return 0;
}

int vgMappingReqClosed(void) {
  VG_CALL(-1);
  state().words.mappingReqOpen = 0;
  state().words.mappingReqRoot = 0;
  return 0;
}

int vgShuttleNavReqOpen(VgHandle root) {
  VG_CALL(-1, root);
  state().words.shuttleNavReqOpen = 1;
  state().words.shuttleNavReqRoot = root;
  return 0;
}

int vgShuttleNavReqClosed(void) {
  VG_CALL(-1);
  state().words.shuttleNavReqOpen = 0;
  state().words.shuttleNavReqRoot = 0;
  return 0;
}

int vgChangeShuttleMapping(int mode) {
  VG_CALL(-1, mode);
  state().words.shuttleMapping = mode;
  return 0;
}

int vgChangeShuttleNav(int choice) {
  VG_CALL(-1, choice);
  state().words.shuttleNav = choice;
  return 0;
}

// ---- pointer ----

int vgGetPointerPos(int16_t* x, int16_t* y) {
  VG_CALL(-1, x, y);
  if (x) *x = state().words.pointerX;
  if (y) *y = state().words.pointerY;
  return 0;
}

static void placePointer(int x, int y) {
  State& s = state();
  s.words.pointerX = static_cast<int16_t>(std::clamp(x, 0, std::max(0, s.metrics.screenWidth - 1)));
  s.words.pointerY = static_cast<int16_t>(std::clamp(y, 0, std::max(0, s.metrics.screenHeight - 1)));
}

int vgMovePointer(int x, int y) {
  VG_CALL(-1, x, y);
  placePointer(x, y);
  return 0;
}

int vgRelMovePointer(int dx, int dy) {
  VG_CALL(-1, dx, dy);
  placePointer(state().words.pointerX + dx, state().words.pointerY + dy);
  return 0;
}

int vgBusyPointer(void) {
  VG_CALL(-1);
  state().words.busyCount++;
  state().words.busy = 1;
  return 0;
}

int vgStandardPointer(void) {
  VG_CALL(-1);
  state().words.standardCount++;
  state().words.busyCount = 0;
  state().words.busy = 0;
  return 0;
}

int vgSetPointerAttrs(uint32_t tag, ...) {
  std::vector<intptr_t> words;
  va_list args;
  va_start(args, tag);
  // 64 pairs at most: no caller sets that many, and a list without its end
  // tag stops somewhere.
  for (int pairs = 0; tag != 0 && pairs < 64; ++pairs) {
    intptr_t value = tag == 7 ? reinterpret_cast<intptr_t>(va_arg(args, void*)) : va_arg(args, int);
    words.push_back(static_cast<intptr_t>(tag));
    words.push_back(value);
    tag = va_arg(args, unsigned);
  }
  va_end(args);
  CallLock lock;
  if (recordCall(__func__, words)) return -1;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    state().words.pointerAttrs[static_cast<uint32_t>(words[i])] = static_cast<uintptr_t>(words[i + 1]);
  }
  return 0;
}

int vgSetPointerRangePlus(int on, int monitor) {
  VG_CALL(-1, on, monitor);
  state().words.pointerRangeOn = on;
  state().words.pointerRangeMonitor = monitor;
  return 0;
}

int vgSetNewMousePointer(int kind, int shape) {
  VG_CALL(-1, kind, shape);
  state().words.pointerKind = kind;
  state().words.pointerShape = shape;
  return 0;
}

int vgPointerBeep(void) {
  VG_CALL(-1);
  state().words.beeps++;
  return 0;
}

int vgVirtualPointerOn(int flags) {
  VG_CALL(-1, flags);
  state().words.virtualPointer = 1;
  return 0;
}

int vgVirtualPointerOff(int flags) {
  VG_CALL(-1, flags);
  state().words.virtualPointer = 0;
  return 0;
}

int vgMoveVirtualPointer(int x, int y) {
  VG_CALL(-1, x, y);
  State& s = state();
  // The virtual pointer is not held to the screen: sizing modes read its
  // coordinates as a width and a height.
  s.words.pointerX = static_cast<int16_t>(x);
  s.words.pointerY = static_cast<int16_t>(y);
  if (!s.words.virtualPointer) return 0;
  GuiMessage m{};
  m.type = GUI_MSG_POINTER_MOVE;
  m.u.pointer.x = static_cast<int16_t>(x);
  m.u.pointer.y = static_cast<int16_t>(y);
  return sendMessage(currentOutput(), m) == 0 ? 0 : -1;
}

// ---- clipboard ----

int vgSetClipboardText(const XCHAR* text) {
  VG_CALL(-1, text);
  // The caller's own copy: no clipboard-changed message goes back to it.
  state().clipboard = wideString(text);
  return 0;
}

int vgGetClipboardTextLength(void) {
  VG_CALL(-1);
  return static_cast<int>(state().clipboard.size());
}

int vgGetClipboardText(XCHAR* buffer, int maxLength) {
  VG_CALL(-1, buffer, maxLength);
  if (!buffer || maxLength < 0) return failErr(kErrBadHandle);
  const std::u16string& text = state().clipboard;
  size_t n = std::min(text.size(), static_cast<size_t>(maxLength));
  std::memcpy(buffer, text.data(), n * sizeof(XCHAR));
  buffer[n] = 0;
  return static_cast<int>(n);
}
