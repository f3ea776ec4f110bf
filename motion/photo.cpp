// The photo store: saving JPEG data into the photo directory with its side
// data, loading it back, decoding it with libjpeg, and deleting it.
#include "photo.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "directory.h"
#include "logger.h"
#include "opbridgecommon.h"
#include "partition.h"
#include "qncommon/bytes.h"
#include "vmotion.h"

namespace {

const char kSrc[] = "src\\vmphoto";

// Photos count 6 frames an entry.
constexpr uint32_t kFramesPerPhoto = 6;

uint32_t sectorsFor(uint64_t bytes) { return static_cast<uint32_t>((bytes + PF_SECTOR_BYTES - 1) / PF_SECTOR_BYTES); }

int fail(int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  return -1;
}

// libjpeg's standard error manager, its fatal exit and its warnings turned
// into a jump back to the decode.
struct JpegFailure {
  jpeg_error_mgr manager;
  jmp_buf jump;
};
[[noreturn]] void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
void jpegEmitMessage(j_common_ptr info, int level) {
  // Level -1 is a warning about damaged data that libjpeg decodes past (stray
  // bytes, a lost restart marker), as other decoders do; higher levels are
  // traces. Data that ends before the picture does leaves no whole photo.
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF) std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
  if (info->err->num_warnings++ == 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
}
void jpegOutputMessage(j_common_ptr) {}

// The stored photo behind a directory entry: the entry and its header fields.
struct StoredPhoto {
  uint8_t* entry;
  uint32_t headerLength;
  uint32_t bytes;  // in the GOP
  uint32_t sideBytes;
};

// The entry check and the header read shared by the load and the decode.
bool findPhoto(EngineContext* ctx, uint32_t photo, StoredPhoto* out) {
  if (directoryCapacity(ctx, DIR_PHOTO) == 0 || photo >= directoryCapacity(ctx, DIR_PHOTO)) return fail(__LINE__), false;
  uint8_t* e = directoryEntry(ctx, DIR_PHOTO, photo);
  const uint8_t flags = entryFlags(e);
  if (flags != KIND_PHOTO && flags != (KIND_PHOTO | ENTRY_SIDE_DATA)) return fail(__LINE__), false;
  if (entryCount(e) == 0 || entryBlocks(e) == 0) return fail(__LINE__), false;
  uint8_t sector[PF_SECTOR_BYTES];
  if (readSectors(ctx->partition, sector, entryAddress(e), 1) != 0) return fail(__LINE__), false;
  // The header comes from the medium: each length must fit what the entry holds.
  const uint32_t headerLength = qn::le16At(sector + PHOTO_HEADER_LENGTH);
  const uint32_t bytes = qn::le32At(sector + PHOTO_HEADER_DATA_LENGTH);
  const uint32_t sideBytes = qn::le32At(sector + PHOTO_HEADER_SIDE_LENGTH);
  if (sector[0] != 'G' || sector[1] != 'P') return fail(__LINE__), false;
  if (headerLength < PHOTO_HEADER_SIDE_LENGTH + 4 || headerLength > PF_SECTOR_BYTES) return fail(__LINE__), false;
  if (bytes > PHOTO_MAX_GOP_BYTES ||
      static_cast<uint64_t>(headerLength) + bytes > static_cast<uint64_t>(entryBlocks(e)) * PHOTO_BLOCK_BYTES)
    return fail(__LINE__), false;
  if (sideBytes > PHOTO_MAX_SIDE_BYTES || (sideBytes != 0 && !(flags & ENTRY_SIDE_DATA))) return fail(__LINE__), false;
  *out = StoredPhoto{e, headerLength, bytes, sideBytes};
  return true;
}

int readSideData(EngineContext* ctx, const uint8_t* entry, void* into, uint32_t length) {
  const SectorAddress a = splitSector(entryAddress(entry));
  return pfFileRead(ctx->partition, into, a.low, a.high, length) == -1 ? -1 : 0;
}

// Runs of newly written photos claimed with one reference each; the number
// of the photo when there was exactly one run.
int32_t claimSavedPhoto(EngineContext* ctx) {
  uint32_t runs = 0;
  uint32_t photo = 0;
  const uint32_t capacity = directoryCapacity(ctx, DIR_PHOTO);
  for (uint32_t guard = 0; guard <= capacity; ++guard) {
    uint32_t first = 0, count = 0;
    if (vmGetFramesAV(ctx, &first, &count, KIND_PHOTO) == 0) break;
    vmAllocFramesAV(ctx, first, count, KIND_PHOTO);
    if (runs == 0) photo = first / kFramesPerPhoto;
    ++runs;
  }
  if (runs == 0) return fail(__LINE__);
  if (runs > 1) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return fail(__LINE__);
  }
  return static_cast<int32_t>(photo);
}

}  // namespace

OpImage* decodePhotoJpeg(const uint8_t* data, size_t length, uint32_t flags) {
  if (data == nullptr || length == 0 || length > 0xFFFFFFFFu) return nullptr;
  // Only plain data lives in this frame: a jump from libjpeg skips destructors.
  jpeg_decompress_struct info;
  JpegFailure failure;
  OpImage* volatile image = nullptr;
  volatile int stage = __LINE__;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpegErrorExit;
  failure.manager.emit_message = jpegEmitMessage;
  failure.manager.output_message = jpegOutputMessage;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_decompress(&info);
    opFreeImage(image);
    loggerMessage(3, stage, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_YCbCr;
  // The size is checked before libjpeg allocates its buffers for it.
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > 32767 || info.image_height > 32767 ||
      static_cast<uint64_t>(info.image_width) * info.image_height > PHOTO_MAX_PIXELS) {
    stage = __LINE__;
    jpegErrorExit(reinterpret_cast<j_common_ptr>(&info));
  }
  stage = __LINE__;
  jpeg_start_decompress(&info);
  const int components = info.output_components;
  if (components != 1 && components != 3) jpegErrorExit(reinterpret_cast<j_common_ptr>(&info));
  image = opAllocImage(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), OP_IMAGE_YUVA,
                       4);
  if (image == nullptr) {
    stage = __LINE__;
    jpegErrorExit(reinterpret_cast<j_common_ptr>(&info));
  }
  if (flags & 0x1) {
    jpeg_destroy_decompress(&info);
    return image;
  }
  stage = __LINE__;
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * static_cast<JDIMENSION>(components), 1);
  const auto height = static_cast<JDIMENSION>(image->height);
  while (info.output_scanline < info.output_height && info.output_scanline < height) {
    const JDIMENSION k = info.output_scanline;
    if (jpeg_read_scanlines(&info, row, 1) != 1) jpegErrorExit(reinterpret_cast<j_common_ptr>(&info));
    auto* out = reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(k) * image->bytesPerRow);
    const JSAMPLE* in = row[0];
    for (JDIMENSION x = 0; x < info.output_width; ++x) {
      const uint32_t y = in[0];
      const uint32_t u = components == 3 ? in[1] : 0x80;
      const uint32_t v = components == 3 ? in[2] : 0x80;
      out[x] = y << 24 | u << 16 | v << 8 | 0xFF;
      in += components;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

int32_t vmSavePhoto(EngineHandle handle, const void* data, uint32_t length) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  if (directoryCapacity(ctx, DIR_PHOTO) == 0) return fail(__LINE__);
  const uint32_t sideBytes = length > PHOTO_MAX_GOP_BYTES ? length - PHOTO_MAX_GOP_BYTES : 0;
  const uint32_t bytes = length - sideBytes;
  if (sideBytes > PHOTO_MAX_SIDE_BYTES) return fail(__LINE__);
  const uint32_t blocks = (bytes + PHOTO_HEADER_BYTES + PHOTO_BLOCK_BYTES - 1) / PHOTO_BLOCK_BYTES;
  // Whole sectors of header and data, never past the entry's last block.
  const uint32_t sectors = sectorsFor(static_cast<uint64_t>(bytes) + PHOTO_HEADER_BYTES);
  auto* buffer = static_cast<uint8_t*>(std::calloc(sectors, PF_SECTOR_BYTES));
  if (buffer == nullptr) return fail(__LINE__);
  buffer[0] = 'G';
  buffer[1] = 'P';
  qn::putLe16(buffer + PHOTO_HEADER_LENGTH, PHOTO_HEADER_BYTES);
  qn::putLe32(buffer + PHOTO_HEADER_DATA_LENGTH, bytes);
  qn::putLe32(buffer + PHOTO_HEADER_STORED_LENGTH, blocks * PHOTO_BLOCK_BYTES);
  qn::putLe32(buffer + PHOTO_HEADER_SIDE_LENGTH, sideBytes);
  const auto* source = static_cast<const uint8_t*>(data);
  if (source == nullptr)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  else
    std::memcpy(buffer + PHOTO_HEADER_BYTES, source, bytes);

  uint8_t* entry = NextFreeDirEntry(ctx, directoryEntry(ctx, DIR_PHOTO, 0), blocks, KIND_PHOTO);
  if (entry == nullptr) {
    std::free(buffer);
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
    return fail(__LINE__);
  }
  const int written = writeSectors(ctx->partition, buffer, entryAddress(entry), sectors);
  std::free(buffer);
  if (written != 0) return fail(__LINE__);
  entry[7] |= KIND_PHOTO | ENTRY_WRITTEN;
  entry[6] = static_cast<uint8_t>(blocks);
  if (sideBytes != 0) {
    // Null data stores zeros here too.
    void* zeros = source == nullptr ? std::calloc(1, sideBytes) : nullptr;
    const void* side = source != nullptr ? source + PHOTO_MAX_GOP_BYTES : zeros;
    const SectorAddress a = splitSector(entryAddress(entry));
    const int stored = side != nullptr ? pfFileWrite(ctx->partition, side, a.low, a.high, sideBytes) : -1;
    std::free(zeros);
    if (stored != 0) return fail(__LINE__);
    entry[7] |= ENTRY_SIDE_DATA;
  }
  return claimSavedPhoto(ctx);
}

int32_t vmLoadPhoto(EngineHandle handle, uint32_t photo, void* destination, uint32_t maximum) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  StoredPhoto p{};
  if (!findPhoto(ctx, photo, &p)) return -1;
  const uint32_t n = maximum < p.bytes ? maximum : p.bytes;
  const uint32_t sectors = sectorsFor(static_cast<uint64_t>(p.headerLength) + n);
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(sectors) * PF_SECTOR_BYTES));
  if (buffer == nullptr) return fail(__LINE__);
  if (readSectors(ctx->partition, buffer, entryAddress(p.entry), sectors) != 0) {
    std::free(buffer);
    return fail(__LINE__);
  }
  auto* out = static_cast<uint8_t*>(destination);
  if (out == nullptr)
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  else
    std::memcpy(out, buffer + p.headerLength, n);
  std::free(buffer);
  uint32_t side = 0;
  if (p.sideBytes != 0 && out != nullptr && maximum > n) {
    side = maximum - n < p.sideBytes ? maximum - n : p.sideBytes;
    if (readSideData(ctx, p.entry, out + n, side) != 0) return fail(__LINE__);
  }
  return static_cast<int32_t>(n + side);
}

OpImage* vmGetPhoto(EngineHandle handle, uint32_t photo, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return nullptr;
  StoredPhoto p{};
  if (!findPhoto(ctx, photo, &p)) return nullptr;
  const uint32_t sectors = sectorsFor(static_cast<uint64_t>(p.headerLength) + p.bytes);
  const size_t size = static_cast<size_t>(sectors) * PF_SECTOR_BYTES + p.sideBytes;
  auto* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (buffer == nullptr) return fail(__LINE__), nullptr;
  OpImage* image = nullptr;
  if (readSectors(ctx->partition, buffer, entryAddress(p.entry), sectors) != 0)
    fail(__LINE__);
  else if (p.sideBytes != 0 && readSideData(ctx, p.entry, buffer + p.headerLength + p.bytes, p.sideBytes) != 0)
    fail(__LINE__);
  else
    image = decodePhotoJpeg(buffer + p.headerLength, static_cast<size_t>(p.bytes) + p.sideBytes, flags);
  std::free(buffer);
  return image;
}

int32_t vmDeletePhoto(EngineHandle handle, uint32_t photo) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  if (photo >= directoryCapacity(ctx, DIR_PHOTO)) return fail(__LINE__);
  if (vmFreeFramesAV(ctx, photo * kFramesPerPhoto, kFramesPerPhoto, KIND_PHOTO) != 0) return fail(__LINE__);
  return 0;
}
