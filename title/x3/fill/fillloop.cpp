// The fill editor's loop: every change of the colour page or the texture
// page is applied at once, to the marked characters (else the cursor's
// paragraph) with currentAttributes kept in step, or to the current box;
// there is no OK and no Cancel.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "guiinput.h"
#include "boxops.h"
#include "edit.h"
#include "filleditor.h"
#include "logger.h"
#include "qnvelm2.h"
#include "qnvelmreq.h"
#include "records.h"
#include "redraw.h"
#include "zxsupportlib.h"

namespace {

constexpr const char* kSource = "src\\x3gui";
constexpr uint32_t kRedrawAfterType = REDRAW_SHOW;
constexpr uint32_t kRedrawAfterValue = REDRAW_CURSOR | REDRAW_SHOW;

// The host main program's colour pick, found by name as the host hands its
// functions to its modules; without a host nothing is picked.
uint32_t pickColorFromPicture() {
  auto pick = reinterpret_cast<decltype(&mainPickColor)>(zxsSymFind(nullptr, "mainPickColor"));
  return pick ? pick(0) : 0;
}

enum class Field { Type, Color, Prefs, Mapping, Scale };

class FillEditorLoop {
 public:
  FillEditorLoop(FillEditorPanel* panel, VgHandle parent) : p_(panel), parent_(parent) {}
  void run();

 private:
  bool gadget(const GuiMessage& m);
  bool pageButtons(uint32_t id);
  bool colorPage(const GuiMessage& m);
  bool archive();
  void texturePage(const GuiMessage& m);

  bool characterSurface() const { return p_->surfaceId >= SURFACE_FACE && p_->surfaceId <= SURFACE_MASK; }
  SurfaceFill* attributeFill() const;
  void apply(Field field);
  void applyPrefs(bool gridChoice);
  void takeTexture();
  void takeColor(uint32_t c, bool clamp) { takeWorkingColor(p_, c, clamp); }
  void followDefault();
  int defaultButtonIndex(uint32_t id) const {
    for (int n = 0; n < 5; ++n)
      if (id == p_->defaultButtons[n]) return n;
    return -1;
  }
  void rebuildColor();
  void showColor();
  void reopen() {
    openFillEditorPanel(p_, parent_, p_->fillType, p_->fillColor, p_->fillPrefs, p_->fillMapping, p_->fillScale,
                        p_->carriedX, p_->carriedY);
  }

  FillEditorPanel* p_;
  VgHandle parent_;
};

SurfaceFill* FillEditorLoop::attributeFill() const {
  TitleCharExt* ext = currentAttributes.extension;
  switch (p_->surfaceId) {
    case SURFACE_FACE: return &currentAttributes.face;
    case SURFACE_BORDER: return &currentAttributes.border;
    case SURFACE_SIDE: return &currentAttributes.side;
    case SURFACE_SHADOW: return ext ? &ext->shadowFill : nullptr;
    case SURFACE_MASK: return ext ? &ext->maskFill : nullptr;
    default: return nullptr;
  }
}

// One field of the edited fill stored and shown: on characters through the
// setters of the marked block or the paragraph, on the box by reloading its
// textures.
void FillEditorLoop::apply(Field field) {
  if (characterSurface()) {
    const uint32_t s = p_->surfaceId;
    const auto* prefs = static_cast<const TextureSettings*>(p_->fillPrefs);
    if (SurfaceFill* a = attributeFill()) {
      switch (field) {
        case Field::Type: a->fillType = *p_->fillType; break;
        case Field::Color: a->color = *p_->fillColor; break;
        case Field::Prefs: a->textureSettings = *prefs; break;
        case Field::Mapping: a->mapping = *p_->fillMapping; break;
        case Field::Scale: a->textureScale = *p_->fillScale; break;
      }
    }
    const bool block = markAnchor && currentBox && markAnchor != currentBox->cursor;
    switch (field) {
      case Field::Type:
        block ? setSelectionFillType(s, *p_->fillType) : setParagraphFillType(s, *p_->fillType);
        break;
      case Field::Color:
        block ? setSelectionFillColor(s, *p_->fillColor) : setParagraphFillColor(s, *p_->fillColor);
        break;
      case Field::Prefs: block ? setSelectionFillTexture(s, prefs) : setParagraphFillTexture(s, prefs); break;
      case Field::Mapping:
        block ? setSelectionFillMapping(s, *p_->fillMapping) : setParagraphFillMapping(s, *p_->fillMapping);
        break;
      case Field::Scale:
        block ? setSelectionFillScale(s, *p_->fillScale) : setParagraphFillScale(s, *p_->fillScale);
        break;
    }
    redrawBox(currentDocument, currentBox, currentBox->cursor,
              field == Field::Type ? kRedrawAfterType : kRedrawAfterValue);
  } else {
    applyBoxBackground(currentDocument, currentBox, nullptr, BOX_BACKGROUND_REDRAW);
  }
  documentModified = 1;
}

void FillEditorLoop::run() {
  GuiMessage m{};
  while (!quitRequested) {
    const int32_t n = receiveGuiMessage(&m);
    if (n <= 0) {
      // The toolkit's queue is gone: nothing more will arrive, as after a close.
      quitRequested = 1;
      return;
    }
    if (n != GUI_MESSAGE_SIZE) continue;
    if (m.type == GUI_MSG_CLIPBOARD_CHANGED) {
      clearCharClipboard();
      systemClipboardNewer = 1;
    } else if (m.type == GUI_MSG_WINDOW_CLOSED) {
      quitRequested = 1;
      return;
    } else if (m.type == GUI_MSG_QUIT) {
      return;
    } else if (m.type == GUI_MSG_BUTTON) {
      if (m.u.button.code == 2) return;
    } else if (m.type == GUI_MSG_GADGET) {
      if (!gadget(m)) return;
    }
  }
}

// False when the editor is to end.
bool FillEditorLoop::gadget(const GuiMessage& m) {
  const uint32_t id = m.u.gadget.id;
  if (id == p_->closeButton) return false;
  if (id == p_->colorPageButton || id == p_->texturePageButton) return pageButtons(id);
  if (*p_->fillType == FILL_COLOR) return colorPage(m);
  texturePage(m);
  return true;
}

bool FillEditorLoop::pageButtons(uint32_t id) {
  const uint32_t wanted = id == p_->colorPageButton ? FILL_COLOR : FILL_LIBRARY_TEXTURE;
  if (*p_->fillType == wanted) return true;
  vgBusyPointer();
  switchFillEditorPage(p_);
  apply(Field::Type);
  vgStandardPointer();
  return true;
}

void FillEditorLoop::rebuildColor() {
  p_->color = uint32_t(p_->lumaY) << 24 | uint32_t(uint8_t(p_->chromaU + 128)) << 16 |
              uint32_t(uint8_t(p_->chromaV + 128)) << 8 | p_->alpha;
}

void FillEditorLoop::showColor() {
  vgChangeElement(p_->areaPanel[0], p_->colorButton, 5, p_->color, 1);
  drawColorPreview(p_);
  followDefault();
}

void FillEditorLoop::followDefault() {
  if (p_->activeDefault < 1 || p_->activeDefault > 5) return;
  const uint32_t n = p_->activeDefault - 1;
  p_->defaultColors[n] = p_->color;
  vgChangeElement(p_->areaPanel[0], p_->defaultButtons[n], 5, p_->color, 1);
}

bool FillEditorLoop::colorPage(const GuiMessage& m) {
  const uint32_t id = m.u.gadget.id;
  const uint16_t sub = m.u.gadget.subCode;
  const uint32_t value = uint32_t(m.u.gadget.value);
  const bool moving = sub == 2 || sub == 4;
  bool busy = true;
  if (id == p_->hueSlider || id == p_->colorField || id == p_->alphaSlider) {
    if (!moving) return true;
    busy = false;
    if (id == p_->hueSlider) {
      p_->hue = uint16_t(359 - int(value >> 16));
      drawColorField(p_->areaPanel[1], p_->colorField, p_->hue);
    } else if (id == p_->colorField) {
      p_->saturation = uint8_t(value >> 16);
      p_->lumaY = uint8_t(251 - int(value & 0xFF));
    }
    if (id == p_->alphaSlider) {
      p_->alpha = alphaFromPercent(int32_t(value));
    } else {
      chromaFromSaturation(int8_t(p_->saturation), p_->hue, &p_->chromaU, &p_->chromaV);
    }
    rebuildColor();
    showColor();
  } else if (id == p_->colorButton) {
    p_->activeDefault = 0;
    takeColor(p_->color, false);
  } else if (const int n = defaultButtonIndex(id); n >= 0) {
    p_->activeDefault = uint32_t(n + 1);
    takeColor(p_->defaultColors[n], false);
  } else if (id == p_->pickButton) {
    const uint32_t c = pickColorFromPicture();
    if (c == 0) return true;
    takeColor(c, true);
    followDefault();
  } else if (id == p_->rgbButton) {
    uint32_t c = p_->color;
    if (vreqRGBRequest(&c) == -1) return true;
    takeColor(c, true);
    followDefault();
  } else if (id == p_->archiveButton) {
    return archive();
  } else {
    return true;
  }
  if (busy) vgBusyPointer();
  *p_->fillColor = p_->color;
  apply(Field::Color);
  if (busy) vgStandardPointer();
  return true;
}

// The colour archives: false when a file could not be read, written or
// deleted, which ends the editor.
bool FillEditorLoop::archive() {
  const char* root = std::getenv("QNHOME");
  const std::string folder = std::string(root ? root : "") + "/velmorande/save/colors/";
  ArchivesRequestDescriptor choice{editorString(4073), 0};
  if (vreqArchivesRequest(&choice) != 0) return true;
  struct Action {
    uint32_t answer, title, mode;
    uint16_t nameMax;
    int line;
  };
  static constexpr Action kActions[] = {
      {VREQ_ARCHIVE_LOAD, 4079, FILEREQ_LOAD, 300, 5982},
      {VREQ_ARCHIVE_SAVE, 4080, FILEREQ_SAVE, 31, 6133},
      {VREQ_ARCHIVE_DELETE, 4081, FILEREQ_DELETE, 300, 6155},
  };
  const Action* action = nullptr;
  for (const Action& a : kActions)
    if (a.answer == choice.result) action = &a;
  if (!action) return true;
  char path[301] = {};
  XCHAR name[301] = {};
  FileRequestDescriptor file{};
  file.title = editorString(action->title);
  file.directory = folder.c_str();
  file.mode = action->mode;
  file.path = path;
  file.pathMax = 300;
  file.displayName = name;
  file.displayNameMax = action->nameMax;
  if (vreqFileRequest(&file) != 0 || file.result != 1) return true;
  int32_t result = 0;
  if (action->mode == FILEREQ_LOAD) {
    uint32_t c = p_->color;
    result = loadColorFile(path, &c);
    if (result == 0) {
      takeColor(c, false);
      followDefault();
      vgBusyPointer();
      *p_->fillColor = p_->color;
      apply(Field::Color);
      vgStandardPointer();
    }
  } else if (action->mode == FILEREQ_SAVE) {
    result = saveColorFile(path, p_->color, p_->alpha);
  } else {
    result = deleteColorFile(path);
  }
  if (result != 0) {
    loggerMessage(4, action->line, kSource, TITLE_MODULE, " ");
    return false;
  }
  return true;
}

void FillEditorLoop::applyPrefs(bool gridChoice) {
  if (p_->surfaceId == SURFACE_BOX_BACKGROUND) {
    *p_->carriedX = 0;
    *p_->carriedY = 0;
  } else if (p_->surfaceId == SURFACE_BOX_MASK) {
    uintptr_t corner = 0;
    vgGetElementInfo(p_->areaPanel[1], p_->textureGrid, 0x3F, &corner);
    if (gridChoice) {
      const VgHandle a3 = p_->areaPanel[2];
      if (corner == 1) {
        // A corner piece is drawn into the four corners, which the renderer
        // does for the centred mapping of a box mask.
        *p_->fillMapping = MAPPING_CENTER;
        vgChangeElement(a3, p_->mappingPopup, 27, MAPPING_CENTER, 1);
        vgDisableElement(a3, p_->mappingPopup);
        vgEnableElement(a3, p_->scaleSlider);
      } else {
        vgEnableElement(a3, p_->mappingPopup);
        if (*p_->fillMapping >= MAPPING_CENTER)
          vgEnableElement(a3, p_->scaleSlider);
        else
          vgDisableElement(a3, p_->scaleSlider);
      }
    }
    txSetAlpha(p_->fillPrefs, 0);
  }
  apply(Field::Prefs);
}

void FillEditorLoop::takeTexture() {
  TxRequest* r = p_->textureRequest;
  txSetListPos(r, 4, txGetListPos(r, 4, 0), 0);
  txGetPrefs(r, p_->fillPrefs, TX_PREFS_SIZE);
  refreshTextureAlphaSlider(p_);
  drawTexturePreview(p_);
  applyPrefs(false);
}

void FillEditorLoop::texturePage(const GuiMessage& m) {
  const uint32_t id = m.u.gadget.id;
  const int32_t value = m.u.gadget.value;
  TxRequest* r = p_->textureRequest;
  if (!r) return;
  const VgHandle a3 = p_->areaPanel[2];
  if (id == p_->positionButton && p_->positionButton) {
    closeFillEditorPanel(p_);
    dragBoxBackgroundTexture(m.state == 0x80 ? 1 : 0);
    reopen();
    documentModified = 1;
    return;
  }
  vgBusyPointer();
  if (id == p_->list1Popup || id == p_->list2Popup || id == p_->list3Popup) {
    const int32_t list = id == p_->list1Popup ? 1 : id == p_->list2Popup ? 2 : 3;
    txSetListPos(r, list, value, 0);
    if (list < 2) refillTextureList2Popup(p_);
    if (list < 3) refillTextureList3Popup(p_);
    refillTextureGrid(p_);
    drawTextureListIcons(p_);
    takeTexture();
  } else if (id == p_->libraryButton) {
    txSetPrefs(r, p_->fillPrefs);
    if (txRequest(r, 0) == 0 && txGetStatus(r) == 1) {
      refillTextureList1Popup(p_);
      refillTextureList2Popup(p_);
      refillTextureList3Popup(p_);
      refillTextureGrid(p_);
      drawTextureListIcons(p_);
      takeTexture();
    }
  } else if (id == p_->textureGrid) {
    txSetListPos(r, 4, value, 0);
    txGetPrefs(r, p_->fillPrefs, TX_PREFS_SIZE);
    refreshTextureAlphaSlider(p_);
    drawTexturePreview(p_);
    applyPrefs(true);
  } else if (id == p_->textureAlphaSlider && p_->textureAlphaSlider) {
    txSetAlphaValue(r, value, 0);
    txGetPrefs(r, p_->fillPrefs, TX_PREFS_SIZE);
    drawTexturePreview(p_);
    if (p_->surfaceId == SURFACE_BOX_BACKGROUND)
      apply(Field::Prefs);
    else
      applyPrefs(false);
  } else if (id == p_->mappingPopup) {
    const uint32_t v = uint32_t(value);
    if (p_->surfaceId != SURFACE_MASK) {
      if (v >= MAPPING_CENTER)
        vgEnableElement(a3, p_->scaleSlider);
      else
        vgDisableElement(a3, p_->scaleSlider);
    }
    *p_->fillMapping = v;
    if (p_->surfaceId == SURFACE_BOX_BACKGROUND) {
      if (v == MAPPING_STRETCH)
        vgDisableElement(a3, p_->positionButton);
      else
        vgEnableElement(a3, p_->positionButton);
      *p_->carriedX = 0;
      *p_->carriedY = 0;
    }
    apply(Field::Mapping);
  } else if (id == p_->scaleSlider) {
    *p_->fillScale = value;
    if (p_->surfaceId == SURFACE_BOX_BACKGROUND) {
      *p_->carriedX = 0;
      *p_->carriedY = 0;
    }
    apply(Field::Scale);
  }
  vgStandardPointer();
}

constexpr int kLineNoBox = 4404;
constexpr int kLineNoRecord = 4411;
constexpr int kLineNoPanel = 7023;

}  // namespace

void runFillEditor(VgHandle parentPanel, uint32_t surfaceId, uint32_t* fillType, uint32_t* color, void* prefs,
                   uint32_t* mapping, int32_t* scale, int32_t* wordX, int32_t* wordY) {
  if (!currentBox) {
    loggerMessage(3, kLineNoBox, kSource, TITLE_MODULE, " ");
    return;
  }
  auto* panel = new (std::nothrow) FillEditorPanel;
  if (!panel) {
    loggerMessage(3, kLineNoRecord, kSource, TITLE_MODULE, " ");
    return;
  }
  panel->placement = panelPlacement;
  panel->surfaceId = surfaceId;
  if (openFillEditorPanel(panel, parentPanel, fillType, color, prefs, mapping, scale, wordX, wordY) != 1) {
    loggerMessage(3, kLineNoPanel, kSource, TITLE_MODULE, " ");
    closeFillEditorPanel(panel);
    delete panel;
    return;
  }
  FillEditorLoop(panel, parentPanel).run();
  closeFillEditorPanel(panel);
  delete panel;
}
