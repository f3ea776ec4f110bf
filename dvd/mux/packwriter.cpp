// The byte images of the program-stream packs of a VOB (ISO/IEC 13818-1):
// pack header, system header, the video, LPCM, MPEG audio and padding PES
// packets, and the start-code scanner of the video stream.
#include <cstdio>
#include <cstring>

#include "psmux.h"

namespace psmux {

VideoTiming palTiming() { return {25, 12, 3600, 2500, 100}; }
VideoTiming ntscTiming() { return {30, 15, 3003, 2997, 100}; }

uint32_t maxGopPictures(const VideoTiming& timing) {
  return timing.framesPerSecond == 30 ? MAX_GOP_PICTURES_30 : MAX_GOP_PICTURES_25;
}

void putBe16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 8);
  at[1] = uint8_t(v);
}

void putBe32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v >> 24);
  at[1] = uint8_t(v >> 16);
  at[2] = uint8_t(v >> 8);
  at[3] = uint8_t(v);
}

uint32_t getBe16(const uint8_t* at) { return uint32_t(at[0]) << 8 | at[1]; }

uint32_t getBe32(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// '01', SCR[32..30], marker, SCR[29..15], marker, SCR[14..0], marker,
// extension (9 bits), marker: 48 bits.
void putScr(uint8_t* at, uint64_t base, uint32_t extension) {
  uint64_t v = uint64_t(1) << 46;
  v |= ((base >> 30) & 7) << 43 | uint64_t(1) << 42;
  v |= ((base >> 15) & 0x7FFF) << 27 | uint64_t(1) << 26;
  v |= (base & 0x7FFF) << 11 | uint64_t(1) << 10;
  v |= uint64_t(extension & 0x1FF) << 1 | 1;
  for (int i = 0; i < 6; ++i) at[i] = uint8_t(v >> (40 - 8 * i));
}

// PTS or DTS: 4-bit prefix, then 33 bits split 3/15/15 by marker bits.
void putTimeStamp(uint8_t* at, uint8_t prefix, uint64_t ticks) {
  at[0] = uint8_t(prefix << 4 | ((ticks >> 30) & 7) << 1 | 1);
  at[1] = uint8_t(ticks >> 22);
  at[2] = uint8_t(((ticks >> 15) & 0x7F) << 1 | 1);
  at[3] = uint8_t(ticks >> 7);
  at[4] = uint8_t((ticks & 0x7F) << 1 | 1);
}

void putPackHeader(uint8_t* at, uint64_t scrBase, uint32_t scrExtension) {
  at[0] = 0;
  at[1] = 0;
  at[2] = 1;
  at[3] = 0xBA;
  putScr(at + 4, scrBase, scrExtension);
  // Program mux rate 25,200 × 50 bytes/s (10.08 Mbit/s) and its two marker bits.
  at[10] = 0x01;
  at[11] = 0x89;
  at[12] = 0xC3;
  at[13] = 0xF8;  // reserved bits, no pack stuffing
}

void putSystemHeader(uint8_t* at, uint32_t audioStreams) {
  static const uint8_t image[SYSTEM_HEADER_BYTES] = {
      0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
      0xB9, 0xE0, 0xE8,   // all video streams: 232 × 1,024 bytes
      0xB8, 0xC0, 0x20,   // all audio streams: 32 × 128 bytes
      0xBD, 0xE0, 0x3A,   // private stream 1: 58 × 1,024 bytes
      0xBF, 0xE0, 0x02};  // private stream 2: 2 × 1,024 bytes
  std::memcpy(at, image, sizeof image);
  at[9] = uint8_t(audioStreams << 2);  // audio bound in bits 7-2
}

void Scr::advance(bool pictureStep) {
  extension += pictureStep ? 22 : 86;
  if (extension >= 300) {
    extension -= 300;
    base += 1;
  }
  base += 146;
}

int videoHeaderBytes(VideoForm form) {
  switch (form) {
    case VideoForm::Plain: return VIDEO_PLAIN_HEADER;
    case VideoForm::PtsDts: return VIDEO_PTSDTS_HEADER;
    case VideoForm::First: return VIDEO_FIRST_HEADER;
  }
  return VIDEO_PLAIN_HEADER;
}

int putVideoPes(uint8_t* pack, VideoForm form, uint64_t pts, uint64_t dts) {
  uint8_t* p = pack + PACK_HEADER_BYTES;
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  p[3] = 0xE0;
  putBe16(p + 4, 0x07EC);
  p[6] = 0x81;  // original
  if (form == VideoForm::Plain) {
    p[7] = 0x00;
    p[8] = 0;
  } else {
    p[7] = form == VideoForm::First ? 0xC1 : 0xC0;
    p[8] = form == VideoForm::First ? 13 : 10;
    putTimeStamp(p + 9, 0x3, pts);
    putTimeStamp(p + 14, 0x1, dts);
    if (form == VideoForm::First) {
      p[19] = 0x1E;  // PES extension: P-STD buffer field only
      p[20] = 0x60;  // scale 1 (1,024 bytes), size 232
      p[21] = 0xE8;
    }
  }
  return videoHeaderBytes(form);
}

void putPadding(uint8_t* at, int totalBytes) {
  at[0] = 0;
  at[1] = 0;
  at[2] = 1;
  at[3] = 0xBE;
  putBe16(at + 4, uint32_t(totalBytes - 6));
  std::memset(at + 6, 0xFF, size_t(totalBytes - 6));
}

void finishVideoPack(uint8_t* pack, int used) {
  uint8_t* pes = pack + PACK_HEADER_BYTES;
  int free = SECTOR - used;
  int stuffing = 0;
  if (free > 0 && free < 8) {
    // Stuffing bytes belong to the PES header: the payload moves back.
    int headerEnd = PACK_HEADER_BYTES + 9 + pes[8];
    std::memmove(pack + headerEnd + free, pack + headerEnd, size_t(used - headerEnd));
    std::memset(pack + headerEnd, 0xFF, size_t(free));
    pes[8] = uint8_t(pes[8] + free);
    stuffing = free;
  } else if (free >= 8) {
    putPadding(pack + used, free);
  }
  putBe16(pes + 4, uint32_t(used - 20 + stuffing));
}

LpcmPacket lpcmPacket(uint32_t packetIndex, int payload) {
  uint64_t start = uint64_t(LPCM_PAYLOAD) * packetIndex;
  uint32_t pad = 320 - uint32_t(start % 320);
  if (pad == 320) pad = 0;
  LpcmPacket p;
  p.pad = pad;
  // Frames that start inside the payload; the pointer names the first.
  const uint32_t bytes = payload > 0 ? uint32_t(payload) : 0;
  p.frameHeaders = bytes > pad ? (bytes + 319 - pad) / 320 : 0;
  p.firstAccessUnit = p.frameHeaders > 0 ? pad + 4 : 0;
  p.frameNumber = uint32_t(((start + 1 + pad) / 320) % 20);
  return p;
}

// 320 bytes of 48-kHz 16-bit stereo are one 1/600-second LPCM frame (150 ticks).
uint64_t lpcmPtsAfter(uint32_t packetsPlaced) {
  uint64_t start = uint64_t(LPCM_PAYLOAD) * packetsPlaced;
  uint32_t pad = lpcmPacket(packetsPlaced).pad;
  return PTS_ORIGIN + 150 * ((start + 1 + pad) / 320);
}

void putLpcmHeader(uint8_t* pack, uint32_t packetIndex, uint64_t pts, int payload) {
  static const uint8_t stdBuffer[5] = {0x1E, 0x60, 0x3A, 0xFF, 0xFF};
  uint8_t* p = pack + PACK_HEADER_BYTES;
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  p[3] = 0xBD;
  putBe16(p + 4, uint32_t(LPCM_HEADER - PACK_HEADER_BYTES - 6 + payload));
  p[6] = 0x81;
  p[7] = packetIndex == 0 ? 0x81 : 0x80;
  p[8] = 10;
  putTimeStamp(p + 9, 0x2, pts);
  std::memcpy(p + 14, stdBuffer, sizeof stdBuffer);
  LpcmPacket l = lpcmPacket(packetIndex, payload);
  uint8_t* h = p + 19;
  h[0] = 0xA0;  // substream: LPCM track 1
  h[1] = uint8_t(l.frameHeaders);
  putBe16(h + 2, l.firstAccessUnit);
  h[4] = uint8_t(l.frameNumber & 0x1F);
  h[5] = 0x01;  // 16 bits, 48 kHz, 2 channels
  h[6] = 0x80;  // dynamic range: none
}

int mpegPayloadSize(uint64_t bytesPlaced, bool first, uint32_t group) {
  uint64_t size = first ? MPEG_FIRST_PAYLOAD : MPEG_PAYLOAD;
  uint64_t toGroup = group - bytesPlaced % group;
  return int(size < toGroup ? size : toGroup);
}

uint64_t mpegPtsAfter(uint64_t bytesPlaced) {
  uint64_t pad = (MPEG_FRAME_BYTES - bytesPlaced % MPEG_FRAME_BYTES) % MPEG_FRAME_BYTES;
  return PTS_ORIGIN + MPEG_FRAME_TICKS * ((bytesPlaced + 1 + pad) / MPEG_FRAME_BYTES);
}

namespace {
// Bytes a payload leaves free in its pack that are too few for a padding packet.
int mpegStuffing(bool first, int payload) {
  const int free = SECTOR - (first ? MPEG_FIRST_HEADER : MPEG_HEADER) - payload;
  return free > 0 && free < 8 ? free : 0;
}
}  // namespace

int mpegPayloadOffset(bool first, int payload) {
  return (first ? MPEG_FIRST_HEADER : MPEG_HEADER) + mpegStuffing(first, payload);
}

int putMpegHeader(uint8_t* pack, bool first, int payload, uint64_t pts) {
  uint8_t* p = pack + PACK_HEADER_BYTES;
  const int stuffing = mpegStuffing(first, payload);
  int headerData = (first ? 8 : 5) + stuffing;
  p[0] = 0;
  p[1] = 0;
  p[2] = 1;
  p[3] = 0xC0;
  putBe16(p + 4, uint32_t(3 + headerData + payload));
  p[6] = 0x81;
  p[7] = first ? 0x81 : 0x80;
  p[8] = uint8_t(headerData);
  putTimeStamp(p + 9, 0x2, pts);
  if (first) {
    p[14] = 0x1E;  // P-STD buffer field: scale 0 (128 bytes), size 32
    p[15] = 0x40;
    p[16] = 0x20;
  }
  std::memset(p + 9 + headerData - stuffing, 0xFF, size_t(stuffing));
  return mpegPayloadOffset(first, payload);
}

namespace {
struct SilentFrame {
  uint8_t bytes[MPEG_FRAME_BYTES];
  SilentFrame() {
    std::memset(bytes, 0, sizeof bytes);
    // Sync, MPEG-1, Layer II, no CRC; 192 kbit/s, 48 kHz, no padding;
    // stereo, original. Every bit-allocation field then stays 0: no samples.
    bytes[0] = 0xFF;
    bytes[1] = 0xFD;
    bytes[2] = 0xA4;
    bytes[3] = 0x04;
  }
};
const SilentFrame silentFrame;
}  // namespace

const uint8_t* silentLayer2Frame() { return silentFrame.bytes; }

void fillSilentLayer2(uint8_t* out, size_t count, uint64_t position) {
  size_t at = size_t(position % MPEG_FRAME_BYTES);
  while (count > 0) {
    size_t n = MPEG_FRAME_BYTES - at;
    if (n > count) n = count;
    std::memcpy(out, silentFrame.bytes + at, n);
    out += n;
    count -= n;
    at = 0;
  }
}

size_t scanStartCodes(const uint8_t* data, size_t length, ScanEvents& events) {
  if (length < 4) return length;
  size_t last = length - 4;
  for (size_t i = 0; i <= last; ++i) {
    // Skip fast to the next 00 00 01 candidate.
    if (data[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    uint8_t code = data[i + 3];
    if (code == 0x00) {
      if (!events.onPicture(i)) return i;
    } else if (code == 0xB3) {
      if (!events.onSequenceHeader(i)) return i;
    } else if (code == 0xB8) {
      events.onGroupOfPictures(i);
    } else if (code >= 0x01 && code <= 0xAF) {
      events.onSlice(code);
    }
  }
  return length;
}

// temporal_reference (10 bits), picture_coding_type (3 bits), vbv_delay.
PictureHeader readPictureHeader(const uint8_t* p) {
  return {uint32_t(p[1] >> 3 & 7), uint32_t(p[0]) << 2 | p[1] >> 6};
}

// horizontal_size (12 bits), vertical_size (12 bits), aspect_ratio_information
// (4 bits), frame_rate_code (4 bits).
SequenceHeader readSequenceHeader(const uint8_t* p) {
  return {uint32_t(p[0]) << 4 | p[1] >> 4, uint32_t(p[1] & 0x0F) << 8 | p[2], uint32_t(p[3] >> 4),
          uint32_t(p[3] & 0x0F)};
}

GopStart sequenceOpensGop(const uint8_t* data, size_t length) {
  // The header's own fields and quantiser matrices hold no start code: a
  // matrix value is never 0.
  for (size_t i = 4; i + 4 <= length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (code == 0xB5 || code == 0xB2) continue;  // extensions and user data
    if (code != 0x00) return GopStart::Yes;      // a GOP header, or no picture of this sequence follows
    if (i + 6 > length) return GopStart::Unknown;
    return readPictureHeader(data + i + 4).codingType == 1 ? GopStart::Yes : GopStart::No;
  }
  return GopStart::Unknown;
}

uint8_t mpegAspectCode(uint16_t videoAttributes) { return (videoAttributes >> 10 & 3) == 3 ? 3 : 2; }

void setSequenceAspect(uint8_t* stream, size_t size, uint8_t code) {
  // 00 00 01 B3, 12 bits of width, 12 of height, then the aspect above the frame-rate code.
  for (size_t i = 0; i + 8 <= size; ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB3)
      stream[i + 7] = uint8_t(code << 4 | (stream[i + 7] & 0x0F));
}

}  // namespace psmux
