// Engine open and close: the partition file, the context and its defaults,
// the sizing of the media store, its directories loaded and checked; the
// close that waits for the engine's tasks; the creation of a new store.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audiomode.h"
#include "cutlist.h"
#include "directory.h"
#include "directoryfile.h"
#include "enginecontext.h"
#include "recinfo.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "engineopen.h"
#include "gopdisplay.h"
#include "logger.h"
#include "mappedmemory.h"
#include "partition.h"
#include "qnzxtoollib.h"
#include "storecheck.h"
#include "zxstublib.h"

namespace {

const char kSrc[] = "src\\vmopen";

// Bytes of six DV frames, the unit the audio directory is sized by.
constexpr uint64_t SIX_DV_FRAMES_PAL = 864000;
constexpr uint64_t SIX_DV_FRAMES_NTSC = 720000;
constexpr uint32_t FIXED_VIDEO_ENTRIES = 100;
constexpr uint32_t FIXED_HDV_ENTRIES = 100;
constexpr uint32_t LARGE_MEMORY_KIB = 1200000;
constexpr uint32_t DISPLAY_RATE_LIMIT = 100000000;

constexpr uint32_t kLoadKinds[DIR_COUNT] = {KIND_VIDEO, KIND_AUDIO, KIND_PHOTO, KIND_HDV, KIND_HDFRAME};

int createMissingPartition(const char* path, void* home) {
  return vmInit3(path, static_cast<const char*>(home), 0);
}

// 0, or -1 for a VGA play variant the engine does not know.
int setDisplayKind(EngineContext* ctx, uint32_t flags) {
  switch (flags & 0xC) {
    case 0x0: {
      using ConnectedMonitors = int (*)();
      void* fn = ctx->hostFunctions[HOST_CONNECTED_MONITORS];
      ctx->displayKind = fn != nullptr ? static_cast<uint32_t>(reinterpret_cast<ConnectedMonitors>(fn)()) : 1;
      break;
    }
    case 0x4: ctx->displayKind = 1; break;
    case 0x8: ctx->displayKind = 2; break;
    default: ctx->displayKind = 3; break;
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  switch (flags & 0xF0000) {
    case 0x00000:
      ctx->vgaOutputOn = ctx->displayKind == 2;
      ctx->vgaPreviewOption = ctx->displayKind == 2 || ctx->displayKind == 3;
      return 0;
    case 0x10000:
      return 0;
    case 0x20000:
    case 0x30000:
      ctx->vgaOutputOn = 1;
      ctx->vgaPreviewOption = 1;
      return 0;
    default:
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return -1;
  }
}

void readVgaOutput(EngineContext* ctx) {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (svgaGetViewPortRect(0, &x0, &y0, &x1, &y1) == 0) ctx->frameBufferWidth = static_cast<uint16_t>(x1 - x0 + 1);
  uint32_t rate = 0;
  if (svgaGetVGAAttr(0, 2, &rate) == 0) {
    if (rate > DISPLAY_RATE_LIMIT) {
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
      rate /= 2;
    }
    ctx->displayRate = rate;
  } else {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
}

void logStoreSummary(const EngineContext* ctx) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  for (DirectoryIndex d : {DIR_PHOTO, DIR_HDV, DIR_HDFRAME})
    if (ctx->directories[d] != nullptr) loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
}

int allocateStore(EngineContext* ctx) {
  for (DirectoryIndex d : {DIR_VIDEO, DIR_AUDIO, DIR_PHOTO, DIR_HDV, DIR_HDFRAME}) {
    if ((d == DIR_HDV || d == DIR_HDFRAME) && !ctx->hdvStores) continue;
    void* block = mapAlloc(ctx, ctx->directoryEntries[d] * DIRECTORY_ENTRY_BYTES, nullptr);
    if (block == nullptr) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      errno = VM_ERR_NO_MEMORY;
      return -1;
    }
    ctx->directories[d] = static_cast<uint8_t*>(block);
    std::memset(block, 0, ctx->directoryEntries[d] * DIRECTORY_ENTRY_BYTES);
  }
  ctx->clusterTable = static_cast<uint8_t*>(std::calloc(ctx->clusterCount == 0 ? 1 : ctx->clusterCount,
                                                        sizeof(ClusterRecord)));
  if (ctx->clusterTable == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_NO_MEMORY;
    return -1;
  }
  return 0;
}

void releaseStore(EngineContext* ctx) {
  for (DirectoryIndex d : {DIR_HDV, DIR_HDFRAME, DIR_VIDEO, DIR_AUDIO, DIR_PHOTO}) {
    if (ctx->directories[d] != nullptr) mapFree(ctx, ctx->directories[d], 0);
    ctx->directories[d] = nullptr;
  }
  std::free(ctx->clusterTable);
  ctx->clusterTable = nullptr;
}

bool crashMarkerPresent(const EngineContext* ctx) {
  FILE* f = std::fopen(ctx->paths[PATH_CRASH_MARKER], "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The temporary context of vmInit3: never the current engine.
void releaseTemporaryContext(EngineContext* ctx) {
  deleteEngineMutexes(ctx);
  freeEnginePaths(ctx);
  std::free(ctx);
}

void makeSaveFolder(const EngineContext* ctx) {
  std::string folder = ctx->paths[PATH_VIDEODIR_DAT];
  folder.resize(folder.find_last_of('/'));
  // The two levels below home, as the directory files expect them.
  const size_t parent = folder.find_last_of('/');
  if (parent != std::string::npos && parent != 0) mkdir(folder.substr(0, parent).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
}

}  // namespace

void sizeStore(EngineContext* ctx, uint32_t sizeMB) {
  // A partition without a whole MiB has no room; M stays 0 instead of wrapping.
  const uint32_t m = sizeMB != 0 ? sizeMB - 1 : 0;
  ctx->clusterCount = m >> 5;
  const uint64_t sectors = static_cast<uint64_t>(m >> 5) * PF_CLUSTER_SECTORS;
  ctx->sectorCountLow = static_cast<uint32_t>(sectors);
  ctx->sectorCountHigh = static_cast<uint32_t>(sectors >> 32);
  const uint64_t bytes = static_cast<uint64_t>(m) << 20;
  const uint64_t gops = bytes / (ctx->ntsc ? SIX_DV_FRAMES_NTSC : SIX_DV_FRAMES_PAL);
  ctx->directoryEntries[DIR_AUDIO] = static_cast<uint32_t>(4 * gops);
  ctx->directoryEntries[DIR_VIDEO] = FIXED_VIDEO_ENTRIES;
  ctx->directoryEntries[DIR_PHOTO] = m / 3;
  if (!ctx->hdvStores) return;
  ctx->directoryEntries[DIR_HDV] = FIXED_HDV_ENTRIES;
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  const uint32_t frameBytes = (ctx->encodeBitrate / 8) / fps;
  uint32_t frames = frameBytes != 0 ? static_cast<uint32_t>(bytes / frameBytes) : 0;
  frames = frames * 9u / 10u;
  if (ctx->memoryKiB > LARGE_MEMORY_KIB) frames *= 2;
  ctx->directoryEntries[DIR_HDFRAME] = frames;
}

int closeEngine(EngineContext* ctx) {
  // The recorders run until they are told to stop, and the FireWire one is
  // outside the default wait: the close ends both, so that what they have
  // received reaches the capture file or the store before the context goes.
  if ((runningTaskBits(ctx) & RECORD_FIREWIRE_BIT) && ctx->stopFireWireRecord != nullptr)
    ctx->stopFireWireRecord(ctx);
  if (runningTaskBits(ctx) & RECORD_AUDIO_BIT) stopAudioTask(ctx);
  // The GOP display's tasks run until they are told to end, and its decoder
  // has no bit: the close ends them as the display's exit would.
  if (endHardwareDisplay(ctx) != 0) return -1;
  if (waitTasksStopped(ctx, 0) != 0 || waitTasksStopped(ctx, RECORD_FIREWIRE_BIT) != 0) return -1;
  // A task announces itself only once it runs, and some hold no bit: nothing
  // is freed before every task the engine spawned has ended.
  if (waitEngineTasksEnded(ctx) != 0) return -1;
  if (ctx->partition != 0) pfClose(ctx->partition);
  ctx->partition = 0;
  deleteEngineMutexes(ctx);
  releaseStore(ctx);
  mxExit();
  releaseEngineContext(ctx);
  return 0;
}

EngineHandle vmOpen3(const char* path, const char* home, uint32_t partitionId, uint32_t flags) {
  // The operator and requester libraries ask for the engine that is open.
  if (path == nullptr && partitionId == 0) return currentEngine();
  if (home != nullptr)
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  else
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  logEngineVersion();

  const PF_HANDLE partition = openPartitionFile(path, flags, createMissingPartition, const_cast<char*>(home));
  if (partition == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  if (mxInit() == -1) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    pfClose(partition);
    return nullptr;
  }
  EngineContext* ctx = newEngineContext(flags);
  if (ctx == nullptr) {
    mxExit();
    pfClose(partition);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return nullptr;
  }
  ctx->partition = partition;  // released by the close from here on
  ctx->openPartitionId = partitionId;
  auto fail = [ctx]() -> EngineHandle {
    const int err = errno;
    closeEngine(ctx);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = err;
    return nullptr;
  };
  if (buildEnginePaths(ctx, home) != 0) return fail();
  readFrameBuffer(ctx);
  findHostFunctions(ctx);
  readDeviceModel(ctx);
  if (setDisplayKind(ctx, flags) != 0) {
    errno = VM_ERR_RANGE;
    return fail();
  }
  readSystemFeatures(ctx);
  applySettingDefaults(ctx);
  // The audio figures follow the 25 frames a second set just now.
  setAudioRates(ctx, 48000, AUDIO_MODE_HARDWARE | AUDIO_MODE_ENGINE);
  initCutLists(ctx);
  resetNextRecInfo(ctx);
  // The counter's mark list starts as the zeroed head of an empty list.
  createEngineMutexes(ctx);  // the open goes on without those that could not be made
  ctx->pictureXOffset = static_cast<uint16_t>(zxtlGetXOffset());
  ctx->pictureYOffset = static_cast<uint16_t>(zxtlGetYOffset());
  if (ctx->vgaOutputOn) readVgaOutput(ctx);
  readScreenSize(ctx);
  if (allocateGopBuffer(ctx) != 0) return fail();

  sizeStore(ctx, usablePartitionMB(partition));
  if (allocateStore(ctx) != 0) return fail();
  logStoreSummary(ctx);
  if (crashMarkerPresent(ctx)) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    ctx->crashMarkerFound = 1;
  }
  for (int d = 0; d < DIR_COUNT; ++d) {
    if (ctx->directories[d] == nullptr) continue;
    if (loadDirectory(ctx, partitionId, kLoadKinds[d]) != 0) return fail();
  }
  if (buildClusterTable(ctx, clusterTable(ctx)) != 0 || checkDirectories(ctx) != 0) return fail();
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return ctx;
}

EngineHandle vmOpen(const char* path, uint32_t partitionId) {
  if (path != nullptr || partitionId != 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  }
  return vmOpen3(path, nullptr, partitionId, 1);
}

EngineHandle vmOpen2(const char* path, uint32_t partitionId, uint32_t flags) {
  return vmOpen3(path, nullptr, partitionId, flags);
}

void vmClose(EngineHandle handle) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  if (handle == nullptr) return;
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx != nullptr) closeEngine(ctx);
}

int32_t vmInit3(const char* path, const char* home, uint32_t flags) {
  if (home != nullptr)
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  else
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  auto* ctx = static_cast<EngineContext*>(std::calloc(1, sizeof(EngineContext)));
  if (ctx == nullptr) return -1;
  createEngineMutexes(ctx);
  if (buildEnginePaths(ctx, home) != 0) {
    releaseTemporaryContext(ctx);
    return -1;
  }
  for (int i = PATH_VIDEODIR_DAT; i < PATH_CRASH_MARKER; ++i) std::remove(ctx->paths[i]);
  int result = pfInit2(partitionPath(path), partitionMode(flags));
  if (result == 0) {
    makeSaveFolder(ctx);
    // Only video and audio: the other directories start empty at the next open.
    result = saveDirectories(ctx, 0, 0x04);
  }
  releaseTemporaryContext(ctx);
  if (result != 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}

int32_t vmInit(const char* path) { return vmInit3(path, nullptr, 0); }

int32_t vmFlush(EngineHandle handle) {
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  // The identifier the engine was opened with, so that its next open loads
  // what this save writes.
  return saveDirectories(ctx, ctx->openPartitionId, 0);
}
