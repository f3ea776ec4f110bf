// Directory entries and cluster allocation of the media store.
#include "directory.h"

#include <cerrno>
#include <cstring>

#include "logger.h"
#include "partition.h"
#include "storelock.h"

namespace {

// Places, counts and frees items in the media store's directories, whose 10-byte entries are
// items, free-space markers or empty. NextFreeDirEntry carves an item from a marker or a free
// cluster and flags it written; vmGetFramesAV turns runs of such entries into claimed ones, and
// vmAllocFramesAV and vmFreeFramesAV move their counts through changeEntryReferences. A count that
// falls to 0 there turns the blocks back into a marker, and an emptied cluster is released.
// Allocation and freeing trust the cluster table, which buildClusterTable derives from the
// entries. Entries keep their index for life, because frame numbers are computed from it.
const char kSrc[] = "src\\vmdir";

// Sectors per block times blocks per cluster is 65536 in every row, such as 8 * 8192 for video and
// 64 * 1024 for photos. entryCluster depends on this when it shifts an address right by 16.
constexpr MediaKind kKinds[] = {
    {KIND_VIDEO, DIR_VIDEO, 8, 4096, 8192},
    {KIND_AUDIO, DIR_AUDIO, 1, 512, 65536},
    {KIND_HDV, DIR_HDV, 16, 8192, 4096},
    {KIND_PHOTO, DIR_PHOTO, 64, 32768, 1024},
    {KIND_HDFRAME, DIR_HDFRAME, 16, 8192, 4096},
};

// The build's walk and the check's read the directories in this order.
constexpr DirectoryIndex kBuildOrder[] = {DIR_VIDEO, DIR_AUDIO, DIR_PHOTO, DIR_HDV, DIR_HDFRAME};

// errno of a full directory, by directory index.
constexpr uint32_t kFullErrno[DIR_COUNT] = {0x1460302, 0x1460303, 0x1460307, 0x1460308, 0x1460309};
// errno of entry lookups: an index past the capacity, and an entry of another kind.
constexpr uint32_t kIndexErrno[DIR_COUNT] = {0x1460C04, 0x1460C03, 0x1460C08, 0x1460C09, 0x1460C0A};
constexpr uint32_t kKindErrno[DIR_COUNT] = {0x1460C06, 0x1460C05, 0x1460C0B, 0x1460C0C, 0x1460C0D};

constexpr int CONFLICT_WAIT_TICKS = 60;

// The index of an entry of directory d, or capacity for a pointer that is
// not one of its entries (nothing is scanned from there).
uint32_t indexInDirectory(const EngineContext* ctx, DirectoryIndex d, const uint8_t* e) {
  const uint32_t capacity = directoryCapacity(ctx, d);
  const auto base = reinterpret_cast<uintptr_t>(ctx->directories[d]);
  const auto at = reinterpret_cast<uintptr_t>(e);
  // Addresses are compared as integers because e may lie outside the array. A missing array has
  // base 0 and gives capacity 0.
  if (base == 0 || at < base || at - base >= static_cast<uintptr_t>(capacity) * DIRECTORY_ENTRY_BYTES) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return capacity;
  }
  // The division rounds down, so a pointer into an entry finds that entry: byte offset 37 gives
  // index 3.
  return static_cast<uint32_t>((at - base) / DIRECTORY_ENTRY_BYTES);
}

bool holdsItem(const uint8_t* e) { return !entryIsEmpty(e) && !entryIsMarker(e); }

bool sameCluster(const uint8_t* a, const uint8_t* b) { return entryCluster(a) == entryCluster(b); }

void askForReboot(EngineContext* ctx) {
  using RebootOp = void (*)(const char*, int);
  // Without a host callback nothing happens. The cast must match the signature the host's function
  // really has.
  if (void* fn = ctx->hostFunctions[HOST_REBOOT_OP]) reinterpret_cast<RebootOp>(fn)("NextFreeDirEntry()", 0);
}

// A valid kind code for the frame-range calls, else null with an error line.
const MediaKind* frameRangeKind(uint32_t kind) {
  const MediaKind* k = (kind == 0 || (kind & ~KIND_MASK) != 0) ? nullptr : mediaKind(kind);
  if (k == nullptr) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return k;
}

// Splits a frame range into a partial first entry, whole entries and a partial last one, and
// changes each count by the frames it covers. For video with 6 frames per entry, first 4 and count
// 10 change entry 0 by 2, entry 1 by 6 and entry 2 by 2. A failure stops the walk, and entries
// already changed stay changed.
int changeFrameReferences(EngineHandle handle, uint32_t first, uint32_t count, uint32_t kind, int32_t sign) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  const MediaKind* k = frameRangeKind(kind);
  if (k == nullptr) return -1;
  const uint32_t units = unitsPerEntry(ctx, kind);
  if (units == 0) return -1;
  // saveDirectories and saveLastGood take the same mutex, so a save does not store a range that is
  // half changed.
  StoreLock lock(ctx, MUTEX_DIRECTORY_SAVE);
  // Summed in 64 bits, since first plus count may pass the 32-bit range and would wrap to a small,
  // valid-looking end.
  const uint64_t end = static_cast<uint64_t>(first) + count;
  const uint32_t capacity = directoryCapacity(ctx, k->directory);
  // A range that ends beyond the directory is logged and changes nothing, yet the result is 0, not
  // -1.
  if (end / units > capacity) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  uint32_t index = first / units;
  const uint32_t offset = first % units;
  uint32_t left = count;
  // The head is the rest of the first entry or the whole range, whichever is smaller, so a short
  // range inside one entry leaves nothing for the steps below.
  const uint32_t head = units - offset < left ? units - offset : left;
  int result = changeEntryReferences(ctx, k->directory, index, sign * static_cast<int32_t>(head));
  if (result != 0) return -1;
  left -= head;
  ++index;
  while (left >= units) {
    if (changeEntryReferences(ctx, k->directory, index, sign * static_cast<int32_t>(units)) != 0) return -1;
    left -= units;
    ++index;
  }
  if (left > 0) result = changeEntryReferences(ctx, k->directory, index, sign * static_cast<int32_t>(left));
  return result;
}

}  // namespace

const MediaKind* mediaKind(uint32_t code) {
  for (const MediaKind& k : kKinds)
    if (k.code == code) return &k;
  return nullptr;
}

uint32_t unitsPerEntry(const EngineContext* ctx, uint32_t code) {
  switch (code) {
    case KIND_VIDEO:
    case KIND_AUDIO:
    case KIND_PHOTO:
      return 6;
    case KIND_HDFRAME:
      return 1;
    case KIND_HDV:
      if (ctx->hdvFramesPerGop == 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return ctx->hdvFramesPerGop;
    default:
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return 6;
  }
}

// A sector address has 36 bits: 32 in bytes 0-3 and the top four in the low nibble of byte 8.
// Sector 0x123456789 is stored as 0x23456789 with 1 in byte 8.
uint64_t entryAddress(const uint8_t* e) {
  uint32_t low;
  std::memcpy(&low, e, 4);  // little-endian host, as the stored form
  return (static_cast<uint64_t>(e[8] & 0x0F) << 32) | low;
}

void setEntryAddress(uint8_t* e, uint64_t sector) {
  const auto low = static_cast<uint32_t>(sector);
  std::memcpy(e, &low, 4);
  e[8] = static_cast<uint8_t>((sector >> 32) & 0x0F);
}

uint16_t entryCount(const uint8_t* e) { return static_cast<uint16_t>(e[4] | (e[5] << 8)); }

void setEntryCount(uint8_t* e, uint16_t count) {
  e[4] = static_cast<uint8_t>(count);
  e[5] = static_cast<uint8_t>(count >> 8);
}

// All ten bytes must be 0. A marker at sector 0 without free blocks is therefore not empty,
// because its flags byte is set.
bool entryIsEmpty(const uint8_t* e) {
  for (uint32_t i = 0; i < DIRECTORY_ENTRY_BYTES; ++i)
    if (e[i] != 0) return false;
  return true;
}

uint32_t markerFreeBlocks(const uint8_t* e) { return entryCount(e) | (static_cast<uint32_t>(e[6]) << 16); }

// The free count borrows the block byte as its top 8 bits, because 16 bits cannot hold a whole
// audio cluster: 65536 blocks are stored as count 0 and byte 6 = 1.
void setMarkerFreeBlocks(uint8_t* e, uint32_t blocks) {
  setEntryCount(e, static_cast<uint16_t>(blocks));
  e[6] = static_cast<uint8_t>(blocks >> 16);
}

void makeMarker(uint8_t* e, uint64_t sector, uint32_t freeBlocks) {
  std::memset(e, 0, DIRECTORY_ENTRY_BYTES);
  setEntryAddress(e, sector);
  setMarkerFreeBlocks(e, freeBlocks);
  e[7] = ENTRY_MARKER;
}

uint64_t partitionSectorCount(const EngineContext* ctx) {
  return (static_cast<uint64_t>(ctx->sectorCountHigh) << 32) | ctx->sectorCountLow;
}

int buildClusterTable(EngineContext* ctx, ClusterRecord* table) {
  std::memset(table, 0, sizeof(ClusterRecord) * ctx->clusterCount);
  uint32_t unfinished = 0, outOfRange = 0, conflicts = 0;
  for (DirectoryIndex d : kBuildOrder) {
    const uint32_t capacity = directoryCapacity(ctx, d);
    uint32_t lastConflictCluster = UINT32_MAX;
    for (uint32_t i = 0; i < capacity; ++i) {
      uint8_t* e = directoryEntry(ctx, d, i);
      if (e[7] & (ENTRY_WRITTEN | ENTRY_CLAIMED)) {
        // An item whose writing or claiming was not completed has no reliable count. As stale it
        // keeps its blocks for good, since dropReferences never lowers that value.
        e[7] &= static_cast<uint8_t>(~(ENTRY_WRITTEN | ENTRY_CLAIMED));
        setEntryCount(e, ENTRY_STALE);
        ++unfinished;
      }
      const uint32_t kind = entryKind(e);
      // Empty entries and markers both have kind 0, as the marker bit lies outside KIND_MASK;
      // neither counts as an entry of its cluster.
      if (kind == 0) continue;
      const uint32_t c = entryCluster(e);
      if (c >= ctx->clusterCount) {
        ++outOfRange;
        continue;
      }
      // The first entry found in a cluster fixes its kind, so kBuildOrder decides which directory
      // wins a conflict. The losing entries are not counted.
      if (table[c].kind == 0) {
        table[c].kind = static_cast<uint8_t>(kind);
      } else if (table[c].kind != kind) {
        ++conflicts;
        // A run of conflicts in one cluster gives one log line; an entry that fits resets the
        // memory, so a later run is logged again.
        if (c != lastConflictCluster) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
        lastConflictCluster = c;
        continue;
      }
      lastConflictCluster = UINT32_MAX;
      ++table[c].entries;
    }
  }
  if (unfinished != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (outOfRange != 0) {
    errno = 0x1460B02;
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  }
  // Conflicts decide the result first. Without them, an out-of-range entry alone is enough for -1.
  if (conflicts == 0) return outOfRange != 0 ? -1 : 0;
  taskDelay(CONFLICT_WAIT_TICKS);
  errno = 0x1460B03;
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  if (ctx->crashMarkerFound) {
    // After a crash the host is told and goes on with the store it has.
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  return -1;
}

// Scans for the first place that can take the blocks. An empty entry opens a new cluster, and a
// live marker gives up the front of its free space. The entry behind must be able to take the
// marker for the rest, unless the gap fits exactly.
uint8_t* NextFreeDirEntry(EngineContext* ctx, uint8_t* start, uint32_t blocks, uint32_t kind) {
  StoreLock lock(ctx, MUTEX_ENTRY_ALLOCATION);
  if (ctx->allocationInside) {
    // The outer call still owns the flag and clears it on its own way out.
    errno = 0x146030A;
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    taskDelay(CONFLICT_WAIT_TICKS);
    askForReboot(ctx);
    return nullptr;
  }
  const MediaKind* k = mediaKind(kind & KIND_MASK);
  // The block count is stored in one byte of the entry, hence the limit of 255.
  if (k == nullptr || blocks == 0 || blocks > 255) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_RANGE;
    return nullptr;
  }
  ctx->allocationInside = 1;
  // Declared after the early returns, so a nested call leaves the flag to the outer one, while
  // every later return clears it.
  struct ClearOnExit {
    EngineContext* ctx;
    ~ClearOnExit() { ctx->allocationInside = 0; }
  } clear{ctx};

  const DirectoryIndex d = k->directory;
  const uint32_t capacity = directoryCapacity(ctx, d);
  uint32_t i = start != nullptr ? indexInDirectory(ctx, d, start) : 0;
  ClusterRecord* table = clusterTable(ctx);
  // The last two entries are never allocated; the second-last may only
  // become the marker behind the entry before it.
  for (; capacity >= 2 && i < capacity - 2; ++i) {
    uint8_t* e = directoryEntry(ctx, d, i);
    uint8_t* s = e + DIRECTORY_ENTRY_BYTES;
    // A dead marker holds no space, so it may be overwritten by the marker for the remainder.
    const bool successorOpen = entryIsEmpty(s) || entryIsDeadMarker(s);
    const bool liveMarker = entryIsMarker(e) && markerFreeBlocks(e) != 0;
    bool exactGap = false;
    if (entryIsEmpty(e) && successorOpen) {
      uint32_t c = 0;
      while (c < ctx->clusterCount && table[c].kind != 0) ++c;
      if (c == ctx->clusterCount) {
        errno = 0x1460304;
        loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
        loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
        return nullptr;
      }
      // The cluster gets its kind now but still has 0 entries. changeEntryReferences raises that
      // number when the first reference arrives.
      table[c].kind = static_cast<uint8_t>(kind);
      table[c].entries = 0;
      // The new cluster becomes one marker for all its blocks, so the code below carves from it
      // just as from an existing marker.
      makeMarker(e, static_cast<uint64_t>(c) * PF_CLUSTER_SECTORS, k->blocksPerCluster);
    } else if (liveMarker && successorOpen) {
    } else if (liveMarker && holdsItem(s) && entryKind(s) == kind && blocks == markerFreeBlocks(e) &&
               entryAddress(e) + static_cast<uint64_t>(blocks) * k->sectorsPerBlock == entryAddress(s)) {
      // The gap ends exactly where the next item begins. No remainder is left, and the next entry
      // must not be overwritten.
      exactGap = true;
    } else {
      continue;
    }
    const uint64_t address = entryAddress(e);
    if (address >= partitionSectorCount(ctx)) {
      errno = 0x1460305;
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return nullptr;
    }
    const uint32_t freeBlocks = markerFreeBlocks(e);
    // A marker may be too small, and the scan then goes on. A fresh cluster always suffices:
    // blocks is at most 255 and the smallest cluster has 1024.
    if (blocks > freeBlocks) continue;
    std::memset(e, 0, DIRECTORY_ENTRY_BYTES);
    setEntryAddress(e, address);
    e[6] = static_cast<uint8_t>(blocks);
    // The count stays 0 for now; the written flag is what shows that the entry is in use.
    e[7] = static_cast<uint8_t>(kind | ENTRY_WRITTEN);
    // Three video blocks taken from a marker at sector 65536 with 8192 free put the next marker at
    // 65536 + 3 * 8 = 65560 with 8189 free. When nothing is left, this writes a dead marker.
    if (!exactGap) makeMarker(s, address + static_cast<uint64_t>(blocks) * k->sectorsPerBlock, freeBlocks - blocks);
    ++ctx->allocationCounters[d];
    return e;
  }
  errno = static_cast<int>(kFullErrno[d]);
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return nullptr;
}

int lookupEntry(EngineContext* ctx, uint32_t index, uint32_t kind, EntryLocation* out) {
  if (kind == 0 || (kind & ~KIND_MASK) != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = 0x1460C02;
    return -1;
  }
  const MediaKind* k = mediaKind(kind);
  // Reached by 0x82, which lies within the mask but is no kind's code.
  if (k == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = 0x1460C0E;
    return -1;
  }
  const DirectoryIndex d = k->directory;
  if (index >= directoryCapacity(ctx, d)) {
    errno = static_cast<int>(kIndexErrno[d]);
    return -1;
  }
  uint8_t* e = directoryEntry(ctx, d, index);
  if (entryKind(e) != kind) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = static_cast<int>(kKindErrno[d]);
    return -1;
  }
  // A count of 0 is accepted while the written flag is set, so an item can be looked up before its
  // first reference.
  if ((entryCount(e) == 0 && !(entryFlags(e) & ENTRY_WRITTEN)) || entryBlocks(e) == 0) {
    errno = 0x1460C07;
    return -1;
  }
  out->entry = e;
  out->sectorsPerBlock = k->sectorsPerBlock;
  out->bytesPerBlock = k->bytesPerBlock;
  return 0;
}

uint8_t* nextWrittenEntry(EngineContext* ctx, uint8_t* after, uint32_t kind) {
  const MediaKind* k = mediaKind(kind & KIND_MASK);
  if (k == nullptr) return nullptr;
  StoreLock lock(ctx, MUTEX_ENTRY_ALLOCATION);
  const DirectoryIndex d = k->directory;
  // Holds back the newest allocation. With 3 allocated and 1 consumed, 2 is below 3 and the search
  // runs; with 2 consumed the result is null.
  if (ctx->consumedCounters[d] + 1 >= ctx->allocationCounters[d]) return nullptr;
  const uint32_t capacity = directoryCapacity(ctx, d);
  uint32_t i = 0;
  if (after != nullptr) {
    i = indexInDirectory(ctx, d, after);
    if (i == capacity) return nullptr;
    ++i;
  }
  for (; capacity >= 2 && i <= capacity - 2; ++i) {
    uint8_t* e = directoryEntry(ctx, d, i);
    // The flag is left set, so the caller must pass the returned entry as after to move on.
    if (entryFlags(e) & ENTRY_WRITTEN) {
      ++ctx->consumedCounters[d];
      return e;
    }
  }
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return nullptr;
}

void resetAllocationCounters(EngineContext* ctx) {
  for (int d = 0; d < DIR_COUNT; ++d) {
    ctx->allocationCounters[d] = 0;
    ctx->consumedCounters[d] = 0;
  }
}

// Saturates instead of wrapping: 65530 plus 10 gives ENTRY_STALE, and so does a sum of exactly
// 65535.
uint16_t addReferences(uint16_t count, uint32_t d) {
  if (d <= static_cast<uint32_t>(ENTRY_STALE - count)) return static_cast<uint16_t>(count + d);
  return ENTRY_STALE;
}

// Dropping more than the count holds also ends in ENTRY_STALE, so an entry with a wrong count is
// kept and its blocks are not handed out again.
uint16_t dropReferences(uint16_t count, uint32_t d) {
  if (count == ENTRY_STALE) return ENTRY_STALE;
  if (d <= count) return static_cast<uint16_t>(count - d);
  errno = 0x1460001;
  loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return ENTRY_STALE;
}

// Works on the count first and touches the cluster only when the count leaves or reaches 0. Freed
// blocks merge with neighbouring markers of the same cluster, and a cluster without entries is
// given back to the partition.
int changeEntryReferences(EngineContext* ctx, DirectoryIndex d, uint32_t index, int32_t delta) {
  const uint32_t capacity = directoryCapacity(ctx, d);
  if (index >= capacity) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  uint8_t* e = directoryEntry(ctx, d, index);
  if (!holdsItem(e)) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  // Any change of references settles the claim. Otherwise the next buildClusterTable would turn
  // the entry stale.
  e[7] &= static_cast<uint8_t>(~ENTRY_CLAIMED);
  const uint16_t old = entryCount(e);
  // Negated in 64 bits, because the lowest int32_t value has no positive counterpart in 32 bits.
  const uint16_t now = delta >= 0 ? addReferences(old, static_cast<uint32_t>(delta))
                                  : dropReferences(old, static_cast<uint32_t>(-static_cast<int64_t>(delta)));
  setEntryCount(e, now);
  const uint32_t c = entryCluster(e);
  if (c >= ctx->clusterCount) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ClusterRecord& cluster = clusterTable(ctx)[c];
  if (old == 0 && now != 0) {
    ++cluster.entries;
    return 0;
  }
  if (old == 0 || now != 0) return 0;

  // The last reference went: the entry's blocks join the free space around it.
  if (cluster.entries == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  const uint64_t address = entryAddress(e);
  // The photo's side data is deleted by the photo's address, so this has to come before the entry
  // is overwritten by a marker. A failure is only logged.
  if (entryKind(e) == KIND_PHOTO && (entryFlags(e) & ENTRY_SIDE_DATA)) {
    const SectorAddress a = splitSector(address);
    if (pfFileDelete(ctx->partition, a.low, a.high) == -1) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  // Kind 0 is what NextFreeDirEntry looks for when it needs a free cluster.
  if (--cluster.entries == 0) cluster.kind = 0;
  uint32_t freeBlocks = entryBlocks(e);
  if (index + 1 < capacity) {
    uint8_t* next = e + DIRECTORY_ENTRY_BYTES;
    if (entryIsMarker(next) && entryCluster(next) == c) {
      freeBlocks += markerFreeBlocks(next);
      // The merged marker stays as a dead one, because removing it would shift the indexes behind
      // it.
      setMarkerFreeBlocks(next, 0);
    }
  }
  makeMarker(e, address, freeBlocks);
  uint32_t current = index;
  // Free space moves to the earliest marker, which has the lowest address. With 2 free before, 3
  // blocks freed and 1 free behind, the entry first gets 4; then the marker before it gets 6 and
  // the entry 0.
  while (current > 0) {
    uint8_t* prev = directoryEntry(ctx, d, current - 1);
    uint8_t* cur = directoryEntry(ctx, d, current);
    if (!entryIsMarker(prev) || !sameCluster(prev, cur)) break;
    freeBlocks += markerFreeBlocks(prev);
    setMarkerFreeBlocks(prev, freeBlocks);
    setMarkerFreeBlocks(cur, 0);
    --current;
  }
  if (cluster.entries != 0) return 0;

  // The cluster holds nothing any more: its markers go and its storage is released.
  const uint64_t clusterStart = static_cast<uint64_t>(c) * PF_CLUSTER_SECTORS;
  if (entryAddress(directoryEntry(ctx, d, current)) != clusterStart) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  for (uint32_t i = current; i < capacity; ++i) {
    uint8_t* m = directoryEntry(ctx, d, i);
    // Another cluster's marker or an item ends the wipe, so just the run of markers belonging to
    // this cluster becomes empty.
    if (!entryIsMarker(m) || entryCluster(m) != c) break;
    std::memset(m, 0, DIRECTORY_ENTRY_BYTES);
  }
  const SectorAddress a = splitSector(clusterStart);
  // A failed release is logged but does not change the result, as the entries and the table are
  // already updated.
  if (pfDelete(ctx->partition, a.low, a.high, 0) == -1) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

int32_t vmAllocFramesAV(EngineHandle handle, uint32_t first, uint32_t count, uint32_t kind) {
  return changeFrameReferences(handle, first, count, kind, +1);
}

int32_t vmFreeFramesAV(EngineHandle handle, uint32_t first, uint32_t count, uint32_t kind) {
  return changeFrameReferences(handle, first, count, kind, -1);
}

// Finds the next run of newly written entries behind the range passed in. With video, first 12 and
// count 6 start the search at entry 3; if entries 3 and 4 are written with counts 0 and 4, the
// call gives first 18 and count 10.
int32_t vmGetFramesAV(EngineHandle handle, uint32_t* first, uint32_t* count, uint32_t kind) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr || first == nullptr || count == nullptr) return 0;
  // The top bit asks for a look: the run is measured, but no entry is claimed.
  const bool look = (kind & 0x80000000u) != 0;
  kind &= 0x7FFFFFFFu;
  const MediaKind* k = frameRangeKind(kind);
  if (k == nullptr) return 0;
  const uint32_t units = unitsPerEntry(ctx, kind);
  if (units == 0) return 0;
  const DirectoryIndex d = k->directory;
  const uint32_t capacity = directoryCapacity(ctx, d);
  const uint64_t startIndex = (static_cast<uint64_t>(*first) + *count) / units;
  *count = 0;
  if (startIndex >= capacity) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  // 0x87 is KIND_MASK plus the written flag, so one comparison tests both.
  const uint32_t wanted = kind | ENTRY_WRITTEN;
  auto i = static_cast<uint32_t>(startIndex);
  while (i + 1 < capacity && (entryFlags(directoryEntry(ctx, d, i)) & 0x87) != wanted) ++i;
  if (i + 1 >= capacity) return 0;
  *first = i * units;
  uint32_t frames = 0;
  for (; i < capacity; ++i) {
    uint8_t* e = directoryEntry(ctx, d, i);
    if ((entryFlags(e) & 0x87) != wanted) break;
    const uint16_t held = entryCount(e);
    // A count other than 0 or a full entry means fewer frames. When claiming, such an entry ends
    // the run, since the frames behind it would not follow without a gap.
    const bool partial = held != 0 && held != units;
    if (look) {
      frames += units;
      continue;
    }
    e[7] = static_cast<uint8_t>((e[7] & ~ENTRY_WRITTEN) | ENTRY_CLAIMED);
    // The count restarts at 0, so the following vmAllocFramesAV is seen as the first reference and
    // adds the entry to its cluster.
    setEntryCount(e, 0);
    frames += partial ? held : units;
    if (partial) break;
  }
  *count = frames;
  return static_cast<int32_t>(frames);
}

int32_t vmSetDirMode(void) {
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return -1;
}
