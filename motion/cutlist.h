// Cut lists: the frames where new scenes begin, one list each for video,
// HDV and HD frames.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t CUT_LIST_CAPACITY = 2000;
constexpr uint32_t CUT_TERMINATOR = 0xFFFFFFFF;
enum CutListIndex { CUTS_VIDEO, CUTS_HDV, CUTS_HDFRAME };

// Every list empty; cut mode 2 for the video and HDV lists, as at open.
void initCutLists(EngineContext* ctx);
// The frame of the video list's last cut, -1 when it is empty.
int32_t lastVideoCut(const EngineContext* ctx);
