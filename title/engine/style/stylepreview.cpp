// The preview picture of a style: the picture the editor shows for it scaled
// into a square of the style browser's cell, and its .pic file.
#include <algorithm>
#include <cstring>

#include "editorutil.h"
#include "picture.h"
#include "qncommon/bytes.h"
#include "qnvelmgui.h"
#include "stylefile.h"

namespace {

constexpr uint32_t kPreviewGrey = 0x808080FF;
// The picture keeps two pixels of grey on every side, and its size and
// position stay multiples of four and two for the overlay's pixel pairs.
constexpr int32_t kPreviewFrame = 4;

}  // namespace

int32_t stylePreviewSide() {
  // The toolkit's metrics are combined in 16 bits, as the cells of the browser are.
  const auto side = static_cast<int16_t>(
      vgConvertWidth(4) + 2 * (vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight()));
  return side > kPreviewFrame ? side : 0;
}

OpImage* makeStylePreview(const OpImage* picture) {
  if (!picture || !picture->data || picture->width <= 0 || picture->height <= 0) return nullptr;
  const int32_t side = stylePreviewSide();
  if (side == 0) return nullptr;
  OpImage* preview = opAllocImage(side, side, OP_IMAGE_YUVA, 0);
  if (!preview) return nullptr;
  for (int32_t y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(preview->data + size_t(y) * preview->bytesPerRow);
    std::fill(row, row + side, kPreviewGrey);
  }

  const double inner = side - kPreviewFrame;
  const double r = std::max(picture->width / inner, picture->height / inner);
  // A very narrow picture still shows as one step of four.
  const int32_t width = std::max(roundToInt(picture->width / r / 4) * 4, 4);
  const int32_t height = std::max(roundToInt(picture->height / r / 4) * 4, 4);
  OpImage* scaled = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  if (!scaled || opScaleImage(picture, scaled, 0) != 0) {
    opFreeImage(scaled);
    opFreeImage(preview);
    return nullptr;
  }
  blendImageRect(scaled, preview, (side - width) / 4 * 2, (side - height) / 4 * 2, 0, 0, width, height, BLEND_OVER);
  opFreeImage(scaled);
  return preview;
}

std::vector<uint8_t> encodePreviewFile(const OpImage& preview) {
  const int32_t width = std::max<int32_t>(preview.width, 0);
  const int32_t height = std::max<int32_t>(preview.height, 0);
  qn::ByteWriter out(4 + size_t(width) * size_t(height) * 4);
  out.u16(static_cast<uint16_t>(width));
  out.u16(static_cast<uint16_t>(height));
  for (int32_t y = 0; y < height && preview.data; ++y) {
    const uint8_t* row = preview.data + size_t(y) * preview.bytesPerRow;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + size_t(x) * 4, 4);
      out.u32(pixel);
    }
  }
  return out.take();
}
