// The operator loader as a host drives it: the library started once, then per
// input an operator whose settings and flags come from the input is loaded,
// sent a run of commands on its slots (starts, renders, gadgets, ends, with
// preview scales, project sizes, easing and side-by-side passes) and unloaded.
// The host functions the library finds by name are defined here with the types
// of their own declarations, so that a build that checks the types of
// indirect calls (clang's function sanitizer, part of the fuzz build) stops at
// any call through a pointer of another type.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "opbridge.h"
#include "oplib.h"
#include "qnfxlib.h"
#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "vmotion.h"

// The loader declares these types itself; they must be the declarations' own.
static_assert(std::is_same_v<opb::VisibleAreaFn, decltype(&vgGetVisibleAreaMonitor)>);
static_assert(std::is_same_v<opb::FxRandomFn, decltype(&fxRandom)>);
static_assert(std::is_same_v<opb::VreqAdjustAreaDimsFn, decltype(&vreqAdjustAreaDims)>);
static_assert(std::is_same_v<opb::VreqChangeOpGuiGadgetFn, decltype(&vreqChangeOpGuiGadget)>);
static_assert(std::is_same_v<decltype(&vmOpExitRender), opb::VmRenderHookFn>);

namespace {
EngineContext* const kEngine = reinterpret_cast<EngineContext*>(uintptr_t{0x1000});
FieldAudio audioRecord;
AudioInfo audioInfo;
}  // namespace

int vgGetVisibleAreaMonitor(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1, int monitor) {
  if (monitor != 2) return -1;
  *x0 = 8;
  *y0 = 16;
  *x1 = 711;
  *y1 = 591;
  return 0;
}
EngineHandle vmOpen(const char*, uint32_t) { return kEngine; }
int32_t vmGetFramesPerSecond(EngineHandle engine, uint32_t) { return engine == kEngine ? 25 : 0; }
int32_t vmGetPixelAspect(EngineHandle, uint32_t) { return 1093; }
int32_t vmOpInitRender(EngineHandle, uint32_t, const void*) { return 0; }
int32_t vmOpExitRender(EngineHandle, uint32_t, const void*) { return 0; }
FieldAudio* vmAllocAudio(EngineHandle, uint32_t, uint32_t) { return &audioRecord; }
void vmFreeAudio(EngineHandle, FieldAudio*) {}
AudioInfo* vmGetAudioInfo(EngineHandle) { return &audioInfo; }
int32_t vmIsNTSC(void) { return 0; }
void vmFreeRawRenderBuffer(void) {}
void vreqAdjustAreaDims(struct OpGadgetRecord*) {}
int32_t vreqChangeOpGuiGadget(uint32_t, int32_t value) { return value & 1; }
int32_t fxRandom(int32_t range) { return range > 0 ? range / 2 : 0; }

namespace {

using DescribeFn = void (*)(uint32_t, uint32_t, const int32_t*, uint32_t);
DescribeFn describe = nullptr;

// Reads the input from the front; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t left;
  uint32_t u8() {
    if (left == 0) return 0;
    --left;
    return *data++;
  }
  uint32_t u16() { return u8() | u8() << 8; }
  uint32_t u32() { return u16() | u16() << 16; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The module stays loaded for the process, so that each load of the
  // operator finds the description set just before it.
  void* module = dlopen(FUZZ_OPERATOR_MODULE "w", RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) std::abort();
  describe = reinterpret_cast<DescribeFn>(dlsym(module, "fuzzopDescribe"));
  if (describe == nullptr || opInitLib() != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint32_t flags = in.u32();
  const uint32_t kind = in.u8();
  int32_t values[6];
  for (int32_t& v : values) v = static_cast<int32_t>(in.u32());
  describe(flags, kind, values, in.u8());

  opSetProjectDims(static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16()),
                   static_cast<int16_t>(in.u16()), 0, 0);
  opSetPreviewDims(static_cast<uint16_t>(in.u16()), static_cast<uint16_t>(in.u16()), static_cast<uint16_t>(in.u16()),
                   static_cast<uint16_t>(in.u16()), static_cast<uint16_t>(in.u16()), static_cast<uint16_t>(in.u16()));
  opProgressive(static_cast<int32_t>(in.u8() & 1));

  OperatorRecord* op = opLoadOp(FUZZ_OPERATOR_MODULE);
  if (op == nullptr) return 0;
  OperatorMessage* msg = opAllocOpMsg();
  for (int i = 0; i < 16 && in.left > 0; ++i) {
    const uint32_t word = in.u8();
    msg->command = static_cast<uint16_t>(1 + (word & 0xF) % 9);
    msg->gadgetIndex = static_cast<uint16_t>(in.u8() % 6);
    msg->flags = in.u16();
    msg->position = in.u16();
    msg->length = in.u16();
    msg->easeCurve = static_cast<uint16_t>(in.u8() % 3);
    msg->pixelAspect = static_cast<uint16_t>(in.u16());
    msg->fieldsPerSecond = static_cast<int16_t>(in.u8() & 1 ? 50 : 0);
    msg->input3DMode[0] = static_cast<uint8_t>(in.u8() % 3);
    msg->input3DMode[1] = 0;
    opSendCmdX(op, msg, 0, (word >> 4) & 3);
  }
  // The render sequence ends on every slot, as a host ends it.
  for (uint32_t slot = 0; slot < OP_SLOTS; ++slot) {
    msg->command = OP_CMD_END;
    msg->flags = 0;
    msg->input3DMode[0] = 0;
    opSendCmdX(op, msg, 0, slot);
  }
  opFreeOpMsg(msg);
  opUnloadOp(op);
  return 0;
}
