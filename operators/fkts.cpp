// The host's callback table and the calls an operator makes while its entry
// runs: each finds the caller's worker slot by task id and calls the host's
// function of that slot with the slot's main handle first. Also the project
// and preview geometry, the alpha field size, the GOP carrier and image planes.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "calc3d.h"
#include "logger.h"
#include "oplib.h"
#include "opbridgecommon.h"
#include "zxstublib.h"
#include "zxsupportlib.h"

using namespace opb;

namespace {

const char kSrc[] = "src\\fkts";
constexpr int kBlockedErrno = 0x1480400;

// A table given in bytes counts 4-byte entries: 76 bytes are the 19 entries.
constexpr uint32_t kTableBytes = 4 * OP_HOST_CALLBACKS;

// The library record together with the caller's worker slot. Valid only after currentSlot returned
// true.
struct Slot {
  OperatorLibraryRecord* rec;
  uint32_t slot;
  HostCallbackTable& table() const { return rec->callbacks[slot]; }
  uint32_t main() const { return rec->mainHandle[slot]; }
};

// On false rec is null and slot is not set, so the caller must return at once.
bool currentSlot(Slot* s) {
  s->rec = libraryRecord(__LINE__, kSrc);
  if (s->rec == nullptr) return false;
  s->slot = callerSlot();
  return true;
}

// The host refuses requests of blocked operators.
bool blocked(const OperatorLibraryRecord* rec, uint32_t slot) {
  // With no operator running in the slot there is nothing to refuse.
  OperatorRecord* op = rec->currentOp[slot];
  if (op != nullptr && (shared(op->stateFlags).load() & OP_STATE_BLOCKED)) {
    errno = kBlockedErrno;
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return true;
  }
  return false;
}

// Counts entries, not bytes. The interface counts 4 bytes per entry while a pointer may be wider,
// so callers pass length / 4 and the pointer size is applied here.
void copyEntries(HostCallbackTable* dst, const HostCallbackTable* src, uint32_t entries) {
  std::memcpy(static_cast<void*>(dst), src, entries * sizeof(void*));
}

// Stretches one half of every row of a type-1 image to the full width, in
// place: each source pixel goes to two neighbours.
void stretchHalf(OpImage* img, bool rightHalf) {
  // The direction keeps unread pixels intact. At width 8 the right half is read as 4 4 5 5 6 6 7 7
  // going up, the left as 0 0 1 1 2 2 3 3 going down, so a pixel is read before or while its own
  // place is written.
  const int w = img->width;
  for (int y = 0; y < img->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img->data + static_cast<size_t>(y) * img->bytesPerRow);
    if (rightHalf) {
      for (int x = 0; x < w; ++x) row[x] = row[w / 2 + x / 2];
    } else {
      for (int x = w - 1; x >= 0; --x) row[x] = row[x / 2];
    }
  }
}

// Bit n of the mask stands for image type n. Types 1, 7 and 2 are preferred in that order, then
// the lowest bit set: 0x90 gives 7, 0x28 gives 3, and an empty mask gives 32.
uint32_t acceptedType(uint32_t types) {
  if (types & 0x2) return 1;
  if (types & 0x80) return 7;
  if (types & 0x4) return 2;
  for (uint32_t n = 0; n < 32; ++n)
    if (types & (1u << n)) return n;
  return 32;
}

}  // namespace

// --- registration (host side) ---

void opSetMainCallbackX(const HostCallbackTable* table, uint32_t length, uint32_t slot) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return;
  if (slot > 3) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return;
  }
  if (length > kTableBytes) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    length = kTableBytes;
  }
  // Cleared first, so entries beyond a shorter table are null and the calls below report them
  // missing instead of using an earlier host's function. A null table therefore unregisters the
  // slot; a length of 44 fills 11 entries.
  std::memset(static_cast<void*>(&rec->callbacks[slot]), 0, sizeof(HostCallbackTable));
  if (table == nullptr) return;
  // Only a warning: the table is still taken, and opGetField fails later for this slot.
  if (table->getField == nullptr) loggerMessage(4, __LINE__, kSrc, kModule, " ");
  copyEntries(&rec->callbacks[slot], table, length / 4);
}

void opSetMainCallback2(const HostCallbackTable* table, uint32_t length) { opSetMainCallbackX(table, length, 0); }

void opSetMainCallback(const HostCallbackTable* table) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return;
  loggerMessage(4, __LINE__, kSrc, kModule, " ");  // the older form: entries 0..10 only
  // Entries 11 to 18 stay null, so calls that need them fail until a longer table is set.
  std::memset(static_cast<void*>(&rec->callbacks[0]), 0, sizeof(HostCallbackTable));
  if (table == nullptr) return;
  if (table->getField == nullptr) loggerMessage(4, __LINE__, kSrc, kModule, " ");
  copyEntries(&rec->callbacks[0], table, 11);
}

// The buffer must hold length / 4 pointers, which on a 64-bit host is more than length bytes.
int32_t opGetMainCallbackX(void* dst, uint32_t length, uint32_t slot) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || slot > 3 || dst == nullptr) return -1;
  // The caller's whole table is cleared, also the entries past the 19 known here.
  std::memset(dst, 0, (length / 4) * sizeof(void*));
  if (length > kTableBytes) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    length = kTableBytes;
  }
  auto* out = static_cast<HostCallbackTable*>(dst);
  copyEntries(out, &rec->callbacks[slot], length / 4);
  return 0;
}

void* opSetExtInfoCallback(void* p) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec != nullptr) rec->extInfoCallback = p;
  return p;
}

void* opVMRender(void* p) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec != nullptr) rec->renderCallback = p;
  return p;
}

int32_t opSetAlphaCallback(void*) { return 0; }
int32_t opSetAlphaPreviewCallback(void*) { return 0; }

void opSetProjectDimsX(int16_t width, int16_t height, int16_t x, int16_t y, int16_t extra1, int16_t extra2,
                       uint32_t slot, uint32_t flags) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || slot > 3) return;
  // Bits 0 and 1 exclude each other; when both are given bit 1 wins, so 3 is stored as 2.
  if ((flags & 0x3) == 0x3) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    flags &= ~1u;
  }
  rec->projectWidth[slot] = width;
  rec->projectHeight[slot] = height;
  rec->projectX[slot] = x;
  rec->projectY[slot] = y;
  rec->projectExtra1[slot] = extra1;
  rec->projectExtra2[slot] = extra2;
  rec->projectFlags[slot] = static_cast<int32_t>(flags);
  opcSetKorvelActive(1);
}

// Also resets the flags of each slot to 0, undoing what opSetProjectDimsX stored there.
void opSetProjectDims(int16_t width, int16_t height, int16_t x, int16_t y, int16_t extra1, int16_t extra2) {
  for (uint32_t s = 0; s < OP_SLOTS; ++s) opSetProjectDimsX(width, height, x, y, extra1, extra2, s, 0);
}

// Null pointers are skipped. With a bad slot nothing is written, so callers should preset their
// variables.
void opGetProjectDimsX(int16_t* width, int16_t* height, int16_t* x, int16_t* y, int16_t* extra1, int16_t* extra2,
                       uint32_t slot, uint32_t* flags) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || slot >= OP_SLOTS) return;
  if (width) *width = rec->projectWidth[slot];
  if (height) *height = rec->projectHeight[slot];
  if (x) *x = rec->projectX[slot];
  if (y) *y = rec->projectY[slot];
  if (extra1) *extra1 = rec->projectExtra1[slot];
  if (extra2) *extra2 = rec->projectExtra2[slot];
  if (flags) *flags = static_cast<uint32_t>(rec->projectFlags[slot]);
}

// Stores the preview geometry and derives the scale of preview to project as a fraction, whose
// denominator is returned. The sizes are kept even when no ratio can be formed.
int16_t opSetPreviewDims(uint16_t width, uint16_t height, uint16_t x, uint16_t y, uint16_t fifth,
                         uint16_t sixth) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return 4;
  rec->previewWidth = width;
  rec->previewSecond = height;
  rec->previewX = x;
  rec->previewY = y;
  rec->previewFifth = fifth;
  rec->previewSixth = sixth;
  rec->previewSet = 1;
  // Without a project width (or a preview width) there is no ratio: the
  // messages keep the default scale of 4/4.
  if (rec->projectWidth[0] <= 0 || width == 0) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    // Both parts are zeroed so that no ratio of an earlier call survives.
    rec->previewNumerator = 0;
    rec->previewDenominator = 0;
    return 4;
  }
  const double r = static_cast<double>(width) / rec->projectWidth[0];
  // The numerator is held to 20 and the denominator follows from it. A preview of 480 for a
  // project of 1920 has ratio 0.25 and gives 10/40; 960 gives 20/40; at equal widths 40 is cut to
  // 20 and the result is 20/20.
  auto numerator = static_cast<int32_t>(zxsRound(r * 20 * 2));
  if (numerator > 20) numerator = 20;
  const auto denominator = static_cast<int32_t>(zxsRound(numerator / r));
  rec->previewNumerator = static_cast<int16_t>(numerator);
  rec->previewDenominator = static_cast<int16_t>(denominator);
  return static_cast<int16_t>(denominator);
}

// With both switches off, opGetAlphaFieldSize answers with the project size again.
void opClrPreviewStatus(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return;
  rec->previewSwitch = rec->fieldSwitch = rec->lastPreviewBit = 0;
}

// Mode 1 lets opGetField move a request to the odd position when the slot's message has taken one.
int32_t opProgressive(int32_t mode) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec != nullptr) rec->progressiveMode = mode;
  return 0;
}

int32_t opInhibitChkAbort(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;
  // A count, not a switch: inhibits nest, and each needs its own opResumeChkAbort. fetch_add
  // returns the old value, hence the + 1.
  return abortInhibit(rec).fetch_add(1) + 1;
}

int32_t opResumeChkAbort(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;
  // A failed exchange reloads count, so the test for 0 is repeated on the fresh value. With a
  // plain decrement two threads resuming at 1 could bring the count to -1.
  int32_t count = abortInhibit(rec).load();
  do {
    if (count == 0) {
      loggerMessage(4, __LINE__, kSrc, kModule, " ");
      return 0;
    }
  } while (!abortInhibit(rec).compare_exchange_weak(count, count - 1));
  return count - 1;
}

// --- operator side ---

OpImage* opGetField(uint32_t which, uint32_t position) {
  // A request passes through three steps: the position and input number are put in the host's
  // terms, the field is fetched or taken from the first pass, and for stereoscopic input one view
  // is stretched to full width and converted to a type the operator accepts.
  Slot s;
  if (!currentSlot(&s)) return nullptr;
  auto cb = s.table().getField;
  if (cb == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return nullptr;
  }
  if (blocked(s.rec, s.slot)) return nullptr;
  // The low byte names the input and the upper 16 bits go on to the host; bits 8 to 15 are
  // dropped.
  const uint32_t index = which & 0xFF;
  OperatorMessage* msg = s.rec->currentMsg[s.slot];
  // The host thinks in the effect's own timing: it gets the position before easing.
  if (msg != nullptr && msg->easeCurve != 0 && (msg->flags & OP_MSG_EASED)) position = s.rec->savedPosition[s.slot];
  if (s.rec->progressiveMode == 1 && s.rec->oddPositionTaken[s.slot] == 1) position |= 1;

  OpImage* field = nullptr;
  // The second pass finds the copy its first pass kept. It is taken out of the slot, so the
  // operator owns it and a further request goes to the host.
  if (index < 2 && s.rec->keptInput[index][s.slot] != nullptr) {
    field = s.rec->keptInput[index][s.slot];
    s.rec->keptInput[index][s.slot] = nullptr;
  } else {
    // Each slot has its own pair of input numbers: input 1 of slot 2 is asked for as 5.
    field = cb(s.main(), (which & 0xFFFF0000u) | (index + 2 * s.slot), position);
    if (field == nullptr) return nullptr;
    // Copied before the stretching below, which works in place and destroys the other view. If the
    // copy fails, the second pass asks the host again.
    if (msg != nullptr && (msg->flags & OP_MSG_3D_FIRST_PASS) && index < 2)
      s.rec->keptInput[index][s.slot] = opCloneImage(field, 0);
  }

  if (index < 2 && msg != nullptr && msg->input3DMode[index] != 0) {
    field->mode3D = msg->input3DMode[index];
    const bool first = msg->flags & OP_MSG_3D_FIRST_PASS, second = msg->flags & OP_MSG_3D_SECOND_PASS;
    if (first || second) {
      // stretchHalf handles 4-byte pixels of type 1 only. When the conversion fails the operator
      // still gets the field, unstretched.
      OpImage* f = opConvertImage(field, 1, 0);
      if (f == nullptr) {
        loggerMessage(3, __LINE__, kSrc, kModule, " ");
        return field;
      }
      field = f;
      // The first pass sees the left half, the second the right.
      stretchHalf(field, second);
      if (msg->op == nullptr) {
        loggerMessage(3, __LINE__, kSrc, kModule, " ");
        return field;
      }
      const uint32_t type = acceptedType(msg->op->imageTypes);
      if (type != 1) {
        // A refused conversion keeps the type-1 image.
        OpImage* c = opConvertImage(field, type, 0);
        if (c != nullptr) field = c;
      }
    }
  }
  return field;
}

// Delivers an operator's picture. For a stereoscopic effect that runs once per view, the first
// picture is held back in the slot and the second is joined with it, so the host receives one
// side-by-side picture for two calls.
static int32_t putOrSend(OpImage* image, bool send, uintptr_t value) {
  Slot s;
  if (!currentSlot(&s)) return -1;
  // putField must be registered even for a send, which needs sendField as well.
  if (image == nullptr || s.table().putField == nullptr || (send && s.table().sendField == nullptr)) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  if (blocked(s.rec, s.slot)) return -1;
  OperatorMessage* msg = s.rec->currentMsg[s.slot];
  if (msg != nullptr) {
    OpImage*& left = s.rec->leftView[s.slot];
    if ((msg->flags & OP_MSG_3D_FIRST_PASS) || image->mode3D == 9) {
      // The first view waits for the second; nothing reaches the host yet.
      if (left != nullptr) opFreeImage(left);
      // Kept as type 1 because combineHalves accepts nothing else.
      left = opConvertImage(image, 1, 0);
      return 0;
    }
    // Without a waiting left view the picture goes to the host as it is.
    if (((msg->flags & OP_MSG_3D_SECOND_PASS) || image->mode3D == 10) && left != nullptr) {
      OpImage* right = opConvertImage(image, 1, 0);
      if (right != nullptr) {
        image = right;
        // The right view is squeezed within itself before the left one overwrites its left half;
        // the other order would lose right-view pixels.
        combineHalves(image, image, true);
        combineHalves(left, image, false);
        // Marks the picture as side by side, the form opCreateImage3D can split again.
        image->mode3D = 1;
      }
      // Released whether or not the join worked, so the next pair starts with an empty slot.
      opFreeImage(left);
      left = nullptr;
    }
  }
  return send ? s.table().sendField(s.main(), image, value) : s.table().putField(s.main(), image);
}

int32_t opPutField(OpImage* image) { return putOrSend(image, false, 0); }
int32_t opSendField(OpImage* image, uintptr_t value) { return putOrSend(image, true, value); }

// The calls that only pass their arguments to the host.
#define HOST_CALL(member, missing, checkBlocked, ...)                 \
  Slot s;                                                             \
  if (!currentSlot(&s)) return missing;                               \
  auto cb = s.table().member;                                         \
  if (cb == nullptr) {                                                \
    loggerMessage(3, __LINE__, kSrc, kModule, " ");                   \
    return missing;                                                   \
  }                                                                   \
  if (checkBlocked && blocked(s.rec, s.slot)) return missing;         \
  return cb(s.main(), ##__VA_ARGS__)

// The second macro argument is the answer for each failure: no library record, no host function,
// or a blocked operator. Calls that deliver an object or value use 0, those that report a status
// -1.
uint32_t opGetFieldScaled(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f,
                          uintptr_t g, uintptr_t h, uintptr_t i) {
  HOST_CALL(getFieldScaled, 0u, true, a, b, c, d, e, f, g, h, i);
}
// With false as the third argument the call still reaches the host when the operator is blocked;
// only opGetFieldScaled and opCreateScene are refused that way.
uint32_t opGetAudio(uintptr_t a, uintptr_t b, uintptr_t c) { HOST_CALL(getAudio, 0u, false, a, b, c); }
int32_t opPutAudio(uintptr_t a, uintptr_t b) { HOST_CALL(putAudio, -1, false, a, b); }
int32_t opPutAlpha(uintptr_t a, uintptr_t b, uintptr_t c) { HOST_CALL(putAlpha, -1, false, a, b, c); }
int32_t opPutAlphaPreview(uintptr_t a, uintptr_t b, uintptr_t c) { HOST_CALL(putAlphaPreview, -1, false, a, b, c); }
int32_t opSetLength(uintptr_t a, uintptr_t length) { HOST_CALL(setLength, -1, false, a, length); }
int32_t opSetName(uintptr_t a, uintptr_t name) { HOST_CALL(setName, -1, false, a, name); }
int32_t opUpdate(uintptr_t a) { HOST_CALL(update, -1, false, a); }
int32_t opCreateScene(uintptr_t a, uintptr_t b) { HOST_CALL(createScene, -1, true, a, b); }
uint32_t opGetGOP(uintptr_t a, uintptr_t b) { HOST_CALL(getGOP, 0u, false, a, b); }

#undef HOST_CALL

// Previews always go to slot 0's host, whichever worker asks.
int32_t opPreview(uintptr_t value) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;
  if (rec->callbacks[0].preview == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  // Tests the operator of slot 0, matching the table and handle used, not that of the calling
  // worker.
  if (blocked(rec, 0)) return -1;
  return rec->callbacks[0].preview(rec->mainHandle[0], value);
}

// Follows opPreview in using slot 0 for the table, the handle and the blocked test.
int32_t opPreviewRange(uintptr_t a, uintptr_t b, uintptr_t c) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return -1;
  if (rec->callbacks[0].previewRange == nullptr) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  if (blocked(rec, 0)) return -1;
  return rec->callbacks[0].previewRange(rec->mainHandle[0], a, b, c);
}

// The running operator's record is inserted between the caller's two arguments, so this works only
// while an operator is current in the slot; a must not be 0.
int32_t opAreaRequest(uintptr_t a, uintptr_t b) {
  Slot s;
  if (!currentSlot(&s)) return -1;
  auto cb = s.table().areaRequest;
  OperatorRecord* current = s.rec->currentOp[s.slot];
  if (cb == nullptr || current == nullptr || a == 0) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  return cb(s.main(), a, current, b);
}

// As opAreaRequest, with one more argument handed on.
int32_t opAreaRequestField(uintptr_t a, uintptr_t b, uintptr_t c) {
  Slot s;
  if (!currentSlot(&s)) return -1;
  auto cb = s.table().areaRequestField;
  OperatorRecord* current = s.rec->currentOp[s.slot];
  if (cb == nullptr || current == nullptr || a == 0) {
    loggerMessage(3, __LINE__, kSrc, kModule, " ");
    return -1;
  }
  return cb(s.main(), a, current, b, c);
}

int32_t opChkAbort(void) {
  Slot s;
  // Failures answer 1 here, not the -1 of the other calls.
  if (!currentSlot(&s)) return 1;
  // An operator that asks is alive: its sender starts counting again.
  elapsedTicks(s.rec, s.slot).store(0);
  auto cb = s.table().chkAbort;
  if (cb == nullptr) {
    loggerMessage(4, __LINE__, kSrc, kModule, " ");
    return 1;
  }
  return cb(s.main());
}

// Goes through a function pointer in the library record, not the slot's table, so it does not
// depend on the calling worker.
int32_t opChangeGadget(int32_t index, int32_t value) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr || rec->vreqChangeOpGuiGadget == nullptr) return -1;
  return rec->vreqChangeOpGuiGadget(static_cast<uint32_t>(index), value);
}

// The engine's audio calls, for the engine of the process (handle 0).
void* opAllocAudio(uintptr_t count, uintptr_t kind) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  return (rec && rec->vmAllocAudio)
             ? rec->vmAllocAudio(nullptr, static_cast<uint32_t>(count), static_cast<uint32_t>(kind))
             : nullptr;
}

int32_t opFreeAudio(uintptr_t record) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  // Without the engine's function nothing is freed, yet the call still returns 0.
  if (rec && rec->vmFreeAudio) rec->vmFreeAudio(nullptr, reinterpret_cast<FieldAudio*>(record));
  return 0;
}

void* opGetAudioInfo(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  return (rec && rec->vmGetAudioInfo) ? rec->vmGetAudioInfo(nullptr) : nullptr;
}

// Packs the width into the upper 16 bits and the height into the lower: 720 x 576 gives
// 0x02D00240. The preview switch comes before the field switch, and the project size of the
// caller's slot is the fallback.
uint32_t opGetAlphaFieldSize(void) {
  OperatorLibraryRecord* rec = libraryRecord(__LINE__, kSrc);
  if (rec == nullptr) return 0;
  if (rec->previewSwitch == 1) return (uint32_t(rec->previewWidth) << 16) | rec->previewSecond;
  if (rec->fieldSwitch == 1) return mxGetFieldSize();
  const uint32_t slot = callerSlot();
  // The stored sizes are signed; without the 16-bit casts a negative height would set the bits of
  // the width too.
  return (uint32_t(uint16_t(rec->projectWidth[slot])) << 16) | uint16_t(rec->projectHeight[slot]);
}

uint32_t opGetAlphaFieldSizePreview(void) { return mxGetFieldSize(); }

// The record is zeroed, but the data buffer is not. Size 0 gives a record without data; if the
// buffer cannot be allocated, the record is freed and null returned.
GopRecord* opAllocGOP(uint32_t size) {
  auto* gop = static_cast<GopRecord*>(std::calloc(1, sizeof(GopRecord)));
  if (gop == nullptr) return nullptr;
  gop->size = size;
  gop->gopLength = 12;
  if (size != 0) {
    gop->data = std::malloc(size);
    if (gop->data == nullptr) {
      std::free(gop);
      return nullptr;
    }
    // Bit 0 says that the record owns its buffer, and opFreeGOP releases the data only then.
    gop->flags |= 1;
  }
  return gop;
}

void opFreeGOP(GopRecord* gop) {
  if (gop == nullptr) return;
  // Data that a caller attached without setting bit 0 stays the caller's.
  if (gop->flags & 1) std::free(gop->data);
  std::free(gop);
}

// Gives the address of a plane's first byte, or null when the type has no such plane. Plane
// numbers above 3 give the start of the data whatever the type.
uint8_t* opGetCPtr(OpImage* image, uint32_t plane) {
  if (image == nullptr || image->data == nullptr) return nullptr;
  uint8_t* d = image->data;
  if (plane > 3) return d;
  const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  const uint32_t type = image->type;
  if (plane == 0 && type > 8) return nullptr;
  if ((plane == 1 || plane == 2) && type > 5) return nullptr;
  // Offsets of each plane from the data pointer, by image type; -1: none.
  const long kNone = -1;
  // Interleaved types have byte offsets within a pixel: in type 1 the luminance is the highest
  // byte of a little-endian word, so plane 0 starts at 3. Planar types count in pixels: type 4 at
  // 720 x 576 has plane 1 at 414720 and plane 2 at 622080.
  long offsets[9][4] = {
      {0, long(n), long(n) + 8, kNone},
      {3, 2, 1, 0},
      {1, 2, 0, kNone},
      {0, kNone, kNone, kNone},
      {0, long(n), long(n + n / 2), kNone},
      {2, 1, 0, kNone},
      {kNone, kNone, kNone, kNone},
      {kNone, kNone, kNone, kNone},
      {0, kNone, kNone, kNone},
  };
  // The tests above do not cover plane 3, so this one keeps the index inside the nine rows of the
  // table.
  if (type > 8) return nullptr;
  const long off = offsets[type][plane];
  return off < 0 ? nullptr : d + off;
}
