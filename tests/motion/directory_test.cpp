/*
 * Follows directory entries through their life: allocation, claiming, counting references,
 * freeing, and rebuilding the cluster table from them. NextFreeDirEntry turns free space into an
 * item with count 0, vmGetFramesAV claims newly written items, vmAllocFramesAV adds references and
 * vmFreeFramesAV drops them until the space is free again. A marker is an entry that describes a
 * free run instead of an item. The expected numbers rest on blocks of 8 sectors, clusters of 65536
 * sectors or 8192 blocks, 8 clusters in the default store and 6 frames per video entry. Failures
 * are told apart by errno, which is why it is often cleared first.
 */
#include "directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "storefixture.h"

namespace {

// One decoded form for items and markers, so that a single comparison serves both.
struct Entry {
  uint64_t sector;
  uint32_t countOrFree;  // count field, or a marker's 24-bit free count
  uint8_t blocks;
  uint8_t flags;
};

Entry read(const uint8_t* e) {
  // The marker check comes first because a marker has no block count. Its free count goes into the
  // count field and blocks is filled with 0.
  if (entryIsMarker(e)) return {entryAddress(e), markerFreeBlocks(e), 0, entryFlags(e)};
  return {entryAddress(e), entryCount(e), entryBlocks(e), entryFlags(e)};
}

void expectEntry(const uint8_t* e, const Entry& want) {
  const Entry got = read(e);
  EXPECT_EQ(got.sector, want.sector);
  EXPECT_EQ(got.countOrFree, want.countOrFree);
  EXPECT_EQ(got.blocks, want.blocks);
  EXPECT_EQ(got.flags, want.flags);
}

// A GOP saved and referenced the way the store's writers and the host do it.
uint8_t* saveAndReference(StoreFixture& s, uint32_t blocks, uint32_t kind, uint8_t* start = nullptr) {
  uint8_t* e = NextFreeDirEntry(s.ctx(), start, blocks, kind);
  if (e == nullptr) return nullptr;
  const MediaKind* k = mediaKind(kind);
  // The entry's index is the distance from the directory's start in bytes, divided by the entry
  // size.
  const auto index = static_cast<uint32_t>((e - s.ctx()->directories[k->directory]) / DIRECTORY_ENTRY_BYTES);
  const uint32_t units = unitsPerEntry(s.ctx(), kind);
  uint32_t first = index * units, count = 0;
  // Claiming resets the entry's count to 0, so it has to come before the references are added. The
  // count of 0 passed in sets no limit.
  vmGetFramesAV(s.ctx(), &first, &count, kind);
  vmAllocFramesAV(s.ctx(), index * units, units, kind);
  return e;
}

}  // namespace

// The address 0x912345678 is split: its low 32 bits fill bytes 0 to 3 in little-endian order and
// the remaining 9 goes to byte 8. Bytes 4 to 6 hold the free count 0x12ABCD, also low byte first,
// and byte 7 holds the marker flag 0x20.
TEST(DirectoryEntryTest, StoredLayoutOfAddressCountAndMarker) {
  uint8_t e[DIRECTORY_ENTRY_BYTES] = {};
  makeMarker(e, 0x912345678ull, 0x12ABCD);
  const uint8_t want[DIRECTORY_ENTRY_BYTES] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x12, 0x20, 0x09, 0x00};
  EXPECT_EQ(0, std::memcmp(e, want, sizeof want));
  // The cluster is the address divided by 65536, so the last four hex digits fall away.
  EXPECT_EQ(entryCluster(e), 0x91234u);
  EXPECT_FALSE(entryIsDeadMarker(e));
}

// 0xFFFF means stale and is never left again, by adding or by dropping. 0xFFF0 + 0x10 would be
// 0x10000 and stays at 0xFFFF. Dropping 4 from 3 also ends there, but sets errno as well.
TEST(DirectoryEntryTest, ReferenceArithmeticSaturatesAtStale) {
  struct Case {
    uint16_t old;
    int32_t delta;
    uint16_t want;
    bool underflow;
  } cases[] = {
      {0, 6, 6, false},       {0xFFF0, 0x0F, 0xFFFF, false}, {0xFFF0, 0x10, 0xFFFF, false},
      {0xFFFF, 6, 0xFFFF, false}, {0xFFFF, -6, 0xFFFF, false}, {6, -6, 0, false},
      {3, -4, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    errno = 0;
    const uint16_t got = c.delta >= 0 ? addReferences(c.old, static_cast<uint32_t>(c.delta))
                                      : dropReferences(c.old, static_cast<uint32_t>(-c.delta));
    EXPECT_EQ(got, c.want) << c.old << " " << c.delta;
    EXPECT_EQ(errno == 0x1460001, c.underflow) << c.old << " " << c.delta;
  }
}

TEST(DirectoryAllocationTest, FirstGopTakesFirstFreeClusterAndLeavesMarker) {
  StoreFixture s;
  s.cluster(0).kind = KIND_AUDIO;  // cluster 0 already belongs to audio
  uint8_t* e = NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO);
  ASSERT_EQ(e, s.entry(DIR_VIDEO, 0));
  // Cluster 0 is taken, so the GOP starts at sector 65536. Its 40 blocks cover 320 sectors, and
  // the marker behind it begins there with 8192 - 40 = 8152 free blocks. In the flags 0x05, 0x01
  // is the kind; claiming later replaces the 0x04.
  expectEntry(s.entry(DIR_VIDEO, 0), {65536, 0, 40, 0x05});
  expectEntry(s.entry(DIR_VIDEO, 1), {65536 + 320, 8192 - 40, 0, 0x20});
  EXPECT_EQ(s.cluster(1).kind, KIND_VIDEO);
  // Saving only assigns the cluster to a kind. Its entry count rises when an item gets its first
  // reference.
  EXPECT_EQ(s.cluster(1).entries, 0u);
  EXPECT_EQ(s.ctx()->allocationCounters[DIR_VIDEO], 1u);

  // The next GOP follows it in the same cluster.
  ASSERT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 10, KIND_VIDEO), s.entry(DIR_VIDEO, 1));
  // 40 + 10 blocks of 8 sectors put the marker 400 sectors into the cluster.
  expectEntry(s.entry(DIR_VIDEO, 2), {65536 + 400, 8192 - 50, 0, 0x20});
}

TEST(DirectoryAllocationTest, FailuresSetTheirErrno) {
  StoreShape tiny;
  tiny.clusters = 1;
  tiny.capacity[DIR_AUDIO] = 4;
  StoreFixture s(tiny);
  s.cluster(0).kind = KIND_PHOTO;
  errno = 0;
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 10, KIND_VIDEO), nullptr);
  EXPECT_EQ(errno, 0x1460304);  // no free cluster

  // Taking the photo kind away frees the only cluster, so the next failure can only come from the
  // directory's size.
  s.cluster(0).kind = 0;
  // Four audio entries: two can hold GOPs, the last two never.
  ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 200, KIND_AUDIO), nullptr);
  ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 200, KIND_AUDIO), nullptr);
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 200, KIND_AUDIO), nullptr);
  EXPECT_EQ(errno, 0x1460303);
  // The refused request changed nothing: the free space is still recorded in entry 2, and entry 3
  // stays empty.
  EXPECT_TRUE(entryIsMarker(s.entry(DIR_AUDIO, 2)));
  EXPECT_TRUE(entryIsEmpty(s.entry(DIR_AUDIO, 3)));
}

TEST(DirectoryAllocationTest, MarkerBeyondThePartitionIsRefused) {
  StoreFixture s;
  // Eight clusters cover sectors 0 to 8 * 65536 - 1, so this marker points at the first sector
  // past the end.
  makeMarker(s.entry(DIR_VIDEO, 0), 8ull * 65536, 100);
  errno = 0;
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 10, KIND_VIDEO), nullptr);
  EXPECT_EQ(errno, 0x1460305);
}

// A gap has no spare entry behind it. Putting 39 blocks into a gap of 40 would leave one block
// that nothing between entries 1 and 2 could record, so only a request for exactly 40 may use it.
TEST(DirectoryAllocationTest, GapBetweenGopsOnlyTakesItsExactSizeAndKind) {
  StoreFixture s;
  for (int i = 0; i < 3; ++i) ASSERT_NE(saveAndReference(s, 40, KIND_VIDEO), nullptr);
  // Frames 6 to 11 are all of entry 1, at 6 frames per entry.
  ASSERT_EQ(vmFreeFramesAV(s.ctx(), 6, 6, KIND_VIDEO), 0);
  expectEntry(s.entry(DIR_VIDEO, 1), {320, 40, 0, 0x20});

  // Smaller requests pass the gap and go behind the last GOP.
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 39, KIND_VIDEO), s.entry(DIR_VIDEO, 3));
  expectEntry(s.entry(DIR_VIDEO, 1), {320, 40, 0, 0x20});
  // The exact size fills it and leaves the GOP behind it alone.
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), s.entry(DIR_VIDEO, 1));
  expectEntry(s.entry(DIR_VIDEO, 1), {320, 0, 40, 0x05});
  expectEntry(s.entry(DIR_VIDEO, 2), {640, 6, 40, 0x01});
}

// A scan runs from its start to the directory's end and does not wrap round. With 6 entries and 4
// GOPs nothing is usable from entry 2 on, so the gap at entry 0 is found only by a scan from the
// beginning, which a null start asks for.
TEST(DirectoryAllocationTest, CursorBeyondTheLastGapFindsNoRoom) {
  StoreShape shape;
  shape.capacity[DIR_VIDEO] = 6;
  StoreFixture s(shape);
  for (int i = 0; i < 4; ++i) ASSERT_NE(saveAndReference(s, 40, KIND_VIDEO), nullptr);
  ASSERT_EQ(vmFreeFramesAV(s.ctx(), 0, 6, KIND_VIDEO), 0);  // a gap at entry 0
  s.ctx()->allocationCursors[DIR_VIDEO] = s.entry(DIR_VIDEO, 2);
  errno = 0;
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), s.ctx()->allocationCursors[DIR_VIDEO], 40, KIND_VIDEO), nullptr);
  EXPECT_EQ(errno, 0x1460302);
  // A start that is no entry of the kind's directory scans nothing.
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), s.entry(DIR_AUDIO, 0), 40, KIND_VIDEO), nullptr);
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), s.entry(DIR_VIDEO, 0));
}

TEST(DirectoryAllocationTest, ReentryIsRefusedAndAsksTheHostToReboot) {
  StoreFixture s;
  // Static, so that the lambda below can reach it without a capture; only a lambda without
  // captures converts to a plain function pointer. The reset keeps repeated runs independent.
  static int reboots;
  reboots = 0;
  s.ctx()->hostFunctions[HOST_REBOOT_OP] = reinterpret_cast<void*>(+[](const char* who, int) {
    if (std::strcmp(who, "NextFreeDirEntry()") == 0) ++reboots;
  });
  // Imitates a call that is still inside the allocator. The refusal must come before any entry is
  // touched.
  s.ctx()->allocationInside = 1;
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 10, KIND_VIDEO), nullptr);
  EXPECT_EQ(errno, 0x146030A);
  EXPECT_EQ(reboots, 1);
  s.ctx()->allocationInside = 0;
  EXPECT_NE(NextFreeDirEntry(s.ctx(), nullptr, 10, KIND_VIDEO), nullptr);
  // A finished allocation has to put the flag back, or the next call would be taken for a reentry.
  EXPECT_EQ(s.ctx()->allocationInside, 0u);
}

TEST(DirectoryReferenceTest, FrameRangeSpreadsOverEntries) {
  StoreFixture s;
  for (int i = 0; i < 3; ++i) ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), nullptr);
  // Frames 3 to 14 give entry 0 frames 3 to 5, entry 1 frames 6 to 11 and entry 2 frames 12 to 14,
  // hence counts of 3, 6 and 3.
  EXPECT_EQ(vmAllocFramesAV(s.ctx(), 3, 12, KIND_VIDEO), 0);
  EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, 0)), 3);
  EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, 1)), 6);
  EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, 2)), 3);
  EXPECT_EQ(s.cluster(0).entries, 3u);

  // Bad kinds and ranges past the directory change nothing.
  for (uint32_t kind : {0u, 0x04u, 0x101u}) EXPECT_EQ(vmAllocFramesAV(s.ctx(), 0, 6, kind), -1);
  // Frame 600 belongs to entry 600 / 6 = 100, just past the last one. The call still returns 0.
  EXPECT_EQ(vmAllocFramesAV(s.ctx(), 600, 6, KIND_VIDEO), 0);
  EXPECT_EQ(vmAllocFramesAV(s.ctx(), 600, 0, KIND_VIDEO), -1);  // no entry 100 to touch
  EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, 0)), 3);
  // A range over an empty entry fails where it reaches it.
  EXPECT_EQ(vmAllocFramesAV(s.ctx(), 12, 12, KIND_VIDEO), -1);
  // Entry 2 was raised from 3 to 9 before entry 3 failed. References already added are not taken
  // back, so a caller that gets -1 may have changed counts.
  EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, 2)), 9);
}

TEST(DirectoryReferenceTest, LastReferenceOfAClusterReleasesIt) {
  StoreFixture s;
  ASSERT_NE(saveAndReference(s, 40, KIND_VIDEO), nullptr);
  ASSERT_NE(saveAndReference(s, 40, KIND_VIDEO), nullptr);
  std::vector<uint8_t> gop(512, 0xAB);
  // Puts recognisable data into the cluster, so that the read at the end can show it was wiped.
  ASSERT_EQ(pfWrite(s.ctx()->partition, gop.data(), 0, 0, 1), 0);
  const int deletesBefore = pfTestCallCount(PF_TEST_DELETE);

  // GOP 0 still holds the cluster, so only the directory changes. The marker moves back to sector
  // 320 with 8152 free blocks, and the entry behind it stays as a marker of 0 blocks.
  ASSERT_EQ(vmFreeFramesAV(s.ctx(), 6, 6, KIND_VIDEO), 0);
  // The freed GOP and the marker behind it are one free run.
  expectEntry(s.entry(DIR_VIDEO, 1), {320, 8192 - 40, 0, 0x20});
  expectEntry(s.entry(DIR_VIDEO, 2), {640, 0, 0, 0x20});
  EXPECT_EQ(pfTestCallCount(PF_TEST_DELETE), deletesBefore);

  // This was the cluster's last reference: its entries are emptied, its kind returns to 0 and the
  // partition's delete is called once.
  ASSERT_EQ(vmFreeFramesAV(s.ctx(), 0, 6, KIND_VIDEO), 0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(entryIsEmpty(s.entry(DIR_VIDEO, i))) << i;
  EXPECT_EQ(s.cluster(0).kind, 0u);
  EXPECT_EQ(pfTestCallCount(PF_TEST_DELETE), deletesBefore + 1);
  ASSERT_EQ(pfRead(s.ctx()->partition, gop.data(), 0, 0, 1), 0);
  EXPECT_EQ(gop[0], 0);
  // The cluster is free for any kind again.
  EXPECT_EQ(NextFreeDirEntry(s.ctx(), nullptr, 10, KIND_AUDIO), s.entry(DIR_AUDIO, 0));
  // Audio gets address 0, the cluster that video has just given up.
  EXPECT_EQ(entryAddress(s.entry(DIR_AUDIO, 0)), 0u);
}

TEST(DirectoryReferenceTest, StaleAndBadEntriesAreNeverFreed) {
  StoreFixture s;
  s.putItem(DIR_VIDEO, 0, 0, 40, KIND_VIDEO, ENTRY_STALE);
  // The item was placed by hand, so its cluster record is filled in to match.
  s.cluster(0) = {1, KIND_VIDEO, {}};
  // Freeing a stale entry counts as success but leaves the count alone, so its space is never
  // handed out again by mistake.
  EXPECT_EQ(vmFreeFramesAV(s.ctx(), 0, 6, KIND_VIDEO), 0);
  EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, 0)), ENTRY_STALE);
  makeMarker(s.entry(DIR_VIDEO, 1), 320, 100);
  EXPECT_EQ(vmFreeFramesAV(s.ctx(), 6, 6, KIND_VIDEO), -1);
  s.putItem(DIR_VIDEO, 2, 9ull * 65536, 40, KIND_VIDEO, 6);
  EXPECT_EQ(vmFreeFramesAV(s.ctx(), 12, 6, KIND_VIDEO), -1);  // outside the partition
}

TEST(DirectoryReferenceTest, PhotoSideDataGoesWithItsEntry) {
  StoreFixture s;
  uint8_t* e = NextFreeDirEntry(s.ctx(), nullptr, 3, KIND_PHOTO);
  ASSERT_NE(e, nullptr);
  // Set by hand, since allocating does not mark a photo as having side data. Freeing the entry
  // must then remove the file data too, which makes the read below fail.
  e[7] |= ENTRY_SIDE_DATA;
  const char side[] = "side";
  ASSERT_EQ(pfFileWrite(s.ctx()->partition, side, 0, 0, sizeof side), 0);
  ASSERT_EQ(vmAllocFramesAV(s.ctx(), 0, 6, KIND_PHOTO), 0);
  ASSERT_EQ(vmFreeFramesAV(s.ctx(), 0, 6, KIND_PHOTO), 0);
  char back[sizeof side];
  EXPECT_EQ(pfFileRead(s.ctx()->partition, back, 0, 0, sizeof back), -1);
}

TEST(DirectoryClaimTest, ClaimsTheWrittenRunUpToAPartlyFilledGop) {
  StoreFixture s;
  for (int i = 0; i < 5; ++i) ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), nullptr);
  // GOPs 0 and 1 were claimed and referenced before; 2-4 are new, 4 holds 4 frames.
  vmAllocFramesAV(s.ctx(), 0, 12, KIND_VIDEO);
  // With only the kind left in the flags, entries 0 and 1 look finished and the claim has to pass
  // over them.
  s.entry(DIR_VIDEO, 0)[7] = KIND_VIDEO;
  s.entry(DIR_VIDEO, 1)[7] = KIND_VIDEO;
  // Before a claim the count tells how many frames a partly filled GOP holds, and 0 means a full
  // one.
  setEntryCount(s.entry(DIR_VIDEO, 4), 4);

  uint32_t first = 0, count = 0;
  // The top bit of the kind asks without claiming: the flags stay 0x05. The answer counts whole
  // entries, 3 * 6 = 18, and so takes the partly filled GOP as full.
  EXPECT_EQ(vmGetFramesAV(s.ctx(), &first, &count, KIND_VIDEO | 0x80000000u), 18);
  EXPECT_EQ(first, 12u);
  EXPECT_EQ(entryFlags(s.entry(DIR_VIDEO, 2)), 0x05);

  first = 0, count = 0;
  // The claim counts the frames really there, 6 + 6 + 4 = 16, from frame 2 * 6 = 12. It changes
  // the flags from 0x05 to 0x11 and clears the counts, which from now on hold references.
  EXPECT_EQ(vmGetFramesAV(s.ctx(), &first, &count, KIND_VIDEO), 16);
  EXPECT_EQ(first, 12u);
  EXPECT_EQ(count, 16u);
  for (uint32_t i = 2; i < 5; ++i) {
    EXPECT_EQ(entryFlags(s.entry(DIR_VIDEO, i)), 0x11) << i;
    EXPECT_EQ(entryCount(s.entry(DIR_VIDEO, i)), 0) << i;
  }
  // Nothing newly written is left.
  first = 0, count = 0;
  EXPECT_EQ(vmGetFramesAV(s.ctx(), &first, &count, KIND_VIDEO), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(vmGetFramesAV(s.ctx(), &first, &count, 0x40), 0);
}

// HDV takes its frames per entry from the context. While that is 0 nothing can be claimed or
// referenced, but the entry is kept and both calls work once the value is set.
TEST(DirectoryClaimTest, HdvNeedsItsFramesPerGop) {
  StoreFixture s;
  ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_HDV), nullptr);
  uint32_t first = 0, count = 0;
  EXPECT_EQ(vmGetFramesAV(s.ctx(), &first, &count, KIND_HDV), 0);
  EXPECT_EQ(vmAllocFramesAV(s.ctx(), 0, 12, KIND_HDV), -1);
  s.ctx()->hdvFramesPerGop = 12;
  EXPECT_EQ(vmGetFramesAV(s.ctx(), &first, &count, KIND_HDV), 12);
  EXPECT_EQ(vmAllocFramesAV(s.ctx(), 0, 12, KIND_HDV), 0);
  EXPECT_EQ(entryCount(s.entry(DIR_HDV, 0)), 12);
}

// The errno tells the caller whether the kind, the index or the entry was at fault, and for a bad
// index or an entry of the wrong kind it also depends on the kind asked for.
TEST(DirectoryLookupTest, ErrnoByKindAndState) {
  StoreShape shape;
  // With no entries at all, even index 0 lies past the end.
  shape.capacity[DIR_HDFRAME] = 0;
  StoreFixture s(shape);
  s.putItem(DIR_VIDEO, 0, 0, 40, KIND_VIDEO, 6);
  s.putItem(DIR_VIDEO, 1, 320, 40, KIND_VIDEO, 0);     // claimed-then-cleared: no reference
  s.putItem(DIR_VIDEO, 2, 640, 40, KIND_AUDIO, 6);     // another kind
  s.putItem(DIR_AUDIO, 0, 65536, 0, KIND_AUDIO | ENTRY_WRITTEN, 0);  // no blocks
  // A written item is found although it has no reference yet; video entry 1, with neither, is not.
  s.putItem(DIR_PHOTO, 0, 2 * 65536, 3, KIND_PHOTO | ENTRY_WRITTEN, 0);
  struct Case {
    uint32_t index, kind;
    int err;  // 0: found
  } cases[] = {
      {0, KIND_VIDEO, 0},         {0, KIND_PHOTO, 0},         {0, 0, 0x1460C02},
      {0, 0x104, 0x1460C02},      {0, 0x82, 0x1460C0E},       {0, 0x83, 0x1460C0E},
      {100, KIND_VIDEO, 0x1460C04}, {100, KIND_AUDIO, 0x1460C03}, {100, KIND_PHOTO, 0x1460C08},
      {100, KIND_HDV, 0x1460C09}, {0, KIND_HDFRAME, 0x1460C0A}, {2, KIND_VIDEO, 0x1460C06},
      {1, KIND_AUDIO, 0x1460C05}, {1, KIND_PHOTO, 0x1460C0B},  {0, KIND_HDV, 0x1460C0C},
      {1, KIND_VIDEO, 0x1460C07}, {0, KIND_AUDIO, 0x1460C07},
  };
  for (const Case& c : cases) {
    EntryLocation at{};
    errno = 0;
    const int r = lookupEntry(s.ctx(), c.index, c.kind, &at);
    if (c.err == 0) {
      EXPECT_EQ(r, 0) << c.index << " " << c.kind;
      // Both sizes describe the same block, at 512 bytes per sector.
      EXPECT_EQ(at.sectorsPerBlock * 512, at.bytesPerBlock);
    } else {
      EXPECT_EQ(r, -1) << c.index << " " << c.kind;
      EXPECT_EQ(errno, c.err) << c.index << " " << c.kind;
    }
  }
}

// The newest item may still be in the making, so a scan over three returns entries 0 and 1 and
// stops. Passing the previous result continues behind it.
TEST(DirectoryWrittenScanTest, NeverHandsOutTheNewestAllocation) {
  StoreFixture s;
  for (int i = 0; i < 3; ++i) ASSERT_NE(NextFreeDirEntry(s.ctx(), nullptr, 40, KIND_VIDEO), nullptr);
  uint8_t* e = nextWrittenEntry(s.ctx(), nullptr, KIND_VIDEO);
  EXPECT_EQ(e, s.entry(DIR_VIDEO, 0));
  e = nextWrittenEntry(s.ctx(), e, KIND_VIDEO);
  EXPECT_EQ(e, s.entry(DIR_VIDEO, 1));
  EXPECT_EQ(nextWrittenEntry(s.ctx(), e, KIND_VIDEO), nullptr);
  // The entries themselves are unchanged here. The scan goes by the allocation counters, so
  // clearing them hides all written items.
  resetAllocationCounters(s.ctx());
  EXPECT_EQ(nextWrittenEntry(s.ctx(), nullptr, KIND_VIDEO), nullptr);
}

// Items that are still written or claimed were never finished. The build makes them stale and
// strips their flags down to the kind, but still counts them for their cluster. Markers are not
// counted.
TEST(ClusterTableTest, BuildCountsEntriesAndMakesUnfinishedOnesStale) {
  StoreFixture s;
  s.putItem(DIR_VIDEO, 0, 0, 40, KIND_VIDEO, 6);
  s.putItem(DIR_VIDEO, 1, 320, 40, KIND_VIDEO | ENTRY_WRITTEN, 4);
  makeMarker(s.entry(DIR_VIDEO, 2), 640, 8112);
  // Sector 3 * 65536 is the start of cluster 3, so this item has to show up in table[3].
  s.putItem(DIR_AUDIO, 0, 3 * 65536, 90, KIND_AUDIO | ENTRY_CLAIMED, 0);
  std::vector<ClusterRecord> table(8);
  ASSERT_EQ(buildClusterTable(s.ctx(), table.data()), 0);
  EXPECT_EQ(table[0].kind, KIND_VIDEO);
  EXPECT_EQ(table[0].entries, 2u);
  EXPECT_EQ(table[3].kind, KIND_AUDIO);
  EXPECT_EQ(table[3].entries, 1u);
  expectEntry(s.entry(DIR_VIDEO, 1), {320, 0xFFFF, 40, KIND_VIDEO});
  expectEntry(s.entry(DIR_AUDIO, 0), {3 * 65536, 0xFFFF, 90, KIND_AUDIO});
}

TEST(ClusterTableTest, OutOfRangeAndConflictsFail) {
  {
    StoreFixture s;
    s.putItem(DIR_VIDEO, 0, 8ull * 65536, 40, KIND_VIDEO, 6);
    std::vector<ClusterRecord> table(8);
    errno = 0;
    EXPECT_EQ(buildClusterTable(s.ctx(), table.data()), -1);
    EXPECT_EQ(errno, 0x1460B02);
  }
  // A cluster may hold one kind only, and here video at sector 0 and audio at 1000 and 1090 all
  // lie in cluster 0. That fails the build, unless a crash marker was found: then the result is 0,
  // although errno still names the conflict.
  for (bool crashed : {false, true}) {
    StoreFixture s;
    s.ctx()->crashMarkerFound = crashed;
    s.putItem(DIR_VIDEO, 0, 0, 40, KIND_VIDEO, 6);
    s.putItem(DIR_AUDIO, 0, 1000, 90, KIND_AUDIO, 6);
    s.putItem(DIR_AUDIO, 1, 1090, 90, KIND_AUDIO, 6);
    std::vector<ClusterRecord> table(8);
    loggerCaptureClear();
    errno = 0;
    EXPECT_EQ(buildClusterTable(s.ctx(), table.data()), crashed ? 0 : -1);
    EXPECT_EQ(errno, 0x1460B03);
    // The two audio entries conflict one after the other and share a single line.
    EXPECT_EQ(loggedAtLevel(3), crashed ? 3 : 2);  // one line for the run, the result, the crash
  }
}
