// The audio encoder class: captures the computer's audio input and hands the
// encoded blocks to a callback object. Only format 2 (16-bit little-endian
// stereo at the capture rate, unchanged) is known here.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "qnapi.h"

enum AUDIO_FORMAT : int32_t { AUDIO_FORMAT_PCM16_STEREO = 2 };

namespace audio_encoder {
// Slot 0 the destructor, slot 1 the data callback: a block of bytes and its
// length; the block stays unchanged until the encoder is destructed.
class QN_EXPORT callback {
 public:
  virtual ~callback();
  virtual int data(void* samples, uint32_t bytes) = 0;
};
}  // namespace audio_encoder

class QN_EXPORT encaudio {
 public:
  // Throws std::runtime_error for a format it does not know or without a
  // callback; the other values are the encoder's own and kept as given.
  encaudio(AUDIO_FORMAT format, audio_encoder::callback* sink, uint32_t rate, uint32_t bytesPerSecond, bool mono,
           float gain, uint32_t bufferBytes);
  ~encaudio();
  encaudio(const encaudio&) = delete;
  encaudio& operator=(const encaudio&) = delete;
  // Opens the input; throws std::runtime_error when it cannot be read.
  void start();
  void start_record();
  void stop_record();
  void wait_for_encode_finish();
  // Releases the input and the blocks handed out.
  void destruct();

 private:
  void run();
  audio_encoder::callback* sink_;
  std::vector<uint8_t> input_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> stopping_{false};
};
