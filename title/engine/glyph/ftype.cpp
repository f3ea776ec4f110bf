// Glyph rasterisation: the FreeType face of a character's font, sized from the
// character, its code mapped to a glyph, the outline loaded with synthetic
// italic, bold and the generation-3 border, rendered into anti-aliased spans
// and written into the coverage map, and the overlay or mask cut into it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "editorutil.h"
#include "glyph.h"
#include "loadbudget.h"
#include "picture.h"
#include "surfacefill.h"
#include "logger.h"
#include "qncommon/homepath.h"
#include "qnftsupport.h"

namespace {

constexpr const char* kSource = "src\\ftype";
constexpr const char* kFallbackFontFile = "Standard.ttf";
constexpr const char* kJapaneseTablePath = "/vje/uni2ajis.tab";

// FT_Load_Glyph flags: no embedded bitmaps, and (for the first load) the
// face's transform left out.
constexpr FT_Int32 kLoadPlain = FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
constexpr FT_Int32 kLoadTransformed = FT_LOAD_NO_BITMAP;

// The synthetic italic: a shear of 16 degrees to the right in 16.16.
constexpr FT_Fixed kItalicXX = 62997;
constexpr FT_Fixed kItalicXY = 18064;

// A shape value below this cuts the coverage of the glyph pixel under it.
constexpr uint8_t kShapeCutLimit = 224;

void logEvent(int line) { loggerMessage(3, line, kSource, TITLE_MODULE, " "); }

// The document whose scales the character being rasterised is measured in.
const TitleDocument* renderingDocument = nullptr;

const TitleDocument* measuringDocument() { return renderingDocument ? renderingDocument : currentDocument; }

std::vector<GlyphSpan> spans;
uint32_t spanCount = 0;
bool spansLost = false;  // a span could not be kept: the rendering failed

// FreeType calls this from C: nothing may be thrown through it.
void collectSpan(int y, int count, const FT_Span* runs, void*) {
  if (spansLost) return;
  try {
    for (int i = 0; i < count; ++i) {
      // A growth the running load's budget could not hold ends the rendering.
      if (spans.size() == spans.capacity() && !loadBudgetHolds(spans.capacity() * sizeof(GlyphSpan), 0)) {
        spansLost = true;
        return;
      }
      spans.push_back({runs[i].x, y, runs[i].len, runs[i].coverage});
      ++spanCount;
    }
  } catch (const std::bad_alloc&) {
    spansLost = true;
  }
}

// ---- The Unicode to Japanese Macintosh table ----

struct LoadedJapaneseTable {
  bool tried = false;
  JapaneseCodeTable table;
};

LoadedJapaneseTable& loadedJapaneseTable() {
  static LoadedJapaneseTable loaded;
  return loaded;
}

uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Reads the table once per process.
const JapaneseCodeTable& japaneseTable() {
  LoadedJapaneseTable& loaded = loadedJapaneseTable();
  if (loaded.tried) return loaded.table;
  loaded.tried = true;
  FILE* f = openHomeFile(kJapaneseTablePath, "rb");
  if (!f) {
    loggerMessage(4, __LINE__, kSource, TITLE_MODULE, " ");
    return loaded.table;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  if (!readJapaneseCodeTable(bytes.data(), bytes.size(), loaded.table)) logEvent(__LINE__);
  return loaded.table;
}

// ---- Faces ----

// The font file of a display name: the font list's file, or the fallback font.
std::string fontPathOf(const XCHAR* fontName) {
  XCHAR name[64];
  std::memcpy(name, fontName, sizeof name);
  name[63] = 0;  // a stored record need not end its name
  const char* root = qn::homeRoot();
  if (!root) return std::string();  // fonts lie below the installation root only
  const std::string home = root;
  const FontNode* node = ftspFindFontNode(name);
  if (!node) return home + "/ttf/" + kFallbackFontFile;
  char file[sizeof node->fileName + 1] = {};
  std::memcpy(file, node->fileName, sizeof node->fileName);
  const std::string fileName = file;
  // The file lies in its font folder; a name that would leave it opens nothing.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos ||
      fileName == "." || fileName == "..")
    return std::string();
  if (node->flags & FTSP_FONT_USER) return home + "/ttf_user/" + fileName;
  return home + "/ttf/" + fileName;
}

// ---- Faces kept between renderings ----

// What a font file was when its face was opened: a file replaced, changed or
// removed since is opened again (or fails as it would have).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool identify(const std::string& path, FileIdentity& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// Sizes are kept per face, so that the size program of a hinted font runs
// once a size. A title uses a few fonts at a few sizes; the least recently
// used face and size go first.
constexpr size_t kKeptFaces = 8;
constexpr size_t kKeptSizesPerFace = 8;

struct KeptSize {
  FT_F26Dot6 width, height;
  FT_Size size;
};

struct KeptFace {
  std::string path;
  FileIdentity identity;
  FT_Face face = nullptr;
  std::vector<KeptSize> sizes;  // least recently used first
};

// One FreeType library and its faces for every rendering of the process. A
// FreeType face must not be used by two threads at once, and the title API may
// be called from a host thread as well as the editor's: a rendering holds the
// keeper's mutex for as long as it uses the face.
class FaceKeeper {
 public:
  std::mutex mutex;

  // Mutex held: the library, made on first use; null when it cannot be.
  FT_Library library() {
    if (!library_ && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    return library_;
  }

  // Mutex held: the kept face of the file, opened now when it is not kept or
  // the file changed; null when it cannot be opened.
  KeptFace* face(const std::string& path) {
    FileIdentity identity;
    if (!identify(path, identity)) return nullptr;
    for (size_t i = 0; i < faces_.size(); ++i) {
      if (faces_[i].path != path) continue;
      if (faces_[i].identity == identity) {
        std::rotate(faces_.begin() + i, faces_.begin() + i + 1, faces_.end());
        return &faces_.back();
      }
      FT_Done_Face(faces_[i].face);
      faces_.erase(faces_.begin() + i);
      break;
    }
    FT_Face face = nullptr;
    if (!library() || FT_New_Face(library_, path.c_str(), 0, &face) != 0) return nullptr;
    if (faces_.size() >= kKeptFaces) {
      FT_Done_Face(faces_.front().face);  // its sizes with it
      faces_.erase(faces_.begin());
    }
    faces_.push_back(KeptFace{path, identity, face, {}});
    return &faces_.back();
  }

  // Mutex held: makes the face's size for (width, height) its active size;
  // false when FreeType refuses the size.
  static bool activateSize(KeptFace& kept, FT_F26Dot6 width, FT_F26Dot6 height) {
    auto& sizes = kept.sizes;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (sizes[i].width != width || sizes[i].height != height) continue;
      std::rotate(sizes.begin() + i, sizes.begin() + i + 1, sizes.end());
      return FT_Activate_Size(sizes.back().size) == 0;
    }
    if (sizes.size() >= kKeptSizesPerFace) {
      FT_Done_Size(sizes.front().size);
      sizes.erase(sizes.begin());
    }
    FT_Size size = nullptr;
    if (FT_New_Size(kept.face, &size) != 0) return false;
    if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(kept.face, width, height, 72, 72) != 0) {
      FT_Done_Size(size);
      return false;
    }
    sizes.push_back(KeptSize{width, height, size});
    return true;
  }

  // Mutex held.
  void clear() {
    for (KeptFace& f : faces_) FT_Done_Face(f.face);
    faces_.clear();
  }

 private:
  FT_Library library_ = nullptr;
  std::vector<KeptFace> faces_;  // least recently used first
};

// Never destroyed: a rendering during another library's exit still finds it.
FaceKeeper& faceKeeper() {
  static FaceKeeper* keeper = new FaceKeeper;
  return *keeper;
}

// The face metrics of the sized face that a rendering lays the character out by.
void takeFaceMetrics(FT_Face face, TitleChar* ch);

FT_BBox controlBox(FT_GlyphSlot slot) {
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  return box;
}

FT_Pos boxHeight(const FT_BBox& box) { return box.yMax - box.yMin; }

int32_t clampTo32(FT_Pos v) { return static_cast<int32_t>(std::clamp<FT_Pos>(v, INT32_MIN, INT32_MAX)); }

// Emboldens the slot's outline and lets the face ascender follow half of the
// height it gained.
void emboldenOutline(FT_GlyphSlot slot, FT_Pos strength, TitleChar* ch) {
  const FT_BBox before = controlBox(slot);
  FT_Outline_Embolden(&slot->outline, strength);
  const FT_BBox after = controlBox(slot);
  ch->faceAscender = clampTo32(ch->faceAscender - (boxHeight(after) - boxHeight(before)) / 2);
}

// The outline of the generation-3 border: grown by the whole border width
// outside the outline, or by half of it when the border is centred on it.
void growByBorder(FT_GlyphSlot slot, TitleChar* ch) {
  const int32_t mode = ch->extension ? ch->extension->borderMode : 0;
  if (mode != 1 && mode != 2) return;
  int32_t w = borderWidthPixels(measuringDocument(), ch);
  if (w >= 1 && w <= 3) w = 4;
  if (mode == 1) w /= 2;
  const FT_Pos half = FT_Pos(w) * 64 / 2;
  emboldenOutline(slot, FT_Pos(w) * 64, ch);
  slot->metrics.horiBearingY += half;
  slot->metrics.horiAdvance += 2 * half;
}

void syntheticBold(FT_GlyphSlot slot, TitleChar* ch) {
  int32_t s = static_cast<int32_t>(double(ch->widthSize) / 64.0 / 24.0);
  if (s % 2 != 0) s -= 1;
  if (s == 0) s = 2;
  emboldenOutline(slot, FT_Pos(s) * 64, ch);
  slot->metrics.horiBearingX -= FT_Pos(s) * 32;
  slot->metrics.horiBearingY += FT_Pos(s) * 32;
  slot->metrics.horiAdvance += FT_Pos(s) * 64;
}

// The coverage of one shape pixel for the glyph pixel under it, or -1 when the
// shape leaves that pixel alone.
int shapeCut(uint8_t value, bool inverted) {
  const uint8_t v = inverted ? uint8_t(255 - value) : value;
  return v < kShapeCutLimit ? v : -1;
}

}  // namespace

bool readJapaneseCodeTable(const uint8_t* data, size_t size, JapaneseCodeTable& table) {
  table = {};
  std::vector<JapaneseCodeTable::Range> ranges;
  size_t pos = 0;
  size_t valueCount = 0;
  for (bool ended = false; !ended;) {
    if (!data || size - pos < 4) return false;
    const uint16_t first = bigEndian16(data + pos);
    const uint16_t last = bigEndian16(data + pos + 2);
    pos += 4;
    if (last < first) return false;
    ranges.push_back({first, last, valueCount});
    valueCount += size_t(last - first) + 1;
    ended = first == last;
  }
  if ((size - pos) / 2 < valueCount) return false;
  table.values.resize(valueCount);
  for (size_t i = 0; i < valueCount; ++i) table.values[i] = bigEndian16(data + pos + 2 * i);
  table.ranges = std::move(ranges);
  return true;
}

uint32_t translateJapaneseCode(const JapaneseCodeTable& table, uint32_t code) {
  for (const JapaneseCodeTable::Range& r : table.ranges) {
    if (code < r.first || code > r.last) continue;
    const uint16_t value = table.values[r.valueIndex + (code - r.first)];
    return value != 0 ? value : code;
  }
  return code;
}

int32_t openCharFace(const TitleDocument* doc, TitleChar* ch) {
  if (!ch) {
    logEvent(__LINE__);
    return 0;
  }
  bool ownLibrary = false;
  if (!ch->ftLibrary) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
      logEvent(__LINE__);
      return 0;
    }
    ch->ftLibrary = library;
    ownLibrary = true;
  }
  auto dropOwnLibrary = [&] {
    if (!ownLibrary) return;
    FT_Done_FreeType(static_cast<FT_Library>(ch->ftLibrary));
    ch->ftLibrary = nullptr;
  };

  const std::string path = fontPathOf(ch->fontName);
  FT_Face face = nullptr;
  if (path.empty() || FT_New_Face(static_cast<FT_Library>(ch->ftLibrary), path.c_str(), 0, &face) != 0) {
    logEvent(__LINE__);
    ch->ftFace = nullptr;
    dropOwnLibrary();
    return 0;
  }
  ch->ftFace = face;
  if (!setCharSize(doc, ch)) {
    logEvent(__LINE__);
    closeCharFace(ch);
    dropOwnLibrary();
    return 0;
  }
  takeFaceMetrics(face, ch);
  if (ownLibrary) {
    closeCharFace(ch);
    dropOwnLibrary();
  }
  return 1;
}

namespace {

void takeFaceMetrics(FT_Face face, TitleChar* ch) {
  const FT_Size_Metrics& m = face->size->metrics;
  ch->faceLineHeight = clampTo32(m.ascender - m.descender);
  ch->faceAscender = clampTo32(m.ascender);
  ch->faceMaxAdvance = clampTo32(m.max_advance);
}

}  // namespace

KeptCharFace::KeptCharFace(const TitleDocument* doc, TitleChar* ch) : lock_(faceKeeper().mutex), ch_(ch) {
  if (!doc || !ch) {
    logEvent(__LINE__);
    return;
  }
  FaceKeeper& keeper = faceKeeper();
  KeptFace* kept = nullptr;
  const std::string path = fontPathOf(ch->fontName);
  if (path.empty() || !(kept = keeper.face(path))) {
    logEvent(__LINE__);
    return;
  }
  if (!FaceKeeper::activateSize(*kept, charWidth26(doc, ch), roundToInt(ch->size * doc->scaleY))) {
    logEvent(__LINE__);
    return;
  }
  ch->ftLibrary = keeper.library();
  ch->ftFace = kept->face;
  takeFaceMetrics(kept->face, ch);
  opened_ = true;
}

KeptCharFace::~KeptCharFace() {
  if (!ch_) return;
  ch_->ftFace = nullptr;
  ch_->ftLibrary = nullptr;
}

void releaseKeptFaces() {
  FaceKeeper& keeper = faceKeeper();
  std::lock_guard<std::mutex> lock(keeper.mutex);
  keeper.clear();
}

void closeCharFace(TitleChar* ch) {
  if (!ch || !ch->ftFace) return;
  FT_Done_Face(static_cast<FT_Face>(ch->ftFace));
  ch->ftFace = nullptr;
}

void releaseCharFreeType(TitleChar* ch) {
  if (!ch) return;
  closeCharFace(ch);
  if (ch->ftLibrary) FT_Done_FreeType(static_cast<FT_Library>(ch->ftLibrary));
  ch->ftLibrary = nullptr;
}

int32_t setCharSize(const TitleDocument* doc, TitleChar* ch) {
  if (!doc || !ch || !ch->ftFace) {
    logEvent(__LINE__);
    return 0;
  }
  const FT_Error error = FT_Set_Char_Size(static_cast<FT_Face>(ch->ftFace), charWidth26(doc, ch),
                                          roundToInt(ch->size * doc->scaleY), 72, 72);
  if (error != 0) {
    logEvent(__LINE__);
    return 0;
  }
  return 1;
}

uint32_t mapCharToGlyph(FT_Face face, uint32_t code) {
  if (!face) return 0;
  struct Wanted {
    FT_UShort platform;
    FT_UShort encoding;
  };
  static const Wanted kOrder[] = {{3, 1}, {0, 0}, {1, 1}, {3, 0}};
  for (const Wanted& wanted : kOrder) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
      FT_CharMap map = face->charmaps[i];
      if (map->platform_id != wanted.platform || map->encoding_id != wanted.encoding) continue;
      // The charmap itself, not merely the first of its FreeType encoding:
      // (3, 1) and (0, 0) share one, and so do all Macintosh tables.
      FT_Set_Charmap(face, map);
      if (wanted.platform == 1) return FT_Get_Char_Index(face, translateJapaneseCode(japaneseTable(), code));
      if (wanted.platform == 3 && wanted.encoding == 1) return FT_Get_Char_Index(face, code);
      const FT_UInt symbol = FT_Get_Char_Index(face, code | 0xF000);
      return symbol != 0 ? symbol : FT_Get_Char_Index(face, code);
    }
  }
  return FT_Get_Char_Index(face, code);
}

int32_t loadGlyphOutline(FT_Face face, uint32_t glyph, uint8_t italic, TitleChar* ch) {
  if (!face || !ch) return FT_Err_Invalid_Argument;
  FT_Error error = FT_Load_Glyph(face, glyph, kLoadPlain);
  if (error != 0) return error;
  FT_GlyphSlot slot = face->glyph;
  const FT_BBox box = controlBox(slot);
  const FT_Pos height = boxHeight(box);
  if (height > ch->faceLineHeight) {
    ch->faceAscender = clampTo32(ch->faceAscender + height - ch->faceLineHeight);
    ch->faceLineHeight = clampTo32(height + 1);
  }
  if (italic && slot->metrics.width > 0 && slot->metrics.height > 0) {
    const FT_Pos offset = slot->metrics.horiBearingX - box.xMin;
    FT_Matrix shear = {kItalicXX, kItalicXY, 0, 0x10000};
    FT_Set_Transform(face, &shear, nullptr);
    error = FT_Load_Glyph(face, glyph, kLoadTransformed);
    FT_Set_Transform(face, nullptr, nullptr);
    if (error != 0) return error;
    slot->metrics.horiBearingX = controlBox(slot).xMin + offset;
  }
  return 0;
}

int32_t loadGlyphOutlineExt(FT_Face face, uint32_t glyph, uint8_t italic, uint32_t textFlags, TitleChar* ch) {
  const int32_t error = loadGlyphOutline(face, glyph, italic, ch);
  if (error != 0) return error;
  growByBorder(face->glyph, ch);
  if (textFlags & TEXT_BOLD) syntheticBold(face->glyph, ch);
  return 0;
}

int32_t renderOutlineSpans(void* library, const FT_Outline_* outline) {
  spans.clear();
  spanCount = 0;
  spansLost = false;
  if (!library || !outline) return FT_Err_Invalid_Argument;
  FT_Raster_Params params = {};
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
  params.gray_spans = collectSpan;
  const FT_Error error =
      FT_Outline_Render(static_cast<FT_Library>(library), const_cast<FT_Outline*>(outline), &params);
  if (error == 0 && spansLost) {
    spans.clear();
    spanCount = 0;
    return FT_Err_Out_Of_Memory;
  }
  return error;
}

const GlyphSpan* collectedSpans(uint32_t* count) {
  if (count) *count = spanCount;
  return spans.data();
}

int32_t buildGlyphMaps(TitleChar* ch) {
  if (!ch || !ch->ftFace || !ch->ftLibrary) {
    logEvent(__LINE__);
    return 0;
  }
  auto* face = static_cast<FT_Face>(ch->ftFace);
  uint32_t glyph = mapCharToGlyph(face, ch->code);
  if (glyph == 0) glyph = ch->code;
  const bool full = generation3Full();
  const uint32_t textFlags = full && ch->extension ? ch->extension->textFlags : 0;
  const int32_t loadError = full ? loadGlyphOutlineExt(face, glyph, ch->italic, textFlags, ch)
                                 : loadGlyphOutline(face, glyph, ch->italic, ch);
  spans.clear();
  spanCount = 0;
  if (loadError != 0) {
    // A code that is neither mapped nor a glyph index of the font (such as a
    // paragraph marker) leaves the fresh face's slot empty: a blank glyph,
    // which every paragraph has, so it is told as information, not an error.
    loggerMessage(6, __LINE__, kSource, TITLE_MODULE, " ");
    ch->glyphAdvance = ch->glyphVerticalAdvance = ch->glyphBearingX = ch->glyphBearingY = 0;
    ch->glyphWidth = ch->glyphHeight = 0;
  } else {
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    ch->glyphAdvance = clampTo32(m.horiAdvance);
    ch->glyphVerticalAdvance = clampTo32(m.vertAdvance);
    ch->glyphBearingX = clampTo32(m.horiBearingX);
    ch->glyphBearingY = clampTo32(m.horiBearingY);
    ch->glyphWidth = clampTo32(m.width);
    ch->glyphHeight = clampTo32(m.height);

    distortOutline(ch);
    const bool distortionApplies = !full || (ch->extension && (ch->extension->effectFlags & EFFECT_DISTORTION));
    const FT_Outline_* outline = &face->glyph->outline;
    if (distortionApplies && ch->distortionAmount != 0 && distortedOutline()) outline = distortedOutline();
    const int32_t renderError = renderOutlineSpans(ch->ftLibrary, outline);
    releaseDistortedOutline();
    if (renderError != 0) {
      logEvent(__LINE__);
      return 0;
    }
  }

  if (spanCount == 0) {
    int32_t h = (ch->faceLineHeight + 32) / 64;
    h += h & 1;
    ch->glyphMaps = allocBoundedGlyphMaps(2, h);
    return ch->glyphMaps ? 1 : 0;
  }
  int32_t xmin = INT32_MAX, xmax = INT32_MIN, ymin = INT32_MAX, ymax = INT32_MIN;
  for (const GlyphSpan& s : spans) {
    xmin = std::min(xmin, s.x);
    xmax = std::max(xmax, s.x + s.length - 1);
    ymin = std::min(ymin, s.y);
    ymax = std::max(ymax, s.y);
  }
  int64_t w = int64_t(xmax) - xmin + 1;
  int64_t h = int64_t(ymax) - ymin + 1;
  w += w & 1;
  h += h & 1;
  // A load pays for the rendering's time before it starts: the pixels of the
  // maps the passes run over, grown by the 3D side, times the passes.
  const int64_t side = renderingDocument ? sideExtentX(renderingDocument, ch) : 0;
  if (w + 2 + side <= INT16_MAX && h + 2 + side <= INT16_MAX &&
      !takeLoadPixels(uint64_t(w + 2 + side) * uint64_t(h + 2 + side) * charRenderPasses(ch))) {
    logEvent(__LINE__);
    return 0;
  }
  GlyphMaps* maps = allocBoundedGlyphMaps(w + 2, h + 2);
  if (!maps) {
    logEvent(__LINE__);
    return 0;
  }
  for (const GlyphSpan& s : spans) {
    if (s.length <= 0) continue;
    const size_t row = size_t(maps->height - (s.y - ymin) - 2);
    std::memset(maps->coverageMap + row * size_t(maps->width) + size_t(s.x - xmin + 1), s.coverage,
                size_t(s.length));
  }
  ch->glyphMaps = maps;
  return 1;
}

int32_t rasteriseChar(const TitleDocument* doc, TitleChar* ch) {
  if (!ch) {
    logEvent(__LINE__);
    return 0;
  }
  freeGlyphMaps(ch->glyphMaps);
  ch->glyphMaps = nullptr;
  opFreeImage(ch->charImage);
  ch->charImage = nullptr;
  renderingDocument = doc;
  const int32_t built = buildGlyphMaps(ch);
  renderingDocument = nullptr;
  if (!built) {
    logEvent(__LINE__);
    return 0;
  }
  if (generation3Full())
    applyMaskToMaps(doc, ch);
  else
    applyOverlayToMaps(doc, ch);
  computeDistanceAndLightWithin(ch, exactDistanceDepth(doc, ch));
  extrudeGlyphMaps(doc, ch);
  return 1;
}

void applyShapeToCoverage(GlyphMaps* maps, const OpImage* shape, bool inverted) {
  if (!maps || !maps->coverageMap || !shape || !shape->data) return;
  const int w = maps->width, h = maps->height;
  const int sw = shape->width, sh = shape->height;
  const int dx = (sw - w) / 2;
  const int dy = (sh - h) / 2;
  for (int y = 0; y < h; ++y) {
    const int sy = y + dy;
    if (sy < 0 || sy >= sh) continue;
    const uint8_t* shapeRow = shape->data + size_t(sy) * shape->bytesPerRow;
    uint8_t* row = maps->coverageMap + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      const int sx = x + dx;
      if (row[x] == 0 || sx < 0 || sx >= sw) continue;
      const int cut = shapeCut(shapeRow[sx], inverted);
      if (cut >= 0) row[x] = static_cast<uint8_t>(cut);
    }
  }
}

OpImage* tileShape(const OpImage* shape, int32_t width, int32_t height, int32_t spacing, uint8_t filler) {
  if (!shape || shape->width < 1 || shape->height < 1) return nullptr;
  const int sw = shape->width, sh = shape->height;
  // Shapes never overlap: a negative spacing from a stored record counts as 0.
  spacing = std::max(spacing, 0);
  const int64_t cellW = sw + int64_t(spacing) * sw / 100;
  const int64_t cellH = sh + int64_t(sh) * spacing / 100;
  auto copiesFor = [](int32_t size, int64_t cell) {
    const double q = double(size) / double(cell);
    int64_t n = q > 1.0 ? roundToInt(q + 1.0) : 1;
    if (n % 2 == 0) ++n;
    return n;
  };
  const int64_t nx = copiesFor(width, cellW);
  const int64_t ny = copiesFor(height, cellH);
  if (nx * cellW > INT16_MAX || ny * cellH > INT16_MAX) return nullptr;
  OpImage* canvas = allocLoadImage(int32_t(nx * cellW), int32_t(ny * cellH), OP_IMAGE_BYTE);
  if (!canvas) return nullptr;
  for (int y = 0; y < canvas->height; ++y)
    std::memset(canvas->data + size_t(y) * canvas->bytesPerRow, filler, size_t(canvas->width));
  for (int64_t cy = 0; cy < ny; ++cy)
    for (int64_t cx = 0; cx < nx; ++cx)
      copyImageRect(shape, canvas, int32_t(cx * cellW), int32_t(cy * cellH), 0, 0, sw, sh);
  return canvas;
}

int32_t applyOverlayToMaps(const TitleDocument* doc, TitleChar* ch) {
  if (!ch || !ch->glyphMaps || !ch->glyphMaps->coverageMap) return 0;
  if (ch->overlayMode == 0) return 1;
  OpImage* shape = makeOverlayImage(doc, ch);
  if (!shape) return 0;
  int32_t result = 1;
  if (ch->overlayMode == 2) {
    applyShapeToCoverage(ch->glyphMaps, shape, false);
  } else if (ch->overlayMode == 1) {
    OpImage* canvas = tileShape(shape, ch->glyphMaps->width, ch->glyphMaps->height, ch->maskSpacing, 255);
    if (canvas)
      applyShapeToCoverage(ch->glyphMaps, canvas, false);
    else
      result = 0;
    freeLoadImage(canvas);
  }
  freeLoadImage(shape);
  return result;
}

int32_t applyMaskToMaps(const TitleDocument* doc, TitleChar* ch) {
  if (!ch || !ch->extension || !(ch->extension->effectFlags & EFFECT_MASK)) return 0;
  if (!ch->glyphMaps || !ch->glyphMaps->coverageMap) return 0;
  OpImage* shape = makeMaskImage(doc, ch);
  if (!shape) return 0;
  int32_t result = 1;
  if (ch->extension->maskFill.mapping != 0) {
    applyShapeToCoverage(ch->glyphMaps, shape, true);
  } else {
    OpImage* canvas = tileShape(shape, ch->glyphMaps->width, ch->glyphMaps->height, ch->maskSpacing, 0);
    if (canvas)
      applyShapeToCoverage(ch->glyphMaps, canvas, true);
    else
      result = 0;
    freeLoadImage(canvas);
  }
  freeLoadImage(shape);
  return result;
}
