// The render job of the sample host: a media store made below a new
// temporary folder, twenty fields of a moving test picture handed to a
// render session of vmotion, the HD frames it stored read back and written
// as one MPEG-2 stream, and ffprobe's count of its frames.
#include "renderdemo.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "opbridgecommon.h"
#include "workfolder.h"

namespace {

using EngineHandle = void*;

struct RenderApi {
  int32_t (*init3)(const char*, const char*, uint32_t);
  EngineHandle (*open3)(const char*, const char*, uint32_t, uint32_t);
  void (*close)(EngineHandle);
  int32_t (*setHdvType)(EngineHandle, uint32_t);
  int32_t (*setQuality)(EngineHandle, uint32_t, uint32_t);
  int32_t (*initRenderX)(EngineHandle, uint32_t, uint32_t, uint32_t);
  int32_t (*exitRenderX)(EngineHandle, uint32_t, uint32_t);
  int32_t (*putField)(EngineHandle, OpImage*);
  uint32_t (*bufferLength)(EngineHandle, uint32_t, uint32_t);
  int32_t (*loadGop)(EngineHandle, uint32_t, void*, uint32_t);
  int32_t (*pixelAspect)(EngineHandle, uint32_t);
  OpImage* (*allocImage)(int32_t, int32_t, uint32_t, uint32_t);
  void (*freeImage)(OpImage*);
  int32_t (*setProjectSize)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
};

template <typename Fn>
bool bind(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  if (out == nullptr) std::printf("  no %s\n", name);
  return out != nullptr;
}

constexpr int W = 1920, FIELD_H = 540, FRAMES = 10;
constexpr uint32_t HD_FRAMES = 0x81;

// Field f of frame n: grey ramps and a bright bar that moves to the right.
void paint(OpImage* img, int n, int f) {
  for (int y = 0; y < FIELD_H; ++y) {
    const int r = 2 * y + f;
    uint8_t* p = img->data + static_cast<size_t>(y) * img->bytesPerRow;
    for (int x = 0; x < W; x += 2, p += 4) {
      const bool bar = x >= 200 + n * 120 && x < 360 + n * 120 && r >= 300 && r < 780;
      p[0] = 128;
      p[1] = p[3] = static_cast<uint8_t>(bar ? 220 : 30 + (x * 150) / W + r / 20);
      p[2] = 128;
    }
  }
}

int render(const RenderApi& api, const std::string& root) {
  const std::string partition = root + "/video0";
  if (api.init3(partition.c_str(), root.c_str(), 0) != 0) return 1;
  EngineHandle engine = api.open3(partition.c_str(), root.c_str(), 0, 1);
  if (engine == nullptr) return 1;
  int failures = 0;
  api.setHdvType(engine, 3);
  api.setQuality(engine, 9, 0);
  api.setProjectSize(W, FIELD_H, 0, 0, W, FIELD_H, 1000);
  OpImage* field = api.allocImage(W, FIELD_H, 2, 0);
  if (field == nullptr || api.initRenderX(engine, 0, HD_FRAMES, 0) != 0) {
    std::printf("  no render session\n");
    failures = 1;
  } else {
    field->pixelAspect = static_cast<uint16_t>(api.pixelAspect(engine, 1));
    for (int n = 0; n < FRAMES && failures == 0; ++n)
      for (int f = 0; f < 2 && failures == 0; ++f) {
        paint(field, n, f);
        if (api.putField(engine, field) != 0) failures = 1;
      }
    if (api.exitRenderX(engine, HD_FRAMES, 0) != 0) failures = 1;
    std::printf("  rendered %d fields into %d stored HD frames\n", 2 * FRAMES, FRAMES);
  }
  api.freeImage(field);

  const std::string stream = root + "/render.m2v";
  FILE* out = failures == 0 ? std::fopen(stream.c_str(), "wb") : nullptr;
  for (uint32_t i = 0; out != nullptr && i < FRAMES; ++i) {
    std::vector<uint8_t> buffer(api.bufferLength(engine, i, HD_FRAMES) + 512);
    if (buffer.size() <= 512 + 32 || api.loadGop(engine, i, buffer.data(), HD_FRAMES) != 0) {
      failures = 1;
      break;
    }
    const uint32_t headerLength = buffer[2] | buffer[3] << 8;
    const uint32_t length = buffer[8] | buffer[9] << 8 | buffer[10] << 16 | static_cast<uint32_t>(buffer[11]) << 24;
    if (headerLength + static_cast<uint64_t>(length) > buffer.size()) {
      failures = 1;
      break;
    }
    std::fwrite(buffer.data() + headerLength, 1, length, out);
  }
  if (out != nullptr) std::fclose(out);
  api.close(engine);
  if (failures != 0) return failures;
  std::printf("  ffprobe of %s:\n", std::filesystem::path(stream).filename().c_str());
  const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of default=nw=1 " +
                            stream;
  FILE* p = popen(probe.c_str(), "r");
  if (p == nullptr) return 1;
  char line[256];
  bool counted = false;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::printf("    %s", line);
    counted = counted || std::string(line) == "nb_read_frames=" + std::to_string(FRAMES) + "\n";
  }
  if (pclose(p) != 0 || !counted) return 1;
  std::printf("  stream written to %s (%ju bytes)\n", stream.c_str(),
              static_cast<uintmax_t>(std::filesystem::file_size(stream)));
  return 0;
}

}  // namespace

int runRenderDemo(const std::string& libraryDir) {
  std::printf("render job: fields through a render session of vmotion\n");
  void* vm = dlopen((libraryDir + "/libvmotion.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  void* images = dlopen((libraryDir + "/libopbridgecommon.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  RenderApi api{};
  if (vm == nullptr || images == nullptr ||
      !(bind(vm, "vmInit3", api.init3) && bind(vm, "vmOpen3", api.open3) && bind(vm, "vmClose", api.close) &&
        bind(vm, "vmSetHDVType", api.setHdvType) && bind(vm, "vmSetQuality", api.setQuality) &&
        bind(vm, "vmInitRenderX", api.initRenderX) && bind(vm, "vmExitRenderX", api.exitRenderX) &&
        bind(vm, "vmPutField", api.putField) && bind(vm, "vmGetGOPBufferLength", api.bufferLength) &&
        bind(vm, "vmLoadGOPAV", api.loadGop) && bind(vm, "vmGetPixelAspect", api.pixelAspect) &&
        bind(images, "opAllocImage", api.allocImage) && bind(images, "opFreeImage", api.freeImage) &&
        bind(images, "opcSetProjectSize", api.setProjectSize)))
    return 1;
  const std::string root = makeJobFolder("render");
  if (root.empty()) return 1;
  std::filesystem::create_directories(root + "/velmorande/save");
  const char* oldHome = std::getenv("QNHOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("QNHOME", root.c_str(), 1);
  const int result = render(api, root);
  if (oldHome != nullptr)
    setenv("QNHOME", savedHome.c_str(), 1);
  else
    unsetenv("QNHOME");
  // The engine's store and partition go; in the output folder the stream
  // stays, as what the job made.
  namespace fs = std::filesystem;
  std::error_code e;
  if (demoOutputFolder().empty()) {
    fs::remove_all(root, e);
  } else {
    for (const fs::directory_entry& entry : fs::directory_iterator(root, e)) {
      const std::string name = entry.path().filename().string();
      if (name != "render.m2v" && name != ".samplehost") fs::remove_all(entry.path(), e);
    }
  }
  return result;
}
