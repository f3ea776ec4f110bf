#include "vreqareaedit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vreqbase.h"
#include "vreqscreen.h"
#include "zxsupportlib.h"

namespace vreq {

int16_t trunc16(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

int16_t round16(double v) { return trunc16(zxsRound(v)); }

int16_t clampStep(int v) { return even(std::clamp(v, 2, 50)); }

int16_t AreaEditState::S(int v) const { return static_cast<int16_t>(trunc16(v / scaleX) + ox); }
int16_t AreaEditState::T(int v) const { return static_cast<int16_t>(trunc16(v / scaleY) + oy); }

void AreaEditState::setScreenLimits() {
  sminW = trunc16(minW / scaleX);
  sminH = trunc16(minH / scaleY);
  smaxW = round16(maxW / scaleX);
  smaxH = round16(maxH / scaleY);
  if (smaxW == 0) smaxW = 2;
  if (smaxH == 0) smaxH = 2;
}

int16_t nearestStep(int v, int s) {
  const int q = v / s * s;
  return static_cast<int16_t>((q + s) - v <= v - q ? q + s : q);
}

int16_t nearestStepUp(int v, int s, bool atMax) {
  if (!atMax) return nearestStep(v, s);
  return static_cast<int16_t>(v / s * s + s);
}

int16_t aspectHeight(const AreaEditState& s, int width) { return even(trunc16((s.a * 0.5 + width) / s.a)); }
int16_t aspectWidth(const AreaEditState& s, int height) { return even(trunc16(height * s.a)); }

void plainConstraint(AreaEditState& s) {
  s.ex = s.x;
  s.ey = s.y;
  s.ew = s.w;
  s.eh = s.h;
  s.sx = even(s.sx);
}

void refreshArea(AreaEditState& s, const AreaConstraint& constrain) {
  s.sx = s.S(s.x);
  s.sy = s.T(s.y);
  s.sw = trunc16(s.w / s.scaleX);
  s.sh = trunc16(s.h / s.scaleY);
  if (constrain)
    constrain(s);
  else
    plainConstraint(s);
}

namespace {

// One axis of a pointer move: the accumulated screen position to a snapped
// picture position within [lo, hi].
int16_t moveAxis(int16_t acc, int16_t screenLo, int screenHi, int16_t origin, double scale, int16_t step, int16_t lo,
                 int hi) {
  const int16_t n = acc < screenLo ? screenLo : static_cast<int16_t>(std::min<int>(acc, screenHi));
  const int16_t f = trunc16((n - origin) * scale);
  int16_t v = nearestStep(f, step);
  if (v < lo)
    v = lo;
  else if (v > hi)
    v = static_cast<int16_t>(hi);
  return v;
}

// One axis of a pointer resize in screen pixels; atMax is set when the
// maximum was reached.
int16_t sizeAxis(int16_t n, int16_t smin, int16_t smax, int16_t start, int16_t edge, bool& atMax) {
  if (n < smin) return smin;
  if (n < smax) return start + n - 1 > edge ? static_cast<int16_t>(edge - start + 1) : n;
  atMax = true;
  return start + smax - 1 > edge ? static_cast<int16_t>(edge - start + 1) : smax;
}

}  // namespace

void applyMaxima(AreaEditState& s) {
  if (s.w > s.maxW) {
    s.w = s.maxW;
    if (s.lock) s.h = aspectHeight(s, s.maxW);
  }
  if (s.h > s.maxH) {
    s.h = s.maxH;
    if (s.lock) s.w = aspectWidth(s, s.maxH);
  }
  if (s.w > s.maxW) s.w = s.maxW;
}

void applySizeLimits(AreaEditState& s) {
  if (s.x + s.w > s.xmax + 1) {
    s.w = static_cast<int16_t>(s.xmax - s.x + 1);
    if (s.lock) s.h = aspectHeight(s, s.w);
  }
  if (s.y + s.h > s.ymax + 1) {
    s.h = static_cast<int16_t>(s.ymax - s.y + 1);
    if (s.lock) s.w = aspectWidth(s, s.h);
  }
  applyMaxima(s);
}

bool pointerMoveStep(AreaEditState& s, int16_t px, int16_t py, const AreaConstraint& constrain) {
  if (s.skip) {
    s.skip = false;
    return false;
  }
  const int16_t beforeX = s.sx, beforeY = s.sy;
  s.accX = static_cast<int16_t>(s.accX + px - s.sx);
  s.accY = static_cast<int16_t>(s.accY + py - s.sy);
  // The far bound adds a picture-pixel step to screen values, as the
  // toolkit's users are used to.
  s.x = moveAxis(s.accX, s.S(s.xmin), s.er() - s.sw + s.stepX + 1, s.ox, s.scaleX, s.stepX, s.xmin,
                 s.xmax - s.w + 1);
  s.y = moveAxis(s.accY, s.T(s.ymin), s.eb() - s.sh + s.stepY + 1, s.oy, s.scaleY, s.stepY, s.ymin,
                 s.ymax - s.h + 1);
  refreshArea(s, constrain);
  s.accX = s.sx;
  s.accY = s.sy;
  return s.sx != beforeX || s.sy != beforeY;
}

bool pointerSizeStep(AreaEditState& s, int16_t px, int16_t py, const AreaConstraint& constrain) {
  if (s.skip) {
    s.skip = false;
    return false;
  }
  const int16_t beforeW = s.sw, beforeH = s.sh;
  s.accX = static_cast<int16_t>(s.accX + 4 + px - s.sw);
  s.accY = static_cast<int16_t>(s.accY + 4 + py - s.sh);
  const int16_t capX = static_cast<int16_t>(s.ox + trunc16(s.stepX / s.scaleX) + s.smaxW);
  const int16_t capY = static_cast<int16_t>(s.oy + trunc16(s.stepY / s.scaleY) + s.smaxH);
  if (s.accX > capX) s.accX = capX;
  if (s.accY > capY) s.accY = capY;

  bool atMaxW = false, atMaxH = false;
  s.sw = sizeAxis(s.accX, s.sminW, s.smaxW, s.sx, s.er(), atMaxW);
  int16_t widthUsed = s.sw;
  if (!s.lock) {
    s.sh = sizeAxis(s.accY, s.sminH, s.smaxH, s.sy, s.eb(), atMaxH);
  } else {
    s.sh = even(trunc16((s.sa * 0.5 + s.sw) / s.sa));
    if (s.sh < s.sminH) {
      s.sh = s.sminH;
      widthUsed = trunc16(s.sminH * s.sa);
    } else if (s.sh >= s.smaxH) {
      s.sh = s.sy + s.smaxH - 1 > s.eb() ? static_cast<int16_t>(s.eb() - s.sy + 1) : s.smaxH;
      atMaxH = true;
      widthUsed = trunc16(s.sh * s.sa);
    }
    if (s.sy + s.sh - 1 > s.eb()) {
      s.sh = static_cast<int16_t>(s.eb() - s.sy + 1);
      widthUsed = trunc16(s.sh * s.sa);
    }
  }

  const int16_t fw = even(round16(widthUsed * s.scaleX));
  const int16_t fh = even(round16(s.sh * s.scaleY));
  s.w = nearestStepUp(fw, s.stepX, atMaxW);
  s.h = nearestStepUp(s.lock ? aspectHeight(s, s.w) : fh, s.stepY, atMaxH);
  if (s.lock) s.w = aspectWidth(s, s.h);
  applySizeLimits(s);

  refreshArea(s, constrain);
  return s.sw != beforeW || s.sh != beforeH;
}

void keyMoveStep(AreaEditState& s, uint16_t key, const AreaConstraint& constrain) {
  auto limit = [](int v, int lo, int hi) { return static_cast<int16_t>(v < lo ? lo : (v > hi ? hi : v)); };
  switch (key) {
    case kKeyDown: s.y = limit(s.y + s.stepY, s.ymin, s.ymax - s.h + 1); break;
    case kKeyUp: s.y = limit(s.y - s.stepY, s.ymin, s.ymax - s.h + 1); break;
    case kKeyLeft: s.x = limit(s.x - s.stepX, s.xmin, s.xmax - s.w + 1); break;
    case kKeyRight: s.x = limit(s.x + s.stepX, s.xmin, s.xmax - s.w + 1); break;
    default: return;
  }
  refreshArea(s, constrain);
}

void keySizeStep(AreaEditState& s, uint16_t key, const AreaConstraint& constrain) {
  const int16_t sx = s.stepX, sy = s.stepY;
  auto shrinkW = [&] { return static_cast<int16_t>(((s.w - 2 * sx) / sx + 1) * sx); };
  if (!s.lock) {
    switch (key) {
      case kKeyDown:
        s.w = nearestStep(s.w, sx);
        s.h = static_cast<int16_t>(s.h + sy / 2);
        s.h = static_cast<int16_t>((s.h / sy + 1) * sy);
        break;
      case kKeyUp:
        s.w = nearestStep(s.w, sx);
        s.h = static_cast<int16_t>(s.h - (s.wholeStepUp ? sy : sy / 2));
        s.h = static_cast<int16_t>(s.h / sy * sy);
        break;
      case kKeyLeft:
        s.w = shrinkW();
        s.h = nearestStep(s.h, sy);
        break;
      case kKeyRight:
        s.w = static_cast<int16_t>(((s.w + sx / 2) / sx + 1) * sx);
        s.h = nearestStep(s.h, sy);
        break;
      default: return;
    }
  } else {
    switch (key) {
      case kKeyDown:
      case kKeyRight:
        s.w = static_cast<int16_t>(s.w + sx / 2);
        s.w = nearestStep(s.w, sx);
        s.h = static_cast<int16_t>((aspectHeight(s, s.w) / sy + 1) * sy);
        s.w = aspectWidth(s, s.h);
        break;
      case kKeyUp:
      case kKeyLeft:
        s.w = shrinkW();
        s.h = nearestStep(aspectHeight(s, s.w), sy);
        s.w = aspectWidth(s, s.h);
        break;
      default: return;
    }
  }
  applySizeLimits(s);
  if (s.w < s.minW) s.w = s.minW;
  if (s.h < s.minH) s.h = s.minH;
  refreshArea(s, constrain);
}

namespace {

class EditLoop {
 public:
  EditLoop(AreaEditState& s, const AreaEditHooks& hooks) : s_(s), hooks_(hooks) {}

  AreaEnding run() {
    for (;;) {
      GuiMessage m;
      receiveRequesterMessage(&m);
      switch (m.type) {
        case GUI_MSG_KEY:
          if (std::optional<AreaEnding> e = key(m); e) return *e;
          break;
        case GUI_MSG_POINTER_MOVE: pointer(m.u.pointer.x, m.u.pointer.y); break;
        case GUI_MSG_BUTTON:
          if (m.u.button.code == 1 && s_.mode != EditMode::Idle) commit();
          break;
        case GUI_MSG_GADGET:
          if (s_.mode == EditMode::Idle)
            if (std::optional<AreaEnding> e = gadget(m); e) return *e;
          break;
        case GUI_MSG_QUIT:
          if (s_.mode == EditMode::Idle) return AreaEnding::Cancel;
          abandon();
          break;
        case GUI_MSG_WINDOW_CLOSED:
          if (s_.mode != EditMode::Idle) restoreCommitted();
          return AreaEnding::Cancel;
        default: passOnMessage(m); break;
      }
    }
  }

 private:
  ScreenSlots& slots() { return screenSlots(); }
  int monitor() { return vgGetPanelMonitor(slots().request.panel); }

  void positionText() {
    vgChangeElement(slots().panel, slots().positionText, kNewText,
                    reinterpret_cast<uintptr_t>(formatPair(s_.ex, s_.ey, false)), 1);
  }
  void sizeText() {
    vgChangeElement(slots().panel, slots().sizeText, kNewText,
                    reinterpret_cast<uintptr_t>(formatPair(s_.ew, s_.eh, true)), 1);
  }

  std::optional<AreaEnding> key(const GuiMessage& m) {
    if (m.u.key.qualifiers & QUAL_KEY_UP) return std::nullopt;
    const uint16_t code = m.u.key.code;
    if (code == kKeyReturn) {
      if (s_.mode == EditMode::Idle) return AreaEnding::Return;
      commit();
      return std::nullopt;
    }
    if (code != kKeyUp && code != kKeyDown && code != kKeyLeft && code != kKeyRight) return std::nullopt;
    if (s_.mode == EditMode::Moving) {
      keyMoveStep(s_, code, hooks_.constrain);
      vgMovePointer(s_.sx, s_.sy);
      positionText();
      vgMoveMarkerRect(marker(), s_.sx, s_.sy);
    } else if (s_.mode == EditMode::Sizing) {
      keySizeStep(s_, code, hooks_.constrain);
      vgMovePointer(s_.sw, s_.sh);
      sizeText();
      vgSizeMarkerRect(marker(), s_.sw, s_.sh);
    }
    return std::nullopt;
  }

  void pointer(int16_t px, int16_t py) {
    if (s_.mode == EditMode::Idle) {
      s_.lastPx = px;
      s_.lastPy = py;
    } else if (s_.mode == EditMode::Moving) {
      if (pointerMoveStep(s_, px, py, hooks_.constrain)) {
        positionText();
        vgMoveMarkerRect(marker(), s_.sx, s_.sy);
      }
    } else if (pointerSizeStep(s_, px, py, hooks_.constrain)) {
      sizeText();
      vgSizeMarkerRect(marker(), s_.sw, s_.sh);
    }
  }

  std::optional<AreaEnding> gadget(const GuiMessage& m) {
    ScreenSlots& sl = slots();
    if (isGadget(m, sl.positionButton)) {
      enter(EditMode::Moving);
    } else if (isGadget(m, sl.sizeButton)) {
      enter(EditMode::Sizing);
    } else if (isGadget(m, sl.stepXSlider)) {
      s_.stepX = clampStep(2 * m.u.gadget.value);
    } else if (isGadget(m, sl.stepYSlider)) {
      s_.stepY = clampStep(2 * m.u.gadget.value);
    } else if (isGadget(m, sl.placementButton)) {
      placement();
    } else if (isGadget(m, sl.okButton)) {
      return AreaEnding::Ok;
    } else if (isGadget(m, sl.cancelButton)) {
      return AreaEnding::Cancel;
    }
    return std::nullopt;
  }

  VgMarker marker() const { return hooks_.marker; }

  void enter(EditMode mode) {
    const bool sizing = mode == EditMode::Sizing;
    s_.skip = true;
    vgRemovePanel(slots().panel);
    slots().panel = 0;
    vgRemoveMarkerRect(marker());
    if (hooks_.redrawPreview) hooks_.redrawPreview();
    if (sizing) {
      s_.saved[0] = s_.w, s_.saved[1] = s_.h, s_.saved[2] = s_.sw, s_.saved[3] = s_.sh;
    } else {
      s_.saved[0] = s_.x, s_.saved[1] = s_.y, s_.saved[2] = s_.sx, s_.saved[3] = s_.sy;
    }
    hooks_.buildCompactPanel(s_, sizing);
    vgActivateMarkerRect(marker(), 1);
    if (vgSetPointerAttrs(5, 0, 0, 0) == -1) areaWarning(__LINE__);
    s_.savedPx = s_.lastPx;
    s_.savedPy = s_.lastPy;
    refreshArea(s_, hooks_.constrain);
    s_.accX = sizing ? s_.sw : s_.sx;
    s_.accY = sizing ? s_.sh : s_.sy;
    vgVirtualPointerOn(0);
    // In Sizing the pointer stands for the marker's lower right corner.
    if (sizing)
      vgMoveVirtualPointer(s_.sw - 4, s_.sh - 4);
    else
      vgMoveVirtualPointer(s_.sx, s_.sy);
    vgDrawMarkerRect(marker(), slots().request.panel, s_.sx, s_.sy, s_.sw, s_.sh);
    s_.mode = mode;
    vgSetPointerRangePlus(1, monitor());
  }

  void leaveMode() {
    vgActivateMarkerRect(marker(), 0);
    vgRemoveMarkerRect(marker());
    vgRemovePanel(slots().panel);
    slots().panel = 0;
    vgMoveVirtualPointer(s_.savedPx, s_.savedPy);
    vgVirtualPointerOff(0);
    if (vgSetPointerAttrs(5, 1, 0, 0) == -1) areaWarning(__LINE__);
  }

  void tail() {
    if (hooks_.idleDecoration) hooks_.idleDecoration(s_);
    vgDrawMarkerRect(marker(), slots().request.panel, s_.sx, s_.sy, s_.sw, s_.sh);
    hooks_.buildInfoPanel(s_);
    vgSetPointerRangePlus(0, monitor());
  }

  void commit() {
    const EditMode was = s_.mode;
    leaveMode();
    s_.mode = EditMode::Idle;
    if (was == EditMode::Moving) {
      *hooks_.committedX = s_.x;
      *hooks_.committedY = s_.y;
    } else {
      *hooks_.committedW = static_cast<uint16_t>(s_.w);
      *hooks_.committedH = static_cast<uint16_t>(s_.h);
    }
    refreshArea(s_, hooks_.constrain);
    tail();
  }

  void abandon() {
    const EditMode was = s_.mode;
    leaveMode();
    if (was == EditMode::Moving) {
      s_.x = s_.saved[0], s_.y = s_.saved[1];
    } else {
      s_.w = s_.saved[0], s_.h = s_.saved[1];
    }
    refreshArea(s_, hooks_.constrain);
    tail();
    s_.mode = EditMode::Idle;
  }

  void restoreCommitted() {
    const EditMode was = s_.mode;
    leaveMode();
    if (was == EditMode::Moving) {
      s_.x = *hooks_.committedX, s_.y = *hooks_.committedY;
    } else {
      s_.w = static_cast<int16_t>(*hooks_.committedW), s_.h = static_cast<int16_t>(*hooks_.committedH);
    }
    refreshArea(s_, hooks_.constrain);
    tail();
    s_.mode = EditMode::Idle;
  }

  void placement() {
    const Measures m;
    int16_t vx0, vy0, vx1, vy1;
    vgGetVisibleArea(&vx0, &vy0, &vx1, &vy1);
    int16_t W, H;
    areaInfoPanelSize(&W, &H);
    const int16_t x = even(static_cast<int16_t>(vx1 - vx0 - W + 1) / 2 + vx0);
    s_.placement = flipPanel(s_.placement, even(vy0 + m.cw(20)), even(vy1 - H - m.cw(20)), x);
  }

  AreaEditState& s_;
  const AreaEditHooks& hooks_;
};

}  // namespace

void areaInfoPanelSize(int16_t* width, int16_t* height) {
  const Measures m;
  *width = static_cast<int16_t>(m.cw(134) + 3 * m.cw(2) + 2 * (2 * (m.gw(32) + 2) + m.cw(20) + m.cw(6)));
  *height = static_cast<int16_t>(5 * (m.fh + m.ah) + 3 * (m.ch(10) + m.cw(4)) + 4 * (m.cw(6) + 8));
}

AreaEnding runAreaEditLoop(AreaEditState& s, const AreaEditHooks& hooks) { return EditLoop(s, hooks).run(); }

}  // namespace vreq
