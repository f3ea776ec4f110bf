// The edit-command panel, the apply-attributes requester and the archive
// panel: modal requesters of the editor, each with its own receive loop.
#include "commandpanels.h"

#include <cstdlib>
#include <initializer_list>
#include <new>

#include "guiinput.h"
#include "archive.h"
#include "boxbackground.h"
#include "edit.h"
#include "logger.h"
#include "picture.h"
#include "qnvelmmsgq.h"
#include "redraw.h"
#include "titlebox.h"
#include "titlepage.h"

namespace {

constexpr const char* kSource = "src\\commandpanels";

// Toolkit attributes.
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kCheckStateAttribute = 0x3C;
// A shortcut word: the key with the command qualifier.
constexpr uintptr_t kCommandKey = 0x20000;
// Carries no 0x20000 bit, so unlike the letter shortcuts of this panel it goes without the command
// qualifier.
constexpr uintptr_t kDeleteKeyShortcut = 0xE002;

constexpr uint32_t kRedrawAfterCommand = REDRAW_CURSOR | REDRAW_SHOW;
constexpr uint32_t kRedrawBoxAgain = 3;
constexpr uint32_t kRedrawAfterApply = 0xD;
constexpr uint32_t kRedrawPageAgain = 0xB;

const XCHAR* editorString(uint32_t id) { return resGetString(editorStrings, id); }

int rowHeight() { return vgGetFontHeight(0) + vgGetAddHeight() + 4; }

// The next gadget message of a panel loop; false once the editor quits or its
// input fails.
bool nextGadgetMessage(GuiMessage& m) {
  // A close message sets quitRequested and is not a gadget message, so the test here then ends the
  // loop and the caller sees false. Callers must treat false as "no command chosen", because m may
  // then hold some other message.
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(&m);
    if (n < 0) return false;
    // A message of the wrong size is logged and skipped before its type is read, since the fields
    // of m cannot be relied on.
    if (n != GUI_MESSAGE_SIZE) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      continue;
    }
    if (m.type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
    // This loop has taken the message out of the queue, so the flag is what remains of the news
    // for the rest of the editor.
    if (m.type == GUI_MSG_CLIPBOARD_CHANGED) systemClipboardNewer = 1;
    if (m.type == GUI_MSG_GADGET) return true;
  }
  return false;
}

void setShortcut(const RequestDescriptor& request, VgHandle gadget, uintptr_t shortcut) {
  vgChangeElement(request.panel, gadget, kShortcutAttribute, shortcut, 0);
}

void setChecked(const RequestDescriptor& request, VgHandle gadget, bool checked) {
  vgChangeElement(request.panel, gadget, kCheckStateAttribute, checked ? 1 : 0, 0);
}

void setEnabled(const RequestDescriptor& request, VgHandle gadget, bool enabled) {
  if (enabled)
    vgEnableElement(request.panel, gadget);
  else
    vgDisableElement(request.panel, gadget);
}

// A check box with its label from the editor's strings.
VgHandle addLabelledCheckBox(const RequestDescriptor& request, GadgetExtension* ext, int x, int y, int width,
                             uint32_t labelId, bool checked) {
  // Only the label changes here; labelWidth must already be set by the caller. One extension
  // therefore serves a whole series of check boxes, as long as they are added one after the other.
  ext->label = editorString(labelId);
  const int row = rowHeight();
  return vgAddCheckBox(request.panel, x, y, width, row, checked ? 1 : 0, 0, ext);
}

// These casts turn a list node back into its record, which holds only while the link is the first
// member of the record.
TitleBox* boxOf(Node* n) { return reinterpret_cast<TitleBox*>(n); }
TitlePage* pageOf(Node* n) { return reinterpret_cast<TitlePage*>(n); }
TitleChar* charOf(Node* n) { return reinterpret_cast<TitleChar*>(n); }

// ---- Edit-command panel ----

bool nothingMarked(const TitleBox* box) { return !markAnchor || (box && markAnchor == box->cursor); }

// ---- Apply-attributes requester ----

struct GroupBox {
  uint32_t label;
  // Added to kCommandKey to form the shortcut, so the letters must differ from those in
  // kScopeBoxes, which share the requester.
  char16_t key;
  uint32_t group;
};
// The index here is also the index into groupBoxes, both when the boxes are built and when a
// message is matched to its group bit.
constexpr GroupBox kGroupBoxes[7] = {
    {4114, u'f', APPLY_FONT_NAME},          {4115, u'd', APPLY_SIZES},      {4116, u's', APPLY_STYLE},
    {4117, u'h', APPLY_ALIGNMENT},          {4118, u'v', APPLY_VERTICAL_ALIGNMENT},
    {4119, u'b', APPLY_BACKGROUND},         {4120, u'r', APPLY_MARGINS},
};
struct ScopeBox {
  uint32_t label;
  char16_t key;
};
// Entry i stands for scope i + 1, so the order must follow ApplyScope: index 2 is the page scope,
// 3.
constexpr ScopeBox kScopeBoxes[4] = {{4121, u'l'}, {4122, u'o'}, {4123, u'p'}, {4124, u'd'}};

// The low four bits, 0x0F. applyToBox uses the mask to split a choice into its character part and
// its box part.
constexpr uint32_t kCharacterGroups = APPLY_FONT_NAME | APPLY_SIZES | APPLY_STYLE | APPLY_ALIGNMENT;

// Shows every group check box by its bit where the scope allows it, and
// unchecked and disabled where it does not.
void showGroupStates(const ApplyAttributesPanel& p) {
  // The chosen bits in p.groups are left alone; only the display is narrowed. With groups 0x27 and
  // the paragraph scope (allowed 0x07) the background box is cleared and disabled, but bit 0x20
  // survives and shows again when a page scope is chosen.
  const uint32_t allowed = groupsAllowedInScope(p.scope);
  for (int i = 0; i < 7; ++i) {
    const uint32_t group = kGroupBoxes[i].group;
    setChecked(p.request, p.groupBoxes[i], (allowed & group) && (p.groups & group));
    setEnabled(p.request, p.groupBoxes[i], (allowed & group) != 0);
  }
}

void showScope(const ApplyAttributesPanel& p) {
  // Sets all four boxes and not just the pressed one, so a box the user has just unchecked is
  // checked again if its scope is still the chosen one.
  for (uint32_t i = 0; i < 4; ++i) setChecked(p.request, p.scopeBoxes[i], p.scope == i + 1);
}

// The range excludes until; a null until means the end of the list, and a null from does nothing.
void applyToChars(TitleBox* box, const TitleChar* source, uint32_t groups, Node* from, Node* until) {
  for (Node* n = from; n && n != until; n = getNextNode(n)) copyCharAttributes(box, source, charOf(n), groups);
}

// The cursor's paragraph: from its marker (the cursor itself, or the nearest
// one before it) up to the next marker.
void applyToParagraph(TitleBox* box, const TitleChar* source, uint32_t groups) {
  // The walk back stops at a marker or, if there is none, at the first character. In the sequence
  // M a b M c with the cursor on b, start becomes the first M and end the second, so M, a and b
  // are changed.
  Node* start = &box->cursor->link;
  while (charOf(start)->code != PARAGRAPH_MARKER && getPreviousNode(start)) start = getPreviousNode(start);
  // The search starts behind start, otherwise the paragraph's own marker would count as its end
  // and the range would be empty.
  Node* end = getNextNode(start);
  while (end && charOf(end)->code != PARAGRAPH_MARKER) end = getNextNode(end);
  applyToChars(box, source, groups, start, end);
}

// The box-level values every box of the scope takes from the current box.
struct BoxLook {
  // Left, right, top, bottom: lookOf and applyToBox must agree on this order.
  int16_t margins[4];
  SurfaceFill background;
  bool hasExtension;
  // The content is held by value, not the pointer, so no two boxes come to share one extension
  // record. It counts only while hasExtension is true.
  TitleBoxExt extension;
  int32_t verticalAlignment;
};

BoxLook lookOf(const TitleBox* box) {
  BoxLook look{};
  look.margins[0] = box->marginLeft;
  look.margins[1] = box->marginRight;
  look.margins[2] = box->marginTop;
  look.margins[3] = box->marginBottom;
  look.background = box->background;
  look.hasExtension = box->extension != nullptr;
  if (box->extension) look.extension = *box->extension;
  look.verticalAlignment = box->verticalAlignment;
  return look;
}

// Box values come first, then the characters. The groups must already be limited to the scope, as
// nothing is checked against it here.
void applyToBox(TitleBox* box, const BoxLook& look, const TitleChar* source, uint32_t groups) {
  const uint32_t boxGroups = APPLY_VERTICAL_ALIGNMENT | APPLY_MARGINS | APPLY_BACKGROUND;
  if (groups & APPLY_VERTICAL_ALIGNMENT) box->verticalAlignment = look.verticalAlignment;
  if (groups & APPLY_MARGINS) {
    box->marginLeft = look.margins[0];
    box->marginRight = look.margins[1];
    box->marginTop = look.margins[2];
    box->marginBottom = look.margins[3];
  }
  if (groups & APPLY_BACKGROUND) {
    box->background = look.background;
    // Content is copied into the box's existing extension; where either side has none, the box's
    // extension stays as it is and no record is allocated.
    if (look.hasExtension && box->extension) *box->extension = look.extension;
  }
  // Must follow the assignments above, so that the textures are loaded for the box with its new
  // values. It runs once however many box groups were chosen, and not at all for a choice of
  // character groups alone.
  if (groups & boxGroups) loadBoxTextures(currentDocument, box);
  if (source && (groups & kCharacterGroups))
    applyToChars(box, source, groups & kCharacterGroups, getFirstNode(&box->characters), nullptr);
}

void applyAttributes(uint32_t scope, uint32_t chosenGroups) {
  TitleBox* box = currentBox;
  // The cursor supplies the character attributes, so without a box or a cursor there is nothing to
  // apply.
  if (!box || !box->cursor) return;
  // A separate record made from the cursor serves as the source, because the cursor itself lies in
  // the range being changed. This function owns it and frees it at the end.
  TitleChar* source = allocTitleChar(box->cursor);
  if (!source) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  // The panel keeps the bits of disabled groups, so they are masked out here: a choice of 0x27 for
  // the paragraph scope becomes 0x07.
  const uint32_t groups = chosenGroups & groupsAllowedInScope(scope);
  if (scope == APPLY_SCOPE_PARAGRAPH) {
    applyToParagraph(box, source, groups);
  } else if (scope == APPLY_SCOPE_BOX) {
    applyToChars(box, source, groups, getFirstNode(&box->characters), nullptr);
  } else {
    // Taken once before the loops, since the current box may itself be among the boxes they visit.
    const BoxLook look = lookOf(box);
    auto applyToPage = [&](TitlePage* page) {
      for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n)) applyToBox(boxOf(n), look, source, groups);
    };
    // If the page or document is missing, neither branch runs, but control still reaches the
    // release of source below.
    if (scope == APPLY_SCOPE_PAGE && currentPage) {
      applyToPage(currentPage);
    } else if (scope == APPLY_SCOPE_ALL_PAGES && currentDocument) {
      for (Node* n = getFirstNode(&currentDocument->pages); n; n = getNextNode(n)) applyToPage(pageOf(n));
    }
  }
  freeTitleChar(source);
}

// ---- Archive panel ----

struct KindBox {
  uint32_t label;
  char16_t key;
};
// Indexed by column, then by kind - 1. The load and delete columns share their labels, but all
// nine keys must differ because they live in one panel: the digit is 3 * column + k + 1, so the
// page box of the delete column has 8.
constexpr KindBox kKindBoxes[3][3] = {
    {{4601, u'1'}, {4602, u'2'}, {4603, u'3'}},
    {{4604, u'4'}, {4605, u'5'}, {4606, u'6'}},
    {{4601, u'7'}, {4602, u'8'}, {4603, u'9'}},
};
struct ColumnButton {
  uint32_t label;
  char16_t key;
};
constexpr ColumnButton kColumnButtons[3] = {{4607, u'l'}, {4608, u's'}, {4609, u'd'}};
// These values index kinds, buttons and the first dimension of kindBoxes, and so also fix the
// order of kKindBoxes and kColumnButtons.
enum ArchiveColumn { COLUMN_LOAD = 0, COLUMN_SAVE = 1, COLUMN_DELETE = 2 };

// For objects made with new whose requester was built. The request is a member, so the requester
// has to go before the memory does. After a failed create, callers use plain delete, because the
// create function has already removed its requester.
template <typename Object>
void deleteObject(Object* object) {
  vreqDeleteRequest(&object->request);
  delete object;
}

// A loaded all-pages archive on screen: every page drawn once as the current
// page, then the page that was current again.
void showLoadedPages() {
  // Read after the load, so it is a page of the title now in memory. The caller must have made
  // sure that currentDocument is not null.
  TitlePage* remembered = currentPage;
  for (Node* n = getFirstNode(&currentDocument->pages); n; n = getNextNode(n)) {
    setCurrentPage(currentPage, pageOf(n));
    // currentBox is read anew on each pass, after the page change, and not remembered from before
    // the loop.
    redrawPageForBox(currentDocument, nullptr, currentBox, kRedrawBoxAgain);
  }
  setCurrentPage(currentPage, remembered);
  redrawPageForBox(currentDocument, nullptr, currentBox, kRedrawPageAgain);
}

}  // namespace

// Releases what the record holds but not the record itself, which stays with the caller. A null
// panel is ignored.
void closePanel(FramedPanel* panel) {
  if (!panel) return;
  EditorPanel& head = panel->head;
  if (head.region) {
    // Unlinked before it is freed, or openPanelRegions would keep a node in released memory. The
    // release by std::free means the region must come from malloc or its kin.
    removeNode(&openPanelRegions, &head.region->link);
    std::free(head.region);
    head.region = nullptr;
  }
  vgRemovePanel(panel->panel);
  // Comes after the removal of the toolkit panel, so that the rectangle is painted with the panel
  // already gone. Without a screen image nothing is repainted.
  if (screenImage) showImageRect(screenImage, head.x, head.y, head.width, head.height);
  if (panel->swatchImage) {
    vgFreeImage(panel->swatchImage);
    panel->swatchImage = nullptr;
  }
}

int32_t createEditCommandPanel(EditCommandPanel* object, TitleBox* box) {
  if (!object) return 0;
  *object = EditCommandPanel{};
  RequestDescriptor& request = object->request;
  const int row = rowHeight();
  const int gap = 2 * vgConvertWidth(2);
  const int margin = vgConvertWidth(6);
  request.width = uint16_t(5 * vgConvertGadgetWidth(32) + 2 * (2 * vgConvertWidth(2) + margin));
  request.height = uint16_t(5 * vgConvertWidth(4) + 2 * (3 * row + margin));
  request.msgQueue = msgQCommandGet();
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_CANCEL;
  request.title = editorString(1700);
  // Any nonzero result is a failure, and there is then no requester to delete, unlike in the
  // button loop below.
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  // Two columns of three buttons.
  const int buttonWidth = (request.width - 2 * margin - gap) / 2;
  const int rowStep = row + vgConvertWidth(4);
  // Buttons and labels are paired by index and run row by row: mark and copy, select all and
  // paste, cut and delete. Reordering one array means reordering the other.
  VgHandle* buttons[6] = {&object->markButton, &object->copyButton,   &object->selectAllButton,
                          &object->pasteButton, &object->cutButton,   &object->deleteButton};
  const uint32_t labels[6] = {1701, 1704, 1702, 1705, 1703, 1706};
  for (int i = 0; i < 6; ++i) {
    // The remainder gives the column and the quotient the row: paste, i = 3, lands in the right
    // column of the second row.
    const int x = margin + (i % 2) * (buttonWidth + gap);
    const int y = margin + (i / 2) * rowStep;
    *buttons[i] = vgAddTextButton(request.panel, x, y, buttonWidth, row, editorString(labels[i]), 0, nullptr);
    if (!*buttons[i]) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      // Deleting the requester here lets the caller simply free the object.
      vreqDeleteRequest(&request);
      return 0;
    }
  }
  // Shows the button as pressed when marking is already on as the panel opens.
  if (markActive == 1) vgActivateElement(request.panel, object->markButton);
  setEnabled(request, object->pasteButton, countNodes(&charClipboard) > 0);
  // False without an anchor, and also when the anchor is the box's own cursor, which is an empty
  // selection. Cut, copy and delete are then disabled.
  const bool marked = !nothingMarked(box);
  for (VgHandle g : {object->cutButton, object->copyButton, object->deleteButton}) setEnabled(request, g, marked);
  setShortcut(request, object->markButton, kCommandKey + u'm');
  setShortcut(request, object->selectAllButton, kCommandKey + u'a');
  setShortcut(request, object->cutButton, kCommandKey + u'x');
  setShortcut(request, object->copyButton, kCommandKey + u'c');
  setShortcut(request, object->pasteButton, kCommandKey + u'v');
  setShortcut(request, object->deleteButton, kDeleteKeyShortcut);
  return 1;
}

int32_t runEditCommandPanel() {
  TitleBox* box = currentBox;
  auto* object = new (std::nothrow) EditCommandPanel{};
  if (!object) return 0;
  // A failed create has cleaned up its requester, so only the object is left to free.
  if (!createEditCommandPanel(object, box)) {
    delete object;
    return 0;
  }
  int32_t result = 0;
  GuiMessage m{};
  for (bool done = false; !done && nextGadgetMessage(m);) {
    const VgHandle id = m.u.gadget.id;
    // Each known button ends the loop after one command; only an unknown gadget sets done back to
    // false in the last branch.
    done = true;
    // Cancel has an empty branch: it leaves result at 0, which skips the redraw, and must not fall
    // into the branch for unknown gadgets.
    if (id == object->request.cancelGadget) {
    } else if (id == object->markButton) {
      result = setBlockMark(box, m.u.gadget.value);
    } else if (id == object->selectAllButton) {
      result = selectAllText(box);
    } else if (id == object->copyButton) {
      result = copySelection(box);
    } else if (id == object->cutButton) {
      result = cutSelection(box);
      // The title counts as modified only if the command reported success; paste does the same.
      if (result) documentModified = 1;
    } else if (id == object->pasteButton) {
      result = pasteClipboard(box);
      if (result) documentModified = 1;
    } else if (id == object->deleteButton) {
      // Here no result is consulted, so the title is marked as modified and redrawn every time.
      deleteSelection(box);
      documentModified = 1;
      result = 1;
    } else {
      done = false;
    }
  }
  // The panel goes before the box is redrawn, and also when the loop ended because the editor
  // quits.
  deleteObject(object);
  if (result && box) redrawBox(currentDocument, box, box->cursor, kRedrawAfterCommand);
  return 1;
}

uint32_t groupsAllowedInScope(uint32_t scope) {
  switch (scope) {
    case APPLY_SCOPE_PARAGRAPH: return APPLY_FONT_NAME | APPLY_SIZES | APPLY_STYLE;
    case APPLY_SCOPE_BOX: return kCharacterGroups;
    case APPLY_SCOPE_PAGE:
    // All seven bits: the character groups 0x0F plus 0x10, 0x20 and 0x40.
    case APPLY_SCOPE_ALL_PAGES: return 0x7F;
    default: return 0;
  }
}

int32_t createApplyAttributesPanel(ApplyAttributesPanel* object, GadgetExtension* ext) {
  if (!object || !ext) return 0;
  RequestDescriptor& request = object->request;
  // Only the request is reset. The caller's groups and scope must survive, since the check boxes
  // are set from them. The gadget arrays must arrive zeroed, because a box that fails stops its
  // loop and leaves the later handles as they were.
  request = RequestDescriptor{};
  const int row = rowHeight();
  const int gap = vgConvertWidth(4);
  const int margin = vgConvertWidth(6);
  const int columnWidth = vgConvertGadgetWidth(80);
  // The groups in the left column, the scopes in the right one.
  request.width = uint16_t(2 * columnWidth + gap + 2 * margin);
  request.height = uint16_t(7 * row + 6 * gap + 2 * margin);
  request.msgQueue = msgQCommandGet();
  request.flags = REQ_NO_FRAME | REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request.title = editorString(4072);
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  // Set once for both columns, as addLabelledCheckBox does not touch it.
  ext->labelWidth = uint16_t(columnWidth - row);
  for (int i = 0; i < 7; ++i) {
    object->groupBoxes[i] =
        addLabelledCheckBox(request, ext, margin, margin + i * (row + gap), columnWidth, kGroupBoxes[i].label, false);
    if (!object->groupBoxes[i]) break;
    setShortcut(request, object->groupBoxes[i], kCommandKey + kGroupBoxes[i].key);
  }
  for (int i = 0; i < 4; ++i) {
    object->scopeBoxes[i] = addLabelledCheckBox(request, ext, margin + columnWidth + gap, margin + i * (row + gap),
                                                columnWidth, kScopeBoxes[i].label, object->scope == uint32_t(i + 1));
    if (!object->scopeBoxes[i]) break;
    setShortcut(request, object->scopeBoxes[i], kCommandKey + kScopeBoxes[i].key);
  }
  // Any zero handle, whether the box that failed or one not reached after it, gives up the whole
  // requester.
  for (VgHandle g : object->groupBoxes)
    if (!g) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      vreqDeleteRequest(&request);
      return 0;
    }
  for (VgHandle g : object->scopeBoxes)
    if (!g) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      vreqDeleteRequest(&request);
      return 0;
    }
  // The group boxes were all added unchecked; their real state comes from groups and scope here.
  showGroupStates(*object);
  return 1;
}

void runApplyAttributesRequest() {
  auto* object = new (std::nothrow) ApplyAttributesPanel{};
  if (!object) return;
  // These defaults are exactly the groups the paragraph scope allows, so all enabled boxes start
  // checked.
  object->groups = APPLY_FONT_NAME | APPLY_SIZES | APPLY_STYLE;
  object->scope = APPLY_SCOPE_PARAGRAPH;
  GadgetExtension* ext = vgAllocGadExt();
  const int32_t built = ext ? createApplyAttributesPanel(object, ext) : 0;
  // The extension is needed only while the boxes are added and is freed whether or not the build
  // succeeded.
  if (ext) vgFreeGadExt(ext);
  if (!built) {
    delete object;
    return;
  }
  bool ok = false;
  GuiMessage m{};
  for (bool done = false; !done && nextGadgetMessage(m);) {
    const VgHandle id = m.u.gadget.id;
    if (id == object->request.okGadget) {
      ok = true;
      done = true;
    } else if (id == object->request.cancelGadget) {
      done = true;
    }
    // A nonzero value means the box is now checked, so its bit is set; otherwise the bit is
    // cleared. OK and Cancel match none of these boxes and pass through both loops unchanged.
    for (int i = 0; i < 7; ++i)
      if (id == object->groupBoxes[i]) {
        if (m.u.gadget.value)
          object->groups |= kGroupBoxes[i].group;
        else
          object->groups &= ~kGroupBoxes[i].group;
      }
    for (uint32_t i = 0; i < 4; ++i)
      if (id == object->scopeBoxes[i]) {
        // One scope is always chosen: unchecking the chosen one keeps it.
        object->scope = i + 1;
        showScope(*object);
        // A new scope changes which groups are allowed, so their boxes must be refreshed too.
        showGroupStates(*object);
      }
  }
  // Copied out because the object is deleted before the attributes are applied.
  const uint32_t scope = object->scope;
  const uint32_t groups = object->groups;
  deleteObject(object);
  // ok also stays false when the loop ended by quitting or failed input, so nothing is applied
  // then.
  if (!ok) return;
  applyAttributes(scope, groups);
  if (currentPage)
    for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n))
      if (boxOf(n) != currentBox) redrawPageForBox(currentDocument, nullptr, boxOf(n), 0);
  // The current box is drawn last, after the other boxes of its page. Boxes changed on other pages
  // are not drawn here.
  redrawPageForBox(currentDocument, currentBox, currentBox, kRedrawAfterApply);
}

int32_t createArchivePanel(ArchivePanel* object, uint32_t) {
  if (!object) return 0;
  RequestDescriptor& request = object->request;
  // kinds is left as the caller set it and decides which box of each column starts checked; a
  // value outside 1 to 3 checks none.
  request = RequestDescriptor{};
  const int row = rowHeight();
  const int gap = vgConvertWidth(4);
  const int margin = vgConvertWidth(6);
  const int columnWidth = vgConvertGadgetWidth(48);
  request.width = uint16_t(3 * columnWidth + 2 * gap + 2 * margin);
  request.height = uint16_t(4 * row + 3 * gap + 2 * margin);
  request.msgQueue = msgQCommandGet();
  request.flags = REQ_NO_FRAME | REQ_TITLE | REQ_BUTTONS | REQ_CANCEL;
  request.title = editorString(4600);
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  GadgetExtension* ext = vgAllocGadExt();
  // From here on any failure just clears built, which stops both loops and leads to the one
  // cleanup below, after the extension has been freed.
  bool built = ext != nullptr;
  for (int column = 0; built && column < 3; ++column) {
    const int x = margin + column * (columnWidth + gap);
    ext->labelWidth = uint16_t(columnWidth - row);
    for (int k = 0; built && k < 3; ++k) {
      const VgHandle box = addLabelledCheckBox(request, ext, x, margin + k * (row + gap), columnWidth,
                                               kKindBoxes[column][k].label, object->kinds[column] == uint32_t(k + 1));
      object->kindBoxes[column][k] = box;
      built = box != 0;
      if (built) setShortcut(request, box, kCommandKey + kKindBoxes[column][k].key);
    }
    if (!built) break;
    object->buttons[column] = vgAddTextButton(request.panel, x, margin + 3 * (row + gap), columnWidth, row,
                                              editorString(kColumnButtons[column].label), 0, nullptr);
    built = object->buttons[column] != 0;
    if (built) setShortcut(request, object->buttons[column], kCommandKey + kColumnButtons[column].key);
  }
  if (ext) vgFreeGadExt(ext);
  if (!built) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    vreqDeleteRequest(&request);
    return 0;
  }
  return 1;
}

int32_t runArchivePanel() {
  if (quitRequested) return 0;
  auto* object = new (std::nothrow) ArchivePanel{};
  if (!object) return 0;
  // The choices of the last run are taken over, and each press below writes them back at once, so
  // they are kept even if the panel is then cancelled.
  for (int i = 0; i < 3; ++i) object->kinds[i] = archivePanelChoices[i];
  if (!createArchivePanel(object, 0)) {
    delete object;
    return 0;
  }
  bool open = true;
  // Safe to call repeatedly: open guards against a second delete. After it has run, object points
  // to released memory, so no branch may read object again.
  auto close = [&] {
    if (open) deleteObject(object);
    open = false;
  };
  int32_t result = 0;
  GuiMessage m{};
  while (open && nextGadgetMessage(m)) {
    const VgHandle id = m.u.gadget.id;
    if (id == object->request.cancelGadget) {
      close();
      // Leaves at once, because the code below would read the deleted object.
      break;
    }
    for (int column = 0; column < 3; ++column)
      for (uint32_t k = 0; k < 3; ++k)
        if (id == object->kindBoxes[column][k]) {
          // A column keeps one kind checked: the one last pressed.
          object->kinds[column] = archivePanelChoices[column] = k + 1;
          for (uint32_t other = 0; other < 3; ++other)
            setChecked(object->request, object->kindBoxes[column][other], other == k);
        }
    if (id == object->buttons[COLUMN_LOAD]) {
      const uint32_t kind = object->kinds[COLUMN_LOAD];
      if (kind == ARCHIVE_KIND_BOX) {
        // The archive is loaded while the panel is still open. If that gives no box, the panel
        // stays and the user can choose again; the page and all-pages cases work the same way.
        if (TitleBox* box = loadBoxArchive()) {
          close();
          result = placeLoadedBox(box);
        }
      } else if (kind == ARCHIVE_KIND_PAGE) {
        if (TitlePage* page = loadPageArchive()) {
          close();
          result = placeLoadedPage(page, currentPage);
        }
      } else if (loadAllPagesArchive(0)) {
        close();
        if (currentDocument) showLoadedPages();
        result = 1;
      }
    } else if (id == object->buttons[COLUMN_SAVE]) {
      const uint32_t kind = object->kinds[COLUMN_SAVE];
      const int32_t saved = kind == ARCHIVE_KIND_BOX    ? saveBoxArchive(currentDocument)
                            : kind == ARCHIVE_KIND_PAGE ? savePageArchive(currentDocument)
                                                        : saveAllPagesArchive(currentDocument);
      // A failed save keeps the panel open. A successful one closes it but leaves result at 0,
      // because nothing was loaded.
      if (saved) close();
    } else if (id == object->buttons[COLUMN_DELETE]) {
      const uint32_t kind = object->kinds[COLUMN_DELETE];
      if (kind == ARCHIVE_KIND_BOX)
        deleteBoxArchive();
      else if (kind == ARCHIVE_KIND_PAGE)
        deletePageArchive();
      else
        deleteAllPagesArchive();
      // Closes whatever the deletion achieved, since its outcome is not looked at.
      close();
    }
  }
  // Has an effect only when the loop ended because the editor quits or its input failed; otherwise
  // the panel is already closed.
  close();
  return result;
}
