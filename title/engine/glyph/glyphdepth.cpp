// The depth of a glyph: the anti-aliased inside distance of every covered
// pixel, the bevel light it gives, the 3D side grown behind the glyph, and the
// distorted outline rendered in place of the glyph's own.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "../classic/editorutil.h"
#include "glyph.h"
#include "logger.h"

namespace {

constexpr const char* kSource = "src\\ftype";

// Distance values of 0x8000 and above mark 3D-side pixels (bits 8 to 14 carry
// the step along the side), so an inside distance stays below that.
constexpr uint16_t kSideDistance = 0x8000;
constexpr uint16_t kDeepestInsideValue = 0x7FFF;
// Only glyph pixels within 4 pixels of the edge cast side lines.
constexpr uint16_t kSideCasterLimit = 0x400;

// A 45-degree bevel slope, as the shading has always taken it.
constexpr double kBevelAngle = 0.785398175;
constexpr double kPi = 3.1415927;

// FreeType caps the points of one outline at this many.
constexpr long kMaxOutlinePoints = 0xFFFF;

FT_Outline globalDistorted = {};
FT_Library globalDistortedLibrary = nullptr;
bool globalDistortedLive = false;

bool effectOn(const TitleChar* ch, uint32_t effect) {
  if (!generation3Full()) return true;
  return ch->extension && (ch->extension->effectFlags & effect);
}

double sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

uint8_t coverageAt(const GlyphMaps* maps, int x, int y) {
  if (x < 0 || y < 0 || x >= maps->width || y >= maps->height) return 0;
  return maps->coverageMap[size_t(y) * size_t(maps->width) + size_t(x)];
}

struct EdgeVector {
  double gx = 0.0;
  double gy = 0.0;
  double length = 0.0;
};

// How far inside a partly covered pixel the edge lies, by its coverage: the
// edge is (127 - a) / 255 pixel from the pixel's centre towards the pixel
// being measured.
struct EdgeShares {
  double share[256];
  EdgeShares() {
    for (int a = 0; a < 256; ++a) share[a] = (127.0 - a) / 255.0;
  }
};
const EdgeShares kEdgeShares;

// The nearest edge of pixel (x, y): rings of growing size are searched until a
// complete ring lies beyond the best estimate so far.
//
// Lengths are compared squared. An estimate lies less than half a pixel
// nearer than its candidate's centre, so candidates at least best + 0.5 away
// cannot win and are skipped, and so is a ring that starts beyond best + 0.5:
// the result is that of visiting every candidate of every ring.
//
// firstRing is a ring no nearer than the nearest pixel that is not fully
// covered: every ring before it holds fully covered pixels only, no candidates.
EdgeVector nearestEdge(const GlyphMaps* maps, int x, int y, int firstRing) {
  double bestSquared = 1e12;
  double skipSquared = 1e300;
  double bestX = 0.0, bestY = 0.0;
  bool found = false;
  auto consider = [&](int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    const double centreSquared = double(dx) * dx + double(dy) * dy;
    if (centreSquared >= skipSquared) return;
    const uint8_t a = coverageAt(maps, x + dx, y + dy);
    if (a == 255) return;
    const double e = kEdgeShares.share[a];
    const double ax = std::abs(dx);
    const double ay = std::abs(dy);
    const double l1 = ax + ay;
    const double ex = dx - sign(dx) * e * ax / l1;
    const double ey = dy - sign(dy) * e * ay / l1;
    const double squared = ex * ex + ey * ey;
    if (squared < bestSquared) {
      bestSquared = squared;
      bestX = ex;
      bestY = ey;
      found = true;
      const double reach = std::sqrt(squared) + 0.5;
      skipSquared = reach * reach;
    }
  };
  // Beyond the maps every pixel is empty, so the search ends once a ring
  // reaches past them.
  for (int k = firstRing;; ++k) {
    if (found && double(k) * k >= skipSquared) break;
    for (int j = -k; j <= k; ++j) {
      consider(j, -k);
      consider(j, k);
      consider(k, j);
      consider(-k, j);
    }
    if (found && bestSquared < double(k) * k) break;
  }
  EdgeVector best;
  best.gx = bestX;
  best.gy = bestY;
  best.length = std::sqrt(bestSquared);
  return best;
}

// The chessboard distance of every pixel to the nearest other pixel that is
// not fully covered (the empty surroundings of the maps included): two
// passes over the rows, at least 1.
std::vector<int32_t> firstRings(const GlyphMaps* maps) {
  const int w = maps->width, h = maps->height;
  std::vector<int32_t> d(size_t(w) * size_t(h));
  auto get = [&](int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : d[size_t(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int32_t& v = d[size_t(y) * w + x];
      if (maps->coverageMap[size_t(y) * w + x] != 255) {
        v = 0;
        continue;
      }
      v = 1 + std::min({get(x - 1, y), get(x - 1, y - 1), get(x, y - 1), get(x + 1, y - 1)});
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      int32_t& v = d[size_t(y) * w + x];
      if (v == 0) continue;
      v = std::min(v, 1 + std::min({get(x + 1, y), get(x + 1, y + 1), get(x, y + 1), get(x - 1, y + 1)}));
    }
  for (int32_t& v : d) v = std::max(v, 1);
  return d;
}

}  // namespace

int32_t computeDistanceAndLight(TitleChar* ch) {
  GlyphMaps* maps = ch ? ch->glyphMaps : nullptr;
  if (!maps || !maps->coverageMap || !maps->distanceMap || !maps->lightMap) return 0;
  const int w = maps->width;
  const int h = maps->height;
  const size_t pixels = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
  std::memset(maps->distanceMap, 0, pixels * sizeof(uint16_t));
  std::vector<double> edgeX(pixels, 0.0);
  std::vector<double> edgeY(pixels, 0.0);

  const std::vector<int32_t> rings = firstRings(maps);
  double deepest = 0.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (maps->coverageMap[i] == 0) continue;
      const EdgeVector edge = nearestEdge(maps, x, y, rings[i]);
      const int32_t value = roundToInt(edge.length * 256.0);
      maps->distanceMap[i] = static_cast<uint16_t>(std::min<int32_t>(value, kDeepestInsideValue));
      edgeX[i] = edge.gx;
      edgeY[i] = edge.gy;
      deepest = std::max(deepest, edge.length);
    }
  }
  maps->deepestDistance = deepest;

  const double bevelTop = double(ch->bevelWidth) * deepest / 100.0 * 256.0;
  const double bevelSin = std::sin(kBevelAngle);
  const double bevelCos = std::cos(kBevelAngle);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (maps->coverageMap[i] == 0) continue;
      const uint16_t d = maps->distanceMap[i];
      const bool flat = bevelTop <= d;
      shadeLightPixel(ch, x, y, d, edgeX[i], edgeY[i], flat ? 0.0 : bevelSin, flat ? 1.0 : bevelCos);
    }
  }
  return 1;
}

void shadeLightPixel(TitleChar* ch, int32_t x, int32_t y, int32_t distance, double gx, double gy, double s,
                     double c) {
  GlyphMaps* maps = ch ? ch->glyphMaps : nullptr;
  if (!maps || !maps->lightMap || x < 0 || y < 0 || x >= maps->width || y >= maps->height) return;
  int16_t& light = maps->lightMap[size_t(y) * size_t(maps->width) + size_t(x)];
  const double d = distance;
  const double nx = d * s * (c * gy - gx);
  const double ny = -d * s * (gy + c * gx);
  const double nz = c * (gx * gx + gy * gy);
  const double normLength = std::sqrt(nx * nx + ny * ny + nz * nz);
  for (const BevelLight& lamp : ch->bevelLights) {
    if (lamp.intensity == 0) continue;
    const double cosine = (lamp.x * nx + lamp.y * ny + lamp.z * nz) / (normLength * lamp.length);
    // A light of no length (a record edited by hand) or a pixel without an
    // edge vector gives no direction to shade by.
    if (!std::isfinite(cosine)) continue;
    const double v = lamp.intensity * std::acos(std::clamp(cosine, -1.0, 1.0)) / kPi;
    light = static_cast<int16_t>(std::min(255, light + roundToInt(v)));
  }
}

namespace {

struct ExtrusionPlan {
  int glyphX;       // the glyph's place in the grown maps
  int glyphY;
  bool bottomUp;    // rows bottom to top and columns right to left
  int fromX, fromY; // side line ends relative to the glyph pixel
  int toX, toY;
  bool sideLines;
};

ExtrusionPlan planExtrusion(int32_t direction, int e) {
  switch (direction) {
    case 0: return {0, e, false, 0, e, e, 0, true};
    case 1: return {0, 0, true, 0, 0, e, e, true};
    case 2: return {e, 0, true, e, 0, 0, e, true};
    case 3: return {e, e, false, e, e, 0, 0, true};
    default: return {0, 0, false, 0, 0, 0, 0, false};
  }
}

}  // namespace

int32_t extrudeGlyphMaps(const TitleDocument* doc, TitleChar* ch) {
  if (!doc || !ch) return 1;
  GlyphMaps* old = ch->glyphMaps;
  if (!effectOn(ch, EFFECT_3D) || ch->depth3D == 0 || !old || !old->coverageMap) return 1;
  const int e = sideExtentX(doc, ch);
  const int w = old->width;
  const int h = old->height;
  GlyphMaps* grown = allocGlyphMaps(w + e, h + e);
  if (!grown) return 0;
  const int gw = grown->width;
  const int gh = grown->height;
  const ExtrusionPlan plan = planExtrusion(ch->direction3D, e);

  if (plan.sideLines) {
    for (int row = 0; row < h; ++row) {
      const int y = plan.bottomUp ? h - 1 - row : row;
      for (int col = 0; col < w; ++col) {
        const int x = plan.bottomUp ? w - 1 - col : col;
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const uint8_t c = old->coverageMap[i];
        if (c == 0 || old->distanceMap[i] >= kSideCasterLimit) continue;
        drawExtrusionLine(grown, c, gw, gh, x + plan.fromX, y + plan.fromY, x + plan.toX, y + plan.toY);
      }
    }
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(grown->lightMap + size_t(y + plan.glyphY) * size_t(gw) + size_t(plan.glyphX),
                old->lightMap + size_t(y) * size_t(w), size_t(w) * sizeof(int16_t));

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const uint8_t c = old->coverageMap[i];
      if (c == 0) continue;
      const size_t g = size_t(y + plan.glyphY) * size_t(gw) + size_t(x + plan.glyphX);
      if (c == 255) {
        grown->regionMap[g] = 0;
      } else if (grown->distanceMap[g] >= kSideDistance && grown->coverageMap[g] == 255) {
        // An edge pixel over the side keeps the side's step for the blend.
        grown->regionMap[g] = 255;
        grown->distanceMap[g] = static_cast<uint16_t>(grown->distanceMap[g] | 0xFF);
        grown->coverageMap[g] = c;
        continue;
      } else {
        grown->regionMap[g] = 1;
      }
      grown->coverageMap[g] = c;
      grown->distanceMap[g] = old->distanceMap[i];
    }
  }
  freeGlyphMaps(old);
  ch->glyphMaps = grown;
  return 1;
}

const FT_Outline_* distortedOutline() { return globalDistortedLive ? &globalDistorted : nullptr; }

void releaseDistortedOutline() {
  if (!globalDistortedLive) return;
  FT_Outline_Done(globalDistortedLibrary, &globalDistorted);
  globalDistorted = {};
  globalDistortedLibrary = nullptr;
  globalDistortedLive = false;
}

namespace {

// The rasteriser takes coordinates within 32,767 pixels of the origin; a
// stored amount far beyond any slider's would push points past that.
constexpr FT_Pos kOutlineLimit = FT_Pos(0x7FFF) * 64;

// Moves one coordinate away from (outward) or towards (inward) the middle of
// the glyph's extent.
FT_Pos displaced(FT_Pos v, FT_Pos greatest, FT_Pos delta, bool outward) {
  const bool lowHalf = v < greatest / 2;
  const FT_Pos moved = (outward == lowHalf) ? v - delta : v + delta;
  return std::clamp(moved, -kOutlineLimit, kOutlineLimit);
}

bool movesOutward(int32_t style, size_t index, bool* moves) {
  *moves = true;
  switch (style) {
    case 0: return false;
    case 1: return true;
    case 2: return index % 2 == 1;
    case 3: return index % 2 == 0;
    default: *moves = false; return false;
  }
}

}  // namespace

void distortOutline(TitleChar* ch) {
  releaseDistortedOutline();
  if (!ch || !ch->ftFace || !ch->ftLibrary) return;
  if (!effectOn(ch, EFFECT_DISTORTION) || ch->distortionAmount == 0) return;
  auto* library = static_cast<FT_Library>(ch->ftLibrary);
  const FT_Outline& source = static_cast<FT_Face>(ch->ftFace)->glyph->outline;
  if (source.n_contours <= 0 || source.n_points <= 0) return;

  // Points a segment is cut into; a stored subdivision below -1 would leave
  // no room for the copied points themselves.
  const long n = std::max<long>(1, long(ch->distortionSubdivision) + 2);
  const long capacity = n * long(source.n_points);
  if (n > kMaxOutlinePoints || capacity > kMaxOutlinePoints) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  FT_Outline work = {};
  if (FT_Outline_New(library, FT_UInt(capacity), source.n_contours, &work) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }

  long count = 0;
  FT_Pos greatestX = 0;
  FT_Pos greatestY = 0;
  auto append = [&](FT_Vector v, char tag) {
    work.points[count] = v;
    work.tags[count] = tag;
    ++count;
    greatestX = std::max(greatestX, v.x);
    greatestY = std::max(greatestY, v.y);
  };
  int first = 0;
  for (int c = 0; c < source.n_contours; ++c) {
    const int last = source.contours[c];
    if (last < first || last >= source.n_points) break;
    for (int i = first; i <= last; ++i) {
      const int next = i == last ? first : i + 1;
      const FT_Vector p = source.points[i];
      const FT_Vector q = source.points[next];
      append(p, source.tags[i]);
      const bool conicEnd = source.tags[i] == 0 || source.tags[next] == 0;
      const long inserted = conicEnd ? n - 2 : n - 1;
      for (long m = 1; m <= inserted; ++m)
        append({p.x + (q.x - p.x) * m / n, p.y + (q.y - p.y) * m / n}, 0);
    }
    work.contours[c] = static_cast<std::remove_reference_t<decltype(work.contours[c])>>(count - 1);
    first = last + 1;
  }

  FT_Outline distorted = {};
  if (FT_Outline_New(library, FT_UInt(count), source.n_contours, &distorted) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    FT_Outline_Done(library, &work);
    return;
  }
  std::memcpy(distorted.points, work.points, size_t(count) * sizeof(FT_Vector));
  std::memcpy(distorted.tags, work.tags, size_t(count));
  std::memcpy(distorted.contours, work.contours, size_t(source.n_contours) * sizeof(work.contours[0]));
  distorted.flags |= source.flags & ~FT_OUTLINE_OWNER;
  FT_Outline_Done(library, &work);

  const FT_Pos dx = FT_Pos(ch->distortionAmount) * greatestX / 100;
  const FT_Pos dy = FT_Pos(ch->distortionAmount) * greatestY / 100;
  for (long i = 0; i < count; ++i) {
    if (distorted.tags[i] != 0 && ch->distortionScope != 1) continue;
    bool moves = false;
    const bool outward = movesOutward(ch->distortionStyle, size_t(i), &moves);
    if (!moves) continue;
    distorted.points[i].x = displaced(distorted.points[i].x, greatestX, dx, outward);
    distorted.points[i].y = displaced(distorted.points[i].y, greatestY, dy, outward);
  }
  globalDistorted = distorted;
  globalDistortedLibrary = library;
  globalDistortedLive = true;
}
