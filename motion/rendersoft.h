// The software render session: fields in, MPEG-2 HD frames (or DV GOPs)
// out, and fields cut from decoded stored frames.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Session flags.
constexpr uint32_t RENDER_DV_FIELDS = 0x0001;
constexpr uint32_t RENDER_DV_FRAMES = 0x0004;
constexpr uint32_t RENDER_DV_OFFLINE = 0x0010;
constexpr uint32_t RENDER_SOFT = 0x0040;
constexpr uint32_t RENDER_STAMP_DV = 0x0200;
constexpr uint32_t RENDER_KEEP_NO_ENCODER = 0x0400;  // no MPEG-2 encoder for this session
constexpr uint32_t RENDER_SWAP_FIELDS = 0x0800;
constexpr uint32_t RENDER_BIG_FRAMES = 0x1000;  // 4096 x 2160 frame buffers
// Exit flags.
constexpr uint32_t EXIT_DROP_PARTIAL = 0x01;
constexpr uint32_t EXIT_SHORT_GOP = 0x02;
constexpr uint32_t EXIT_COMPLETE_DV = 0x04;
// Get flags that fill the record information of a DV get.
constexpr uint32_t GET_DV_TIME_CODE = 0x08;
constexpr uint32_t GET_DV_DATE = 0x10;

// Opens a (nested) software session; 0 or -1.
int openSoftRender(EngineContext* ctx, uint32_t mode, uint32_t flags);
// Closes one level; the last close unmaps the buffers. 0, -1 without a
// session, or the result of the partial DV GOP's save.
int closeSoftRender(EngineContext* ctx, uint32_t flags);
