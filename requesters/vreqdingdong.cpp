// The completion sound: a task per playing decodes the chosen file into memory
// and hands it to the open motion engine's scrub player the configured number
// of times.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "logger.h"
#include "qncommon/homepath.h"
#include "qntask.h"
#include "vmotion.h"
#include "vreqbase.h"
#include "zxsupportlib.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqMeter";
constexpr uint32_t kFramesPerSecond = 48000;
constexpr uint32_t kBytesPerFrame = 4;  // 16-bit stereo
constexpr uint32_t kPlayToEnd = 4;      // vmScrubData returns once the block has been played

// The outside MP3 decoder, found by name in the host's process.
using DecoderInit = void* (*)(const char* path, int32_t mode);
using DecoderRead = uint32_t (*)(void* decoder, int16_t* frames, uint32_t wanted);
using DecoderExit = void (*)(void* decoder);

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

// The stored path is relative to the installation root; a ".." step could
// reach outside it, so such a path is never played.
bool pathStaysBelowRoot(const char* path) {
  const std::string p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

int dingDongPlayerTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                       uintptr_t, uintptr_t) {
  LibraryState& s = library();
  const CompletionSoundSettings settings = s.completionSound;
  if (settings.soundPath[0] == '\0') return 0;
  if (!pathStaysBelowRoot(settings.soundPath)) {
    warn(__LINE__);
    return 0;
  }
  char full[2048];
  if (qn::homePath(settings.soundPath, full, sizeof full) != 0) {
    warn(__LINE__);
    return 0;
  }
  const int fd = open(full, O_RDWR);
  if (fd < 0) {
    warn(__LINE__);
    return 0;
  }
  close(fd);
  EngineHandle engine = vmOpen(nullptr, 0);
  if (engine == nullptr) {
    warn(__LINE__);
    return 0;
  }
  auto init = reinterpret_cast<DecoderInit>(zxsSymFind(nullptr, "lameEasyDecoderInit"));
  auto read = reinterpret_cast<DecoderRead>(zxsSymFind(nullptr, "lameEasyDecoderRead"));
  auto exit = reinterpret_cast<DecoderExit>(zxsSymFind(nullptr, "lameEasyDecoderExit"));
  if (init == nullptr || read == nullptr || exit == nullptr || settings.soundSeconds == 0 ||
      settings.soundSeconds > 60) {
    warn(__LINE__);
    return 0;
  }
  const uint32_t wanted = settings.soundSeconds * kFramesPerSecond;
  int16_t* buffer = new (std::nothrow) int16_t[static_cast<size_t>(wanted) * kBytesPerFrame / 2];
  if (buffer == nullptr) {
    warn(__LINE__);
    return 0;
  }
  void* decoder = init(full, 1);
  if (decoder == nullptr) {
    warn(__LINE__);
    delete[] buffer;
    return 0;
  }
  uint32_t frames = read(decoder, buffer, wanted);
  exit(decoder);
  if (frames == 0) {
    warn(__LINE__);
    delete[] buffer;
    return 0;
  }
  if (frames > wanted) frames = wanted;
  s.soundPlayerRunning = 1;
  loggerMessage(2, __LINE__, kLogSource, kModuleCode, " ");
  for (uint32_t play = 0; play < settings.soundRepeats; ++play) {
    if (vmScrubStart(engine, nullptr, 0) == -1) {
      warn(__LINE__);
      break;
    }
    vmScrubData(engine, buffer, frames, 0, kPlayToEnd);
    vmScrubStop(engine, 0);
    if (s.soundStopRequest == 1) break;
  }
  s.soundPlayerRunning = 0;
  delete[] buffer;
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

void vreqDingDong(void) {
  if (taskSpawn("DingDong2Player", 50, 8, 50000, dingDongPlayerTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) == 0) {
    warn(__LINE__);
    return;
  }
  taskDelay(sysClkRateGet());
}
