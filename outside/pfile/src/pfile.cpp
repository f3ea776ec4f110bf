// The partition-file library on a folder of ordinary files: a sparse sector
// file, a small header with the sizes, and one file per side-data block.
#include "pfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pfile_test.h"
#include "qncommon/bytes.h"
#include "qncommon/safefile.h"

namespace {

// Turns numbered sectors into byte offsets in one sparse file and keeps a handle table for the
// partitions that are open. The entry points that tests can make fail first count the call, then
// resolve the handle to a shared Partition, check the range and do the file work. The library lock
// covers the table and test settings, each partition's lock its sizes and side data, and no path
// holds both at once. pfInit2 must have made the folder before pfOpen can succeed, and a handle
// works until pfClose removes it.
constexpr uint64_t kSectorLimit = uint64_t(1) << 36;
constexpr uint64_t kSectorsPerMB = 2048;
constexpr uint64_t kClusterBytes = uint64_t(PF_CLUSTER_SECTORS) * PF_SECTOR_BYTES;
// Header file: "QNPF", u32 version 1, u32 size in MiB, u32 reserved MiB.
constexpr size_t kHeaderBytes = 16;
constexpr uint32_t kHeaderVersion = 1;
const char kHeaderName[] = "/partition.hdr";
const char kSectorsName[] = "/sectors.dat";
const char kSideFolder[] = "/side";

struct Partition {
  std::string folder;
  int fd = -1;
  // Only the value 2 changes anything: pfWrite then flushes before it returns.
  int mode = 0;
  uint32_t sizeMB = 0;
  // Stays at or below sizeMB, because inUsableRange subtracts the two as unsigned numbers.
  uint32_t reservedMB = 0;
  // Guards the sizes and the side-data files; sector I/O goes through
  // pread/pwrite on the one descriptor and needs no lock.
  std::mutex lock;
  Partition() = default;
  Partition(const Partition&) = delete;
  Partition& operator=(const Partition&) = delete;
  // Calls still under way on other threads when the handle is closed hold a
  // reference of their own: the descriptor closes after the last of them.
  ~Partition() {
    if (fd >= 0) ::close(fd);
  }
};

struct Library {
  std::mutex lock;
  // The table holds one reference to each open partition; each call in progress holds another.
  std::map<PF_HANDLE, std::shared_ptr<Partition>> open;
  // Starts at 1 because pfOpen returns 0 for failure.
  PF_HANDLE nextHandle = 1;
  uint32_t initSizeMB = 0;
  std::atomic<uint32_t> failing{0};
  std::atomic<int> forcedFull{-1};
  // Keyed by the single bit of the call, not by its position.
  std::map<uint32_t, int> calls;
};

Library& library() {
  static Library* lib = new Library;  // outlives the static destructors of its callers
  return *lib;
}

// Counts the call and tells whether a test wants it to fail.
bool injectedFailure(PfTestCall call) {
  Library& lib = library();
  {
    std::lock_guard<std::mutex> g(lib.lock);
    ++lib.calls[call];
  }
  if (lib.failing.load() & call) {
    errno = EIO;
    return true;
  }
  return false;
}

// Copies the shared pointer while the table is locked, so a pfClose on another thread cannot
// destroy the partition while the caller still uses it.
std::shared_ptr<Partition> find(PF_HANDLE handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  auto it = lib.open.find(handle);
  if (it == lib.open.end()) {
    errno = EBADF;
    return nullptr;
  }
  return it->second;
}

int fail(int code) {
  errno = code;
  return -1;
}

// A failed write or creation keeps the system's own reason (a full disk, a
// folder that may not be written), so that callers can tell them apart; EIO
// only when the failing step left none (errno is cleared before it).
int failWithSystemError() { return fail(errno != 0 ? errno : EIO); }

// Replaces a file safely (qn::replaceFileSafely): a failure leaves the old
// file whole.
bool replaceFile(const std::string& path, const void* data, size_t size) {
  return qn::replaceFileSafely(path, data, size);
}

// Writes the whole 16-byte header anew each time. Field order and widths must match readHeader.
bool writeHeader(const std::string& folder, uint32_t sizeMB, uint32_t reservedMB) {
  qn::ByteWriter w;
  w.u8('Q');
  w.u8('N');
  w.u8('P');
  w.u8('F');
  w.u32(kHeaderVersion);
  w.u32(sizeMB);
  w.u32(reservedMB);
  return replaceFile(folder + kHeaderName, w.buffer().data(), w.buffer().size());
}

// 0, or an errno value: ENOENT without a header, EINVAL for a damaged one.
int readHeader(const std::string& folder, uint32_t* sizeMB, uint32_t* reservedMB) {
  int fd = ::open((folder + kHeaderName).c_str(), O_RDONLY | O_CLOEXEC);
  // Only a path with nothing there is a missing partition file: anything
  // else in its place must not be taken for one and made anew.
  if (fd < 0) {
    // ENOTDIR means that a component of the path is a file, which counts as a bad partition rather
    // than a missing one.
    if (errno != ENOENT) return errno == ENOTDIR ? EINVAL : EIO;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return EINVAL;
    // Sectors without their header are a damaged partition, not a missing one.
    return ::stat((folder + kSectorsName).c_str(), &st) == 0 ? EINVAL : ENOENT;
  }
  // One byte more than a header, so that a file that is too long yields 17 bytes and fails the
  // length check.
  uint8_t bytes[kHeaderBytes + 1];
  ssize_t n = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (n != static_cast<ssize_t>(kHeaderBytes)) return EINVAL;
  qn::ByteReader r(bytes, kHeaderBytes);
  if (std::memcmp(bytes, "QNPF", 4) != 0) return EINVAL;
  r.skip(4);
  if (r.u32() != kHeaderVersion) return EINVAL;
  *sizeMB = r.u32();
  *reservedMB = r.u32();
  // Reserved may equal the size, which leaves no usable sectors. A larger value would make the
  // subtraction in inUsableRange wrap to a huge range.
  if (*sizeMB == 0 || *reservedMB > *sizeMB) return EINVAL;
  return 0;
}

// Nine hex digits hold a full 36-bit sector number, so each sector gets its own name of fixed
// length: sector 65536 becomes 000010000.dat.
std::string sidePath(const Partition& p, uint64_t sector) {
  char name[32];
  std::snprintf(name, sizeof name, "/%09" PRIx64 ".dat", sector);
  return p.folder + kSideFolder + name;
}

// Masks the high word to four bits, so high 0x10 would alias sector 0. Callers therefore also pass
// the unmasked word to inUsableRange, which refuses it.
uint64_t sectorOf(uint32_t low, uint32_t high) { return uint64_t(low) | (uint64_t(high & 0xF) << 32); }

// The sectors past size - reserved are held back.
bool inUsableRange(Partition& p, uint64_t first, uint64_t count, uint32_t high) {
  if (high > 0xF) return false;
  std::lock_guard<std::mutex> g(p.lock);
  const uint64_t usable = uint64_t(p.sizeMB - p.reservedMB) * kSectorsPerMB;
  // Comparing with usable - count avoids overflow in first + count, and the test before it keeps
  // that subtraction from wrapping. With 10 MiB and 2 reserved, 16384 sectors are usable: 4 from
  // 16380 pass, 5 do not.
  return first < kSectorLimit && count <= usable && first <= usable - count;
}

// Removes the partition's own items by name and leaves the folder itself. Results are ignored
// because a fresh folder has none of them.
bool removeTree(const std::string& folder) {
  const std::string side = folder + kSideFolder;
  if (DIR* d = ::opendir(side.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      ::unlink((side + "/" + e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(side.c_str());
  ::unlink((folder + kSectorsName).c_str());
  ::unlink((folder + kHeaderName).c_str());
  return true;
}

uint32_t freeSpaceMB(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
  // Counts the blocks available to unprivileged users and rounds down to MiB: 262144 blocks of
  // 4096 bytes give 1024, and less than 1 MiB gives 0.
  const uint64_t mb = (uint64_t(vfs.f_bavail) * vfs.f_frsize) >> 20;
  return mb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(mb);
}

}  // namespace

int pfInit2(const char* path, int mode) {
  (void)mode;
  if (injectedFailure(PF_TEST_INIT)) return -1;
  if (path == nullptr || *path == '\0') return fail(EINVAL);
  const std::string folder = path;
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  struct stat st {};
  // EEXIST from mkdir also covers an ordinary file at the path, so the type is checked before
  // anything is removed.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  removeTree(folder);
  errno = 0;
  if (::mkdir((folder + kSideFolder).c_str(), 0755) != 0) return failWithSystemError();
  int fd = ::open((folder + kSectorsName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failWithSystemError();
  ::close(fd);
  uint32_t size = library().initSizeMB;
  // Measured after the old contents are unlinked, so that space they release can count towards the
  // new size.
  if (size == 0) size = freeSpaceMB(folder);
  if (size == 0) return fail(ENOSPC);
  errno = 0;
  // The header comes last. If creation stops after the sector file exists, readHeader finds
  // sectors without a header and reports damage instead of a missing partition.
  if (!writeHeader(folder, size, 0)) return failWithSystemError();
  return 0;
}

PF_HANDLE pfOpen(const char* path, int mode) {
  if (injectedFailure(PF_TEST_OPEN)) return 0;
  if (path == nullptr || *path == '\0') {
    errno = EINVAL;
    return 0;
  }
  auto p = std::make_shared<Partition>();
  p->folder = path;
  p->mode = mode;
  if (int e = readHeader(p->folder, &p->sizeMB, &p->reservedMB); e != 0) {
    errno = e;
    return 0;
  }
  // Opened without O_CREAT: with a sound header present, a missing sector file means damage, hence
  // EINVAL.
  p->fd = ::open((p->folder + kSectorsName).c_str(), O_RDWR | O_CLOEXEC);
  if (p->fd < 0) {
    errno = errno == ENOENT ? EINVAL : EIO;
    return 0;
  }
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  const PF_HANDLE handle = lib.nextHandle++;
  lib.open[handle] = p;
  return handle;
}

void pfClose(PF_HANDLE handle) {
  // Declared outside the locked block so that, if this is the last reference, the descriptor is
  // closed after the library lock is released.
  std::shared_ptr<Partition> p;
  {
    Library& lib = library();
    std::lock_guard<std::mutex> g(lib.lock);
    auto it = lib.open.find(handle);
    if (it == lib.open.end()) return;
    p = it->second;
    lib.open.erase(it);
  }
}

uint32_t pfGetSizeMB(PF_HANDLE handle) {
  auto p = find(handle);
  if (!p) return 0;
  std::lock_guard<std::mutex> g(p->lock);
  return p->sizeMB;
}

uint32_t pfGetReservedMBytes(PF_HANDLE handle, int) {
  auto p = find(handle);
  if (!p) return 0;
  std::lock_guard<std::mutex> g(p->lock);
  return p->reservedMB;
}

int pfSetReservedMBytes(PF_HANDLE handle, uint32_t megabytes, int) {
  auto p = find(handle);
  if (!p) return -1;
  std::lock_guard<std::mutex> g(p->lock);
  if (megabytes > p->sizeMB) return fail(EINVAL);
  errno = 0;
  // The header is replaced before the field in memory changes, so a failed write leaves the old
  // reservation in force.
  if (!writeHeader(p->folder, p->sizeMB, megabytes)) return failWithSystemError();
  p->reservedMB = megabytes;
  return 0;
}

int pfRead(PF_HANDLE handle, void* buffer, uint32_t sectorLow, uint32_t sectorHigh, uint32_t count) {
  if (injectedFailure(PF_TEST_READ)) return -1;
  auto p = find(handle);
  if (!p) return -1;
  const uint64_t first = sectorOf(sectorLow, sectorHigh);
  if (buffer == nullptr || !inUsableRange(*p, first, count, sectorHigh)) return fail(EINVAL);
  auto out = static_cast<uint8_t*>(buffer);
  uint64_t offset = first * PF_SECTOR_BYTES;
  size_t left = size_t(count) * PF_SECTOR_BYTES;
  // pread may deliver less than asked, so the loop advances by what arrived. If the file ends at
  // byte 1024, a read of four sectors from 0 gets 1024 bytes, then 0, and the other 1024 are
  // zeroed.
  while (left > 0) {
    ssize_t n = ::pread(p->fd, out, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(EIO);
    if (n == 0) {
      // Past the end of what was ever written: sectors read as zeros.
      std::memset(out, 0, left);
      break;
    }
    out += n;
    offset += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
  }
  return 0;
}

int pfWrite(PF_HANDLE handle, const void* buffer, uint32_t sectorLow, uint32_t sectorHigh, uint32_t count) {
  if (injectedFailure(PF_TEST_WRITE)) return -1;
  auto p = find(handle);
  if (!p) return -1;
  const uint64_t first = sectorOf(sectorLow, sectorHigh);
  if (buffer == nullptr || !inUsableRange(*p, first, count, sectorHigh)) return fail(EINVAL);
  auto in = static_cast<const uint8_t*>(buffer);
  uint64_t offset = first * PF_SECTOR_BYTES;
  size_t left = size_t(count) * PF_SECTOR_BYTES;
  while (left > 0) {
    ssize_t n = ::pwrite(p->fd, in, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A negative result keeps the system's reason, such as ENOSPC. A zero result sets no errno, so
    // EIO is given outright. Bytes written by earlier rounds stay in the file.
    if (n <= 0) return n < 0 ? failWithSystemError() : fail(EIO);
    in += n;
    offset += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
  }
  errno = 0;
  // One flush after the loop covers the whole request, however many pwrite calls it took.
  if (p->mode == 2 && ::fdatasync(p->fd) != 0) return failWithSystemError();
  return 0;
}

int pfDelete(PF_HANDLE handle, uint32_t sectorLow, uint32_t sectorHigh, int) {
  if (injectedFailure(PF_TEST_DELETE)) return -1;
  auto p = find(handle);
  if (!p) return -1;
  const uint64_t first = sectorOf(sectorLow, sectorHigh);
  // Sector 65536 is accepted and 65537 refused.
  if (first % PF_CLUSTER_SECTORS != 0 || !inUsableRange(*p, first, 1, sectorHigh)) return fail(EINVAL);
  struct stat st {};
  if (::fstat(p->fd, &st) != 0) return fail(EIO);
  const uint64_t offset = first * PF_SECTOR_BYTES;
  if (offset >= static_cast<uint64_t>(st.st_size)) return 0;  // never written: nothing held
  // KEEP_SIZE leaves the file length alone, so later clusters keep their offsets and the hole
  // reads as zeros.
  if (::fallocate(p->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(kClusterBytes)) == 0)
    return 0;
  // A file system without hole punching: zeros at least make the cluster read
  // as released, though its storage stays taken.
  std::vector<uint8_t> zeros(1 << 20, 0);
  // Thirty-two rounds of 1 MiB cover the cluster; a short write counts as failure here.
  for (uint64_t done = 0; done < kClusterBytes; done += zeros.size()) {
    if (::pwrite(p->fd, zeros.data(), zeros.size(), static_cast<off_t>(offset + done)) !=
        static_cast<ssize_t>(zeros.size()))
      return fail(EIO);
  }
  return 0;
}

int pfFileWrite(PF_HANDLE handle, const void* data, uint32_t sectorLow, uint32_t sectorHigh, uint32_t length) {
  if (injectedFailure(PF_TEST_FILE_WRITE)) return -1;
  auto p = find(handle);
  if (!p) return -1;
  const uint64_t sector = sectorOf(sectorLow, sectorHigh);
  // A null pointer is accepted for zero length. The range check must come before the lock below,
  // since it takes the same one.
  if ((data == nullptr && length > 0) || !inUsableRange(*p, sector, 1, sectorHigh)) return fail(EINVAL);
  std::lock_guard<std::mutex> g(p->lock);
  errno = 0;
  return replaceFile(sidePath(*p, sector), data, length) ? 0 : failWithSystemError();
}

int pfFileRead(PF_HANDLE handle, void* buffer, uint32_t sectorLow, uint32_t sectorHigh, uint32_t length) {
  if (injectedFailure(PF_TEST_FILE_READ)) return -1;
  auto p = find(handle);
  if (!p) return -1;
  const uint64_t sector = sectorOf(sectorLow, sectorHigh);
  if ((buffer == nullptr && length > 0) || !inUsableRange(*p, sector, 1, sectorHigh)) return fail(EINVAL);
  std::lock_guard<std::mutex> g(p->lock);
  int fd = ::open(sidePath(*p, sector).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(ENOENT);
  auto out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  // Stops at the requested length, so a longer block goes unnoticed, and a length of 0 merely
  // tests that the block exists.
  while (got < length) {
    ssize_t n = ::read(fd, out + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == length ? 0 : fail(EINVAL);
}

int pfFileDelete(PF_HANDLE handle, uint32_t sectorLow, uint32_t sectorHigh) {
  if (injectedFailure(PF_TEST_FILE_DELETE)) return -1;
  auto p = find(handle);
  if (!p) return -1;
  const uint64_t sector = sectorOf(sectorLow, sectorHigh);
  if (!inUsableRange(*p, sector, 1, sectorHigh)) return fail(EINVAL);
  std::lock_guard<std::mutex> g(p->lock);
  return ::unlink(sidePath(*p, sector).c_str()) == 0 ? 0 : fail(ENOENT);
}

int pfDiskFull(PF_HANDLE handle, int) {
  auto p = find(handle);
  if (!p) return 0;
  const int forced = library().forcedFull.load();
  // Tested after the handle lookup, so a forced answer does not apply to a handle that is not
  // open.
  if (forced >= 0) return forced;
  struct stat st {};
  if (::fstat(p->fd, &st) != 0) return 0;
  // st_blocks counts allocated 512-byte units, so holes in the sparse file take nothing.
  const uint64_t takenMB = (uint64_t(st.st_blocks) * 512) >> 20;
  std::lock_guard<std::mutex> g(p->lock);
  // With a size of 100 and 10 reserved, 90 MiB taken is full.
  if (takenMB + p->reservedMB >= p->sizeMB) return 1;
  // Free space is in whole MiB, so 31 is full and 32 is not. A failed query gives 0 and thus also
  // reads as full.
  return uint64_t(freeSpaceMB(p->folder)) * (1 << 20) < kClusterBytes ? 1 : 0;
}

void pfTestSetInitSizeMB(uint32_t megabytes) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  lib.initSizeMB = megabytes;
}

void pfTestSetFailing(uint32_t calls) { library().failing.store(calls); }

// Any negative value restores the real test; any other nonzero value becomes 1.
void pfTestForceDiskFull(int full) { library().forcedFull.store(full < 0 ? -1 : (full ? 1 : 0)); }

int pfTestCallCount(uint32_t call) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  // Looks up the exact key, so a mask of several bits finds no count and gives 0.
  auto it = lib.calls.find(call);
  return it == lib.calls.end() ? 0 : it->second;
}

// Open partitions and the handle counter are left as they are, so existing handles stay valid.
void pfTestReset() {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  lib.initSizeMB = 0;
  lib.failing.store(0);
  lib.forcedFull.store(-1);
  lib.calls.clear();
}
