// The style requester: the face colour and its option, the border colour and
// width and the shadow colour, distance and direction (and optionally its
// softness) of a simple text style. Colours go through the palette requester;
// widths, distances and softness move in steps of two, so their sliders hold
// half the value and show it doubled.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "logger.h"
#include "qncommon/moderr.h"
#include "vreqbase.h"

namespace vreq {

long doubleSliderValue(long step) { return step * 2; }

namespace {

constexpr char kLogSource[] = "src\\vreqStyleRequest";
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kPaletteColour = 5;
constexpr uint32_t kCheckState = 0x15;
constexpr uint32_t kSliderValue = 0x19;
constexpr uint32_t kPopupEntry = 0x1c;
constexpr uint32_t kSliderFlags = 0x1a0000;
constexpr uint32_t kSoftnessLimit = 40;

int fail(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

// Unit offsets of the eight directions, index 1 up and then clockwise.
constexpr int kDirection[9][2] = {{0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

int directionOf(int16_t x, int16_t y) {
  const int sx = (x > 0) - (x < 0), sy = (y > 0) - (y < 0);
  for (int i = 0; i < 9; ++i)
    if (kDirection[i][0] == sx && kDirection[i][1] == sy) return i;
  return 0;
}

void pickColour(VgHandle panel, VgHandle button, YuvaColor* working) {
  PaletteRequestDescriptor palette{};
  palette.flags = PALETTE_OPACITY;
  palette.colour = *working;
  palette.opacityMinimum = 0;
  palette.opacityMaximum = 100;
  if (vreqPaletteRequest(&palette) == 0 && palette.result == 1 && (palette.flags & PALETTE_CHANGED)) {
    *working = palette.colour;
    vgChangeElement(panel, button, kPaletteColour, *working, 1);
  }
}

}  // namespace

}  // namespace vreq

using namespace vreq;

int32_t vreqStyleRequest(StyleRequestDescriptor* desc) {
  if (desc == nullptr) return fail(__LINE__, 0x01);
  GadgetExtension* ext = vgAllocGadExt();
  if (ext == nullptr) return fail(__LINE__, 0x0D);
  const bool softness = (desc->flags & 1) != 0;
  if (softness && desc->softness > kSoftnessLimit) desc->softness = kSoftnessLimit;

  const int cw2 = vgConvertWidth(2), cw4 = vgConvertWidth(4), cw6 = vgConvertWidth(6), ch10 = vgConvertHeight(10);
  const int gw = vgConvertGadgetWidth(32);
  const int line = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight();
  const int row = line + 4;
  const int width = 12 * gw + 11 * cw2 + 2 * cw6 + 4;
  const SavedClip clip = SavedClip::save();
  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = 0x10001e;
  request.title = desc->title ? desc->title : vreqGetVelmReqString(43);
  request.width = static_cast<uint16_t>(width);
  request.height = static_cast<uint16_t>(softness ? 5 * line + 6 * cw6 + 8 * ch10 + 2 * cw4 + 36
                                                  : 4 * line + 6 * cw6 + 8 * ch10 + cw4 + 32);
  if (vreqCreateRequest(&request) != 0) {
    vgFreeGadExt(ext);
    desc->result = 2;
    return fail(__LINE__, 0x09);
  }

  const int faceHeight = line + 2 * (cw6 + 4);
  const int shadowHeight = softness ? 3 * line + 2 * (cw6 + cw4 + 8) : 2 * (line + cw6 + 6) + cw4;
  const int faceY = 2 * ch10, borderY = faceY + faceHeight + 3 * ch10, shadowY = borderY + faceHeight + 3 * ch10;
  const VgHandle facePanel = vgCreatePanel(request.panel, 0, faceY, width, faceHeight, 0x40, 0, 0);
  const VgHandle borderPanel = vgCreatePanel(request.panel, 0, borderY, width, faceHeight, 0x40, 0, 0);
  const VgHandle shadowPanel = vgCreatePanel(request.panel, 0, shadowY, width, shadowHeight, 0x40, 0, 0);
  vgDrawPanelTitle(facePanel, vreqGetVelmReqString(44), 0);
  vgDrawPanelTitle(borderPanel, vreqGetVelmReqString(45), 0);
  vgDrawPanelTitle(shadowPanel, vreqGetVelmReqString(46), 0);

  const int y0 = cw6 + 2, y1 = y0 + row + cw4 + 2, y2 = y1 + row + cw4 + 2;
  const int buttonW = 4 * gw + 3 * cw2, restX = cw6 + buttonW + cw2, restW = width - restX - cw6 - 4;
  const XCHAR* colourLabel = vreqGetVelmReqString(47);
  YuvaColor face = desc->faceColour, border = desc->borderColour, shadow = desc->shadowColour;

  const VgHandle faceButton = vgAddPaletteButton(facePanel, cw6, y0, buttonW, row, colourLabel, face, 0, nullptr);
  ext->label = vreqGetVelmReqString(48);
  ext->labelWidth = static_cast<uint16_t>(vgConvertWidth(154));
  const VgHandle faceOption = vgAddCheckBox(facePanel, restX, y0, gw, row, (desc->faceFlags & 1) ? 1 : 0, 0, ext);
  *ext = GadgetExtension{};
  ext->valueNumber = doubleSliderValue;

  const VgHandle borderButton = vgAddPaletteButton(borderPanel, cw6, y0, buttonW, row, colourLabel, border, 0, nullptr);
  const VgHandle borderSlider = vgAddSlider(borderPanel, restX, y0, restW, row, 0, 3, desc->borderWidth / 2,
                                            vreqGetVelmReqString(49), u"%ld", kSliderFlags, ext);
  const VgHandle shadowButton = vgAddPaletteButton(shadowPanel, cw6, y0, buttonW, row, colourLabel, shadow, 0, nullptr);
  const int distance = std::max(std::abs(desc->shadowX) / 2, std::abs(desc->shadowY) / 2);
  const VgHandle distanceSlider = vgAddSlider(shadowPanel, restX, y0, restW, row, 0, 25, distance,
                                              vreqGetVelmReqString(51), u"%ld", kSliderFlags, ext);
  VgHandle directionPopup = 0;
  // The popup shows these pictures until the window goes.
  GuiImage* images[9] = {};
  auto freeImages = [&images] {
    for (GuiImage* image : images)
      if (image) vgFreeImage(image);
  };
  {
    const ImagePool pool = vgGetGuiResource();
    GadgetListElement entries[9] = {};
    NodeList list{};
    initList(&list);
    for (int i = 0; i < 9; ++i) {
      const ResImage* picture = resGetImage(pool, i == 0 ? 33 : 20 + i);
      images[i] = picture ? vgConvertResImage(picture) : nullptr;
      entries[i].kind = 0x202;
      entries[i].item = images[i];
      appendNodeWithData(&list, &entries[i].link, reinterpret_cast<uintptr_t>(&entries[i]));
    }
    directionPopup = vgAddPopup(shadowPanel, restX, y1, restW, row, &list, directionOf(desc->shadowX, desc->shadowY),
                                vreqGetVelmReqString(50), 0, nullptr);
  }
  VgHandle softnessSlider = 0;
  if (softness)
    softnessSlider = vgAddSlider(shadowPanel, restX, y2, restW, row, 0, 20, desc->softness / 2,
                                 vreqGetVelmReqString(73), u"%ld", kSliderFlags, ext);
  vgFreeGadExt(ext);
  if (faceButton == 0 || borderButton == 0 || shadowButton == 0) {
    vreqDeleteRequest(&request);
    freeImages();
    desc->result = 2;
    clip.restore();
    return fail(__LINE__, 0x0A);
  }
  const struct {
    VgHandle panel, gadget;
    XCHAR key;
  } shortcuts[] = {{facePanel, faceButton, u'c'},       {facePanel, faceOption, u'i'},
                   {borderPanel, borderButton, u'1'},   {borderPanel, borderSlider, u'o'},
                   {shadowPanel, shadowButton, u'4'},   {shadowPanel, distanceSlider, u's'},
                   {shadowPanel, directionPopup, u'3'}, {shadowPanel, softnessSlider, u'5'}};
  for (const auto& s : shortcuts)
    if (s.gadget != 0) vgChangeElement(s.panel, s.gadget, kShortcut, s.key, 0);

  uint32_t result = 0;
  while (result == 0) {
    GuiMessage msg;
    receiveRequesterMessage(&msg);
    if (msg.type == GUI_MSG_QUIT || msg.type == GUI_MSG_WINDOW_CLOSED) {
      result = 2;
      break;
    }
    if (msg.type != GUI_MSG_GADGET) {
      passOnMessage(msg);
      continue;
    }
    const VgHandle id = msg.u.gadget.id;
    if (id == faceButton) {
      pickColour(facePanel, faceButton, &face);
    } else if (id == borderButton) {
      pickColour(borderPanel, borderButton, &border);
    } else if (id == shadowButton) {
      pickColour(shadowPanel, shadowButton, &shadow);
    } else if (id == request.cancelGadget) {
      result = 2;
    } else if (id == request.okGadget) {
      const bool option = vgGetElementInfo(facePanel, faceOption, kCheckState) != 0;
      desc->faceFlags = (desc->faceFlags & ~1u) | (option ? 1u : 0u);
      desc->faceColour = face;
      desc->borderColour = border;
      desc->shadowColour = shadow;
      desc->borderWidth = static_cast<uint16_t>(2 * vgGetElementInfo(borderPanel, borderSlider, kSliderValue));
      const auto d = static_cast<int16_t>(2 * vgGetElementInfo(shadowPanel, distanceSlider, kSliderValue));
      intptr_t direction = vgGetElementInfo(shadowPanel, directionPopup, kPopupEntry);
      if (direction < 0 || direction > 8) direction = 0;
      desc->shadowX = static_cast<int16_t>(kDirection[direction][0] * d);
      desc->shadowY = static_cast<int16_t>(kDirection[direction][1] * d);
      if (softness)
        desc->softness = static_cast<uint32_t>(2 * vgGetElementInfo(shadowPanel, softnessSlider, kSliderValue));
      result = 1;
    }
  }
  vreqDeleteRequest(&request);
  freeImages();
  desc->result = result;
  clip.restore();
  return 0;
}
