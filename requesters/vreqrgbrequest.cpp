// The RGB requester: one colour as red, green and blue sliders over the full
// 0..255 range with a live swatch. The colour's channels are video levels
// (16..235); the sliders show them expanded to full range and OK narrows
// them back.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqRGBRequest";
// 255 / 219: video-level steps to full-range steps.
constexpr double kLevelScale = 1.1643835616438356;
constexpr uint32_t kSliderFlags = 0x130000;
constexpr uint32_t kRequesterFlags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;

uint8_t expandLevel(uint8_t c) {
  const double d = 2.0 * c;
  // Channels outside the video range are shown as they are.
  if (d < 32.0 || d > 470.0) return c;
  double x = (d - 32.0) * kLevelScale * 0.5;
  if (x != 0.0) x += 1.0;
  x = std::min(x, 255.0);
  auto v = static_cast<uint8_t>(x);
  if (x - v > 0.5) ++v;
  return v;
}

uint8_t narrowLevel(uint8_t v) { return static_cast<uint8_t>(std::min(v / kLevelScale + 16.0, 235.0)); }

uint32_t rgbWord(const uint8_t rgb[3], uint8_t alpha) {
  return static_cast<uint32_t>(rgb[0]) << 24 | static_cast<uint32_t>(rgb[1]) << 16 |
         static_cast<uint32_t>(rgb[2]) << 8 | alpha;
}

struct Swatch {
  int x0, y0, x1, y1;
  void fill(const RequestDescriptor& request, YuvaColor color) const {
    vgRectFillColorMonitor(request.panel, x0 + 4, y0 + 4, x1 - 4, y1 - 4, color,
                           vgGetPanelMonitor(request.rootPanel));
  }
};

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqRGBRequest(YuvaColor* color) {
  if (color == nullptr) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return qn::failWith(kErrorModule, 0x01);
  }
  const int u2 = vgConvertWidth(2), u4 = vgConvertWidth(4), u6 = vgConvertWidth(6);
  const int cell = vgConvertGadgetWidth(32);
  const int line = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;

  const uint32_t entryRgb = vgYUV2RGB(*color);
  const uint8_t alpha = static_cast<uint8_t>(*color & 0xFF);
  uint8_t rgb[3];
  for (int k = 0; k < 3; ++k) rgb[k] = expandLevel(static_cast<uint8_t>(entryRgb >> (24 - 8 * k)));

  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(15 * cell + 14 * u2 + 2 * u6);
  request.height = static_cast<uint16_t>(3 * line + 2 * (u6 + u4));
  request.msgQueue = library().requesterEventQueue;
  request.flags = kRequesterFlags;
  request.title = vreqGetVelmReqString(1410);

  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return qn::failWith(kErrorModule, 0x09);
  }

  VgHandle sliders[3];
  for (int k = 0; k < 3; ++k)
    sliders[k] = vgAddSlider(request.panel, cell + u6, u6 + k * (line + u4), 10 * cell + 9 * u2, line, 0, 255,
                             rgb[k], vreqGetVelmReqString(1411 + k), u"%ld", kSliderFlags, nullptr);

  Swatch swatch{};
  swatch.x0 = 11 * cell + 10 * u2 + u6 + 2;
  swatch.y0 = u6;
  swatch.x1 = swatch.x0 + 4 * cell + 3 * u2 + 1;
  swatch.y1 = swatch.y0 + 3 * line + 2 * u4 - 1;
  vgDrawBoxNew(request.panel, swatch.x0, swatch.y0, swatch.x1, swatch.y1, 11, 0, 0, 0);
  swatch.fill(request, vgRGB2YUV(rgbWord(rgb, alpha)));

  for (;;) {
    GuiMessage message;
    receiveRequesterMessage(&message);
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) break;
    if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
      continue;
    }
    const VgHandle id = message.u.gadget.id;
    if (id == 0) continue;
    if (id == request.okGadget) {
      uint8_t narrowed[3];
      for (int k = 0; k < 3; ++k) narrowed[k] = narrowLevel(rgb[k]);
      *color = vgRGB2YUV(rgbWord(narrowed, alpha));
      vreqDeleteRequest(&request);
      clip.restore();
      return 0;
    }
    if (id == request.cancelGadget) break;
    for (int k = 0; k < 3; ++k) {
      if (id != sliders[k]) continue;
      rgb[k] = static_cast<uint8_t>(message.u.gadget.value & 0xFF);
      // The moved swatch is drawn opaque; the answer still keeps the entry alpha.
      swatch.fill(request, vgRGB2YUV(rgbWord(rgb, 0xFF)));
    }
  }
  vreqDeleteRequest(&request);
  clip.restore();
  return -1;
}
