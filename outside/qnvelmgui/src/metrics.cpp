// Version, metrics profile, modes, looks, colour schemes, background settings
// and the other plain state words.
#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "guistate.h"
#include "imagefmt.h"

using namespace qngui;

namespace {
int scaled(int units, double scale) { return static_cast<int>(std::lround(units * scale)); }
}  // namespace

long vgVersion(long which) {
  VG_CALL(-1, which);
  return which == 1 ? 0 : state().metrics.version;
}

int vgGetGuiMode(void) {
  VG_CALL(-1);
  return state().metrics.guiMode;
}

int vgConvertWidth(int units) {
  VG_CALL(0, units);
  return scaled(units, state().metrics.widthScale);
}

int vgConvertHeight(int units) {
  VG_CALL(0, units);
  return scaled(units, state().metrics.heightScale);
}

int vgConvertGadgetWidth(int units) {
  VG_CALL(0, units);
  return scaled(units, state().metrics.gadgetScale);
}

int vgGetFontHeight(int font) {
  VG_CALL(0, font);
  return font == 0x49 ? state().metrics.titleFontHeight : state().metrics.fontHeight;
}

int vgGetFontHeightMonitor(int monitor) {
  VG_CALL(0, monitor);
  return state().metrics.fontHeight;
}

int vgGetAddHeight(void) {
  VG_CALL(0);
  return state().metrics.addHeight;
}

int vgGetTabHeight(void) {
  VG_CALL(0);
  return state().metrics.tabHeight;
}

int vgGetGuiFontSize(void) {
  VG_CALL(0);
  return state().metrics.guiFontSize;
}

int vgGetScreenWidth(void) {
  VG_CALL(0);
  return state().metrics.screenWidth;
}

int vgGetScreenHeight(void) {
  VG_CALL(0);
  return state().metrics.screenHeight;
}

static void visibleArea(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  const QnguiMetrics& m = state().metrics;
  if (x0) *x0 = static_cast<int16_t>(m.visibleX0);
  if (y0) *y0 = static_cast<int16_t>(m.visibleY0);
  if (x1) *x1 = static_cast<int16_t>(m.visibleX1);
  if (y1) *y1 = static_cast<int16_t>(m.visibleY1);
}

int vgGetVisibleArea(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  VG_CALL(-1, x0, y0, x1, y1);
  visibleArea(x0, y0, x1, y1);
  return 0;
}

int vgGetVisibleAreaMonitor(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1, int monitor) {
  VG_CALL(-1, x0, y0, x1, y1, monitor);
  visibleArea(x0, y0, x1, y1);
  return 0;
}

int vgGetDefaultMonitor(void) {
  VG_CALL(0);
  return state().metrics.defaultMonitor;
}

int vgGetConnectedMonitors(void) {
  VG_CALL(0);
  return state().metrics.connectedMonitors;
}

int vgGetVideoMode(void) {
  VG_CALL(0);
  return state().metrics.videoMode;
}

int vgGetDVIMode(void) {
  VG_CALL(0);
  return state().metrics.dviMode;
}

int vgGetPixelAspect(int mode) {
  VG_CALL(1000, mode);
  return state().metrics.pixelAspect;
}

int vgGetKeyboardWidth(void) {
  VG_CALL(0);
  return state().metrics.keyboardWidth;
}

int vgGetColorBoostMain(void) {
  VG_CALL(0);
  return state().metrics.colorBoostMain;
}

int vgGetColorBoostVideo(void) {
  VG_CALL(0);
  return state().metrics.colorBoostVideo;
}

namespace qngui {
int textWidth(const std::u16string& text) {
  return static_cast<int>(text.size()) * state().metrics.charWidth;
}

std::vector<std::u16string> wrapText(const std::u16string& s, int maxWidth) {
  const int cw = std::max(1, state().metrics.charWidth);
  const size_t perLine = static_cast<size_t>(std::max(1, maxWidth / cw));
  // Lines break at explicit line ends and wherever a line would pass
  // maxWidth, at the last blank when there is one.
  std::vector<std::u16string> lines;
  size_t pos = 0;
  for (;;) {
    size_t end = s.find(u'\n', pos);
    if (end == std::u16string::npos) end = s.size();
    std::u16string line = s.substr(pos, end - pos);
    while (line.size() > perLine) {
      size_t cut = line.rfind(u' ', perLine);
      // The blank a line breaks at belongs to neither line.
      const bool atBlank = cut != std::u16string::npos && cut != 0;
      if (!atBlank) cut = perLine;
      lines.push_back(line.substr(0, cut));
      line = line.substr(atBlank ? cut + 1 : cut);
    }
    lines.push_back(line);
    // A line end closing the text starts no further line.
    if (end + 1 >= s.size()) break;
    pos = end + 1;
  }
  return lines;
}
}  // namespace qngui

int vgTextLength(const XCHAR* text) {
  VG_CALL(0, text);
  return textWidth(wideString(text));
}

int vgWrapTextLength(const XCHAR* text, int minWidth, int maxWidth, int* lines) {
  VG_CALL(0, text, minWidth, maxWidth, lines);
  const std::vector<std::u16string> wrapped = wrapText(wideString(text), maxWidth);
  int widest = 0;
  for (const std::u16string& line : wrapped) widest = std::max(widest, textWidth(line));
  if (lines) *lines = static_cast<int>(wrapped.size());
  (void)minWidth;
  return widest;
}

int vgSetCompatibleMode(int on) {
  VG_CALL(-1, on);
  state().words.compatibleMode = on;
  return 0;
}

// ---- drawing state words ----

YuvaColor vgGetColorYUV(void) {
  VG_CALL(0);
  return state().words.color;
}

int vgSetColorYUV(YuvaColor color) {
  VG_CALL(-1, color);
  state().words.color = color;
  return 0;
}

int vgSetColorRGB(uint32_t rgba) {
  VG_CALL(-1, rgba);
  state().words.color = rgbToYuva(rgba);
  return 0;
}

// The GUI's palette: 0 background, 1 text, 2 panel, 3 frame, 4 highlight;
// higher numbers fall back to the text colour.
static uint32_t guiColor(int number) {
  switch (number) {
    case 0: return 0x3E4D59FF;
    case 1: return 0xEBEBEBFF;
    case 2: return 0x817E77FF;
    case 3: return 0x808080FF;
    case 4: return 0xD23232FF;
    default: return 0xEBEBEBFF;
  }
}

YuvaColor vgGetNewGuiColorYUV(int number) {
  VG_CALL(0, number);
  return rgbToYuva(guiColor(number));
}

YuvaColor vgGetGuiColorYUV(int number) {
  VG_CALL(0, number);
  return rgbToYuva(guiColor(number));
}

int vgGetTextMode(void) {
  VG_CALL(-1);
  return state().words.textMode;
}

int vgSetTextMode(int mode) {
  VG_CALL(-1, mode);
  state().words.textMode = mode;
  return 0;
}

int vgDisableRefresh(int monitor) {
  VG_CALL(-1, monitor);
  state().words.refreshDisabled[monitor]++;
  return 0;
}

int vgEnableRefresh(int monitor) {
  VG_CALL(-1, monitor);
  auto& count = state().words.refreshDisabled[monitor];
  if (count > 0) --count;
  return 0;
}

int vgWaitTOF(void) {
  VG_CALL(-1);
  state().words.tofWaits++;
  return 0;
}

int vgColorBarOn(void) {
  VG_CALL(-1);
  state().words.colorBar = 1;
  return 0;
}

int vgColorBarOff(void) {
  VG_CALL(-1);
  state().words.colorBar = 0;
  return 0;
}

int vgSetVideoDisplayType(int type, int on) {
  VG_CALL(-1, type, on);
  state().words.videoDisplayType = type;
  state().words.videoDisplayOn = on;
  return 0;
}

// ---- looks, schemes, background ----

int vgGetGuiLook(void) {
  VG_CALL(0);
  return state().metrics.guiLook;
}

int vgSetGuiLook(int look) {
  VG_CALL(-1, look);
  state().metrics.guiLook = look;
  return 0;
}

int vgGetQNColors3(uint32_t* c1, uint32_t* c2, uint32_t* c3, uint32_t* c4, int32_t* h1, int32_t* s1, int32_t* b1,
                   int32_t* h2, int32_t* s2, int32_t* b2, int32_t* h3, int32_t* s3, int32_t* b3, int32_t* h4,
                   int32_t* s4, int32_t* b4) {
  VG_CALL(-1, c1, c2, c3, c4);
  const QnguiToolkitState& w = state().words;
  uint32_t* colors[4] = {c1, c2, c3, c4};
  int32_t* hues[4] = {h1, h2, h3, h4};
  int32_t* sats[4] = {s1, s2, s3, s4};
  int32_t* brights[4] = {b1, b2, b3, b4};
  for (int i = 0; i < 4; ++i) {
    if (colors[i]) *colors[i] = w.schemeColors[i];
    if (hues[i]) *hues[i] = w.schemeHue[i];
    if (sats[i]) *sats[i] = w.schemeSaturation[i];
    if (brights[i]) *brights[i] = w.schemeBrightness[i];
  }
  return 0;
}

int vgSetQNColors3(uint32_t c1, int32_t h1, int32_t s1, int32_t b1, uint32_t c2, int32_t h2, int32_t s2, int32_t b2,
                   uint32_t c3, int32_t h3, int32_t s3, int32_t b3, uint32_t c4, int32_t h4, int32_t s4, int32_t b4,
                   int confirmed) {
  VG_CALL(-1, c1, c2, c3, c4, confirmed);
  QnguiToolkitState& w = state().words;
  uint32_t colors[4] = {c1, c2, c3, c4};
  int32_t hues[4] = {h1, h2, h3, h4};
  int32_t sats[4] = {s1, s2, s3, s4};
  int32_t brights[4] = {b1, b2, b3, b4};
  for (int i = 0; i < 4; ++i) {
    w.schemeColors[i] = colors[i];
    w.schemeHue[i] = hues[i];
    w.schemeSaturation[i] = sats[i];
    w.schemeBrightness[i] = brights[i];
  }
  w.schemeConfirmed = confirmed;
  return 0;
}

int vgGetBackgroundImageUse(void) {
  VG_CALL(0);
  return state().words.backgroundUse;
}

int vgSetBackgroundImageUse(int use) {
  VG_CALL(-1, use);
  state().words.backgroundUse = use;
  return 0;
}

int vgGetBackgroundImageType(void) {
  VG_CALL(0);
  return state().words.backgroundType;
}

int vgSetBackgroundImageType(int kind) {
  VG_CALL(-1, kind);
  state().words.backgroundType = kind;
  return 0;
}

int vgLoadBackgroundImages(int kind) {
  VG_CALL(-1, kind);
  state().words.backgroundLoaded = kind;
  return 0;
}

int vgLoadBackgroundImageCopy(int monitor, int kind) {
  VG_CALL(-1, monitor, kind);
  state().words.backgroundCopyMonitor = monitor;
  state().words.backgroundCopyKind = kind;
  return 0;
}

int vgSaveBackgroundSettings(void) {
  VG_CALL(-1);
  state().words.backgroundSaves++;
  return 0;
}

VgImagePool vgGetGuiResource(int reserved1, uintptr_t reserved2, uintptr_t reserved3) {
  VG_CALL(0, reserved1, reserved2, reserved3);
  State& s = state();
  // The toolkit's own pictures are the pool "qnvelmgui" of the installation,
  // loaded through the resource library of the process when it has one; a
  // pool a test set stays.
  if (!s.guiResource && !s.guiResourceTried) {
    s.guiResourceTried = true;
    using LoadImages = uint32_t (*)(const char*);
    if (auto load = reinterpret_cast<LoadImages>(dlsym(RTLD_DEFAULT, "resLoadImages"))) {
      const int savedErrno = errno;
      s.guiResource = load("qnvelmgui");
      errno = savedErrno;
    }
  }
  return s.guiResource;
}

// Frames at the project's field rate (25 frames a second in video mode 2,
// else 30) as "frames (m:ss:ff)".
void vgSliderCallbackFramesTime(long value, XCHAR* buffer) {
  VG_CALL_VOID(value, buffer);
  if (!buffer) return;
  unsigned long fps = state().metrics.videoMode == 2 ? 25 : 30;
  unsigned long v = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  char text[50];
  std::snprintf(text, sizeof text, "%s%lu (%lu:%02lu:%02lu)", value < 0 ? "-" : "", v, v / (60 * fps),
                (v / fps) % 60, v % fps);
  size_t i = 0;
  for (; text[i] && i < 49; ++i) buffer[i] = static_cast<XCHAR>(text[i]);
  buffer[i] = 0;
}

// The area a video rectangle may take on the GUI screen: the visible area.
int vgGetVisibleArex(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  VG_CALL(-1, x0, y0, x1, y1);
  visibleArea(x0, y0, x1, y1);
  return 0;
}
