// The audio recorder "vmRecordA": samples from the computer's audio input
// (the encoder) or from the audio of a FireWire DV device wait in a ring
// until six frames' worth is there, then become one stored audio GOP.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "audiogop.h"
#include "audiomode.h"
#include "audioplay.h"
#include "enginecontext.h"
#include "enginesettings.h"
#include "enginetasks.h"
#include "encaudio.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"
#include "zxstublib.h"

namespace {

const char kSrc[] = "src\\arecord";
const char kSrcStart[] = "src\\arecord1";

constexpr uint32_t FLAG_PROGRESS = 0x1;
constexpr uint32_t FLAG_MONITOR = 0x2;
constexpr uint32_t FLAG_WAIT_FOR_PICTURE = 0x8;

// At four bytes per stereo sample the ring holds 131072 samples, about 2.7 seconds at 48000 a
// second. Once more than this waits unstored, handleSamples ends the recorder.
constexpr uint32_t RING_BYTES = 524288;
constexpr uint32_t GOP_BUFFER_BYTES = 48564;
// Room for 1944 stereo samples. rawFrame and convertedFrame both have this size, so the sample
// counts in handleFireWireFrame are held to a quarter of it.
constexpr uint32_t FIREWIRE_FRAME_BYTES = 7776;
constexpr int COMMAND_MESSAGES = 10;
constexpr unsigned COMMAND_BYTES = 32;
constexpr int READY_TICKS = 150;

enum Message : uint32_t { MSG_STOP = 1, MSG_SAMPLES = 5, MSG_START = 6, MSG_FIREWIRE_FRAME = 7 };

// The recorder's messages; native, they never leave the process.
struct RecordMessage {
  uint32_t type;
  uint32_t zero;
  const uint8_t* data;
  uint32_t bytes;
  uint32_t more;  // 0 ends the recorder
  uint32_t lost;  // FireWire frames: it never arrived
};
// Messages travel in fixed slots of COMMAND_BYTES. With 8-byte pointers the fields take 28 bytes,
// padded to 32, so a further field needs larger slots.
static_assert(sizeof(RecordMessage) <= COMMAND_BYTES);

void error(int line) { loggerMessage(3, line, kSrc, VM_MODULE, " "); }
void warn(int line) { loggerMessage(4, line, kSrc, VM_MODULE, " "); }

// The message is copied into a zeroed slot of full size because the queue is read in units of
// COMMAND_BYTES. Sample data is not copied: the message carries the pointer, and the memory behind
// it has to stay valid until the recorder has handled it.
int post(MSG_Q_ID queue, const RecordMessage& m, int ticks) {
  uint8_t bytes[COMMAND_BYTES] = {};
  std::memcpy(bytes, &m, sizeof m);
  return msgQSend(queue, bytes, COMMAND_BYTES, ticks, QN_MSG_PRI_NORMAL);
}

// The queue of the recorder that runs, for the callbacks that carry no
// context of their own. One recorder runs at a time (bit 0x20).
std::atomic<MSG_Q_ID> recorderQueue{0};

class EncoderSink : public audio_encoder::callback {
 public:
  // Runs on the encoder's side, so it touches no recorder state and does not wait: with 0 ticks a
  // full queue makes the post fail, and that result goes back to the encoder.
  int data(void* samples, uint32_t bytes) override {
    return post(recorderQueue.load(), {MSG_SAMPLES, 0, static_cast<const uint8_t*>(samples), bytes, 1, 0}, 0);
  }
};

using FireWireFrameCallback = int (*)(uint8_t* first, uint8_t* last, uint32_t lost);
int fireWireFrame(uint8_t* first, uint8_t* last, uint32_t lost) {
  // The last pointer is inclusive, hence the + 1: a frame from offset 0 to 143 has 144 bytes. A
  // null or reversed range gives length 0.
  const uint32_t bytes = first != nullptr && last >= first ? static_cast<uint32_t>(last - first + 1) : 0;
  return post(recorderQueue.load(), {MSG_FIREWIRE_FRAME, 0, first, bytes, 1, lost}, 0);
}

struct FireWireAudioParameters {
  uint32_t mode;    // 1 one channel, 3 both
  uint32_t option;  // the engine's input option
};

// Owned by recorderTask and changed on that task alone. The source callbacks reach it through
// messages, which is why the ring positions need no lock.
struct Recorder {
  EngineContext* ctx;
  uint32_t flags;
  bool monitor;
  bool fireWire;
  MSG_Q_ID queue = 0;
  uint8_t* ring = nullptr;
  // Byte offsets into the ring, each kept below RING_BYTES. writeAt moves when a samples message
  // is handled, readAt when a GOP is built.
  uint32_t writeAt = 0, readAt = 0, fillAt = 0;  // fillAt: where FireWire frames go next
  // Bytes accepted by handleSamples and not yet taken by storeGop, counted at the arrival rate
  // rather than the engine rate.
  uint64_t pending = 0;
  uint8_t* gop = nullptr;
  // Holds source samples ahead of resampling; stays null when the arrival rate equals the engine
  // rate.
  uint8_t* conversion = nullptr;
  uint8_t* rawFrame = nullptr;
  uint8_t* convertedFrame = nullptr;
  uint8_t* receiveBuffer = nullptr;
  uint8_t* isocBuffer = nullptr;
  bool isocActive = false;
  bool started = false;
  EncoderSink* sink = nullptr;
  encaudio* encoder = nullptr;
  // Fractions of a sample left over from earlier frames and fields. They persist between calls so
  // that rounding does not build up into drift.
  uint32_t frameCarry = 0, fieldCarry = 0;
  uint64_t samplesRecorded = 0;
  uint32_t silence[1921] = {};  // one frame at any engine rate
};

// Returns zeroed memory aligned to 16 bytes, to be released with free. A request for 0 bytes still
// gets 16, so a null result means failure and nothing else.
uint8_t* allocate(uint32_t bytes) {
  void* p = nullptr;
  if (posix_memalign(&p, 16, bytes == 0 ? 16 : bytes) != 0) return nullptr;
  std::memset(p, 0, bytes == 0 ? 16 : bytes);
  return static_cast<uint8_t*>(p);
}

// The rate at which samples reach the ring: FireWire frames are converted
// to the engine rate on arrival, the encoder delivers the hardware rate.
uint32_t arrivalRate(const Recorder& r) {
  return r.fireWire ? r.ctx->engineAudioRate : r.ctx->hardwareAudioRate;
}

bool startSource(Recorder& r) {
  if (r.fireWire) {
    const uint32_t thirtyFps = r.ctx->framesPerSecond == 30 ? 1 : 0;
    // The 4 matches allocateBuffers, which makes the receive buffer four times the size that
    // fwGetRxBufferMultSize reports.
    if (fwStartReceive(r.receiveBuffer, 4, thirtyFps, fireWireFrame) != 0) {
      error(__LINE__);
      return false;
    }
    return true;
  }
  try {
    r.sink = new EncoderSink;
    r.encoder = new encaudio(AUDIO_FORMAT_PCM16_STEREO, r.sink, 48000, 192000, false, 0.0f, 1048576);
    r.encoder->start();
    r.encoder->start_record();
  } catch (const std::exception&) {
    error(__LINE__);
    error(__LINE__);
    // If the encaudio constructor threw, encoder is still null and the delete does nothing. Since
    // started stays false after a failure, stopSource will not touch these objects again.
    delete r.encoder;
    r.encoder = nullptr;
    delete r.sink;
    r.sink = nullptr;
    return false;
  }
  return true;
}

// false when the stop itself failed: the recorder ends either way.
bool stopSource(Recorder& r) {
  if (!r.started) return true;
  // Cleared first, so the second call at the end of recorderTask returns at once after a stop
  // message has already shut the source down.
  r.started = false;
  if (r.fireWire) {
    fwStopReceive();
    return true;
  }
  bool clean = true;
  try {
    // An exception in one of these steps skips the remaining ones, but the objects are still
    // deleted below.
    r.encoder->stop_record();
    r.encoder->wait_for_encode_finish();
    r.encoder->destruct();
  } catch (const std::exception&) {
    error(__LINE__);
    error(__LINE__);
    clean = false;
  }
  // The encoder goes before the sink because it was constructed with a pointer to it.
  delete r.encoder;
  r.encoder = nullptr;
  delete r.sink;
  r.sink = nullptr;
  return clean;
}

// Copies in up to two pieces. Writing 20 bytes at offset 524280 puts 8 at the end of the ring and
// 12 at its start. The offset must be below RING_BYTES and the length no larger than the ring.
void ringWrite(Recorder& r, uint32_t at, const uint8_t* from, uint32_t bytes) {
  const uint32_t first = std::min(bytes, RING_BYTES - at);
  std::memcpy(r.ring + at, from, first);
  std::memcpy(r.ring, from + first, bytes - first);
}

void ringRead(const Recorder& r, uint32_t at, uint8_t* to, uint32_t bytes) {
  const uint32_t first = std::min(bytes, RING_BYTES - at);
  std::memcpy(to, r.ring + at, first);
  std::memcpy(to + first, r.ring, bytes - first);
}

// One FireWire frame: its audio (or a frame of silence for a lost one) goes
// to the ring at once, and a samples message per contiguous piece follows
// it through the queue. The fill position runs ahead of the write position
// so that frames handled before those messages do not overwrite each other.
void placeFrame(Recorder& r, const uint8_t* samples, uint32_t frames) {
  uint32_t bytes = frames * 4;
  while (bytes > 0) {
    // Pieces end at the ring's edge, so each message describes contiguous memory. handleSamples
    // wraps writeAt at the same place and finds the piece already where it belongs.
    const uint32_t piece = std::min(bytes, RING_BYTES - r.fillAt);
    std::memcpy(r.ring + r.fillAt, samples, piece);
    if (post(r.queue, {MSG_SAMPLES, 0, r.ring + r.fillAt, piece, 1, 0}, 0) != 0) warn(__LINE__);
    r.fillAt = (r.fillAt + piece) % RING_BYTES;
    samples += piece;
    bytes -= piece;
  }
}

void handleFireWireFrame(Recorder& r, const RecordMessage& m) {
  EngineContext* ctx = r.ctx;
  const uint32_t perFrame = std::min<uint32_t>(ctx->samplesPerFrame, 1921);
  if (m.lost != 0) {
    if (!r.fireWire) {
      // The encoder path has no ring place for the frame: the silence is
      // handed over like any delivered block.
      if (post(r.queue, {MSG_SAMPLES, 0, reinterpret_cast<const uint8_t*>(r.silence), perFrame * 4, 1, 0}, 0) != 0)
        warn(__LINE__);
    } else {
      placeFrame(r, reinterpret_cast<const uint8_t*>(r.silence), perFrame);
    }
    if (!r.monitor) reportStatus(ctx, 6, 0);
    return;
  }
  // A frame that arrived without data is dropped; silence is inserted for frames marked lost.
  if (m.data == nullptr || !r.fireWire) return;
  const FireWireAudioParameters parameters{(ctx->singleChannelInput & 1) ? 1u : 3u, ctx->audioInputOption};
  uint32_t count = 0, rate = 0;
  if (fwGetAudioData(m.data, r.rawFrame, &parameters, &count, &rate) != 0) return;
  // The count bound keeps the volume change and the resampler within rawFrame, and the rate bound
  // keeps a nonsensical rate out of the resampler.
  if (rate < 100 || rate > 100000 || count > FIREWIRE_FRAME_BYTES / 4) {
    warn(__LINE__);
    return;
  }
  uint32_t n = ctx->samplesPerFrame;
  // samplesPerFrame is a whole number, so the fraction is collected here. If frameRemainder were
  // half of AUDIO_REMAINDER_UNITS, every second frame would get one extra sample.
  r.frameCarry += ctx->frameRemainder;
  if (r.frameCarry >= AUDIO_REMAINDER_UNITS) {
    r.frameCarry -= AUDIO_REMAINDER_UNITS;
    ++n;
  }
  n = std::min(n, FIREWIRE_FRAME_BYTES / 4);
  auto* raw = reinterpret_cast<int16_t*>(r.rawFrame);
  vmChangeVolume(raw, count, static_cast<int32_t>(ctx->dvVolume));
  // The resampler is given exactly n output samples, so each frame fills its share of the engine's
  // time even if the device delivered slightly more or fewer.
  vmaudioResample(raw, reinterpret_cast<int16_t*>(r.convertedFrame), rate, ctx->engineAudioRate, count, n, 1);
  placeFrame(r, r.convertedFrame, n);
}

// Builds and stores one audio GOP from the ring; false ends the recorder.
bool storeGop(Recorder& r) {
  EngineContext* ctx = r.ctx;
  uint8_t* gop = r.gop;
  std::memset(gop, 0, AUDIO_HEADER_BYTES);
  gop[0] = 'G';
  gop[1] = 'A';
  qn::putLe16(gop + AUDIO_HEADER_LENGTH, AUDIO_HEADER_BYTES);
  uint32_t count = 0;
  for (uint32_t f = 0; f < AUDIO_GOP_FIELDS; ++f) {
    // The per-field counts go into the header and their sum decides how much audio this GOP takes.
    // vmGetFieldAudio later adds up the same counts to find a field's offset.
    const uint32_t n = nextFieldSamples(ctx, &r.fieldCarry);
    qn::putLe16(gop + AUDIO_HEADER_FIELD_SAMPLES + 2 * f, n);
    count += n;
  }
  const uint32_t capacity = GOP_BUFFER_BYTES - AUDIO_HEADER_BYTES - 511;
  count = std::min(count, capacity / 4);
  qn::putLe32(gop + AUDIO_HEADER_SAMPLES, count);
  qn::putLe32(gop + AUDIO_HEADER_DATA_LENGTH, count * 4);
  qn::putLe32(gop + AUDIO_HEADER_CAPACITY, capacity);
  uint8_t* data = gop + AUDIO_HEADER_BYTES;

  const uint32_t from = arrivalRate(r), to = ctx->engineAudioRate;
  uint32_t taken;
  if (from == to) {
    taken = count * 4;
    ringRead(r, r.readAt, data, taken);
  } else {
    // The product is formed in 64 bits before dividing. For 6400 samples at an engine rate of
    // 32000 and an arrival rate of 48000, 9600 source samples are taken, which is 38400 bytes of
    // the ring.
    const uint32_t sourceFrames =
        std::min<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(from) * count / to), GOP_BUFFER_BYTES / 4);
    taken = sourceFrames * 4;
    ringRead(r, r.readAt, r.conversion, taken);
    vmaudioResample(reinterpret_cast<int16_t*>(r.conversion), reinterpret_cast<int16_t*>(data), from, to,
                    sourceFrames, count, 1);
  }
  r.readAt = (r.readAt + taken) % RING_BYTES;
  // Limited to what is pending, since the unsigned counter would otherwise wrap to a huge value
  // and the loop in handleSamples would keep storing.
  r.pending -= std::min<uint64_t>(taken, r.pending);

  // Encoder samples have their two 16-bit channels exchanged; FireWire samples keep their order.
  // For one-channel input the second half is then copied over the first, so the exchange has to
  // come first: with the encoder, both channels end up with the half it delivered first.
  for (uint32_t i = 0; i < count * 4; i += 4) {
    if (!r.fireWire) {
      std::swap(data[i], data[i + 2]);
      std::swap(data[i + 1], data[i + 3]);
    }
    if (ctx->singleChannelInput & 1) {
      data[i] = data[i + 2];
      data[i + 1] = data[i + 3];
    }
  }
  if (vmWriteAudioGOP(ctx, gop, 0) != 0) {
    if (qn::le32At(gop + AUDIO_HEADER_FLAGS) & AUDIO_FLAG_STORE_FAILED) {
      loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
      reportStatus(ctx, 4, errno);
    }
    // Any failed write ends the recorder, but status 4 is reported just for those flagged as a
    // store failure.
    return false;
  }
  return true;
}

// A delivered block; false ends the recorder.
bool handleSamples(Recorder& r, const RecordMessage& m) {
  EngineContext* ctx = r.ctx;
  if (m.more == 0) return false;
  // Cuts the block to whole stereo samples: 4803 bytes count as 4800. A split sample would shift
  // the channels of everything behind it.
  const uint32_t bytes = m.bytes & ~3u;
  r.pending += bytes;
  // More than a full ring is waiting, so new samples would overwrite audio not yet stored.
  // Monitoring stores nothing and is exempt.
  if (!r.monitor && r.pending > RING_BYTES) {
    error(__LINE__);
    errno = 0x1461002;
    reportStatus(ctx, 5, 0x1461002);
    return false;
  }
  advanceAudioClock(ctx, bytes / 4);
  const uint8_t* samples = m.data;
  // FireWire pieces were put in place by placeFrame and are recognised by their address; encoder
  // blocks are copied here.
  if (!r.monitor && samples != r.ring + r.writeAt && samples != nullptr) ringWrite(r, r.writeAt, samples, bytes);
  r.writeAt = (r.writeAt + bytes) % RING_BYTES;
  reportAudioLevel(ctx, reinterpret_cast<const int16_t*>(samples), bytes / 4, r.fireWire ? 0 : 1);
  if (r.monitor) {
    // Nothing waits to be stored.
    r.pending = 0;
    r.readAt = r.writeAt;
    return true;
  }
  const uint32_t from = arrivalRate(r), to = ctx->engineAudioRate;
  if ((r.flags & FLAG_PROGRESS) && ctx->counterCallback != nullptr && to != 0) {
    // Samples per frame at the arrival rate: 800 at an engine rate of 24000 become 1600 at 48000.
    // The minimum of 1 prevents a division by zero. The callback gets the count before this block
    // is added, so the first block reports frame 0.
    const uint32_t perFrame =
        std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(ctx->samplesPerFrame) * from / to));
    reinterpret_cast<void (*)(int32_t, uint32_t, uint32_t)>(ctx->counterCallback)(
        static_cast<int32_t>(r.samplesRecorded / perFrame), 0, 0);
    r.samplesRecorded += bytes / 4;
  }
  const uint64_t threshold = static_cast<uint64_t>(ctx->samplesPerAudioGop) * 4 + 8;
  // One block can complete several GOPs. Pending bytes are scaled to the engine rate before the
  // comparison; the 8 extra bytes ask for two stereo samples beyond the nominal GOP, as its real
  // length varies with the field carry.
  while (from != 0 && r.pending * to / from >= threshold)
    if (!storeGop(r)) return false;
  return true;
}

void freeBuffers(Recorder& r) {
  for (uint8_t** p : {&r.ring, &r.gop, &r.conversion, &r.rawFrame, &r.convertedFrame, &r.receiveBuffer, &r.isocBuffer}) {
    std::free(*p);
    *p = nullptr;
  }
}

// A false result can leave some buffers allocated. The caller runs freeBuffers in either case, and
// the pointers not yet set are null.
bool allocateBuffers(Recorder& r) {
  EngineContext* ctx = r.ctx;
  r.ring = allocate(RING_BYTES);
  r.gop = allocate(GOP_BUFFER_BYTES);
  if (r.ring == nullptr || r.gop == nullptr) return false;
  if (arrivalRate(r) != ctx->engineAudioRate && (r.conversion = allocate(GOP_BUFFER_BYTES)) == nullptr) return false;
  if (!r.fireWire) return true;
  r.rawFrame = allocate(FIREWIRE_FRAME_BYTES);
  r.convertedFrame = allocate(FIREWIRE_FRAME_BYTES);
  const int32_t multiple = fwGetRxBufferMultSize();
  const int32_t isoc = fwGetActiveIsocBufferSize();
  // A negative size is treated as 0, which allocate turns into a small valid block.
  r.receiveBuffer = allocate(4 * static_cast<uint32_t>(std::max(multiple, 0)));
  r.isocBuffer = allocate(static_cast<uint32_t>(std::max(isoc, 0)));
  return r.rawFrame != nullptr && r.convertedFrame != nullptr && r.receiveBuffer != nullptr && r.isocBuffer != nullptr;
}

int recorderTask(uintptr_t engine, uintptr_t flagWord, uintptr_t replyWord, uintptr_t, uintptr_t, uintptr_t,
                 uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  auto* ctx = reinterpret_cast<EngineContext*>(engine);
  auto* r = new (std::nothrow) Recorder{ctx, static_cast<uint32_t>(flagWord), false, false};
  const auto reply = static_cast<MSG_Q_ID>(replyWord);
  if (r == nullptr) {
    error(__LINE__);
    return -1;
  }
  r->monitor = r->flags & FLAG_MONITOR;
  r->fireWire = ctx->audioInput == 1;
  r->queue = msgQCreate(COMMAND_MESSAGES, COMMAND_BYTES, 0);
  if (r->queue == 0) {
    error(__LINE__);
    delete r;
    return -1;
  }
  // Published before the message loop runs. The source is started from that loop, so its callbacks
  // find the queue in place.
  std::atomic_ref<MSG_Q_ID>(ctx->audioTaskQueue).store(r->queue);
  recorderQueue.store(r->queue);
  markTaskStarted(ctx, RECORD_AUDIO_BIT);
  resetAudioClock(ctx);

  bool running = allocateBuffers(*r);
  if (!running) error(__LINE__);
  if (running && r->fireWire) {
    if (fwActivateIsoc(r->isocBuffer) == -1) {
      error(__LINE__);
      running = false;
    } else {
      r->isocActive = true;
    }
  }
  if (running) {
    const RecordMessage start{MSG_START, 0, nullptr, 0, 0, 0};
    // In this mode the task does not start itself. It tells the caller that its buffers are ready,
    // then waits in the loop until a start message arrives on audioTaskQueue.
    if (r->flags & FLAG_WAIT_FOR_PICTURE) {
      const uint32_t ready[2] = {MSG_START, 0};
      if (msgQSend(reply, ready, sizeof ready, 0, QN_MSG_PRI_NORMAL) != 0) warn(__LINE__);
    } else if (post(r->queue, start, 0) != 0) {
      error(__LINE__);
      running = false;
    }
    ctx->allocationCursors[DIR_AUDIO] = nullptr;
  }

  while (running) {
    uint8_t bytes[COMMAND_BYTES];
    if (msgQReceive(r->queue, bytes, COMMAND_BYTES, -1) < 0) {
      error(__LINE__);
      break;
    }
    RecordMessage m;
    std::memcpy(&m, bytes, sizeof m);
    switch (m.type) {
      case MSG_START:
        if (!r->started) {
          r->started = startSource(*r);
          // A failed encoder start ends the recorder. After a failed FireWire start the loop goes
          // on, and a later start message tries again.
          if (!r->started && !r->fireWire) running = false;
          resetAudioClock(ctx);
        }
        break;
      case MSG_STOP:
        stopSource(*r);
        running = false;
        break;
      case MSG_FIREWIRE_FRAME:
        handleFireWireFrame(*r, m);
        break;
      case MSG_SAMPLES:
        running = handleSamples(*r, m);
        break;
      default:
        warn(__LINE__);
    }
  }

  // Reached from every exit of the loop and after a failed setup. The source is stopped and the
  // isochronous transfer deactivated before their buffers are freed.
  stopSource(*r);
  if (r->isocActive) fwDeactivateIsoc();
  freeBuffers(*r);
  // Deleting the queue and clearing both published handles belong together, so that other tasks
  // are not switched in while a handle still names the deleted queue.
  taskLock();
  msgQDelete(r->queue);
  std::atomic_ref<MSG_Q_ID>(ctx->audioTaskQueue).store(0);
  recorderQueue.store(0);
  taskUnlock();
  delete r;
  reportStatus(ctx, 3, 0);
  markTaskEnded(ctx, RECORD_AUDIO_BIT);
  return 0;
}

}  // namespace

// Returns 0 once the task has been spawned, which does not mean recording has begun: later
// failures show up in the log or through reportStatus.
int32_t vmRecordAudio(EngineHandle engine, uint32_t flags) {
  EngineContext* ctx = engineFromHandle(engine, false);
  if (ctx == nullptr) return -1;
  loggerMessage(6, __LINE__, kSrcStart, VM_MODULE, " ");
  if (flags & FLAG_MONITOR) loggerMessage(6, __LINE__, kSrcStart, VM_MODULE, " ");
  // The command slot is shared with the playback reader: a second owner
  // would take the queue from under the first.
  if (runningTaskBits(ctx) & AUDIO_TASK_BITS) {
    loggerMessage(3, __LINE__, kSrcStart, VM_MODULE, " ");
    return -1;
  }
  // Slots of 8 bytes fit the two-word ready message that recorderTask sends.
  const MSG_Q_ID reply = msgQCreate(10, 8, 0);
  if (reply == 0) return -1;
  if (spawnEngineTask(ctx, TASK_RECORD_AUDIO, recorderTask, reinterpret_cast<uintptr_t>(ctx), flags, reply) ==
      QN_TASK_ERROR) {
    msgQDelete(reply);
    return -1;
  }
  if (flags & FLAG_WAIT_FOR_PICTURE) {
    uint32_t ready[2];
    // Waits at most READY_TICKS. A timeout is logged and the call still returns 0.
    if (msgQReceive(reply, ready, sizeof ready, READY_TICKS) < 0) loggerMessage(3, __LINE__, kSrcStart, VM_MODULE, " ");
  }
  msgQDelete(reply);
  return 0;
}
