// The operator the loader's fuzz target runs: its self-description is set from
// the input before every load, and its entry reads its settings and asks the
// host's functions that an operator reaches through the library.
#include <cstdint>
#include <cstring>

#include "opbridge.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

OpGadgetRecord slider{2, 1, 0x4, {}};
OpGadgetRecord area{3, 2, 0, {}};
OpGadgetRecord button{4, 3, 0x2, {}};
OpGadgetRecord check{5, 4, 0, {}};
int sharedBlock[4];
OperatorInfoTag list[12];
volatile int32_t sink;

int32_t entry(OperatorMessage* msg) {
  sink = static_cast<int32_t>(static_cast<uint32_t>(slider.u.slider.value) + static_cast<uint32_t>(area.u.area.x) +
                              static_cast<uint32_t>(area.u.area.y) + static_cast<uint32_t>(area.u.area.w) +
                              static_cast<uint32_t>(area.u.area.h));
  sharedBlock[0] += 1;
  switch (msg->command) {
    case OP_CMD_RENDER:
      opFreeAudio(reinterpret_cast<uintptr_t>(opAllocAudio(msg->position & 0xFF, 1)));
      sink = opGetAudioInfo() != nullptr;
      break;
    case OP_CMD_GADGET:
      sink = opChangeGadget(msg->gadgetIndex, static_cast<int32_t>(msg->position));
      break;
    default:
      sink = opChkAbort();
      break;
  }
  return (msg->position & 0x100) ? -1 : 0;
}

}  // namespace

// flags: the list's flags word; values: slider, area x, y, w, h, check box.
EXPORT void fuzzopDescribe(uint32_t flags, uint32_t kind, const int32_t values[6], uint32_t gadgetFlags) {
  slider = {2, 1, 0x4 | (gadgetFlags & 0x3), {}};
  slider.u.slider.minimum = -1000;
  slider.u.slider.maximum = 1000;
  slider.u.slider.value = values[0];
  area = {3, 2, gadgetFlags & 0x30, {}};
  area.u.area.x = static_cast<int16_t>(values[1]);
  area.u.area.y = static_cast<int16_t>(values[2]);
  area.u.area.w = static_cast<int16_t>(values[3]);
  area.u.area.h = static_cast<int16_t>(values[4]);
  check.u.check.value = values[5] & 1;
  // Only the flags that change what the library does with a plain operator.
  flags &= OP_FLAG_DIRECT_RENDER | OP_FLAG_PRIVATE_LIST | OP_FLAG_COPY_BACK;
  const OperatorInfoTag tags[] = {
      {OP_TAG_FLAGS, flags},
      {OP_TAG_KIND, kind},
      {OP_TAG_ENTRY, reinterpret_cast<uintptr_t>(&entry)},
      {OP_TAG_IMAGE_TYPES, 0x2},
      {OP_TAG_GADGET + 0, reinterpret_cast<uintptr_t>(&slider)},
      {OP_TAG_GADGET + 1, reinterpret_cast<uintptr_t>(&area)},
      {OP_TAG_GADGET + 2, reinterpret_cast<uintptr_t>(&button)},
      {OP_TAG_GADGET + 3, reinterpret_cast<uintptr_t>(&check)},
      {OP_TAG_PRIVATE_SIZE, 32},
      {OP_TAG_SHARED_DATA, reinterpret_cast<uintptr_t>(sharedBlock)},
      {OP_TAG_SHARED_SIZE, sizeof sharedBlock},
      {0, 0},
  };
  static_assert(sizeof tags == sizeof list);
  std::memcpy(static_cast<void*>(list), tags, sizeof list);
}

EXPORT OperatorInfoTagList* GetOperatorInfo() { return list; }
