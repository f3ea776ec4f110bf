// A media store around one test: an engine context with directory arrays of
// chosen capacities, its cluster table and a small partition file in a
// temporary folder, which is also the engine's home.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "directory.h"
#include "enginetasks.h"
#include "logger_capture.h"
#include "pfile_test.h"
#include "vmotiontest.h"
#include "waituntil.h"

struct StoreShape {
  uint32_t clusters = 8;
  uint32_t capacity[DIR_COUNT] = {100, 100, 100, 100, 100};
};

class StoreFixture {
 public:
  explicit StoreFixture(const StoreShape& shape = {}) {
    pfTestReset();
    loggerCaptureClear();
    std::string pattern = (std::filesystem::temp_directory_path() / "vmstoreXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    std::filesystem::create_directories(root_ + "/velmorande/save");
    engine_ = new EngineFixture(root_.c_str(), 1);
    EngineContext* ctx = engine_->get();
    createEngineMutexes(ctx);
    pfTestSetInitSizeMB(shape.clusters * 32 + 1);
    const std::string partition = root_ + "/video0";
    if (pfInit2(partition.c_str(), 0) == 0) ctx->partition = pfOpen(partition.c_str(), 0);
    ctx->clusterCount = shape.clusters;
    const uint64_t sectors = static_cast<uint64_t>(shape.clusters) * PF_CLUSTER_SECTORS;
    ctx->sectorCountLow = static_cast<uint32_t>(sectors);
    ctx->sectorCountHigh = static_cast<uint32_t>(sectors >> 32);
    ctx->clusterTable = static_cast<uint8_t*>(std::calloc(shape.clusters, sizeof(ClusterRecord)));
    for (int d = 0; d < DIR_COUNT; ++d) {
      ctx->directoryEntries[d] = shape.capacity[d];
      if (shape.capacity[d] != 0)
        ctx->directories[d] = static_cast<uint8_t*>(std::calloc(shape.capacity[d], DIRECTORY_ENTRY_BYTES));
    }
  }
  ~StoreFixture() {
    EngineContext* ctx = engine_->get();
    // The store goes only once no task of the test can read it.
    EXPECT_TRUE(qntest::waitUntil([ctx] { return liveEngineTasks(ctx) == 0; }));
    if (ctx->partition != 0) pfClose(ctx->partition);
    for (uint8_t*& dir : ctx->directories) {
      std::free(dir);
      dir = nullptr;
    }
    std::free(ctx->clusterTable);
    delete engine_;
    pfTestReset();
    std::filesystem::remove_all(root_);
  }
  StoreFixture(const StoreFixture&) = delete;
  StoreFixture& operator=(const StoreFixture&) = delete;

  EngineContext* ctx() const { return engine_->get(); }
  const std::string& root() const { return root_; }
  uint8_t* entry(DirectoryIndex d, uint32_t i) const { return directoryEntry(ctx(), d, i); }
  ClusterRecord& cluster(uint32_t c) const { return clusterTable(ctx())[c]; }
  // An in-use entry with refs references, counted in its cluster as the
  // open's table build would.
  void putItem(DirectoryIndex d, uint32_t i, uint64_t sector, uint8_t blocks, uint8_t flags, uint16_t refs) const {
    uint8_t* e = entry(d, i);
    setEntryAddress(e, sector);
    setEntryCount(e, refs);
    e[6] = blocks;
    e[7] = flags;
  }

 private:
  std::string root_;
  EngineFixture* engine_ = nullptr;
};

inline int loggedAtLevel(int level) {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == level;
  return n;
}
