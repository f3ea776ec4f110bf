// File-backed memory blocks: the engine's large arrays live in scratch files
// below QNHOME/mmap/vmotion, each mapped into the address space on its own.
#pragma once
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t MAPPED_BLOCK_MAGIC = 0x564D4D48;  // "VMMH"
// In front of every block: magic, file handle, mapping handle, total size, magic.
constexpr uint32_t MAPPED_BLOCK_HEADER_BYTES = 20;

// size usable bytes, or null. A named block lives in "mmap_<name>.dat", an
// unnamed one in "mmap<live blocks>.dat".
void* mapAlloc(EngineContext* ctx, uint32_t size, const char* name);
// Flag bit 0: write the block back to its file before it is unmapped.
void mapFree(EngineContext* ctx, void* address, uint32_t flags);

// The bytes mapped for a request of size: header included, rounded past the
// next multiple of a non-zero large-page minimum. 0 when that exceeds 32 bits.
uint32_t mappedBlockTotal(uint32_t size, uint32_t largePageMinimum);
// The large-page minimum the allocator rounds to. File mappings on this
// platform use ordinary pages, so it is 0 unless a test sets one.
uint32_t largePageMinimum();
void setLargePageMinimum(uint32_t bytes);
