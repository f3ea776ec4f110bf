// The DVD audio feeder task and its host calls.
#include "dvd.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <mutex>

#include "enginetasks.h"
#include "logger.h"
#include "qnmsgq.h"
#include "vmotion.h"
#include "zxstublib.h"

namespace {

const char kSrc[] = "src\\dvd";

enum FeederMessageType : uintptr_t { MSG_STOP = 1, MSG_ABORT = 4, MSG_REQUEST = 5, MSG_BLOCK = 6 };

// Four words; pointers travel in them, so they are as wide as a pointer.
struct FeederMessage {
  uintptr_t type, word1, word2, word3;
};

constexpr int FEEDER_QUEUE_MESSAGES = 20;
constexpr int REQUEST_WAIT_TICKS = 180;
constexpr uint32_t QUALITY_30_FPS = 0x2;
constexpr uint32_t DVD_AUDIO_RATE = 48000;

void log(int level, int line) { loggerMessage(level, line, kSrc, VM_MODULE, " "); }

}  // namespace

struct DvdAudioFeeder {
  MSG_Q_ID commands, replies, done;
  // Hand-offs under way (handOffLock): the record is freed only once none is.
  uint32_t handOffs;
};

namespace {

int send(MSG_Q_ID q, const FeederMessage& m) { return msgQSend(q, &m, sizeof m, 0, QN_MSG_PRI_NORMAL); }

// Between the render's hand-off, which takes the active feeder, and the stop,
// which clears it and frees the record.
std::mutex handOffLock;
std::condition_variable handOffEnded;

std::atomic_ref<DvdAudioFeeder*> activeFeeder(EngineContext* ctx) { return std::atomic_ref(ctx->dvdFeeder); }

int feederTask(uintptr_t engineWord, uintptr_t feederWord, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engineWord);
  auto* feeder = reinterpret_cast<DvdAudioFeeder*>(feederWord);
  markTaskStarted(ctx, DVD_FEEDER_BIT);
  FeederMessage request{}, block{};
  bool haveRequest = false, haveBlock = false;
  uintptr_t resultBytes = 0;
  for (;;) {
    FeederMessage m{};
    if (msgQReceive(feeder->commands, &m, sizeof m, QN_WAIT_FOREVER) < 0) {
      log(4, __LINE__);
      continue;
    }
    switch (m.type) {
      case MSG_STOP:
        // A block that waits for a request is given back: the hand-off
        // waiting for it learns that it was not taken.
        if (haveBlock) send(feeder->done, FeederMessage{MSG_STOP, 0, 0, 0});
        send(feeder->replies, m);
        markTaskEnded(ctx, DVD_FEEDER_BIT);
        return 0;
      case MSG_ABORT:
        m.word3 = 0;
        send(feeder->replies, m);
        break;
      case MSG_REQUEST:
        if (haveRequest) log(4, __LINE__);
        request = m;
        haveRequest = true;
        break;
      case MSG_BLOCK:
        if (haveBlock) log(4, __LINE__);
        block = m;
        haveBlock = true;
        resultBytes = m.word3;
        break;
      default: log(4, __LINE__); break;
    }
    if (!haveRequest || !haveBlock) continue;
    const uint32_t outFrames = (ctx->qualityFlags & QUALITY_30_FPS) ? DVD_NTSC_BLOCK_FRAMES : DVD_PAL_BLOCK_FRAMES;
    auto* buffer = reinterpret_cast<int16_t*>(request.word2);
    const auto* samples = reinterpret_cast<const int16_t*>(block.word2);
    const uintptr_t bytes = block.word3, capacity = request.word3;
    if (buffer != nullptr && samples != nullptr && bytes != 0 && capacity >= bytes &&
        capacity >= uintptr_t{outFrames} * 4) {
      vmaudioResample(samples, buffer, ctx->engineAudioRate, DVD_AUDIO_RATE, static_cast<uint32_t>(bytes / 4),
                      outFrames, 0);
      resultBytes = uintptr_t{outFrames} * 4;
    } else {
      log(3, __LINE__);
    }
    send(feeder->done, FeederMessage{MSG_BLOCK, 0, 0, 0});
    request.word3 = resultBytes;
    send(feeder->replies, request);
    haveRequest = haveBlock = false;
  }
}

void deleteQueues(DvdAudioFeeder* f) {
  for (MSG_Q_ID q : {f->commands, f->replies, f->done})
    if (q != 0) msgQDelete(q);
}

}  // namespace

bool dvdFeederActive(const EngineContext* ctx) {
  return activeFeeder(const_cast<EngineContext*>(ctx)).load() != nullptr;
}

int handAudioBlockToFeeder(EngineContext* ctx, const uint8_t* samples, uint32_t bytes) {
  DvdAudioFeeder* feeder;
  {
    std::lock_guard<std::mutex> g(handOffLock);
    feeder = activeFeeder(ctx).load();
    if (feeder == nullptr) return 0;
    ++feeder->handOffs;
  }
  // The answer is the feeder's done message; a feeder that stopped first
  // answers with its stop, or its queues are gone by the time it would.
  FeederMessage m{};
  const bool taken =
      send(feeder->commands, FeederMessage{MSG_BLOCK, 0, reinterpret_cast<uintptr_t>(samples), bytes}) == 0 &&
      msgQReceive(feeder->done, &m, sizeof m, QN_WAIT_FOREVER) >= 0 && m.type == MSG_BLOCK;
  if (!taken) log(3, __LINE__);
  {
    std::lock_guard<std::mutex> g(handOffLock);
    --feeder->handOffs;
  }
  handOffEnded.notify_all();
  return taken ? 1 : -1;
}

DvdAudioFeeder* vmStartDVD(EngineHandle, uint32_t argument) {
  log(6, __LINE__);
  EngineContext* ctx = currentEngine();
  auto* f = static_cast<DvdAudioFeeder*>(std::calloc(1, sizeof(DvdAudioFeeder)));
  bool ok = ctx != nullptr && f != nullptr;
  if (ok) {
    f->commands = msgQCreate(FEEDER_QUEUE_MESSAGES, sizeof(FeederMessage), 0);
    f->replies = f->commands ? msgQCreate(FEEDER_QUEUE_MESSAGES, sizeof(FeederMessage), 0) : 0;
    f->done = f->replies ? msgQCreate(FEEDER_QUEUE_MESSAGES, sizeof(FeederMessage), 0) : 0;
    ok = f->done != 0 && spawnEngineTask(ctx, TASK_DVD_AUDIO, feederTask, reinterpret_cast<uintptr_t>(ctx),
                                         reinterpret_cast<uintptr_t>(f), argument) != QN_TASK_ERROR;
  }
  if (!ok) {
    log(3, __LINE__);
    if (f != nullptr) deleteQueues(f);
    std::free(f);
    return nullptr;
  }
  activeFeeder(ctx).store(f);
  return f;
}

int32_t vmGetDVDAudio(DvdAudioFeeder* feeder, void* buffer, uint32_t* size, uint32_t tag) {
  if (feeder == nullptr || size == nullptr) return -1;
  send(feeder->commands, FeederMessage{MSG_REQUEST, tag, reinterpret_cast<uintptr_t>(buffer), *size});
  FeederMessage answer{};
  if (msgQReceive(feeder->replies, &answer, sizeof answer, REQUEST_WAIT_TICKS) < 0) {
    log(3, __LINE__);
    *size = 0;
    return -1;
  }
  *size = static_cast<uint32_t>(answer.word3);
  return 0;
}

int32_t vmAbortDVD(DvdAudioFeeder* feeder, uint32_t argument) {
  if (feeder == nullptr) return -1;
  send(feeder->commands, FeederMessage{MSG_ABORT, argument, 0, 0});
  return 0;
}

int32_t vmStopDVD(DvdAudioFeeder* feeder, uint32_t argument) {
  log(6, __LINE__);
  EngineContext* ctx = currentEngine();
  if (ctx != nullptr) {
    std::lock_guard<std::mutex> g(handOffLock);
    activeFeeder(ctx).store(nullptr);
  }
  if (feeder == nullptr) return -1;
  send(feeder->commands, FeederMessage{MSG_STOP, argument, 0, 0});
  FeederMessage answer{};
  // Answers of requests that timed out come first; the stop's own ends the wait.
  while (msgQReceive(feeder->replies, &answer, sizeof answer, QN_WAIT_FOREVER) >= 0 && answer.type != MSG_STOP) {
  }
  if (ctx != nullptr) waitTasksStopped(ctx, DVD_FEEDER_BIT);
  mxSetEncodeGOPStruct(6, 1);
  // Deleting the queues ends a hand-off still waiting for its answer; the
  // record goes once no hand-off holds it.
  deleteQueues(feeder);
  {
    std::unique_lock<std::mutex> lk(handOffLock);
    handOffEnded.wait(lk, [feeder] { return feeder->handOffs == 0; });
  }
  std::free(feeder);
  return 0;
}
