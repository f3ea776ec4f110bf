// A machine described by a fixed table, answering the system-information calls.
#pragma once
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsysinfo.h"

struct FakeDrive {
  char letter;
  uint32_t type;     // WSI_DRIVE_CDROM, WSI_DRIVE_FIXED
  bool opens;        // the device can be opened
  bool queryWorks;   // the hot-plug query answers
  bool hotplug;      // device-hot-plug byte
};

struct FakeMachine {
  uint32_t processors = 8;
  bool hasProcessorQuery = true;
  std::vector<WsiProcessorRecord> records;
  // Extra rounds in which the query asks for a larger buffer than it was given.
  int growRounds = 0;
  uint32_t processorQueryError = WSI_ERROR_SUCCESS;
  bool memoryWorks = true;
  uint64_t memoryBytes = uint64_t{16} << 30;
  bool speedWorks = true;
  uint32_t mhz = 2400;
  bool biosKey = true;
  std::string biosVendor = "Fixed Vendor";
  std::string biosVersion = "1.23";
  bool biosVersionReadable = true;
  std::u16string callingCode = u"49";
  bool throwInSpeed = false;
  std::vector<FakeDrive> drives;
  int openCalls = 0;
  int closeCalls = 0;
};

inline FakeMachine& fakeMachine() {
  static FakeMachine m;
  return m;
}

namespace fake {

inline uint32_t processorCount() { return fakeMachine().processors; }

inline uint32_t processorQuery(WsiProcessorRecord* buffer, uint32_t* byteLength) {
  FakeMachine& m = fakeMachine();
  if (m.processorQueryError != WSI_ERROR_SUCCESS) return m.processorQueryError;
  uint32_t need = static_cast<uint32_t>(m.records.size() * sizeof(WsiProcessorRecord));
  if (m.growRounds > 0 && buffer != nullptr) {
    --m.growRounds;
    *byteLength += sizeof(WsiProcessorRecord);
    return WSI_ERROR_INSUFFICIENT_BUFFER;
  }
  if (buffer == nullptr || *byteLength < need) {
    *byteLength = need;
    return WSI_ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, m.records.data(), need);
  *byteLength = need;
  return WSI_ERROR_SUCCESS;
}

inline WsiLogicalProcessorInformation lookup(const char* name) {
  if (!fakeMachine().hasProcessorQuery || std::strcmp(name, "GetLogicalProcessorInformation") != 0) return nullptr;
  return processorQuery;
}

inline int memory(uint64_t* bytes) {
  if (!fakeMachine().memoryWorks) return 0;
  *bytes = fakeMachine().memoryBytes;
  return 1;
}

inline int speed(uint32_t* mhz) {
  if (fakeMachine().throwInSpeed) throw std::runtime_error("registry gone");
  if (!fakeMachine().speedWorks) return 0;
  *mhz = fakeMachine().mhz;
  return 1;
}

inline int biosKey() { return fakeMachine().biosKey ? 1 : 0; }

inline int biosValue(int which, char* buffer, size_t size) {
  const FakeMachine& m = fakeMachine();
  if (which == WSI_BIOS_VERSION && !m.biosVersionReadable) return 0;
  const std::string& v = which == WSI_BIOS_VENDOR ? m.biosVendor : m.biosVersion;
  std::snprintf(buffer, size, "%s", v.c_str());
  return 1;
}

inline int callingCode(char16_t* buffer, int capacity) {
  const std::u16string& c = fakeMachine().callingCode;
  if (c.empty() || static_cast<int>(c.size()) + 1 > capacity) return 0;
  std::memcpy(buffer, c.data(), c.size() * sizeof(char16_t));
  buffer[c.size()] = 0;
  return static_cast<int>(c.size()) + 1;
}

inline uint32_t driveStrings(uint32_t length, char* buffer) {
  std::string list;
  for (const FakeDrive& d : fakeMachine().drives) {
    list.push_back(d.letter);
    list += ":\\";
    list.push_back('\0');
  }
  if (list.size() + 1 > length) return static_cast<uint32_t>(list.size() + 1);
  std::memcpy(buffer, list.data(), list.size());
  buffer[list.size()] = '\0';
  return static_cast<uint32_t>(list.size());
}

inline const FakeDrive* driveOf(char letter) {
  for (const FakeDrive& d : fakeMachine().drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

inline uint32_t driveType(const char* root) {
  const FakeDrive* d = driveOf(root[0]);
  return d != nullptr ? d->type : 1;
}

inline intptr_t openDrive(const char* path) {
  ++fakeMachine().openCalls;
  if (std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 || path[5] != ':') return WSI_INVALID_HANDLE;
  const FakeDrive* d = driveOf(path[4]);
  return d != nullptr && d->opens ? static_cast<intptr_t>(d->letter) : WSI_INVALID_HANDLE;
}

inline int hotplugInfo(intptr_t handle, uint8_t out[8]) {
  const FakeDrive* d = driveOf(static_cast<char>(handle));
  if (d == nullptr || !d->queryWorks) return 0;
  std::memset(out, 0, 8);
  out[0] = 8;
  out[6] = d->hotplug ? 1 : 0;
  return 1;
}

inline void closeDrive(intptr_t) { ++fakeMachine().closeCalls; }

inline const WinSysInfo table = {processorCount, lookup,     memory,      speed,     biosKey,     biosValue,
                                 callingCode,    driveStrings, driveType, openDrive, hotplugInfo, closeDrive};

}  // namespace fake

// Four cores of two logical processors each, in one package.
inline std::vector<WsiProcessorRecord> fourCoresEightThreads() {
  std::vector<WsiProcessorRecord> r;
  for (int core = 0; core < 4; ++core) r.push_back({uint64_t{3} << (2 * core), 0, 0});
  r.push_back({0xFF, 3, 0});
  r.push_back({0xFF, 2, 0});
  return r;
}
