// Name files and UTF-8 text come from the user's folders: every byte string
// must read back bounded and terminated, or be refused.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "qnzxtoollib.h"

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "zxtlfuzzXXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) abort();
    return templ + "/";
  }();
  static const bool cleanUp = [] {
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder(), ignored);
    });
    return true;
  }();
  (void)cleanUp;
  return dir;
}

void put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t bufferSize = 1 + data[0] % 40;
  const std::string& dir = folder();
  put(dir + "f.ucn", data + 1, size - 1);
  put(dir + "f.uci", data + 1, size - 1);
  for (int uci = 0; uci < 2; ++uci) {
    auto name = std::make_unique<XCHAR[]>(bufferSize);
    int r = uci ? zxtlUcFnReadUci(dir.c_str(), "f", name.get(), bufferSize)
                : zxtlUcFnReadUcn(dir.c_str(), "f", name.get(), bufferSize);
    if (r == 0 && xcslen(name.get()) >= bufferSize) abort();
  }

  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t length = zxtlGetUTF8toXCHARlen(text.c_str());
  auto wide = std::make_unique<XCHAR[]>(length + 1);
  if (zxtlUTF8toXCHAR(text.c_str(), wide.get(), length + 1) != length) abort();
  auto small = std::make_unique<XCHAR[]>(bufferSize);
  size_t stored = zxtlUTF8toXCHAR(text.c_str(), small.get(), bufferSize);
  if (stored >= bufferSize || small[stored] != 0) abort();

  std::u16string display(wide.get(), length);
  char shortName[ZXTL_SHORT_NAME_SIZE];
  if (zxtlUcFnMakeUcn(dir.c_str(), display.c_str(), shortName) == 0) {
    if (std::strpbrk(shortName, "/\\.") != nullptr) abort();
  }
  return 0;
}
