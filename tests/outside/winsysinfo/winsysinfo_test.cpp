// The Linux answers to the system-information calls agree with this machine's tools.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "winsysinfo.h"

namespace {

std::string run(const char* command) {
  std::string out;
  FILE* p = popen(command, "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

const WinSysInfo& sys() { return *winsysinfoDefault(); }

TEST(WinSysInfoTest, ProcessorsAgreeWithNprocAndLscpu) {
  uint32_t processors = sys().processorCount();
  EXPECT_EQ(processors, static_cast<uint32_t>(std::stoul(run("nproc"))));

  EXPECT_EQ(sys().lookupProcessorInformation("GetLogicalProcessorInformationEx"), nullptr);
  WsiLogicalProcessorInformation query = sys().lookupProcessorInformation("GetLogicalProcessorInformation");
  ASSERT_NE(query, nullptr);
  uint32_t length = 0;
  ASSERT_EQ(query(nullptr, &length), WSI_ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(length, 0u);
  ASSERT_EQ(length % sizeof(WsiProcessorRecord), 0u);
  std::vector<WsiProcessorRecord> records(length / sizeof(WsiProcessorRecord));
  uint32_t small = length - 1;
  EXPECT_EQ(query(records.data(), &small), WSI_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small, length);
  ASSERT_EQ(query(records.data(), &length), WSI_ERROR_SUCCESS);

  uint32_t cores = 0, logical = 0;
  uint64_t seen = 0;
  for (const WsiProcessorRecord& r : records) {
    if (r.relationship != 0) continue;
    ++cores;
    logical += static_cast<uint32_t>(std::popcount(r.processorMask));
    EXPECT_EQ(seen & r.processorMask, 0u) << "a processor in two cores";
    seen |= r.processorMask;
  }
  std::string lscpu = run("lscpu -p=core,socket");
  if (lscpu.empty()) GTEST_SKIP() << "lscpu is not installed";
  std::set<std::pair<int, int>> pairs;
  size_t lines = 0;
  std::istringstream in(lscpu);
  std::string line;
  while (std::getline(in, line)) {
    int core, socket;
    if (line.empty() || line[0] == '#') continue;
    ++lines;
    if (std::sscanf(line.c_str(), "%d,%d", &core, &socket) == 2) pairs.insert({core, socket});
  }
  EXPECT_EQ(cores, pairs.size());
  EXPECT_EQ(logical, lines);
}

TEST(WinSysInfoTest, MemoryAgreesWithMeminfo) {
  uint64_t bytes = 0;
  ASSERT_EQ(sys().totalPhysicalMemory(&bytes), 1);
  std::string total = run("awk '/^MemTotal:/ {print $2}' /proc/meminfo");
  EXPECT_EQ(bytes, std::stoull(total) * 1024u);
}

TEST(WinSysInfoTest, SpeedAgreesWithCpuinfo) {
  uint32_t mhz = 0;
  std::string text = run("awk -F: '/^cpu MHz/ {print $2; exit}' /proc/cpuinfo");
  if (text.empty()) {
    EXPECT_EQ(sys().processorMHz(&mhz), 0);
    return;
  }
  ASSERT_EQ(sys().processorMHz(&mhz), 1);
  EXPECT_NEAR(static_cast<double>(mhz), std::stod(text), 0.5);
}

TEST(WinSysInfoTest, BiosValuesAreDmiValues) {
  std::ifstream vendor("/sys/class/dmi/id/bios_vendor");
  char buffer[1024];
  if (!vendor) {
    EXPECT_EQ(sys().readBiosValue(WSI_BIOS_VENDOR, buffer, sizeof buffer), 0);
    return;
  }
  std::string expected;
  std::getline(vendor, expected);
  ASSERT_EQ(sys().openBiosKey(), 1);
  ASSERT_EQ(sys().readBiosValue(WSI_BIOS_VENDOR, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), expected);
  char tiny[4];
  ASSERT_EQ(sys().readBiosValue(WSI_BIOS_VENDOR, tiny, sizeof tiny), 1);
  EXPECT_EQ(std::string(tiny), expected.substr(0, 3));
}

TEST(WinSysInfoTest, CallingCodeOfTheTerritory) {
  struct Case {
    const char* lang;
    const char16_t* code;  // null: no text
  };
  // Territories known without the locale's own data being installed.
  const Case cases[] = {{"en_US.UTF-8", u"1"}, {"ja_JP.UTF-8", u"81"}, {"fr_CA", u"1"}, {"C.UTF-8", nullptr}};
  std::string saved[3];
  const char* vars[] = {"LC_ALL", "LC_TELEPHONE", "LANG"};
  for (int i = 0; i < 3; ++i) saved[i] = std::getenv(vars[i]) ? std::getenv(vars[i]) : "";
  unsetenv("LC_TELEPHONE");
  unsetenv("LANG");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    setenv("LC_ALL", c.lang, 1);
    char16_t text[512];
    int n = sys().localeCallingCode(text, 512);
    if (c.code == nullptr) {
      EXPECT_EQ(n, 0);
    } else {
      ASSERT_GT(n, 0);
      EXPECT_EQ(std::u16string(text), std::u16string(c.code));
      EXPECT_EQ(n, static_cast<int>(std::u16string(c.code).size()) + 1);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i].empty())
      unsetenv(vars[i]);
    else
      setenv(vars[i], saved[i].c_str(), 1);
  }
}

TEST(WinSysInfoTest, DrivesAreTheSystemDiskAndTheCdromDevices) {
  char roots[256];
  uint32_t length = sys().logicalDriveStrings(255, roots);
  ASSERT_GE(length, 4u);
  ASSERT_LE(length, 255u);
  EXPECT_STREQ(roots, "C:\\");
  EXPECT_EQ(sys().driveType("C:\\"), WSI_DRIVE_FIXED);
  std::string sr = run("ls -d /sys/block/sr* 2>/dev/null | wc -l");
  size_t optical = std::stoul(sr);
  size_t listed = 0;
  for (uint32_t at = 4; at < length && roots[at] != '\0'; at += 4) {
    ++listed;
    EXPECT_EQ(sys().driveType(roots + at), WSI_DRIVE_CDROM);
  }
  EXPECT_EQ(listed, optical);
  char tooSmall[4];
  EXPECT_GT(sys().logicalDriveStrings(sizeof tooSmall, tooSmall), sizeof tooSmall);
  EXPECT_EQ(sys().openDrive("\\\\.\\C:"), WSI_INVALID_HANDLE);
  EXPECT_EQ(sys().openDrive("\\\\.\\Z:"), WSI_INVALID_HANDLE);
}

TEST(WinSysInfoTest, InstalledTableReplacesTheDefault) {
  static const WinSysInfo table = [] {
    WinSysInfo t = *winsysinfoDefault();
    t.processorCount = [] { return 77u; };
    return t;
  }();
  winsysinfoInstall(&table);
  EXPECT_EQ(winsysinfoCurrent()->processorCount(), 77u);
  winsysinfoInstall(nullptr);
  EXPECT_EQ(winsysinfoCurrent(), winsysinfoDefault());
}

}  // namespace
