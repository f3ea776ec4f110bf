// Heap blocks and engine images for the host, and the audio capture ring.
#include "enginememory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "logger.h"
#include "opbridgecommon.h"
#include "zxsupportlib.h"

namespace {

const char kSrc[] = "src\\vmmemory";

EngineContext* poolEngine() {
  EngineContext* ctx = currentEngine();
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_NO_ENGINE;
  }
  return ctx;
}

// Bytes of the chroma planes beside bytesPerRow x height of a planar type,
// and where U and V start after the luma plane; false for packed types.
struct ChromaLayout {
  size_t bytes = 0;
  size_t offsetU = 0, offsetV = 0;
};
bool chromaLayout(const OpImage& image, ChromaLayout* out) {
  const size_t luma = static_cast<size_t>(image.bytesPerRow) * static_cast<size_t>(image.height);
  const size_t rows = static_cast<size_t>(image.height);
  switch (image.type) {
    case OP_IMAGE_FIELD:  // one interleaved chroma plane, V 8 bytes after U
      out->bytes = image.bytesPerRowU * rows;
      out->offsetU = luma;
      out->offsetV = luma + 8;
      return true;
    case OP_IMAGE_YUV422P:
      out->bytes = (image.bytesPerRowU + image.bytesPerRowV) * rows;
      out->offsetU = luma;
      out->offsetV = luma + image.bytesPerRowU * rows;
      return true;
    case OP_IMAGE_YUV420P: {
      const size_t half = (rows + 1) / 2;
      out->bytes = (image.bytesPerRowU + image.bytesPerRowV) * half;
      out->offsetU = luma;
      out->offsetV = luma + image.bytesPerRowU * half;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void* vmMalloc(uint32_t size) { return std::malloc(size); }

void* vmMemAlign(uint32_t size, uint32_t alignment) {
  // The allocator's behaviour for any other alignment is its own (rounded up,
  // or refused, or fatal under a checking allocator): such a request is the
  // caller's mistake and gets no block.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  return memalign(alignment, size);
}

int32_t vmFree(void* p) {
  std::free(p);
  return 0;
}

int32_t vmOpenPool(void) {
  EngineContext* ctx = poolEngine();
  if (ctx == nullptr) return -1;
  if (ctx->imagePoolOpen) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->imagePoolOpen = 1;
  ctx->imageCount = 0;
  return 0;
}

int32_t vmClosePool(void) {
  EngineContext* ctx = poolEngine();
  if (ctx == nullptr) return -1;
  if (!ctx->imagePoolOpen) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->imagePoolOpen = 0;
  if (ctx->imageCount != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

OpImage* vmAllocImage(int32_t width, int32_t height, uint32_t type, uint32_t flags) {
  EngineContext* ctx = poolEngine();
  if (ctx == nullptr) return nullptr;
  if (!ctx->imagePoolOpen) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  OpImage* image = opAllocImage(width, height, type, flags | IMAGE_FLAG_NO_DATA);
  if (image == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  image->flags = flags;
  if (flags & IMAGE_FLAG_NO_DATA) return image;
  if (image->data == nullptr) {
    // The planar types carry their chroma planes in the same block, so that
    // the one free of the data releases the whole picture.
    ChromaLayout chroma;
    const bool planar = chromaLayout(*image, &chroma);
    const size_t bytes = static_cast<size_t>(image->bytesPerRow) * static_cast<size_t>(image->height) + chroma.bytes;
    auto* data = static_cast<uint8_t*>(std::malloc(bytes));
    if (data == nullptr) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      opFreeImage(image);
      errno = VM_ERR_NO_MEMORY;
      return nullptr;
    }
    image->data = data;
    if (planar) {
      image->planeU = data + chroma.offsetU;
      image->planeV = data + chroma.offsetV;
    }
  }
  ++ctx->imageCount;
  return image;
}

void vmFreeImage(OpImage* image) {
  EngineContext* ctx = poolEngine();
  if (ctx == nullptr) return;
  if (ctx->imageCount < 1) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (image != nullptr && !(image->flags & IMAGE_FLAG_NOT_OURS)) {
    // An image made with 0x8 holds the caller's pixels, if any: not ours to free.
    if (!(image->flags & IMAGE_FLAG_NO_DATA)) std::free(image->data);
    image->flags |= IMAGE_FLAG_NO_DATA;
    image->data = nullptr;
    image->planeU = image->planeV = nullptr;
    opFreeImage(image);
  }
  if (--ctx->imageCount < 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
}

void ringWrite(uint8_t* ring, uint8_t** position, const void* data, uint32_t length) {
  if (ring == nullptr || data == nullptr || position == nullptr) return;
  uint8_t* pos = *position;
  if (pos < ring || pos >= ring + AUDIO_CAPTURE_RING_BYTES) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  size_t offset = static_cast<size_t>(pos - ring);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A block longer than the ring leaves only its last ring's worth, where a
  // write of it in pieces would have left it.
  if (length > AUDIO_CAPTURE_RING_BYTES) {
    const uint32_t skipped = length - AUDIO_CAPTURE_RING_BYTES;
    offset = (offset + skipped) % AUDIO_CAPTURE_RING_BYTES;
    bytes += skipped;
    length = AUDIO_CAPTURE_RING_BYTES;
  }
  const size_t tail = AUDIO_CAPTURE_RING_BYTES - offset;
  if (length > tail) {
    std::memcpy(ring + offset, bytes, tail);
    std::memcpy(ring, bytes + tail, length - tail);
  } else {
    std::memcpy(ring + offset, bytes, length);
  }
  offset += length;
  if (offset >= AUDIO_CAPTURE_RING_BYTES) offset -= AUDIO_CAPTURE_RING_BYTES;
  *position = ring + offset;
}
