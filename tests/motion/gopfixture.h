// A media store for GOP saves and loads: the store fixture with the engine's
// settings, audio rates and GOP buffer, and the stored bytes of a sector as
// Python's struct reads them from the partition's sectors file.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audiomode.h"
#include "enginesettings.h"
#include "storefixture.h"

class GopStore : public ::testing::Test {
 protected:
  explicit GopStore(const StoreShape& shape = {}) : store_(shape) {}
  void SetUp() override {
    ASSERT_NE(ctx()->partition, 0u);
    applySettingDefaults(ctx());
    ASSERT_EQ(setAudioRates(ctx(), 48000, 0xC), 0);
    ASSERT_EQ(allocateGopBuffer(ctx()), 0);
    loggerCaptureClear();
  }
  EngineContext* ctx() const { return store_.ctx(); }
  uint8_t* entry(DirectoryIndex d, uint32_t i) const { return store_.entry(d, i); }

  // Header fields of the GOP stored at sector, length bytes of it looked at.
  std::map<std::string, std::string> stored(uint64_t sector, uint32_t length) const {
    const std::string command = std::string(std::getenv("QN_PYTHON")) + " " + std::getenv("QN_SOURCE_DIR") +
                                "/tests/motion/gopheader_dump.py " + store_.root() + "/video0/sectors.dat " +
                                std::to_string(sector * 512) + " " + std::to_string(length);
    std::map<std::string, std::string> fields;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return fields;
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      const size_t eq = s.find('=');
      if (eq != std::string::npos) fields[s.substr(0, eq)] = s.substr(eq + 1);
    }
    pclose(p);
    return fields;
  }
  // Raw bytes put into the partition as an in-use item of the directory.
  void storeRaw(DirectoryIndex d, uint32_t index, uint64_t sector, uint8_t blocks, uint8_t flags,
                const std::vector<uint8_t>& bytes) const {
    store_.putItem(d, index, sector, blocks, flags, 6);
    std::vector<uint8_t> sectors((bytes.size() + 511) / 512 * 512);
    std::copy(bytes.begin(), bytes.end(), sectors.begin());
    ASSERT_EQ(pfWrite(ctx()->partition, sectors.data(), static_cast<uint32_t>(sector), 0,
                      static_cast<uint32_t>(sectors.size() / 512)),
              0);
  }
  StoreFixture store_;

 public:
  static void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  static uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
};
