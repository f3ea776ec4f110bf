// A small host: loads each library of the system by file name, as the
// video-editing application does, and runs the main job through the exported
// C functions only.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string libraryDir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "lib";
  exe[n] = '\0';
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));      // .../bin
  return dir.substr(0, dir.rfind('/')) + "/lib";
}

struct Library {
  const char* name;
  const char* versionExport;  // null when the library has none
};

const Library kLibraries[] = {
    {"qnvelmres", "resVersion"},   {"qnftsupport", "ftspVersion"}, {"velmguicommon", nullptr},
    {"zxfeature", nullptr},        {"zxstublib", nullptr},         {"opbridge", "opVersion"},
    {"vmotion", "vmVersion"},      {"qnvelmreq", "vreqVersion"},   {"qndvdvideo", "dvdvVersion"},
    {"Lettrino", "titleVersion"},
};

}  // namespace

int main() {
  const std::string dir = libraryDir();
  int failures = 0;
  std::printf("sample host: loading the system's libraries\n");
  for (const Library& lib : kLibraries) {
    std::string path = dir + "/lib" + lib.name + ".so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
      std::printf("  %-14s cannot be loaded: %s\n", lib.name, dlerror());
      ++failures;
      continue;
    }
    if (lib.versionExport == nullptr) {
      std::printf("  %-14s loaded\n", lib.name);
      continue;
    }
    using VersionFn = long (*)(long);
    auto fn = reinterpret_cast<VersionFn>(dlsym(handle, lib.versionExport));
    if (fn == nullptr) {
      std::printf("  %-14s has no %s\n", lib.name, lib.versionExport);
      ++failures;
      continue;
    }
    std::printf("  %-14s version %ld.%ld\n", lib.name, fn(0), fn(1));
  }
  return failures == 0 ? 0 : 1;
}
