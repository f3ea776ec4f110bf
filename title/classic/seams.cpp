// Weak defaults of the panels and loops built elsewhere (seams.h): each answers
// as if the user had closed it at once, so every road of the editing run goes
// through without them.
#include "seams.h"

#define SEAM __attribute__((weak))

namespace {

// A main loop closed at once reports only what happened before it.
uint32_t closedMainLoopResult() { return documentModified ? TITLE_RESULT_MODIFIED : 0; }

}  // namespace

SEAM uint32_t runBoxPanel(VgHandle) { return 0; }
SEAM uint32_t runBoxBackgroundPanel(VgHandle, TitlePage*) { return 0; }
SEAM uint32_t runBoxShadowPanel(VgHandle) { return 0; }
SEAM uint32_t runPagePanel() { return 0; }
// The classic-only test programs link without the generation-3 objects.
SEAM uint32_t runStyleBrowser(VgHandle) { return 1; }

SEAM int32_t checkFullMainPanelFits() { return 0; }
SEAM int32_t checkLiteMainPanelFits() { return 0; }
SEAM uint32_t runFullMainLoop() { return closedMainLoopResult(); }
SEAM uint32_t runLiteMainLoop() { return closedMainLoopResult(); }
SEAM void showShortcutList() {}
SEAM uint32_t handleKeyboardEditAreaInput(GuiMessage, KeyboardPanel*, KeyboardPanel*, VgHandle) { return 0; }
