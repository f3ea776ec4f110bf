// Pixel formats of toolkit images and resource pictures, read as YuvaColor.
#pragma once
#include <cstdint>
#include <vector>

#include "qnvelmgui.h"

namespace qngui {

// The format bit of a flags word (0 when none is known).
uint32_t pixelFormat(uint32_t flags);
// Bytes a pixel takes in the format (4:2:2 formats: 2), 0 when unknown.
int bytesPerPixel(uint32_t format);
// Pixel (x, y) of the image as YuvaColor; transparent black outside.
uint32_t imagePixel(const GuiImage* image, int x, int y);

// The resource library's picture record, as that library lays it out.
struct ResImageView {
  uint32_t width;
  uint32_t height;
  uint8_t flags;
  uint32_t* palette;
  uint32_t* pixels;  // words 0xRRGGBBAA
};
uint32_t resPixel(const ResImageView* image, int x, int y);
// A YUVA view (format 2) of a resource picture, its words in pixels; no data
// when the picture has none.
GuiImage resAsImage(const struct ResImage* res, std::vector<uint32_t>& pixels);

uint32_t rgbToYuva(uint32_t rgba);
uint32_t yuvaToRgb(uint32_t yuva);

}  // namespace qngui
