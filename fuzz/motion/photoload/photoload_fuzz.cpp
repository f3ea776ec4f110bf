// Photos as the store hands them back. The first byte picks the road: bit 0
// clear saves the rest as a photo and loads and decodes it; set, the rest is
// taken as the stored sectors of photo 0 (its "GP" header included), and
// with bit 2 its last quarter becomes the entry's side data. Bit 1 asks the
// decode for the size only; the second byte scales the load's maximum.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "directory.h"
#include "opbridgecommon.h"
#include "partition.h"
#include "photo.h"
#include "vmotion.h"

namespace {

constexpr uint32_t kCapacity = 8;
constexpr uint32_t kClusters = 2;

struct Store {
  EngineContext* ctx = newEngineContext(1);
  std::vector<ClusterRecord> table = std::vector<ClusterRecord>(kClusters);
  Store() {
    std::string pattern = (std::filesystem::temp_directory_path() / "photofuzzXXXXXX").string();
    const std::string root = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    const std::string partition = root + "/video0";
    if (pfInit2(partition.c_str(), 0) == 0) ctx->partition = pfOpen(partition.c_str(), 0);
    createEngineMutexes(ctx);
    ctx->clusterCount = kClusters;
    ctx->sectorCountLow = kClusters * PF_CLUSTER_SECTORS;
    ctx->clusterTable = reinterpret_cast<uint8_t*>(table.data());
    ctx->directories[DIR_PHOTO] = static_cast<uint8_t*>(std::calloc(kCapacity, DIRECTORY_ENTRY_BYTES));
    ctx->directoryEntries[DIR_PHOTO] = kCapacity;
  }
  void clear() {
    std::memset(ctx->directories[DIR_PHOTO], 0, kCapacity * DIRECTORY_ENTRY_BYTES);
    std::memset(table.data(), 0, table.size() * sizeof(ClusterRecord));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Store s;
  EngineContext* ctx = s.ctx;
  if (ctx->partition == 0 || size < 3 || size > 1024 * 1024) return 0;
  s.clear();
  const uint8_t mode = data[0];
  const uint32_t maximum = static_cast<uint32_t>(data[1]) * 4099;
  const uint8_t* bytes = data + 2;
  const auto length = static_cast<uint32_t>(size - 2);
  uint32_t photo = 0;
  if (!(mode & 0x1)) {
    const int32_t saved = vmSavePhoto(ctx, bytes, length);
    if (saved < 0) return 0;
    photo = static_cast<uint32_t>(saved);
  } else {
    const uint32_t side = (mode & 0x4) ? length / 4 : 0;
    const uint32_t inGop = length - side;
    std::vector<uint8_t> sectors((inGop + PF_SECTOR_BYTES - 1) / PF_SECTOR_BYTES * PF_SECTOR_BYTES + PF_SECTOR_BYTES);
    std::memcpy(sectors.data(), bytes, inGop);
    if (pfWrite(ctx->partition, sectors.data(), 0, 0, static_cast<uint32_t>(sectors.size() / PF_SECTOR_BYTES)) != 0)
      return 0;
    uint8_t* e = ctx->directories[DIR_PHOTO];
    setEntryAddress(e, 0);
    setEntryCount(e, 6);
    e[6] = static_cast<uint8_t>(sectors.size() / PHOTO_BLOCK_BYTES + 1);
    e[7] = static_cast<uint8_t>(KIND_PHOTO | (side != 0 ? ENTRY_SIDE_DATA : 0));
    if (side != 0 && pfFileWrite(ctx->partition, bytes + inGop, 0, 0, side) != 0) return 0;
  }
  std::vector<uint8_t> out(maximum);
  vmLoadPhoto(ctx, photo, out.data(), maximum);
  opFreeImage(vmGetPhoto(ctx, photo, (mode >> 1) & 1));
  vmDeletePhoto(ctx, photo);
  return 0;
}
