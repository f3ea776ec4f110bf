#include "qnimp.h"

#include <mpg123.h>

#include <cstddef>
#include <new>

struct LameEasyDecoder {
  mpg123_handle* handle = nullptr;
};

namespace {

constexpr long kRate = 48000;
constexpr size_t kFrameBytes = 4;

}  // namespace

LameEasyDecoder* lameEasyDecoderInit(const char* path, int32_t mode) {
  if (path == nullptr || mode != 1) return nullptr;
  int error = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &error);
  if (h == nullptr) return nullptr;
  // One output format only: the decoder resamples and mixes to it.
  const bool formatSet = mpg123_param(h, MPG123_FORCE_RATE, kRate, 0) == MPG123_OK &&
                         mpg123_param(h, MPG123_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0) == MPG123_OK &&
                         mpg123_format_none(h) == MPG123_OK &&
                         mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
  if (!formatSet || mpg123_open(h, path) != MPG123_OK) {
    mpg123_delete(h);
    return nullptr;
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || rate != kRate || channels != 2 ||
      encoding != MPG123_ENC_SIGNED_16) {
    mpg123_close(h);
    mpg123_delete(h);
    return nullptr;
  }
  auto* d = new (std::nothrow) LameEasyDecoder;
  if (d == nullptr) {
    mpg123_close(h);
    mpg123_delete(h);
    return nullptr;
  }
  d->handle = h;
  return d;
}

uint32_t lameEasyDecoderRead(LameEasyDecoder* decoder, int16_t* frames, uint32_t wanted) {
  if (decoder == nullptr || frames == nullptr) return 0;
  auto* out = reinterpret_cast<unsigned char*>(frames);
  const size_t total = static_cast<size_t>(wanted) * kFrameBytes;
  size_t filled = 0;
  while (filled < total) {
    size_t done = 0;
    const int rc = mpg123_read(decoder->handle, out + filled, total - filled, &done);
    filled += done;
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc != MPG123_OK) break;  // the end of the file, or a failure: what was decoded stands
    if (done == 0) break;
  }
  return static_cast<uint32_t>(filled / kFrameBytes);
}

void lameEasyDecoderExit(LameEasyDecoder* decoder) {
  if (decoder == nullptr) return;
  mpg123_close(decoder->handle);
  mpg123_delete(decoder->handle);
  delete decoder;
}
