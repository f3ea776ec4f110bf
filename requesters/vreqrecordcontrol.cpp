// The record control requester: three levels, an offset and a gain of a
// recording and, unless the caller leaves it out, a ten-band equalizer edited
// in a sub-requester. Values reach the caller's descriptor only on OK.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "logger.h"
#include "qncommon/moderr.h"
#include "vreqbase.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqRecordControlRequest";
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kSliderValue = 0x19;
constexpr uint32_t kSliderFlags = 0x120000;
constexpr int kBands = 10;
constexpr int32_t kBandMinimum = -48, kBandMaximum = 24;
constexpr int kBandHertz[kBands] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

int fail(int line, uint32_t number) {
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

struct Layout {
  int w2, w4, w6, h10, g, r;
  Layout()
      : w2(vgConvertWidth(2)),
        w4(vgConvertWidth(4)),
        w6(vgConvertWidth(6)),
        h10(vgConvertHeight(10)),
        g(vgConvertGadgetWidth(32)),
        r(vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4) {}
  int rowY(int k) const { return w6 + 2 + k * (r + w4); }
};

std::u16string bandLabel(int hertz) {
  char text[16];
  if (hertz >= 1000) {
    std::snprintf(text, sizeof text, "%d kHz", hertz / 1000);
  } else {
    std::snprintf(text, sizeof text, "%d Hz", hertz);
  }
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Runs until OK, Cancel or close; true for OK. Other gadget messages go to onGadget.
template <typename OnGadget>
bool runLoop(const RequestDescriptor& request, OnGadget onGadget) {
  for (;;) {
    GuiMessage msg;
    if (!receiveGadgetMessage(&msg)) return false;
    if (msg.u.gadget.id == request.okGadget) return true;
    if (msg.u.gadget.id == request.cancelGadget) return false;
    onGadget(msg.u.gadget.id, msg.u.gadget.value);
  }
}

}  // namespace

void runEqualizerRequester(int32_t* const bands[kBands]) {
  const Layout u;
  const SavedClip clip = SavedClip::save();
  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = 0x1e;
  request.title = vreqGetVelmReqString(0xc2);
  request.width = static_cast<uint16_t>(13 * u.w2 + 2 * (7 * u.g + u.w6));
  request.height = static_cast<uint16_t>(2 * (u.w6 + 2 * u.w4) + 5 * u.r);
  if (vreqCreateRequest(&request) != 0) {
    fail(__LINE__, 0x09);
    return;
  }
  VgHandle sliders[kBands] = {};
  const int x0 = 2 * u.g + 2 * u.w2 + u.w6, columnStep = 7 * u.g + 7 * u.w2;
  for (int b = 0; b < kBands; ++b) {
    const std::u16string label = bandLabel(kBandHertz[b]);
    const int32_t value = std::clamp(*bands[b], kBandMinimum, kBandMaximum);
    sliders[b] =
        vgAddSlider(request.panel, x0 + (b / 5) * columnStep, u.w6 + (b % 5) * (u.r + u.w4), 5 * u.g + 4 * u.w2, u.r,
                    kBandMinimum, kBandMaximum, value, label.c_str(), u"%ld dB", kSliderFlags, nullptr);
    if (sliders[b] == 0) {
      vreqDeleteRequest(&request);
      clip.restore();
      fail(__LINE__, 0x0A);
      return;
    }
    vgChangeElement(request.panel, sliders[b], kShortcut, b < 9 ? u'1' + b : u'0', 0);
  }
  if (runLoop(request, [](VgHandle, int32_t) {})) {
    for (int b = 0; b < kBands; ++b)
      *bands[b] = static_cast<int32_t>(vgGetElementInfo(request.panel, sliders[b], kSliderValue));
  }
  vreqDeleteRequest(&request);
  clip.restore();
}

}  // namespace vreq

using namespace vreq;

int32_t vreqRecordControlRequest(RecordControlDescriptor* desc, uint32_t flags) {
  if (desc == nullptr) return fail(__LINE__, 0x01);
  const bool equalizer = (flags & RECORD_NO_EQUALIZER) == 0;
  struct Level {
    int32_t* field;
    int32_t minimum, maximum;
    uint32_t label;
    const XCHAR* format;
    XCHAR key;
  };
  const Level levels[5] = {{&desc->level1, 0, 200, 0xbc, u"%ld%%", u'b'},
                           {&desc->level2, 0, 200, 0xbd, u"%ld%%", u'c'},
                           {&desc->level3, 0, 200, 0xbe, u"%ld%%", u's'},
                           {&desc->offset, -100, 100, 0xbf, u" %ld", u'g'},
                           {&desc->gainDb, -20, 20, 0xc1, u"%ld dB", u'v'}};
  int32_t working[5];
  for (int i = 0; i < 5; ++i) working[i] = std::clamp(*levels[i].field, levels[i].minimum, levels[i].maximum);
  uint32_t equalizerOn = equalizer ? desc->equalizerOn : 0;
  int32_t bands[kBands] = {};
  if (equalizer)
    for (int b = 0; b < kBands; ++b) bands[b] = std::clamp(desc->bandsDb[b], kBandMinimum, kBandMaximum);

  const Layout u;
  const SavedClip clip = SavedClip::save();
  const int innerWidth = 10 * u.g + 9 * u.w2 + 2 * u.w6 + 4;
  const int panel1Height = 2 * (u.w6 + 2) + 4 * u.r + 3 * u.w4;
  const int panel2Height = equalizer ? 2 * (u.w6 + 2) + 2 * u.r + u.w4 : 2 * (u.w6 + 2) + u.r;
  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = 0x10001e;
  request.title = vreqGetVelmReqString(0xba);
  request.width = static_cast<uint16_t>(innerWidth);
  request.height = static_cast<uint16_t>(5 * u.h10 + panel1Height + panel2Height + 4);
  if (vreqCreateRequest(&request) != 0) {
    desc->result = 2;
    return fail(__LINE__, 0x09);
  }
  const int panel1Y = 2 * u.h10, panel2Y = panel1Y + panel1Height + 3 * u.h10;
  const VgHandle panel1 = vgCreatePanel(request.panel, 0, panel1Y, innerWidth, panel1Height, 0x40, 0, 0);
  const VgHandle panel2 = vgCreatePanel(request.panel, 0, panel2Y, innerWidth, panel2Height, 0x40, 0, 0);
  vgDrawPanelTitle(panel1, vreqGetVelmReqString(0xbb), 0);
  vgDrawPanelTitle(panel2, vreqGetVelmReqString(0xc0), 0);

  VgHandle sliders[5] = {};
  const int sliderX = 5 * u.g + 5 * u.w2 + u.w6 + 2, sliderW = 5 * u.g + 4 * u.w2;
  for (int i = 0; i < 5; ++i) {
    const VgHandle parent = i < 4 ? panel1 : panel2;
    sliders[i] =
        vgAddSlider(parent, sliderX, u.rowY(i < 4 ? i : 0), sliderW, u.r, levels[i].minimum, levels[i].maximum,
                    working[i], vreqGetVelmReqString(levels[i].label), levels[i].format, kSliderFlags, nullptr);
    if (sliders[i] == 0) {
      vreqDeleteRequest(&request);
      desc->result = 2;
      clip.restore();
      return fail(__LINE__, 0x0A);
    }
    vgChangeElement(parent, sliders[i], kShortcut, levels[i].key, 0);
  }
  VgHandle button = 0, checkBox = 0;
  if (equalizer) {
    const XCHAR* text = vreqGetVelmReqString(0xc2);
    const int buttonW = 9 * u.g + 8 * u.w2;
    button = vgAddTextButton(panel2, u.w6 + 2, u.rowY(1), buttonW, u.r, text ? text : u"", 0, nullptr);
    if (button != 0 && equalizerOn != 1) vgDisableElement(panel2, button);
    checkBox = vgAddCheckBox(panel2, u.w6 + 2 + buttonW + u.w2, u.rowY(1), u.g, u.r, equalizerOn ? 1 : 0, 0, nullptr);
    if (button != 0) vgChangeElement(panel2, button, kShortcut, u'e', 0);
    if (checkBox != 0) vgChangeElement(panel2, checkBox, kShortcut, u'a', 0);
  }

  const bool ok = runLoop(request, [&](VgHandle id, int32_t value) {
    if (id == 0) return;
    if (id == button) {
      int32_t* pointers[kBands];
      for (int b = 0; b < kBands; ++b) pointers[b] = &bands[b];
      runEqualizerRequester(pointers);
    } else if (id == checkBox) {
      equalizerOn = value != 0 ? 1 : 0;
      if (equalizerOn) {
        vgEnableElement(panel2, button);
      } else {
        vgDisableElement(panel2, button);
      }
    }
  });
  if (ok) {
    for (int i = 0; i < 5; ++i)
      *levels[i].field = static_cast<int32_t>(vgGetElementInfo(i < 4 ? panel1 : panel2, sliders[i], kSliderValue));
    if (equalizer) {
      desc->equalizerOn = equalizerOn;
      std::copy(std::begin(bands), std::end(bands), desc->bandsDb);
    }
  }
  vreqDeleteRequest(&request);
  desc->result = ok ? 1 : 2;
  clip.restore();
  return 0;
}
