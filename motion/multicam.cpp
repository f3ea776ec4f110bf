// Multicam playback: the feeder "vmPlayM" loads one HD frame per view and
// cycle, the compositor "vmPlayGUIM" decodes them into their tiles and draws
// a cycle at a time, paced against the audio (or, without audio, the play)
// clock.
#include "multicam.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "counter.h"
#include "directory.h"
#include "engineclock.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "gopcheck.h"
#include "imagedisplay.h"
#include "logger.h"
#include "playmessages.h"
#include "qncommon/bytes.h"
#include "qnnewscenelist.h"
#include "render.h"
#include "rendersoft.h"
#include "scalelib.h"
#include "softcodec.h"
#include "storelock.h"

namespace {

// The compositor's queue and the skip factor are set by one task and read by
// another (and by the host), so they are only read and written atomically.
MSG_Q_ID compositorQueue(EngineContext* ctx) { return std::atomic_ref<MSG_Q_ID>(ctx->multicamCompositorQueue).load(); }
std::atomic_ref<uint32_t> skipFactor(EngineContext* ctx) { return std::atomic_ref<uint32_t>(ctx->multicamSkip); }

const char kSrc[] = "src\\multicam";
constexpr RenderLog kLog{kSrc};

constexpr uint32_t FEEDER_BIT = 0x2;
constexpr uint32_t VIEW_BITS[7] = {0x1, 0x2, 0x4, 0x8, 0x80, 0x100, 0x200};
constexpr uint32_t PROGRAM_OWN_SIZE = 0x400;
constexpr uint32_t KIND_END = 1, KIND_CONSUMED = 4, KIND_AUDIO_START = 6, KIND_FRAME = 7, KIND_NOTHING = 11,
                   KIND_MORE_SKIPPING = 15;
constexpr uint32_t LAST_VIEW = 0x1, REPEAT_CYCLE = 0x2;
constexpr uint32_t MAX_IN_FLIGHT = 175;
constexpr uint32_t MAX_SKIP = 7;
constexpr uint32_t COMPOSITOR_PACE = 0x1, COMPOSITOR_COUNTER = 0x4;

// Copy of a final list up to and with its end pair; null when it has no
// scene pair before the end or memory is short.
uint32_t* copyFinalList(const uint32_t* list) {
  if (list == nullptr || list[1] == 0) return nullptr;
  size_t pairs = 1;
  while (list[2 * pairs + 1] != 0) ++pairs;
  auto* copy = static_cast<uint32_t*>(std::malloc((pairs + 1) * 2 * sizeof(uint32_t)));
  if (copy != nullptr) std::memcpy(copy, list, (pairs + 1) * 2 * sizeof(uint32_t));
  return copy;
}

int sendFrame(MSG_Q_ID q, const PlayFrameMessage& m, int urgency = QN_MSG_PRI_NORMAL) {
  return msgQSend(q, &m, PLAY_MESSAGE_BYTES, QN_NO_WAIT, urgency);
}

// The program view's next record from the final list.
void nextFinalListEntry(EngineContext* ctx, uint32_t* record) {
  if (std::atomic_ref<uint32_t>(ctx->finalListPending).load()) {
    std::free(ctx->finalList);
    ctx->finalList = ctx->pendingFinalList;
    ctx->pendingFinalList = nullptr;
    std::atomic_ref<uint32_t>(ctx->finalListPending).store(0);
  }
  const uint32_t* list = ctx->finalList;
  if (list == nullptr) return;
  const uint32_t pair = ctx->finalListPair;
  record[0] = ctx->finalListFrame;
  record[1] = static_cast<uint32_t>(
      nslGetVideoFrameOffset(list[2 * pair + 1], static_cast<int32_t>(ctx->finalListBase + ctx->finalListFrame)));
  record[2] = 1;
  ++ctx->finalListFrame;
  if (list[2 * pair + 3] != 0 && ctx->finalListBase + ctx->finalListFrame >= list[2 * pair + 2]) ++ctx->finalListPair;
}

struct Feeder {
  EngineContext* ctx;
  PlayRangeSource source;
  uint32_t held[7][22];
  bool holding[7];
  uint32_t inFlight = 0;

  // A frame of the HD-frame store in a buffer of its own; null on failure.
  uint8_t* load(uint32_t frame) {
    // Held over the size and the load, as the load itself holds it: saves
    // change entries under this mutex.
    StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
    EntryLocation where{};
    if (lookupEntry(ctx, frame, 0x81, &where) != 0) return nullptr;
    const uint32_t size = entryBlocks(where.entry) * where.bytesPerBlock;
    if (size == 0) return nullptr;
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return nullptr;
    std::memset(buffer, 0, GOP_HEADER_BYTES);
    if (vmLoadGOPAV(ctx, frame, buffer, 0x81) != 0 ||
        qn::le32At(buffer + GOP_HEADER_DATA_LENGTH) > size - qn::le16At(buffer + GOP_HEADER_LENGTH)) {
      std::free(buffer);
      return nullptr;
    }
    return buffer;
  }

  // false: the task ends (normally when ended is set).
  bool run(bool* ended) {
    const uint32_t mask = ctx->multicamFlags & 0x38F;
    uint32_t views = 0, lastView = 0;
    for (uint32_t v = 0; v < 7; ++v)
      if (mask & VIEW_BITS[v]) {
        ++views;
        lastView = v;
      }
    if (views == 0) return kLog.fail(__LINE__) == 0;
    skipFactor(ctx).store(multicamSkipFactor(views, ctx->frameWidth));
    uint32_t current = 0;  // the timeline frame of the cycle
    for (uint32_t r = 0;; r = r >= skipFactor(ctx).load() ? 0 : r + 1) {
      for (uint32_t v = 0; v < 7; ++v) {
        if (!(mask & VIEW_BITS[v])) continue;
        PlayFrameMessage in{};
        const int timeout = inFlight >= MAX_IN_FLIGHT ? QN_WAIT_FOREVER : QN_NO_WAIT;
        while (msgQReceive(ctx->multicamFeederQueue, &in, PLAY_MESSAGE_BYTES, timeout) > 0) {
          if (in.kind == KIND_END) {
            *ended = true;
            return false;
          }
          if (in.kind == KIND_CONSUMED && inFlight > 0) --inFlight;
          if (in.kind == KIND_MORE_SKIPPING) {
            loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
            if (skipFactor(ctx).load() < MAX_SKIP)
              ++skipFactor(ctx);
            else
              kLog.warn(__LINE__);
          }
          if (inFlight < MAX_IN_FLIGHT) break;
        }
        PlayFrameMessage m{};
        m.kind = KIND_FRAME;
        m.replyQueue = static_cast<uint32_t>(ctx->multicamFeederQueue);
        m.view = v;
        m.flags = (v == lastView ? LAST_VIEW : 0) | (r != 0 ? REPEAT_CYCLE : 0);
        uint32_t record[22] = {};
        bool picture = true;
        if (holding[v]) {
          if (held[v][0] > current) {
            picture = false;
          } else {
            std::memcpy(record, held[v], sizeof record);
            holding[v] = false;
          }
        } else {
          if (v == 6)
            nextFinalListEntry(ctx, record);
          else
            source(record, v);
          if (v == 0) current = record[0];
          if (v != 0 && record[0] > current) {
            std::memcpy(held[v], record, sizeof record);
            holding[v] = true;
            picture = false;
          }
        }
        if (picture && r == 0) {
          uint8_t* buffer = load(record[1]);
          if (buffer == nullptr) {
            errno = 0x20;
            return kLog.fail(__LINE__) == 0;
          }
          m.hdFrame = buffer;
          m.buffer = buffer;
        }
        m.sequence = record[11];
        // The compositor drains its queue until the end, which only the
        // feeder sends: waiting for room keeps the views of a cycle together.
        if (msgQSend(compositorQueue(ctx), &m, PLAY_MESSAGE_BYTES, QN_WAIT_FOREVER, QN_MSG_PRI_NORMAL) != 0) {
          std::free(m.buffer);
          continue;
        }
        ++inFlight;
        ctx->multicamAverageInFlight = inFlight / views;
      }
    }
  }
};

void endCompositor(EngineContext* ctx) {
  if (compositorQueue(ctx) == 0) {
    kLog.warn(__LINE__);
    return;
  }
  PlayFrameMessage end{};
  end.kind = KIND_END;
  // The queue may be full of frames: the end goes in as soon as the
  // compositor has taken one.
  bool sent = false;
  for (int i = 0; i < 5000 && !sent && compositorQueue(ctx) != 0; ++i) {
    sent = sendFrame(compositorQueue(ctx), end, QN_MSG_PRI_URGENT) == 0;
    if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 10 && compositorQueue(ctx) != 0; ++i) taskDelay(1);
  // A compositor still decoding works on the context and the final list:
  // the feeder, whose end the engine's stop waits for, outlasts it.
  for (int i = 0; i < 5000 && compositorQueue(ctx) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (compositorQueue(ctx) != 0) kLog.fail(__LINE__);
}

// The stop and the engine's stop read the queue under the task lock.
bool publishFeederQueue(EngineContext* ctx) {
  const MSG_Q_ID queue = msgQCreate(100, PLAY_MESSAGE_BYTES, 0);
  taskLock();
  ctx->multicamFeederQueue = queue;
  taskUnlock();
  return queue != 0;
}

int feederTask(uintptr_t handle, uintptr_t source, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(handle);
  auto feeder = std::make_unique<Feeder>();
  feeder->ctx = ctx;
  feeder->source = reinterpret_cast<PlayRangeSource>(source);
  bool ended = false, queueMade = false;
  if (ctx->quality != HDV_QUALITY) {
    errno = 1;
    kLog.fail(__LINE__);
  } else if (!publishFeederQueue(ctx)) {
    kLog.fail(__LINE__);
  } else {
    queueMade = true;
    markTaskStarted(ctx, FEEDER_BIT);
    std::atomic_ref<uint32_t>(ctx->multicamActive).store(1);
    const TASK_ID compositor = spawnEngineTask(ctx, TASK_MULTICAM_COMPOSITOR, multicamCompositorTask, handle,
                                               COMPOSITOR_PACE | COMPOSITOR_COUNTER);
    if (compositor == QN_TASK_ERROR) {
      errno = 3;
    } else {
      awaitSpawnedTask(compositor, [ctx] { return compositorQueue(ctx) != 0; });
      for (uint32_t& s : ctx->multicamScene) s = 0;
      if (compositorQueue(ctx) == 0)
        errno = 3;  // frames sent now would go nowhere
      else
        feeder->run(&ended);
    }
  }
  if (!ended) {
    kLog.fail(__LINE__);
    reportStatus(ctx, 2, errno);
  }
  endCompositor(ctx);
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  if (queueMade) {
    taskLock();
    msgQDelete(ctx->multicamFeederQueue);
    ctx->multicamFeederQueue = 0;
    taskUnlock();
  }
  std::free(ctx->finalList);
  ctx->finalList = nullptr;
  if (!std::atomic_ref<uint32_t>(ctx->finalListPending).load()) {
    std::free(ctx->pendingFinalList);
    ctx->pendingFinalList = nullptr;
  }
  reportStatus(ctx, 1, 0);
  std::atomic_ref<uint32_t>(ctx->multicamActive).store(0);
  markTaskEnded(ctx, FEEDER_BIT);
  return 0;
}

struct Images {
  OpImage* decode = nullptr;
  OpImage* field = nullptr;
  OpImage* tile = nullptr;
  OpImage* program = nullptr;
  OpImage* views[7] = {};
  ~Images() {
    for (OpImage* img : {decode, field, tile, program}) opFreeImage(img);
    for (OpImage* img : views) opFreeImage(img);
  }
};

bool programOwnSize(const EngineContext* ctx, uint32_t view) {
  return view == 6 && (ctx->multicamFlags & PROGRAM_OWN_SIZE);
}

int makeImages(EngineContext* ctx, Images& im) {
  im.decode = opAllocImage(ctx->frameWidth, ctx->frameHeight, OP_IMAGE_UYVY, 4);
  if (im.decode == nullptr) return kLog.failErrno(__LINE__, 0x1E);
  im.field = opAllocImage(ctx->fieldWidth, ctx->fieldHeight, OP_IMAGE_YUVA, 4);
  if (im.field == nullptr) return kLog.failErrno(__LINE__, 0x1F);
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vmGetVisibleArea(ctx, &x0, &y0, &x1, &y1);
  im.field->cropX = static_cast<int16_t>(x0);
  im.field->cropY = static_cast<int16_t>(y0 / 2);
  im.field->cropWidth = static_cast<int16_t>(ctx->fieldWidth - 2 * x0);
  im.field->cropHeight = static_cast<int16_t>(ctx->fieldHeight - 2 * (y0 / 2));
  im.tile = opAllocImage(ctx->multicamTileWidth, ctx->multicamTileHeight, OP_IMAGE_YUVA, 4);
  if (im.tile == nullptr) return kLog.failErrno(__LINE__, 0x20);
  if (ctx->multicamFlags & PROGRAM_OWN_SIZE) {
    im.program = opAllocImage(ctx->multicamProgramWidth, ctx->multicamProgramHeight / 2, OP_IMAGE_YUVA, 4);
    if (im.program == nullptr) return kLog.failErrno(__LINE__, 0x20);
  }
  for (uint32_t v = 0; v < 7; ++v) {
    if (!(ctx->multicamFlags & VIEW_BITS[v])) continue;
    im.views[v] = programOwnSize(ctx, v) ? opAllocImage(im.program->width, im.program->height, OP_IMAGE_YUVA, 4)
                                         : opAllocImage(ctx->multicamTileWidth, ctx->multicamTileHeight, OP_IMAGE_YUVA, 4);
    if (im.views[v] == nullptr) return kLog.failErrno(__LINE__, 0x2A);
  }
  return 0;
}

// The decoded picture of a view into its view image; false when the decode
// failed (the message is then only released).
bool compose(EngineContext* ctx, Images& im, const PlayFrameMessage& m) {
  OpImage* view = im.views[m.view];
  if (view == nullptr) return true;
  if (m.hdFrame == nullptr) {
    ctx->multicamScene[m.view] = 0;
    std::memset(view->data, 0, static_cast<size_t>(view->bytesPerRow) * view->height);
    return true;
  }
  const uint32_t headerLength = qn::le16At(m.hdFrame + GOP_HEADER_LENGTH);
  if (timedSoftGopDecode(ctx, im.decode, m.hdFrame + headerLength, qn::le32At(m.hdFrame + GOP_HEADER_DATA_LENGTH)) !=
      0) {
    kLog.fail(__LINE__);
    return false;
  }
  ctx->multicamScene[m.view] = 1;
  opConvertImage2(im.decode, im.field, OP_FIELD_FROM_FRAME);
  if (programOwnSize(ctx, m.view)) {
    fastPartScale(im.field, view, 0, 0, im.field->width, im.field->height);
  } else {
    fastPartScale(im.field, im.tile, im.field->cropX, im.field->cropY, im.field->cropWidth, im.field->cropHeight);
    opConvertImage2(im.tile, view, 0);
  }
  return true;
}

void drawViews(EngineContext* ctx, const Images& im) {
  for (uint32_t v = 0; v < 7; ++v) {
    if (im.views[v] == nullptr) continue;
    if (programOwnSize(ctx, v))
      drawImagePiece(ctx, im.views[v], ctx->multicamX[v], ctx->multicamY[v], im.views[v]->width,
                     im.views[v]->height * 2, 1);
    else
      drawImagePiece(ctx, im.views[v], ctx->multicamX[v], ctx->multicamY[v], ctx->multicamTileWidth,
                     ctx->multicamTileHeight, 2);
  }
}

// Seconds of the clock the cycles keep to: the audio played, or without
// audio the play clock's time.
double referenceSeconds(EngineContext* ctx, uint64_t playStart) {
  double seconds;
  SEM_ID sem = ctx->mutexes[MUTEX_AUDIO_RENDER];
  if (sem != 0) semTake(sem, QN_WAIT_FOREVER);
  if (ctx->audioClockStart != 0 && ctx->engineAudioRate != 0)
    seconds = static_cast<double>(ctx->audioClockSamples) / ctx->engineAudioRate;
  else
    seconds = static_cast<double>(elapsedMicros(playStart, vmReadMicros())) / 1e6;
  if (sem != 0) semGive(sem);
  return seconds;
}

}  // namespace

uint32_t multicamSkipFactor(uint32_t views, uint32_t frameWidth) {
  const uint32_t s = frameWidth > 2000 ? 1 : 0;
  if (views <= 2) return s;
  if (views == 3) return s + 1;
  if (views == 4) return 2 * s + 2;
  return 2 * s + 3;
}

int multicamCompositorTask(uintptr_t handle, uintptr_t flags, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(handle);
  startPlayClock(ctx);
  const uint64_t playStart = vmReadMicros();
  if (flags & COMPOSITOR_COUNTER) ctx->multicamCounter = 1;
  Images im;
  bool failed = false, session = false;
  if (ctx->quality != HDV_QUALITY) {
    failed = kLog.failErrno(__LINE__, 10) != 0;
  }
  MSG_Q_ID queue = failed ? 0 : msgQCreate(100, PLAY_MESSAGE_BYTES, 0);
  if (!failed && queue == 0) failed = kLog.failErrno(__LINE__, 1) != 0;
  // The feeder waits for the queue, not for the images and the session.
  std::atomic_ref<MSG_Q_ID>(ctx->multicamCompositorQueue).store(queue);
  if (!failed) failed = makeImages(ctx, im) != 0;
  if (!failed) {
    ctx->renderingHdFrames = 1;
    session = vmInitRender(ctx, 14, RENDER_SOFT | RENDER_KEEP_NO_ENCODER) == 0;
    failed = !session;
  }
  if (queue == 0) {
    ctx->multicamCounter = 0;
    return -1;
  }
  const double framePeriod = 1.0 / (ctx->exactFramesPerSecond > 0 ? ctx->exactFramesPerSecond : 25.0);
  const double fieldPeriod = framePeriod / 2;
  uint32_t cycle = 0, catchUp = 0, fieldsAhead = 0, skippedDraws = 0;
  uint32_t threshold = 75, sum = 0;
  bool anyCycle = false, cycleComposed = false;
  for (;;) {
    PlayFrameMessage m{};
    if (msgQReceive(queue, &m, PLAY_MESSAGE_BYTES, QN_WAIT_FOREVER) <= 0) break;
    if (m.kind == KIND_NOTHING) continue;
    if (m.kind == KIND_END) break;
    if (m.kind != KIND_FRAME) {
      if (!failed) failed = kLog.failErrno(__LINE__, 4) != 0;
      continue;
    }
    if (failed || m.view > 6) {
      if (m.view > 6) kLog.fail(__LINE__);
      std::free(m.buffer);
      continue;
    }
    bool composed = false;
    if (!(m.flags & REPEAT_CYCLE)) {
      if (catchUp == 0) {
        composed = compose(ctx, im, m);
      } else if (m.flags & LAST_VIEW) {
        --catchUp;
      }
    }
    cycleComposed = cycleComposed || composed;
    if ((m.flags & LAST_VIEW) && cycleComposed) {
      for (uint32_t i = 0; i < fieldsAhead; ++i) sleepHalfFrame(ctx);
      if (!anyCycle) {
        anyCycle = true;
        if (ctx->audioTaskQueue != 0) {
          PlayFrameMessage start{};
          start.kind = KIND_AUDIO_START;
          sendFrame(ctx->audioTaskQueue, start, QN_MSG_PRI_URGENT);
        }
        startPlayClock(ctx);
      }
      if (flags & COMPOSITOR_PACE) {
        const double d = referenceSeconds(ctx, playStart) - cycle * framePeriod;
        const long late = std::lround(d / framePeriod);
        const long ahead = std::lround(-d / fieldPeriod);
        fieldsAhead = ahead > 0 ? static_cast<uint32_t>(ahead) : 0;
        catchUp = late > 0 ? static_cast<uint32_t>(late) : 0;
        if (late > 1) {
          if (late < 3) {
            threshold = 75;
            sum = 0;
          } else if ((sum += static_cast<uint32_t>(late)) > threshold) {
            PlayFrameMessage more{};
            more.kind = KIND_MORE_SKIPPING;
            sendFrame(ctx->multicamFeederQueue, more);
            threshold = 250;
            sum = 0;
          }
        }
      }
      if (ctx->finalListReplaced && m.view == 6) {
        if (++skippedDraws > ctx->multicamAverageInFlight + 20) ctx->finalListReplaced = 0;
      } else {
        drawViews(ctx, im);
      }
    }
    std::free(m.buffer);
    PlayFrameMessage consumed{};
    consumed.kind = KIND_CONSUMED;
    consumed.frame = m.frame;
    if (ctx->multicamFeederQueue != 0) sendFrame(ctx->multicamFeederQueue, consumed);
    if (m.flags & LAST_VIEW) {
      if (flags & COMPOSITOR_COUNTER) ctx->lastReportedFrame = reportCounter(ctx, ctx->lastReportedFrame,
                                                                               static_cast<int32_t>(cycle * 2), 0);
      ++cycle;
      cycleComposed = false;
    }
  }
  if (anyCycle) playClockFields(ctx);
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  loggerMessage(5, __LINE__, kSrc, VM_MODULE, " ");
  PlayFrameMessage rest{};
  while (msgQReceive(queue, &rest, PLAY_MESSAGE_BYTES, QN_NO_WAIT) > 0)
    if (rest.kind == KIND_FRAME) std::free(rest.buffer);
  ctx->multicamCounter = 0;
  if (session) vmExitRender(ctx, RENDER_SOFT | RENDER_KEEP_NO_ENCODER);
  ctx->renderingHdFrames = 0;
  taskLock();
  msgQDelete(queue);
  std::atomic_ref<MSG_Q_ID>(ctx->multicamCompositorQueue).store(0);
  taskUnlock();
  return failed ? -1 : 0;
}

int stopMulticam(EngineContext* ctx) {
  // The feeder deletes its queue under the task lock as it ends: the queue is
  // looked at and sent to under the same lock.
  taskLock();
  const MSG_Q_ID queue = std::atomic_ref<uint32_t>(ctx->multicamActive).load() ? ctx->multicamFeederQueue : 0;
  PlayFrameMessage end{};
  end.kind = KIND_END;
  const bool sent = queue != 0 && sendFrame(queue, end, QN_MSG_PRI_URGENT) == 0;
  taskUnlock();
  if (queue == 0) return kLog.fail(__LINE__);
  if (!sent) kLog.fail(__LINE__);
  waitTasksStopped(ctx, FEEDER_BIT);
  return 0;
}

int startMulticam(EngineContext* ctx, PlayRangeSource source) {
  ctx->stopMulticam = stopMulticam;
  if (spawnEngineTask(ctx, TASK_MULTICAM_FEEDER, feederTask, reinterpret_cast<uintptr_t>(ctx),
                      reinterpret_cast<uintptr_t>(source)) == QN_TASK_ERROR)
    return kLog.fail(__LINE__);
  return 0;
}

int32_t vmSetMultiCam(EngineHandle engine, const MultiCamLayout* layout) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) {
    errno = 1;
    return -1;
  }
  if (layout == nullptr) return kLog.failErrno(__LINE__, 2);
  if (!(layout->flags & 0x1)) return kLog.failErrno(__LINE__, 3);
  ctx->finalListReplaced = 0;
  ctx->multicamFlags = layout->flags;
  ctx->multicamTileWidth = layout->tileWidth;
  ctx->multicamTileHeight = layout->tileHeight;
  for (int v = 0; v < 4; ++v) {
    ctx->multicamX[v] = layout->position0to3[2 * v];
    ctx->multicamY[v] = layout->position0to3[2 * v + 1];
  }
  if (layout->flags & 0x80) {
    ctx->multicamX[4] = layout->x4;
    ctx->multicamY[4] = layout->y4;
  }
  if (layout->flags & 0x100) {
    ctx->multicamX[5] = layout->x5;
    ctx->multicamY[5] = layout->y5;
  }
  if (layout->flags & 0x200) {
    ctx->multicamX[6] = layout->x6;
    ctx->multicamY[6] = layout->y6;
    ctx->multicamProgramWidth = layout->width6;
    ctx->multicamProgramHeight = layout->height6;
    std::free(ctx->finalList);
    ctx->finalList = copyFinalList(layout->finalList);
    if (ctx->finalList == nullptr) return -1;
    ctx->finalListPair = 0;
    ctx->finalListFrame = 0;
    ctx->finalListBase = ctx->finalList[0];
  }
  return 0;
}

int32_t vmUpdateFinalList(EngineHandle engine, const uint32_t* finalList) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  auto pending = std::atomic_ref<uint32_t>(ctx->finalListPending);
  for (int i = 0; i < 100 && pending.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (pending.load()) {
    // The list not taken stays with the feeder side, which may be taking it
    // just now; it is freed with the next replacement.
    kLog.fail(__LINE__);
    pending.store(0);
    return -1;
  }
  uint32_t* copy = copyFinalList(finalList);
  if (copy == nullptr) return -1;
  std::free(ctx->pendingFinalList);
  ctx->pendingFinalList = copy;
  pending.store(1);
  ctx->finalListReplaced = 1;
  return 0;
}

int32_t vmIsScene(EngineHandle engine, uint32_t view) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr || view > 6) return kLog.fail(__LINE__);
  return static_cast<int32_t>(ctx->multicamScene[view]);
}

namespace {
// Calls of the host that this engine answers without acting.
int32_t notActing(int line, int32_t result) {
  kLog.warn(line);
  return result;
}
}  // namespace

int32_t vmSetMultiCamData(EngineHandle, ...) { return notActing(__LINE__, 0); }
int32_t vmGetMultiCamData(EngineHandle, ...) { return notActing(__LINE__, 0); }
int32_t vmSyncMultiCam(EngineHandle, ...) { return notActing(__LINE__, 0); }
int32_t vmGetBlackOffset(EngineHandle, ...) { return notActing(__LINE__, 0); }
int32_t vmPauseMC(EngineHandle, ...) { return notActing(__LINE__, -1); }
