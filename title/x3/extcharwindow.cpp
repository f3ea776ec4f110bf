// The generation-3 window of the extended character settings: a reset button
// at the right of the first row, then the width and tracking sliders and,
// after an empty row that sets it apart, the line-spacing slider. Each slider
// has its label and a value text that the editor's percent formatters write.
// The loop that runs the window is the document engine's.
#include "editorlinks.h"
#include "extcharrequester.h"
#include "logger.h"
#include "panelunits.h"
#include "qnvelmmsgq.h"

namespace {

constexpr const char* kSource = "src\\x3ExtendedReq";
constexpr uint32_t kTitleOkCancel = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
constexpr uint32_t kImageButtonFlags = 0x80000;
constexpr uint32_t kSliderFlags = 0x130000;  // label, value text through the extension
constexpr uint32_t kShortcutQualifiers = 0x2;

struct SliderRow {
  VgHandle ExtendedCharRequester::*gadget;
  int32_t TitleChar::*field;
  int32_t row;          // rows of S from the first
  uint32_t label, valueWidthSample, valueFormat;
  GadgetValueTextHook formatter;
  int logLine;          // the no-cursor entry of this slider
  uint32_t key;
};

const SliderRow kSliders[] = {
    {&ExtendedCharRequester::widthSlider, &TitleChar::width, 1, 1802, 1803, 1804, widthPercentText, 85, 0x31},
    {&ExtendedCharRequester::trackingSlider, &TitleChar::tracking, 2, 1805, 1806, 1807, trackingPercentText, 106,
     0x32},
    // Row 3 stays empty: it parts the line spacing from the two character sliders.
    {&ExtendedCharRequester::lineSpacingSlider, &TitleChar::lineSpacing, 4, 1809, 1810, 1811, lineSpacingPercentText,
     122, 0x33},
};

}  // namespace

int32_t createExtendedCharRequester(ExtendedCharRequester* r, TitleBox* box) {
  if (!r) return 0;
  *r = ExtendedCharRequester{};
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  const PanelUnits u;
  const int32_t G = u.G, R = u.R, S = u.S;
  RequestDescriptor& d = r->request;
  d.width = static_cast<uint16_t>(10 * G + 2 * u.W(6) + 9 * u.W(2));
  d.height = static_cast<uint16_t>(5 * R + 2 * u.W(6) + 4 * u.W(4));
  d.msgQueue = msgQCommandGet();
  d.flags = kTitleOkCancel;
  d.title = editorString(4010);
  auto fail = [&] {
    vreqDeleteRequest(&r->request);
    vgFreeGadExt(ext);
    *r = ExtendedCharRequester{};
    return 0;
  };
  if (vreqCreateRequest(&d) != 0) {
    vgFreeGadExt(ext);
    *r = ExtendedCharRequester{};
    return 0;
  }
  const VgHandle panel = d.panel;
  r->resetButton = vgAddImageButton(panel, 9 * G + 9 * u.W(2) + u.W(6), u.W(6), G, R, editorImage(381),
                                    kImageButtonFlags, nullptr);
  setShortcut(panel, r->resetButton, kShortcutQualifiers, 0x30);
  const int32_t x = u.W(6) + 5 * G + 4 * u.W(2), width = 5 * G + 5 * u.W(2);
  for (const SliderRow& s : kSliders) {
    int32_t value = 100;
    if (box && box->cursor)
      value = box->cursor->*s.field;
    else
      loggerMessage(3, s.logLine, kSource, TITLE_MODULE, " ");
    ext->label = editorString(s.label);
    ext->labelWidth = static_cast<uint16_t>(textLength(editorString(s.valueWidthSample)) + 2 * u.W(4));
    ext->valueText = s.formatter;
    const VgHandle slider = vgAddSlider(panel, x, u.W(6) + s.row * S, width, R, EXTENDED_PERCENT_MIN,
                                        EXTENDED_PERCENT_MAX, value, nullptr, editorString(s.valueFormat),
                                        kSliderFlags, ext);
    if (!slider) return fail();
    r->*s.gadget = slider;
    setShortcut(panel, slider, kShortcutQualifiers, s.key);
  }
  vgFreeGadExt(ext);
  return 1;
}
