// The box background and box shadow panels and their modal loops.
#include "fillpanels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "../engine/boxops/boxops.h"
#include "../engine/glyph/glyph.h"
#include "../engine/layout/redraw.h"
#include "../engine/picture/boxbackground.h"
#include "../engine/picture/picture.h"
#include "../engine/picture/surfacefill.h"
#include "editorutil.h"
#include "editsession.h"
#include "guiinput.h"
#include "guientries.h"
#include "logger.h"
#include "messagerequester.h"
#include "panelkit.h"

namespace {

constexpr const char* kSource = "src\\fillpanels";

// Text ids of the fill-panel conventions.
constexpr uint32_t kMappingTexts[4] = {2321, 2322, 2323, 2324};
constexpr uint32_t kScaleLabel = 2325;
constexpr uint32_t kScaleValue = 2326;
constexpr uint32_t kColourHelp = 2300, kLibraryHelp = 2301, kFileHelp = 2302, kSwatchHelp = 2303;
constexpr uint32_t kFlipHelp = 2100, kCollapseHelp = 2101;
constexpr uint32_t kFlipImage = 0x14, kCollapseImage = 0x2B;
constexpr uint32_t kColourImage = 200, kLibraryImage = 201, kFileImage = 202;
constexpr uint32_t kDirectionImages[SHADOW_DIRECTIONS] = {0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
constexpr uint16_t kRadioGroup = 1;
// Redraw of the box when a panel ends: cursor and frame.
constexpr uint32_t kRedrawCursorFrame = REDRAW_CURSOR | REDRAW_FRAME;
constexpr uint16_t kDragEnd = 3, kDragAbandoned = 4;

// Everything that differs between the two panels when they are built.
struct FillPanelSpec {
  int width;  // expanded
  uint32_t title, cancelText, okText;
  int32_t scaleMin;
  const SurfaceFill* fill;
  GuiImage* swatch;  // 0: no swatch button
  int extraWidth;    // the shadow's own column at the right of the fill group
};

struct Geometry {
  int expandedHeight;
  int x, y, w, h;
};

Geometry fillGeometry(const FillPanel& panel, int expandedWidth) {
  const PanelMeasures u = panelMeasures();
  const VisibleRect v = visibleRect();
  Geometry g{};
  g.expandedHeight = 2 * (u.U(4) + 2 * (u.F + u.U(6) + u.A + 6));
  g.x = v.x0 + (v.width() - expandedWidth) / 2;
  g.y = panelTop(panel.view.head.placement, g.expandedHeight);
  g.w = expandedWidth;
  g.h = g.expandedHeight;
  if (panel.view.head.collapsed) {
    g.w = u.G + 2 * (2 * u.U(6) + 4);
    g.h = u.U(4) + 2 * (u.A + 8 + u.F + 2 * u.U(6));
    g.y += g.expandedHeight - g.h;
  }
  return g;
}

// The two header buttons, at the left edge of the panel.
bool addHeader(FillPanel& p, GadgetExtension* ext, int x) {
  const PanelMeasures u = panelMeasures();
  const VgHandle panel = p.view.panel;
  const int m = u.U(6);
  p.flipGadget = vgAddImageButton(panel, x, m, u.G, u.row, toolkitImage(kFlipImage), 0, ext);
  p.collapseGadget = vgAddImageButton(panel, x, m + u.row + u.U(4), u.G, u.row, toolkitImage(kCollapseImage), 0, ext);
  if (!p.flipGadget || !p.collapseGadget) return false;
  setShortcut(panel, p.flipGadget, u'y');
  setHelp(panel, p.flipGadget, kFlipHelp);
  setShortcut(panel, p.collapseGadget, u'x');
  setHelp(panel, p.collapseGadget, kCollapseHelp);
  return true;
}

// Builds the panel at its placement; the expanded form gets every gadget of
// the conventions. false when a toolkit call failed; what was made stays for
// the close. The extras column's left edge goes to *extraX (fill group
// coordinates).
bool createFillPanel(FillPanel& p, VgHandle parent, const FillPanelSpec& spec, int* extraX) {
  const PanelMeasures u = panelMeasures();
  const Geometry g = fillGeometry(p, spec.width);
  if (!p.view.head.collapsed && spec.width > visibleRect().width())
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  p.view.head.x = int16_t(g.x);
  p.view.head.y = int16_t(g.y);
  p.view.head.width = int16_t(g.w);
  p.view.head.height = int16_t(g.h);
  p.view.panel = vgCreatePanel(parent, g.x, g.y, g.w, g.h, 0x100, 0x900, 0);
  if (!p.view.panel) return false;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return false;
  std::memset(ext, 0, sizeof *ext);
  const int m = u.U(6), gap = u.U(4), u2 = u.U(2);
  bool ok = true;
  if (p.view.head.collapsed) {
    ok = addHeader(p, ext, (g.w - u.G) / 2);
    vgFreeGadExt(ext);
    return ok;
  }
  ok = addHeader(p, ext, m);
  const int groupX = m + u.G + m;
  const int groupY = m + u.row + gap;
  const int groupH = g.h - groupY - m;
  const int buttonsW = 2 * u.G + 2 * u2;
  const int fillW = g.w - groupX - m - buttonsW - m;
  p.view.frames[FILL_TITLE_GROUP] = vgCreatePanel(p.view.panel, groupX, m, g.w - groupX - m, u.row, 0, 0, 0);
  p.view.frames[FILL_FILL_GROUP] = vgCreatePanel(p.view.panel, groupX, groupY, fillW, groupH, 0, 0, 0);
  p.view.frames[FILL_BUTTON_GROUP] = vgCreatePanel(p.view.panel, g.w - m - buttonsW, groupY, buttonsW, groupH, 0, 0, 0);
  ok = ok && p.view.frames[FILL_TITLE_GROUP] && p.view.frames[FILL_FILL_GROUP] && p.view.frames[FILL_BUTTON_GROUP];
  if (ok)
    ok = vgAddTextGadget(p.view.frames[FILL_TITLE_GROUP], 0, 0, g.w - groupX - m, u.row, editorText(spec.title),
                         0x10000, nullptr);

  // Fill type: three radio image buttons.
  const int typeH = 2 * u.row + gap;
  const uint32_t images[3] = {kColourImage, kLibraryImage, kFileImage};
  const uint32_t helps[3] = {kColourHelp, kLibraryHelp, kFileHelp};
  const uint16_t keys[3] = {u'c', u'p', u't'};
  VgHandle* types[3] = {&p.colourGadget, &p.libraryGadget, &p.fileGadget};
  ext->group = kRadioGroup;
  for (int i = 0; ok && i < 3; ++i) {
    // The refresh marks the button of the fill's type.
    *types[i] = vgAddImageButton(p.view.frames[FILL_FILL_GROUP], u2 + i * (u.G + u2), u2, u.G, typeH,
                                 editorImage(images[i]), BUTTON_RADIO, ext);
    ok = *types[i] != 0;
    setShortcut(p.view.frames[FILL_FILL_GROUP], *types[i], keys[i]);
    setHelp(p.view.frames[FILL_FILL_GROUP], *types[i], helps[i]);
  }
  ext->group = 0;

  // Mapping and scale, then the swatch and the extras column.
  const int S = swatchSide();
  const int columnX = u2 + 3 * (u.G + u2) + m;
  const int extrasW = spec.extraWidth ? spec.extraWidth + m : 0;
  const int columnW = std::max(u.G, fillW - columnX - m - S - extrasW - u2);
  if (ok) {
    p.mappingGadget = addTextPopup(p.view.frames[FILL_FILL_GROUP], columnX, u2, columnW, u.row, 0x101, kMappingTexts, 4,
                                   long(std::min<uint32_t>(spec.fill->mapping, 3)), nullptr);
    ok = p.mappingGadget != 0;
    setShortcut(p.view.frames[FILL_FILL_GROUP], p.mappingGadget, u'a');
  }
  if (ok) {
    ext->label = editorText(kScaleLabel);
    ext->labelWidth = uint16_t(labelColumn(kScaleLabel));
    if (const auto format = guiEntryPoints().formatTextureScalePercent) ext->valueText = format;
    p.scaleGadget = vgAddSlider(p.view.frames[FILL_FILL_GROUP], columnX + ext->labelWidth, u2 + u.row + gap,
                                columnW - ext->labelWidth, u.row, spec.scaleMin, TEXTURE_SCALE_MAX,
                                spec.fill->textureScale, ext->label, editorText(kScaleValue), SLIDER_FLAGS, ext);
    std::memset(ext, 0, sizeof *ext);
    ok = p.scaleGadget != 0;
    setShortcut(p.view.frames[FILL_FILL_GROUP], p.scaleGadget, u'w');
  }
  const int swatchX = columnX + columnW + m;
  if (ok && spec.swatch) {
    p.swatchGadget = vgAddStampButton(p.view.frames[FILL_FILL_GROUP], swatchX, u2, S, S, spec.swatch, 0, 0, nullptr);
    ok = p.swatchGadget != 0;
    setShortcut(p.view.frames[FILL_FILL_GROUP], p.swatchGadget, u's');
    setHelp(p.view.frames[FILL_FILL_GROUP], p.swatchGadget, kSwatchHelp);
  }
  if (extraX) *extraX = swatchX + S + m;

  // Cancel above OK.
  if (ok) {
    const int w = buttonsW - 2 * u2;
    p.cancelGadget =
        vgAddTextButton(p.view.frames[FILL_BUTTON_GROUP], u2, u2, w, u.row, editorText(spec.cancelText), 0, nullptr);
    p.okGadget = vgAddTextButton(p.view.frames[FILL_BUTTON_GROUP], u2, u2 + u.row + gap, w, u.row,
                                 editorText(spec.okText), 0, nullptr);
    ok = p.cancelGadget && p.okGadget;
    setShortcut(p.view.frames[FILL_BUTTON_GROUP], p.cancelGadget, VG_KEY_ESCAPE);
    setShortcut(p.view.frames[FILL_BUTTON_GROUP], p.okGadget, VG_KEY_RETURN);
  }
  vgFreeGadExt(ext);
  return ok;
}

void registerRegion(FillPanel& p) {
  const int16_t rect[4] = {p.view.head.x, p.view.head.y, p.view.head.width, p.view.head.height};
  p.view.head.region = registerPanelRegion(rect);
}

// The gadget states every fill panel shows for its fill.
void refreshFillGadgets(FillPanel& p, const SurfaceFill& fill) {
  const bool colour = fill.fillType == FILL_COLOR;
  setEnabled(p.view.frames[FILL_FILL_GROUP], p.mappingGadget, !colour);
  setEnabled(p.view.frames[FILL_FILL_GROUP], p.scaleGadget, !colour && fill.mapping >= MAPPING_CENTER);
  const VgHandle active = colour                                  ? p.colourGadget
                          : fill.fillType == FILL_LIBRARY_TEXTURE ? p.libraryGadget
                                                                  : p.fileGadget;
  for (VgHandle g : {p.colourGadget, p.libraryGadget, p.fileGadget}) {
    if (!g) continue;
    if (g == active)
      vgActivateElement(p.view.frames[FILL_FILL_GROUP], g);
    else
      vgInactivateElement(p.view.frames[FILL_FILL_GROUP], g);
  }
}

void showSwatch(FillPanel& p) {
  if (p.swatchGadget && p.view.swatchImage)
    vgChangeElement(p.view.frames[FILL_FILL_GROUP], p.swatchGadget, ATTR_IMAGE,
                    reinterpret_cast<uintptr_t>(p.view.swatchImage), 0);
}

// The swatch replaces the panel's previous one when it could be made.
GuiImage* replaceSwatch(FillPanel& p, GuiImage* made) {
  if (!made) return p.view.swatchImage;
  if (p.view.swatchImage && p.view.swatchImage != made) vgFreeImage(p.view.swatchImage);
  return made;
}

template <typename Panel>
Panel* newPanel() {
  Panel* p = new (std::nothrow) Panel{};
  if (p) p->view.head.placement = panelPlacement;
  return p;
}

bool isRightPress(const GuiMessage& m) { return m.type == GUI_MSG_BUTTON && m.u.button.code == 2; }

}  // namespace

void flipAttributePanelPlacement(uint32_t* placement) {
  const PanelMeasures u = panelMeasures();
  flipPlacement(placement, 2 * u.U(4) + 4 * (u.F + u.A + u.U(6)) + 24, true);
}

// ---- Box background panel ----

namespace {

constexpr uint32_t kBackgroundTitle = 2000, kBackgroundCancel = 2050, kBackgroundOk = 2051;

int backgroundWidth() {
  const PanelMeasures u = panelMeasures();
  return 8 * u.G + 6 * u.U(2) + 8 * u.U(6) + 2 * u.U(4) + 2 * u.U(20) + 3 * u.F + 3 * u.A + 28;
}

}  // namespace

GuiImage* makeBoxBackgroundSwatch(BoxBackgroundPanel* panel, TitleBox* box) {
  if (!panel) return nullptr;
  if (!box) return panel->view.swatchImage;
  const SurfaceFill& fill = box->background;
  OpImage* colour = nullptr;
  const OpImage* source = box->backgroundTexture;
  if (fill.fillType == FILL_COLOR) {
    colour = opAllocImage(4, 4, OP_IMAGE_YUVA, 0);
    if (colour) std::fill_n(reinterpret_cast<uint32_t*>(colour->data), 16, fill.color);
    source = colour;
  }
  const int32_t S = swatchSide();
  OpImage* mapped = source ? opAllocImage(S + (S & 1), S + (S & 1), OP_IMAGE_YUVA, 0) : nullptr;
  // A colour covers the swatch whatever mapping the fill remembers.
  const uint32_t mapping = fill.fillType == FILL_COLOR ? MAPPING_COVER : fill.mapping;
  GuiImage* made = nullptr;
  if (mapped && fillImageFromTexture(source, mapped, mapping)) {
    // Already of the swatch's size: put over the checkerboard as it is.
    SurfaceFill asIs{};
    asIs.fillType = FILL_COLOR;
    made = makeFillSwatchImage(mapped, &asIs);
  }
  if (mapped) opFreeImage(mapped);
  if (colour) opFreeImage(colour);
  return replaceSwatch(*panel, made);
}

void refreshBoxBackgroundPanel(BoxBackgroundPanel* panel, TitleBox* box) {
  if (!panel || !box || panel->view.head.collapsed) return;
  refreshFillGadgets(*panel, box->background);
  panel->view.swatchImage = makeBoxBackgroundSwatch(panel, box);
  showSwatch(*panel);
}

uint32_t createBoxBackgroundPanel(BoxBackgroundPanel* panel, VgHandle parent, TitleBox* box) {
  if (!panel || !box) return 0;
  if (!panel->view.head.collapsed) panel->view.swatchImage = makeBoxBackgroundSwatch(panel, box);
  FillPanelSpec spec{backgroundWidth(),    kBackgroundTitle, kBackgroundCancel,       kBackgroundOk,
                     BACKGROUND_SCALE_MIN, &box->background, panel->view.swatchImage, 0};
  if (!createFillPanel(*panel, parent, spec, nullptr)) return 0;
  refreshBoxBackgroundPanel(panel, box);
  registerRegion(*panel);
  return 1;
}

uint32_t runBoxBackgroundPanel(VgHandle parent, TitlePage* page) {
  TitleBox* current = currentBox;
  if (!current) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  if (liteMode) {
    current->background.fillType = FILL_LIBRARY_TEXTURE;
    const int32_t r = applyBoxBackground(currentDocument, current, page, BOX_BACKGROUND_EDIT | BOX_BACKGROUND_REDRAW);
    vgBusyPointer();
    redrawPageForBox(currentDocument, nullptr, current, 0);
    vgStandardPointer();
    return r == 1 ? 1 : 0;
  }

  // Every edited box with the fill Cancel gives back to it.
  std::vector<std::pair<TitleBox*, SurfaceFill>> saved;
  try {
    if (page) {
      for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n)) {
        TitleBox* box = reinterpret_cast<TitleBox*>(n);
        saved.emplace_back(box, box->background);
      }
    } else {
      saved.emplace_back(current, current->background);
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  BoxBackgroundPanel* panel = newPanel<BoxBackgroundPanel>();
  if (!panel) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }

  uint32_t changed = 0;
  bool cancelled = false;
  TitleBox* edited = current;
  bool run = true;
  if (page) {
    vgBusyPointer();
    for (auto& [box, fill] : saved) box->background = current->background;
    TitleBox* last = reinterpret_cast<TitleBox*>(getLastNode(&page->boxes));
    if (!redrawPageForBox(currentDocument, nullptr, last, 0)) {
      vgStandardPointer();
      cancelled = true;
      run = false;
    } else {
      applyBoxBackground(currentDocument, last, page, BOX_BACKGROUND_REDRAW);
      vgStandardPointer();
      edited = reinterpret_cast<TitleBox*>(getFirstNode(&page->boxes));
    }
  } else if (!redrawPageForBox(currentDocument, nullptr, current, 0)) {
    delete panel;
    return 0;
  }
  if (run && createBoxBackgroundPanel(panel, parent, edited) != 1) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    run = false;
  }

  // A field of the edited fill changes: in every box of the page, or in the
  // edited box, and is shown at once.
  auto setField = [&](auto&& assign) {
    if (page) {
      vgBusyPointer();
      for (auto& [box, fill] : saved) assign(box->background);
      vgStandardPointer();
    } else {
      assign(edited->background);
    }
    applyBoxBackground(currentDocument, edited, page, BOX_BACKGROUND_REDRAW);
    changed = 1;
    refreshBoxBackgroundPanel(panel, edited);
  };
  auto rebuild = [&]() { createBoxBackgroundPanel(panel, parent, edited); };

  GuiMessage m{};
  while (run && nextPanelMessage(m, kSource)) {
    if (isRightPress(m)) {
      if (!panel->view.head.collapsed) {
        cancelled = true;
        break;
      }
      closePanel(&panel->view);
      panel->view.head.collapsed = 0;
      rebuild();
      continue;
    }
    if (m.type != GUI_MSG_GADGET) continue;
    const VgHandle id = m.u.gadget.id;
    const int32_t value = m.u.gadget.value;
    if (id == panel->flipGadget) {
      closePanel(&panel->view);
      flipAttributePanelPlacement(&panel->view.head.placement);
      rebuild();
    } else if (id == panel->collapseGadget) {
      closePanel(&panel->view);
      panel->view.head.collapsed = panel->view.head.collapsed ? 0 : 1;
      rebuild();
    } else if (id == panel->cancelGadget) {
      cancelled = true;
      break;
    } else if (id == panel->okGadget) {
      break;
    } else if (id == panel->mappingGadget) {
      setField([&](SurfaceFill& f) { f.mapping = uint32_t(value); });
    } else if (id == panel->scaleGadget) {
      // A page of boxes is rendered again only when the drag ends.
      if (page && m.u.gadget.subCode != kDragEnd && m.u.gadget.subCode != kDragAbandoned) continue;
      setField([&](SurfaceFill& f) { f.textureScale = value; });
    } else if (id == panel->colourGadget || id == panel->libraryGadget || id == panel->fileGadget) {
      const uint32_t type = id == panel->colourGadget    ? FILL_COLOR
                            : id == panel->libraryGadget ? FILL_LIBRARY_TEXTURE
                                                         : FILL_TEXTURE_FILE;
      setField([&](SurfaceFill& f) { f.fillType = type; });
    } else if (id == panel->swatchGadget) {
      // The texture browser needs the screen.
      const bool browser = edited->background.fillType == FILL_TEXTURE_FILE;
      if (browser) closePanel(&panel->view);
      if (applyBoxBackground(currentDocument, edited, page, BOX_BACKGROUND_EDIT | BOX_BACKGROUND_REDRAW) == 1)
        changed = 1;
      if (browser) rebuild();
      refreshBoxBackgroundPanel(panel, edited);
    }
  }

  if (cancelled) {
    vgBusyPointer();
    for (auto& [box, fill] : saved) {
      box->background = fill;
      applyBoxBackground(currentDocument, box, nullptr, BOX_BACKGROUND_REDRAW);
    }
    vgStandardPointer();
    changed = 0;
  }
  closePanel(&panel->view);
  delete panel;
  if (!page) {
    redrawPageForBox(currentDocument, nullptr, currentBox, kRedrawCursorFrame);
  } else {
    vgBusyPointer();
    for (auto& [box, fill] : saved) redrawPageForBox(currentDocument, nullptr, box, 0);
    vgStandardPointer();
  }
  return changed;
}

// ---- Box shadow panel ----

namespace {

constexpr uint32_t kShadowTitle = 1300, kShadowCancel = 1350, kShadowOk = 1351;
constexpr uint32_t kDistanceLabel = 1301, kDistanceColumn = 1302, kDistanceValue = 1303;
constexpr uint32_t kDirectionLabel = 1304;
constexpr uint32_t kBlurLabel = 1305, kBlurColumn = 1306, kBlurValue = 1307;

int shadowWidth() {
  const PanelMeasures u = panelMeasures();
  return 14 * u.G + 13 * u.U(2) + 8 * u.U(6) + 2 * u.U(4) + 2 * u.U(20) + 3 * u.F + 3 * u.A + 28;
}

bool addShadowGadgets(BoxShadowPanel& p, const TitleBox& box, int x) {
  const PanelMeasures u = panelMeasures();
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return false;
  const int w = 6 * u.G + 7 * u.U(2) - u.U(6);
  const int u2 = u.U(2), step = u.row + u.U(4);
  auto slider = [&](int y, long value, long max, uint32_t label, uint32_t column, uint32_t format) {
    std::memset(ext, 0, sizeof *ext);
    ext->label = editorText(label);
    ext->labelWidth = uint16_t(labelColumn(column));
    return vgAddSlider(p.view.frames[FILL_FILL_GROUP], x + ext->labelWidth, y, w - ext->labelWidth, u.row, 0, max,
                       value, ext->label, editorText(format), SLIDER_FLAGS, ext);
  };
  p.distanceGadget =
      slider(u2, box.shadowDistance, SHADOW_DISTANCE_MAX, kDistanceLabel, kDistanceColumn, kDistanceValue);
  p.blurGadget = slider(u2 + step, box.shadowBlur, SHADOW_BLUR_MAX, kBlurLabel, kBlurColumn, kBlurValue);
  std::memset(ext, 0, sizeof *ext);
  ext->label = editorText(kDirectionLabel);
  ext->labelWidth = uint16_t(labelColumn(kDirectionLabel));
  const long selected = std::clamp<long>(box.shadowDirection - 1, 0, SHADOW_DIRECTIONS - 1);
  p.directionGadget = addImagePopup(p.view.frames[FILL_FILL_GROUP], x + ext->labelWidth, u2 + 2 * step,
                                    w - ext->labelWidth, u.row, kDirectionImages, SHADOW_DIRECTIONS, selected, ext);
  vgFreeGadExt(ext);
  setShortcut(p.view.frames[FILL_FILL_GROUP], p.distanceGadget, u'd');
  setShortcut(p.view.frames[FILL_FILL_GROUP], p.blurGadget, u'b');
  setShortcut(p.view.frames[FILL_FILL_GROUP], p.directionGadget, u'r');
  return p.distanceGadget && p.blurGadget && p.directionGadget;
}

}  // namespace

GuiImage* makeBoxShadowSwatch(BoxShadowPanel* panel, TitleBox* box) {
  if (!panel) return nullptr;
  OpImage* fillImage = box ? makeBoxShadowFillImage(currentDocument, box) : nullptr;
  if (!fillImage) return panel->view.swatchImage;
  GuiImage* made = makeFillSwatchImage(fillImage, &box->shadowFill);
  opFreeImage(fillImage);
  return replaceSwatch(*panel, made);
}

void updateBoxShadowSwatch(BoxShadowPanel* panel, TitleBox* box) {
  if (!panel) return;
  panel->view.swatchImage = makeBoxShadowSwatch(panel, box);
  showSwatch(*panel);
}

void refreshBoxShadowPanel(BoxShadowPanel* panel, TitleBox* box) {
  if (!panel || !box || panel->view.head.collapsed) return;
  refreshFillGadgets(*panel, box->shadowFill);
  updateBoxShadowSwatch(panel, box);
}

uint32_t createBoxShadowPanel(BoxShadowPanel* panel, VgHandle parent, TitleBox* box) {
  if (!panel || !box) return 0;
  if (!panel->view.head.collapsed) panel->view.swatchImage = makeBoxShadowSwatch(panel, box);
  const PanelMeasures u = panelMeasures();
  FillPanelSpec spec{shadowWidth(),    kShadowTitle,     kShadowCancel,           kShadowOk,
                     SHADOW_SCALE_MIN, &box->shadowFill, panel->view.swatchImage, 6 * u.G + 7 * u.U(2) - u.U(6)};
  int extraX = 0;
  if (!createFillPanel(*panel, parent, spec, &extraX)) return 0;
  if (!panel->view.head.collapsed && !addShadowGadgets(*panel, *box, extraX)) return 0;
  refreshBoxShadowPanel(panel, box);
  registerRegion(*panel);
  return 1;
}

uint32_t runBoxShadowPanel(VgHandle parent) {
  TitleBox* box = currentBox;
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  const SurfaceFill savedFill = box->shadowFill;
  const int32_t savedDistance = box->shadowDistance;
  const int32_t savedDirection = box->shadowDirection;
  const int32_t savedBlur = box->shadowBlur;
  BoxShadowPanel* panel = newPanel<BoxShadowPanel>();
  if (!panel) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  if (!redrawPageForBox(currentDocument, nullptr, box, 0)) {
    delete panel;
    return 0;
  }
  bool run = true;
  if (createBoxShadowPanel(panel, parent, box) != 1) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    run = false;
  }

  uint32_t changed = 0;
  auto fieldChanged = [&]() {
    applyBoxShadow(box, BOX_BACKGROUND_REDRAW);
    changed = 1;
    refreshBoxShadowPanel(panel, box);
  };
  GuiMessage m{};
  while (run && nextPanelMessage(m, kSource)) {
    bool cancel = false;
    if (isRightPress(m)) {
      if (!panel->view.head.collapsed) {
        cancel = true;
      } else {
        closePanel(&panel->view);
        panel->view.head.collapsed = 0;
        createBoxShadowPanel(panel, parent, box);
        continue;
      }
    }
    const VgHandle id = m.type == GUI_MSG_GADGET ? m.u.gadget.id : 0;
    const int32_t value = m.u.gadget.value;
    if (cancel || (id && id == panel->cancelGadget)) {
      box->shadowFill = savedFill;
      box->shadowDistance = savedDistance;
      box->shadowDirection = savedDirection;
      box->shadowBlur = savedBlur;
      applyBoxShadow(box, BOX_BACKGROUND_REDRAW);
      changed = 0;
      break;
    }
    if (!id) continue;
    if (id == panel->flipGadget) {
      closePanel(&panel->view);
      flipAttributePanelPlacement(&panel->view.head.placement);
      createBoxShadowPanel(panel, parent, box);
    } else if (id == panel->collapseGadget) {
      closePanel(&panel->view);
      panel->view.head.collapsed = panel->view.head.collapsed ? 0 : 1;
      createBoxShadowPanel(panel, parent, box);
    } else if (id == panel->okGadget) {
      break;
    } else if (id == panel->distanceGadget) {
      box->shadowDistance = value;
      fieldChanged();
    } else if (id == panel->blurGadget) {
      box->shadowBlur = value;
      fieldChanged();
    } else if (id == panel->directionGadget) {
      box->shadowDirection = value + 1;
      fieldChanged();
    } else if (id == panel->mappingGadget) {
      box->shadowFill.mapping = uint32_t(value);
      fieldChanged();
    } else if (id == panel->scaleGadget) {
      box->shadowFill.textureScale = value;
      fieldChanged();
    } else if (id == panel->colourGadget || id == panel->libraryGadget || id == panel->fileGadget) {
      box->shadowFill.fillType = id == panel->colourGadget    ? FILL_COLOR
                                 : id == panel->libraryGadget ? FILL_LIBRARY_TEXTURE
                                                              : FILL_TEXTURE_FILE;
      fieldChanged();
    } else if (id == panel->swatchGadget) {
      const bool browser = box->shadowFill.fillType == FILL_TEXTURE_FILE;
      if (browser) closePanel(&panel->view);
      if (applyBoxShadow(box, BOX_BACKGROUND_EDIT | BOX_BACKGROUND_REDRAW) == 1) changed = 1;
      if (browser) createBoxShadowPanel(panel, parent, box);
      refreshBoxShadowPanel(panel, box);
    }
  }
  closePanel(&panel->view);
  delete panel;
  redrawPageForBox(currentDocument, nullptr, currentBox, kRedrawCursorFrame);
  return changed;
}
