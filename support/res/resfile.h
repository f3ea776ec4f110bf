// The Win32 resource-file entry layout shared by string tables, image pools and
// version queries, and the byte-span decoders of the resource library. Decoders
// take the whole file as bytes, so that every length in it is checked against
// what was actually read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qnvelmres.h"

namespace qnres {

constexpr uint32_t kModule = 0x12E;

// Error numbers of the module (errno = 0x12E0000 | n).
constexpr uint32_t kNoMemory = 0x02;
constexpr uint32_t kCannotOpen = 0x03;
constexpr uint32_t kNoStrings = 0x04;
constexpr uint32_t kNoLanguage = 0x05;
constexpr uint32_t kNoStringId = 0x06;
constexpr uint32_t kNoImage = 0x07;
constexpr uint32_t kBadDepth = 0x08;
constexpr uint32_t kShortRead = 0x09;
constexpr uint32_t kNoChunk = 0x0A;
constexpr uint32_t kCompressed = 0x0C;
constexpr uint32_t kStringsLoaded = 0x0D;
constexpr uint32_t kNoGroup = 0x0E;
constexpr uint32_t kNoVersion = 0x0F;
constexpr uint32_t kLanguageList = 0x10;

// Sets errno to the module's code for an error number.
void setError(uint32_t number);

// Resource types of the entries the library reads.
constexpr uint16_t kTypeBitmap = 2;
constexpr uint16_t kTypeStringBlock = 6;
constexpr uint16_t kTypeVersion = 16;
constexpr uint16_t kTypePng = 0x1000;
constexpr uint16_t kTypePngAlt = 0x1001;

struct ResEntry {
  bool numeric = false;  // type and name are both numbers (0xFFFF markers)
  uint16_t type = 0;
  uint16_t name = 0;
  std::span<const uint8_t> data;
  bool last = false;     // nothing but padding follows this entry
};

// Walks the entries from offset 0. The visitor returns 0 to go on, or an error
// number to stop with. Returns 0 after the last entry, or the first error
// number: kShortRead when an entry's header or data does not fit the file.
uint32_t walkEntries(std::span<const uint8_t> file,
                     const std::function<uint32_t(const ResEntry&)>& visit);

// Reads a whole file; 0, kCannotOpen, kShortRead or kNoMemory.
uint32_t readWholeFile(const std::string& path, std::vector<uint8_t>* out);

// Strings of one table by id.
using StringMap = std::map<uint32_t, std::u16string>;

// Adds the strings of every string block of a file (merge: only ids not yet
// present). 0, or kNoStrings, kShortRead, kNoMemory.
uint32_t decodeStringFile(std::span<const uint8_t> file, bool merge, StringMap* strings);

// The version words of a file's first version resource: 0, kNoVersion, kShortRead.
uint32_t decodeVersion(std::span<const uint8_t> file, uint16_t* major, uint16_t* minor);

// A decoded picture of a pool.
struct PoolImage {
  ResImage record{};
  std::vector<uint32_t> pixels;
};
using ImageMap = std::map<uint32_t, std::unique_ptr<PoolImage>>;

// Decodes every bitmap and PNG entry of a pool file. 0, or kNoImage,
// kShortRead, kCompressed, kBadDepth, kNoMemory.
uint32_t decodePoolFile(std::span<const uint8_t> file, ImageMap* images);

// One Windows bitmap entry (information header, palette, pixels).
uint32_t decodeBitmap(std::span<const uint8_t> data, PoolImage* image);

// One PNG entry; false when the entry gives no image (unsupported kind or a
// picture libpng rejects), kNoMemory through *error.
bool decodePng(std::span<const uint8_t> data, PoolImage* image, uint32_t* error);

// Language list records.
struct LanguageRecord {
  uint32_t index = 0;          // position in the file
  uint8_t header[40] = {};
  XCHAR name[81] = {};         // 80 stored units and a terminator
};
// 0, or kLanguageList (empty or short list), kNoMemory.
uint32_t decodeLanguageList(std::span<const uint8_t> file, std::vector<LanguageRecord>* out);

// Bitmap font chunks: offsets of the four chunks' data in the file.
struct FontChunks {
  size_t data[4] = {};
};
// 0 or kNoChunk.
uint32_t findFontChunks(std::span<const uint8_t> file, FontChunks* chunks);

// Compares two terminated wide strings by code unit: -1, 0 or 1.
int compareWide(const XCHAR* a, const XCHAR* b);

}  // namespace qnres
