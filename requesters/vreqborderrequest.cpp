// The border requester: four border widths of the video picture on sliders,
// over a full-screen preview of the picture area with the borders cut from it
// and a marker for the visible region of the project picture.
#include <cstdint>

#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vmotion.h"
#include "vreqareaedit.h"
#include "vreqbase.h"
#include "vreqscreen.h"

namespace vreq {
namespace {

constexpr uint32_t kColorBorder = 0xFF;
constexpr uint32_t kColorPicture = 0xFFFF;
constexpr uint32_t kFrameStyle = 0x12;
constexpr uint32_t kSliderFlags = 0x1B0000;
constexpr uint32_t kFitMode = 4;

// A 16-bit value raised by one when odd, so that centred positions land on
// even pixels.
int16_t evenPlus(int v) {
  const int16_t r = static_cast<int16_t>(v);
  return static_cast<int16_t>(r & 1 ? r + 1 : r);
}
int16_t halfOf(int v) { return static_cast<int16_t>(static_cast<int16_t>(v) / 2); }

// The slider shows twice its value: the border in pixels or frame lines.
long doubled(long value) { return value * 2; }

struct Geometry {
  int16_t aw = 0, ah = 0, ox = 0, oy = 0, dw = 1, dh = 1, px = 0, py = 0;
  double sx = 1.0, sy = 1.0;
  int16_t mx = 0, my = 0, mw = 0, mh = 0;
};

class BorderRequester {
 public:
  explicit BorderRequester(BorderRequestDescriptor& d) : d_(d) {}

  int32_t run() {
    OpImage* project = opAllocImage(0, 0, OP_IMAGE_YUVA, 0);
    if (project == nullptr) return fail(__LINE__, 0x0D);
    fw_ = project->width;
    fh2_ = static_cast<int16_t>(2 * project->height);
    vw_ = project->visibleWidth;
    vh2_ = static_cast<int16_t>(2 * project->visibleHeight);
    opFreeImage(project);

    entry_[0] = d_.left;
    entry_[1] = d_.right;
    entry_[2] = d_.top;
    entry_[3] = d_.bottom;
    d_.top = static_cast<uint16_t>(2 * d_.top);
    d_.bottom = static_cast<uint16_t>(2 * d_.bottom);
    computeGeometry();
    if (screenSlots().borderMarker == 0) return fail(__LINE__, 0x09);

    if (openScreenRequest() != 0) {
      freeMarker();
      return fail(__LINE__, 0x09);
    }
    const RequestDescriptor& r = screenSlots().request;
    vgSetClipRect(0, r.rootX, r.rootY, r.rootX + r.rootWidth - 1, r.rootY + r.rootHeight - 1);
    fullRepaint();
    showMarker();
    if (buildPanel() != 0) {
      freeMarker();
      closeScreenRequest();
      return fail(__LINE__, 0x09);
    }

    for (;;) {
      GuiMessage m;
      receiveRequesterMessage(&m);
      if (m.type == GUI_MSG_QUIT || m.type == GUI_MSG_WINDOW_CLOSED) {
        cancel();
        break;
      }
      if (m.type != GUI_MSG_GADGET) {
        passOnMessage(m);
        continue;
      }
      ScreenSlots& s = screenSlots();
      if (isGadget(m, s.okButton)) {
        freeMarker();
        d_.top = static_cast<uint16_t>(halfOf(d_.top));
        d_.bottom = static_cast<uint16_t>(halfOf(d_.bottom));
        d_.result = 1;
        break;
      }
      if (isGadget(m, s.cancelButton)) {
        cancel();
        break;
      }
      if (isGadget(m, s.previewCheck)) {
        mode_ = m.u.gadget.value == 1 ? 1 : 0;
        vgRemoveMarkerRect(s.borderMarker);
        vgRemovePanel(s.panel);
        s.panel = 0;
        computeGeometry();
        fullRepaint();
        showMarker();
        if (buildPanel() != 0) areaWarning(__LINE__);
        continue;
      }
      uint16_t* fields[4] = {&d_.left, &d_.right, &d_.top, &d_.bottom};
      for (int k = 0; k < 4; ++k) {
        if (!isGadget(m, s.borderSliders[k])) continue;
        *fields[k] = static_cast<uint16_t>(2 * m.u.gadget.value);
        sliderRepaint();
      }
    }
    closeScreenRequest();
    vgGesturesOn();
    return 0;
  }

 private:
  int32_t fail(int line, uint32_t number) {
    d_.left = entry_[0];
    d_.right = entry_[1];
    d_.top = entry_[2];
    d_.bottom = entry_[3];
    d_.result = 2;
    vgGesturesOn();
    return areaFail(line, number);
  }

  void cancel() {
    freeMarker();
    d_.left = entry_[0];
    d_.right = entry_[1];
    d_.top = entry_[2];
    d_.bottom = entry_[3];
    d_.result = 2;
  }

  void freeMarker() {
    VgMarker& marker = screenSlots().borderMarker;
    if (marker == 0) return;
    vgRemoveMarkerRect(marker);
    vgFreeMarkerRect(marker);
    marker = 0;
  }

  void computeGeometry() {
    const int16_t screenW = static_cast<int16_t>(vgGetScreenWidth());
    const int16_t screenH = static_cast<int16_t>(vgGetScreenHeight());
    Geometry& g = g_;
    if (mode_ == 1) {
      g.aw = screenW;
      g.ah = screenH;
    } else {
      int16_t x0, y0, x1, y1;
      vgGetVisibleArea(&x0, &y0, &x1, &y1);
      g.aw = static_cast<int16_t>(x1 - x0 + 1);
      g.ah = static_cast<int16_t>(y1 - y0 + 1);
    }
    g.ox = evenPlus(static_cast<int16_t>(screenW - g.aw) / 2);
    g.oy = evenPlus(static_cast<int16_t>(screenH - g.ah) / 2);
    const uint32_t dims =
        vmCalcDims(0, static_cast<uint16_t>(fw_), static_cast<uint16_t>(fh2_), static_cast<uint16_t>(d_.pictureAspect),
                   static_cast<uint16_t>(g.aw), static_cast<uint16_t>(g.ah), static_cast<uint16_t>(d_.displayAspect),
                   kFitMode);
    g.dw = static_cast<int16_t>(dims >> 16);
    g.dh = static_cast<int16_t>(dims & 0xFFFF);
    g.sx = static_cast<double>(fw_) / g.dw;
    g.sy = static_cast<double>(fh2_) / g.dh;
    g.px = static_cast<int16_t>(g.ox + evenPlus(static_cast<int16_t>(g.aw - g.dw) / 2));
    g.py = static_cast<int16_t>(g.oy + evenPlus(static_cast<int16_t>(g.ah - g.dh) / 2));
    g.mw = trunc16(vw_ / g.sx);
    g.mh = trunc16(vh2_ / g.sy);
    g.mx = static_cast<int16_t>(g.ox + evenPlus(static_cast<int16_t>(g.aw - g.mw) / 2));
    g.my = static_cast<int16_t>(g.oy + evenPlus(static_cast<int16_t>(g.ah - g.mh) / 2));
    freeMarker();
    screenSlots().borderMarker = vgInitMarkerRect(g.mw, g.mh);
  }

  void showMarker() { vgDrawMarkerRect(screenSlots().borderMarker, 0, g_.mx, g_.my, g_.mw, g_.mh); }

  struct Strips {
    int16_t lb, rb, tb, bb;
  };
  Strips strips() const {
    return {trunc16(d_.left / g_.sx), trunc16(d_.right / g_.sx), trunc16(d_.top / g_.sy),
            trunc16(d_.bottom / g_.sy)};
  }

  // The picture without its borders, inclusive corners.
  void inner(int16_t& x0, int16_t& y0, int16_t& x1, int16_t& y1) const {
    const Strips b = strips();
    x0 = static_cast<int16_t>(g_.px + (d_.left != 0 ? b.lb : 0));
    x1 = static_cast<int16_t>(g_.px + g_.dw - 1 - (d_.right != 0 ? b.rb : 0));
    y0 = static_cast<int16_t>(g_.py + (d_.top != 0 ? b.tb : 0));
    y1 = static_cast<int16_t>(g_.py + g_.dh - 1 - (d_.bottom != 0 ? b.bb : 0));
  }

  // A border of 0 (or one too thin to show) draws nothing.
  static void strip(uint16_t border, int16_t size, int x0, int y0, int x1, int y1) {
    if (border != 0 && size > 0) vgRectFill(0, x0, y0, x1, y1);
  }

  void topAndBottom(const Strips& b) const {
    const Geometry& g = g_;
    strip(d_.top, b.tb, g.px, g.py, g.px + g.dw - 1, g.py + b.tb - 1);
    strip(d_.bottom, b.bb, g.px, g.py + g.dh - b.bb, g.px + g.dw - 1, g.py + g.dh - 1);
  }

  void fullRepaint() {
    const int monitor = vgGetDefaultMonitor();
    const Geometry& g = g_;
    vgDisableRefresh(monitor);
    vgSetColorRGB(kColorBorder);
    vgRectFill(0, 0, 0, vgGetScreenWidth() - 1, vgGetScreenHeight() - 1);
    int16_t x0, y0, x1, y1;
    inner(x0, y0, x1, y1);
    vgSetColorRGB(kColorPicture);
    vgRectFill(0, x0, y0, x1, y1);
    if (g.px != 0 && g.py != 0) vgDrawBox(0, g.px - 2, g.py - 2, g.px + g.dw + 1, g.py + g.dh + 1, kFrameStyle);
    vgSetColorRGB(kColorBorder);
    const Strips b = strips();
    strip(d_.left, b.lb, g.px, g.py, g.px + b.lb - 1, g.py + g.dh - 1);
    strip(d_.right, b.rb, g.px + g.dw - b.rb, g.py, g.px + g.dw - 1, g.py + g.dh - 1);
    topAndBottom(b);
    vgEnableRefresh(monitor);
  }

  // After a slider moved: the picture is painted again around the border
  // panel, which stays untouched.
  void sliderRepaint() {
    const int monitor = vgGetDefaultMonitor();
    const Geometry& g = g_;
    const VgRect& p = screenSlots().borderPanelRect;
    vgDisableRefresh(monitor);
    vgRemoveMarkerRect(screenSlots().borderMarker);
    int16_t x0, y0, x1, y1;
    inner(x0, y0, x1, y1);
    vgSetColorRGB(kColorPicture);
    vgRectFill(0, x0, y0, x1, p.y - 1);
    vgRectFill(0, x0, p.y + p.height, x1, y1);
    vgRectFill(0, x0, p.y, p.x - 1, p.y + p.height - 1);
    vgRectFill(0, p.x + p.width, p.y, x1, p.y + p.height - 1);
    vgSetColorRGB(kColorBorder);
    const Strips b = strips();
    topAndBottom(b);
    strip(d_.left, b.lb, g.px, g.py + b.tb, g.px + b.lb - 1, g.py + g.dh - b.bb - 1);
    strip(d_.right, b.rb, g.px + g.dw - b.rb, g.py + b.tb, g.px + g.dw - 1, g.py + g.dh - b.bb - 1);
    showMarker();
    vgEnableRefresh(monitor);
  }

  int buildPanel() {
    ScreenSlots& s = screenSlots();
    const Measures m;
    const int16_t W = static_cast<int16_t>(m.cw(2) + 3 * m.cw(20) + 4 * (m.cw(6) + 3) + m.cw(100) + m.cw(66) +
                                           m.gw(32));
    const int16_t H = static_cast<int16_t>(3 * (2 * (m.fh + m.ah + 6) + m.ch(10)) + 4 * (m.cw(6) + m.cw(4)));
    int16_t vx0, vy0, vx1, vy1;
    vgGetVisibleArea(&vx0, &vy0, &vx1, &vy1);
    const int16_t x = even(static_cast<int16_t>(vx1 - vx0 - W + 1) / 2 + vx0);
    const int16_t y = even(static_cast<int16_t>(vy1 - vy0 - H + 1) / 2 + vy0);
    s.panel = vgCreatePanel(s.request.panel, x, y, W, H, 0x100, 0x800, 0);
    if (s.panel == 0) return areaFail(__LINE__, 0x0C);
    vgGetPanelRect(s.panel, &s.borderPanelRect);

    const int16_t rowStep = static_cast<int16_t>(m.row + m.cw(4));
    const int16_t subX = static_cast<int16_t>(m.cw(20) + 2), subY = static_cast<int16_t>(m.ch(10) + 2);
    const int16_t subW = static_cast<int16_t>(W - 2 * subX);
    const int16_t subH = static_cast<int16_t>(5 * m.row + 4 * m.cw(4) + 2 * (m.cw(6) + 2));
    const VgHandle values = vgCreatePanel(s.panel, subX, subY, subW, subH, 0x40, 0, 0);
    const int16_t rowX = static_cast<int16_t>(m.cw(6) + 2);
    auto rowY = [&](int k) { return static_cast<int16_t>(rowX + k * rowStep); };

    GadgetExtension* ext = vgAllocGadExt();
    if (ext != nullptr) ext->label = vreqGetVelmReqString(199);
    s.previewCheck = vgAddCheckBox(values, subW - rowX - m.gw(32), rowY(0), m.gw(32), m.row, mode_, 0, ext);
    if (s.previewCheck != 0) vgChangeElement(values, s.previewCheck, kShortcut, 'o', 0);
    if (ext != nullptr) {
      ext->label = nullptr;
      ext->valueNumber = doubled;
    }
    const int16_t L = static_cast<int16_t>(evenPlus(m.cw(134) / 2) + m.gw(32));
    const int16_t sliderW = static_cast<int16_t>(W - 2 * (m.cw(20) + m.cw(6) + 4) - L);
    const uint16_t values4[4] = {d_.left, d_.right, d_.top, d_.bottom};
    const char16_t shortcuts[4] = {u'l', u'r', u't', u'b'};
    for (int k = 0; k < 4; ++k) {
      s.borderSliders[k] = vgAddSlider(values, rowX + L, rowY(k + 1), sliderW, m.row, 0, 50, values4[k] / 2,
                                       vreqGetVelmReqString(195 + k), u"%ld", kSliderFlags, ext);
      if (s.borderSliders[k] != 0) vgChangeElement(values, s.borderSliders[k], kShortcut, shortcuts[k], 0);
    }
    if (ext != nullptr) vgFreeGadExt(ext);

    const int16_t boxW = static_cast<int16_t>(m.cw(2) + 2 * (m.cw(6) + 2) + m.cw(100) + m.cw(66));
    const int16_t boxH = static_cast<int16_t>(m.fh + m.ah + 2 * (m.cw(6) + 4));
    const int16_t boxX = static_cast<int16_t>(W - 2 * (m.cw(6) + 3) - m.cw(20) - m.cw(66) - m.cw(100) - m.cw(2));
    const VgHandle buttons = vgCreatePanel(s.panel, boxX, subY + subH + m.ch(10), boxW, boxH, 0x40, 0, 0);
    s.okButton = addButton(buttons, rowX, rowX, m.cw(66), m.row, vreqGetVelmReqString(2), 0, kKeyReturn);
    if (s.okButton == 0) return areaFail(__LINE__, 0x0A);
    s.cancelButton = addButton(buttons, m.cw(66) + rowX + m.cw(2), rowX, m.cw(100), m.row, vreqGetVelmReqString(3),
                               0, kKeyEscape);
    if (s.cancelButton == 0) return areaFail(__LINE__, 0x0A);
    return 0;
  }

  BorderRequestDescriptor& d_;
  uint16_t entry_[4] = {};
  int16_t fw_ = 0, fh2_ = 0, vw_ = 0, vh2_ = 0;
  int mode_ = 0;
  Geometry g_;
};

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqBorderRequest(BorderRequestDescriptor* desc) {
  vgGesturesOff();
  if (desc == nullptr) {
    vgGesturesOn();
    return areaFail(__LINE__, 0x01);
  }
  return BorderRequester(*desc).run();
}
