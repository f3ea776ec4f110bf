/*
 * Builds the main panel's window and fills its selected tab with gadgets. createFullMainPanel lays
 * out the frame, a narrow column when collapsed or two columns around a tab panel otherwise, and
 * then calls buildFullMainTab, which picks a builder by fullPanelTab. The builders compute
 * positions from PanelUnits, add gadgets to the tab's user panel and store the handles in
 * FullMainPanel fields, before refreshFullMainPanel runs. Data comes from the box's cursor
 * character and its optional extension record, or from the globals currentBox, currentPage and
 * currentDocument. The formulas for size, placement and columns depend on one another, so a change
 * to one must be carried to the others.
 */
#include "fullmainpanel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "panelkit.h"
#include "libraryscan.h"
#include "logger.h"
#include "panelunits.h"
#include "records.h"
#include "styletab.h"

namespace {

constexpr const char* kSource = "src\\x3FullMainPanel";
// These numbers go to loggerMessage together with kSource. They are fixed values and do not follow
// the position of the calls in this source.
constexpr int kLineTooWide = 196;
constexpr int kLineNoExtension = 748;
constexpr int kLineNoCursor = 805;

// The disabled form is the action button with bit 2 added; the same bit disables the check boxes
// and pattern gadgets below.
constexpr uint32_t kActionButton = 0x80000;
constexpr uint32_t kActionDisabled = 0x80002;
constexpr uint32_t kRadioButton = 0x20000;
constexpr uint32_t kToggleButton = 0xA0000;

// A zeroed extension for each gadget that takes one; freed with the builder.
struct Extension {
  // The allocation can fail and leave ext null. The methods here test for that, so a builder can
  // still run, with its gadgets getting a null extension.
  Extension() : ext(vgAllocGadExt()) { clear(); }
  ~Extension() {
    if (ext) vgFreeGadExt(ext);
  }
  // The destructor frees ext, so a copy would free the same extension twice.
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;
  void clear() {
    if (ext) std::memset(ext, 0, sizeof *ext);
  }
  // Clears first so that a group, width or value text set for an earlier gadget does not carry
  // over. The result points at the one shared extension and changes with the next clear or
  // labelled call.
  GadgetExtension* labelled(uint32_t stringId) {
    clear();
    if (ext) ext->label = editorString(stringId);
    return ext;
  }
  GadgetExtension* ext;
};

// The builders of one tab: the user panel, its size and the layout units.
struct TabBuilder {
  FullMainPanel* panel;
  TitleBox* box;
  VgHandle P;
  int32_t userWidth;
  int32_t userHeight;
  PanelUnits u;
  // One extension serves every gadget of the tab, so a method that fills it must clear it before
  // the next gadget uses it.
  Extension& ext;

  int32_t W(int32_t n) const { return u.W(n); }
  // Both x values are the same, which makes the box a vertical line from the top to the last pixel
  // row of the user panel.
  void separator(int32_t x) const { vgDrawBox(P, x, 0, x, userHeight - 1, 0x100); }
  VgHandle image(int x, int y, int w, const GuiImage* img, uint32_t flags, const GadgetExtension* e = nullptr) {
    return vgAddImageButton(P, x, y, w, u.R, img, flags, e);
  }
  // A colour fill selects mode 0x10000 and any other fill type 0x20000; extraMode adds further
  // bits such as 2 for disabled. The gadget is handed the address of the texture settings inside
  // the fill, so the fill must not be a temporary that dies at once.
  VgHandle pattern(int x, int y, int w, const SurfaceFill& fill, uint32_t extraMode, const GadgetExtension* e) {
    const uint32_t mode = (fill.fillType == FILL_COLOR ? 0x10000u : 0x20000u) | extraMode;
    return vgAddPatternGadget(P, x, y, w, u.R, &fill.textureSettings, fill.color, mode, e);
  }
  // The bounds and the value are long to match the %ld format that shows the value.
  VgHandle slider(int x, int y, int w, long lo, long hi, long value, uint32_t labelId) {
    return vgAddSlider(P, x, y, w, u.R, lo, hi, value, editorString(labelId), u"%ld", 0x130000, nullptr);
  }
  // A check box of an effect bit: without an extension record on and disabled.
  VgHandle effectCheck(int x, int y, uint32_t labelId, const TitleCharExt* e, uint32_t bit) {
    // The bit is reduced to 1 or 0 because the check box takes a state and not a mask.
    const int state = e ? ((e->effectFlags & bit) ? 1 : 0) : 1;
    const uint32_t flags = e ? 0 : 2;
    const VgHandle g = vgAddCheckBox(P, x, y, u.G, u.R, state, flags, ext.labelled(labelId));
    // Leaves the shared extension blank, so the label does not show up on a later gadget.
    ext.clear();
    return g;
  }

  void textTab();
  void faceTab();
  void effectsTab();
  void boxesTab();
  void pagesTab();
  void toolsTab();
};

// A null language counts as not German, and the comparison is exact, including case.
bool germanImages() {
  const char* language = resGetLanguage();
  return language && std::strcmp(language, "german") == 0;
}

// Draws the text tab: font and character style on the left, alignment on the right. It also works
// without a box or cursor, showing the style toggles off and alignment 0 if there is no box.
void TabBuilder::textTab() {
  const int32_t G = u.G, S = u.S;
  const TitleChar* c = box ? box->cursor : nullptr;
  const TitleCharExt* e = c ? c->extension : nullptr;
  // The left column is eight cells of width G with seven gaps of W(2). The separator stands W(6)
  // past it and the right column begins another W(6) + 4 further on.
  const int32_t c1 = 8 * G + 7 * W(2);
  const int32_t c2x = c1 + 2 * W(6) + 4;
  const int32_t c2w = evenDown(userWidth - c1 - 2 * W(6) - 4);
  const int32_t right = c2x + c2w;
  separator(W(6) + c1);

  panel->fontButton = vgAddTextButton(P, 0, 0, 3 * G + 2 * W(2), u.R, editorString(108), 0, nullptr);
  setShortcut(P, panel->fontButton, 0x2, 0x66);
  panel->fontNameText = vgAddTextGadget(P, 3 * G + 2 * W(2) + W(6), 0, 5 * G + 5 * W(2) - W(6), u.R,
                                        currentAttributes.fontName, 0, nullptr);

  // The stored size is divided by 64 and then by 5 to get the slider's unit: 16000 gives 250 and
  // then 50. Without a cursor the value stays 0, below the slider's minimum of 2, and a message is
  // logged.
  long size = 0;
  if (c)
    size = (c->size / 64) / 5;
  else
    loggerMessage(3, kLineNoCursor, kSource, TITLE_MODULE, " ");
  // The extension is filled by hand here because this slider needs a label width and a value text
  // besides its label. The width is measured on the text 500 plus padding, not on the label
  // itself.
  ext.clear();
  if (ext.ext) {
    ext.ext->label = editorString(2113);
    ext.ext->labelWidth = static_cast<uint16_t>(textLength(u"500") + 2 * W(4));
    ext.ext->valueText = fontSizeText;
  }
  panel->sizeSlider =
      vgAddSlider(P, 3 * G + 3 * W(2), S, 5 * G + 4 * W(2), u.R, 2, 100, size, nullptr, u"%ld", 0x130000, ext.ext);
  setShortcut(P, panel->sizeSlider, 0x2, 0x64);
  ext.clear();

  const bool german = germanImages();
  // Bold, superscript, subscript and small caps live in the extension's flags, so they read as off
  // without one. Italic and soft edge come from the character itself and need no extension.
  const uint32_t textFlags = e ? e->textFlags : 0;
  struct Toggle {
    VgHandle FullMainPanel::* field;
    int place;
    bool on;
    uint32_t germanImage, otherImage, qualifiers, key, help;
  };
  // The place is a cell number in the left column. Cells 5 and 6 stay empty, and place 7 ends
  // exactly at c1, since 7 * (G + W(2)) + G equals 8 * G + 7 * W(2).
  const Toggle toggles[] = {
      {&FullMainPanel::boldToggle, 0, (textFlags & TEXT_BOLD) != 0, 411, 412, 0x4002, 0x31, 4203},
      {&FullMainPanel::italicToggle, 1, c && c->italic != 0, 414, 415, 0x8002, 0x32, 4204},
      {&FullMainPanel::superscriptToggle, 2, (textFlags & TEXT_SUPERSCRIPT) != 0, 413, 413, 0x4002, 0x34, 4205},
      {&FullMainPanel::subscriptToggle, 3, (textFlags & TEXT_SUBSCRIPT) != 0, 416, 416, 0x8002, 0x35, 4206},
      {&FullMainPanel::smallCapsToggle, 4, (textFlags & TEXT_SMALL_CAPS) != 0, 410, 410, 0x4002, 0x36, 4207},
      {&FullMainPanel::softEdgeToggle, 7, c && c->softEdge != 0, 417, 418, 0xA002, 0x39, 4208},
  };
  for (const Toggle& t : toggles) {
    // The lowest flag bit carries the starting state, so a toggle that is on is created already
    // pressed. Some toggles have the same image number for both languages.
    const VgHandle g = image(t.place * (G + W(2)), 2 * S, G, editorImage(german ? t.germanImage : t.otherImage),
                             kToggleButton | (t.on ? 1u : 0u));
    panel->*t.field = g;
    setShortcutAndHelp(P, g, t.qualifiers, t.key, t.help);
  }

  panel->alignWholeBoxButton = image(right - 2 * G - W(2), 0, 2 * G + W(2), editorImage(377), 0);
  setShortcutAndHelp(P, panel->alignWholeBoxButton, 0x3, 0x6C, 4105);
  struct Radio {
    VgHandle FullMainPanel::* field;
    int32_t value;
    uint32_t image, qualifiers, key, help;
  };
  // This is the x of the rightmost radio button. It leaves one cell free between the radios and
  // the double-width button at the right edge.
  const int32_t x0 = right - 4 * G - 3 * W(2);
  // Places radios from right to left, so the tables list them in reverse of their order on screen.
  // A row ends after four entries or at the first null field. Group 2 has three radios and is
  // shifted one cell further left, which brings the leftmost buttons of both rows to x0 - 3 * (G +
  // W(2)).
  auto radioRow = [&](int32_t y, uint16_t group, uint32_t groupLabel, int32_t shown, const Radio* radios) {
    for (int k = 0; k < 4 && radios[k].field; ++k) {
      ext.clear();
      if (ext.ext) {
        ext.ext->group = group;
        // The last radio in the table is the leftmost on screen, and it alone carries the label of
        // the group. Testing k == 3 first keeps the look-ahead from reading past a table of four.
        if (k == 3 || !radios[k + 1].field) ext.ext->label = editorString(groupLabel);
      }
      const VgHandle g = image(x0 - k * (G + W(2)) - (group == 2 ? G + W(2) : 0), y, G,
                               editorImage(radios[k].image), kRadioButton, ext.ext);
      panel->*radios[k].field = g;
      setShortcutAndHelp(P, g, radios[k].qualifiers, radios[k].key, radios[k].help);
      // The button whose value matches is activated once it exists. A value that no radio holds
      // leaves the row with none activated.
      if (radios[k].value == shown) vgActivateElement(P, g);
    }
    ext.clear();
  };
  const Radio align[5] = {{&FullMainPanel::alignJustifyButton, 3, 38, 0x4002, 0x6A, 1578},
                          {&FullMainPanel::alignRightButton, 2, 37, 0x6002, 0x72, 4023},
                          {&FullMainPanel::alignCentreButton, 1, 36, 0xA002, 0x6D, 4022},
                          {&FullMainPanel::alignLeftButton, 0, 35, 0x6002, 0x6C, 4021},
                          {nullptr, 0, 0, 0, 0, 0}};
  // Without a box the shown value is 0, which activates the left button here and the top button in
  // the row below.
  radioRow(0, 1, 4050, box ? getParagraphAlignment(box) : 0, align);

  ext.clear();
  panel->vAlignAllBoxesButton = image(right - 2 * G - W(2), S, 2 * G + W(2), editorImage(378), 0, ext.ext);
  setShortcutAndHelp(P, panel->vAlignAllBoxesButton, 0x3, 0x74, 4028);
  const Radio valign[4] = {{&FullMainPanel::vAlignBottomButton, 2, 372, 0x8002, 0x62, 4027},
                           {&FullMainPanel::vAlignMiddleButton, 1, 371, 0x4002, 0x6E, 4026},
                           {&FullMainPanel::vAlignTopButton, 0, 370, 0xA002, 0x74, 4025},
                           {nullptr, 0, 0, 0, 0, 0}};
  radioRow(S, 2, 4051, box ? box->verticalAlignment : 0, valign);

  panel->extendedCharButton = image(c2x, 2 * S, 2 * G + W(2), editorImage(360), kActionButton);
  setShortcutAndHelp(P, panel->extendedCharButton, 0x2, 0x6F, 4010);
  // The position is stored in the panel before the indicators are drawn, because that call
  // receives just the panel and the box. It starts after the character button, one gap and four
  // pixels further on.
  panel->indicatorX = static_cast<int16_t>(c2x + 2 * G + 2 * W(2) + 4);
  panel->indicatorY = static_cast<int16_t>(2 * S + 4);
  drawTextTabIndicators(panel, box);
}

// Draws the face, border and shadow columns from the cursor character. Fills and values held in
// the extension fall back to zero or an empty fill when there is none.
void TabBuilder::faceTab() {
  const int32_t G = u.G, S = u.S;
  const TitleChar* c = box ? box->cursor : nullptr;
  // Without a cursor there are no attributes to show, so nothing is added and no handle is
  // written.
  if (!c) return;
  const TitleCharExt* e = c->extension;
  const int32_t gap = 2 * W(6) + 4;
  const int32_t lw1 = u.labelWidth({108});
  const int32_t c1 = lw1 + 2 * G + W(2);
  // The first column has a fixed width and the other two share the rest. With a userWidth of 700,
  // a gap of 20 and c1 of 100, 560 remain and c2 starts from 280. The third column takes what is
  // left after c2, so rounding in c2 goes to it.
  const int32_t c2 = evenDown((userWidth - 2 * gap - c1) / 2);
  const int32_t c3 = evenDown(userWidth - 2 * gap - c2 - c1);
  const int32_t x2 = c1 + gap;
  const int32_t x3 = x2 + c2 + gap;
  separator(c1 + W(6));
  separator(x2 + c2 + W(6));

  panel->faceFill = pattern(lw1, 0, 2 * G + W(2), c->face, 0, ext.labelled(108));
  ext.clear();
  setShortcut(P, panel->faceFill, 0x2, 0x74);

  // The column's labels are measured together, so its check box and sliders begin at the same x
  // whatever the language.
  const int32_t lw2 = u.labelWidth({4053, 4054, 4058});
  panel->borderCheck = effectCheck(x2 + lw2, 0, 4053, e, EFFECT_BORDER);
  setShortcut(P, panel->borderCheck, 0x2002, 0x66);
  panel->borderFill = pattern(x2 + lw2 + G + W(2), 0, 2 * G + W(2), c->border, 0, nullptr);
  setShortcut(P, panel->borderFill, 0x3, 0x66);
  // The border mode is used as a position in this list, and the string ids are not in numeric
  // order: mode 0 picks 4056 and mode 2 picks 4055. Sorting the ids would show the wrong names.
  panel->borderModePopup = addTextPopup(P, x2 + lw2, S, c2 - lw2, u.R, {4056, 4057, 4055}, e ? e->borderMode : 0,
                                        editorString(4054));
  setShortcut(P, panel->borderModePopup, 0x2, 0x6D);
  panel->borderWidthSlider = slider(x2 + lw2, 2 * S, c2 - lw2, 0, 10, c->borderWidth, 4058);
  setShortcut(P, panel->borderWidthSlider, 0x2, 0x77);

  const int32_t lw3 = u.labelWidth({4059, 4060, 4061});
  panel->shadowCheck = effectCheck(x3 + lw3, 0, 4059, e, EFFECT_DROP_SHADOW);
  setShortcut(P, panel->shadowCheck, 0x2002, 0x73);
  // Static, so the address that pattern passes on remains valid after this method returns.
  static const SurfaceFill kNoFill{};
  panel->shadowFill = pattern(x3 + lw3 + G + W(2), 0, 2 * G + W(2), e ? e->shadowFill : kNoFill, 0, nullptr);
  setShortcut(P, panel->shadowFill, 0x4003, 0x73);
  // The direction is stored from 1; its popup counts from 0 as a 16-bit index.
  const long direction = static_cast<uint16_t>((e ? e->shadowDirection : 0) - 1);
  // A stored direction of 3 becomes 2 and picks image 23. A stored 0, or no extension, wraps to
  // 65535, which lies outside the eight entries.
  panel->shadowDirectionPopup =
      addImagePopup(P, x3 + lw3 + 3 * G + 3 * W(2), 0, c3 - lw3 - 3 * G - 3 * W(2), u.R,
                    {21, 22, 23, 24, 25, 26, 27, 28}, direction);
  setShortcut(P, panel->shadowDirectionPopup, 0x8002, 0x6F);
  panel->shadowDistanceSlider = slider(x3 + lw3, S, c3 - lw3, 0, 50, e ? e->shadowDistance : 0, 4060);
  setShortcut(P, panel->shadowDistanceSlider, 0x2, 0x64);
  panel->shadowBlurSlider = slider(x3 + lw3, 2 * S, c3 - lw3, 0, 100, e ? e->shadowBlur : 0, 4061);
  setShortcut(P, panel->shadowBlurSlider, 0x2, 0x62);
}

// Draws the extrusion, mask and distortion columns. Most values come from the character itself;
// the extension supplies the effect bits and the mask fill.
void TabBuilder::effectsTab() {
  const int32_t G = u.G, S = u.S;
  const TitleChar* c = box ? box->cursor : nullptr;
  if (!c) return;
  const TitleCharExt* e = c->extension;
  const int32_t gap = 2 * W(6) + 4;
  // Two equal columns come first and the third takes the remainder. With a userWidth of 640 and a
  // gap of 20, the thirds are 600 / 3 = 200, and 640 - 2 * 220 leaves 200 for the last.
  const int32_t cw = evenDown((userWidth - 2 * gap) / 3);
  const int32_t c3 = evenDown(userWidth - 2 * (cw + gap));
  const int32_t x2 = cw + gap;
  // This equals 2 * (cw + gap) written out, since gap is 2 * W(6) + 4. A change to gap must be
  // made here too.
  const int32_t x3 = 2 * cw + 4 * W(6) + 8;
  separator(cw + W(6));
  separator(x2 + cw + W(6));

  const int32_t lw1 = u.labelWidth({4015, 4062, 4063});
  // This check box sits inside the label width, one cell and a gap before lw1, so the fill lines
  // up with the sliders below. In the other two columns the check box itself starts at the label
  // width.
  panel->extrusionCheck = effectCheck(lw1 - G - W(2), 0, 4015, e, EFFECT_3D);
  setShortcut(P, panel->extrusionCheck, 0x2002, 0x64);
  panel->sideFill = pattern(lw1, 0, 2 * G + W(2), c->side, 0, nullptr);
  setShortcut(P, panel->sideFill, 0x4003, 0x64);
  // These are four of the eight direction images, and direction3D counts from 0, unlike the shadow
  // direction. A value of 1 therefore picks image 24.
  panel->extrusionDirectionPopup = addImagePopup(P, lw1 + 2 * G + 2 * W(2), 0, cw - lw1 - 2 * G - 2 * W(2), u.R,
                                                 {22, 24, 26, 28}, c->direction3D);
  setShortcut(P, panel->extrusionDirectionPopup, 0x8002, 0x6F);
  panel->extrusionDepthSlider = slider(lw1, S, cw - lw1, 0, 20, c->depth3D, 4062);
  setShortcut(P, panel->extrusionDepthSlider, 0x2, 0x77);
  panel->bevelSlider = slider(lw1, 2 * S, cw - lw1, 0, 100, c->bevelWidth, 4063);
  setShortcut(P, panel->bevelSlider, 0x2, 0x66);

  const int32_t lw2 = u.labelWidth({4064, 4060});
  panel->maskCheck = effectCheck(x2 + lw2, 0, 4064, e, EFFECT_MASK);
  setShortcut(P, panel->maskCheck, 0x2002, 0x68);
  // The mask fill exists only in the extension. Without one, the gadget shows the current face
  // colour without a texture, and its mode 0x10002 is the colour mode plus the disabled bit.
  if (e)
    panel->maskFill = pattern(x2 + lw2 + G + W(2), 0, 2 * G + W(2), e->maskFill, 0, nullptr);
  else
    panel->maskFill = vgAddPatternGadget(P, x2 + lw2 + G + W(2), 0, 2 * G + W(2), u.R, nullptr,
                                         currentAttributes.face.color, 0x10002, nullptr);
  setShortcut(P, panel->maskFill, 0x3, 0x68);
  // The range goes below zero because the mask spacing can be negative. The slider is on the third
  // row, leaving the middle row of this column empty.
  panel->maskSpacingSlider = slider(x2 + lw2, 2 * S, cw - lw2, -50, 100, c->maskSpacing, 4060);
  setShortcut(P, panel->maskSpacingSlider, 0x2, 0x72);

  const int32_t lw3 = u.labelWidth({4065, 4058, 4066});
  panel->distortionCheck = effectCheck(x3 + lw3, 0, 4065, e, EFFECT_DISTORTION);
  setShortcut(P, panel->distortionCheck, 0x2002, 0x7A);
  // The eight entries are four styles for scope 0 followed by the same count for any other scope.
  // Style 2 with a nonzero scope gives 2 + 4 = 6 and picks string 4112. A style above 3 would run
  // into the second half or past the list.
  panel->distortionModePopup =
      addTextPopup(P, x3 + lw3 + G + W(2), 0, c3 - lw3 - G - W(2), u.R,
                   {4106, 4107, 4108, 4109, 4110, 4111, 4112, 4113},
                   c->distortionStyle + (c->distortionScope != 0 ? 4 : 0), nullptr);
  setShortcut(P, panel->distortionModePopup, 0x2, 0x6D);
  panel->distortionAmountSlider = slider(x3 + lw3, S, c3 - lw3, 0, 10, c->distortionAmount, 4058);
  setShortcut(P, panel->distortionAmountSlider, 0x2, 0x73);
  panel->distortionDetailSlider = slider(x3 + lw3, 2 * S, c3 - lw3, 0, 12, c->distortionSubdivision, 4066);
  setShortcut(P, panel->distortionDetailSlider, 0x2, 0x6E);
}

// Draws the box tab. It reads the globals currentBox and currentPage and not the builder's box
// member, and it can run with no current box.
void TabBuilder::boxesTab() {
  const int32_t G = u.G, S = u.S, R = u.R;
  const int32_t gap = 2 * W(6) + 4;
  // The columns are seven and six cells wide with their gaps; the third takes the rest of the user
  // panel.
  const int32_t c1 = 7 * G + 6 * W(2);
  const int32_t c2 = 6 * G + 5 * W(2);
  const int32_t c3 = evenDown(userWidth - 2 * gap - c2 - c1);
  const int32_t x2 = c1 + gap;
  const int32_t x3 = x2 + c2 + gap;
  separator(c1 + W(6));
  separator(x2 + c2 + W(6));
  // The pages tab shows the same labelText buffer, so the text is formatted here before
  // boxLabelText is added below.
  formatBoxLabel(panel, currentPage, currentBox);

  struct Button {
    VgHandle FullMainPanel::* field;
    int32_t x, y, w;
    uint32_t image;
    bool editor;
    uint32_t flags, qualifiers, key, help;
  };
  // Image numbers come from two separate sets, so the editor flag must go with the number. The
  // handle is stored through the member pointer before the shortcut and help are attached.
  auto place = [&](const Button& b) {
    const VgHandle g = image(b.x, b.y, b.w, b.editor ? editorImage(b.image) : toolkitImage(b.image), b.flags);
    panel->*b.field = g;
    setShortcutAndHelp(P, g, b.qualifiers, b.key, b.help);
  };
  panel->boxLabelText = vgAddTextGadget(P, 0, 0, 5 * G + 4 * W(2), R, panel->labelText, 0, nullptr);
  // The order buttons start after their label, but not before 2 * G + 2 * W(2), where the
  // duplicate button of the row above starts. A short label therefore keeps the two rows aligned,
  // and a long one pushes the buttons right.
  const int32_t z = std::max(textLength(editorString(4054)) + 2 * W(4) + W(6), 2 * G + 2 * W(2));
  vgBoxText(P, editorString(4054), W(6), 2 * S, z, R, 0x212);
  panel->newBoxButton = vgAddTextButton(P, 0, S, 2 * G + W(2), R, editorString(4069), 0, nullptr);
  setShortcutAndHelp(P, panel->newBoxButton, 0x4002, 0xE009, 4085);
  const Button left[] = {
      {&FullMainPanel::previousBoxButton, c1 - 2 * G - W(2), 0, G, 2, false, 0, 0x6002, 0xE007, 4033},
      {&FullMainPanel::nextBoxButton, c1 - G, 0, G, 3, false, 0, 0x4002, 0xE008, 4032},
      {&FullMainPanel::duplicateBoxButton, 2 * G + 2 * W(2), S, 2 * G + W(2), 393, true, kActionButton, 0x8003,
       0xE009, 4086},
      {&FullMainPanel::clearBoxTextButton, 4 * G + 4 * W(2), S, G, 392, true, kActionButton, 0x4002, 0xE002, 4088},
      {&FullMainPanel::deleteBoxButton, 5 * G + 5 * W(2), S, G, 394, true, kActionButton, 0x8003, 0xE002, 4087},
      {&FullMainPanel::boxSettingsButton, 6 * G + 6 * W(2), S, G, 389, true, kActionButton, 0x4002, 0x72, 4089},
      {&FullMainPanel::boxToTopButton, z, 2 * S, G, 396, true, kActionButton, 0x4002, 0x74, 4090},
      {&FullMainPanel::raiseBoxButton, z + G + W(2), 2 * S, G, 397, true, kActionButton, 0x8002, 0x75, 4091},
      {&FullMainPanel::lowerBoxButton, z + 2 * (G + W(2)), 2 * S, G, 395, true, kActionButton, 0x4002, 0x64, 4092},
      {&FullMainPanel::boxToBottomButton, z + 3 * (G + W(2)), 2 * S, G, 390, true, kActionButton, 0x8002, 0x62,
       4093},
  };
  for (const Button& b : left) place(b);

  // The middle column is split into halves of three cells each. Move, centre and position stand in
  // the left half, size and fitting in the right.
  panel->moveBoxButton = vgAddTextButton(P, x2, 0, 3 * G + 2 * W(2), R, editorString(2110), 0, nullptr);
  setShortcut(P, panel->moveBoxButton, 0x2, 0x70);
  panel->sizeBoxButton =
      vgAddTextButton(P, x2 + 3 * G + 3 * W(2), 0, 3 * G + 2 * W(2), R, editorString(2113), 0, nullptr);
  setShortcut(P, panel->sizeBoxButton, 0x3, 0x70);
  const Button middle[] = {
      {&FullMainPanel::centreBoxButton, x2, S, 2 * G + W(2), 391, true, kActionButton, 0x2, 0x6E, 4094},
      {&FullMainPanel::fitBoxToTextButton, x2 + 3 * G + 3 * W(2), S, G, 375, true, kActionButton, 0x4002, 0x73,
       4029},
      {&FullMainPanel::defaultBoxSizeButton, x2 + 4 * G + 4 * W(2), S, G, 376, true, kActionButton, 0x8002, 0x76,
       4031},
      {&FullMainPanel::fullFrameBoxButton, x2 + 5 * G + 5 * W(2), S, G, 374, true, kActionButton, 0x4002, 0x66,
       4030},
  };
  for (const Button& b : middle) place(b);
  XCHAR text[XCHAR_FORMAT_MAX];
  // Without a current box the zeros remain and the position text shows 0 for both coordinates.
  int16_t frame[4] = {0, 0, 0, 0};
  if (currentBox) boxRectToFrameCoords(currentBox, frame);
  snxprintf(text, XCHAR_FORMAT_MAX, editorString(2112), static_cast<long>(frame[0]), static_cast<long>(frame[1]));
  panel->boxPositionText = vgAddTextGadget(P, x2, 2 * S, 3 * G + 2 * W(2), R, text, 0, nullptr);
  snxprintf(text, XCHAR_FORMAT_MAX, editorString(2115), 4000L, 4000L);
  panel->boxSizeText = vgAddTextGadget(P, x2 + 3 * G + 3 * W(2), 2 * S, 3 * G + 2 * W(2), R, text, 0, nullptr);

  const int32_t lw = std::max(0, u.labelWidth({2422, 4070}));
  const bool switchedOff = (editorStartupFlags & STARTUP_TRANSPARENT_BOXES) != 0;
  const TitleBoxExt* x = currentBox ? currentBox->extension : nullptr;
  // The startup flag is tested first and gives a box that is off and disabled, whatever the record
  // holds. Otherwise an extension supplies the bit and leaves the box enabled, and without one it
  // is on and disabled.
  auto boxCheck = [&](int32_t y, uint32_t labelId, uint32_t bit) {
    int state = 1;
    uint32_t flags = 2;
    if (switchedOff)
      state = 0;
    else if (x) {
      state = (x->flags & bit) ? 1 : 0;
      flags = 0;
    }
    const VgHandle g = vgAddCheckBox(P, x3 + lw, y, G, R, state, flags, ext.labelled(labelId));
    ext.clear();
    return g;
  };
  const uint32_t disabled = switchedOff ? 2 : 0;
  panel->boxBackgroundCheck = boxCheck(0, 2422, BOX_EXT_BACKGROUND_ON);
  setShortcut(P, panel->boxBackgroundCheck, 0x2002, 0x62);
  static const SurfaceFill kNoFill{};
  // The background fill belongs to the box itself, so it can be shown even if the box has no
  // extension.
  panel->boxBackgroundFill =
      pattern(x3 + lw + G + W(2), 0, 2 * G + W(2), currentBox ? currentBox->background : kNoFill, disabled, nullptr);
  setShortcut(P, panel->boxBackgroundFill, 0x4003, 0x62);
  panel->backgroundToAllButton = image(x3 + lw + 3 * G + 3 * W(2), 0, c3 - lw - 3 * G - 3 * W(2), editorImage(378),
                                       switchedOff ? kActionDisabled : kActionButton);
  setShortcutAndHelp(P, panel->backgroundToAllButton, 0x8003, 0x74, 4019);
  panel->boxMaskCheck = boxCheck(S, 4070, BOX_EXT_MASK_ON);
  setShortcut(P, panel->boxMaskCheck, 0x2002, 0x6D);
  // The mask fill needs the extension. Both branches add 0x40000, and the fallback mode 0x50002 is
  // that bit with the colour mode 0x10000 and the disabled bit 2.
  if (x)
    panel->boxMaskFill = pattern(x3 + lw + G + W(2), S, 2 * G + W(2), x->maskFill, 0x40000 | disabled, nullptr);
  else
    panel->boxMaskFill = vgAddPatternGadget(P, x3 + lw + G + W(2), S, 2 * G + W(2), R, nullptr,
                                            currentAttributes.face.color, 0x50002, nullptr);
  setShortcut(P, panel->boxMaskFill, 0x3, 0x6D);
}

// Draws the page tab, with navigation and page order on the left and creating, copying and
// deleting on the right.
void TabBuilder::pagesTab() {
  const int32_t G = u.G, S = u.S, R = u.R;
  const int32_t gap = 2 * W(6) + 4;
  // The left column gets half the width plus one cell. With a userWidth of 640, a gap of 20 and G
  // of 20, that is 300 + 20 = 320, which leaves 300 for the right column.
  const int32_t c1 = evenDown((userWidth - 2 * gap) / 2 + G);
  const int32_t c2 = evenDown(userWidth - c1 - gap);
  const int32_t x2 = c1 + gap;
  const int32_t r = x2 + c2;
  separator(c1 + W(6));
  formatPageLabel(panel, currentPage);
  // The button rows are measured back from the right edge of each column: six cells on the left,
  // where the fifth stays empty before the overview button, and five on the right. The page label
  // gets the width before p.
  const int32_t p = c1 - 6 * G - 5 * W(2);
  const int32_t q = r - 5 * G - 4 * W(2);
  panel->pageLabelText = vgAddTextGadget(P, 0, 0, p, R, panel->labelText, 0, nullptr);
  // Without the startup flag the buttons that work on several pages are still drawn, but disabled.
  // Clearing the page uses kActionButton directly and stays enabled, as it also applies to a
  // single page.
  const bool multi = (editorStartupFlags & STARTUP_PAGES) != 0;
  const uint32_t flags = multi ? kActionButton : kActionDisabled;
  // The overview needs more than one page as well. The document is tested before its pages are
  // counted, so a null document just disables the button.
  const bool overview = multi && currentDocument && countNodes(&currentDocument->pages) > 1;
  struct Button {
    VgHandle FullMainPanel::* field;
    int32_t x, y, w;
    uint32_t image;
    bool editor;
    uint32_t flags, qualifiers, key, help, rowLabel;
  };
  // A nonzero rowLabel goes on the leftmost button of a labelled group; 0 passes a null extension
  // instead of a blank one.
  const Button buttons[] = {
      {&FullMainPanel::firstPageButton, p, 0, G, 45, false, flags, 0x6012, 0xE00D, 4095, 0},
      {&FullMainPanel::previousPageButton, p + G + W(2), 0, G, 2, false, flags, 0xA010, 0xE00D, 4035, 0},
      {&FullMainPanel::nextPageButton, p + 2 * (G + W(2)), 0, G, 3, false, flags, 0x4010, 0xE00C, 4034, 0},
      {&FullMainPanel::lastPageButton, p + 3 * (G + W(2)), 0, G, 46, false, flags, 0x8012, 0xE00C, 4096, 0},
      {&FullMainPanel::pageOverviewButton, c1 - G, 0, G, 405, true, overview ? kActionButton : kActionDisabled,
       0x4010, 0x70, 4160, 0},
      {&FullMainPanel::movePageFirstButton, p, 2 * S, G, 406, true, flags, 0x6002, 0x74, 4097, 4071},
      {&FullMainPanel::movePageEarlierButton, p + G + W(2), 2 * S, G, 407, true, flags, 0xA002, 0x75, 4098, 0},
      {&FullMainPanel::movePageLaterButton, p + 2 * (G + W(2)), 2 * S, G, 404, true, flags, 0x4002, 0x64, 4099, 0},
      {&FullMainPanel::movePageLastButton, p + 3 * (G + W(2)), 2 * S, G, 403, true, flags, 0x8002, 0x62, 4100, 0},
      {&FullMainPanel::newPageBeforeButton, q, 0, 2 * G + W(2), 426, true, flags, 0x2002, 0xE009, 4101, 4007},
      {&FullMainPanel::newPageAfterButton, q + 2 * G + 2 * W(2), 0, 2 * G + W(2), 427, true, flags, 0x2, 0x2B, 4102,
       0},
      {&FullMainPanel::duplicatePageButton, q, 2 * S, 2 * G + W(2), 393, true, flags, 0x6003, 0xE009, 4103, 2201},
      {&FullMainPanel::clearPageButton, q + 2 * G + 2 * W(2), 2 * S, 2 * G + W(2), 392, true, kActionButton, 0xA002,
       0xE002, 4104, 0},
      {&FullMainPanel::deletePageButton, q + 4 * G + 4 * W(2), 2 * S, G, 394, true, flags, 0x8003, 0xE002, 4008, 0},
  };
  for (const Button& b : buttons) {
    const VgHandle g = image(b.x, b.y, b.w, b.editor ? editorImage(b.image) : toolkitImage(b.image), b.flags,
                             b.rowLabel ? ext.labelled(b.rowLabel) : nullptr);
    ext.clear();
    panel->*b.field = g;
    setShortcutAndHelp(P, g, b.qualifiers, b.key, b.help);
  }
}

// Draws the text tools in the first column and the attribute, import and archive buttons in the
// other two. It needs neither a box nor a cursor.
void TabBuilder::toolsTab() {
  const int32_t G = u.G, S = u.S, R = u.R;
  const int32_t gap = 2 * W(6) + 4;
  const int32_t cw = evenDown((userWidth - 2 * gap) / 3);
  const int32_t c3 = evenDown(userWidth - 2 * (gap + cw));
  separator(cw + W(6));
  separator(2 * cw + 3 * W(6) + 4);
  // The tool buttons take the last three cells of the first column, and the row labels end where
  // those cells begin.
  const int32_t uX = cw - 3 * G - 2 * W(2);
  // The label box is as wide as its text plus padding and is placed so that its right edge meets
  // uX, whatever the length of the text.
  auto rowLabel = [&](uint32_t id, int32_t y) {
    const int32_t w = textLength(editorString(id)) + 2 * W(4) + W(6);
    vgBoxText(P, editorString(id), uX - w, y, w, R, 0x212);
  };
  struct Button {
    VgHandle FullMainPanel::* field;
    int32_t x, y, w;
    uint32_t image, flags;
    bool withExtension;
    uint32_t qualifiers, key, help;
  };
  const Button buttons[] = {
      {&FullMainPanel::markToggle, uX, 0, 2 * G + W(2), 385, kRadioButton, false, 0x2002, 0x6D, 1701},
      {&FullMainPanel::selectAllButton, cw - G, 0, G, 386, kActionButton, true, 0x2, 0x61, 1702},
      {&FullMainPanel::copyButton, uX, S, G, 382, kActionButton, false, 0x2002, 0x63, 1704},
      {&FullMainPanel::cutButton, uX + G + W(2), S, G, 383, kActionButton, true, 0x4002, 0x78, 1703},
      {&FullMainPanel::deleteTextButton, cw - G, S, G, 384, kActionButton, true, 0x8002, 0xE002, 1706},
      {&FullMainPanel::pasteButton, uX, 2 * S, 2 * G + W(2), 387, kActionButton, false, 0x2002, 0x76, 1705},
      {&FullMainPanel::pasteAttributesButton, cw - G, 2 * S, G, 388, kActionButton, true, 0x2, 0x73, 4150},
  };
  rowLabel(1701, 0);
  rowLabel(1704, S);
  rowLabel(1705, 2 * S);
  for (const Button& b : buttons) {
    // Buttons marked withExtension get a blank extension and the others a null one. The clear
    // makes sure that nothing from an earlier gadget is in it.
    ext.clear();
    const VgHandle g = image(b.x, b.y, b.w, editorImage(b.image), b.flags, b.withExtension ? ext.ext : nullptr);
    panel->*b.field = g;
    setShortcutAndHelp(P, g, b.qualifiers, b.key, b.help);
  }
  // The toggle is created without a pressed state, so an active mark is shown afterwards. This
  // must follow the loop, which stores the handle.
  if (markActive == 1) vgActivateElement(P, panel->markToggle);
  panel->applyAttributesButton = vgAddTextButton(P, cw + gap, 0, cw, R, editorString(4072), 0, nullptr);
  setShortcut(P, panel->applyAttributesButton, 0x10, 0x74);
  panel->importTextButton = vgAddTextButton(P, 2 * cw + 4 * W(6) + 8, 0, c3, R, editorString(2800), 0, nullptr);
  setShortcut(P, panel->importTextButton, 0x2, 0x69);
  panel->archiveButton = vgAddTextButton(P, 2 * cw + 4 * W(6) + 8, 2 * S, c3, R, editorString(3000), 0, nullptr);
  setShortcut(P, panel->archiveButton, 0x10, 0x72);
}

}  // namespace

// The placement comes from the global that flipMainPanelPlacement updates, so a new panel opens
// where the last one was put. Both lists must be initialised because the destructor walks them
// even if nothing was added.
FullMainPanel::FullMainPanel() {
  placement = panelPlacement;
  collapsed = 0;
  x = y = width = height = 0;
  region = nullptr;
  initList(&categoryList);
  initList(&styleEntries);
}

// Category nodes are released with std::free, so they must be allocated with malloc or its kin and
// not with new. Each node is unlinked before it is freed, and an empty list ends the loop.
FullMainPanel::~FullMainPanel() {
  freeLibraryEntries(&styleEntries);
  while (Node* n = removeFirstNode(&categoryList)) std::free(n);
}

// Returns 0 for a null panel and for one without tabs, as when it is collapsed.
VgHandle fullMainUserPanel(const FullMainPanel* panel) {
  return panel && panel->tabPanel ? vgGetTabUserPanel(panel->tabPanel) : 0;
}

// The width is the sum of the parts laid out in createFullMainPanel. The right column starts at 23
// * G + 21 * W(2) + 5 * W(6) + 2 * W(20) + 10; adding its own width and the margin W(6) + 2 gives
// this value. A change to the columns there must be repeated here.
FullPanelSize fullMainPanelSize() {
  const PanelUnits u;
  return {27 * u.G + 24 * u.W(2) + 2 * u.W(20) + 8 * u.W(6) + 16, 3 * u.W(4) + 4 * (u.F + u.W(6) + u.A + 6)};
}

// Returns 0 if the panel fits and -1 if it is too wide or too high. The corners are inclusive,
// hence the + 1: 0 to 1919 is 1920 pixels. The spans are cut to 16 bits and must stay below 32768.
int32_t checkFullMainPanelFits() {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vgGetVisibleArea(&x0, &y0, &x1, &y1);
  const FullPanelSize size = fullMainPanelSize();
  if (static_cast<int16_t>(x1 - x0 + 1) < size.width) return -1;
  if (static_cast<int16_t>(y1 - y0 + 1) < size.height) return -1;
  return 0;
}

// Changes the stored placement and moves the pointer, but does not move the window itself. The new
// placement also goes to the global used for panels made later.
void flipMainPanelPlacement(MainPanelRecord* panel) {
  // The pointer keeps its place over the panel: it moves by the distance
  // between the panel's top and bottom positions.
  const PanelUnits u;
  const int32_t top = visibleArea.y0;
  // This must match the y that createFullMainPanel uses for the lower placement, or the pointer
  // will miss its place over the panel.
  const int32_t bottom = visibleArea.y1 - 3 * u.W(4) - 4 * (u.F + u.W(6) + u.A) - 23;
  int16_t x = 0, y = 0;
  vgGetPointerPos(&x, &y);
  vgVirtualPointerOn(0);
  // Placement 1 is the top, so the pointer moves down from there and up from the bottom. With top
  // 0 and bottom 956, a pointer at 20 goes to 976. The old placement is needed here, so it is
  // switched afterwards.
  vgMoveVirtualPointer(x, panel->placement == 1 ? y + (bottom - top) : y - (bottom - top));
  vgVirtualPointerOff(0);
  panel->placement = panel->placement == 1 ? 0 : 1;
  panelPlacement = panel->placement;
}

// Hiding returns 0, the same value as a failed creation, so the result tells success only when
// show is nonzero. Showing builds the panel anew under basePanel.
uint32_t setFullMainPanelVisible(FullMainPanel* panel, uint32_t show) {
  if (show == 0) {
    closeMainPanel(panel);
    return 0;
  }
  return createFullMainPanel(panel, basePanel);
}

// Returns 1 on success and 0 on failure. After refresh has been disabled, failures leave through
// fail, which closes what was already created.
uint32_t createFullMainPanel(FullMainPanel* panel, VgHandle parentPanel) {
  // Reset first, because a zero tabPanel is how fullMainUserPanel and buildFullMainTab know that
  // there are no tabs. The collapsed branch never sets it.
  panel->tabPanel = 0;
  Extension ext;
  // This return comes before refresh is disabled, so it has nothing to undo.
  if (!ext.ext) return 0;
  const PanelUnits u;
  const int32_t G = u.G, R = u.R, S = u.S, F = u.F, A = u.A;
  auto W = [&](int32_t n) { return u.W(n); };
  const int16_t visTop = visibleArea.y0;
  const int16_t visBottom = visibleArea.y1;
  const int16_t visWidth = static_cast<int16_t>(visibleWidth);

  const FullPanelSize full = fullMainPanelSize();
  int32_t width = full.width;
  int32_t height = full.height;
  // In the lower placement the last pixel row falls on visBottom. The height is 24 more than the
  // unit terms, and 23 is subtracted since visBottom is itself included: with terms of 100 and
  // visBottom 1079, y is 956 and 956 + 124 - 1 is 1079.
  int32_t y = panel->placement == 1 ? visTop : visBottom - 3 * W(4) - 4 * (F + W(6) + A) - 23;
  int32_t x = (vgGetScreenWidth() - width) / 2;
  // Keeps x even: 359 becomes 360. Comparing with 0 also catches negative odd values, whose
  // remainder is -1.
  if (x % 2 != 0) x += 1;
  const int monitor = vgGetDefaultMonitor();
  vgDisableRefresh(monitor);

  const int32_t m = W(6) + 2;
  // Refresh was disabled above, so an exit that skipped this would leave the monitor without
  // updates.
  auto fail = [&]() -> uint32_t {
    vgEnableRefresh(monitor);
    closeMainPanel(panel);
    return 0;
  };
  // Shortcut and help are attached only to a button that was created. The handle is returned even
  // when it is 0, and the caller must test it.
  auto button = [&](VgHandle P, int32_t bx, int32_t by, const GuiImage* img, uint32_t flags, uint32_t qualifiers,
                    uint32_t key, uint32_t help) {
    const VgHandle g = vgAddImageButton(P, bx, by, G, R, img, flags, nullptr);
    if (g) setShortcutAndHelp(P, g, qualifiers, key, help);
    return g;
  };

  if (panel->collapsed == 1) {
    // The collapsed panel keeps the lower edge of the full one, in both placements. With heights
    // of 124 and 70, y moves down by 54.
    const int32_t collapsedHeight = W(4) + 2 * (A + F + 2 * W(6) + 8);
    y += height - collapsedHeight;
    // One column of G + 2 * W(6) + 4 plus the margin W(6) + 2 on either side.
    width = G + 4 * W(6) + 8;
    height = collapsedHeight;
    panel->x = static_cast<int16_t>(x);
    panel->y = static_cast<int16_t>(y);
    panel->width = static_cast<int16_t>(width);
    panel->height = static_cast<int16_t>(height);
    panel->mainPanel = vgCreatePanel(parentPanel, x, y, width, height, 0x100, 0x900, 0);
    if (!panel->mainPanel) return fail();
    panel->leftPanel = vgCreatePanel(panel->mainPanel, m, m, G + 2 * W(6) + 4, 2 * R + W(4) + 2 * W(6) + 4, 0x40, 0, 0);
    if (!panel->leftPanel) return fail();
    panel->flipButton = button(panel->leftPanel, m, m, toolkitImage(20), 0, 0x10, 0x79, 2100);
    if (!panel->flipButton) return fail();
    panel->collapseButton = button(panel->leftPanel, m, m + S, toolkitImage(43), 0, 0x10, 0x7A, 2101);
    if (!panel->collapseButton) return fail();
  } else {
    panel->x = static_cast<int16_t>(x);
    panel->y = static_cast<int16_t>(y);
    panel->width = static_cast<int16_t>(width);
    panel->height = static_cast<int16_t>(height);
    panel->mainPanel = vgCreatePanel(parentPanel, x, y, width, height, 0x100, 0x900, 0);
    if (!panel->mainPanel) return fail();
    // The test comes after the main panel exists, so fail has to close it again.
    if (width > visWidth) {
      loggerMessage(3, kLineTooWide, kSource, TITLE_MODULE, " ");
      return fail();
    }
    const int32_t columnHeight = 4 * R + 3 * W(4) + 2 * W(6) + 4;
    panel->leftPanel = vgCreatePanel(panel->mainPanel, m, m, G + 2 * W(6) + 4, columnHeight, 0x40, 0, 0);
    if (!panel->leftPanel) return fail();
    panel->rightPanel = vgCreatePanel(panel->mainPanel, 23 * G + 21 * W(2) + 5 * W(6) + 2 * W(20) + 10, m,
                                      4 * G + 3 * W(2) + 2 * W(6) + 4, columnHeight, 0x40, 0, 0);
    if (!panel->rightPanel) return fail();
    // The tab panel's width is 22 cells with 21 gaps plus its borders. It ends W(20) before the
    // right column, so the two must change together.
    const int32_t T = 21 * W(2) + 22 * G + 2 * W(6) + 4;
    // The user area holds three rows with two gaps, which are the rows the tab builders place at
    // 0, S and 2 * S.
    panel->tabPanel = vgCreatePanel(panel->mainPanel, G + 3 * W(6) + W(20) + 6, m, T,
                                    vgGetTabPanelHeightFromUserHeight(3 * R + 2 * W(4)), 0x1000, 0, 0);
    if (!panel->tabPanel) return fail();

    // The order of labels and handle fields must agree with the tab numbers 1 to 7 in the switch
    // of buildFullMainTab.
    static constexpr uint32_t kTabLabels[7] = {4000, 4036, 4037, 4038, 4001, 4002, 4039};
    VgHandle FullMainPanel::* const tabs[7] = {&FullMainPanel::textTab,  &FullMainPanel::faceTab,
                                                &FullMainPanel::effectsTab, &FullMainPanel::stylesTab,
                                                &FullMainPanel::boxesTab, &FullMainPanel::pagesTab,
                                                &FullMainPanel::toolsTab};
    int32_t tabWidth = 0;
    for (uint32_t id : kTabLabels) tabWidth = std::max(tabWidth, textLength(editorString(id)) + 4 * W(6) + 4);
    // The tabs share the width of the widest label. It is made even and then reduced in steps of 2
    // until all seven fit, which keeps it even. With T of 700, W(8) of 8 and a width of 110, it
    // shrinks to 92, since 7 * 100 is no longer more than 700.
    if (tabWidth % 2 != 0) tabWidth += 1;
    while (7 * (W(8) + tabWidth) > T) tabWidth -= 2;
    // Tabs are numbered from 1 to agree with fullPanelTab, while positions and tables use k - 1.
    // The shortcut codes run from 0x31 to 0x37, and the last tab gets the additional bit 0x10000.
    for (uint32_t k = 1; k <= 7; ++k) {
      uint32_t selected = fullPanelTab == k ? 1 : 0;
      if (k == 7) selected |= 0x10000;
      const VgHandle tab = vgAddTextTab(panel->tabPanel, static_cast<int>(k - 1) * (W(8) + tabWidth), tabWidth, R,
                                        editorString(kTabLabels[k - 1]), selected, 0);
      panel->*tabs[k - 1] = tab;
      setShortcut(panel->tabPanel, tab, 0x10, 0x30 + k);
    }

    const VgHandle L = panel->leftPanel;
    panel->settingsButton = button(L, m, m, editorImage(39), 0, 0x10, 0x73, 1580);
    if (!panel->settingsButton) return fail();
    panel->infoButton = button(L, m, m + S, toolkitImage(69), 0, 0x10, 0x69, 2700);
    if (!panel->infoButton) return fail();
    panel->flipButton = button(L, m, m + 2 * S, toolkitImage(20), 0, 0x10, 0x79, 2100);
    if (!panel->flipButton) return fail();
    panel->collapseButton = button(L, m, m + 3 * S, toolkitImage(43), 0, 0x10, 0x7A, 2101);
    if (!panel->collapseButton) return fail();

    const VgHandle Rp = panel->rightPanel;
    panel->keyboardButton = button(Rp, m + 3 * (W(2) + G), m, editorImage(30), 0, 0x4010, 0x6B, 1579);
    if (!panel->keyboardButton) return fail();
    panel->resetTabButton = button(Rp, m + 2 * (W(2) + G), m, editorImage(381), kActionButton, 0x8002, 0x30, 4640);
    if (!panel->resetTabButton) return fail();
    panel->savePreviewButton =
        vgAddTextButton(Rp, m, m + 2 * S, 4 * G + 3 * W(2), R, editorString(1550), 0, nullptr);
    if (!panel->savePreviewButton) return fail();
    setShortcut(Rp, panel->savePreviewButton, 0, 0xE01C);
    // Without a start block, or without its flag, the preview button stays enabled.
    if (activeStartBlock && (activeStartBlock->startFlags & START_FLAG_NO_PREVIEW)) vgDisableElement(panel->mainPanel, panel->savePreviewButton);
    panel->okButton = vgAddTextButton(Rp, m, m + 3 * S, 4 * G + 3 * W(2), R, editorString(4004), 0, nullptr);
    if (!panel->okButton) return fail();
    setShortcut(Rp, panel->okButton, 0x10, 0x71);
  }

  // When collapsed this returns at once, because tabPanel is 0. The refresh on the next line is
  // therefore the one a collapsed panel gets.
  buildFullMainTab(panel, currentBox);
  refreshFullMainPanel(panel, currentBox, currentPage);
  // The region is given as position and size, not as two corners, and uses the values stored for
  // whichever form was built.
  const int16_t rect[4] = {panel->x, panel->y, panel->width, panel->height};
  panel->region = registerPanelRegion(rect);
  vgEnableRefresh(monitor);
  return 1;
}

// Fills the user panel of the tab named by fullPanelTab, and does nothing for a panel without
// tabs. The box may be null; the builders deal with that themselves.
void buildFullMainTab(FullMainPanel* panel, TitleBox* box) {
  if (!panel->tabPanel) return;
  Extension ext;
  // Tested before refresh is disabled, so this early return leaves the monitor's state alone.
  if (!ext.ext) {
    loggerMessage(4, kLineNoExtension, kSource, TITLE_MODULE, " ");
    return;
  }
  const VgHandle user = vgGetTabUserPanel(panel->tabPanel);
  VgRect rect{};
  vgGetPanelRect(user, &rect);
  const int monitor = vgGetPanelMonitor(panel->mainPanel);
  vgDisableRefresh(monitor);
  // The values are assigned in the order of TabBuilder's members, so reordering those members
  // means changing this line. The builder refers to the local extension and must not outlive this
  // function.
  TabBuilder builder{panel, box, user, rect.width, rect.height, PanelUnits(), ext};
  switch (fullPanelTab) {
    case 1: builder.textTab(); break;
    case 2: builder.faceTab(); break;
    case 3: builder.effectsTab(); break;
    // The styles tab has its own builder outside TabBuilder and receives just the width. A number
    // outside 1 to 7 adds no gadgets.
    case 4: buildStylesTab(panel, box, user, rect.width); break;
    case 5: builder.boxesTab(); break;
    case 6: builder.pagesTab(); break;
    case 7: builder.toolsTab(); break;
    default: break;
  }
  // Runs after the gadgets exist and while refresh is still disabled, so the tab appears with its
  // final state.
  refreshFullMainPanel(panel, box, currentPage);
  vgEnableRefresh(monitor);
}
