// The full main loop: every message goes to the edit area first; what it does
// not use and that names a gadget of the panel becomes an operation of the
// document engine, a modal loop or a requester.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "guiinput.h"
#include "titlefiles.h"
#include "boxbackground.h"
#include "boxdrag.h"
#include "boxinfopanel.h"
#include "boxops.h"
#include "commandpanels.h"
#include "edit.h"
#include "extcharrequester.h"
#include "logger.h"
#include "mainloopparts.h"
#include "opbridge.h"
#include "panelunits.h"
#include "redraw.h"
#include "texturecache.h"
#include "styletab.h"
#include "texturelib.h"
#include "titlebox.h"
#include "titlepage.h"
#include "x3gui.h"

namespace {

using namespace mainloop;

// These values go to runMainLoop together with the panel callbacks at the end of the file.
constexpr LoopLines kLoopLines{782, 789, 3243};
// Each page button hands its own number through goToPage to changeCurrentPage, which logs it when
// the redraw of the new page returns 0. The entry in the log therefore tells which button led to
// it.
constexpr int kLineFirstPage = 2468;
constexpr int kLinePreviousPage = 2488;
constexpr int kLineNextPage = 2508;
constexpr int kLineLastPage = 2528;

// A mark that starts at the cursor spans no text and counts as no block. The callers then fall
// back to the cursor's paragraph, so this test decides how much text an operation touches.
bool blockMarked() { return markAnchor && currentBox && markAnchor != currentBox->cursor; }

// Shape A: the value is in currentAttributes; the marked block or the cursor's
// paragraph takes it.
template <typename Selection, typename Paragraph>
void applyToText(Selection selection, Paragraph paragraph, bool withRedraw = true) {
  // Neither callback is given the value here, so the caller must have stored it in
  // currentAttributes first. With withRedraw off the change stays off the screen until a later
  // call redraws, which suits two applications in a row.
  vgBusyPointer();
  if (blockMarked())
    selection();
  else
    paragraph();
  if (withRedraw) redraw();
  vgStandardPointer();
  documentModified = 1;
}

TitleCharExt* attributeExt() { return currentAttributes.extension; }

void setFlag(uint32_t& word, uint32_t bit, bool on) {
  if (on)
    word |= bit;
  else
    word &= ~bit;
}

// Shape B without the check box: one effect bit, then the whole word applied.
void applyEffectBit(uint32_t bit, bool on, bool withRedraw = true) {
  // Attributes without an extension have no effect word to change. The apply functions and the
  // redraw still run in that case.
  if (TitleCharExt* e = attributeExt()) setFlag(e->effectFlags, bit, on);
  applyToText(setSelectionEffectFlags, setParagraphEffectFlags, withRedraw);
}

// The character resets call this after writing their defaults and before applying them, so the
// current attributes no longer carry the id, category and name of a style they have just departed
// from.
void clearStyleIdentity() {
  currentAttributes.uniqueId = 0;
  std::memset(currentAttributes.styleCategory, 0, sizeof currentAttributes.styleCategory);
  std::memset(currentAttributes.displayName, 0, sizeof currentAttributes.displayName);
}

// Height and width size get the same value, so a size set this way drops an earlier difference
// between the two. The font button in textTab carries both values separately for that reason.
void setFontSizes(int32_t size) {
  currentAttributes.size = size;
  currentAttributes.widthSize = size;
}

// A library texture's settings into a fill, through a prefs record of the
// texture library.
void setLibraryTexture(SurfaceFill& fill, const char* path) {
  // The type is set before the library is checked. When an entry point or the prefs record is
  // missing, the fill still becomes a library texture and keeps the settings bytes it had.
  fill.fillType = FILL_LIBRARY_TEXTURE;
  const TextureLibrary& tx = textureLibrary();
  if (!tx.allocPrefs || !tx.setPrefsFileName || !tx.freePrefs) return;
  TxPrefs* prefs = tx.allocPrefs(0);
  if (!prefs) return;
  tx.setPrefsFileName(prefs, path, 0);
  // The settings are a raw byte copy of the record, so the record can be freed straight
  // afterwards. TEXTURE_SETTINGS_SIZE must not exceed what allocPrefs provides.
  std::memcpy(fill.textureSettings.bytes, prefs, TEXTURE_SETTINGS_SIZE);
  tx.freePrefs(prefs, 0);
}

// Holds just the panel pointer. The box, page, document and attributes being worked on are
// globals, which a handler may replace halfway through, so a local copy of currentBox or
// currentPage is good only until the box or page changes.
class FullMainLoop {
 public:
  explicit FullMainLoop(FullMainPanel* panel) : panel_(panel) {}
  void run();

 private:
  VgHandle user() const { return fullMainUserPanel(panel_); }
  void refresh() { refreshFullMainPanel(panel_, currentBox, currentPage); }
  // Closing and reopening work on the same record, so panel_ stays usable while the panel is away.
  // Code that calls close() has to reach reopen() on each path, or the loop goes on without a
  // panel.
  void reopen() { createFullMainPanel(panel_, basePanel); }
  void close() { closeMainPanel(panel_); }

  bool dispatch(const GuiMessage& m);  // false: leave the loop
  bool switchTab(uint32_t id);
  bool textTab(uint32_t id, const GuiMessage& m);
  bool faceTab(uint32_t id, int32_t value);
  bool effectsTab(uint32_t id, int32_t value);
  bool boxesTab(uint32_t id, const GuiMessage& m);
  bool pagesTab(uint32_t id);
  bool toolsTab(uint32_t id, int32_t value);
  void resetTab();
  void resetTextTab();
  void resetFaceTab();
  void resetEffectsTab();
  void resetBoxesTab();

  // Shape C: the fill editor on one surface of the cursor character.
  void editCharSurface(uint32_t surface, uint32_t bit);
  // Shape D: an effect's value gadget switches the effect on first.
  template <typename Store, typename Selection, typename Paragraph>
  void effectValue(VgHandle check, uint32_t bit, Store store, Selection selection, Paragraph paragraph,
                   bool redrawBoth = true) {
    // The check box is updated on screen first, then the effect bit is applied, and store() writes
    // the value for the second application. Both steps redraw unless redrawBoth is false; the
    // distortion gadgets pass false, so the text is redrawn once instead of twice.
    vgChangeElement(user(), check, 0x3C, 1, 1);
    applyEffectBit(bit, true, redrawBoth);
    store();
    applyToText(selection, paragraph);
  }
  void goToPage(TitlePage* target, int line);
  bool newPage(bool before);  // false when no page could be made
  void duplicatePage();
  void clearPage();
  void deletePage();
  void moveCurrentPage(Node* after, bool move);
  void afterPageChange();

  FullMainPanel* panel_;
};

// Takes one message per turn, in a fixed order: clipboard news, quitting, the edit area, then the
// panel's gadgets. It ends when quitRequested is set, when no message can be received, or when
// dispatch returns false.
void FullMainLoop::run() {
  while (!quitRequested) {
    GuiMessage m{};
    if (!receiveLoopMessage(&m)) return;
    // The internal character clipboard is dropped and the flag makes Paste read the system
    // clipboard from now on. There is no continue here, so the message still passes through the
    // tests below.
    if (m.type == GUI_MSG_CLIPBOARD_CHANGED) {
      clearCharClipboard();
      systemClipboardNewer = 1;
      refresh();
    }
    if (m.type == GUI_MSG_WINDOW_CLOSED || m.type == GUI_MSG_QUIT) {
      quitRequested = 1;
      return;
    }
    // Tested ahead of the edit area, which therefore does not see this key. Key releases and
    // combinations with Ctrl or the 0x0020 qualifier are left to it. Clearing documentModified
    // means the session ends with its changes no longer marked as such.
    if (m.type == GUI_MSG_KEY && m.u.key.code == 'a' && (m.u.key.qualifiers & QUAL_COMMAND) &&
        !(m.u.key.qualifiers & (QUAL_KEY_UP | QUAL_CTRL | 0x0020))) {
      documentModified = 0;
      quitRequested = 1;
      return;
    }
    // A nonzero result means the edit area used the message. Its work can move the cursor or
    // change the current box, so everything on the panel that follows them is brought up to date,
    // and continue keeps the message from dispatch.
    if (handleFullEditAreaInput(m, panel_, panel_, basePanel) != 0) {
      syncStyleTabToCursor(panel_);
      refresh();
      drawTextTabIndicators(panel_, currentBox);
      refreshBoxesTabLabel(panel_);
      continue;
    }
    // An id of 0 is kept out because dispatch compares ids with the panel's handles, and 0 would
    // match any handle that is zero.
    if (m.type == GUI_MSG_GADGET && m.u.gadget.id != 0 && !dispatch(m)) return;
  }
}

// The order of the tests matters: tabs, OK and placement come first, then what the collapsed panel
// offers, then what works without a box, and last the tab contents. False is returned for OK and
// for a keyboard loop that ended with 1.
bool FullMainLoop::dispatch(const GuiMessage& m) {
  const uint32_t id = m.u.gadget.id;
  const int32_t value = m.u.gadget.value;
  FullMainPanel* p = panel_;
  if (switchTab(id)) return true;
  if (id == p->okButton) return false;
  if (placePanel(p, id, [this] { close(); }, [this] { reopen(); })) return true;
  if (id == p->infoButton) {
    runInfoRequester(currentDocument);
  } else if (id == p->settingsButton) {
    runSettingsRequester(currentDocument);
  } else if (p->collapsed) {
    // Only the placement, information and settings buttons exist in the
    // collapsed form.
  } else if (id == p->savePreviewButton) {
    if (currentDocument) saveTitleDocumentFile(&currentDocument->pages);
    opPreview(0);
    documentScale = 1.0;
  } else if (id == p->keyboardButton) {
    // The full panel gives way to the keyboard panel on the same base panel. It is opened again
    // even when the result 1 ends this loop too, so the loop is left with its panel in place.
    close();
    const uint32_t done = runKeyboardLoop(basePanel);
    reopen();
    if (done == 1) return false;
  } else if (id == p->resetTabButton) {
    resetTab();
  } else if (!currentBox) {
    // Every tab below works on the current box.
  } else {
    // The results of the tab handlers are ignored, so an unknown gadget does not end the loop. The
    // handlers may use currentBox without a check of their own, because the branch above has
    // caught a null box.
    switch (fullPanelTab) {
      case 1: textTab(id, m); break;
      case 2: faceTab(id, value); break;
      case 3: effectsTab(id, value); break;
      case 4: handleStylesTab(p, id, value); break;
      case 5: boxesTab(id, m); break;
      case 6: pagesTab(id); break;
      case 7: toolsTab(id, value); break;
      default: break;
    }
  }
  return true;
}

bool FullMainLoop::switchTab(uint32_t id) {
  // The order must match the tab numbers used in dispatch and resetTab: text is 1, effects is 3,
  // tools is 7.
  const VgHandle tabs[7] = {panel_->textTab,  panel_->faceTab,  panel_->effectsTab, panel_->stylesTab,
                            panel_->boxesTab, panel_->pagesTab, panel_->toolsTab};
  // Without a tab panel there is nothing to switch, and the id is passed on to the other tests.
  if (panel_->collapsed || !panel_->tabPanel) return false;
  return switchToTab(tabs, 7, id, [this] {
    buildFullMainTab(panel_, currentBox);
    refresh();
  });
}

bool FullMainLoop::textTab(uint32_t id, const GuiMessage& m) {
  FullMainPanel* p = panel_;
  const int32_t value = m.u.gadget.value;
  TitleCharExt* e = attributeExt();
  // Superscript and subscript exclude each other: switching one on clears the other in the current
  // attributes. The apply functions receive the bit but not its new state, so the flags have to be
  // updated before applyToText.
  auto textFlag = [&](uint32_t bit, bool on) {
    if (e) {
      setFlag(e->textFlags, bit, on);
      if (on && bit == TEXT_SUPERSCRIPT) e->textFlags &= ~TEXT_SUBSCRIPT;
      if (on && bit == TEXT_SUBSCRIPT) e->textFlags &= ~TEXT_SUPERSCRIPT;
    }
    applyToText([bit] { setSelectionTextFlag(bit); }, [bit] { setParagraphTextFlag(bit); });
  };
  if (id == p->fontButton) {
    requestFontForCurrentStyle();
    vgBusyPointer();
    if (blockMarked()) {
      setSelectionFontAndSize();
      redraw();
    } else {
      // Both sizes are saved around setParagraphFontName, so whatever that call does to
      // currentAttributes, the size setter after it applies the sizes that were chosen with the
      // font.
      const int32_t size = currentAttributes.size, widthSize = currentAttributes.widthSize;
      setParagraphFontName();
      currentAttributes.size = size;
      currentAttributes.widthSize = widthSize;
      setParagraphFontSizeWithBusyPointer();
      redraw();
    }
    vgStandardPointer();
    refresh();
  } else if (id == p->sizeSlider) {
    // Code 1 raises the drag flag, codes 3 and 4 lower it. It is lowered after the redraw, so the
    // last redraw of a drag still runs with the flag set, and before the refresh, which sees it
    // cleared.
    if (m.u.gadget.subCode == 1) sliderDragActive = 1;
    if (blockMarked()) {
      // The slider counts in steps of SIZE_STEP. The block function takes the size as an argument,
      // while the paragraph function finds it in currentAttributes, hence the two different calls.
      setSelectionFontSize(value * SIZE_STEP);
    } else {
      setFontSizes(value * SIZE_STEP);
      setParagraphFontSize();
    }
    redraw();
    if (m.u.gadget.subCode == 3 || m.u.gadget.subCode == 4) sliderDragActive = 0;
    refresh();
  } else if (id == p->boldToggle) {
    textFlag(TEXT_BOLD, value == 1);
  } else if (id == p->italicToggle) {
    currentAttributes.italic = static_cast<uint8_t>(value & 0xFF);
    applyToText(setSelectionItalic, setParagraphItalic);
  } else if (id == p->superscriptToggle) {
    textFlag(TEXT_SUPERSCRIPT, value == 1);
    refresh();
  } else if (id == p->subscriptToggle) {
    textFlag(TEXT_SUBSCRIPT, value == 1);
    refresh();
  } else if (id == p->smallCapsToggle) {
    textFlag(TEXT_SMALL_CAPS, value == 1);
  } else if (id == p->softEdgeToggle) {
    currentAttributes.softEdge = static_cast<uint8_t>(value & 0xFF);
    applyToText(setSelectionSoftEdge, setParagraphSoftEdge);
  } else if (id == p->alignLeftButton || id == p->alignCentreButton || id == p->alignRightButton ||
             id == p->alignJustifyButton) {
    // The numbers follow the button order: 0 left, 1 centre, 2 right, 3 justified.
    const int32_t a = id == p->alignLeftButton ? 0 : id == p->alignCentreButton ? 1 : id == p->alignRightButton ? 2 : 3;
    setSelectionAlignment(a);
    redraw();
    refresh();
  } else if (id == p->alignWholeBoxButton) {
    setBoxAlignment(getParagraphAlignment(currentBox));
    redraw();
    refresh();
  } else if (id == p->vAlignTopButton || id == p->vAlignMiddleButton || id == p->vAlignBottomButton) {
    currentBox->verticalAlignment = id == p->vAlignTopButton ? 0 : id == p->vAlignMiddleButton ? 1 : 2;
    redraw();
  } else if (id == p->vAlignAllBoxesButton) {
    // The other boxes take over the vertical alignment and are redrawn one by one. The current box
    // follows last, so that its cursor and green frame are drawn on top of the finished page.
    vgBusyPointer();
    if (currentPage)
      for (Node* n = getFirstNode(&currentPage->boxes); n; n = getNextNode(n)) {
        auto* other = reinterpret_cast<TitleBox*>(n);
        if (other == currentBox) continue;
        other->verticalAlignment = currentBox->verticalAlignment;
        redrawPageForBox(currentDocument, nullptr, other, REDRAW_SHOW);
      }
    redrawPageForBox(currentDocument, nullptr, currentBox, REDRAW_SHOW);
    redrawBox(currentDocument, currentBox, currentBox->cursor, REDRAW_CURSOR | REDRAW_FRAME_GREEN | REDRAW_SHOW);
    vgStandardPointer();
  } else if (id == p->extendedCharButton) {
    runExtendedCharRequester();
    refresh();
    drawTextTabIndicators(p, currentBox);
  } else {
    return false;
  }
  // Reached by every gadget this tab recognises. The font and character requesters return no
  // result that is looked at here, so using them marks the document as modified too.
  documentModified = 1;
  return true;
}

// The editor gets pointers straight into the cursor character, so its changes land there and not
// in currentAttributes. A bit of 0, as the face passes, means the surface has no effect to switch
// on first.
void FullMainLoop::editCharSurface(uint32_t surface, uint32_t bit) {
  close();
  if (bit) {
    applyEffectBit(bit, true);
    documentModified = 1;
  }
  TitleChar* c = currentBox ? currentBox->cursor : nullptr;
  SurfaceFill* fill = nullptr;
  // Shadow and mask fills live in the character's extension. Without one, or without a cursor,
  // fill stays null, the editor is skipped and the panel simply comes back.
  if (c) switch (surface) {
      case SURFACE_FACE: fill = &c->face; break;
      case SURFACE_BORDER: fill = &c->border; break;
      case SURFACE_SIDE: fill = &c->side; break;
      case SURFACE_SHADOW: fill = c->extension ? &c->extension->shadowFill : nullptr; break;
      case SURFACE_MASK: fill = c->extension ? &c->extension->maskFill : nullptr; break;
      default: break;
    }
  if (fill) {
    // Character surfaces have no offsets to keep, so the editor's last two outputs go into
    // variables that are thrown away. The box background is the one surface here that passes real
    // offsets.
    int32_t scratchX = 0, scratchY = 0;
    runFillEditor(basePanel, surface, &fill->fillType, &fill->color, &fill->textureSettings, &fill->mapping,
                  &fill->textureScale, &scratchX, &scratchY);
  }
  reopen();
}

bool FullMainLoop::faceTab(uint32_t id, int32_t value) {
  FullMainPanel* p = panel_;
  TitleCharExt* e = attributeExt();
  // This returns before documentModified is set below, because no effect is switched on for the
  // face. The other fills may change the text before their editor even opens.
  if (id == p->faceFill) {
    editCharSurface(SURFACE_FACE, 0);
    return true;
  }
  if (id == p->borderCheck) {
    applyEffectBit(EFFECT_BORDER, value == 1);
  } else if (id == p->borderFill) {
    editCharSurface(SURFACE_BORDER, EFFECT_BORDER);
  } else if (id == p->borderModePopup) {
    effectValue(p->borderCheck, EFFECT_BORDER, [&] { if (e) e->borderMode = value; }, setSelectionBorderMode,
                setParagraphBorderMode);
  } else if (id == p->borderWidthSlider) {
    effectValue(p->borderCheck, EFFECT_BORDER, [&] { currentAttributes.borderWidth = value; },
                setSelectionBorderWidth, setParagraphBorderWidth);
  } else if (id == p->shadowCheck) {
    applyEffectBit(EFFECT_DROP_SHADOW, value == 1);
  } else if (id == p->shadowFill) {
    editCharSurface(SURFACE_SHADOW, EFFECT_DROP_SHADOW);
  } else if (id == p->shadowDirectionPopup) {
    // The popup counts from 0 and the stored direction from 1, so the first entry is stored as 1.
    // The reset value 4 in resetFaceTab is therefore entry 3.
    effectValue(p->shadowCheck, EFFECT_DROP_SHADOW, [&] { if (e) e->shadowDirection = value + 1; },
                setSelectionShadowDirection, setParagraphShadowDirection);
  } else if (id == p->shadowDistanceSlider) {
    effectValue(p->shadowCheck, EFFECT_DROP_SHADOW, [&] { if (e) e->shadowDistance = value; },
                setSelectionShadowDistance, setParagraphShadowDistance);
  } else if (id == p->shadowBlurSlider) {
    effectValue(p->shadowCheck, EFFECT_DROP_SHADOW, [&] { if (e) e->shadowBlur = value; },
                setSelectionShadowBlur, setParagraphShadowBlur);
  } else {
    return false;
  }
  documentModified = 1;
  return true;
}

bool FullMainLoop::effectsTab(uint32_t id, int32_t value) {
  FullMainPanel* p = panel_;
  if (id == p->extrusionCheck) {
    applyEffectBit(EFFECT_3D, value == 1);
  } else if (id == p->sideFill) {
    editCharSurface(SURFACE_SIDE, EFFECT_3D);
  } else if (id == p->extrusionDirectionPopup) {
    effectValue(p->extrusionCheck, EFFECT_3D, [&] { currentAttributes.direction3D = value; },
                setSelection3DDirection, setParagraph3DDirection);
  } else if (id == p->extrusionDepthSlider) {
    effectValue(p->extrusionCheck, EFFECT_3D, [&] { currentAttributes.depth3D = value; }, setSelection3DDepth,
                setParagraph3DDepth);
  } else if (id == p->bevelSlider) {
    currentAttributes.bevelWidth = value;
    applyToText(setSelectionBevelWidth, setParagraphBevelWidth);
  } else if (id == p->maskCheck) {
    applyEffectBit(EFFECT_MASK, value == 1);
  } else if (id == p->maskFill) {
    editCharSurface(SURFACE_MASK, EFFECT_MASK);
  } else if (id == p->maskSpacingSlider) {
    effectValue(p->maskCheck, EFFECT_MASK, [&] { currentAttributes.maskSpacing = value; },
                setSelectionMaskSpacing, setParagraphPatternSpacing);
  } else if (id == p->distortionCheck) {
    applyEffectBit(EFFECT_DISTORTION, value == 1);
  } else if (id == p->distortionModePopup) {
    effectValue(
        p->distortionCheck, EFFECT_DISTORTION,
        [&] {
          // The popup lists four styles for scope 0 and three for scope 1. Entry 2 gives style 2
          // in scope 0, and entry 5 gives style 1 in scope 1. A value outside 0 to 6 becomes style
          // 3 in scope 1.
          const bool known = value >= 0 && value <= 6;
          currentAttributes.distortionStyle = known ? value % 4 : 3;
          currentAttributes.distortionScope = known ? value / 4 : 1;
        },
        setSelectionDistortionMode, setParagraphDistortionMode, false);
  } else if (id == p->distortionAmountSlider) {
    effectValue(p->distortionCheck, EFFECT_DISTORTION, [&] { currentAttributes.distortionAmount = value; },
                setSelectionDistortionAmount, setParagraphDistortionAmount, false);
  } else if (id == p->distortionDetailSlider) {
    effectValue(p->distortionCheck, EFFECT_DISTORTION, [&] { currentAttributes.distortionSubdivision = value; },
                setSelectionDistortionSubdivisions, setParagraphCurrentStyle, false);
  } else {
    return false;
  }
  documentModified = 1;
  return true;
}

// The pages and tools tabs have no settings to reset and fall through to the default. The check
// for a box here is what lets the reset functions use currentBox directly.
void FullMainLoop::resetTab() {
  if (!currentBox) return;
  switch (fullPanelTab) {
    case 1: resetTextTab(); break;
    case 2: resetFaceTab(); break;
    case 3: resetEffectsTab(); break;
    case 4: resetStylesTab(panel_); break;
    case 5: resetBoxesTab(); break;
    default: break;
  }
}

void FullMainLoop::resetTextTab() {
  // The whole field is cleared first so that nothing of a longer name remains behind the new one.
  // The copy includes the terminating zero: seven 16-bit units, 14 bytes.
  std::memset(currentAttributes.fontName, 0, sizeof currentAttributes.fontName);
  std::memcpy(currentAttributes.fontName, u"ACTION", sizeof(u"ACTION"));
  setFontSizes(0x1900);
  if (TitleCharExt* e = attributeExt()) e->textFlags &= ~(TEXT_BOLD | TEXT_SUPERSCRIPT | TEXT_SUBSCRIPT | TEXT_SMALL_CAPS);
  currentAttributes.italic = 0;
  currentAttributes.softEdge = 0;
  clearStyleIdentity();
  setSelectionTracking(currentBox, 100);
  setSelectionWidth(currentBox, 100);
  setSelectionLineSpacing(currentBox, 100);
  if (blockMarked())
    resetSelectionText();
  else
    resetParagraphText();
  setSelectionAlignmentCenter();
  currentBox->verticalAlignment = 0;
  redraw();
  drawTextTabIndicators(panel_, currentBox);
  refresh();
  documentModified = 1;
}

void FullMainLoop::resetFaceTab() {
  currentAttributes.face.fillType = FILL_COLOR;
  // The side colour in resetEffectsTab goes through vgRGB2YUV, while these constants are written
  // in YUV form already. An RGB value put here would show as a different colour.
  currentAttributes.face.color = 0xEB8080FF;
  currentAttributes.border.fillType = FILL_COLOR;
  currentAttributes.border.color = 0x108080FF;
  currentAttributes.borderWidth = 4;
  if (TitleCharExt* e = attributeExt()) {
    // The effects are switched off, yet their values still get defaults, so an effect switched on
    // later starts from these. Without an extension the border mode and the shadow values are left
    // out.
    e->effectFlags &= ~(EFFECT_BORDER | EFFECT_DROP_SHADOW);
    e->borderMode = 1;
    e->shadowFill.fillType = FILL_COLOR;
    e->shadowFill.color = 0x1080807F;
    e->shadowDirection = 4;
    e->shadowDistance = 10;
    e->shadowBlur = 20;
  }
  clearStyleIdentity();
  if (blockMarked())
    resetSelectionFaceBorderShadow();
  else
    resetParagraphFaceBorderShadow();
  redraw();
  refresh();
  documentModified = 1;
}

void FullMainLoop::resetEffectsTab() {
  currentAttributes.side.fillType = FILL_COLOR;
  currentAttributes.side.color = vgRGB2YUV(0xA0A0A0FF);
  currentAttributes.direction3D = 0;
  currentAttributes.depth3D = 10;
  currentAttributes.bevelWidth = 0;
  if (TitleCharExt* e = attributeExt()) {
    e->effectFlags &= ~(EFFECT_3D | EFFECT_MASK | EFFECT_DISTORTION);
    // setLibraryTexture fills in just the type and the settings bytes. Mapping and scale are
    // separate fields of the fill and have to be set as well, or they keep their old values.
    setLibraryTexture(e->maskFill, "/imagepool/alpha/vexlin3ip/geometric/circle_01.png");
    e->maskFill.mapping = MAPPING_COVER;
    e->maskFill.textureScale = 5;
  }
  currentAttributes.maskSpacing = 50;
  // Style 3 with scope 0 is entry 3 of the distortion popup.
  currentAttributes.distortionStyle = 3;
  currentAttributes.distortionScope = 0;
  currentAttributes.distortionAmount = 4;
  currentAttributes.distortionSubdivision = 3;
  clearStyleIdentity();
  if (blockMarked())
    resetSelection3DMaskDistortion();
  else
    resetParagraph3DMaskDistortion();
  redraw();
  refresh();
  documentModified = 1;
}

void FullMainLoop::resetBoxesTab() {
  TitleBox* b = currentBox;
  // resetTab has made sure there is a box. Each margin of 5 counts in 75ths of the text size when
  // the box is fitted to its text.
  b->marginLeft = b->marginRight = b->marginTop = b->marginBottom = 5;
  if (TitleBoxExt* x = b->extension) {
    x->flags &= ~BOX_EXT_BACKGROUND_ON;
    x->backgroundOffsetX = 0;
    x->backgroundOffsetY = 0;
    x->flags &= ~BOX_EXT_MASK_ON;
    setLibraryTexture(x->maskFill, "/imagepool/alpha/vexlin3ip/corners/corner_01.png");
    x->maskFill.textureScale = 0;
    x->maskFill.mapping = MAPPING_CENTER;
  }
  setLibraryTexture(b->background, "/imagepool/color/vexlin3ip/paper/paper_08.jpg");
  b->background.mapping = MAPPING_TILE;
  b->background.textureScale = 0;
  b->maskResetFlag = 1;
  // All fills and flags must be final before this call, since the textures are loaded from them.
  // The redraw then shows the new state.
  loadBoxTextures(currentDocument, b);
  redraw();
  refresh();
  documentModified = 1;
}

bool FullMainLoop::boxesTab(uint32_t id, const GuiMessage& m) {
  FullMainPanel* p = panel_;
  TitleBox* box = currentBox;
  TitlePage* page = currentPage;
  const int32_t value = m.u.gadget.value;
  auto label = [&] { refreshBoxesTabLabel(p); };
  // For changes of a box's position or size: the textures are loaded again before the page is
  // redrawn, and the document counts as modified.
  auto relayout = [&] {
    loadBoxTextures(currentDocument, currentBox);
    redrawPage(nullptr, currentBox);
    refresh();
    documentModified = 1;
  };
  // Dragging comes first and gets the whole message rather than the id. It closes and reopens the
  // panel through the two callbacks.
  if (dragCurrentBox(p, m, [this] { close(); }, [this] { reopen(); })) return true;
  if (id == p->previousBoxButton || id == p->nextBoxButton) {
    Node* n = id == p->previousBoxButton ? getPreviousNode(&box->link) : getNextNode(&box->link);
    // The neighbour becomes the current box only after the page was redrawn for it. At either end
    // of the list, or when the redraw fails, the selection stays where it was.
    if (n && redrawPage(box, reinterpret_cast<TitleBox*>(n)) == 1) {
      currentBox = reinterpret_cast<TitleBox*>(n);
      label();
    }
    refresh();
  } else if (id == p->newBoxButton) {
    if (addDefaultBox(page, redrawPage)) label();
    refresh();
  } else if (id == p->duplicateBoxButton) {
    if (TitleBox* copy = page ? duplicateTitleBox(currentDocument, box) : nullptr) {
      // The copy is shifted by 50 in both directions so that it does not hide the original, then
      // moved back if that took it off the screen.
      copy->x += 50;
      copy->y += 50;
      keepInsideScreen(copy);
      appendNodeWithData(&page->boxes, &copy->link, reinterpret_cast<uintptr_t>(copy));
      // The list runs from the lowest box to the topmost, and z falls from -1 in steps of one. The
      // third box on a page thus gets -3, which puts the copy on top.
      copy->z = -static_cast<int32_t>(countNodes(&page->boxes));
      if (redrawPage(box, copy) == 1) {
        currentBox = copy;
      } else {
        removeNode(&page->boxes, &copy->link);
        freeTitleBox(copy);
      }
      documentModified = 1;
    }
    label();
    refresh();
  } else if (id == p->clearBoxTextButton) {
    clearBoxText();
    redraw();
    refresh();
    documentModified = 1;
  } else if (id == p->deleteBoxButton) {
    // A page keeps at least one box, so a neighbour to select is sure to exist below.
    if (page && countNodes(&page->boxes) > 1) {
      documentModified = 1;
      // The boxes above close the gap: with z values -1, -2 and -3, deleting the second turns the
      // third into -2. This and the choice of the successor need the links, so both come before
      // removeNode.
      for (Node* n = getNextNode(&box->link); n; n = getNextNode(n)) reinterpret_cast<TitleBox*>(n)->z += 1;
      Node* next = getNextNode(&box->link);
      if (!next) next = getPreviousNode(&box->link);
      removeNode(&page->boxes, &box->link);
      // The marked block and the page's current box must not outlive the box.
      markAnchor = nullptr;
      markActive = 0;
      if (page->currentBox == box) page->currentBox = reinterpret_cast<TitleBox*>(next);
      freeTitleBox(box);
      currentBox = reinterpret_cast<TitleBox*>(next);
      redrawPage(nullptr, currentBox);
      // The current attributes still describe text of the deleted box and are reloaded from the
      // new cursor.
      if (currentBox->cursor) copyToCurrentAttributes(currentBox->cursor);
      label();
      refresh();
    }
  } else if (id == p->boxSettingsButton) {
    if (runBoxSettingsRequester() == 1) {
      redraw();
      documentModified = 1;
    }
  } else if (id == p->lowerBoxButton || id == p->boxToBottomButton || id == p->boxToTopButton) {
    if (id == p->lowerBoxButton)
      lowerBox();
    else if (id == p->boxToBottomButton)
      lowerBoxToBottom();
    else
      raiseBoxToTop();
    documentModified = 1;
    refresh();
    label();
  } else if (id == p->raiseBoxButton) {
    // The two boxes trade places in z and in the list, which must agree. A box at -2 below one at
    // -3 becomes -3, the other -2, and the box is linked in again behind it. The topmost box has
    // no next node and stays put.
    if (Node* n = getNextNode(&box->link)) {
      auto* above = reinterpret_cast<TitleBox*>(n);
      removeNode(&page->boxes, &box->link);
      box->z = above->z;
      above->z += 1;
      insertNodeAfter(&page->boxes, &above->link, &box->link);
      redrawPage(nullptr, box);
    }
    documentModified = 1;
    refresh();
    label();
  } else if (id == p->centreBoxButton) {
    // Centred on the fitted picture, which starts at the document's offsets.
    box->x = currentDocument->offsetX +
             (static_cast<int32_t>(currentDocument->frameWidth * currentDocument->scaleX) - box->width) / 2;
    // Positions are made even by moving up by one: on a 720 wide picture at offset 0, a box of 301
    // gives 209 and so 210. The test against 0 also catches negative odd values, whose remainder
    // is -1.
    if (box->x % 2 != 0) box->x += 1;
    box->y = currentDocument->offsetY +
             (static_cast<int32_t>(currentDocument->frameHeight * currentDocument->scaleY) - box->height) / 2;
    if (box->y % 2 != 0) box->y += 1;
    relayout();
  } else if (id == p->fitBoxToTextButton) {
    // Margins are 75ths of the text size, in integer arithmetic. Text of 300 by 150 with margins
    // of 5 gives 300 + 20 + 20 = 340 wide and 10 + 10 + 150 + 10 = 180 high. The text is first
    // capped to the screen, and the box does not go below 100 by 50.
    const int32_t tw = std::min(box->widestLine, screenWidth());
    const int32_t th = std::min(box->textHeight, screenHeight());
    box->width = std::max(100, tw + tw * box->marginRight / 75 + tw * box->marginLeft / 75);
    box->height = std::max(50, th * box->marginBottom / 75 + 10 + th + th * box->marginTop / 75);
    keepInsideScreen(box);
    relayout();
  } else if (id == p->defaultBoxSizeButton) {
    box->width = defaultBoxWidth();
    box->height = defaultBoxHeight();
    centreOnScreen(box);
    relayout();
  } else if (id == p->fullFrameBoxButton) {
    fitBoxToFrame(box);
    relayout();
  } else if (id == p->boxBackgroundCheck || id == p->boxMaskCheck) {
    if (TitleBoxExt* x = box->extension) {
      setFlag(x->flags, id == p->boxBackgroundCheck ? BOX_EXT_BACKGROUND_ON : BOX_EXT_MASK_ON, value == 1);
      loadBoxTextures(currentDocument, box);
      redraw();
      documentModified = 1;
    }
  } else if (id == p->boxBackgroundFill || id == p->boxMaskFill) {
    close();
    const bool background = id == p->boxBackgroundFill;
    if (TitleBoxExt* x = box->extension) {
      const uint32_t bit = background ? BOX_EXT_BACKGROUND_ON : BOX_EXT_MASK_ON;
      // The surface is switched on and drawn before the editor opens, so that its changes apply to
      // something visible. If it was on already, nothing is reloaded.
      if (!(x->flags & bit)) {
        x->flags |= bit;
        loadBoxTextures(currentDocument, box);
        redraw();
        documentModified = 1;
      }
      // The background fill belongs to the box and the mask fill to its extension, but the flags
      // of both are in the extension, so neither is edited without one. Only the background has
      // offsets to hand over.
      SurfaceFill& fill = background ? box->background : x->maskFill;
      int32_t scratchX = 0, scratchY = 0;
      runFillEditor(basePanel, background ? SURFACE_BOX_BACKGROUND : SURFACE_BOX_MASK, &fill.fillType,
                    &fill.color, &fill.textureSettings, &fill.mapping, &fill.textureScale,
                    background ? &x->backgroundOffsetX : &scratchX, background ? &x->backgroundOffsetY : &scratchY);
    }
    reopen();
  } else if (id == p->backgroundToAllButton) {
    close();
    giveBackgroundToAllBoxes(box, page);
    reopen();
  } else {
    return false;
  }
  return true;
}

void FullMainLoop::afterPageChange() {
  refreshPagesTabLabel(panel_);
  refresh();
}

void FullMainLoop::goToPage(TitlePage* target, int line) { changeCurrentPage(target, line); }

// A null position stands for the front of the list, and -1 for the end. The caller must work out
// the position before the page is unlinked, since it is found through the page's own links.
void FullMainLoop::moveCurrentPage(Node* after, bool move) {
  if (move) {
    NodeList* pages = &currentDocument->pages;
    removeNode(pages, &currentPage->link);
    if (after == reinterpret_cast<Node*>(-1))
      appendNodeWithData(pages, &currentPage->link, reinterpret_cast<uintptr_t>(currentPage));
    else
      insertNodeAfter(pages, after, &currentPage->link);
  }
  documentModified = 1;
}

// False means that no page could be allocated. Later failures return true, so that the caller
// still refreshes the panel.
bool FullMainLoop::newPage(bool before) {
  NodeList* pages = &currentDocument->pages;
  TitlePage* old = currentPage;
  TitlePage* page = allocTitlePage(nullptr);
  if (!page) return false;
  // insertNodeAfter takes no data value, unlike appendNodeWithData, so the node's back pointer to
  // its page is set by hand.
  page->link.data = reinterpret_cast<uintptr_t>(page);
  // Inserting before a page means inserting after its predecessor. For the first page there is
  // none, and the null anchor puts the new page at the front.
  Node* anchor = before ? (old ? getPreviousNode(&old->link) : nullptr) : (old ? &old->link : nullptr);
  insertNodeAfter(pages, anchor, &page->link);
  auto discard = [&] {
    removeNode(pages, &page->link);
    freeTitlePage(page);
  };
  if (!allocDefaultBox(page)) {
    discard();
    return true;
  }
  if (setCurrentPage(old, page) != 1) {
    discard();
    return true;
  }
  vgBusyPointer();
  if (redrawPage(nullptr, currentBox) == 1)
    documentModified = 1;
  else
    setCurrentPage(currentPage, old);
  vgStandardPointer();
  return true;
}

void FullMainLoop::duplicatePage() {
  NodeList* pages = &currentDocument->pages;
  TitlePage* old = currentPage;
  TitlePage* copy = duplicateCurrentPage(currentDocument);
  if (!copy) return;
  // The copy goes to the end of the document, not next to its original.
  appendNodeWithData(pages, &copy->link, reinterpret_cast<uintptr_t>(copy));
  auto discard = [&] {
    removeNode(pages, &copy->link);
    freeTitlePage(copy);
  };
  if (setCurrentPage(old, copy) != 1) return discard();
  vgBusyPointer();
  if (redrawPage(nullptr, currentBox) == 1) {
    documentModified = 1;
  } else {
    // The old page must be current again before discard frees the copy, or currentPage would point
    // to freed memory.
    setCurrentPage(currentPage, old);
    discard();
  }
  vgStandardPointer();
}

// Reduces the page to its lowest box and that box to its first character. The mark is dropped
// first because its anchor may be one of the characters freed below.
void FullMainLoop::clearPage() {
  TitlePage* page = currentPage;
  auto* lowest = reinterpret_cast<TitleBox*>(getFirstNode(&page->boxes));
  if (!lowest) return;
  markAnchor = nullptr;
  markActive = 0;
  // The next node is fetched anew from the kept box on each turn, so no link of a freed box is
  // followed.
  while (Node* n = getNextNode(&lowest->link)) {
    removeNode(&page->boxes, n);
    freeTitleBox(reinterpret_cast<TitleBox*>(n));
    documentModified = 1;
  }
  Node* first = getFirstNode(&lowest->characters);
  while (Node* n = first ? getNextNode(first) : nullptr) {
    removeNode(&lowest->characters, n);
    freeTitleChar(reinterpret_cast<TitleChar*>(n));
    documentModified = 1;
  }
  lowest->z = -1;
  // Cursor and first visible character may have pointed to freed characters and now share the one
  // that is left. In a box without characters both become null, which the check before
  // copyToCurrentAttributes allows for.
  lowest->cursor = reinterpret_cast<TitleChar*>(first);
  lowest->firstVisible = lowest->cursor;
  page->currentBox = lowest;
  currentBox = lowest;
  if (lowest->cursor) copyToCurrentAttributes(lowest->cursor);
  redrawPage(nullptr, currentBox);
}

// The following page takes over, or the previous one when the last page goes; a sole page stays.
// Switching and redrawing come before the removal, so a failure can return to a page that still
// exists.
void FullMainLoop::deletePage() {
  NodeList* pages = &currentDocument->pages;
  TitlePage* doomed = currentPage;
  Node* target = getNextNode(&doomed->link);
  if (!target) target = getPreviousNode(&doomed->link);
  if (!target) return;
  if (setCurrentPage(doomed, reinterpret_cast<TitlePage*>(target)) != 1) return;
  vgBusyPointer();
  const int32_t shown = redrawPage(nullptr, currentBox);
  vgStandardPointer();
  if (shown != 1) {
    setCurrentPage(currentPage, doomed);
    return;
  }
  removeNode(pages, &doomed->link);
  freeTitlePage(doomed);
  documentModified = 1;
}

bool FullMainLoop::pagesTab(uint32_t id) {
  FullMainPanel* p = panel_;
  if (!currentDocument || !currentPage) return false;
  NodeList* pages = &currentDocument->pages;
  Node* here = &currentPage->link;
  if (id == p->firstPageButton) {
    // A target may be null or the current page itself. For null, as with Next on the last page,
    // changeCurrentPage returns without doing anything.
    goToPage(reinterpret_cast<TitlePage*>(getFirstNode(pages)), kLineFirstPage);
  } else if (id == p->previousPageButton) {
    goToPage(reinterpret_cast<TitlePage*>(getPreviousNode(here)), kLinePreviousPage);
  } else if (id == p->nextPageButton) {
    goToPage(reinterpret_cast<TitlePage*>(getNextNode(here)), kLineNextPage);
  } else if (id == p->lastPageButton) {
    goToPage(reinterpret_cast<TitlePage*>(getLastNode(pages)), kLineLastPage);
  } else if (id == p->pageOverviewButton) {
    close();
    runPageOverview(basePanel);
    reopen();
    return true;
  } else if (id == p->movePageFirstButton) {
    moveCurrentPage(nullptr, true);
  } else if (id == p->movePageEarlierButton) {
    Node* before = getPreviousNode(here);
    // The page goes behind the one two places ahead. With pages A, B, C and C current, it lands
    // after A and gives A, C, B. From second place that position is null, which means the front.
    moveCurrentPage(before ? getPreviousNode(before) : nullptr, before != nullptr);
  } else if (id == p->movePageLaterButton) {
    Node* after = getNextNode(here);
    moveCurrentPage(after, after != nullptr);
  } else if (id == p->movePageLastButton) {
    moveCurrentPage(reinterpret_cast<Node*>(-1), true);
  } else if (id == p->newPageBeforeButton || id == p->newPageAfterButton) {
    if (!newPage(id == p->newPageBeforeButton)) return true;
  } else if (id == p->duplicatePageButton) {
    duplicatePage();
  } else if (id == p->clearPageButton) {
    clearPage();
    refreshBoxesTabLabel(p);
    refresh();
    return true;
  } else if (id == p->deletePageButton) {
    deletePage();
  } else {
    return false;
  }
  afterPageChange();
  return true;
}

bool FullMainLoop::toolsTab(uint32_t id, int32_t value) {
  FullMainPanel* p = panel_;
  TitleBox* box = currentBox;
  if (id == p->markToggle) {
    vgBusyPointer();
    setBlockMark(box, value != 0 ? 1 : 0);
    vgStandardPointer();
  } else if (id == p->selectAllButton) {
    vgBusyPointer();
    // The mark runs from the first to the last character. markActive is up just for the redraw and
    // then lowered, while anchor and cursor keep the block for the next command. The mark toggle
    // is switched off to match.
    clearCharClipboard();
    markActive = 1;
    markAnchor = reinterpret_cast<TitleChar*>(getFirstNode(&box->characters));
    box->cursor = reinterpret_cast<TitleChar*>(getLastNode(&box->characters));
    markBackward = 0;
    redraw();
    vgStandardPointer();
    markActive = 0;
    vgInactivateElement(user(), p->markToggle);
    refresh();
  } else if (id == p->copyButton) {
    vgBusyPointer();
    if (blockMarked()) {
      // The mark is given up only when the copy succeeded, so a failed copy leaves the block
      // marked for another try.
      if (copySelectionToClipboard(box) == 1) {
        markActive = 0;
        markAnchor = nullptr;
      }
    } else {
      copyParagraphToClipboard();
    }
    vgStandardPointer();
    refresh();
  } else if (id == p->cutButton) {
    if (blockMarked()) {
      // Nothing is deleted unless the block has reached the clipboard.
      if (copySelectionToClipboard(box) != 1) return true;
      deleteSelection(box);
    } else {
      copyParagraphToClipboard();
      deleteCursorParagraph(box);
    }
    documentModified = 1;
    redraw();
    refresh();
  } else if (id == p->deleteTextButton) {
    if (blockMarked())
      deleteSelection(box);
    else
      deleteCursorParagraph(box);
    redraw();
    refresh();
    documentModified = 1;
  } else if (id == p->pasteButton) {
    if (systemClipboardNewer == 1) {
      const int n = vgGetClipboardTextLength();
      if (n == 0) return true;
      // Room for n characters of two bytes plus the terminating zero, so 10 characters need 22
      // bytes. The zero is written here after the text has been fetched.
      auto* buffer = static_cast<XCHAR*>(std::malloc(2 * static_cast<size_t>(n) + 2));
      if (!buffer) return true;
      vgBusyPointer();
      vgGetClipboardText(buffer, n);
      buffer[n] = 0;
      insertTextIntoBox(buffer);
      std::free(buffer);
      documentModified = 1;
      redraw();
      vgStandardPointer();
      refresh();
    } else {
      // The internal clipboard replaces a marked block: the block is deleted before the paste.
      deleteSelection(box);
      pasteCharClipboard(box);
      documentModified = 1;
      redraw();
      refresh();
    }
  } else if (id == p->pasteAttributesButton) {
    if (pasteAttributes() == 1) {
      documentModified = 1;
      redraw();
      refresh();
    }
  } else if (id == p->applyAttributesButton) {
    runApplyAttributesRequest();
    documentModified = 1;
    refresh();
  } else if (id == p->importTextButton) {
    importTextFileIntoBox();
  } else if (id == p->archiveButton) {
    // A result other than 1 means there is nothing to show, and the document is not marked as
    // modified.
    if (runArchivePanel() == 1) {
      documentModified = 1;
      redraw();
      refresh();
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

uint32_t runFullMainLoop() {
  // runMainLoop receives the ways to create, run and close the panel. The FullMainLoop object is a
  // temporary that lives for one run, so nothing is carried over to the next apart from the
  // globals and the panel record.
  return runMainLoop<FullMainPanel>(
      kLoopLines, createFullMainPanel, [](FullMainPanel* panel) { FullMainLoop(panel).run(); },
      [](FullMainPanel* panel) { closeMainPanel(panel); });
}
