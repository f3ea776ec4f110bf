// The message requester and the fill swatches.
#include "messagerequester.h"

#include <algorithm>
#include <cstring>

#include "editorstate.h"
#include "editsession.h"
#include "picture.h"
#include "qnvelmreq.h"
#include "records.h"
#include "surfacefill.h"

uint32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags) {
  TextRequestDescriptor desc{};
  desc.title = editorStrings ? resGetString(editorStrings, titleString) : nullptr;
  desc.text = editorStrings ? resGetString(editorStrings, textString) : nullptr;
  desc.flags = buttonFlags;
  vreqTextRequest(&desc);
  return desc.result == 1 ? 1 : 0;
}

GuiImage* makeFillSwatchImage(const OpImage* fillImage, const SurfaceFill* fill) {
  if (!fill) return nullptr;
  const int32_t side = swatchSide();
  const uint32_t mapping = fill->fillType == FILL_COLOR ? MAPPING_COVER : fill->mapping;
  OpImage* mapped = mapFillToSize(fillImage, side, side, mapping);
  if (!mapped) return nullptr;
  OpImage* swatch = opAllocImage(mapped->width, mapped->height, OP_IMAGE_YUVA, 0);
  if (!swatch) {
    opFreeImage(mapped);
    return nullptr;
  }
  if (const OpImage* back = swatchBackgroundImage) {
    // In memory order, never more pixels than the pattern holds.
    const size_t pixels = std::min(size_t(back->width) * back->height, size_t(swatch->width) * swatch->height);
    std::memcpy(swatch->data, back->data, pixels * 4);
  }
  blendImageRect(mapped, swatch, 0, 0, 0, 0, swatch->width, swatch->height, 0);
  opFreeImage(mapped);
  return convertToGuiImage(swatch);
}
