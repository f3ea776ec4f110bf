// The operator library's base record, unique ids and the host-active flag.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "opbridgecommon.h"

namespace {

TEST(OpcBase, OneAlignedZeroedBlockForTheWholeProcess) {
  void* base = opcGetOpBridgeBase(0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % OPC_BASE_RECORD_ALIGN, 0u);
  EXPECT_EQ(opcGetOpBridgeBase(0), base);
  const auto* bytes = static_cast<const unsigned char*>(base);
  for (size_t i = 0; i < OPC_BASE_RECORD_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::memset(base, 0xAB, OPC_BASE_RECORD_SIZE);  // every byte is writable (ASan)
  std::memset(base, 0, OPC_BASE_RECORD_SIZE);
  void* seenByThread = nullptr;
  std::thread([&] { seenByThread = opcGetOpBridgeBase(0); }).join();
  EXPECT_EQ(seenByThread, base);
  EXPECT_EQ(opcInitLib(0), 0);
  EXPECT_EQ(opcInitLib(0), 0);
  EXPECT_EQ(opcGetOpBridgeBase(0), base);
}

TEST(OpcBase, UniqueIdsAreNeverZeroOrRepeated) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(opcGetUniqueID());
    });
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t(kThreads) * kEach);
  EXPECT_EQ(all.count(0), 0u);
}

TEST(OpcBase, HostActiveFlagReportsItsPreviousValue) {
  opcSetKorvelActive(0);
  EXPECT_EQ(opcSetKorvelActive(1), 0);
  EXPECT_EQ(opcSetKorvelActive(1), 1);
  EXPECT_EQ(opcSetKorvelActive(0), 1);
}

}  // namespace
