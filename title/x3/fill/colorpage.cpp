// The colour page: a hue track, a saturation and luminance field drawn in
// YUV, the current colour beside five default colours, the alpha slider, and
// the buttons for a picked colour, the RGB requester and the colour archives.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filleditor.h"
#include "panelunits.h"
#include "qngxlib.h"
#include "txlib.h"

namespace {

constexpr double kPi = 3.1415926;

struct ColorUnits : PanelUnits {
  int32_t M = W(6) + 2;
};

uint8_t clampByte(int v, int lo, int hi) { return static_cast<uint8_t>(std::clamp(v, lo, hi)); }

struct GadgetBox {
  int32_t x, y, w, h;
};
GadgetBox gadgetBox(VgHandle panel, VgHandle gadget) {
  uintptr_t v[4] = {};
  for (int i = 0; i < 4; ++i) vgGetElementInfo(panel, gadget, uint32_t(7 + i), &v[i]);
  return {int32_t(intptr_t(v[0])), int32_t(intptr_t(v[1])), int32_t(intptr_t(v[2])), int32_t(intptr_t(v[3]))};
}

// Splits a colour into the page's components; the split form keeps to the
// video range only when asked.
void splitColor(FillEditorPanel* p, uint32_t c, bool clamp) {
  const int y = int(c >> 24), u = int((c >> 16) & 0xFF) - 128, v = int((c >> 8) & 0xFF) - 128;
  p->lumaY = clamp ? clampByte(y, 16, 235) : uint8_t(y);
  p->chromaU = int8_t(clamp ? std::clamp(u, -112, 112) : u);
  p->chromaV = int8_t(clamp ? std::clamp(v, -112, 112) : v);
  p->alpha = uint8_t(c & 0xFF);
  const uint16_t hue = hueFromChroma(p->chromaU, p->chromaV);
  p->hue = hue == NO_HUE ? 0 : hue;
  p->saturation = uint8_t(saturationFromChroma(p->chromaU, p->chromaV, p->hue) & 0xFF);
}

}  // namespace

void buildColorPage(FillEditorPanel* p, VgHandle mainPanel) {
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return;
  std::memset(ext, 0, sizeof *ext);
  const int monitor = vgGetDefaultMonitor();
  vgDisableRefresh(monitor);
  computeFillEditorLayout(p, false);
  for (int i = 0; i < 3; ++i) {
    const int16_t* r = p->areaRect[i];
    p->areaPanel[i] = vgCreatePanel(mainPanel, r[0], r[1], r[2], r[3], 0x40, 0, 0);
  }
  // Colours outside the video range show clamped; the colour itself stays.
  splitColor(p, p->color, true);

  const ColorUnits u;
  const int32_t G = u.G, M = u.M, W2 = u.W(2), W4 = u.W(4), R = u.R;
  const VgHandle a1 = p->areaPanel[0], a2 = p->areaPanel[1], a3 = p->areaPanel[2];
  p->hueSlider = vgAddImageSlider(a1, M, M, 10 * G + 9 * W2, 2 * R + W4, 0, 359, 359 - p->hue, 0, 0, 0, 0x30000,
                                  nullptr);
  setShortcut(a1, p->hueSlider, 2, 0x68);
  drawHueTrack(a1, p->hueSlider);

  const int32_t y1 = M + 2 * R + 2 * W4, y2 = y1 + R + W4;
  ext->group = 1;
  p->colorButton = vgAddPaletteButton(a1, M, y1, 2 * G + W2, R, nullptr, p->color, 0x20001, ext);
  setShortcut(a1, p->colorButton, 2, 0x30);
  const int32_t pw = evenDown((7 * G + 2 * W2) / 5);
  const int32_t l = 7 * G + 2 * W2 - 5 * pw;
  static constexpr uint32_t kDefaultQualifiers[5] = {0x4002, 0x8002, 0x4002, 0x8002, 0x4002};
  for (int i = 0; i < 5; ++i) {
    const int32_t x = M + 3 * G + 3 * W2 + l + i * (pw + W2);
    p->defaultButtons[i] = vgAddPaletteButton(a1, x, y1, pw, R, nullptr, p->defaultColors[i], 0x20000, ext);
    setShortcut(a1, p->defaultButtons[i], kDefaultQualifiers[i], uint32_t(0x31 + i));
  }
  p->activeDefault = 0;
  for (int i = 0; i < 5; ++i)
    if (p->defaultColors[i] == p->color) {
      vgActivateElement(a1, p->defaultButtons[i]);
      p->activeDefault = uint32_t(i + 1);
      break;
    }
  p->archiveButton = vgAddTextButton(a1, M, y2, 5 * G + 4 * W2, R, editorString(4073), 0, nullptr);
  setShortcut(a1, p->archiveButton, 2, 0x72);
  p->pickButton = vgAddTextButton(a1, M + 5 * G + 5 * W2, y2, 5 * G + 4 * W2, R, editorString(4074), 0, nullptr);
  setShortcut(a1, p->pickButton, 2, 0x70);

  p->colorField = vgAddImageSlider(a2, M, M, 6 * G + 5 * W2, 4 * R + 3 * W4, 0, 112, p->saturation, 16, 235,
                                   251 - p->lumaY, 0x70000, nullptr);
  setShortcut(a2, p->colorField, 3, 0x63);
  drawColorField(a2, p->colorField, p->hue);

  const int32_t lw = u.labelWidth({4075});
  p->alphaSlider = vgAddSlider(a3, M + lw, M, 6 * G + 5 * W2 - lw, R, 0, 100, alphaPercent(p->alpha),
                               editorString(4075), u"%ld%%", 0x130000, nullptr);
  setShortcut(a3, p->alphaSlider, 3, 0x61);
  p->rgbButton = vgAddTextButton(a3, M + lw, M + R + W4, 6 * G + 5 * W2 - lw, R, editorString(4671), 0, nullptr);
  setShortcut(a3, p->rgbButton, 3, 0x67);

  drawColorPreview(p);
  vgEnableRefresh(monitor);
  vgFreeGadExt(ext);
}

void drawHueTrack(VgHandle panel, VgHandle gadget) {
  vgDisableRefresh(1);
  const YuvaColor saved = vgGetColorYUV();
  const GadgetBox b = gadgetBox(panel, gadget);
  // One column a step of the angle, hue 0 at the right end; the step is a
  // fraction of a degree on tracks wider than 361 pixels.
  const double step = b.w > 1 ? 360.0 / (b.w - 1) : 360.0;
  int32_t column = b.x + b.w - 1;
  for (double a = 0; a < 360 && column >= b.x; a += step, --column) {
    const double radians = a * kPi / 180;
    const uint32_t u = uint32_t(int((std::sin(radians) + 1) * 112 + 16)) & 0xFF;
    const uint32_t v = uint32_t(int((std::cos(radians) + 1) * 112 + 16)) & 0xFF;
    vgSetColorYUV(0xB4u << 24 | u << 16 | v << 8 | 0xFF);
    vgLine(0, column, b.y, column, b.y + b.h - 1);
  }
  vgSetColorYUV(saved);
  vgEnableRefresh(1);
}

void drawColorField(VgHandle panel, VgHandle gadget, uint16_t hue) {
  const GadgetBox b = gadgetBox(panel, gadget);
  if (b.w < 2 || b.h < 1) return;
  GuiImage* image = vgAllocImage(0x40, b.w, b.h);
  if (!image) return;
  const uint32_t edge = chromaAtHue(hue);
  const double stepU = int8_t((edge >> 16) & 0xFF) / double(b.w - 1);
  const double stepV = int8_t((edge >> 8) & 0xFF) / double(b.w - 1);
  const size_t rowBytes = image->bytesPerRow ? image->bytesPerRow : size_t(b.w) * 2;
  double luma = 235;
  for (int32_t r = 0; r < b.h; ++r, luma -= 220.0 / b.h) {
    auto* row = static_cast<uint8_t*>(image->data) + size_t(r) * rowBytes;
    double cu = 128, cv = 128;
    for (int32_t c = 0; c < b.w; ++c, cu += stepU, cv += stepV) {
      row[2 * c] = uint8_t(int(c % 2 == 0 ? cu : cv));
      row[2 * c + 1] = uint8_t(int(luma));
    }
  }
  vgWriteImage(0, image, b.x, b.y);
  vgFreeImage(image);
}

void drawColorPreview(FillEditorPanel* p) {
  const int32_t w = p->previewRect[2] - p->previewRect[0] + 1, h = p->previewRect[3] - p->previewRect[1] + 1;
  if (w <= 0 || h <= 0) return;
  OpImage* background = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  OpImage* foreground = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  if (background && foreground) {
    txCheckersFill(background, 0, 0, 0, 0, 0);
    gxSetImage(foreground, p->color, 0);
    compositeImageOver(foreground, background, 0, 0);
    showPreviewImage(p, background);
  }
  opFreeImage(foreground);
  opFreeImage(background);
}

void showPreviewImage(FillEditorPanel* p, const OpImage* image) {
  GuiImage* shown = vgAllocImage(2, image->width, image->height);
  if (!shown) return;
  // The toolkit image borrows the operator image's pixels for the write.
  void* own = shown->data;
  const uint32_t flags = shown->flags, rowBytes = shown->bytesPerRow;
  shown->data = image->data;
  shown->flags |= 0x10000;
  shown->bytesPerRow = image->bytesPerRow;
  vgWriteImage(p->areaPanel[3], shown, p->previewRect[0], p->previewRect[1]);
  shown->data = own;
  shown->flags = flags;
  shown->bytesPerRow = rowBytes;
  vgFreeImage(shown);
}

void takeWorkingColor(FillEditorPanel* p, uint32_t color, bool clamp) {
  p->color = color;
  splitColor(p, color, clamp);
  const VgHandle a1 = p->areaPanel[0], a2 = p->areaPanel[1], a3 = p->areaPanel[2];
  vgChangeElement(a1, p->hueSlider, 13, uintptr_t(359 - p->hue) << 16, 1);
  vgChangeElement(a2, p->colorField, 13, uintptr_t(251 - p->lumaY) | uintptr_t(p->saturation) << 16, 1);
  vgChangeElement(a3, p->alphaSlider, 40, uintptr_t(alphaPercent(p->alpha)), 1);
  drawColorField(a2, p->colorField, p->hue);
  drawColorPreview(p);
  vgChangeElement(a1, p->colorButton, 5, p->color, 1);
}
