// The chroma-square colour model of the palette requester. The arithmetic,
// including the short value of pi, is the one the stored hues and the
// requester's controls were made with, so results match to the last unit.
#include "vreqcolormaths.h"

#include <algorithm>
#include <cmath>

namespace vreq {
namespace {

constexpr double kPi = 3.1415926;
constexpr double kHalfWidth = 112.0;

int8_t edgeByte(uint32_t packed, int shift) { return static_cast<int8_t>((packed >> shift) & 0xFF); }

}  // namespace

uint32_t hueToEdgeUV(uint16_t hue) {
  const double theta = hue * kPi / 180.0;
  const double a = std::sin(theta) * kHalfWidth;
  const double b = std::cos(theta) * kHalfWidth;
  // On a tie the U' component decides.
  const double k = std::fabs(b) > std::fabs(a) ? kHalfWidth / std::fabs(b) : kHalfWidth / std::fabs(a);
  const int u = static_cast<int>(std::trunc(k * a));
  const int v = static_cast<int>(std::trunc(k * b));
  return (static_cast<uint32_t>(u) & 0xFFu) << 16 | (static_cast<uint32_t>(v) & 0xFFu) << 8;
}

void hueSaturationToUV(int8_t saturation, uint16_t hue, int8_t* uOut, int8_t* vOut) {
  const uint32_t edge = hueToEdgeUV(hue);
  const double u = edgeByte(edge, 16) / kHalfWidth * saturation;
  const double v = edgeByte(edge, 8) / kHalfWidth * saturation;
  if (uOut) *uOut = static_cast<int8_t>(std::trunc(std::clamp(u, -kHalfWidth, kHalfWidth)));
  if (vOut) *vOut = static_cast<int8_t>(std::trunc(std::clamp(v, -kHalfWidth, kHalfWidth)));
}

uint16_t uvToHue(int8_t u, int8_t v) {
  const double r = std::sqrt(static_cast<double>(v) * v + static_cast<double>(u) * u);
  if (r == 0.0) return HUE_GREY;
  const double sn = (kHalfWidth / r) * u / kHalfWidth;
  const double cs = (kHalfWidth / r) * v / kHalfWidth;
  // Rounding can carry the sine a unit past 1 on an axis, where asin has no value.
  const double a = std::asin(std::clamp(sn, -1.0, 1.0)) / kPi * 180.0;
  double hue;
  if (sn >= 0 && cs >= 0)
    hue = a;
  else if (cs < 0)
    hue = 180.0 - a;
  else
    hue = a + 360.0;
  return static_cast<uint16_t>(static_cast<int>(std::trunc(hue)));
}

uint8_t uvToSaturation(int8_t u, int8_t v, uint16_t hue) {
  const double r = std::sqrt(static_cast<double>(v) * v + static_cast<double>(u) * u);
  const uint32_t edge = hueToEdgeUV(hue);
  const double eU = edgeByte(edge, 16), eV = edgeByte(edge, 8);
  const double e = std::sqrt(eV * eV + eU * eU);
  if (r == 0.0) return 0;
  return static_cast<uint8_t>(static_cast<int>(std::trunc(kHalfWidth / (e / r))) & 0xFF);
}

}  // namespace vreq
