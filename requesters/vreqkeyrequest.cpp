// The key requester: one line of text entered through an input gadget and
// the on-screen keyboard.
#include <algorithm>
#include <cerrno>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqKeyRequest";
constexpr uint32_t kFieldText = 11;
constexpr int kKeyboardRows = 5;

int failAt(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqKeyRequest(KeyRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  const SavedClip clip = SavedClip::save();
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  const int gap = vgConvertHeight(10);
  const int width = std::max(vgGetKeyboardWidth(), vgConvertGadgetWidth(32) * 9);

  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(width);
  request.height = static_cast<uint16_t>(row + gap + kKeyboardRows * row);
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_BUTTONS | REQ_OK | REQ_CANCEL | (desc->title ? REQ_TITLE : 0);
  request.title = desc->title;
  if (vreqCreateRequest(&request) != 0) {
    desc->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x09);
  }
  const XCHAR* start = desc->text ? desc->text : u"";
  const VgHandle field = vgAddInputGadget(request.panel, 0, 0, width, row, start,
                                          static_cast<int>(desc->maxLength), 0, nullptr);
  const VgHandle keyboard =
      field ? vgAddKeyboardGadget(request.panel, 0, row + gap, width, kKeyboardRows * row, 0, nullptr) : 0;
  if (field == 0 || keyboard == 0) {
    vreqDeleteRequest(&request);
    desc->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x0A);
  }

  uint32_t answer = 0;
  while (answer == 0) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      answer = 2;
    } else if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
    } else if (message.u.gadget.id == request.okGadget) {
      answer = 1;
      uintptr_t word = 0;
      vgGetElementInfo(request.panel, field, kFieldText, &word);
      const auto* entered = reinterpret_cast<const XCHAR*>(word);
      if (desc->text != nullptr) {
        size_t n = 0;
        for (; entered != nullptr && entered[n] != 0 && n < desc->maxLength; ++n) desc->text[n] = entered[n];
        desc->text[n] = 0;
      }
    } else if (message.u.gadget.id == request.cancelGadget) {
      answer = 2;
    }
  }
  vreqDeleteRequest(&request);
  desc->result = answer;
  clip.restore();
  return 0;
}
