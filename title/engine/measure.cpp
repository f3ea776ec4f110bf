// Character measures: the widths and offsets that rendering, layout and the
// outline effects take from a character in the document it is rendered in.
#include <algorithm>
#include <climits>
#include <cmath>

#include "editorutil.h"
#include "records.h"

namespace {

// Truncation towards zero that saturates instead of overflowing.
int32_t truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  if (v <= double(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t clampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool effectOff(const TitleChar* ch, uint32_t effect) {
  if (!generation3Full()) return false;
  return !ch->extension || !(ch->extension->effectFlags & effect);
}

bool noExtrusion(const TitleChar* ch) { return effectOff(ch, EFFECT_3D) || ch->depth3D == 0; }

// The character size in pixels of the picture, as 26.6.
int64_t scaledSize(const TitleDocument* doc, const TitleChar* ch) { return roundToInt(ch->size * doc->scaleY); }

int32_t shadowX(const TitleDocument* doc, int32_t distance, int32_t direction) {
  const int32_t h = distance / 2;
  switch (direction) {
    case 2: case 3: case 4: return truncToInt(h * doc->scaleX);
    case 6: case 7: case 8: return truncToInt(-h * doc->scaleX);
    default: return 0;
  }
}

int32_t shadowY(const TitleDocument* doc, int32_t distance, int32_t direction) {
  const int32_t h = distance / 2;
  switch (direction) {
    case 1: case 2: case 8: return truncToInt(-h * doc->scaleY);
    case 4: case 5: case 6: return truncToInt(h * doc->scaleY);
    default: return 0;
  }
}

}  // namespace

int32_t charWidth26(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch) return 0;
  return roundToInt(double(ch->widthSize) * ch->width / 100.0 * doc->widthFactor / 1000.0 * doc->scaleX);
}

int32_t borderWidthPixels(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch) return 0;
  if (effectOff(ch, EFFECT_BORDER) || ch->borderWidth == 0) return 0;
  return std::max(1, clampToInt((scaledSize(doc, ch) * ch->borderWidth + 3200) / 6400));
}

int32_t sideExtentX(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch) return 0;
  if (ch->code == PARAGRAPH_MARKER || noExtrusion(ch)) return 0;
  return std::max(2, clampToInt(int64_t(charWidth26(doc, ch)) * ch->depth3D / 12800));
}

int32_t sideExtentY(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch) return 0;
  if (noExtrusion(ch)) return 0;
  return std::max(2, clampToInt(scaledSize(doc, ch) * ch->depth3D / 12800));
}

int32_t sideShiftY(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || noExtrusion(ch)) return 0;
  if (ch->direction3D == 0 || ch->direction3D == 3) return -sideExtentY(doc, ch);
  return 0;
}

int32_t boxShadowOffsetX(const TitleDocument* doc, const TitleBox* box) {
  if (!doc || !box) return 0;
  return shadowX(doc, box->shadowDistance, box->shadowDirection);
}

int32_t boxShadowOffsetY(const TitleDocument* doc, const TitleBox* box) {
  if (!doc || !box) return 0;
  return shadowY(doc, box->shadowDistance, box->shadowDirection);
}

int32_t charShadowOffsetX(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || !ch->extension) return 0;
  return shadowX(doc, ch->extension->shadowDistance, ch->extension->shadowDirection);
}

int32_t charShadowOffsetY(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || !ch->extension) return 0;
  return shadowY(doc, ch->extension->shadowDistance, ch->extension->shadowDirection);
}
