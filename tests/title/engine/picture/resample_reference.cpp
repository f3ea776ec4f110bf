// The resampler as it stood before its reductions and enlargements were
// taken over by integer and vectorised passes, kept verbatim as the
// reference that those passes must reproduce byte for byte.
#include "resample_reference.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace resample_reference {
namespace {


// A source boundary closer than this before a destination boundary does not
// split the destination pixel's last segment; it follows as a segment of
// (almost) zero length instead.
constexpr double kBoundaryTolerance = 0.0001;

// Far above the rounding noise of the double sums (about 1e-12 of a level)
// and far below a visible fraction of a level.
constexpr double kTruncationSlack = 1e-7;

// The piece of an axis between two consecutive boundaries.
struct Segment {
  double length;
  double fraction;      // where the piece ends within its source pixel; 1.0 at a source boundary
  int32_t source;       // source column (row) the piece lies in
  int32_t sourceNext;   // the one after it, the last one repeated at the edge
  int32_t target;       // destination pixel (row) it adds to
  bool endsAtTarget;    // it ends at a destination boundary
};

std::vector<Segment> axisSegments(int32_t sourceSize, int32_t targetSize, double ratio) {
  std::vector<Segment> segments;
  segments.reserve(static_cast<size_t>(sourceSize) + static_cast<size_t>(targetSize));
  int32_t c = 0;
  int32_t d = 0;
  double at = 0.0;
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
      ++c;
      at = nextSource;
    } else {
      s.length = nextTarget - at;
      s.fraction = nextTarget - static_cast<double>(c);
      s.endsAtTarget = true;
      ++d;
      at = nextTarget;
    }
    segments.push_back(s);
  }
  return segments;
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

int32_t resampleBoth(const PixelBufferDesc& source, const PixelBufferDesc& destination) {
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

}  // namespace

void resample(const PixelBufferDesc& source, const PixelBufferDesc& destination) { resampleBoth(source, destination); }

}  // namespace resample_reference
