// The save-style requester's loop: the user picks or makes a category, names
// the style and confirms; the style is then stored with a preview of its
// first name character.
#include <cstring>
#include <new>

#include "editorstate.h"
#include "glyph.h"
#include "guiinput.h"
#include "logger.h"
#include "messagerequester.h"
#include "panelkit.h"
#include "savestyle.h"
#include "savestylereq.h"
#include "stylefile.h"
#include "qnzxtoollib.h"

namespace {

constexpr const char* kSource = "src\\titleSaveStyleReq";
constexpr uint32_t kDeleteTitle = 1001, kDeleteText = 1052, kOkCancel = 0x43;
constexpr uint32_t ATTR_SELECTED_TEXT = 0x0D, ATTR_SELECTED_DATA = 0x0F, ATTR_FIELD_TEXT = 0x2A;
constexpr size_t kNameUnits = std::size(TitleChar{}.displayName);

// The selected row's folder name becomes the style's category. A name longer
// than the field holds is not cut to another category's name: the field is
// emptied (the caller then rescans, which shows the first category).
void takeSelectedCategory(SaveStyleRequester* req, TitleChar* style) {
  uintptr_t data = 0;
  vgGetElementInfo(req->categoryPanel, req->categoryList, ATTR_SELECTED_DATA, &data);
  const char* name = reinterpret_cast<const char*>(data);
  const size_t length = name ? std::strlen(name) : 0;
  std::memset(style->styleCategory, 0, sizeof style->styleCategory);
  if (length < sizeof style->styleCategory) {
    if (name) std::memcpy(style->styleCategory, name, length);
  } else {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  }
}

// The style's name, terminated, as the name field shows it.
void showStyleName(SaveStyleRequester* req, const TitleChar* style) {
  XCHAR shown[kNameUnits + 1] = {};
  for (size_t i = 0; i < kNameUnits && style->displayName[i]; ++i) shown[i] = style->displayName[i];
  vgChangeElement(req->namePanel, req->styleNameField, ATTR_FIELD_TEXT, reinterpret_cast<uintptr_t>(shown), 0);
}

// The style under a new unique id, with a preview of its first name
// character rendered on a copy; 1 when the library took it.
uint32_t saveStyle(TitleChar* style) {
  // Without a category (every one deleted) the files would land loose in
  // the library's root, where no browser lists them.
  if (!style->styleCategory[0]) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  TitleChar* copy = allocTitleChar(style);
  if (!copy) return 0;
  copy->code = style->displayName[0];
  style->uniqueId = zxtlGetUniqueID();
  uint32_t saved = 0;
  if (renderCharImage(currentDocument, nullptr, copy) == 1)
    saved = saveStyleToLibrary(style, style->styleCategory, copy->charImage) == 1 ? 1 : 0;
  else
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  freeTitleChar(copy);
  return saved;
}

}  // namespace

uint32_t runSaveStyleRequester(TitleChar* style) {
  if (!style) return 0;
  auto* req = new (std::nothrow) SaveStyleRequester{};
  if (!req) return 0;
  initList(&req->categories);
  initList(&req->entries);
  if (createSaveStyleRequester(req, style) != 1) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    closeSaveStyleRequester(req);
    delete req;
    return 0;
  }
  takeSelectedCategory(req, style);

  uint32_t result = 0;
  GuiMessage m{};
  bool done = false;
  // Only gadget messages are read for a gadget id: in a key, pointer or
  // button message that field holds codes and coordinates, which could match
  // a handle by chance.
  while (!done && nextPanelMessage(m, kSource)) {
    if (m.type != GUI_MSG_GADGET || !m.u.gadget.id) continue;
    const VgHandle id = m.u.gadget.id;
    if (id == req->request.okGadget) {
      result = saveStyle(style);
      done = true;
    } else if (id == req->request.cancelGadget) {
      done = true;
    } else if (id == req->categoryList) {
      takeSelectedCategory(req, style);
      refreshSaveStyleLists(req, style);
      // A name that did not fit: the style goes with the category the lists
      // show now, so what the user sees is where OK saves.
      if (!style->styleCategory[0]) takeSelectedCategory(req, style);
      updateCategoryDeleteButton(req);
    } else if (id == req->styleNameField) {
      if (requestKeyboardText(nullptr, style->displayName, kNameUnits) == 1) showStyleName(req, style);
    } else if (id == req->styleNameList) {
      uintptr_t text = 0;
      vgGetElementInfo(req->namePanel, req->styleNameList, ATTR_SELECTED_TEXT, &text);
      if (const auto* name = reinterpret_cast<const XCHAR*>(text)) {
        std::memset(style->displayName, 0, sizeof style->displayName);
        for (size_t i = 0; i + 1 < kNameUnits && name[i]; ++i) style->displayName[i] = name[i];
        showStyleName(req, style);
      }
    } else if (id == req->newCategoryButton) {
      if (requestNewStyleCategory() == 1) refreshSaveStyleLists(req, style);
    } else if (id == req->deleteCategoryButton) {
      // The rescan shows another category once the style's own is gone: the
      // style goes with it, or a save would aim at a deleted folder.
      if (showMessageRequester(kDeleteTitle, kDeleteText, kOkCancel) == 1) {
        deleteStyleCategory(req, style);
        takeSelectedCategory(req, style);
      }
    }
  }
  closeSaveStyleRequester(req);
  delete req;
  return result;
}
