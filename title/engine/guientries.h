// The calls into a GUI above the caller: the engine's calls into the editor's
// GUIs (the message requester, the texture and overlay browsers), the shared
// GUI loops' calls into the windows each GUI builds, and the classic GUI's calls into the generation-3 GUI (its main panels' fit checks
// and main loops, the style browser, the shortcut list, the texture-scale
// value text of the fill editor).
//
// An entry is bound when the program is linked, to the function of that name
// that the GUI defines (guientries.cpp). A program without that GUI, such as a
// host that only draws titles, has it null, and each caller then answers as a
// GUI that is not there would: a question counts as declined, a browser changes
// nothing, a window is not built and a main loop closes at once.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"
#include "xchar.h"

struct ClassicExtendedCharRequester;
struct ExtendedCharRequester;
struct StyleBrowser;
struct TitleBox;
struct TitleChar;
struct TitlePage;

struct GuiEntryPoints {
  // ---- The editor's GUIs, called by the engine ----
  // A yes/no or OK message of the editor's string table: 1 when the user
  // answered with the first button, else 0.
  uint32_t (*showMessageRequester)(uint32_t titleString, uint32_t textString, uint32_t buttonFlags);
  // The texture-file browser of a character's surface, the overlay browser,
  // and the texture-file browser of a box background: 1 when they changed it.
  uint32_t (*runTextureBrowser)(TitleChar* ch, TitleBox* box, uint32_t selector);
  uint32_t (*runOverlayBrowser)(TitleChar* ch, TitleBox* box);
  int32_t (*runBoxTextureBrowser)(TitleBox* box, TitlePage* page);

  // ---- The windows of the extended character requesters, built by each GUI
  // for the loops the GUIs share: 1 when the window stands, else 0 ----
  int32_t (*createExtendedCharRequester)(ExtendedCharRequester* object, TitleBox* box);
  uint32_t (*createClassicExtendedCharRequester)(ClassicExtendedCharRequester* object, uint32_t unused,
                                                 TitleBox* box);

  // ---- The generation-3 GUI, called by the start-up and the classic GUI ----
  // 0 when the main panel fits into the visible area, else -1.
  int32_t (*checkFullMainPanelFits)();
  int32_t (*checkLiteMainPanelFits)();
  // The result word (TITLE_RESULT_...) of the run's main loop.
  uint32_t (*runFullMainLoop)();
  uint32_t (*runLiteMainLoop)();
  // 1 after the browser was shown, 0 when it could not start.
  uint32_t (*runStyleBrowser)(VgHandle parentPanel);
  // The style browser shown and closed from the edit area: 1 when built, 0
  // when its library scan or a panel failed.
  uint32_t (*createStyleBrowser)(StyleBrowser* browser, VgHandle parentPanel, TitleChar* titleChar);
  void (*closeStyleBrowser)(StyleBrowser* browser);
  // The keyboard-shortcut list requester.
  void (*showShortcutList)();
  // The value text of a texture-scale slider.
  GadgetValueTextHook formatTextureScalePercent;
};

// The entries of this program; null where no GUI defines one.
const GuiEntryPoints& guiEntryPoints();
