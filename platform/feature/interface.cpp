// The feature query: numeric keys answered from the process-wide feature state.
#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "featurestate.h"
#include "logger.h"
#include "mmdevice_mixer.h"
#include "zxfeature.h"

namespace {

using zxf::FeatureState;

constexpr uint32_t kModule = FEATURE_MODULE_CODE;
const char kSource[] = "src\\interface";
// A macro, so that __LINE__ names the place that warns.
#define FEATURE_WARN() loggerMessage(4, __LINE__, kSource, kModule, " ")

// The state and its reference count. Build and final exit are expected on one
// thread; atomics keep the queries of other threads from reading a torn pointer.
std::atomic<FeatureState*> featureState{nullptr};
std::atomic<int32_t> featureRefs{0};

// Every query works on a state; without one it takes a reference of its own.
FeatureState& requireState() {
  FeatureState* s = featureState.load();
  if (s == nullptr) {
    FEATURE_WARN();
    zxfeatureInit();
    // The result of zxfeatureInit is not looked at; a failure shows as a pointer that is still
    // null. The exception below is caught in the public query functions, which turn it into their
    // default or -1. The reference taken here stays counted until a zxfeatureExit.
    s = featureState.load();
  }
  if (s == nullptr) throw std::runtime_error("failed to init zxfeature lib!?");
  return *s;
}

// The state's mixer reference is made once; the drive lock keeps two first queries
// from making two.
int32_t captureDeviceCount(FeatureState& s) {
  std::lock_guard<std::recursive_mutex> g(s.driveLock);
  // This is the one place that makes the mixer. The input kind, id and name queries only use an
  // existing one, so they answer 0 or null until the device count has been asked for. A failed
  // creation is tried again by the next count.
  if (s.mixer == nullptr) s.mixer = mmdevMixerCreate();
  long n = s.mixer != nullptr ? zxf::mixerEntryCount(s.mixer) : 0;
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t captureInputKind(FeatureState& s, int index) {
  std::lock_guard<std::recursive_mutex> g(s.driveLock);
  if (s.mixer == nullptr) return 0;
  uint32_t channels = 0;
  // More than one channel gives 0; a single channel, or a count that cannot be read, gives 3.
  if (zxf::mixerEntryChannels(s.mixer, static_cast<size_t>(index), &channels) && channels > 1) return 0;
  return 3;
}

int32_t opticalDriveCount(FeatureState& s, bool hotplugOnly) {
  std::lock_guard<std::recursive_mutex> g(s.driveLock);
  // Each count scans again, so it follows drives that come and go; the lock covers both the scan
  // and the reading of its lists.
  zxf::scanOpticalDrives(s);
  size_t n = hotplugOnly ? s.hotplugDrives.size() : s.builtinDrives.size() + s.hotplugDrives.size();
  return static_cast<int32_t>(n);
}

int32_t answer(FeatureState& s, int32_t key, int32_t defaultValue) {
  switch (key) {
    case 0: case 1: case 16: case 22: case 33: case 60:
      return 1;
    case 2: case 3: case 4: case 7: case 10: case 11: case 15: case 19: case 21:
    case 29: case 30: case 31: case 32: case 36: case 47:
      return 0;
    case FEATURE_CONFIRM_TIME_CHANGE:
      return 0;
    case FEATURE_CAPTURE_DEVICES:
      return captureDeviceCount(s);
    case FEATURE_PHYSICAL_CORES:
      return static_cast<int32_t>(s.physicalCores);
    case FEATURE_NTSC:
      return static_cast<int32_t>(s.ntsc.load());
    case FEATURE_OPTICAL_DRIVES:
      return opticalDriveCount(s, false);
    case 34:
      return 2;
    case FEATURE_MEMORY_KIB:
      return static_cast<int32_t>(s.memoryKiB);
    case FEATURE_HOTPLUG_OPTICAL_DRIVES:
      return opticalDriveCount(s, true);
    case FEATURE_LOGICAL_PROCESSORS:
      return static_cast<int32_t>(s.logicalProcessors);
    case FEATURE_CPU_CLASS:
      // An unreadable clock is stored as 0 and so falls into class 1; 2999 gives 1 and 3000 gives
      // 3.
      return s.processorMHz < 3000 ? 1 : 3;
    case FEATURE_PREFER_OTHER_DRIVE: {
      std::lock_guard<std::recursive_mutex> g(s.driveLock);
      return s.preferOtherDrive != 0 ? 1 : 0;
    }
    default:
      break;
  }
  // The offset from the first key is the device index, 0 to 19.
  if (key >= FEATURE_CAPTURE_INPUT_0 && key < FEATURE_CAPTURE_INPUT_0 + 20)
    return captureInputKind(s, key - FEATURE_CAPTURE_INPUT_0);
  FEATURE_WARN();
  return defaultValue;
}

}  // namespace

int zxfeatureInit(void) {
  if (featureState.load() == nullptr) {
    FeatureState* built = nullptr;
    try {
      built = zxf::buildFeatureState();
    } catch (const std::exception&) {
      FEATURE_WARN();
      return -1;
    }
    if (built == nullptr) return -1;
    // Published only once it is fully built. A failed build returns earlier without touching the
    // count, so it needs no matching zxfeatureExit.
    featureState.store(built);
  }
  featureRefs.fetch_add(1);
  return 0;
}

int zxfeatureExit(void) {
  // While at least two references are held, only the count drops; the last one goes on to the
  // teardown.
  if (featureRefs.load() >= 2) {
    featureRefs.fetch_sub(1);
    return 0;
  }
  // The pointer is cleared before the teardown, so a query that starts afterwards builds a new
  // state instead of finding the old one.
  FeatureState* s = featureState.exchange(nullptr);
  zxf::tearDownFeatureState(s);
  featureRefs.store(0);
  return 0;
}

int32_t zxfeatureGet(int32_t key, int32_t defaultValue) {
  try {
    return answer(requireState(), key, defaultValue);
  } catch (const std::exception&) {
    FEATURE_WARN();
    return defaultValue;
  }
}

int zxfeatureSet(int32_t key, int32_t value) {
  try {
    FeatureState& s = requireState();
    switch (key) {
      case FEATURE_NTSC:
        // Only the lowest bit is kept: 3 stores 1, but 2 stores 0.
        s.ntsc = static_cast<uint32_t>(value) & 1u;
        return 0;
      case FEATURE_PREFER_OTHER_DRIVE: {
        std::lock_guard<std::recursive_mutex> g(s.driveLock);
        s.preferOtherDrive = value != 0 ? 1 : 0;
        return 0;
      }
      default:
        FEATURE_WARN();
        return -1;
    }
  } catch (const std::exception&) {
    FEATURE_WARN();
    return -1;
  }
}

const char* zxfeatureGetString(int32_t key, const char* defaultValue) {
  try {
    FeatureState& s = requireState();
    switch (key) {
      case FEATURE_NO_TEXT:
        return nullptr;
      case FEATURE_BIOS_TEXT:
        // The text belongs to the state: callers must not free it, nor use it once the state is
        // torn down.
        return s.biosText.c_str();
      case FEATURE_OPTICAL_ROOT: {
        std::lock_guard<std::recursive_mutex> g(s.driveLock);
        zxf::scanOpticalDrives(s);
        // With no drive chosen the answer is null, not defaultValue.
        return s.opticalRoot[0] != '\0' ? s.opticalRoot : nullptr;
      }
      default:
        FEATURE_WARN();
        return defaultValue;
    }
  } catch (const std::exception&) {
    FEATURE_WARN();
    return defaultValue;
  }
}

const char16_t* zxfeatureGetXString(int32_t key, const char16_t* defaultValue) {
  try {
    FeatureState& s = requireState();
    // Held for the whole lookup, because the mixer reference is guarded by this lock. Without a
    // mixer a key in either range gives null; defaultValue is left for unknown keys and
    // exceptions.
    std::lock_guard<std::recursive_mutex> g(s.driveLock);
    if (key >= FEATURE_CAPTURE_ID_0 && key < FEATURE_CAPTURE_ID_0 + 20)
      return s.mixer != nullptr ? zxf::mixerEntryId(s.mixer, static_cast<size_t>(key - FEATURE_CAPTURE_ID_0))
                                : nullptr;
    if (key >= FEATURE_CAPTURE_NAME_0 && key < FEATURE_CAPTURE_NAME_0 + 20)
      return s.mixer != nullptr ? zxf::mixerEntryName(s.mixer, static_cast<size_t>(key - FEATURE_CAPTURE_NAME_0))
                                : nullptr;
    FEATURE_WARN();
    return defaultValue;
  } catch (const std::exception&) {
    FEATURE_WARN();
    return defaultValue;
  }
}

// A constant answer that neither needs nor creates the state.
int zxfeatureGetAudioInputInfo(void) { return 0; }
