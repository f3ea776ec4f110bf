// The framebuffer and the drawing calls: fills, boxes, lines, text, image
// writes, the clip rectangle, the overlay and marker rectangles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "canvas.h"
#include "font.h"
#include "guistate.h"
#include "imagefmt.h"

using namespace qngui;

namespace qngui {

// Paints into an in-memory framebuffer for panels, and keeps what was painted so that it can be
// shown again. A panel drawing call clamps its coordinates, captures colour and data in a closure
// and hands it to drawKept, which runs it at once through callClip's clip and stores it in the
// panel's list; replayDrawings later runs the stored closures at the panel's current origin. Panel
// 0 stands for the screen, and nothing drawn there is stored. The overlay is a second buffer of
// the same size, written without blending. Marker rectangles bypass the list, so they are erased
// at their old place before they change.
constexpr uint32_t kDesktop = 0x2C807EFF;  // dark grey behind every panel

// Both buffers follow the metrics' screen size, with at least one pixel each way. A change of size
// refills them, so earlier contents are lost; with an unchanged size the call costs two
// comparisons and leaves the pixels alone.
void ensureFramebuffer() {
  State& s = state();
  int w = std::max(1, s.metrics.screenWidth), h = std::max(1, s.metrics.screenHeight);
  if (s.fbWidth == w && s.fbHeight == h) return;
  s.fbWidth = w;
  s.fbHeight = h;
  s.screen.assign(static_cast<size_t>(w) * h, kDesktop);
  // The low byte of a word is its alpha, so the overlay starts fully transparent.
  s.overlay.assign(static_cast<size_t>(w) * h, 0x10808000);
}

// Sizes the framebuffer first, so code that clips through here can index the buffers right after.
// Edges are inclusive: a width of 1280 gives x1 = 1279.
Clip screenClip() {
  ensureFramebuffer();
  return Clip{0, 0, state().fbWidth - 1, state().fbHeight - 1};
}

Clip intersect(const Clip& a, const Clip& b) {
  return Clip{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool emptyClip(const Clip& c) { return c.x0 > c.x1 || c.y0 > c.y1; }

// Stores without blending and forces the alpha byte to 0xFF, so the screen stays opaque whatever
// colour comes in.
void putPixel(int x, int y, uint32_t yuva, const Clip& clip) {
  if (x < clip.x0 || x > clip.x1 || y < clip.y0 || y > clip.y1) return;
  State& s = state();
  // The clip is the caller's and may reach past the framebuffer, so the index needs its own bounds
  // test.
  if (x < 0 || y < 0 || x >= s.fbWidth || y >= s.fbHeight) return;
  s.screen[static_cast<size_t>(y) * s.fbWidth + x] = yuva | 0xFF;
}

// Alpha 0 leaves the pixel alone and alpha 255 becomes a plain store; values between mix each of
// the three colour bytes with what is on the screen.
void blendPixel(int x, int y, uint32_t yuva, const Clip& clip) {
  uint32_t a = yuva & 0xFF;
  if (a == 0) return;
  if (a == 255) {
    putPixel(x, y, yuva, clip);
    return;
  }
  if (x < clip.x0 || x > clip.x1 || y < clip.y0 || y > clip.y1) return;
  State& s = state();
  if (x < 0 || y < 0 || x >= s.fbWidth || y >= s.fbHeight) return;
  uint32_t& d = s.screen[static_cast<size_t>(y) * s.fbWidth + x];
  uint32_t out = 0xFF;
  for (int shift = 8; shift <= 24; shift += 8) {
    uint32_t sc = (yuva >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    // Adding 127 before the division rounds to nearest. Source 200 at alpha 128 over 100 gives
    // (25600 + 12700 + 127) / 255 = 150.
    out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
  }
  d = out;
}

// Takes the corners in either order and includes both edges. The intersection with the screen is
// what permits the direct row indexing below.
void fillRect(int x0, int y0, int x1, int y1, uint32_t yuva, const Clip& clip) {
  Clip c = intersect(intersect(Clip{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}, clip),
                     screenClip());
  if (emptyClip(c)) return;
  State& s = state();
  for (int y = c.y0; y <= c.y1; ++y) {
    uint32_t* row = &s.screen[static_cast<size_t>(y) * s.fbWidth];
    // An opaque colour needs no read of the old pixels, so the row is filled in one go; other
    // alphas go through the blend pixel by pixel.
    if ((yuva & 0xFF) == 0xFF) {
      std::fill(row + c.x0, row + c.x1 + 1, yuva);
    } else {
      for (int x = c.x0; x <= c.x1; ++x) blendPixel(x, y, yuva, c);
    }
  }
}

void frameRect(int x0, int y0, int x1, int y1, uint32_t yuva, const Clip& clip) {
  fillRect(x0, y0, x1, y0, yuva, clip);
  fillRect(x0, y1, x1, y1, yuva, clip);
  fillRect(x0, y0, x0, y1, yuva, clip);
  fillRect(x1, y0, x1, y1, yuva, clip);
}

// Integer line stepping with one error term for both axes; both end points are drawn. From (0,0)
// to (4,2) it visits (0,0), (1,1), (2,1), (3,2), (4,2).
void drawLine(int x0, int y0, int x1, int y1, uint32_t yuva, const Clip& clip) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  // The step cap bounds the work for very distant end points, since pixels outside the clip are
  // stepped through too.
  for (int guard = 0; guard < 100000; ++guard) {
    blendPixel(x0, y0, yuva, clip);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Each code unit advances the pen by charWidth, at least 1, whatever its glyph looks like, so the
// result is the text length times that advance, even for parts the clip cut off.
int drawText(int x, int y, const std::u16string& text, uint32_t yuva, const Clip& clip) {
  int cw = std::max(1, state().metrics.charWidth);
  int pen = x;
  for (char16_t ch : text) {
    const uint8_t* cell = glyphCell(ch);
    // Centres the glyph cell on the advance; with an advance narrower than the cell the offset is
    // negative and neighbouring cells overlap.
    int ox = pen + (cw - kCellWidth) / 2;
    for (int r = 0; r < kCellHeight; ++r) {
      for (int c = 0; c < kCellWidth; ++c) {
        uint8_t cov = cell[r * kCellWidth + c];
        // The glyph's coverage scales the colour's own alpha: coverage 128 with alpha 255 blends
        // at 128, with alpha 100 at 50.
        if (cov) blendPixel(ox + c, y + r, (yuva & 0xFFFFFF00u) | ((cov * (yuva & 0xFF)) / 255), clip);
      }
    }
    pen += cw;
  }
  return pen - x;
}

void drawTextInBox(int x, int y, int w, int h, const std::u16string& text, uint32_t yuva, bool centre,
                   const Clip& clip) {
  Clip box = intersect(clip, Clip{x, y, x + w - 1, y + h - 1});
  int tw = textWidth(text);
  // Text wider than the box would get a negative offset; the lower bound of 0 starts it at the
  // left edge, so its end is cut and not its beginning.
  int tx = centre ? x + std::max(0, (w - tw) / 2) : x;
  int ty = y + (h - kCellHeight) / 2;
  drawText(tx, ty, text, yuva, box);
}

// Format 2 takes a fast path that writes rows straight into the framebuffer; other formats are
// converted pixel by pixel through imagePixel and clipped in blendPixel. A missing image or
// missing pixel data draws nothing.
void drawImage(const GuiImage* image, int x, int y, bool doubled, const Clip& clip) {
  if (!image || !image->data) return;
  int rows = image->height;
  if (pixelFormat(image->flags) == 2) {
    // YUVA words: opaque runs are copied, the rest blended.
    Clip c = intersect(clip, screenClip());
    State& s = state();
    // A bytesPerRow of 0 means that rows follow each other without padding.
    size_t bpr = image->bytesPerRow ? image->bytesPerRow : static_cast<size_t>(image->width) * 4;
    for (int r = 0; r < rows; ++r) {
      const auto* src = reinterpret_cast<const uint8_t*>(image->data) + r * bpr;
      for (int rep = 0; rep < (doubled ? 2 : 1); ++rep) {
        // With doubling, source row r lands on y + 2r and y + 2r + 1, so row 3 shows at y + 6 and
        // y + 7.
        int sy = y + (doubled ? 2 * r + rep : r);
        if (sy < c.y0 || sy > c.y1) continue;
        // Turns the clip into a range of source columns. For x = -5 and a clip starting at 0,
        // copying begins at column 5, so dst[x + col] stays within the row.
        int c0 = std::max(0, c.x0 - x), c1 = std::min<int>(image->width - 1, c.x1 - x);
        uint32_t* dst = &s.screen[static_cast<size_t>(sy) * s.fbWidth];
        // A video picture is opaque throughout: a block of opaque pixels is
        // copied whole, any other pixel by pixel.
        constexpr int kBlock = 16;
        for (int col = c0; col <= c1;) {
          if (col + kBlock - 1 <= c1) {
            const uint8_t* block = src + 4 * static_cast<size_t>(col);
            uint32_t alpha = 0xFF;
            for (int i = 0; i < kBlock; ++i) {
              uint32_t p;
              std::memcpy(&p, block + 4 * i, 4);
              // Combining the words with AND leaves 0xFF in the low byte just when each of the 16
              // pixels has alpha 0xFF.
              alpha &= p;
            }
            if ((alpha & 0xFF) == 0xFF) {
              std::memcpy(&dst[x + col], block, kBlock * 4);
              col += kBlock;
              continue;
            }
          }
          // Handles a block that holds a non-opaque pixel, or the tail of fewer than 16 columns;
          // end is fixed before the loop, after which the outer loop tries the block copy again.
          for (const int end = std::min(c1, col + kBlock - 1); col <= end; ++col) {
            uint32_t p;
            std::memcpy(&p, src + 4 * col, 4);
            if ((p & 0xFF) == 0xFF) {
              dst[x + col] = p;
            } else {
              blendPixel(x + col, sy, p, c);
            }
          }
        }
      }
    }
    return;
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < image->width; ++c) {
      uint32_t p = imagePixel(image, c, r);
      if (doubled) {
        blendPixel(x + c, y + 2 * r, p, clip);
        blendPixel(x + c, y + 2 * r + 1, p, clip);
      } else {
        blendPixel(x + c, y + r, p, clip);
      }
    }
  }
}

// Nearest-pixel scaling: the loops run over target pixels within the clip and look up the source
// for each, so cost follows the visible size. The 64-bit product avoids overflow; an image 100
// wide drawn 50 wide takes source column 20 for target column 10.
void drawImageScaled(const GuiImage* image, int x, int y, int w, int h, const Clip& clip) {
  if (!image || !image->data || w <= 0 || h <= 0 || image->width == 0 || image->height == 0) return;
  Clip c = intersect(clip, screenClip());
  for (int r = std::max(0, c.y0 - y); r < std::min(h, c.y1 - y + 1); ++r) {
    int sy = static_cast<int>(static_cast<long long>(r) * image->height / h);
    for (int col = std::max(0, c.x0 - x); col < std::min(w, c.x1 - x + 1); ++col) {
      blendPixel(x + col, y + r, imagePixel(image, static_cast<int>(static_cast<long long>(col) * image->width / w), sy),
                 clip);
    }
  }
}

}  // namespace qngui

namespace {

// The clip of a drawing call: the clip rectangle, the panel and the screen.
bool callClip(VgHandle panel, int& ox, int& oy, Clip& clip) {
  // The clip words hold screen coordinates, so they are intersected before the panel's origin is
  // known. For panel 0 the origin stays 0,0 and coordinates are taken as screen positions. An
  // unknown panel sets errno and returns false, on which drawKept draws and keeps nothing.
  State& s = state();
  ensureFramebuffer();
  clip = intersect(screenClip(), Clip{s.words.clipX0, s.words.clipY0, s.words.clipX1, s.words.clipY1});
  ox = oy = 0;
  if (panel == 0) return true;
  Panel* p = findPanel(panel);
  if (!p || !panelOrigin(panel, ox, oy)) {
    errno = kErrBadHandle;
    return false;
  }
  clip = intersect(clip, Clip{ox, oy, ox + p->w - 1, oy + p->h - 1});
  return true;
}

// More than this many kept drawings in one panel: the oldest goes.
constexpr size_t kKeptDrawings = 4096;
// 128 MiB per panel. A 1280 x 720 picture takes 3,686,400 bytes as YUVA words, so 36 of that size
// fit and the 37th pushes out the oldest.
constexpr size_t kKeptPictureBytes = size_t(128) << 20;

// Equal edges count as inside, so an opaque fill repeated over the same rectangle covers the
// earlier one.
bool inside(const Clip& inner, const Clip& outer) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Kept areas need x0 <= x1 and y0 <= y1 for the covering test, while callers may give corners in
// either order.
Clip ordered(int x0, int y0, int x1, int y1) {
  return Clip{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Identifies a drawing by its call name, arguments and text, so that an identical call replaces
// the kept one instead of piling up. Text goes in as code unit numbers: "Hi" ends the key with
// "72,105,".
std::string drawingKey(const char* call, std::initializer_list<long> args, const std::u16string& text = {}) {
  std::string key = call;
  for (long a : args) key += ' ' + std::to_string(a);
  key += ' ';
  for (char16_t c : text) key += std::to_string(c) + ',';
  return key;
}

// Draws into the panel (0: the screen) now, and keeps the drawing with the
// panel: the toolkit's panels hold what was drawn in them, so a window closed
// over one, a move or a repaint shows it again until the panel is emptied or
// removed. area is relative to the panel.
int drawKept(VgHandle panel, std::string key, const Clip& area, bool opaque,
             std::function<void(int ox, int oy, const Clip& clip)> draw, size_t bytes = 0) {
  int ox, oy;
  Clip clip;
  // Resolve and draw come first: a bad handle returns -1 before the list is touched, and draw is
  // still intact because it is moved into the list only afterwards.
  if (!callClip(panel, ox, oy, clip)) return -1;
  draw(ox, oy, clip);
  // A drawing on the screen itself may have changed the pixels under an image slider, so the saved
  // copies are refreshed where the drawn area meets one.
  if (panel == 0) keepImageSliderTracks(intersect(clip, Clip{area.x0, area.y0, area.x1, area.y1}));
  Panel* p = panel != 0 ? findPanel(panel) : nullptr;
  if (!p) return 0;
  PanelDrawing kept;
  // The clock rises with each kept drawing, which gives replayDrawings a time range to select by.
  kept.drawnAt = ++state().paintClock;
  kept.key = std::move(key);
  kept.area = area;
  kept.opaque = opaque;
  // Stored relative to the panel, so the clip in force at the time of the call moves along with
  // the panel on replay.
  kept.clip = Clip{clip.x0 - ox, clip.y0 - oy, clip.x1 - ox, clip.y1 - oy};
  kept.draw = std::move(draw);
  kept.bytes = bytes;
  auto& list = p->drawings;
  // Two kinds of older entry go: the same drawing made again, and one lying wholly under a new
  // opaque area. Without the second rule a panel that is redrawn again and again would replay
  // layers nobody can see.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const PanelDrawing& d) {
                              return d.key == kept.key || (opaque && inside(d.area, area));
                            }),
             list.end());
  if (list.size() >= kKeptDrawings) list.erase(list.begin());
  list.push_back(std::move(kept));
  // Pictures past the panel's share are forgotten oldest first.
  size_t held = 0;
  for (const PanelDrawing& d : list) held += d.bytes;
  // Walks from the oldest entry until the total fits. Entries without picture bytes are passed
  // over, since dropping them would free nothing, and the last entry, the one just added, stays
  // even when it alone exceeds the share.
  for (auto it = list.begin(); held > kKeptPictureBytes && it + 1 != list.end();) {
    if (it->bytes == 0) {
      ++it;
      continue;
    }
    held -= it->bytes;
    it = list.erase(it);
  }
  return 0;
}

// A picture converted once into YUVA words that the kept drawing owns.
struct OwnedImage {
  // The image's data pointer refers to this vector, so it must not be resized once the pointer is
  // set, and copying the struct would leave the copy pointing at the first one's pixels. Closures
  // therefore share it through a shared_ptr.
  std::vector<uint32_t> pixels;
  GuiImage image{};
};

}  // namespace

namespace qngui {

// Plays the drawings whose stamp lies in from <= drawnAt < to, oldest first, because new entries
// are appended to the list. The origin is the panel's present one: a stored clip of 10..50 in a
// panel now at x = 100 becomes 110..150.
void replayDrawings(VgHandle panel, int ox, int oy, const Clip& clip, uint64_t from, uint64_t to) {
  Panel* p = findPanel(panel);
  if (!p) return;
  // Playing a drawing draws into the framebuffer only: the list stays as it is.
  for (const PanelDrawing& d : p->drawings) {
    if (d.drawnAt < from || d.drawnAt >= to) continue;
    const Clip c = intersect(clip, Clip{ox + d.clip.x0, oy + d.clip.y0, ox + d.clip.x1, oy + d.clip.y1});
    if (!emptyClip(c)) d.draw(ox, oy, c);
  }
}

// Refreshes the saved background of the image sliders that touch the area. The whole gadget
// rectangle is read back from the screen, not just the overlapping part, so this must run after
// the drawing has reached the framebuffer.
void keepImageSliderTracks(const Clip& area) {
  if (emptyClip(area)) return;
  State& s = state();
  for (auto& [id, g] : s.gadgets) {
    if (g.kind != GadgetKind::ImageSlider || g.w <= 0 || g.h <= 0 || !panelVisible(g.panel)) continue;
    int ox = 0, oy = 0;
    if (!panelOrigin(g.panel, ox, oy)) continue;
    const Clip rect{ox + g.x, oy + g.y, ox + g.x + g.w - 1, oy + g.y + g.h - 1};
    if (emptyClip(intersect(rect, area))) continue;
    // Starts from zeros, so gadget pixels that lie off the screen keep the value 0. The copy is
    // row by row, g.w words to a row.
    g.track.assign(size_t(g.w) * size_t(g.h), 0);
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        const int sx = rect.x0 + x, sy = rect.y0 + y;
        if (sx >= 0 && sy >= 0 && sx < s.fbWidth && sy < s.fbHeight)
          g.track[size_t(y) * g.w + x] = s.screen[size_t(sy) * s.fbWidth + sx];
      }
  }
}

}  // namespace qngui

// Returns screen coordinates, even when the rectangle was set relative to a panel. A null pointer
// skips that edge.
int vgGetClipRect(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  VG_CALL(-1, x0, y0, x1, y1);
  const auto& w = state().words;
  if (x0) *x0 = w.clipX0;
  if (y0) *y0 = w.clipY0;
  if (x1) *x1 = w.clipX1;
  if (y1) *y1 = w.clipY1;
  return 0;
}

// Corners are relative to the panel, or to the screen for 0, and are converted once, here: a panel
// that moves later does not take the clip rectangle with it. An unknown panel fails before
// anything is stored. Corners are not put in order, so an inverted rectangle clips everything
// away.
int vgSetClipRect(VgHandle panel, int x0, int y0, int x1, int y1) {
  VG_CALL(-1, panel, x0, y0, x1, y1);
  x0 = clampPlace(x0);
  y0 = clampPlace(y0);
  x1 = clampPlace(x1);
  y1 = clampPlace(y1);
  int ox = 0, oy = 0;
  if (panel != 0 && !panelOrigin(panel, ox, oy)) return failErr(kErrBadHandle);
  auto& w = state().words;
  w.clipX0 = static_cast<int16_t>(x0 + ox);
  w.clipY0 = static_cast<int16_t>(y0 + oy);
  w.clipX1 = static_cast<int16_t>(x1 + ox);
  w.clipY1 = static_cast<int16_t>(y1 + oy);
  return 0;
}

// A filled rectangle in one colour, kept; an opaque one covers its area.
static int fillKept(VgHandle panel, int x0, int y0, int x1, int y1, uint32_t color) {
  x0 = clampPlace(x0);
  y0 = clampPlace(y0);
  x1 = clampPlace(x1);
  y1 = clampPlace(y1);
  // The closure captures the colour by value, so a replay shows the colour of the call and not the
  // current one. A translucent fill is kept as not opaque because what lies beneath it still shows
  // through.
  return drawKept(panel, drawingKey("fill", {x0, y0, x1, y1, long(color)}), ordered(x0, y0, x1, y1),
                  (color & 0xFF) == 0xFF, [=](int ox, int oy, const Clip& clip) {
                    fillRect(ox + x0, oy + y0, ox + x1, oy + y1, color, clip);
                  });
}

int vgRectFill(VgHandle panel, int x0, int y0, int x1, int y1) {
  VG_CALL(-1, panel, x0, y0, x1, y1);
  return fillKept(panel, x0, y0, x1, y1, state().words.color);
}

// Takes its own colour and leaves the drawing colour word as it is; the monitor does not affect
// where the fill goes.
int vgRectFillColorMonitor(VgHandle panel, int x0, int y0, int x1, int y1, YuvaColor color, int monitor) {
  VG_CALL(-1, panel, x0, y0, x1, y1, color, monitor);
  return fillKept(panel, x0, y0, x1, y1, color);
}

// Kept as opaque, so it drops the kept drawings that lie inside the rectangle; callers can clear
// part of a panel this way before drawing it anew. The panel's fill colour is read at the time of
// the call, and kind and flags do not change the result.
int vgFillBackground(VgHandle panel, int x0, int y0, int x1, int y1, int kind, uint32_t flags) {
  VG_CALL(-1, panel, x0, y0, x1, y1, kind, flags);
  x0 = clampPlace(x0);
  y0 = clampPlace(y0);
  x1 = clampPlace(x1);
  y1 = clampPlace(y1);
  const uint32_t color = panelFill(panel);
  return drawKept(panel, drawingKey("background", {x0, y0, x1, y1}), ordered(x0, y0, x1, y1), true,
                  [=](int ox, int oy, const Clip& clip) {
                    fillRect(ox + x0, oy + y0, ox + x1, oy + y1, color, clip);
                  });
}

int vgFillBackgroundPR(VgHandle panel, int x0, int y0, int x1, int y1, int use, int kind) {
  VG_CALL(-1, panel, x0, y0, x1, y1, use, kind);
  x0 = clampPlace(x0);
  y0 = clampPlace(y0);
  x1 = clampPlace(x1);
  y1 = clampPlace(y1);
  // A background picture is shown as a diagonal pattern of its kind's shade.
  const uint32_t base = panelFill(panel);
  // Each step of kind raises the three colour bytes by 8: kind 1 gives 0x586774FF. The mask limits
  // kind to 0..7, where the largest sum, 0x8897A4FF, carries nothing from one byte into the next;
  // kind 8 looks like kind 0.
  const uint32_t shade = rgbToYuva(0x505F6CFF + static_cast<uint32_t>((kind & 7) * 0x08080800));
  return drawKept(panel, drawingKey("picture background", {x0, y0, x1, y1, use, kind}), ordered(x0, y0, x1, y1),
                  true, [=](int ox, int oy, const Clip& clip) {
                    fillRect(ox + x0, oy + y0, ox + x1, oy + y1, base, clip);
                    if (!use) return;
                    Clip c = intersect(clip, Clip{ox + std::min(x0, x1), oy + std::min(y0, y1),
                                                  ox + std::max(x0, x1), oy + std::max(y0, y1)});
                    for (int y = c.y0; y <= c.y1; ++y) {
                      for (int x = c.x0; x <= c.x1; ++x) {
                        // Measured from the panel's origin, so the diagonals move with the panel
                        // and adjoining fills line up. Along a row one pixel in eight gets the
                        // shade.
                        if (((x - ox + y - oy) & 7) == 0) putPixel(x, y, shade, clip);
                      }
                    }
                  });
}

int vgSetPixel(VgHandle panel, int x, int y) {
  VG_CALL(-1, panel, x, y);
  x = clampPlace(x);
  y = clampPlace(y);
  // Read now and captured, because the colour word may have changed by the time the pixel is
  // replayed.
  const uint32_t color = state().words.color;
  return drawKept(panel, drawingKey("pixel", {x, y, long(color)}), Clip{x, y, x, y}, (color & 0xFF) == 0xFF,
                  [=](int ox, int oy, const Clip& clip) { blendPixel(ox + x, oy + y, color, clip); });
}

int vgLine(VgHandle panel, int x0, int y0, int x1, int y1) {
  VG_CALL(-1, panel, x0, y0, x1, y1);
  x0 = clampPlace(x0);
  y0 = clampPlace(y0);
  x1 = clampPlace(x1);
  y1 = clampPlace(y1);
  const uint32_t color = state().words.color;
  // The area is the line's bounding box, which the line does not fill, so it is never marked
  // opaque; otherwise a diagonal would discard the drawings around it.
  return drawKept(panel, drawingKey("line", {x0, y0, x1, y1, long(color)}), ordered(x0, y0, x1, y1), false,
                  [=](int ox, int oy, const Clip& clip) {
                    drawLine(ox + x0, oy + y0, ox + x1, oy + y1, color, clip);
                  });
}

// Frames: a light and a dark edge (raised), or one line in the drawing colour
// for the plain styles (0x100 separator, 0x12 picture frame).
static void drawFrame(int x0, int y0, int x1, int y1, uint32_t style, uint32_t color, const Clip& clip) {
  if (style == 0x100 || style == 0x12) {
    frameRect(x0, y0, x1, y1, color, clip);
    return;
  }
  uint32_t light = rgbToYuva(0xB8C4CCFF), dark = rgbToYuva(0x1A2228FF);
  fillRect(x0, y0, x1, y0, light, clip);
  fillRect(x0, y0, x0, y1, light, clip);
  // The dark edges come after the light ones, so the top right and bottom left corners end up
  // dark.
  fillRect(x0, y1, x1, y1, dark, clip);
  fillRect(x1, y0, x1, y1, dark, clip);
}

static int drawFrameKept(VgHandle panel, int x0, int y0, int x1, int y1, uint32_t style) {
  const uint32_t color = state().words.color;
  // Not opaque, because the inside of the frame is left untouched and what was drawn there must
  // survive in the list.
  return drawKept(panel, drawingKey("frame", {x0, y0, x1, y1, long(style), long(color)}), ordered(x0, y0, x1, y1),
                  false, [=](int ox, int oy, const Clip& clip) {
                    drawFrame(ox + x0, oy + y0, ox + x1, oy + y1, style, color, clip);
                  });
}

int vgDrawBox(VgHandle panel, int x0, int y0, int x1, int y1, uint32_t style) {
  VG_CALL(-1, panel, x0, y0, x1, y1, style);
  return drawFrameKept(panel, clampPlace(x0), clampPlace(y0), clampPlace(x1), clampPlace(y1), style);
}

int vgDrawBoxNew(VgHandle panel, int x0, int y0, int x1, int y1, uint32_t style1, uint32_t style2, uint32_t style3,
                 uint32_t style4) {
  VG_CALL(-1, panel, x0, y0, x1, y1, style1, style2, style3, style4);
  // A first style of 0x100 is turned into 0, so this call draws the raised frame where vgDrawBox
  // would draw a single line. The other three styles do not affect the drawing.
  return drawFrameKept(panel, clampPlace(x0), clampPlace(y0), clampPlace(x1), clampPlace(y1),
                       style1 == 0x100 ? 0 : style1);
}

int vgBoxText(VgHandle panel, const XCHAR* text, int x, int y, int w, int h, uint32_t style) {
  VG_CALL(-1, panel, text, x, y, w, h, style);
  x = clampPlace(x);
  y = clampPlace(y);
  w = clampSize(w);
  h = clampSize(h);
  // Style bit 0x10 (or 0x200 with 0x2) centres the text; text mode 0 paints
  // the box's background first.
  const bool centre = (style & 0x10) || (style & 0x202) == 0x202;
  // Bit 0x200 suppresses the background as well as taking part in centring. With a background the
  // box counts as opaque, so new text replaces the old text kept in the same box; without one,
  // different texts in one place are both kept.
  const bool background = state().words.textMode == 0 && (style & 0x200) == 0;
  const uint32_t color = state().words.color, fill = panelFill(panel);
  // The text wraps at blanks into the box's width, as many lines as the box
  // is high (one at least); the lines stand together in the box's middle.
  const std::u16string wide = wideString(text);
  const std::vector<std::u16string> lines = wrapText(wide, w);
  // The default metrics give 16 + 4 = 20 pixels per line, unless the glyph cell is taller.
  const int pitch = std::max(kCellHeight, state().metrics.fontHeight + state().metrics.addHeight);
  return drawKept(panel, drawingKey("text", {x, y, w, h, long(style), long(color), background}, wide),
                  Clip{x, y, x + w - 1, y + h - 1}, background, [=](int ox, int oy, const Clip& clip) {
                    if (background) fillRect(ox + x, oy + y, ox + x + w - 1, oy + y + h - 1, fill, clip);
                    // A box 50 high at a pitch of 20 shows two lines, and one only 10 high still
                    // shows one. The upper bound must not fall below 1, so wrapText has to yield
                    // at least one line even for empty text.
                    const int shown = std::clamp(h / pitch, 1, static_cast<int>(lines.size()));
                    // The block of lines is as high as the pitches between them plus one cell;
                    // half of the remaining height goes above it.
                    const int top = oy + y + (h - (shown - 1) * pitch - kCellHeight) / 2;
                    const Clip box = intersect(clip, Clip{ox + x, oy + y, ox + x + w - 1, oy + y + h - 1});
                    for (int i = 0; i < shown; ++i) {
                      drawTextInBox(ox + x, top + i * pitch, w, kCellHeight, lines[i], color, centre, box);
                    }
                  });
}

int vgWriteImage(VgHandle panel, const GuiImage* image, int x, int y) {
  VG_CALL(-1, panel, image, x, y);
  x = clampPlace(x);
  y = clampPlace(y);
  // Refuses a missing image, missing data or format 0 before the image's size is used.
  if (!image || !image->data || pixelFormat(image->flags) == 0) return failErr(kErrBadHandle);
  const bool doubled = (image->flags & 0x10) != 0;
  const int rows = doubled ? 2 * image->height : image->height;
  const Clip area{x, y, x + image->width - 1, y + rows - 1};
  // The key holds the image's address, not its pixels: writing the same GuiImage again at the same
  // place replaces the kept copy, even when its contents have changed in between.
  const std::string key = drawingKey("image", {x, y, long(reinterpret_cast<uintptr_t>(image))});
  // What is drawn on the screen itself is not kept: draw from the caller's
  // image (a video display writes every frame this way).
  if (panel == 0)
    return drawKept(0, key, area, false,
                    [=](int ox, int oy, const Clip& clip) { drawImage(image, ox + x, oy + y, doubled, clip); });
  // The caller keeps its image: the panel keeps a copy of what was shown, in
  // YUVA words. A copy with no transparent pixel covers its area.
  auto copy = std::make_shared<OwnedImage>();
  const size_t width = image->width;
  copy->pixels.resize(width * image->height);
  if (pixelFormat(image->flags) == 2) {
    // The copy is packed without padding, so each source row is read at its own stride and written
    // at width words.
    const size_t bpr = image->bytesPerRow ? image->bytesPerRow : width * 4;
    for (int r = 0; r < image->height; ++r)
      std::memcpy(&copy->pixels[size_t(r) * width], static_cast<const uint8_t*>(image->data) + r * bpr, width * 4);
  } else {
    for (int r = 0; r < image->height; ++r)
      for (int c = 0; c < image->width; ++c) copy->pixels[size_t(r) * width + c] = imagePixel(image, c, r);
  }
  // One pixel with alpha below 255 makes the picture non-opaque, and the drawings under it then
  // stay in the list.
  const bool opaque = std::all_of(copy->pixels.begin(), copy->pixels.end(), [](uint32_t p) { return (p & 0xFF) == 0xFF; });
  copy->image.width = image->width;
  copy->image.height = image->height;
  copy->image.data = copy->pixels.data();
  // The doubling bit is not carried over; the closure holds doubled as a separate value.
  copy->image.flags = 2;
  copy->image.bytesPerRow = uint32_t(width) * 4;
  // The closure's shared_ptr keeps the pixels alive as long as the drawing is in the list, and the
  // byte count enters them into the panel's picture share.
  return drawKept(
      panel, key, area, opaque,
      [=](int ox, int oy, const Clip& clip) { drawImage(&copy->image, ox + x, oy + y, doubled, clip); },
      copy->pixels.size() * 4);
}

namespace qngui {

// Converts into the caller's vector, and the returned image points into it, so that vector must
// outlive the image and stay unresized. A null resource or one without pixels returns an image
// with null data, which callers test as the failure sign.
GuiImage resAsImage(const ResImage* res, std::vector<uint32_t>& pixels) {
  auto* view = reinterpret_cast<const ResImageView*>(res);
  GuiImage image{};
  if (!view || !view->pixels) return image;
  pixels.resize(static_cast<size_t>(view->width) * view->height);
  for (uint32_t y = 0; y < view->height; ++y) {
    for (uint32_t x = 0; x < view->width; ++x) {
      pixels[y * view->width + x] = resPixel(view, static_cast<int>(x), static_cast<int>(y));
    }
  }
  image.width = static_cast<uint16_t>(view->width);
  image.height = static_cast<uint16_t>(view->height);
  image.data = pixels.data();
  image.flags = 2;
  image.bytesPerRow = view->width * 4;
  return image;
}

}  // namespace qngui

static std::shared_ptr<OwnedImage> ownedResImage(const ResImage* res) {
  auto owned = std::make_shared<OwnedImage>();
  // Converts directly into the shared object's own vector, so the data pointer is already the
  // final one.
  owned->image = resAsImage(res, owned->pixels);
  return owned;
}

int vgWriteResImage(VgHandle panel, const ResImage* image, int x, int y) {
  VG_CALL(-1, panel, image, x, y);
  x = clampPlace(x);
  y = clampPlace(y);
  auto owned = ownedResImage(image);
  if (!owned->image.data) return failErr(kErrBadHandle);
  const GuiImage& gi = owned->image;
  // Not marked opaque, so whatever lies under the picture is still replayed before it and shows
  // through transparent pixels.
  return drawKept(panel, drawingKey("picture", {x, y, long(reinterpret_cast<uintptr_t>(image))}),
                  Clip{x, y, x + gi.width - 1, y + gi.height - 1}, false, [=](int ox, int oy, const Clip& clip) {
                    drawImage(&owned->image, ox + x, oy + y, false, clip);
                  });
}

int vgScaleAndWriteResImage(VgHandle panel, const ResImage* image, int x, int y, int w, int h) {
  VG_CALL(-1, panel, image, x, y, w, h);
  x = clampPlace(x);
  y = clampPlace(y);
  w = clampSize(w);
  h = clampSize(h);
  auto owned = ownedResImage(image);
  if (!owned->image.data) return failErr(kErrBadHandle);
  // Width and height are part of the key, so the same picture at another size is a separate
  // drawing. The closure holds the unscaled pixels and scales them again on each replay.
  return drawKept(panel, drawingKey("picture", {x, y, w, h, long(reinterpret_cast<uintptr_t>(image))}),
                  Clip{x, y, x + w - 1, y + h - 1}, false, [=](int ox, int oy, const Clip& clip) {
                    drawImageScaled(&owned->image, ox + x, oy + y, w, h, clip);
                  });
}

// ---- overlay ----

static void overlayPut(int x, int y, uint32_t yuva) {
  // Stores the word with its own alpha and without blending, unlike the screen's pixel writers;
  // positions outside the buffer are ignored.
  State& s = state();
  if (x < 0 || y < 0 || x >= s.fbWidth || y >= s.fbHeight) return;
  s.overlay[static_cast<size_t>(y) * s.fbWidth + x] = yuva;
}

int vgmxYUVAtoOvl(const void* pixels, int reserved, int bytesPerRow, int x, int y, int w, int h) {
  VG_CALL(-1, pixels, reserved, bytesPerRow, x, y, w, h);
  // The stride must hold a full row of 4-byte pixels, which also turns away a negative stride. The
  // product is 64-bit, so a huge width cannot wrap around and pass.
  if (!pixels || w < 0 || h < 0 || bytesPerRow < 4LL * w) return failErr(kErrBadHandle);
  ensureFramebuffer();
  State& s = state();
  // Only the rows and columns that land on the overlay are read.
  long long r0 = std::max(0LL, -static_cast<long long>(y)), r1 = std::min<long long>(h, s.fbHeight - 1LL * y);
  // For x = -10 and w = 50 columns 10..49 are copied, column 10 landing on overlay column 0. The
  // 64-bit arithmetic keeps extreme positions from overflowing.
  long long c0 = std::max(0LL, -static_cast<long long>(x)), c1 = std::min<long long>(w, s.fbWidth - 1LL * x);
  for (int r = static_cast<int>(r0); r < r1; ++r) {
    const uint8_t* row = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(r) * bytesPerRow;
    for (int c = static_cast<int>(c0); c < c1; ++c) {
      uint32_t p;
      std::memcpy(&p, row + 4 * c, 4);
      overlayPut(x + c, y + r, p);
    }
  }
  return 0;
}

int vgmxYUYVtoOvl(const void* pixels, int reserved, int bytesPerRow, int x, int y, int w, int h) {
  VG_CALL(-1, pixels, reserved, bytesPerRow, x, y, w, h);
  if (!pixels || w < 0 || h < 0 || bytesPerRow < 2LL * w) return failErr(kErrBadHandle);
  ensureFramebuffer();
  State& s = state();
  // Only the rows and columns that land on the overlay are read.
  long long r0 = std::max(0LL, -static_cast<long long>(y)), r1 = std::min<long long>(h, s.fbHeight - 1LL * y);
  long long c0 = std::max(0LL, -static_cast<long long>(x)), c1 = std::min<long long>(w, s.fbWidth - 1LL * x);
  for (int r = static_cast<int>(r0); r < r1; ++r) {
    const uint8_t* row = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(r) * bytesPerRow;
    for (int c = static_cast<int>(c0); c < c1; ++c) {
      // Four bytes hold two pixels, Y0 U Y1 V, which share one U and V. Column 5 uses the group at
      // byte 8: its Y is byte 10, U byte 9 and V byte 11. The alpha is set to 255, since this
      // format has none.
      const uint8_t* pair = row + 4 * (c / 2);
      uint32_t yv = pair[(c & 1) ? 2 : 0];
      overlayPut(x + c, y + r, (yv << 24) | (uint32_t{pair[1]} << 16) | (uint32_t{pair[3]} << 8) | 0xFF);
    }
  }
  return 0;
}

int vgmxCopyMX2Ovl(const void* fieldBuffer, int x0, int y0, int w0, int h0, int x1, int y1, int w1, int h1) {
  VG_CALL(-1, fieldBuffer, x0, y0, w0, h0, x1, y1, w1, h1);
  if (!fieldBuffer) return failErr(kErrBadHandle);
  ensureFramebuffer();
  State& s = state();
  // The field buffer is as wide as the screen at 2 bytes a pixel, so 1280 pixels make rows of 2560
  // bytes.
  int bpr = s.fbWidth * 2;
  auto copy = [&](int rx, int ry, int rw, int rh) {
    // Field lines: each stored row shows on two frame rows. Only the rows and
    // columns of the field that land on the overlay are read.
    long long r0 = std::max(0LL, -static_cast<long long>(ry));
    // Positions count in field lines, half the screen height rounded up: 720 rows give 360 lines.
    // For an odd height the last line's second row falls outside, and overlayPut drops it.
    long long r1 = std::min<long long>(rh, (s.fbHeight + 1) / 2 - 1LL * ry);
    long long c0 = std::max(0LL, -static_cast<long long>(rx)), c1 = std::min<long long>(rw, s.fbWidth - 1LL * rx);
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      const uint8_t* row = static_cast<const uint8_t*>(fieldBuffer) + static_cast<size_t>(ry + r) * bpr;
      for (int c = static_cast<int>(c0); c < c1; ++c) {
        int x = rx + c;
        // Source and target share the same position, so the group and the choice of Y follow the
        // absolute column x, not the offset within the rectangle. A rectangle starting at an odd
        // column would otherwise swap its pixels.
        const uint8_t* pair = row + 4 * (x / 2);
        uint32_t yv = pair[(x & 1) ? 2 : 0];
        uint32_t p = (yv << 24) | (uint32_t{pair[1]} << 16) | (uint32_t{pair[3]} << 8) | 0xFF;
        overlayPut(x, 2 * (ry + r), p);
        overlayPut(x, 2 * (ry + r) + 1, p);
      }
    }
  };
  // Two rectangles are copied from the same buffer, and one with no width or height copies
  // nothing. Where they overlap both write the same pixels, so their order does not matter.
  copy(x0, y0, w0, h0);
  copy(x1, y1, w1, h1);
  return 0;
}

// ---- marker rectangles ----

VgMarker vgInitMarkerRect(int maxWidth, int maxHeight) {
  // Registers a marker and draws nothing; vgDrawMarkerRect gives it a panel and a place. A maximum
  // of 0 or less means no limit for that direction.
  VG_CALL(0, maxWidth, maxHeight);
  Marker m;
  m.id = newHandle();
  m.maxWidth = maxWidth;
  m.maxHeight = maxHeight;
  state().markers[m.id] = m;
  return m.id;
}

// Sets errno for an unknown id, so callers just return -1. The pointer refers to the entry in the
// state's table and must not be used after that entry is erased.
static Marker* findMarker(VgMarker id) {
  auto it = state().markers.find(id);
  if (it == state().markers.end()) {
    errno = kErrBadHandle;
    return nullptr;
  }
  return &it->second;
}

// Draws a coloured outline with a dark one a pixel further in: at x = 20 and width 10 they span
// 20..29 and 21..28. It clips to the screen alone, so neither the clip rectangle nor the panel's
// edge cuts it.
static void drawMarker(const Marker& m) {
  if (!m.shown) return;
  int ox = 0, oy = 0;
  if (m.panel != 0 && !panelOrigin(m.panel, ox, oy)) return;
  uint32_t colour = m.active ? rgbToYuva(0xFFD000FF) : rgbToYuva(0xF0F0F0FF);
  frameRect(ox + m.x, oy + m.y, ox + m.x + m.w - 1, oy + m.y + m.h - 1, colour, screenClip());
  frameRect(ox + m.x + 1, oy + m.y + 1, ox + m.x + m.w - 2, oy + m.y + m.h - 2, rgbToYuva(0x101010FF),
            screenClip());
}

// Works from the marker's stored panel, position and size, so it must run before a caller changes
// any of them; otherwise the old outline would stay on the screen.
static void eraseMarker(const Marker& m) {
  if (!m.shown) return;
  int ox = 0, oy = 0;
  if (m.panel != 0 && !panelOrigin(m.panel, ox, oy)) return;
  clearScreenRect(ox + m.x, oy + m.y, m.w, m.h);
}

int vgDrawMarkerRect(VgMarker marker, VgHandle panel, int x, int y, int w, int h) {
  VG_CALL(-1, marker, panel, x, y, w, h);
  x = clampPlace(x);
  y = clampPlace(y);
  w = clampSize(w);
  h = clampSize(h);
  Marker* m = findMarker(marker);
  if (!m) return -1;
  eraseMarker(*m);
  m->panel = panel;
  m->x = x;
  m->y = y;
  // A width of 150 with a maximum of 100 becomes 100; with a maximum of 0 the requested width is
  // compared with itself and stays 150.
  m->w = std::min(w, m->maxWidth > 0 ? m->maxWidth : w);
  m->h = std::min(h, m->maxHeight > 0 ? m->maxHeight : h);
  m->shown = true;
  drawMarker(*m);
  return 0;
}

// For a marker that is not shown the erase and the draw both do nothing, and just the new position
// is stored.
int vgMoveMarkerRect(VgMarker marker, int x, int y) {
  VG_CALL(-1, marker, x, y);
  x = clampPlace(x);
  y = clampPlace(y);
  Marker* m = findMarker(marker);
  if (!m) return -1;
  eraseMarker(*m);
  m->x = x;
  m->y = y;
  drawMarker(*m);
  return 0;
}

// The top left corner stays where it is, and the limits given to vgInitMarkerRect apply here as in
// vgDrawMarkerRect.
int vgSizeMarkerRect(VgMarker marker, int w, int h) {
  VG_CALL(-1, marker, w, h);
  w = clampSize(w);
  h = clampSize(h);
  Marker* m = findMarker(marker);
  if (!m) return -1;
  eraseMarker(*m);
  m->w = std::min(w, m->maxWidth > 0 ? m->maxWidth : w);
  m->h = std::min(h, m->maxHeight > 0 ? m->maxHeight : h);
  drawMarker(*m);
  return 0;
}

int vgRemoveMarkerRect(VgMarker marker) {
  VG_CALL(-1, marker);
  Marker* m = findMarker(marker);
  if (!m) return -1;
  // The erase has to precede the flag, because eraseMarker skips a marker that is not shown. The
  // id stays valid, so the marker can be drawn again.
  eraseMarker(*m);
  m->shown = false;
  return 0;
}

int vgActivateMarkerRect(VgMarker marker, int on) {
  VG_CALL(-1, marker, on);
  Marker* m = findMarker(marker);
  if (!m) return -1;
  m->active = on != 0;
  // No erase is needed: the outline covers the same pixels and simply overwrites them in the other
  // colour.
  drawMarker(*m);
  return 0;
}

int vgFreeMarkerRect(VgMarker marker) {
  VG_CALL(-1, marker);
  Marker* m = findMarker(marker);
  if (!m) return -1;
  // Erased from the screen while the entry still exists; after the next line m points to nothing,
  // and the id is refused by later calls.
  eraseMarker(*m);
  state().markers.erase(marker);
  return 0;
}
