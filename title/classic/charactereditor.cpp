// The character editor's run, preview and panel.
#include "charactereditor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../engine/boxfmt/titlebox.h"
#include "../engine/boxops/boxops.h"
#include "../engine/boxops/surfacerequest.h"
#include "../engine/layout/redraw.h"
#include "../engine/picture/boxbackground.h"
#include "../engine/picture/picture.h"
#include "attributepanels.h"
#include "editorutil.h"
#include "fillpanels.h"
#include "logger.h"
#include "panelkit.h"
#include "qnvelmreq.h"
#include "savestyle.h"
#include "qnzxtoollib.h"

// Runs a modal editor on a private copy of currentAttributes. runCharEditor makes the copy and a
// screen-sized preview box, builds the panel, then hands each message to a requester, a sub-panel
// or a rebuild of the panel. Sub-panels work on the copy and the preview and answer 1 for a
// change, which is gathered in charEditorChanged. The copy reaches currentAttributes only through
// OK or a saved style; the other ways out drop it. The panel functions find their record through
// editPanel, so it must be set before the first build and outlive the last close.
uint32_t charEditorChanged = 0;

namespace {

constexpr const char* kSource = "gui";
constexpr const char* kPanelSource = "titleEditCharPanel";
// With the closing zero this makes 16 codes, the size of EditCharPanel::text and the limit given
// to its string gadget.
constexpr size_t kPreviewCodes = 15;
constexpr uint32_t ATTR_STRING_TEXT = 0x2A;

// The panel operations take no record: the editor's one is here while it runs.
EditCharPanel* editPanel = nullptr;

// Offsets are kept as multiples of the two measures, so they follow panelMeasures. A button is 3 G
// + 2 U(2) wide and the next starts 3 G + 3 U(2) on, which leaves a gap of one U(2).
struct Button {
  VgHandle EditCharPanel::*gadget;
  int row;       // 1..3
  int g, u2;     // x after the first column: g G + u2 U(2)
  uint32_t text;
  uint16_t shortcut;
};
// Row 1 holds only the colour button because the text field takes the rest: it starts at 5 G + 5
// U(2), is 4 G + 3 U(2) wide and so ends at 9 G + 8 U(2), level with the third button of the other
// rows.
constexpr Button kButtons[] = {
    {&EditCharPanel::colourGadget, 1, 0, 0, 102, u's'},   {&EditCharPanel::overlayGadget, 2, 0, 0, 103, u'o'},
    {&EditCharPanel::faceGadget, 2, 3, 3, 105, u'v'},     {&EditCharPanel::contourGadget, 2, 6, 6, 107, u'c'},
    {&EditCharPanel::borderGadget, 3, 0, 0, 104, u'b'},   {&EditCharPanel::sideGadget, 3, 3, 3, 106, u'3'},
    {&EditCharPanel::fontGadget, 3, 6, 6, 108, u'f'},
};
constexpr uint32_t kTitle = 100, kTextLabel = 101, kSave = 150, kCancel = 151, kOk = 152;

// The marked block's codes in text order, or the style's name.
void previewText(const TitleChar* ch, XCHAR* text) {
  size_t n = 0;
  if (markAnchor && currentBox && currentBox->cursor) {
    // The range leaves out its first node and includes its last. With the anchor on "a" and the
    // cursor on "c" of "abcd", the preview reads "bc". markBackward swaps the ends so that the
    // walk still runs forward.
    Node* from = markBackward ? &currentBox->cursor->link : &markAnchor->link;
    const Node* to = markBackward ? &markAnchor->link : &currentBox->cursor->link;
    // Equal ends mean an empty block. Without this test the walk would start behind its own end
    // node and run on to the limit.
    if (from != to) {
      for (Node* node = getNextNode(from); node && n < kPreviewCodes; node = getNextNode(node)) {
        const uint16_t code = reinterpret_cast<TitleChar*>(node)->code;
        // The preview is a single line, so the block is cut at the first paragraph end.
        if (code == PARAGRAPH_MARKER) break;
        text[n++] = code;
        if (node == to) break;
      }
    }
  }
  // Also reached when the block is empty or starts with a paragraph marker. Both loops stop at 15,
  // so the zero lands at index 15 at the latest.
  if (n == 0) {
    for (; n < kPreviewCodes && ch->displayName[n]; ++n) text[n] = ch->displayName[n];
  }
  text[n] = 0;
}

// The frame picture with the preview box, and the text as one line over it.
void showPreview(TitleBox* preview) {
  // The frame picture goes back first, so nothing of an earlier preview stays under a partly
  // transparent background.
  if (composeImage && backgroundFrameImage)
    copyImageRect(backgroundFrameImage, composeImage, 0, 0, 0, 0, composeImage->width, composeImage->height);
  renderBoxBackground(preview);
  if (preview->boxImage && composeImage)
    blendImageRect(preview->boxImage, composeImage, preview->x, preview->y, 0, 0, preview->width, preview->height,
                   BLEND_OVER);
  // boxImage is blended a second time here, now with the text line, so its background must already
  // be merged into composeImage. The copy to screenImage then supplies the ground below the text.
  if (renderBoxPreviewLine(preview) && preview->boxImage && composeImage && screenImage) {
    copyImageRect(composeImage, screenImage, 0, 0, preview->x, preview->y, preview->width, preview->height);
    blendImageRect(preview->boxImage, screenImage, preview->x, preview->y, 0, 0, preview->width, preview->height,
                   BLEND_OVER);
  }
  if (screenImage) {
    // Rounds an odd width up to even: 719 becomes 720, while 720 stays.
    const int32_t width = screenImage->width + (screenImage->width & 1);
    showImageRectClipped(screenImage, 0, 0, width, screenImage->height,
                         reinterpret_cast<const PanelRegion*>(getFirstNode(&openPanelRegions)));
  }
}

}  // namespace

uint32_t editPreviewText(TitleBox* preview, TitleChar* ch) {
  if (!preview || !ch) return 0;
  XCHAR* buffer = new (std::nothrow) XCHAR[BOX_TEXT_SIZE]();
  if (!buffer) return 0;
  getBoxText(preview, buffer);
  KeyRequestDescriptor desc{};
  desc.title = nullptr;
  desc.flags = 0;
  desc.text = buffer;
  desc.maxLength = kPreviewCodes;
  vreqKeyRequest(&desc);
  uint32_t result = 0;
  if (desc.result == 1) {
    // Cuts the text to what the panel's 16-code field can hold, since the main loop reads it back
    // into that field.
    buffer[kPreviewCodes] = 0;
    // Kept across setBoxText so that a new preview text can't alter the global style before the
    // user accepts the edit.
    const TitleChar kept = currentAttributes;
    setBoxText(preview, buffer, ch);
    currentAttributes = kept;
    result = 1;
  }
  delete[] buffer;
  return result;
}

// Builds from the record in editPanel, so placement and collapsed state set there beforehand
// decide the result. A collapsed panel gets its frame but none of the text, style or closing
// buttons. The screen region is registered last, for a completed panel only.
uint32_t createEditCharPanel(VgHandle parent, TitleBox* preview) {
  EditCharPanel* p = editPanel;
  if (!p) return 0;
  const PanelMeasures u = panelMeasures();
  const int G = u.G, U2 = u.U(2);
  FrameScheme scheme{};
  if (createFrameScheme(p->view, p->flipGadget, p->collapseGadget, parent, 9 * G + 8 * U2 + 2 * u.U(6) + 4, false,
                        kTitle, kPanelSource, &scheme) != 1)
    return 0;
  const int16_t rect[4] = {p->view.head.x, p->view.head.y, p->view.head.width, p->view.head.height};
  if (!p->view.head.collapsed) {
    GadgetExtension* ext = vgAllocGadExt();
    if (!ext) return 0;
    std::memset(ext, 0, sizeof *ext);
    const VgHandle main = p->view.frames[1], right = p->view.frames[2];
    const int buttonW = 3 * G + 2 * U2;
    bool ok = true;
    for (const Button& b : kButtons) {
      p->*b.gadget = textButton(main, scheme.firstColumn + b.g * G + b.u2 * U2, scheme.rows[b.row - 1], buttonW,
                                u.row, b.text, b.shortcut);
      ok = ok && p->*b.gadget;
    }
    std::memset(p->text, 0, sizeof p->text);
    getBoxText(preview, p->text);
    ext->label = editorText(kTextLabel);
    if (ok) {
      p->textGadget = vgAddStringGadget(main, scheme.firstColumn + 5 * G + 5 * U2, scheme.rows[0], 4 * G + 3 * U2,
                                        u.row, p->text, 16, 0, ext);
      ok = p->textGadget != 0;
      setShortcut(main, p->textGadget, u't');
    }
    // Needed only while the string gadget is added, and freed before the check so that a failure
    // doesn't leak it.
    vgFreeGadExt(ext);
    if (ok) {
      p->saveGadget = textButton(right, scheme.buttonX, scheme.rows[0], scheme.buttonWidth, u.row, kSave, u'a');
      p->cancelGadget =
          textButton(right, scheme.buttonX, scheme.rows[1], scheme.buttonWidth, u.row, kCancel, VG_KEY_ESCAPE);
      p->okGadget = textButton(right, scheme.buttonX, scheme.rows[2], scheme.buttonWidth, u.row, kOk, VG_KEY_RETURN);
      ok = p->saveGadget && p->cancelGadget && p->okGadget;
    }
    if (!ok) return 0;
  }
  p->view.head.region = registerPanelRegion(rect);
  return 1;
}

// Closes the panel but keeps the record, so placement and collapsed state carry over to the next
// createEditCharPanel.
void closeEditCharPanel() {
  if (editPanel) closeEditorPanel(editPanel->view.head, editPanel->view.panel);
}

uint32_t runCharEditor() {
  charEditorChanged = 0;
  if (!currentBox) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  // Remembered for the final redraw, which must name the box the editor was started on.
  TitleBox* const edited = currentBox;
  TitleChar* ch = allocTitleChar(&currentAttributes);
  if (!ch) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  editPanel = new (std::nothrow) EditCharPanel{};
  if (!editPanel) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    freeTitleChar(ch);
    return 0;
  }
  editPanel->view.head.placement = panelPlacement;

  XCHAR text[BOX_TEXT_SIZE] = {};
  previewText(ch, text);
  TitleBox* preview =
      allocTitleBox(currentDocument, nullptr, text, ch, 0, 0, vgGetScreenWidth(), vgGetScreenHeight());
  if (!preview) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    delete editPanel;
    editPanel = nullptr;
    freeTitleChar(ch);
    return 0;
  }
  preview->x = 0;
  preview->y = 0;
  // The background must be set before loadBoxTextures, and both must be done before showPreview
  // draws them.
  preview->background = edited->background;
  loadBoxTextures(currentDocument, preview);
  showPreview(preview);

  using Loop = uint32_t (*)(VgHandle, TitleChar*, TitleBox*);
  // These gadgets open a panel in place of this one. Text and font are handled apart because the
  // editor panel stays open for them.
  const std::pair<VgHandle EditCharPanel::*, Loop> loops[] = {
      {&EditCharPanel::colourGadget, runFontColorPanel},   {&EditCharPanel::overlayGadget, runFontOverlayPanel},
      {&EditCharPanel::borderGadget, runFontBorderPanel},  {&EditCharPanel::sideGadget, runFont3DPanel},
      {&EditCharPanel::faceGadget, runFontFacePanel},      {&EditCharPanel::contourGadget, runFontContourPanel},
  };
  if (createEditCharPanel(basePanel, preview) != 1) {
    loggerMessage(3, __LINE__, kPanelSource, TITLE_MODULE, " ");
  } else {
    GuiMessage m{};
    bool done = false;
    while (!done && nextPanelMessage(m, kSource)) {
      EditCharPanel* p = editPanel;
      // Button 2 cancels an open panel but only unfolds a collapsed one.
      if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
        if (!p->view.head.collapsed) {
          charEditorChanged = 0;
          break;
        }
        closeEditCharPanel();
        p->view.head.collapsed = 0;
        createEditCharPanel(basePanel, preview);
        continue;
      }
      // Id 0 must not get further: a gadget that hasn't been built has handle 0 in the record and
      // would match it.
      if (m.type != GUI_MSG_GADGET || !m.u.gadget.id) continue;
      const VgHandle id = m.u.gadget.id;
      if (id == p->flipGadget) {
        closeEditCharPanel();
        flipAttributePanelPlacement(&p->view.head.placement);
        createEditCharPanel(basePanel, preview);
      } else if (id == p->collapseGadget) {
        closeEditCharPanel();
        p->view.head.collapsed = p->view.head.collapsed == 1 ? 0 : 1;
        createEditCharPanel(basePanel, preview);
      } else if (id == p->cancelGadget) {
        charEditorChanged = 0;
        done = true;
      } else if (id == p->saveGadget) {
        // If the requester doesn't answer 1, the editor stays open with the edits intact.
        if (runSaveStyleRequester(ch) == 1) {
          copyToCurrentAttributes(ch);
          done = true;
        }
      } else if (id == p->okGadget) {
        // A changed style gets an id of its own; an unchanged one keeps the id it was copied with.
        if (charEditorChanged == 1) ch->uniqueId = zxtlGetUniqueID();
        copyToCurrentAttributes(ch);
        done = true;
      } else if (id == p->textGadget) {
        if (editPreviewText(preview, ch) == 1 && getBoxText(preview, p->text) == 1)
          vgChangeElement(p->view.frames[1], p->textGadget, ATTR_STRING_TEXT, reinterpret_cast<uintptr_t>(p->text), 1);
        // Runs after a cancelled requester too, so the preview line is drawn afresh either way.
        if (renderBoxPreviewLine(preview) == 1) repaintBox(preview, 1, 0);
      } else if (id == p->fontGadget) {
        if (requestFontForBox(ch, preview) == 1) charEditorChanged = 1;
      } else {
        for (const auto& [gadget, loop] : loops) {
          if (id != p->*gadget) continue;
          closeEditCharPanel();
          // The flag is only raised here, so a later panel left without a change doesn't hide an
          // earlier one.
          if (loop(basePanel, ch, preview) == 1) charEditorChanged = 1;
          // A window closed inside the loop ends the editor at once.
          if (!quitRequested) createEditCharPanel(basePanel, preview);
          break;
        }
      }
      if (quitRequested) break;
    }
  }
  // Closing reads editPanel, so it comes before the delete. Clearing the pointer then turns later
  // panel calls into no-ops.
  closeEditCharPanel();
  delete editPanel;
  editPanel = nullptr;
  freeTitleBox(preview);
  freeTitleChar(ch);
  // Done after Cancel as well, because the preview was drawn over the page.
  redrawPageForBox(currentDocument, nullptr, edited, REDRAW_CURSOR | REDRAW_FRAME);
  return 1;
}
