// Directory files: the five directories made durable below the home folder,
// each as ".dat" (current), ".bak" (previous), ".new" (being written) and
// ".lgd" (last good), with word-sum checksums over header and entries.
#pragma once
#include <cstddef>
#include <cstdint>

#include "enginecontext.h"

constexpr uint32_t DIRECTORY_HEADER_BYTES = 128;
constexpr uint32_t DIRECTORY_FILE_VERSION = 2;

// Offsets of the four files of a directory from its first path.
enum DirectoryFileSlot { SLOT_DAT = 0, SLOT_BAK = 1, SLOT_NEW = 2, SLOT_LGD = 3 };

// The directory file's magic word of a directory.
uint32_t directoryMagic(DirectoryIndex d);
// The directory of a load kind (1, 2, 0x80, 3, 0x81); false for any other.
bool directoryOfKind(uint32_t kind, DirectoryIndex* d);

// The sum mod 2^32 of the little-endian words of a range; a tail of two
// bytes adds as a u16, a last odd byte is left out with a warning.
uint32_t directoryWordSum(const uint8_t* bytes, size_t size);

// The engine words a directory file carries (header words 40 to 52).
struct DirectoryEngineWords {
  uint32_t reserved;
  uint32_t hdvFramesPerGop;
  uint32_t hdvType;
  uint32_t storedHdvType;
};

// The file image of count entries: header and entries as stored (trailing
// entries without a count and not newly written already dropped by the caller).
void encodeDirectoryFile(uint32_t magic, uint32_t partitionId, const uint8_t* entries, uint32_t count,
                         const DirectoryEngineWords& words, uint8_t* out);
// Entries of a directory that a file keeps: the trailing ones with a zero
// count field that are not newly written are left off.
uint32_t storedEntryCount(const uint8_t* entries, uint32_t capacity);

// Reads a file image into entries (capacity slots, 10 bytes each). The
// header's checks come first; words receives the header's engine words once
// the header is sound. 0, or the errno of the first check that failed.
int decodeDirectoryFile(const uint8_t* image, size_t size, uint32_t magic, uint32_t partitionId, uint8_t* entries,
                        uint32_t capacity, DirectoryEngineWords* words);

// Loads one directory through its chain of files; 0 or -1 with errno.
int loadDirectory(EngineContext* ctx, uint32_t partitionId, uint32_t kind);
// vmSaveDir and vmSaveLastGood on a context that need not be a live engine
// (the creation of a new store saves through a temporary one).
int saveDirectories(EngineContext* ctx, uint32_t partitionId, uint32_t flags);
int saveLastGood(EngineContext* ctx);

// Test control: called before every step of a save that touches a file
// (open, write, sync, close, remove, rename), numbered from 0 after each set;
// false makes the step fail. Null removes it.
using DirectoryFileStepHook = bool (*)(unsigned step);
void setDirectoryFileStepHook(DirectoryFileStepHook hook);
