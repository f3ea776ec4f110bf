// Walking the character list of a box and copying attribute groups between
// characters: what the setters, the keys and the clipboard share.
#pragma once

#include <cstdint>

#include "layoututil.h"
#include "records.h"

constexpr uint32_t IDENTITY_KEEP = 0;
constexpr uint32_t IDENTITY_GENERATION3 = 1;  // cleared in the generation-3 GUI only
constexpr uint32_t IDENTITY_ALWAYS = 2;

inline TitleChar* nextChar(const TitleChar* c) {
  Node* n = c ? getNextNode(&c->link) : nullptr;
  return n ? charOf(n) : nullptr;
}
inline TitleChar* prevChar(const TitleChar* c) {
  Node* n = c ? getPreviousNode(&c->link) : nullptr;
  return n ? charOf(n) : nullptr;
}
inline TitleChar* firstCharOf(const TitleBox* box) {
  Node* n = box ? getFirstNode(&box->characters) : nullptr;
  return n ? charOf(n) : nullptr;
}
inline TitleChar* lastCharOf(const TitleBox* box) {
  Node* n = box ? getLastNode(&box->characters) : nullptr;
  return n ? charOf(n) : nullptr;
}
inline bool isMarker(const TitleChar* c) { return c && c->code == PARAGRAPH_MARKER; }

// 1-based position in the box, 0 when the character is not one of its own.
uint32_t charPosition(const TitleBox* box, const TitleChar* c);

// The marked block's anchor when a block is marked in this box (an anchor
// that is the cursor, or a stale one from another box, marks nothing).
TitleChar* blockAnchor(const TitleBox* box);
// The two ends of the marked block in text order; false without a block.
bool blockEnds(const TitleBox* box, TitleChar** earlier, TitleChar** later);

// The PARAGRAPH_MARKER at or before c, or null.
TitleChar* markerAtOrBefore(TitleChar* c);
// The first character of c's paragraph: its marker, else the box's first character.
TitleChar* paragraphStart(const TitleBox* box, TitleChar* c);

void clearStyleIdentity(TitleChar* c);
void applyIdentityRule(TitleChar* c, uint32_t identity);
// The style part (from legacyWord up to size); dst keeps its extension reference.
void copyStylePart(TitleChar* dst, const TitleChar* src);
// The extension content, when both characters own one.
void copyExtensionContent(TitleChar* dst, const TitleChar* src);
// The images, glyph maps and shadow image a character owns.
void freeCharCaches(TitleChar* c);

// The fill of a surface, null for an unknown id or a missing extension.
SurfaceFill* surfaceFill(TitleChar* c, uint32_t surface);

// Copies one TextFlags bit from currentAttributes; setting sub- or
// superscript clears the other.
void copyTextFlag(TitleChar* c, uint32_t flag);

// The attribute groups the three resets restore from currentAttributes.
void resetTextFields(TitleChar* c);
void resetFaceBorderShadowFields(TitleChar* c);
void reset3DMaskDistortionFields(TitleChar* c);

// Renders c again in the current document; 0 when it failed (c keeps its old image).
int32_t rerenderChar(TitleBox* box, TitleChar* c);
