// The store's space report and its consistency check over the directories
// and the cluster table.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "directory.h"
#include "logger.h"
#include "storecheck.h"

namespace {

// Given to loggerMessage with each line number as the place of a message.
const char kSrc[] = "src\\vmavail";

constexpr uint32_t HD_QUALITY = 9;
constexpr int DIFFERENCES_LOGGED = 29;

// A divisor of 0 gives 0, which then wins the minimum in vmAvail: a kind whose size figure is 0 is
// reported as having no room.
uint64_t divOrZero(uint64_t a, uint64_t b) { return b != 0 ? a / b : 0; }

uint64_t minOf(std::initializer_list<uint64_t> values) { return std::min(values); }

// kindSpace fills this in one pass over a directory. A marker counts in two fields, by its free
// blocks and by its entry; an empty entry adds to openEntries alone.
struct KindSpace {
  uint64_t markerSectors;  // free blocks of the kind's markers, in sectors
  uint64_t openEntries;    // entries that are empty or markers
  uint64_t capacity;
};

KindSpace kindSpace(EngineContext* ctx, uint32_t code) {
  const MediaKind* k = mediaKind(code);
  KindSpace space{0, 0, directoryCapacity(ctx, k->directory)};
  for (uint32_t i = 0; i < space.capacity; ++i) {
    const uint8_t* e = directoryEntry(ctx, k->directory, i);
    if (entryIsMarker(e)) {
      // The cast makes the product 64 bits wide. A marker of 3 free blocks at 128 sectors each
      // adds 384.
      space.markerSectors += static_cast<uint64_t>(markerFreeBlocks(e)) * k->sectorsPerBlock;
      ++space.openEntries;
    } else if (entryIsEmpty(e)) {
      ++space.openEntries;
    }
  }
  return space;
}

// Kind 0 is the free cluster that vmAvail counts. A value outside this list makes checkDirectories
// fail before it compares the tables.
bool validClusterKind(uint8_t kind) {
  return kind == 0 || kind == KIND_VIDEO || kind == KIND_AUDIO || kind == KIND_HDV || kind == KIND_PHOTO ||
         kind == KIND_HDFRAME;
}

}  // namespace

// Even selectors report what is still free, odd ones what the whole partition could hold. For the
// media kinds the answer is the smaller of directory entries and sectors, since either can run out
// first; 2 and 3 give plain space in units of 2048 sectors. A null handle gives 0, an unknown
// selector 100.
uint32_t vmAvail(EngineHandle handle, uint32_t selector) {
  if (handle == nullptr) return 0;
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return 0;
  // A full disk answers 0 for the odd selectors too, before the selector is looked at.
  if (pfDiskFull(ctx->partition, 3) == 1) {
    loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  // At this quality 12 becomes 136 and 13 becomes 137: bit 0x4 goes, 0x80 comes and 0x8 stays.
  // That is why those two share the cases of 128 and 129.
  if (ctx->quality == HD_QUALITY && (selector & 0x4)) selector = (selector & ~0x4u) | 0x80u;
  selector &= ~0x8000u;

  uint64_t freeClusters = 0;
  const ClusterRecord* table = clusterTable(ctx);
  for (uint32_t c = 0; c < ctx->clusterCount; ++c) freeClusters += table[c].kind == 0;
  const uint64_t F = freeClusters * PF_CLUSTER_SECTORS;
  const uint64_t S = partitionSectorCount(ctx);
  const uint64_t Ga = ctx->audioGopSectors;
  const uint64_t Gv = ctx->spaceFigures[0], Gp = ctx->spaceFigures[1];
  const uint64_t Gh = ctx->spaceFigures[2], Gj = ctx->spaceFigures[3];

  switch (selector) {
    case 2: {
      uint64_t markers = 0;
      for (uint32_t code : {KIND_VIDEO, KIND_AUDIO, KIND_PHOTO, KIND_HDV, KIND_HDFRAME})
        markers += kindSpace(ctx, code).markerSectors;
      return static_cast<uint32_t>((F + markers) / 2048);
    }
    case 3:
      return static_cast<uint32_t>(S / 2048);
    case 8: {
      const KindSpace a = kindSpace(ctx, KIND_AUDIO);
      // With 100 open entries but sectors for 80, the result is 6 x 80 = 480.
      return static_cast<uint32_t>(6 * minOf({a.openEntries, divOrZero(a.markerSectors + F, Ga)}));
    }
    case 9:
      return static_cast<uint32_t>(6 * minOf({divOrZero(S, Ga), kindSpace(ctx, KIND_AUDIO).capacity}));
    case 12: {
      const KindSpace v = kindSpace(ctx, KIND_VIDEO), a = kindSpace(ctx, KIND_AUDIO);
      // The free clusters are shared in the ratio of the two sizes. With F 1200, Gv 500 and Ga
      // 100, video gets 1000 and audio 200, room for two of each; without markers and with enough
      // entries the result is 12.
      const uint64_t Fv = divOrZero(F * Gv, Gv + Ga), Fa = divOrZero(F * Ga, Gv + Ga);
      return static_cast<uint32_t>(6 * minOf({v.openEntries, divOrZero(v.markerSectors + Fv, Gv), a.openEntries,
                                              divOrZero(a.markerSectors + F, Ga),
                                              divOrZero(a.markerSectors + Fa, Ga)}));
    }
    case 13: {
      // The same split over the whole partition, so markers and open entries play no part.
      const uint64_t Sv = divOrZero(S * Gv, Gv + Ga), Sa = divOrZero(S * Ga, Gv + Ga);
      return static_cast<uint32_t>(6 * minOf({divOrZero(Sv, Gv), divOrZero(Sa, Ga),
                                              kindSpace(ctx, KIND_VIDEO).capacity,
                                              kindSpace(ctx, KIND_AUDIO).capacity}));
    }
    case 32: {
      const KindSpace p = kindSpace(ctx, KIND_PHOTO);
      return static_cast<uint32_t>(minOf({p.openEntries, divOrZero(p.markerSectors + F, Gp)}));
    }
    case 33:
      return static_cast<uint32_t>(minOf({divOrZero(S, Gp), kindSpace(ctx, KIND_PHOTO).capacity}));
    case 64: {
      const KindSpace h = kindSpace(ctx, KIND_HDV);
      return static_cast<uint32_t>(minOf({h.openEntries, divOrZero(h.markerSectors + F, Gh)}));
    }
    case 65:
      return static_cast<uint32_t>(minOf({divOrZero(S, Gh), kindSpace(ctx, KIND_HDV).capacity}));
    case 128:
    case 136: {
      const KindSpace j = kindSpace(ctx, KIND_HDFRAME);
      return static_cast<uint32_t>(minOf({j.openEntries, divOrZero(j.markerSectors + F, Gj)}));
    }
    case 129:
    case 137:
      return static_cast<uint32_t>(minOf({divOrZero(S, Gj), kindSpace(ctx, KIND_HDFRAME).capacity}));
    default:
      loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
      return 100;
  }
}

int32_t vmCheckDir(EngineHandle handle) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  return checkDirectories(ctx);
}

// First the written and claimed marks are removed from the entries in place, then the live cluster
// table is compared with one rebuilt from the directories. Differences are reported and not
// repaired: the live table is only read.
int checkDirectories(EngineContext* ctx) {
  bool clearedWritten = false, clearedClaimed = false;
  for (int d = 0; d < DIR_COUNT; ++d) {
    const auto dir = static_cast<DirectoryIndex>(d);
    for (uint32_t i = 0; i < directoryCapacity(ctx, dir); ++i) {
      uint8_t* e = directoryEntry(ctx, dir, i);
      if (entryIsEmpty(e)) continue;
      // Noted before the bits are cleared below, so that one warning per mark follows the loop
      // instead of one per entry.
      clearedWritten |= (e[7] & ENTRY_WRITTEN) != 0;
      clearedClaimed |= (e[7] & ENTRY_CLAIMED) != 0;
      e[7] &= static_cast<uint8_t>(~(ENTRY_WRITTEN | ENTRY_CLAIMED));
    }
  }
  if (clearedWritten) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  if (clearedClaimed) loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");

  const ClusterRecord* live = clusterTable(ctx);
  for (uint32_t c = 0; c < ctx->clusterCount; ++c) {
    if (!validClusterKind(live[c].kind)) {
      errno = 0x1460E02;
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
      return -1;
    }
  }
  // calloc may return null for zero elements, which would look like a lack of memory, so at least
  // one record is requested.
  auto* scratch = static_cast<ClusterRecord*>(std::calloc(ctx->clusterCount == 0 ? 1 : ctx->clusterCount,
                                                          sizeof(ClusterRecord)));
  // Lack of memory is no inconsistency: the comparison is skipped with a warning and the call
  // returns 0.
  if (scratch == nullptr) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return 0;
  }
  if (buildClusterTable(ctx, scratch) != 0) {
    std::free(scratch);
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  int kindDifferences = 0, countDifferences = 0;
  for (uint32_t c = 0; c < ctx->clusterCount; ++c) {
    // The increment runs only for a real difference and goes on past the logging limit. With 40
    // differences, 29 are logged here and one closing message follows the loop.
    if (scratch[c].kind != live[c].kind && ++kindDifferences <= DIFFERENCES_LOGGED)
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    if (scratch[c].entries != live[c].entries && ++countDifferences <= DIFFERENCES_LOGGED)
      loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  }
  std::free(scratch);
  if (kindDifferences > DIFFERENCES_LOGGED || countDifferences > DIFFERENCES_LOGGED)
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
  if (kindDifferences != 0 || countDifferences != 0) {
    // Differs from the 0x1460E02 of an invalid kind, so the caller can tell the two failures
    // apart.
    errno = 0x1460E03;
    loggerMessage(3, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  return 0;
}
