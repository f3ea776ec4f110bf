// Streams of the motion-menu suites, made by ffmpeg at test time, and the
// NAV packs of a written menu VOB as libdvdread's own parser reads them.
#pragma once
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../mux/muxtestutil.h"

namespace motiontest {

struct Streams {
  std::string video, pcm;
};

// An MPEG-2 elementary stream of `frames` PAL or NTSC 4:3 pictures in GOPs of
// the disc's length, and two seconds of a 440 Hz tone as 48 kHz 16-bit stereo.
inline bool makeStreams(const std::string& folder, int frames, bool ntsc, Streams* out) {
  out->video = folder + (ntsc ? "/menu_ntsc.m2v" : "/menu.m2v");
  out->pcm = folder + "/menu.pcm";
  const std::string size = ntsc ? "720x480:rate=30000/1001" : "720x576:rate=25";
  const std::string gop = ntsc ? "15" : "12";
  const std::string video = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + " -frames:v " +
                            std::to_string(frames) + " -c:v mpeg2video -g " + gop +
                            " -bf 0 -sc_threshold 1000000000 -b:v 3M -aspect 4:3 -f mpeg2video " + out->video +
                            " >/dev/null 2>&1";
  const std::string audio = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -f s16le " +
                            out->pcm + " >/dev/null 2>&1";
  return std::system(video.c_str()) == 0 && std::system(audio.c_str()) == 0;
}

struct Nav {
  uint32_t sector;
  pci_t pci;
  dsi_t dsi;
};

// Every NAV pack of a VOB, in order.
inline std::vector<Nav> navPacks(const muxtest::Bytes& vob) {
  std::vector<Nav> navs;
  for (const muxtest::Pack& pack : muxtest::parseVob(vob)) {
    if (!pack.nav) continue;
    muxtest::Bytes copy(pack.bytes, pack.bytes + 2048);
    Nav nav{};
    nav.sector = static_cast<uint32_t>((pack.bytes - vob.data()) / 2048);
    navRead_PCI(&nav.pci, copy.data() + 45);
    navRead_DSI(&nav.dsi, copy.data() + DSI_START_BYTE);
    navs.push_back(nav);
  }
  return navs;
}

inline std::string probe(const std::string& args) {
  return muxtest::runCommand("ffprobe -v error " + args + " 2>&1").out;
}

// The entries of a stored VOBU address map.
inline std::vector<uint32_t> mapEntries(const uint8_t* map) {
  std::vector<uint32_t> entries;
  if (map == nullptr) return entries;
  const uint32_t end = muxtest::be32(map);
  for (uint32_t at = 4; at + 3 <= end; at += 4) entries.push_back(muxtest::be32(map + at));
  return entries;
}

}  // namespace motiontest
