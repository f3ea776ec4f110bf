// The engine's access to its partition file: sector addresses, the open with
// its one re-creation, the usable size, and the release of an item's storage.
#pragma once
#include <cstdint>

#include "pfile.h"

// Sizes above this many MiB are cut to it; the excess is held back.
constexpr uint32_t PARTITION_SIZE_LIMIT_MB = 32000000;
extern const char kDefaultPartitionPath[];  // "/video0"

// A 36-bit sector number as the two words the partition file takes.
struct SectorAddress {
  uint32_t low;   // bits 0-31
  uint32_t high;  // bits 32-35
};
SectorAddress splitSector(uint64_t sector);

// 2 when bit 1 of the engine's open flags is set, else 0.
int partitionMode(uint32_t openFlags);
// The partition file's path: the host's, or the default one for none.
const char* partitionPath(const char* path);

// Makes a new, empty partition file at path; 0 or -1.
using PartitionCreator = int (*)(const char* path, void* arg);
// Opens the partition file; when there is none yet, creates it once through
// create and opens it again. A partition file that exists but does not open
// is never re-created (that would throw away the store). 0 on failure.
PF_HANDLE openPartitionFile(const char* path, uint32_t openFlags, PartitionCreator create, void* arg);

// The usable size in MiB: at most PARTITION_SIZE_LIMIT_MB, the excess held
// back when less than it is reserved so far.
uint32_t usablePartitionMB(PF_HANDLE handle);

// count sectors from or to the partition; -1 with an error line on failure.
int readSectors(PF_HANDLE handle, void* buffer, uint64_t sector, uint32_t count);
int writeSectors(PF_HANDLE handle, const void* buffer, uint64_t sector, uint32_t count);

// Releases the 32-MiB cluster of an item, its side data first when it has
// any. Failures are warnings: the directories no longer name the item.
void releaseItemStorage(PF_HANDLE handle, uint64_t firstSector, bool hasSideData);
