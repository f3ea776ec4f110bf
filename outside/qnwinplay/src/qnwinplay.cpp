// The playback-device library as a model: each device keeps what was written
// to it and plays it on a clock of its own while it runs.
#include "qnwinplay.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "qnwinplay_test.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Device {
  uint32_t flags = 0;
  uint32_t state = PLAYBACK_STATE_STOP;
  uint64_t audioWritten = 0;
  double audioPlayed = 0;  // bytes, fractional while a sample plays
  uint32_t picturesWritten = 0;
  double picturesShown = 0;
  double secondsRun = 0;  // device time since the start of the play
  Clock::time_point lastUpdate{};
  uint16_t levelLeft = 0, levelRight = 0;
  uint32_t lastConfig[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

struct Library {
  std::mutex lock;
  std::map<PLAYBACK_HANDLE, Device> devices;
  PLAYBACK_HANDLE nextHandle = 1;
  double speed = 1;
  int playType = -1;
  uint32_t failing = 0;
  std::vector<PlaybackCall> calls;
  bool keepAudio = false;
  std::map<PLAYBACK_HANDLE, std::vector<uint8_t>> keptAudio;
  bool keepPictures = false;
  std::map<PLAYBACK_HANDLE, std::vector<std::vector<uint8_t>>> keptPictures;
};

Library& library() {
  static Library* lib = new Library;  // outlives the static destructors of its callers
  return *lib;
}

// Plays what the time since the last look allows; a device that runs dry
// waits (its position still advances, as the output clock does).
void advance(Library& lib, Device& d) {
  const Clock::time_point now = Clock::now();
  if (d.state == PLAYBACK_STATE_RUN) {
    const double seconds = std::chrono::duration<double>(now - d.lastUpdate).count() * lib.speed;
    d.secondsRun += seconds;
    d.audioPlayed = std::min<double>(static_cast<double>(d.audioWritten),
                                     d.audioPlayed + seconds * PLAYBACK_AUDIO_BYTES_PER_SECOND);
    d.picturesShown =
        std::min<double>(d.picturesWritten, d.picturesShown + seconds * PLAYBACK_PICTURES_PER_SECOND);
  }
  d.lastUpdate = now;
}

int record(Library& lib, int ordinal, PLAYBACK_HANDLE handle, uint32_t a, uint32_t b, int result) {
  lib.calls.push_back({ordinal, handle, a, b, result});
  return result;
}

bool failing(const Library& lib, int ordinal) { return (lib.failing >> ordinal) & 1u; }

Device* findDevice(Library& lib, PLAYBACK_HANDLE handle) {
  auto it = lib.devices.find(handle);
  return it == lib.devices.end() ? nullptr : &it->second;
}

uint16_t peakOf(const uint8_t* samples, uint32_t bytes, uint32_t channel) {
  int peak = 0;
  for (uint32_t i = channel * 2; i + 1 < bytes; i += 4) {
    const auto s = static_cast<int16_t>(samples[i] | (samples[i + 1] << 8));
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  return static_cast<uint16_t>(std::min(peak, 32767));
}

}  // namespace

PLAYBACK_HANDLE openPlaybackDevice(uint32_t flags) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  if (failing(lib, 1)) return static_cast<PLAYBACK_HANDLE>(record(lib, 1, 0, flags, 0, 0));
  const PLAYBACK_HANDLE handle = lib.nextHandle++;
  Device& d = lib.devices[handle];
  d.flags = flags;
  d.lastUpdate = Clock::now();
  record(lib, 1, handle, flags, 0, static_cast<int>(handle));
  return handle;
}

int closePlaybackDevice(PLAYBACK_HANDLE handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  if (failing(lib, 2) || lib.devices.erase(handle) == 0) return record(lib, 2, handle, 0, 0, -1);
  return record(lib, 2, handle, 0, 0, 0);
}

int configurePlaybackDevice(PLAYBACK_HANDLE handle, uint32_t code, uint32_t value) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  Device* d = findDevice(lib, handle);
  if (failing(lib, 3) || d == nullptr || code < PLAYBACK_CONFIG_PICTURE_OUTPUT ||
      code > PLAYBACK_CONFIG_COLOR_BOOST)
    return record(lib, 3, handle, code, value, -1);
  advance(lib, *d);
  d->lastConfig[code - PLAYBACK_CONFIG_PICTURE_OUTPUT] = value;
  if (code == PLAYBACK_CONFIG_PLAY_END) {
    d->audioPlayed = static_cast<double>(d->audioWritten);
    d->picturesShown = d->picturesWritten;
    d->secondsRun = 0;
    d->levelLeft = d->levelRight = 0;
  }
  return record(lib, 3, handle, code, value, 0);
}

int writePlaybackData(PLAYBACK_HANDLE handle, uint32_t stream, const void* data, uint32_t bytes) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  Device* d = findDevice(lib, handle);
  if (failing(lib, 4) || d == nullptr || (data == nullptr && bytes > 0) ||
      (stream != PLAYBACK_STREAM_AUDIO && stream != PLAYBACK_STREAM_PICTURE))
    return record(lib, 4, handle, stream, bytes, -1);
  advance(lib, *d);
  if (stream == PLAYBACK_STREAM_AUDIO) {
    d->audioWritten += bytes;
    if (lib.keepAudio) {
      const auto* p = static_cast<const uint8_t*>(data);
      lib.keptAudio[handle].insert(lib.keptAudio[handle].end(), p, p + bytes);
    }
    d->levelLeft = peakOf(static_cast<const uint8_t*>(data), bytes, 0);
    d->levelRight = peakOf(static_cast<const uint8_t*>(data), bytes, 1);
  } else {
    ++d->picturesWritten;
    if (lib.keepPictures) {
      const auto* p = static_cast<const uint8_t*>(data);
      lib.keptPictures[handle].emplace_back(p, p + bytes);
    }
  }
  return record(lib, 4, handle, stream, bytes, 0);
}

int setPlaybackState(PLAYBACK_HANDLE handle, uint32_t state) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  Device* d = findDevice(lib, handle);
  if (failing(lib, 5) || d == nullptr || (state != PLAYBACK_STATE_RUN && state != PLAYBACK_STATE_STOP))
    return record(lib, 5, handle, state, 0, -1);
  advance(lib, *d);
  d->state = state;
  return record(lib, 5, handle, state, 0, 0);
}

int controlPlaybackDevice(PLAYBACK_HANDLE handle, uint32_t property, void* buffer, uint32_t size) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  Device* d = findDevice(lib, handle);
  if (failing(lib, 7) || d == nullptr || buffer == nullptr) return record(lib, 7, handle, property, size, -1);
  advance(lib, *d);
  uint64_t value = 0;
  uint32_t width = 4;
  switch (property) {
    case PLAYBACK_PROP_BUFFER_SIZE:
      value = PLAYBACK_BUFFER_BYTES;
      break;
    case PLAYBACK_PROP_AUDIO_QUEUED:
      value = d->audioWritten - static_cast<uint64_t>(d->audioPlayed);
      break;
    case PLAYBACK_PROP_PICTURES_QUEUED:
      value = d->picturesWritten - static_cast<uint32_t>(d->picturesShown);
      break;
    case PLAYBACK_PROP_LEVEL_LEFT:
      value = d->levelLeft;
      width = 2;
      break;
    case PLAYBACK_PROP_LEVEL_RIGHT:
      value = d->levelRight;
      width = 2;
      break;
    case PLAYBACK_PROP_POSITION:
      value = static_cast<uint64_t>(d->secondsRun * 90000.0);
      width = 8;
      break;
    case PLAYBACK_PROP_PLAY_TYPE:
      value = lib.playType >= 0 ? static_cast<uint32_t>(lib.playType)
                                : ((d->flags & PLAYBACK_OPEN_TYPE_2) ? 2u : 1u);
      break;
    default:
      return record(lib, 7, handle, property, size, -1);
  }
  if (size < width) return record(lib, 7, handle, property, size, -1);
  if (width == 2) {
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(buffer, &v, 2);
  } else if (width == 4) {
    const auto v = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
    std::memcpy(buffer, &v, 4);
  } else {
    std::memcpy(buffer, &value, 8);
  }
  return record(lib, 7, handle, property, size, 0);
}

void qnwinplayTestSetSpeed(double speed) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  for (auto& [handle, d] : lib.devices) advance(lib, d);
  lib.speed = speed > 0 ? speed : 1;
}

void qnwinplayTestSetPlayType(int type) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  lib.playType = type;
}

void qnwinplayTestSetFailing(uint32_t ordinalMask) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  lib.failing = ordinalMask;
}

int qnwinplayTestDrain(PLAYBACK_HANDLE handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  Device* d = findDevice(lib, handle);
  if (d == nullptr) return -1;
  advance(lib, *d);
  d->audioPlayed = static_cast<double>(d->audioWritten);
  d->picturesShown = d->picturesWritten;
  return 0;
}

int qnwinplayTestDevice(PLAYBACK_HANDLE handle, PlaybackDeviceInfo* info) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  Device* d = findDevice(lib, handle);
  if (d == nullptr || info == nullptr) return -1;
  info->flags = d->flags;
  info->state = d->state;
  info->audioBytesWritten = d->audioWritten;
  info->picturesWritten = d->picturesWritten;
  std::memcpy(info->lastConfig, d->lastConfig, sizeof info->lastConfig);
  return 0;
}

int qnwinplayTestOpenCount() {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  return static_cast<int>(lib.devices.size());
}

std::vector<PlaybackCall> qnwinplayTestCalls() {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  return lib.calls;
}

void qnwinplayTestKeepAudio(int keep) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  lib.keepAudio = keep != 0;
  if (!lib.keepAudio) lib.keptAudio.clear();
}

std::vector<uint8_t> qnwinplayTestAudio(PLAYBACK_HANDLE handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  auto it = lib.keptAudio.find(handle);
  return it == lib.keptAudio.end() ? std::vector<uint8_t>{} : it->second;
}

void qnwinplayTestKeepPictures(int keep) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  lib.keepPictures = keep != 0;
  if (!lib.keepPictures) lib.keptPictures.clear();
}

std::vector<std::vector<uint8_t>> qnwinplayTestPictures(PLAYBACK_HANDLE handle) {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  auto it = lib.keptPictures.find(handle);
  return it == lib.keptPictures.end() ? std::vector<std::vector<uint8_t>>{} : it->second;
}

void qnwinplayTestReset() {
  Library& lib = library();
  std::lock_guard<std::mutex> g(lib.lock);
  for (auto& [handle, d] : lib.devices) advance(lib, d);
  lib.calls.clear();
  lib.failing = 0;
  lib.playType = -1;
  lib.speed = 1;
  lib.keepAudio = false;
  lib.keptAudio.clear();
  lib.keepPictures = false;
  lib.keptPictures.clear();
}
