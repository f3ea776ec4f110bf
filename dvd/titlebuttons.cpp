// Default title-button placement, menu sub-picture preparation and the RGB to
// colour-table conversion.
#include "titlebuttons.h"

#include <algorithm>
#include <cstring>

namespace {

// Button ends are inclusive, so a button covers 136 columns and the step of 186 leaves 50 free
// columns between neighbours.
constexpr int kButtonWidth = 135;  // x end - x start
constexpr int kButtonHeight = 105;
constexpr int kButtonStep = 186;

// Each start centres its row in 720 columns: three buttons run from 106 to 478 + 135 = 613, and
// 106 + 613 = 719, the last column.
int oneRowStart(int n) { return n == 1 ? 292 : n == 2 ? 199 : 106; }

// Writes count slots from firstSlot on without a bounds check, so the caller must keep them inside
// titleButtons.
void placeRow(DvdContext* ctx, int firstSlot, int count, int xFirst, int yStart) {
  for (int i = 0; i < count; ++i) {
    TitleMenuButton& b = ctx->titleButtons[firstSlot + i];
    b.xStart = static_cast<uint32_t>(xFirst + i * kButtonStep);
    b.xEnd = b.xStart + kButtonWidth;
    b.yStart = static_cast<uint32_t>(yStart);
    b.yEnd = b.yStart + kButtonHeight;
  }
}

void clearBitmap(SpuBitmap* bitmap) {
  std::memset(bitmap->pixels, 0, static_cast<size_t>(bitmap->stride) * bitmap->height);
}

uint8_t* encodeBitmap(const DvdContext* disc, const SpuBitmap* bitmap) {
  return spuEncodeBitmap(disc, bitmap->pixels, static_cast<int>(bitmap->width), static_cast<int>(bitmap->height));
}

// Copies image row sourceRow into bitmap row targetRow, top two bits of each
// byte; with onlyEmpty, pixels already set keep their value.
void copyRow(SpuBitmap* bitmap, int targetRow, const SubPictureSource& source, int sourceRow, bool onlyEmpty) {
  const DvdSpImage& image = *source.image;
  const uint8_t* in = image.pixels + static_cast<size_t>(sourceRow) * static_cast<size_t>(image.width);
  uint8_t* out = bitmap->pixels + static_cast<size_t>(targetRow) * bitmap->stride;
  // Clips at the bitmap's right edge; a 704-pixel image at offset 8 in 720 columns keeps all 704.
  int columns = std::min(static_cast<int>(bitmap->width) - source.columnOffset, static_cast<int>(image.width));
  for (int c = 0; c < columns; ++c) {
    uint8_t& px = out[c + source.columnOffset];
    // The shift maps 0..255 to 0..3, the only values spuEncodeBitmap accepts; 200 becomes 3.
    if (!onlyEmpty || px == 0) px = static_cast<uint8_t>(in[c] >> 6);
  }
}

}  // namespace

void layoutTitleButtons(DvdContext* ctx) {
  if (ctx == nullptr) return;
  // Titles after the sixth get no default place, and their slots stay untouched.
  int n = static_cast<int>(std::min<uint32_t>(ctx->titleCount, 6));
  if (n == 0) return;
  if (n <= 3) {
    placeRow(ctx, 0, n, oneRowStart(n), 294);
    return;
  }
  bool ntsc = ctx->videoMode.standard == 1;
  placeRow(ctx, 0, 3, 106, ntsc ? 134 : 174);
  // Five titles give a full upper row and two centred buttons from 199 below it, 180 lines lower.
  placeRow(ctx, 3, n - 3, oneRowStart(n - 3), ntsc ? 314 : 354);
}

// Takes red from the top byte and ignores the lowest. Division truncates toward zero: 0xFF000000
// gives Y 81, Cr 240, Cb 128 - 37 = 91, so 0x51F05B. Every component stays within 16..240, so the
// fields cannot overlap.
uint32_t rgbToYCrCb(uint32_t rgb) {
  int64_t r = rgb >> 24, g = (rgb >> 16) & 0xFF, b = (rgb >> 8) & 0xFF;
  int64_t y = 16 + (65481 * r + 128553 * g + 24966 * b) / 255000;
  int64_t cr = 128 + (112000 * r - 93856 * g - 18144 * b) / 255000;
  int64_t cb = 128 + (-37856 * r - 74144 * g + 112000 * b) / 255000;
  return static_cast<uint32_t>(y << 16 | cr << 8 | cb);
}

uint8_t* prepareImageSubPicture(const DvdContext* disc, SpuBitmap* bitmap, const SubPictureSource& source,
                                uint32_t aspect) {
  if (disc == nullptr || bitmap == nullptr || bitmap->pixels == nullptr || source.image == nullptr ||
      source.image->pixels == nullptr || source.image->width < 0 || source.image->height < 0)
    return nullptr;
  const int imageHeight = source.image->height;
  const int bitmapHeight = static_cast<int>(bitmap->height);

  // The image's first two rows lie above the sub-picture area (bitmap row 0 is picture line 2).
  clearBitmap(bitmap);
  // An image of two rows or fewer copies nothing, and the blank bitmap is still coded.
  int rows = std::min(imageHeight - 2, bitmapHeight);
  for (int r = 0; r < rows; ++r) copyRow(bitmap, r, source, r + 2, false);
  uint8_t* full = encodeBitmap(disc, bitmap);
  if (full == nullptr || (aspect != 1 && aspect != 2)) return full;

  // Letterbox: 6 of every 8 source rows, the picture moved down by the bars.
  clearBitmap(bitmap);
  const int offset = disc->videoMode.standard == 1 ? 60 : 72;
  rows = std::min(source.letterboxSkipsTwoRows ? imageHeight - 2 : imageHeight, bitmapHeight);
  for (int r = 0; r < rows; ++r) {
    // Source rows 0 to 7 land on 0, 1, 1, 2, 3, 4, 4, 5 plus the offset. Where two rows share a
    // target, the later one fills only pixels still 0, so thin lines survive. The 2 subtracted
    // converts picture lines to bitmap rows.
    int t = (6 * r + 3) / 8 + offset - 2;
    if (t >= 0 && t < bitmapHeight) copyRow(bitmap, t, source, r, true);
  }
  // The join takes over both buffers; if the letterboxed unit could not be coded, the full-height
  // one is returned alone.
  return spuJoinUnits(full, encodeBitmap(disc, bitmap));
}

uint8_t* prepareButtonSubPicture(const DvdContext* disc, SpuBitmap* bitmap, ButtonFrameMenu menu) {
  if (disc == nullptr || bitmap == nullptr || bitmap->pixels == nullptr) return nullptr;
  clearBitmap(bitmap);
  // With introMode 1, slot 0 gets no frame except in the title-set menu.
  int first = menu != ButtonFrameMenu::TitleSetMenuWithMotion && disc->introMode == 1 ? 1 : 0;
  int end = static_cast<int>(std::min<uint32_t>(disc->titleCount, DVD_TITLE_BUTTON_SLOTS));
  if (menu == ButtonFrameMenu::VideoManager) end = std::min(end, 9);
  const int thickness = static_cast<int>(disc->titleMenuFrameWidth);
  for (int s = first; s < end; ++s) {
    const TitleMenuButton& b = disc->titleButtons[s];
    // Signed copies let the subtractions below go negative; the drawing code clips such frames.
    int xs = static_cast<int>(b.xStart), ys = static_cast<int>(b.yStart);
    int xe = static_cast<int>(b.xEnd), ye = static_cast<int>(b.yEnd);
    if (menu == ButtonFrameMenu::VideoManager)  // the 704-pixel bitmap starts at picture column 8
      spuDrawFrame(bitmap, xs - 8, ys - 2, xe - xs + 2, ye - ys + 1, thickness);
    else
      spuDrawFrame(bitmap, xs, ys - 2, xe - xs + 1, ye - ys + 1, thickness);
  }
  // Without any button to frame, this still codes an empty bitmap; the caller frees the unit.
  return encodeBitmap(disc, bitmap);
}
