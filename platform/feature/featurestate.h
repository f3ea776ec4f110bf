// The process-wide state behind the feature query, built once from the system.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zxfeature.h"

namespace zxf {

struct FeatureState {
  uint32_t physicalCores = 0;
  uint32_t logicalProcessors = 0;
  uint32_t processorMHz = 0;  // 0 when unreadable
  uint32_t memoryKiB = 0;     // 0 when unreadable
  std::string biosText;       // vendor, ", ", version
  // Settable while the engine and the operators read it (the field size).
  std::atomic<uint32_t> ntsc{0};
  MmdevMixer* mixer = nullptr;  // made by the first capture-device query
  // Guards the drive lists, the prefer flag, the root text and the mixer reference.
  std::recursive_mutex driveLock;
  std::vector<char> builtinDrives;  // drive letters in drive order
  std::vector<char> hotplugDrives;
  uint8_t preferOtherDrive = 0;
  char opticalRoot[4] = {0, 0, 0, 0};  // "X:\" of the chosen drive, all 0 when none
};

// Throws std::bad_alloc when the state cannot be made; a failing probe step only
// leaves its fields at 0.
FeatureState* buildFeatureState();
void tearDownFeatureState(FeatureState* state);
// Scans the optical drives anew; the caller holds driveLock and reads the lists and
// the root text under it.
void scanOpticalDrives(FeatureState& state);

}  // namespace zxf
