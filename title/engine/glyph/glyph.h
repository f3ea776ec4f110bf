// The glyph stage of the title engine: a character's glyph rasterised into its
// glyph maps, the depth the maps are given (inside distance, bevel light, 3D
// side, distorted outline), and the character and shadow images coloured from
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "records.h"

// The largest glyph maps the stage makes: a character larger than the
// largest picture (4096 x 4096) shows nothing more, and the per-pixel work and
// memory of larger maps (a stored size far past any slider's) would not end
// in reasonable time.
constexpr int64_t MAX_GLYPH_MAP_PIXELS = int64_t(4096) * 4096;
// allocGlyphMaps within that limit; null beyond it.
GlyphMaps* allocBoundedGlyphMaps(int64_t width, int64_t height);

// ---- Distance field, bevel light, extrusion and distortion (glyphdepth.cpp) ----

// Distance map, deepest distance and light map of the character's maps; 0 when
// the maps or their coverage are missing.
int32_t computeDistanceAndLight(TitleChar* ch);
// The same, exact only below exactBelow (1/256 pixel; negative: everywhere):
// deeper pixels keep a lower bound of their distance, which every reader of
// the maps below that depth takes alike, and the light they would have had.
int32_t computeDistanceAndLightWithin(TitleChar* ch, int32_t exactBelow);
// How deep a rendering of the character reads exact distances: everywhere
// under a bevel (its slope follows them), else within the border band and the
// depth that casts 3D side lines. -1: everywhere.
int32_t exactDistanceDepth(const TitleDocument* doc, const TitleChar* ch);
// The inside distance (1/256 pixel) within which the border colours the face;
// 0 without a border.
double borderBand(const TitleDocument* doc, const TitleChar* ch);
// Adds the four bevel lights' shares at one pixel of the light map. (gx, gy) is
// the vector from the pixel to its nearest edge, (s, c) the sine and cosine of
// the surface slope there.
void shadeLightPixel(TitleChar* ch, int32_t x, int32_t y, int32_t distance, double gx, double gy, double s,
                     double c);
// Grows the maps by the side extent and draws the 3D side behind the glyph; 0
// only when the larger maps cannot be made (the old ones stay).
int32_t extrudeGlyphMaps(const TitleDocument* doc, TitleChar* ch);
// Builds the distorted copy of the glyph slot's outline, or nothing.
void distortOutline(TitleChar* ch);

// The distorted outline distortOutline built (null when there is none), and
// its release, which the span rendering calls once it has rendered.
struct FT_Outline_;
const FT_Outline_* distortedOutline();
void releaseDistortedOutline();

// ---- Glyph rasterisation (ftype.cpp) ----

int32_t openCharFace(const TitleDocument* doc, TitleChar* ch);
// A rendering's face, from the faces kept between renderings: while it lives,
// the character's handles hold the kept FreeType library and the face of the
// character's font, sized for it (each size made once), and the character has
// the face metrics openCharFace takes. Opening fails as openCharFace does (an
// event, no handles). No other rendering uses the kept faces meanwhile, from
// any thread; its end clears the handles and closes nothing.
class KeptCharFace {
 public:
  KeptCharFace(const TitleDocument* doc, TitleChar* ch);
  ~KeptCharFace();
  KeptCharFace(const KeptCharFace&) = delete;
  KeptCharFace& operator=(const KeptCharFace&) = delete;
  bool opened() const { return opened_; }

 private:
  std::unique_lock<std::mutex> lock_;
  TitleChar* ch_ = nullptr;
  bool opened_ = false;
};
// Closes every kept face; the next renderings open their fonts afresh.
void releaseKeptFaces();
void closeCharFace(TitleChar* ch);
void releaseCharFreeType(TitleChar* ch);
int32_t setCharSize(const TitleDocument* doc, TitleChar* ch);
int32_t rasteriseChar(const TitleDocument* doc, TitleChar* ch);
int32_t buildGlyphMaps(TitleChar* ch);
// FreeType's face handle, as its own header declares it.
typedef struct FT_FaceRec_* FT_Face;
uint32_t mapCharToGlyph(FT_Face face, uint32_t code);
// Loads the outline of the glyph into the face's slot and takes the face
// metrics the glyph changes; answers FreeType's error of the (last) load.
int32_t loadGlyphOutline(FT_Face face, uint32_t glyph, uint8_t italic, TitleChar* ch);
int32_t loadGlyphOutlineExt(FT_Face face, uint32_t glyph, uint8_t italic, uint32_t textFlags, TitleChar* ch);
// The Unicode to Japanese Macintosh table ("/vje/uni2ajis.tab" below the
// root): big-endian ranges {first, last} up to the first range of one code,
// then one big-endian value per code of all ranges in turn.
struct JapaneseCodeTable {
  struct Range {
    uint16_t first;
    uint16_t last;
    size_t valueIndex;  // of its first code
  };
  std::vector<Range> ranges;
  std::vector<uint16_t> values;
};
// false (and an empty table) when the bytes end before the table does or a
// range runs backwards.
bool readJapaneseCodeTable(const uint8_t* data, size_t size, JapaneseCodeTable& table);
// The value of the code's range, or the code itself when it lies in no range
// or its value is 0.
uint32_t translateJapaneseCode(const JapaneseCodeTable& table, uint32_t code);
int32_t applyOverlayToMaps(const TitleDocument* doc, TitleChar* ch);
int32_t applyMaskToMaps(const TitleDocument* doc, TitleChar* ch);
// Cuts a one-byte shape, centred on the maps, into their coverage: a shape
// value (inverted for masks) below 224 replaces the coverage under it.
void applyShapeToCoverage(GlyphMaps* maps, const OpImage* shape, bool inverted);
// A one-byte canvas filled with filler that holds an odd number of copies of
// the shape each way, spaced by spacing percent of its size, enough to cover
// width x height; null when it cannot be made.
OpImage* tileShape(const OpImage* shape, int32_t width, int32_t height, int32_t spacing, uint8_t filler);

// One span of the anti-aliased outline: FreeType's rows count upwards.
struct GlyphSpan {
  int32_t x;
  int32_t y;
  int32_t length;
  int32_t coverage;
};
// Renders the outline into the collected spans (FreeType's error, 0 when done)
// and hands the spans out.
int32_t renderOutlineSpans(void* library, const FT_Outline_* outline);
const GlyphSpan* collectedSpans(uint32_t* count);

// ---- Character image rendering (charimage.cpp) ----

int32_t renderCharImage(const TitleDocument* doc, TitleBox* box, TitleChar* ch);
int32_t renderShadowImage(const TitleDocument* doc, TitleBox* box, TitleChar* ch);
