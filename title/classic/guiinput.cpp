// The editor's receive of GUI messages from the toolkit's output queue.
#include "guiinput.h"

#include <chrono>
#include <cstring>

#include "../engine/records.h"
#include "editorutil.h"
#include "logger.h"

namespace {

constexpr const char* kSource = "src\\guiinput";
constexpr uint16_t kLeftPress = 1;

struct ClickHistory {
  int64_t lastPressMicros = 0;
  int16_t x = 0;
  int16_t y = 0;
  uint32_t count = 0;
};
ClickHistory clicks;

int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void countLeftPress(const GuiMessage& m) {
  const int64_t now = nowMicros();
  const bool same = clicks.count > 0 && m.u.button.x == clicks.x && m.u.button.y == clicks.y &&
                    now - clicks.lastPressMicros <= MULTI_CLICK_MICROSECONDS;
  clicks.count = same ? clicks.count + 1 : 1;
  clicks.lastPressMicros = now;
  clicks.x = m.u.button.x;
  clicks.y = m.u.button.y;
  doubleClick = clicks.count == 2;
  tripleClick = clicks.count == 3;
  // A fourth press starts counting again.
  if (clicks.count >= 3) clicks.count = 0;
}

}  // namespace

int32_t receiveGuiMessage(GuiMessage* message) {
  if (!message) return -1;
  for (;;) {
    const int n = vgMsgQReceive(message, -1);
    if (n != GUI_MESSAGE_SIZE) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return n;
    }
    switch (message->type) {
      case GUI_MSG_KEY:
        shiftKeyHeld = (message->u.key.qualifiers & QUAL_SHIFT) != 0;
        ctrlKeyHeld = (message->u.key.qualifiers & QUAL_CTRL) != 0;
        return n;
      case GUI_MSG_BUTTON:
        if (message->u.button.code == kLeftPress) countLeftPress(*message);
        return n;
      case GUI_MSG_WINDOW_CLOSED:
        quitRequested = 1;
        return n;
      case GUI_MSG_POINTER_MOVE:
      case GUI_MSG_GADGET:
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
