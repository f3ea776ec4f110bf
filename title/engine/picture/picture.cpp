#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editorutil.h"
#include "logger.h"
#include "records.h"

namespace {

// Bytes of one pixel as the copy primitives see it.
size_t pixelSize(uint32_t type) {
  if (type == OP_IMAGE_UYVY) return 2;
  if (type == OP_IMAGE_BYTE) return 1;
  return 4;
}

bool hasPixels(const OpImage* image) {
  return image && image->data && image->width > 0 && image->height > 0;
}

bool isYuva(const OpImage* image) { return hasPixels(image) && image->type == OP_IMAGE_YUVA; }

uint32_t* yuvaRow(const OpImage* image, int64_t y) {
  return reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytesPerRow);
}

void fillTopLeft(OpImage* image, int32_t width, int32_t height, uint32_t yuva) {
  if (!hasPixels(image)) return;
  const int32_t w = std::min<int32_t>(width, image->width);
  const int32_t h = std::min<int32_t>(height, image->height);
  if (w < 1 || h < 1) return;
  if (image->type == OP_IMAGE_YUVA) {
    for (int32_t y = 0; y < h; ++y) std::fill_n(yuvaRow(image, y), w, yuva);
  } else if (image->type == OP_IMAGE_BYTE) {
    for (int32_t y = 0; y < h; ++y) std::memset(image->data + static_cast<size_t>(y) * image->bytesPerRow, 0, w);
  }
}

// An alpha as a share of full cover, and what it leaves uncovered, for every
// alpha: the blend's doubles without a division a pixel.
struct AlphaShares {
  double cover[256], rest[256];
  AlphaShares() {
    for (int a = 0; a < 256; ++a) {
      cover[a] = a / 255.0;
      rest[a] = 1.0 - cover[a];
    }
  }
};
const AlphaShares kAlphaShares;

// Blend of one pixel of a source with alpha strictly between 0 and 255 over a
// destination that is not fully transparent: each channel is
// trunc(s f + d (1 - f)) and the alpha trunc((1 - (1 - b) (1 - f)) 255) in
// doubles, f and b the two alphas' shares. Both are the exact q / 255 of an
// integer q but for the doubles' error, below 1e-12; unless 255 divides q,
// q / 255 lies at least 1/255 from an integer, so its integer quotient is the
// byte, and only the rest need the doubles.
uint32_t composeOver(uint32_t s, uint32_t d) {
  const uint32_t a = s & 0xFF;
  const double f = kAlphaShares.cover[a];
  const double keep = kAlphaShares.rest[a];
  uint32_t out = 0;
  for (int shift = 24; shift >= 8; shift -= 8) {
    const uint32_t sv = (s >> shift) & 0xFF;
    const uint32_t dv = (d >> shift) & 0xFF;
    const uint32_t q = sv * a + dv * (255 - a);
    const uint32_t v = q % 255 != 0 ? q / 255 : static_cast<uint32_t>(sv * f + dv * keep);
    out |= v << shift;
  }
  const uint32_t q = 255 * 255 - (255 - (d & 0xFF)) * (255 - a);
  const uint32_t alpha =
      q % 255 != 0 ? q / 255 : static_cast<uint32_t>((1.0 - kAlphaShares.rest[d & 0xFF] * keep) * 255.0);
  return out | alpha;
}

// The veil pulls every channel toward 128 and raises the alpha, so the marked
// block stays readable over any background.
uint32_t veil(uint32_t d, bool generation3) {
  if ((d & 0xFF) == 0) return generation3 ? 0x808080A0u : 0x80808060u;
  uint32_t out = 0;
  for (int shift = 24; shift >= 8; shift -= 8) out |= ((159 * ((d >> shift) & 0xFF) + 12288) / 255) << shift;
  const uint32_t alpha = std::min<uint32_t>(255, (d & 0xFF) + (generation3 ? 160 : 96));
  return out | alpha;
}

void makeEven(int64_t& x, int64_t& width) {
  if (x & 1) {
    --x;
    ++width;
  }
  if (width & 1) ++width;
}

const PanelRegion* nextRegion(const PanelRegion* region) {
  return reinterpret_cast<const PanelRegion*>(region->link.next);
}

const PanelRegion* firstRegion() { return reinterpret_cast<const PanelRegion*>(getFirstNode(&openPanelRegions)); }

void writeToOverlay(const OpImage* screen, int64_t x, int64_t y, int64_t width, int64_t height) {
  if (!isYuva(screen)) return;
  makeEven(x, width);
  if (x < 0) {
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  // The screen image is the screen's size; cutting at the smaller of the two
  // also keeps the read inside the image should they ever differ.
  const int64_t screenWidth = std::min<int64_t>(vgGetScreenWidth(), screen->width);
  const int64_t screenHeight = std::min<int64_t>(vgGetScreenHeight(), screen->height);
  width = std::min(width, screenWidth - x);
  height = std::min(height, screenHeight - y);
  if (width & 1) width += (x + width + 1 <= screenWidth) ? 1 : -1;
  if (width < 1 || height < 1) return;
  const uint8_t* pixels = screen->data + static_cast<size_t>(y) * screen->bytesPerRow + static_cast<size_t>(x) * 4;
  vgmxYUVAtoOvl(pixels, 0, static_cast<int>(screen->bytesPerRow), static_cast<int>(x), static_cast<int>(y),
                static_cast<int>(width), static_cast<int>(height));
}

void showClipped(const OpImage* screen, int64_t x, int64_t y, int64_t width, int64_t height,
                 const PanelRegion* region) {
  if (width < 1 || height < 1) return;
  if (!region) {
    writeToOverlay(screen, x, y, width, height);
    return;
  }
  const PanelRegion* next = nextRegion(region);
  const int64_t top = region->y;
  const int64_t left = region->x;
  const int64_t right = left + region->width;
  const int64_t bottom = top + region->height;

  if (y + height <= top) return showClipped(screen, x, y, width, height, next);
  if (y < top) {
    showClipped(screen, x, y, width, top - y, next);
    height -= top - y;
    y = top;
  }
  if (x + width <= left) return showClipped(screen, x, y, width, height, next);
  if (x < left) {
    showClipped(screen, x, y, left - x, height, next);
    width -= left - x;
    x = left;
  }
  if (x >= right) return showClipped(screen, x, y, width, height, next);
  if (x + width > right) {
    showClipped(screen, right, y, x + width - right, height, next);
    width = right - x;
  }
  if (y + height > bottom) {
    const int64_t from = std::max(y, bottom);
    showClipped(screen, x, from, width, y + height - from, next);
  }
}

struct Span {
  int64_t from;
  int64_t to;  // exclusive
};

// The parts of [from, to) on line `line` that no box from boxAbove on covers.
// Horizontal lines test the boxes' rows, vertical ones their columns.
std::vector<Span> uncoveredSpans(int64_t from, int64_t to, int64_t line, bool horizontal, const TitleBox* boxAbove) {
  std::vector<Span> covered;
  for (const TitleBox* box = boxAbove; box; box = reinterpret_cast<const TitleBox*>(box->link.next)) {
    const int64_t lineStart = horizontal ? box->y : box->x;
    const int64_t lineSize = horizontal ? box->height : box->width;
    if (line < lineStart || line >= lineStart + lineSize) continue;
    const int64_t start = horizontal ? box->x : box->y;
    const int64_t size = horizontal ? box->width : box->height;
    if (size > 0) covered.push_back({start, start + size});
  }
  std::sort(covered.begin(), covered.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  std::vector<Span> pieces;
  int64_t at = from;
  for (const Span& c : covered) {
    if (c.to <= at) continue;
    if (c.from >= to) break;
    if (c.from > at) pieces.push_back({at, c.from});
    at = std::max(at, c.to);
  }
  if (at < to) pieces.push_back({at, to});
  return pieces;
}

constexpr int64_t kDashLength = 30;

// One row (or column) of a dashed line: the uncovered pieces, cut to the
// screen image, written in dashes and shown at once.
void drawDashRun(OpImage* screen, int64_t from, int64_t to, int64_t line, bool horizontal, int64_t phase,
                 uint32_t color1, uint32_t color2, const TitleBox* boxAbove) {
  const int64_t along = horizontal ? screen->width : screen->height;
  const int64_t across = horizontal ? screen->height : screen->width;
  if (line < 0 || line >= across) return;
  for (Span piece : uncoveredSpans(from, to, line, horizontal, boxAbove)) {
    piece.from = std::max<int64_t>(piece.from, 0);
    piece.to = std::min(piece.to, along);
    if (piece.to <= piece.from) continue;
    for (int64_t at = piece.from; at < piece.to; ++at) {
      const uint32_t color = (((at - piece.from + phase) / kDashLength) & 1) ? color2 : color1;
      if (horizontal) {
        yuvaRow(screen, line)[at] = color;
      } else {
        yuvaRow(screen, at)[line] = color;
      }
    }
    const int64_t length = piece.to - piece.from;
    if (horizontal) {
      showClipped(screen, piece.from, line, length, 1, firstRegion());
    } else {
      showClipped(screen, line, piece.from, 1, length, firstRegion());
    }
  }
}

}  // namespace

GuiImage* convertToGuiImage(OpImage* image) {
  if (!isYuva(image)) {
    loggerMessage(3, __LINE__, "src\\picture", TITLE_MODULE, " ");
    return nullptr;
  }
  // Toolkit format 2 holds the same native Y U V A words as image type 1.
  GuiImage* gui = vgAllocImage(2, image->width, image->height);
  if (!gui || !gui->data) {
    loggerMessage(3, __LINE__, "src\\picture", TITLE_MODULE, " ");
    if (gui) vgFreeImage(gui);
    return nullptr;
  }
  const size_t rowBytes = static_cast<size_t>(image->width) * 4;
  const size_t guiPitch = gui->bytesPerRow ? gui->bytesPerRow : rowBytes;
  for (int32_t y = 0; y < image->height; ++y) {
    std::memcpy(static_cast<uint8_t*>(gui->data) + y * guiPitch, image->data + y * size_t{image->bytesPerRow},
                rowBytes);
  }
  opFreeImage(image);
  return gui;
}

void clearImage(OpImage* image, int32_t width, int32_t height) { fillTopLeft(image, width, height, YUVA_CLEAR); }

void clearImageToBlack(OpImage* image, int32_t width, int32_t height) {
  fillTopLeft(image, width, height, YUVA_CLEAR_BLACK);
}

void copyImageRect(const OpImage* source, OpImage* destination, int32_t offsetX, int32_t offsetY, int32_t x,
                   int32_t y, int32_t width, int32_t height) {
  if (!hasPixels(source) || !hasPixels(destination)) return;
  const size_t bytes = pixelSize(source->type);
  if (pixelSize(destination->type) != bytes) return;
  if (offsetX >= destination->width || offsetY >= destination->height) return;
  int64_t sx = x, sy = y, w = width, h = height;
  if (sx < 0) {
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    sy = 0;
  }
  // Source pixel (sx, sy) lands at (offset + sx, offset + sy); what would land
  // left of or above the destination is left out, the rest keeps its place.
  int64_t dx = int64_t{offsetX} + sx, dy = int64_t{offsetY} + sy;
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  w = std::min({w, int64_t{destination->width} - dx, int64_t{source->width} - sx});
  h = std::min({h, int64_t{destination->height} - dy, int64_t{source->height} - sy});
  if (w < 1 || h < 1) return;
  for (int64_t row = 0; row < h; ++row) {
    std::memmove(destination->data + static_cast<size_t>(dy + row) * destination->bytesPerRow + dx * bytes,
                 source->data + static_cast<size_t>(sy + row) * source->bytesPerRow + sx * bytes,
                 static_cast<size_t>(w) * bytes);
  }
}

void blendImageRect(const OpImage* source, OpImage* destination, int32_t x, int32_t y, int32_t sourceX,
                    int32_t sourceY, int32_t width, int32_t height, int32_t mode) {
  if (!isYuva(destination)) return;
  if (mode != BLEND_OVER && mode != BLEND_VEIL) return;
  if (mode == BLEND_OVER && !isYuva(source)) return;
  if (x >= destination->width || y >= destination->height) return;
  int64_t dx = x, dy = y, sx = sourceX, sy = sourceY, w = width, h = height;
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  w = std::min(w, int64_t{destination->width} - dx);
  h = std::min(h, int64_t{destination->height} - dy);
  if (mode == BLEND_VEIL) {
    const bool generation3 = useNewGui == 1;
    for (int64_t row = 0; row < h; ++row) {
      uint32_t* d = yuvaRow(destination, dy + row) + dx;
      for (int64_t i = 0; i < w; ++i) d[i] = veil(d[i], generation3);
    }
    return;
  }
  // Source pixels outside the source image are not read.
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  w = std::min(w, int64_t{source->width} - sx);
  h = std::min(h, int64_t{source->height} - sy);
  // A box background blends one colour over runs of one colour: the blend of
  // the pixel before is taken again when both pixels are the same (a source
  // of alpha 0 is never blended, so the start matches nothing).
  uint32_t lastSource = 0, lastDestination = 0, lastBlend = 0;
  for (int64_t row = 0; row < h; ++row) {
    const uint32_t* s = yuvaRow(source, sy + row) + sx;
    uint32_t* d = yuvaRow(destination, dy + row) + dx;
    for (int64_t i = 0; i < w; ++i) {
      const uint32_t a = s[i] & 0xFF;
      if (a == 0) continue;
      if (a == 255 || (d[i] & 0xFF) == 0) {
        d[i] = s[i];
        continue;
      }
      if (s[i] != lastSource || d[i] != lastDestination) {
        lastSource = s[i];
        lastDestination = d[i];
        lastBlend = composeOver(s[i], d[i]);
      }
      d[i] = lastBlend;
    }
  }
}

void applyMaskAlpha(const OpImage* mask, OpImage* image, int32_t width, int32_t height) {
  if (!isYuva(mask) || !isYuva(image)) return;
  const int32_t w = std::min({width, int32_t{image->width}, int32_t{mask->width}});
  const int32_t h = std::min({height, int32_t{image->height}, int32_t{mask->height}});
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* m = yuvaRow(mask, y);
    uint32_t* p = yuvaRow(image, y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t alpha = ((m[x] >> 24) * (p[x] & 0xFF)) / 255;
      p[x] = (p[x] & 0xFFFFFF00u) | alpha;
    }
  }
}

void drawExtrusionLine(GlyphMaps* maps, int32_t intensity, int32_t width, int32_t height, double x0, double y0,
                       double x1, double y1) {
  if (!maps || !maps->coverageMap || !maps->distanceMap) return;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const int64_t cols = std::min<int64_t>(width, maps->width);
  const int64_t rows = std::min<int64_t>(height, maps->height);
  if (cols < 1 || rows < 1) return;
  const int32_t level = std::clamp(intensity, 0, 255);
  const size_t stride = static_cast<size_t>(maps->width);

  const int dir = x1 >= x0 ? 1 : -1;
  const double span = std::fabs(x1 - x0);
  const double dy = span > 0 ? (y1 - y0) / span : 0.0;
  const int64_t columns = static_cast<int64_t>(std::min(std::floor(span), 1e12)) + 1;

  // The step value marks how far along the line a pixel lies; the distance
  // map is 16 bits, so it stops at 0xFFFF on very long lines.
  uint32_t step = 0x8000;
  auto grow = [&step](int64_t by) { step = static_cast<uint32_t>(std::min<int64_t>(0xFFFF, step + by * 0x100)); };

  // Columns the walk passes before it reaches the map: left of it nothing
  // grows; right of it (walking left) each column still counts.
  int64_t first = 0;
  if (dir > 0 && x0 < 0) {
    first = static_cast<int64_t>(std::ceil(-x0));
  } else if (dir < 0 && x0 >= static_cast<double>(cols)) {
    first = static_cast<int64_t>(std::floor(x0 - static_cast<double>(cols))) + 1;
    grow(std::min(first, columns));
  }

  auto raise = [&](int64_t col, int64_t row, int32_t gain) {
    if (row < 0 || row >= rows) return;
    const size_t at = static_cast<size_t>(row) * stride + static_cast<size_t>(col);
    const int32_t cover = maps->coverageMap[at];
    if (cover >= level) return;
    const int32_t raised = std::min(255, cover + gain);
    if (raised <= cover) return;
    maps->coverageMap[at] = static_cast<uint8_t>(raised);
    maps->distanceMap[at] = static_cast<uint16_t>(std::max<uint32_t>(maps->distanceMap[at], step));
  };

  // Whole-pixel ends and a whole-pixel rise per column (every 3D side line):
  // the line crosses each column at a pixel's top edge, which leaves that
  // pixel alone and raises the one above it by the whole intensity. Walked
  // in integers, as the general walk below would walk it.
  constexpr double kWholeLimit = double(1 << 30);
  const bool whole = x0 == std::floor(x0) && y0 == std::floor(y0) && dy == std::floor(dy) &&
                     std::fabs(x0) < kWholeLimit && std::fabs(y0) < kWholeLimit && std::fabs(dy) < kWholeLimit &&
                     columns < int64_t(1 << 30);
  if (whole && level > 0) {
    // The columns the walk meets inside the map: before them it counts no
    // step (walking right from the left of the map), after them it stops.
    const int64_t startCol = static_cast<int64_t>(x0);
    const int64_t begin = dir > 0 ? std::max(first, -startCol) : first;
    const int64_t end = dir > 0 ? std::min(columns, cols - startCol) : std::min(columns, startCol + 1);
    const int64_t rise = static_cast<int64_t>(dy);
    int64_t row = static_cast<int64_t>(y0) - 1 + begin * rise;
    int64_t col = startCol + dir * begin;
    uint32_t at = step;
    for (int64_t i = begin; i < end; ++i, row += rise, col += dir) {
      if (row >= 0 && row < rows) {
        const size_t p = static_cast<size_t>(row) * stride + static_cast<size_t>(col);
        const int32_t cover = maps->coverageMap[p];
        if (cover < level) {
          maps->coverageMap[p] = static_cast<uint8_t>(std::min(255, cover + level));
          maps->distanceMap[p] = static_cast<uint16_t>(std::max<uint32_t>(maps->distanceMap[p], at));
        }
      }
      at = std::min<uint32_t>(0xFFFF, at + 0x100);
    }
    return;
  }

  for (int64_t i = first; i < columns; ++i) {
    const int64_t col = static_cast<int64_t>(std::floor(x0 + static_cast<double>(dir * i)));
    if (dir > 0 && col >= cols) break;
    if (dir < 0 && col < 0) break;
    if (col >= 0 && col < cols) {
      const double yAt = y0 + static_cast<double>(i) * dy;
      const double iy = std::floor(yAt);
      const double f = yAt - iy;
      if (iy > -2.0 && iy < static_cast<double>(rows) + 1.0) {
        const int64_t row = static_cast<int64_t>(iy);
        raise(col, row, roundToInt(f * level));
        raise(col, row - 1, roundToInt((1.0 - f) * level));
      }
    }
    if (col >= 0) grow(1);
  }
}

void showImageRect(const OpImage* screen, int32_t x, int32_t y, int32_t width, int32_t height) {
  int64_t sx = x, w = width;
  makeEven(sx, w);
  if (w > 0 && height > 0) showClipped(screen, sx, y, w, height, firstRegion());
}

void showImageRectClipped(const OpImage* screen, int32_t x, int32_t y, int32_t width, int32_t height,
                          const PanelRegion* region) {
  showClipped(screen, x, y, width, height, region);
}

void drawDashedLine(OpImage* screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color1,
                    uint32_t color2, const TitleBox* boxAbove) {
  if (!isYuva(screen)) return;
  if (y0 == y1) {
    for (int64_t r = 0; r < 2; ++r) {
      drawDashRun(screen, x0, int64_t{x1} + 1, int64_t{y0} + r, true, r, color1, color2, boxAbove);
    }
  } else {
    for (int64_t c = 0; c < 2; ++c) {
      drawDashRun(screen, y0, int64_t{y1} - 1, int64_t{x0} + c, false, c, color1, color2, boxAbove);
    }
  }
}

void drawBoxFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, const TitleBox* boxAbove) {
  OpImage* screen = screenImage;
  if (!isYuva(screen)) return;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  if (x1 < 0 || x0 >= screen->width || y1 < 0 || y0 >= screen->height) return;
  // Corners far off the image are drawn from just outside it instead, so the
  // frame's coordinates two pixels out cannot overflow; what shows is the same.
  x0 = std::max(x0, -3);
  y0 = std::max(y0, -3);
  x1 = std::min<int32_t>(x1, screen->width + 1);
  y1 = std::min<int32_t>(y1, screen->height + 1);
  drawDashedLine(screen, x0 - 2, y0 - 2, x1 + 2, y0 - 2, color, YUVA_FRAME_WHITE, boxAbove);
  drawDashedLine(screen, x0 - 2, y0 - 2, x0 - 2, y1 + 2, color, YUVA_FRAME_WHITE, boxAbove);
  drawDashedLine(screen, x1 + 1, y0 - 2, x1 + 1, y1 + 2, color, YUVA_FRAME_WHITE, boxAbove);
  drawDashedLine(screen, x0 - 2, y1 + 1, x1 + 2, y1 + 1, color, YUVA_FRAME_WHITE, boxAbove);
}
