// The photo store: JPEG data kept in the photo directory behind a "GP"
// header, its part beyond the GOP's limit as side data, and its decode into
// a YUVA image.
#pragma once
#include <cstddef>
#include <cstdint>

#include "enginecontext.h"

// "GP" header, 32 bytes, little-endian.
constexpr uint32_t PHOTO_HEADER_BYTES = 32;
constexpr uint32_t PHOTO_HEADER_LENGTH = 2;        // u16
constexpr uint32_t PHOTO_HEADER_DATA_LENGTH = 4;   // photo bytes in the GOP
constexpr uint32_t PHOTO_HEADER_STORED_LENGTH = 8;  // whole blocks, header included
constexpr uint32_t PHOTO_HEADER_DATA_ADDRESS = 12;  // in memory only
constexpr uint32_t PHOTO_HEADER_SIDE_LENGTH = 16;

constexpr uint32_t PHOTO_BLOCK_BYTES = 32768;
constexpr uint32_t PHOTO_MAX_GOP_BYTES = 0x7E8000;
// Side data is refused above this, so that a damaged header never makes a
// read allocate gigabytes and a photo's length always fits the int32 result.
constexpr uint32_t PHOTO_MAX_SIDE_BYTES = 0x10000000 - PHOTO_MAX_GOP_BYTES;
// Pictures above this many pixels are refused before anything is allocated.
constexpr uint64_t PHOTO_MAX_PIXELS = 8192ull * 8192ull;

// The JPEG bytes decoded into a new type-1 image (flags bit 0: only its
// size, the pixels left zero), or null for data that does not decode
// cleanly: any libjpeg error or warning gives no image.
OpImage* decodePhotoJpeg(const uint8_t* data, size_t length, uint32_t flags);
