// A directory file from disk as the engine's open takes it: the first byte
// picks the directory and the capacity of its array, the rest is the file.
// A file that reads is then counted into the cluster table, checked and
// allocated from, as the open and the first saves would.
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
  if (size < 1) return 0;
  const auto d = static_cast<DirectoryIndex>(data[0] % DIR_COUNT);
  const uint32_t capacity = 2 + (data[0] >> 3) * 4;
  std::vector<uint8_t> entries(static_cast<size_t>(capacity) * DIRECTORY_ENTRY_BYTES);
  DirectoryEngineWords words{};
  if (decodeDirectoryFile(data + 1, size - 1, directoryMagic(d), 0, entries.data(), capacity, &words) != 0) return 0;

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
