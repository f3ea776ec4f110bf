// Settings blobs come from the host's files: apply arbitrary bytes to an
// operator with one setting of each kind and a resizable extended block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "opbridge.h"

namespace {

uint32_t items[] = {11, 12, 0};
uint8_t extData[8];

struct Operator {
  OpGadgetRecord popup{0, 1, 0, {}};
  OpGadgetRecord palette{1, 2, 0, {}};
  OpGadgetRecord slider{2, 3, 0, {}};
  OpGadgetRecord area{3, 4, 0, {}};
  OpGadgetRecord check{5, 5, 0, {}};
  OpExtPrefs ext{extData, sizeof extData, 0};
  OperatorInfoTag list[8];
  OperatorRecord record{};

  Operator() {
    popup.u.popup.items = items;
    list[0] = {OP_TAG_GADGET + 0, reinterpret_cast<uintptr_t>(&popup)};
    list[1] = {OP_TAG_GADGET + 1, reinterpret_cast<uintptr_t>(&palette)};
    list[2] = {OP_TAG_GADGET + 2, reinterpret_cast<uintptr_t>(&slider)};
    list[3] = {OP_TAG_GADGET + 3, reinterpret_cast<uintptr_t>(&area)};
    list[4] = {OP_TAG_GADGET + 4, reinterpret_cast<uintptr_t>(&check)};
    list[5] = {OP_TAG_EXT_PREFS, reinterpret_cast<uintptr_t>(&ext)};
    list[6] = {OP_TAG_KIND, 1};
    list[7] = {0, 0};
    record.infoList = list;
    for (int i = 0; i < 5; ++i) record.gadgets[i] = reinterpret_cast<OpGadgetRecord*>(list[i].value);
    record.version = 0x00030000;
    record.magic = OP_RECORD_MAGIC;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Operator op;
  // An exact-size copy, so any read past the blob is caught.
  std::vector<uint8_t> blob(data, data + size);
  opSetPrefs(&op.record, blob.data(), static_cast<uint32_t>(size));
  opChangePrefs(blob.data(), static_cast<uint32_t>(size), 1, 0x1234, 0);
  std::vector<uint8_t> out(opGetPrefsSize(&op.record));
  opGetPrefs(&op.record, out.data(), static_cast<uint32_t>(out.size()));
  return 0;
}
