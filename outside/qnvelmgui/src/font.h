// The toolkit's fixed-cell font: 8 x 16 coverage cells rendered once per
// character from DejaVu Sans Mono through FreeType.
#pragma once
#include <cstdint>

namespace qngui {
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
// 8 x 16 coverage values (0..255), rows top to bottom; never null.
const uint8_t* glyphCell(char16_t code);
}  // namespace qngui
