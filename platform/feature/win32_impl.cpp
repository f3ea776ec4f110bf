// The system information probe: processors, memory, BIOS, region and optical drives.
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "featurestate.h"
#include "logger.h"
#include "winsysinfo.h"

namespace zxf {
namespace {

// Fills a FeatureState by asking the function table of the current WinSysInfo, where a null
// function counts as a query that failed and leads to a fallback value. buildFeatureState sets the
// logical processor count first, because the core probe checks its own sum against it, and then
// runs the other probes in turn. Optical drives are scanned by a separate call that rebuilds both
// drive lists and picks one root. tearDownFeatureState also gives back the mixer the state may
// hold.
constexpr uint32_t kModule = FEATURE_MODULE_CODE;
const char kSource[] = "src\\win32_impl";

#define PROBE_LOG(level) loggerMessage(level, __LINE__, kSource, kModule, " ")
constexpr int kWarning = 4;
constexpr int kInformation = 6;

// The logical-processor query answers the byte length it needs; it is asked again
// with a buffer of that length for as long as it says the buffer is too small.
// A query that keeps asking for more is given up on after a few rounds.
constexpr int kMaxBufferRounds = 8;

// Each early return leaves physicalCores at the logical count that buildFeatureState stored
// beforehand.
void probeCores(const WinSysInfo& sys, FeatureState& s) {
  WsiLogicalProcessorInformation query =
      sys.lookupProcessorInformation != nullptr ? sys.lookupProcessorInformation("GetLogicalProcessorInformation")
                                                : nullptr;
  if (query == nullptr) {
    PROBE_LOG(kInformation);
    return;
  }
  std::vector<WsiProcessorRecord> records;
  uint32_t byteLength = 0;
  // The first call has no buffer and serves to learn the length; up to eight calls with a buffer
  // may follow.
  uint32_t error = query(nullptr, &byteLength);
  for (int round = 0; error == WSI_ERROR_INSUFFICIENT_BUFFER; ++round) {
    if (round == kMaxBufferRounds) {
      PROBE_LOG(kWarning);
      return;
    }
    try {
      // Rounds up to whole records: if a record took 32 bytes, a request for 100 would give (100 +
      // 31) / 32 = 4 records, and 128 bytes would then be offered.
      records.assign((byteLength + sizeof(WsiProcessorRecord) - 1) / sizeof(WsiProcessorRecord), {});
    } catch (const std::bad_alloc&) {
      PROBE_LOG(kWarning);
      return;
    }
    byteLength = static_cast<uint32_t>(records.size() * sizeof(WsiProcessorRecord));
    error = query(records.data(), &byteLength);
  }
  if (error != WSI_ERROR_SUCCESS) {
    PROBE_LOG(kWarning);
    return;
  }
  // The smaller of the two counts keeps the loop inside the buffer, whatever length the query
  // reports.
  size_t returned = std::min<size_t>(byteLength / sizeof(WsiProcessorRecord), records.size());
  uint32_t cores = 0;
  uint32_t logical = 0;
  for (size_t i = 0; i < returned; ++i) {
    if (records[i].relationship == 0) {
      ++cores;
      // Each set bit of the mask is one logical processor: four core records with two bits each
      // give 4 cores and 8 logical processors.
      logical += static_cast<uint32_t>(std::popcount(records[i].processorMask));
    } else if (records[i].relationship > 3) {
      PROBE_LOG(kInformation);
    }
  }
  // The cores are trusted only when their processors add up to the system's count.
  if (logical == s.logicalProcessors)
    s.physicalCores = cores;
  else
    PROBE_LOG(kInformation);
}

void probeMemory(const WinSysInfo& sys, FeatureState& s) {
  uint64_t bytes = 0;
  if (sys.totalPhysicalMemory == nullptr || !sys.totalPhysicalMemory(&bytes)) {
    PROBE_LOG(kWarning);
    s.memoryKiB = 0;
    return;
  }
  // 8 GiB, or 8,589,934,592 bytes, is stored as 8,388,608.
  s.memoryKiB = static_cast<uint32_t>(bytes / 1024u);
}

void probeSpeed(const WinSysInfo& sys, FeatureState& s) {
  uint32_t mhz = 0;
  s.processorMHz = sys.processorMHz != nullptr && sys.processorMHz(&mhz) ? mhz : 0;
}

// The key has to be opened before its values are read; if that fails the text stays empty. Once it
// is open the separator is always added, so with an unreadable vendor the text begins with the
// comma.
void probeBios(const WinSysInfo& sys, FeatureState& s) {
  s.biosText.clear();
  if (sys.openBiosKey == nullptr || !sys.openBiosKey()) return;
  char value[1024];
  if (sys.readBiosValue != nullptr && sys.readBiosValue(WSI_BIOS_VENDOR, value, sizeof value)) {
    // Ends the text inside the buffer even if the reader filled it completely, since the append
    // stops only at a zero byte.
    value[sizeof value - 1] = '\0';
    s.biosText += value;
  }
  s.biosText += ", ";
  if (sys.readBiosValue != nullptr && sys.readBiosValue(WSI_BIOS_VERSION, value, sizeof value)) {
    value[sizeof value - 1] = '\0';
    s.biosText += value;
  }
}

// The calling code of the user's region decides the video standard: 1 (North
// America) and 81 (Japan) are NTSC regions.
void probeRegion(const WinSysInfo& sys, FeatureState& s) {
  char16_t text[512];
  int written = sys.localeCallingCode != nullptr ? sys.localeCallingCode(text, 512) : 0;
  if (written <= 0) {
    PROBE_LOG(kWarning);
    s.ntsc = 0;
    return;
  }
  char narrow[512];
  int n = 0;
  // Stops at the reported length, at a terminator or at 511 characters, which leaves room for the
  // final zero.
  for (; n < written && n < 511 && text[n] != 0; ++n)
    narrow[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n] & 0xFF)));
  narrow[n] = '\0';
  // "81" gives 81 and sets ntsc to 1, "49" gives 0; text without leading digits parses as 0 and so
  // also gives 0.
  long code = std::strtol(narrow, nullptr, 10);
  s.ntsc = code == 1 || code == 81 ? 1 : 0;
}

}  // namespace

FeatureState* buildFeatureState() {
  auto state = std::make_unique<FeatureState>();
  FeatureState& s = *state;
  const WinSysInfo& sys = *winsysinfoCurrent();
  // An exception skips the remaining probes, but the state is still returned with what was
  // gathered so far.
  try {
    s.logicalProcessors = sys.processorCount != nullptr ? sys.processorCount() : 0;
    s.physicalCores = s.logicalProcessors;
    probeCores(sys, s);
    probeMemory(sys, s);
    probeSpeed(sys, s);
    probeBios(sys, s);
    probeRegion(sys, s);
  } catch (const std::exception&) {
    PROBE_LOG(kWarning);
  }
  s.preferOtherDrive = 0;
  return state.release();
}

void tearDownFeatureState(FeatureState* state) {
  if (state == nullptr) return;
  if (state->mixer != nullptr) mmdevMixerDestroy(state->mixer);
  state->mixer = nullptr;
  {
    // The guard must be gone before delete, because the mutex is a member of the state.
    std::lock_guard<std::recursive_mutex> g(state->driveLock);
    state->builtinDrives.clear();
    state->hotplugDrives.clear();
  }
  state->biosText.clear();
  delete state;
}

// Takes no lock itself, so the caller must keep other threads away from the drive lists meanwhile.
void scanOpticalDrives(FeatureState& s) {
  const WinSysInfo& sys = *winsysinfoCurrent();
  char roots[256];
  std::memset(roots, 0, sizeof roots);
  uint32_t length = sys.logicalDriveStrings != nullptr ? sys.logicalDriveStrings(255, roots) : 0;
  s.builtinDrives.clear();
  s.hotplugDrives.clear();
  std::memset(s.opticalRoot, 0, sizeof s.opticalRoot);
  // A length above the buffer means the list did not fit: what is there is used.
  if (length > 255) length = 255;
  for (uint32_t at = 0; at < length && roots[at] != '\0';) {
    const char* root = roots + at;
    size_t rootLength = strnlen(root, length - at);
    at += static_cast<uint32_t>(rootLength) + 1;
    if (sys.driveType == nullptr || sys.driveType(root) != WSI_DRIVE_CDROM) continue;
    char letter = root[0];
    char device[8];
    std::snprintf(device, sizeof device, "\\\\.\\%c:", letter);
    intptr_t handle = sys.openDrive != nullptr ? sys.openDrive(device) : WSI_INVALID_HANDLE;
    if (handle == WSI_INVALID_HANDLE) {
      PROBE_LOG(kWarning);
      // A drive that cannot be opened cannot be asked about hot-plugging and is counted as built
      // in.
      s.builtinDrives.push_back(letter);
      continue;
    }
    uint8_t info[8] = {0};
    bool hotplug = sys.storageHotplugInfo != nullptr && sys.storageHotplugInfo(handle, info) && info[6] != 0;
    (hotplug ? s.hotplugDrives : s.builtinDrives).push_back(letter);
    if (sys.closeDrive != nullptr) sys.closeDrive(handle);
  }
  char chosen = 0;
  // With D built in and F hot-plugged, the preference picks F; without it D is picked. If there
  // are only hot-plugged drives and no preference is set, opticalRoot stays empty.
  if (s.preferOtherDrive != 0) {
    if (s.builtinDrives.size() >= 2)
      chosen = s.builtinDrives[1];
    else if (!s.hotplugDrives.empty())
      chosen = s.hotplugDrives[0];
  }
  if (chosen == 0 && !s.builtinDrives.empty()) chosen = s.builtinDrives[0];
  if (chosen != 0) {
    s.opticalRoot[0] = chosen;
    s.opticalRoot[1] = ':';
    s.opticalRoot[2] = '\\';
    s.opticalRoot[3] = '\0';
  }
}

}  // namespace zxf
