// The palette requester: the colour requester of the system. It edits one
// colour by brightness, hue and saturation over the chroma square, beside the
// five default colours the library keeps, with an optional opacity slider,
// named colour files, a pick from the picture and the RGB requester.
//
// Its colour files are kept in "<QNHOME>/velmorande/save/colors/".
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qncommon/safefile.h"
#include "qnvelmgui.h"
#include "vreqbase.h"
#include "vreqcolormaths.h"
#include "vreqpalette.h"

namespace vreq {

// Colour-file failures are reported under the file module's number.
constexpr uint32_t kColourFileModule = 0x135;
constexpr size_t kColourPathMax = 495;  // the path without ".col", as its 500-byte buffer takes it

namespace {

constexpr char kLogSource[] = "src\\vreqPaletteRequest";
constexpr double kPi = 3.1415926;
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kPaletteColour = 5;
// Two values packed into one word: the horizontal position in bits 31-16 and the vertical one in
// bits 15-0. The hue bar uses only the upper half.
constexpr uint32_t kImageSliderPosition = 13;
constexpr uint32_t kSliderValue = 40;
constexpr uint32_t kFieldFormat = 0x40;  // 4:2:2 bytes U Y0 V Y1
constexpr size_t kFileRequestPathBytes = 300;

// Corners are inclusive, so the width is x1 - x0 + 1.
struct PreviewRect {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One palette requester may be open at a time: these are process-wide.
uint16_t lastHue = 0;
// Set by build() in panel coordinates. drawColourPreview() reads it, so the layout has to be done
// before the first preview is drawn.
PreviewRect colourPreviewRect;
// Made in run() and released by freeImages(). It stays unblended, since each preview mixes the
// colour into a copy.
GuiImage* previewPicture = nullptr;

// Logs the caller's line and hands back what failWith returns, so a failing method can report and
// return in one statement.
int warn(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

// Rounds to the nearest percent: 127 gives 12700, which is 49 remainder 205, so 50; 1 gives
// remainder 100 and stays 0.
uint8_t percentOfAlpha(uint8_t a) {
  const int scaled = a * 100;
  return static_cast<uint8_t>(scaled / 255 + (scaled % 255 >= 127 ? 1 : 0));
}

// Rounds halves up: 50 gives 12750, which is 127 remainder 50, so 128. The cap matters for
// percentages above 100, which would otherwise wrap in the byte. Several opacity bytes share one
// percentage: 127 shows as 50 and comes back as 128.
uint8_t alphaOfPercent(uint8_t p) {
  const int scaled = p * 255;
  return static_cast<uint8_t>(std::min(255, scaled / 100 + (scaled % 100 >= 50 ? 1 : 0)));
}

std::string colourPath(const char* path) { return std::string(path) + ".col"; }

struct ElementBox {
  int x, y, w, h;
};

ElementBox elementBox(const RequestDescriptor& request, VgHandle gadget) {
  return {static_cast<int>(vgGetElementInfo(request.rootPanel, gadget, 7)),
          static_cast<int>(vgGetElementInfo(request.rootPanel, gadget, 8)),
          static_cast<int>(vgGetElementInfo(request.rootPanel, gadget, 9)),
          static_cast<int>(vgGetElementInfo(request.rootPanel, gadget, 10))};
}

}  // namespace

// Paints the preview and returns the colour word built from the parts. The low byte of that word
// is 0xFF whatever a is: a only weights the blend over the picture, and finishOk() puts the real
// opacity into the answer.
YuvaColor drawColourPreview(const RequestDescriptor& request, uint8_t y, int8_t u, int8_t v, uint8_t a,
                            bool opacityShown) {
  // u and v are centred on 0 and are stored with 128 added: y 180, u -28, v 0 gives 0xB46480FF.
  const YuvaColor colour = static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u + 128) << 16 |
                           static_cast<uint32_t>(v + 128) << 8 | 0xFFu;
  const YuvaColor saved = vgGetColorYUV();
  vgSetColorYUV(colour);
  const PreviewRect& r = colourPreviewRect;
  // Converting to the picture's own flags yields a separate copy. Blending into previewPicture
  // itself would pile each colour on top of the previous one.
  GuiImage* copy = opacityShown && previewPicture ? vgConvertImage(previewPicture, previewPicture->flags) : nullptr;
  // The blend works on the one-word-a-pixel Y U V A layouts.
  const uint32_t format = copy ? copy->flags & 0x7FFF & ~0x10u : 0;
  // The loop below reads whole 32-bit words, so a copy in another layout, without data or with
  // rows too short is dropped and the plain fill is used instead.
  if (copy != nullptr && (copy->data == nullptr || (format != 0x2 && format != 0x1000) ||
                          copy->bytesPerRow < copy->width * 4u)) {
    vgFreeImage(copy);
    copy = nullptr;
  }
  if (copy == nullptr) {
    vgRectFill(request.panel, r.x0, r.y0, r.x1, r.y1);
  } else {
    // Mixes Y, U and V byte by byte and leaves the low byte at 0xFF. With a picture byte of 100, a
    // colour byte of 200 and a of 128, the result is (100 * 127 + 200 * 128) / 255 = 150.
    for (int row = 0; row < copy->height; ++row) {
      auto* pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(copy->data) + row * copy->bytesPerRow);
      for (int col = 0; col < copy->width; ++col) {
        uint32_t out = 0xFF;
        for (int shift = 24; shift >= 8; shift -= 8) {
          const uint32_t p = (pixels[col] >> shift) & 0xFF, c = (colour >> shift) & 0xFF;
          out |= ((p * (255u - a) + c * a) / 255u) << shift;
        }
        pixels[col] = out;
      }
    }
    const int width = r.x1 - r.x0 + 1, height = r.y1 - r.y0 + 1;
    // Centres the picture with offsets rounded down to even numbers: 31 spare columns give 15,
    // then 14. A picture larger than the rectangle gets offset 0.
    const int ox = std::max(0, (width - copy->width) / 2) & ~1, oy = std::max(0, (height - copy->height) / 2) & ~1;
    const int px0 = r.x0 + ox, py0 = r.y0 + oy;
    const int px1 = px0 + copy->width - 1, py1 = py0 + copy->height - 1;
    vgWriteImage(request.panel, copy, px0, py0);
    vgFreeImage(copy);
    // The margins around the picture are filled with the plain colour. The strips above and below
    // take the full width; those at the sides cover only the picture's rows, cut off at the
    // rectangle's bottom.
    if (py0 > r.y0) vgRectFill(request.panel, r.x0, r.y0, r.x1, py0 - 1);
    if (py1 < r.y1) vgRectFill(request.panel, r.x0, py1 + 1, r.x1, r.y1);
    if (px0 > r.x0) vgRectFill(request.panel, r.x0, py0, px0 - 1, std::min<int>(py1, r.y1));
    if (px1 < r.x1) vgRectFill(request.panel, px1 + 1, py0, r.x1, std::min<int>(py1, r.y1));
  }
  vgSetColorYUV(saved);
  return colour;
}

// Draws the bar one column at a time from the right edge, where the hue is 0, towards the left.
// The slider position is therefore 359 - hue wherever it is set or read.
void drawHueBar(const RequestDescriptor& request, VgHandle hueGadget) {
  vgDisableRefresh(1);
  const YuvaColor saved = vgGetColorYUV();
  const ElementBox b = elementBox(request, hueGadget);
  // A bar one column wide would make the step below divide by zero.
  if (b.w > 1) {
    const double step = 360.0 / (b.w - 1);
    int i = 0;
    for (double angle = 0; angle < 360.0 && i < b.w; angle += step, ++i) {
      const double theta = angle * kPi / 180.0;
      // U follows the sine and V the cosine, scaled to 16..240. At angle 0 this gives U 128 and V
      // 240. The brightness is the same for the whole bar.
      const auto u = static_cast<uint32_t>((std::sin(theta) + 1.0) * 112.0 + 16.0);
      const auto v = static_cast<uint32_t>((std::cos(theta) + 1.0) * 112.0 + 16.0);
      vgSetColorYUV(180u << 24 | u << 16 | v << 8 | 0xFFu);
      const int column = b.x + b.w - 1 - i;
      vgLine(0, column, b.y, column, b.y + b.h - 1);
    }
  }
  vgSetColorYUV(saved);
  vgEnableRefresh(1);
}

// Fills the image with the given hue, saturation growing from grey at the left to the edge colour
// at the right and brightness falling from 235 at the top. With no image, or a box too small to
// divide by its width less one, nothing is drawn.
void drawSaturationField(const RequestDescriptor& request, VgHandle fieldGadget, uint16_t hue, GuiImage* image) {
  const ElementBox b = elementBox(request, fieldGadget);
  if (image == nullptr || image->data == nullptr || b.w < 2 || b.h < 1) return;
  const uint32_t edge = hueToEdgeUV(hue);
  // The edge word holds U and V as signed bytes, and the int8_t cast brings the sign back: 0x90 is
  // -112. Dividing gives the change in chroma per column.
  const double dU = static_cast<int8_t>(edge >> 16) / static_cast<double>(b.w - 1);
  const double dV = static_cast<int8_t>(edge >> 8) / static_cast<double>(b.w - 1);
  // The gadget's box can differ from the size the image was allocated with, so the loops stay
  // within the smaller of the two.
  const int width = std::min<int>(b.w, image->width), height = std::min<int>(b.h, image->height);
  for (int r = 0; r < height; ++r) {
    auto* bytes = static_cast<uint8_t*>(image->data) + r * image->bytesPerRow;
    const auto luma = static_cast<uint8_t>(235.0 - r * 220.0 / b.h);
    for (int c = 0; c < width; ++c) {
      // Two neighbouring pixels share one U and one V: even columns store U, odd ones V. With dU
      // at 0.5, column 10 stores 128 + 5 = 133.
      bytes[2 * c] = static_cast<uint8_t>(128.0 + c * ((c & 1) ? dV : dU));
      bytes[2 * c + 1] = luma;
    }
  }
  vgWriteImage(0, image, b.x, b.y);
}

// A null argument or an overlong path gives the same error as a file that does not open. An empty
// file is a success that changes nothing. The bytes 40 90 (hex) read over 0xB48080FF give
// 0xB4809040.
int readColourFile(const char* path, YuvaColor* colourOut) {
  if (path == nullptr || colourOut == nullptr || std::strlen(path) > kColourPathMax)
    return qn::failWith(kColourFileModule, 0x09);
  FILE* f = std::fopen(colourPath(path).c_str(), "rb");
  if (f == nullptr) return qn::failWith(kColourFileModule, 0x09);
  uint8_t bytes[4];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // A shorter file leaves the bytes it lacks as the colour had them.
  for (size_t i = 0; i < got; ++i)
    *colourOut = (*colourOut & ~(0xFFu << (8 * i))) | static_cast<uint32_t>(bytes[i]) << (8 * i);
  return 0;
}

// The opacity replaces the low byte of colour, and the word is split by shifts so that the file's
// byte order does not depend on the machine. 0xB48080FF with opacity 0x40 is stored as 40 80 80 B4
// (hex).
int writeColourFile(const char* path, YuvaColor colour, uint8_t opacity) {
  if (path == nullptr || std::strlen(path) > kColourPathMax) return qn::failWith(kColourFileModule, 0x09);
  const uint32_t word = (colour & 0xFFFFFF00u) | opacity;
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  // A colour saved over an older one replaces it whole or not at all.
  return qn::replaceFileSafely(colourPath(path), bytes, sizeof bytes) ? 0 : -1;
}

int deleteColourFile(const char* path) {
  if (path == nullptr || std::strlen(path) > kColourPathMax) return qn::failWith(kColourFileModule, 0x09);
  return std::remove(colourPath(path).c_str());
}

namespace {

// The common form of the two public descriptors. flags, colour and result point into the caller's
// descriptor, so answers land there directly. The opacity limits are percentages, as the slider
// takes them. ext lets colours from the RGB requester and the pick through unclamped.
struct PaletteCall {
  const XCHAR* title;
  uint32_t* flags;
  YuvaColor* colour;
  uint8_t opacityMinimum, opacityMaximum;
  uint32_t* result;
  bool ext;
  uint32_t picture, pickArgument;
};

// Keeps the colour twice: as the parts the controls work on (y_, u_, v_, a_, hue_, saturation_)
// and as the word c_ that is answered. load() goes from word to parts and controls, edited() from
// the controls back to the word, and writeThrough() shows the word on the buttons. The caller's
// colour and the library's defaults change only in finishOk().
class PaletteRequester {
 public:
  explicit PaletteRequester(const PaletteCall& call)
      : call_(call), opacity_((*call.flags & PALETTE_OPACITY) != 0) {}
  int run();

 private:
  int build();
  void loadEntry(YuvaColor k);
  void load(YuvaColor k, bool clamped);
  void setHueAndSaturation();
  void repaint();
  void edited();
  void writeThrough();
  void colourFiles();
  void finishOk();
  void freeImages();

  PaletteCall call_;
  bool opacity_;
  RequestDescriptor request_{};
  uint8_t y_ = 0, a_ = 0xFF, saturation_ = 0;
  // Chroma centred on 0, unlike the bytes of a colour word, which have 128 added.
  int8_t u_ = 0, v_ = 0;
  uint16_t hue_ = 0;
  // The exact word, which can lie outside the range the controls show. A colour opened and
  // accepted without an edit therefore comes back unaltered.
  YuvaColor c_ = 0;
  // 0 when only the current colour is edited, or 1 to 5 for the default colour that follows the
  // edits.
  int link_ = 0;
  // A working copy of the library's defaults; leaving by Cancel simply drops it.
  uint32_t defaults_[5] = {};
  VgHandle current_ = 0, defaultButtons_[5] = {}, hueBar_ = 0, field_ = 0, opacitySlider_ = 0;
  VgHandle filesButton_ = 0, pickButton_ = 0, rgbButton_ = 0;
  GuiImage* fieldImage_ = nullptr;
};

// A grey has no hue of its own, so the hue last accepted with OK stands in and the hue bar keeps a
// usable position. The hue must be settled first, because the saturation is worked out along it.
void PaletteRequester::setHueAndSaturation() {
  hue_ = uvToHue(u_, v_);
  if (hue_ == HUE_GREY) hue_ = lastHue;
  saturation_ = uvToSaturation(u_, v_, hue_);
}

// Fills the members before any gadget exists, so that build() can create the controls at the right
// positions. The parts are clamped to what the sliders can show, a brightness of 255 becoming 235,
// while c_ keeps the caller's word.
void PaletteRequester::loadEntry(YuvaColor k) {
  y_ = static_cast<uint8_t>(std::clamp<int>(k >> 24, 16, 235));
  u_ = static_cast<int8_t>(std::clamp<int>(static_cast<int>((k >> 16) & 0xFF) - 128, -112, 112));
  v_ = static_cast<int8_t>(std::clamp<int>(static_cast<int>((k >> 8) & 0xFF) - 128, -112, 112));
  a_ = static_cast<uint8_t>(k & 0xFF);
  c_ = k;
  setHueAndSaturation();
}

// Takes over a new colour while the requester is open, moving the sliders and repainting. It
// leaves the buttons alone: callers follow it with writeThrough() when the colour should reach
// them.
void PaletteRequester::load(YuvaColor k, bool clamped) {
  int y = static_cast<int>(k >> 24);
  int u = static_cast<int>((k >> 16) & 0xFF) - 128, v = static_cast<int>((k >> 8) & 0xFF) - 128;
  // A U byte of 0 is -128 here, is raised to -112 and goes back into the word as 16.
  if (clamped) {
    y = std::clamp(y, 16, 235);
    u = std::clamp(u, -112, 112);
    v = std::clamp(v, -112, 112);
  }
  y_ = static_cast<uint8_t>(y);
  u_ = static_cast<int8_t>(u);
  v_ = static_cast<int8_t>(v);
  a_ = opacity_ ? static_cast<uint8_t>(k & 0xFF) : 0xFF;
  // A clamped source answers the colour the controls show.
  c_ = clamped ? static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u + 128) << 16 |
                     static_cast<uint32_t>(v + 128) << 8 | (k & 0xFF)
               : k;
  setHueAndSaturation();
  vgChangeElement(request_.rootPanel, hueBar_, kImageSliderPosition, static_cast<uintptr_t>(359 - hue_) << 16, 1);
  // The vertical position runs against the brightness: 235 sits at 16 and 16 at 235. An unclamped
  // brightness of 255 gives -4, and the mask stops its sign bits from overwriting the saturation
  // in the upper half.
  vgChangeElement(request_.rootPanel, field_, kImageSliderPosition,
                  static_cast<uintptr_t>((251 - y_) & 0xFFFF) | static_cast<uintptr_t>(saturation_) << 16, 1);
  if (opacitySlider_ != 0) vgChangeElement(request_.rootPanel, opacitySlider_, kSliderValue, percentOfAlpha(a_), 1);
  repaint();
}

// The colour returned by the preview is dropped on purpose of the caller's state: c_ keeps the
// word that load() stored, whereas edited() replaces it.
void PaletteRequester::repaint() {
  drawSaturationField(request_, field_, hue_, fieldImage_);
  drawColourPreview(request_, y_, u_, v_, a_, opacity_);
}

// Called after a control has changed hue_, saturation_, y_ or a_. It derives the chroma again,
// takes the new word from the preview and passes it to the buttons. The field is not redrawn here,
// as only a new hue alters it.
void PaletteRequester::edited() {
  hueSaturationToUV(static_cast<int8_t>(saturation_), hue_, &u_, &v_);
  c_ = drawColourPreview(request_, y_, u_, v_, a_, opacity_);
  writeThrough();
}

void PaletteRequester::writeThrough() {
  vgChangeElement(request_.rootPanel, current_, kPaletteColour, c_, 1);
  if (link_ >= 1 && link_ <= 5) {
    defaults_[link_ - 1] = c_;
    vgChangeElement(request_.rootPanel, defaultButtons_[link_ - 1], kPaletteColour, c_, 1);
  }
}

// Lays out and creates everything, with c_, defaults_ and the parts already loaded. On failure it
// returns at once with whatever exists so far; run() does the cleaning up.
int PaletteRequester::build() {
  const int u2 = vgConvertWidth(2), u4 = vgConvertWidth(4), u6 = vgConvertWidth(6);
  const int u20 = vgConvertWidth(20), u66 = vgConvertWidth(66), u70 = vgConvertWidth(70);
  const int g = vgConvertGadgetWidth(32);
  const int v10 = vgConvertHeight(10), v50 = vgConvertHeight(50);
  const int f = vgGetFontHeightMonitor(vgGetDefaultMonitor()), e = vgGetAddHeight();
  const int line = f + e + 4;
  const int opacityRow = opacity_ ? line + u4 : 0;

  const int w = 2 * (g + u6 + 29) + vgConvertWidth(180) + u70 + u20 + 4 * u6 + 2 * u2;
  const int h = 7 * (f + e) + 40 + 2 * v10 + 4 * u4 + 6 * u6 + opacityRow;
  // p is the left edge of the right-hand box, and r the height of the upper part, which ends with
  // the five default buttons. The button row's box starts v10 below it.
  const int p = 2 * (g + u6 + 2) + u2 + u20;
  // Height without the opacity row. The field is sized from this, so it is equally tall with or
  // without the slider, which gets its own row beneath.
  const int rBase = 6 * (f + e) + 4 * u4 + 4 * u6 + 32 + v10;
  const int r = rBase + opacityRow;

  request_.width = static_cast<uint16_t>(w);
  request_.height = static_cast<uint16_t>(h);
  request_.msgQueue = library().requesterEventQueue;
  request_.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL | REQ_NO_FRAME;
  request_.title = call_.title ? call_.title : vreqGetVelmReqString(66);
  if (vreqCreateRequest(&request_) != 0) return warn(__LINE__, 0x09);
  const VgHandle panel = request_.panel, root = request_.rootPanel;

  const int leftWidth = 2 * (g + u6) + u2 + 3;
  const int currentBottom = line + 3 + 2 * u6;
  const int defaultsTop = currentBottom + v10 + opacityRow;
  vgDrawBoxNew(panel, p, 0, w - 1, r - 1, 4, 5, 0, 0);
  vgDrawBoxNew(panel, 0, 0, leftWidth, currentBottom, 4, 5, 0, 0);
  vgDrawBoxNew(panel, 0, defaultsTop, leftWidth, r - 1, 4, 5, 0, 0);
  vgDrawBoxNew(panel, 0, r + v10, w - 1, h - 1, 4, 5, 0, 0);

  GadgetExtension* ext = vgAllocGadExt();
  if (ext == nullptr) return warn(__LINE__, 0x0A);
  ext->group = 1;  // the six colour buttons are one group
  const int buttonX = u6 + 2, buttonWidth = 2 * g + u2;
  current_ = vgAddPaletteButton(panel, buttonX, u6 + 2, buttonWidth, line, nullptr, c_, 0x20001, ext);
  bool made = current_ != 0;
  for (int k = 0; k < 5 && made; ++k) {
    defaultButtons_[k] = vgAddPaletteButton(panel, buttonX, defaultsTop + u6 + 2 + k * (line + u4), buttonWidth,
                                            line, nullptr, defaults_[k], 0x20000, ext);
    made = defaultButtons_[k] != 0;
  }
  // Released before the check so that success and failure both free it.
  vgFreeGadExt(ext);
  if (!made) return warn(__LINE__, 0x0A);
  vgChangeElement(root, current_, kShortcut, '0', 0);
  for (int k = 0; k < 5; ++k) vgChangeElement(root, defaultButtons_[k], kShortcut, '1' + k, 0);

  const int innerX = p + u6 + 2;
  hueBar_ = vgAddImageSlider(panel, innerX, u6 + 2, (w - p) - 2 * (u6 + 2), v50, 0, 359, 359 - hue_, 0, 0, 0,
                             0x30000, nullptr);
  if (hueBar_ == 0) return warn(__LINE__, 0x0A);
  vgChangeElement(root, hueBar_, kShortcut, 'h', 0);
  const int fieldWidth = (w - p) - 2 * u6 + 4 - u70 - u2;
  const int fieldHeight = rBase - v50 - u4 - 2 * (u6 + 2);
  // Horizontal is saturation, 0 to 112; vertical is 251 - brightness, 16 to 235. Both readings in
  // run() rely on these ranges.
  field_ = vgAddImageSlider(panel, innerX, u6 + 2 + v50 + u4, fieldWidth, fieldHeight, 0, 112, saturation_, 16, 235,
                            251 - y_, 0x70000, nullptr);
  if (field_ == 0) return warn(__LINE__, 0x0A);
  vgChangeElement(root, field_, kShortcut, 'c', 0);

  colourPreviewRect = {static_cast<int16_t>(p + fieldWidth + u6 + u2 + 6),
                       static_cast<int16_t>(v50 + u6 + u4 + 6),
                       static_cast<int16_t>(p + fieldWidth + u70 + u6 + u2 - 11),
                       static_cast<int16_t>(fieldHeight + v50 + u6 + u4 - 3)};
  vgDrawBoxNew(panel, colourPreviewRect.x0, colourPreviewRect.y0, colourPreviewRect.x1, colourPreviewRect.y1, 11, 0,
               0, 0);

  if (opacity_) {
    const int y = u6 + 2 + v50 + u4 + fieldHeight + u4;
    // If the slider cannot be made, the handle stays 0 and building goes on; load() and run() test
    // for that.
    opacitySlider_ = vgAddSlider(panel, innerX + u66, y, (w - p) - 2 * (u6 + 2) - u66, line, call_.opacityMinimum,
                                 call_.opacityMaximum, percentOfAlpha(a_), vreqGetVelmReqString(12), u"%ld%%",
                                 0x130000, nullptr);
    if (opacitySlider_ != 0) vgChangeElement(root, opacitySlider_, kShortcut, 'a', 0);
  }

  const int rowY = h - line - u6 - 2;
  int x = u6 + 2;
  // As wide as two RGB buttons with a gap between them: 2 * (2g + u2) + u2.
  const int filesWidth = 4 * g + 3 * u2, rgbWidth = 2 * g + u2;
  filesButton_ = vgAddTextButton(panel, x, rowY, filesWidth, line, vreqGetVelmReqString(7), 0, nullptr);
  vgChangeElement(root, filesButton_, kShortcut, 'r', 0);
  x += filesWidth + u2;
  const int rgbX = w - u6 - 2 - rgbWidth;
  // Without this button pickButton_ stays 0. When present, it fills the space left between its two
  // neighbours.
  if (!(*call_.flags & PALETTE_NO_PICK)) {
    pickButton_ = vgAddTextButton(panel, x, rowY, rgbX - u2 - x, line, vreqGetVelmReqString(67), 0, nullptr);
    vgChangeElement(root, pickButton_, kShortcut, 'p', 0);
  }
  rgbButton_ = vgAddTextButton(panel, rgbX, rowY, rgbWidth, line, vreqGetVelmReqString(1410), 0, nullptr);
  vgChangeElement(root, rgbButton_, kShortcut, 'g', 0);

  fieldImage_ = vgAllocImage(kFieldFormat, fieldWidth, fieldHeight);
  if (fieldImage_ == nullptr) {
    loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
    return qn::failWith(kErrorModule, 0x0D);
  }
  return 0;
}

// One requester chooses the action and a second the file; leaving either one changes nothing. A
// failed file operation is only reported, and the palette stays open.
void PaletteRequester::colourFiles() {
  ArchivesRequestDescriptor archive{vreqGetVelmReqString(8), 0};
  if (vreqArchivesRequest(&archive) != 0) return;
  const uint32_t answer = archive.result;
  if (answer != VREQ_ARCHIVE_LOAD && answer != VREQ_ARCHIVE_SAVE && answer != VREQ_ARCHIVE_DELETE) return;
  const char* root = std::getenv("QNHOME");
  char directory[304];
  std::snprintf(directory, sizeof directory, "%s/velmorande/save/colors/", root ? root : "");
  char path[kFileRequestPathBytes] = {};
  XCHAR displayName[kFileRequestPathBytes + 1] = {};
  FileRequestDescriptor file{};
  file.directory = directory;
  file.path = path;
  // One less than the zeroed buffer, which leaves room for the terminator.
  file.pathMax = kFileRequestPathBytes - 1;
  file.displayName = displayName;
  file.displayNameMax = answer == VREQ_ARCHIVE_SAVE ? 31 : kFileRequestPathBytes;
  file.title = vreqGetVelmReqString(answer == VREQ_ARCHIVE_LOAD ? 9 : answer == VREQ_ARCHIVE_SAVE ? 10 : 11);
  file.mode = answer == VREQ_ARCHIVE_LOAD ? FILEREQ_LOAD : answer == VREQ_ARCHIVE_SAVE ? FILEREQ_SAVE : FILEREQ_DELETE;
  if (vreqFileRequest(&file) != 0 || file.result != 1) return;
  if (answer == VREQ_ARCHIVE_LOAD) {
    // Starts from the current colour because a short file replaces only its low bytes. Reading
    // into a copy also keeps c_ intact when the read fails.
    YuvaColor k = c_;
    if (readColourFile(path, &k) != 0) {
      warn(__LINE__, 0x21);
      return;
    }
    load(k, false);
    writeThrough();
  } else if (answer == VREQ_ARCHIVE_SAVE) {
    // The opacity comes from a_, since c_ has 0xFF in its low byte after an edit.
    if (writeColourFile(path, c_, opacity_ ? a_ : 0xFF) != 0) warn(__LINE__, 0x22);
  } else if (deleteColourFile(path) != 0) {
    warn(__LINE__, 0x22);
  }
}

void PaletteRequester::finishOk() {
  lastHue = hue_;
  // Has to come before the comparison, or a change of opacity alone would go unnoticed.
  if (opacity_) c_ = (c_ & 0xFFFFFF00u) | a_;
  // The whole word is compared, low byte included. An unchanged colour clears the flag and leaves
  // the caller's value untouched, but the defaults below are stored either way.
  if (c_ == *call_.colour) {
    *call_.flags &= ~PALETTE_CHANGED;
  } else {
    *call_.flags |= PALETTE_CHANGED;
    *call_.colour = c_;
  }
  DefaultColors& stored = library().defaultColors;
  std::copy(std::begin(defaults_), std::end(defaults_), stored.colors);
  // The colour is chosen all the same; the caller learns from errno that the
  // defaults were not kept for the next time.
  if (!saveDefaultColors()) warn(__LINE__, 0x22);
}

// Clearing the pointers makes a second call harmless and stops the next requester from meeting a
// freed process-wide picture.
void PaletteRequester::freeImages() {
  if (fieldImage_) vgFreeImage(fieldImage_);
  fieldImage_ = nullptr;
  if (previewPicture) vgFreeImage(previewPicture);
  previewPicture = nullptr;
}

// Returns 0 once the requester has opened, for Cancel as well as OK; the caller tells them apart
// by result, 1 for OK and 2 otherwise. Only a failed build() returns an error, and it sets result
// to 2 too.
int PaletteRequester::run() {
  std::copy(library().defaultColors.colors, library().defaultColors.colors + 5, defaults_);
  loadEntry(*call_.colour);
  const SavedClip clip = SavedClip::save();
  if (const int built = build(); built != 0) {
    // The cleanup calls may overwrite errno, so the value from build() is put back before
    // returning.
    const int saved = errno;
    if (request_.rootPanel != 0) {
      vreqDeleteRequest(&request_);
      clip.restore();
    }
    freeImages();
    *call_.result = 2;
    errno = saved;
    return built;
  }
  // Opening with a colour equal to a default links the two, so edits change that default as well.
  // If defaults 2 and 4 both match, link_ ends as 4.
  for (int k = 0; k < 5; ++k)
    if (defaults_[k] == c_) {
      vgActivateElement(request_.rootPanel, defaultButtons_[k]);
      link_ = k + 1;
    }
  // Loaded ahead of the first preview. Without a picture the preview is a plain fill.
  if (struct ResImage* picture = vgGetScaledResImage(vgGetGuiResource(), 31, 0, 0, 1))
    previewPicture = vgConvertResImageToCImageAlpha(picture, 0);
  drawHueBar(request_, hueBar_);
  drawSaturationField(request_, field_, hue_, fieldImage_);
  drawColourPreview(request_, y_, u_, v_, a_, opacity_);

  uint32_t result = 0;
  while (result == 0) {
    GuiMessage message;
    receiveRequesterMessage(&message);
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      *call_.flags &= ~PALETTE_CHANGED;
      result = 2;
      break;
    }
    if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
      continue;
    }
    const VgHandle id = message.u.gadget.id;
    const uint16_t sub = message.u.gadget.subCode;
    const auto value = static_cast<uint32_t>(message.u.gadget.value);
    const bool moving = sub == 2 || sub == 4;
    // Gadgets that were not created have handle 0, so an id of 0 must not reach the comparisons
    // below.
    if (id == 0) continue;
    if (id == request_.okGadget) {
      finishOk();
      result = 1;
    } else if (id == request_.cancelGadget) {
      *call_.flags &= ~PALETTE_CHANGED;
      result = 2;
    } else if (id == hueBar_) {
      if (!moving) continue;
      // The position is in the upper half and is capped so that the hue cannot go negative:
      // 0x00590000 is position 89, hue 270.
      hue_ = static_cast<uint16_t>(359 - std::min<int>((value >> 16) & 0xFFFF, 359));
      // The field shows a single hue, so it is repainted here but not for the other two sliders.
      drawSaturationField(request_, field_, hue_, fieldImage_);
      edited();
    } else if (id == field_) {
      if (!moving) continue;
      // 0x00380047 gives saturation 56 and, from the low byte 71, brightness 251 - 71 = 180.
      saturation_ = static_cast<uint8_t>(value >> 16);
      y_ = static_cast<uint8_t>((251 - value) & 0xFF);
      edited();
    } else if (opacitySlider_ != 0 && id == opacitySlider_) {
      if (!moving) continue;
      a_ = alphaOfPercent(static_cast<uint8_t>(value & 0xFF));
      edited();
    } else if (id == current_) {
      // Unlinks the defaults, so later edits stay with the current colour.
      link_ = 0;
      load(c_, false);
    } else if (id == rgbButton_) {
      YuvaColor k = c_;
      if (vreqRGBRequest(&k) == 0) {
        // The plain call clamps the answer to the controls' range; the extended call keeps it
        // exact.
        load(k, !call_.ext);
        writeThrough();
      }
    } else if (pickButton_ != 0 && id == pickButton_) {
      const HostFunctionTable& host = library().host;
      if (library().hostMainAvailable == 1) {
        // The picture pick needs the extended call, a picture and the host function; otherwise the
        // ordinary pick is tried. A result of 0 counts as nothing picked.
        const YuvaColor k = call_.ext && call_.picture != 0 && host.mainPickColorImage2
                                ? host.mainPickColorImage2(call_.picture, call_.pickArgument, 0)
                                : (host.mainPickColor ? host.mainPickColor(0) : 0);
        if (k != 0) {
          load(k, !call_.ext);
          writeThrough();
        }
      } else {
        vgPointerBeep();
      }
    } else if (id == filesButton_) {
      colourFiles();
    } else {
      for (int k = 0; k < 5; ++k)
        if (id == defaultButtons_[k]) {
          // From here on edits go to this default as well. Its own button already shows the
          // colour, so only the current button needs updating.
          link_ = k + 1;
          load(defaults_[k], false);
          vgChangeElement(request_.rootPanel, current_, kPaletteColour, c_, 1);
        }
    }
  }
  vreqDeleteRequest(&request_);
  freeImages();
  clip.restore();
  *call_.result = result;
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

// Runs until the user leaves the requester. The descriptor's flags, colour and result are written
// in place, so it must stay valid throughout.
int32_t vreqPaletteRequest(PaletteRequestDescriptor* desc) {
  if (desc == nullptr) return warn(__LINE__, 0x01);
  PaletteRequester requester({desc->title, &desc->flags, &desc->colour, desc->opacityMinimum, desc->opacityMaximum,
                              &desc->result, false, 0, 0});
  return requester.run();
}

// Differs from the plain call in keeping RGB and picked colours unclamped and in offering the
// descriptor's picture to the host's pick.
int32_t vreqPaletteRequestExt(PaletteRequestExtDescriptor* desc) {
  if (desc == nullptr) return warn(__LINE__, 0x01);
  PaletteRequester requester({desc->title, &desc->flags, &desc->colour, desc->opacityMinimum, desc->opacityMaximum,
                              &desc->result, true, desc->picture, desc->pickArgument});
  return requester.run();
}
