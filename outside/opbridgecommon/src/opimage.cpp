// Image records of the common operator library: allocation, copies,
// conversions and scaling.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imagekernel.h"
#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/moderr.h"

namespace {

constexpr uint32_t kModule = OPC_MODULE << 16;
// Width and height are stored in the record as int16_t, so a longer side would not survive the
// cast.
constexpr int kMaxSide = 32767;

// The defaults centre the visible area: 40 + 640 + 40 is 720 across, and 16 + 256 + 16 is 288
// down.
struct ProjectSize {
  int width = 720;
  int fieldHeight = 288;
  int visibleX = 40;
  int visibleY = 16;
  int visibleWidth = 640;
  int visibleHeight = 256;
  int pixelAspect = 0;  // 0 until set: opGetPixelAspect(1)
};

// Guards project; it is read and replaced as a whole, so no caller sees a mix of two settings.
std::mutex projectLock;
ProjectSize project;

// Hands out a copy, so callers work without the lock. A default pixel aspect is filled in on the
// copy only and asked for again on the next call. That request runs with the lock held, so
// opGetPixelAspect must not come back to this function.
ProjectSize currentProject() {
  std::lock_guard<std::mutex> g(projectLock);
  ProjectSize p = project;
  if (p.pixelAspect == 0) p.pixelAspect = opGetPixelAspect(1);
  return p;
}

// errno is set after the message so that nothing the logger does can overwrite it. The -1 lets
// callers log, set the error and return in one statement.
int fail(int line, uint32_t number) {
  loggerMessage(4, line, "src\\opimage", kModule, " ");
  errno = qn::moduleError(OPC_MODULE, number);
  return -1;
}

OpImage* failNull(int line, uint32_t number) {
  fail(line, number);
  return nullptr;
}

// A zeroed pixel block of the type's standard layout, installed in the record.
// A block whose pixels the caller writes whole at once is left as it comes,
// but for what lies beyond the pixels.
bool attachBlock(OpImage& image, uint32_t type, int width, int height, bool pixelsWritten = false) {
  opimg::Layout l;
  if (!opimg::layoutFor(type, width, height, l)) return false;
  // Four spare bytes let the packed codecs read a whole word at a row's end.
  const size_t size = (l.total + 4 + 63) / 64 * 64;
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding to 64: a
  // layout of 100 bytes becomes 167 / 64 * 64 = 128.
  void* block = std::aligned_alloc(64, size);
  if (block == nullptr) return false;
  // With pixelsWritten only the tail is cleared, in that example the last 28 bytes. The caller
  // then has to write every byte of the layout, or stale memory shows up in the picture.
  const size_t from = pixelsWritten ? l.total : 0;
  std::memset(static_cast<uint8_t*>(block) + from, 0, size - from);
  uint8_t* base = static_cast<uint8_t*>(block);
  // The old block goes only once the new one exists, so a failure leaves the record as it was.
  // ownedBlock must be null or belong to this record alone.
  std::free(image.ownedBlock);
  image.ownedBlock = block;
  image.ownedSize = size;
  image.data = base;
  image.type = type;
  image.bytesPerPixel = l.bytesPerPixel;
  image.bytesPerRow = l.bytesPerRow;
  image.bytesPerRowU = l.bytesPerRowU;
  image.bytesPerRowV = l.bytesPerRowV;
  image.planeU = l.offsetU ? base + l.offsetU : nullptr;
  image.planeV = l.offsetV ? base + l.offsetV : nullptr;
  return true;
}

// A record like `model` (size, metadata) of another type, with its own pixels.
OpImage* newLike(const OpImage& model, uint32_t type, bool pixelsWritten = false) {
  auto* image = static_cast<OpImage*>(std::calloc(1, sizeof(OpImage)));
  if (image == nullptr) return nullptr;
  *image = model;
  // The copied pointer still names the model's block. Left in place, it would be freed by
  // attachBlock and the model would lose its pixels.
  image->ownedBlock = nullptr;
  image->ownedSize = 0;
  image->flags &= ~OP_ALLOC_NO_DATA;
  if (!attachBlock(*image, type, model.width, model.height, pixelsWritten)) {
    std::free(image);
    return nullptr;
  }
  return image;
}

// Checks the record and its size only; whether there are pixels to work on is the business of
// hasPixels.
bool validImage(const OpImage* image) { return image != nullptr && image->width >= 1 && image->height >= 1; }

// Copies only the used bytes of each row and leaves the padding alone. The two planes must not
// overlap.
void copyPlane(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, size_t rowBytes, int rows) {
  for (int r = 0; r < rows; ++r)
    std::memcpy(dst + dstStride * r, src + srcStride * r, rowBytes);
}

// Copies the pixels two images of one type have in common.
void copyPixels(const OpImage& source, OpImage& destination) {
  // Images of different size share their top left corner; the rest of a larger destination keeps
  // its old content. Callers make sure that the types are equal.
  const int w = std::min(source.width, destination.width);
  const int h = std::min(source.height, destination.height);
  // This type is one run of bytes rather than rows of pixels, and minimumRowBytes answers just 1
  // for it, so the row copy below would not do.
  if (source.type == OP_IMAGE_DV) {
    const size_t bytes = std::min(static_cast<size_t>(source.bytesPerRow) * source.height,
                                  static_cast<size_t>(destination.bytesPerRow) * destination.height);
    std::memmove(destination.data, source.data, bytes);
    return;
  }
  const size_t rowBytes = std::min<size_t>(opimg::minimumRowBytes(source.type, w),
                                           std::min(source.bytesPerRow, destination.bytesPerRow));
  copyPlane(source.data, source.bytesPerRow, destination.data, destination.bytesPerRow, rowBytes, h);
  if (!opimg::isPlanar(source.type)) return;
  // Taken from the common height, so an odd one still brings its last chroma row: 5 rows in 4:2:0
  // copy 3.
  const int ch = opimg::chromaHeight(source.type, h);
  if (source.type == OP_IMAGE_FIELD) {
    // U and V share one interleaved chroma row.
    const size_t bytes = std::min<size_t>(std::min(opimg::strideU(source), opimg::strideU(destination)),
                                          static_cast<size_t>((w + 15) / 16 * 16));
    copyPlane(opimg::planeU(source), opimg::strideU(source), opimg::planeU(destination), opimg::strideU(destination),
              bytes, ch);
    return;
  }
  const size_t cw = opimg::chromaWidth(source.type, w);
  copyPlane(opimg::planeU(source), opimg::strideU(source), opimg::planeU(destination), opimg::strideU(destination),
            cw, ch);
  copyPlane(opimg::planeV(source), opimg::strideV(source), opimg::planeV(destination), opimg::strideV(destination),
            cw, ch);
}

// The planes are asked for through planeU and planeV, so a lent block without plane pointers
// counts as having pixels.
bool hasPixels(const OpImage& image) {
  if (image.data == nullptr) return false;
  if (image.type == OP_IMAGE_YUV420P || image.type == OP_IMAGE_YUV422P)
    return opimg::planeU(image) != nullptr && opimg::planeV(image) != nullptr;
  return true;
}

}  // namespace

QN_API int32_t opcSetProjectSize(int32_t width, int32_t fieldHeight, int32_t visibleX, int32_t visibleY,
                                 int32_t visibleWidth, int32_t visibleHeight, int32_t pixelAspect) {
  if (width < 1 || width > 4096 || fieldHeight < 1 || fieldHeight > 4096) return fail(__LINE__, OPC_ERR_ARGUMENT);
  // The sums are made in 64 bits because visibleX plus visibleWidth could overflow an int before
  // being compared. The aspect must be at least 1, as 0 marks it as unset, and must fit the
  // record's 16 bits.
  if (visibleX < 0 || visibleY < 0 || visibleWidth < 1 || visibleHeight < 1 ||
      int64_t(visibleX) + visibleWidth > width || int64_t(visibleY) + visibleHeight > fieldHeight || pixelAspect < 1 ||
      pixelAspect > 0xFFFF)
    return fail(__LINE__, OPC_ERR_ARGUMENT);
  // Taken only after all checks have passed, so a refused call leaves the earlier setting in
  // force.
  std::lock_guard<std::mutex> g(projectLock);
  project = ProjectSize{width, fieldHeight, visibleX, visibleY, visibleWidth, visibleHeight, pixelAspect};
  return 0;
}

// Sets up the whole record before any pixels are allocated, so with OP_ALLOC_NO_DATA the caller
// gets the standard strides and null pointers, ready for a block of its own. The result is
// released with opFreeImage.
QN_API OpImage* opAllocImage(int32_t width, int32_t height, uint32_t type, uint32_t flags) {
  const ProjectSize p = currentProject();
  // Both sides have to ask for the project size in the same way. A mix such as -1 and 100 is
  // refused by the range check below.
  const bool projectSize = (width == -1 && height == -1) || (width == 0 && height == 0);
  if (projectSize) {
    width = p.width;
    height = p.fieldHeight;
  }
  opimg::Layout l;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return failNull(__LINE__, OPC_ERR_ARGUMENT);
  if (!opimg::layoutFor(type, width, height, l)) return failNull(__LINE__, OPC_ERR_TYPE);
  auto* image = static_cast<OpImage*>(std::calloc(1, sizeof(OpImage)));
  if (image == nullptr) return failNull(__LINE__, OPC_ERR_NOMEM);
  image->width = static_cast<int16_t>(width);
  image->height = static_cast<int16_t>(height);
  image->type = type;
  image->bytesPerPixel = l.bytesPerPixel;
  image->bytesPerRow = l.bytesPerRow;
  image->bytesPerRowU = l.bytesPerRowU;
  image->bytesPerRowV = l.bytesPerRowV;
  image->pixelAspect = static_cast<uint16_t>(p.pixelAspect);
  image->flags = flags;
  // Only an image of project size takes over the project's visible area; one with its own
  // dimensions is visible in full. The pixel aspect comes from the project in both cases.
  if (projectSize) {
    image->visibleX = static_cast<int16_t>(p.visibleX);
    image->visibleY = static_cast<int16_t>(p.visibleY);
    image->visibleWidth = static_cast<int16_t>(p.visibleWidth);
    image->visibleHeight = static_cast<int16_t>(p.visibleHeight);
  } else {
    image->visibleWidth = image->width;
    image->visibleHeight = image->height;
  }
  image->cropWidth = image->width;
  image->cropHeight = image->height;
  if (!(flags & OP_ALLOC_NO_DATA) && !attachBlock(*image, type, width, height)) {
    std::free(image);
    return failNull(__LINE__, OPC_ERR_NOMEM);
  }
  return image;
}

// Frees ownedBlock rather than data, so pixels lent by a caller survive the record. Null is
// accepted, which lets error paths pass on a failed allocation.
QN_API void opFreeImage(OpImage* image) {
  if (image == nullptr) return;
  std::free(image->ownedBlock);
  std::free(image);
}

// The clone gets the standard strides of its type, which may be narrower than the source's. An
// image without pixels yields a record without pixels rather than an error.
QN_API OpImage* opCloneImage(const OpImage* image, uint32_t) {
  if (!validImage(image)) return failNull(__LINE__, OPC_ERR_ARGUMENT);
  if (!hasPixels(*image)) {
    auto* copy = static_cast<OpImage*>(std::calloc(1, sizeof(OpImage)));
    if (copy == nullptr) return failNull(__LINE__, OPC_ERR_NOMEM);
    *copy = *image;
    // Both records would otherwise claim the same block, and freeing them would release it twice.
    copy->ownedBlock = nullptr;
    copy->ownedSize = 0;
    copy->data = copy->planeU = copy->planeV = nullptr;
    return copy;
  }
  OpImage* copy = newLike(*image, image->type);
  if (copy == nullptr) return failNull(__LINE__, OPC_ERR_NOMEM);
  copyPixels(*image, *copy);
  return copy;
}

// With OP_CONVERT_COPY the result is a new record that the caller frees; without it the same
// record comes back, and plane pointers read from it earlier no longer hold. On failure the result
// is null and the image is unchanged.
QN_API OpImage* opConvertImage(OpImage* image, uint32_t type, uint32_t flags) {
  if (!validImage(image)) return failNull(__LINE__, OPC_ERR_ARGUMENT);
  const bool copy = (flags & OP_CONVERT_COPY) != 0;
  if (image->type == type) {
    // Nothing needs converting, so the caller's own record is returned, even if it has no pixels.
    if (!copy) return image;
    // A copy is of the pixels, as for any other type.
    return hasPixels(*image) ? opCloneImage(image, 0) : failNull(__LINE__, OPC_ERR_NODATA);
  }
  if (!opimg::isConvertible(image->type) || !opimg::isConvertible(type)) return failNull(__LINE__, OPC_ERR_TYPE);
  if (!hasPixels(*image)) return failNull(__LINE__, OPC_ERR_NODATA);
  // A converted picture of packed rows is written byte for byte: a video
  // display converts a frame this way every field, so the block is not
  // cleared first.
  const bool rowsWhole = type == OP_IMAGE_YUVA || type == OP_IMAGE_RGBA || type == OP_IMAGE_UYVY;
  // Other types start from zeros because their rows may hold bytes no pixel reaches, such as the
  // padding of an OP_IMAGE_FIELD chroma row at width 40.
  OpImage* converted = newLike(*image, type, rowsWhole);
  if (converted == nullptr) return failNull(__LINE__, OPC_ERR_NOMEM);
  opimg::convertRows(*image, 0, 1, *converted, 0, 1, image->height, image->width);
  if (copy) return converted;
  // In place: the record keeps its address and metadata and takes the new
  // pixels; a block the caller lent it stays the caller's.
  std::free(image->ownedBlock);
  const uint32_t keptFlags = image->flags & ~OP_ALLOC_NO_DATA;
  *image = *converted;
  image->flags = keptFlags;
  // Only the record is freed. Its block now belongs to image, and opFreeImage would release the
  // new pixels as well.
  std::free(converted);
  return image;
}

// Converts into pixels the destination already has, limited to the size both have in common. With
// a field flag, one side is a full frame of which every second row is used. If both field flags
// are set, OP_FIELD_INTO_FRAME wins.
QN_API int32_t opConvertImage2(const OpImage* source, OpImage* destination, uint32_t flags) {
  if (!validImage(source) || !validImage(destination)) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (!hasPixels(*source) || !hasPixels(*destination)) return fail(__LINE__, OPC_ERR_NODATA);
  const bool sameType = source->type == destination->type;
  if (!sameType && (!opimg::isConvertible(source->type) || !opimg::isConvertible(destination->type)))
    return fail(__LINE__, OPC_ERR_TYPE);
  if (source->type == OP_IMAGE_DV) {
    copyPixels(*source, *destination);
    return 0;
  }
  const int odd = (flags & OP_FIELD_ODD) ? 1 : 0;
  int srcFirst = 0, srcStep = 1, dstFirst = 0, dstStep = 1, rows;
  if (flags & OP_FIELD_INTO_FRAME) {
    dstFirst = odd;
    dstStep = 2;
    // Counts the rows of one field in the frame: a height of 5 has (5 - 0 + 1) / 2 = 3 even rows,
    // 0, 2 and 4, but (5 - 1 + 1) / 2 = 2 odd ones, 1 and 3.
    rows = std::min<int>(source->height, (destination->height - odd + 1) / 2);
  } else if (flags & OP_FIELD_FROM_FRAME) {
    srcFirst = odd;
    srcStep = 2;
    rows = std::min<int>(destination->height, (source->height - odd + 1) / 2);
  } else {
    rows = std::min(source->height, destination->height);
  }
  const int width = std::min(source->width, destination->width);
  opimg::convertRows(*source, srcFirst, srcStep, *destination, dstFirst, dstStep, rows, width);
  return 0;
}

QN_API int32_t opScaleImage(const OpImage* source, OpImage* destination, uint32_t) {
  if (!validImage(source) || !validImage(destination)) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (!hasPixels(*source) || !hasPixels(*destination)) return fail(__LINE__, OPC_ERR_NODATA);
  const int rc = opimg::scaleImagePart(*source, *destination, 0.0, 0.0, source->width, source->height);
  return rc == 0 ? 0 : fail(__LINE__, static_cast<uint32_t>(rc));
}

// Fits the source into the destination and surrounds it with black. The work is done in YUVA
// copies, each field scaled on its own unless the picture is progressive, and the result is then
// converted into the destination. Scaling both fields together would blend rows of two different
// moments.
QN_API int32_t opFrameScale(const OpImage* source, OpImage* destination, uint32_t flags) {
  if (!validImage(source) || !validImage(destination)) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (!hasPixels(*source) || !hasPixels(*destination)) return fail(__LINE__, OPC_ERR_NODATA);
  if (!opimg::isConvertible(source->type) || !opimg::isConvertible(destination->type))
    return fail(__LINE__, OPC_ERR_TYPE);
  const bool progressive = (flags & OP_FRAME_PROGRESSIVE) != 0;
  int fw = source->width, fh = source->height;
  if (opCalcDims(&fw, &fh, source->pixelAspect, destination->width, destination->height, destination->pixelAspect,
                 0) != 0)
    return fail(__LINE__, OPC_ERR_ARGUMENT);
  // Keep chroma pairs and, for interlaced frames, field pairs whole.
  fw = std::max(2, fw & ~1);
  if (!progressive) fh = std::max(2, fh & ~1);
  // The minimum of 2 above can exceed a destination that is one pixel wide or high, so the size is
  // cut back here.
  fw = std::min<int>(fw, destination->width);
  fh = std::min<int>(fh, destination->height);
  // Even offsets keep chroma pairs aligned and put each source field on destination rows of the
  // same parity. For a width of 720 and fw = 534 the margin of 93 becomes 92.
  const int ox = ((destination->width - fw) / 2) & ~1;
  const int oy = ((destination->height - fh) / 2) & ~1;

  // The cast is harmless because OP_CONVERT_COPY makes opConvertImage leave its argument alone,
  // even when the source is already YUVA.
  OpImage* from = opConvertImage(const_cast<OpImage*>(source), OP_IMAGE_YUVA, OP_CONVERT_COPY);
  OpImage* to = opAllocImage(destination->width, destination->height, OP_IMAGE_YUVA, 0);
  if (from == nullptr || to == nullptr) {
    opFreeImage(from);
    opFreeImage(to);
    return fail(__LINE__, OPC_ERR_NOMEM);
  }
  const uint32_t black = opimg::yuvaWord(16, 128, 128, 255);
  // Filling in one run relies on the fresh image having no padding between its rows.
  std::fill(reinterpret_cast<uint32_t*>(to->data), reinterpret_cast<uint32_t*>(to->data) + to->width * to->height,
            black);
  const int fields = progressive ? 1 : 2;
  for (int f = 0; f < fields; ++f) {
    // A field is every other row: a view with twice the row stride.
    OpImage sourceView = *from;
    sourceView.data = from->data + static_cast<size_t>(from->bytesPerRow) * f;
    sourceView.bytesPerRow = from->bytesPerRow * fields;
    // Rounds so that the first field gets the extra row: a height of 5 splits into 3 and 2.
    sourceView.height = static_cast<int16_t>((from->height - f + fields - 1) / fields);
    // The views carry a copy of ownedBlock along with everything else, so they must never be
    // passed to opFreeImage.
    OpImage targetView = *to;
    targetView.data = to->data + static_cast<size_t>(to->bytesPerRow) * (oy + f) + static_cast<size_t>(ox) * 4;
    targetView.bytesPerRow = to->bytesPerRow * fields;
    targetView.width = static_cast<int16_t>(fw);
    targetView.height = static_cast<int16_t>((fh - f + fields - 1) / fields);
    // A single row has no second field: (1 - 1 + 1) / 2 is 0.
    if (sourceView.height < 1 || targetView.height < 1) continue;
    opimg::scaleImagePart(sourceView, targetView, 0.0, 0.0, sourceView.width, sourceView.height);
  }
  opimg::convertRows(*to, 0, 1, *destination, 0, 1, destination->height, destination->width);
  opFreeImage(from);
  opFreeImage(to);
  return 0;
}

QN_API int32_t opCopyImageData(const OpImage* source, OpImage* destination) {
  if (!validImage(source) || !validImage(destination)) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (source->type != destination->type) return fail(__LINE__, OPC_ERR_TYPE);
  if (!hasPixels(*source) || !hasPixels(*destination)) return fail(__LINE__, OPC_ERR_NODATA);
  opimg::Layout l;
  // A trial layout of one pixel, made only to find out whether the type is known.
  if (!opimg::layoutFor(source->type, 1, 1, l)) return fail(__LINE__, OPC_ERR_TYPE);
  copyPixels(*source, *destination);
  return 0;
}

// Changes the description only and moves no pixels. All checks come before the first assignment,
// so a refused call leaves the record intact. For packed types the two chroma values are ignored.
QN_API int32_t opSetBytesPerRow(OpImage* image, uint32_t bytesPerRow, uint32_t bytesPerRowU, uint32_t bytesPerRowV) {
  if (!validImage(image)) return fail(__LINE__, OPC_ERR_ARGUMENT);
  const uint32_t least = opimg::minimumRowBytes(image->type, image->width);
  if (least == 0) return fail(__LINE__, OPC_ERR_TYPE);
  if (bytesPerRow < least) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (opimg::isPlanar(image->type)) {
    // A shared chroma row is filled in groups of 16 bytes, so width 40 needs 48 here, where
    // separate planes need 20 each.
    const uint32_t chromaLeast = image->type == OP_IMAGE_FIELD ? (image->width + 15) / 16 * 16
                                                               : static_cast<uint32_t>(opimg::chromaWidth(image->type, image->width));
    if (bytesPerRowU < chromaLeast || bytesPerRowV < chromaLeast) return fail(__LINE__, OPC_ERR_ARGUMENT);
    image->bytesPerRowU = bytesPerRowU;
    image->bytesPerRowV = bytesPerRowV;
  }
  image->bytesPerRow = bytesPerRow;
  return 0;
}

// Mode 1 moves the picture down by one row and mode 2 up by one, which swaps the rows the two
// fields occupy. The row at the edge keeps its content and so appears twice: rows 0 and 1 are
// alike after mode 1.
QN_API int32_t opChangeFieldOrder(OpImage* image, uint32_t mode) {
  if (!validImage(image)) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (mode == 0) return 0;
  if (mode > 2) return fail(__LINE__, OPC_ERR_ARGUMENT);
  if (image->type == OP_IMAGE_DV || opimg::minimumRowBytes(image->type, image->width) == 0)
    return fail(__LINE__, OPC_ERR_TYPE);
  if (!hasPixels(*image)) return fail(__LINE__, OPC_ERR_NODATA);
  auto shift = [mode](uint8_t* plane, size_t stride, size_t rowBytes, int rows) {
    // With one row, rows - 2 would be negative and wrap to a huge size.
    if (rows < 2) return;
    if (mode == 1)
      std::memmove(plane + stride, plane, stride * (rows - 2) + rowBytes);
    else
      std::memmove(plane, plane + stride, stride * (rows - 2) + rowBytes);
  };
  shift(image->data, image->bytesPerRow, opimg::minimumRowBytes(image->type, image->width), image->height);
  // 4:2:0 chroma has half the vertical resolution: a one-line move is below it.
  if (image->type == OP_IMAGE_FIELD) {
    // U and V share these rows, so one move covers both.
    shift(opimg::planeU(*image), opimg::strideU(*image), (image->width + 15) / 16 * 16, image->height);
  } else if (image->type == OP_IMAGE_YUV422P) {
    const size_t cw = opimg::chromaWidth(image->type, image->width);
    shift(opimg::planeU(*image), opimg::strideU(*image), cw, image->height);
    shift(opimg::planeV(*image), opimg::strideV(*image), cw, image->height);
  }
  return 0;
}
