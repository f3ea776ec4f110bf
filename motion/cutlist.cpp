// Cut lists (see cutlist.h).
#include "cutlist.h"

#include <cerrno>
#include <cstring>

#include "directory.h"
#include "enginesettings.h"
#include "gopcheck.h"
#include "gopstore.h"
#include "logger.h"
#include "qncommon/bytes.h"

namespace {

// Keeps a list of frame numbers for each of three kinds of material, closed by a terminator entry.
// Cuts are appended one at a time, or found by vmPrepCut, which asks a callback for clips and
// reads scene marks from their headers; vmGetNextCut3 reads a list back through a cursor. Count
// and terminator must change together, because lastVideoCut goes by the count and vmGetCutSync by
// the terminator. initCutLists has to run before a list is used.
const char kSrc[] = "src\\vmcutlist";

constexpr uint32_t ERR_LIST_FULL = 0x1461202;
constexpr uint32_t ERR_NO_VIDEO_CUTS = 0x1461602, ERR_NO_HDV_CUTS = 0x1461603, ERR_NO_COMMON_AUX = 0x1461604;
constexpr uint32_t FRAMES_PER_VIDEO_GOP = 6;
// The cut word of a "GV" header: the 1-based frame of the GOP where a scene
// begins, 0 for none.
constexpr uint32_t VIDEO_HEADER_CUT_WORD = 24;
constexpr uint32_t UNSET_CUT = 0xFFFFFFFE;

int listOf(uint32_t type) {
  switch (type & KIND_MASK) {
    case KIND_VIDEO: return CUTS_VIDEO;
    case KIND_HDV: return CUTS_HDV;
    case KIND_HDFRAME: return CUTS_HDFRAME;
    default: return -1;
  }
}
// Get and set fall back to the video list after a warning.
int listOrVideo(uint32_t type) {
  const int list = listOf(type);
  if (list >= 0) return list;
  loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
  return CUTS_VIDEO;
}

void putCut(EngineContext* ctx, int list, uint32_t slot, uint32_t frame, uint32_t aux) {
  ctx->cutSlots[list][slot][0] = frame;
  ctx->cutSlots[list][slot][1] = aux;
}

// The line comes from the caller, since __LINE__ in here would name this function. A failure
// inside a clip is logged twice, once by the helper and once by vmPrepCut.
int fail(int line) {
  loggerMessage(3, line, kSrc, VM_MODULE, " ");
  return -1;
}

int32_t noProgress(uint32_t) { return 0; }

// Adds the cut when it lies inside the clips read so far.
void addCutWithin(EngineContext* ctx, int64_t at, uint64_t total, uint32_t type) {
  // The total already includes the clip being read. With a total of 109, a cut at 109 is dropped,
  // and so is a negative one, which comes from a scene that began before the first clip's first
  // frame.
  if (at >= 0 && static_cast<uint64_t>(at) < total) vmSetNextCut2(ctx, static_cast<uint32_t>(at), 0, type);
}

int prepVideoClip(EngineContext* ctx, const ClipRecord& clip, VmProgressFunction progress, uint64_t total,
                  uint32_t type) {
  // A clip with first 20 and length 10 covers frames 20 to 29, so g0 is 3, offset is 2 and g1 is
  // 4.
  const uint32_t g0 = clip.first / FRAMES_PER_VIDEO_GOP, offset = clip.first % FRAMES_PER_VIDEO_GOP;
  // The 64-bit sum cannot wrap. The length must be at least 1, which vmPrepCut ensures by skipping
  // empty clips.
  const uint32_t g1 = static_cast<uint32_t>((static_cast<uint64_t>(clip.first) + clip.length - 1) / FRAMES_PER_VIDEO_GOP);
  // Only the clip's first directory entry is checked here; for later GOPs the result of
  // vmLoadGOPAV decides.
  if (g0 >= ctx->directoryEntries[DIR_VIDEO] || ctx->directories[DIR_VIDEO] == nullptr) return fail(__LINE__);
  const uint8_t* entry = ctx->directories[DIR_VIDEO] + static_cast<size_t>(g0) * DIRECTORY_ENTRY_BYTES;
  if (entryCount(entry) == 0) return fail(__LINE__);
  if (entryKind(entry) != KIND_VIDEO) return fail(__LINE__);
  alignas(16) uint8_t header[PF_SECTOR_BYTES];
  for (uint32_t g = g0; g <= g1; ++g) {
    const int64_t gopStart = static_cast<int64_t>(clip.start) + int64_t{FRAMES_PER_VIDEO_GOP} * (g - g0);
    // A progress function that returns -1 ends the whole preparation as a failure, and cuts found
    // until then stay in the list.
    if (progress(static_cast<uint32_t>(gopStart)) == -1) return fail(__LINE__);
    if (vmLoadGOPAV(ctx, g, header, KIND_VIDEO | LOAD_FIRST_SECTOR) != 0) return fail(__LINE__);
    const uint32_t cut = qn::le16At(header + VIDEO_HEADER_CUT_WORD);
    // In the clip above with start 100, GOP 4 has gopStart 106. A cut word of 5 gives 106 + 4 - 2
    // = 108, which is source frame 28, eight frames into the clip.
    if (cut != 0) addCutWithin(ctx, gopStart + (cut - 1) - offset, total, type);
  }
  return 0;
}

int prepHdClip(EngineContext* ctx, const ClipRecord& clip, VmProgressFunction progress, uint64_t total,
               uint32_t type, uint32_t* previousSceneFrame) {
  if (clip.first >= ctx->directoryEntries[DIR_HDFRAME] || ctx->directories[DIR_HDFRAME] == nullptr)
    return fail(__LINE__);
  const uint8_t* entry = ctx->directories[DIR_HDFRAME] + static_cast<size_t>(clip.first) * DIRECTORY_ENTRY_BYTES;
  if (entryCount(entry) == 0) return fail(__LINE__);
  if (entryKind(entry) != KIND_HDFRAME) return fail(__LINE__);
  // A rate of 0 would divide by zero below; 1 makes the loop read every frame instead.
  const uint32_t fps = ctx->framesPerSecond == 0 ? 1 : ctx->framesPerSecond;
  alignas(16) uint8_t header[PF_SECTOR_BYTES];
  const uint64_t end = static_cast<uint64_t>(clip.first) + clip.length;
  for (uint64_t f = clip.first; f < end; ++f) {
    // One frame a second is enough to notice a new scene, because its header tells how far back
    // the scene began. The clip's last frame is read too, to catch a scene that starts after the
    // last whole second.
    if (f % fps != 0 && f != end - 1) continue;
    const int64_t p = static_cast<int64_t>(clip.start) + static_cast<int64_t>(f - clip.first);
    if (progress(static_cast<uint32_t>(p)) == -1) return fail(__LINE__);
    if (vmLoadGOPAV(ctx, static_cast<uint32_t>(f), header, KIND_HDFRAME | LOAD_FIRST_SECTOR) != 0)
      return fail(__LINE__);
    if (header[0] != 'G' || header[1] != 'H') continue;
    const uint32_t s = qn::le32At(header + HD_HEADER_SCENE_FRAME);
    // A scene frame number that falls means a new scene. If it goes from 65 to 10 at p = 50, the
    // cut is at 40. The previous number carries over from clip to clip, and its start value of 0
    // keeps the very first header from giving a cut.
    if (s < *previousSceneFrame) addCutWithin(ctx, p - static_cast<int64_t>(s), total, type);
    *previousSceneFrame = s;
  }
  return 0;
}

}  // namespace

void initCutLists(EngineContext* ctx) {
  for (int list = CUTS_VIDEO; list <= CUTS_HDFRAME; ++list) {
    putCut(ctx, list, 0, CUT_TERMINATOR, 0);
    ctx->cutCount[list] = 0;
    ctx->cutCursor[list] = 0;
  }
  ctx->cutMode[CUTS_VIDEO] = 2;
  ctx->cutMode[CUTS_HDV] = 2;
}

int32_t lastVideoCut(const EngineContext* ctx) {
  const uint32_t count = ctx->cutCount[CUTS_VIDEO];
  if (count == 0) return -1;
  return static_cast<int32_t>(ctx->cutSlots[CUTS_VIDEO][count - 1][0]);
}

int32_t vmSetCutMode2(EngineHandle handle, uint32_t mode, uint32_t type) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  const int list = listOf(type);
  // Unlike get and set, an unknown kind is refused here, so the video list's mode is not changed
  // by mistake.
  if (list < 0) {
    loggerMessage(4, __LINE__, kSrc, VM_MODULE, " ");
    return -1;
  }
  ctx->cutMode[list] = mode;
  return 0;
}

int32_t vmSetCutMode(EngineHandle handle, uint32_t mode) { return vmSetCutMode2(handle, mode, KIND_VIDEO); }

int32_t vmSetNextCut2(EngineHandle handle, uint32_t frame, uint32_t aux, uint32_t type) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  const int list = listOrVideo(type);
  // The terminator as a frame number empties the list. The cursor is left where it was, and
  // vmGetNextCut3 limits it to the new count.
  if (frame == CUT_TERMINATOR) {
    ctx->cutCount[list] = 0;
    putCut(ctx, list, 0, CUT_TERMINATOR, 0);
    return 0;
  }
  const uint32_t count = ctx->cutCount[list];
  if (count >= CUT_LIST_CAPACITY) {
    errno = static_cast<int>(ERR_LIST_FULL);
    return -1;
  }
  putCut(ctx, list, count, frame, aux);
  // The terminator can land in slot CUT_LIST_CAPACITY, so a list needs one slot more than its
  // capacity.
  putCut(ctx, list, count + 1, CUT_TERMINATOR, 0);
  ctx->cutCount[list] = count + 1;
  return 0;
}

int32_t vmSetNextCut(EngineHandle handle, uint32_t frame) { return vmSetNextCut2(handle, frame, 0, KIND_VIDEO); }

int32_t vmGetNextCut3(EngineHandle handle, uint32_t frame, uint32_t* auxOut, uint32_t type) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  const int list = listOrVideo(type);
  // Any other frame value has no effect on the read. With cuts 10 and 40, calls return 10, 40 and
  // then the terminator each time until a call passes the terminator to start over.
  if (frame == CUT_TERMINATOR) ctx->cutCursor[list] = 0;
  // The cursor never passes the terminator, which the count keeps in place.
  uint32_t cursor = ctx->cutCursor[list];
  if (cursor > ctx->cutCount[list]) cursor = ctx->cutCount[list];
  const uint32_t f = ctx->cutSlots[list][cursor][0];
  if (f != CUT_TERMINATOR) ++cursor;
  ctx->cutCursor[list] = cursor;
  if (auxOut != nullptr) *auxOut = ctx->cutSlots[list][cursor][1];
  return static_cast<int32_t>(f);
}

int32_t vmGetNextCut2(EngineHandle handle, uint32_t frame, uint32_t type) {
  return vmGetNextCut3(handle, frame, nullptr, type);
}
int32_t vmGetNextCut(EngineHandle handle, uint32_t frame) { return vmGetNextCut3(handle, frame, nullptr, KIND_VIDEO); }

int32_t vmGetCutSync(EngineHandle handle, int32_t* offsetOut) {
  EngineContext* ctx = engineFromHandle(handle, true);
  if (ctx == nullptr) return -1;
  const auto& video = ctx->cutSlots[CUTS_VIDEO];
  const auto& hdv = ctx->cutSlots[CUTS_HDV];
  if (video[0][0] == CUT_TERMINATOR || video[0][0] == UNSET_CUT) {
    errno = static_cast<int>(ERR_NO_VIDEO_CUTS);
    return -1;
  }
  if (hdv[0][0] == CUT_TERMINATOR || hdv[0][0] == UNSET_CUT) {
    errno = static_cast<int>(ERR_NO_HDV_CUTS);
    return -1;
  }
  if (offsetOut != nullptr) *offsetOut = 0;
  // Both lists are in rising aux order, as the recording task appends them;
  // the walk stops at either terminator.
  uint32_t i = 0, j = 0;
  // Advancing the side with the smaller aux finds the first shared one in a single pass. Video
  // (100, 7), (200, 9) and HDV (95, 8), (190, 9) meet at aux 9 and give 200 - 190 = 10.
  while (video[i][0] != CUT_TERMINATOR && hdv[j][0] != CUT_TERMINATOR) {
    if (video[i][1] == hdv[j][1]) {
      // The unsigned difference wraps and the cast restores its sign: 190 - 200 comes out as -10.
      if (offsetOut != nullptr) *offsetOut = static_cast<int32_t>(video[i][0] - hdv[j][0]);
      return 0;
    }
    if (video[i][1] < hdv[j][1])
      ++i;
    else
      ++j;
  }
  errno = static_cast<int>(ERR_NO_COMMON_AUX);
  return -1;
}

int32_t vmPrepCut(EngineHandle handle, VmClipFunction clipFunction, VmProgressFunction progressFunction,
                  uint32_t type) {
  EngineContext* ctx = engineFromHandle(handle, false);
  if (ctx == nullptr) return -1;
  if (clipFunction == nullptr) return fail(__LINE__);
  if (progressFunction == nullptr) progressFunction = noProgress;
  uint32_t target = type & KIND_MASK;
  if (target == 0) target = KIND_VIDEO;
  vmSetNextCut2(ctx, CUT_TERMINATOR, 0, target);
  uint64_t total = 0;
  uint32_t previousSceneFrame = 0;
  // The engine's quality chooses which headers are read; the type only chooses the list that is
  // filled.
  const bool hdQuality = ctx->quality == HDV_QUALITY;
  for (;;) {
    ClipRecord clip;
    // Cleared for each call, so a field the callback leaves alone reads as 0 and not as the last
    // clip's value.
    std::memset(&clip, 0, sizeof clip);
    // A return of -1 is the normal end of the clips. An empty clip is merely skipped, so the
    // callback must return -1 at some point for the loop to finish.
    if (clipFunction(&clip, 0) == -1) break;
    if (clip.error != 0) return fail(__LINE__);
    if (clip.length == 0) continue;
    // Added before the clip is read, or addCutWithin would reject the cuts inside it.
    total += clip.length;
    const int result = hdQuality ? prepHdClip(ctx, clip, progressFunction, total, target, &previousSceneFrame)
                                 : prepVideoClip(ctx, clip, progressFunction, total, target);
    if (result != 0) return fail(__LINE__);
  }
  loggerMessage(6, __LINE__, kSrc, VM_MODULE, " ");
  return 0;
}

void vmCuts(void) {}

int32_t vmWriteCut(void) { return fail(__LINE__); }
