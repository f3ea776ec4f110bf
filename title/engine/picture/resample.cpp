#include "resample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "resamplekernels.h"

namespace {

using resample_detail::EnlargePlan;
using resample_detail::Kernels;
using resample_detail::ReducedAxis;
using resample_detail::ReducePlan;
using resample_detail::RowStep;

// A source boundary closer than this before a destination boundary does not
// split the destination pixel's last segment; it follows as a segment of
// (almost) zero length instead.
constexpr double kBoundaryTolerance = 0.0001;

// The truncation slack is far above the rounding noise of the double sums
// (about 1e-12 of a level) and far below a visible fraction of a level.
using resample_detail::kTruncationSlack;

// The piece of an axis between two consecutive boundaries.
struct Segment {
  double length;
  double fraction;      // where the piece ends within its source pixel; 1.0 at a source boundary
  int32_t source;       // source column (row) the piece lies in
  int32_t sourceNext;   // the one after it, the last one repeated at the edge
  int32_t target;       // destination pixel (row) it adds to
  bool endsAtTarget;    // it ends at a destination boundary
  int64_t units;        // the exact length it stands for, in 1/q of a source pixel (see ReducedAxis)
};

// The double loop decides where each piece ends; the piece's units are the
// exact distance between the boundaries it runs between, a source boundary
// c being c q units and a destination boundary d being d p units.
std::vector<Segment> axisSegments(int32_t sourceSize, int32_t targetSize, double ratio) {
  std::vector<Segment> segments;
  segments.reserve(static_cast<size_t>(sourceSize) + static_cast<size_t>(targetSize));
  const int64_t g = std::gcd(sourceSize, targetSize);
  const int64_t p = sourceSize / g, q = targetSize / g;
  int32_t c = 0;
  int32_t d = 0;
  double at = 0.0;
  int64_t atUnits = 0;
  while (d < targetSize) {
    const double nextSource = static_cast<double>(c) + 1.0;
    const double nextTarget = static_cast<double>(d + 1) * ratio;
    Segment s{};
    s.source = std::min(c, sourceSize - 1);
    s.sourceNext = std::min(s.source + 1, sourceSize - 1);
    s.target = d;
    if (nextSource + kBoundaryTolerance < nextTarget) {
      s.length = nextSource - at;
      s.fraction = 1.0;
      s.endsAtTarget = false;
      s.units = (c + 1) * q - atUnits;
      ++c;
      at = nextSource;
    } else {
      s.length = nextTarget - at;
      s.fraction = nextTarget - static_cast<double>(c);
      s.endsAtTarget = true;
      s.units = (d + 1) * p - atUnits;
      ++d;
      at = nextTarget;
    }
    atUnits += s.units;
    segments.push_back(s);
  }
  return segments;
}

bool describesPixels(const PixelBufferDesc* d) {
  return d && d->data && d->width > 0 && d->height > 0 && d->bytesPerPixel > 0 &&
         int64_t{d->pitch} >= int64_t{d->width} * d->bytesPerPixel;
}

// The x segments grouped by destination pixel. On a reduced axis the
// segments that are whole source pixels are kept as one run of columns,
// summed from a row's prefix sums, and the two partly covered columns at the
// pixel's ends get a slot each; segments of no length are left out. Every
// other segment (all of them on an enlarged axis) is weighed one by one.
struct XPixel {
  int32_t runBegin = 0, runEnd = 0;  // whole source columns, [begin, end)
  int32_t columnA = 0, columnB = 0;  // the partly covered ends
  double weightA = 0.0, weightB = 0.0;
  int32_t partBegin = 0, partEnd = 0;  // further segments in XPlan::parts
};

struct XPlan {
  std::vector<XPixel> pixels;
  std::vector<Segment> parts;
};

XPlan planX(const std::vector<Segment>& xs, int32_t dw, bool reduced) {
  XPlan plan;
  plan.pixels.resize(static_cast<size_t>(dw));
  plan.parts.reserve(xs.size());
  std::vector<std::vector<Segment>> extra(static_cast<size_t>(dw));
  for (const Segment& s : xs) {
    XPixel& p = plan.pixels[static_cast<size_t>(s.target)];
    if (!reduced) {
      extra[static_cast<size_t>(s.target)].push_back(s);
    } else if (s.length == 0.0) {
      continue;
    } else if (s.length == 1.0 && (p.runBegin == p.runEnd || p.runEnd == s.source)) {
      if (p.runBegin == p.runEnd) p.runBegin = s.source;
      p.runEnd = s.source + 1;
    } else if (p.weightA == 0.0 && s.length > 0.0) {
      p.columnA = s.source;
      p.weightA = s.length;
    } else if (p.weightB == 0.0 && s.length > 0.0) {
      p.columnB = s.source;
      p.weightB = s.length;
    } else {
      extra[static_cast<size_t>(s.target)].push_back(s);
    }
  }
  for (size_t d = 0; d < plan.pixels.size(); ++d) {
    plan.pixels[d].partBegin = static_cast<int32_t>(plan.parts.size());
    plan.parts.insert(plan.parts.end(), extra[d].begin(), extra[d].end());
    plan.pixels[d].partEnd = static_cast<int32_t>(plan.parts.size());
  }
  return plan;
}

// One source row resampled along x: for each destination pixel and channel
// the sum of its samples, each weighed by its segment's length.
class RowPass {
 public:
  RowPass(const PixelBufferDesc& source, const std::vector<Segment>& xs, int32_t dw, int n, bool reduced)
      : source_(source), plan_(planX(xs, dw, reduced)), n_(n), reduced_(reduced) {
    if (reduced) prefix_.resize(static_cast<size_t>(source.width) + 1);
  }

  void run(int32_t row, double* out) {
    const uint8_t* p = source_.data + static_cast<size_t>(row) * static_cast<size_t>(source_.pitch);
    const size_t step = static_cast<size_t>(source_.bytesPerPixel);
    for (int k = 0; k < n_; ++k) {
      const uint8_t* v = p + k;
      if (reduced_) {
        // Sums of whole pixels are exact in integers.
        uint32_t sum = 0;
        prefix_[0] = 0;
        for (int32_t c = 0; c < source_.width; ++c) prefix_[static_cast<size_t>(c) + 1] = sum += v[c * step];
      }
      double* o = out + k;
      for (const XPixel& x : plan_.pixels) {
        double h = 0.0;
        if (reduced_) {
          h = static_cast<double>(prefix_[static_cast<size_t>(x.runEnd)] - prefix_[static_cast<size_t>(x.runBegin)]) +
              (static_cast<double>(v[x.columnA * step]) * x.weightA +
               static_cast<double>(v[x.columnB * step]) * x.weightB);
        }
        for (int32_t i = x.partBegin; i < x.partEnd; ++i) {
          const Segment& s = plan_.parts[static_cast<size_t>(i)];
          float sample = v[s.source * step];
          if (!reduced_) {
            // Interpolation between a column and the next in single precision,
            // taken as a step from the first so that two equal columns give
            // their value exactly: the float error of the weighted pair would
            // put a flat level a hair below itself, past the truncation slack.
            const float fx = static_cast<float>(s.fraction);
            sample += (static_cast<float>(v[s.sourceNext * step]) - sample) * fx;
          }
          h += static_cast<double>(sample) * s.length;
        }
        *o = h;
        o += n_;
      }
    }
  }

 private:
  const PixelBufferDesc& source_;
  XPlan plan_;
  int n_;
  bool reduced_;
  std::vector<uint32_t> prefix_;
};

// Writes one destination row: each accumulator times the norm, truncated.
void writeRow(const std::vector<double>& acc, double norm, uint8_t* out) {
  for (size_t i = 0; i < acc.size(); ++i) {
    // The byte is the mean truncated. A mean that is a whole level comes out
    // of the sums a hair below it as often as above, and truncating that would
    // darken a flat picture by one level: the hair is given back first.
    // Boundaries within the tolerance can overshoot a pixel a little, so the
    // byte is kept inside its range instead of wrapping.
    const double v = std::clamp(acc[i] * norm + kTruncationSlack, 0.0, 255.0);
    out[i] = static_cast<uint8_t>(v);
  }
}

// The x segments of a reduced axis as a window of per-column weights for
// each destination pixel: every window is as wide as the widest, so the sum
// along a row runs without branches.
struct WeightWindows {
  int32_t width = 0;             // columns per window
  std::vector<int32_t> start;    // first column of each pixel's window
  std::vector<double> weights;   // width weights a pixel
};

WeightWindows weightWindows(const std::vector<Segment>& xs, int32_t sourceSize, int32_t targetSize) {
  WeightWindows w;
  std::vector<int32_t> first(static_cast<size_t>(targetSize), INT32_MAX), last(static_cast<size_t>(targetSize), 0);
  for (const Segment& s : xs) {
    first[static_cast<size_t>(s.target)] = std::min(first[static_cast<size_t>(s.target)], s.source);
    last[static_cast<size_t>(s.target)] = std::max(last[static_cast<size_t>(s.target)], s.source);
  }
  for (int32_t d = 0; d < targetSize; ++d) w.width = std::max(w.width, last[d] - first[d] + 1);
  w.start.resize(static_cast<size_t>(targetSize));
  w.weights.assign(static_cast<size_t>(targetSize) * static_cast<size_t>(w.width), 0.0);
  for (int32_t d = 0; d < targetSize; ++d) w.start[d] = std::min(first[d], sourceSize - w.width);
  for (const Segment& s : xs) {
    const size_t at = static_cast<size_t>(s.target) * static_cast<size_t>(w.width) +
                      static_cast<size_t>(s.source - w.start[static_cast<size_t>(s.target)]);
    w.weights[at] += s.length;
  }
  return w;
}

// Both axes reduced: every sample is a source pixel, so the sums of a
// destination row can be taken down the columns first, whole source rows in
// integers, and then along the row once.
int32_t reduceBoth(const PixelBufferDesc& source, const PixelBufferDesc& destination, double rx, double ry) {
  const int n = destination.bytesPerPixel;
  const int32_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  const WeightWindows columns = weightWindows(axisSegments(sw, dw, rx), sw, dw);
  const XPlan rows = planX(axisSegments(sh, dh, ry), dh, true);
  const size_t step = static_cast<size_t>(source.bytesPerPixel);
  const size_t rowBytes = static_cast<size_t>(sw) * step;
  std::vector<uint32_t> whole(rowBytes);
  std::vector<double> down(rowBytes);
  std::vector<double> acc(static_cast<size_t>(dw) * n);
  const double norm = 1.0 / (ry * rx);
  auto rowAt = [&](int32_t r) { return source.data + static_cast<size_t>(r) * static_cast<size_t>(source.pitch); };
  auto addWeighted = [&](int32_t r, double weight) {
    const uint8_t* in = rowAt(r);
    for (size_t i = 0; i < rowBytes; ++i) down[i] += static_cast<double>(in[i]) * weight;
  };

  for (int32_t j = 0; j < dh; ++j) {
    const XPixel& y = rows.pixels[static_cast<size_t>(j)];
    std::fill(whole.begin(), whole.end(), 0u);
    for (int32_t r = y.runBegin; r < y.runEnd; ++r) {
      const uint8_t* in = rowAt(r);
      for (size_t i = 0; i < rowBytes; ++i) whole[i] += in[i];
    }
    // The partly covered rows at the two ends join the whole ones in one pass.
    const uint8_t* a = rowAt(y.columnA);
    const uint8_t* b = rowAt(y.columnB);
    const double wa = y.weightA, wb = y.weightB;
    for (size_t i = 0; i < rowBytes; ++i) {
      down[i] = static_cast<double>(whole[i]) + (static_cast<double>(a[i]) * wa + static_cast<double>(b[i]) * wb);
    }
    for (int32_t i = y.partBegin; i < y.partEnd; ++i) {
      const Segment& s = rows.parts[static_cast<size_t>(i)];
      addWeighted(s.source, s.length);
    }
    const size_t width = static_cast<size_t>(columns.width);
    for (int k = 0; k < n; ++k) {
      const double* v = down.data() + k;
      for (int32_t d = 0; d < dw; ++d) {
        const double* in = v + static_cast<size_t>(columns.start[d]) * step;
        const double* weight = columns.weights.data() + static_cast<size_t>(d) * width;
        double h = 0.0;
        for (size_t t = 0; t < width; ++t) h += in[t * step] * weight[t];
        acc[static_cast<size_t>(d) * n + k] = h;
      }
    }
    writeRow(acc, norm, destination.data + static_cast<size_t>(j) * static_cast<size_t>(destination.pitch));
  }
  return 0;
}

int32_t resampleGeneral(const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  const int n = destination.bytesPerPixel;
  const int32_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  const double rx = static_cast<double>(sw) / dw;
  const double ry = static_cast<double>(sh) / dh;
  const bool reduceY = ry >= 1.0;
  if (reduceY && rx >= 1.0) return reduceBoth(source, destination, rx, ry);

  const std::vector<Segment> ys = axisSegments(sh, dh, ry);
  RowPass pass(source, axisSegments(sw, dw, rx), dw, n, rx >= 1.0);
  const size_t rowSize = static_cast<size_t>(dw) * n;
  std::vector<double> acc(rowSize, 0.0);
  // The current source row resampled along x and, when rows are
  // interpolated, the one below it; each source row is read once.
  std::vector<double> rowA(rowSize), rowB(reduceY ? 0 : rowSize);
  double* row = rowA.data();
  double* below = reduceY ? row : rowB.data();
  int32_t sourceRow = 0;
  pass.run(0, row);
  if (!reduceY) {
    if (sh > 1) {
      pass.run(1, below);
    } else {
      std::copy_n(row, rowSize, below);
    }
  }

  const double norm = 1.0 / (ry * rx);
  int32_t rowsDone = 0;
  for (const Segment& y : ys) {
    while (sourceRow < y.source) {
      ++sourceRow;
      if (reduceY) {
        pass.run(sourceRow, row);
      } else {
        std::swap(row, below);
        if (sourceRow + 1 < sh) {
          pass.run(sourceRow + 1, below);
        } else {
          std::copy_n(row, rowSize, below);
        }
      }
    }
    if (reduceY) {
      for (size_t i = 0; i < rowSize; ++i) acc[i] += y.length * row[i];
    } else {
      const double fy = y.fraction;
      for (size_t i = 0; i < rowSize; ++i) acc[i] += y.length * (row[i] * (1.0 - fy) + below[i] * fy);
    }
    if (!y.endsAtTarget) continue;
    writeRow(acc, norm, destination.data + static_cast<size_t>(rowsDone) * static_cast<size_t>(destination.pitch));
    std::fill(acc.begin(), acc.end(), 0.0);
    ++rowsDone;
  }
  return 0;
}


// ---- The exact integer reduction ----

ReducedAxis reducedAxis(int32_t sourceSize, int32_t targetSize) {
  const std::vector<Segment> segments =
      axisSegments(sourceSize, targetSize, static_cast<double>(sourceSize) / targetSize);
  ReducedAxis a;
  const size_t n = static_cast<size_t>(targetSize);
  std::vector<int32_t> first(n, INT32_MAX), last(n, 0), pieces(n, 0);
  std::vector<int64_t> absolute(n, 0);
  for (const Segment& s : segments) {
    const size_t t = static_cast<size_t>(s.target);
    first[t] = std::min(first[t], s.source);
    last[t] = std::max(last[t], s.source);
    ++pieces[t];
    absolute[t] += s.units < 0 ? -s.units : s.units;
  }
  for (size_t t = 0; t < n; ++t) {
    a.width = std::max(a.width, last[t] - first[t] + 1);
    a.segments = std::max(a.segments, pieces[t]);
    a.absMass = std::max(a.absMass, absolute[t]);
  }
  a.mass = sourceSize / std::gcd(sourceSize, targetSize);
  a.start.resize(n);
  for (size_t t = 0; t < n; ++t) a.start[t] = std::min(first[t], sourceSize - a.width);
  std::vector<int64_t> weights(n * static_cast<size_t>(a.width), 0);
  for (const Segment& s : segments) {
    const size_t t = static_cast<size_t>(s.target);
    weights[t * static_cast<size_t>(a.width) + static_cast<size_t>(s.source - a.start[t])] += s.units;
  }
  a.weights.reserve(weights.size());
  int64_t largest = 0;
  for (int64_t w : weights) {
    largest = std::max(largest, w < 0 ? -w : w);
    a.weights.push_back(static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)));
  }
  a.maxAbsWeight = static_cast<int32_t>(std::min<int64_t>(largest, INT32_MAX));
  return a;
}

// The plan of a reduction on both axes, or none where the integer sums could
// overflow or could decide a byte otherwise than the double sums.
//
// The double path computes, for every destination pixel, the mean of its
// area with each piece weighed by its length in doubles, and truncates it
// after adding the slack s. Every length is within a few units in the last
// place of its boundaries (about 8 u (size + 2), u = 2^-53) of the exact
// fraction units / q, and every product and sum adds at most u of the sums of
// absolute values, which are at most 256 times the pixel's absolute mass.
// So the doubles' value is within eps of the exact mean sum / divisor plus s.
// The byte is the floor of that value; with c = divisor s, it equals
// floor((sum + floor(c)) / divisor) unless an integer lies within
// eps divisor of c, since sum is an integer. Plans whose sizes put one there
// are not made.
std::shared_ptr<const ReducePlan> makeReducePlan(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  auto plan = std::make_shared<ReducePlan>();
  plan->x = reducedAxis(sw, dw);
  plan->y = reducedAxis(sh, dh);
  const ReducedAxis& x = plan->x;
  const ReducedAxis& y = plan->y;
  const double absX = static_cast<double>(x.absMass), absY = static_cast<double>(y.absMass);
  if (255.0 * absX * absY + 2.0 > static_cast<double>(INT32_MAX) / 2) return nullptr;
  plan->divisor = x.mass * y.mass;

  constexpr double u = 0x1p-53;
  const double spread = absX / static_cast<double>(x.mass) * (absY / static_cast<double>(y.mass));
  const double roundings = 2.0 * (x.width + y.width + x.segments + y.segments) + 16.0;
  const double lengths = x.segments * 8.0 * (sw + 2.0) * dw / sw + y.segments * 8.0 * (sh + 2.0) * dh / sh;
  const double eps = 2.0 * 256.0 * spread * (roundings + lengths) * u;
  const double divisor = static_cast<double>(plan->divisor);
  const double c = divisor * kTruncationSlack;
  const double reach = eps * divisor + 4.0 * u * c;
  if (std::floor(c - reach) != std::floor(c + reach)) return nullptr;
  plan->bias = static_cast<int32_t>(std::floor(c));
  plan->rowSlots = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(plan->y.width)));
  plan->windows = resample_detail::layOutWindows(plan->x, sw, dw);
  return plan;
}

// floor((sum + bias) / divisor) clamped to a byte, without a division: for
// n >= 0, (n + 1/2) / divisor is at least 1/(2 divisor) away from an
// integer, far more than the double product's error (below 2^-44 here), so
// its truncation is the floor. A negative n gives a negative floor, so 0.
uint8_t reducedByte(int32_t sum, const ReducePlan& plan, double inverse) {
  const int64_t n = int64_t{sum} + plan.bias;
  if (n < 0) return 0;
  const double q = (static_cast<double>(n) + 0.5) * inverse;
  return q >= 255.0 ? uint8_t{255} : static_cast<uint8_t>(q);
}

// The portable reduction sums down the columns first, over whole rows of
// bytes (a loop the compiler vectorises), and then along each destination
// row; the sums are the same integers in either order. Column sums that
// cannot leave 0..65535 are kept in 16 bits, eight to a vector register on
// the baseline processor.
template <class Down>
void reducePortable(const ReducePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  const int n = destination.bytesPerPixel;
  const size_t step = static_cast<size_t>(source.bytesPerPixel);
  const size_t rowBytes = static_cast<size_t>(source.width) * step;
  const ReducedAxis& x = plan.x;
  const size_t xWidth = static_cast<size_t>(x.width), yWidth = static_cast<size_t>(plan.y.width);
  const double inverse = 1.0 / static_cast<double>(plan.divisor);
  std::vector<Down> down(rowBytes);
  for (int32_t j = 0; j < destination.height; ++j) {
    const int32_t first = plan.y.start[static_cast<size_t>(j)];
    const int32_t* wy = plan.y.weights.data() + static_cast<size_t>(j) * yWidth;
    std::fill(down.begin(), down.end(), Down{0});
    for (size_t t = 0; t < yWidth; ++t) {
      const Down w = static_cast<Down>(wy[t]);
      if (w == 0) continue;
      const uint8_t* in = source.data + (static_cast<size_t>(first) + t) * static_cast<size_t>(source.pitch);
      for (size_t i = 0; i < rowBytes; ++i) down[i] = static_cast<Down>(down[i] + w * in[i]);
    }
    uint8_t* out = destination.data + static_cast<size_t>(j) * static_cast<size_t>(destination.pitch);
    const int32_t* wx = x.weights.data();
    for (int32_t d = 0; d < destination.width; ++d, wx += xWidth) {
      const Down* in = down.data() + static_cast<size_t>(x.start[static_cast<size_t>(d)]) * step;
      if (step == 1) {
        int32_t sum = 0;
        for (size_t t = 0; t < xWidth; ++t) sum += wx[t] * in[t];
        out[d] = reducedByte(sum, plan, inverse);
        continue;
      }
      for (int k = 0; k < n; ++k) {
        int32_t sum = 0;
        for (size_t t = 0; t < xWidth; ++t) sum += wx[t] * in[t * step + static_cast<size_t>(k)];
        out[static_cast<size_t>(d) * n + k] = reducedByte(sum, plan, inverse);
      }
    }
  }
}

void reducePortable(const ReducePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  const bool narrow = 255 * plan.y.absMass <= UINT16_MAX &&
                      std::all_of(plan.y.weights.begin(), plan.y.weights.end(), [](int32_t w) { return w >= 0; });
  if (narrow) {
    reducePortable<uint16_t>(plan, source, destination);
  } else {
    reducePortable<int32_t>(plan, source, destination);
  }
}

// ---- The enlargement, in the general path's own double operations ----

std::shared_ptr<const EnlargePlan> makeEnlargePlan(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  auto plan = std::make_shared<EnlargePlan>();
  const double rx = static_cast<double>(sw) / dw;
  const double ry = static_cast<double>(sh) / dh;
  const std::vector<Segment> xs = axisSegments(sw, dw, rx);
  std::vector<int32_t> count(static_cast<size_t>(dw), 0);
  for (const Segment& s : xs) plan->x.slots = std::max(plan->x.slots, ++count[static_cast<size_t>(s.target)]);
  const size_t cells = static_cast<size_t>(plan->x.slots) * static_cast<size_t>(dw);
  plan->x.from.assign(cells, 0);
  plan->x.next.assign(cells, 0);
  plan->x.fraction.assign(cells, 0.0f);
  plan->x.length.assign(cells, 0.0);
  std::fill(count.begin(), count.end(), 0);
  for (const Segment& s : xs) {
    const size_t i = static_cast<size_t>(count[static_cast<size_t>(s.target)]++) * static_cast<size_t>(dw) +
                     static_cast<size_t>(s.target);
    plan->x.from[i] = s.source;
    plan->x.next[i] = s.sourceNext;
    plan->x.fraction[i] = static_cast<float>(s.fraction);
    plan->x.length[i] = s.length;
  }
  plan->x.used = count;
  // A slot a pixel does not use samples the pixel's first source pixel, so
  // that the samples of neighbouring pixels stay close together.
  for (int32_t d = 0; d < dw; ++d) {
    for (int32_t slot = count[static_cast<size_t>(d)]; slot < plan->x.slots; ++slot) {
      const size_t i = static_cast<size_t>(slot) * static_cast<size_t>(dw) + static_cast<size_t>(d);
      plan->x.from[i] = plan->x.next[i] = plan->x.from[static_cast<size_t>(d)];
    }
  }
  plan->stepBegin.push_back(0);
  int32_t low = 0;
  bool rowStarts = true;
  for (const Segment& s : axisSegments(sh, dh, ry)) {
    if (rowStarts) low = s.source;
    rowStarts = s.endsAtTarget;
    plan->steps.push_back(RowStep{s.source, s.sourceNext, 1.0 - s.fraction, s.fraction, s.length});
    if (!s.endsAtTarget) continue;
    plan->ring = std::max(plan->ring, s.sourceNext - low + 1);
    plan->stepBegin.push_back(static_cast<int32_t>(plan->steps.size()));
  }
  plan->ring = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(plan->ring)));
  plan->norm = 1.0 / (ry * rx);
  plan->slots = resample_detail::layOutSlots(plan->x, dw, 8);
  plan->slots16 = resample_detail::layOutSlots(plan->x, dw, 16);
  return plan;
}

void sumEnlargedRow(const resample_detail::EnlargedColumns& x, const uint8_t* row, size_t step, int n, int32_t dw,
                    double* out) {
  for (int k = 0; k < n; ++k) {
    const uint8_t* v = row + k;
    for (int32_t d = 0; d < dw; ++d) {
      double h = 0.0;
      for (int32_t slot = 0; slot < x.used[static_cast<size_t>(d)]; ++slot) {
        const size_t i = static_cast<size_t>(slot) * static_cast<size_t>(dw) + static_cast<size_t>(d);
        // The general path's interpolation, operation for operation.
        float sample = v[static_cast<size_t>(x.from[i]) * step];
        sample += (static_cast<float>(v[static_cast<size_t>(x.next[i]) * step]) - sample) * x.fraction[i];
        h += static_cast<double>(sample) * x.length[i];
      }
      out[static_cast<size_t>(d) * n + k] = h;
    }
  }
}

void enlargePortable(const EnlargePlan& plan, const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  const int n = destination.bytesPerPixel;
  const size_t step = static_cast<size_t>(source.bytesPerPixel);
  const size_t rowSize = static_cast<size_t>(destination.width) * n;
  const int32_t ring = plan.ring;
  std::vector<double> sums(static_cast<size_t>(ring) * rowSize);
  std::vector<double> acc(rowSize);
  int32_t summed = 0;
  auto rowSums = [&](int32_t r) { return sums.data() + static_cast<size_t>(r & (ring - 1)) * rowSize; };
  for (int32_t j = 0; j < destination.height; ++j) {
    const RowStep* begin = plan.steps.data() + plan.stepBegin[static_cast<size_t>(j)];
    const RowStep* end = plan.steps.data() + plan.stepBegin[static_cast<size_t>(j) + 1];
    for (summed = std::max(summed, begin->row); summed <= (end - 1)->below; ++summed) {
      sumEnlargedRow(plan.x, source.data + static_cast<size_t>(summed) * static_cast<size_t>(source.pitch), step, n,
                     destination.width, rowSums(summed));
    }
    // Piece by piece, as the general path sums them; rows of one or two
    // pieces in one pass (the first piece stands alone where the general
    // path adds it to a zero, which can change the sign of a zero only).
    uint8_t* out = destination.data + static_cast<size_t>(j) * static_cast<size_t>(destination.pitch);
    auto byte = [&](double sum) {
      return static_cast<uint8_t>(std::clamp(sum * plan.norm + kTruncationSlack, 0.0, 255.0));
    };
    const RowStep& a = *begin;
    const double *a0 = rowSums(a.row), *a1 = rowSums(a.below);
    if (end - begin == 1) {
      for (size_t i = 0; i < rowSize; ++i) out[i] = byte(a.length * (a0[i] * a.keep + a1[i] * a.take));
      continue;
    }
    if (end - begin == 2) {
      const RowStep& b = begin[1];
      const double *b0 = rowSums(b.row), *b1 = rowSums(b.below);
      for (size_t i = 0; i < rowSize; ++i) {
        out[i] = byte(a.length * (a0[i] * a.keep + a1[i] * a.take) + b.length * (b0[i] * b.keep + b1[i] * b.take));
      }
      continue;
    }
    std::fill(acc.begin(), acc.end(), 0.0);
    for (const RowStep* s = begin; s != end; ++s) {
      const double* above = rowSums(s->row);
      const double* below = rowSums(s->below);
      for (size_t i = 0; i < rowSize; ++i) acc[i] += s->length * (above[i] * s->keep + below[i] * s->take);
    }
    for (size_t i = 0; i < rowSize; ++i) out[i] = byte(acc[i]);
  }
}

// Plans are made once for a pair of sizes and kept for the next images of
// the same sizes (a title resamples the same shapes frame after frame).
template <class Plan>
class PlanCache {
 public:
  using Make = std::shared_ptr<const Plan> (*)(int32_t, int32_t, int32_t, int32_t);

  std::shared_ptr<const Plan> get(int32_t sw, int32_t sh, int32_t dw, int32_t dh, Make make) {
    const std::array<int32_t, 4> key{sw, sh, dw, dh};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Entry& e : entries_) {
        if (e.used && e.key == key) return e.plan;
      }
    }
    std::shared_ptr<const Plan> plan = make(sw, sh, dw, dh);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[next_] = Entry{key, plan, true};
    next_ = (next_ + 1) % entries_.size();
    return plan;
  }

 private:
  struct Entry {
    std::array<int32_t, 4> key{};
    std::shared_ptr<const Plan> plan;  // none: the sizes take the general path
    bool used = false;
  };
  std::mutex mutex_;
  std::array<Entry, 8> entries_{};
  size_t next_ = 0;
};

int32_t resample(const PixelBufferDesc& source, const PixelBufferDesc& destination, Kernels kernels) {
  const int32_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  if (sw >= dw && sh >= dh) {
    static PlanCache<ReducePlan> cache;
    if (const auto plan = cache.get(sw, sh, dw, dh, makeReducePlan)) {
      if (kernels == Kernels::Portable || !resample_detail::reduceAvx2(*plan, source, destination)) {
        reducePortable(*plan, source, destination);
      }
      return 0;
    }
  } else if (sw < dw && sh < dh) {
    static PlanCache<EnlargePlan> cache;
    const auto plan = cache.get(sw, sh, dw, dh, makeEnlargePlan);
    if (kernels == Kernels::Portable ||
        !resample_detail::enlargeAvx2(*plan, source, destination, kernels == Kernels::Best)) {
      enlargePortable(*plan, source, destination);
    }
    return 0;
  }
  return resampleGeneral(source, destination);
}

}  // namespace

namespace resample_detail {

int32_t resampleImageWith(const PixelBufferDesc* source, const PixelBufferDesc* destination, Kernels kernels) {
  if (!describesPixels(source) || !describesPixels(destination)) return -1;
  if (source->bytesPerPixel < destination->bytesPerPixel) return -1;
  try {
    return resample(*source, *destination, kernels);
  } catch (const std::exception&) {
    // Only the plans and working buffers are allocated, all before the first
    // row is written: the destination is untouched.
    return -1;
  }
}

}  // namespace resample_detail

int32_t resampleImage(const PixelBufferDesc* source, const PixelBufferDesc* destination) {
  return resample_detail::resampleImageWith(source, destination, Kernels::Best);
}

int32_t scaleImagePixels(const uint8_t* source, uint8_t* destination, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t destinationWidth, int32_t destinationHeight) {
  const PixelBufferDesc from{const_cast<uint8_t*>(source), sourceWidth, 0, 0, sourceWidth, sourceHeight, 1};
  const PixelBufferDesc to{destination, destinationWidth, 0, 0, destinationWidth, destinationHeight, 1};
  return resampleImage(&from, &to);
}
