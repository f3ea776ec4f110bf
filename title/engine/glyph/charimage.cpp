// Character image rendering: a character's glyph maps coloured from its face,
// border and 3D-side fills into its own YUVA image, and the shadow image it
// casts.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "editorutil.h"
#include "glyph.h"
#include "loadbudget.h"
#include "picture.h"
#include "surfacefill.h"
#include "qngxlib.h"
#include "qnvelmtitle.h"

namespace {

// The filler of the margin a blurred shadow is given: transparent black.
constexpr uint32_t kTransparentFiller = 0x00808000;
constexpr int32_t kSoftEdgeRadius = 2;

struct Yuva {
  int y, u, v, a;
};

// The word holds luma in the top byte, then u, v and, in the lowest byte, alpha: 0x00808000
// unpacks to y 0, u 128, v 128, a 0.
Yuva unpack(uint32_t c) { return {int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)}; }

// Each channel is clamped to 0..255 first, so a value that overshoots cannot spill into its
// neighbour's byte.
uint32_t pack(int y, int u, int v, int a) {
  auto byte = [](int x) { return uint32_t(std::clamp(x, 0, 255)); };
  return (byte(y) << 24) | (byte(u) << 16) | (byte(v) << 8) | byte(a);
}

uint32_t* pixelRow(OpImage* image, int y) {
  return reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytesPerRow);
}

// The images a rendering makes are held by a running load's budget
// (allocLoadImage) and given back to it when the rendering frees them.
struct ImageDeleter {
  void operator()(OpImage* image) const { freeLoadImage(image); }
};
using ImageHolder = std::unique_ptr<OpImage, ImageDeleter>;

// Rounds a 26.6 measure to whole pixels: 95 gives 1, 96 gives 2. The 64-bit argument lets callers
// pass a difference of two 32-bit values without overflow.
int32_t r26(int64_t v) { return int32_t((v + 32) / 64); }

// Saturates instead of wrapping: an offset of 40000 becomes 32767, not a negative one.
int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Selects the width rule in fillBoxOf, where Border and Side behave alike.
enum class Surface { Face, Border, Side, Shadow };

// A fill image mapped onto a surface of the character: fill pixel (x, y) is
// pixel (x, y + offset) of the mapped image, or the one colour of a flat fill
// (mapped, it would be that colour everywhere).
struct MappedFill {
  ImageHolder image;
  int offset = 0;
  bool flat = false;
  uint32_t colour = 0;
  // Without flat set, image must be non-null and (x, y) must lie within the glyph maps; mapFill
  // checks the image's size once so that this lookup need not.
  uint32_t at(int x, int y) const { return flat ? colour : pixelRow(image.get(), y + offset)[x]; }
};

// The box a surface's fill is mapped to, and where the character lies in it.
struct FillBox {
  int32_t width;
  int32_t height;
  int32_t offset;
};

// A stretched fill spans just the maps plus the side extent. Other mappings span a whole text
// line, with the character placed at its height in that line, so neighbouring characters can show
// matching parts of the fill.
FillBox fillBoxOf(const TitleDocument* doc, const TitleChar* ch, const GlyphMaps* maps, Surface surface,
                  const SurfaceFill& fill) {
  const int32_t ex = sideExtentX(doc, ch);
  const int32_t ey = sideExtentY(doc, ch);
  const int32_t lineHeight = r26(ch->faceLineHeight);
  const int32_t maxAdvance = r26(ch->faceMaxAdvance);
  // Rows from the face's ascender down to the glyph's top: ascender 1280 and bearing 960 differ by
  // 320, which is 5 rows. A glyph rising above the ascender gets 0.
  const int32_t top = std::max(0, r26(int64_t(ch->faceAscender) - ch->glyphBearingY));
  const uint32_t mapping = fill.fillType == FILL_COLOR ? 0 : fill.mapping;
  const bool wideByAdvance = surface == Surface::Face || surface == Surface::Shadow;
  FillBox box;
  if (mapping == MAPPING_STRETCH) {
    box = {ex + maps->width, ey + maps->height, 0};
  } else if (mapping == MAPPING_CENTER || mapping == MAPPING_TILE) {
    box = {ex + (surface == Surface::Shadow ? maxAdvance : maps->width), ey + lineHeight, top};
  } else {
    box = {ex + (wideByAdvance ? maxAdvance : maps->width), ey + lineHeight, top};
  }
  // The box is never smaller than the maps, because every glyph pixel looks up a fill pixel.
  box.width = std::max<int32_t>(box.width, maps->width);
  box.height = std::max<int32_t>(box.height, maps->height);
  // When the line is too short for the offset, the offset shrinks to at most 2 and the box grows
  // by it. With maps 50 high, a box of 52 and offset 5, the offset becomes 2 and the height 54,
  // enough for the 52 rows needed.
  if (box.offset > 0 && box.height < maps->height + box.offset) {
    box.offset = std::min(box.offset, 2);
    box.height += box.offset;
  }
  return box;
}

// A colour fill that covers or stretches is its one colour everywhere: it is
// taken as that, without making the fill image that would show it.
bool flatFill(const SurfaceFill& fill, MappedFill& out) {
  // On false, out is left untouched and the caller goes on to mapFill.
  if (fill.fillType != FILL_COLOR || (fill.mapping != MAPPING_COVER && fill.mapping != MAPPING_STRETCH)) return false;
  out.flat = true;
  out.colour = fill.color;
  return true;
}

// Maps an unmapped fill image (consumed) onto its surface's fill box.
bool mapFill(OpImage* unmapped, const TitleDocument* doc, const TitleChar* ch, const GlyphMaps* maps,
             Surface surface, const SurfaceFill& fill, MappedFill& out) {
  // A fill image that could not be made arrives here as null, so callers pass the maker's result
  // straight in. From here on unmapped is freed on every path.
  if (!unmapped) return false;
  if ((fill.mapping == MAPPING_COVER || fill.mapping == MAPPING_STRETCH) && flatColour(unmapped, out.colour)) {
    opFreeImage(unmapped);
    out.flat = true;
    return true;
  }
  const FillBox box = fillBoxOf(doc, ch, maps, surface, fill);
  out.image.reset(mapFillToSize(unmapped, box.width, box.height, fill.mapping));
  opFreeImage(unmapped);
  // MappedFill::at reads 32-bit pixels, so no other image type may pass.
  if (!out.image || out.image->type != OP_IMAGE_YUVA) return false;
  // Every pixel of the character must find its fill pixel.
  if (out.image->width < maps->width || out.image->height < maps->height + box.offset) return false;
  out.offset = box.offset;
  return true;
}

// The light map's brightness (128 = unchanged) applied to a luma value.
int lit(int light, int y) { return int(std::clamp(double(light) * y / 128.0, 0.0, 255.0)); }

// In generation 3 the border needs its effect flag, and a character without an extension counts as
// having none. Otherwise the effect is never off here and the border width alone decides.
bool borderEffectOff(const TitleChar* ch) {
  return generation3Full() && !(ch->extension && (ch->extension->effectFlags & EFFECT_BORDER));
}

// Darkens the side with depth: luma falls from 100 percent at step 0 to 50 percent at step ==
// extent, while u and v stay. The caller must not pass an extent of 0, which divides here.
void colourSide(OpImage* image, const GlyphMaps* maps, const MappedFill& side, double extent) {
  for (int y = 0; y < maps->height; ++y) {
    uint32_t* out = pixelRow(image, y);
    for (int x = 0; x < maps->width; ++x) {
      const size_t i = size_t(y) * size_t(maps->width) + size_t(x);
      const int c = maps->coverageMap[i];
      const uint16_t d = maps->distanceMap[i];
      // The top bit of a distance marks a side pixel; colourFaceAndBorder skips the same pixels in
      // region 0, so the two passes do not overwrite each other there.
      if (c == 0 || d < 0x8000) continue;
      // The seven bits above the low byte are the depth step. For 0x8500 it is 5; with an extent
      // of 10 the shade is 75, turning luma 200 into 150.
      const int step = (d >> 8) & 0x7F;
      const double shade = std::max(0.0, 100.0 - step * 50.0 / extent);
      const Yuva s = unpack(side.at(x, y));
      out[x] = pack(roundToInt(s.y * shade / 100.0), s.u, s.v, s.a * c / 255);
    }
  }
}

// Works by region: region 0 is split into border, blend and face by comparing the distance with
// band, region 1 is an edge with coverage as its alpha, and other regions are edges laid over the
// side. A band of 0 fails both distance tests, leaving region 0 all face.
void colourFaceAndBorder(OpImage* image, const TitleChar* ch, const GlyphMaps* maps, const MappedFill& face,
                         const MappedFill& border, const MappedFill& side, double band) {
  const bool bevelled = ch->bevelWidth != 0;
  for (int y = 0; y < maps->height; ++y) {
    uint32_t* out = pixelRow(image, y);
    for (int x = 0; x < maps->width; ++x) {
      const size_t i = size_t(y) * size_t(maps->width) + size_t(x);
      const int c = maps->coverageMap[i];
      if (c == 0) continue;
      const int region = maps->regionMap[i];
      const int light = maps->lightMap[i];
      if (region == 0) {
        const double d = maps->distanceMap[i];
        if (d >= 0x8000) continue;
        const Yuva f = unpack(face.at(x, y));
        const Yuva b = unpack(border.at(x, y));
        if (d < band - 256) {
          out[x] = pack(lit(light, b.y), b.u, b.v, b.a * c / 255);
        } else if (d < band) {
          // The border's weight over the last 256 units of the band. With band 512, distance 300
          // gives 212 of 255 to the border; it fades to 0 as the distance nears 512.
          const int w = int(std::min(255.0, std::trunc(band - d)));
          out[x] = pack((lit(light, f.y) * (255 - w) + lit(light, b.y) * w) / 255, (f.u * (255 - w) + b.u * w) / 255,
                        (f.v * (255 - w) + b.v * w) / 255, (f.a * (255 - w) + b.a * w) / 255);
        } else {
          // The light map touches the face only when there is a bevel, whereas border and edge
          // pixels are lit in either case.
          out[x] = pack(bevelled ? lit(light, f.y) : f.y, f.u, f.v, f.a * c / 255);
        }
        continue;
      }
      // Edge pixels belong to the border when there is one, otherwise to the face.
      const Yuva p = unpack(band != 0 ? border.at(x, y) : face.at(x, y));
      if (region == 1) {
        out[x] = pack(lit(light, p.y), p.u, p.v, p.a * c / 255);
        continue;
      }
      // An edge over the side: the edge's colour over what the side pass made.
      const Yuva under = unpack(out[x]);
      // Alpha beneath the edge is read from the side fill, since colourSide has already multiplied
      // the alpha of the pixels it painted by coverage.
      const int sideAlpha = unpack(side.at(x, y)).a;
      const int m = p.a * c / 255;
      // With m 128, lit luma 200 over 100 gives (200 * 128 + 100 * 127) / 255 = 150.
      out[x] = pack((lit(light, p.y) * m + under.y * (255 - m)) / 255, (p.u * m + under.u * (255 - m)) / 255,
                    (p.v * m + under.v * (255 - m)) / 255, (p.a * m + sideAlpha * (255 - m)) / 255);
    }
  }
}

// Sizes a generation-3 text flag asks for, and what they were before.
struct SavedAttributes {
  TitleChar* ch = nullptr;
  uint16_t code = 0;
  int32_t size = 0;
  int32_t widthSize = 0;
  // Clearing ch makes a second call do nothing, so the explicit restore in renderCharImage and the
  // destructor can both run. The destructor covers the early returns.
  void restore() {
    if (!ch) return;
    ch->code = code;
    ch->size = size;
    ch->widthSize = widthSize;
    ch = nullptr;
  }
  ~SavedAttributes() { restore(); }
};

// Scales a 26.6 size and drops the fraction: 1000 at 70 percent is 700, 101 is 70.
int32_t scaledSize(int32_t size, int percent) { return int32_t(std::trunc(size / 64.0 * percent / 100.0 * 64.0)); }

// Changes the character in place, so its code and sizes must be saved first. The reductions
// multiply: a small capital set as superscript goes from 1000 to 700 to 462. Superscript and
// subscript together shrink only once.
void applyTextFlags(TitleChar* ch) {
  const uint32_t flags = ch->extension ? ch->extension->textFlags : 0;
  if (flags & TEXT_SMALL_CAPS) {
    // The C library's case mapping covers single bytes only.
    const int upper = ch->code < 256 ? std::toupper(ch->code) : ch->code;
    // Capitals, digits and other characters without a different upper case keep their full size.
    if (upper != ch->code) {
      ch->code = static_cast<uint16_t>(upper);
      ch->size = scaledSize(ch->size, 70);
      ch->widthSize = scaledSize(ch->widthSize, 70);
    }
  }
  if (flags & (TEXT_SUPERSCRIPT | TEXT_SUBSCRIPT)) {
    ch->size = scaledSize(ch->size, 66);
    ch->widthSize = scaledSize(ch->widthSize, 66);
  }
}

// The blur works in two copies of the picture of its own, in four passes
// over it whatever the radius.
bool blurInto(const OpImage* image, OpImage* out, int32_t radius) {
  LoadBytesHeld work;
  // The blur runs only if both the pixel and the byte request are granted. A 100 by 50 image asks
  // for 20000 pixels.
  return takeLoadPixels(4 * uint64_t(image->width) * uint64_t(image->height)) &&
         work.take(2 * loadImageBytes(image->width, image->height, image->type)) &&
         vtBlurOpImage(image, out, radius, 0) == 0;
}

// A blurred copy of image, or null when it cannot be made; the drawing
// offset goes with it.
OpImage* blurred(const OpImage* image, int32_t radius) {
  OpImage* out = allocLoadImage(image->width, image->height, OP_IMAGE_YUVA);
  if (!out) return nullptr;
  if (!blurInto(image, out, radius)) {
    freeLoadImage(out);
    return nullptr;
  }
  out->xOffset = image->xOffset;
  out->yOffset = image->yOffset;
  return out;
}

}  // namespace

double borderBand(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || borderEffectOff(ch) || ch->borderWidth == 0) return 0.0;
  // In distance map units, at 128 per border pixel: 10 pixels give 1280, while 3 would give 384
  // and are raised to 512. That floor leaves 256 units of solid border before the 256-unit blend
  // into the face.
  return std::max(512.0, borderWidthPixels(doc, ch) * 128.0);
}

// Rasterises, colours, softens, then casts the shadow. A failed fill drops the image but keeps the
// glyph maps. The result is that of the shadow step, so 0 can also come back with a finished
// character image.
int32_t renderCharImage(const TitleDocument* doc, TitleBox* box, TitleChar* ch) {
  if (!doc || !ch) return 0;
  SavedAttributes saved;
  if (generation3Full()) {
    saved.ch = ch;
    saved.code = ch->code;
    saved.size = ch->size;
    saved.widthSize = ch->widthSize;
    applyTextFlags(ch);
  }

  {
    // The font stays open for the next character of the same font, and its
    // size for the next of the same size.
    const KeptCharFace face(doc, ch);
    // The face holds the keeper's mutex and lends ch its FreeType pointers; leaving this block
    // releases both before the image work begins.
    if (face.opened()) rasteriseChar(doc, ch);
  }
  GlyphMaps* maps = ch->glyphMaps;
  if (!maps) return 0;

  opFreeImage(ch->charImage);
  ch->charImage = allocLoadImage(maps->width, maps->height, OP_IMAGE_YUVA);
  if (!ch->charImage) {
    freeGlyphMaps(ch->glyphMaps);
    ch->glyphMaps = nullptr;
    return 0;
  }
  auto fail = [ch] {
    freeLoadImage(ch->charImage);
    ch->charImage = nullptr;
    return 0;
  };
  const bool marker = ch->code == PARAGRAPH_MARKER;
  MappedFill face, border, side;
  if (!flatFill(ch->face, face) && !mapFill(makeFaceFillImage(doc, ch), doc, ch, maps, Surface::Face, ch->face, face))
    return fail();
  // For a paragraph marker the border and side fills are made only to learn whether they can be,
  // then dropped. Nothing is coloured, but a failure still fails the rendering.
  if (marker) {
    OpImage* borderFill = makeBorderFillImage(doc, ch);
    OpImage* sideFill = makeSideFillImage(doc, ch);
    const bool made = borderFill && sideFill;
    opFreeImage(borderFill);
    opFreeImage(sideFill);
    if (!made) return fail();
  } else {
    if (!flatFill(ch->border, border) &&
        !mapFill(makeBorderFillImage(doc, ch), doc, ch, maps, Surface::Border, ch->border, border))
      return fail();
    if (!flatFill(ch->side, side) && !mapFill(makeSideFillImage(doc, ch), doc, ch, maps, Surface::Side, ch->side, side))
      return fail();
    const double band = borderBand(doc, ch);
    const double extent = sideExtentX(doc, ch);
    // The side goes first because edge pixels are blended over what it painted.
    if (extent != 0) colourSide(ch->charImage, maps, side, extent);
    colourFaceAndBorder(ch->charImage, ch, maps, face, border, side, band);
  }
  // The fills are freed before the blur asks the budget for more memory.
  face.image.reset();
  border.image.reset();
  side.image.reset();

  if (ch->softEdge) {
    // A blur that cannot be made is no failure: the sharp image stays.
    if (OpImage* soft = blurred(ch->charImage, kSoftEdgeRadius)) {
      freeLoadImage(ch->charImage);
      ch->charImage = soft;
    }
  }
  // The shadow step must see the character's own code and sizes, not the reduced ones.
  saved.restore();
  return renderShadowImage(doc, box, ch);
}

// Returns 1 also when no shadow is due or its image cannot be allocated; 0 means only that the
// shadow's fill could not be mapped. The previous shadow is gone in each case.
int32_t renderShadowImage(const TitleDocument* doc, TitleBox* box, TitleChar* ch) {
  if (!ch) return 1;
  opFreeImage(ch->shadowImage);
  ch->shadowImage = nullptr;
  const bool full = generation3Full();
  TitleCharExt* ext = ch->extension;
  // A missing extension counts as distance 0 and returns below, which is why ext is used without a
  // test later on.
  const int32_t distance = full ? (ext ? ext->shadowDistance : 0) : (box ? box->shadowDistance : 0);
  if (!doc || !box || distance == 0 || !ch->charImage || !ch->glyphMaps) return 1;
  const GlyphMaps* maps = ch->glyphMaps;
  // The loop below uses one (x, y) for the maps and the shadow, so the sizes must agree.
  if (maps->width != ch->charImage->width || maps->height != ch->charImage->height) return 1;

  ImageHolder shadow(allocLoadImage(ch->charImage->width, ch->charImage->height, OP_IMAGE_YUVA));
  if (!shadow) return 1;
  clearImage(shadow.get(), shadow->width, shadow->height);

  const SurfaceFill& fill = full ? ext->shadowFill : box->shadowFill;
  MappedFill mapped;
  if (!flatFill(fill, mapped)) {
    OpImage* unmapped = full ? makeCharShadowFillImage(doc, ch) : makeBoxShadowFillImage(doc, box);
    if (!mapFill(unmapped, doc, ch, maps, Surface::Shadow, fill, mapped)) return 0;
  }

  if (!full) {
    shadow->xOffset = clamp16(boxShadowOffsetX(doc, box));
    shadow->yOffset = clamp16(boxShadowOffsetY(doc, box));
  } else if (ext->effectFlags & EFFECT_DROP_SHADOW) {
    shadow->xOffset = clamp16(charShadowOffsetX(doc, ch));
    shadow->yOffset = clamp16(charShadowOffsetY(doc, ch));
  } else {
    shadow->xOffset = 0;
    shadow->yOffset = 0;
  }

  for (int y = 0; y < maps->height; ++y) {
    uint32_t* out = pixelRow(shadow.get(), y);
    for (int x = 0; x < maps->width; ++x) {
      const size_t i = size_t(y) * size_t(maps->width) + size_t(x);
      if (maps->distanceMap[i] == 0) continue;
      // Region 255 casts its fill at full strength whatever its coverage; elsewhere coverage
      // scales the fill's alpha, so 200 at coverage 128 becomes 100.
      const int k = maps->regionMap[i] < 255 ? maps->coverageMap[i] : 255;
      const uint32_t f = mapped.at(x, y);
      out[x] = (f & 0xFFFFFF00u) | uint32_t((f & 0xFF) * k / 255);
    }
  }
  mapped.image.reset();

  if (!full) {
    if (box->shadowBlur != 0) {
      // The box's blur gets no margin and keeps the picture's size. A setting of 10 gives radius
      // 2, and settings below 4 still give 1.
      if (OpImage* soft = blurred(shadow.get(), std::max(1, box->shadowBlur / 4))) shadow.reset(soft);
    }
  } else if (ext->shadowBlur == 0) {
    ext->shadowImageX = 0;
    ext->shadowImageY = 0;
  } else {
    const int64_t k = std::max(1, ext->shadowBlur / 4);
    const int64_t w = shadow->width, h = shadow->height;
    // Adds up to 2k pixels a side, but at most half the shadow's own size. With k 5, width 100
    // becomes 120 and width 10 becomes 20.
    int64_t w2 = std::min(w + 4 * k, 2 * w);
    int64_t h2 = std::min(h + 4 * k, 2 * h);
    // Rounds up to even: 121 becomes 122.
    w2 += w2 & 1;
    h2 += h2 & 1;
    ImageHolder framed(w2 <= INT16_MAX && h2 <= INT16_MAX ? allocLoadImage(int32_t(w2), int32_t(h2), OP_IMAGE_YUVA)
                                                          : nullptr);
    ImageHolder soft(framed ? allocLoadImage(int32_t(w2), int32_t(h2), OP_IMAGE_YUVA) : nullptr);
    if (framed && soft) {
      const int32_t x0 = int32_t((w2 - w) / 2), y0 = int32_t((h2 - h) / 2);
      gxSetImage(framed.get(), kTransparentFiller, 0);
      copyImageRect(shadow.get(), framed.get(), x0, y0, 0, 0, int32_t(w), int32_t(h));
      gxSetImage(soft.get(), kTransparentFiller, 0);
      // Records where the unblurred shadow sits inside the enlarged picture, separately from the
      // drawing offset carried over below.
      ext->shadowImageX = x0;
      ext->shadowImageY = y0;
      if (blurInto(framed.get(), soft.get(), int32_t(std::min<int64_t>(k, INT32_MAX)))) {
        soft->xOffset = shadow->xOffset;
        soft->yOffset = shadow->yOffset;
        shadow = std::move(soft);
      } else {
        // The unframed shadow is kept after a failed blur, so it has no margin to account for.
        ext->shadowImageX = 0;
        ext->shadowImageY = 0;
      }
    }
  }
  ch->shadowImage = shadow.release();
  return 1;
}
