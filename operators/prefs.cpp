// Operator settings blobs: the byte form in which the host keeps an operator's
// declared settings, its extended settings block, its unique id and four of
// its command counters from one run to the next.
//
//   0  u32 magic 0x4F505002      8  u16 total size (end item included)
//   4  u32 operator version     10  u16 item count (end item included, at most 7)
//   12 items: setting {u32 tag, u16 type, u16 length 4 or 8, value}
//             extended {u32 0x4F504509, u32 length, u32 flags, data}
//             end {u32 0x4F504512, u32 4, u32 unique id, u32 starts, u32 renders,
//                  u32 gadget commands, u32 command-5 count}
//
// Blobs come from the host's files, so every item is checked against the
// blob's size before it is read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger.h"
#include "oplib.h"
#include "qncommon/bytes.h"

using namespace opb;

namespace {

// Converts an operator's settings to a blob and back, edits a blob in place, resizes the extended
// block and builds settings names. Loading and saving reach the settings through settingRecord and
// extendedBlock, so both work on the same records. opGetPrefs relies on opGetPrefsSize for its
// buffer check; the two walk the same items and must change together. Loading writes into settings
// that already exist, and calls opChangeExtPrefsSize when the extended block's length differs.
// Names are built in one buffer of the library record, which every operator shares.
const char kSrc[] = "src\\prefs";
constexpr uint32_t kPrefsModule = 0x33E0000;

constexpr int kErrArgs = 0x1480200;
constexpr int kErrNoMemory = 0x1480201;
constexpr int kErrMagic = 0x1480202;
constexpr int kErrSize = 0x1480203;
constexpr int kErrItems = 0x1480204;
constexpr int kErrNoExt = 0x1480205;
constexpr int kErrExtNoData = 0x1480206;
constexpr int kErrExtLength = 0x1480207;
constexpr int kErrSettingAbsent = 0x1480208;
constexpr int kErrTypeDiffers = 0x1480209;
// The setting's type is added to this code, so a slider (type 2) with a wrong length gives
// 0x148020C. Type 5 needs its own code because 0x148020A + 5 is already kErrUnknownTag.
constexpr int kErrLengthType0 = 0x148020A;  // ..0x148020D for types 0..3
constexpr int kErrUnknownType = 0x148020E;
constexpr int kErrUnknownTag = 0x148020F;
constexpr int kErrMajor = 0x1480210;
constexpr int kErrLengthType5 = 0x1480211;
constexpr int kErrNoPrivateList = 0x1480212;
constexpr int kErrNotResizable = 0x1480213;

constexpr size_t kHeaderSize = 12;
constexpr size_t kEndItemSize = 28;

// Every failure returns the same -1; only errno tells the cases apart.
int32_t fail(int error) {
  errno = error;
  loggerMessage(3, __LINE__, kSrc, kPrefsModule, " ");
  return -1;
}

// Covers the types whose value is one 32-bit word. Areas (type 3) hold four 16-bit values and are
// written by opGetPrefs itself.
uint32_t settingValue(const OpGadgetRecord* g) {
  switch (g->type) {
    case 0: return static_cast<uint32_t>(g->u.popup.index);
    case 1: return g->u.palette.colour;
    case 2: return static_cast<uint32_t>(g->u.slider.value);
    case 5: return static_cast<uint32_t>(g->u.check.value);
    default: return 0;
  }
}

}  // namespace

// A null operator gives 40, the header and end item alone. A slider, an area and a 10-byte
// extended block give 40 + 12 + 16 + 22 = 90. 0xFFFFFFFF is the error value and must be tested
// before the result is used as a size.
uint32_t opGetPrefsSize(OperatorRecord* op) {
  if (op == nullptr) return kHeaderSize + kEndItemSize;
  uint32_t size = kHeaderSize + kEndItemSize;
  for (int i = 0; i < 5; ++i) {
    const OpGadgetRecord* g = settingRecord(op, i);
    // A text button has no value and so gets no item; opGetPrefs makes the same test, which keeps
    // the size and the written items in step.
    if (g == nullptr || g->type == 4) continue;
    if (g->type > 5) {
      loggerMessage(4, __LINE__, kSrc, kPrefsModule, " ");
      return 0xFFFFFFFFu;
    }
    // Tag, type and length take 8 bytes, then come 8 for an area or 4 for a single value.
    size += g->type == 3 ? 16 : 12;
  }
  if (const OpExtPrefs* ext = extendedBlock(op)) size += 12 + ext->length;
  return size;
}

// A size of 0 succeeds and writes nothing. A larger buffer than needed is accepted, but only the
// needed bytes are written, and the header's total records that smaller number, not the buffer's
// size.
int32_t opGetPrefs(OperatorRecord* op, void* buffer, uint32_t size) {
  if (size == 0) return 0;
  if (op == nullptr || buffer == nullptr) return fail(1);
  const uint32_t need = opGetPrefsSize(op);
  if (need == 0xFFFFFFFFu) return fail(2);
  if (size < need) return fail(4);

  qn::ByteWriter w(need);
  w.zeros(kHeaderSize);  // the header is written last
  uint16_t items = 0;
  for (int i = 0; i < 5; ++i) {
    const OpGadgetRecord* g = settingRecord(op, i);
    if (g == nullptr || g->type == 4) continue;
    w.u32(OP_TAG_GADGET + static_cast<uint32_t>(i));
    w.u16(g->type);
    if (g->type == 3) {
      w.u16(8);
      w.i16(g->u.area.x);
      w.i16(g->u.area.y);
      w.i16(g->u.area.w);
      w.i16(g->u.area.h);
    } else {
      w.u16(4);
      w.u32(settingValue(g));
    }
    ++items;
  }
  if (const OpExtPrefs* ext = extendedBlock(op)) {
    w.u32(OP_TAG_EXT_PREFS);
    w.u32(ext->length);
    w.u32(ext->flags);
    if (ext->length) {
      // A block without data still fills its declared length with zeros, so the blob keeps the
      // size that was computed and the length just written stays true.
      if (ext->data != nullptr)
        w.bytes(ext->data, ext->length);
      else
        w.zeros(ext->length);
    }
    ++items;
  }
  w.u32(OP_TAG_PREFS_END);
  w.u32(4);
  w.u32(op->uniqueId);
  w.u32(op->counters[OP_COUNT_START]);
  w.u32(op->counters[OP_COUNT_RENDER]);
  w.u32(op->counters[OP_COUNT_GADGET]);
  w.u32(op->counters[OP_COUNT_CMD5]);
  ++items;
  // The total and the item count are known only now, so they go into the space reserved at the
  // start.
  w.putU32At(0, OP_PREFS_MAGIC);
  w.putU32At(4, op->version);
  w.putU16At(8, static_cast<uint16_t>(w.size()));
  w.putU16At(10, items);
  std::memcpy(buffer, w.data(), w.size());
  return 0;
}

int32_t opSetPrefs(OperatorRecord* op, const void* blob, uint32_t size) { return opSetPrefs2(op, blob, size, 0); }

// The blob carries values, not declarations: each setting must already exist with the same type.
// Items take effect as they are read, so a failure at a later item leaves the earlier ones
// applied.
int32_t opSetPrefs2(OperatorRecord* op, const void* blob, uint32_t size, uint32_t) {
  if (size == 0) return 0;
  // Magic and version take 8 bytes, so both can be read before the first check of the reader's
  // state.
  if (op == nullptr || blob == nullptr || size <= 7) return fail(kErrArgs);
  qn::ByteReader r(blob, size);
  const uint32_t magic = r.u32();
  const uint32_t version = r.u32();
  if (magic != OP_PREFS_MAGIC) return fail(kErrMagic);
  // Only the upper half of the version must agree: a blob of 0x00020001 loads into an operator of
  // 0x00020005, not into one of 0x00030000.
  if ((version >> 16) != (op->version >> 16)) return fail(kErrMajor);
  const uint16_t total = r.u16();
  const uint16_t count = r.u16();
  if (!r.ok()) return fail(kErrSize);
  if (total != size && !(op->flags & OP_FLAG_PRIVATE_LIST)) return fail(kErrSize);
  // Five settings, one extended block and the end item make 7 at most.
  if (count >= 8) return fail(kErrItems);

  for (uint16_t item = 0; item < count; ++item) {
    const uint32_t tag = r.u32();
    if (!r.ok()) return fail(kErrSize);
    if (tag >= OP_TAG_GADGET && tag < OP_TAG_GADGET + 5) {
      const uint16_t type = r.u16();
      const uint16_t length = r.u16();
      if (!r.ok()) return fail(kErrSize);
      OpGadgetRecord* g = settingRecord(op, static_cast<int>(tag - OP_TAG_GADGET));
      if (g == nullptr) return fail(kErrSettingAbsent);
      if (g->type != type) return fail(kErrTypeDiffers);
      if (type == 4) continue;  // a text button has no value
      if (type > 5) return fail(kErrUnknownType);
      const uint16_t want = type == 3 ? 8 : 4;
      if (length != want) return fail(type == 5 ? kErrLengthType5 : kErrLengthType0 + type);
      // Checked before the switch, so a truncated value never reaches the record in part.
      if (!r.has(length)) return fail(kErrSize);
      switch (type) {
        case 0: g->u.popup.index = r.i32(); break;
        case 1: g->u.palette.colour = r.u32(); break;
        case 2: g->u.slider.value = r.i32(); break;
        case 3:
          g->u.area.x = r.i16();
          g->u.area.y = r.i16();
          g->u.area.w = r.i16();
          g->u.area.h = r.i16();
          break;
        case 5: g->u.check.value = r.i32(); break;
      }
    } else if (tag == OP_TAG_EXT_PREFS) {
      const uint32_t length = r.u32();
      const uint32_t flags = r.u32();
      if (!r.ok()) return fail(kErrSize);
      OpExtPrefs* ext = extendedBlock(op);
      if (ext == nullptr) return fail(kErrNoExt);
      if (ext->data == nullptr) return fail(kErrExtNoData);
      // The block's bytes must be in the blob before anything is resized for them.
      if (!r.has(length)) return fail(kErrSize);
      if (length != ext->length) {
        if (!(op->flags & OP_FLAG_PRIVATE_LIST)) return fail(kErrExtLength);
        // Flag 0 drops the old contents, which the blob's bytes replace below. The callee has
        // already set errno and logged.
        if (opChangeExtPrefsSize(op, length, 0) != 0) return -1;
        ext = extendedBlock(op);
      }
      ext->length = length;
      ext->flags = flags;
      r.bytes(ext->data, length);
    } else if (tag == OP_TAG_PREFS_END) {
      r.u32();  // item length, always 4
      const uint32_t id = r.u32();
      const uint32_t starts = r.u32(), renders = r.u32(), gadgets = r.u32(), cmd5 = r.u32();
      // One check covers all the reads above, so a truncated end item changes neither the id nor
      // the counters.
      if (!r.ok()) return fail(kErrSize);
      op->uniqueId = id;
      op->counters[OP_COUNT_START] = starts;
      op->counters[OP_COUNT_RENDER] = renders;
      op->counters[OP_COUNT_GADGET] = gadgets;
      op->counters[OP_COUNT_CMD5] = cmd5;
      // The end count is not stored in the blob. Setting it to the start count makes the loaded
      // starts count as ended.
      op->counters[OP_COUNT_END] = starts;
    } else {
      return fail(kErrUnknownTag);
    }
  }
  return 0;
}

// Needs no operator: it steps from item to item up to the end item and replaces the unique id
// there. With keep set it changes nothing and only reports whether a complete end item is found.
int32_t opChangePrefs(void* blob, uint32_t size, int32_t what, uint32_t value, int32_t keep) {
  if (what != 1 || blob == nullptr || size < 8) return -1;
  auto* bytes = static_cast<uint8_t*>(blob);
  qn::ByteReader r(bytes, size);
  if (r.u32() != OP_PREFS_MAGIC) return -1;
  r.u32();
  const uint16_t total = r.u16();
  const uint16_t count = r.u16();
  if (!r.ok()) return -1;
  if (total != size) loggerMessage(4, __LINE__, kSrc, kPrefsModule, " ");
  // An item with an unknown tag is assumed to be as long as the one before it. Zero here means
  // that an unknown first item ends the walk.
  size_t lastSkip = 0;
  for (uint16_t item = 0; item < count; ++item) {
    const size_t at = r.pos();
    const uint32_t tag = r.u32();
    if (!r.ok()) break;
    size_t skip;
    if (tag >= OP_TAG_GADGET && tag < OP_TAG_GADGET + 5) {
      r.u16();
      // The stored length leaves out the 8 bytes of tag, type and length: a slider item is 4 + 8 =
      // 12.
      skip = size_t(r.u16()) + 8;
    } else if (tag == OP_TAG_EXT_PREFS) {
      skip = size_t(r.u32()) + 12;
    } else if (tag == OP_TAG_PREFS_END) {
      // A fresh reader measures from the item's start, since r has already passed the tag.
      if (!qn::ByteReader(bytes + at, size - at).has(kEndItemSize)) break;
      // The id follows the 4-byte tag and the 4-byte length.
      if (!keep) qn::storeU32({bytes, size}, at + 8, value);
      return 0;
    } else {
      loggerMessage(4, __LINE__, kSrc, kPrefsModule, " ");
      skip = lastSkip;
    }
    // The skip counts from the item's start, so the reader goes back there first.
    if (!r.ok() || skip == 0 || !r.seek(at) || !r.skip(skip)) break;
    lastSkip = skip;
  }
  loggerMessage(3, __LINE__, kSrc, kPrefsModule, " ");
  return -1;
}

// The new block is allocated before the old one is freed, so a failed allocation leaves the
// settings as they were. Pointers to the old data are invalid after success. With flag 1, growing
// from 8 to 12 bytes keeps the 8 and zeroes the last 4; without it the whole block is zero.
int32_t opChangeExtPrefsSize(OperatorRecord* op, uint32_t newLength, uint32_t flags) {
  if (op == nullptr) return fail(kErrArgs);
  if (op->privateList == nullptr) return fail(kErrNoPrivateList);
  OpExtPrefs* ext = extendedBlock(op);
  if (ext == nullptr) return fail(kErrNoExt);
  if (!(op->flags & OP_FLAG_PRIVATE_LIST)) return fail(kErrNotResizable);
  if (ext->data == nullptr) return fail(kErrExtNoData);
  // At least one byte is requested, because calloc may return null for a size of 0, which would
  // look like a failure here.
  void* data = std::calloc(1, newLength ? newLength : 1);
  if (data == nullptr) return fail(kErrNoMemory);
  if (flags & 1) std::memcpy(data, ext->data, ext->length < newLength ? ext->length : newLength);
  std::free(ext->data);
  ext->data = data;
  ext->length = newLength;
  return 0;
}

namespace {
// A name handed out for an operator, remembered until it is unloaded.
struct SettingsName {
  // Must stay the first member: the list hands back Node pointers that are cast to SettingsName.
  Node link;
  // The text runs on past the struct; this one byte already holds room for the terminator, so the
  // allocation adds only the string's length.
  char name[1];
};
}  // namespace

// The result points into the shared buffer, so the next call for any operator may overwrite or
// move it. No separator is added after dir: "sets/", "blur.op", id 0x1A and ".set" give
// "sets/blur_0000001a.set".
char* opGetCustomPrefsName(OperatorRecord* op, const char* dir, const char* ext) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (ext == nullptr) ext = "";
  if (rec == nullptr || op == nullptr || op->uniqueId == 0 || op->name == nullptr || dir == nullptr ||
      std::strlen(ext) > 4) {
    loggerMessage(3, __LINE__, kSrc, kPrefsModule, " ");
    return nullptr;
  }
  // The name's 15 characters, the underscore, 8 hex digits and the terminator take 25 of the 26.
  const size_t need = std::strlen(ext) + std::strlen(dir) + 26;
  if (rec->settingsNameSize < need) {
    char* grown = static_cast<char*>(std::realloc(rec->settingsNameBuffer, need));
    if (grown == nullptr) {
      loggerMessage(3, __LINE__, kSrc, kPrefsModule, " ");
      return nullptr;
    }
    rec->settingsNameBuffer = grown;
    rec->settingsNameSize = static_cast<uint32_t>(need);
  }
  // Cuts the name at its first dot; a name without one is used whole.
  const std::string name(op->name, std::strcspn(op->name, "."));
  std::snprintf(rec->settingsNameBuffer, rec->settingsNameSize, "%s%1.15s_%08lx%s", dir, name.c_str(),
                static_cast<unsigned long>(op->uniqueId), ext);

  // A name already on the operator's list is not added again.
  for (Node* n = getFirstNode(&op->settingsNames); n != nullptr; n = getNextNode(n))
    if (std::strcmp(reinterpret_cast<SettingsName*>(n)->name, rec->settingsNameBuffer) == 0)
      return rec->settingsNameBuffer;
  const size_t len = std::strlen(rec->settingsNameBuffer);
  auto* kept = static_cast<SettingsName*>(std::calloc(1, sizeof(SettingsName) + len));
  // If this allocation fails the caller still gets the name; it is just not remembered.
  if (kept != nullptr) {
    std::memcpy(kept->name, rec->settingsNameBuffer, len + 1);
    appendNode(&op->settingsNames, &kept->link);
  }
  return rec->settingsNameBuffer;
}
