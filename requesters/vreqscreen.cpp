#include "vreqscreen.h"

#include <cstdio>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmres.h"
#include "vreqbase.h"

namespace vreq {

ScreenSlots& screenSlots() {
  static ScreenSlots slots;
  return slots;
}

void areaWarning(int line) { loggerMessage(4, line, kAreaLogSource, kModuleCode, " "); }

int areaFail(int line, uint32_t number) {
  areaWarning(line);
  return qn::failWith(kErrorModule, number);
}

int openScreenRequest() {
  ScreenSlots& s = screenSlots();
  if (s.open) {
    areaWarning(__LINE__);
    return -1;
  }
  s.request = RequestDescriptor{};
  s.request.width = static_cast<uint16_t>(vgGetScreenWidth());
  s.request.height = static_cast<uint16_t>(vgGetScreenHeight());
  s.request.msgQueue = library().requesterEventQueue;
  s.request.flags = kScreenRequestFlags;
  s.panel = 0;
  s.clip = SavedClip::save();
  if (vreqCreateRequest(&s.request) != 0) return -1;
  s.open = true;
  return 0;
}

void closeScreenRequest() {
  ScreenSlots& s = screenSlots();
  if (!s.open) return;
  s.open = false;
  vreqDeleteRequest(&s.request);
  // The toolkit kept the placement image until the window went.
  if (s.placementImage != nullptr) vgFreeImage(s.placementImage);
  s.placementImage = nullptr;
  s.panel = s.positionButton = s.sizeButton = s.placementButton = s.okButton = s.cancelButton = 0;
  s.positionText = s.sizeText = s.stepXSlider = s.stepYSlider = s.previewCheck = 0;
  for (VgHandle& h : s.borderSliders) h = 0;
  s.clip.restore();
}

const GuiImage* placementImage() {
  ScreenSlots& s = screenSlots();
  if (s.placementImage == nullptr) {
    const ResImage* picture = resGetImage(vgGetGuiResource(20, 0, 0), 20);
    if (picture != nullptr) s.placementImage = vgConvertResImage(picture);
  }
  return s.placementImage;
}

const XCHAR* formatPair(long a, long b, bool size) {
  ScreenSlots& s = screenSlots();
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, size ? "%ld\x01%ld" : "%ld, %ld", a, b);
  size_t n = 0;
  for (const char* p = narrow; *p != '\0' && n + 1 < sizeof s.text / sizeof s.text[0]; ++p)
    s.text[n++] = *p == '\x01' ? u'\u00D7' : static_cast<XCHAR>(*p);
  s.text[n] = 0;
  return s.text;
}

VgHandle addButton(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, uint32_t style,
                   uint16_t shortcut) {
  const VgHandle b = vgAddTextButton(panel, x, y, w, h, text, style, nullptr);
  if (b != 0 && shortcut != 0) vgChangeElement(panel, b, kShortcut, shortcut, 0);
  return b;
}

int buildCompactPanel(const VisibleArea& area, uint32_t placement, long px, long py, long w, long h) {
  ScreenSlots& s = screenSlots();
  s.positionButton = s.sizeButton = s.placementButton = s.okButton = s.cancelButton = 0;
  const Measures m;
  const int16_t W = static_cast<int16_t>(m.cw(130) + 2 * (m.cw(20) + m.cw(6) + 4));
  const int16_t H = static_cast<int16_t>(2 * (m.fh + m.ch(10) + m.cw(6) + m.ah + 8) + m.cw(4));
  const int16_t x = even(static_cast<int16_t>(area.x1 - area.x0 - W + 1) / 2 + area.x0);
  const int16_t y = placement == 0 ? even(area.y0 + m.cw(20)) : even(area.y1 - H - m.cw(20));
  s.panel = vgCreatePanel(s.request.panel, x, y, W, H, 0x100, 0x800, 0);
  if (s.panel == 0) return areaFail(__LINE__, 0x0C);
  const int16_t subX = static_cast<int16_t>(m.cw(20) + 2), subY = static_cast<int16_t>(m.ch(10) + 2);
  const VgHandle sub = vgCreatePanel(s.panel, subX, subY, W - 2 * subX, H - 2 * subY, 0x40, 0, 0);
  const int16_t textX = static_cast<int16_t>(m.cw(6) + 2);
  s.positionText = vgAddTextGadget(sub, textX, textX, m.cw(130), m.row, formatPair(px, py, false), 0x10000, nullptr);
  if (s.positionText == 0) return areaFail(__LINE__, 0x0A);
  s.sizeText = vgAddTextGadget(sub, textX, textX + m.row + m.cw(4), m.cw(130), m.row, formatPair(w, h, true),
                               0x10000, nullptr);
  if (s.sizeText == 0) return areaFail(__LINE__, 0x0A);
  return 0;
}

uint32_t flipPanel(uint32_t placement, int16_t topY, int16_t bottomY, int16_t x) {
  const int16_t from = placement != 0 ? bottomY : topY;
  const int16_t to = placement != 0 ? topY : bottomY;
  vgMovePanel(screenSlots().panel, x, to);
  vgRelMovePointer(0, to - from);
  return placement != 0 ? 0 : 1;
}

}  // namespace vreq
