#include "winmm.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "winmm_test.h"

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::vector<WinmmTestMidiDevice>& devices() {
  static std::vector<WinmmTestMidiDevice> d;
  return d;
}

}  // namespace

void winmmTestSetMidiOutDevices(const std::vector<WinmmTestMidiDevice>& list) {
  std::lock_guard<std::mutex> g(lock());
  devices() = list;
}

uint32_t midiOutGetNumDevs(void) {
  std::lock_guard<std::mutex> g(lock());
  return static_cast<uint32_t>(devices().size());
}

uint32_t midiOutGetDevCapsW(uintptr_t device, MidiOutCaps* caps, uint32_t size) {
  std::lock_guard<std::mutex> g(lock());
  if (caps == nullptr || size < sizeof(MidiOutCaps)) return MMSYSERR_INVALPARAM;
  if (device >= devices().size() || devices()[device].capsFail) return MMSYSERR_BADDEVICEID;
  const WinmmTestMidiDevice& d = devices()[device];
  std::memset(caps, 0, sizeof *caps);
  const size_t n = std::min<size_t>(d.name.size(), 31);
  std::memcpy(caps->name, d.name.data(), n * sizeof(XCHAR));
  caps->technology = d.technology;
  return MMSYSERR_NOERROR;
}
