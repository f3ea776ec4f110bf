// The panels and loops of the editor that the start-up, the editing run and the
// classic main loop reach but that are built elsewhere: the classic box, box
// background, box shadow and page panels, the style browser and the classic
// keyboard loop, the generation-3 main panels' fit checks and main loops, and
// the generation-3 members of the edit-area input.
//
// seams.cpp holds a weak default for each, answering as a panel the user closed
// at once would; the file that builds one defines it as a normal function,
// which takes the default's place.
#pragma once

#include <cstdint>

#include "editorstate.h"
#include "qnvelmgui.h"

struct TitleChar;
struct TitlePage;
struct StyleBrowser;
struct FullMainPanel;
struct KeyboardPanel;

// ---- Classic loops; each returns 1 when it changed the title, else 0 ----
uint32_t runBoxPanel(VgHandle parentPanel);
uint32_t runBoxBackgroundPanel(VgHandle parentPanel, TitlePage* page);
uint32_t runBoxShadowPanel(VgHandle parentPanel);
uint32_t runPagePanel();
// 1 after the browser or panel was shown, 0 when it could not start.
uint32_t runStyleBrowser(VgHandle parentPanel);
uint32_t runClassicKeyboardLoop(VgHandle parentPanel);

// ---- The style browser's own operations (its PanelShowCallback uses them) ----
// Built with the generation-3 GUI; weak references, null in a build without it.
// 1 when built, 0 when its library scan or a panel failed.
__attribute__((weak)) uint32_t createStyleBrowser(StyleBrowser* browser, VgHandle parentPanel,
                                                  TitleChar* titleChar);
__attribute__((weak)) void closeStyleBrowser(StyleBrowser* browser);

// ---- Generation-3 GUI ----
// 0 when the main panel fits into the visible area, else -1.
int32_t checkFullMainPanelFits();
int32_t checkLiteMainPanelFits();
// The result word (TITLE_RESULT_...) of the run's main loop.
uint32_t runFullMainLoop();
uint32_t runLiteMainLoop();
// The keyboard-shortcut list requester.
void showShortcutList();
// The edit-area input of the full main loop and of the generation-3 keyboard
// loop: 1 when the message was used, 0 when the loop dispatches it.
uint32_t handleFullEditAreaInput(GuiMessage message, FullMainPanel* record, FullMainPanel* panel,
                                 VgHandle parentPanel);
uint32_t handleKeyboardEditAreaInput(GuiMessage message, KeyboardPanel* record, KeyboardPanel* panel,
                                     VgHandle parentPanel);
