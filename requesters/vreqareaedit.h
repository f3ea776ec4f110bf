// Editing a rectangle on a picture shown reduced in the middle of the screen:
// the rectangle is kept in picture pixels and shown as a marker in screen
// pixels; the user moves or sizes it with the pointer or the cursor keys in
// steps of stepX by stepY picture pixels. The area-on-image and image
// requesters run this loop after their own set-up.
#pragma once
#include <cstdint>
#include <functional>

#include "qnvelmgui.h"

namespace vreq {

enum class EditMode { Idle, Moving, Sizing };

// All positions and sizes are 16-bit and wrap as 16-bit values do.
struct AreaEditState {
  double scaleX = 1.0, scaleY = 1.0;  // picture pixels per screen pixel
  int16_t ox = 0, oy = 0, pw = 0, ph = 0;  // the preview on the screen
  int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // inclusive range, picture pixels
  int16_t minW = 2, minH = 2, maxW = 2, maxH = 2;
  int16_t sminW = 0, sminH = 0, smaxW = 2, smaxH = 2;  // their screen forms
  int16_t stepX = 2, stepY = 2;
  bool lock = false;
  double a = 1.0, sa = 1.0;  // picture and screen aspect of the lock
  int16_t x = 0, y = 0, w = 0, h = 0;       // the working rectangle
  int16_t ex = 0, ey = 0, ew = 0, eh = 0;   // the effective one
  int16_t sx = 0, sy = 0, sw = 0, sh = 0;   // the marker
  EditMode mode = EditMode::Idle;
  bool skip = false;
  int16_t accX = 0, accY = 0;
  int16_t lastPx = 100, lastPy = 100;    // the pointer as last seen in Idle
  int16_t savedPx = 100, savedPy = 100;  // the pointer when the mode started
  int16_t saved[4] = {0, 0, 0, 0};       // (x, y, sx, sy) or (w, h, sw, sh)
  uint32_t placement = 1;                // info panel at the bottom
  bool wholeStepUp = false;              // KEY_UP in Sizing takes a whole step off the height

  int16_t er() const { return static_cast<int16_t>(ox + pw - 1); }
  int16_t eb() const { return static_cast<int16_t>(oy + ph - 1); }
  int16_t S(int v) const;  // picture x to screen x
  int16_t T(int v) const;  // picture y to screen y
  // The screen forms of the size limits.
  void setScreenLimits();
};

// A double to a 16-bit value, toward zero; values beyond the 16-bit range
// (and NaN) are held to it instead of being undefined.
int16_t trunc16(double v);
// `zxsRound` to a 16-bit value with the same holding.
int16_t round16(double v);
// A step from the settings file held to the sliders' range: even, 2 to 50.
int16_t clampStep(int v);

// v snapped to the nearer multiple of s; a tie goes up.
int16_t nearestStep(int v, int s);
// The same, but always up when atMax is set.
int16_t nearestStepUp(int v, int s, bool atMax);
// With the aspect lock: the height for a width, the width for a height.
int16_t aspectHeight(const AreaEditState& s, int width);
int16_t aspectWidth(const AreaEditState& s, int height);

// What a requester does after each change: given the working rectangle and
// the marker computed from it, it sets the effective rectangle and may replace
// the marker.
using AreaConstraint = std::function<void(AreaEditState&)>;
// The constraint of a requester without one: the effective rectangle is the
// working one and the marker's x is made even.
void plainConstraint(AreaEditState& s);
// The marker from the working rectangle, then the constraint.
void refreshArea(AreaEditState& s, const AreaConstraint& constrain);

// The steps of the modes. Each ends with a refresh; the pointer steps answer
// whether the marker changed (the first pointer message after entering a
// mode only clears the skip flag).
bool pointerMoveStep(AreaEditState& s, int16_t px, int16_t py, const AreaConstraint& constrain);
bool pointerSizeStep(AreaEditState& s, int16_t px, int16_t py, const AreaConstraint& constrain);
void keyMoveStep(AreaEditState& s, uint16_t key, const AreaConstraint& constrain);
void keySizeStep(AreaEditState& s, uint16_t key, const AreaConstraint& constrain);
// The maxima (width, height, width again), the size following with the lock.
void applyMaxima(AreaEditState& s);
// The range and size limits of a size change, in their order.
void applySizeLimits(AreaEditState& s);

enum class AreaEnding { Ok, Return, Cancel };

// What the loop needs of its requester.
struct AreaEditHooks {
  VgMarker marker = 0;
  AreaConstraint constrain;
  std::function<void()> redrawPreview;
  std::function<void(AreaEditState&)> idleDecoration;
  std::function<int(AreaEditState&)> buildInfoPanel;
  std::function<int(AreaEditState&, bool sizing)> buildCompactPanel;
  // The committed values: the descriptor's fields in the requester's units.
  int16_t* committedX = nullptr;
  int16_t* committedY = nullptr;
  uint16_t* committedW = nullptr;
  uint16_t* committedH = nullptr;
};

// The size of the info panel of these requesters.
void areaInfoPanelSize(int16_t* width, int16_t* height);

// Runs the receive loop from Idle until an ending; the requester then ends.
AreaEnding runAreaEditLoop(AreaEditState& s, const AreaEditHooks& hooks);

}  // namespace vreq
