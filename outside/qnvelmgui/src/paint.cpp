// How panels and gadgets look: a plain style with a frame, the label, the
// value, the state (disabled grey, active or chosen in the highlight colour),
// list rows and slider knobs, so that a dump of the screen can be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "canvas.h"
#include "font.h"
#include "guistate.h"
#include "imagefmt.h"

using namespace qngui;

namespace {

// Colours already converted for the canvas. palette() fills the fields by position, so a new or
// moved field needs the same change in the initialiser there.
struct Palette {
  uint32_t panel, subPanel, face, faceOn, field, text, textOff, frameLight, frameDark, highlight, rowChosen, track;
};

// The static is built on the first call, so the conversions run once and later calls hand back the
// same object.
const Palette& palette() {
  static const Palette p{rgbToYuva(0x3E4D59FF), rgbToYuva(0x485969FF), rgbToYuva(0x66788AFF),
                         rgbToYuva(0xC8D2DCFF), rgbToYuva(0x1C242BFF), rgbToYuva(0xF2F2F2FF),
                         rgbToYuva(0x98A0A8FF), rgbToYuva(0xB8C4CCFF), rgbToYuva(0x1A2228FF),
                         rgbToYuva(0xD23232FF), rgbToYuva(0x2E6EB0FF), rgbToYuva(0x11171CFF)};
  return p;
}

// Limit on what a repaint may touch. panelClip cuts each panel to it, so clearScreenRect can
// repaint whole trees while changing just one rectangle. At other times it keeps these wide
// bounds.
Clip gDamage{-100000, -100000, 100000, 100000};

// The part of the screen where a panel's contents show: the panel inside all
// its ancestors.
bool panelClip(VgHandle id, Clip& clip, int& ox, int& oy) {
  // The origin is written before the clip is known to be non-empty, so callers use ox, oy and clip
  // only after a true result.
  if (!panelVisible(id) || !panelOrigin(id, ox, oy)) return false;
  clip = intersect(screenClip(), gDamage);
  VgHandle cur = id;
  // Climbs from the panel to its root, whose parent is 0; each handle on the way must name an
  // existing panel. Clip bounds are inclusive, hence the -1: a panel 100 wide at x 20 spans 20 to
  // 119.
  while (cur != 0) {
    Panel* p = findPanel(cur);
    int px, py;
    panelOrigin(cur, px, py);
    clip = intersect(clip, Clip{px, py, px + p->w - 1, py + p->h - 1});
    cur = p->parent;
  }
  return !emptyClip(clip);
}

// Lit from the upper left; pressed swaps the two colours so that the box looks sunken. The bottom
// and right edges come last, so the two corners they share with the top and left edges take their
// colour.
void raised(int x0, int y0, int x1, int y1, bool pressed, const Clip& clip) {
  const Palette& pal = palette();
  uint32_t tl = pressed ? pal.frameDark : pal.frameLight, br = pressed ? pal.frameLight : pal.frameDark;
  fillRect(x0, y0, x1, y0, tl, clip);
  fillRect(x0, y0, x0, y1, tl, clip);
  fillRect(x0, y1, x1, y1, br, clip);
  fillRect(x1, y0, x1, y1, br, clip);
}

// Two nested one-pixel frames make an edge two pixels thick that grows inward and so stays within
// the given rectangle.
void highlightFrame(int x0, int y0, int x1, int y1, const Clip& clip) {
  frameRect(x0, y0, x1, y1, palette().highlight, clip);
  frameRect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, palette().highlight, clip);
}

// Shared by list rows, panel title strips and captionAbove, so a change here moves all of them
// together.
int rowHeight() { return std::max(kCellHeight, state().metrics.fontHeight) + 4; }

// Digits and the minus sign are plain ASCII, so widening char by char gives valid UTF-16.
std::u16string numberText(long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", v);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

std::u16string rowText(const Row& row) {
  if (!row.text2.empty()) return row.text + u"  " + row.text2;
  return row.text;
}

// A row's image: popups and lists take the pictures of a resource pool (the
// toolkit's own or the caller's); an image of the toolkit (vgConvertResImage,
// vgAllocImage), whose first word is reserved and zero, is shown as well.
void drawRowImage(const void* image, int x, int y, int w, int h, const Clip& clip) {
  // Both objects are declared outside the branch because shown may point at converted, and the
  // pixel buffer given to resAsImage has to outlast the draw.
  GuiImage converted{};
  std::vector<uint32_t> pixels;
  const GuiImage* shown = nullptr;
  uint32_t first = 0;
  // memcpy reads the word without assuming a type or an alignment. The image must not be null;
  // callers test that first.
  std::memcpy(&first, image, sizeof first);
  if (first == 0) {
    shown = static_cast<const GuiImage*>(image);
  } else {
    converted = resAsImage(static_cast<const ResImage*>(image), pixels);
    shown = &converted;
  }
  if (!shown->data || shown->width == 0 || shown->height == 0 || w <= 0 || h <= 0) return;
  // Shrunk to the row with its aspect kept, never enlarged; centred upright.
  int iw = shown->width, ih = shown->height;
  // The smaller ratio wins so that both sides fit. An image of 100x40 in a 50x30 space gives
  // min(0.5, 0.75) = 0.5, so it is drawn 50x20 and starts 5 pixels down. The floor of 1 keeps very
  // thin images from vanishing.
  if (iw > w || ih > h) {
    const double f = std::min(static_cast<double>(w) / iw, static_cast<double>(h) / ih);
    iw = std::max(1, static_cast<int>(iw * f));
    ih = std::max(1, static_cast<int>(ih * f));
  }
  drawImageScaled(shown, x, y + (h - ih) / 2, iw, ih, clip);
}

// The room a gadget's label takes left of it: the text and the gap to the
// gadget, or the caller's label column.
constexpr int kLabelGap = 2;
// The result includes the gap, which the text drawing takes off again. A slider uses labelWidth
// for its value box instead, so its label is measured from the text: 40 pixels of text take 42.
// paintGadget needs the same figure to wipe the old label.
int labelRoom(const Gadget& g) {
  if (g.label.empty()) return 0;
  return g.labelWidth > 0 && g.kind != GadgetKind::Slider ? g.labelWidth : textWidth(g.label) + kLabelGap;
}

void drawCross(int x0, int y0, int x1, int y1, uint32_t c, const Clip& clip) {
  drawLine(x0, y0, x1, y1, c, clip);
  drawLine(x0, y1, x1, y0, c, clip);
}

// One string for each of the four rows that the keyboard case draws; its row count has to match.
const char16_t* kKeyRows[] = {u"1234567890", u"QWERTYUIOP", u"ASDFGHJKL", u"ZXCVBNM"};

}  // namespace

namespace qngui {

// printf-style formatting of a wide format with long arguments: %d, %ld,
// %lu, %x, %%, with a width and a 0 flag.
std::u16string formatWide(const std::u16string& format, const std::vector<long>& args) {
  // Each conversion takes the next argument. Missing arguments print as 0 and surplus ones are
  // ignored. For example, "%03ld" with 7 gives "007".
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t ch = format[i];
    if (ch != u'%') {
      out += ch;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool zero = false;
    int width = 0;
    // A single leading 0 is the flag, and the digits after it form the width. The l and h letters
    // are skipped because the arguments are long whatever the format says.
    if (j < format.size() && format[j] == u'0') zero = true, ++j;
    while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') width = width * 10 + (format[j++] - u'0');
    while (j < format.size() && (format[j] == u'l' || format[j] == u'h')) ++j;
    // A format that ends inside a conversion drops that unfinished piece and keeps the text built
    // so far.
    if (j >= format.size()) break;
    char16_t conv = format[j];
    long v = next < args.size() ? args[next++] : 0;
    char buf[40];
    // The width goes in through the * of the format. snprintf stops at 39 characters, so a large
    // width shortens the output rather than overrunning buf. Letters other than x, X and u print
    // as signed decimal.
    if (conv == u'x' || conv == u'X') {
      std::snprintf(buf, sizeof buf, zero ? "%0*lx" : "%*lx", width, static_cast<unsigned long>(v));
    } else if (conv == u'u') {
      std::snprintf(buf, sizeof buf, zero ? "%0*lu" : "%*lu", width, static_cast<unsigned long>(v));
    } else {
      std::snprintf(buf, sizeof buf, zero ? "%0*ld" : "%*ld", width, v);
    }
    for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
    // Leaves i on the conversion letter; the loop's own increment then steps past it.
    i = j;
  }
  return out;
}

// The text hook takes precedence over the number hook and the format. Without it, the number hook
// may replace the value before it is formatted.
std::u16string sliderValueText(const Gadget& g, long value) {
  if (g.textHook) {
    // Room for 50 characters and a terminator. The last element is zeroed again after the hook, so
    // the string ends even if the hook filled the whole buffer.
    XCHAR buffer[51] = {};
    g.textHook(value, buffer);
    buffer[50] = 0;
    return wideString(buffer);
  }
  long shown = g.numberHook ? g.numberHook(value) : value;
  std::u16string format = g.format.empty() ? u"%ld" : g.format;
  // This flag shows thousandths: 12345 becomes 12 and 345, which "%ld.%03ld" prints as "12.345".
  // The remainder loses its sign because the whole part carries it, so -1500 becomes -1 and 500.
  if (g.flags & 0x200000) return formatWide(format, {shown / 1000, std::abs(shown % 1000)});
  return formatWide(format, {shown});
}

// Draws one gadget at its panel's screen origin: first the label, then the body by kind, then the
// hatch if disabled. It doesn't clear the background, so paintPanel and paintGadget fill that
// beforehand.
static void paintGadgetAt(const Gadget& g, int ox, int oy, const Clip& panelArea) {
  const Palette& pal = palette();
  int x0 = ox + g.x, y0 = oy + g.y, x1 = x0 + g.w - 1, y1 = y0 + g.h - 1;
  uint32_t text = g.enabled ? pal.text : pal.textOff;
  Clip clip = panelArea;
  // The label lies left of the gadget's own rectangle, so it is clipped to the panel and not to
  // inside.
  if (!g.label.empty() && g.kind != GadgetKind::TextTab) {
    const int lw = labelRoom(g);
    drawTextInBox(x0 - lw, y0, lw - kLabelGap, g.h, g.label, text, false, clip);
  }
  // Comes after the label, so a gadget without an area still shows its label.
  if (g.w <= 0 || g.h <= 0) return;
  // For content that may be larger than the gadget, such as long texts and images; the frames and
  // fills that follow its edges use the wider clip.
  Clip inside = intersect(clip, Clip{x0, y0, x1, y1});
  switch (g.kind) {
    case GadgetKind::TextButton:
    case GadgetKind::TextTab: {
      bool on = g.active;
      fillRect(x0, y0, x1, y1, on ? pal.faceOn : pal.face, clip);
      raised(x0, y0, x1, y1, on, clip);
      if (g.kind == GadgetKind::TextButton && on) highlightFrame(x0, y0, x1, y1, clip);
      drawTextInBox(x0 + 2, y0, g.w - 4, g.h, g.text, on ? pal.field : text, true, inside);
      break;
    }
    case GadgetKind::ImageButton:
    case GadgetKind::StampButton: {
      fillRect(x0, y0, x1, y1, g.active ? pal.faceOn : pal.face, clip);
      if (g.image) {
        int iw = g.image->width, ih = g.image->height;
        // Leaves 3 pixels free on each side. In a 30x30 button, a 48x24 image has 24x24 to fit, so
        // it is halved to 24x12 and placed 3 pixels in and 9 down.
        int bw = std::max(1, g.w - 6), bh = std::max(1, g.h - 6);
        if (iw > bw || ih > bh) {
          double f = std::min(static_cast<double>(bw) / iw, static_cast<double>(bh) / ih);
          iw = std::max(1, static_cast<int>(iw * f));
          ih = std::max(1, static_cast<int>(ih * f));
        }
        drawImageScaled(g.image, x0 + (g.w - iw) / 2, y0 + (g.h - ih) / 2, iw, ih, inside);
      } else {
        // A cross marks a button that has no image.
        drawCross(x0 + 3, y0 + 3, x1 - 3, y1 - 3, text, inside);
      }
      raised(x0, y0, x1, y1, g.active, clip);
      if (g.active) highlightFrame(x0, y0, x1, y1, clip);
      if (!g.enabled) {
        // Every second line is painted in the panel colour to fade the picture. The hatch at the
        // end of the function skips these two kinds for that reason.
        for (int y = y0; y <= y1; y += 2) fillRect(x0, y, x1, y, pal.panel, inside);
      }
      break;
    }
    case GadgetKind::PaletteButton:
    case GadgetKind::Pattern: {
      fillRect(x0, y0, x1, y1, pal.face, clip);
      // Filling the low byte sets full alpha, so the swatch is opaque whatever alpha the stored
      // colour has.
      fillRect(x0 + 3, y0 + 3, x1 - 3, y1 - 3, g.color | 0xFF, clip);
      if (g.kind == GadgetKind::Pattern && (g.flags & 0x20000)) {
        for (int x = x0 + 3; x <= x1 - 3; x += 4) drawLine(x, y0 + 3, x, y1 - 3, pal.frameDark, inside);
      }
      raised(x0, y0, x1, y1, g.active, clip);
      if (g.active) highlightFrame(x0, y0, x1, y1, clip);
      break;
    }
    case GadgetKind::TextGadget:
      drawTextInBox(x0, y0, g.w, g.h, g.text, text, (g.flags & 0x10000) != 0, inside);
      break;
    case GadgetKind::CheckBox: {
      // The box is square, with a floor of 6. A 20x16 gadget gives a side of 14, set 1 pixel down.
      int side = std::max(6, std::min(g.w, g.h) - 2);
      int bx = x0, by = y0 + (g.h - side) / 2;
      fillRect(bx, by, bx + side - 1, by + side - 1, pal.field, clip);
      raised(bx, by, bx + side - 1, by + side - 1, true, clip);
      if (g.value) {
        // The second cross is the first shifted one pixel right, which thickens the strokes.
        drawCross(bx + 3, by + 3, bx + side - 4, by + side - 4, text, clip);
        drawCross(bx + 4, by + 3, bx + side - 3, by + side - 4, text, clip);
      }
      break;
    }
    case GadgetKind::Slider:
    case GadgetKind::ImageSlider2:
    case GadgetKind::Scroller:
    case GadgetKind::Bar: {
      std::u16string value = g.kind == GadgetKind::Scroller ? std::u16string()
                             : g.kind == GadgetKind::Bar     ? numberText(g.value) + u"/" + numberText(g.maximum)
                                                             : sliderValueText(g, g.value);
      // Width of the value box: the largest of the set width, the text plus 8, and four
      // characters. With no set width, a 30 pixel text and a charWidth of 8 it is 38. A scroller
      // has no value, so its track takes the full width.
      int vw = value.empty() ? 0 : std::max({g.labelWidth, textWidth(value) + 8, 4 * state().metrics.charWidth});
      // The track keeps at least 8 pixels however wide the value is. With x0 0, x1 199 and vw 38
      // it ends at 161.
      int tx1 = std::max(x0 + 8, x1 - vw);
      fillRect(x0, y0, tx1, y1, pal.track, clip);
      raised(x0, y0, tx1, y1, true, clip);
      long span = g.maximum - g.minimum;
      // Equal limits would divide by zero, so the knob or bar then stays at the start.
      double f = span == 0 ? 0.0 : static_cast<double>(g.value - g.minimum) / span;
      int usable = tx1 - x0 - 4;
      if (g.kind == GadgetKind::Bar) {
        fillRect(x0 + 2, y0 + 2, x0 + 2 + static_cast<int>(usable * f), y1 - 2, pal.rowChosen, clip);
      } else {
        int knobW = std::max(6, g.h / 2);
        // The knob's own width is taken off the travel so that it stays in the track at both ends.
        // With 157 usable pixels, a knob of 10 and f 0.5, it moves int(73.5) = 73 from the left
        // stop; at f 1 its right edge lies at tx1 - 2.
        int kx = x0 + 2 + static_cast<int>((usable - knobW) * f);
        fillRect(kx, y0 + 1, kx + knobW, y1 - 1, g.enabled ? pal.faceOn : pal.textOff, clip);
        raised(kx, y0 + 1, kx + knobW, y1 - 1, false, clip);
      }
      if (vw > 0) {
        fillRect(tx1 + 2, y0, x1, y1, pal.field, clip);
        drawTextInBox(tx1 + 2, y0, x1 - tx1 - 2, g.h, value, text, true, inside);
      }
      break;
    }
    case GadgetKind::ImageSlider: {
      // The track holds one colour per pixel, row by row. It is drawn only when its size matches
      // the gadget exactly, which keeps the index in range.
      if (g.track.size() == size_t(g.w) * size_t(g.h))
        for (int ty = 0; ty < g.h; ++ty)
          for (int tx = 0; tx < g.w; ++tx) putPixel(x0 + tx, y0 + ty, g.track[size_t(ty) * g.w + tx], clip);
      frameRect(x0, y0, x1, y1, pal.frameLight, clip);
      long sx = g.maximum - g.minimum, sy = g.yMaximum - g.yMinimum;
      // Multiplying before dividing keeps the precision: with w 101, a range of 0 to 200 and value
      // 50, this is 100 * 50 / 200 = 25. Without a vertical range the marker sits at mid-height,
      // without a horizontal one at the left edge.
      int kx = x0 + (sx == 0 ? 0 : static_cast<int>((g.w - 1) * (g.value - g.minimum) / sx));
      int ky = sy == 0 ? y0 + g.h / 2 : y0 + static_cast<int>((g.h - 1) * (g.yValue - g.yMinimum) / sy);
      drawLine(kx, y0, kx, y1, pal.highlight, clip);
      drawLine(x0, ky, x1, ky, pal.highlight, clip);
      frameRect(kx - 3, ky - 3, kx + 3, ky + 3, pal.text, clip);
      break;
    }
    case GadgetKind::Popup: {
      fillRect(x0, y0, x1, y1, pal.face, clip);
      raised(x0, y0, x1, y1, false, clip);
      // An index outside the rows leaves the box empty. The 26 pixels taken off the width are 6 on
      // the left and 20 for the arrow on the right.
      if (g.current >= 0 && g.current < static_cast<long>(g.rows.size())) {
        const Row& row = g.rows[g.current];
        if (row.image)
          drawRowImage(row.image, x0 + 6, y0 + 2, g.w - 26, g.h - 4, inside);
        else
          drawTextInBox(x0 + 6, y0, g.w - 26, g.h, rowText(row), text, false, inside);
      }
      int ax = x1 - 14, ay = y0 + g.h / 2 - 2;
      // Five lines of 9, 7, 5, 3 and 1 pixels form a triangle pointing down.
      for (int i = 0; i < 5; ++i) fillRect(ax + i, ay + i, ax + 8 - i, ay + i, text, inside);
      break;
    }
    case GadgetKind::Listview: {
      fillRect(x0, y0, x1, y1, pal.field, clip);
      raised(x0, y0, x1, y1, true, clip);
      int rh = rowHeight();
      int y = y0 + 2;
      long first = 0;
      // No scroll position is kept; it follows from the current row at each paint. With h 100 and
      // 20 pixel rows, 97 / 20 gives 4 visible rows, so current 6 makes row 3 the first and row 6
      // the last.
      long visibleRows = std::max(1, (y1 - y) / rh);
      if (g.current >= visibleRows) first = g.current - visibleRows + 1;
      // Only rows that fit completely are drawn.
      for (long i = first; i < static_cast<long>(g.rows.size()) && y + rh <= y1 + 1; ++i, y += rh) {
        const Row& row = g.rows[i];
        // The current row has its own colour, and other selected rows get the plain face colour.
        if (i == g.current || row.selected) {
          fillRect(x0 + 2, y, x1 - 2, y + rh - 1, i == g.current ? pal.rowChosen : pal.face, inside);
        }
        // Rows of this kind with a second text are split into two equal columns. The test comes
        // first, so an image in such a row isn't drawn.
        if ((row.kind & 0xFFFF0000u) == 0x41010000u && !row.text2.empty()) {
          int half = (g.w - 12) / 2;
          drawTextInBox(x0 + 6, y, half, rh, row.text, text, false, inside);
          drawTextInBox(x0 + 6 + half, y, half, rh, row.text2, text, false, inside);
        } else if (row.image) {
          drawRowImage(row.image, x0 + 6, y + 1, g.w - 12, rh - 2, inside);
        } else {
          drawTextInBox(x0 + 6, y, g.w - 12, rh, rowText(row), i == 0 && g.fixedFirst ? pal.textOff : text, false,
                        inside);
        }
      }
      break;
    }
    case GadgetKind::Gridview:
    case GadgetKind::FontGridview: {
      fillRect(x0, y0, x1, y1, pal.field, clip);
      raised(x0, y0, x1, y1, true, clip);
      // Cells lie 4 pixels apart. With w 100 and cells 20 wide there are 96 / 24 = 4 columns, so
      // index 5 falls in column 1 of row 1.
      int cw = std::max(8, g.cellWidth), ch = std::max(8, g.cellHeight);
      int cols = std::max(1, (g.w - 4) / (cw + 4));
      // The font grid shows codes 0x20 to 0xFF and needs no rows. Its current holds the character
      // code, while in a plain grid it is the row index.
      size_t count = g.kind == GadgetKind::FontGridview ? 0xE0 : g.rows.size();
      for (size_t i = 0; i < count; ++i) {
        int cx = x0 + 4 + static_cast<int>(i % cols) * (cw + 4);
        int cy = y0 + 4 + static_cast<int>(i / cols) * (ch + 4);
        // Cells run row by row, so once one passes the bottom all later ones would too.
        if (cy + ch > y1) break;
        long code = static_cast<long>(i) + 0x20;
        bool chosen = g.kind == GadgetKind::FontGridview ? code == g.current : static_cast<long>(i) == g.current;
        fillRect(cx, cy, cx + cw - 1, cy + ch - 1, chosen ? pal.rowChosen : pal.face, inside);
        if (g.kind == GadgetKind::FontGridview) {
          drawTextInBox(cx, cy, cw, ch, std::u16string(1, static_cast<char16_t>(code)), text, true, inside);
        } else if (g.rows[i].image) {
          // Grid images are used as GuiImage directly, without the conversion that drawRowImage
          // offers to lists and popups.
          drawImageScaled(static_cast<const GuiImage*>(g.rows[i].image), cx + 1, cy + 1, cw - 2, ch - 2, inside);
        } else {
          drawTextInBox(cx, cy, cw, ch, g.rows[i].text, text, true, inside);
        }
        if (chosen) highlightFrame(cx, cy, cx + cw - 1, cy + ch - 1, inside);
      }
      break;
    }
    case GadgetKind::StringGadget:
    case GadgetKind::InputGadget:
    case GadgetKind::TimeGadget: {
      fillRect(x0, y0, x1, y1, pal.field, clip);
      raised(x0, y0, x1, y1, true, clip);
      std::u16string shown = g.kind == GadgetKind::TimeGadget ? numberText(g.value) : g.text;
      drawTextInBox(x0 + 4, y0, g.w - 8, g.h, shown, text, false, inside);
      if (g.active && g.kind != GadgetKind::TimeGadget) {
        // The cursor stands right after the text. It is clipped to the gadget, so it disappears
        // when the text fills the field.
        int cx = x0 + 4 + textWidth(shown);
        fillRect(cx, y0 + 3, cx + 1, y1 - 3, pal.highlight, inside);
      }
      break;
    }
    case GadgetKind::Keyboard:
    case GadgetKind::SymbolKeyboard: {
      fillRect(x0, y0, x1, y1, pal.subPanel, clip);
      raised(x0, y0, x1, y1, false, clip);
      int top = y0 + 2;
      // The font's name takes a line of its own, and the keys share the height that remains.
      if (g.kind == GadgetKind::SymbolKeyboard && !g.fontName.empty()) {
        drawTextInBox(x0 + 4, top, g.w - 8, kCellHeight + 2, g.fontName, pal.textOff, false, inside);
        top += kCellHeight + 4;
      }
      const int rows = 4;
      int kh = std::max(8, (y1 - top) / rows);
      // Ten keys a row, every other row shifted by a third of a key.
      int kw = std::max(8, (g.w - 4) * 3 / 31);
      for (int r = 0; r < rows; ++r) {
        std::u16string keys = kKeyRows[r];
        if (g.kind == GadgetKind::SymbolKeyboard) {
          keys.clear();
          // Ten consecutive codes a row: the first row holds 0x21 to 0x2A and the last 0x3F to
          // 0x48.
          for (int i = 0; i < 10; ++i) keys += static_cast<char16_t>(0x21 + r * 10 + i);
        }
        for (size_t k = 0; k < keys.size(); ++k) {
          // With w 314 a key is 30 wide and odd rows start 10 further right, so their tenth key
          // covers 282 to 311 from x0, inside the right edge at 313.
          int kx = x0 + 2 + static_cast<int>(k) * kw + (r % 2) * kw / 3;
          int ky = top + r * kh;
          fillRect(kx + 1, ky + 1, kx + kw - 2, ky + kh - 2, pal.face, inside);
          raised(kx + 1, ky + 1, kx + kw - 2, ky + kh - 2, false, inside);
          drawTextInBox(kx, ky, kw, kh, std::u16string(1, keys[k]), text, true, inside);
        }
      }
      break;
    }
    case GadgetKind::Click:
      // A dashed outline, two pixels on and two off, with each dash cut at the corner. The
      // interior is left as it was.
      for (int x = x0; x <= x1; x += 4) fillRect(x, y0, std::min(x + 1, x1), y0, pal.frameLight, clip);
      for (int x = x0; x <= x1; x += 4) fillRect(x, y1, std::min(x + 1, x1), y1, pal.frameLight, clip);
      for (int y = y0; y <= y1; y += 4) fillRect(x0, y, x0, std::min(y + 1, y1), pal.frameLight, clip);
      for (int y = y0; y <= y1; y += 4) fillRect(x1, y, x1, std::min(y + 1, y1), pal.frameLight, clip);
      break;
  }
  if (!g.enabled && g.kind != GadgetKind::ImageButton && g.kind != GadgetKind::StampButton &&
      g.kind != GadgetKind::TextGadget) {
    // Disabled: a grey hatch over the gadget, text already grey.
    for (int y = std::max(y0, inside.y0); y <= std::min(y1, inside.y1); ++y) {
      // Hatches every third line, counted from the gadget's top so that the pattern moves with it.
      if ((y - y0) % 3 != 0) continue;
      for (int x = std::max(x0, inside.x0); x <= std::min(x1, inside.x1); ++x) {
        // Adding 2 before the second modulo keeps the shift at 0 or 1 for negative y as well.
        // Hatched lines are 3 apart, so they alternate between the two shifts. The low byte 0x80
        // blends at about half strength.
        if ((x - x0 - (y % 2 + 2) % 2) % 3 == 0) blendPixel(x, y, pal.panel & 0xFFFFFF80u, inside);
      }
    }
  }
}

// Height of the title strip above a sub-panel, or 0 if the title goes inside. With rows of 20, a
// panel at y 24 gets 20 and one at y 10 gets 0. areaOf adds the same height, so the strip is
// cleared along with the panel.
int captionAbove(const Panel& p) {
  const int th = rowHeight();
  return !p.root && !p.title.empty() && p.y >= th ? th : 0;
}

uint32_t panelFill(VgHandle panel) {
  Panel* p = findPanel(panel);
  return !p || p->root ? palette().panel : palette().subPanel;
}

// Repaints a single gadget in place. The fill covers the label's room as well, since a changed
// text would otherwise be drawn over the old one.
void paintGadget(VgHandle id) {
  Gadget* g = findGadget(id);
  if (!g) return;
  Clip clip;
  int ox, oy;
  if (!panelClip(g->panel, clip, ox, oy)) return;
  uint32_t bg = panelFill(g->panel);
  const int lw = labelRoom(*g);
  fillRect(ox + g->x - lw, oy + g->y, ox + g->x + g->w - 1, oy + g->y + g->h - 1, bg, clip);
  paintGadgetAt(*g, ox, oy, clip);
}

// Paints from back to front: background, edge, title, early drawings, gadgets, then sub-panels
// with later drawings between them. A hidden or fully clipped panel returns at once, and its
// children with it.
void paintPanel(VgHandle id) {
  Panel* p = findPanel(id);
  if (!p) return;
  Clip clip;
  int ox, oy;
  if (!panelClip(id, clip, ox, oy)) return;
  const Palette& pal = palette();
  int x1 = ox + p->w - 1, y1 = oy + p->h - 1;
  bool userArea = p->parent && findPanel(p->parent) && findPanel(p->parent)->tabPanel;
  fillRect(ox, oy, x1, y1, p->root ? pal.panel : pal.subPanel, clip);
  if (p->root || (p->flags1 & 0x40) || userArea) raised(ox, oy, x1, y1, false, clip);
  if (p->root && p->tabWidth > 0) {
    // The title tab, on which the requester writes its title.
    int th = state().metrics.titleFontHeight + state().metrics.addHeight + 2;
    fillRect(ox + 2, oy + 2, ox + 2 + p->tabWidth, oy + th, pal.face, clip);
    raised(ox + 2, oy + 2, ox + 2 + p->tabWidth, oy + th, false, clip);
  }
  // Covers tabHeight + 2 lines, which is where makePanel starts the user panel.
  if (p->tabPanel) fillRect(ox, oy, x1, oy + state().metrics.tabHeight + 1, pal.panel, clip);
  if (!p->title.empty()) {
    const int th = rowHeight();
    Clip above;
    int px = 0, py = 0;
    // The strip lies outside the panel's own rectangle, so it needs the parent's clip.
    if (captionAbove(*p) > 0 && panelClip(p->parent, above, px, py)) {
      // A sub-panel whose parent leaves a row above it (a frame of a panel,
      // a group of a requester) carries its title there, on a tab over its
      // top edge, so that its gadgets keep their first row.
      const int tw = std::min(p->w - 4, textWidth(p->title) + 16);
      above = intersect(above, Clip{ox + 2, oy - th, ox + 2 + tw - 1, oy - 1});
      fillRect(ox + 2, oy - th, ox + 2 + tw - 1, oy - 1, pal.face, above);
      raised(ox + 2, oy - th, ox + 2 + tw - 1, oy - 1, false, above);
      drawTextInBox(ox + 8, oy - th, tw - 12, th, p->title, pal.text, false, above);
    } else {
      fillRect(ox + 2, oy + 2, x1 - 2, oy + th, pal.face, clip);
      drawTextInBox(ox + 8, oy + 2, p->w - 16, th - 1, p->title, pal.text, false, clip);
    }
  }
  // What the owner drew and the panels inside it go on in the order they
  // reached the screen: a text drawn over a sub-panel after it stood is shown
  // over it again.
  std::vector<VgHandle> panels = p->panels;
  // Works on a copy, so the stored order stays. Equal stamps keep that order because the sort is
  // stable.
  std::stable_sort(panels.begin(), panels.end(), [](VgHandle a, VgHandle b) {
    const Panel *pa = findPanel(a), *pb = findPanel(b);
    return (pa ? pa->shownAt : 0) < (pb ? pb->shownAt : 0);
  });
  // Earliest stamp among the children. With children at 5 and 9, drawings 0 to 5 come first, then
  // the gadgets, child 5, drawings 5 to 9, child 9 and the rest. Without children the first replay
  // spans the whole range.
  uint64_t from = UINT64_MAX;
  for (VgHandle c : panels)
    if (const Panel* child = findPanel(c)) from = std::min(from, child->shownAt);
  replayDrawings(id, ox, oy, clip, 0, from);
  std::vector<VgHandle> gadgets = p->gadgets;
  for (VgHandle g : gadgets) {
    Gadget* gad = findGadget(g);
    if (gad) paintGadgetAt(*gad, ox, oy, clip);
  }
  for (VgHandle c : panels) {
    const Panel* child = findPanel(c);
    if (!child) continue;
    const uint64_t at = child->shownAt;
    replayDrawings(id, ox, oy, clip, from, at);
    from = at;
    paintPanel(c);
  }
  replayDrawings(id, ox, oy, clip, from, UINT64_MAX);
}

// Fills the rectangle with the backdrop, then repaints the roots in list order, so later roots end
// up on top.
void clearScreenRect(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  ensureFramebuffer();
  // The old limit must be put back at the end, or later paints would stay confined to this
  // rectangle.
  Clip saved = gDamage;
  gDamage = Clip{x, y, x + w - 1, y + h - 1};
  fillRect(x, y, x + w - 1, y + h - 1, 0x2C807EFF, screenClip());
  for (VgHandle root : std::vector<VgHandle>(state().roots)) paintPanel(root);
  gDamage = saved;
}

// Paints over what is on the screen without filling the backdrop first.
void repaintAll() {
  ensureFramebuffer();
  for (VgHandle root : std::vector<VgHandle>(state().roots)) paintPanel(root);
}

}  // namespace qngui
