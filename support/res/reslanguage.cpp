// The list of installable languages, "languages.dat" below the locale folder:
//   offset 8: u32 count; from offset 12: count records of 200 bytes, each a
//   40-byte header and the display name as 80 UTF-16 code units.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "resfile.h"

namespace qnres {
namespace {

constexpr size_t kCountOffset = 8;
constexpr size_t kFirstRecord = 12;
constexpr size_t kRecordSize = 200;
constexpr size_t kNameUnits = 80;

struct LanguageList {
  uint32_t loads = 0;
  std::vector<LanguageRecord> records;
};
LanguageList languageList;

}  // namespace

uint32_t decodeLanguageList(std::span<const uint8_t> file, std::vector<LanguageRecord>* out) {
  qn::ByteReader r(file);
  r.seek(kCountOffset);
  uint32_t count = r.u32();
  if (!r.ok() || count == 0 || count > (file.size() - kFirstRecord) / kRecordSize)
    return kLanguageList;
  std::vector<LanguageRecord> records;
  try {
    records.resize(count);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  for (uint32_t i = 0; i < count; ++i) {
    LanguageRecord& rec = records[i];
    rec.index = i;
    r.bytes(rec.header, sizeof rec.header);
    for (size_t u = 0; u < kNameUnits; ++u) rec.name[u] = static_cast<XCHAR>(r.u16());
    rec.name[kNameUnits] = 0;
  }
  // Sorted by display name; a stable sort keeps equal names in file order, as
  // the swap-on-greater bubble sort of the list always did.
  std::stable_sort(records.begin(), records.end(),
                   [](const LanguageRecord& a, const LanguageRecord& b) {
                     return compareWide(a.name, b.name) < 0;
                   });
  *out = std::move(records);
  return 0;
}

}  // namespace qnres

using namespace qnres;

long resLoadLanguageStrings(void) {
  if (languageList.loads > 0) {
    ++languageList.loads;
    return static_cast<long>(languageList.records.size());
  }
  uint32_t err = 0;
  try {
    std::string path = qn::homePath(std::string("/locale/languages.dat"));
    std::vector<uint8_t> file;
    err = path.empty() ? kCannotOpen : readWholeFile(path, &file);
    if (!err) err = decodeLanguageList(file, &languageList.records);
  } catch (const std::bad_alloc&) {
    err = kNoMemory;
  }
  if (err) {
    // Callers see one code for a list that is missing, unreadable or empty.
    setError(err == kNoMemory ? kNoMemory : kLanguageList);
    return 0;
  }
  languageList.loads = 1;
  return static_cast<long>(languageList.records.size());
}

long resLoadLanguageStringsOnDevice(const char*) { return resLoadLanguageStrings(); }

int resGetLanguageString(uint32_t index, XCHAR** name, void** header) {
  if (languageList.loads == 0 || index >= languageList.records.size()) {
    setError(kLanguageList);
    return -1;
  }
  LanguageRecord& rec = languageList.records[index];
  if (name) *name = rec.name;
  if (header) *header = rec.header;
  return 0;
}

void resFreeLanguageStrings(void) {
  if (languageList.loads > 1) {
    std::printf("count2 %ld\n", static_cast<long>(languageList.loads));
    --languageList.loads;
    return;
  }
  languageList.loads = 0;
  std::vector<LanguageRecord>().swap(languageList.records);
}
