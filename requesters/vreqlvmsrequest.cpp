// The two-choice requester: two stacked buttons (strings 204 and 205) and
// Cancel, on a queue of its own so that it can open over any requester.
#include <cerrno>
#include <cstdint>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqLVMSRequest";

int failAt(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

const XCHAR* text(uint32_t id) {
  const XCHAR* t = vreqGetVelmReqString(id);
  return t ? t : u"";
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqLVMSRequest(TwoChoiceRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  const int margin = vgConvertWidth(6);
  const int monitorFont = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  const int addHeight = vgGetAddHeight();
  const int buttonWidth = 2 * vgConvertWidth(100);
  const int buttonHeight = monitorFont + addHeight + 4;

  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(buttonWidth + 2 * margin);
  request.height = static_cast<uint16_t>(2 * (monitorFont + margin + addHeight + 6) + vgConvertWidth(4));
  request.msgQueue = library().lvmsQueue;
  request.flags = REQ_BUTTONS | REQ_CANCEL;

  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    desc->result = 2;
    return failAt(__LINE__, 0x09);
  }
  const VgHandle first = vgAddTextButton(request.panel, margin, margin, buttonWidth, buttonHeight, text(204), 0,
                                         nullptr);
  const VgHandle second = first ? vgAddTextButton(request.panel, margin, margin + buttonHeight + vgConvertWidth(4),
                                                  buttonWidth, buttonHeight, text(205), 0, nullptr)
                                : 0;
  if (first == 0 || second == 0) {
    vreqDeleteRequest(&request);
    desc->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x0a);
  }

  uint32_t answer = 0;
  while (answer == 0) {
    GuiMessage message;
    const int received = vgMsgQReceive2(&message, -1, library().lvmsQueue);
    if (received < 0) {
      // The queue is gone: nothing can answer any more.
      loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
      answer = 2;
      break;
    }
    if (received != kGuiMessageBytes) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      answer = 2;
    } else if (message.type == GUI_MSG_GADGET && message.u.gadget.id != 0) {
      const uint32_t id = message.u.gadget.id;
      if (id == first || id == second) {
        desc->choice = id == first ? 1 : 2;
        answer = 1;
      } else if (id == request.cancelGadget) {
        answer = 2;
      }
    }
  }
  vreqDeleteRequest(&request);
  desc->result = answer;
  clip.restore();
  return 0;
}
