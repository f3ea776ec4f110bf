// The re-read of a finished disc over foreign files: the input is split into
// VIDEO_TS.IFO, VTS_01_0.IFO and udffs_dvd.img at the two 32-bit lengths in
// front of it, written below a temp folder the library reads from.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "dvdcontext.h"

namespace {

std::string folder() {
  static std::string path = [] {
    char pattern[] = "/tmp/qnreloadfuzzXXXXXX";
    std::string dir = mkdtemp(pattern);
    mkdir((dir + "/VIDEO_TS").c_str(), 0777);
    dvdvSetImagePath(nullptr, dir.c_str());
    return dir;
  }();
  return path;
}

void save(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

uint32_t take32(const uint8_t*& data, size_t& size) {
  if (size < 4) return 0;
  uint32_t v = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
               static_cast<uint32_t>(data[2]) << 8 | data[3];
  data += 4;
  size -= 4;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = folder();
  size_t vmgSize = take32(data, size) % (size + 1);
  size_t vtsSize = take32(data, size) % (size - vmgSize + 1);
  save(dir + "/VIDEO_TS/VIDEO_TS.IFO", data, vmgSize);
  save(dir + "/VIDEO_TS/VTS_01_0.IFO", data + vmgSize, vtsSize);
  save(dir + "/udffs_dvd.img", data + vmgSize + vtsSize, size - vmgSize - vtsSize);
  static DvdContext* ctx = dvdvNewDVD();
  if (ctx != nullptr) dvdvReloadDiscInfo(ctx);
  return 0;
}
