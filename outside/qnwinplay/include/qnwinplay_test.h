// Test controls of the playback-device library (not part of its surface for the libraries).
#pragma once
#include <cstdint>
#include <vector>

#include "qnwinplay.h"

// One call as the library saw it: the ordinal, the handle (the new one for an
// open), and the first two arguments that follow (flags; code and value;
// stream and bytes; state; property and size).
struct PlaybackCall {
  int ordinal;
  PLAYBACK_HANDLE handle;
  uint32_t a;
  uint32_t b;
  int result;
};

struct PlaybackDeviceInfo {
  uint32_t flags;
  uint32_t state;  // PLAYBACK_STATE_RUN or PLAYBACK_STATE_STOP
  uint64_t audioBytesWritten;
  uint32_t picturesWritten;
  uint32_t lastConfig[4];  // values of codes 0x65 to 0x68, 0xFFFFFFFF when never set
};

// Device time runs this many times as fast as the clock (1 at start).
QN_EXPORT void qnwinplayTestSetSpeed(double speed);
// The play type 0xFB4 answers from now on; -1 (the start) derives it from the
// open flags: 2 with PLAYBACK_OPEN_TYPE_2, else 1.
QN_EXPORT void qnwinplayTestSetPlayType(int type);
// Calls with an ordinal whose bit (1 << ordinal) is in the mask fail.
QN_EXPORT void qnwinplayTestSetFailing(uint32_t ordinalMask);
// Every queued byte and picture of the device counts as played.
QN_EXPORT int qnwinplayTestDrain(PLAYBACK_HANDLE handle);
// 0 and the device's state, or -1 when it is not open.
QN_EXPORT int qnwinplayTestDevice(PLAYBACK_HANDLE handle, PlaybackDeviceInfo* info);
QN_EXPORT int qnwinplayTestOpenCount();
QN_EXPORT std::vector<PlaybackCall> qnwinplayTestCalls();
// With keep non-zero, the audio bytes written to each device from now on are
// kept, also after its close, until the reset (or keep 0) forgets them.
QN_EXPORT void qnwinplayTestKeepAudio(int keep);
QN_EXPORT std::vector<uint8_t> qnwinplayTestAudio(PLAYBACK_HANDLE handle);
// The same for the pictures written to each device, one by one.
QN_EXPORT void qnwinplayTestKeepPictures(int keep);
QN_EXPORT std::vector<std::vector<uint8_t>> qnwinplayTestPictures(PLAYBACK_HANDLE handle);
// Closes nothing; forgets the calls, the failures, the play type, the speed
// and the kept audio and pictures.
QN_EXPORT void qnwinplayTestReset();
