// The engine's access to the playback devices: the play window, the audio
// output and the scrub output. A failing call is logged and play goes on,
// as the players expect.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "qnwinplay.h"

// Device flags of the play window: 2 without audio of its own (play flag
// 0x4000), plus 8 for the requested play type 0, or 4 for type 2.
uint32_t playWindowFlags(uint32_t playFlags, uint32_t requestedPlayType);

// An audio device with its audio delay set to 0; 0 on failure.
PLAYBACK_HANDLE openAudioDevice();
// Stops and closes a device and forgets its handle, whatever the calls answer.
void closeDevice(PLAYBACK_HANDLE* handle);
// 0, or -1 (logged) for the device calls that follow.
int configureDevice(PLAYBACK_HANDLE handle, uint32_t code, uint32_t value);
int writeDeviceData(PLAYBACK_HANDLE handle, uint32_t stream, const void* data, uint32_t bytes);
int runDevice(PLAYBACK_HANDLE handle);
int stopDevice(PLAYBACK_HANDLE handle);

// Property reads: 0, or -1 when the device does not answer.
int deviceBufferSize(PLAYBACK_HANDLE handle, uint32_t* bytes);
int deviceAudioQueued(PLAYBACK_HANDLE handle, uint32_t* bytes);
int devicePicturesQueued(PLAYBACK_HANDLE handle, uint32_t* pictures);
int deviceLevels(PLAYBACK_HANDLE handle, uint16_t* left, uint16_t* right);
int devicePosition(PLAYBACK_HANDLE handle, uint64_t* units90kHz);
// The play type in use, 1 to 3; 0 for anything else or no answer.
uint32_t devicePlayType(PLAYBACK_HANDLE handle);

// Waits for a device to run dry: done() (1 done, 0 not yet, -1 the query
// failed) every 20 milliseconds, at most 51 times. 1 when done or when bit 0
// of *stopFlags (the engine's stop-at-once) is set, -1 when the query failed,
// 0 when the device never got there.
template <typename Done>
int pollDevice(Done done, uint32_t* stopFlags) {
  for (int poll = 0; poll < 51; ++poll) {
    if (stopFlags != nullptr && (std::atomic_ref<uint32_t>(*stopFlags).load() & 1)) return 1;
    const int answer = done();
    if (answer != 0) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
