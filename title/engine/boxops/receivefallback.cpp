// The editor's receive of GUI messages, for a build of the engine without the
// classic GUI's input module: a weak definition the input module replaces.
#include <cstdint>

#include "../../classic/editorutil.h"
#include "qnvelmgui.h"

__attribute__((weak)) int32_t receiveGuiMessage(GuiMessage* message) {
  if (!message) return -1;
  for (;;) {
    const int n = vgMsgQReceive(message, -1);
    if (n != int(sizeof(GuiMessage))) return n;
    if (message->type == GUI_MSG_WINDOW_CLOSED) editorQuit = 1;
    // The classic GUI has no quit of its own.
    if (message->type == GUI_MSG_QUIT && useNewGui != 1) continue;
    return n;
  }
}
