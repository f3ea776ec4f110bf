// Pictures of the texture library: PNG through libpng and JPEG through libjpeg,
// both from memory with error handlers of our own, so a bad file is a failed
// call and never the end of the process.
#include <png.h>
#include <setjmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/moderr.h"
#include "txinternal.h"
#include "txlib_test.h"

namespace tx {
namespace {

// Files above this size are not pictures the library takes.
constexpr long kMaxFileBytes = 256L * 1024 * 1024;
// The limit in decodePng multiplies this by 8 as well, since at one bit a pixel a byte holds eight
// of them. A file of 1000 bytes may so declare at most 1000 * 1032 * 8 = 8,256,000 pixels.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Both decoders ask this before they allocate pixels. The sides are tested before the product, and
// all of it is in 64 bits, so the multiplication cannot overflow.
bool sizeAcceptable(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= TX_MAX_SIDE && height <= TX_MAX_SIDE &&
         width * height <= static_cast<uint64_t>(TX_MAX_PIXELS);
}

// Sets errno after the log call, so nothing the logger does can replace the code the caller will
// read. The constant false lets a decoder log, set the error and leave in one return statement.
bool fail(int line, uint32_t error) {
  loggerMessage(3, line, kLogSource, kLogModule, " ");
  errno = qn::moduleError(TX_MODULE, error);
  return false;
}

// ---- PNG ----

struct PngSource {
  const uint8_t* data;
  size_t size;
  // Stays at or below size; the subtraction in pngReadBytes relies on that not to wrap.
  size_t position;
};

void pngReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compares with what is left instead of adding count to position, which could overflow.
  // png_error does not return: it ends in pngFatal, so the copy below is not reached.
  if (count > source->size - source->position) png_error(png, "truncated");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

// libpng requires that its error handler does not return. The jump lands in the setjmp of
// whichever helper, pngReadHeader or pngReadPixels, is running.
[[noreturn]] void pngFatal(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Everything the PNG decoder changes lives here, outside the frame that calls
// setjmp, so nothing it reads after a longjmp is indeterminate.
struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource source{};
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  // One pointer a row into Picture::pixels, so that vector must not be resized while libpng
  // writes.
  std::vector<png_bytep> rows;
  // Runs on every return of decodePng, after a libpng error too, because the jump ends in a helper
  // and the job belongs to the caller's frame. Either pointer may still be null here.
  ~PngJob() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the header and sets up the transforms to 8-bit grey or RGBA.
bool pngReadHeader(PngJob& job) {
  // A libpng error below comes back to this line with a nonzero value. The frame holds no object
  // with a destructor, since a longjmp would skip it.
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_read_fn(job.png, &job.source, pngReadBytes);
  // libpng itself refuses a larger side while it reads the header, so such a file fails with
  // TX_ERR_FORMAT, and sizeAcceptable is left to judge the total of pixels.
  png_set_user_limits(job.png, TX_MAX_SIDE, TX_MAX_SIDE);
  png_read_info(job.png, job.info);
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(job.png, job.info, &job.width, &job.height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  bool hasTransparency = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
  if (bitDepth == 16) png_set_strip_16(job.png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job.png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
  if (hasTransparency) png_set_tRNS_to_alpha(job.png);
  // Plain grey stays at one channel. Everything else must come out as four: grey with a tRNS chunk
  // becomes grey and alpha through png_set_tRNS_to_alpha, then RGBA through png_set_gray_to_rgb.
  bool grey = colorType == PNG_COLOR_TYPE_GRAY && !hasTransparency;
  if (!grey) {
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job.png);
    // Colour without any alpha gets an opaque fourth byte; a palette has become RGB by then. Types
    // that bring alpha, or gain it from tRNS, must not get a filler.
    if (!hasTransparency && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE ||
                             colorType == PNG_COLOR_TYPE_GRAY))
      png_set_filler(job.png, 0xFF, PNG_FILLER_AFTER);
  }
  // Has to be on before png_read_update_info fixes the transforms; png_read_image then makes the
  // passes of an interlaced file itself.
  png_set_interlace_handling(job.png);
  // From here on libpng reports channels and row bytes of the transformed rows, which is what
  // decodePng sizes its buffer by.
  png_read_update_info(job.png, job.info);
  job.channels = png_get_channels(job.png, job.info);
  return true;
}

// Arms a setjmp of its own, because the one in pngReadHeader died with that frame. The row
// pointers must be set before the call.
bool pngReadPixels(PngJob& job) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_read_image(job.png, job.rows.data());
  // Reads on to the closing chunk, so a file cut off after its last pixels still fails.
  png_read_end(job.png, nullptr);
  return true;
}

bool decodePng(const uint8_t* data, size_t size, Picture& out) {
  PngJob job;
  job.source = PngSource{data, size, 0};
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFatal, pngWarning);
  if (job.png == nullptr) return fail(__LINE__, TX_ERR_NOMEM);
  job.info = png_create_info_struct(job.png);
  if (job.info == nullptr) return fail(__LINE__, TX_ERR_NOMEM);
  if (!pngReadHeader(job)) return fail(__LINE__, TX_ERR_FORMAT);
  if (!sizeAcceptable(job.width, job.height)) return fail(__LINE__, TX_ERR_SIZE);
  if (job.channels != 1 && job.channels != 4) return fail(__LINE__, TX_ERR_FORMAT);
  // Proves that a row is 8 bits a channel without padding, for example 400 bytes for 100 RGBA
  // pixels. If libpng wrote longer rows than this, they would run past the buffer allocated below.
  if (png_get_rowbytes(job.png, job.info) != job.width * static_cast<size_t>(job.channels))
    return fail(__LINE__, TX_ERR_FORMAT);
  // Deflate packs at most 1032 bytes into one, so a file too short for its
  // size is refused before its pixels are allocated.
  if (static_cast<uint64_t>(job.width) * job.height > static_cast<uint64_t>(size) * kMaxDeflateRatio * 8)
    return fail(__LINE__, TX_ERR_FORMAT);
  out.width = static_cast<int>(job.width);
  out.height = static_cast<int>(job.height);
  out.channels = job.channels;
  size_t rowBytes = job.width * static_cast<size_t>(job.channels);
  out.pixels.assign(rowBytes * job.height, 0);
  job.rows.resize(job.height);
  for (png_uint_32 y = 0; y < job.height; ++y) job.rows[y] = out.pixels.data() + rowBytes * y;
  if (!pngReadPixels(job)) return fail(__LINE__, TX_ERR_FORMAT);
  return true;
}

// ---- JPEG ----

struct JpegErrors {
  // Must stay the first member: the handlers get only a pointer to the manager and cast it back to
  // JpegErrors to reach the jump buffer.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return. Each helper below arms the jump buffer again
// before it calls libjpeg, so the jump never aims at a frame that has ended.
[[noreturn]] void jpegFatal(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Level -1 is a warning about damaged data that libjpeg decodes past (stray
// bytes before a marker, a lost restart marker), as other decoders do: it is
// logged once a picture. A file that ends before its picture does would be
// padded with grey, so that one is refused. Higher levels are traces.
void jpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF) longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
  if (info->err->num_warnings++ == 0) loggerMessage(4, __LINE__, kLogSource, kLogModule, " ");
}

// Replaces libjpeg's own output, which would go to stderr.
void jpegOutput(j_common_ptr) {}

struct JpegJob {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  bool created = false;
  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Creating the decoder can fail too (out of memory): it reports through the
// error handler, so it needs a place to return to as well.
bool jpegCreate(JpegJob& job) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_create_decompress(&job.info);
  // Set only after creation succeeded; if that call jumps out, the destructor leaves the structure
  // alone.
  job.created = true;
  return true;
}

bool jpegReadHeader(JpegJob& job, const uint8_t* data, size_t size) {
  if (setjmp(job.errors.jump)) return false;
  // libjpeg keeps the pointer and reads from it until the picture is done, so the bytes must
  // outlive the job.
  jpeg_mem_src(&job.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&job.info, TRUE);
  if (job.info.num_components == 1 && job.info.jpeg_color_space == JCS_GRAYSCALE)
    job.info.out_color_space = JCS_GRAYSCALE;
  else if (job.info.num_components == 3)
    job.info.out_color_space = JCS_RGB;
  else
    return false;  // CMYK and the like
  return true;
}

// For a thumbnail the decoder may scale the picture down by 2, 4 or 8 itself,
// as long as the result stays at least as large as the thumbnail it makes.
bool jpegChooseScale(JpegJob& job, int fitWidth, int fitHeight) {
  if (setjmp(job.errors.jump)) return false;
  if (fitWidth > 0 && fitHeight > 0) {
    double factor = std::min({1.0, static_cast<double>(fitWidth) / job.info.image_width,
                              static_cast<double>(fitHeight) / job.info.image_height});
    // Takes the largest divisor that still leaves enough pixels. For 1000x800 in a 300x300 box the
    // factor is 0.3: 8 gives 2.4 and 4 gives 1.2, both too much, 2 gives 0.6. The decoder then
    // delivers 500x400 for a thumbnail of 300x240.
    unsigned denom = 8;
    while (denom > 1 && denom * factor > 1.0) denom /= 2;
    job.info.scale_num = 1;
    job.info.scale_denom = denom;
  }
  // Fills in output_width and output_height before decompression starts, so decodeJpeg can
  // allocate the buffer first.
  jpeg_calc_output_dimensions(&job.info);
  return true;
}

bool jpegReadPixels(JpegJob& job, Picture& out) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_start_decompress(&job.info);
  // The buffer was sized from the earlier calculation; if the decoder now has other dimensions,
  // its rows would not fit.
  if (static_cast<int>(job.info.output_width) != out.width || static_cast<int>(job.info.output_height) != out.height)
    return false;
  int components = job.info.output_components;
  std::vector<uint8_t>& pixels = out.pixels;
  size_t rowBytes = static_cast<size_t>(out.width) * static_cast<size_t>(components);
  // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew on each
  // turn.
  while (job.info.output_scanline < job.info.output_height) {
    JSAMPROW row = pixels.data() + rowBytes * job.info.output_scanline;
    if (jpeg_read_scanlines(&job.info, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&job.info);
  return true;
}

bool decodeJpeg(const uint8_t* data, size_t size, Picture& out, int fitWidth, int fitHeight) {
  auto job = std::make_unique<JpegJob>();
  // The error manager and its handlers must be in place before jpegCreate, whose own failures are
  // reported through them.
  job->info.err = jpeg_std_error(&job->errors.manager);
  job->errors.manager.error_exit = jpegFatal;
  job->errors.manager.emit_message = jpegMessage;
  job->errors.manager.output_message = jpegOutput;
  if (!jpegCreate(*job)) return fail(__LINE__, TX_ERR_NOMEM);
  if (!jpegReadHeader(*job, data, size)) return fail(__LINE__, TX_ERR_FORMAT);
  // Judges the size in the file, not the scaled one, so a picture that is too large is refused for
  // a thumbnail as well.
  if (!sizeAcceptable(job->info.image_width, job->info.image_height)) return fail(__LINE__, TX_ERR_SIZE);
  if (!jpegChooseScale(*job, fitWidth, fitHeight)) return fail(__LINE__, TX_ERR_FORMAT);
  out.width = static_cast<int>(job->info.output_width);
  out.height = static_cast<int>(job->info.output_height);
  int components = job->info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * components, 0);
  if (!jpegReadPixels(*job, out)) return fail(__LINE__, TX_ERR_FORMAT);
  if (components == 1) {
    out.channels = 1;
    return true;
  }
  // RGB to RGBA, from the end so the one buffer serves.
  size_t count = static_cast<size_t>(out.width) * out.height;
  // Growing the buffer keeps the packed RGB at its front. Going backwards, pixel 2 is read from
  // bytes 6 to 8 and written to 8 to 11, clear of the pixels still to come. Pixel 1 is read from 3
  // to 5 and written to 4 to 7, which is why all three values are fetched before the first is
  // stored.
  out.pixels.resize(count * 4);
  for (size_t i = count; i-- > 0;) {
    uint8_t r = out.pixels[i * 3], g = out.pixels[i * 3 + 1], b = out.pixels[i * 3 + 2];
    out.pixels[i * 4] = r;
    out.pixels[i * 4 + 1] = g;
    out.pixels[i * 4 + 2] = b;
    out.pixels[i * 4 + 3] = 0xFF;
  }
  out.channels = 4;
  return true;
}

// ---- colour ----

uint32_t yuvaOf(int r, int g, int b, int a) {
  // BT.601 video levels with 16 fraction bits; see txlib.h.
  int y = 16 + ((16829 * r + 33039 * g + 6416 * b + 32768) >> 16);
  // The weights of U add up to zero, as do those of V, so any grey gives exactly 128. The shift
  // rounds negative sums down. Pure red with alpha 255 gives Y 81, U 90 and V 240, packed as
  // 0x515AF0FF.
  int u = 128 + ((-9714 * r - 19070 * g + 28784 * b + 32768) >> 16);
  int v = 128 + ((28784 * r - 24103 * g - 4681 * b + 32768) >> 16);
  return (static_cast<uint32_t>(y) << 24) | (static_cast<uint32_t>(u) << 16) | (static_cast<uint32_t>(v) << 8) |
         static_cast<uint32_t>(a);
}

// The added 50 rounds to nearest: 255 at transparency 30 is (17850 + 50) / 100 = 179, and at 100
// the result is 0.
int scaleAlpha(int value, int transparency) { return (value * (100 - transparency) + 50) / 100; }

}  // namespace

// Goes by the first bytes and not by a file name. The fit size reaches the JPEG decoder alone, and
// even there the result may be larger than the box. After false, out may hold a size and
// unfinished pixels, so it must not be used.
bool decodePicture(const uint8_t* data, size_t size, Picture& out, int fitWidth, int fitHeight) {
  out = Picture{};
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data != nullptr && size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return decodePng(data, size, out);
  if (data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return decodeJpeg(data, size, out, fitWidth, fitHeight);
  return fail(__LINE__, TX_ERR_FORMAT);
}

bool readPictureFile(const std::string& path, Picture& out, int fitWidth, int fitHeight) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail(__LINE__, TX_ERR_FILE);
  std::vector<uint8_t> bytes;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(file) : -1;
  // length is -1 when the first seek failed. The size limit is applied before the buffer is
  // allocated.
  if (length < 0 || length > kMaxFileBytes || std::fseek(file, 0, SEEK_SET) != 0) ok = false;
  if (ok) {
    bytes.resize(static_cast<size_t>(length));
    // An empty file passes here with zero bytes read and is then refused by decodePicture as
    // TX_ERR_FORMAT.
    ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  if (!ok) return fail(__LINE__, length > kMaxFileBytes ? TX_ERR_SIZE : TX_ERR_FILE);
  return decodePicture(bytes.data(), bytes.size(), out, fitWidth, fitHeight);
}

// The caller owns the returned image. Grey pictures become byte images, the others YUVA.
OpImage* pictureToOpImage(const Picture& picture, int transparency) {
  bool grey = picture.channels == 1;
  OpImage* image = opAllocImage(picture.width, picture.height, grey ? OP_IMAGE_BYTE : OP_IMAGE_YUVA, 0);
  if (image == nullptr || image->data == nullptr) {
    opFreeImage(image);
    fail(__LINE__, TX_ERR_NOMEM);
    return nullptr;
  }
  image->pixelAspect = 1000;
  const uint8_t* source = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    uint8_t* row = image->data + static_cast<size_t>(image->bytesPerRow) * y;
    // A grey picture has no alpha channel, so transparency scales the grey level itself: 200 at
    // transparency 50 becomes 100.
    if (grey) {
      const uint8_t* in = source + static_cast<size_t>(picture.width) * y;
      for (int x = 0; x < picture.width; ++x)
        row[x] = static_cast<uint8_t>(transparency > 0 ? scaleAlpha(in[x], transparency) : in[x]);
      continue;
    }
    const uint8_t* in = source + static_cast<size_t>(picture.width) * 4 * y;
    for (int x = 0; x < picture.width; ++x, in += 4) {
      int alpha = transparency > 0 ? scaleAlpha(in[3], transparency) : in[3];
      uint32_t word = yuvaOf(in[0], in[1], in[2], alpha);
      // Copied as bytes, so the row need not be aligned for 32-bit access; the word lands in the
      // byte order of the machine.
      std::memcpy(row + static_cast<size_t>(x) * 4, &word, 4);
    }
  }
  return image;
}

void makeThumbnail(const Picture& picture, int maxWidth, int maxHeight, uint32_t& width, uint32_t& height,
                   std::vector<uint32_t>& pixels) {
  // Capped at 1, so small pictures are not enlarged. Both sides of the picture must be at least 1,
  // as the decoders guarantee on success.
  double factor = std::min(1.0, std::min(static_cast<double>(maxWidth) / picture.width,
                                         static_cast<double>(maxHeight) / picture.height));
  // A very flat picture would round to nothing: 3000x2 in a 100x100 box gives a height of 0.07,
  // which is raised to 1.
  int w = std::max(1, static_cast<int>(picture.width * factor + 0.5));
  int h = std::max(1, static_cast<int>(picture.height * factor + 0.5));
  width = static_cast<uint32_t>(w);
  height = static_cast<uint32_t>(h);
  pixels.assign(static_cast<size_t>(w) * h, 0);
  // Each thumbnail pixel averages the whole source pixels whose centres fall in
  // its area: exact enough for a thumbnail, and never reads outside the picture.
  for (int ty = 0; ty < h; ++ty) {
    // The end of one range is the start of the next, so rows are neither skipped nor counted
    // twice: 5 source rows for 2 give 0 to 1 and 2 to 4. The product needs 64 bits.
    int y0 = static_cast<int>(static_cast<int64_t>(ty) * picture.height / h);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(ty + 1) * picture.height / h));
    for (int tx = 0; tx < w; ++tx) {
      int x0 = static_cast<int>(static_cast<int64_t>(tx) * picture.width / w);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(tx + 1) * picture.width / w));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          size_t i = static_cast<size_t>(y) * picture.width + x;
          if (picture.channels == 1) {
            uint8_t g = picture.pixels[i];
            // Grey counts as equal red, green and blue with full alpha, so both layouts share the
            // averaging below.
            sum[0] += g, sum[1] += g, sum[2] += g, sum[3] += 255;
          } else {
            for (int c = 0; c < 4; ++c) sum[c] += picture.pixels[i * 4 + c];
          }
        }
      uint64_t n = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
      uint32_t word = 0;
      // Adding n / 2 rounds to nearest. Red ends up in the top byte and alpha in the lowest.
      for (int c = 0; c < 4; ++c) word = (word << 8) | static_cast<uint32_t>((sum[c] + n / 2) / n);
      pixels[static_cast<size_t>(ty) * w + tx] = word;
    }
  }
}

}  // namespace tx

OpImage* txGetOpImageFile(const char* path, int32_t) {
  if (path == nullptr || path[0] == '\0') {
    tx::fail(__LINE__, TX_ERR_ARGUMENT);
    return nullptr;
  }
  tx::Picture picture;
  if (!tx::readPictureFile(tx::fullPath(path), picture)) return nullptr;
  return tx::pictureToOpImage(picture, 0);
}

OpImage* txGetOpImage(const void* prefs, int32_t which, uint32_t form) {
  if (prefs == nullptr || which != 1) {
    errno = qn::moduleError(TX_MODULE, TX_ERR_ARGUMENT);
    return nullptr;
  }
  TxPrefs record = tx::loadPrefs(prefs);
  // Also empty for a stored path without a terminator or one that isSafeLibraryPath refuses, so
  // those end in TX_ERR_NONE too.
  std::string path = tx::prefsPath(record);
  if (path.empty()) {
    // A colour or an empty record has no picture; that is no fault.
    errno = qn::moduleError(TX_MODULE, TX_ERR_NONE);
    return nullptr;
  }
  tx::Picture picture;
  if (!tx::readPictureFile(tx::fullPath(path), picture)) return nullptr;
  // Without the flag the picture keeps its own alpha, whatever transparency the record holds.
  int transparency = (form & TX_IMAGE_WITH_ALPHA) != 0 ? record.transparency : 0;
  return tx::pictureToOpImage(picture, transparency);
}

int32_t txCheckersFill(OpImage* image, int32_t, int32_t, int32_t, int32_t, int32_t) {
  if (image == nullptr || image->data == nullptr || image->width < 0 || image->height < 0 ||
      (image->type != OP_IMAGE_YUVA && image->type != OP_IMAGE_BYTE))
    return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = image->data + static_cast<size_t>(image->bytesPerRow) * y;
    for (int x = 0; x < image->width; ++x) {
      // Column and row of the square are added: 1 + 0 is odd and dark, 1 + 1 is even and light.
      bool light = ((x / TX_CHECKER_SIDE) + (y / TX_CHECKER_SIDE)) % 2 == 0;
      uint32_t color = light ? TX_CHECKER_LIGHT : TX_CHECKER_DARK;
      // A byte image has room for one value, so it takes the top byte, where yuvaOf puts Y.
      if (image->type == OP_IMAGE_BYTE)
        row[x] = static_cast<uint8_t>(color >> 24);
      else
        std::memcpy(row + static_cast<size_t>(x) * 4, &color, 4);
    }
  }
  return 0;
}

OpImage* txTestDecodeMemory(const uint8_t* data, size_t size) {
  tx::Picture picture;
  if (!tx::decodePicture(data, size, picture)) return nullptr;
  return tx::pictureToOpImage(picture, 0);
}
