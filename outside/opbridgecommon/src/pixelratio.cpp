// Pixel aspects of the video kinds and the size fitting rule.
#include <algorithm>
#include <cmath>

#include "opbridgecommon.h"

namespace {

// Per mille, by kind. A picture's pixel aspect is its display aspect times
// its height over its width: 4:3 PAL 720 x 576 gives 1067, 4:3 NTSC 720 x 480
// 889, 16:9 PAL 1422, 16:9 NTSC 1185, 16:9 HDV 1440 x 1080 1333.
constexpr int32_t kAspectByKind[] = {
    1000,                    // 0: none given
    1067, 1000, 1422, 889,   // 1 PAL 4:3, 2 square, 3 PAL 16:9, 4 NTSC 4:3
    1185, 1000, 1000, 1333,  // 5 NTSC 16:9, 6 square, 7 1280 wide, 8 1440 wide
    1000, 1422, 1185, 1333,  // 9 1920 wide; with flag 0x20: 10 PAL, 11 NTSC, 12 1440 wide
    1000, 1000, 1000, 1000,  // 13 1280 wide, 14 1920 wide, 15 3840 wide, 16 3840/4096 wide (0x20)
    1000, 1000,              // 17 4096 wide, 18 4096 wide (0x20)
};

}  // namespace

QN_API int32_t opGetPixelAspect(uint32_t kind) {
  if (kind >= sizeof kAspectByKind / sizeof kAspectByKind[0]) return 1000;
  return kAspectByKind[kind];
}

QN_API int32_t opCalcPixelAspect(int32_t width, int32_t height, uint32_t displayKind, int32_t, int32_t, int32_t) {
  if (width < 1 || height < 1) return 1000;
  double display;
  switch (displayKind) {
    case 1:
      display = 4.0 / 3.0;
      break;
    case 2:
      display = 16.0 / 9.0;
      break;
    case 5:
      display = 16.0 / 10.0;
      break;
    default:
      return 1000;
  }
  return static_cast<int32_t>(std::lround(display * height / width * 1000.0));
}

QN_API int32_t opCalcDims(int32_t* width, int32_t* height, int32_t pixelAspect, int32_t boxWidth, int32_t boxHeight,
                          int32_t boxPixelAspect, uint32_t mode) {
  if (width == nullptr || height == nullptr || *width < 1 || *height < 1 || boxWidth < 1 || boxHeight < 1) return -1;
  const double pa = pixelAspect > 0 ? pixelAspect : 1000.0;
  const double bpa = boxPixelAspect > 0 ? boxPixelAspect : 1000.0;
  const double shownWidth = *width * pa / bpa;
  const double shownHeight = *height;
  double s = std::min(boxWidth / shownWidth, boxHeight / shownHeight);
  if (mode & OP_DIMS_NO_ENLARGE) s = std::min(s, 1.0);
  *width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(shownWidth * s)));
  *height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(shownHeight * s)));
  return 0;
}
