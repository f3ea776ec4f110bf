// Root panels, panels, sub-panels and tab panels.
#include <algorithm>

#include "guistate.h"

using namespace qngui;

namespace {

// Screen rectangle of a panel; false when unknown.
bool panelScreenRect(VgHandle id, int& x, int& y, int& w, int& h) {
  Panel* p = findPanel(id);
  if (!p || !panelOrigin(id, x, y)) return false;
  w = p->w;
  h = p->h;
  return true;
}

// Common path for both creation calls. Place and size are clamped before the check, and a failure
// returns 0 with errno set and nothing registered.
VgHandle makePanel(VgHandle parent, int x, int y, int w, int h, uint32_t flags1, uint32_t flags2) {
  State& s = state();
  x = clampPlace(x);
  y = clampPlace(y);
  w = clampSize(w);
  h = clampSize(h);
  Panel* parentPanel = findPanel(parent);
  if (!parentPanel || w <= 0 || h <= 0) {
    errno = kErrBadHandle;
    return 0;
  }
  Panel p;
  p.id = newHandle();
  p.parent = parent;
  p.x = x;
  p.y = y;
  p.w = w;
  p.h = h;
  p.flags1 = flags1;
  p.flags2 = flags2;
  VgHandle id = p.id;
  if (flags1 & 0x1000) {
    // A tab panel: a row of tabs over a user area that shows the chosen tab.
    p.tabPanel = true;
    Panel user;
    user.id = newHandle();
    user.parent = id;
    user.x = 0;
    // Starts just below the tab strip that paintPanel fills. The height is at least 1 even when
    // the panel is shorter than its tabs.
    user.y = s.metrics.tabHeight + 2;
    user.w = w;
    user.h = std::max(1, h - user.y);
    p.userPanel = user.id;
    p.panels.push_back(user.id);
    s.panels[user.id] = user;
  }
  // The stamp places the panel among its siblings and the owner's drawings when the parent is
  // repainted.
  p.shownAt = ++s.paintClock;
  // The map gets a copy, so p has to be complete by now, including its user panel.
  s.panels[id] = p;
  // Looks the parent up again, so that nothing depends on the earlier pointer outlasting the
  // insertions.
  findPanel(parent)->panels.push_back(id);
  paintPanel(id);
  return id;
}

// Screen area of a panel before a change; known stays false for a panel that isn't visible, and
// uncover then does nothing.
struct Area {
  bool known = false;
  int x = 0, y = 0, w = 0, h = 0;
};

// Call this before hiding, moving or removing, while the panel can still be measured. With y 50,
// height 100 and a caption of 20, the area starts at 30 and is 120 high.
Area areaOf(VgHandle id) {
  Area a;
  a.known = panelVisible(id) && panelScreenRect(id, a.x, a.y, a.w, a.h);
  // A title over the panel's top edge goes with it.
  if (const Panel* p = findPanel(id); a.known && p) {
    const int caption = captionAbove(*p);
    a.y -= caption;
    a.h += caption;
  }
  return a;
}

// The screen where a panel stood shows what lies below it again.
void uncover(const Area& a) {
  if (a.known) clearScreenRect(a.x, a.y, a.w, a.h);
}

}  // namespace

VgHandle vgCreateRootPanelNew(int x, int y, int width, int height, uint32_t kind, uint32_t options,
                              int tabWidth) {
  VG_CALL(0, x, y, width, height, kind, options, tabWidth);
  State& s = state();
  x = clampPlace(x);
  y = clampPlace(y);
  width = clampSize(width);
  height = clampSize(height);
  tabWidth = clampSize(tabWidth);
  if (width <= 0 || height <= 0) {
    errno = kErrBadHandle;
    return 0;
  }
  Panel p;
  p.id = newHandle();
  p.root = true;
  p.x = x;
  p.y = y;
  p.w = width;
  p.h = height;
  p.kind = kind;
  p.options = options;
  p.tabWidth = tabWidth;
  VgHandle id = p.id;
  s.panels[id] = p;
  // Roots are painted in list order, so the new one lies on top.
  s.roots.push_back(id);
  paintPanel(id);
  return id;
}

int vgRemoveRootPanel(VgHandle root) {
  VG_CALL(-1, root);
  Panel* p = findPanel(root);
  if (!p || !p->root) return failErr(kErrBadHandle);
  // Measured before the removal and cleared after it, so that the repaint no longer finds the
  // panel.
  Area a = areaOf(root);
  removePanelTree(root);
  uncover(a);
  return 0;
}

VgHandle vgCreatePanel(VgHandle parent, int x, int y, int width, int height, uint32_t flags1, uint32_t flags2,
                       uintptr_t reserved) {
  VG_CALL(0, parent, x, y, width, height, flags1, flags2, reserved);
  return makePanel(parent, x, y, width, height, flags1, flags2);
}

VgHandle vgAddPanel(VgHandle parent, int x, int y, int width, int height, uint32_t flags, uintptr_t reserved) {
  VG_CALL(0, parent, x, y, width, height, flags, reserved);
  // Masks out the tab panel bit, so this call makes plain panels only.
  return makePanel(parent, x, y, width, height, flags & ~0x1000u, 0);
}

static int removePanelCall(VgHandle panel) {
  Panel* p = findPanel(panel);
  if (!p) return failErr(kErrBadHandle);
  Area a = areaOf(panel);
  removePanelTree(panel);
  uncover(a);
  return 0;
}

int vgRemovePanel(VgHandle panel) {
  VG_CALL(-1, panel);
  return removePanelCall(panel);
}

int vgRemovePanel2(VgHandle panel) {
  VG_CALL(-1, panel);
  return removePanelCall(panel);
}

int vgShowPanel(VgHandle panel) {
  VG_CALL(-1, panel);
  Panel* p = findPanel(panel);
  if (!p) return failErr(kErrBadHandle);
  p->shown = true;
  // A fresh stamp moves the panel above its siblings, even if it was already shown.
  p->shownAt = ++state().paintClock;
  paintPanel(panel);
  return 0;
}

int vgHidePanel(VgHandle panel) {
  VG_CALL(-1, panel);
  Panel* p = findPanel(panel);
  if (!p) return failErr(kErrBadHandle);
  // Has to come before shown is cleared, because areaOf gives no area for a hidden panel.
  Area a = areaOf(panel);
  p->shown = false;
  uncover(a);
  return 0;
}

int vgMovePanel(VgHandle panel, int x, int y) {
  VG_CALL(-1, panel, x, y);
  Panel* p = findPanel(panel);
  if (!p) return failErr(kErrBadHandle);
  Area a = areaOf(panel);
  p->x = clampPlace(x);
  p->y = clampPlace(y);
  // The new place is already set, so this clears the old area without drawing the panel back
  // there; paintPanel then draws it in full at its new place.
  uncover(a);
  paintPanel(panel);
  return 0;
}

int vgGetPanelRect(VgHandle panel, VgRect* rect) {
  VG_CALL(-1, panel, rect);
  Panel* p = findPanel(panel);
  if (!p || !rect) return failErr(kErrBadHandle);
  // The place is relative to the parent, as stored, not a screen position.
  rect->x = static_cast<int16_t>(p->x);
  rect->y = static_cast<int16_t>(p->y);
  rect->width = static_cast<uint16_t>(p->w);
  rect->height = static_cast<uint16_t>(p->h);
  return 0;
}

int vgGetPanelMonitor(VgHandle panel) {
  VG_CALL(-1, panel);
  // Handle 0 is accepted, and the answer is the same for every panel.
  if (panel != 0 && !findPanel(panel)) return failErr(kErrBadHandle);
  return state().metrics.defaultMonitor;
}

int vgDrawPanelTitle(VgHandle panel, const XCHAR* title, uint32_t flags) {
  VG_CALL(-1, panel, title, flags);
  Panel* p = findPanel(panel);
  if (!p) return failErr(kErrBadHandle);
  p->title = wideString(title);
  paintPanel(panel);
  return 0;
}

VgHandle vgGetTabUserPanel(VgHandle tabPanel) {
  VG_CALL(0, tabPanel);
  Panel* p = findPanel(tabPanel);
  if (!p || !p->tabPanel) {
    errno = kErrBadHandle;
    return 0;
  }
  return p->userPanel;
}

int vgGetTabPanelHeightFromUserHeight(int userHeight) {
  VG_CALL(-1, userHeight);
  // Reverses the split in makePanel: with a tabHeight of 24, a user height of 200 needs 226.
  return userHeight + state().metrics.tabHeight + 2;
}
