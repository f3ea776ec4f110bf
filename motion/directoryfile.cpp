// Directory files of the media store.
#include "directoryfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "directory.h"
#include "logger.h"
#include "storecheck.h"
#include "storelock.h"
#include "vmotion.h"

namespace {

// Saves the directory arrays to files and loads them back, with checksums over header and entries.
// A save writes every image to the NEW slot first; rotate then moves DAT to BAK and NEW to DAT, or
// NEW to LGD for a last good copy. loadDirectory tries the four slots in turn until one decodes.
// encodeDirectoryFile and decodeDirectoryFile handle the format in memory, while the helpers above
// them do the file work. Saves run under one mutex because they share the NEW files.
const char kSrc[] = "src\\vmdirfile";

// Written into every header and demanded by checkHeader; a file with another value here is
// refused.
constexpr uint32_t HEADER_WORD_32 = 0x02000000;
// A multiple of 4, so the sums of the chunks add up to the sum of the whole: no word is split
// between two chunks.
constexpr size_t VERIFY_CHUNK_BYTES = 102400;

// Offsets of the header words.
constexpr size_t OFF_MAGIC = 0, OFF_ID = 4, OFF_HEADER_LENGTH = 12, OFF_COUNT = 16, OFF_FILE_LENGTH = 20,
                 OFF_HEADER_SUM = 24, OFF_ENTRY_SUM = 28, OFF_WORD_32 = 32, OFF_VERSION = 36, OFF_RESERVED = 40,
                 OFF_HDV_FRAMES = 44, OFF_HDV_TYPE = 48, OFF_STORED_HDV_TYPE = 52;

// One value per directory, so that a file of one directory is not loaded into another's array.
constexpr uint32_t kMagic[DIR_COUNT] = {0x56444952, 0x41444952, 0x50444952, 0x48444952, 0x4A444952};
constexpr DirectoryIndex kSaveOrder[DIR_COUNT] = {DIR_VIDEO, DIR_AUDIO, DIR_PHOTO, DIR_HDV, DIR_HDFRAME};
// Load chain: current, being written, previous, last good.
constexpr DirectoryFileSlot kLoadChain[4] = {SLOT_DAT, SLOT_NEW, SLOT_BAK, SLOT_LGD};

constexpr uint32_t kRotateErrno[DIR_COUNT] = {0x1460803, 0x1460804, 0x1460805, 0x1460805, 0x1460805};
constexpr uint32_t kLastGoodWriteErrno[DIR_COUNT] = {0x1460F02, 0x1460F03, 0x1460F06, 0x1460F07, 0x1460F08};
constexpr uint32_t kLastGoodRenameErrno[DIR_COUNT] = {0x1460F04, 0x1460F05, 0x1460F09, 0x1460F0A, 0x1460F0B};

std::atomic<DirectoryFileStepHook> stepHook{nullptr};
std::atomic<unsigned> stepNumber{0};

// Asks the hook before a file operation and passes it a running number. A refusal looks to the
// caller like a failed operation with EIO. Without a hook, steps are neither counted nor stopped.
bool stepAllowed() {
  DirectoryFileStepHook hook = stepHook.load(std::memory_order_acquire);
  if (hook == nullptr) return true;
  if (hook(stepNumber.fetch_add(1))) return true;
  errno = EIO;
  return false;
}

uint32_t getU32(const uint8_t* p, size_t offset) {
  uint32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}
void putU32(uint8_t* p, size_t offset, uint32_t v) { std::memcpy(p + offset, &v, 4); }

const char* filePath(const EngineContext* ctx, DirectoryIndex d, DirectoryFileSlot slot) {
  // The paths lie in blocks of four per directory, in slot order: directory 2 with slot 1 is 9
  // behind PATH_VIDEODIR_DAT. A change to either enum must keep this.
  return ctx->paths[PATH_VIDEODIR_DAT + 4 * d + slot];
}

bool present(const EngineContext* ctx, DirectoryIndex d) {
  // Video and audio count as present even without an array; writeDirectoryFile then stores them
  // with 0 entries.
  return d == DIR_VIDEO || d == DIR_AUDIO || ctx->directories[d] != nullptr;
}

// write may take fewer bytes than asked, so the loop goes on behind what was taken. An interrupted
// call is repeated, and each attempt is a step of its own.
bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!stepAllowed()) return false;
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The file's image goes to the disk before the call returns: the rotation
// that follows may only name a file that is whole.
int writeFileImage(const char* path, const std::vector<uint8_t>& image) {
  if (!stepAllowed()) return -1;
  // O_TRUNC drops whatever an earlier, unfinished save left under this name.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  // Header and entries are separate writes, so the step hook can stop between them. With no
  // entries the second call returns at once.
  bool ok = writeAll(fd, image.data(), DIRECTORY_HEADER_BYTES) &&
            writeAll(fd, image.data() + DIRECTORY_HEADER_BYTES, image.size() - DIRECTORY_HEADER_BYTES);
  ok = ok && stepAllowed() && fsync(fd) == 0;
  const bool closed = stepAllowed() && close(fd) == 0;
  if (!closed) close(fd);
  if (!ok || !closed) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}

DirectoryEngineWords engineWords(const EngineContext* ctx) {
  return {ctx->reservedDirectoryWord, ctx->hdvFramesPerGop, ctx->hdvType, ctx->hdvTypeFromDirectory};
}

int writeDirectoryFile(EngineContext* ctx, DirectoryIndex d, DirectoryFileSlot slot, uint32_t partitionId,
                       bool empty) {
  const uint8_t* entries = ctx->directories[d];
  // Trailing unused entries are left out of the file; loadDirectory clears the array beforehand,
  // which brings them back as zeros.
  const uint32_t count = (empty || entries == nullptr) ? 0 : storedEntryCount(entries, ctx->directoryEntries[d]);
  std::vector<uint8_t> image(DIRECTORY_HEADER_BYTES + static_cast<size_t>(count) * DIRECTORY_ENTRY_BYTES);
  encodeDirectoryFile(kMagic[d], partitionId, entries, count, engineWords(ctx), image.data());
  return writeFileImage(filePath(ctx, d, slot), image);
}

// A missing file counts as removed: there is nothing left to throw away.
int removeFile(const char* path) {
  if (!stepAllowed()) return -1;
  if (unlink(path) == 0 || errno == ENOENT) return 0;
  return -1;
}

int renameFile(const char* from, const char* to) {
  if (!stepAllowed()) return -1;
  return rename(from, to);
}

// The renames reach the disk together with the folder's entry.
void syncFolderOf(const char* path) {
  std::string folder(path);
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return;
  // For a file directly under the root the slash is at position 0, and that one character is the
  // folder.
  folder.resize(slash == 0 ? 1 : slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (fsync(fd) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  close(fd);
}

// Reads at most limit bytes of a file; -1 when it cannot be opened.
int readFilePrefix(const char* path, size_t limit, std::vector<uint8_t>* out) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // No more room than the file holds: the limit of a large store is far
  // above what its directory files usually take.
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < limit)
    limit = static_cast<size_t>(st.st_size);
  out->resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(fd, out->data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop. The shorter image is then left to the length
    // and sum checks of decodeDirectoryFile.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return 0;
}

// Gives 0 or the error code of the first check that fails. The size must come first, as the other
// checks read the whole header.
int checkHeader(const uint8_t* h, size_t size, uint32_t magic, uint32_t partitionId) {
  if (size < DIRECTORY_HEADER_BYTES) return 0x1460903;
  if (getU32(h, OFF_MAGIC) != magic) return 0x1460905;
  // The header stores the negated sum of its other words, so an intact header adds up to 0: if the
  // others sum to 5, the stored word is 0xFFFFFFFB.
  if (directoryWordSum(h, DIRECTORY_HEADER_BYTES) != 0) return 0x1460906;
  if (getU32(h, OFF_ID) != partitionId) return 0x146090A;
  if (getU32(h, OFF_HEADER_LENGTH) != DIRECTORY_HEADER_BYTES) return 0x1460908;
  if (getU32(h, OFF_WORD_32) != HEADER_WORD_32) return 0x1460909;
  // Older versions pass here and are converted by decodeDirectoryFile; a newer one is refused.
  if (getU32(h, OFF_VERSION) > DIRECTORY_FILE_VERSION) return 0x146090B;
  return 0;
}

void takeEngineWords(EngineContext* ctx, const DirectoryEngineWords& w) {
  ctx->reservedDirectoryWord = w.reserved;
  ctx->hdvFramesPerGop = w.hdvFramesPerGop;
  ctx->hdvTypeFromDirectory = w.storedHdvType;
  if (w.hdvType != ctx->hdvType) vmSetHDVType(ctx, w.hdvType);
  // A file without a stored type takes over the type now in force.
  if (ctx->hdvType != 0 && ctx->hdvTypeFromDirectory == 0) ctx->hdvTypeFromDirectory = ctx->hdvType;
}

int readDirectoryFile(EngineContext* ctx, DirectoryIndex d, DirectoryFileSlot slot, uint32_t partitionId) {
  const uint32_t capacity = ctx->directoryEntries[d];
  // One byte past the largest image the array can take shows a longer file
  // without reading all of it.
  const size_t limit = DIRECTORY_HEADER_BYTES + static_cast<size_t>(capacity) * DIRECTORY_ENTRY_BYTES + 1;
  std::vector<uint8_t> image;
  if (readFilePrefix(filePath(ctx, d, slot), limit, &image) != 0) {
    errno = 0x1460902;
    return -1;
  }
  DirectoryEngineWords words{};
  const int err = decodeDirectoryFile(image.data(), image.size(), kMagic[d], partitionId, ctx->directories[d],
                                      capacity, &words);
  // The header's engine words count once the header passed its checks,
  // whatever the entries turn out to be.
  const bool wordsRead = err == 0 || err == 0x1460904 || err == 0x1460907;
  if (wordsRead) takeEngineWords(ctx, words);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// Checks the NEW file in chunks, without decoding it or touching the array in memory.
int verifyDirectoryFile(EngineContext* ctx, DirectoryIndex d, uint32_t partitionId) {
  std::vector<uint8_t> chunk(VERIFY_CHUNK_BYTES);  // a failed allocation throws to the caller
  const int fd = open(filePath(ctx, d, SLOT_NEW), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errno = 0x1460902;
    return -1;
  }
  auto readChunk = [&](size_t want) -> size_t {
    size_t got = 0;
    // Reads until the chunk is full or the file ends, so a short read in the middle cannot shift
    // the word boundaries of the sum.
    while (got < want) {
      const ssize_t n = read(fd, chunk.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  };
  const size_t headerBytes = readChunk(DIRECTORY_HEADER_BYTES);
  uint8_t header[DIRECTORY_HEADER_BYTES];
  // With a short file part of header stays unset, but checkHeader refuses it by size before
  // reading any of it.
  std::memcpy(header, chunk.data(), headerBytes);
  int err = checkHeader(header, headerBytes, kMagic[d], partitionId);
  if (err == 0) {
    uint32_t sum = 0;
    for (size_t got; (got = readChunk(VERIFY_CHUNK_BYTES)) > 0;) sum += directoryWordSum(chunk.data(), got);
    if (sum != getU32(header, OFF_ENTRY_SUM)) err = 0x1460907;
  }
  close(fd);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// Works in passes over the directories. For DAT, the BAK files go, DAT becomes BAK and NEW becomes
// DAT; for LGD the old copy goes and NEW takes its name. Trouble in the early passes is only
// logged, while a failed rename of NEW ends the call with -1.
int rotate(EngineContext* ctx, DirectoryFileSlot target, const uint32_t* renameErrno) {
  for (DirectoryIndex d : kSaveOrder)
    if (present(ctx, d) && removeFile(filePath(ctx, d, target == SLOT_DAT ? SLOT_BAK : target)) != 0)
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (target == SLOT_DAT) {
    for (DirectoryIndex d : kSaveOrder)
      if (present(ctx, d) && renameFile(filePath(ctx, d, SLOT_DAT), filePath(ctx, d, SLOT_BAK)) != 0 &&
          errno != ENOENT)
        loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  for (DirectoryIndex d : kSaveOrder) {
    if (!present(ctx, d)) continue;
    if (renameFile(filePath(ctx, d, SLOT_NEW), filePath(ctx, d, target)) != 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      errno = static_cast<int>(renameErrno[d]);
      return -1;
    }
  }
  syncFolderOf(filePath(ctx, DIR_VIDEO, target));
  return 0;
}

}  // namespace

uint32_t directoryMagic(DirectoryIndex d) { return kMagic[d]; }

bool directoryOfKind(uint32_t kind, DirectoryIndex* d) {
  switch (kind) {
    case KIND_VIDEO: *d = DIR_VIDEO; return true;
    case KIND_AUDIO: *d = DIR_AUDIO; return true;
    case KIND_PHOTO: *d = DIR_PHOTO; return true;
    case KIND_HDV: *d = DIR_HDV; return true;
    case KIND_HDFRAME: *d = DIR_HDFRAME; return true;
    default: return false;
  }
}

// Adds little-endian 32-bit words modulo 2^32, and two bytes left over as a 16-bit value. Three
// 10-byte entries are 30 bytes: seven words and one such pair. A single odd byte is logged and not
// added.
uint32_t directoryWordSum(const uint8_t* bytes, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) sum += getU32(bytes, i);
  if (size - i >= 2) {
    sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    i += 2;
  }
  if (i < size) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return sum;
}

uint32_t storedEntryCount(const uint8_t* entries, uint32_t capacity) {
  uint32_t n = capacity;
  while (n > 0) {
    const uint8_t* e = entries + static_cast<size_t>(n - 1) * DIRECTORY_ENTRY_BYTES;
    // A marker's free blocks lie partly in the count field, so a marker with free space, say 5
    // blocks, is kept, while a dead one at the end is dropped.
    if (entryCount(e) != 0 || (entryFlags(e) & ENTRY_WRITTEN)) break;
    --n;
  }
  return n;
}

// out must have room for the header and count entries of 10 bytes.
void encodeDirectoryFile(uint32_t magic, uint32_t partitionId, const uint8_t* entries, uint32_t count,
                         const DirectoryEngineWords& words, uint8_t* out) {
  const size_t entryBytes = static_cast<size_t>(count) * DIRECTORY_ENTRY_BYTES;
  // Words not set below stay 0, among them the header sum, which has to be 0 while the header is
  // added up.
  std::memset(out, 0, DIRECTORY_HEADER_BYTES);
  if (entryBytes != 0) std::memcpy(out + DIRECTORY_HEADER_BYTES, entries, entryBytes);
  putU32(out, OFF_MAGIC, magic);
  putU32(out, OFF_ID, partitionId);
  putU32(out, OFF_HEADER_LENGTH, DIRECTORY_HEADER_BYTES);
  putU32(out, OFF_COUNT, count);
  putU32(out, OFF_FILE_LENGTH, static_cast<uint32_t>(entryBytes + DIRECTORY_HEADER_BYTES));
  // Taken from the copy in out, so the entries must already be there.
  putU32(out, OFF_ENTRY_SUM, directoryWordSum(out + DIRECTORY_HEADER_BYTES, entryBytes));
  putU32(out, OFF_WORD_32, HEADER_WORD_32);
  putU32(out, OFF_VERSION, DIRECTORY_FILE_VERSION);
  putU32(out, OFF_RESERVED, words.reserved);
  putU32(out, OFF_HDV_FRAMES, words.hdvFramesPerGop);
  putU32(out, OFF_HDV_TYPE, words.hdvType);
  putU32(out, OFF_STORED_HDV_TYPE, words.storedHdvType);
  // Must be the last word written, because it covers all the others; a later change to the header
  // would make checkHeader fail.
  putU32(out, OFF_HEADER_SUM, 0u - directoryWordSum(out, DIRECTORY_HEADER_BYTES));
}

// Nothing is written to entries until every check has passed, so a bad image leaves the array as
// it was. Bytes behind the counted entries are ignored.
int decodeDirectoryFile(const uint8_t* image, size_t size, uint32_t magic, uint32_t partitionId, uint8_t* entries,
                        uint32_t capacity, DirectoryEngineWords* words) {
  if (const int err = checkHeader(image, size, magic, partitionId)) return err;
  *words = {getU32(image, OFF_RESERVED), getU32(image, OFF_HDV_FRAMES), getU32(image, OFF_HDV_TYPE),
            getU32(image, OFF_STORED_HDV_TYPE)};
  const uint32_t count = getU32(image, OFF_COUNT);
  const uint32_t version = getU32(image, OFF_VERSION);
  if (count > capacity) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  const size_t stride = version == 1 ? 8 : DIRECTORY_ENTRY_BYTES;
  // Whole entries only: 85 bytes behind the header hold 8 entries of 10 bytes, or 10 of the 8-byte
  // form.
  const size_t available = (size - DIRECTORY_HEADER_BYTES) / stride;
  const size_t readable = available < capacity ? available : capacity;
  const size_t read = count < readable ? count : readable;
  // Covers both a file cut short and a count above the capacity, since read is limited by either.
  if (read != count) return 0x1460904;
  const uint8_t* stored = image + DIRECTORY_HEADER_BYTES;
  if (directoryWordSum(stored, read * stride) != getU32(image, OFF_ENTRY_SUM)) return 0x1460907;

  if (version == 1) {
    // 8-byte entries: the address's high nibble and the last byte are 0.
    for (size_t i = 0; i < read; ++i) {
      uint8_t* e = entries + i * DIRECTORY_ENTRY_BYTES;
      std::memcpy(e, stored + i * 8, 8);
      e[8] = 0;
      e[9] = 0;
    }
  } else {
    std::memcpy(entries, stored, read * DIRECTORY_ENTRY_BYTES);
  }
  if (version == 0) {
    // Free space in version 0 was any entry without flags; an entry without
    // an address of its own is dead space behind the last one that had one.
    uint64_t lastAddress = 0;
    for (size_t i = 0; i < read; ++i) {
      uint8_t* e = entries + i * DIRECTORY_ENTRY_BYTES;
      const uint64_t address = entryAddress(e);
      if (entryFlags(e) == 0) {
        if (address != 0) {
          // Only the flag is added; the bytes that held count and blocks are from now on read as
          // the marker's free blocks.
          e[7] = ENTRY_MARKER;
        } else {
          // An item at sector 4096 followed by an entry without flags and address turns the latter
          // into a marker at 4096 with 0 free. Being in the same cluster, it does not stop
          // changeEntryReferences when that merges free space.
          makeMarker(e, lastAddress, 0);
        }
      }
      if (address != 0) lastAddress = address;
    }
  }
  return 0;
}

int loadDirectory(EngineContext* ctx, uint32_t partitionId, uint32_t kind) {
  DirectoryIndex d;
  if (!directoryOfKind(kind, &d) || ctx->directories[d] == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_RANGE;
    return -1;
  }
  const size_t bytes = static_cast<size_t>(ctx->directoryEntries[d]) * DIRECTORY_ENTRY_BYTES;
  for (DirectoryFileSlot slot : kLoadChain) {
    // Every attempt starts from zeros, so the entries behind those a file holds are empty.
    std::memset(ctx->directories[d], 0, bytes);
    if (readDirectoryFile(ctx, d, slot, partitionId) == 0) return 0;
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  std::memset(ctx->directories[d], 0, bytes);
  // The store cannot go on without video and audio. The other directories simply start empty when
  // no slot can be read, and the result is 0.
  if (d == DIR_VIDEO || d == DIR_AUDIO) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

// The flags are tested in a fixed order: 0x40 removes the NEW files, 0x10 verifies them, and
// either ends the call. Otherwise 0x20 skips writing, 0x04 writes empty directories and 0x08
// leaves out the rotation. A save can thus be split into calls with 0x08, 0x10 and 0x20: write,
// verify, rotate.
int saveDirectories(EngineContext* ctx, uint32_t partitionId, uint32_t flags) {
  StoreLock lock(ctx, MUTEX_DIRECTORY_SAVE);
  if (flags == 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (flags & 0x40) {
    int result = 0;
    // Goes over every directory, present or not, so a leftover file of a directory no longer in
    // use is removed too.
    for (DirectoryIndex d : kSaveOrder) {
      if (removeFile(filePath(ctx, d, SLOT_NEW)) != 0) {
        loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
        result = -1;
      }
    }
    return result;
  }
  if (flags & 0x10) {
    int result = 0;
    for (DirectoryIndex d : kSaveOrder) {
      if (!present(ctx, d)) continue;
      int err = 0;
      try {
        if (verifyDirectoryFile(ctx, d, partitionId) != 0) err = errno;
      } catch (const std::bad_alloc&) {
        err = VM_ERR_NO_MEMORY;
      }
      if (err != 0) {
        loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
        // The loop goes on after a failure, so errno ends up with the code of the last directory
        // that failed.
        errno = err;
        result = -1;
      }
    }
    return result;
  }
  if (!(flags & 0x20)) {
    const bool empty = (flags & 0x04) != 0;
    // Directories that fail the check are not written, and the files on disk stay as they are.
    // Empty ones need no check.
    if (!empty && checkDirectories(ctx) != 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return -1;
    }
    // Every file is written before the first rename, so a failed write leaves DAT and BAK
    // untouched.
    for (DirectoryIndex d : kSaveOrder) {
      if (!present(ctx, d)) continue;
      if (writeDirectoryFile(ctx, d, SLOT_NEW, partitionId, empty) != 0) {
        loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
        errno = 0x1460802;
        return -1;
      }
    }
  }
  if (flags & 0x08) return 0;
  return rotate(ctx, SLOT_DAT, kRotateErrno);
}

// Uses the same NEW files as a normal save, hence the same mutex, but rotates them into the LGD
// slot and leaves DAT and BAK alone.
int saveLastGood(EngineContext* ctx) {
  StoreLock lock(ctx, MUTEX_DIRECTORY_SAVE);
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  if (checkDirectories(ctx) != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  for (DirectoryIndex d : kSaveOrder) {
    if (!present(ctx, d)) continue;
    if (writeDirectoryFile(ctx, d, SLOT_NEW, 0, false) != 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      errno = static_cast<int>(kLastGoodWriteErrno[d]);
      return -1;
    }
  }
  if (rotate(ctx, SLOT_LGD, kLastGoodRenameErrno) != 0) return -1;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

void setDirectoryFileStepHook(DirectoryFileStepHook hook) {
  // Reset before the hook is published, so a newly set hook sees its first step as number 0.
  stepNumber.store(0);
  stepHook.store(hook, std::memory_order_release);
}

int32_t vmSaveDir(EngineHandle handle, uint32_t partitionId, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  return saveDirectories(ctx, partitionId, flags);
}

int32_t vmSaveLastGood(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  return saveLastGood(ctx);
}
