// Stored GOP bytes as the partition hands them back: the first byte picks
// the store (video, HD frames, HDV, audio) and the engine's quality, the
// second the load flags, the third the length the caller's audio buffer
// says it holds; the rest is the sectors of entry 0. Each input is loaded,
// made a record of, read frame by frame and read as audio, as the players do.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audiogop.h"
#include "audiomode.h"
#include "directory.h"
#include "enginesettings.h"
#include "gopstore.h"
#include "opbridge.h"
#include "vmotion.h"

namespace {

constexpr uint32_t kKinds[4] = {KIND_VIDEO, KIND_HDFRAME, KIND_HDV, KIND_AUDIO};
constexpr DirectoryIndex kDirs[4] = {DIR_VIDEO, DIR_HDFRAME, DIR_HDV, DIR_AUDIO};
constexpr uint32_t kCapacity = 4;

struct Store {
  EngineContext* ctx = newEngineContext(1);
  std::string root;
  std::vector<ClusterRecord> table = std::vector<ClusterRecord>(2);
  Store() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gopfuzzXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    const std::string partition = root + "/video0";
    if (pfInit2(partition.c_str(), 0) == 0) ctx->partition = pfOpen(partition.c_str(), 0);
    createEngineMutexes(ctx);
    applySettingDefaults(ctx);
    vmSetHDVType(ctx, 3);
    setAudioRates(ctx, 48000, 0xC);
    allocateGopBuffer(ctx);
    ctx->clusterCount = 2;
    ctx->sectorCountLow = 2 * PF_CLUSTER_SECTORS;
    ctx->clusterTable = reinterpret_cast<uint8_t*>(table.data());
    for (int d = 0; d < DIR_COUNT; ++d) {
      ctx->directories[d] = static_cast<uint8_t*>(std::calloc(kCapacity, DIRECTORY_ENTRY_BYTES));
      ctx->directoryEntries[d] = kCapacity;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Store s;
  EngineContext* ctx = s.ctx;
  if (ctx->partition == 0 || size < 4 || size > 4 * 1024 * 1024) return 0;
  const uint32_t which = data[0] & 3;
  ctx->quality = (data[0] & 4) ? HDV_QUALITY : DV_QUALITY;
  const uint32_t kind = kKinds[which];
  const uint32_t flags = static_cast<uint32_t>(data[1] & 0x0F) << 16;
  const uint8_t* bytes = data + 3;
  const size_t length = size - 3;

  const MediaKind* k = mediaKind(kind);
  const uint64_t blocks64 = (length + k->bytesPerBlock - 1) / k->bytesPerBlock;
  const uint32_t blocks = static_cast<uint32_t>(blocks64 == 0 ? 1 : blocks64 > 255 ? 255 : blocks64);
  std::vector<uint8_t> sectors(static_cast<size_t>(blocks) * k->bytesPerBlock, 0);
  std::copy(bytes, bytes + std::min(length, sectors.size()), sectors.begin());
  if (pfWrite(ctx->partition, sectors.data(), 0, 0, static_cast<uint32_t>(sectors.size() / PF_SECTOR_BYTES)) != 0)
    return 0;
  uint8_t* e = ctx->directories[kDirs[which]];
  setEntryAddress(e, 0);
  setEntryCount(e, 6);
  e[6] = static_cast<uint8_t>(blocks);
  e[7] = static_cast<uint8_t>(kind);

  if (kind == KIND_AUDIO) {
    const uint32_t callerLength = (static_cast<uint32_t>(data[2]) * 191) % (AUDIO_MAX_DATA_LENGTH + 1);
    std::vector<uint8_t> gop(AUDIO_HEADER_BYTES + callerLength + 511, 0);
    gop[2] = AUDIO_HEADER_BYTES;
    for (int i = 0; i < 4; ++i) gop[AUDIO_HEADER_DATA_LENGTH + i] = static_cast<uint8_t>(callerLength >> (8 * i));
    ctx->renderAudioOptions = (data[1] & 0x10) ? RENDER_AUDIO_LONG_FIELDS : 0;
    vmReadAudioGOP(ctx, gop.data(), 0, data[1] >> 6);
  } else {
    std::vector<uint8_t> buffer(sectors.size());
    vmLoadGOPAV(ctx, 0, (data[1] & 0x10) ? nullptr : buffer.data(), kind | flags);
    vmGetGOPBufferLength(ctx, 0, kind);
    if (kind == KIND_VIDEO) {
      opFreeGOP(vmLoadVideoGOP(ctx, 0, 0));
      std::vector<uint8_t> frame(144000 + 1023);
      readDvFrame(ctx, frame.data(), data[2] % 6);
    }
  }
  e[7] = 0;
  return 0;
}
