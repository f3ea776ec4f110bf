// Playback dispatch and the frame player: "vmPlay6" loads the frames of the
// host's ranges from the media store and queues them; "vmPlayGUI6" hands HD
// frames to the play window, starts the device and the audio when enough is
// queued, feeds the counter and drains the device at the end.
#include "frameplayer.h"
#include "multicam.h"
#include "preview.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audioplay.h"
#include "counter.h"
#include "directory.h"
#include "engineclock.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "playdevice.h"
#include "playmessages.h"
#include "qncommon/bytes.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"
#include "qnvelmgui.h"
#include "recinfo.h"
#include "storelock.h"

namespace {

const char kSrc[] = "src\\vmplay6";

// Bits of the flags passed to vmPlayAV. Multicam is tested before audio only, so 0x50 starts a
// multicam play.
constexpr uint32_t PLAY_AUDIO_ONLY = 0x10;
constexpr uint32_t PLAY_MULTICAM = 0x40;
constexpr uint32_t PLAY_COUNTER = 0x400;
constexpr uint32_t PLAY_NO_AUDIO = 0x4000;
// These two must equal the bits of "vmPlay6" and "vmPlayGUI6" in kEngineTasks, because the waits
// look for them in the running word.
constexpr uint32_t FEEDER_BIT = 0x2;
constexpr uint32_t PRESENTER_BIT = 0x20000;
constexpr uint32_t PRESENTER_ACK = 0x1;
constexpr uint32_t PRESENTER_COUNTER = 0x4;
constexpr int MAX_IN_FLIGHT = 40;
// Must not exceed the smallest presenter queue, 20 messages: nothing is taken from it before the
// go, so a higher figure would never be reached and the starter would sit out its wait.
constexpr int READY_AT = 15;
// Counted in pictures written to the device, not in frames queued.
constexpr int RUN_AT = 8;
constexpr int SEND_TICKS = 50;
constexpr int READY_WAIT_TICKS = 180;
constexpr int PRESENTER_POLL_TICKS = 6;
// Size of the record a range source fills; word 1 is the first frame and word 2 the count.
constexpr uint32_t RANGE_WORDS = 22;
// Size of the record a mark source fills; word 0 is the start and word 4 the length.
constexpr uint32_t MARK_WORDS = 23;
constexpr uint32_t MARKS_KEPT = 5;
constexpr uint32_t HDFRAME_LOAD = 0x81;

// The feed's state, shared by the feeder and the presenter of the one play.
std::atomic<bool> feedEnded{false};
std::atomic<bool> marksExhausted{false};
// Time of the last frame presented, in 90-kHz units from the start of the play.
std::atomic<uint64_t> lastPresentationTime{0};
// Holds -1 until a position has been reported, so that position 0 still counts as new.
std::atomic<int32_t> lastReportedPosition{-1};

// Logs before it sets errno, so the log call cannot disturb the code. Callers may pass errno
// itself, since it is read before the log runs.
int fail(uint32_t err, int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  errno = static_cast<int>(err);
  return -1;
}

void warn(int line) { loggerMessage(4, line, kSrc, VM_MODULE, " "); }

// True while endPlay winds a play down; endPlay clears the word again as its last step.
bool stopping(const EngineContext* ctx) { return std::atomic_ref<const uint32_t>(ctx->framePlayerStopped).load() != 0; }

// Works on a copy, so the caller's message keeps its kind. A frame's buffer belongs to the
// receiver once this returns 0, and still to the sender otherwise.
int sendPlay(MSG_Q_ID q, uint32_t kind, int ticks, int urgency, const PlayFrameMessage* with = nullptr) {
  PlayFrameMessage m = with != nullptr ? *with : PlayFrameMessage{};
  m.kind = kind;
  return msgQSend(q, &m, PLAY_MESSAGE_BYTES, ticks, urgency);
}

// The cast needs the list node at the start of CounterMark, so that free gets the address the mark
// was allocated at.
void emptyMarks(EngineContext* ctx) {
  semTake(ctx->mutexes[MUTEX_COUNTER], -1);
  while (Node* n = removeFirstNode(&ctx->counterMarks)) std::free(reinterpret_cast<CounterMark*>(n));
  semGive(ctx->mutexes[MUTEX_COUNTER]);
}

// The list is walked under the counter's mutex; the figure may be out of date as soon as the mutex
// is given back.
uint32_t markCount(EngineContext* ctx) {
  semTake(ctx->mutexes[MUTEX_COUNTER], -1);
  uint32_t n = 0;
  for (Node* node = getFirstNode(&ctx->counterMarks); node != nullptr; node = getNextNode(node)) ++n;
  semGive(ctx->mutexes[MUTEX_COUNTER]);
  return n;
}

// Asks the source until five marks are kept. A source that returns -1 is not asked again in this
// play, while a failed append ends just this round and the next range tries again.
void topUpMarks(EngineContext* ctx, PlayMarkSource marks) {
  if (marks == nullptr) return;
  while (!marksExhausted.load() && markCount(ctx) < MARKS_KEPT) {
    uint32_t record[MARK_WORDS] = {};
    if (marks(record) == -1) {
      marksExhausted.store(true);
      return;
    }
    // Word 4 is a length: start 100 with length 25 is stored as 100 to 125. A mark of length 0 is
    // passed over and the next one is asked for.
    if (record[4] != 0 && appendCounterMark(ctx, record[0], record[0] + record[4]) != 0) return;
  }
}

// The next range into first and count; false once the source has none.
bool nextRange(PlayRangeSource video, uint32_t* first, uint32_t* count) {
  // A missing source counts as an empty one. The flag also speaks to the presenter, which drains
  // the device once it is set and its queue is empty.
  if (feedEnded.load() || video == nullptr) {
    feedEnded.store(true);
    return false;
  }
  uint32_t record[RANGE_WORDS] = {};
  if (video(record, 0) == -1) {
    feedEnded.store(true);
    return false;
  }
  if (record[8] != 0) {
    warn(__LINE__);
    record[8] = 0;
  }
  *first = record[1];
  *count = record[2];
  // A range of count 0 is still a success: the feeder's loop sends nothing for it and asks for the
  // next.
  return true;
}

void finalCounterReport(EngineContext* ctx) {
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  // Two counts per frame: at 25 frames a second a frame lasts 3600 units, so time 36000 is frame
  // 10 and position 20.
  const int32_t position = static_cast<int32_t>(lastPresentationTime.load() / (90000 / fps) * 2);
  if (position == lastReportedPosition.load() || ctx->counterCallback == nullptr) return;
  lastReportedPosition.store(reportCounter(ctx, lastReportedPosition.load(), position, 0x20));
}

// One stored frame into a message for the presenter; -1 with the feeder's errno.
int loadFrame(EngineContext* ctx, uint32_t n, uint32_t frameBufferBytes, PlayFrameMessage* m) {
  // Quality 9 is stored as HD frames and takes the locked path; other qualities are read as DV
  // frames below. Both leave a buffer that std::free can release.
  if (ctx->quality == 9) {
    // Held over the size and the load, as the load itself holds it: saves
    // change entries under this mutex.
    StoreLock lock(ctx, MUTEX_AUDIO_RENDER);
    EntryLocation where{};
    if (lookupEntry(ctx, n, KIND_HDFRAME, &where) != 0) return fail(0x1E, __LINE__);
    // The buffer covers the entry's whole blocks, which is also the limit the stored data length
    // is checked against after the load.
    const uint32_t size = entryBlocks(where.entry) * where.bytesPerBlock;
    if (size == 0) return fail(0x1E, __LINE__);
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return fail(0x38, __LINE__);
    // The check below reads the length from this header, and malloc leaves its bytes undefined.
    std::memset(buffer, 0, GOP_HEADER_BYTES);
    // The stored length words are untrusted: the picture handed on must lie
    // within the blocks that were read.
    if (vmLoadGOPAV(ctx, n, buffer, HDFRAME_LOAD) != 0 ||
        qn::le32At(buffer + GOP_HEADER_DATA_LENGTH) > size - static_cast<uint32_t>(gopData(buffer) - buffer)) {
      std::free(buffer);
      return fail(0x20, __LINE__);
    }
    // Both fields hold the same address here: hdFrame is what the presenter reads, buffer is what
    // whoever ends up with the message must free.
    m->hdFrame = buffer;
    m->buffer = buffer;
    return 0;
  }
  void* buffer = nullptr;
  if (posix_memalign(&buffer, 16, frameBufferBytes) != 0) return fail(0x39, __LINE__);
  uint8_t* frame = readDvFrame(ctx, static_cast<uint8_t*>(buffer), n);
  if (frame == nullptr) {
    std::free(buffer);
    return fail(5, __LINE__);
  }
  // readDvFrame returns its own pointer to the frame, so the allocated address is kept apart in
  // buffer for the free.
  m->frame = frame;
  m->buffer = buffer;
  return 0;
}

// Declared ahead because feederTask spawns it.
int presenterTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                  uintptr_t, uintptr_t);

// Takes the presenter's answers from the feeder queue: without block those
// waiting, with it until fewer than 40 frames are in flight. True when an
// end (kind 1) arrived.
bool takeFeederMessages(EngineContext* ctx, int* inFlight, bool block) {
  PlayFrameMessage m{};
  for (;;) {
    if (msgQReceive(ctx->feederQueue, &m, PLAY_MESSAGE_BYTES, block ? PRESENTER_POLL_TICKS : 0) < 0) {
      if (!block) return false;
      continue;
    }
    if (m.kind == PLAY_END) return true;
    // Kept from going below 0, so a stray answer cannot raise the limit on frames in flight.
    if (m.kind == PLAY_CONSUMED && *inFlight > 0) --*inFlight;
    if (block && *inFlight < MAX_IN_FLIGHT) return false;
  }
}

// Everything but an end is ignored once the feed is over or stopped.
bool waitForEnd(EngineContext* ctx) {
  // Waits without a time limit. A receive that fails also counts as the end, so the feeder cannot
  // hang on a queue that no longer works.
  PlayFrameMessage m{};
  while (msgQReceive(ctx->feederQueue, &m, PLAY_MESSAGE_BYTES, -1) >= 0)
    if (m.kind == PLAY_END) return true;
  return true;
}

// Runs a whole play: makes its queue, spawns the presenter, sends the frames range by range and
// waits for the end. It then ends the presenter before deleting the queue the presenter answers
// to.
int feederTask(uintptr_t engine, uintptr_t videoSource, uintptr_t markSource, uintptr_t flags, uintptr_t startReply,
               uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  auto video = reinterpret_cast<PlayRangeSource>(videoSource);
  auto marks = reinterpret_cast<PlayMarkSource>(markSource);
  // Reset before the presenter is spawned: with feedEnded left over from the last play, the
  // presenter would end at its first empty poll.
  feedEnded.store(false);
  marksExhausted.store(false);
  lastPresentationTime.store(0);
  ctx->feederQueue = msgQCreate(100, PLAY_MESSAGE_BYTES, 0);
  markTaskStarted(ctx, FEEDER_BIT);
  emptyMarks(ctx);
  const uint32_t frameBufferBytes = ctx->dvFrameSize + 2048;
  bool failed = false, readySent = false;
  // Tells startFramePlayer, at most once, that it can go on. It is called at 15 frames in flight,
  // at the end of a shorter feed and after a failure, so the starter need not sit out its 180
  // ticks.
  auto ready = [&] {
    if (readySent) return;
    readySent = true;
    PlayFrameMessage m{};
    m.kind = PLAY_READY;
    msgQSend(static_cast<MSG_Q_ID>(startReply), &m, 8, 0, QN_MSG_PRI_NORMAL);
  };
  const uintptr_t presenterFlags = (flags & PLAY_COUNTER) ? (PRESENTER_ACK | PRESENTER_COUNTER) : PRESENTER_ACK;
  const TASK_ID presenterId = ctx->feederQueue == 0 ? QN_TASK_ERROR
                                                     : spawnEngineTask(ctx, TASK_FRAME_PRESENTER, presenterTask,
                                                                       engine, presenterFlags);
  if (presenterId == QN_TASK_ERROR) {
    errno = 3;
    failed = true;
  } else {
    // The presenter stores its control queue after its frame queue, so once this one is seen the
    // frame queue can be read as well.
    awaitSpawnedTask(presenterId, [ctx] { return std::atomic_ref<MSG_Q_ID>(ctx->presenterControlQueue).load() != 0; });
  }
  int inFlight = 0;
  uint32_t sequence = 0;
  bool ended = false;
  uint32_t first = 0, count = 0;
  while (!failed && !ended && nextRange(video, &first, &count)) {
    topUpMarks(ctx, marks);
    for (uint32_t n = first; n < first + count && !failed && !ended; ++n) {
      // At most 40 frames in flight: wait for the presenter to give some back.
      while (inFlight >= MAX_IN_FLIGHT && !ended) ended = takeFeederMessages(ctx, &inFlight, true);
      // During a stop no more frames are loaded; the feeder waits for the end message that endPlay
      // sends to this queue.
      if (!ended && stopping(ctx)) ended = waitForEnd(ctx);
      if (ended) break;
      PlayFrameMessage m{};
      if (loadFrame(ctx, n, frameBufferBytes, &m) != 0) {
        failed = true;
        break;
      }
      m.sequence = sequence++;
      m.replyQueue = ctx->feederQueue;
      // The handle is remembered so that the retries can tell a full queue, which is worth another
      // 50 ticks, from one the presenter has given up.
      const MSG_Q_ID presenter = std::atomic_ref<MSG_Q_ID>(ctx->presenterQueue).load();
      while (sendPlay(presenter, PLAY_FRAME, SEND_TICKS, QN_MSG_PRI_NORMAL, &m) != 0) {
        // A full queue before the start; a queue gone means the play is over.
        if (stopping(ctx) || std::atomic_ref<MSG_Q_ID>(ctx->presenterQueue).load() != presenter) {
          // The message was not taken, so the buffer is still the feeder's to free. The null
          // pointer then takes the code out of the frame loop below.
          std::free(m.buffer);
          m.buffer = nullptr;
          ended = true;
          break;
        }
      }
      if (m.buffer == nullptr) break;
      // Counted after the send succeeded; from here on the presenter owns the buffer.
      ++inFlight;
      if (inFlight == READY_AT) ready();
      ended = takeFeederMessages(ctx, &inFlight, false);
    }
  }
  if (failed) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    reportStatus(ctx, 2, errno);
  } else if (!ended) {
    // For a play of fewer than 15 frames this is where the starter is released. The end then comes
    // from the presenter after its drain, or from endPlay.
    ready();
    waitForEnd(ctx);
  }
  ready();
  finalCounterReport(ctx);
  emptyMarks(ctx);
  // The presenter clears and deletes its frame queue under this mutex, so the handle read here
  // stays good for the send.
  semTake(ctx->mutexes[MUTEX_PLAY_GUI], -1);
  const MSG_Q_ID presenter = ctx->presenterQueue;
  // Urgent, so the end passes the frames still queued; the presenter frees those when it empties
  // the queue.
  if (presenter != 0) sendPlay(presenter, PLAY_END, SEND_TICKS, QN_MSG_PRI_URGENT);
  // A presenter still waiting for its start takes the end from its control queue.
  const MSG_Q_ID control = std::atomic_ref<MSG_Q_ID>(ctx->presenterControlQueue).load();
  if (control != 0) sendPlay(control, PLAY_END, 0, QN_MSG_PRI_URGENT);
  semGive(ctx->mutexes[MUTEX_PLAY_GUI]);
  if (presenter != 0) {
    // The presenter sends its answers to the feeder's queue, so that queue is deleted after this
    // wait.
    waitTasksStopped(ctx, PRESENTER_BIT);
  } else {
    warn(__LINE__);
  }
  // endPlay tests this queue and sends to it under the same lock, so it cannot catch the queue
  // half gone.
  taskLock();
  if (ctx->feederQueue != 0) msgQDelete(ctx->feederQueue);
  std::atomic_ref<MSG_Q_ID>(ctx->feederQueue).store(0);
  taskUnlock();
  reportStatus(ctx, 1, 0);
  markTaskEnded(ctx, FEEDER_BIT);
  return 0;
}

void refreshPlayType(EngineContext* ctx) {
  if (ctx->framePlayerDevice == 0) return;
  uint32_t value = 0;
  if (controlPlaybackDevice(ctx->framePlayerDevice, PLAYBACK_PROP_PLAY_TYPE, &value, 4) == -1) {
    warn(__LINE__);
    ctx->detectedPlayType = 0;
    return;
  }
  // Values outside 1 to 3 become 0, which means not known yet: a 7 is stored as 0 and presentFrame
  // asks again with the next picture.
  ctx->detectedPlayType = value >= 1 && value <= 3 ? value : 0;
}

// Lets the device play out what it holds: first the audio queue, then the picture queue, then the
// play position. A step that fails logs a warning and the next one still runs.
void drainDevice(EngineContext* ctx) {
  if (std::atomic_ref<uint32_t>(ctx->stopFlags).load() & 1) return;
  const PLAYBACK_HANDLE device = ctx->audioOutputDevice != 0 ? ctx->audioOutputDevice : ctx->framePlayerDevice;
  if (device == 0) return;
  auto until32 = [&](uint32_t property) {
    // The test given to pollDevice answers 1 for done, 0 for not yet and -1 when the device cannot
    // be asked.
    const int drained = pollDevice([&] {
      uint32_t v = 0;
      if (controlPlaybackDevice(device, property, &v, 4) == -1) return -1;
      return v == 0 ? 1 : 0;
    }, &ctx->stopFlags);
    if (drained != 1) warn(__LINE__);
  };
  until32(PLAYBACK_PROP_AUDIO_QUEUED);
  until32(PLAYBACK_PROP_PICTURES_QUEUED);
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  const int drained = pollDevice([&] {
    uint64_t position = 0;
    if (controlPlaybackDevice(device, PLAYBACK_PROP_POSITION, &position, 8) == -1) return -1;
    // Empty queues do not prove that the last picture was shown, so the position is compared too:
    // 100 pictures at 25 frames a second need 100 * 3600 = 360000.
    return position / (90000 / fps) >= std::atomic_ref<uint32_t>(ctx->presentedFrames).load() ? 1 : 0;
  }, &ctx->stopFlags);
  if (drained != 1) warn(__LINE__);
}

// Writes one HD picture to the device and starts what depends on the count of pictures. The buffer
// stays with presenterTask, which frees it after this returns.
void presentFrame(EngineContext* ctx, const PlayFrameMessage& m, uint32_t presenterFlags, bool* first) {
  if (*first) {
    *first = false;
    // The audio task gets its start with the first frame, together with the play clock, before the
    // device is even looked at.
    if (ctx->audioTaskQueue != 0) sendPlay(ctx->audioTaskQueue, PLAY_READY, 0, QN_MSG_PRI_URGENT);
    startPlayClock(ctx);
  }
  const PLAYBACK_HANDLE device = ctx->framePlayerDevice;
  if (device == 0) {
    warn(__LINE__);
    return;
  }
  // Frames that arrive during a stop are not written, but presenterTask still frees and answers
  // them.
  if (stopping(ctx)) return;
  if (m.hdFrame == nullptr) {
    if (m.frame != nullptr) warn(__LINE__);
    return;
  }
  const uint32_t length = qn::le32At(m.hdFrame + GOP_HEADER_DATA_LENGTH);
  writeDeviceData(device, PLAYBACK_STREAM_PICTURE, gopData(m.hdFrame), length);
  // fetch_add returns the old count, so the old value 7 makes this the 8th picture and the device
  // is run once per play.
  if (std::atomic_ref<uint32_t>(ctx->presentedFrames).fetch_add(1) + 1 == RUN_AT) {
    runDevice(device);
    if ((presenterFlags & PRESENTER_COUNTER) && ctx->audioCounterRecord != nullptr)
      setCounterPosition(ctx, ctx->audioCounterRecord, 0, 0);
  }
  // Asked with each picture until the device names a type; after that the host has its report and
  // no more queries are made.
  if (ctx->detectedPlayType == 0) {
    refreshPlayType(ctx);
    if (ctx->detectedPlayType != 0) {
      // When type 1 or 3 was requested and the device reports 2, the host gets that type and then
      // status 1, the code the feeder also sends at the end of a play.
      if ((ctx->requestedPlayType == 1 || ctx->requestedPlayType == 3) && ctx->detectedPlayType == 2) {
        warn(__LINE__);
        reportStatus(ctx, 12, 2);
        reportStatus(ctx, 1, 0);
      } else {
        reportStatus(ctx, 12, static_cast<int32_t>(ctx->detectedPlayType));
      }
    }
  }
}

// Must stay 16 bytes, the message size startFramePlayer gives the counter queue: 8 for the time
// and 4 for each of the two words.
struct PlayCounterMessage {
  uint64_t presentationTime;  // 90-kHz clock
  uint32_t frame;
  uint32_t unused;
};
static_assert(sizeof(PlayCounterMessage) == 16);

// An HD frame with a time code of all ones counts as frame 0, while all ones as the result means
// that the message held no frame at all.
uint32_t counterFrameOf(EngineContext* ctx, const PlayFrameMessage& m) {
  if (m.hdFrame != nullptr) {
    const uint32_t timeCode = qn::le32At(m.hdFrame + HD_HEADER_TIME_CODE);
    return timeCode == 0xFFFFFFFF ? 0 : timeCode;
  }
  if (m.frame != nullptr) return dvTimeCodeFrame(ctx, m.frame);
  return 0xFFFFFFFF;
}

// Makes its queues, waits for the go, then takes frames until an end, a failure or the end of the
// feed. All these ways out pass through the clean-up below, which frees what is queued and clears
// the bit last.
int presenterTask(uintptr_t engine, uintptr_t flags, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                  uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  const auto presenterFlags = static_cast<uint32_t>(flags);
  markTaskStarted(ctx, PRESENTER_BIT);
  std::atomic_ref<uint32_t>(ctx->presentedFrames).store(0);
  // More memory allows more frames waiting: 1024 gives 40, 1200 still gives 40, and 800 or less
  // gives 20.
  const int depth = ctx->memoryMiB > 1200 ? 100 : ctx->memoryMiB > 800 ? 40 : 20;
  const MSG_Q_ID queue = msgQCreate(depth, PLAY_MESSAGE_BYTES, 0);
  const MSG_Q_ID control = msgQCreate(depth, PLAY_MESSAGE_BYTES, 0);
  // Stored before the control queue, because the feeder and the starter wait for the control queue
  // and then take this one as set.
  std::atomic_ref<MSG_Q_ID>(ctx->presenterQueue).store(queue);
  std::atomic_ref<MSG_Q_ID>(ctx->presenterControlQueue).store(control);
  int result = 0;
  bool failed = queue == 0 || control == 0, paused = false, first = true;
  uint32_t lastReply = 0;
  PlayFrameMessage m{};
  // Blocks until the starter's go, while the feeder fills the frame queue. A message other than an
  // end counts as the go; an end skips the play altogether.
  if (!failed && msgQReceive(control, &m, PLAY_MESSAGE_BYTES, -1) >= 0 && m.kind != PLAY_END) {
    // Length of a frame in 90-kHz units, cut to a whole number: 3600 at 25 frames a second, 3003
    // at 29.97.
    const auto period = static_cast<uint64_t>(90000.0 / (ctx->exactFramesPerSecond > 0 ? ctx->exactFramesPerSecond : 25));
    uint64_t pts = 0;
    for (;;) {
      // Polled, so that the end of the feed is seen once the queue is empty.
      if (msgQReceive(queue, &m, PLAY_MESSAGE_BYTES, PRESENTER_POLL_TICKS) < 0) {
        // Running out of time is the normal empty poll; another error means the queue cannot be
        // used.
        if (errno != QN_ERRNO_TIMEOUT) {
          errno = 3;
          failed = true;
          break;
        }
        // The flag is read before the queue is counted: the feeder sets it after its last frame is
        // sent, so a frame that slipped in since the poll is still seen.
        if (!feedEnded.load() || msgQNumMsgs(queue) > 0) continue;
        drainDevice(ctx);
        // Releases the feeder from waitForEnd, so that it can close the play from its side.
        const MSG_Q_ID feeder = std::atomic_ref<MSG_Q_ID>(ctx->feederQueue).load();
        if (feeder == 0 || sendPlay(feeder, PLAY_END, SEND_TICKS, QN_MSG_PRI_URGENT) != 0)
          loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
        break;
      }
      if (m.kind == PLAY_PAUSE) {
        paused = true;
        continue;
      }
      if (m.kind == PLAY_END) break;
      if (m.kind == PLAY_QUERY) {
        PlayFrameMessage answer{};
        answer.flags = 0xFFFFFFFF;
        sendPlay(m.replyQueue, PLAY_QUERY, 0, QN_MSG_PRI_NORMAL, &answer);
        continue;
      }
      if (m.kind == PLAY_NUDGE) continue;
      if (m.kind != PLAY_FRAME) {
        errno = 4;
        failed = true;
        break;
      }
      // Kept so that a failure can still be told to the sender of the last frame.
      lastReply = m.replyQueue;
      presentFrame(ctx, m, presenterFlags, &first);
      if ((presenterFlags & PRESENTER_COUNTER) && ctx->counterMode == 1 && ctx->counterQueue != 0) {
        const PlayCounterMessage c{pts, counterFrameOf(ctx, m), 0};
        msgQSend(ctx->counterQueue, &c, sizeof c, SEND_TICKS, QN_MSG_PRI_NORMAL);
      }
      // Stored before the period is added, so the final report gets the time of the last frame
      // itself: after three frames at 25 a second that is 7200, not 10800.
      lastPresentationTime.store(pts);
      pts += period;
      std::free(m.buffer);
      PlayFrameMessage consumed{};
      consumed.frame = m.frame;
      // Sent without waiting: the feeder's queue holds 100 messages and at most 40 frames are in
      // flight. The answer lets the feeder lower its count.
      sendPlay(m.replyQueue, PLAY_CONSUMED, 0, QN_MSG_PRI_NORMAL, &consumed);
    }
  }
  if (failed) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    if (lastReply != 0) sendPlay(lastReply, PLAY_FAILED, 0, QN_MSG_PRI_NORMAL);
    result = -1;
  }
  if (queue != 0) {
    // The stop's end message goes to the head of the queue: a pause sent just
    // before it lies behind it, and still changes how the play ends.
    while (msgQReceive(queue, &m, PLAY_MESSAGE_BYTES, 0) >= 0) {
      // Frames that were never presented still own their buffers, and this is the last place that
      // can free them.
      if (m.kind == PLAY_FRAME) std::free(m.buffer);
      if (m.kind == PLAY_PAUSE) paused = true;
    }
  }
  // The device is still open here, because endPlay closes it after waiting for this task's bit.
  if (paused && ctx->framePlayerDevice != 0) {
    const int r = configureDevice(ctx->framePlayerDevice, PLAYBACK_CONFIG_PLAY_END, 0);
    if (!failed) result = r;
  }
  // Cleared and deleted in one hold of the mutex, so the feeder finds either a queue it can send
  // to or 0.
  semTake(ctx->mutexes[MUTEX_PLAY_GUI], -1);
  std::atomic_ref<MSG_Q_ID>(ctx->presenterQueue).store(0);
  if (queue != 0) msgQDelete(queue);
  semGive(ctx->mutexes[MUTEX_PLAY_GUI]);
  std::atomic_ref<MSG_Q_ID>(ctx->presenterControlQueue).store(0);
  if (control != 0) msgQDelete(control);
  markTaskEnded(ctx, PRESENTER_BIT);
  return result;
}

int openPlayWindow(EngineContext* ctx, uint32_t playFlags) {
  // A window that is already open is kept as it is, without being configured again, and counts as
  // success.
  if (ctx->framePlayerDevice != 0) {
    warn(__LINE__);
    return 0;
  }
  const PLAYBACK_HANDLE device = openPlaybackDevice(playWindowFlags(playFlags, ctx->requestedPlayType));
  if (device == 0) {
    warn(__LINE__);
    return -1;
  }
  ctx->framePlayerDevice = device;
  // Tells stopFramePlayer that this is a play with a window; with the field set it would stop the
  // audio and nothing else.
  ctx->audioOwnDevice = 0;
  configureDevice(device, PLAYBACK_CONFIG_PICTURE_OUTPUT, 1);
  configureDevice(device, PLAYBACK_CONFIG_AUDIO_DELAY, 0);
  // Display kind 3 takes the video setting, other kinds the main one; values other than 1 switch
  // the boost off.
  const int boost = ctx->displayKind == 3 ? vgGetColorBoostVideo() : vgGetColorBoostMain();
  configureDevice(device, PLAYBACK_CONFIG_COLOR_BOOST, boost == 1 ? 1 : 0);
  return 0;
}

// Steps 3 to 6 of the stop: the tasks told to end and waited for, the play
// window closed, the counter queue gone.
void endPlay(EngineContext* ctx) {
  // Raised first, so that the feeder stops loading and the presenter stops writing before the
  // device is stopped.
  std::atomic_ref<uint32_t>(ctx->framePlayerStopped).store(1);
  if (ctx->framePlayerDevice != 0) stopDevice(ctx->framePlayerDevice);
  stopAudioPlayback(ctx);
  taskLock();
  const MSG_Q_ID feeder = std::atomic_ref<MSG_Q_ID>(ctx->feederQueue).load();
  if (feeder != 0) {
    // The end goes to the feeder alone, which passes it on to the presenter; the wait below then
    // covers both bits.
    if (sendPlay(feeder, PLAY_END, SEND_TICKS, QN_MSG_PRI_URGENT) != 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    if (waitTasksStopped(ctx, FEEDER_BIT | PRESENTER_BIT) != 0) warn(__LINE__);
  }
  taskUnlock();
  // Asked a last time while the device is open, so that vmGetPlayType can still answer after the
  // window is closed.
  refreshPlayType(ctx);
  closeDevice(&ctx->framePlayerDevice);
  if (ctx->counterQueue != 0) msgQDelete(ctx->counterQueue);
  ctx->counterQueue = 0;
  ctx->framePlayerActive = 0;
  std::atomic_ref<uint32_t>(ctx->framePlayerStopped).store(0);
}

// Starts the audio and the feeder, waits for frames to be queued, opens the window and then gives
// the audio and the presenter their go. Failures undo what was started before them.
int startFramePlayer(EngineContext* ctx, PlayRangeSource video, PlayMarkSource marks, AudioSegmentSource audio,
                     uint32_t flags) {
  if (ctx->framePlayerActive) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  // The hook through which stopEngineTasks reaches this player.
  ctx->stopFramePlayer = stopFramePlayer;
  // From here on the flag alone says whether there is audio, so a missing source and a host that
  // wants silence are handled alike.
  if (audio == nullptr) flags |= PLAY_NO_AUDIO;
  lastReportedPosition.store(-1);
  const MSG_Q_ID startReply = msgQCreate(10, 8, 0);
  if (startReply == 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  if ((flags & PLAY_COUNTER) && ctx->counterMode == 1) {
    ctx->counterQueue = msgQCreate(200, 16, 0);
    if (ctx->counterQueue == 0) loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  }
  // For failures before the feeder runs. Later ones must go through endPlay, since the tasks are
  // using the queues by then.
  auto abandon = [&] {
    if (startReply != 0) msgQDelete(startReply);
    if (ctx->counterQueue != 0) msgQDelete(ctx->counterQueue);
    ctx->counterQueue = 0;
  };
  if (!(flags & PLAY_NO_AUDIO) && vmPlayAudio(ctx, audio, flags | 0x1000C) == -1) {
    abandon();
    return fail(static_cast<uint32_t>(errno), __LINE__);
  }
  std::atomic_ref<uint32_t>(ctx->framePlayerStopped).store(0);
  const TASK_ID feeder = spawnEngineTask(ctx, TASK_FRAME_FEEDER, feederTask, reinterpret_cast<uintptr_t>(ctx),
                                         reinterpret_cast<uintptr_t>(video), reinterpret_cast<uintptr_t>(marks),
                                         flags | 8, startReply);
  if (feeder == QN_TASK_ERROR) {
    if (!(flags & PLAY_NO_AUDIO)) stopAudioPlayback(ctx);
    abandon();
    return fail(static_cast<uint32_t>(errno), __LINE__);
  }
  uint8_t ready[8];
  // Running out of the 180 ticks, or having no reply queue, costs a warning; the play starts all
  // the same.
  if (startReply == 0 || msgQReceive(startReply, ready, sizeof ready, READY_WAIT_TICKS) < 0) warn(__LINE__);
  if (openPlayWindow(ctx, flags) != 0) {
    // The feeder may still send its ready message, so it is ended before the reply queue is
    // deleted.
    endPlay(ctx);
    if (startReply != 0) msgQDelete(startReply);
    return fail(static_cast<uint32_t>(errno), __LINE__);
  }
  if (!(flags & PLAY_NO_AUDIO)) audioOutputGo(ctx);
  // The presenter waits for its go on the control queue it makes at its
  // start, which a loaded machine may not yet have come to: the go waits for
  // it while the feeder that starts the presenter runs.
  awaitSpawnedTask(feeder, [ctx] { return std::atomic_ref<MSG_Q_ID>(ctx->presenterControlQueue).load() != 0; });
  const MSG_Q_ID control = std::atomic_ref<MSG_Q_ID>(ctx->presenterControlQueue).load();
  if (control == 0 || sendPlay(control, PLAY_READY, SEND_TICKS, QN_MSG_PRI_NORMAL) != 0) warn(__LINE__);
  if (startReply != 0) msgQDelete(startReply);
  // Set once the start is complete; until then stopFramePlayer answers -1 and leaves the tasks
  // alone.
  ctx->framePlayerActive = 1;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

}  // namespace

// With the audio on a device of its own, the audio is all there is to stop. Otherwise it ends the
// active play, or returns -1 when there is none.
int stopFramePlayer(EngineContext* ctx) {
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  if (ctx->audioOwnDevice) return stopAudioPlayback(ctx);
  if (!ctx->framePlayerActive) return -1;
  endPlay(ctx);
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

extern "C" {

// Sends the play to multicam, to audio alone or to the frame player, by the flags. In the first
// two a null audio source means no sound and is no error.
int32_t vmPlayAV(EngineHandle engine, PlayRangeSource video, PlayMarkSource marks, AudioSegmentSource audio,
                 uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  // The temporary flags count for one play: they are added here and cleared at once, even if the
  // start fails later.
  flags |= ctx->tempPlayFlags;
  ctx->tempPlayFlags = 0;
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  if (flags & PLAY_MULTICAM) {
    if (audio != nullptr && vmPlayAudio(ctx, audio, flags) == -1) return fail(static_cast<uint32_t>(errno), __LINE__);
    return startMulticam(ctx, video) == 0 ? 0 : fail(VM_ERR_SELECTOR, __LINE__);
  }
  if (flags & PLAY_AUDIO_ONLY) {
    warn(__LINE__);
    // No video is played on this path; the range source is handed to the preview part.
    keepPreviewRangeSource(ctx, video);
    if (audio != nullptr && vmPlayAudio(ctx, audio, flags) == -1) return fail(static_cast<uint32_t>(errno), __LINE__);
    return 0;
  }
  if (!(flags & PLAY_COUNTER)) {
    warn(__LINE__);
    // The frame player runs with the counter flag even when the host left it out; that costs a
    // warning.
    flags |= PLAY_COUNTER;
  }
  return startFramePlayer(ctx, video, marks, audio, flags);
}

// The request is read when the next play window opens. Clearing the detected type makes a running
// play ask the device again and report the answer.
int32_t vmSetPlayType(EngineHandle engine, uint32_t type) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  ctx->requestedPlayType = type;
  ctx->detectedPlayType = 0;
  return 0;
}

// Returns 0 both for an unknown engine and for a type not yet detected, so a caller cannot tell
// the two apart.
int32_t vmGetPlayType(EngineHandle engine) {
  EngineContext* ctx = engineFromHandle(engine, false);
  return ctx == nullptr ? 0 : static_cast<int32_t>(ctx->detectedPlayType);
}

}  // extern "C"
