// A small host: loads each library of the system by file name, as the
// video-editing application does, and runs the main job through the exported
// C functions only.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dvddemo.h"
#include "editordemo.h"
#include "fulleditordemo.h"
#include "liteeditordemo.h"
#include "renderdemo.h"
#include "titledemo.h"
#include "workfolder.h"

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

template <typename Fn>
Fn find(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// The operator library asks the host's GUI toolkit for the visible area.
extern "C" __attribute__((visibility("default"))) int32_t vgGetVisibleAreaMonitor(uint16_t* x0, uint16_t* y0,
                                                                                   uint16_t* x1, uint16_t* y1,
                                                                                   int32_t) {
  *x0 = 8;
  *y0 = 16;
  *x1 = 711;
  *y1 = 591;
  return 0;
}

// Loads the sample operator through the operator library and runs a start,
// one render and an end command.
int runOperator(const std::string& dir) {
  void* lib = dlopen((dir + "/libopbridge.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (lib == nullptr) return 1;
  auto init = find<int32_t (*)()>(lib, "opInitLib");
  auto exitLib = find<int32_t (*)()>(lib, "opExitLib");
  auto load = find<void* (*)(const char*)>(lib, "opLoadOp");
  auto unload = find<int32_t (*)(void*)>(lib, "opUnloadOp");
  auto allocMsg = find<uint16_t* (*)()>(lib, "opAllocOpMsg");
  auto freeMsg = find<void (*)(void*)>(lib, "opFreeOpMsg");
  auto send = find<int32_t (*)(void*, void*, uint32_t, uint32_t)>(lib, "opSendCmdX");
  if (!init || !exitLib || !load || !unload || !allocMsg || !freeMsg || !send) return 1;

  std::printf("operator library: starting its workers\n");
  if (init() != 0) return 1;
  const std::string path = dir + "/sampleop.op";
  void* op = load(path.c_str());
  if (op == nullptr) {
    std::printf("  cannot load %s\n", path.c_str());
    exitLib();
    return 1;
  }
  std::printf("  loaded sampleop.op (module sampleop.opw)\n");
  // The message's first words are its command, gadget index, flags, length and position.
  uint16_t* msg = allocMsg();
  int failures = 0;
  const uint16_t commands[] = {1, 3, 2};
  for (uint16_t cmd : commands) {
    msg[0] = cmd;
    reinterpret_cast<uint32_t*>(msg)[2] = 50;  // length
    reinterpret_cast<uint32_t*>(msg)[3] = 12;  // position
    if (send(op, msg, 1, 0) != 0) ++failures;
  }
  freeMsg(msg);
  unload(op);
  exitLib();
  std::printf("  three commands sent, %d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The one argument names the folder the jobs write into, each below a folder
// of its own (dvd, title, render); without it they work in temporary folders.
int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: samplehost [OUTPUT-FOLDER]\n");
    return 2;
  }
  if (argc == 2) demoOutputFolder() = argv[1];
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
  if (failures == 0) failures += runOperator(dir);
  if (failures == 0) failures += runDvdDemo(dir);
  if (failures == 0) failures += runTitleDemo(dir);
  if (failures == 0) failures += runEditorDemo(dir);
  if (failures == 0) failures += runFullEditorDemo(dir);
  if (failures == 0) failures += runLiteEditorDemo(dir);
  if (failures == 0) failures += runRenderDemo(dir);
  return failures == 0 ? 0 : 1;
}
