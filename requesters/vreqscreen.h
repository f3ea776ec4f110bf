// The one full-screen window the area, visible-area, border, area-on-image
// and image requesters share, with the panel and gadget slots their panels
// fill: only one of these requesters is open at a time.
#pragma once
#include <cstdint>

#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "vreqbase.h"

namespace vreq {

constexpr char kAreaLogSource[] = "src\\vreqAreaRequest";
constexpr uint32_t kScreenRequestFlags = REQ_PLAIN | REQ_OPT_82 | REQ_OPT_110;  // 0x20C0
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kNewText = 43;
constexpr uint16_t kKeyReturn = 0xE004;
constexpr uint16_t kKeyEscape = 0xE011;
constexpr uint16_t kKeyUp = 0xE005;
constexpr uint16_t kKeyDown = 0xE006;
constexpr uint16_t kKeyLeft = 0xE007;
constexpr uint16_t kKeyRight = 0xE008;
constexpr uint16_t kWholeArea = 999;  // a maximum that stands for the whole bounds

struct ScreenSlots {
  RequestDescriptor request{};  // sharedScreenRequest
  VgHandle panel = 0;           // the info, compact or border panel shown
  VgHandle positionButton = 0, sizeButton = 0, placementButton = 0, okButton = 0, cancelButton = 0;
  VgHandle positionText = 0, sizeText = 0, stepXSlider = 0, stepYSlider = 0;
  VgHandle previewCheck = 0, borderSliders[4] = {0, 0, 0, 0};
  GuiImage* placementImage = nullptr;  // converted once, kept until the window goes
  VgMarker borderMarker = 0;
  VgRect borderPanelRect{};
  XCHAR text[64] = {};
  SavedClip clip{};  // the caller's clip rectangle, put back when the window closes
  bool open = false;
};

ScreenSlots& screenSlots();

// Opens sharedScreenRequest screen-sized on the requester event queue; 0 or
// -1. It refuses while one of these requesters is open (one opened from a
// constraint callback, say), whose window and slots it would take over.
int openScreenRequest();
// Closes it, frees what the panels kept and puts the clip rectangle back.
void closeScreenRequest();
// True when a gadget message names this slot (a 0 slot never matches).
inline bool isGadget(const GuiMessage& m, VgHandle slot) { return slot != 0 && m.u.gadget.id == slot; }

// Layout measures of the toolkit; every term converted on its own and the
// pixels summed in 16 bits.
struct Measures {
  int16_t fh = static_cast<int16_t>(vgGetFontHeightMonitor(vgGetDefaultMonitor()));
  int16_t ah = static_cast<int16_t>(vgGetAddHeight());
  int16_t row = static_cast<int16_t>(fh + ah + 4);
  static int16_t cw(int n) { return static_cast<int16_t>(vgConvertWidth(n)); }
  static int16_t ch(int n) { return static_cast<int16_t>(vgConvertHeight(n)); }
  static int16_t gw(int n) { return static_cast<int16_t>(vgConvertGadgetWidth(n)); }
};

inline int16_t even(int v) { return static_cast<int16_t>(v & ~1); }
// Halving of a signed 16-bit value, toward zero.
inline int16_t half(int v) { return static_cast<int16_t>(static_cast<int16_t>(v) / 2); }

// Logs a warning of these requesters at the line given.
void areaWarning(int line);
// The same, with errno set to the library's number; returns -1.
int areaFail(int line, uint32_t number);

// The toolkit's placement button image (image 20 of its pool), converted once
// per window.
const GuiImage* placementImage();
// A readout: "%ld, %ld" or "%ld×%ld" into the module's text buffer.
const XCHAR* formatPair(long a, long b, bool size);
// A text button with an optional shortcut; 0 when it cannot be made.
VgHandle addButton(VgHandle panel, int x, int y, int w, int h, const XCHAR* text, uint32_t style,
                   uint16_t shortcut);
// The panel of the modes, with the two readouts only: (px, py) and w × h,
// centred on the area's width at its top (placement 0) or bottom. The button
// slots are emptied first, so that no gadget message can match them while it
// is shown. 0, or -1 with errno.
struct VisibleArea {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
int buildCompactPanel(const VisibleArea& area, uint32_t placement, long px, long py, long w, long h);
// Moves the shown panel to the other edge of a visible area and the pointer by
// the same vertical distance; the new placement.
uint32_t flipPanel(uint32_t placement, int16_t topY, int16_t bottomY, int16_t x);

}  // namespace vreq
