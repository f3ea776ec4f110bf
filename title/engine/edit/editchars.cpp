// The character walks and attribute groups the editing operations share.
#include <cstddef>
#include <cstring>

#include "editorstate.h"
#include "edit.h"
#include "editinternal.h"
#include "glyph.h"

CharRenderer editRenderChar = renderCharImage;

namespace {

constexpr size_t kStyleBegin = offsetof(TitleChar, legacyWord);
constexpr size_t kStyleEnd = offsetof(TitleChar, size);

}  // namespace

uint32_t charPosition(const TitleBox* box, const TitleChar* c) {
  if (!box || !c) return 0;
  return findNodePosition(&box->characters, &c->link);
}

TitleChar* blockAnchor(const TitleBox* box) {
  if (!box || !markAnchor || markAnchor == box->cursor) return nullptr;
  return charPosition(box, markAnchor) ? markAnchor : nullptr;
}

bool blockEnds(const TitleBox* box, TitleChar** earlier, TitleChar** later) {
  TitleChar* anchor = blockAnchor(box);
  if (!anchor || !box->cursor) return false;
  const uint32_t cursorAt = charPosition(box, box->cursor);
  if (!cursorAt) return false;
  const bool cursorFirst = cursorAt < charPosition(box, anchor);
  *earlier = cursorFirst ? box->cursor : anchor;
  *later = cursorFirst ? anchor : box->cursor;
  return true;
}

TitleChar* markerAtOrBefore(TitleChar* c) {
  for (; c; c = prevChar(c))
    if (isMarker(c)) return c;
  return nullptr;
}

TitleChar* paragraphStart(const TitleBox* box, TitleChar* c) {
  TitleChar* marker = markerAtOrBefore(c);
  return marker ? marker : firstCharOf(box);
}

void clearStyleIdentity(TitleChar* c) {
  c->uniqueId = 0;
  std::memset(c->styleCategory, 0, sizeof c->styleCategory);
  std::memset(c->displayName, 0, sizeof c->displayName);
}

void applyIdentityRule(TitleChar* c, uint32_t identity) {
  if (identity == IDENTITY_ALWAYS || (identity == IDENTITY_GENERATION3 && useNewGui == 1)) clearStyleIdentity(c);
}

void copyStylePart(TitleChar* dst, const TitleChar* src) {
  if (!dst || !src || dst == src) return;
  TitleCharExt* own = dst->extension;
  std::memcpy(reinterpret_cast<char*>(dst) + kStyleBegin, reinterpret_cast<const char*>(src) + kStyleBegin,
              kStyleEnd - kStyleBegin);
  dst->extension = own;
}

void copyExtensionContent(TitleChar* dst, const TitleChar* src) {
  if (!dst || !src || !dst->extension || !src->extension || dst->extension == src->extension) return;
  std::memcpy(dst->extension, src->extension, sizeof *dst->extension);
}

void freeCharCaches(TitleChar* c) {
  if (c->charImage) opFreeImage(c->charImage);
  if (c->shadowImage) opFreeImage(c->shadowImage);
  freeGlyphMaps(c->glyphMaps);
  c->charImage = nullptr;
  c->shadowImage = nullptr;
  c->glyphMaps = nullptr;
}

SurfaceFill* surfaceFill(TitleChar* c, uint32_t surface) {
  switch (surface) {
    case SURFACE_FACE: return &c->face;
    case SURFACE_BORDER: return &c->border;
    case SURFACE_SIDE: return &c->side;
    case SURFACE_SHADOW: return c->extension ? &c->extension->shadowFill : nullptr;
    case SURFACE_MASK: return c->extension ? &c->extension->maskFill : nullptr;
    default: return nullptr;
  }
}

void copyTextFlag(TitleChar* c, uint32_t flag) {
  if (!c->extension) return;
  uint32_t& flags = c->extension->textFlags;
  const TitleCharExt* from = currentAttributes.extension;
  if (from && (from->textFlags & flag)) {
    flags |= flag;
    if (flag == TEXT_SUBSCRIPT) flags &= ~uint32_t(TEXT_SUPERSCRIPT);
    if (flag == TEXT_SUPERSCRIPT) flags &= ~uint32_t(TEXT_SUBSCRIPT);
  } else {
    flags &= ~flag;
  }
}

void resetTextFields(TitleChar* c) {
  std::memcpy(c->fontName, currentAttributes.fontName, sizeof c->fontName);
  c->size = currentAttributes.size;
  c->widthSize = currentAttributes.widthSize;
  c->italic = currentAttributes.italic;
  c->softEdge = currentAttributes.softEdge;
  if (c->extension)
    c->extension->textFlags &= ~uint32_t(TEXT_BOLD | TEXT_SUPERSCRIPT | TEXT_SUBSCRIPT | TEXT_SMALL_CAPS);
}

void resetFaceBorderShadowFields(TitleChar* c) {
  c->face.fillType = currentAttributes.face.fillType;
  c->face.color = currentAttributes.face.color;
  c->border.fillType = currentAttributes.border.fillType;
  c->border.color = currentAttributes.border.color;
  c->borderWidth = currentAttributes.borderWidth;
  TitleCharExt* ext = c->extension;
  if (!ext) return;
  if (const TitleCharExt* from = currentAttributes.extension) {
    ext->borderMode = from->borderMode;
    ext->shadowFill.fillType = from->shadowFill.fillType;
    ext->shadowFill.color = from->shadowFill.color;
    ext->shadowDirection = from->shadowDirection;
    ext->shadowDistance = from->shadowDistance;
    ext->shadowBlur = from->shadowBlur;
  }
  ext->effectFlags &= ~uint32_t(EFFECT_BORDER | EFFECT_DROP_SHADOW);
}

void reset3DMaskDistortionFields(TitleChar* c) {
  c->side.fillType = currentAttributes.side.fillType;
  c->side.color = currentAttributes.side.color;
  c->direction3D = currentAttributes.direction3D;
  c->depth3D = currentAttributes.depth3D;
  c->bevelWidth = currentAttributes.bevelWidth;
  c->maskSpacing = currentAttributes.maskSpacing;
  c->distortionStyle = currentAttributes.distortionStyle;
  c->distortionScope = currentAttributes.distortionScope;
  c->distortionAmount = currentAttributes.distortionAmount;
  c->distortionSubdivision = currentAttributes.distortionSubdivision;
  TitleCharExt* ext = c->extension;
  if (!ext) return;
  if (const TitleCharExt* from = currentAttributes.extension) {
    ext->maskFill.fillType = from->maskFill.fillType;
    ext->maskFill.textureSettings = from->maskFill.textureSettings;
    ext->maskFill.mapping = from->maskFill.mapping;
    ext->maskFill.textureScale = from->maskFill.textureScale;
  }
  ext->effectFlags &= ~uint32_t(EFFECT_3D | EFFECT_MASK | EFFECT_DISTORTION);
}

int32_t rerenderChar(TitleBox* box, TitleChar* c) {
  return editRenderChar ? editRenderChar(currentDocument, box, c) : 0;
}
