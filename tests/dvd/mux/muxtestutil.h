// Shared pieces of the multiplexer tests: hand-built elementary streams, a
// scratch folder, a pack-by-pack reader of a VOB that checks the sector
// structure on the way, and running outside tools.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "psmux.h"

namespace muxtest {

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qnmuxXXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Coding type (1 I, 2 P, 3 B) and temporal reference of each picture of a
// GOP of n pictures in coded order, in the pattern I B B P B B P ...: every
// third picture in display order from the third on is a reference, and so
// is the last one, so that the GOP's B pictures lead it as in an open GOP.
struct CodedPicture {
  int type;
  int temporalReference;
};
inline std::vector<CodedPicture> ibbpOrder(int n) {
  std::vector<CodedPicture> coded;
  int previousReference = -1;
  for (int d = 0; d < n; ++d) {
    if (d % 3 != 2 && d != n - 1) continue;
    coded.push_back({coded.empty() ? 1 : 2, d});
    for (int b = previousReference + 1; b < d; ++b) coded.push_back({3, b});
    previousReference = d;
  }
  return coded;
}

// The first eight bytes of a picture: its start code, temporal reference,
// coding type and a vbv_delay of 0xFFFF.
inline void appendPictureHeader(Bytes& s, const CodedPicture& p) {
  const uint8_t header[8] = {0, 0, 1, 0, uint8_t(p.temporalReference >> 2),
                             uint8_t((p.temporalReference & 3) << 6 | p.type << 3 | 0x07), 0xFF, 0xF8};
  s.insert(s.end(), header, header + 8);
}

// A GOP: sequence header, GOP header and one picture header per picture in
// the I B B P pattern, each picture `sizes[k]` bytes long in all (at least
// 8); filler never forms a start code.
inline void appendGop(Bytes& s, const std::vector<int>& sizes) {
  const uint8_t seq[12] = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81};
  const uint8_t gop[8] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
  s.insert(s.end(), seq, seq + 12);
  s.insert(s.end(), gop, gop + 8);
  const std::vector<CodedPicture> order = ibbpOrder(int(sizes.size()));
  for (size_t k = 0; k < sizes.size(); ++k) {
    appendPictureHeader(s, order[k]);
    for (int b = 8; b < sizes[k]; ++b) s.push_back(uint8_t(0x40 + (b + k) % 0x3F));
  }
}

inline Bytes uniformStream(int gops, int pictures, int pictureBytes) {
  Bytes s;
  for (int g = 0; g < gops; ++g) appendGop(s, std::vector<int>(size_t(pictures), pictureBytes));
  return s;
}

// One PES packet of a pack.
struct Pes {
  uint8_t stream = 0;
  uint8_t substream = 0;
  size_t start = 0;  // offset in the pack
  size_t length = 0; // packet length field
  bool hasPts = false, hasDts = false;
  uint64_t pts = 0, dts = 0;
  size_t headerData = 0;
  size_t payloadStart = 0, payloadEnd = 0;  // offsets in the pack (after the LPCM header for LPCM)
};

struct Pack {
  uint64_t scrBase = 0;
  uint32_t scrExt = 0;
  bool nav = false;
  std::vector<Pes> pes;
  const uint8_t* bytes = nullptr;
};

inline uint64_t readTs(const uint8_t* p) {
  return (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 |
         (p[4] >> 1);
}

// Splits a VOB into packs; every failure of the sector structure is a test
// failure: each sector opens with a pack header at the mux rate, and its PES
// packets end exactly at the sector's end.
inline std::vector<Pack> parseVob(const Bytes& vob) {
  std::vector<Pack> packs;
  EXPECT_EQ(vob.size() % 2048, 0u);
  for (size_t off = 0; off + 2048 <= vob.size(); off += 2048) {
    const uint8_t* p = vob.data() + off;
    Pack pk;
    pk.bytes = p;
    EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA) << "sector " << off / 2048;
    EXPECT_TRUE(p[10] == 0x01 && p[11] == 0x89 && p[12] == 0xC3 && p[13] == 0xF8) << "sector " << off / 2048;
    EXPECT_EQ(p[4] >> 6, 1);
    pk.scrBase = (uint64_t(p[4] >> 3) & 7) << 30 | (uint64_t(p[4]) & 3) << 28 | uint64_t(p[5]) << 20 |
                 uint64_t(p[6] >> 3) << 15 | (uint64_t(p[6]) & 3) << 13 | uint64_t(p[7]) << 5 | (p[8] >> 3);
    pk.scrExt = uint32_t(p[8] & 3) << 7 | (p[9] >> 1);
    size_t at = 14;
    while (at < 2048) {
      if (!(at + 6 <= 2048 && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1)) {
        ADD_FAILURE() << "no start code at " << at << " of sector " << off / 2048;
        break;
      }
      uint8_t id = p[at + 3];
      if (id == 0xBB) {
        pk.nav = true;
        at += 6 + (size_t(p[at + 4]) << 8 | p[at + 5]);
        continue;
      }
      Pes e;
      e.stream = id;
      e.start = at;
      e.length = size_t(p[at + 4]) << 8 | p[at + 5];
      size_t end = at + 6 + e.length;
      if (end > 2048) {
        ADD_FAILURE() << "PES crosses the end of sector " << off / 2048;
        break;
      }
      if (id == 0xE0 || (id >= 0xC0 && id <= 0xDF) || id == 0xBD) {
        uint8_t flags = p[at + 7];
        e.headerData = p[at + 8];
        e.hasPts = flags & 0x80;
        e.hasDts = flags & 0x40;
        if (e.hasPts) e.pts = readTs(p + at + 9);
        if (e.hasDts) e.dts = readTs(p + at + 14);
        e.payloadStart = at + 9 + e.headerData;
        if (id == 0xBD) {
          e.substream = p[e.payloadStart];
          e.payloadStart += 7;
        }
      } else {
        e.payloadStart = at + 6;
        if (id == 0xBF) e.substream = p[at + 6];
      }
      e.payloadEnd = end;
      pk.pes.push_back(e);
      at = end;
    }
    EXPECT_EQ(at, 2048u) << "sector " << off / 2048;
    packs.push_back(pk);
  }
  return packs;
}

inline Bytes streamPayload(const std::vector<Pack>& packs, uint8_t stream) {
  Bytes out;
  for (const Pack& pk : packs)
    for (const Pes& e : pk.pes)
      if (e.stream == stream) out.insert(out.end(), pk.bytes + e.payloadStart, pk.bytes + e.payloadEnd);
  return out;
}

inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Runs a shell command; returns its exit status, stdout and stderr kept.
struct CommandResult {
  int status;
  std::string out;
};
inline CommandResult runCommand(const std::string& cmd) {
  CommandResult r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

// A log callback of libdvdread or libdvdnav: every message appended to the
// std::string behind priv.
template <typename Level>
void collectReaderLog(void* priv, Level, const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  *static_cast<std::string*>(priv) += std::string(line) + "\n";
}

// Frequency of a pure tone in 48-kHz s16le stereo, from the rising zero
// crossings of the left channel.
inline double toneHz(const Bytes& s16le) {
  std::vector<size_t> crossings;
  int16_t last = 0;
  for (size_t k = 0; k + 3 < s16le.size(); k += 4) {
    int16_t v = int16_t(s16le[k] | s16le[k + 1] << 8);
    if (last < 0 && v >= 0) crossings.push_back(k / 4);
    last = v;
  }
  if (crossings.size() < 3) return 0;
  return 48000.0 * double(crossings.size() - 1) / double(crossings.back() - crossings.front());
}

inline psmux::TitleMuxJob jobFor(const std::string& video, const std::string& vob) {
  psmux::TitleMuxJob job;
  job.timing = psmux::palTiming();
  job.videoPath = video.c_str();
  job.vobPath = vob.c_str();
  job.io = psmux::stdioFileOps();
  return job;
}

}  // namespace muxtest
