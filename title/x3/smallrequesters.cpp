// The editor's small requesters: the shortcut list, the information window,
// the snap-grid settings and the box margins. Each is a window of the
// requester library on the host's command queue with its own receive loop;
// the values they edit change at once and Cancel restores them.
#include <cstring>
#include <new>

#include "guiinput.h"
#include "../classic/inforequester.h"
#include "titlefiles.h"
#include "edit.h"
#include "logger.h"
#include "panelunits.h"
#include "qnftsupport.h"
#include "qnvelmmsgq.h"
#include "qnvelmreq.h"
#include "records.h"
#include "redraw.h"
#include "titlepage.h"
#include "x3gui.h"

namespace {

constexpr const char* kSource = "src\\x3gui";
constexpr int kLineShortcutReceive = 119;
constexpr int kLineInfoReceive = 7250;
constexpr int kLineSettingsReceive = 7287;
constexpr int kLineMarginsReceive = 7479;

constexpr uint32_t kTitleAndOk = REQ_TITLE | REQ_BUTTONS | REQ_OK;
constexpr uint32_t kTitleOkCancel = kTitleAndOk | REQ_CANCEL;

RequestDescriptor requestWindow(uint32_t flags, uint32_t titleId, int32_t width, int32_t height) {
  RequestDescriptor d{};
  d.width = static_cast<uint16_t>(width);
  d.height = static_cast<uint16_t>(height);
  d.msgQueue = msgQCommandGet();
  d.flags = flags;
  d.title = editorString(titleId);
  return d;
}

void gridStepText(long value, XCHAR* buffer) { formatGridStep(static_cast<int32_t>(value), buffer); }

// One editor receive; false when it did not bring a whole message. A queue
// that no longer delivers ends the editor as a close does, so that the
// requester loops end instead of receiving again for ever.
bool receive(GuiMessage* m, int line) {
  *m = GuiMessage{};
  const int32_t n = receiveGuiMessage(m);
  if (n == GUI_MESSAGE_SIZE) return true;
  loggerMessage(3, line, kSource, TITLE_MODULE, " ");
  if (n <= 0) quitRequested = 1;
  return false;
}

}  // namespace

void showShortcutList() {
  const PanelUnits u;
  const int p = (vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1) ? 4 : 2;
  const int32_t listHeight = (vgGetFontHeight() + 2 * u.H(p)) * 11 + 4;
  RequestDescriptor d = requestWindow(REQ_TITLE | REQ_BUTTONS | REQ_CANCEL, 5000, u.W(650) + 2 * u.W(6),
                                      listHeight + 2 * u.W(6));
  if (vreqCreateRequest(&d) != 0) return;
  constexpr int kRows = 20;
  GadgetListElement rows[kRows] = {};
  NodeList list;
  initList(&list);
  for (int i = 0; i < kRows; ++i) {
    rows[i].kind = 0x41014101;
    rows[i].item = editorString(5001 + i);
    rows[i].itemWidth = 30;
    rows[i].text2 = editorString(5101 + i);
    rows[i].text2Width = 70;
    appendNodeWithData(&list, &rows[i].link, reinterpret_cast<uintptr_t>(&rows[i]));
  }
  const VgHandle view = vgAddListview(d.panel, u.W(6), u.W(6), u.W(650), listHeight, &list, 0, 0, nullptr);
  vgChangeElement(d.panel, view, 0x39, 0x2006C, 0);
  while (getFirstNode(&list)) removeNode(&list, getFirstNode(&list));
  while (true) {
    GuiMessage m{};
    const int n = vgMsgQReceive(&m, -1);
    if (n != GUI_MESSAGE_SIZE) loggerMessage(3, kLineShortcutReceive, kSource, TITLE_MODULE, " ");
    if (n <= 0) {
      // The list stays until its Cancel, but a queue that no longer delivers
      // brings none: it ends as the editor does after a close.
      quitRequested = 1;
      break;
    }
    if (m.type == GUI_MSG_CLIPBOARD_CHANGED) {
      clearCharClipboard();
      systemClipboardNewer = 1;
    }
    if (m.type == GUI_MSG_GADGET && m.u.gadget.id == d.cancelGadget) break;
  }
  vreqDeleteRequest(&d);
}

void runInfoRequester(TitleDocument* document) {
  const uint32_t userFont = document && documentUsesUserFonts(document) ? 1 : 0;
  const PanelUnits u;
  const int32_t G = u.G, R = u.R;
  auto W = [&](int32_t n) { return u.W(n); };
  RequestDescriptor d = requestWindow(kTitleAndOk, 2700, 9 * G + 8 * W(2) + 2 * W(6), 2 * R + W(4) + 2 * W(6));
  if (vreqCreateRequest(&d) == 0) {
    vgAddTextGadget(d.panel, W(6), W(6), 9 * G + 8 * W(2), R, editorString(liteMode == 0 ? 4300 : 4018), 0x10000,
                    nullptr);
    const int32_t y = W(6) + u.S;
    vgAddTextGadget(d.panel, W(6), y, 6 * G + 5 * W(2), R, editorString(2703), 0x20000, nullptr);
    vgAddTextGadget(d.panel, W(6) + 6 * G + 5 * W(2), y, 3 * G + 2 * W(2), R,
                    editorString(userFont == 1 ? 2704 : 2705), 0, nullptr);
    while (quitRequested != 1) {
      GuiMessage m;
      if (!receive(&m, kLineInfoReceive)) continue;
      if (m.type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
      if (m.type == GUI_MSG_GADGET && m.u.gadget.id == d.okGadget) break;
    }
  }
  vreqDeleteRequest(&d);
}

uint32_t x3::SettingsRequester::createSettingsRequester(VgHandle, TitleDocument*, GadgetExtension* extension) {
  const PanelUnits u;
  const int32_t G = u.G, R = u.R;
  auto W = [&](int32_t n) { return u.W(n); };
  request = requestWindow(kTitleOkCancel, 2900, 8 * G + 7 * W(2) + 2 * W(6), R + 2 * W(6));
  if (vreqCreateRequest(&request) != 0) {
    vreqDeleteRequest(&request);
    vgFreeGadExt(extension);
    return 0;
  }
  std::memset(extension, 0, sizeof *extension);
  extension->valueText = gridStepText;
  extension->label = editorString(2901);
  gridSlider = vgAddSlider(request.panel, 3 * G + 3 * W(2) + W(6), W(6), 5 * G + 4 * W(2), R, 0, 16,
                           editorSettings.gridStep / 2, nullptr, editorString(2902), 0x120000, extension);
  vgFreeGadExt(extension);
  if (!gridSlider) {
    vreqDeleteRequest(&request);
    return 0;
  }
  setShortcut(request.panel, gridSlider, 0x2, 0x67);
  return 1;
}

uint32_t runSettingsRequester(TitleDocument* document) {
  const uint16_t saved = editorSettings.gridStep;
  auto* settings = new (std::nothrow) x3::SettingsRequester();
  GadgetExtension* extension = settings ? vgAllocGadExt() : nullptr;
  if (!settings || !extension) {
    delete settings;
    return 0;
  }
  if (settings->createSettingsRequester(basePanel, document, extension) != 1) {
    delete settings;
    return 0;
  }
  while (quitRequested != 1) {
    GuiMessage m;
    if (!receive(&m, kLineSettingsReceive)) continue;
    if (m.type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
    if (m.type != GUI_MSG_GADGET) continue;
    if (m.u.gadget.id == settings->request.cancelGadget) {
      editorSettings.gridStep = saved;
      break;
    }
    if (m.u.gadget.id == settings->request.okGadget) break;
    if (m.u.gadget.id == settings->gridSlider) editorSettings.gridStep = static_cast<uint16_t>(m.u.gadget.value * 2);
  }
  vreqDeleteRequest(&settings->request);
  delete settings;
  if (setCurrentPage(currentPage, currentPage) == 1)
    redrawPageForBox(currentDocument, nullptr, currentBox, REDRAW_CURSOR | REDRAW_FRAME | REDRAW_SHOW);
  return 1;
}

uint32_t runBoxSettingsRequester() {
  TitleBox* box = currentBox;
  if (!box) return 0;
  int16_t* margins[4] = {&box->marginLeft, &box->marginRight, &box->marginTop, &box->marginBottom};
  const int16_t saved[4] = {box->marginLeft, box->marginRight, box->marginTop, box->marginBottom};
  uint32_t changed = 0;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  const PanelUnits u;
  const int32_t G = u.G, R = u.R, S = u.S;
  auto W = [&](int32_t n) { return u.W(n); };
  const int32_t innerWidth = 16 * G + 15 * W(2) + 2 * W(6);
  RequestDescriptor d = requestWindow(kTitleOkCancel, 4083, innerWidth, 4 * R + 3 * W(6) + 3 * W(4));
  if (vreqCreateRequest(&d) == 0) {
    const int32_t U = innerWidth - 2 * W(6);
    const int32_t sliderWidth = 5 * G + 4 * W(2);
    auto Lw = [&](uint32_t id) {
      const int32_t w = textLength(editorString(id)) + 2 * W(4) + W(6);
      return w % 2 != 0 ? w + 1 : w;
    };
    const bool equal = box->marginLeft == box->marginRight && box->marginRight == box->marginTop &&
                       box->marginTop == box->marginBottom;
    int32_t linked = equal ? 1 : 0;
    ext->label = editorString(4084);
    const VgHandle link = vgAddCheckBox(d.panel, W(6) + Lw(4084), W(6), G, R, linked, 0, ext);
    setShortcut(d.panel, link, 0x2, 0x61);
    ext->label = nullptr;
    const VgHandle reset =
        vgAddImageButton(d.panel, W(6) + U - G, W(6), G, R, editorImage(381), 0x80000, nullptr);
    setShortcut(d.panel, reset, 0x2, 0x30);
    ext->labelWidth = static_cast<uint16_t>(textLength(u"25") + 2 * W(4));
    // Slider order: top, left, right, bottom; each names its margin.
    struct MarginSlider {
      uint32_t label;
      int margin;  // index into margins
      int32_t y;
      int placement;  // 0 centred, 1 left edge, 2 right edge
      uint32_t key;
    };
    const MarginSlider table[4] = {{2402, 2, 2 * W(6) + S, 0, 0x74},
                                   {2405, 0, 2 * W(6) + 2 * S, 1, 0x6C},
                                   {2404, 1, 2 * W(6) + 2 * S, 2, 0x72},
                                   {2403, 3, 2 * W(6) + 3 * S, 0, 0x62}};
    VgHandle sliders[4] = {0, 0, 0, 0};  // by margin index
    for (const MarginSlider& s : table) {
      const int32_t lw = Lw(s.label);
      int32_t x = W(6) + lw;
      if (s.placement == 0) {
        int32_t c = (U - lw - sliderWidth) / 2 + lw;
        if (c % 2 != 0) c += 1;
        x = W(6) + c;
      } else if (s.placement == 2) {
        x = W(6) + U - sliderWidth;
      }
      ext->label = editorString(s.label);
      sliders[s.margin] = vgAddSlider(d.panel, x, s.y, sliderWidth, R, 0, 25, *margins[s.margin], nullptr,
                                      editorString(2407), 0x130000, ext);
      setShortcut(d.panel, sliders[s.margin], 0x2, s.key);
    }
    auto setAll = [&](int16_t value, int except) {
      for (int i = 0; i < 4; ++i) {
        *margins[i] = value;
        if (i != except) vgChangeElement(d.panel, sliders[i], 0x28, static_cast<uintptr_t>(value), 1);
      }
    };
    while (quitRequested != 1) {
      GuiMessage m;
      if (!receive(&m, kLineMarginsReceive)) continue;
      if (m.type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
      if (m.type != GUI_MSG_GADGET) continue;
      const uint32_t id = m.u.gadget.id;
      if (id == d.okGadget) break;
      if (id == d.cancelGadget) {
        for (int i = 0; i < 4; ++i) *margins[i] = saved[i];
        changed = 0;
        break;
      }
      if (id == link) {
        linked = m.u.gadget.value;
        setAll(box->marginTop, 2);
        changed = 1;
      } else if (id == reset) {
        setAll(5, -1);
        changed = 1;
      } else {
        for (int i = 0; i < 4; ++i) {
          if (id != sliders[i]) continue;
          if (linked)
            setAll(static_cast<int16_t>(m.u.gadget.value), i);
          else
            *margins[i] = static_cast<int16_t>(m.u.gadget.value);
          changed = 1;
        }
      }
    }
  }
  vreqDeleteRequest(&d);
  vgFreeGadExt(ext);
  return changed;
}
