// The media store's directories: the 10-byte entries, the media kinds, the
// cluster table, the allocator that places a new GOP, the reference counts
// and the claiming of newly written runs.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t DIRECTORY_ENTRY_BYTES = 10;

// Kind codes (flags & 0x83).
constexpr uint32_t KIND_VIDEO = 0x01;
constexpr uint32_t KIND_AUDIO = 0x02;
constexpr uint32_t KIND_HDV = 0x03;
constexpr uint32_t KIND_PHOTO = 0x80;
constexpr uint32_t KIND_HDFRAME = 0x81;
constexpr uint32_t KIND_MASK = 0x83;

// Bits of an entry's flags byte besides the kind.
constexpr uint8_t ENTRY_WRITTEN = 0x04;
constexpr uint8_t ENTRY_SIDE_DATA = 0x08;  // photos only
constexpr uint8_t ENTRY_CLAIMED = 0x10;
constexpr uint8_t ENTRY_MARKER = 0x20;

// A reference count that is never freed again.
constexpr uint16_t ENTRY_STALE = 0xFFFF;

struct MediaKind {
  uint32_t code;
  DirectoryIndex directory;
  uint32_t sectorsPerBlock;
  uint32_t bytesPerBlock;
  uint32_t blocksPerCluster;
};
// The kind of a code, or null (no error line; the callers log their own).
const MediaKind* mediaKind(uint32_t code);
// Frames one entry holds: 6, the HDV frames per GOP, or 1 for HD frames;
// 6 with an error line for an invalid kind. HDV gives 0 when no HDV type is set.
uint32_t unitsPerEntry(const EngineContext* ctx, uint32_t code);

// Access to one entry's bytes in its stored layout.
uint64_t entryAddress(const uint8_t* e);
void setEntryAddress(uint8_t* e, uint64_t sector);
uint16_t entryCount(const uint8_t* e);
void setEntryCount(uint8_t* e, uint16_t count);
inline uint8_t entryBlocks(const uint8_t* e) { return e[6]; }
inline uint8_t entryFlags(const uint8_t* e) { return e[7]; }
inline uint32_t entryKind(const uint8_t* e) { return e[7] & KIND_MASK; }
inline uint32_t entryCluster(const uint8_t* e) { return static_cast<uint32_t>(entryAddress(e) >> 16); }
bool entryIsEmpty(const uint8_t* e);
inline bool entryIsMarker(const uint8_t* e) { return e[7] == ENTRY_MARKER; }
// The 24-bit free block count of a marker (bytes 4-6).
uint32_t markerFreeBlocks(const uint8_t* e);
void setMarkerFreeBlocks(uint8_t* e, uint32_t blocks);
void makeMarker(uint8_t* e, uint64_t sector, uint32_t freeBlocks);
inline bool entryIsDeadMarker(const uint8_t* e) { return entryIsMarker(e) && markerFreeBlocks(e) == 0; }

// The directory array of a kind's index and its capacity in entries (0 when
// the array does not exist).
inline uint8_t* directoryEntry(EngineContext* ctx, DirectoryIndex d, uint32_t index) {
  return ctx->directories[d] + static_cast<size_t>(index) * DIRECTORY_ENTRY_BYTES;
}
inline uint32_t directoryCapacity(const EngineContext* ctx, DirectoryIndex d) {
  return ctx->directories[d] != nullptr ? ctx->directoryEntries[d] : 0;
}

// One cluster of the partition: the entries counted in it and its kind (0 free).
struct ClusterRecord {
  uint32_t entries;
  uint8_t kind;
  uint8_t unused[3];
};
static_assert(sizeof(ClusterRecord) == 8);
inline ClusterRecord* clusterTable(EngineContext* ctx) { return reinterpret_cast<ClusterRecord*>(ctx->clusterTable); }
uint64_t partitionSectorCount(const EngineContext* ctx);

// Rebuilds table (cluster count records) from the five directories; written
// or claimed entries that never finished become stale. 0 or -1 with errno.
int buildClusterTable(EngineContext* ctx, ClusterRecord* table);

// Reserves room for blocks of kind, scanning from start (null: the first
// entry); the entry is newly written. Null with errno when nothing fits.
uint8_t* NextFreeDirEntry(EngineContext* ctx, uint8_t* start, uint32_t blocks, uint32_t kind);

struct EntryLocation {
  uint8_t* entry;
  uint32_t sectorsPerBlock;
  uint32_t bytesPerBlock;
};
// 0 with the entry of a stored item, or -1 with errno.
int lookupEntry(EngineContext* ctx, uint32_t index, uint32_t kind, EntryLocation* out);

// The next newly written entry behind after (null: from the first), never the
// newest allocation; null when there is none.
uint8_t* nextWrittenEntry(EngineContext* ctx, uint8_t* after, uint32_t kind);
void resetAllocationCounters(EngineContext* ctx);

// Reference-count arithmetic on an entry's count field.
uint16_t addReferences(uint16_t count, uint32_t d);
uint16_t dropReferences(uint16_t count, uint32_t d);
// Changes the references of one entry by delta frames; 0 or -1.
int changeEntryReferences(EngineContext* ctx, DirectoryIndex d, uint32_t index, int32_t delta);
