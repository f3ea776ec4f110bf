// Small helpers the layout, the text drawing and the redraw share.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "records.h"

// Box geometry and character metrics may come from stored files: arithmetic on
// them runs in 64 bits and saturates instead of wrapping.
constexpr int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

inline TitleChar* charOf(Node* node) { return reinterpret_cast<TitleChar*>(node); }
inline TitleBox* boxOf(Node* node) { return reinterpret_cast<TitleBox*>(node); }

// The four margins of a box in pixels.
struct BoxMargins {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};
BoxMargins boxMargins(const TitleBox* box);

// The size of the box image, the box's own size while it has none.
int32_t boxImageWidth(const TitleBox* box);
int32_t boxImageHeight(const TitleBox* box);
