// The Windows system-information calls answered from sysfs, procfs and the locale.
#include "winsysinfo.h"

#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kCpuRoot[] = "/sys/devices/system/cpu";
const char kDmiRoot[] = "/sys/class/dmi/id";
const char kBlockRoot[] = "/sys/block";

// False only when the file cannot be opened. An empty file gives true with an empty text, so a
// caller that needs content tests for that itself.
bool readFirstLine(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return true;
}

bool readLong(const std::string& path, long& out) {
  std::string text;
  if (!readFirstLine(path, text) || text.empty()) return false;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str();
}

// A sysfs cpu list such as "0-3,8,10-11".
std::vector<int> parseCpuList(const std::string& list) {
  std::vector<int> cpus;
  std::stringstream ss(list);
  std::string part;
  while (std::getline(ss, part, ',')) {
    if (part.empty()) continue;
    int first = 0, last = 0;
    if (std::sscanf(part.c_str(), "%d-%d", &first, &last) == 2) {
      // The distance from first is bounded as well, so a garbled range such as 0-2000000000 adds
      // 65536 entries at most.
      for (int c = first; c <= last && c - first < 65536; ++c) cpus.push_back(c);
    } else if (std::sscanf(part.c_str(), "%d", &first) == 1) {
      cpus.push_back(first);
    }
  }
  return cpus;
}

// Asks for the affinity mask first, so a process confined to two of eight processors gets 2; the
// online count is the fallback.
uint32_t linuxProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<uint32_t>(CPU_COUNT(&set));
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

// One core record per (package, core id) pair with a bit per logical processor,
// then one package record per package, the order the Windows call lists them in.
std::vector<WsiProcessorRecord> linuxProcessorRecords() {
  std::string online;
  std::vector<int> cpus;
  if (readFirstLine(std::string(kCpuRoot) + "/online", online)) cpus = parseCpuList(online);
  // Core ids may repeat from one package to the next, so the key holds both. Processors 0 and 4 on
  // package 0, core 0 share one entry with the mask 0x11.
  std::map<std::pair<long, long>, uint64_t> cores;
  std::map<long, uint64_t> packages;
  for (int cpu : cpus) {
    if (cpu < 0 || cpu >= 64) continue;  // a mask holds one processor group of 64
    std::string topo = std::string(kCpuRoot) + "/cpu" + std::to_string(cpu) + "/topology/";
    long core = 0, package = 0;
    // A missing core id makes the processor a core of its own, a missing package id puts it in
    // package 0. Both are set after the call because a failed readLong may have written to them.
    if (!readLong(topo + "core_id", core)) core = cpu;
    if (!readLong(topo + "physical_package_id", package)) package = 0;
    cores[{package, core}] |= uint64_t{1} << cpu;
    packages[package] |= uint64_t{1} << cpu;
  }
  std::vector<WsiProcessorRecord> records;
  for (const auto& [key, mask] : cores) records.push_back({mask, 0, 0});
  for (const auto& [key, mask] : packages) records.push_back({mask, 3, 0});
  return records;
}

// A null or short buffer gets the needed size and the error, a large enough one the records and
// their size. Four cores in one package make 5 records of 16 bytes, so 80 is reported. The
// topology is read anew on each call, so the size can change between two calls.
uint32_t linuxLogicalProcessorInformation(WsiProcessorRecord* buffer, uint32_t* byteLength) {
  if (byteLength == nullptr) return 87;  // ERROR_INVALID_PARAMETER
  std::vector<WsiProcessorRecord> records = linuxProcessorRecords();
  uint64_t need = records.size() * sizeof(WsiProcessorRecord);
  if (buffer == nullptr || *byteLength < need) {
    *byteLength = static_cast<uint32_t>(need);
    return WSI_ERROR_INSUFFICIENT_BUFFER;
  }
  std::copy(records.begin(), records.end(), buffer);
  *byteLength = static_cast<uint32_t>(need);
  return WSI_ERROR_SUCCESS;
}

WsiLogicalProcessorInformation linuxLookupProcessorInformation(const char* name) {
  if (name != nullptr && std::strcmp(name, "GetLogicalProcessorInformation") == 0)
    return linuxLogicalProcessorInformation;
  return nullptr;
}

// Searches /proc/<file> for "key<blanks>:" and returns the text after the colon.
bool procField(const char* file, const char* key, std::string& value) {
  std::ifstream in(std::string("/proc/") + file);
  std::string line;
  size_t keyLength = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, keyLength, key) != 0) continue;
    size_t colon = line.find(':', keyLength);
    // Only blanks may stand between the key and the colon, so a longer field name that merely
    // begins with the key is passed over, while "cpu MHz", two tabs and a colon match.
    if (colon == std::string::npos || line.find_first_not_of(" \t", keyLength) != colon) continue;
    value = line.substr(colon + 1);
    // The first match wins, which for cpuinfo is the first processor listed. The value keeps its
    // leading blanks, which strtoull and strtod skip.
    return true;
  }
  return false;
}

int linuxTotalPhysicalMemory(uint64_t* bytes) {
  std::string value;
  if (bytes == nullptr || !procField("meminfo", "MemTotal", value)) return 0;
  char* end = nullptr;
  unsigned long long kib = std::strtoull(value.c_str(), &end, 10);
  if (end == value.c_str()) return 0;
  *bytes = static_cast<uint64_t>(kib) * 1024u;
  return 1;
}

int linuxProcessorMHz(uint32_t* mhz) {
  std::string value;
  if (mhz == nullptr || !procField("cpuinfo", "cpu MHz", value)) return 0;
  char* end = nullptr;
  double v = std::strtod(value.c_str(), &end);
  // Written as !(v >= 0) so that a NaN fails as well. The upper bound keeps the rounded value
  // within 32 bits; 2399.998 gives 2400.
  if (end == value.c_str() || !(v >= 0) || v > 4.0e9) return 0;
  *mhz = static_cast<uint32_t>(std::lround(v));
  return 1;
}

int linuxOpenBiosKey() {
  struct stat st {};
  return stat(kDmiRoot, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int linuxReadBiosValue(int which, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const char* name = which == WSI_BIOS_VENDOR ? "bios_vendor" : which == WSI_BIOS_VERSION ? "bios_version" : nullptr;
  std::string text;
  if (name == nullptr || !readFirstLine(std::string(kDmiRoot) + "/" + name, text)) return 0;
  // A longer text is cut to leave room for the terminator; size is at least 1 here, so the
  // subtraction cannot wrap.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

// The territory of the user's locale ("ja_JP.UTF-8" gives "JP"), as the environment
// names it for telephone conventions.
std::string localeTerritory() {
  const char* names[] = {"LC_ALL", "LC_TELEPHONE", "LANG"};
  // The first variable that is set and not empty decides, even when it names no territory: with
  // LC_ALL=C the result is empty and LANG is not looked at.
  for (const char* var : names) {
    const char* v = std::getenv(var);
    if (v == nullptr || v[0] == '\0') continue;
    std::string name(v);
    size_t underscore = name.find('_');
    if (underscore == std::string::npos) return {};
    size_t end = name.find_first_of(".@", underscore);
    return name.substr(underscore + 1, end == std::string::npos ? std::string::npos : end - underscore - 1);
  }
  return {};
}

// Used only when the locale's own data is not installed: the two calling codes the
// video standard depends on (the North American numbering plan and Japan).
std::string callingCodeOfTerritory(const std::string& territory) {
  static const char* const kNanp[] = {"US", "CA", "PR", "VI", "GU", "AS", "MP", "AG", "AI", "BB", "BM", "BS",
                                      "DM", "DO", "GD", "JM", "KN", "KY", "LC", "MS", "SX", "TC", "TT", "VC", "VG"};
  for (const char* t : kNanp)
    if (territory == t) return "1";
  if (territory == "JP") return "81";
  return {};
}

int linuxLocaleCallingCode(char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  std::string code;
  locale_t loc = newlocale(LC_TELEPHONE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, loc);
    // Copied before freelocale, because the text belongs to loc.
    if (prefix != nullptr) code = prefix;
    freelocale(loc);
  }
  if (code.empty()) code = callingCodeOfTerritory(localeTerritory());
  // The count includes the terminator: "81" needs a capacity of 3 and returns 3. A buffer that is
  // too small gives 0, the same answer as a locale without a code.
  if (code.empty() || static_cast<int>(code.size()) + 1 > capacity) return 0;
  for (size_t i = 0; i < code.size(); ++i) buffer[i] = static_cast<unsigned char>(code[i]);
  buffer[code.size()] = 0;
  return static_cast<int>(code.size()) + 1;
}

// Optical drives are the SCSI CD-ROM devices sr0, sr1, ...; they are given the
// letters from D on in device order, with C for the system's own file system.
std::vector<int> opticalDeviceNumbers() {
  std::vector<int> numbers;
  DIR* dir = opendir(kBlockRoot);
  if (dir == nullptr) return numbers;
  while (dirent* e = readdir(dir)) {
    int n = -1;
    char tail = 0;
    // The extra %c catches trailing characters: "sr0" converts one item and passes, "sr0x"
    // converts two and is refused. The bound of 23 is the number of letters from D to Z.
    if (std::sscanf(e->d_name, "sr%d%c", &n, &tail) == 1 && n >= 0 && n < 23) numbers.push_back(n);
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The letter picks a position in the sorted list, not a device number: with sr0 and sr2 present, D
// gives 0, E gives 2 and F gives -1. The list is read anew on each call, so a letter can move when
// a drive comes or goes.
int opticalNumberOfLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'D' || letter > 'Z') return -1;
  std::vector<int> numbers = opticalDeviceNumbers();
  size_t index = static_cast<size_t>(letter - 'D');
  return index < numbers.size() ? numbers[index] : -1;
}

uint32_t linuxLogicalDriveStrings(uint32_t length, char* buffer) {
  std::string list("C:\\");
  list.push_back('\0');
  std::vector<int> numbers = opticalDeviceNumbers();
  for (size_t i = 0; i < numbers.size(); ++i) {
    list.push_back(static_cast<char>('D' + i));
    list += ":\\";
    list.push_back('\0');
  }
  // With one optical drive the list has 8 characters and needs 9 with the last terminator. A null
  // or shorter buffer makes the result 9; a sufficient one is filled and the result is 8.
  if (buffer == nullptr || list.size() + 1 > length) return static_cast<uint32_t>(list.size() + 1);
  std::memcpy(buffer, list.data(), list.size());
  buffer[list.size()] = '\0';
  return static_cast<uint32_t>(list.size());
}

uint32_t linuxDriveType(const char* root) {
  if (root == nullptr || root[0] == '\0') return 1;  // DRIVE_NO_ROOT_DIR
  if (root[0] == 'C' || root[0] == 'c') return WSI_DRIVE_FIXED;
  return opticalNumberOfLetter(root[0]) >= 0 ? WSI_DRIVE_CDROM : 1;
}

// The handle is the device number itself and no descriptor is opened, so 0 is a valid handle, that
// of sr0.
intptr_t linuxOpenDrive(const char* devicePath) {
  // "\\.\X:"
  if (devicePath == nullptr || std::strncmp(devicePath, "\\\\.\\", 4) != 0 || devicePath[4] == '\0')
    return WSI_INVALID_HANDLE;
  int number = opticalNumberOfLetter(devicePath[4]);
  if (number < 0) return WSI_INVALID_HANDLE;
  struct stat st {};
  std::string device = std::string(kBlockRoot) + "/sr" + std::to_string(number) + "/device";
  return stat(device.c_str(), &st) == 0 ? number : WSI_INVALID_HANDLE;
}

// A drive is hot-plug when it hangs off a bus that hot-plugs devices: USB or
// FireWire, which sysfs shows in the device's resolved path.
int linuxStorageHotplugInfo(intptr_t handle, uint8_t out[8]) {
  if (handle < 0 || out == nullptr) return 0;
  std::string path = std::string(kBlockRoot) + "/sr" + std::to_string(handle);
  char resolved[PATH_MAX];
  // The entry under /sys/block is a symbolic link; its target spells out the chain of buses that
  // the test below searches.
  if (realpath(path.c_str(), resolved) == nullptr) return 0;
  std::string r(resolved);
  bool hotplug = r.find("/usb") != std::string::npos || r.find("/fw") != std::string::npos;
  std::memset(out, 0, 8);
  out[0] = 8;  // size of the record
  out[4] = 1;  // the medium is removable
  out[6] = hotplug ? 1 : 0;
  return 1;
}

void linuxCloseDrive(intptr_t) {}

// Filled by position, so the order here must follow the members of WinSysInfo.
const WinSysInfo kLinux = {
    linuxProcessorCount,    linuxLookupProcessorInformation, linuxTotalPhysicalMemory, linuxProcessorMHz,
    linuxOpenBiosKey,       linuxReadBiosValue,              linuxLocaleCallingCode,   linuxLogicalDriveStrings,
    linuxDriveType,         linuxOpenDrive,                  linuxStorageHotplugInfo,  linuxCloseDrive,
};

// Null stands for kLinux, so the default works before anything is installed.
std::atomic<const WinSysInfo*> installed{nullptr};

}  // namespace

const WinSysInfo* winsysinfoDefault(void) { return &kLinux; }

const WinSysInfo* winsysinfoCurrent(void) {
  // Pairs with the release store in winsysinfoInstall: a thread that sees a new pointer also sees
  // the table as it was filled before the install.
  const WinSysInfo* t = installed.load(std::memory_order_acquire);
  return t != nullptr ? t : &kLinux;
}

void winsysinfoInstall(const WinSysInfo* table) { installed.store(table, std::memory_order_release); }
