// Glyph cells of the toolkit's font. The face is DejaVu Sans Mono (Debian's
// fonts-dejavu; QNGUI_FONT names another file); without it every character is
// an outlined cell, so text stays countable on the screen.
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace qngui {
namespace {

using Cell = std::array<uint8_t, kCellWidth * kCellHeight>;

// One mutex guards the whole struct, including the FreeType handles, so every use of the face has
// to happen under it.
struct FontCache {
  std::mutex mutex;
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::unordered_map<char16_t, Cell> cells;
};

// The cache is allocated once and not deleted, so cell pointers handed out by glyphCell stay
// usable even during program exit.
FontCache& cache() {
  static FontCache* instance = new FontCache();
  return *instance;
}

void openFace(FontCache& c) {
  // Set before anything can fail, so a missing library or font is not looked for again on each
  // character.
  c.tried = true;
  if (FT_Init_FreeType(&c.library) != 0) return;
  const char* candidates[] = {std::getenv("QNGUI_FONT"), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
  for (const char* path : candidates) {
    if (path && FT_New_Face(c.library, path, 0, &c.face) == 0) break;
    c.face = nullptr;
  }
  if (c.face) FT_Set_Pixel_Sizes(c.face, 0, 13);
}

Cell render(FontCache& c, char16_t code) {
  Cell cell{};
  if (code == u' ' || code == 0) return cell;
  if (c.face && FT_Load_Char(c.face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    FT_GlyphSlot slot = c.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    constexpr int kBaseline = 12;
    int left = slot->bitmap_left;
    // A glyph that would stick out on the right is moved left. With left 2 and width 7 the sum is
    // 9, so left becomes 1. A width of 10 gives -2, then 0, and columns 8 and 9 are clipped below.
    if (left + static_cast<int>(bm.width) > kCellWidth) left = kCellWidth - static_cast<int>(bm.width);
    if (left < 0) left = 0;
    int top = kBaseline - slot->bitmap_top;
    for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
      int y = top + r;
      if (y < 0 || y >= kCellHeight) continue;
      for (int col = 0; col < static_cast<int>(bm.width); ++col) {
        int x = left + col;
        if (x < 0 || x >= kCellWidth) continue;
        // Rows are stepped by pitch because FreeType may pad them beyond the bitmap width.
        cell[y * kCellWidth + x] = bm.buffer[r * bm.pitch + col];
      }
    }
    return cell;
  }
  for (int y = 2; y < 13; ++y) {
    for (int x = 1; x < 7; ++x) {
      if (y == 2 || y == 12 || x == 1 || x == 6) cell[y * kCellWidth + x] = 255;
    }
  }
  return cell;
}

}  // namespace

const uint8_t* glyphCell(char16_t code) {
  FontCache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.tried) openFace(c);
  auto it = c.cells.find(code);
  // Elements of an unordered_map keep their address when it grows, so pointers returned earlier
  // survive this insertion.
  if (it == c.cells.end()) it = c.cells.emplace(code, render(c, code)).first;
  return it->second.data();
}

}  // namespace qngui
