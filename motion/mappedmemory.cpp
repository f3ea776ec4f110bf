// File-backed memory blocks of the motion engine.
#include "mappedmemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "logger.h"
#include "qncommon/homepath.h"

namespace {

const char kSrc[] = "src\\vmmmap";

std::atomic<uint32_t> largePage{0};

struct BlockHeader {
  uint32_t magic;
  uint32_t file;
  uint32_t mapping;
  uint32_t total;
  uint32_t magicAgain;
};
static_assert(sizeof(BlockHeader) == MAPPED_BLOCK_HEADER_BYTES);

void makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
}

}  // namespace

uint32_t largePageMinimum() { return largePage.load(std::memory_order_relaxed); }
void setLargePageMinimum(uint32_t bytes) { largePage.store(bytes, std::memory_order_relaxed); }

uint32_t mappedBlockTotal(uint32_t size, uint32_t largePageMinimum) {
  uint64_t total = static_cast<uint64_t>(size) + MAPPED_BLOCK_HEADER_BYTES;
  if (largePageMinimum != 0) total += largePageMinimum - total % largePageMinimum;
  return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}

void* mapAlloc(EngineContext* ctx, uint32_t size, const char* name) {
  const char* root = qn::homeRoot();
  if (root == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  const std::string folder = std::string(root) + "/mmap/vmotion/";
  if (!ctx->scratchFoldersMade) {
    makeFolder(std::string(root) + "/mmap/");
    makeFolder(folder);
    ctx->scratchFoldersMade = 1;
  }
  const uint32_t total = mappedBlockTotal(size, largePageMinimum());
  if (total == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%04lu", static_cast<unsigned long>(ctx->mappedBlocks));
  const std::string path = name != nullptr ? folder + "mmap_" + name + ".dat" : folder + "mmap" + number + ".dat";

  auto failed = [name]() -> void* {
    if (name != nullptr)
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    else
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  };
  // The file is opened without sharing, as the platform's own open does: a
  // block that another engine maps (another process on the same root, or a
  // second engine of this one) stays its own, and this open fails instead of
  // truncating the pages under it. The lock goes with the block's last handle.
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return failed();
  }
  if (flock(file, LOCK_EX | LOCK_NB) != 0 || ftruncate(file, 0) != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    close(file);
    return failed();
  }
  // The block's space is taken on the disk before it is mapped: a file only
  // made long is sparse, and the first write to a page the disk cannot hold
  // would fault. The mapping keeps a handle of its own, as the file and its
  // mapping are closed one after the other.
  const int mapping = posix_fallocate(file, 0, total) == 0 ? fcntl(file, F_DUPFD_CLOEXEC, 0) : -1;
  if (mapping < 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    close(file);
    unlink(path.c_str());
    return failed();
  }
  void* view = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, mapping, 0);
  if (view == MAP_FAILED) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    close(mapping);
    close(file);
    return failed();
  }
  const BlockHeader header{MAPPED_BLOCK_MAGIC, static_cast<uint32_t>(file), static_cast<uint32_t>(mapping), total,
                           MAPPED_BLOCK_MAGIC};
  std::memcpy(view, &header, sizeof header);
  ctx->mappedBytes += total;
  ++ctx->mappedBlocks;
  return static_cast<uint8_t*>(view) + MAPPED_BLOCK_HEADER_BYTES;
}

void mapFree(EngineContext* ctx, void* address, uint32_t flags) {
  if (address == nullptr) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  uint8_t* view = static_cast<uint8_t*>(address) - MAPPED_BLOCK_HEADER_BYTES;
  BlockHeader header;
  std::memcpy(&header, view, sizeof header);
  if (header.magic != MAPPED_BLOCK_MAGIC || header.magicAgain != MAPPED_BLOCK_MAGIC) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return;
  }
  if ((flags & 1) && msync(view, header.total, MS_SYNC) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (munmap(view, header.total) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (close(static_cast<int>(header.mapping)) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (close(static_cast<int>(header.file)) != 0) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  ctx->mappedBytes -= header.total;
  --ctx->mappedBlocks;
}
