// The archive requester: load, save or delete, asked before the archive
// operations of the title editor and of the list and colour requesters.
#include <cstdint>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqArchivesRequest";
constexpr uint32_t kShortcutAttribute = 0x39;

int failAt(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

struct Choice {
  uint32_t label;     // string id of the library's table
  uintptr_t shortcut;
  uint32_t answer;
};

constexpr Choice kChoices[3] = {
    {4, 'l', VREQ_ARCHIVE_LOAD},
    {5, 's', VREQ_ARCHIVE_SAVE},
    {6, VG_KEY_DELETE, VREQ_ARCHIVE_DELETE},
};

const XCHAR* label(uint32_t id) {
  const XCHAR* text = vreqGetVelmReqString(id);
  return text ? text : u"";
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqArchivesRequest(ArchivesRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  const SavedClip clip = SavedClip::save();

  const int wide = vgConvertWidth(100);
  const int gap = vgConvertWidth(2);
  const int margin = vgConvertWidth(6);
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;

  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(3 * wide + 2 * gap + 2 * margin);
  request.height = static_cast<uint16_t>(row + 2 * margin);
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_BUTTONS | REQ_CANCEL | (desc->title ? REQ_TITLE : 0);
  request.title = desc->title;
  if (vreqCreateRequest(&request) != 0) {
    desc->result = 2;
    return failAt(__LINE__, 0x09);
  }

  uint32_t buttons[3] = {};
  for (int i = 0; i < 3; ++i) {
    buttons[i] = vgAddTextButton(request.panel, margin + i * (wide + gap), margin, wide, row,
                                 label(kChoices[i].label), 0, nullptr);
    if (buttons[i] != 0)
      vgChangeElement(request.panel, buttons[i], kShortcutAttribute, kChoices[i].shortcut, 0);
  }
  if (buttons[0] == 0 || buttons[1] == 0 || buttons[2] == 0) {
    vreqDeleteRequest(&request);
    desc->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x0A);
  }

  uint32_t answer = 0;
  while (answer == 0) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    switch (message.type) {
      case GUI_MSG_GADGET:
        for (int i = 0; i < 3; ++i)
          if (message.u.gadget.id == buttons[i]) answer = kChoices[i].answer;
        if (answer == 0 && request.cancelGadget != 0 && message.u.gadget.id == request.cancelGadget) answer = 2;
        break;
      case GUI_MSG_QUIT:
      case GUI_MSG_WINDOW_CLOSED:
        answer = 2;
        break;
      default:
        passOnMessage(message);
        break;
    }
  }
  vreqDeleteRequest(&request);
  desc->result = answer;
  clip.restore();
  return 0;
}
