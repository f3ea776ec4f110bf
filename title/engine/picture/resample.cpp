#include "resample.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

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

enum class Mode { ReduceBoth, ReduceXEnlargeY, EnlargeXReduceY, EnlargeBoth };

// Adds one y segment's samples of every x segment, weighted by the area of
// the pair, to the accumulators of the destination row.
template <Mode mode>
void accumulateRow(const std::vector<Segment>& xs, double yLength, float fy, const float* row, const float* nextRow,
                   int n, double* acc) {
  const float gy = 1.0f - fy;
  for (const Segment& x : xs) {
    const double weight = yLength * x.length;
    const float fx = static_cast<float>(x.fraction);
    const float gx = 1.0f - fx;
    const float* a = row + static_cast<size_t>(x.source) * n;
    const float* b = row + static_cast<size_t>(x.sourceNext) * n;
    const float* a2 = nextRow + static_cast<size_t>(x.source) * n;
    const float* b2 = nextRow + static_cast<size_t>(x.sourceNext) * n;
    double* out = acc + static_cast<size_t>(x.target) * n;
    for (int k = 0; k < n; ++k) {
      float sample;
      if constexpr (mode == Mode::ReduceBoth) {
        sample = a[k];
      } else if constexpr (mode == Mode::ReduceXEnlargeY) {
        sample = a[k] * gy + a2[k] * fy;
      } else if constexpr (mode == Mode::EnlargeXReduceY) {
        sample = a[k] * gx + b[k] * fx;
      } else {
        sample = (a[k] * gx + b[k] * fx) * gy + (a2[k] * gx + b2[k] * fx) * fy;
      }
      out[k] += static_cast<double>(sample) * weight;
    }
  }
}

bool describesPixels(const PixelBufferDesc* d) {
  return d && d->data && d->width > 0 && d->height > 0 && d->bytesPerPixel > 0 &&
         int64_t{d->pitch} >= int64_t{d->width} * d->bytesPerPixel;
}

void loadRow(const PixelBufferDesc& source, int32_t row, int n, float* out) {
  const uint8_t* p = source.data + static_cast<size_t>(row) * static_cast<size_t>(source.pitch);
  for (int32_t c = 0; c < source.width; ++c, p += source.bytesPerPixel) {
    for (int k = 0; k < n; ++k) *out++ = p[k];
  }
}

int32_t resample(const PixelBufferDesc& source, const PixelBufferDesc& destination) {
  const int n = destination.bytesPerPixel;
  const int32_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  const double rx = static_cast<double>(sw) / dw;
  const double ry = static_cast<double>(sh) / dh;
  const bool reduceX = rx >= 1.0;
  const bool reduceY = ry >= 1.0;

  const std::vector<Segment> xs = axisSegments(sw, dw, rx);
  const std::vector<Segment> ys = axisSegments(sh, dh, ry);
  std::vector<double> acc(static_cast<size_t>(dw) * n, 0.0);
  std::vector<float> rowA(static_cast<size_t>(sw) * n), rowB;
  if (!reduceY) rowB.resize(rowA.size());

  // The current source row and, when rows are interpolated, the one below it.
  float* row = rowA.data();
  float* nextRow = reduceY ? row : rowB.data();
  int32_t sourceRow = 0;
  loadRow(source, 0, n, row);
  if (!reduceY) loadRow(source, std::min(1, sh - 1), n, nextRow);

  const double norm = 1.0 / (ry * rx);
  int32_t rowsDone = 0;
  for (const Segment& y : ys) {
    while (sourceRow < y.source) {
      ++sourceRow;
      if (reduceY) {
        loadRow(source, sourceRow, n, row);
      } else {
        std::swap(row, nextRow);
        const int32_t below = std::min(sourceRow + 1, sh - 1);
        if (below != sourceRow) {
          loadRow(source, below, n, nextRow);
        } else {
          std::copy_n(row, rowA.size(), nextRow);
        }
      }
    }
    const float fy = static_cast<float>(y.fraction);
    if (reduceX && reduceY) {
      accumulateRow<Mode::ReduceBoth>(xs, y.length, fy, row, nextRow, n, acc.data());
    } else if (reduceX) {
      accumulateRow<Mode::ReduceXEnlargeY>(xs, y.length, fy, row, nextRow, n, acc.data());
    } else if (reduceY) {
      accumulateRow<Mode::EnlargeXReduceY>(xs, y.length, fy, row, nextRow, n, acc.data());
    } else {
      accumulateRow<Mode::EnlargeBoth>(xs, y.length, fy, row, nextRow, n, acc.data());
    }
    if (!y.endsAtTarget) continue;
    uint8_t* out = destination.data + static_cast<size_t>(rowsDone) * static_cast<size_t>(destination.pitch);
    for (size_t i = 0; i < acc.size(); ++i) {
      // The byte is the mean truncated. A mean that is a whole level comes
      // out of the sums a hair below it as often as above, and truncating that
      // would darken a flat picture by one level: the hair is given back
      // first. Boundaries within the tolerance can overshoot a pixel a
      // little, so the byte is kept inside its range instead of wrapping.
      const double v = std::clamp(acc[i] * norm + kTruncationSlack, 0.0, 255.0);
      out[i] = static_cast<uint8_t>(v);
    }
    std::fill(acc.begin(), acc.end(), 0.0);
    ++rowsDone;
  }
  return 0;
}

}  // namespace

int32_t resampleImage(const PixelBufferDesc* source, const PixelBufferDesc* destination) {
  if (!describesPixels(source) || !describesPixels(destination)) return -1;
  if (source->bytesPerPixel < destination->bytesPerPixel) return -1;
  try {
    return resample(*source, *destination);
  } catch (const std::exception&) {
    // Only the working buffers are allocated, all before the first row is
    // written: the destination is untouched.
    return -1;
  }
}

int32_t scaleImagePixels(const uint8_t* source, uint8_t* destination, int32_t sourceWidth, int32_t sourceHeight,
                         int32_t destinationWidth, int32_t destinationHeight) {
  const PixelBufferDesc from{const_cast<uint8_t*>(source), sourceWidth, 0, 0, sourceWidth, sourceHeight, 1};
  const PixelBufferDesc to{destination, destinationWidth, 0, 0, destinationWidth, destinationHeight, 1};
  return resampleImage(&from, &to);
}
