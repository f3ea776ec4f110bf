// GOP storage: saves of video GOPs, HDV GOPs and HD frames into the room the
// directory gives them, loads with their checks, copies and DV frame reads.
#include "gopstore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "directory.h"
#include "engineclock.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "logger.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "partition.h"
#include "qncommon/bytes.h"
#include "softcodec.h"
#include "storelock.h"

namespace {

// Moves GOPs between memory buffers and the partition by way of the directories. A save checks the
// payload, rounds the size up to whole blocks, takes a directory entry, writes the sectors and
// completes the entry; a load looks the entry up, reads it and checks what came in. Both hold
// MUTEX_AUDIO_RENDER from the directory access to the end of the transfer. The allocation cursors
// carry the place of one save to the next. The engine's GOP buffer is shared, so its contents last
// only until the next call that fills it.
const char kSrc[] = "src\\vmgopstore";

uint32_t lowAddress(const uint8_t* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

int fail(int line, int level = 3) {
  loggerMessage(level, line, kSrc, VM_MODULE, " ");
  return -1;
}
int failErrno(int line, int value) {
  errno = value;
  return fail(line);
}

// The buffer written with its data-address word 0, as the stored form has it;
// the word is put back whatever the write gave.
int writeGop(EngineContext* ctx, uint8_t* buffer, const uint8_t* entry, uint32_t sectors) {
  const uint32_t address = qn::le32At(buffer + GOP_HEADER_DATA_ADDRESS);
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, 0);
  const int result = writeSectors(ctx->partition, buffer, entryAddress(entry), sectors);
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, address);
  return result;
}

// Accepts DV data only, whatever the engine's quality. The buffer must be as large as the engine's
// GOP buffer, since the tail up to the block end is written here.
int saveVideoGop(EngineContext* ctx, uint8_t* buffer, uint32_t kind) {
  const uint32_t headerLength = qn::le16At(buffer + GOP_HEADER_LENGTH);
  uint8_t* data = buffer + headerLength;
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, lowAddress(data));
  if (checkGopPayload(ctx, data, PAYLOAD_DV) != 0) return -1;
  // vmSaveGOPAV compares only the masked kind, so a kind with further bits set gets this far and
  // is refused here.
  if (kind != KIND_VIDEO) return fail(__LINE__);
  const uint32_t dataLength = qn::le32At(buffer + GOP_HEADER_DATA_LENGTH);
  if (dataLength == 0 || dataLength >= ctx->gopBufferSize) return fail(__LINE__);
  const uint64_t used = static_cast<uint64_t>(dataLength) + headerLength;
  // Rounds up: one byte more than n blocks takes n + 1. The sum is 64 bits wide so that it cannot
  // wrap.
  const uint32_t blocks = static_cast<uint32_t>((used + VIDEO_BLOCK_BYTES - 1) / VIDEO_BLOCK_BYTES);
  const uint32_t stored = blocks * VIDEO_BLOCK_BYTES;
  // The zeroed tail must stay inside a buffer of the GOP buffer's size, and
  // a GOP stored longer than that buffer could never be loaded again.
  if (stored > ctx->gopBufferSize) return fail(__LINE__);
  // Clears the rest of the last block, so that leftovers of an earlier GOP in the buffer do not
  // reach the disk.
  std::memset(buffer + used, 0, stored - used);
  // Set before the write, because the header goes to disk with the data and checkVideoGopHeader
  // tests this word on loading.
  qn::putLe32(buffer + GOP_HEADER_STORED_LENGTH, stored);

  // Loads hold this mutex over a whole read: the entry, marked written as it
  // is allocated, must not show them sectors still unwritten.
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  uint8_t* entry = NextFreeDirEntry(ctx, ctx->allocationCursors[DIR_VIDEO], blocks, KIND_VIDEO);
  if (entry == nullptr) {
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
    reportStatus(ctx, 4, errno);
    return -1;
  }
  // Moved only after an entry was found, so a failed search leaves the cursor where it was.
  ctx->allocationCursors[DIR_VIDEO] = entry;
  if (writeGop(ctx, buffer, entry, blocks * (VIDEO_BLOCK_BYTES / PF_SECTOR_BYTES)) != 0) return -1;
  entry[7] |= KIND_VIDEO | ENTRY_WRITTEN;
  entry[6] = static_cast<uint8_t>(blocks);
  return 0;
}

// What differs between the two HD stores, so that saveHdGop can serve both. An errno value of 0
// means that errno is left alone.
struct HdStore {
  DirectoryIndex directory;
  uint32_t kind;
  // Errno values of the HDV store; the HD-frame store leaves errno as the
  // checks set it.
  int noStore, payload, tooLong, noRoom;
};
constexpr HdStore kHdFrames{DIR_HDFRAME, KIND_HDFRAME, 0, 0, 0, 0};
constexpr HdStore kHdvGops{DIR_HDV, KIND_HDV, 0x1461702, 0x1461703, 0x1461704, 0x1461705};

int hdError(int line, int value) {
  if (value != 0) errno = value;
  return fail(line);
}

// Unlike the video save, this one takes the size from the stored-length word and clears no tail.
// The buffer must therefore hold that size rounded up to whole blocks, as one from vmAllocHdvGOP
// does.
int saveHdGop(EngineContext* ctx, uint8_t* buffer, const HdStore& store) {
  if (buffer == nullptr) return -1;
  const uint32_t headerLength = qn::le16At(buffer + GOP_HEADER_LENGTH);
  uint8_t* data = buffer + headerLength;
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, lowAddress(data));
  // Tested first, so that a project without this directory is told apart from bad data by its
  // errno.
  if (ctx->directories[store.directory] == nullptr) return hdError(__LINE__, store.noStore);
  if (checkGopPayload(ctx, data, PAYLOAD_MPEG) != 0) return hdError(__LINE__, store.payload);
  const uint32_t gopLength = qn::le16At(buffer + GOP_HEADER_FIELDS);
  // A length other than 1 is logged but still saved, and goes into the entry's count below.
  if (gopLength != 1) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  const uint64_t blocks = (static_cast<uint64_t>(qn::le32At(buffer + GOP_HEADER_STORED_LENGTH)) + HD_BLOCK_BYTES - 1) /
                          HD_BLOCK_BYTES;
  const uint64_t stored = blocks * HD_BLOCK_BYTES;
  if (stored > HD_MAX_STORED_BYTES) return hdError(__LINE__, store.tooLong);
  // A stored size short of the data would keep only part of the frame.
  if (stored < static_cast<uint64_t>(qn::le32At(buffer + GOP_HEADER_DATA_LENGTH)) + headerLength)
    return hdError(__LINE__, store.tooLong);
  // The rounded size replaces the caller's, so the header on disk agrees with the blocks of the
  // entry.
  qn::putLe32(buffer + GOP_HEADER_STORED_LENGTH, static_cast<uint32_t>(stored));

  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);  // as for the standard GOPs
  uint8_t* entry = NextFreeDirEntry(ctx, ctx->allocationCursors[store.directory], static_cast<uint32_t>(blocks),
                                    store.kind);
  if (entry == nullptr) {
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
    return hdError(__LINE__, store.noRoom);
  }
  ctx->allocationCursors[store.directory] = entry;
  setEntryCount(entry, static_cast<uint16_t>(gopLength));
  if (writeGop(ctx, buffer, entry, static_cast<uint32_t>(stored / PF_SECTOR_BYTES)) != 0) return fail(__LINE__);
  entry[7] |= static_cast<uint8_t>(store.kind | ENTRY_WRITTEN);
  entry[6] = static_cast<uint8_t>(blocks);
  return 0;
}

// A test decode of a loaded HD GOP into a header-only picture of the
// project's frame size; the shared decoder's own checks decide.
int testDecode(EngineContext* ctx, const uint8_t* data, uint32_t length, uint32_t flags) {
  OpImage* image = opAllocImage(0, 0, OP_IMAGE_YUV420P, OP_ALLOC_NO_DATA);
  if (image == nullptr) return fail(__LINE__);
  image->height = static_cast<int16_t>(image->height * 2);
  const int result = softGopDecode(ctx, image, data, length, flags);
  // Freed before the result is looked at, so a refused GOP does not leak the picture.
  opFreeImage(image);
  return result;
}

// The "GH" words of the older 40-byte layout moved to where the 32-byte
// layout keeps them; the header length stays 40, so the data stays put.
void convertOldHdHeader(uint8_t* buffer) {
  const uint32_t headerLength = qn::le16At(buffer + GOP_HEADER_LENGTH);
  if (headerLength != HD_OLD_HEADER_BYTES) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  // The flag travels with the buffer: a GOP saved again from it is not shifted a second time when
  // it is next loaded.
  qn::putLe16(buffer + GOP_HEADER_MODE, qn::le16At(buffer + GOP_HEADER_MODE) | HD_FLAG_CONVERTED);
  // Source and target lie 4 bytes apart and overlap by 8 of the 12 bytes, so this must be memmove,
  // not memcpy.
  std::memmove(buffer + HD_HEADER_RECORD_TIME, buffer + HD_HEADER_RECORD_TIME + 4, 12);
}

// The caller holds MUTEX_AUDIO_RENDER. The flags word carries the kind in its KIND_MASK bits and
// the load options beside it.
int loadLocked(EngineContext* ctx, uint32_t index, uint8_t* buffer, uint32_t flags) {
  const bool firstSector = flags & LOAD_FIRST_SECTOR;
  flags &= ~LOAD_FIRST_SECTOR;
  const uint32_t kind = flags & KIND_MASK;
  EntryLocation where{};
  if (lookupEntry(ctx, index, kind, &where) != 0) return fail(__LINE__);
  // Only the engine's own buffer has a size known here. Callers with another buffer must provide
  // room for the whole entry, which vmGetGOPBufferLength tells them.
  const bool ownBuffer = buffer == nullptr || buffer == ctx->gopBuffer;
  if (buffer == nullptr) buffer = ctx->gopBuffer;
  if (buffer == nullptr) return fail(__LINE__);
  const uint32_t sectors = firstSector ? 1 : entryBlocks(where.entry) * where.sectorsPerBlock;
  const uint32_t bytesRead = sectors * PF_SECTOR_BYTES;
  // An entry longer than the engine's own buffer is never read into it.
  if (ownBuffer && bytesRead > ctx->gopBufferSize) return fail(__LINE__);
  if (readSectors(ctx->partition, buffer, entryAddress(where.entry), sectors) != 0) return fail(__LINE__);

  // Stored header words are untrusted: nothing behind the bytes read is
  // looked at.
  const uint32_t headerLength = qn::le16At(buffer + GOP_HEADER_LENGTH);
  if (kind == KIND_VIDEO) {
    // The check runs even when its result is not asked for, because it also sets the data-address
    // word of the header.
    if (checkVideoGopHeader(ctx, buffer) != 0 && (flags & LOAD_CHECK_HEADER)) return fail(__LINE__);
    if (!ctx->gopPayloadChecksOff) {
      // The payload check reads four bytes, so with a header of 32 at least 36 bytes must have
      // been read.
      if (headerLength + 4 > bytesRead) return fail(__LINE__);
      if (checkGopPayload(ctx, buffer + headerLength, PAYLOAD_BY_QUALITY) != 0) return fail(__LINE__);
    }
  } else if (kind == KIND_HDV || kind == KIND_HDFRAME) {
    qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, lowAddress(buffer + headerLength));
    if ((flags & LOAD_CHECK_HEADER) && checkHdFrameHeader(buffer) != 0) return fail(__LINE__);
    if (headerLength + 4 > bytesRead) return fail(__LINE__);
    const uint8_t* data = buffer + headerLength;
    if (checkGopPayload(ctx, data, PAYLOAD_MPEG) != 0) return fail(__LINE__);
    // A header length other than 32 without the converted flag means the older layout. data was
    // taken before and stays valid, as the conversion moves header words only.
    if (!(qn::le16At(buffer + GOP_HEADER_MODE) & HD_FLAG_CONVERTED) && headerLength != GOP_HEADER_BYTES)
      convertOldHdHeader(buffer);
    const uint32_t dataLength = qn::le32At(buffer + GOP_HEADER_DATA_LENGTH);
    if (flags & LOAD_TEST_DECODE_START) {
      // At most the first 512 bytes are tried. The difference cannot wrap, since headerLength + 4
      // was found to fit in bytesRead above.
      const uint32_t length = bytesRead - headerLength < 512 ? bytesRead - headerLength : 512;
      if (testDecode(ctx, data, length, SOFT_DECODE_HEADERS_ONLY) != 0) return fail(__LINE__);
    }
    if (flags & LOAD_TEST_DECODE_ALL) {
      // Here the length comes from the header, so it is held against the bytes read before the
      // decoder follows it.
      if (dataLength == 0 || dataLength > bytesRead - headerLength) return fail(__LINE__);
      if (testDecode(ctx, data, dataLength, 0) != 0) return fail(__LINE__);
    }
  }
  return 0;
}

}  // namespace

// Reads just the sectors that hold one frame, not the whole GOP. The result points into the
// caller's buffer, which needs room for the frame rounded out to whole sectors at both ends.
uint8_t* readDvFrame(EngineContext* ctx, uint8_t* buffer, uint32_t frame) {
  auto refuse = [](int line, int value) -> uint8_t* {
    errno = value;
    loggerMessage(3, line, kSrc, VM_MODULE, " ");
    return nullptr;
  };
  // A GOP holds six frames: frame 20 is in GOP 3, as frame 20 % 6 = 2 of it.
  const uint32_t index = frame / 6;
  // As a load: saves change entries and write their sectors under this mutex.
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  if (index >= directoryCapacity(ctx, DIR_VIDEO)) return refuse(__LINE__, 1);
  const uint8_t* entry = directoryEntry(ctx, DIR_VIDEO, index);
  const uint32_t blocks = entryBlocks(entry);
  if (blocks == 0) return refuse(__LINE__, 2);
  const uint32_t size = ctx->framesPerSecond == 30 ? 120000u : 144000u;
  // For frame 20 at 30 frames per second this is 2 * 120000 + 32 = 240032.
  const uint32_t offset = (frame % 6) * size + GOP_HEADER_BYTES;
  // The GOP must hold the whole frame; behind its blocks lies other media.
  if (static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(blocks) * VIDEO_BLOCK_BYTES)
    return refuse(__LINE__, 2);
  // A read starts on a sector boundary, so the frame begins this many bytes into the buffer. If a
  // sector has 512 bytes, offset 240032 gives 416, and 236 sectors cover the 120000 bytes.
  const uint32_t within = offset % PF_SECTOR_BYTES;
  const uint32_t sectors = (size + PF_SECTOR_BYTES - 1 + within) / PF_SECTOR_BYTES;
  if (readSectors(ctx->partition, buffer, entryAddress(entry) + offset / PF_SECTOR_BYTES, sectors) != 0)
    return refuse(__LINE__, 3);
  uint8_t* data = buffer + within;
  if (checkGopPayload(ctx, data, PAYLOAD_BY_QUALITY) != 0) return refuse(__LINE__, 4);
  return data;
}

int32_t vmSaveGOPAV(EngineHandle handle, void* buffer, uint32_t kind) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr || buffer == nullptr) return -1;
  const uint64_t start = vmReadMicros();
  int result;
  if (kind == KIND_HDFRAME)
    result = saveHdGop(ctx, static_cast<uint8_t*>(buffer), kHdFrames);
  else if ((kind & KIND_MASK) == KIND_VIDEO)
    result = saveVideoGop(ctx, static_cast<uint8_t*>(buffer), kind);
  else
    result = fail(__LINE__);
  // Failed saves are counted in the time too, whereas vmLoadGOPAV adds the time of successful
  // loads only.
  ctx->gopSaveMicros += elapsedMicros(start, vmReadMicros());
  return result;
}

int32_t vmPutGOP(EngineHandle handle, const void* data, uint32_t length, uint32_t gopLength, uint32_t kind) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  if ((kind & KIND_MASK) != KIND_VIDEO) return fail(__LINE__);
  // Forgets the place of the last save, so this GOP is not placed by following on from it.
  ctx->allocationCursors[DIR_VIDEO] = nullptr;
  uint8_t* buffer = ctx->gopBuffer;
  if (buffer == nullptr || data == nullptr) return fail(__LINE__);
  initVideoGopHeader(ctx, buffer);
  // The header size is taken off the limit, not added to the length, because length + 32 could
  // wrap for a length near 4 GiB.
  if (length > ctx->gopBufferSize - GOP_HEADER_BYTES) return fail(__LINE__);
  // 0 keeps the field count that initVideoGopHeader took from the engine.
  if (gopLength != 0) qn::putLe16(buffer + GOP_HEADER_FIELDS, gopLength);
  qn::putLe32(buffer + GOP_HEADER_DATA_LENGTH, length);
  std::memcpy(buffer + GOP_HEADER_BYTES, data, length);
  return vmSaveGOPAV(ctx, buffer, KIND_VIDEO);
}

int32_t vmSaveHDVFrame(EngineHandle handle, void* buffer) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  return saveHdGop(ctx, static_cast<uint8_t*>(buffer), kHdFrames);
}

int32_t vmSaveHDVGOP(EngineHandle handle, void* buffer) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  return saveHdGop(ctx, static_cast<uint8_t*>(buffer), kHdvGops);
}

// Rounds up to whole blocks, so that a save can write the buffer out as it is. The field count
// stays 0 for the caller to set, and the caller owns the memory.
void* vmAllocHdvGOP(uint32_t dataLength) {
  const uint64_t stored =
      (static_cast<uint64_t>(dataLength) + GOP_HEADER_BYTES + HD_BLOCK_BYTES - 1) / HD_BLOCK_BYTES * HD_BLOCK_BYTES;
  if (stored > UINT32_MAX) return nullptr;
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(stored)));
  if (buffer == nullptr) return nullptr;
  buffer[0] = 'G';
  buffer[1] = 'H';
  qn::putLe16(buffer + GOP_HEADER_LENGTH, GOP_HEADER_BYTES);
  qn::putLe32(buffer + GOP_HEADER_DATA_LENGTH, dataLength);
  qn::putLe32(buffer + GOP_HEADER_STORED_LENGTH, static_cast<uint32_t>(stored));
  qn::putLe32(buffer + GOP_HEADER_DATA_ADDRESS, lowAddress(buffer + GOP_HEADER_BYTES));
  return buffer;
}

int32_t vmLoadGOPAV(EngineHandle handle, uint32_t index, void* buffer, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  // Taken before the lock, so the time spent waiting for the mutex counts as load time.
  const uint64_t start = vmReadMicros();
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  if (loadLocked(ctx, index, static_cast<uint8_t*>(buffer), flags) != 0) return -1;
  ctx->gopLoadMicros += elapsedMicros(start, vmReadMicros());
  return 0;
}

// The record does not get a copy: its data pointer leads into the engine's GOP buffer and goes
// stale with the next load into it.
GopRecord* vmLoadVideoGOP(EngineHandle handle, uint32_t index, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr || flags != 0) return nullptr;
  GopRecord* record = opAllocGOP(0);
  if (record == nullptr) return nullptr;
  if (vmLoadGOPAV(ctx, index, ctx->gopBuffer, KIND_VIDEO) != 0) {
    opFreeGOP(record);
    return nullptr;
  }
  const uint8_t* buffer = ctx->gopBuffer;
  const uint32_t headerLength = qn::le16At(buffer + GOP_HEADER_LENGTH);
  const uint32_t dataLength = qn::le32At(buffer + GOP_HEADER_DATA_LENGTH);
  // The record hands the data on to readers that trust its size: it must
  // lie within what the entry brought in.
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
  EntryLocation where{};
  if (lookupEntry(ctx, index, KIND_VIDEO, &where) != 0 ||
      static_cast<uint64_t>(headerLength) + dataLength >
          static_cast<uint64_t>(entryBlocks(where.entry)) * where.bytesPerBlock) {
    fail(__LINE__);
    opFreeGOP(record);
    return nullptr;
  }
  record->data = ctx->gopBuffer + headerLength;
  record->size = dataLength;
  record->gopLength = qn::le16At(buffer + GOP_HEADER_FIELDS);
  return record;
}

// 0 stands for a failed lookup as well as an entry without blocks, so callers must not take it as
// a size.
uint32_t vmGetGOPBufferLength(EngineHandle handle, uint32_t index, uint32_t kind) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return 0;
  StoreLock lock(ctx, MUTEX_AUDIO_RENDER);  // saves change entries under it
  EntryLocation where{};
  if (lookupEntry(ctx, index, kind, &where) != 0) return 0;
  return entryBlocks(where.entry) * where.bytesPerBlock;
}

// Loads one GOP or HD frame and saves it again as often as count asks; it does not walk through a
// range of sources. A refused argument can be told by its errno, 1 to 7.
int32_t vmCloneFramesAV(EngineHandle handle, uint32_t first, uint32_t framesPerGop, uint32_t count, uint32_t kind) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  ctx->allocationCursors[DIR_VIDEO] = nullptr;
  if (kind == 0 || (kind & ~KIND_MASK) != 0) return failErrno(__LINE__, 5);
  if (ctx->quality == HDV_QUALITY && kind == KIND_VIDEO) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    kind = KIND_HDFRAME;
  }
  if (framesPerGop == 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    framesPerGop = 6;
  }
  if (kind != KIND_VIDEO && kind != KIND_HDFRAME) return failErrno(__LINE__, 6);
  const uint32_t size = ctx->gopBufferSize != 0 ? ctx->gopBufferSize : VIDEO_GOP_BUFFER_BYTES;
  // loadLocked does not know the size of this buffer, so both branches below compare the entry's
  // length with it before loading.
  auto* scratch = static_cast<uint8_t*>(std::malloc(size));
  if (scratch == nullptr) return failErrno(__LINE__, 7);
  initVideoGopHeader(ctx, scratch);
  int result = 0;
  if (kind == KIND_VIDEO) {
    // For video, first and count are in frames: first 12 and count 18 load GOP 2 and save it three
    // times.
    if (first % 6 != 0)
      result = failErrno(__LINE__, 1);
    else if (framesPerGop != 6)
      result = failErrno(__LINE__, 2);
    else if (count % 6 != 0)
      result = failErrno(__LINE__, 3);
    else if (count < 6)
      result = failErrno(__LINE__, 4);
    else if (vmGetGOPBufferLength(ctx, first / 6, KIND_VIDEO) > size ||
             vmLoadGOPAV(ctx, first / 6, scratch, KIND_VIDEO) != 0)
      result = fail(__LINE__);
    for (uint32_t copy = 0; result == 0 && copy < count / 6; ++copy)
      if (vmSaveGOPAV(ctx, scratch, KIND_VIDEO) != 0) result = fail(__LINE__);
  } else {
    // An HD frame has an entry of its own, so first is the directory index and count the number of
    // copies.
    const uint32_t length = vmGetGOPBufferLength(ctx, first, KIND_HDFRAME);
    if (length == 0 || length > size || vmLoadGOPAV(ctx, first, scratch, KIND_HDFRAME) != 0) {
      result = fail(__LINE__);
    } else if (qn::le32At(scratch + GOP_HEADER_STORED_LENGTH) > size) {
      result = fail(__LINE__);  // the save would write past the scratch buffer
    } else {
      qn::putLe32(scratch + GOP_HEADER_DATA_ADDRESS, lowAddress(gopData(scratch)));
      for (uint32_t copy = 0; result == 0 && copy < count; ++copy) {
        if (vmSaveHDVFrame(ctx, scratch) != 0) {
          result = fail(__LINE__);
          break;
        }
        // Raised after each save: three copies of a frame with time code word 100 are stored with
        // 100, 101 and 102.
        qn::putLe32(scratch + HD_HEADER_TIME_CODE, qn::le32At(scratch + HD_HEADER_TIME_CODE) + 1);
      }
    }
  }
  std::free(scratch);
  return result;
}
