// GOP storage: video GOPs, HDV GOPs and HD frames saved to and loaded from
// the partition file at the place their directory entry gives.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// Flags of vmLoadGOPAV beside the kind bits.
constexpr uint32_t LOAD_FIRST_SECTOR = 0x10000;
constexpr uint32_t LOAD_CHECK_HEADER = 0x20000;
constexpr uint32_t LOAD_TEST_DECODE_START = 0x40000;  // the first 512 bytes
constexpr uint32_t LOAD_TEST_DECODE_ALL = 0x80000;

// "GH" header words behind the common ones; the older 40-byte layout holds
// the same three words four bytes further on.
constexpr uint32_t HD_HEADER_RECORD_TIME = 20;
constexpr uint32_t HD_HEADER_TIME_CODE = 24;
constexpr uint32_t HD_HEADER_SCENE_FRAME = 28;
constexpr uint32_t HD_OLD_HEADER_BYTES = 40;
constexpr uint16_t HD_FLAG_CONVERTED = 0x2;
constexpr uint32_t HD_BLOCK_BYTES = 8192;
constexpr uint32_t HD_MAX_STORED_BYTES = 0x1FA000;  // 253 blocks
constexpr uint32_t VIDEO_BLOCK_BYTES = 4096;

// The frame f of the video store read into buffer, which must hold the
// frame size + 1,023 bytes: the frame's address inside it, or null with a
// plain errno (1 no such GOP, 2 no such frame stored, 3 read failed, 4 not
// the payload of the quality).
uint8_t* readDvFrame(EngineContext* ctx, uint8_t* buffer, uint32_t frame);
