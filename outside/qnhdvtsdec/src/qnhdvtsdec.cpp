// The progress meter reads the presentation time stamps of the video PES
// packets that start in the stream's 188-byte packets; nothing is decoded.
#include "qnhdvtsdec.h"

#include <algorithm>
#include <cstring>
#include <new>

struct HdvTsProgress {
  uint8_t packet[188];
  uint32_t filled = 0;
  bool haveFirst = false;
  int64_t first = 0, latest = 0;
};

namespace {

constexpr uint32_t PACKET = 188;

void packetIn(HdvTsProgress& p, const uint8_t* ts) {
  if (!(ts[1] & 0x40)) return;  // no PES packet starts here
  const uint32_t adaptation = (ts[3] >> 4) & 0x3;
  uint32_t at = 4;
  if (adaptation == 2) return;
  if (adaptation == 3) at += 1 + ts[4];
  if (at + 14 > PACKET) return;
  const uint8_t* pes = ts + at;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0) return;
  if (!(pes[7] & 0x80)) return;  // no PTS
  const uint8_t* t = pes + 9;
  const int64_t pts = (static_cast<int64_t>(t[0] & 0x0E) << 29) | (static_cast<int64_t>(t[1]) << 22) |
                      (static_cast<int64_t>(t[2] & 0xFE) << 14) | (static_cast<int64_t>(t[3]) << 7) | (t[4] >> 1);
  if (!p.haveFirst) {
    p.haveFirst = true;
    p.first = p.latest = pts;
  }
  // Pictures arrive in coding order: the time reached is the latest one.
  if (pts > p.latest) p.latest = pts;
  if (pts < p.first) p.first = pts;
}

}  // namespace

HdvTsProgress* hdvtsprogress_create(uint32_t) { return new (std::nothrow) HdvTsProgress; }

int32_t hdvtsprogress_stream_in(HdvTsProgress* handle, const uint8_t* data, uint32_t length, uint32_t) {
  if (handle == nullptr || (data == nullptr && length != 0)) return -1;
  HdvTsProgress& p = *handle;
  while (length > 0) {
    const uint32_t n = std::min(length, PACKET - p.filled);
    std::memcpy(p.packet + p.filled, data, n);
    p.filled += n;
    data += n;
    length -= n;
    if (p.packet[0] != 0x47) {
      p.filled = 0;
      return -2;
    }
    if (p.filled == PACKET) {
      packetIn(p, p.packet);
      p.filled = 0;
    }
  }
  return 0;
}

int32_t hdvtsprogress_get(HdvTsProgress* handle, uint32_t) {
  if (handle == nullptr || !handle->haveFirst) return -1;
  return static_cast<int32_t>((handle->latest - handle->first) / 90);
}

void hdvtsprogress_destroy(HdvTsProgress* handle, uint32_t) { delete handle; }
