// The classic window of the extended character settings: the width, tracking
// and line-spacing sliders, each in a framed row of its own, and a button
// that deletes the cursor's paragraph. The loop that runs the window is the
// document engine's.
#include <algorithm>

#include "extcharrequester.h"
#include "../engine/records.h"
#include "logger.h"
#include "panelkit.h"
#include "qnvelmmsgq.h"
#include "sliderformat.h"

namespace {

constexpr const char* kSource = "src\\extendedchar";
// Title tab, standard buttons, OK and Cancel, no frame round the inner panel.
constexpr uint32_t kWindowFlags = 0x10001E;
constexpr uint32_t kRowPanelFlags = 0x40;
// The toolkit's shortcut flags with the command qualifier; the key is '1' to
// '3' for the sliders and the delete key for the button.
constexpr uint32_t kShortcutFlags = 0x40020000;

struct SliderRow {
  uint32_t ClassicExtendedCharRequester::*gadget;
  int32_t TitleChar::*field;
  uint32_t label, valueWidthSample, valueFormat;
  GadgetValueTextHook formatter;
  uint32_t key;
};

const SliderRow kSliders[] = {
    {&ClassicExtendedCharRequester::widthSlider, &TitleChar::width, 1802, 1803, 1804, widthPercentText, 0x31},
    {&ClassicExtendedCharRequester::trackingSlider, &TitleChar::tracking, 1805, 1806, 1807, trackingPercentText,
     0x32},
    {&ClassicExtendedCharRequester::lineSpacingSlider, &TitleChar::lineSpacing, 1809, 1810, 1811,
     lineSpacingPercentText, 0x33},
};

}  // namespace

uint32_t createClassicExtendedCharRequester(ClassicExtendedCharRequester* r, uint32_t, TitleBox* box) {
  if (!r) return 0;
  *r = ClassicExtendedCharRequester{};
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  const PanelMeasures m = panelMeasures();
  const auto U = PanelMeasures::U;
  const int innerWidth = 10 * m.G + 2 * U(6) + 9 * U(2) + 4;
  RequestDescriptor& d = r->request;
  d.width = static_cast<uint16_t>(innerWidth);
  d.height = static_cast<uint16_t>(4 * m.R + 2 * vgConvertHeight(10) + 6 * U(6) + U(4) + 28);
  d.msgQueue = msgQCommandGet();
  d.flags = kWindowFlags;
  d.title = editorText(1800);
  auto fail = [&] {
    vreqDeleteRequest(&r->request);
    vgFreeGadExt(ext);
    *r = ClassicExtendedCharRequester{};
    return 0u;
  };
  if (vreqCreateRequest(&d) != 0) return fail();
  const VgHandle inner = d.panel;

  // Each slider row is a framed sub-panel as wide as the window's inside; its
  // label stands in a column wide enough for the longest of the three.
  const int rowWidth = innerWidth - 2 * U(6);
  const int rowHeight = m.row + 2 * U(2);
  int labels = 0;
  for (const SliderRow& s : kSliders) labels = std::max(labels, labelColumn(s.label));
  int y = U(6);
  for (const SliderRow& s : kSliders) {
    const VgHandle row = vgCreatePanel(inner, U(6), y, rowWidth, rowHeight, kRowPanelFlags, 0, 0);
    if (!row) return fail();
    int32_t value = 100;
    if (box && box->cursor)
      value = box->cursor->*s.field;
    else
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    ext->label = editorText(s.label);
    ext->labelWidth = static_cast<uint16_t>(labelColumn(s.valueWidthSample));
    ext->valueText = s.formatter;
    const VgHandle slider = vgAddSlider(row, U(6) + labels, U(2), rowWidth - labels - 2 * U(6), m.row,
                                        EXTENDED_PERCENT_MIN, EXTENDED_PERCENT_MAX, value, nullptr,
                                        editorText(s.valueFormat), SLIDER_FLAGS, ext);
    if (!slider) return fail();
    r->*s.gadget = slider;
    setShortcut(row, slider, kShortcutFlags | s.key);
    y += rowHeight + U(6);
  }

  // The delete button stands apart from the sliders, at the left of its row.
  y += vgConvertHeight(10);
  const int buttonWidth = std::max(3 * m.G, labelColumn(1812) + 8);
  r->deleteButton = textButton(inner, U(6), y, buttonWidth, m.row, 1812, kShortcutFlags | VG_KEY_DELETE);
  if (!r->deleteButton) return fail();
  if (!box || !getFirstNode(&box->characters)) vgDisableElement(inner, r->deleteButton);
  vgFreeGadExt(ext);
  return 1;
}
