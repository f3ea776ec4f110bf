// Test control of the multimedia stand-in: the MIDI output devices it lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "winmm.h"

struct WinmmTestMidiDevice {
  std::u16string name;
  uint16_t technology = MIDI_TECH_PORT;
  bool capsFail = false;  // the capabilities query answers an error
};

QN_EXPORT void winmmTestSetMidiOutDevices(const std::vector<WinmmTestMidiDevice>& devices);
