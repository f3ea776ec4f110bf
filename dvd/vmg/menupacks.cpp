#include "menupacks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "dvdcontext.h"
#include "logger.h"
#include "psmux.h"

namespace {

constexpr uint32_t kFirstVideoPayload = 2012;
constexpr uint32_t kVideoPayload = 2025;
constexpr uint32_t kFirstUnitPayload = 2016;
constexpr uint32_t kUnitPayload = 2024;
constexpr uint32_t kScrStep = 146;
constexpr uint32_t kScrExtensionStep = 86;
constexpr uint32_t kPesStart = 14;

struct Scr {
  uint64_t base = kScrStep;
  uint32_t extension = kScrExtensionStep;
  void advance() {
    extension += kScrExtensionStep;
    base += kScrStep + extension / 300;
    extension %= 300;
  }
};

void packHeader(uint8_t* at, const Scr& scr) { psmux::putPackHeader(at, scr.base, scr.extension); }

// Completes a pack whose PES header (up to its optional fields) ends at
// headerEnd, followed by `lead` bytes that belong before the payload (the
// substream number) and the payload. Free room of 8 bytes or more becomes a
// padding packet; less becomes stuffing inside the PES header, so no byte of
// the pack lies outside a packet.
void finishPack(uint8_t* pack, uint32_t headerEnd, const uint8_t* lead, uint32_t leadBytes, const uint8_t* payload,
                uint32_t payloadBytes) {
  uint32_t room = MENU_PACK - headerEnd - leadBytes - payloadBytes;
  uint32_t stuffing = room < 8 ? room : 0;
  uint8_t* at = pack + headerEnd;
  std::memset(at, 0xFF, stuffing);
  at += stuffing;
  pack[kPesStart + 8] = static_cast<uint8_t>(pack[kPesStart + 8] + stuffing);
  if (leadBytes > 0) std::memcpy(at, lead, leadBytes);
  at += leadBytes;
  std::memcpy(at, payload, payloadBytes);
  at += payloadBytes;
  const uint32_t pesEnd = static_cast<uint32_t>(at - pack);
  const uint32_t pesLength = pesEnd - kPesStart - 6;
  pack[kPesStart + 4] = static_cast<uint8_t>(pesLength >> 8);
  pack[kPesStart + 5] = static_cast<uint8_t>(pesLength);
  if (pesEnd < MENU_PACK) {
    const uint32_t padding = MENU_PACK - pesEnd;
    at[0] = 0, at[1] = 0, at[2] = 1, at[3] = 0xBE;
    at[4] = static_cast<uint8_t>((padding - 6) >> 8);
    at[5] = static_cast<uint8_t>(padding - 6);
    std::memset(at + 6, 0xFF, padding - 6);
  }
}

uint32_t putPes(uint8_t* pack, uint8_t streamId, bool first, bool video) {
  uint8_t* p = pack + kPesStart;
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = streamId;
  p[6] = 0x81;
  if (!first) {
    p[7] = 0x00;
    p[8] = 0;
    return kPesStart + 9;
  }
  if (video) {
    // PTS 20,733, DTS 17,133, P-STD buffer 232 x 1,024 bytes.
    static const uint8_t kFields[] = {0x31, 0x00, 0x01, 0xA1, 0xFB, 0x11, 0x00, 0x01, 0x85, 0xDB, 0x1E, 0x60, 0xE8};
    p[7] = 0xC1;
    p[8] = sizeof kFields;
    std::memcpy(p + 9, kFields, sizeof kFields);
    return kPesStart + 9 + sizeof kFields;
  }
  // PTS 20,733, P-STD buffer 58 x 1,024 bytes.
  static const uint8_t kFields[] = {0x21, 0x00, 0x01, 0xA1, 0xFB, 0x1E, 0x60, 0x3A};
  p[7] = 0x81;
  p[8] = sizeof kFields;
  std::memcpy(p + 9, kFields, sizeof kFields);
  return kPesStart + 9 + sizeof kFields;
}

}  // namespace

uint32_t subPicturePayloadRoom(bool firstOfUnit) { return firstOfUnit ? kFirstUnitPayload : kUnitPayload; }

void putSubPicturePack(uint8_t* pack, uint8_t substream, bool firstOfUnit, const uint8_t* payload, uint32_t bytes) {
  std::memset(pack + kPesStart, 0, MENU_PACK - kPesStart);
  const uint32_t header = putPes(pack, 0xBD, firstOfUnit, false);
  finishPack(pack, header, &substream, 1, payload, std::min(bytes, subPicturePayloadRoom(firstOfUnit)));
}

uint32_t menuVideoPacks(uint32_t stillSize) { return stillSize == 0 ? 0 : (stillSize + 2037) / 2025; }
uint32_t menuSubPicturePacks(uint32_t unitSize) { return (unitSize + 2031) / 2024; }

long writeMenuDataPacks(std::FILE* file, uint8_t* pack, const uint8_t* stillData, uint32_t stillSize,
                        const MenuUnit* units, int unitCount, uint8_t aspectCode, const char* logSource) {
  // The encoder marks its pictures square-pixel; a DVD menu is 4:3 or 16:9.
  std::vector<uint8_t> copy;
  if (stillData != nullptr && stillSize > 0) {
    try {
      copy.assign(stillData, stillData + stillSize);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    psmux::setSequenceAspect(copy.data(), copy.size(), aspectCode);
  }
  const uint8_t* still = copy.empty() ? nullptr : copy.data();
  Scr scr;
  long packs = 0;
  bool ok = true;
  auto emit = [&] {
    ok = ok && std::fwrite(pack, 1, MENU_PACK, file) == MENU_PACK;
    scr.advance();
    ++packs;
  };
  uint32_t videoDone = 0;
  auto videoPack = [&] {
    std::memset(pack, 0, MENU_PACK);
    packHeader(pack, scr);
    const bool first = videoDone == 0;
    const uint32_t header = putPes(pack, 0xE0, first, true);
    const uint32_t n = std::min(stillSize - videoDone, first ? kFirstVideoPayload : kVideoPayload);
    finishPack(pack, header, nullptr, 0, still + videoDone, n);
    videoDone += n;
    emit();
  };
  if (still != nullptr && stillSize > 0) videoPack();
  for (int u = 0; u < unitCount; ++u) {
    if (units[u].size >= MENU_UNIT_LIMIT) {
      loggerMessage(4, __LINE__, logSource, DVD_MODULE_CODE, " ");
      continue;
    }
    if (u > 0) loggerMessage(6, __LINE__, logSource, DVD_MODULE_CODE, " ");
    const uint8_t substream = static_cast<uint8_t>(0x20 + u);
    for (uint32_t done = 0; done < units[u].size;) {
      packHeader(pack, scr);
      const bool first = done == 0;
      const uint32_t n = std::min(units[u].size - done, subPicturePayloadRoom(first));
      putSubPicturePack(pack, substream, first, units[u].data + done, n);
      done += n;
      emit();
    }
  }
  while (still != nullptr && videoDone < stillSize) videoPack();
  return ok ? packs : -1;
}
