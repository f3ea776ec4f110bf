// The modal loop of the classic style browser. The picture around the
// browser stays editable; a pick applies the style to the selection at once,
// and leaving by the close button or a right press applies the current
// attributes once more, so a selection made after the pick gets them too.
#include <cstring>
#include <memory>
#include <new>

#include "../classic/charactereditor.h"
#include "../classic/editarea.h"
#include "guiinput.h"
#include "panelkit.h"
#include "boxinfopanel.h"
#include "edit.h"
#include "messagerequester.h"
#include "editorstate.h"
#include "logger.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "records.h"
#include "redraw.h"
#include "stylebrowser.h"

namespace {

constexpr const char* kSource = "gui";
constexpr uint32_t kDeleteTitle = 1001, kDeleteText = 1051, kOkCancel = 0x43;

void flipStyleBrowserPlacement(StyleBrowser* browser) {
  const PanelMeasures u = panelMeasures();
  flipPlacement(&browser->placement, 3 * u.U(4) + 4 * (u.F + u.A + u.U(6)) + 24, false);
}

void showBrowser(void* record, uint32_t show) { setStyleBrowserVisible(static_cast<StyleBrowser*>(record), show); }

}  // namespace

uint32_t runStyleBrowser(VgHandle parentPanel) {
  if (!currentBox) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  std::unique_ptr<StyleBrowser> owned(new (std::nothrow) StyleBrowser{});
  if (!owned) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  StyleBrowser* b = owned.get();
  b->placement = panelPlacement;
  initList(&b->categories);
  initList(&b->entries);
  auto create = [&] { createStyleBrowser(b, parentPanel, &currentAttributes); };
  if (createStyleBrowser(b, parentPanel, &currentAttributes) != 1) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  } else {
    bool leave = false;
    while (!leave && !quitRequested) {
      int16_t px = 0, py = 0;
      vgGetPointerPos(&px, &py);
      updatePointerShape(px, py, currentBox);
      GuiMessage m{};
      if (receiveGuiMessage(&m) < 0) break;
      if (m.type == GUI_MSG_WINDOW_CLOSED) {
        quitRequested = 1;
        break;
      }
      if (handleEditAreaInput(m, showBrowser, b)) {
        refreshStyleBrowser(b, currentBox);
        continue;
      }
      if (m.type == GUI_MSG_BUTTON && (m.u.button.code == 1 || m.u.button.code == 4)) {
        if (pickStyleGridEntry(b, m.u.button.x, m.u.button.y) != 1) continue;
        vgBusyPointer();
        loadSelectedStyle(b, &currentAttributes);
        setSelectionStyle(&currentAttributes);
        redrawBox(currentDocument, currentBox, currentBox->cursor, 9);
        vgStandardPointer();
        documentModified = 1;
        leftButtonDown = 0;
      } else if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
        if (b->collapsed) {
          closeStyleBrowser(b);
          b->collapsed = b->collapsed == 1 ? 0 : 1;
          create();
        } else {
          setSelectionStyle(&currentAttributes);
          leave = true;
        }
      } else if (m.type == GUI_MSG_GADGET && m.u.gadget.id) {
        const VgHandle id = m.u.gadget.id;
        if (id == b->placementButton) {
          closeStyleBrowser(b);
          flipStyleBrowserPlacement(b);
          create();
        } else if (id == b->collapseButton) {
          closeStyleBrowser(b);
          b->collapsed = b->collapsed == 1 ? 0 : 1;
          create();
        } else if (id == b->stripScroller) {
          drawStyleGrid(b);
        } else if (id == b->categoryList) {
          // The rows handed to the list are freed once it is made, so the
          // category comes from the message's row number, not the row's data.
          const auto* category =
              reinterpret_cast<LibraryCategory*>(getNthNode(&b->categories, m.u.gadget.value + 1));
          if (category) {
            // The scan frees the categories: the name is copied first.
            char name[LIBRARY_NAME_SIZE];
            std::memcpy(name, category->name, sizeof name);
            changeStyleCategory(b, name, &currentAttributes);
          }
          refreshStyleBrowser(b, currentBox);
        } else if (id == b->okButton) {
          setSelectionStyle(&currentAttributes);
          leave = true;
        } else if (id == b->editButton) {
          closeStyleBrowser(b);
          if (runCharEditor() == 1) {
            copyToCurrentAttributes(&currentAttributes);
            setSelectionFontSize(currentAttributes.size);
            setSelectionStyle(&currentAttributes);
            redrawBox(currentDocument, currentBox, currentBox->cursor, 11);
            if (charEditorChanged) documentModified = 1;
          }
          create();
          refreshStyleBrowser(b, currentBox);
        } else if (id == b->deleteButton) {
          if (showMessageRequester(kDeleteTitle, kDeleteText, kOkCancel) == 1) {
            deleteSelectedStyle(b, &currentAttributes);
            refreshStyleBrowser(b, currentBox);
          }
        }
      }
    }
  }
  redrawBox(currentDocument, currentBox, currentBox->cursor, 9);
  closeStyleBrowser(b);
  return 1;
}
