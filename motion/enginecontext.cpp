// The engine context: its handle, the current engine, its paths, mutexes,
// host functions, platform figures and the engine's own video GOP buffer.
#include "enginecontext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "logger.h"
#include "qncommon/homepath.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "qnzxtoollib.h"
#include "zxfeature.h"
#include "zxstublib.h"
#include "zxsupportlib.h"

static_assert(std::is_trivial_v<EngineContext>, "the context is one zeroed block from the heap");

namespace {

const char kSrc[] = "src\\vmcontext";

std::atomic<EngineContext*> current{nullptr};

// Contexts from their allocation to their release. A handle is checked
// against this set before it is used, so that the handle of a closed engine
// fails cleanly instead of reaching freed memory.
struct LiveContexts {
  std::mutex lock;
  std::vector<EngineContext*> contexts;
};

LiveContexts& live() {
  static LiveContexts* set = new LiveContexts;  // outlives the static destructors of its callers
  return *set;
}

bool isLive(EngineContext* ctx) {
  LiveContexts& l = live();
  std::lock_guard<std::mutex> g(l.lock);
  return std::find(l.contexts.begin(), l.contexts.end(), ctx) != l.contexts.end();
}

// Device models that have no video hardware at all.
bool isSoftwareOnlyModel(int model) {
  switch (model) {
    case 7: case 8: case 9: case 11: case 15: case 16: case 17: case 19: case 20: case 21:
      return true;
    default:
      return false;
  }
}

char* joinPath(const char* home, const char* suffix) {
  const size_t a = std::strlen(home), b = std::strlen(suffix);
  auto* s = static_cast<char*>(std::malloc(a + b + 1));
  if (s == nullptr) return nullptr;
  std::memcpy(s, home, a);
  std::memcpy(s + a, suffix, b + 1);
  return s;
}

}  // namespace

const char kDefaultHome[] = "/opt/Tessaly/quindlery";

const char* const kEnginePathSuffixes[PATH_COUNT] = {
    "/velmorande/save/videodir.dat", "/velmorande/save/videodir.bak", "/velmorande/save/videodir.new",
    "/velmorande/save/videodir.lgd", "/velmorande/save/audiodir.dat", "/velmorande/save/audiodir.bak",
    "/velmorande/save/audiodir.new", "/velmorande/save/audiodir.lgd", "/velmorande/save/photodir.dat",
    "/velmorande/save/photodir.bak", "/velmorande/save/photodir.new", "/velmorande/save/photodir.lgd",
    "/velmorande/save/hdvdir.dat",   "/velmorande/save/hdvdir.bak",   "/velmorande/save/hdvdir.new",
    "/velmorande/save/hdvdir.lgd",   "/velmorande/save/jpgdir.dat",   "/velmorande/save/jpgdir.bak",
    "/velmorande/save/jpgdir.new",   "/velmorande/save/jpgdir.lgd",   "/velmorande/save/wakeup.txt",
    "/finalhdv.ts",                  "/finalhdv___.ts",               "/hdvrec.ts",
    "/dvrec.dat",                    "/temp.jpg",                     "/storyboard.dat",
    "/storyboard___.dat",
};

const char* const kHostFunctionNames[HOST_FUNCTION_COUNT] = {
    "vgmxCopyMX2Ovl", "vgGetVisibleAreaMonitor", "vgmxYUVAtoOvl", "vgmxYUYVtoOvl",
    "mainRebootOp",   "vgGetConnectedMonitors",  "gxScale",
};

EngineContext* currentEngine() { return current.load(std::memory_order_acquire); }

EngineContext* engineFromHandle(EngineHandle handle, bool allowCurrent) {
  EngineContext* ctx = handle;
  if (ctx == nullptr && allowCurrent) ctx = currentEngine();
  if (ctx == nullptr || !isLive(ctx) || ctx->magic != ENGINE_MAGIC) {
    errno = VM_ERR_NO_ENGINE;
    return nullptr;
  }
  return ctx;
}

EngineContext* newEngineContext(uint32_t openFlags) {
  auto* ctx = static_cast<EngineContext*>(std::calloc(1, sizeof(EngineContext)));
  if (ctx == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_NO_MEMORY;
    return nullptr;
  }
  {
    LiveContexts& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    l.contexts.push_back(ctx);
  }
  // The defaults that the open sets next already work on the current engine.
  current.store(ctx, std::memory_order_release);
  ctx->magic = ENGINE_MAGIC;
  ctx->openFlags = openFlags;
  ctx->projectNumber = -1;
  ctx->scrubTask = QN_TASK_ERROR;
  return ctx;
}

void releaseEngineContext(EngineContext* ctx) {
  if (ctx == nullptr) return;
  std::free(ctx->gopBuffer);
  ctx->gopBuffer = nullptr;
  // The multicam lists of a layout that was never played.
  std::free(ctx->finalList);
  std::free(ctx->pendingFinalList);
  ctx->finalList = ctx->pendingFinalList = nullptr;
  freeEnginePaths(ctx);
  ctx->magic = 0;
  {
    LiveContexts& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    l.contexts.erase(std::remove(l.contexts.begin(), l.contexts.end(), ctx), l.contexts.end());
  }
  std::free(ctx);
  // Every close clears the current engine, whichever engine it closes.
  current.store(nullptr, std::memory_order_release);
}

int buildEnginePaths(EngineContext* ctx, const char* home) {
  if (ctx->paths[0] != nullptr) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_NO_MEMORY;
    return -1;
  }
  if (home == nullptr || *home == '\0') home = qn::homeRoot();
  if (home == nullptr) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    home = kDefaultHome;
  }
  for (int i = 0; i < PATH_COUNT; ++i) {
    ctx->paths[i] = joinPath(home, kEnginePathSuffixes[i]);
    if (ctx->paths[i] == nullptr) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      freeEnginePaths(ctx);
      errno = VM_ERR_NO_MEMORY;
      return -1;
    }
  }
  return 0;
}

void freeEnginePaths(EngineContext* ctx) {
  for (char*& p : ctx->paths) {
    std::free(p);
    p = nullptr;
  }
}

int createEngineMutexes(EngineContext* ctx) {
  for (int i = 0; i < MUTEX_COUNT; ++i) {
    ctx->mutexes[i] = semMCreate(0);
    if (ctx->mutexes[i] == 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return -1;
    }
  }
  return 0;
}

void deleteEngineMutexes(EngineContext* ctx) {
  static const EngineMutex kDeletionOrder[MUTEX_COUNT] = {
      MUTEX_SOFT_DECODER, MUTEX_DIRECTORY_SAVE, MUTEX_ENTRY_ALLOCATION, MUTEX_DISPLAY_RECTANGLES,
      MUTEX_COUNTER,      MUTEX_AUDIO_RENDER,   MUTEX_PLAY_GUI,         MUTEX_RENDER_SESSIONS,
  };
  for (EngineMutex m : kDeletionOrder) {
    if (ctx->mutexes[m] != 0) semDelete(ctx->mutexes[m]);
    ctx->mutexes[m] = 0;
  }
}

void findHostFunctions(EngineContext* ctx) {
  for (int i = 0; i < HOST_FUNCTION_COUNT; ++i) ctx->hostFunctions[i] = zxsSymFind(nullptr, kHostFunctionNames[i]);
}

void readDeviceModel(EngineContext* ctx) {
  const int model = zxtlGetVelm2Type();
  if (isSoftwareOnlyModel(model)) {
    ctx->softwareOnlyModel = 1;
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  }
  if ((zxtlGetHardwareStatus() & 1u) == 0) {
    if (ctx->softwareOnlyModel)
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    else
      ctx->codecHardware = 1;
  }
  ctx->model10or13 = (model == 10 || model == 13) ? 1 : 0;
}

void readSystemFeatures(EngineContext* ctx) {
  ctx->memoryKiB = static_cast<uint32_t>(zxfeatureGet(FEATURE_MEMORY_KIB, 0));
  ctx->memoryMiB = ctx->memoryKiB >> 10;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  ctx->physicalCores = static_cast<uint32_t>(zxfeatureGet(FEATURE_PHYSICAL_CORES, 1));
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  ctx->ntsc = zxfeatureGet(FEATURE_NTSC, 0) == 1 ? 1 : 0;
}

void readFrameBuffer(EngineContext* ctx) {
  ctx->frameBufferWidth = static_cast<uint16_t>(pelkoGetFBWidth());
  ctx->frameBufferAddress = pelkoGetFBAddress();
  ctx->hdvStores = (ctx->openFlags & 0x1) ? 1 : 0;
}

void readScreenSize(EngineContext* ctx) {
  const int width = vgGetScreenWidth();
  const int height = vgGetScreenHeight();
  ctx->guiScreenWidth = static_cast<uint16_t>(width);
  ctx->guiScreenHeight = static_cast<uint16_t>(height);
  ctx->guiScreenOne = 1;
  if (width < 700 || width > 3000 || height < 400 || height > 3000) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
}

int allocateGopBuffer(EngineContext* ctx) {
  void* block = memalign(16, VIDEO_GOP_BUFFER_BYTES);
  if (block == nullptr) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    errno = VM_ERR_NO_MEMORY;
    return -1;
  }
  // The "GV" header at its start is written by the video-header initialiser;
  // the rest starts out zero rather than whatever the heap held.
  std::memset(block, 0, VIDEO_GOP_BUFFER_BYTES);
  ctx->gopBuffer = static_cast<uint8_t*>(block);
  ctx->gopBufferSize = VIDEO_GOP_BUFFER_BYTES;
  return 0;
}
