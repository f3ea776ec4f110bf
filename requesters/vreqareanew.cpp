// The area-on-image requester (a rectangle on a picture of the project's
// size, in field units at its interface, with an optional overlay and a
// constraint callback) and the image requester (a rectangle on any YUVA
// picture, in its own pixels): their set-up, info panels, picture output and
// endings around the shared editing loop.
#include <algorithm>
#include <cstdint>

#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "scalelib.h"
#include "vmotion.h"
#include "vreqareanew.h"
#include "vreqareaedit.h"
#include "vreqbase.h"
#include "vreqscreen.h"

namespace vreq {
namespace {

constexpr uint32_t kFieldFormat = 18;  // YUVA, each stored row shown on two screen lines
constexpr uint32_t kFrameFormat = 2;   // YUVA
constexpr uint32_t kStepSliderFlags = 0x1A0000;
constexpr uint32_t kFitMode = 2;
constexpr int16_t kSmallest = 2;

long doubled(long value) { return value * 2; }

int16_t raisedWhenOdd(int v) {
  const int16_t r = static_cast<int16_t>(v);
  return static_cast<int16_t>(r & 1 ? r + 1 : r);
}

uint32_t fit(int width, int height, uint32_t aspect, int boxWidth, int boxHeight, uint32_t boxAspect) {
  return vmCalcDims(0, static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint16_t>(aspect),
                    static_cast<uint16_t>(boxWidth), static_cast<uint16_t>(boxHeight),
                    static_cast<uint16_t>(boxAspect), kFitMode);
}

}  // namespace

void showFieldPicture(int16_t x, int16_t y, uint16_t width, int16_t height, const OpImage* image) {
  if (image == nullptr) return;
  GuiImage record{0, width, static_cast<uint16_t>(half(height)), 0, image->data, kFieldFormat, 0};
  vgWriteImage(0, &record, x, y);
}

void showFramePicture(int16_t x, int16_t y, uint16_t width, uint16_t height, const OpImage* image) {
  if (image == nullptr) return;
  GuiImage record{0, width, height, 0, image->data, kFrameFormat, 0};
  vgWriteImage(0, &record, x, y);
}

namespace {

// The info panel of both requesters; the image requester's buttons stand
// beside the placement button instead of at the right edge.
struct InfoPanelLook {
  bool imageLayout = false;
  bool fixed = false;
  long fixedW = 0, fixedH = 0;
};

int buildInfoPanel(const InfoPanelLook& look, uint32_t placement, int16_t x, int16_t y, int16_t w, int16_t h,
                   uint16_t stepX, uint16_t stepY) {
  ScreenSlots& s = screenSlots();
  const Measures m;
  int16_t W, H;
  areaInfoPanelSize(&W, &H);
  int16_t vx0, vy0, vx1, vy1;
  vgGetVisibleArea(&vx0, &vy0, &vx1, &vy1);
  const int16_t px = even(static_cast<int16_t>(vx1 - vx0 - W + 1) / 2 + vx0);
  const int16_t py = placement == 0 ? even(vy0 + m.cw(20)) : even(vy1 - H - m.cw(20));
  s.panel = vgCreatePanel(s.request.panel, px, py, W, H, 0x100, 0x800, 0);
  if (s.panel == 0) return areaFail(__LINE__, 0x0C);

  const int16_t in = static_cast<int16_t>(m.cw(6) + 2);
  const int16_t subX = static_cast<int16_t>(m.cw(20) + 2);
  const VgHandle values = vgCreatePanel(s.panel, subX, m.ch(10) + 2, W - 2 * subX,
                                        3 * m.cw(4) + 2 * (2 * (m.fh + m.ah + 5) + m.cw(6)), 0x40, 0, 0);
  const int16_t yb =
      static_cast<int16_t>(2 * m.ch(10) + 3 * m.cw(4) + 2 * (m.cw(6) + 11 + 2 * (m.fh + m.ah)));
  const int16_t rowH = static_cast<int16_t>(m.fh + m.ah + 2 * (m.cw(6) + 4));
  const VgHandle place = vgCreatePanel(s.panel, subX, yb, m.gw(32) + 2 * in, rowH, 0x40, 0, 0);
  const int16_t buttonsX =
      look.imageLayout ? static_cast<int16_t>(m.cw(20) + 2 * (m.cw(6) + 3) + m.gw(32) + m.cw(20))
                       : static_cast<int16_t>(W - 2 * (m.cw(6) + 3) - m.cw(20) - m.cw(66) - m.cw(100) - m.cw(2));
  const VgHandle buttons =
      vgCreatePanel(s.panel, buttonsX, yb, m.cw(2) + 2 * in + m.cw(100) + m.cw(66), rowH, 0x40, 0, 0);

  const int16_t p = static_cast<int16_t>(m.fh + m.ah + m.cw(4) + 4);
  const int16_t y1 = in, y2 = static_cast<int16_t>(y1 + p), y3 = static_cast<int16_t>(y1 + 2 * p),
                y4 = static_cast<int16_t>(y1 + 3 * p);
  s.placementButton = vgAddImageButton(place, in, in, m.gw(32), m.row, placementImage(), 0, nullptr);
  if (s.placementButton == 0) return areaFail(__LINE__, 0x0A);
  vgChangeElement(place, s.placementButton, kShortcut, 'y', 0);
  s.positionButton = addButton(values, in, y1, m.cw(134), m.row, vreqGetVelmReqString(19), 0, 'm');
  if (s.positionButton == 0) return areaFail(__LINE__, 0x0A);
  s.sizeButton = addButton(values, in, y2, m.cw(134), m.row, vreqGetVelmReqString(20), look.fixed ? 2 : 0, 'd');
  if (s.sizeButton == 0) return areaFail(__LINE__, 0x0A);

  GadgetExtension* ext = vgAllocGadExt();
  if (ext != nullptr) ext->valueNumber = doubled;
  const int16_t sliderX = static_cast<int16_t>(m.cw(6) + 3 * m.gw(32) + 2 * m.cw(2) + 2);
  s.stepXSlider = vgAddSlider(values, sliderX, y3, m.cw(134), m.row, 1, 25, half(stepX), vreqGetVelmReqString(184),
                              nullptr, kStepSliderFlags, ext);
  s.stepYSlider = vgAddSlider(values, sliderX, y4, m.cw(134), m.row, 1, 25, half(stepY), vreqGetVelmReqString(185),
                              nullptr, kStepSliderFlags, ext);
  if (ext != nullptr) vgFreeGadExt(ext);
  if (s.stepXSlider == 0 || s.stepYSlider == 0) return areaFail(__LINE__, 0x0A);

  s.okButton = addButton(buttons, in, in, m.cw(66), m.row, vreqGetVelmReqString(2), 0, kKeyReturn);
  if (s.okButton == 0) return areaFail(__LINE__, 0x0A);
  s.cancelButton =
      addButton(buttons, m.cw(66) + in + m.cw(2), in, m.cw(100), m.row, vreqGetVelmReqString(3), 0, kKeyEscape);
  if (s.cancelButton == 0) return areaFail(__LINE__, 0x0A);

  const int16_t textX = static_cast<int16_t>(m.cw(134) + m.cw(6) + m.cw(2) + 2);
  s.positionText = vgAddTextGadget(values, textX, y1, m.cw(130), m.row, formatPair(x, y, false), 0x10000, nullptr);
  if (s.positionText == 0) return areaFail(__LINE__, 0x0A);
  s.sizeText = vgAddTextGadget(values, textX, y2, m.cw(130), m.row,
                               look.fixed ? formatPair(look.fixedW, look.fixedH, true) : formatPair(w, h, true),
                               0x10000, nullptr);
  if (s.sizeText == 0) return areaFail(__LINE__, 0x0A);
  return 0;
}

int buildCompact(const InfoPanelLook& look, uint32_t placement, int16_t x, int16_t y, int16_t w, int16_t h) {
  VisibleArea area;
  vgGetVisibleArea(&area.x0, &area.y0, &area.x1, &area.y1);
  return look.fixed ? buildCompactPanel(area, placement, x, y, look.fixedW, look.fixedH)
                    : buildCompactPanel(area, placement, x, y, w, h);
}

// The size limits from a descriptor's minimum and maximum against a range of
// `span` pixels.
void sizeLimits(int16_t minimum, uint16_t maximum, bool whole, int span, int16_t* outMin, int16_t* outMax) {
  int16_t lo = minimum != 0 ? minimum : kSmallest;
  int16_t hi = whole ? static_cast<int16_t>(span) : static_cast<int16_t>(maximum);
  if (!whole && maximum > span) {
    areaWarning(__LINE__);
    hi = static_cast<int16_t>(span);
  }
  // A minimum above the maximum (however it came) is lowered to it.
  if (lo > hi) lo = hi;
  *outMin = lo;
  *outMax = hi;
}

// The start rectangle within the range (the minimum sizes are not applied).
void fitStart(AreaEditState& s) {
  s.x = static_cast<int16_t>(std::max(s.x, s.xmin));
  s.y = static_cast<int16_t>(std::max(s.y, s.ymin));
  if (s.x + s.w > s.xmax + 1) {
    if (s.xmax - s.x + 1 < s.minW) {
      s.x = static_cast<int16_t>(s.xmax - s.w + 1);
      if (s.x < 0) {
        s.x = 0;
        s.w = static_cast<int16_t>(s.xmax + 1);
      }
    } else {
      s.w = static_cast<int16_t>(s.xmax - s.x + 1);
    }
    if (s.lock) s.h = aspectHeight(s, s.w);
  }
  if (s.y + s.h > s.ymax + 1) {
    if (s.ymax - s.y + 1 < s.minH) {
      s.y = static_cast<int16_t>(s.ymax - s.h + 1);
      if (s.y < 0) {
        s.y = 0;
        s.h = static_cast<int16_t>(s.ymax + 1);
      }
    } else {
      s.h = static_cast<int16_t>(s.ymax - s.y + 1);
    }
    if (s.lock) s.w = aspectWidth(s, s.h);
  }
  applyMaxima(s);
}

void saveSteps(const AreaEditState& s) {
  library().areaSteps.stepX = static_cast<uint16_t>(s.stepX);
  library().areaSteps.stepY = static_cast<uint16_t>(s.stepY);
  // The area is taken all the same; the caller learns from errno that the
  // steps were not kept for the next time.
  if (!saveAreaSteps()) qn::failWith(kErrorModule, 0x22);
}

// What both requesters hold while they run; freed at every ending.
struct Session {
  OpImage* preview = nullptr;
  VgMarker marker = 0;
  bool windowOpen = false;
  ~Session() { close(); }
  void close() {
    if (marker != 0) vgFreeMarkerRect(marker);
    marker = 0;
    opFreeImage(preview);
    preview = nullptr;
    if (windowOpen) closeScreenRequest();
    windowOpen = false;
  }
};

}  // namespace

void composeOverlayPreview(const OpImage* overlay, const OpImage* background, int16_t sx, int16_t sy, int16_t sw,
                           int16_t sh, int16_t ox, int16_t oy, int16_t pw, int16_t ph) {
  const HostFunctionTable& host = library().host;
  if (overlay == nullptr || background == nullptr || host.gxScale == nullptr || host.gxCompose == nullptr) return;
  OpImage* canvas = opCloneImage(background, 0);
  if (canvas == nullptr) {
    areaWarning(__LINE__);
    return;
  }
  OpImage* small = opAllocImage(sw, half(sh), OP_IMAGE_YUVA, 0);
  if (small == nullptr) {
    areaWarning(__LINE__);
  } else {
    if (OpImage* copy = opCloneImage(overlay, 0)) {
      host.gxScale(copy, small, 0);
      host.gxCompose(small, canvas, sx - ox, trunc16((sy - oy) * 0.5), 255, 0);
      opFreeImage(copy);
    }
    opFreeImage(small);
  }
  showFieldPicture(ox, oy, static_cast<uint16_t>(pw), ph, canvas);
  opFreeImage(canvas);
}

void applyAreaConstraint(AreaConstraintCallback callback, AreaRequestNewExtension* ext, AreaEditState& s,
                         OpImage** overlayShown) {
  if (callback == nullptr || ext == nullptr) {
    plainConstraint(s);
    return;
  }
  ext->x = s.x;
  ext->width = s.w;
  ext->y = half(s.y);
  ext->height = half(s.h);
  callback(ext, 0);
  s.ew = ext->width;
  s.eh = static_cast<int16_t>(2 * ext->height);
  s.ex = static_cast<int16_t>(ext->x & ~3);
  s.ey = static_cast<int16_t>((2 * ext->y) & ~3);
  ext->y = static_cast<int16_t>(2 * ext->y);
  ext->height = s.eh;
  s.sx = even(trunc16(s.ex / s.scaleX) + s.ox);
  s.sy = static_cast<int16_t>(trunc16(s.ey / s.scaleY) + s.oy);
  s.sw = trunc16(s.ew / s.scaleX);
  s.sh = trunc16(s.eh / s.scaleY);
  *overlayShown = ext->overlay;
}

}  // namespace vreq

using namespace vreq;

int32_t vreqAreaRequestNew(AreaRequestNewDescriptor* desc) {
  vgGesturesOff();
  struct GesturesOn {
    ~GesturesOn() { vgGesturesOn(); }
  } gesturesOn;

  AreaEditState s;
  s.stepX = clampStep(library().areaSteps.stepX);
  s.stepY = clampStep(library().areaSteps.stepY);
  OpImage* project = opAllocImage(0, 0, OP_IMAGE_YUVA, 0);
  if (project == nullptr) {
    if (desc != nullptr) desc->result = 2;
    return areaFail(__LINE__, 0x0D);
  }
  const int16_t projW = project->width, projH = project->height;
  const int16_t visX = project->visibleX, visY = project->visibleY, visW = project->visibleWidth,
                visH = project->visibleHeight;
  const uint16_t projAspect = project->pixelAspect;
  opFreeImage(project);

  if (desc == nullptr) return areaFail(__LINE__, 0x01);
  AreaRequestNewExtension* ext = (desc->flags & AREA_NEW_EXTENSION) ? desc->extension : nullptr;
  OpImage* callerOverlay = ext != nullptr ? ext->overlay : nullptr;
  AreaConstraintCallback callback = ext != nullptr ? ext->callback : nullptr;
  OpImage* picture = ext != nullptr && ext->picture != nullptr ? ext->picture : desc->picture;
  if (picture == nullptr || picture->type != OP_IMAGE_YUVA || picture->width != projW || picture->height != projH) {
    areaWarning(__LINE__);
    return -1;
  }

  // The rescaled overlay lives in the caller's extension during the call;
  // the caller's own pointer goes back at every ending.
  OpImage* overlayCopy = nullptr;
  if (callerOverlay != nullptr) {
    const uint32_t dims = fit(callerOverlay->width, callerOverlay->height, callerOverlay->pixelAspect, projW,
                              2 * projH, projAspect);
    const int16_t fw = static_cast<int16_t>(dims >> 16), fh = static_cast<int16_t>(dims & 0xFFFF);
    if (fw != callerOverlay->width || fh != callerOverlay->height) {
      overlayCopy = opAllocImage(fw, fh, callerOverlay->type, 0);
      if (overlayCopy == nullptr) {
        areaWarning(__LINE__);
        return -1;
      }
      fastPartScale(callerOverlay, overlayCopy, 0.0, 0.0, callerOverlay->width, callerOverlay->height);
      ext->overlay = overlayCopy;
    }
  }
  OpImage* overlayShown = ext != nullptr ? ext->overlay : nullptr;

  const int16_t screenW = static_cast<int16_t>(vgGetScreenWidth()), screenH = static_cast<int16_t>(vgGetScreenHeight());
  const uint32_t previewDims =
      fit(picture->width, 2 * picture->height, desc->pictureAspect & 0xFFFF, screenW, screenH,
          desc->screenAspect & 0xFFFF);
  s.pw = static_cast<int16_t>(previewDims >> 16);
  s.ph = static_cast<int16_t>(previewDims & 0xFFFF);
  s.scaleX = static_cast<double>(picture->width) / s.pw;
  s.scaleY = 2.0 * picture->height / s.ph;

  // Every ending but OK and Return hands back the record, and the
  // rectangle of the extension the callback saw, as they came.
  const AreaRequestNewDescriptor entry = *desc;
  const int16_t extEntry[4] = {ext ? ext->x : int16_t{0}, ext ? ext->y : int16_t{0}, ext ? ext->width : int16_t{0},
                               ext ? ext->height : int16_t{0}};
  Session session;
  auto endWith = [&](uint32_t result) {
    if (overlayCopy != nullptr) {
      opFreeImage(overlayCopy);
      ext->overlay = callerOverlay;
      overlayCopy = nullptr;
    }
    session.close();
    if (result == 2) {
      *desc = entry;
      if (ext != nullptr) {
        ext->x = extEntry[0];
        ext->y = extEntry[1];
        ext->width = extEntry[2];
        ext->height = extEntry[3];
      }
    }
    desc->result = result;
  };
  auto failWith = [&](int line, int number) {
    endWith(2);
    if (number != 0) return areaFail(line, static_cast<uint32_t>(number));
    areaWarning(line);
    return -1;
  };

  desc->y = static_cast<int16_t>(2 * desc->y);
  desc->height = static_cast<uint16_t>(2 * desc->height);
  if (desc->minHeight != 0) desc->minHeight = static_cast<int16_t>(2 * desc->minHeight);
  if (desc->maxHeight != kWholeArea) desc->maxHeight = static_cast<uint16_t>(2 * desc->maxHeight);

  if (desc->flags & AREA_NEW_WHOLE_PICTURE) {
    s.xmin = 0;
    s.ymin = 0;
    s.xmax = static_cast<int16_t>(picture->width - 1);
    s.ymax = static_cast<int16_t>(2 * picture->height - 1);
  } else {
    s.xmin = visX;
    s.ymin = static_cast<int16_t>(2 * visY);
    s.xmax = static_cast<int16_t>(visX + visW - 1);
    s.ymax = static_cast<int16_t>(2 * (visY + visH) - 1);
  }

  if (openScreenRequest() != 0) {
    // The window error is the one the caller sees, after the clean-up.
    const int32_t r = failWith(__LINE__, 0x09);
    return r;
  }
  session.windowOpen = true;
  {
    const RequestDescriptor& r = screenSlots().request;
    vgSetClipRect(0, r.rootX, r.rootY, r.rootX + r.rootWidth - 1, r.rootY + r.rootHeight - 1);
  }
  s.ox = raisedWhenOdd((screenW - s.pw) / 2);
  s.oy = raisedWhenOdd((screenH - s.ph) / 2);
  session.preview = opAllocImage(s.pw, half(s.ph), OP_IMAGE_YUVA, 0);
  if (session.preview == nullptr) return failWith(__LINE__, 0x0D);
  fastPartScale(picture, session.preview, 0.0, 0.0, picture->width, picture->height);
  showFieldPicture(s.ox, s.oy, static_cast<uint16_t>(s.pw), s.ph, session.preview);

  sizeLimits(desc->minWidth, desc->maxWidth, desc->maxWidth == kWholeArea, s.xmax - s.xmin + 1, &s.minW, &s.maxW);
  sizeLimits(desc->minHeight, desc->maxHeight, entry.maxHeight == kWholeArea, s.ymax - s.ymin + 1, &s.minH, &s.maxH);
  s.setScreenLimits();
  session.marker = vgInitMarkerRect(s.smaxW, s.smaxH);
  if (session.marker == 0) return failWith(__LINE__, 0);

  s.x = even(desc->x);
  s.y = even(desc->y);
  s.w = even(std::max<int16_t>(static_cast<int16_t>(desc->width), kSmallest));
  const int16_t startH = even(std::max<int16_t>(static_cast<int16_t>(desc->height), kSmallest));
  const int rangeW = s.xmax - s.xmin + 1, rangeH = s.ymax - s.ymin + 1;
  double refW = 0.0, refH = 0.0;
  if (desc->flags & AREA_NEW_FRAME_ASPECT) {
    refW = rangeW;
    refH = rangeH;
  } else if (desc->flags & AREA_NEW_REFERENCE_ASPECT) {
    if (overlayShown != nullptr) {
      refW = overlayShown->width;
      refH = overlayShown->height;
    } else if (entry.maxWidth != kWholeArea && entry.maxHeight != kWholeArea) {
      refW = entry.maxWidth;
      refH = static_cast<int16_t>(2 * entry.maxHeight);
    } else {
      refW = entry.width;
      refH = static_cast<int16_t>(2 * entry.height);
    }
    refH = static_cast<int16_t>(static_cast<int16_t>(refH) / 2 * 2);
  }
  // A reference of no size cannot give an aspect: the rectangle is not locked.
  if (refW >= 1.0 && refH >= 1.0) {
    s.lock = true;
    s.a = refW / refH;
    s.sa = (refW / s.scaleX) / (refH / s.scaleY);
    s.h = aspectHeight(s, s.w);
    if ((desc->flags & AREA_NEW_FRAME_ASPECT) && s.h != startH) areaWarning(__LINE__);
  } else {
    if (desc->flags & (AREA_NEW_FRAME_ASPECT | AREA_NEW_REFERENCE_ASPECT)) areaWarning(__LINE__);
    s.h = startH;
  }
  fitStart(s);

  const AreaConstraint constrain = [&](AreaEditState& st) { applyAreaConstraint(callback, ext, st, &overlayShown); };
  const bool fixed = entry.minWidth == static_cast<int16_t>(entry.maxWidth) &&
                     entry.minHeight == static_cast<int16_t>(entry.maxHeight);
  const InfoPanelLook look{false, fixed, entry.maxWidth, entry.maxHeight};
  auto decorate = [&](AreaEditState& st) {
    composeOverlayPreview(overlayShown, session.preview, st.sx, st.sy, st.sw, st.sh, st.ox, st.oy, st.pw, st.ph);
  };
  refreshArea(s, constrain);
  decorate(s);
  vgDrawMarkerRect(session.marker, screenSlots().request.panel, s.sx, s.sy, s.sw, s.sh);
  if (buildInfoPanel(look, s.placement, s.ex, s.ey, s.ew, s.eh, s.stepX, s.stepY) != 0) {
    const int err = errno;
    failWith(__LINE__, 0);
    errno = err;
    return -1;
  }

  AreaEditHooks hooks;
  hooks.marker = session.marker;
  hooks.constrain = constrain;
  hooks.redrawPreview = [&] { showFieldPicture(s.ox, s.oy, static_cast<uint16_t>(s.pw), s.ph, session.preview); };
  hooks.idleDecoration = decorate;
  hooks.buildInfoPanel = [&](AreaEditState& st) {
    return buildInfoPanel(look, st.placement, st.ex, st.ey, st.ew, st.eh, st.stepX, st.stepY);
  };
  hooks.buildCompactPanel = [&](AreaEditState& st, bool sizing) {
    return sizing ? buildCompact(look, st.placement, st.x, st.y, st.w, st.h)
                  : buildCompact(look, st.placement, st.ex, st.ey, st.ew, st.eh);
  };
  hooks.committedX = &desc->x;
  hooks.committedY = &desc->y;
  hooks.committedW = &desc->width;
  hooks.committedH = &desc->height;

  switch (runAreaEditLoop(s, hooks)) {
    case AreaEnding::Ok:
      if (overlayCopy != nullptr) {
        opFreeImage(overlayCopy);
        ext->overlay = callerOverlay;
        overlayCopy = nullptr;
      }
      refreshArea(s, constrain);
      desc->x = s.ex;
      desc->y = half(s.ey);
      desc->width = fixed ? entry.maxWidth : static_cast<uint16_t>(s.ew);
      desc->height = fixed ? entry.maxHeight : static_cast<uint16_t>(half(s.eh));
      saveSteps(s);
      break;
    case AreaEnding::Return:
      desc->x = s.x;
      desc->y = half(s.y);
      desc->width = fixed ? entry.maxWidth : static_cast<uint16_t>(s.w);
      desc->height = fixed ? entry.maxHeight : static_cast<uint16_t>(half(s.h));
      break;
    case AreaEnding::Cancel:
      endWith(2);
      return 0;
  }
  desc->minHeight = entry.minHeight;
  desc->maxHeight = entry.maxHeight;
  endWith(1);
  return 0;
}

int32_t vreqImageRequest(ImageRequestDescriptor* desc) {
  vgGesturesOff();
  struct GesturesOn {
    ~GesturesOn() { vgGesturesOn(); }
  } gesturesOn;

  AreaEditState s;
  s.wholeStepUp = true;
  s.stepX = clampStep(library().areaSteps.stepX);
  s.stepY = clampStep(library().areaSteps.stepY);
  if (desc == nullptr) return areaFail(__LINE__, 0x01);
  const OpImage* picture = desc->picture;
  if (picture == nullptr || picture->type != OP_IMAGE_YUVA || picture->width < 1 || picture->height < 1) {
    areaWarning(__LINE__);
    return -1;
  }
  const int16_t screenW = static_cast<int16_t>(vgGetScreenWidth()), screenH = static_cast<int16_t>(vgGetScreenHeight());
  const uint32_t dims = fit(picture->width, picture->height, desc->pictureAspect & 0xFFFF, screenW, screenH,
                            desc->screenAspect & 0xFFFF);
  s.pw = static_cast<int16_t>(dims >> 16);
  s.ph = static_cast<int16_t>(dims & 0xFFFF);
  s.scaleX = static_cast<double>(picture->width) / s.pw;
  s.scaleY = static_cast<double>(picture->height) / s.ph;
  const ImageRequestDescriptor entry = *desc;
  s.xmin = s.ymin = 0;
  s.xmax = static_cast<int16_t>(picture->width - 1);
  s.ymax = static_cast<int16_t>(picture->height - 1);

  Session session;
  auto restore = [&] {
    session.close();
    *desc = entry;
    desc->result = 2;
  };
  if (openScreenRequest() != 0) {
    restore();
    return areaFail(__LINE__, 0x09);
  }
  session.windowOpen = true;
  {
    const RequestDescriptor& r = screenSlots().request;
    vgSetClipRect(0, r.rootX, r.rootY, r.rootX + r.rootWidth - 1, r.rootY + r.rootHeight - 1);
  }
  s.ox = raisedWhenOdd((screenW - s.pw) / 2);
  s.oy = raisedWhenOdd((screenH - s.ph) / 2);
  session.preview = opAllocImage(s.pw, s.ph, OP_IMAGE_YUVA, 0);
  if (session.preview == nullptr) {
    restore();
    return areaFail(__LINE__, 0x0D);
  }
  fastPartScale(picture, session.preview, 0.0, 0.0, picture->width, picture->height);
  showFramePicture(s.ox, s.oy, static_cast<uint16_t>(s.pw), static_cast<uint16_t>(s.ph), session.preview);

  sizeLimits(desc->minWidth, desc->maxWidth, desc->maxWidth == kWholeArea, picture->width, &s.minW, &s.maxW);
  sizeLimits(desc->minHeight, desc->maxHeight, desc->maxHeight == kWholeArea, picture->height, &s.minH, &s.maxH);
  s.setScreenLimits();
  session.marker = vgInitMarkerRect(s.smaxW, s.smaxH);
  if (session.marker == 0) {
    restore();
    areaWarning(__LINE__);
    return -1;
  }

  s.x = std::max<int16_t>(even(desc->x), 0);
  s.y = std::max<int16_t>(even(desc->y), 0);
  s.w = even(std::max<int16_t>(static_cast<int16_t>(desc->width), kSmallest));
  s.h = even(std::max<int16_t>(static_cast<int16_t>(desc->height), kSmallest));
  fitStart(s);
  refreshArea(s, plainConstraint);

  const bool fixed = entry.minWidth == static_cast<int16_t>(entry.maxWidth) &&
                     entry.minHeight == static_cast<int16_t>(entry.maxHeight);
  const InfoPanelLook look{true, fixed, entry.maxWidth, entry.maxHeight};
  vgDrawMarkerRect(session.marker, screenSlots().request.panel, s.sx, s.sy, s.sw, s.sh);
  if (buildInfoPanel(look, s.placement, s.x, s.y, s.w, s.h, s.stepX, s.stepY) != 0) {
    const int err = errno;
    restore();
    errno = err;
    return -1;
  }

  AreaEditHooks hooks;
  hooks.marker = session.marker;
  hooks.constrain = plainConstraint;
  hooks.redrawPreview = [&] {
    showFramePicture(s.ox, s.oy, static_cast<uint16_t>(s.pw), static_cast<uint16_t>(s.ph), session.preview);
  };
  hooks.buildInfoPanel = [&](AreaEditState& st) {
    return buildInfoPanel(look, st.placement, st.x, st.y, st.w, st.h, st.stepX, st.stepY);
  };
  hooks.buildCompactPanel = [&](AreaEditState& st, bool) {
    return buildCompact(look, st.placement, st.x, st.y, st.w, st.h);
  };
  hooks.committedX = &desc->x;
  hooks.committedY = &desc->y;
  hooks.committedW = &desc->width;
  hooks.committedH = &desc->height;

  const AreaEnding ending = runAreaEditLoop(s, hooks);
  if (ending == AreaEnding::Cancel) {
    restore();
    return 0;
  }
  desc->x = s.x;
  desc->y = s.y;
  desc->width = fixed ? entry.maxWidth : static_cast<uint16_t>(s.w);
  desc->height = fixed ? entry.maxHeight : static_cast<uint16_t>(s.h);
  if (ending == AreaEnding::Ok) saveSteps(s);
  session.close();
  desc->result = 1;
  return 0;
}
