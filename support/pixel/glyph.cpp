// Glyph drawing: coverage bitmaps blended in a colour into pixel buffers, and
// single characters of a caller's FreeType face rendered and drawn at the
// caller's pen.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "pixelcore.h"

using namespace vgc;

namespace {

// How a coverage byte c blends the colour into one pixel.
enum class Blender {
  chargen,     // vgcRenderChar: the pixel's alpha is kept (AYUV) or grows to c (ARGB)
  truetype,    // vgcRenderTTChar: alpha blends like the colour channels
  nativeWord,  // vgcRenderTTCharNC: the colour word's bytes as they stand
};

struct GlyphTarget {
  uint8_t* buffer;
  int format;
  std::ptrdiff_t stride;
  int phase;
  // Glyph positions come from font metrics: rows and columns before the
  // buffer's start are off the picture and skipped.
  bool clipNegative;
};

// The colour prepared once per glyph, as bytes in pixel order (byte 0 first).
struct GlyphColour {
  int bytes[4];   // 32-bit formats
  int y, u, v;    // packed 4:2:2
  int r5x8, g6x4, b5x8;  // RGB565, each channel's top bits at 8-bit weight
  bool drawNothing;
};

GlyphColour prepareColour(uint32_t colour, int format, Blender blender, uint32_t flags) {
  GlyphColour c{};
  c.y = static_cast<int>(byteAt(colour, 24));
  c.u = static_cast<int>(byteAt(colour, 16));
  c.v = static_cast<int>(byteAt(colour, 8));
  const uint32_t rgba = fullYUVA2RGBA(colour);
  c.r5x8 = static_cast<int>(byteAt(rgba, 24) >> 3) * 8;
  c.g6x4 = static_cast<int>(byteAt(rgba, 16) >> 2) * 4;
  c.b5x8 = static_cast<int>(byteAt(rgba, 8) >> 3) * 8;
  uint32_t word = 0;  // the colour as a destination pixel word
  if (blender == Blender::nativeWord) {
    word = colour;
  } else if (format == 4) {
    word = (blender == Blender::chargen && (flags & 4)) ? colour : rotr8(colour);
  } else if (format == 10) {
    word = (blender == Blender::chargen && (flags & 4)) ? colour : rotr8(rgba);
    if (blender == Blender::chargen) c.drawNothing = (word >> 24) == 0;
  }
  for (int i = 0; i < 4; ++i) c.bytes[i] = static_cast<int>(byteAt(word, 8 * i));
  return c;
}

inline void blendPixel(uint8_t* p, int column, int cov, const GlyphColour& c, const GlyphTarget& t,
                       Blender blender) {
  const int keep = 255 - cov;
  switch (t.format) {
    case 4:
    case 10:
      p[0] = static_cast<uint8_t>((c.bytes[0] * cov + p[0] * keep) / 255);
      p[1] = static_cast<uint8_t>((c.bytes[1] * cov + p[1] * keep) / 255);
      p[2] = static_cast<uint8_t>((c.bytes[2] * cov + p[2] * keep) / 255);
      if (blender != Blender::chargen)
        p[3] = static_cast<uint8_t>((c.bytes[3] * cov + p[3] * keep) / 255);
      else if (t.format == 10)
        p[3] = std::max<uint8_t>(p[3], static_cast<uint8_t>(cov));
      return;
    case 1: {
      const int chroma = carriesV(column, t.phase) ? c.v : c.u;
      p[0] = static_cast<uint8_t>((chroma * cov + p[0] * keep) / 255);
      p[1] = static_cast<uint8_t>((c.y * cov + p[1] * keep) / 255);
      return;
    }
    case 3: {
      const uint16_t old = load16(p);
      const int red = (c.r5x8 * cov + red565(old) * 8 * keep) / 2040;
      const int green = (c.g6x4 * cov + green565(old) * 4 * keep) / 1020;
      const int blue = (c.b5x8 * cov + blue565(old) * 8 * keep) / 2040;
      store16(p, pack565(red, green, blue));
      return;
    }
    default:
      return;
  }
}

inline int bytesPerPixel(int format) { return (format == 4 || format == 10) ? 4 : 2; }

// Draws coverage rows (pitch bytes apart) of `columns` bytes each, the top-left
// at (x, y); `scale` 2 draws every byte as a 2 x 2 block, `rowRepeat` 2 every
// row on two destination rows.
void drawCoverage(const uint8_t* coverage, std::ptrdiff_t pitch, int columns, int rows, int x, int y,
                  const GlyphColour& colour, const GlyphTarget& t, Blender blender, int scale, int rowRepeat,
                  int columnLimit) {
  const int bpp = bytesPerPixel(t.format);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* cov = coverage + static_cast<std::ptrdiff_t>(r) * pitch;
    for (int rr = 0; rr < rowRepeat; ++rr) {
      const int dy = y + r * rowRepeat + rr;
      if (t.clipNegative && dy < 0) continue;
      uint8_t* row = t.buffer + static_cast<std::ptrdiff_t>(dy) * t.stride;
      for (int i = 0; i < columns; ++i) {
        const int c = cov[i];
        if (c == 0) continue;
        for (int dx = 0; dx < scale; ++dx) {
          const int column = x + i * scale + dx;
          if (i * scale + dx >= columnLimit) break;
          if (t.clipNegative && column < 0) continue;
          blendPixel(row + static_cast<std::ptrdiff_t>(column) * bpp, column, c, colour, t, blender);
        }
      }
    }
  }
}

bool drawableFormat(int format) { return format == 1 || format == 3 || format == 4 || format == 10; }

// A coverage bitmap from FreeType: 8-bit grey as it is; a 1-bit bitmap of a
// strike becomes 0 or 255 per pixel.
const uint8_t* greyCoverage(const FT_Bitmap& bm, std::vector<uint8_t>& expanded, std::ptrdiff_t& pitch) {
  if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
    pitch = bm.pitch;
    return bm.pitch >= 0 ? bm.buffer : bm.buffer + static_cast<std::ptrdiff_t>(-bm.pitch) * (bm.rows - 1);
  }
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return nullptr;
  expanded.assign(static_cast<size_t>(bm.width) * bm.rows, 0);
  const int srcPitch = bm.pitch;
  const uint8_t* top = srcPitch >= 0 ? bm.buffer : bm.buffer + static_cast<std::ptrdiff_t>(-srcPitch) * (bm.rows - 1);
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned i = 0; i < bm.width; ++i)
      if (top[static_cast<std::ptrdiff_t>(r) * srcPitch + i / 8] & (0x80 >> (i & 7))) expanded[r * bm.width + i] = 255;
  pitch = bm.width;
  return expanded.data();
}

// Glyph of the code, or of '~' when the face has none.
FT_UInt glyphIndex(FT_Face face, uint16_t code) {
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) index = FT_Get_Char_Index(face, '~');
  return index;
}

int16_t* orScratch(int16_t* p, int16_t& scratch) { return p != nullptr ? p : &scratch; }

// Kerning against the previous glyph moves both pens; the previous glyph
// becomes this one.
void applyKerning(FT_Face face, FT_UInt index, uint32_t kerning, uint32_t* previousGlyph, int16_t* penX,
                  int16_t* penX2) {
  if (previousGlyph == nullptr) return;
  if (kerning != 0 && *previousGlyph != 0) {
    FT_Vector delta{0, 0};
    if (FT_Get_Kerning(face, *previousGlyph, index, FT_KERNING_DEFAULT, &delta) == 0) {
      const int pixels = static_cast<int>((delta.x + 32) >> 6);
      *penX = static_cast<int16_t>(*penX + pixels);
      *penX2 = static_cast<int16_t>(*penX2 + pixels);
    }
  }
  *previousGlyph = index;
}

void renderTrueType(uint16_t code, uint32_t colour, FT_Face face, uint32_t kerning, uint32_t* previousGlyph,
                    void* buffer, int format, int stride, int phase, int baseline, int16_t* penXArg,
                    int16_t* penX2Arg, int16_t* advanceArg, Blender blender) {
  if (buffer == nullptr) {
    VGC_WARN(kTextSource);
    return;
  }
  if (face == nullptr) {
    VGC_ERROR(kTextSource);
    return;
  }
  int16_t penScratch = 0, pen2Scratch = 0, advanceScratch = 0;
  int16_t* penX = orScratch(penXArg, penScratch);
  int16_t* penX2 = orScratch(penX2Arg, pen2Scratch);
  int16_t* advance = orScratch(advanceArg, advanceScratch);
  const FT_UInt index = glyphIndex(face, code);
  if (index == 0) {
    VGC_ERROR(kTextSource);
    return;
  }
  applyKerning(face, index, kerning, previousGlyph, penX, penX2);
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) {
    // The slot may still hold the previous glyph: drawing it would be wrong.
    VGC_WARN(kTextSource);
    return;
  }
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
    VGC_ERROR(kTextSource);
    return;
  }
  const int left = slot->bitmap_left;
  *penX = static_cast<int16_t>(*penX + left);
  *penX2 = static_cast<int16_t>(*penX2 + left);
  const bool draws = blender == Blender::nativeWord ? (format == 4 || format == 10) : drawableFormat(format);
  const FT_Bitmap& bm = slot->bitmap;
  if (draws && bm.buffer != nullptr && bm.width > 0 && bm.rows > 0) {
    std::vector<uint8_t> expanded;
    std::ptrdiff_t pitch = 0;
    if (const uint8_t* coverage = greyCoverage(bm, expanded, pitch)) {
      const GlyphTarget target{static_cast<uint8_t*>(buffer), format, stride, phase, true};
      const GlyphColour c = prepareColour(colour, format, blender, 0);
      const int columns = static_cast<int>(bm.width);
      drawCoverage(coverage, pitch, columns, static_cast<int>(bm.rows), *penX, baseline - slot->bitmap_top, c,
                   target, blender, 1, 1, columns);
    }
  }
  *penX = static_cast<int16_t>(*penX - left);
  *penX2 = static_cast<int16_t>(*penX2 - left);
  *advance = static_cast<int16_t>((slot->advance.x + 32) >> 6);
}

}  // namespace

void vgcRenderChar(const uint8_t* coverage, uint32_t width, int32_t height, uint32_t colour, void* buffer,
                   int32_t format, int32_t stride, int32_t phase, int32_t x, int32_t y, int32_t wholeRow,
                   int32_t widthAdjust, uint32_t flags) {
  if (buffer == nullptr) {
    VGC_WARN(kTextSource);
    return;
  }
  if (!drawableFormat(format)) {
    VGC_WARN(kTextSource);
    return;
  }
  if (coverage == nullptr || width == 0 || height <= 0) return;
  const int columns = static_cast<int>(std::min<uint32_t>(width, 0x7FFF));
  const bool blocks = (flags & 2) && (format == 4 || format == 10);
  const int scale = blocks ? 2 : 1;
  const int rowRepeat = (blocks || (flags & 1)) ? 2 : 1;
  // The row is cut at width + widthAdjust columns (doubled widths for blocks),
  // never beyond the coverage row itself.
  int columnLimit = scale * columns;
  if (wholeRow == 0) columnLimit = std::clamp(scale * columns + widthAdjust, 0, scale * columns);
  const GlyphColour c = prepareColour(colour, format, Blender::chargen, flags);
  if (c.drawNothing) return;
  const GlyphTarget target{static_cast<uint8_t*>(buffer), format, stride, phase, false};
  drawCoverage(coverage, columns, columns, height, x, y, c, target, Blender::chargen, scale, rowRepeat, columnLimit);
}

void vgcRenderTTChar(uint16_t code, uint32_t colour, FT_FaceRec_* face, uint32_t kerning, uint32_t* previousGlyph,
                     void* buffer, int32_t format, int32_t stride, int32_t phase, int32_t baseline, int16_t* penX,
                     int16_t* penX2, int16_t* advance) {
  renderTrueType(code, colour, face, kerning, previousGlyph, buffer, format, stride, phase, baseline, penX, penX2,
                 advance, Blender::truetype);
}

void vgcRenderTTCharNC(uint16_t code, uint32_t colour, FT_FaceRec_* face, uint32_t kerning, uint32_t* previousGlyph,
                       void* buffer, int32_t format, int32_t stride, int32_t, int32_t baseline, int16_t* penX,
                       int16_t* penX2, int16_t* advance) {
  renderTrueType(code, colour, face, kerning, previousGlyph, buffer, format, stride, 0, baseline, penX, penX2,
                 advance, Blender::nativeWord);
}

void vgcWidthTTChar(uint16_t code, FT_FaceRec_* face, uint32_t kerning, uint32_t* previousGlyph, int16_t* penXArg,
                    int16_t* penX2Arg, int16_t* advanceArg) {
  if (face == nullptr) {
    VGC_ERROR(kTextSource);
    return;
  }
  int16_t penScratch = 0, pen2Scratch = 0, advanceScratch = 0;
  int16_t* penX = orScratch(penXArg, penScratch);
  int16_t* penX2 = orScratch(penX2Arg, pen2Scratch);
  int16_t* advance = orScratch(advanceArg, advanceScratch);
  const FT_UInt index = glyphIndex(face, code);
  if (index == 0) {
    VGC_ERROR(kTextSource);
    return;
  }
  applyKerning(face, index, kerning, previousGlyph, penX, penX2);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) {
    VGC_WARN(kTextSource);
    return;
  }
  *advance = static_cast<int16_t>((face->glyph->advance.x + 32) >> 6);
}
