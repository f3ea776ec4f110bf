// Partition-file access of the motion engine.
#include "partition.h"

#include <cerrno>

#include "enginecontext.h"
#include "logger.h"

namespace {
const char kSrc[] = "src\\vmpfile";
}

const char kDefaultPartitionPath[] = "/video0";

SectorAddress splitSector(uint64_t sector) {
  return {static_cast<uint32_t>(sector), static_cast<uint32_t>(sector >> 32) & 0xFu};
}

int partitionMode(uint32_t openFlags) { return (openFlags & 0x2) ? 2 : 0; }

const char* partitionPath(const char* path) { return path != nullptr ? path : kDefaultPartitionPath; }

PF_HANDLE openPartitionFile(const char* path, uint32_t openFlags, PartitionCreator create, void* arg) {
  path = partitionPath(path);
  const int mode = partitionMode(openFlags);
  errno = 0;
  PF_HANDLE handle = pfOpen(path, mode);
  if (handle != 0) return handle;
  if (errno != ENOENT) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  if (create == nullptr || create(path, arg) != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  handle = pfOpen(path, mode);
  if (handle == 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  return handle;
}

uint32_t usablePartitionMB(PF_HANDLE handle) {
  const uint32_t size = pfGetSizeMB(handle);
  if (size <= PARTITION_SIZE_LIMIT_MB) return size;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  const uint32_t excess = size - PARTITION_SIZE_LIMIT_MB;
  if (pfGetReservedMBytes(handle, 0) < excess) {
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
    if (pfSetReservedMBytes(handle, excess, 0) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  return PARTITION_SIZE_LIMIT_MB;
}

int readSectors(PF_HANDLE handle, void* buffer, uint64_t sector, uint32_t count) {
  const SectorAddress a = splitSector(sector);
  if (pfRead(handle, buffer, a.low, a.high, count) == -1) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}

int writeSectors(PF_HANDLE handle, const void* buffer, uint64_t sector, uint32_t count) {
  const SectorAddress a = splitSector(sector);
  if (pfWrite(handle, buffer, a.low, a.high, count) == -1) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}

void releaseItemStorage(PF_HANDLE handle, uint64_t firstSector, bool hasSideData) {
  const SectorAddress a = splitSector(firstSector);
  if (hasSideData && pfFileDelete(handle, a.low, a.high) == -1) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (pfDelete(handle, a.low, a.high, 0) == -1) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
}
