// The symbol requester: one character of a font picked from the toolkit's
// font grid, 16 columns by 9 rows visible at a time.
#include <cerrno>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqSymbolRequest";
constexpr uint32_t kTextSymbolTitle = 37;
constexpr uint32_t kGridFlags = 0x400000;
constexpr uint32_t kGridExtraFlag = 0x20000;   // asked for by descriptor flag bit 0
constexpr uint32_t kAttrShortcut = 0x39;
constexpr uint32_t kAttrGridCharacter = 19;
constexpr uintptr_t kGridShortcut = 'l';

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqSymbolRequest(SymbolRequestDescriptor* desc) {
  if (desc == nullptr) {
    warn(__LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  const int cw4 = vgConvertWidth(4), cw6 = vgConvertWidth(6), cw26 = vgConvertWidth(26);
  const int cw40 = vgConvertWidth(40), cw50 = vgConvertWidth(50);
  const int ch4 = vgConvertHeight(4);

  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request.title = desc->title;
  if (request.title == nullptr) request.title = vreqGetVelmReqString(kTextSymbolTitle);
  if (request.title == nullptr) request.title = u"";
  request.width = static_cast<uint16_t>(cw26 + 17 * cw4 + 2 * (8 * cw50 + cw6));
  // The window counts the grid's rows in vertical units while the grid itself
  // counts them in horizontal ones; on a non-square unit the two differ.
  request.height = static_cast<uint16_t>(9 * vgConvertHeight(40) + 2 * (4 * ch4 + cw6));

  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    warn(__LINE__);
    desc->result = 2;
    clip.restore();
    return qn::failWith(kErrorModule, 0x09);
  }
  const uint32_t gridFlags = kGridFlags | ((desc->flags & 1u) ? kGridExtraFlag : 0);
  const VgHandle grid =
      vgAddFontGridview(request.rootPanel, request.x + cw6, request.y + cw6, cw26 + 17 * cw4 + 16 * cw50,
                        9 * cw40 + 8 * ch4, cw50, cw40, desc->fontName, vgConvertWidth(70), desc->character,
                        gridFlags, nullptr);
  if (grid == 0) {
    warn(__LINE__);
    vreqDeleteRequest(&request);
    desc->result = 2;
    clip.restore();
    return qn::failWith(kErrorModule, 0x0A);
  }
  vgChangeElement(request.rootPanel, grid, kAttrShortcut, kGridShortcut, 1);

  uint32_t answer = 0;
  while (answer == 0) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      answer = 2;
    } else if (message.type == GUI_MSG_GADGET) {
      if (message.u.gadget.id == request.okGadget) {
        uintptr_t chosen = 0;
        vgGetElementInfo(request.rootPanel, grid, kAttrGridCharacter, &chosen);
        desc->character = static_cast<uint16_t>(chosen);
        answer = 1;
      } else if (message.u.gadget.id == request.cancelGadget) {
        answer = 2;
      }
    } else if (message.type != GUI_MSG_KEY) {
      passOnMessage(message);
    }
  }
  vreqDeleteRequest(&request);
  desc->result = answer;
  clip.restore();
  return 0;
}
