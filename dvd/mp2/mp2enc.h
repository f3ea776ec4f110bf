// The DVD library's MPEG-1 Layer II audio encoder: 48 kHz, 192 kbit/s,
// stereo, CRC on. The multiplexers put PCM one frame at a time and take the
// encoded bytes as their audio packs need them.
#pragma once
#include <cstdint>

constexpr uint32_t kMp2FrameSamples = 1152;   // sample pairs per put
constexpr uint32_t kMp2FrameBytes = 576;
constexpr uint32_t kMp2OutputBytes = 23040;   // 40 frames

struct Mp2EncoderCore;

struct Mp2Encoder {
  Mp2EncoderCore* core;
  uint32_t frameBytes;
  uint8_t* output;
  uint32_t waiting;
};

// A new encoder, or null when memory runs out.
Mp2Encoder* mp2EncoderOpen();
// Encodes one frame from 1,152 interleaved sample pairs (channel 0 first) and
// appends its bytes. 0, or -1 for a null encoder or when fewer than a frame's
// bytes of the output buffer are free (nothing is encoded then).
int mp2EncoderPutSamples(Mp2Encoder* encoder, const int16_t* samples);
uint32_t mp2EncoderPending(const Mp2Encoder* encoder);
// Moves up to max waiting bytes to destination; returns how many.
uint32_t mp2EncoderTakeBytes(Mp2Encoder* encoder, uint8_t* destination, uint32_t max);
void mp2EncoderClose(Mp2Encoder* encoder);
