// The text requester: a message or a question with up to three buttons, which
// closes on a button, a time-out, the optical drive leaving the state waited
// on, or a close message from outside.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qntask.h"
#include "qnvelmgui.h"
#include "vreqbase.h"
#include "zxstublib.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqTextRequest";
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kReceiveTimedOut = 0x3d0004;  // the kernel's queue time-out
constexpr int kReceiveTicks = 60;
constexpr int kMarginPixels = 6;
// The drive states the wait looks at: 2 busy (media being recognised), 3 the
// state the caller waits on.
constexpr int32_t kDriveBusy = 2;
constexpr int32_t kDriveWaited = 3;

int failAt(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

// Button widths go in cells of a gadget unit, cw(2) apart; the arithmetic is
// signed 16-bit as the window sizes are.
struct ButtonCells {
  int16_t cell = static_cast<int16_t>(vgConvertGadgetWidth(32));
  int16_t gap = static_cast<int16_t>(vgConvertWidth(2));
  int16_t pad = static_cast<int16_t>(2 * (vgConvertWidth(4) + 2));

  int16_t widthOf(int16_t cells) const {
    return static_cast<int16_t>(cells * cell + (cells - 1) * gap);
  }
  int16_t cellsFor(int16_t width) const {
    const int16_t step = static_cast<int16_t>(cell + gap);
    return static_cast<int16_t>((step > 0 ? width / step : 0) + 1);
  }
  int16_t needed(const XCHAR* text) const {
    return static_cast<int16_t>((text ? vgTextLength(text) : 0) + pad);
  }
  // The width of a button whose text needs `width`, at least `minimum`.
  int16_t button(int16_t width, int16_t minimum) const {
    return widthOf(cellsFor(std::max(width, minimum)));
  }
};

const XCHAR* text(uint32_t id) {
  const XCHAR* t = vreqGetVelmReqString(id);
  return t ? t : u"";
}

uint32_t requesterFlags(uint32_t flags, bool titled) {
  uint32_t r = titled ? REQ_TITLE : 0;
  if (flags & TEXTREQ_OK) r |= REQ_BUTTONS | REQ_OK;
  if (flags & TEXTREQ_CANCEL) r |= REQ_BUTTONS | REQ_CANCEL;
  if (flags & TEXTREQ_THIRD) r |= REQ_BUTTONS | REQ_THIRD;
  if (flags & TEXTREQ_YESNO) r |= REQ_YES_NO;
  if (flags & TEXTREQ_IGNORE_QUIT) r |= REQ_NO_RIGHT_CANCEL;
  if (flags & TEXTREQ_NO_CANCEL_KEY) r |= REQ_NO_CANCEL_KEY;
  if (flags & TEXTREQ_NO_OK_KEY) r |= REQ_NO_OK_KEY;
  if (flags & 0x4000u) r |= REQ_OPT_8000;
  return r;
}

int16_t windowWidth(const TextRequestDescriptor& d) {
  const ButtonCells cells;
  const int16_t cap = static_cast<int16_t>(vgConvertWidth(500));
  const bool yesNo = (d.flags & TEXTREQ_YESNO) != 0;
  int16_t titleWidth = 0;
  if (d.title != nullptr) titleWidth = std::min(cells.needed(d.title), cap);

  const int buttons = ((d.flags & TEXTREQ_OK) ? 1 : 0) + ((d.flags & TEXTREQ_CANCEL) ? 1 : 0) +
                      ((d.flags & TEXTREQ_THIRD) ? 1 : 0);
  int16_t row = 0;
  if (buttons > 0) {
    const int16_t threeCells = cells.widthOf(3);
    int16_t sum = 0;
    if (d.flags & TEXTREQ_OK) {
      const XCHAR* okText = d.okText ? d.okText : text(yesNo ? 28 : 2);
      const int16_t minimum = (buttons == 2 && !yesNo && d.okText == nullptr) ? cells.widthOf(2) : threeCells;
      sum = static_cast<int16_t>(sum + cells.button(cells.needed(okText), minimum));
    }
    if (d.flags & TEXTREQ_THIRD) sum = static_cast<int16_t>(sum + cells.button(cells.needed(d.thirdText), threeCells));
    if (d.flags & TEXTREQ_CANCEL) {
      const XCHAR* cancelText = d.cancelText ? d.cancelText : text(yesNo ? 29 : 3);
      sum = static_cast<int16_t>(sum + cells.button(cells.needed(cancelText), threeCells));
    }
    row = static_cast<int16_t>(sum + cells.gap * (buttons - 1) + 44);
    if (row > cap) row = cap;
  }
  return std::max(titleWidth, row);
}

// Polls the drive while it is busy; true while the requester may stay open.
bool driveStillWaited() {
  int32_t state = mmcDefaultDriveState(0);
  if (state == kDriveBusy) {
    vgBusyPointer();
    while (mmcDefaultDriveState(0) == kDriveBusy) taskDelay(1);
    vgStandardPointer();
    state = mmcDefaultDriveState(0);
  }
  return state == kDriveWaited;
}

void drawText(const RequestDescriptor& request, const XCHAR* message) {
  const YuvaColor savedColor = vgGetColorYUV();
  const int savedMode = vgGetTextMode();
  vgSetTextMode(1);
  const int mode = vgGetGuiMode();
  if (mode == 3 || mode == 4)
    vgSetColorYUV(vgGetNewGuiColorYUV(1));
  else
    vgSetColorRGB(0x101010ffu);
  vgBoxText(request.rootPanel, message, request.x + kMarginPixels, request.y + kMarginPixels,
            request.width - 2 * kMarginPixels, request.height - 2 * kMarginPixels, 0x51);
  vgSetColorYUV(savedColor);
  vgSetTextMode(savedMode);
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqTextRequest(TextRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  if ((desc->flags & TEXTREQ_THIRD) && desc->thirdText == nullptr) {
    desc->result = 2;
    return failAt(__LINE__, 0x0f);
  }
  const uint32_t flags = desc->flags;
  const bool yesNo = (flags & TEXTREQ_YESNO) != 0;

  const int16_t width = windowWidth(*desc);
  int wrappedWidth = 0;
  int lines = 1;
  if (desc->text != nullptr) wrappedWidth = vgWrapTextLength(desc->text, width, vgConvertWidth(500) - 20, &lines);
  int innerWidth = std::max<int>(width, wrappedWidth);
  if (innerWidth & 1) ++innerWidth;
  const int innerHeight = (vgGetAddHeight() + vgGetFontHeight()) * lines;

  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(innerWidth + 2 * kMarginPixels);
  request.height = static_cast<uint16_t>(innerHeight + 2 * kMarginPixels);
  request.msgQueue = library().requesterEventQueue;
  request.flags = requesterFlags(flags, desc->title != nullptr);
  request.title = desc->title;
  // Without a text of the caller's, the builder's own default stands, except
  // for the question form whose defaults are Yes and No.
  request.okText = desc->okText ? desc->okText : (yesNo ? text(28) : nullptr);
  request.cancelText = desc->cancelText ? desc->cancelText : (yesNo ? text(29) : nullptr);
  request.thirdText = desc->thirdText;

  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    desc->result = 2;
    return failAt(__LINE__, 0x09);
  }

  if (flags & TEXTREQ_SHORTCUTS) {
    const struct {
      uint32_t gadget, key;
    } shortcuts[3] = {{request.okGadget, desc->okKey},
                      {request.cancelGadget, desc->cancelKey},
                      {request.thirdGadget, desc->thirdKey}};
    for (const auto& s : shortcuts)
      if (s.gadget != 0 && s.key != 0) vgChangeElement(request.rootPanel, s.gadget, kShortcutAttribute, s.key, 0);
  }
  if (desc->text != nullptr) drawText(request, desc->text);

  const uint32_t timeoutTicks = desc->timeout * (vgGetVideoMode() == 2 ? 50u : 60u);
  const uint32_t start = tickGet();

  uint32_t answer = 0;
  while (answer == 0) {
    if ((flags & TEXTREQ_WAIT_DRIVE) && !driveStillWaited()) {
      answer = 1;
      break;
    }
    if (desc->timeout != 0 && tickGet() - start >= timeoutTicks) {
      answer = (flags & TEXTREQ_TIMEOUT_CANCELS) ? 2 : 1;
      break;
    }
    GuiMessage message;
    const int received = vgMsgQReceive2(&message, kReceiveTicks, library().requesterEventQueue);
    if (received < 0) {
      if (static_cast<uint32_t>(errno) == kReceiveTimedOut) continue;
      // The queue itself failed: no answer can come any more.
      loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
      answer = 2;
      break;
    }
    if (received != kGuiMessageBytes) continue;
    switch (message.type) {
      case GUI_MSG_WINDOW_CLOSED:
        answer = 2;
        break;
      case GUI_MSG_GADGET: {
        const uint32_t id = message.u.gadget.id;
        if (id == 0) break;
        if (id == request.okGadget)
          answer = 1;
        else if (id == request.cancelGadget)
          answer = 2;
        else if (id == request.thirdGadget)
          answer = 3;
        break;
      }
      case GUI_MSG_QUIT:
        if (!(flags & TEXTREQ_IGNORE_QUIT)) answer = 2;
        break;
      case GUI_MSG_REQUESTER_CLOSE:
        answer = message.closeWord != 0 ? 8 : 7;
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
