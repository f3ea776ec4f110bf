// The feature query on this machine agrees with the system's own tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "zxfeature.h"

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

TEST(FeatureMachineTest, CountsAgreeWithTools) {
  ASSERT_EQ(zxfeatureInit(), 0);

  std::string nproc = run("nproc");
  ASSERT_FALSE(nproc.empty());
  EXPECT_EQ(zxfeatureGet(FEATURE_LOGICAL_PROCESSORS, -1), std::stoi(nproc));

  // One line per logical processor: its core and its socket; cores are the pairs.
  std::string lscpu = run("lscpu -p=core,socket");
  if (lscpu.empty()) GTEST_SKIP() << "lscpu is not installed";
  std::set<std::pair<int, int>> cores;
  int processors = 0;
  std::istringstream lines(lscpu);
  std::string line;
  while (std::getline(lines, line)) {
    int core = 0, socket = 0;
    if (line.empty() || line[0] == '#') continue;
    ++processors;
    if (std::sscanf(line.c_str(), "%d,%d", &core, &socket) == 2) cores.insert({core, socket});
  }
  // When the process may not run on every processor (or there are more than one
  // group of 64), the cores do not add up and the count falls back to the processors.
  int available = std::stoi(nproc);
  int expected = processors == available && processors <= 64 ? static_cast<int>(cores.size()) : available;
  EXPECT_EQ(zxfeatureGet(FEATURE_PHYSICAL_CORES, -1), expected);

  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kib = -1;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> kib;
      break;
    }
    std::getline(meminfo, line);
  }
  ASSERT_GT(kib, 0);
  EXPECT_EQ(zxfeatureGet(FEATURE_MEMORY_KIB, -1), static_cast<int32_t>(kib));
  EXPECT_EQ(zxfeatureExit(), 0);
}

}  // namespace
