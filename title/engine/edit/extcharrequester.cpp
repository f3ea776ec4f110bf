// The extended character settings requesters of both GUI generations: width,
// tracking and line spacing in percent, applied while the sliders move.
#include "extcharrequester.h"

#include <initializer_list>

#include "editorstate.h"
#include "../classic/guiinput.h"
#include "edit.h"
#include "logger.h"
#include "redraw.h"

namespace {

constexpr const char* kSource = "src\\extcharrequester";
constexpr uint32_t kSliderValueAttribute = 40;
constexpr uint16_t kDragStart = 1;
constexpr uint16_t kDragEndA = 3;
constexpr uint16_t kDragEndB = 4;
constexpr int kRowGap = 4;
constexpr int kSliderWidth = 360;
constexpr uint32_t kSliderFlags = 0x130000;  // label column and value text
constexpr const XCHAR kPercentFormat[] = u"%ld%%";
constexpr const XCHAR kResetText[] = u"100%";

int32_t cursorValue(const TitleBox* box, int32_t TitleChar::*field) {
  return box && box->cursor ? box->cursor->*field : 100;
}

void followSliderDrag(const GuiMessage& m) {
  if (m.u.gadget.subCode == kDragStart) sliderDragActive = 1;
  if (m.u.gadget.subCode == kDragEndA || m.u.gadget.subCode == kDragEndB) sliderDragActive = 0;
}

// One of the three sliders: applies its value; false for any other gadget.
template <typename Requester>
bool applySlider(const Requester& r, TitleBox* box, const GuiMessage& m) {
  const VgHandle id = m.u.gadget.id;
  const int32_t value = m.u.gadget.value;
  if (id == r.trackingSlider)
    setSelectionTracking(box, value);
  else if (id == r.widthSlider)
    setSelectionWidth(box, value);
  else if (id == r.lineSpacingSlider)
    setSelectionLineSpacing(box, value);
  else
    return false;
  followSliderDrag(m);
  return true;
}

void applyAll(TitleBox* box, int32_t tracking, int32_t width, int32_t lineSpacing) {
  setSelectionTracking(box, tracking);
  setSelectionWidth(box, width);
  setSelectionLineSpacing(box, lineSpacing);
}

// The next gadget message of a requester loop: 1 for one, 0 when the loop
// ends (the editor quits or its input failed).
int32_t nextGadgetMessage(GuiMessage* m) {
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(m);
    if (n < 0) return 0;
    if (n != GUI_MESSAGE_SIZE) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      continue;
    }
    if (m->type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
    if (m->type == GUI_MSG_CLIPBOARD_CHANGED) systemClipboardNewer = 1;
    if (m->type == GUI_MSG_GADGET) return 1;
  }
  return 0;
}

}  // namespace

int32_t createExtendedCharRequester(ExtendedCharRequester* r, TitleBox* box) {
  if (!r) return 0;
  *r = ExtendedCharRequester{};
  r->queue = msgQCreate(100, GUI_MESSAGE_SIZE, 0);
  if (!r->queue) return 0;
  const int row = vgGetFontHeight(0) + vgGetAddHeight() + kRowGap;
  r->request.msgQueue = r->queue;
  r->request.flags = REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  r->request.width = kSliderWidth + 2 * kRowGap;
  r->request.height = uint16_t(4 * row + kRowGap);
  if (vreqCreateRequest(&r->request) != 0) {
    msgQDelete(r->queue);
    *r = ExtendedCharRequester{};
    return 0;
  }
  const VgHandle panel = r->request.panel;
  const int sliderHeight = row - kRowGap;
  auto slider = [&](int index, int32_t TitleChar::*field) {
    return vgAddSlider(panel, kRowGap, kRowGap + index * row, kSliderWidth, sliderHeight, EXTENDED_PERCENT_MIN,
                       EXTENDED_PERCENT_MAX, cursorValue(box, field), nullptr, kPercentFormat, kSliderFlags, nullptr);
  };
  r->widthSlider = slider(0, &TitleChar::width);
  r->trackingSlider = slider(1, &TitleChar::tracking);
  r->lineSpacingSlider = slider(2, &TitleChar::lineSpacing);
  r->resetButton = vgAddTextButton(panel, kRowGap, kRowGap + 3 * row, kSliderWidth / 3, sliderHeight, kResetText, 0,
                                   nullptr);
  if (!r->widthSlider || !r->trackingSlider || !r->lineSpacingSlider || !r->resetButton) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    deleteExtendedCharRequester(r);
    return 0;
  }
  return 1;
}

void deleteExtendedCharRequester(ExtendedCharRequester* r) {
  if (!r) return;
  vreqDeleteRequest(&r->request);
  if (r->queue) msgQDelete(r->queue);
  *r = ExtendedCharRequester{};
}

int32_t runExtendedCharRequester() {
  TitleBox* box = currentBox;
  ExtendedCharRequester r;
  if (!createExtendedCharRequester(&r, box)) return 0;
  const int32_t savedTracking = cursorValue(box, &TitleChar::tracking);
  const int32_t savedLineSpacing = cursorValue(box, &TitleChar::lineSpacing);
  const int32_t savedWidth = cursorValue(box, &TitleChar::width);
  bool changed = false;
  GuiMessage m{};
  for (bool done = false; !done && nextGadgetMessage(&m);) {
    if (applySlider(r, box, m)) {
      changed = true;
      if (box) redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
    } else if (m.u.gadget.id == r.resetButton) {
      sliderDragActive = 1;
      for (VgHandle s : {r.widthSlider, r.trackingSlider, r.lineSpacingSlider})
        vgChangeElement(r.request.panel, s, kSliderValueAttribute, 100, 1);
      sliderDragActive = 0;
      applyAll(box, 100, 100, 100);
      changed = true;
    } else if (m.u.gadget.id == r.request.cancelGadget) {
      // Only what the sliders changed is put back: the cursor's values laid
      // over a marked block of mixed values would change it.
      if (changed) applyAll(box, savedTracking, savedWidth, savedLineSpacing);
      done = true;
    } else if (m.u.gadget.id == r.request.okGadget) {
      done = true;
    }
  }
  deleteExtendedCharRequester(&r);
  if (changed && box) redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
  return changed ? EXTENDED_CHAR_CHANGED : 1;
}

int32_t runClassicExtendedCharRequester() {
  TitleBox* box = currentBox;
  ClassicExtendedCharRequester r{};
  if (!createClassicExtendedCharRequester || !createClassicExtendedCharRequester(&r, 0, box)) return 0;
  bool changed = false;
  GuiMessage m{};
  for (bool done = false; !done && nextGadgetMessage(&m);) {
    if (applySlider(r, box, m)) {
      changed = true;
      if (box) redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
    } else if (m.u.gadget.id == r.deleteButton) {
      deleteCursorParagraph(box);
      documentModified = 1;
      changed = true;
      done = true;
    } else if (m.u.gadget.id == r.request.okGadget || m.u.gadget.id == r.request.cancelGadget) {
      done = true;
    }
  }
  vreqDeleteRequest(&r.request);
  if (changed && box) redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
  return changed ? EXTENDED_CHAR_CHANGED : 1;
}
