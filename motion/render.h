// Render sessions: the hardware session over the render task, the software
// session (rendersoft.h), the raw render buffer and the DV frame read.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// The message of the command and reply queues, five words.
struct RenderMessage {
  uint32_t value;
  uint32_t command;
  uintptr_t image;  // the caller's OpImage
  uint32_t field;   // get: counted from the start of the store
  uint32_t buffer;  // get: the field buffer
};

// Commands and answers.
constexpr uint32_t RENDER_END = 1;        // pad the last GOP
constexpr uint32_t RENDER_PUT_FIELD = 2;
constexpr uint32_t RENDER_GET_FIELD = 4;
constexpr uint32_t RENDER_END_DROP = 5;   // without the partial GOP
constexpr uint32_t RENDER_DONE = 6;
constexpr uint32_t RENDER_FAILED = 7;
constexpr uint32_t RENDER_END_SHORT = 8;  // a short last GOP

// The DV frame that holds the field into a type-6 image; selector bit
// 0x20000 reads only the first 2,048 bytes. 0, or -1 with errno 0x14613NN.
int readDvFrameInto(EngineContext* ctx, OpImage* image, uint32_t field, uint32_t selector);

// A fresh "GV" header: 32 bytes, fields as GOP length, DV mode at quality 8,
// the data right behind it.
void freshVideoGopHeader(const EngineContext* ctx, uint8_t* gop, uint32_t fields);

// Events of the render sources: an error (level 3) and -1, the same with a
// plain errno, a warning (level 4).
struct RenderLog {
  const char* source;
  int fail(int line) const;
  int failErrno(int line, int value) const;
  void warn(int line) const;
};

// The reader of a DV frame's auxiliary data (the DV backup block); null
// puts back the FireWire library's.
using AuxiliaryReader = int32_t (*)(const uint8_t* frame, uint8_t* block, uint32_t flags);
void setAuxiliaryReader(AuxiliaryReader reader);
