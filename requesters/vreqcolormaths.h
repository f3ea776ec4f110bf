// Hue and saturation over the chroma square of a YuvaColor: the square of
// half-width 112 around grey. A hue is a direction in whole degrees from +V'
// (0) towards +U' (90); saturation 112 is where that direction meets the edge
// of the square. Stateless, for any thread.
#pragma once
#include <cstdint>

namespace vreq {

// uvToHue's answer for grey, where no direction exists.
constexpr uint16_t HUE_GREY = 555;

// The edge point of a hue, packed like a colour word: U' in bits 23-16 and V'
// in bits 15-8 as two's-complement bytes.
uint32_t hueToEdgeUV(uint16_t hue);
void hueSaturationToUV(int8_t saturation, uint16_t hue, int8_t* uOut, int8_t* vOut);
uint16_t uvToHue(int8_t u, int8_t v);
// Measured against the edge of the hue given (HUE_GREY already replaced).
uint8_t uvToSaturation(int8_t u, int8_t v, uint16_t hue);

}  // namespace vreq
