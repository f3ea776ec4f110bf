// Paragraph attribute setters: with nothing marked, the attribute panels
// apply a change to the whole paragraph of the cursor (its marker included, so
// that the paragraph's line height and spacing follow) in the current box.
#include <cstring>

#include "editorstate.h"
#include "edit.h"
#include "editinternal.h"
#include "qnvelmgui.h"

namespace {

struct ParagraphRule {
  uint32_t identity = IDENTITY_KEEP;
  bool busy = false;
  bool reload = true;  // currentAttributes follows the cursor character afterwards
};

template <typename SetFields>
void applyToParagraph(const ParagraphRule& rule, SetFields setFields) {
  TitleBox* box = currentBox;
  if (!box || !box->cursor) return;
  if (rule.busy) vgBusyPointer();
  TitleChar* start = paragraphStart(box, box->cursor);
  for (TitleChar* c = start; c; c = nextChar(c)) {
    if (c != start && isMarker(c)) break;
    setFields(c);
    applyIdentityRule(c, rule.identity);
    rerenderChar(box, c);
  }
  if (rule.reload) copyToCurrentAttributes(box->cursor);
  if (rule.busy) vgStandardPointer();
}

constexpr ParagraphRule kBusy{IDENTITY_KEEP, true, true};
constexpr ParagraphRule kBusyGeneration3{IDENTITY_GENERATION3, true, true};
constexpr ParagraphRule kQuiet{IDENTITY_KEEP, false, true};
constexpr ParagraphRule kQuietGeneration3{IDENTITY_GENERATION3, false, true};
constexpr ParagraphRule kReset{IDENTITY_ALWAYS, false, false};

TitleCharExt* currentExt() { return currentAttributes.extension; }

void copySizes(TitleChar* c) {
  c->size = currentAttributes.size;
  c->widthSize = currentAttributes.widthSize;
}

}  // namespace

void setParagraphCurrentStyleAndSize() {
  applyToParagraph(kBusy, [](TitleChar* c) {
    copyStylePart(c, &currentAttributes);
    copySizes(c);
  });
}

void setParagraphFontSizeWithBusyPointer() { applyToParagraph(kBusy, copySizes); }

void setParagraphItalic() {
  applyToParagraph(kBusyGeneration3, [](TitleChar* c) { c->italic = currentAttributes.italic; });
}

void setParagraphTextFlag(uint32_t flag) {
  applyToParagraph(kBusyGeneration3, [flag](TitleChar* c) { copyTextFlag(c, flag); });
}

void setParagraphBorderWidth() {
  applyToParagraph(kBusy, [](TitleChar* c) { c->borderWidth = currentAttributes.borderWidth; });
}

void setParagraphBorderMode() {
  applyToParagraph(kBusy, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->borderMode = currentExt()->borderMode;
  });
}

void setParagraphShadowDirection() {
  applyToParagraph(kBusy, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->shadowDirection = currentExt()->shadowDirection;
  });
}

void setParagraphShadowDistance() {
  applyToParagraph(kBusy, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->shadowDistance = currentExt()->shadowDistance;
  });
}

void setParagraphShadowBlur() {
  applyToParagraph(kBusy, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->shadowBlur = currentExt()->shadowBlur;
  });
}

void setParagraph3DDirection() {
  applyToParagraph(kBusy, [](TitleChar* c) { c->direction3D = currentAttributes.direction3D; });
}

void setParagraph3DDepth() {
  applyToParagraph(kQuiet, [](TitleChar* c) { c->depth3D = currentAttributes.depth3D; });
}

void setParagraphPatternSpacing() {
  applyToParagraph(kQuiet, [](TitleChar* c) { c->maskSpacing = currentAttributes.maskSpacing; });
}

void setParagraphEffectFlags() {
  applyToParagraph(kQuietGeneration3, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->effectFlags = currentExt()->effectFlags;
  });
}

void setParagraphStyleWithExt(const TitleChar* style) {
  if (!style) return;
  applyToParagraph(ParagraphRule{IDENTITY_KEEP, false, false}, [style](TitleChar* c) {
    copyStylePart(c, style);
    copyExtensionContent(c, style);
  });
}

void setParagraphBevelWidth() {
  applyToParagraph(kQuietGeneration3, [](TitleChar* c) { c->bevelWidth = currentAttributes.bevelWidth; });
}

void setParagraphDistortionAmount() {
  applyToParagraph(kQuiet, [](TitleChar* c) { c->distortionAmount = currentAttributes.distortionAmount; });
}

void setParagraphCurrentStyle() {
  applyToParagraph(kQuiet, [](TitleChar* c) {
    copyStylePart(c, &currentAttributes);
    copyExtensionContent(c, &currentAttributes);
  });
}

void setParagraphDistortionMode() {
  applyToParagraph(kQuiet, [](TitleChar* c) {
    c->distortionStyle = currentAttributes.distortionStyle;
    c->distortionScope = currentAttributes.distortionScope;
  });
}

void setParagraphFillType(uint32_t surface, uint32_t fillType) {
  applyToParagraph(kQuietGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->fillType = fillType;
  });
}

void resetParagraphFaceBorderShadow() { applyToParagraph(kReset, resetFaceBorderShadowFields); }

void resetParagraph3DMaskDistortion() { applyToParagraph(kReset, reset3DMaskDistortionFields); }

void setParagraphFillColor(uint32_t surface, uint32_t color) {
  applyToParagraph(kQuietGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->color = color;
  });
}

void setParagraphFillTexture(uint32_t surface, const TextureSettings* settings) {
  applyToParagraph(kQuietGeneration3, [=](TitleChar* c) {
    SurfaceFill* f = surfaceFill(c, surface);
    if (f && settings) f->textureSettings = *settings;
  });
}

void setParagraphFillMapping(uint32_t surface, uint32_t mapping) {
  applyToParagraph(kQuietGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->mapping = mapping;
  });
}

void setParagraphFillScale(uint32_t surface, int32_t scale) {
  applyToParagraph(kQuietGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->textureScale = scale;
  });
}

void setParagraphSoftEdge() {
  applyToParagraph(kBusyGeneration3, [](TitleChar* c) { c->softEdge = currentAttributes.softEdge; });
}

void setParagraphFontName() {
  applyToParagraph(kBusyGeneration3,
                   [](TitleChar* c) { std::memcpy(c->fontName, currentAttributes.fontName, sizeof c->fontName); });
}

void resetParagraphText() { applyToParagraph(ParagraphRule{IDENTITY_ALWAYS, true, false}, resetTextFields); }

void setParagraphFontSize() { applyToParagraph(kQuiet, copySizes); }

void renderCharImagesOfBox() {
  TitleBox* box = currentBox;
  if (!box || !firstCharOf(box)) return;
  vgBusyPointer();
  for (TitleChar* c = firstCharOf(box); c; c = nextChar(c)) rerenderChar(box, c);
  vgStandardPointer();
}
