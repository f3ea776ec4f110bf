// Playback-device access of the motion engine.
#include "playdevice.h"

#include "enginecontext.h"
#include "logger.h"

namespace {

const char kSrc[] = "src\\vmplaydev";

int logged(int result, int line) {
  if (result == -1) loggerMessage(4, line, kSrc, VM_MODULE, " ");
  return result == -1 ? -1 : 0;
}

template <typename T>
int readProperty(PLAYBACK_HANDLE handle, uint32_t property, T* out) {
  T value{};
  if (controlPlaybackDevice(handle, property, &value, sizeof value) == -1) return -1;
  *out = value;
  return 0;
}

}  // namespace

uint32_t playWindowFlags(uint32_t playFlags, uint32_t requestedPlayType) {
  uint32_t flags = (playFlags & 0x4000) ? PLAYBACK_OPEN_NO_AUDIO : 0;
  if (requestedPlayType == 0) flags |= PLAYBACK_OPEN_TYPE_AUTO;
  if (requestedPlayType == 2) flags |= PLAYBACK_OPEN_TYPE_2;
  return flags;
}

PLAYBACK_HANDLE openAudioDevice() {
  const PLAYBACK_HANDLE handle = openPlaybackDevice(PLAYBACK_OPEN_AUDIO);
  if (handle == 0) {
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  configureDevice(handle, PLAYBACK_CONFIG_AUDIO_DELAY, 0);
  return handle;
}

void closeDevice(PLAYBACK_HANDLE* handle) {
  if (*handle == 0) return;
  stopDevice(*handle);
  logged(closePlaybackDevice(*handle), __LINE__);
  *handle = 0;
}

int configureDevice(PLAYBACK_HANDLE handle, uint32_t code, uint32_t value) {
  return logged(configurePlaybackDevice(handle, code, value), __LINE__);
}

int writeDeviceData(PLAYBACK_HANDLE handle, uint32_t stream, const void* data, uint32_t bytes) {
  return logged(writePlaybackData(handle, stream, data, bytes), __LINE__);
}

int runDevice(PLAYBACK_HANDLE handle) { return logged(setPlaybackState(handle, PLAYBACK_STATE_RUN), __LINE__); }

int stopDevice(PLAYBACK_HANDLE handle) { return logged(setPlaybackState(handle, PLAYBACK_STATE_STOP), __LINE__); }

int deviceBufferSize(PLAYBACK_HANDLE handle, uint32_t* bytes) {
  return readProperty(handle, PLAYBACK_PROP_BUFFER_SIZE, bytes);
}

int deviceAudioQueued(PLAYBACK_HANDLE handle, uint32_t* bytes) {
  return readProperty(handle, PLAYBACK_PROP_AUDIO_QUEUED, bytes);
}

int devicePicturesQueued(PLAYBACK_HANDLE handle, uint32_t* pictures) {
  return readProperty(handle, PLAYBACK_PROP_PICTURES_QUEUED, pictures);
}

int deviceLevels(PLAYBACK_HANDLE handle, uint16_t* left, uint16_t* right) {
  uint16_t l = 0, r = 0;
  if (readProperty(handle, PLAYBACK_PROP_LEVEL_LEFT, &l) == -1 ||
      readProperty(handle, PLAYBACK_PROP_LEVEL_RIGHT, &r) == -1)
    return -1;
  *left = l;
  *right = r;
  return 0;
}

int devicePosition(PLAYBACK_HANDLE handle, uint64_t* units90kHz) {
  return readProperty(handle, PLAYBACK_PROP_POSITION, units90kHz);
}

uint32_t devicePlayType(PLAYBACK_HANDLE handle) {
  uint32_t type = 0;
  if (readProperty(handle, PLAYBACK_PROP_PLAY_TYPE, &type) == -1) return 0;
  return (type >= 1 && type <= 3) ? type : 0;
}
