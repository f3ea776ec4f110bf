// The popup requester: the caller's entries in a list view of seven rows, and
// the row selected when OK ends it.
#include <cerrno>
#include <cstdint>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqPopupRequest";
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kCurrentLine = 12;
constexpr int kVisibleRows = 7;

int failAt(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

// Rows are taller on the computer monitor and on NTSC and DVI screens.
int rowHeight() {
  const bool tall = vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1;
  return vgGetFontHeight() + 2 * vgConvertHeight(tall ? 4 : 2);
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqPopupRequest(PopupRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  const int margin = vgConvertWidth(6);
  const int row = rowHeight();

  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(vgConvertWidth(402) + 2 * margin);
  request.height = static_cast<uint16_t>(kVisibleRows * row + 2 * (margin + 2));
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_BUTTONS | REQ_OK | REQ_CANCEL | (desc->title ? REQ_TITLE : 0);
  request.title = desc->title;

  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    desc->result = 2;
    return failAt(__LINE__, 0x09);
  }
  const VgHandle view = vgAddListview(request.rootPanel, request.x + margin, request.y + margin,
                                      request.width - 2 * margin, kVisibleRows * row + 4, desc->items,
                                      desc->selected, 0, nullptr);
  if (view == 0) {
    vreqDeleteRequest(&request);
    desc->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x0a);
  }
  vgChangeElement(request.rootPanel, view, kShortcutAttribute, 'l', 0);

  uint32_t answer = 0;
  while (answer == 0) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      answer = 2;
    } else if (message.type == GUI_MSG_GADGET && message.u.gadget.id != 0) {
      if (message.u.gadget.id == request.okGadget) {
        const intptr_t line = vgGetElementInfo(request.rootPanel, view, kCurrentLine);
        if (line >= 0) desc->selected = static_cast<uint16_t>(line);
        answer = 1;
      } else if (message.u.gadget.id == request.cancelGadget) {
        answer = 2;
      }
    }
  }
  vreqDeleteRequest(&request);
  desc->result = answer;
  clip.restore();
  return 0;
}
