// The editor's receive of GUI messages from the toolkit's output queue.
#include "guiinput.h"

#include "editorstate.h"
#include "logger.h"
#include "records.h"

LastPress lastPress = {};

namespace {

constexpr const char* kSource = "src\\guiinput";
constexpr uint16_t kLeftPress = 1;
constexpr uint16_t kLeftRelease = 0x81;

void systemTimeOfDay(timeval* now) { gettimeofday(now, nullptr); }

// Time is measured from the previous press, as lastPress is rewritten on each one: from 10 s
// 900000 to 11 s 100000 it is 1000000 - 900000 + 100000 = 200000, under the limit. The first
// repeat sets doubleClick, the next one adds tripleClick, and a late or moved press clears both.
void countLeftPress(const GuiMessage& m) {
  timeval now{};
  guiTimeOfDay(&now);
  const int64_t elapsed =
      (int64_t(now.tv_sec) - lastPress.seconds) * 1000000 - lastPress.microseconds + int64_t(now.tv_usec);
  if (elapsed < MULTI_CLICK_MICROSECONDS && m.u.button.x == lastPress.x && m.u.button.y == lastPress.y) {
    if (doubleClick == 1)
      tripleClick = 1;
    else
      doubleClick = 1;
  } else {
    doubleClick = 0;
    tripleClick = 0;
  }
  lastPress = {int64_t(now.tv_sec), int64_t(now.tv_usec), m.u.button.x, m.u.button.y};
}

}  // namespace

TimeOfDay guiTimeOfDay = systemTimeOfDay;

// The point is kept, so a press at the old point soon after this call still counts as a repeat.
void resetLastPress() {
  timeval now{};
  guiTimeOfDay(&now);
  lastPress.seconds = now.tv_sec;
  lastPress.microseconds = now.tv_usec;
}

void trackModifierKeys(GuiMessage message) {
  if (message.u.key.code != 0) return;
  const uint16_t q = message.u.key.qualifiers;
  if (q & QUAL_KEY_UP) {
    shiftKeyHeld = 0;
    ctrlKeyHeld = 0;
    return;
  }
  // Without the key-up bit a flag is set but not cleared, so Shift followed by Ctrl leaves both at
  // 1.
  if (q & QUAL_SHIFT) shiftKeyHeld = 1;
  if (q & QUAL_CTRL) ctrlKeyHeld = 1;
}

int32_t receiveGuiMessage(GuiMessage* message) {
  if (!message) return -1;
  for (;;) {
    const int n = vgMsgQReceive(message, -1);
    if (n != GUI_MESSAGE_SIZE) {
      // A short but positive count goes on into the switch, so callers have to compare the result
      // with GUI_MESSAGE_SIZE themselves.
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      // A receive that delivered nothing has no message to hand on; waiting
      // again would spin on a queue that keeps failing.
      if (n <= 0) return n;
    }
    switch (message->type) {
      case GUI_MSG_KEY:
        trackModifierKeys(*message);
        return n;
      case GUI_MSG_BUTTON:
        if (message->u.button.code == kLeftPress) {
          leftButtonDown = 1;
          countLeftPress(*message);
        } else if (message->u.button.code == kLeftRelease) {
          leftButtonDown = 0;
        }
        return n;
      case GUI_MSG_POINTER_MOVE:
      case GUI_MSG_GADGET:
      case GUI_MSG_WINDOW_CLOSED:
      case GUI_MSG_CLIPBOARD_CHANGED:
        return n;
      case GUI_MSG_QUIT:
        // The classic GUI has no quit of its own: it waits on.
        if (useNewGui == 1) return n;
        break;
      default:
        break;
    }
  }
}

bool nextRequesterGadget(GuiMessage* message) {
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(message);
    if (n < 0) return false;
    if (n != GUI_MESSAGE_SIZE) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    if (message->type == GUI_MSG_WINDOW_CLOSED) {
      quitRequested = 1;
      return false;
    }
    // Other messages are dropped here, but receiveGuiMessage has already taken their clicks and
    // modifiers into the shared state.
    if (message->type == GUI_MSG_GADGET) return true;
  }
  return false;
}
