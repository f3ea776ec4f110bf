// Reader of the Win32 resource-file layout: a run of entries, each
//   u32 data size, u32 header size, u16 0xFFFF, u16 type, u16 0xFFFF, u16 name,
//   ... rest of the header ..., data
// starting 4-byte aligned. windres and the Windows resource compiler write a
// 32-byte header (data version, memory flags, language, version, characteristics
// follow the name); only the first 16 bytes mean anything here.
#include "resfile.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "qncommon/bytes.h"
#include "qncommon/moderr.h"

namespace qnres {

void setError(uint32_t number) { errno = qn::moduleError(kModule, number); }

namespace {

constexpr size_t kPrefixSize = 8;
constexpr size_t kNumericHeaderSize = 16;

bool onlyZeros(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

// True when nothing but alignment padding lies from offset to the end.
bool atEnd(std::span<const uint8_t> file, uint64_t offset) {
  if (offset >= file.size()) return true;
  size_t rest = file.size() - static_cast<size_t>(offset);
  return rest < kPrefixSize && onlyZeros(file.subspan(static_cast<size_t>(offset)));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

uint32_t walkEntries(std::span<const uint8_t> file,
                     const std::function<uint32_t(const ResEntry&)>& visit) {
  uint64_t pos = 0;
  while (!atEnd(file, pos)) {
    qn::ByteReader r(file.subspan(static_cast<size_t>(pos)));
    if (!r.has(kPrefixSize)) return kShortRead;
    uint32_t dataSize = r.u32();
    uint32_t headerSize = r.u32();
    if (dataSize == 0 && headerSize == 0) {
      pos += kPrefixSize;
      continue;
    }
    if (headerSize < kNumericHeaderSize || headerSize > r.size() ||
        dataSize > r.size() - headerSize)
      return kShortRead;
    ResEntry entry;
    uint16_t typeMarker = r.u16();
    entry.type = r.u16();
    uint16_t nameMarker = r.u16();
    entry.name = r.u16();
    entry.numeric = typeMarker == 0xFFFF && nameMarker == 0xFFFF;
    entry.data = file.subspan(static_cast<size_t>(pos) + headerSize, dataSize);
    uint64_t next = (pos + headerSize + dataSize + 3) & ~uint64_t(3);
    entry.last = atEnd(file, next);
    if (uint32_t err = visit(entry)) return err;
    pos = next;
  }
  return 0;
}

uint32_t readWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return kCannotOpen;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return kShortRead;
  long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return kShortRead;
  try {
    out->assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (size > 0 && std::fread(out->data(), 1, out->size(), f.get()) != out->size())
    return kShortRead;
  return 0;
}

uint32_t decodeStringFile(std::span<const uint8_t> file, bool merge, StringMap* strings) {
  if (file.empty()) return kNoStrings;
  bool metString = false;
  try {
    uint32_t err = walkEntries(file, [&](const ResEntry& e) -> uint32_t {
      // Block n holds ids (n - 1) * 16 .. (n - 1) * 16 + 15; there is no block 0.
      if (!e.numeric || e.type != kTypeStringBlock || e.name == 0) return 0;
      qn::ByteReader r(e.data);
      uint32_t firstId = (uint32_t(e.name) - 1) * 16;
      for (uint32_t i = 0; i < 16; ++i) {
        uint16_t units = r.u16();
        if (!r.ok() || !r.has(size_t(units) * 2)) return kShortRead;
        if (units == 0) continue;
        metString = true;
        uint32_t id = firstId + i;
        if (merge && strings->count(id)) {
          r.skip(size_t(units) * 2);
          continue;
        }
        std::u16string text(units, u'\0');
        for (auto& c : text) c = static_cast<char16_t>(r.u16());
        strings->emplace(id, std::move(text));
      }
      return 0;
    });
    if (err) return err;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return metString ? 0 : kNoStrings;
}

uint32_t decodeVersion(std::span<const uint8_t> file, uint16_t* major, uint16_t* minor) {
  // The fixed part of a version-information block starts at byte 40 (after the
  // block header and its "VS_VERSION_INFO" key): signature, structure version,
  // then the file version's high word, minor number first.
  constexpr size_t kMinorOffset = 48;
  constexpr size_t kMajorOffset = 50;
  constexpr uint32_t kFound = 0xFFFFFFFFu;
  uint32_t err = walkEntries(file, [&](const ResEntry& e) -> uint32_t {
    if (!e.numeric || e.type != kTypeVersion) return 0;
    qn::ByteReader r(e.data);
    r.seek(kMinorOffset);
    *minor = r.u16();
    *major = r.u16();
    static_assert(kMajorOffset == kMinorOffset + 2);
    return r.ok() ? kFound : kShortRead;
  });
  if (err == kFound) return 0;
  return err ? err : kNoVersion;
}

int compareWide(const XCHAR* a, const XCHAR* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

}  // namespace qnres
