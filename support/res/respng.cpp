// PNG pictures of an image pool, decoded from the entry's bytes with libpng.
// libpng reports errors by calling its error handler, which must not return:
// ours jumps back to decodeEntry, which drops the entry, so that a damaged
// picture never takes the process down.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "resfile.h"

namespace qnres {
namespace {

// Pictures larger than this are refused before anything is allocated; a PNG's
// dimensions are only bounded by what its deflate stream could expand to.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxDeflateRatio = 1032;

struct EntrySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void readFromEntry(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<EntrySource*>(png_get_io_ptr(png));
  if (length > src->size - src->pos) png_error(png, "entry ends inside the picture");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

[[noreturn]] void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}

enum class PngResult { decoded, skipped, noMemory };

// Everything that libpng may jump out of lives in the caller's frame (rows,
// pixels), so no destructor is skipped by the jump.
PngResult decodeEntry(png_structp png, png_infop info, EntrySource* src,
                      std::vector<png_bytep>* rows, PoolImage* image) {
  if (setjmp(png_jmpbuf(png))) return PngResult::skipped;
  png_set_read_fn(png, src, readFromEntry);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    // Indices are turned into colours (with the tRNS chunk as alpha): the pool
    // holds 32-bit pictures only.
    png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    else png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else if (depth != 8) {
    return PngResult::skipped;
  } else if (colourType == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else if (colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
    return PngResult::skipped;
  }
  if (uint64_t(width) * height * 4 > uint64_t(src->size) * kMaxDeflateRatio)
    return PngResult::skipped;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) return PngResult::skipped;
  try {
    image->pixels.assign(size_t(width) * height, 0);
    rows->resize(height);
  } catch (const std::bad_alloc&) {
    return PngResult::noMemory;
  }
  // Rows are decoded as bytes R, G, B, A straight into the pixel words and
  // turned into 0xRRGGBBAA in place afterwards.
  for (png_uint_32 y = 0; y < height; ++y)
    (*rows)[y] = reinterpret_cast<png_bytep>(image->pixels.data() + size_t(y) * width);
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  for (uint32_t& word : image->pixels) {
    uint8_t rgba[4];
    std::memcpy(rgba, &word, 4);
    word = uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
  }
  image->record.width = width;
  image->record.height = height;
  return PngResult::decoded;
}

}  // namespace

bool decodePng(std::span<const uint8_t> data, PoolImage* image, uint32_t* error) {
  *error = 0;
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return false;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  if (png == nullptr) {
    *error = kNoMemory;
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = kNoMemory;
    return false;
  }
  EntrySource src{data.data(), data.size(), 8};
  std::vector<png_bytep> rows;
  PngResult result = decodeEntry(png, info, &src, &rows, image);
  png_destroy_read_struct(&png, &info, nullptr);
  if (result == PngResult::noMemory) *error = kNoMemory;
  if (result != PngResult::decoded) {
    image->pixels.clear();
    return false;
  }
  return true;
}

}  // namespace qnres
