// A directory file from disk as the engine's open takes it: the first byte
// picks the directory and the capacity of its array, the second whether the
// two checksums are made to fit (so that the entries behind a sound header
// are reached too), the rest is the file.
// A file that reads is then counted into the cluster table, checked and
// allocated from, as the open and the first saves would.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "directory.h"
#include "directoryfile.h"
#include "storecheck.h"

namespace {

constexpr uint32_t kKinds[DIR_COUNT] = {KIND_VIDEO, KIND_AUDIO, KIND_PHOTO, KIND_HDV, KIND_HDFRAME};
constexpr uint32_t CLUSTERS = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The table build waits 60 ticks on a conflict; make ticks short.
  setenv("QNTASK_TIME_SCALE", "0.0001", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto d = static_cast<DirectoryIndex>(data[0] % DIR_COUNT);
  const uint32_t capacity = 2 + (data[0] >> 3) * 4;
  std::vector<uint8_t> file(data + 2, data + size);
  if ((data[1] & 2) && file.size() >= DIRECTORY_HEADER_BYTES) {
    size_t stride = file[36] == 1 ? 8 : DIRECTORY_ENTRY_BYTES;
    uint32_t count;
    std::memcpy(&count, &file[16], 4);
    size_t bytes = std::min<size_t>(static_cast<size_t>(count) * stride, file.size() - DIRECTORY_HEADER_BYTES);
    const uint32_t sum = directoryWordSum(file.data() + DIRECTORY_HEADER_BYTES, bytes);
    std::memcpy(&file[28], &sum, 4);
  }
  if ((data[1] & 1) && file.size() >= DIRECTORY_HEADER_BYTES) {
    std::memset(&file[24], 0, 4);
    const uint32_t seal = 0u - directoryWordSum(file.data(), DIRECTORY_HEADER_BYTES);
    std::memcpy(&file[24], &seal, 4);
  }
  std::vector<uint8_t> entries(static_cast<size_t>(capacity) * DIRECTORY_ENTRY_BYTES);
  DirectoryEngineWords words{};
  if (decodeDirectoryFile(file.data(), file.size(), directoryMagic(d), 0, entries.data(), capacity, &words) != 0)
    return 0;

  auto* ctx = static_cast<EngineContext*>(std::calloc(1, sizeof(EngineContext)));
  std::vector<ClusterRecord> table(CLUSTERS);
  ctx->directories[d] = entries.data();
  ctx->directoryEntries[d] = capacity;
  ctx->clusterCount = CLUSTERS;
  ctx->sectorCountLow = CLUSTERS * PF_CLUSTER_SECTORS;
  ctx->clusterTable = reinterpret_cast<uint8_t*>(table.data());
  ctx->hdvFramesPerGop = words.hdvFramesPerGop;
  ctx->crashMarkerFound = 1;
  if (buildClusterTable(ctx, table.data()) == 0) {
    checkDirectories(ctx);
    for (uint32_t blocks : {1u, 40u, 255u}) NextFreeDirEntry(ctx, nullptr, blocks, kKinds[d]);
    for (uint32_t i = 0; i < capacity; ++i) {
      changeEntryReferences(ctx, d, i, 1);
      changeEntryReferences(ctx, d, i, -2);
    }
    storedEntryCount(entries.data(), capacity);
  }
  std::free(ctx);
  return 0;
}
