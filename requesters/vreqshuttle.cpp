// The shuttle input's two settings requesters, and the three calls through
// which the toolkit's shuttle moves the highlight of the open navigation
// requester and chooses its button.
#include <atomic>
#include <cstdint>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "vreqbase.h"
#include "vreqscreen.h"

namespace vreq {
namespace {

constexpr uint32_t kGadgetNumber = 0x76;  // the number the shuttle input addresses a gadget by
constexpr int kNavButtons = 9;
constexpr int kSendTicks = 50;

struct ShuttleLayout {
  int16_t g = static_cast<int16_t>(vgConvertGadgetWidth(32));
  int16_t c2 = static_cast<int16_t>(vgConvertWidth(2));
  int16_t c4 = static_cast<int16_t>(vgConvertWidth(4));
  int16_t c6 = static_cast<int16_t>(vgConvertWidth(6));
  int16_t row = static_cast<int16_t>(vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4);
  int16_t buttonWidth = static_cast<int16_t>(8 * g + 7 * c2);
};

// Every button of both requesters belongs to group 1 of the toolkit.
GadgetExtension buttonExtension() {
  GadgetExtension ext{};
  ext.group = 1;
  return ext;
}

struct ShuttleNavState {
  RequestDescriptor descriptor{};  // outlives the call, so the shuttle calls can read its handles
  SavedClip clip{};
  VgHandle buttons[kNavButtons] = {};
  std::atomic<uint32_t> position{0};  // 1..9; 0 until the first requester opens
  VgHandle panel = 0;
  // The shuttle calls act only while a navigation requester is open: before
  // the first and after it closed its handles name nothing, and a posted
  // choice would reach whichever requester reads the queue next.
  std::atomic<bool> open{false};
};

ShuttleNavState& nav() {
  static ShuttleNavState state;
  return state;
}

int builderFailed(int line) { return areaFail(line, 0x09); }

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqShuttleMappingRequest(int32_t mode) {
  const ShuttleLayout l;
  const SavedClip clip = SavedClip::save();
  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(l.buttonWidth + 2 * l.c6);
  request.height = static_cast<uint16_t>(2 * l.row + 2 * l.c6 + l.c4);
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request.title = vreqGetVelmReqString(220);
  if (vreqCreateRequest(&request) != 0) return builderFailed(__LINE__);

  const GadgetExtension ext = buttonExtension();
  const VgHandle first = vgAddTextButton(request.panel, l.c6, l.c6, l.buttonWidth, l.row, vreqGetVelmReqString(221),
                                         mode == 1 ? 0x20001u : 0x20000u, &ext);
  const VgHandle second = vgAddTextButton(request.panel, l.c6, l.c6 + l.row + l.c4, l.buttonWidth, l.row,
                                          vreqGetVelmReqString(222), mode == 1 ? 0x20000u : 0x20001u, &ext);
  const VgHandle numbered[4] = {request.okGadget, request.cancelGadget, first, second};
  for (int k = 0; k < 4; ++k) vgChangeElement(request.rootPanel, numbered[k], kGadgetNumber, k + 1, 0);
  vgMappingReqOpen(request.rootPanel);

  int32_t chosen = mode;
  bool ok = false;
  for (bool running = true; running;) {
    GuiMessage m;
    receiveRequesterMessage(&m);
    if (m.type == GUI_MSG_QUIT || m.type == GUI_MSG_WINDOW_CLOSED) break;
    if (m.type != GUI_MSG_GADGET) {
      passOnMessage(m);
      continue;
    }
    if (isGadget(m, first)) {
      chosen = 1;
    } else if (isGadget(m, second)) {
      chosen = 2;
    } else if (isGadget(m, request.okGadget)) {
      ok = true;
      running = false;
    } else if (isGadget(m, request.cancelGadget)) {
      running = false;
    }
  }
  vreqDeleteRequest(&request);
  clip.restore();
  vgMappingReqClosed();
  if (ok) vgChangeShuttleMapping(chosen);
  return 0;
}

int32_t vreqShuttleNavRequest(void) {
  ShuttleNavState& s = nav();
  const ShuttleLayout l;
  s.descriptor = RequestDescriptor{};
  s.descriptor.width = static_cast<uint16_t>(l.buttonWidth + 2 * l.c6);
  s.descriptor.height = static_cast<uint16_t>(kNavButtons * l.row + (kNavButtons - 1) * l.c4 + 2 * l.c6);
  s.descriptor.msgQueue = library().requesterEventQueue;
  s.clip = SavedClip::save();
  if (vreqCreateRequest(&s.descriptor) != 0) return builderFailed(__LINE__);

  s.position = 1;
  const GadgetExtension ext = buttonExtension();
  for (int k = 0; k < kNavButtons; ++k)
    s.buttons[k] = vgAddTextButton(s.descriptor.panel, l.c6, l.c6 + k * (l.row + l.c4), l.buttonWidth, l.row,
                                   vreqGetVelmReqString(226 + k), k == 0 ? 0xA0001u : 0xA0000u, &ext);
  for (int k = 0; k < kNavButtons; ++k)
    vgChangeElement(s.descriptor.rootPanel, s.buttons[k], kGadgetNumber, k + 1, 0);
  vgShuttleNavReqOpen(s.descriptor.rootPanel);
  s.panel = s.descriptor.rootPanel;
  s.open = true;

  int choice = 0;
  for (;;) {
    GuiMessage m;
    receiveRequesterMessage(&m);
    if (m.type == GUI_MSG_GADGET) {
      for (int k = 0; k < kNavButtons; ++k)
        if (isGadget(m, s.buttons[k])) choice = k + 1;
      break;
    }
    if (m.type == GUI_MSG_QUIT || m.type == GUI_MSG_WINDOW_CLOSED) break;
    passOnMessage(m);
  }
  s.open = false;
  vreqDeleteRequest(&s.descriptor);
  s.clip.restore();
  vgShuttleNavReqClosed();
  if (choice != 0) vgChangeShuttleNav(choice);
  return 0;
}

void vreqIncShuttleNav(void) {
  ShuttleNavState& s = nav();
  if (!s.open) return;
  const uint32_t p = s.position;
  if (p < kNavButtons) {
    s.position = p + 1;
    vgActivateElement(s.panel, s.buttons[p]);
  }
}

void vreqDecShuttleNav(void) {
  ShuttleNavState& s = nav();
  if (!s.open) return;
  const uint32_t p = s.position;
  if (p >= 2) {
    s.position = p - 1;
    vgActivateElement(s.panel, s.buttons[p - 2]);
  }
}

void vreqShuttleNavOK(void) {
  ShuttleNavState& s = nav();
  if (!s.open) return;
  const uint32_t p = s.position;
  if (p < 1 || p > kNavButtons) return;
  GuiMessage m{};
  m.type = GUI_MSG_GADGET;
  m.u.gadget.id = s.buttons[p - 1];
  // A full or stalled queue loses the choice; the requester stays open.
  if (msgQSend(library().requesterEventQueue, &m, sizeof m, kSendTicks, 0) != 0) areaWarning(__LINE__);
}
