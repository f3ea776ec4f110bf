// The depth of a glyph: the anti-aliased inside distance of every covered
// pixel, the bevel light it gives, the 3D side grown behind the glyph, and the
// distorted outline rendered in place of the glyph's own.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "editorutil.h"
#include "glyph.h"
#include "loadbudget.h"
#include "picture.h"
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

struct EdgeVector {
  double gx = 0.0;
  double gy = 0.0;
  double length = 0.0;
  int dx = 0;  // the candidate it was estimated from
  int dy = 0;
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

// An estimate is its candidate's offset d scaled by 1 - e / (|dx| + |dy|), so
// it lies at most 127 / 255 pixel nearer than the candidate's centre; this
// bound is a little larger.
constexpr double kNearerAtMost = 0.4981;

struct EdgeEstimate {
  double x, y;
};

// The edge estimate of the candidate at offset (dx, dy), whose coverage is a
// (0 beyond the maps). The light pass makes it again from the offset kept, so
// both go through here and agree to the last bit.
EdgeEstimate edgeEstimate(int dx, int dy, uint8_t a) {
  const double e = kEdgeShares.share[a];
  const double ax = std::abs(dx);
  const double ay = std::abs(dy);
  const double l1 = ax + ay;
  return {dx - sign(dx) * e * ax / l1, dy - sign(dy) * e * ay / l1};
}

// The nearest edge of every covered pixel. Rings k = 1, 2, ... around the
// pixel are searched until a complete ring lies beyond the best estimate so
// far; the four sides of a ring are visited j = -k .. k, each j on all four
// sides before the next, and an estimate replaces the best only when strictly
// nearer.
//
// The search gives that result without visiting every pixel of a ring: it
// starts at the first ring that holds a pixel not fully covered, jumps over
// runs of fully covered pixels with tables of the next such pixel along each
// row and column, walks each side outwards from its middle until no candidate
// can be as near as the best, and breaks ties within a ring by the order of
// the full visit.
class EdgeSearch {
 public:
  // What the tables of maps of this many pixels take.
  static uint64_t bytesFor(size_t pixels) { return uint64_t(pixels) * 6 * sizeof(int16_t); }

  explicit EdgeSearch(const GlyphMaps* maps) : maps_(maps), w_(maps->width), h_(maps->height) {
    const size_t n = size_t(w_) * size_t(h_);
    rowNext_.resize(n);
    rowPrev_.resize(n);
    colNext_.resize(n);
    colPrev_.resize(n);
    for (int y = 0; y < h_; ++y) {
      int16_t next = int16_t(w_);
      for (int x = w_ - 1; x >= 0; --x) {
        if (coverage(x, y) != 255) next = int16_t(x);
        rowNext_[size_t(y) * w_ + x] = next;
      }
      int16_t prev = -1;
      for (int x = 0; x < w_; ++x) {
        if (coverage(x, y) != 255) prev = int16_t(x);
        rowPrev_[size_t(y) * w_ + x] = prev;
      }
    }
    for (int x = 0; x < w_; ++x) {
      int16_t next = int16_t(h_);
      for (int y = h_ - 1; y >= 0; --y) {
        if (coverage(x, y) != 255) next = int16_t(y);
        colNext_[size_t(x) * h_ + y] = next;
      }
      int16_t prev = -1;
      for (int y = 0; y < h_; ++y) {
        if (coverage(x, y) != 255) prev = int16_t(y);
        colPrev_[size_t(x) * h_ + y] = prev;
      }
    }
    // How far along each line the nearest candidate lies from each pixel, laid
    // out so that one pixel's rings read them one after another.
    rowGap_.resize(n);
    colGap_.resize(n);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const size_t i = size_t(y) * w_ + x;
        rowGap_[size_t(x) * h_ + y] = int16_t(std::min(x - rowPrev_[i], rowNext_[i] - x));
        const size_t c = size_t(x) * h_ + y;
        colGap_[i] = int16_t(std::min(y - colPrev_[c], colNext_[c] - y));
      }
  }

  // firstRing: no pixel nearer than this ring (in chessboard distance) is a
  // candidate. A candidate at (seedX, seedY) (the nearest of the pixel before,
  // mostly as near) starts the search off, which only lets the walks stop
  // sooner: the nearest estimate is the one the full visit would find.
  EdgeVector nearest(int x, int y, int firstRing, int seedX, int seedY) {
    x_ = x;
    y_ = y;
    bestSquared_ = 1e12;
    bestLength_ = 1e6;
    reachSquared_ = 1e30;
    found_ = false;
    bestRing_ = -1;
    const int sx = seedX - x, sy = seedY - y;
    const int seedRing = std::max(std::abs(sx), std::abs(sy));
    if (seedRing >= firstRing && isCandidate(seedX, seedY)) consider(sx, sy, seedRing, visitOrder(sx, sy, seedRing));
    const int16_t* rowGaps = &rowGap_[size_t(x) * size_t(h_)];  // of row y at column x
    const int16_t* colGaps = &colGap_[size_t(y) * size_t(w_)];  // of column x at row y
    // Whether a side's line can hold a candidate as near as the best: else
    // each of its walks would stop at its first candidate (on a line beyond
    // the maps, every pixel is one).
    auto open = [&](const int16_t* gaps, int line, int lines, int k) {
      const int gap = line < 0 || line >= lines ? 0 : gaps[line];
      return gap <= k && double(gap) * gap + double(k) * k <= reachSquared_;
    };
    for (int k = firstRing;; ++k) {
      if (found_ && k >= bestLength_ + 0.5) break;
      if (open(rowGaps, y - k, h_, k)) walkSide(k, 0);
      if (open(rowGaps, y + k, h_, k)) walkSide(k, 1);
      if (open(colGaps, x + k, w_, k)) walkSide(k, 2);
      if (open(colGaps, x - k, w_, k)) walkSide(k, 3);
      if (found_ && bestSquared_ < double(k) * k) break;
    }
    return {bestX_, bestY_, bestLength_, bestDx_, bestDy_};
  }

 private:
  bool isCandidate(int x, int y) const {
    return x < 0 || y < 0 || x >= w_ || y >= h_ || coverage(x, y) != 255;
  }

  // The first place of offset (dx, dy) in its ring's full visit: a corner
  // lies on two sides.
  static int visitOrder(int dx, int dy, int k) {
    int order = INT_MAX;
    if (dy == -k) order = std::min(order, 4 * (dx + k) + 0);
    if (dy == k) order = std::min(order, 4 * (dx + k) + 1);
    if (dx == k) order = std::min(order, 4 * (dy + k) + 2);
    if (dx == -k) order = std::min(order, 4 * (dy + k) + 3);
    return order;
  }

  uint8_t coverage(int x, int y) const { return maps_->coverageMap[size_t(y) * size_t(w_) + size_t(x)]; }

  // The nearest candidate from position p of a line towards dir (+1 or -1);
  // beyond the maps every pixel is one. line: a row (horizontal) or column.
  int nextCandidate(bool horizontal, int line, int p, int dir) const {
    const int length = horizontal ? w_ : h_;
    const int lines = horizontal ? h_ : w_;
    if (line < 0 || line >= lines || p < 0 || p >= length) return p;
    const size_t i = size_t(line) * size_t(length) + size_t(p);
    if (horizontal) return dir > 0 ? rowNext_[i] : rowPrev_[i];
    return dir > 0 ? colNext_[i] : colPrev_[i];
  }

  // Side 0: (j, -k), 1: (j, k), 2: (k, j), 3: (-k, j).
  void walkSide(int k, int side) {
    const bool horizontal = side < 2;
    const int line = horizontal ? (side == 0 ? y_ - k : y_ + k) : (side == 2 ? x_ + k : x_ - k);
    const int centre = horizontal ? x_ : y_;
    for (int dir : {1, -1}) {
      for (int j = dir > 0 ? 0 : -1; j >= -k && j <= k; j += dir) {
        j = nextCandidate(horizontal, line, centre + j, dir) - centre;
        if (j < -k || j > k) break;
        // No candidate this far can be as near as the best.
        if (double(j) * j + double(k) * k > reachSquared_) break;
        const int dx = horizontal ? j : (side == 2 ? k : -k);
        const int dy = horizontal ? (side == 0 ? -k : k) : j;
        consider(dx, dy, k, 4 * (j + k) + side);
      }
    }
  }

  void consider(int dx, int dy, int ring, int order) {
    const bool inside = x_ + dx >= 0 && y_ + dy >= 0 && x_ + dx < w_ && y_ + dy < h_;
    const EdgeEstimate edge = edgeEstimate(dx, dy, inside ? coverage(x_ + dx, y_ + dy) : 0);
    const double ex = edge.x;
    const double ey = edge.y;
    const double squared = ex * ex + ey * ey;
    // As near: the earlier ring, then the earlier place in the ring, as the
    // full visit in ring order keeps.
    const bool nearer =
        squared < bestSquared_ ||
        (squared == bestSquared_ && (ring < bestRing_ || (ring == bestRing_ && order < bestOrder_)));
    if (!nearer) return;
    bestSquared_ = squared;
    bestLength_ = std::sqrt(squared);
    reachSquared_ = (bestLength_ + kNearerAtMost) * (bestLength_ + kNearerAtMost);
    bestDx_ = dx;
    bestDy_ = dy;
    bestX_ = ex;
    bestY_ = ey;
    bestRing_ = ring;
    bestOrder_ = order;
    found_ = true;
  }

  const GlyphMaps* maps_;
  int w_, h_;
  std::vector<int16_t> rowNext_, rowPrev_, colNext_, colPrev_;
  std::vector<int16_t> rowGap_;  // by column, then row
  std::vector<int16_t> colGap_;  // by row, then column
  int x_ = 0, y_ = 0;
  double bestSquared_ = 0, bestLength_ = 0, bestX_ = 0, bestY_ = 0, reachSquared_ = 0;
  int bestRing_ = -1, bestOrder_ = 0, bestDx_ = 0, bestDy_ = 0;
  bool found_ = false;
};

// The chessboard distance of every pixel to the nearest other pixel that is
// not fully covered (the empty surroundings of the maps included): two
// passes over the rows, at least 1. It never exceeds half a side of the
// maps, 16,384.
std::vector<int16_t> firstRings(const GlyphMaps* maps) {
  const int w = maps->width, h = maps->height;
  std::vector<int16_t> d(size_t(w) * size_t(h));
  auto get = [&](int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : int(d[size_t(y) * w + x]); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int16_t& v = d[size_t(y) * w + x];
      if (maps->coverageMap[size_t(y) * w + x] != 255) {
        v = 0;
        continue;
      }
      v = int16_t(1 + std::min({get(x - 1, y), get(x - 1, y - 1), get(x, y - 1), get(x + 1, y - 1)}));
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      int16_t& v = d[size_t(y) * w + x];
      if (v == 0) continue;
      v = int16_t(std::min<int>(v, 1 + std::min({get(x + 1, y), get(x + 1, y + 1), get(x, y + 1), get(x - 1, y + 1)})));
    }
  for (int16_t& v : d) v = std::max<int16_t>(v, 1);
  return d;
}

}  // namespace

GlyphMaps* allocBoundedGlyphMaps(int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width > INT16_MAX || height > INT16_MAX) return nullptr;
  if (width * height > MAX_GLYPH_MAP_PIXELS) return nullptr;
  return allocGlyphMaps(int(width), int(height));
}

namespace {

// exactBelow: distances below it (1/256 pixel) are exact; a pixel whose
// nearest candidate ring already lies that deep keeps a lower bound of its
// distance and an edge vector of its own length, which the light without a
// bevel (no slope) does not tell apart. Negative: exact everywhere.
// The offset of a pixel's nearest candidate, from which the light pass makes
// its edge vector again; (0, 0) for a pixel left at its lower bound, whose
// vector is (1, 0). Two words instead of two doubles a pixel.
struct EdgeOffset {
  int16_t dx, dy;
};

// The light of flat pixels (no bevel slope there), kept by what it follows
// from. Without a slope the surface faces straight up wherever the pixel
// lies: its light depends on its edge vector alone, and so on the nearest
// candidate's offset and coverage that give it. A glyph's flat pixels share
// few of them.
class FlatLights {
 public:
  struct Entry {
    int16_t dx = 0, dy = 0;
    uint8_t a = 0;
    int16_t light = -1;  // none kept yet
    bool matches(int16_t x, int16_t y, uint8_t coverage) const {
      return light >= 0 && dx == x && dy == y && a == coverage;
    }
  };
  Entry& at(int16_t dx, int16_t dy, uint8_t a) {
    const uint32_t key = uint32_t(uint16_t(dx)) * 0x9E3779B1u ^ uint32_t(uint16_t(dy)) * 0x85EBCA77u ^ a * 0xC2B2AE3Du;
    return entries_[(key >> 22) & (kEntries - 1)];
  }

 private:
  static constexpr size_t kEntries = 1024;
  std::array<Entry, kEntries> entries_{};
};

int32_t distanceAndLight(TitleChar* ch, GlyphMaps* maps, int32_t exactBelow) {
  const int w = maps->width;
  const int h = maps->height;
  const size_t pixels = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
  std::memset(maps->distanceMap, 0, pixels * sizeof(uint16_t));
  // A load's budget holds this working storage too; what it cannot hold
  // fails as an allocation would.
  LoadBytesHeld work;
  if (!work.take(uint64_t(pixels) * (sizeof(EdgeOffset) + sizeof(int16_t)))) throw std::bad_alloc();
  std::vector<EdgeOffset> edges(pixels, EdgeOffset{0, 0});

  const std::vector<int16_t> rings = firstRings(maps);
  // Its tables are made once a pixel lies shallow enough to be searched.
  std::optional<EdgeSearch> search;
  double deepest = 0.0;
  for (int y = 0; y < h; ++y) {
    // The nearest candidate of the pixel searched last (the empty pixel left
    // of the row to begin with); the pixel itself (ring 0) never counts.
    int seedX = -1, seedY = y;
    // The search's time grows with the rings it walks, as deep as the
    // distance it finds; a load's budget pays for them row by row.
    uint64_t ringsWalked = 0;
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (maps->coverageMap[i] == 0) continue;
      // Every candidate of ring k lies at least k pixels away, and its edge
      // estimate at most kNearerAtMost nearer than that.
      const double nearestPossible = rings[i] - kNearerAtMost;
      if (exactBelow >= 0 && nearestPossible * 256.0 >= exactBelow) {
        maps->distanceMap[i] = static_cast<uint16_t>(std::min<int32_t>(roundToInt(nearestPossible * 256.0), kDeepestInsideValue));
        continue;
      }
      if (!search) {
        if (!work.take(EdgeSearch::bytesFor(pixels))) throw std::bad_alloc();
        search.emplace(maps);
      }
      const EdgeVector edge = search->nearest(x, y, rings[i], seedX, seedY);
      seedX = x + edge.dx;
      seedY = y + edge.dy;
      const int32_t value = roundToInt(edge.length * 256.0);
      maps->distanceMap[i] = static_cast<uint16_t>(std::min<int32_t>(value, kDeepestInsideValue));
      // A candidate lies within the ring that holds the nearest pixel beyond
      // the maps, so its offset fits a word.
      edges[i] = EdgeOffset{int16_t(edge.dx), int16_t(edge.dy)};
      deepest = std::max(deepest, edge.length);
      ringsWalked += uint64_t(std::max(1.0, std::ceil(edge.length + 0.5) - rings[i] + 1));
    }
    if (ringsWalked != 0 && !takeLoadPixels(ringsWalked)) throw std::bad_alloc();
  }
  maps->deepestDistance = deepest;

  const double bevelTop = double(ch->bevelWidth) * deepest / 100.0 * 256.0;
  const double bevelSin = std::sin(kBevelAngle);
  const double bevelCos = std::cos(kBevelAngle);
  FlatLights flatLights;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      if (maps->coverageMap[i] == 0) continue;
      const uint16_t d = maps->distanceMap[i];
      const bool flat = bevelTop <= d;
      const EdgeOffset o = edges[i];
      uint8_t a = 0;
      EdgeEstimate edge{1.0, 0.0};
      if (o.dx != 0 || o.dy != 0) {
        const int cx = x + o.dx, cy = y + o.dy;
        const bool inside = cx >= 0 && cy >= 0 && cx < w && cy < h;
        a = inside ? maps->coverageMap[size_t(cy) * size_t(w) + size_t(cx)] : 0;
        edge = edgeEstimate(o.dx, o.dy, a);
      }
      // The shares add to the light already there, so only a pixel without
      // any takes a kept light.
      if (!flat || maps->lightMap[i] != 0) {
        shadeLightPixel(ch, x, y, d, edge.x, edge.y, flat ? 0.0 : bevelSin, flat ? 1.0 : bevelCos);
        continue;
      }
      FlatLights::Entry& known = flatLights.at(o.dx, o.dy, a);
      if (!known.matches(o.dx, o.dy, a)) {
        shadeLightPixel(ch, x, y, d, edge.x, edge.y, 0.0, 1.0);
        known = {o.dx, o.dy, a, maps->lightMap[i]};
      }
      maps->lightMap[i] = known.light;
    }
  }
  return 1;
}

}  // namespace

// The working storage grows with the maps; without it the maps keep no
// distances (all 0) and no light.
int32_t computeDistanceAndLight(TitleChar* ch) { return computeDistanceAndLightWithin(ch, -1); }

int32_t computeDistanceAndLightWithin(TitleChar* ch, int32_t exactBelow) {
  GlyphMaps* maps = ch ? ch->glyphMaps : nullptr;
  if (!maps || !maps->coverageMap || !maps->distanceMap || !maps->lightMap) return 0;
  try {
    return distanceAndLight(ch, maps, exactBelow);
  } catch (const std::bad_alloc&) {
    std::memset(maps->distanceMap, 0, size_t(maps->width) * size_t(maps->height) * sizeof(uint16_t));
    maps->deepestDistance = 0.0;
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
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
  // Each glyph pixel near the edge casts a side line as long as the extent:
  // a load's budget pays for their time before they are drawn, a step of a
  // line (walked in integers) as about a quarter of a pass over a pixel.
  uint64_t casters = 0;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
    casters += old->coverageMap[i] != 0 && old->distanceMap[i] < kSideCasterLimit;
  if (!takeLoadPixels(casters * uint64_t(e + 1) / 4)) return 0;
  GlyphMaps* grown = allocBoundedGlyphMaps(int64_t(w) + e, int64_t(h) + e);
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
  // The glyph's own maps were made by the same rendering, under the same
  // load budget as the grown ones that replace them.
  giveLoadBytes(glyphMapsBytes(w, h));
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

int32_t exactDistanceDepth(const TitleDocument* doc, const TitleChar* ch) {
  if (!doc || !ch || ch->bevelWidth != 0) return -1;
  double depth = borderBand(doc, ch);
  if (effectOn(ch, EFFECT_3D) && ch->depth3D != 0) depth = std::max(depth, double(kSideCasterLimit));
  return depth > kDeepestInsideValue ? -1 : int32_t(std::ceil(depth));
}
