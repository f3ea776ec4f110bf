// Selection attribute setters: the attribute panels write a value into
// currentAttributes (or pass it), and the setter copies it into the marked
// block of the box, into its opening marker when the cursor stands there, and
// for a few setters into the cursor's paragraph when nothing is marked.
#include <cstddef>
#include <cstring>

#include "editorstate.h"
#include "edit.h"
#include "editinternal.h"
#include "logger.h"

namespace {

constexpr const char* kSource = "src\\selection";

// How one setter follows the common pattern.
struct SelectionRule {
  uint32_t identity = IDENTITY_KEEP;
  bool paragraphFallback = false;   // without a block: the cursor's paragraph
  bool renderFirst = true;          // the opening marker, when it is the first visible character
  bool firstOnlyWhenVisible = false;
  bool renderBlock = true;
  bool freeCachesFirst = false;
};

template <typename SetFields>
void applyToSelection(TitleBox* box, const SelectionRule& rule, SetFields setFields) {
  if (!box) return;
  TitleChar* cursor = box->cursor;
  if (!cursor) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");

  auto change = [&](TitleChar* c, bool render) {
    if (rule.freeCachesFirst) freeCharCaches(c);
    setFields(c);
    applyIdentityRule(c, rule.identity);
    if (render) rerenderChar(box, c);
  };

  TitleChar* first = firstCharOf(box);
  if (cursor && cursor == first) {
    const bool visible = first == box->firstVisible;
    if (visible || !rule.firstOnlyWhenVisible) change(first, visible && rule.renderFirst);
  }

  TitleChar* earlier = nullptr;
  TitleChar* later = nullptr;
  if (blockEnds(box, &earlier, &later)) {
    TitleChar* c = (isMarker(earlier) || earlier == first) ? earlier : nextChar(earlier);
    for (; c; c = nextChar(c)) {
      change(c, rule.renderBlock);
      if (c == later) break;
    }
    return;
  }
  if (!rule.paragraphFallback || !cursor) return;
  TitleChar* start = paragraphStart(box, cursor);
  for (TitleChar* c = start; c; c = nextChar(c)) {
    if (c != start && isMarker(c)) break;
    change(c, true);
  }
}

void applyToSelection(const SelectionRule& rule, void (*setFields)(TitleChar*)) {
  applyToSelection(currentBox, rule, setFields);
}

constexpr SelectionRule kPlain{};
constexpr SelectionRule kGeneration3{IDENTITY_GENERATION3};
constexpr SelectionRule kAlways{IDENTITY_ALWAYS};

TitleCharExt* currentExt() { return currentAttributes.extension; }

// The first character of a marked block for the paragraph setters: the one
// after the earlier end, the earlier end itself only at the start of the text.
TitleChar* blockFirstForParagraphs(TitleChar* earlier) {
  TitleChar* after = nextChar(earlier);
  return (prevChar(earlier) && after) ? after : earlier;
}

template <typename SetField>
void applyToBlockParagraphs(TitleBox* box, SetField setField) {
  TitleChar* earlier = nullptr;
  TitleChar* later = nullptr;
  if (!blockEnds(box, &earlier, &later)) return;
  TitleChar* start = markerAtOrBefore(blockFirstForParagraphs(earlier));
  if (!start) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  for (TitleChar* c = start; c; c = nextChar(c)) {
    setField(c);
    if (c == later) break;
  }
}

}  // namespace

void setSelectionStyle(const TitleChar* style) {
  if (!style) return;
  copyStylePart(&currentAttributes, style);
  TitleBox* box = currentBox;
  if (!box) return;
  if (!box->cursor && !blockAnchor(box)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  SelectionRule rule;
  rule.paragraphFallback = true;
  rule.renderFirst = false;
  rule.freeCachesFirst = true;
  applyToSelection(box, rule, [style](TitleChar* c) { copyStylePart(c, style); });
}

void setSelectionCurrentStyle() {
  applyToSelection(kPlain, [](TitleChar* c) {
    copyStylePart(c, &currentAttributes);
    copyExtensionContent(c, &currentAttributes);
  });
}

void setSelectionFontSize(int32_t size26) {
  currentAttributes.size = size26;
  currentAttributes.widthSize = size26;
  applyToSelection(kPlain, [](TitleChar* c) {
    c->size = currentAttributes.size;
    c->widthSize = currentAttributes.widthSize;
  });
}

void setSelectionFontAndSize() {
  applyToSelection(kGeneration3, [](TitleChar* c) {
    std::memcpy(c->fontName, currentAttributes.fontName, sizeof c->fontName);
    c->size = currentAttributes.size;
    c->widthSize = currentAttributes.widthSize;
  });
}

void resetSelectionText() {
  SelectionRule rule = kAlways;
  rule.firstOnlyWhenVisible = true;
  applyToSelection(rule, resetTextFields);
}

void setSelectionFillType(uint32_t surface, uint32_t fillType) {
  applyToSelection(currentBox, kGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->fillType = fillType;
  });
}

void resetSelectionFaceBorderShadow() { applyToSelection(kAlways, resetFaceBorderShadowFields); }

void resetSelection3DMaskDistortion() { applyToSelection(kAlways, reset3DMaskDistortionFields); }

void setSelectionFillColor(uint32_t surface, uint32_t color) {
  applyToSelection(currentBox, kGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->color = color;
  });
}

void setSelectionFillTexture(uint32_t surface, const TextureSettings* settings) {
  applyToSelection(currentBox, kGeneration3, [=](TitleChar* c) {
    SurfaceFill* f = surfaceFill(c, surface);
    if (f && settings) f->textureSettings = *settings;
  });
}

void setSelectionFillMapping(uint32_t surface, uint32_t mapping) {
  applyToSelection(currentBox, kGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->mapping = mapping;
  });
}

void setSelectionFillScale(uint32_t surface, int32_t scale) {
  applyToSelection(currentBox, kGeneration3, [=](TitleChar* c) {
    if (SurfaceFill* f = surfaceFill(c, surface)) f->textureScale = scale;
  });
}

void setSelectionItalic() {
  applyToSelection(kGeneration3, [](TitleChar* c) { c->italic = currentAttributes.italic; });
}

void setSelectionTextFlag(uint32_t flag) {
  applyToSelection(currentBox, kGeneration3, [flag](TitleChar* c) { copyTextFlag(c, flag); });
}

void setSelectionBorderWidth() {
  applyToSelection(kPlain, [](TitleChar* c) { c->borderWidth = currentAttributes.borderWidth; });
}

void setSelectionBorderMode() {
  applyToSelection(kPlain, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->borderMode = currentExt()->borderMode;
  });
}

void setSelectionShadowDirection() {
  applyToSelection(kPlain, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->shadowDirection = currentExt()->shadowDirection;
  });
}

void setSelectionShadowDistance() {
  applyToSelection(kPlain, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->shadowDistance = currentExt()->shadowDistance;
  });
}

void setSelectionShadowBlur() {
  applyToSelection(kPlain, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->shadowBlur = currentExt()->shadowBlur;
  });
}

void setSelection3DDirection() {
  applyToSelection(kPlain, [](TitleChar* c) { c->direction3D = currentAttributes.direction3D; });
}

void setSelection3DDepth() {
  applyToSelection(kPlain, [](TitleChar* c) { c->depth3D = currentAttributes.depth3D; });
}

void setSelectionMaskSpacing() {
  applyToSelection(kPlain, [](TitleChar* c) { c->maskSpacing = currentAttributes.maskSpacing; });
}

void setSelectionEffectFlags() {
  applyToSelection(kGeneration3, [](TitleChar* c) {
    if (c->extension && currentExt()) c->extension->effectFlags = currentExt()->effectFlags;
  });
}

void setSelectionStyleWithExt(const TitleChar* style) {
  if (!style) return;
  applyToSelection(currentBox, kPlain, [style](TitleChar* c) {
    copyStylePart(c, style);
    copyExtensionContent(c, style);
  });
}

void setSelectionBevelWidth() {
  applyToSelection(kGeneration3, [](TitleChar* c) { c->bevelWidth = currentAttributes.bevelWidth; });
}

void setSelectionDistortionMode() {
  applyToSelection(kPlain, [](TitleChar* c) {
    c->distortionStyle = currentAttributes.distortionStyle;
    c->distortionScope = currentAttributes.distortionScope;
  });
}

void setSelectionDistortionAmount() {
  applyToSelection(kPlain, [](TitleChar* c) { c->distortionAmount = currentAttributes.distortionAmount; });
}

void setSelectionDistortionSubdivisions() {
  applyToSelection(kPlain,
                   [](TitleChar* c) { c->distortionSubdivision = currentAttributes.distortionSubdivision; });
}

void setSelectionSoftEdge() {
  applyToSelection(kGeneration3, [](TitleChar* c) { c->softEdge = currentAttributes.softEdge; });
}

void setSelectionTracking(TitleBox* box, int32_t percent) {
  currentAttributes.tracking = percent;
  // Tracking only moves characters: the block and the opening marker keep
  // their images; the paragraph fallback renders as usual.
  SelectionRule rule;
  rule.paragraphFallback = true;
  rule.renderFirst = false;
  rule.renderBlock = false;
  applyToSelection(box, rule, [percent](TitleChar* c) { c->tracking = percent; });
}

void setSelectionWidth(TitleBox* box, int32_t percent) {
  currentAttributes.width = percent;
  SelectionRule rule;
  rule.paragraphFallback = true;
  rule.renderFirst = false;
  applyToSelection(box, rule, [percent](TitleChar* c) { c->width = percent; });
}

void setSelectionLineSpacing(TitleBox* box, int32_t percent) {
  setParagraphLineSpacing(box, percent);
  if (!box) return;
  if (blockAnchor(box)) {
    applyToBlockParagraphs(box, [percent](TitleChar* c) { c->lineSpacing = percent; });
  } else if (box->cursor) {
    box->cursor->lineSpacing = percent;
  }
}

void setSelectionAlignment(int32_t alignment) {
  setParagraphAlignment(currentBox, alignment);
  if (currentBox) applyToBlockParagraphs(currentBox, [alignment](TitleChar* c) { c->alignment = alignment; });
}

void setSelectionAlignmentCenter() { setSelectionAlignment(1); }

int32_t getSelectionAttribute(int32_t kind, int32_t defaultValue) {
  TitleBox* box = currentBox;
  if (!box || kind < 0 || kind > 4) return defaultValue;
  auto valueOf = [kind](const TitleChar* c) -> int32_t {
    switch (kind) {
      case 0: return c->size / 320;  // slider steps of 5 pixels
      case 1: return c->width;
      case 2: return c->tracking;
      case 3: return c->lineSpacing;
      default: return c->alignment;
    }
  };
  const bool paragraphKind = kind >= 3;
  TitleChar* earlier = nullptr;
  TitleChar* later = nullptr;
  if (!blockEnds(box, &earlier, &later)) {
    if (!paragraphKind) return valueOf(&currentAttributes);
    TitleChar* marker = markerAtOrBefore(box->cursor);
    if (!marker) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return defaultValue;
    }
    return valueOf(marker);
  }
  TitleChar* first = prevChar(earlier) ? nextChar(earlier) : earlier;
  if (!first) first = earlier;
  int32_t value;
  if (paragraphKind) {
    // At the start of the text the range opens with its own marker.
    TitleChar* before = prevChar(first);
    TitleChar* marker = markerAtOrBefore(before ? before : first);
    if (!marker) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return defaultValue;
    }
    value = valueOf(marker);
  } else {
    value = valueOf(first);
  }
  for (TitleChar* c = first; c; c = nextChar(c)) {
    if ((!paragraphKind || isMarker(c)) && valueOf(c) != value) return -1;
    if (c == later) break;
  }
  return value;
}
