// Font-list iterators, glyph mapping and the drawing of strings into 32-bit
// YUVA buffers.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "fontstate.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "xchar.h"

namespace ftsp {

namespace {

// A macro rather than a function, so that __LINE__ gives the place of the failure; the message
// text itself is the same everywhere.
#define LOG(level) loggerMessage(level, __LINE__, "src\\ftsupport", kModule, " ")

// Kept in an FList's glyphIndex until ftspGetNextUnicode hands out a code. While it stands there,
// that call starts at the font's first character instead of after lastCode.
constexpr uint32_t kWalkNotStarted = 0xFFFF;

// uni2ajis.tab: big-endian u16 range pairs ended by a pair of equal words (a
// range of one code, part of the header), then one value per code of every
// range. Holds fontList().mutex.
bool loadJapaneseTable(FontList& fl) {
  // A table once read is kept until freeJapaneseTable. A failed load is not remembered, so the
  // next mapping that needs the table tries the file again.
  if (fl.japaneseLoaded) return true;
  const char* root = qn::homeRoot();
  if (root == nullptr) {
    LOG(4);
    return false;
  }
  std::string path = std::string(root) + "/vje/uni2ajis.tab";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    LOG(4);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(file.get())) {
    LOG(4);
    return false;
  }
  qn::ByteReader in(bytes.data(), bytes.size());
  std::vector<uint16_t> ranges;
  size_t values = 0;
  // Collects the pairs and counts the values they call for: a pair 0x20, 0x7E asks for 95 values,
  // and a closing pair 0x100, 0x100 for one more, 96 in all. A pair in falling order is refused,
  // since its difference would wrap to a huge count.
  for (;;) {
    uint16_t first = in.u16be(), last = in.u16be();
    if (!in.ok() || last < first) {
      LOG(4);
      return false;
    }
    ranges.push_back(first);
    ranges.push_back(last);
    values += size_t(last - first) + 1;
    if (first == last) break;
  }
  // The length is checked before the table is sized and read. Nothing has been stored in the font
  // list up to here, so a damaged file leaves the shared state as it was.
  if (!in.has(values * 2)) {
    LOG(4);
    return false;
  }
  std::vector<uint16_t> table(values);
  for (uint16_t& v : table) v = in.u16be();
  fl.japaneseRanges = std::move(ranges);
  fl.japaneseValues = std::move(table);
  fl.japaneseLoaded = true;
  return true;
}

// Values lie end to end in range order, so the offset sums the lengths of the ranges passed over.
// With ranges 0x20..0x7E and 0xA0..0xA5, code 0xA2 reads value 95 + 2 = 97. A code outside the
// ranges, or one whose value is 0, comes back unchanged.
uint16_t toJapanese(const FontList& fl, uint16_t code) {
  size_t offset = 0;
  for (size_t i = 0; i + 1 < fl.japaneseRanges.size(); i += 2) {
    uint16_t first = fl.japaneseRanges[i], last = fl.japaneseRanges[i + 1];
    if (code >= first && code <= last) {
      uint16_t v = fl.japaneseValues[offset + (code - first)];
      return v != 0 ? v : code;
    }
    offset += size_t(last - first) + 1;
  }
  return code;
}

enum class Charmap { None, Unicode, UnicodePlatform, MacJapanese, Symbol };

// The choice is also a side effect: the charmap found stays active on the face, and the glyph
// lookups that follow go through it.
Charmap chooseCharmap(FT_Face face) {
  if (selectCharmap(face, 3, 1)) return Charmap::Unicode;
  if (selectCharmap(face, 0, 0)) return Charmap::UnicodePlatform;
  if (selectCharmap(face, 1, 1)) return Charmap::MacJapanese;
  if (selectCharmap(face, 3, 0)) return Charmap::Symbol;
  return Charmap::None;
}

// Only looks, where selectCharmap would switch the face, so isSymbolFace can ask without
// disturbing the active charmap.
bool hasCharmap(FT_Face face, int platform, int encoding) {
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding) return true;
  return false;
}

// An index that does not fit 16 bits counts as missing, because cutting it down would name a
// different glyph.
uint16_t glyphOf(FT_Face face, FT_ULong code) {
  FT_UInt g = FT_Get_Char_Index(face, code);
  return g <= 0xFFFF ? static_cast<uint16_t>(g) : 0;
}

// The glyph of each code of a text, '~' for a code the font lacks (0 when the
// font lacks '~' as well).
std::vector<uint16_t> textGlyphs(FT_Face face, const XCHAR* text) {
  size_t n = xcslen(text);
  std::vector<uint16_t> codes(text, text + n);
  // The substitute is mapped along with the text as one extra code at the end, then taken off
  // again, so the result has one glyph per code of the text.
  codes.push_back(u'~');
  std::vector<uint16_t> glyphs(codes.size());
  mapCodesToGlyphs(face, codes.data(), glyphs.data(), static_cast<uint32_t>(codes.size()));
  uint16_t tilde = glyphs.back();
  glyphs.pop_back();
  for (uint16_t& g : glyphs)
    if (g == 0) g = tilde;
  return glyphs;
}

// What a text is drawn with. A null node also switches off the remembered size, so setSize then
// sets the face's size every time.
struct Layout {
  FT_Face face;
  int32_t size;
  int32_t resolutionX;
  int32_t resolutionY;
  FontNode* node;  // the cached face's node, or null for a face of the caller's
};

bool setSize(const Layout& l) {
  FontNode* n = l.node;
  // A reference, not a copy: the scales stored at the end are those FreeType has just computed for
  // the new size.
  FT_Size_Metrics& m = l.face->size->metrics;
  // Refused before the kept size is compared: a refused size leaves the kept
  // one at 0, which must not count as already set.
  if (l.size <= 0 || l.size > 0xFFFF) {
    LOG(4);
    return false;
  }
  // The scales are compared as well as the request, because the face may be shared with other
  // holders. If one of them has set a size that changes the scale, the kept request no longer
  // counts.
  if (n != nullptr && n->sizePoints == l.size && n->sizeResolutionX == l.resolutionX &&
      n->sizeResolutionY == l.resolutionY && n->sizeScaleX == m.x_scale && n->sizeScaleY == m.y_scale)
    return true;
  // FreeType takes the height in 1/64 points, and a width of 0 means the same as the height. At
  // the default resolution of 32, a size of 27 becomes 27 * 32 / 72 = 12 pixels.
  if (FT_Set_Char_Size(l.face, 0, FT_F26Dot6(l.size) * 64, FT_UInt(l.resolutionX < 0 ? 0 : l.resolutionX),
                       FT_UInt(l.resolutionY < 0 ? 0 : l.resolutionY)) != 0) {
    LOG(4);
    // 0 cannot match a later request, since sizes below 1 are refused above, so the next call sets
    // the size afresh.
    if (n != nullptr) n->sizePoints = 0;
    return false;
  }
  if (n != nullptr) {
    n->sizePoints = l.size;
    n->sizeResolutionX = l.resolutionX;
    n->sizeResolutionY = l.resolutionY;
    n->sizeScaleX = m.x_scale;
    n->sizeScaleY = m.y_scale;
  }
  return true;
}

// Loads and renders a glyph: 1 done, 0 skip this glyph, -1 stop the text.
int renderGlyph(FT_Face face, uint16_t glyph) {
  // Glyph 0 gets here when the font lacks both the code and '~', as textGlyphs has already put in
  // the substitute where there is one.
  if (glyph == 0) {
    LOG(4);
    return -1;
  }
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) {
    LOG(4);
    return 0;
  }
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    LOG(4);
    return -1;
  }
  return 1;
}

// One glyph as FreeType rendered it, its coverage kept in a shared buffer:
// measuring and drawing both need every glyph rendered, and keeping the first
// rendering saves the second.
struct RenderedGlyph {
  int left;
  int top;
  // Advances are in 1/64 pixel, while left, top, width and rows are whole pixels.
  FT_Pos advanceX;
  FT_Pos advanceY;
  unsigned width;
  unsigned rows;
  size_t offset;      // of its rows (width bytes each) in the coverage buffer
  bool drawable;      // an 8-bit coverage bitmap with a non-negative pitch
  // Judged by the place in the full text. When the final glyph is left out or the text breaks off
  // early, no glyph carries the mark and the width is the sum of the advances.
  bool lastOfText;
};

struct RenderedText {
  std::vector<RenderedGlyph> glyphs;
  std::vector<uint8_t> coverage;
  // Both metrics are in 1/64 pixel and belong to the size set for this text.
  FT_Pos lineHeight = 0;
  FT_Pos ascender = 0;
};

// Sets the size and renders the glyphs of a text in order: a glyph that does
// not load is left out, one that does not render ends the text. False when the
// size cannot be set.
bool renderText(const Layout& l, const std::vector<uint16_t>& glyphs, RenderedText& out) {
  // Cleared rather than replaced, so that a buffer reused by draw keeps its memory. After a
  // refused size the result is empty, not the previous text.
  out.glyphs.clear();
  out.coverage.clear();
  if (!setSize(l)) return false;
  // Read after setSize, because the metrics change with the size.
  out.lineHeight = l.face->size->metrics.height;
  out.ascender = l.face->size->metrics.ascender;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    int r = renderGlyph(l.face, glyphs[i]);
    if (r < 0) break;
    if (r == 0) continue;
    // The face has a single glyph slot, which the next load overwrites, so measurements and
    // coverage are copied out before the loop goes on.
    FT_GlyphSlot slot = l.face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    // The offset is the buffer's length before this glyph's rows are added. A bitmap that is not
    // drawable adds no rows but keeps its entry, so its advance still moves the text on.
    RenderedGlyph g{slot->bitmap_left, slot->bitmap_top, slot->advance.x, slot->advance.y, b.width, b.rows,
                    out.coverage.size(), b.pitch >= 0 && b.pixel_mode == FT_PIXEL_MODE_GRAY, i + 1 == glyphs.size()};
    if (g.drawable)
      for (unsigned row = 0; row < b.rows; ++row) {
        // FreeType's rows may be padded to a pitch wider than the bitmap. They are packed here
        // without the padding, which is why blendGlyph steps by the width.
        const uint8_t* src = b.buffer + size_t(row) * unsigned(b.pitch);
        out.coverage.insert(out.coverage.end(), src, src + b.width);
      }
    out.glyphs.push_back(g);
  }
  return true;
}

// Width and height in whole pixels: every glyph but the text's last adds its
// advance, the last its right edge.
void measureRendered(const RenderedText& t, int32_t& width, int32_t& height) {
  // Summed in 1/64 pixel and rounded up once at the end. An advance of 640 followed by a last
  // glyph with left 1 and width 7 gives 640 + 512 = 1152, or 18 pixels; 1153 would give 19.
  FT_Pos w = 0;
  for (const RenderedGlyph& g : t.glyphs)
    w += g.lastOfText ? (FT_Pos(g.left) + FT_Pos(g.width)) * 64 : g.advanceX;
  width = static_cast<int32_t>((w + 63) >> 6);
  height = static_cast<int32_t>((t.lineHeight + 63) >> 6);
}

// Width and height are written only when the size could be set.
bool measure(const Layout& l, const std::vector<uint16_t>& glyphs, int32_t& width, int32_t& height) {
  RenderedText t;
  if (!renderText(l, glyphs, t)) return false;
  measureRendered(t, width, height);
  return true;
}

void blendGlyph(const RenderedText& t, const RenderedGlyph& g, int left, int top, uint32_t color, uint32_t* pixels,
                int w, int h) {
  if (!g.drawable) {
    LOG(4);
    return;
  }
  // Only Y, U and V are taken from the text colour. Its low byte is not used, as the alpha written
  // comes from the glyph's coverage.
  const uint32_t cy = color >> 24, cu = (color >> 16) & 0xFF, cv = (color >> 8) & 0xFF;
  for (unsigned row = 0; row < g.rows; ++row) {
    // The glyph may lie partly or wholly outside the buffer. Rows are clipped here and columns
    // just below.
    long y = long(top) + row;
    if (y < 0 || y >= h) continue;
    const uint8_t* coverage = t.coverage.data() + g.offset + size_t(row) * g.width;
    uint32_t* line = pixels + size_t(y) * size_t(w);
    // Limits the columns to those that land in the buffer. With left -3 and a glyph 8 wide,
    // columns 3 to 7 are drawn on pixels 0 to 4; a glyph wholly to one side leaves an empty range.
    long x0 = std::max(0L, -long(left)), x1 = std::min(long(g.width), long(w) - long(left));
    for (long col = x0; col < x1; ++col) {
      uint32_t o = coverage[col];
      // The two weights add up to 65535, so the sums fit 32 bits and the shift by 16 brings them
      // back to a byte. Full coverage of Y 64 over Y 170 gives (65025 * 64 + 510 * 170) >> 16 =
      // 64.
      uint32_t t8 = 255 * o, u = 65535 - t8;
      uint32_t m = line[left + col];
      uint32_t y8 = (t8 * cy + u * (m >> 24)) >> 16;
      uint32_t u8 = (t8 * cu + u * ((m >> 16) & 0xFF)) >> 16;
      uint32_t v8 = (t8 * cv + u * ((m >> 8) & 0xFF)) >> 16;
      // Coverage is both the weight and the incoming alpha, so half coverage counts twice: 128
      // over alpha 0 gives 64.
      uint32_t a8 = (t8 * o + u * (m & 0xFF) + 32767) >> 16;
      line[left + col] = y8 << 24 | u8 << 16 | v8 << 8 | a8;
    }
  }
}

// Fills the buffer and draws the text centred on it. Holds fontList().mutex.
void draw(const Layout& l, const XCHAR* text, const FList* list, uint32_t* pixels, int w, int h) {
  std::vector<uint16_t> glyphs = textGlyphs(l.face, text);
  // Kept per thread so that its buffers are reused from one string to the next.
  thread_local RenderedText rendered;
  // Returns before the fill, so a size that cannot be set leaves the caller's pixels as they were.
  if (!renderText(l, glyphs, rendered)) return;
  int x = 0, y = 0;
  if (w != -1 && h != -1) {
    int32_t tw = 0, th = 0;
    measureRendered(rendered, tw, th);
    // Goes negative for a text larger than the buffer: 140 pixels of text in 100 start at -20, and
    // blendGlyph clips both ends.
    x = (w - tw) / 2;
    y = (h - th) / 2;
  }
  // Overwrites the whole buffer, alpha included, so the caller must provide width * height words
  // with no gap between rows.
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) pixels[i] = list->backgroundColor;
  int ascent = static_cast<int>(rendered.ascender / 64);
  for (const RenderedGlyph& g : rendered.glyphs) {
    // The baseline lies the ascent below the top of the text, and a glyph's top is counted upwards
    // from it. With ascent 12, y 4 and top 9, the first row is 7.
    blendGlyph(rendered, g, g.left + x, ascent + y - g.top, list->textColor, pixels, w, h);
    // The pen moves in whole pixels and drops the fraction for each glyph: an advance of 650 moves
    // it by 10.
    x += static_cast<int>(g.advanceX / 64);
    y += static_cast<int>(g.advanceY / 64);
  }
}

// The checks ftspRenderString and ftspRenderStringFn share; 0 to go on.
int checkImage(FList* list, FtspImage* image) {
  // The list is checked first, so a call with neither list nor image reports FTSP_ENOFLIST.
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  if (image == nullptr) {
    errno = FTSP_ENOIMAGE;
    return -1;
  }
  if (!(image->flags & 0x2)) {
    errno = FTSP_EFORMAT;
    return -1;
  }
  return 0;
}

// Unlike checkImage this leaves errno alone, and its callers return 0 after it fails. Requiring
// positive sizes also keeps the pixel count in draw from being formed out of negative numbers.
bool drawable(FtspImage* image, const XCHAR* text) {
  if (text == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) {
    LOG(4);
    return false;
  }
  return true;
}

}  // namespace

// Tries the first charmap with that pair and no other, so false can also mean that FreeType
// declined to activate it.
bool selectCharmap(FT_Face face, int platform, int encoding) {
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    if (cm->platform_id == platform && cm->encoding_id == encoding) return FT_Set_Charmap(face, cm) == 0;
  }
  return false;
}

// FreeType selects no charmap when opening a font without a Unicode one, so
// the symbol test looks at the charmaps the glyph mapping would pick from.
bool isSymbolFace(FT_Face face) {
  if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_MS_SYMBOL) return true;
  return !hasCharmap(face, 3, 1) && !hasCharmap(face, 0, 0) && !hasCharmap(face, 1, 1) && hasCharmap(face, 3, 0);
}

void mapCodesToGlyphs(FT_Face face, const uint16_t* codes, uint16_t* glyphs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) glyphs[i] = 0;
  FontList& fl = fontList();
  Charmap cm = chooseCharmap(face);
  // The table is fetched only for a face that maps through the (1,1) charmap. If it cannot be
  // loaded, the codes are looked up unconverted.
  bool japanese = cm == Charmap::MacJapanese && loadJapaneseTable(fl);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t code = codes[i];
    switch (cm) {
      case Charmap::UnicodePlatform:
      case Charmap::Symbol:
        // Symbol fonts usually keep their characters from 0xF000 up, so 'A' is tried as 0xF041
        // first and as 0x41 after that.
        glyphs[i] = glyphOf(face, code | 0xF000u);
        if (glyphs[i] == 0) glyphs[i] = glyphOf(face, code);
        break;
      case Charmap::MacJapanese:
        glyphs[i] = glyphOf(face, japanese ? toJapanese(fl, code) : code);
        break;
      default:
        glyphs[i] = glyphOf(face, code);
        break;
    }
  }
}

int glyphCheck(FT_Face face) {
  uint16_t codes[224], glyphs[224];
  // Entry 0 stands for code 32 and entry 223 for code 255. The control codes 127 to 159 are mapped
  // too but left out of the verdict.
  for (int i = 0; i < 224; ++i) codes[i] = static_cast<uint16_t>(32 + i);
  mapCodesToGlyphs(face, codes, glyphs, 224);
  for (int i = 0; i < 224; ++i) {
    int code = 32 + i;
    bool checked = code <= 126 || code >= 160;
    if (checked && glyphs[i] == 0) return 8;
  }
  return 0;
}

void freeJapaneseTable() {
  FontList& fl = fontList();
  fl.japaneseRanges.clear();
  fl.japaneseValues.clear();
  // With the flag down, the next mapping that needs the table reads the file again.
  fl.japaneseLoaded = false;
}

}  // namespace ftsp

using namespace ftsp;

FList* ftspNewFList(void) {
  // Comes first because it may build the list, which takes lifecycleMutex; the caller must not
  // hold that mutex.
  ensureFontListBuilt();
  auto* list = new (std::nothrow) FList{};
  if (list == nullptr) {
    errno = FTSP_ENOMEM;
    return nullptr;
  }
  // Both colours are Y, U, V and alpha from the top byte: a dark grey text on a lighter grey whose
  // alpha is 0.
  list->textColor = 0x408080FF;
  list->backgroundColor = 0xAA808000;
  list->resolutionX = 32;
  list->resolutionY = 32;
  list->glyphIndex = kWalkNotStarted;
  return list;
}

int ftspDeleteFList(FList* list) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  delete list;
  return 0;
}

int ftspResetFList(FList* list) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  // Only the walk goes back to its start; colours, resolutions and the flag keep their settings.
  list->position = 0;
  list->currentFont = nullptr;
  list->glyphIndex = kWalkNotStarted;
  list->listGeneration = 0;
  for (uint32_t& r : list->reserved) r = 0;
  return 0;
}

const XCHAR* ftspGetNextFontName(FList* list) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return nullptr;
  }
  ListLock lock;
  // Dropped before the lookup, so that once the walk has run past the last font the list has no
  // current font.
  list->currentFont = nullptr;
  // The position counts the names handed out so far, and the lookup numbers nodes from 1. At the
  // end the position stays put, so further calls return null until a reset or until the list
  // grows.
  Node* n = getNthNode(&fontList().nodes, static_cast<int>(list->position + 1));
  if (n == nullptr) return nullptr;
  auto* node = reinterpret_cast<FontNode*>(n->data);
  list->currentFont = node;
  // Taken under the same lock as the node pointer, so that liveNode can later tell whether the
  // node has been freed.
  list->listGeneration = fontList().generation;
  ++list->position;
  list->glyphIndex = kWalkNotStarted;
  // Points into the node itself, so the name must not be used after the list's nodes are freed.
  return node->displayName;
}

int ftspSetFListAttr(FList* list, uint32_t id, uintptr_t value) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  switch (id) {
    case FTSP_ATTR_TEXT_COLOR: list->textColor = static_cast<uint32_t>(value); return 0;
    case FTSP_ATTR_BACKGROUND_COLOR: list->backgroundColor = static_cast<uint32_t>(value); return 0;
    case FTSP_ATTR_RESOLUTION_X: list->resolutionX = static_cast<int32_t>(value); return 0;
    case FTSP_ATTR_RESOLUTION_Y: list->resolutionY = static_cast<int32_t>(value); return 0;
    case FTSP_ATTR_FLAG: list->flag = value != 0 ? 1 : 0; return 0;
    case FTSP_ATTR_FONT: {
      // The font is the one attribute that needs the shared list; the others touch nothing but the
      // caller's FList.
      ListLock lock;
      // The value carries a pointer to the display name. When no font matches, the previous
      // current font stays.
      FontNode* node = findNodeWithSuffixes(reinterpret_cast<const XCHAR*>(value));
      if (node == nullptr) {
        errno = FTSP_ENOFONT;
        return -1;
      }
      list->currentFont = node;
      list->listGeneration = fontList().generation;
      // A new font starts its code walk from the beginning.
      list->glyphIndex = kWalkNotStarted;
      return 0;
    }
    default:
      errno = FTSP_EATTR;
      return -1;
  }
}

int ftspGetFListAttr(FList* list, uint32_t id, uintptr_t* value) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  uintptr_t ignored;
  // The caller may pass null to learn just whether the attribute can be read.
  if (value == nullptr) value = &ignored;
  switch (id) {
    case FTSP_ATTR_TEXT_COLOR: *value = list->textColor; return 0;
    case FTSP_ATTR_BACKGROUND_COLOR: *value = list->backgroundColor; return 0;
    // Passing through 32 bits keeps a negative resolution from filling the upper half of a 64-bit
    // value: -1 is returned as 0xFFFFFFFF.
    case FTSP_ATTR_RESOLUTION_X: *value = static_cast<uint32_t>(list->resolutionX); return 0;
    case FTSP_ATTR_RESOLUTION_Y: *value = static_cast<uint32_t>(list->resolutionY); return 0;
    case FTSP_ATTR_FLAG: *value = static_cast<uint32_t>(list->flag); return 0;
    case FTSP_ATTR_FONT:
    case FTSP_ATTR_GLYPH_COUNT: {
      ListLock lock;
      FontNode* node = liveNode(list->currentFont, list->listGeneration);
      if (node == nullptr) {
        *value = 0;
        // Without a live font both queries give 0 and -1, but the glyph count leaves errno
        // unchanged.
        if (id == FTSP_ATTR_FONT) errno = FTSP_ENOCURRENT;
        return -1;
      }
      *value = id == FTSP_ATTR_FONT ? reinterpret_cast<uintptr_t>(node->displayName) : node->glyphCount;
      return 0;
    }
    default:
      errno = FTSP_EATTR;
      return -1;
  }
}

int ftspGetNextUnicode(FList* list, uint16_t* code) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  ListLock lock;
  FontNode* node = liveNode(list->currentFont, list->listGeneration);
  if (node == nullptr) {
    errno = FTSP_ENOCURRENT;
    return -1;
  }
  // The cache may have closed the face since the last call. The walk survives this because its
  // place is kept in the FList as a character code.
  FT_Face face = nodeFace(node);
  if (face == nullptr) {
    errno = FTSP_ENOFACE;
    return -1;
  }
  // Selected anew on each call, since a mapping on the same face may have switched it. The (1,1)
  // charmap is left out because its codes are not Unicode.
  if (!selectCharmap(face, 3, 1) && !selectCharmap(face, 0, 0) && !selectCharmap(face, 3, 0)) {
    LOG(4);
    errno = FTSP_ENOCHARMAP;
    return -1;
  }
  FT_UInt glyph = 0;
  FT_ULong next;
  if (list->glyphIndex == kWalkNotStarted) {
    next = FT_Get_First_Char(face, &glyph);
    if (glyph == 0 || next >= 0xFFFF) {
      errno = FTSP_ENOCHARMAP;
      return -1;
    }
  } else {
    next = FT_Get_Next_Char(face, list->lastCode, &glyph);
    // Codes past the 16-bit range cannot be handed out: the walk ends there.
    if (glyph == 0 || next == 0 || next >= 0xFFFF) {
      errno = FTSP_ENOMORE;
      if (code != nullptr) *code = 0;
      return -1;
    }
  }
  // Updated only on success, so a walk that has reached its end keeps reporting FTSP_ENOMORE.
  list->glyphIndex = glyph;
  list->lastCode = static_cast<uint32_t>(next);
  if (code != nullptr) *code = static_cast<uint16_t>(next);
  return 0;
}

int ftspMapUnicode2Glyph(FT_Face face, const uint16_t* codes, uint16_t* glyphs, uint32_t count, long) {
  // Cleared before the arguments are checked, so a caller that overlooks the error finds missing
  // glyphs rather than stale numbers.
  if (glyphs != nullptr)
    for (uint32_t i = 0; i < count; ++i) glyphs[i] = 0;
  // A count of 0 allows both arrays to be null. Missing arrays are reported with the same error as
  // a missing face.
  if (face == nullptr || (count > 0 && (codes == nullptr || glyphs == nullptr))) {
    errno = FTSP_ENOFACE;
    return -1;
  }
  // The mapping switches the face's charmap and may load the shared Japanese table.
  ListLock lock;
  mapCodesToGlyphs(face, codes, glyphs, count);
  return 0;
}

int ftspRenderDimension(FList* list, const XCHAR* text, const XCHAR* font, int32_t size, int32_t* width,
                        int32_t* height) {
  if (list == nullptr) {
    errno = FTSP_ENOFLIST;
    return -1;
  }
  ListLock lock;
  if (font == nullptr) font = defaultFontName();
  // From here on failures are logged and return 0 with width and height unwritten, so a caller
  // that needs to notice them must preset both.
  if (findNodeWithSuffixes(font) == nullptr) {
    LOG(4);
    return 0;
  }
  FontNode* node = cachedFontByName(font);
  if (node == nullptr || text == nullptr) {
    LOG(4);
    return 0;
  }
  int32_t w = 0, h = 0;
  if (measure({node->face, size, list->resolutionX, list->resolutionY, node}, textGlyphs(node->face, text), w, h)) {
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
  }
  return 0;
}

int ftspRenderString(FList* list, FtspImage* image, const XCHAR* text, const XCHAR* font, int32_t size) {
  if (checkImage(list, image) != 0) return -1;
  ListLock lock;
  if (font == nullptr) font = defaultFontName();
  FontNode* node = cachedFontByName(font);
  // Past checkImage a failure is only logged, so a return of 0 does not show that anything was
  // drawn.
  if (node == nullptr) {
    LOG(4);
    return 0;
  }
  if (!drawable(image, text)) return 0;
  draw({node->face, size, list->resolutionX, list->resolutionY, node}, text, list, image->pixels, image->width,
       image->height);
  return 0;
}

int ftspRenderStringFn(FList* list, FtspImage* image, const XCHAR* text, const char* fontFile, int32_t size) {
  if (checkImage(list, image) != 0) return -1;
  if (fontFile == nullptr) {
    errno = FTSP_ENOCURRENT;
    return -1;
  }
  ListLock lock;
  FT_Library library = fontList().library;
  // Set only when the shared library does not exist and this call makes its own, which it must
  // then also free.
  FT_Library own = nullptr;
  if (library == nullptr) {
    if (FT_Init_FreeType(&own) != 0) {
      LOG(4);
      return 0;
    }
    library = own;
  }
  FT_Face face = nullptr;
  // The face is opened for this one call and bypasses the cache, hence the null node in the
  // layout.
  if (FT_New_Face(library, fontFile, 0, &face) != 0) {
    LOG(4);
  } else {
    if (drawable(image, text))
      draw({face, size, list->resolutionX, list->resolutionY, nullptr}, text, list, image->pixels, image->width,
           image->height);
    // Released before the library, because FT_Done_FreeType would destroy the face along with it.
    FT_Done_Face(face);
  }
  if (own != nullptr) FT_Done_FreeType(own);
  return 0;
}
