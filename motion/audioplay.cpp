// The audio playback tasks: "vmPlayA" asks the caller's segment callback
// for stretches of the storyboard, reads their audio GOPs and cuts them to
// the stretch; "vmPlayAO" writes the blocks to the playback device, starts
// it once enough is queued and keeps the counter in step with the sound.
#include "audioplay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audiogop.h"
#include "audiomode.h"
#include "counter.h"
#include "directory.h"
#include "engineclock.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "frameplayer.h"
#include "logger.h"
#include "partition.h"
#include "playdevice.h"
#include "qncommon/bytes.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"

namespace {

// Sound moves between two tasks under a byte budget. The reader copies each stretch's part of a
// GOP into a malloc'ed block and posts it on the output data queue; the output task writes it to
// the device, frees it and answers with its byte count on the reader's command queue, which makes
// room for more. vmPlayAudio starts the reader, the reader starts the output task and fills a
// preroll, and the output task holds its first write until a go message comes or its wait runs
// out. The tasks find each other through queue handles in the engine context, stored and loaded
// atomically, where 0 means no such queue. A stop raises audioStopInProgress first, then sends its
// messages, waits for both tasks and closes the device last.
const char kSrc[] = "src\\aplay";

constexpr uint32_t READER_BIT = 0x40;
constexpr uint32_t OUTPUT_BIT = 0x40000;
constexpr uint32_t FLAG_BIG_RESERVE = 0x4;
// With this flag vmPlayAudio blocks until the preroll is queued, and the reader sends no go to the
// output task itself.
constexpr uint32_t FLAG_WAIT_PREROLL = 0x8;
constexpr uint32_t FLAG_AUDIO_ONLY = 0x10;
constexpr uint32_t FLAG_MULTICAM = 0x40;
constexpr uint32_t FLAG_COUNTER = 0x400;
// The delay's silence becomes a memory stretch without samples instead of a stretch of silent
// frames. On a single core the flag also lengthens the wait for the preroll.
constexpr uint32_t FLAG_SILENCE_SAMPLES = 0x2000;
// No device is opened for the audio: blocks go to the frame player's device, and the end of the
// sound is judged by the pictures presented.
constexpr uint32_t FLAG_PLAY_WINDOW = 0x10000;
constexpr uint32_t SEGMENT_MEMORY = 0x40;
constexpr uint32_t BUDGET_BYTES = 2097152;
// Half of the budget. At 48,000 sample pairs a second, four bytes each, this is about 5.5 seconds
// of sound.
constexpr uint32_t PREROLL_BYTES = 1048576;
// Reads are made in whole sectors, so the buffer has one sector of 512 bytes beyond the largest
// header and data.
constexpr uint32_t GOP_BUFFER_BYTES = AUDIO_MAX_DATA_LENGTH + AUDIO_HEADER_BYTES + 512;
constexpr int COMMAND_MESSAGES = 50;
constexpr unsigned COMMAND_BYTES = 32;
constexpr int SEND_TICKS = 50;
constexpr uint32_t FRAMES_PER_GOP = 6;

// One set of codes for two queues: the reader's command queue, and the output task's control
// queue, where CMD_START is the go and CMD_STOP ends the task before it plays. CMD_START is also
// the first word of the preroll reply to vmPlayAudio.
enum Command : uint32_t { CMD_STOP = 1, CMD_PLAYED = 4, CMD_START = 6, CMD_SILENT_FRAME = 8 };
enum BlockKind : uint32_t { BLOCK_END = 1, BLOCK_SAMPLES = 3 };

// Messages of the output data queue; native, the queue never leaves the process.
struct BlockMessage {
  uint32_t kind;
  uint32_t bytes;
  // Belongs to the reader until the send succeeds, then to the output task, which frees it.
  uint8_t* samples;
  uint32_t answerQueue;
};

// The error number is passed by value and put into errno after the log call, so a caller can hand
// in the current errno without the logger changing it.
int fail(uint32_t err, int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  errno = static_cast<int>(err);
  return -1;
}

void warn(int line) { loggerMessage(4, line, kSrc, VM_MODULE, " "); }

bool audioStopping(const EngineContext* ctx) {
  return std::atomic_ref<const uint32_t>(ctx->audioStopInProgress).load() != 0;
}

// This is wall-clock time, which can be set back while sound plays; advanceAudioClock allows for
// that.
uint64_t nowMicros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

void resetAudioClock(EngineContext* ctx) {
  semTake(ctx->mutexes[MUTEX_AUDIO_RENDER], -1);
  ctx->audioClockSamples = 0;
  const uint64_t now = nowMicros();
  // The three marks start equal, so the first advanceAudioClock measures its elapsed time from
  // this reset.
  ctx->audioClockLast = ctx->audioClockPrevious = ctx->audioClockStart = now;
  ctx->audioClockDrift = ctx->audioClockSecond = 0;
  ctx->audioClockWord = 0;
  semGive(ctx->mutexes[MUTEX_AUDIO_RENDER]);
}

namespace {

int sendCommand(MSG_Q_ID q, uint32_t type, uint32_t word3, int urgency = QN_MSG_PRI_NORMAL) {
  // The value travels in the fourth word, where handleCommand reads it as m[3].
  uint32_t m[COMMAND_BYTES / 4] = {type, 0, 0, word3};
  return msgQSend(q, m, COMMAND_BYTES, SEND_TICKS, urgency);
}

// Where the reader stands in the stretch it plays.
struct Stretch {
  bool active = false;
  bool memory = false;    // samples from the caller (null: silence)
  bool silence = false;   // frames of silence
  const int16_t* samples = nullptr;
  uint32_t first = 0, frames = 0;  // frames (a memory stretch: frames of its samples' pattern)
  uint32_t memorySamples = 0;      // the stretch's sample total (memory)
  uint32_t gop = 0, gops = 0;      // the next GOP part and the count
};

struct Reader {
  EngineContext* ctx;
  AudioSegmentSource callback;
  uint32_t flags;
  MSG_Q_ID commands;
  uint8_t* gopBuffer;
  uint8_t* silence;
  uint32_t budget;
  // Bytes posted and not yet answered by CMD_PLAYED, plus those added by CMD_SILENT_FRAME. Only
  // the reader task changes it, so it needs no lock.
  uint64_t inFlight = 0;
  uint32_t skip = 0;            // samples still to drop from the start
  uint32_t pendingSilence = 0;  // frames of the delay still to play
  uint32_t fieldCarry = 0;      // the cadence of the made GOPs
  uint32_t frameCarry = 0;      // the silent-frame count of command 8
  // Set once the callback has reported its end; fill does not ask it again.
  bool exhausted = false;
  bool started = false;
  bool announced = false;
  Stretch stretch;
};

// Field sample counts of a GOP made here, by the engine's cadence.
void cadenceHeader(Reader& r, uint8_t* gop, uint32_t totalCap) {
  std::memset(gop, 0, AUDIO_HEADER_BYTES);
  gop[0] = 'G';
  gop[1] = 'A';
  qn::putLe16(gop + AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
  uint32_t total = 0;
  for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) {
    // The carry lives in the reader, so the cadence runs on from one made GOP to the next. With
    // 800.8 samples to a field the counts go 800, 801, 801, 801, 801, which is 4,004 in five
    // fields.
    const uint32_t n = nextFieldSamples(r.ctx, &r.fieldCarry);
    qn::putLe16(gop + AUDIO_HEADER_FIELD_SAMPLES + 2 * f, n);
    total += n;
  }
  // The cap shortens the total but not the field counts written above, so these can claim more
  // than the data holds; postPart limits them again.
  total = std::min(total, totalCap);
  qn::putLe32(gop + AUDIO_HEADER_SAMPLES, total);
  qn::putLe32(gop + AUDIO_HEADER_DATA_LENGTH, total * 4);
}

// The k-th GOP of the current stretch into the reader's buffer; -1 with errno.
int loadGop(Reader& r, const GopPart& part, uint32_t k) {
  EngineContext* ctx = r.ctx;
  uint8_t* gop = r.gopBuffer;
  const Stretch& s = r.stretch;
  // A silent GOP is made whole, whatever the length of the stretch; postPart cuts it to the frames
  // wanted.
  if (s.silence || (s.memory && s.samples == nullptr)) {
    cadenceHeader(r, gop, AUDIO_MAX_DATA_LENGTH / 4);
    std::memset(gop + AUDIO_HEADER_BYTES, 0, qn::le32At(gop + AUDIO_HEADER_DATA_LENGTH));
    return 0;
  }
  if (s.memory) {
    // A memory stretch starts at frame 0, so its k-th GOP starts k whole GOPs into the samples.
    // With 11,520 pairs to a GOP, k = 2 gives pair 23,040, which is index 46,080 in the 16-bit
    // array. Of 25,000 pairs, 1,960 are then left, and the cap keeps the copy within the caller's
    // memory.
    const uint64_t from = static_cast<uint64_t>(k) * ctx->samplesPerAudioGop;
    const uint32_t left = from < s.memorySamples ? static_cast<uint32_t>(s.memorySamples - from) : 0;
    cadenceHeader(r, gop, std::min(left, AUDIO_MAX_DATA_LENGTH / 4));
    const uint32_t bytes = qn::le32At(gop + AUDIO_HEADER_DATA_LENGTH);
    std::memcpy(gop + AUDIO_HEADER_BYTES, s.samples + 2 * from, bytes);
    return 0;
  }
  if (part.gop >= directoryCapacity(ctx, DIR_AUDIO)) return fail(static_cast<uint32_t>(errno), __LINE__);
  const uint8_t* entry = directoryEntry(ctx, DIR_AUDIO, part.gop);
  if (entryCount(entry) == 0) return fail(0x1460D02, __LINE__);
  if ((entryFlags(entry) & KIND_AUDIO) == 0) return fail(0x1460D03, __LINE__);
  // One sample pair above the nominal GOP, since the cadence can add one; the sum with the header
  // is then rounded up to whole sectors and held to the buffer's size.
  const uint32_t claimed = (ctx->samplesPerAudioGop + 1) * 4;
  const uint32_t sectors = std::min((claimed + AUDIO_HEADER_BYTES + 511) / 512, GOP_BUFFER_BYTES / 512);
  if (readSectors(ctx->partition, gop, entryAddress(entry), sectors) != 0) return fail(static_cast<uint32_t>(errno), __LINE__);
  // The length, the two mark bytes and the data length are checked here because postPart takes its
  // sizes from this header.
  if (qn::le16At(gop + AUDIO_HEADER_LENGTH) != AUDIO_HEADER_BYTES) return fail(0x1460D04, __LINE__);
  if (gop[0] != 'G' || gop[1] != 'A') return fail(0x1460D07, __LINE__);
  if (qn::le32At(gop + AUDIO_HEADER_DATA_LENGTH) > AUDIO_MAX_DATA_LENGTH) return fail(0x1460D05, __LINE__);
  // Only what was read can be played: the data stays within the sectors.
  if (qn::le32At(gop + AUDIO_HEADER_DATA_LENGTH) > sectors * 512 - AUDIO_HEADER_BYTES) return fail(0x1460D05, __LINE__);
  return 0;
}

// Posts the part of the GOP in the buffer that belongs to the stretch.
void postPart(Reader& r, const GopPart& part) {
  uint8_t* gop = r.gopBuffer;
  const uint32_t dataBytes = qn::le32At(gop + AUDIO_HEADER_DATA_LENGTH);
  uint8_t* data = gop + AUDIO_HEADER_BYTES;
  // Exchanges the two 16-bit samples of each pair, keeping their byte order. It works in place on
  // the reader's own buffer, so a caller's memory samples stay as they were, and a second pass
  // over the same GOP would undo it.
  for (uint32_t i = 0; i + 4 <= dataBytes; i += 4) {
    std::swap(data[i], data[i + 2]);
    std::swap(data[i + 1], data[i + 3]);
  }
  uint32_t offset = 0, bytes = 0;
  // Each frame has two fields. For frames 2 to 4, fields 0 to 3 add to the offset and fields 4 to
  // 9 to the length; with 960 pairs to a field that is 15,360 bytes passed over and 23,040 bytes
  // to play.
  for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) {
    const uint32_t fieldBytes = 4u * qn::le16At(gop + AUDIO_HEADER_FIELD_SAMPLES + 2 * f);
    if (f < 2 * part.firstFrame) offset += fieldBytes;
    else if (f <= 2 * part.lastFrame + 1) bytes += fieldBytes;
  }
  // The header's field counts may claim more than the data holds.
  if (offset > dataBytes) offset = dataBytes;
  bytes = std::min(bytes, dataBytes - offset);
  // The skip can reach over several GOPs. With 20,000 pairs to drop and 11,520 in each GOP, the
  // first posts nothing and leaves 8,480; the second drops those and posts 3,040.
  const uint32_t skipBytes = std::min<uint64_t>(static_cast<uint64_t>(r.skip) * 4, bytes);
  offset += skipBytes;
  bytes -= skipBytes;
  r.skip -= skipBytes / 4;
  // Without a block there is no answer to wait for, so nothing may be added to inFlight.
  if (bytes == 0) return;
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
  // Lack of memory loses this part of the sound but does not end the reader.
  if (copy == nullptr) {
    warn(__LINE__);
    return;
  }
  std::memcpy(copy, data + offset, bytes);
  const MSG_Q_ID out = std::atomic_ref<MSG_Q_ID>(r.ctx->audioOutputDataQueue).load();
  const BlockMessage m{BLOCK_SAMPLES, bytes, copy, r.commands};
  if (out == 0 || msgQSend(out, &m, sizeof m, SEND_TICKS, QN_MSG_PRI_NORMAL) != 0) {
    warn(__LINE__);
    std::free(copy);
    return;
  }
  // Counted only once the block is queued, by the same number the output task will answer. The
  // answer may already be waiting, but this same task takes it later, so the count goes up before
  // it comes down.
  r.inFlight += bytes;
}

// The next stretch, from the delay's silence or the callback; false when
// the source has run out.
bool nextStretch(Reader& r) {
  Stretch& s = r.stretch;
  s = Stretch{};
  uint32_t frames = 0;
  // The silence of an audio delay comes before the first callback call, and clearing the count
  // makes it play once.
  if (r.pendingSilence != 0) {
    frames = r.pendingSilence;
    r.pendingSilence = 0;
    if (r.flags & FLAG_SILENCE_SAMPLES) {
      // The sample pointer stays null, which loadGop plays as silence.
      s.memory = true;
      s.memorySamples = frames * r.ctx->samplesPerFrame;
    } else {
      s.silence = true;
    }
    s.first = 0;
  } else {
    AudioSegment segment{};
    if (r.callback == nullptr || r.callback(&segment) != 0) return false;
    if (segment.flags & SEGMENT_MEMORY) {
      s.memory = true;
      // For a memory segment this field carries the address of the samples rather than a frame
      // number, and the count is in sample pairs.
      s.samples = reinterpret_cast<const int16_t*>(segment.first);
      s.memorySamples = segment.count;
      const uint32_t perFrame = std::max<uint32_t>(1, r.ctx->samplesPerFrame);
      // Rounded up so that a last, partly filled frame is played: 4,000 pairs at 1,920 to a frame
      // make 3 frames. The cap in loadGop ends the sound at the real sample count.
      frames = (segment.count + perFrame - 1) / perFrame;
      s.first = 0;
    } else {
      frames = segment.count;
      const uint32_t first = static_cast<uint32_t>(segment.first);
      // A first frame of 0xFFFFFFFF marks a stretch of silence, with count giving its frames.
      s.silence = first == 0xFFFFFFFF;
      s.first = s.silence ? 0 : first;
    }
  }
  s.frames = frames;
  // stretchGopCount needs at least one frame, as its a + n - 1 would wrap for an empty stretch at
  // 0. With no GOPs, fill moves on to the next stretch.
  s.gops = frames == 0 ? 0 : stretchGopCount(s.first, frames);
  s.active = true;
  return true;
}

// One fill pass; -1 on a reader error, 1 when the source ran out with
// nothing in flight (the reader ends), 0 otherwise.
int fill(Reader& r) {
  for (;;) {
    // Checked before each GOP, so a waiting command is served after at most one more read. The
    // budget is compared before loading, so the last GOP can carry inFlight past it.
    if (r.exhausted || r.inFlight >= r.budget || msgQNumMsgs(r.commands) > 0 || audioStopping(r.ctx)) return 0;
    Stretch& s = r.stretch;
    if (!s.active || s.gop >= s.gops) {
      if (!nextStretch(r)) {
        r.exhausted = true;
        // The reader otherwise ends when the last block is answered. With nothing in flight no
        // such answer will come, so the end has to be reported here.
        if (r.inFlight == 0) {
          warn(__LINE__);
          return 1;
        }
        return 0;
      }
      continue;
    }
    const uint32_t k = s.gop++;
    const GopPart part = stretchGopPart(s.first, s.frames, k);
    if (loadGop(r, part, k) != 0) return -1;
    postPart(r, part);
  }
}

// The wait for the sound to end gives way to a stop: the stop's own wait
// for the tasks is shorter than the device may need.
void waitForEndOfSound(Reader& r) {
  EngineContext* ctx = r.ctx;
  if (std::atomic_ref<uint32_t>(ctx->stopFlags).load() & 1) return;
  const PLAYBACK_HANDLE device = ctx->audioOutputDevice != 0 ? ctx->audioOutputDevice : ctx->framePlayerDevice;
  int drained;
  if (r.flags & FLAG_PLAY_WINDOW) {
    const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
    drained = pollDevice([&] {
      uint64_t position = 0;
      if (devicePosition(device, &position) != 0) return -1;
      // Device positions count 90,000 to the second. At 25 frames a second a frame is 3,600 units,
      // so position 90,000 stands for frame 25; the wait is over once that reaches the number of
      // presented frames.
      return position / (90000 / fps) >= std::atomic_ref<uint32_t>(ctx->presentedFrames).load() ? 1 : 0;
    }, &ctx->audioStopInProgress);
  } else {
    drained = pollDevice([&] {
      uint32_t queued = 0;
      if (deviceAudioQueued(device, &queued) != 0) return -1;
      return queued == 0 ? 1 : 0;
    }, &ctx->audioStopInProgress);
  }
  if (drained != 1) warn(__LINE__);
}

// Handles one command; false when the reader ends.
bool handleCommand(Reader& r, const uint32_t* m) {
  EngineContext* ctx = r.ctx;
  switch (m[0]) {
    case CMD_STOP: return false;
    case CMD_PLAYED:
      // Limited to what is in flight, because the unsigned count would otherwise wrap to a huge
      // value and block all further filling.
      r.inFlight -= std::min<uint64_t>(m[3], r.inFlight);
      // The source is over and its last block is answered, but the device may still hold sound, so
      // the reader waits for that before it ends.
      if (r.inFlight == 0 && r.exhausted) {
        warn(__LINE__);
        waitForEndOfSound(r);
        return false;
      }
      return true;
    case CMD_START:
      // Only the first start resets the clock; a repeated one leaves the running count alone.
      if (!r.started) {
        resetAudioClock(ctx);
        r.started = true;
      }
      return true;
    case CMD_SILENT_FRAME: {
      // Counts one silent frame as in flight, using the same 1/600 carry as the fields. With 1,601
      // samples and a remainder of 360, frames two, four and five of every five get an extra
      // sample: 8,008 in all, or 1,601.6 a frame.
      r.frameCarry += ctx->frameRemainder;
      uint32_t bytes = ctx->samplesPerFrame * 4;
      if (r.frameCarry >= AUDIO_REMAINDER_UNITS) {
        r.frameCarry -= AUDIO_REMAINDER_UNITS;
        bytes += 4;
      }
      r.inFlight += bytes;
      return true;
    }
    default: warn(__LINE__); return true;
  }
}

// The counter's second position: the frame number of the picture shown at
// the device's position, from the frame player's counter queue.
int32_t counterFrameAt(EngineContext* ctx, uint64_t position) {
  const MSG_Q_ID q = ctx->counterQueue;
  if (q == 0) return 0;
  struct {
    uint64_t presentationTime;
    uint32_t frame;
    uint32_t unused;
  } m{};
  bool any = false;
  // Entries are consumed up to the first one at or after the position, so the next call goes on
  // from there. With entries at 3,600, 7,200 and 10,800 and position 7,200, the second is returned
  // and the third stays queued. If all are earlier, the last one read is used.
  while (msgQReceive(q, &m, sizeof m, 0) >= 0) {
    any = true;
    if (m.presentationTime >= position) return static_cast<int32_t>(m.frame);
  }
  if (!any) warn(__LINE__);
  return any ? static_cast<int32_t>(m.frame) : 0;
}

int outputTask(uintptr_t engine, uintptr_t flagWord, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  const auto flags = static_cast<uint32_t>(flagWord);
  markTaskStarted(ctx, OUTPUT_BIT);
  const uint32_t perFrame = std::max<uint32_t>(1, ctx->samplesPerFrame);
  // Room for the preroll even if each block holds a single frame, and ten more. With 1,920 pairs
  // to a frame: 1,048,576 / 1,920 = 546, a quarter of that is 136, plus 10 makes 146 messages.
  const MSG_Q_ID data = msgQCreate(static_cast<int>((PREROLL_BYTES / perFrame) / 4 + 10), sizeof(BlockMessage), 0);
  const MSG_Q_ID control = data != 0 ? msgQCreate(COMMAND_MESSAGES, 16, 0) : 0;
  if (data == 0 || control == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    if (data != 0) msgQDelete(data);
    markTaskEnded(ctx, OUTPUT_BIT);
    return -1;
  }
  // The control queue is published first: the reader takes a data queue in the context as the sign
  // that this task is ready, and may send the go right after.
  std::atomic_ref<MSG_Q_ID>(ctx->audioOutputControlQueue).store(control);
  std::atomic_ref<MSG_Q_ID>(ctx->audioOutputDataQueue).store(data);
  uint32_t go[4] = {};
  bool end = false;
  // If no go arrives within 300 ticks the task warns and plays anyway; a stop as the first message
  // skips the playing loop.
  if (msgQReceive(control, go, sizeof go, 300) < 0) {
    warn(__LINE__);
  } else {
    end = go[0] == CMD_STOP;
  }
  const uint32_t fps = ctx->framesPerSecond != 0 ? ctx->framesPerSecond : 25;
  bool deviceStarted = false;
  while (!end) {
    BlockMessage m{};
    if (msgQReceive(data, &m, sizeof m, -1) < 0) {
      warn(__LINE__);
      if (errno == QN_ERRNO_DELETED || errno == QN_ERRNO_ID_ERROR) break;
      continue;
    }
    // The end is sent as urgent and overtakes queued samples, so blocks may be left behind; they
    // are freed after the loop.
    if (m.kind == BLOCK_END) break;
    if (m.kind != BLOCK_SAMPLES) continue;
    // During a stop a block is not written, but it is still freed and answered below, so the
    // reader's count keeps falling.
    if (!audioStopping(ctx)) {
      const bool own = ctx->audioOutputDevice != 0;
      const PLAYBACK_HANDLE device = own ? ctx->audioOutputDevice : ctx->framePlayerDevice;
      if (device != 0) writeDeviceData(device, PLAYBACK_STREAM_AUDIO, m.samples, m.bytes);
      if (!deviceStarted && own) {
        uint32_t size = 0, queued = 0;
        // A device of the audio's own is set running once its queue is at least half full, and the
        // counter is put to 0 at that moment. The frame player's device is not started here.
        if (deviceBufferSize(device, &size) == 0 && deviceAudioQueued(device, &queued) == 0 && queued >= size / 2) {
          runDevice(device);
          deviceStarted = true;
          if ((flags & FLAG_COUNTER) && ctx->audioCounterRecord != nullptr)
            setCounterPosition(ctx, ctx->audioCounterRecord, 0, 0);
        }
      }
      CounterRecord* record = ctx->audioCounterRecord;
      // A position of -1 keeps the counter from being moved.
      if (record != nullptr && std::atomic_ref<int32_t>(record->position).load() != -1 && device != 0) {
        uint64_t position = 0;
        if (devicePosition(device, &position) != 0) {
          warn(__LINE__);
        } else {
          const auto frame = static_cast<int32_t>(position / (90000 / fps));
          setCounterPosition(ctx, record, frame, counterFrameAt(ctx, position));
        }
      }
    }
    std::free(m.samples);
    if (m.answerQueue != 0 && sendCommand(m.answerQueue, CMD_PLAYED, m.bytes) != 0) warn(__LINE__);
  }
  BlockMessage left{};
  while (msgQReceive(data, &left, sizeof left, 0) >= 0)
    if (left.kind == BLOCK_SAMPLES) std::free(left.samples);
  // The handles leave the context before the queues are deleted, so a task that loads them from
  // now on finds 0.
  std::atomic_ref<MSG_Q_ID>(ctx->audioOutputDataQueue).store(0);
  std::atomic_ref<MSG_Q_ID>(ctx->audioOutputControlQueue).store(0);
  msgQDelete(data);
  msgQDelete(control);
  // Comes last, since a task waiting on this bit goes on to delete the answer queue or close the
  // device.
  markTaskEnded(ctx, OUTPUT_BIT);
  return 0;
}

void announce(Reader& r, MSG_Q_ID reply) {
  if (r.announced) return;
  r.announced = true;
  // With the flag set, the caller is told and the go is left to others. Otherwise the reader puts
  // a start into its own queue, which its next blocking receive takes, and sends the go only if
  // the audio has its own device.
  if (r.flags & FLAG_WAIT_PREROLL) {
    const uint32_t ready[2] = {CMD_START, 0};
    msgQSend(reply, ready, sizeof ready, 0, QN_MSG_PRI_NORMAL);
    return;
  }
  sendCommand(r.commands, CMD_START, 0);
  if (r.ctx->audioOutputDevice != 0) audioOutputGo(r.ctx);
}

int readerTask(uintptr_t engine, uintptr_t callback, uintptr_t flags, uintptr_t reply, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  Reader r{};
  r.ctx = ctx;
  r.callback = reinterpret_cast<AudioSegmentSource>(callback);
  r.flags = static_cast<uint32_t>(flags);
  r.commands = msgQCreate(COMMAND_MESSAGES, COMMAND_BYTES, 0);
  std::atomic_ref<MSG_Q_ID>(ctx->audioTaskQueue).store(r.commands);
  markTaskStarted(ctx, READER_BIT);
  resetAudioClock(ctx);
  bool failed = false;
  const TASK_ID output =
      r.commands == 0 ? QN_TASK_ERROR : spawnEngineTask(ctx, TASK_PLAY_AUDIO_OUT, outputTask, engine, flags);
  if (output == QN_TASK_ERROR) {
    failed = true;
  } else {
    // postPart drops blocks while there is no data queue, so filling must not begin before the
    // output task has published it.
    awaitSpawnedTask(output, [ctx] { return std::atomic_ref<MSG_Q_ID>(ctx->audioOutputDataQueue).load() != 0; });
  }
  const uint32_t reserve = (r.flags & FLAG_BIG_RESERVE) ? 16384 : 8192;
  // Since fill can pass the budget by one GOP, audioGopBytes and a reserve are taken off
  // beforehand.
  r.budget = BUDGET_BYTES - ctx->audioGopBytes - reserve;
  r.silence = static_cast<uint8_t*>(std::calloc(1, BUDGET_BYTES));
  void* gop = nullptr;
  if (!failed && (r.silence == nullptr || posix_memalign(&gop, 16, GOP_BUFFER_BYTES) != 0)) {
    errno = VM_ERR_NO_MEMORY;
    failed = true;
  }
  r.gopBuffer = static_cast<uint8_t*>(gop);
  audioDelayShift(static_cast<int32_t>(ctx->audioDelay), ctx->exactFramesPerSecond, ctx->samplesPerFrame,
                  &r.pendingSilence, &r.skip);
  bool running = !failed;
  while (running) {
    const int filled = fill(r);
    if (filled < 0) {
      failed = true;
      break;
    }
    if (filled > 0) break;
    // A command that waits (a stop before the start) is taken before any
    // further filling.
    if (!r.announced && msgQNumMsgs(r.commands) <= 0) {
      // Until the announcement the loop goes back to fill instead of blocking, up to the preroll
      // size, the end of the source or a stop. A source shorter than the preroll is therefore
      // announced too.
      if (r.inFlight < PREROLL_BYTES && !r.exhausted && !audioStopping(ctx)) continue;
      announce(r, static_cast<MSG_Q_ID>(reply));
    }
    uint32_t m[COMMAND_BYTES / 4] = {};
    // Nothing more can be filled now, so the reader sleeps until a command comes, normally the
    // answer to a played block. Further waiting commands are handled before the next fill.
    if (msgQReceive(r.commands, m, sizeof m, -1) < 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      continue;
    }
    running = handleCommand(r, m);
    while (running && msgQReceive(r.commands, m, sizeof m, 0) >= 0) running = handleCommand(r, m);
  }
  std::free(r.gopBuffer);
  std::free(r.silence);
  if (failed) {
    const int err = errno;
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    reportStatus(ctx, 2, err);
  }
  for (int i = 0; i < 4; ++i) loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  const MSG_Q_ID out = std::atomic_ref<MSG_Q_ID>(ctx->audioOutputDataQueue).load();
  if (out != 0) {
    const BlockMessage end{BLOCK_END, 0, nullptr, 0};
    // Urgent, so the output task ends without playing what is still queued. The wait that follows
    // must come before the command queue is deleted, because the output task sends its answers
    // there.
    msgQSend(out, &end, sizeof end, SEND_TICKS, QN_MSG_PRI_URGENT);
    waitTasksStopped(ctx, OUTPUT_BIT);
  } else {
    warn(__LINE__);
  }
  // The lock keeps other tasks from running between the deletion and the clearing of the handle,
  // when the context still names a deleted queue.
  taskLock();
  if (r.commands != 0) msgQDelete(r.commands);
  std::atomic_ref<MSG_Q_ID>(ctx->audioTaskQueue).store(0);
  taskUnlock();
  reportStatus(ctx, 1, 0);
  markTaskEnded(ctx, READER_BIT);
  return failed ? -1 : 0;
}

}  // namespace

GopPart stretchGopPart(uint32_t a, uint32_t n, uint32_t k) {
  // For a = 8 and n = 9 the stretch is frames 8 to 16, in GOPs 1 and 2: k = 0 gives frames 2 to 5
  // of GOP 1, k = 1 gives frames 0 to 4 of GOP 2. A stretch inside one GOP is cut at both ends.
  const uint32_t firstGop = a / FRAMES_PER_GOP, lastGop = (a + n - 1) / FRAMES_PER_GOP;
  GopPart part{firstGop + k, 0, FRAMES_PER_GOP - 1};
  if (part.gop == firstGop) part.firstFrame = a % FRAMES_PER_GOP;
  if (part.gop == lastGop) part.lastFrame = (a + n - 1) % FRAMES_PER_GOP;
  return part;
}

// Counts the GOPs touched, not the frames divided by six: frames 5 and 6 alone already need two.
uint32_t stretchGopCount(uint32_t a, uint32_t n) { return (a + n - 1) / FRAMES_PER_GOP - a / FRAMES_PER_GOP + 1; }

void audioDelayShift(int32_t delayMs, double framesPerSecond, uint32_t samplesPerFrame, uint32_t* silenceFrames,
                     uint32_t* skipSamples) {
  *silenceFrames = 0;
  *skipSamples = 0;
  if (framesPerSecond <= 0 || delayMs == 0) return;
  const double frameMs = 1000.0 / framesPerSecond;
  const double frames = delayMs / frameMs;
  if (delayMs > 0) {
    // Silence comes in whole frames, so it is rounded up and the excess skipped from its start. At
    // 25 frames a second and 1,920 samples a frame, 100 ms is 2.5 frames: 3 silent frames less 960
    // samples. A delay of -100 ms gives no silence and skips 4,800 samples of the sound itself.
    const double whole = std::ceil(frames);
    *silenceFrames = static_cast<uint32_t>(whole);
    *skipSamples = static_cast<uint32_t>((whole - frames) * samplesPerFrame);
  } else {
    *skipSamples = static_cast<uint32_t>(-frames * samplesPerFrame);
  }
}

void audioOutputGo(EngineContext* ctx) {
  const MSG_Q_ID control = std::atomic_ref<MSG_Q_ID>(ctx->audioOutputControlQueue).load();
  const uint32_t go[4] = {CMD_START, 0, 0, 0};
  if (control == 0 || msgQSend(control, go, sizeof go, SEND_TICKS, QN_MSG_PRI_NORMAL) != 0) warn(__LINE__);
}

int stopAudioPlayback(EngineContext* ctx) {
  // Raised before any message is sent: fill stops loading, the output task stops writing, and the
  // polls for the end of the sound are given this flag to watch.
  std::atomic_ref<uint32_t>(ctx->audioStopInProgress).store(1);
  if (ctx->audioCounterRecord != nullptr) {
    endCounter(ctx, ctx->audioCounterRecord);
    ctx->audioCounterRecord = nullptr;
  }
  int result = -1;
  const MSG_Q_ID commands = std::atomic_ref<MSG_Q_ID>(ctx->audioTaskQueue).load();
  if (commands != 0) {
    // The output task may still wait for its go: the end reaches it there too.
    const MSG_Q_ID control = std::atomic_ref<MSG_Q_ID>(ctx->audioOutputControlQueue).load();
    if (control != 0) {
      const uint32_t end[4] = {CMD_STOP, 0, 0, 0};
      msgQSend(control, end, sizeof end, 0, QN_MSG_PRI_NORMAL);
    }
    if (sendCommand(commands, CMD_STOP, 0) != 0) warn(__LINE__);
    // The wait precedes closing the device because the output task writes to it and the reader
    // polls it.
    result = waitTasksStopped(ctx, READER_BIT | OUTPUT_BIT);
  } else {
    warn(__LINE__);
  }
  closeDevice(&ctx->audioOutputDevice);
  ctx->audioOwnDevice = 0;
  std::atomic_ref<uint32_t>(ctx->audioStopInProgress).store(0);
  return result;
}

void advanceAudioClock(EngineContext* ctx, uint32_t samples) {
  semTake(ctx->mutexes[MUTEX_AUDIO_RENDER], -1);
  ctx->audioClockSamples += samples;
  const uint64_t now = nowMicros();
  ctx->audioClockLast = now;
  semGive(ctx->mutexes[MUTEX_AUDIO_RENDER]);
  // If the wall clock was set back, the unsigned difference would be enormous; one microsecond is
  // used instead.
  uint64_t elapsed = 1;
  if (now < ctx->audioClockPrevious) {
    loggerMessage(4, __LINE__, "src\\vmotion", VM_MODULE, " ");
  } else {
    elapsed = now - ctx->audioClockPrevious;
  }
  ctx->audioClockPrevious = now;
  const double rate = ctx->hardwareAudioRate != 0 ? ctx->hardwareAudioRate : 48000.0;
  // Wall time less the playing time of the samples, in seconds, summed over the calls. At 48,000,
  // 1,920 samples last 0.040 s; if 0.041 s went by, the drift grows by 0.001.
  ctx->audioClockDrift += elapsed / 1e6 - samples / rate;
}

extern "C" int32_t vmPlayAudio(EngineHandle engine, AudioSegmentSource audio, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return fail(VM_ERR_NO_ENGINE, __LINE__);
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  // The audio command queue has one slot: a second reader (or the recorder)
  // would take it from the one that runs.
  if (runningTaskBits(ctx) & AUDIO_TASK_BITS) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->stopAudioPlayback = stopAudioPlayback;
  ctx->stopFramePlayer = stopFramePlayer;
  // A caller that names none of these three ways of playing gets the counter.
  if ((flags & (FLAG_AUDIO_ONLY | FLAG_MULTICAM | FLAG_COUNTER)) == 0) {
    warn(__LINE__);
    flags |= FLAG_COUNTER;
  }
  if (!(flags & FLAG_PLAY_WINDOW)) {
    if (ctx->audioOutputDevice != 0) {
      warn(__LINE__);
    } else {
      ctx->audioOutputDevice = openAudioDevice();
      if (ctx->audioOutputDevice == 0) {
        warn(__LINE__);
        return -1;
      }
    }
    ctx->audioOwnDevice = 1;
  }
  if (flags & FLAG_COUNTER) {
    ctx->audioCounterRecord = startCounter(ctx, COUNTER_FORWARD_LEVELS);
    // Playback goes on without a counter; the output task leaves it out when the record is null.
    if (ctx->audioCounterRecord == nullptr) warn(__LINE__);
  }
  const MSG_Q_ID reply = msgQCreate(10, 8, 0);
  if (reply == 0) return fail(static_cast<uint32_t>(errno), __LINE__);
  if (spawnEngineTask(ctx, TASK_PLAY_AUDIO, readerTask, reinterpret_cast<uintptr_t>(ctx),
                      reinterpret_cast<uintptr_t>(audio), flags, reply) == QN_TASK_ERROR) {
    msgQDelete(reply);
    return fail(static_cast<uint32_t>(errno), __LINE__);
  }
  int result = 0;
  if (flags & FLAG_WAIT_PREROLL) {
    const int ticks = (flags & FLAG_SILENCE_SAMPLES) && ctx->physicalCores == 1 ? 600 : 180;
    uint32_t ready[2];
    // On a timeout the reader is told to stop and waited for before the reply queue is deleted, as
    // it may still send its announcement there. Without FLAG_WAIT_PREROLL the reader does not use
    // that queue, so deleting it at once does no harm.
    if (msgQReceive(reply, ready, sizeof ready, ticks) < 0) {
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      const MSG_Q_ID commands = std::atomic_ref<MSG_Q_ID>(ctx->audioTaskQueue).load();
      if (commands != 0) sendCommand(commands, CMD_STOP, 0);
      waitTasksStopped(ctx, READER_BIT);
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      result = -1;
    }
  }
  msgQDelete(reply);
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return result;
}
