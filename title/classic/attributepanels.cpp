// The character editor's attribute panels and their loops, built from one
// table per panel: its texts, width, own sliders and popups (each bound to one
// field of the character), fill section and swatch.
#include "attributepanels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../engine/boxops/surfacerequest.h"
#include "../engine/picture/surfacefill.h"
#include "editorutil.h"
#include "editsession.h"
#include "fillpanels.h"
#include "guientries.h"
#include "logger.h"
#include "messagerequester.h"
#include "panelkit.h"

namespace {

// Builds and runs six panels, each editing one group of a character's look: face fill, border, 3D
// side, bevel, distortion or overlay. A Kind picks a row of kSpecs; from it createPanel lays out
// the frames, adds the gadgets and swatch and registers the panel's screen region. runLoop then
// turns gadget messages into writes to the TitleChar, applies the group to the preview box and
// refreshes the panel, while Cancel copies the group back from a snapshot. Collapsing or flipping
// closes the panel and creates it anew, so gadget handles hold only until the next close.
constexpr const char* kSource = "gui";

// The values index kSpecs, so their order must match its rows; KINDS stays last because it is the
// size of that table.
enum Kind { COLOUR, BORDER, SIDE, FACE, CONTOUR, OVERLAY, KINDS };

// n G + m U(2), the measure of the panel tables.
struct Span {
  int g, u2;
  // With G = 60 and U(2) = 6, the span {3, 2} gives 3 * 60 + 2 * 6 = 192 pixels.
  int of(const PanelMeasures& u) const { return g * u.G + u2 * u.U(2); }
};

enum class OwnKind { SLIDER, TEXT_POPUP, IMAGE_POPUP };

// A slider or popup of a panel and the field of the character it edits.
struct OwnGadget {
  OwnKind kind;
  // Counts from 1, while FrameScheme::rows counts from 0; addFullGadgets subtracts one.
  int row;  // 1..3
  Span x, w;
  int32_t minimum, maximum;  // sliders
  uint32_t sliderText;
  uint32_t label, labelWidthText;  // 0: none
  const uint32_t* entries;         // popups: text or toolkit image ids
  // Number of entries of a popup. The index of the chosen entry is itself the value stored in the
  // field, so reordering an entries array changes what a choice means.
  int count;
  uint16_t shortcut;
  // A pointer to member, so one piece of code reads the start value from the character and writes
  // the new one back, whichever field the gadget edits.
  int32_t TitleChar::*field;
  // True when a change of this field must also redo the swatch or the enabled state of other
  // gadgets; the preview box is updated either way.
  bool refresh;
};

struct PanelSpec {
  const char* module;  // the source named when the panel is too wide
  uint32_t title, cancelText, okText;
  Span wm;              // main frame width without margins and swatch
  bool twoRows;         // the face panel
  // Null for the face, contour and overlay panels. Code that applies this pointer to a character
  // must rule those kinds out first.
  SurfaceFill TitleChar::*fill;  // the fill section's fill, or none
  Span fillX;
  bool swatch;
  Span swatchX;
  const OwnGadget* own;
  // Must equal the length of the own array. addFullGadgets stores one handle per entry in
  // AttributePanel::ownGadgets at the same index, so that array has to be at least this long.
  int ownCount;
};

// In the order of the mapping values: the loop stores the popup index straight into
// SurfaceFill::mapping.
constexpr uint32_t kMappingTexts[4] = {2321, 2322, 2323, 2324};
constexpr uint32_t kScaleValue = 2326, kScaleLabelWidth = 2325;
constexpr uint32_t kFillImages[3] = {200, 201, 202};
constexpr uint32_t kFillHelps[3] = {2300, 2301, 2302};
constexpr uint16_t kFillKeys[3] = {u'c', u'p', u't'};
constexpr uint32_t kSwatchHelp = 2303;
constexpr uint32_t kFlipImage = 20, kCollapseImage = 43, kFlipHelp = 2100, kCollapseHelp = 2101;
constexpr uint32_t kDirectionImages[4] = {22, 24, 26, 28};
constexpr uint32_t kModeTexts[4] = {908, 909, 910, 911};
constexpr uint32_t kPointsTexts[2] = {913, 914};
constexpr uint32_t kOverlayKinds[3] = {1201, 1202, 1203};
constexpr uint32_t kFrameFlags = 0x40;

constexpr OwnGadget kBorderOwn[] = {
    {OwnKind::SLIDER, 1, {2, 1}, {3, 2}, 0, 10, 603, 601, 602, nullptr, 0, u'd', &TitleChar::borderWidth, true},
};
// Depth has refresh false although this panel shows a swatch: a new depth or direction goes to the
// preview box, and the swatch stays as it is.
constexpr OwnGadget kSideOwn[] = {
    {OwnKind::SLIDER, 1, {2, 1}, {3, 3}, 0, 20, 803, 801, 802, nullptr, 0, u'd', &TitleChar::depth3D, false},
    {OwnKind::IMAGE_POPUP, 2, {3, 2}, {2, 2}, 0, 0, 0, 807, 802, kDirectionImages, 4, u'r', &TitleChar::direction3D,
     false},
};
constexpr OwnGadget kFaceOwn[] = {
    {OwnKind::SLIDER, 1, {3, 2}, {4, 4}, 0, 100, 703, 701, 702, nullptr, 0, u'd', &TitleChar::bevelWidth, false},
};
constexpr OwnGadget kContourOwn[] = {
    {OwnKind::SLIDER, 1, {3, 2}, {3, 3}, 0, 10, 903, 901, 902, nullptr, 0, u'd', &TitleChar::distortionAmount, false},
    {OwnKind::SLIDER, 1, {8, 7}, {3, 3}, 0, 12, 906, 904, 905, nullptr, 0, u'p', &TitleChar::distortionSubdivision,
     false},
    {OwnKind::TEXT_POPUP, 2, {6, 5}, {5, 5}, 0, 0, 0, 907, 0, kModeTexts, 4, u'r', &TitleChar::distortionStyle, false},
    {OwnKind::TEXT_POPUP, 3, {6, 5}, {5, 5}, 0, 0, 0, 912, 0, kPointsTexts, 2, u'e', &TitleChar::distortionScope,
     false},
};
// The order matters beyond layout: refreshOverlayPanel addresses the size and spacing sliders as
// ownGadgets[1] and ownGadgets[2].
constexpr OwnGadget kOverlayOwn[] = {
    {OwnKind::TEXT_POPUP, 1, {0, 0}, {7, 6}, 0, 0, 0, 0, 0, kOverlayKinds, 3, u't', &TitleChar::overlayMode, true},
    {OwnKind::SLIDER, 2, {3, 2}, {4, 4}, 1, 100, 1216, 1214, 1215, nullptr, 0, u'd', &TitleChar::overlaySize, true},
    {OwnKind::SLIDER, 3, {3, 2}, {4, 4}, -50, 100, 1219, 1217, 1218, nullptr, 0, u'o', &TitleChar::maskSpacing, true},
};

// One row per Kind, in enum order. The spans fit together: on the border panel the fill section
// starts at {5, 5} and is 4G + 3U(2) wide, so it ends at {9, 8}, and the swatch follows one U(2)
// later at {9, 9}.
const PanelSpec kSpecs[KINDS] = {
    {"titleFontColorPanel", 200, 250, 251, {4, 4}, false, &TitleChar::face, {0, 0}, true, {4, 4}, nullptr, 0},
    {"titleFontBorderPanel", 600, 650, 651, {9, 9}, false, &TitleChar::border, {5, 5}, true, {9, 9}, kBorderOwn, 1},
    {"titleFont3DPanel", 800, 850, 851, {9, 9}, false, &TitleChar::side, {5, 5}, true, {9, 9}, kSideOwn, 2},
    {"titleFontFacePanel", 700, 750, 751, {7, 7}, true, nullptr, {0, 0}, false, {0, 0}, kFaceOwn, 1},
    {"titleFontContourPanel", 900, 950, 951, {11, 10}, false, nullptr, {0, 0}, false, {0, 0}, kContourOwn, 4},
    {"titleFontOverlayPanel", 1200, 1250, 1251, {7, 7}, false, nullptr, {0, 0}, true, {7, 7}, kOverlayOwn, 3},
};

// Repeats the height formula of createFrameScheme, because flipping needs the height while no
// panel is open. Both must change together.
int fullHeight(Kind kind) {
  const PanelMeasures u = panelMeasures();
  return kSpecs[kind].twoRows ? 3 * u.R + u.U(4) + 4 * u.U(6) + 20 : 4 * u.R + 2 * u.U(4) + 4 * u.U(6) + 24;
}

// The fill image of the panel's surface as a swatch; the previous swatch is
// freed when a new one was made.
GuiImage* makeFillSwatch(AttributePanel* panel, TitleChar* ch, Kind kind) {
  // The result is meant to be stored in view.swatchImage without a check: when nothing new can be
  // made, the present swatch comes back and stays owned by the panel. The kind must be one with a
  // fill, since the spec's fill pointer is applied below.
  if (!panel) return nullptr;
  if (!ch) return panel->view.swatchImage;
  OpImage* image = kind == COLOUR   ? makeFaceFillImage(currentDocument, ch)
                   : kind == BORDER ? makeBorderFillImage(currentDocument, ch)
                                    : makeSideFillImage(currentDocument, ch);
  GuiImage* made = image ? makeFillSwatchImage(image, &(ch->*kSpecs[kind].fill)) : nullptr;
  // The full-size fill image is only a source for the swatch and is released here whether or not
  // the swatch was made.
  if (image) opFreeImage(image);
  if (!made) return panel->view.swatchImage;
  if (panel->view.swatchImage && panel->view.swatchImage != made) vgFreeImage(panel->view.swatchImage);
  return made;
}

GuiImage* makeSwatch(AttributePanel* panel, TitleChar* ch, Kind kind) {
  if (kind == OVERLAY) return makeFontOverlaySwatch(ch);
  return makeFillSwatch(panel, ch, kind);
}

void putSwatch(AttributePanel* panel) {
  // Either may be missing: a panel whose swatch could not be made at creation has no swatch
  // gadget, and later updates then leave the screen alone.
  if (panel->swatchGadget && panel->view.swatchImage)
    vgChangeElement(panel->view.frames[1], panel->swatchGadget, ATTR_IMAGE,
                    reinterpret_cast<uintptr_t>(panel->view.swatchImage), 1);
}

void updateFillSwatch(AttributePanel* panel, TitleChar* ch, Kind kind) {
  if (!panel) return;
  panel->view.swatchImage = makeFillSwatch(panel, ch, kind);
  putSwatch(panel);
}

void refreshFillPanel(AttributePanel* panel, TitleChar* ch, Kind kind) {
  // A collapsed panel has just its collapse and flip buttons, so there is nothing here to enable
  // or redraw.
  if (!panel || !ch || panel->view.head.collapsed) return;
  const SurfaceFill& fill = ch->*kSpecs[kind].fill;
  const VgHandle p = panel->view.frames[1];
  if (fill.fillType == FILL_COLOR) {
    if (panel->colourGadget) vgActivateElement(p, panel->colourGadget);
    // A plain colour has no texture to map or scale, so both controls are disabled; their stored
    // values are kept and show again when a texture is chosen.
    setEnabled(p, panel->mappingGadget, false);
    setEnabled(p, panel->scaleGadget, false);
  } else {
    setEnabled(p, panel->mappingGadget, true);
    const VgHandle active = fill.fillType == FILL_LIBRARY_TEXTURE ? panel->libraryGadget
                            : fill.fillType == FILL_TEXTURE_FILE  ? panel->fileGadget
                                                                  : 0;
    // A fill type outside the three known ones gives 0, and the radio buttons are left as they
    // are.
    if (active) vgActivateElement(p, active);
    // Scaling is open only to mappings above MAPPING_STRETCH, so picking another mapping has to
    // come back through this function; the loop does that by refreshing after each mapping change.
    setEnabled(p, panel->scaleGadget, fill.mapping > MAPPING_STRETCH);
  }
  updateFillSwatch(panel, ch, kind);
}

void refreshOverlayPanel(AttributePanel* panel, TitleChar* ch) {
  if (!panel || !ch || panel->view.head.collapsed) return;
  const bool shown = ch->overlayMode != 0;
  // Mode 0 turns off the size and spacing sliders; the mode popup itself stays enabled so that
  // another mode can be picked.
  setEnabled(panel->view.frames[1], panel->ownGadgets[1], shown);
  setEnabled(panel->view.frames[1], panel->ownGadgets[2], shown);
  // Unlike the fill swatch, a failed attempt gives null here, so the old image is freed only once
  // its replacement exists.
  if (GuiImage* made = makeFontOverlaySwatch(ch)) {
    if (panel->view.swatchImage) vgFreeImage(panel->view.swatchImage);
    panel->view.swatchImage = made;
    putSwatch(panel);
  }
}

void refreshPanel(AttributePanel* panel, TitleChar* ch, Kind kind) {
  if (kind == OVERLAY)
    refreshOverlayPanel(panel, ch);
  else if (kSpecs[kind].fill)
    refreshFillPanel(panel, ch, kind);
}

void registerRegion(AttributePanel* panel) {
  // Uses the rectangle createFrameScheme stored in the head, so it must run after it; the
  // collapsed panel thus registers its smaller area.
  const EditorPanel& h = panel->view.head;
  const int16_t rect[4] = {h.x, h.y, h.width, h.height};
  panel->view.head.region = registerPanelRegion(rect);
}

// A stored value outside the list shows the first entry: with 4 entries 3 stays 3, while 4 or -1
// becomes 0. The character's field is not corrected; it changes when the user picks an entry.
long popupIndex(int32_t value, int count) { return value >= 0 && value < count ? value : 0; }

// The full form's gadgets; false at the first that could not be made.
bool addFullGadgets(AttributePanel* panel, TitleChar* ch, const PanelSpec& s, const FrameScheme& scheme,
                    GadgetExtension* ext) {
  const PanelMeasures u = panelMeasures();
  const int U2 = u.U(2), G = u.G, row = u.row;
  const VgHandle main = panel->view.frames[1], right = panel->view.frames[2];
  const int* rows = scheme.rows;
  const int x0 = scheme.firstColumn;
  for (int i = 0; i < s.ownCount; ++i) {
    const OwnGadget& o = s.own[i];
    const int x = x0 + o.x.of(u), y = rows[o.row - 1], w = o.w.of(u);
    // One extension block serves gadget after gadget, so label and width are set on each pass, to
    // null and 0 where the table has none; otherwise the previous gadget's label would carry over.
    ext->label = o.label ? editorText(o.label) : nullptr;
    ext->labelWidth = uint16_t(o.labelWidthText ? labelColumn(o.labelWidthText) : 0);
    const int32_t value = ch->*o.field;
    VgHandle g = 0;
    switch (o.kind) {
      case OwnKind::SLIDER:
        g = vgAddSlider(main, x, y, w, row, o.minimum, o.maximum, value, nullptr, editorText(o.sliderText), SLIDER_FLAGS,
                        ext);
        break;
      case OwnKind::TEXT_POPUP:
        g = addTextPopup(main, x, y, w, row, 0x201, o.entries, o.count, popupIndex(value, o.count), ext);
        break;
      case OwnKind::IMAGE_POPUP:
        g = addImagePopup(main, x, y, w, row, o.entries, o.count, popupIndex(value, o.count), ext);
        break;
    }
    // Handles stored so far stay in the panel. The caller gets a failure and closes the whole
    // panel instead of removing single gadgets.
    if (!g) return false;
    setShortcut(main, g, o.shortcut);
    panel->ownGadgets[i] = g;
  }
  ext->label = nullptr;
  ext->labelWidth = 0;

  if (s.fill) {
    const SurfaceFill& fill = ch->*s.fill;
    const int fx = x0 + s.fillX.of(u);
    // Three toggles and two gaps of 2 * U2 fill the column of the popup and slider below. With G =
    // 60 and U2 = 6 a toggle is (240 - 6) / 3 = 78 wide, and 3 * 78 + 2 * 12 = 258 equals columnW,
    // 240 + 18.
    const int toggleW = (4 * G - U2) / 3;
    VgHandle* toggles[3] = {&panel->colourGadget, &panel->libraryGadget, &panel->fileGadget};
    ext->group = 1;
    for (int i = 0; i < 3; ++i) {
      *toggles[i] = vgAddImageButton(main, fx + i * (toggleW + 2 * U2), rows[0], toggleW, row,
                                     editorImage(kFillImages[i]), BUTTON_RADIO, ext);
      if (!*toggles[i]) return false;
      setShortcut(main, *toggles[i], kFillKeys[i]);
      setHelp(main, *toggles[i], kFillHelps[i]);
    }
    const int columnW = 4 * G + 3 * U2;
    panel->mappingGadget = addTextPopup(main, fx, rows[1], columnW, row, 0x101, kMappingTexts, 4,
                                        popupIndex(int32_t(fill.mapping), 4), ext);
    if (!panel->mappingGadget) return false;
    setShortcut(main, panel->mappingGadget, u'a');
    ext->labelWidth = uint16_t(labelColumn(kScaleLabelWidth));
    // The formatter is optional; without it the slider is made with no valueText. It is cleared
    // again after the slider so that it belongs to this gadget alone.
    if (const auto format = guiEntryPoints().formatTextureScalePercent) ext->valueText = format;
    panel->scaleGadget = vgAddSlider(main, fx, rows[2], columnW, row, -90, TEXTURE_SCALE_MAX, fill.textureScale, nullptr,
                                     editorText(kScaleValue), SLIDER_FLAGS, ext);
    ext->labelWidth = 0;
    ext->valueText = nullptr;
    if (!panel->scaleGadget) return false;
    setShortcut(main, panel->scaleGadget, u'w');
  }

  // Cancel and OK take the two lowest rows: the second and third on a three-row panel, the first
  // and second on the face panel.
  const int first = s.twoRows ? 0 : 1;
  panel->cancelGadget =
      textButton(right, scheme.buttonX, rows[first], scheme.buttonWidth, row, s.cancelText, VG_KEY_ESCAPE);
  panel->okGadget = textButton(right, scheme.buttonX, rows[first + 1], scheme.buttonWidth, row, s.okText, VG_KEY_RETURN);
  return panel->cancelGadget && panel->okGadget;
}

// Returns 1 when the panel stands, else 0. A failure can leave a partly built panel in view.panel,
// so the caller must close it in that case too, as runLoop does through finish.
uint32_t createPanel(AttributePanel* panel, VgHandle parent, TitleChar* ch, Kind kind) {
  if (!panel || !ch) return 0;
  const PanelSpec& s = kSpecs[kind];
  const PanelMeasures u = panelMeasures();
  // Main frame width: the spec's content, a margin on both sides and, for panels with a swatch,
  // the room the swatch takes.
  const int wm = s.wm.of(u) + 2 * u.U(6) + 4 + (s.swatch ? 3 * u.R + 2 * u.U(4) + 12 : 0);
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  std::memset(ext, 0, sizeof *ext);
  FrameScheme scheme{};
  bool ok = createFrameScheme(panel->view, panel->flipGadget, panel->collapseGadget, parent, wm, s.twoRows, s.title,
                              s.module, &scheme) == 1;
  // A collapsed panel skips this block because createFrameScheme returns before it fills in the
  // scheme.
  if (ok && !panel->view.head.collapsed) {
    ok = addFullGadgets(panel, ch, s, scheme, ext);
    if (ok && s.swatch) {
      panel->view.swatchImage = makeSwatch(panel, ch, kind);
      // Reset first, since the panel may be a recreated one: with no image, a handle from the
      // closed panel must not remain.
      panel->swatchGadget = 0;
      if (panel->view.swatchImage) {
        const int S = swatchSide();
        const VgHandle main = panel->view.frames[1];
        panel->swatchGadget = vgAddStampButton(main, scheme.firstColumn + s.swatchX.of(u), scheme.rows[0], S + 16,
                                               S + 16, panel->view.swatchImage, 0, 0, nullptr);
        ok = panel->swatchGadget != 0;
        setShortcut(main, panel->swatchGadget, u's');
        setHelp(main, panel->swatchGadget, kSwatchHelp);
      }
    }
  }
  vgFreeGadExt(ext);
  if (!ok) return 0;
  // The gadgets are created enabled or not without regard to the fill; this first refresh brings
  // their states in line with the character.
  if (!panel->view.head.collapsed) refreshPanel(panel, ch, kind);
  registerRegion(panel);
  return 1;
}

void closeAny(AttributePanel* panel, Kind kind) {
  if (kind == FACE || kind == CONTOUR) {
    closeFontShapePanel(panel);
  } else if (panel->view.panel) {
    closePanel(&panel->view);
    // Zeroing the handle makes a second close do nothing, for instance when finish runs after a
    // recreation that failed early.
    panel->view.panel = 0;
  }
}

// Bevel and distortion take no flags, so SURFACE_PREVIEW and SURFACE_EDIT make no difference for
// those two kinds.
uint32_t applyGroup(Kind kind, TitleChar* ch, TitleBox* box, uint32_t flags) {
  switch (kind) {
    case COLOUR: return applyFaceSurfaceToBox(ch, box, flags);
    case BORDER: return applyBorderToBox(ch, box, flags);
    case SIDE: return apply3DSideToBox(ch, box, flags);
    case FACE: return applyBevelToBox(ch, box);
    case CONTOUR: return applyDistortionToBox(ch, box);
    default: return applyOverlayToBox(ch, box, flags);
  }
}

// What Cancel gives back of the group a loop edits.
void restoreGroup(Kind kind, TitleChar& ch, const TitleChar& saved) {
  switch (kind) {
    case COLOUR:
      ch.face = saved.face;
      break;
    case BORDER:
      ch.border = saved.border;
      ch.borderWidth = saved.borderWidth;
      break;
    case SIDE:
      ch.side = saved.side;
      ch.depth3D = saved.depth3D;
      ch.direction3D = saved.direction3D;
      break;
    case FACE:
      ch.bevelWidth = saved.bevelWidth;
      ch.bevelSecond = saved.bevelSecond;
      break;
    case CONTOUR: {
      // The whole style part: from its first field up to the size.
      auto* to = reinterpret_cast<char*>(&ch.legacyWord);
      const auto* from = reinterpret_cast<const char*>(&saved.legacyWord);
      // Copies the bytes from legacyWord up to, but not including, size. It relies on the
      // declaration order in TitleChar: a field added between the two is restored by Cancel as
      // well, and moving either one changes what is restored.
      std::memcpy(to, from, size_t(reinterpret_cast<const char*>(&saved.size) - from));
      break;
    }
    default:
      std::memcpy(ch.overlayFolder, saved.overlayFolder, sizeof ch.overlayFolder);
      std::memcpy(ch.overlayFile, saved.overlayFile, sizeof ch.overlayFile);
      ch.overlayMode = saved.overlayMode;
      ch.overlaySize = saved.overlaySize;
      ch.maskSpacing = saved.maskSpacing;
      break;
  }
}

// Returns 1 when the panel ended with edits kept, and 0 after Cancel, without edits, or when the
// panel could not be opened. Edits go straight into ch while the loop runs, so the caller sees
// them before OK.
uint32_t runLoop(VgHandle parent, TitleChar* ch, TitleBox* preview, Kind kind) {
  if (!ch || !preview) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  // Holds the whole character, but restoreGroup takes back just the fields of this kind.
  const TitleChar saved = *ch;
  AttributePanel* panel = new (std::nothrow) AttributePanel{};
  if (!panel) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  panel->view.head.placement = panelPlacement;
  const PanelSpec& s = kSpecs[kind];
  auto close = [&] { closeAny(panel, kind); };
  auto create = [&] { createPanel(panel, parent, ch, kind); };
  auto finish = [&](uint32_t result) {
    close();
    delete panel;
    return result;
  };
  if (createPanel(panel, parent, ch, kind) != 1) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return finish(0);
  }
  if (quitRequested) return finish(0);

  uint32_t changed = 0;
  // Sets changed even if the new value equals the old one: moving a slider away and back still
  // counts as an edit.
  auto written = [&](bool refresh) {
    applyGroup(kind, ch, preview, SURFACE_PREVIEW);
    if (refresh) refreshPanel(panel, ch, kind);
    changed = 1;
  };
  GuiMessage m{};
  bool cancelled = false;
  while (!cancelled && nextPanelMessage(m, kSource)) {
    if (m.type == GUI_MSG_BUTTON && m.u.button.code == 2) {
      // On a full panel this button acts as Cancel; on a collapsed one it opens the panel again
      // and the loop goes on.
      if (!panel->view.head.collapsed) {
        cancelled = true;
        break;
      }
      close();
      panel->view.head.collapsed = 0;
      create();
      continue;
    }
    if (m.type != GUI_MSG_GADGET) continue;
    const VgHandle id = m.u.gadget.id;
    const int32_t value = m.u.gadget.value;
    // Absent gadgets have handle 0, for example the swatch on the face panel, so a message with id
    // 0 would match one of them below.
    if (!id) continue;
    if (id == panel->flipGadget) {
      close();
      // The face panel has one row less than the others, so its flip passes its own height instead
      // of using the shared function.
      if (kind == FACE)
        flipPlacement(&panel->view.head.placement, fullHeight(FACE), true);
      else
        flipAttributePanelPlacement(&panel->view.head.placement);
      create();
    } else if (id == panel->collapseGadget) {
      close();
      panel->view.head.collapsed = panel->view.head.collapsed == 1 ? 0 : 1;
      create();
    } else if (id == panel->cancelGadget) {
      cancelled = true;
    } else if (id == panel->okGadget) {
      return finish(changed);
    } else if (id == panel->swatchGadget) {
      // Overlay must be tested first: its spec has no fill, and the short circuit keeps the null
      // member pointer from being applied. The answer is kept in a variable because the edit may
      // change the fill type, and close and create must stay paired.
      const bool ownPanels = kind == OVERLAY || (ch->*s.fill).fillType == FILL_TEXTURE_FILE;
      if (ownPanels) close();
      // Only a result of 1 counts as a change, so an edit given up leaves changed as it was; the
      // refresh below runs in either case.
      if (applyGroup(kind, ch, preview, SURFACE_EDIT | SURFACE_PREVIEW) == 1) changed = 1;
      if (ownPanels) create();
      refreshPanel(panel, ch, kind);
    } else if (s.fill && (id == panel->colourGadget || id == panel->libraryGadget || id == panel->fileGadget)) {
      (ch->*s.fill).fillType = id == panel->colourGadget    ? FILL_COLOR
                               : id == panel->libraryGadget ? FILL_LIBRARY_TEXTURE
                                                            : FILL_TEXTURE_FILE;
      written(true);
    } else if (s.fill && id == panel->mappingGadget) {
      (ch->*s.fill).mapping = uint32_t(value);
      written(true);
    } else if (s.fill && id == panel->scaleGadget) {
      (ch->*s.fill).textureScale = value;
      written(true);
    } else {
      for (int i = 0; i < s.ownCount; ++i) {
        if (id != panel->ownGadgets[i]) continue;
        ch->*s.own[i].field = value;
        written(s.own[i].refresh);
        break;
      }
    }
    // Quitting, like a false from nextPanelMessage, leaves with cancelled unset: the edits stay in
    // the character and changed is returned.
    if (quitRequested) break;
  }
  if (!cancelled) return finish(changed);
  restoreGroup(kind, *ch, saved);
  // The preview box still shows the dropped edits, so the restored group is applied to it once
  // more.
  applyGroup(kind, ch, preview, SURFACE_PREVIEW);
  return finish(0);
}

}  // namespace

// Creates the panel, its frames and the collapse and flip buttons, and returns 1, or 0 at the
// first part that fails, leaving the rest for the caller to close. view.head.placement and
// collapsed must be set beforehand. The scheme is filled only for a full panel.
uint32_t createFrameScheme(FramedPanel& view, VgHandle& flip, VgHandle& collapse, VgHandle parent, int mainWidth,
                           bool twoRows, uint32_t title, const char* module, FrameScheme* scheme) {
  const PanelMeasures u = panelMeasures();
  const int U2 = u.U(2), U4 = u.U(4), U6 = u.U(6), U20 = u.U(20), G = u.G, R = u.R, row = u.row;
  // The sum of left frame, main frame, right frame, two gaps of U20 and the outer margins. With G
  // = 60, U2 = 6, U6 = 18, U20 = 60 and a main frame of 300, W is 792: the right frame starts at
  // 540, is 232 wide and leaves a margin of 20.
  const int W = mainWidth + 4 * G + 2 * U2 + 2 * U20 + 6 * U6 + 12;
  const int H = twoRows ? 3 * R + U4 + 4 * U6 + 20 : 4 * R + 2 * U4 + 4 * U6 + 24;
  const VisibleRect v = visibleRect();
  EditorPanel& head = view.head;
  int x = v.x0 + (v.width() - W) / 2, y = panelTop(head.placement, H), w = W, h = H;
  if (head.collapsed) {
    w = G + 4 * U6 + 8;
    h = 2 * R + U4 + 4 * U6 + 16;
    // Keeps the bottom edge in place: with H = 300 and h = 200 the small panel starts 100 pixels
    // lower. As x still comes from the full width W, the left edge stays too.
    y += H - h;
  }
  head.x = int16_t(x);
  head.y = int16_t(y);
  head.width = int16_t(w);
  head.height = int16_t(h);
  view.panel = vgCreatePanel(parent, x, y, w, h, 0x100, 0x900, 0);
  if (!view.panel) return 0;
  const VgHandle p = view.panel;
  if (head.collapsed) {
    view.frames[0] = vgCreatePanel(p, U6 + 2, U6 + 2, G + 2 * U6 + 4, 2 * R + U4 + 2 * U6 + 12, kFrameFlags, 0, 0);
    if (!view.frames[0]) return 0;
    collapse = imageButton(view.frames[0], U6 + 2, U6 + 2, G, row, toolkitImage(kCollapseImage), u'x', kCollapseHelp);
    flip = imageButton(view.frames[0], U6 + 2, R + U4 + U6 + 6, G, row, toolkitImage(kFlipImage), u'y', kFlipHelp);
    return collapse && flip ? 1 : 0;
  }
  // Too wide a panel is logged and still built; being centred, it then sticks out on both sides of
  // the visible area.
  if (W > v.width()) loggerMessage(3, __LINE__, module, TITLE_MODULE, " ");
  const int mainX = G + U20 + 3 * U6 + 6, frameY = R + U6 + 6;
  const int frameH = twoRows ? 2 * R + U4 + 2 * U6 + 12 : 3 * R + 2 * U4 + 2 * U6 + 16;
  // On three-row panels the left frame starts lower than the other two, so that the bottom edges
  // of the frames line up.
  const int leftX = U6 + 2, leftY = twoRows ? frameY : 2 * R + U4 + U6 + 10;
  view.frames[0] = vgCreatePanel(p, leftX, leftY, G + 2 * U6 + 4, 2 * R + U4 + 2 * U6 + 12, kFrameFlags, 0, 0);
  view.frames[1] = vgCreatePanel(p, mainX, frameY, mainWidth, frameH, kFrameFlags, 0, 0);
  view.frames[2] =
      vgCreatePanel(p, mainX + mainWidth + U20, frameY, 3 * G + 2 * U2 + 2 * U6 + 4, frameH, kFrameFlags, 0, 0);
  if (!view.frames[0] || !view.frames[1] || !view.frames[2]) return 0;
  vgDrawPanelTitle(view.frames[1], editorText(title), 0);

  // Each gadget stands in the frame around it, at its place on the panel less
  // the frame's: a frame covers what its parent holds.
  int rows[3];
  rows[0] = R + 2 * U6 + 8;
  rows[1] = rows[0] + row + U4;
  rows[2] = rows[1] + row + U4;
  const int first = twoRows ? 0 : 1;  // the collapse button's row
  collapse = imageButton(view.frames[0], 2 * U6 + 4 - leftX, rows[first] - leftY, G, row,
                         toolkitImage(kCollapseImage), u'x', kCollapseHelp);
  flip = imageButton(view.frames[0], 2 * U6 + 4 - leftX, rows[first + 1] - leftY, G, row, toolkitImage(kFlipImage),
                     u'y', kFlipHelp);
  if (!collapse || !flip) return 0;
  // Callers place gadgets inside the main and right frames, so rows are handed out relative to
  // frameY; the first one comes to U6 + 2. On a two-row panel rows[2] is filled in as well but
  // lies below the frames' rows in use.
  for (int i = 0; i < 3; ++i) scheme->rows[i] = rows[i] - frameY;
  scheme->firstColumn = G + U20 + 4 * U6 + 8 - mainX;
  scheme->buttonX = U6 + 2;
  scheme->buttonWidth = 3 * G + 2 * U2;
  return 1;
}

uint32_t createFontColorPanel(FontColorPanel* panel, VgHandle parent, TitleChar* ch) {
  return createPanel(panel, parent, ch, COLOUR);
}
uint32_t createFontBorderPanel(FontBorderPanel* panel, VgHandle parent, TitleChar* ch) {
  return createPanel(panel, parent, ch, BORDER);
}
uint32_t createFont3DPanel(Font3DPanel* panel, VgHandle parent, TitleChar* ch) {
  return createPanel(panel, parent, ch, SIDE);
}
uint32_t createFontFacePanel(FontFacePanel* panel, VgHandle parent, TitleChar* ch) {
  return createPanel(panel, parent, ch, FACE);
}
uint32_t createFontContourPanel(FontContourPanel* panel, VgHandle parent, TitleChar* ch) {
  return createPanel(panel, parent, ch, CONTOUR);
}
uint32_t createFontOverlayPanel(FontOverlayPanel* panel, VgHandle parent, TitleChar* ch) {
  return createPanel(panel, parent, ch, OVERLAY);
}

// Face and contour have no refresh function, as their gadgets do not depend on each other and they
// show no swatch.
void refreshFontColorPanel(FontColorPanel* panel, TitleChar* ch) { refreshFillPanel(panel, ch, COLOUR); }
void refreshFontBorderPanel(FontBorderPanel* panel, TitleChar* ch) { refreshFillPanel(panel, ch, BORDER); }
void refreshFont3DPanel(Font3DPanel* panel, TitleChar* ch) { refreshFillPanel(panel, ch, SIDE); }
void refreshFontOverlayPanel(FontOverlayPanel* panel, TitleChar* ch) { refreshOverlayPanel(panel, ch); }

// The returned image may be the one the panel already holds, and if it is new the old one has been
// freed, so the caller must put the result into view.swatchImage.
GuiImage* makeFontColorSwatch(FontColorPanel* panel, TitleChar* ch) { return makeFillSwatch(panel, ch, COLOUR); }
GuiImage* makeFontBorderSwatch(FontBorderPanel* panel, TitleChar* ch) { return makeFillSwatch(panel, ch, BORDER); }
GuiImage* makeFont3DSwatch(Font3DPanel* panel, TitleChar* ch) { return makeFillSwatch(panel, ch, SIDE); }
void updateFontColorSwatch(FontColorPanel* panel, TitleChar* ch) { updateFillSwatch(panel, ch, COLOUR); }
void updateFontBorderSwatch(FontBorderPanel* panel, TitleChar* ch) { updateFillSwatch(panel, ch, BORDER); }
void updateFont3DSwatch(Font3DPanel* panel, TitleChar* ch) { updateFillSwatch(panel, ch, SIDE); }

GuiImage* makeFontOverlaySwatch(TitleChar* ch) {
  // Null means no swatch could be made, and refreshOverlayPanel then keeps its old one; a returned
  // image belongs to the caller.
  if (!ch) return nullptr;
  OpImage* shape = makeOverlayImage(currentDocument, ch);
  if (!shape) return nullptr;
  const int32_t S = swatchSide();
  return makeOverlayThumbnail(shape, S, S);
}

void closeFontShapePanel(AttributePanel* panel) {
  if (panel) closeEditorPanel(panel->view.head, panel->view.panel);
}

uint32_t runFontColorPanel(VgHandle parent, TitleChar* ch, TitleBox* preview) {
  return runLoop(parent, ch, preview, COLOUR);
}
uint32_t runFontBorderPanel(VgHandle parent, TitleChar* ch, TitleBox* preview) {
  return runLoop(parent, ch, preview, BORDER);
}
uint32_t runFont3DPanel(VgHandle parent, TitleChar* ch, TitleBox* preview) { return runLoop(parent, ch, preview, SIDE); }
uint32_t runFontFacePanel(VgHandle parent, TitleChar* ch, TitleBox* preview) {
  return runLoop(parent, ch, preview, FACE);
}
uint32_t runFontContourPanel(VgHandle parent, TitleChar* ch, TitleBox* preview) {
  return runLoop(parent, ch, preview, CONTOUR);
}
uint32_t runFontOverlayPanel(VgHandle parent, TitleChar* ch, TitleBox* preview) {
  return runLoop(parent, ch, preview, OVERLAY);
}
