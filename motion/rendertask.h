// The render task "vmRender" of a hardware render session: fields into the
// encode buffer, whole GOPs through the codec hardware into the store, and
// stored GOPs decoded back for field gets.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// The codec hardware as the task drives it. The answers of the hardware
// (one 32-bit number each) arrive on the queue given to the two opens.
struct RenderCodec {
  int32_t (*encodeInit)(MSG_Q_ID answers);
  int32_t (*encodeExit)();
  int32_t (*encode)(uint32_t frames, uint8_t* gopData, uint32_t capacity, uint8_t* fields, uint32_t fieldBytes);
  int32_t (*decodeInit)(MSG_Q_ID answers);
  int32_t (*decodeExit)();
  int32_t (*decode)(uint32_t frames, const uint8_t* gopData, uint32_t length, uint8_t* fields, uint32_t fieldBytes);
  int32_t (*setStreamType)(uint32_t which, uint32_t type);
  int32_t (*setMode)(uint32_t mode);
  void (*setEncodeGopStruct)(uint32_t frames, uint32_t kind);
};
// Null puts back the hardware substitutes.
void setRenderCodec(const RenderCodec* codec);

// Fields of the pad that ends a GOP early: luma 0x40 with a bar of 0xC0
// across the middle, chroma 0x80.
void fillPadField(uint8_t* slot, uint32_t rowBytes, uint32_t height);
// A 704-pixel field widened into a 720-pixel slot (rows of 1,440 bytes).
void widenField(uint8_t* slot, const uint8_t* luma, uint32_t lumaStride, const uint8_t* chroma, uint32_t chromaStride,
                uint32_t height);

int renderTaskEntry(uintptr_t handle, uintptr_t flags, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t, uintptr_t, uintptr_t);
