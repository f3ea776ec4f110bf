// The area requester (a rectangle on the video picture, in field units at its
// interface) and its screen-coordinate sibling, the visible-area requester;
// beside them the position adjustment of an operator's area setting and the
// graphics-tablet answers of a platform without a tablet.
#include <algorithm>
#include <cstdint>

#include "logger.h"
#include "opbridge.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "qnzxtoollib.h"
#include "vreqareaedit.h"
#include "vreqbase.h"
#include "vreqscreen.h"
#include "zxstublib.h"

namespace vreq {
namespace {

// The smallest rectangle a start value below 2 (0, or negative as a 16-bit
// value) is raised to, so that the marker always has a size.
constexpr int16_t kSmallest = 2;

enum class Kind { Video, Screen };

class ScreenAreaRequester {
 public:
  // The record's in/out fields, in the requester's units while it runs.
  struct Record {
    int16_t* x;
    int16_t* y;
    uint16_t* w;
    uint16_t* h;
  };

  ScreenAreaRequester(Kind kind, Record record, uint32_t flags, int16_t minW, int16_t minH, int16_t maxW,
                      int16_t maxH, bool fixedSize)
      : kind_(kind), record_(record), flags_(flags), minW_(minW), minH_(minH), maxW_(maxW), maxH_(maxH),
        fixedSize_(fixedSize) {}

  // Bounds, panel area and the screen origin of the readouts.
  int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  VisibleArea area;
  int16_t readoutX0 = 0, readoutY0 = 0;
  const GuiImage* background = nullptr;

  // Opens the window, runs the loop and answers true for OK; -1 when it
  // cannot run (errno set, the window closed again).
  int run(bool* ok) {
    if (openScreenRequest() != 0) return areaFail(__LINE__, 0x09);
    const RequestDescriptor& r = screenSlots().request;
    if (kind_ == Kind::Video) {
      vgSetClipRect(0, r.rootX, r.rootY, r.rootX + r.rootWidth - 1, r.rootY + r.rootHeight - 1);
      vgWriteImage(0, background, zxtlGetXOffset(), zxtlGetYOffset());
    } else {
      vgSetClipRect(0, 0, 0, vgGetScreenWidth() - 1, vgGetScreenHeight() - 1);
    }
    marker_ = vgInitMarkerRect(maxW_, maxH_);
    if (marker_ == 0) {
      areaWarning(__LINE__);
      closeScreenRequest();
      return -1;
    }
    firstRectangle();
    vgDrawMarkerRect(marker_, r.panel, x_, y_, w_, h_);
    if (buildInfoPanel() != 0) {
      vgFreeMarkerRect(marker_);
      closeScreenRequest();
      return -1;
    }
    *ok = loop();
    vgFreeMarkerRect(marker_);
    closeScreenRequest();
    return 0;
  }

 private:
  bool frameBuffer() const { return (flags_ & AREA_FLAG_FRAME_BUFFER) != 0; }
  bool lock() const { return kind_ == Kind::Video && (flags_ & AREA_FLAG_KEEP_ASPECT) != 0; }
  int monitor() const { return vgGetPanelMonitor(screenSlots().request.panel); }
  int16_t aspectHeight(int v) const { return trunc16(static_cast<float>((v + aspect_ * 0.5) / aspect_)); }
  int16_t aspectWidth(int v) const { return trunc16(v * aspect_); }

  void firstRectangle() {
    if (lock()) aspect_ = static_cast<float>(bx1 - bx0 + 1) / static_cast<float>(by1 - by0 + 1);
    int16_t in[4] = {*record_.x, *record_.y, static_cast<int16_t>(*record_.w), static_cast<int16_t>(*record_.h)};
    for (int k = 2; k < 4; ++k)
      if (in[k] < kSmallest) in[k] = kSmallest;
    x_ = even(in[0]);
    y_ = even(in[1]);
    w_ = even(in[2]);
    if (kind_ == Kind::Screen) {
      h_ = even(in[3]);
      if (w_ > maxW_) w_ = maxW_;
      if (h_ > maxH_) h_ = maxH_;
      return;
    }
    // A start beyond the far edges is brought back so that a rectangle of
    // the smallest size fits.
    if (x_ > bx1 + 1 - kSmallest) x_ = even(bx1 + 1 - kSmallest);
    if (y_ > by1 + 1 - kSmallest) y_ = even(by1 + 1 - kSmallest);
    if (!lock()) {
      h_ = even(in[3]);
      x_ = static_cast<int16_t>(std::max<int>(x_, bx0));
      y_ = static_cast<int16_t>(std::max<int>(y_, by0));
      if (x_ + w_ > bx1 + 1) w_ = static_cast<int16_t>(bx1 - x_ + 1);
      if (y_ + h_ > by1 + 1) h_ = static_cast<int16_t>(by1 - y_ + 1);
    } else {
      h_ = even(aspectHeight(w_));
      if (h_ != even(in[3])) areaWarning(__LINE__);
      x_ = static_cast<int16_t>(std::max<int>(x_, bx0));
      y_ = static_cast<int16_t>(std::max<int>(y_, by0));
      if (x_ + w_ > bx1 + 1) {
        w_ = static_cast<int16_t>(bx1 - x_ + 1);
        h_ = even(aspectHeight(w_));
      }
      if (y_ + h_ > by1 + 1) {
        h_ = static_cast<int16_t>(by1 - y_ + 1);
        w_ = even(aspectWidth(h_));
      }
    }
    if (w_ > maxW_) {
      w_ = maxW_;
      if (lock()) h_ = even(aspectHeight(maxW_));
    }
    if (h_ > maxH_) {
      h_ = maxH_;
      if (lock()) w_ = even(aspectWidth(maxH_));
    }
    if (w_ > maxW_) w_ = maxW_;
  }

  const XCHAR* positionReadout() const { return formatPair(x_ - readoutX0, y_ - readoutY0, false); }

  void infoSize(int16_t* W, int16_t* H) const {
    const Measures m;
    *W = static_cast<int16_t>(m.cw(134) + 3 * m.cw(2) + 2 * (2 * (m.gw(32) + 2) + m.cw(20) + m.cw(6)));
    *H = static_cast<int16_t>(3 * (m.fh + m.ch(10) + m.ah) + 4 * (m.cw(6) + 6) + m.cw(4));
  }

  int buildInfoPanel() {
    ScreenSlots& s = screenSlots();
    const Measures m;
    int16_t W, H;
    infoSize(&W, &H);
    const int16_t x = even(static_cast<int16_t>(area.x1 - area.x0 - W + 1) / 2 + area.x0);
    const int16_t y = placement_ == 0 ? even(area.y0 + m.cw(20)) : even(area.y1 - H - m.cw(20));
    s.panel = vgCreatePanel(s.request.panel, x, y, W, H, 0x100, 0x800, 0);
    if (s.panel == 0) return areaFail(__LINE__, 0x0C);

    const int16_t in = static_cast<int16_t>(m.cw(6) + 2);
    const int16_t subX = static_cast<int16_t>(m.cw(20) + 2);
    const VgHandle values =
        vgCreatePanel(s.panel, subX, m.ch(10) + 2, W - 2 * subX, 2 * (m.fh + m.cw(6) + m.ah + 6) + m.cw(4), 0x40, 0, 0);
    const int16_t y2 = static_cast<int16_t>(in + m.row + m.cw(4));
    const int16_t textX = static_cast<int16_t>(m.cw(134) + m.cw(6) + m.cw(2) + 2);
    s.positionButton = addButton(values, in, in, m.cw(134), m.row, vreqGetVelmReqString(19), 0, 'm');
    if (s.positionButton == 0) return areaFail(__LINE__, 0x0A);
    s.positionText = vgAddTextGadget(values, textX, in, m.cw(130), m.row, positionReadout(), 0x10000, nullptr);
    if (s.positionText == 0) return areaFail(__LINE__, 0x0A);
    s.sizeButton = addButton(values, in, y2, m.cw(134), m.row, vreqGetVelmReqString(20), fixedSize_ ? 2 : 0, 'd');
    if (s.sizeButton == 0) return areaFail(__LINE__, 0x0A);
    s.sizeText = vgAddTextGadget(values, textX, y2, m.cw(130), m.row, formatPair(w_, h_, true), 0x10000, nullptr);
    if (s.sizeText == 0) return areaFail(__LINE__, 0x0A);

    const int16_t y3 = static_cast<int16_t>(m.cw(4) + 2 * (m.fh + m.cw(6) + m.ah + 7) + 2 * m.ch(10));
    const int16_t rowH = static_cast<int16_t>(m.fh + m.ah + 2 * (m.cw(6) + 4));
    const VgHandle place = vgCreatePanel(s.panel, subX, y3, m.gw(32) + 2 * in, rowH, 0x40, 0, 0);
    s.placementButton = vgAddImageButton(place, in, in, m.gw(32), m.row, placementImage(), 0, nullptr);
    if (s.placementButton == 0) return areaFail(__LINE__, 0x0A);
    vgChangeElement(place, s.placementButton, kShortcut, 'y', 0);
    const VgHandle buttons =
        vgCreatePanel(s.panel, W - 2 * (m.cw(6) + 3) - m.cw(20) - m.cw(66) - m.cw(100) - m.cw(2), y3,
                      m.cw(2) + 2 * in + m.cw(100) + m.cw(66), rowH, 0x40, 0, 0);
    s.okButton = addButton(buttons, in, in, m.cw(66), m.row, vreqGetVelmReqString(2), 0, kKeyReturn);
    if (s.okButton == 0) return areaFail(__LINE__, 0x0A);
    s.cancelButton =
        addButton(buttons, m.cw(66) + in + m.cw(2), in, m.cw(100), m.row, vreqGetVelmReqString(3), 0, kKeyEscape);
    if (s.cancelButton == 0) return areaFail(__LINE__, 0x0A);
    return 0;
  }

  void rebuildInfoPanel() {
    if (buildInfoPanel() != 0) areaWarning(__LINE__);
  }

  void pointerAttrs(uint32_t attribute, int value) {
    if (vgSetPointerAttrs(attribute, value, 0, 0) == -1) areaWarning(__LINE__);
  }

  void enter(EditMode mode) {
    const bool sizing = mode == EditMode::Sizing;
    skip_ = true;
    vgRemovePanel(screenSlots().panel);
    screenSlots().panel = 0;
    vgRemoveMarkerRect(marker_);
    if (buildCompactPanel(area, placement_, x_ - readoutX0, y_ - readoutY0, w_, h_) != 0) areaWarning(__LINE__);
    vgActivateMarkerRect(marker_, 1);
    pointerAttrs(2, 0);
    if (sizing || frameBuffer() || kind_ == Kind::Screen) pointerAttrs(5, 0);
    savedPx_ = lastPx_;
    savedPy_ = lastPy_;
    vgVirtualPointerOn(0);
    if (kind_ == Kind::Screen) {
      ax_ = sizing ? w_ : x_;
      ay_ = sizing ? h_ : y_;
    }
    if (!sizing)
      vgMoveVirtualPointer(x_, y_);
    else if (kind_ == Kind::Screen)
      vgMoveVirtualPointer(w_ - 4, h_ - 4);
    else
      vgMoveVirtualPointer(w_, h_);
    vgDrawMarkerRect(marker_, screenSlots().request.panel, x_, y_, w_, h_);
    mode_ = mode;
    if (frameBuffer() || kind_ == Kind::Screen) vgSetPointerRangePlus(1, monitor());
  }

  void leave(bool commit) {
    const EditMode was = mode_;
    vgActivateMarkerRect(marker_, 0);
    vgRemoveMarkerRect(marker_);
    vgRemovePanel(screenSlots().panel);
    screenSlots().panel = 0;
    vgMoveVirtualPointer(savedPx_, savedPy_);
    vgVirtualPointerOff(0);
    if (commit) {
      pointerAttrs(5, 1);
      pointerAttrs(1, 0);
    } else {
      pointerAttrs(1, 0);
      pointerAttrs(5, 1);
    }
    if (was == EditMode::Moving) {
      if (commit) {
        *record_.x = x_;
        *record_.y = y_;
      } else {
        x_ = *record_.x;
        y_ = *record_.y;
      }
    } else if (commit) {
      *record_.w = static_cast<uint16_t>(w_);
      *record_.h = static_cast<uint16_t>(h_);
    } else {
      w_ = static_cast<int16_t>(*record_.w);
      h_ = static_cast<int16_t>(*record_.h);
    }
    mode_ = EditMode::Idle;
    vgDrawMarkerRect(marker_, screenSlots().request.panel, x_, y_, w_, h_);
    rebuildInfoPanel();
    if (frameBuffer() || kind_ == Kind::Screen) vgSetPointerRangePlus(0, monitor());
  }

  void rewritePosition() {
    vgChangeElement(screenSlots().panel, screenSlots().positionText, kNewText,
                    reinterpret_cast<uintptr_t>(positionReadout()), 1);
  }
  void rewriteSize() {
    vgChangeElement(screenSlots().panel, screenSlots().sizeText, kNewText,
                    reinterpret_cast<uintptr_t>(formatPair(w_, h_, true)), 1);
  }

  void moveStep(int16_t px, int16_t py) {
    if (kind_ == Kind::Screen) {
      const int sw = bx1, sh = by1;
      ax_ = static_cast<int16_t>(ax_ + px - x_);
      ay_ = static_cast<int16_t>(ay_ + py - y_);
      if (ax_ < 0)
        ax_ = 0;
      else if (ax_ > sw - w_ + 1)
        ax_ = static_cast<int16_t>(sw - w_ + 1);
      if (ay_ < 0)
        ay_ = 0;
      else if (ay_ > sh - h_ + 1)
        ay_ = static_cast<int16_t>(sh - h_ + 1);
      x_ = even(ax_);
      y_ = even(ay_);
    } else {
      if (px == x_ && py == y_) return;
      bool limited = false;
      auto axis = [&](int p, int lo, int hi) {
        if (p < lo) return limited = true, lo;
        if (p > hi) return limited = true, hi;
        return p;
      };
      x_ = even(axis(px, bx0, bx1 - w_ + 1));
      y_ = even(axis(py, by0, by1 - h_ + 1));
      if (limited) vgMoveVirtualPointer(x_, y_);
    }
    rewritePosition();
    vgMoveMarkerRect(marker_, x_, y_);
  }

  // One axis of a screen-kind resize: the accumulator to a size.
  static int16_t screenAxis(int16_t& acc, int16_t smallest, int16_t largest, int16_t start, int edge) {
    int v;
    if (acc < smallest) {
      v = smallest;
    } else if (acc > largest) {
      v = start + largest - 1 > edge ? edge - start + 1 : largest;
    } else if (start - 1 + acc > edge) {
      v = edge - start + 1;
    } else {
      return acc;
    }
    acc = static_cast<int16_t>(v);
    return static_cast<int16_t>(v);
  }

  void sizeStep(int16_t px, int16_t py) {
    if (kind_ == Kind::Screen) {
      ax_ = static_cast<int16_t>(ax_ + 4 + (px - w_));
      ay_ = static_cast<int16_t>(ay_ + 4 + (py - h_));
      w_ = even(screenAxis(ax_, minW_, maxW_, x_, bx1));
      h_ = even(screenAxis(ay_, minH_, maxH_, y_, by1));
    } else {
      if (px == w_ && py == h_) return;
      bool limited = false;
      auto axis = [&](int p, int16_t smallest, int16_t largest, int start, int edge) {
        if (p < smallest) return limited = true, static_cast<int>(smallest);
        if (p > largest) {
          limited = true;
          return start + largest - 1 > edge ? edge - start + 1 : static_cast<int>(largest);
        }
        if (start + p - 1 > edge) return limited = true, edge - start + 1;
        return p;
      };
      int nw = axis(px, minW_, maxW_, x_, bx1);
      int nh;
      if (!lock()) {
        nh = axis(py, minH_, maxH_, y_, by1);
      } else {
        nh = even(aspectHeight(nw));
        if (nh < minH_) {
          nh = minH_;
          nw = aspectWidth(nh);
          limited = true;
        } else if (nh > maxH_) {
          nh = y_ + maxH_ - 1 > by1 ? by1 - y_ + 1 : maxH_;
          nw = aspectWidth(nh);
          limited = true;
        } else if (y_ + nh - 1 > by1) {
          nh = by1 - y_ + 1;
          nw = aspectWidth(nh);
        }
      }
      w_ = even(nw);
      h_ = even(nh);
      if (limited) vgMoveVirtualPointer(w_, h_);
    }
    rewriteSize();
    vgSizeMarkerRect(marker_, w_, h_);
  }

  void placement() {
    const Measures m;
    int16_t W, H;
    infoSize(&W, &H);
    if (kind_ == Kind::Screen) {
      const int16_t x = even(static_cast<int16_t>(bx1 - W + 1) / 2);
      placement_ = flipPanel(placement_, m.cw(20), static_cast<int16_t>(by1 - H - m.cw(20)), x);
    } else {
      const int16_t x = even(static_cast<int16_t>(area.x1 - area.x0 - W + 1) / 2 + area.x0);
      placement_ = flipPanel(placement_, static_cast<int16_t>(area.y0 + m.cw(20)),
                             static_cast<int16_t>(area.y1 - H - m.cw(20)), x);
    }
  }

  // True for OK.
  bool loop() {
    for (;;) {
      GuiMessage m;
      receiveRequesterMessage(&m);
      const bool idle = mode_ == EditMode::Idle;
      switch (m.type) {
        case GUI_MSG_KEY:
          if (m.u.key.code != kKeyReturn || (m.u.key.qualifiers & QUAL_KEY_UP)) break;
          if (idle) return true;
          leave(true);
          break;
        case GUI_MSG_POINTER_MOVE:
          if (idle) {
            lastPx_ = m.u.pointer.x;
            lastPy_ = m.u.pointer.y;
          } else if (skip_) {
            skip_ = false;
          } else if (mode_ == EditMode::Moving) {
            moveStep(m.u.pointer.x, m.u.pointer.y);
          } else {
            sizeStep(m.u.pointer.x, m.u.pointer.y);
          }
          break;
        case GUI_MSG_BUTTON:
          if (m.u.button.code == 1 && !idle) leave(true);
          break;
        case GUI_MSG_GADGET: {
          if (!idle) break;
          const ScreenSlots& s = screenSlots();
          if (isGadget(m, s.positionButton)) enter(EditMode::Moving);
          else if (isGadget(m, s.sizeButton)) enter(EditMode::Sizing);
          else if (isGadget(m, s.placementButton)) placement();
          else if (isGadget(m, s.okButton)) return true;
          else if (isGadget(m, s.cancelButton)) return false;
          break;
        }
        case GUI_MSG_QUIT:
          if (idle) return false;
          leave(false);
          break;
        case GUI_MSG_WINDOW_CLOSED:
          if (!idle) leave(false);
          return false;
        default: passOnMessage(m); break;
      }
    }
  }

  Kind kind_;
  Record record_;
  uint32_t flags_;
  int16_t minW_, minH_, maxW_, maxH_;
  bool fixedSize_;
  float aspect_ = 1.0f;
  VgMarker marker_ = 0;
  int16_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  int16_t ax_ = 0, ay_ = 0;
  EditMode mode_ = EditMode::Idle;
  uint32_t placement_ = 1;
  bool skip_ = false;
  int16_t lastPx_ = 100, lastPy_ = 100, savedPx_ = 100, savedPy_ = 100;
};

// A minimum above its maximum is lowered to it, so that no size step can
// leave the rectangle larger than the maximum.
int16_t notAbove(int16_t minimum, int16_t maximum) { return minimum > maximum ? maximum : minimum; }

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqAreaRequest(AreaRequestDescriptor* desc) {
  if (desc == nullptr) return areaFail(__LINE__, 0x01);
  // Every ending hands back the fields the user did not commit exactly as
  // they came, whatever the 16-bit doubling made of them.
  const AreaRequestDescriptor entry = *desc;
  auto restoreEntry = [&] {
    const uint32_t result = desc->result;
    *desc = entry;
    desc->result = result;
  };

  int16_t vx0, vy0, vx1, vy1;
  vgGetVisibleAreaMonitor(&vx0, &vy0, &vx1, &vy1, 2);
  desc->y = static_cast<int16_t>(2 * desc->y);
  desc->height = static_cast<uint16_t>(2 * desc->height);
  if (desc->minHeight != 0) desc->minHeight = static_cast<uint16_t>(2 * desc->minHeight);
  if (desc->maxHeight != kWholeArea) desc->maxHeight = static_cast<uint16_t>(2 * desc->maxHeight);
  desc->x = static_cast<int16_t>(desc->x + vx0);
  desc->y = static_cast<int16_t>(desc->y + vy0);

  const AreaRequestDescriptor inside = *desc;

  int bx0, by0, bx1, by1;
  if (desc->flags & AREA_FLAG_FRAME_BUFFER) {
    const int32_t fbw = pelkoGetFBWidth(), fbh = pelkoGetFBHeight();
    // Without a frame buffer there is nothing to place the rectangle on.
    if (fbw <= 0 || fbh <= 0) {
      desc->result = 2;
      restoreEntry();
      return areaFail(__LINE__, 0x09);
    }
    bx0 = by0 = 0;
    bx1 = static_cast<uint16_t>(fbw - 1);
    by1 = static_cast<uint16_t>(fbh - 1);
  } else {
    int16_t x0, y0, x1, y1;
    vgGetVisibleArex(&x0, &y0, &x1, &y1);
    bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
  }
  // Limits are held to the 16-bit range instead of wrapping: a maximum of
  // more than 16,383 field lines limits nothing the bounds do not.
  auto limit = [](int v) { return static_cast<int16_t>(std::min(v, 32767)); };
  const int16_t maxW = limit(desc->maxWidth == kWholeArea ? bx1 - bx0 + 1 : desc->maxWidth);
  const int16_t maxH = limit(entry.maxHeight == kWholeArea ? by1 - by0 + 1 : 2 * entry.maxHeight);
  const int16_t minH = limit(2 * entry.minHeight);
  const bool fixed = entry.minWidth == entry.maxWidth && entry.minHeight == entry.maxHeight;

  ScreenAreaRequester r(Kind::Video, {&desc->x, &desc->y, &desc->width, &desc->height}, desc->flags,
                        notAbove(limit(desc->minWidth), maxW), notAbove(minH, maxH), maxW, maxH, fixed);
  r.bx0 = bx0, r.by0 = by0, r.bx1 = bx1, r.by1 = by1;
  r.area = {vx0, vy0, vx1, vy1};
  r.readoutX0 = vx0;
  r.readoutY0 = vy0;
  r.background = desc->image;
  bool ok = false;
  if (r.run(&ok) != 0) {
    desc->result = 2;
    restoreEntry();
    return -1;
  }
  if (!ok) {
    desc->result = 2;
    restoreEntry();
    return 0;
  }
  // A field the user did not commit goes back as it came: the 16-bit
  // doubling of a y or height above 16,383 lines cannot be undone by halving.
  const bool yKept = desc->y == inside.y, heightKept = desc->height == inside.height;
  desc->y = yKept ? entry.y : static_cast<int16_t>(half(desc->y) - half(vy0));
  desc->height = heightKept ? entry.height : static_cast<uint16_t>(half(desc->height));
  desc->x = desc->x == inside.x ? entry.x : static_cast<int16_t>(desc->x - vx0);
  if (desc->width == inside.width) desc->width = entry.width;
  desc->minHeight = entry.minHeight;
  desc->maxHeight = entry.maxHeight;
  desc->result = 1;
  return 0;
}

int32_t vreqVisibleAreaRequest(VisibleAreaRequestDescriptor* desc) {
  vgGesturesOff();
  if (desc == nullptr) {
    vgGesturesOn();
    return areaFail(__LINE__, 0x01);
  }
  const int16_t sw = static_cast<int16_t>(vgGetScreenWidth() - 1), sh = static_cast<int16_t>(vgGetScreenHeight() - 1);
  const VisibleAreaRequestDescriptor entry = *desc;
  auto limit = [](int v) { return static_cast<int16_t>(std::min(v, 32767)); };
  const int16_t maxW = limit(desc->maxWidth), maxH = limit(desc->maxHeight);
  ScreenAreaRequester r(Kind::Screen, {&desc->x, &desc->y, &desc->width, &desc->height}, 0,
                        notAbove(limit(desc->minWidth), maxW), notAbove(limit(desc->minHeight), maxH), maxW, maxH,
                        desc->minWidth == desc->maxWidth && desc->minHeight == desc->maxHeight);
  r.bx1 = sw;
  r.by1 = sh;
  vgGetVisibleArea(&r.area.x0, &r.area.y0, &r.area.x1, &r.area.y1);
  bool ok = false;
  const int rc = r.run(&ok);
  if (rc != 0 || !ok) {
    desc->x = entry.x;
    desc->y = entry.y;
    desc->width = entry.width;
    desc->height = entry.height;
  }
  desc->result = rc == 0 && ok ? 1 : 2;
  vgGesturesOn();
  return rc;
}

void vreqAdjustAreaDims(OpGadgetRecord* gadget) {
  if (gadget == nullptr) return;
  int16_t vx0, vy0, vx1, vy1;
  vgGetVisibleArea(&vx0, &vy0, &vx1, &vy1);
  const ProjectRect& p = library().projectRect;
  int16_t& x = gadget->u.area.x;
  int16_t& y = gadget->u.area.y;
  x = static_cast<int16_t>(x + vx0 - static_cast<int16_t>(p.x0));
  y = static_cast<int16_t>(y + half(vy0 - static_cast<int16_t>(p.y0)));
  if (vx0 == 0 && vy0 == 0) {
    x = static_cast<int16_t>(x + 40);
    y = static_cast<int16_t>(y + 16);
  }
}

int32_t vreqCalibrateGfxTablet(void) { return -1; }

int32_t vreqIsGfxTabletConnected(void) { return 0; }

void vreqInitGfxTablet(void) { loggerMessage(3, __LINE__, kAreaLogSource, kModuleCode, " "); }
