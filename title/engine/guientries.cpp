// The table of GUI entry points (guientries.h).
//
// The engine cannot name a GUI's header, so each entry is declared here under
// the name its GUI defines it by, as a weak reference: the linker binds it to
// that definition where the program has one (the editor's GUIs, or a test's
// stand-in for them) and leaves it null where it has none. A weak reference
// pulls nothing out of a static library, so each GUI defines its entries in
// its object library. This file is the one place where the engine reaches up;
// everything above it calls through the table.
#include "guientries.h"

#define GUI_ENTRY __attribute__((weak))

GUI_ENTRY uint32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags);
GUI_ENTRY uint32_t runTextureBrowser(TitleChar* ch, TitleBox* box, uint32_t selector);
GUI_ENTRY uint32_t runOverlayBrowser(TitleChar* ch, TitleBox* box);
GUI_ENTRY int32_t runBoxTextureBrowser(TitleBox* box, TitlePage* page);
GUI_ENTRY int32_t createExtendedCharRequester(ExtendedCharRequester* object, TitleBox* box);
GUI_ENTRY uint32_t createClassicExtendedCharRequester(ClassicExtendedCharRequester* object, uint32_t unused,
                                                      TitleBox* box);
GUI_ENTRY int32_t checkFullMainPanelFits();
GUI_ENTRY int32_t checkLiteMainPanelFits();
GUI_ENTRY uint32_t runFullMainLoop();
GUI_ENTRY uint32_t runLiteMainLoop();
GUI_ENTRY uint32_t runStyleBrowser(VgHandle parentPanel);
GUI_ENTRY uint32_t createStyleBrowser(StyleBrowser* browser, VgHandle parentPanel, TitleChar* titleChar);
GUI_ENTRY void closeStyleBrowser(StyleBrowser* browser);
GUI_ENTRY void showShortcutList();
GUI_ENTRY void formatTextureScalePercent(long value, XCHAR* buffer);

namespace {

// Addresses fixed at link time: constant-initialised, so that the table is
// whole before any initialiser of the library runs.
const GuiEntryPoints kEntries{
    showMessageRequester,
    runTextureBrowser,
    runOverlayBrowser,
    runBoxTextureBrowser,
    createExtendedCharRequester,
    createClassicExtendedCharRequester,
    checkFullMainPanelFits,
    checkLiteMainPanelFits,
    runFullMainLoop,
    runLiteMainLoop,
    runStyleBrowser,
    createStyleBrowser,
    closeStyleBrowser,
    showShortcutList,
    formatTextureScalePercent,
};

}  // namespace

const GuiEntryPoints& guiEntryPoints() { return kEntries; }
