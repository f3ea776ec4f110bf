// The re-read of a finished disc over foreign files: the input is split into
// the tables of VIDEO_TS.IFO and VTS_01_0.IFO at the two 32-bit lengths in
// front of it, written below a temp folder the library reads from.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "dvdcontext.h"

namespace {

std::string folder() {
  static std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "qnreloadfuzzXXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return std::string();
    mkdir((dir + "/VIDEO_TS").c_str(), 0777);
    dvdvSetImagePath(nullptr, dir.c_str());
    return dir;
  }();
  return path;
}

// Writes the bytes behind the IFO's identifier, so that the tables behind it
// are what the fuzzer explores; the first sectors are always complete.
void saveIfo(const std::string& path, const char* magic, const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(13 + size, 0);
  std::memcpy(file.data(), magic, 12);
  if (size) std::memcpy(file.data() + 13, data, size);
  if (file.size() < 4096) file.resize(4096, 0);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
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
  const uint32_t vmgWord = take32(data, size);
  const uint32_t vtsWord = take32(data, size);
  const size_t vmgSize = vmgWord % (size + 1);
  const size_t vtsSize = vtsWord % (size - vmgSize + 1);
  saveIfo(dir + "/VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG", data, vmgSize);
  saveIfo(dir + "/VIDEO_TS/VTS_01_0.IFO", "DVDVIDEO-VTS", data + vmgSize, vtsSize);
  static DvdContext* ctx = dvdvNewDVD();
  if (ctx != nullptr) dvdvReloadDiscInfo(ctx);
  return 0;
}
