/* opbridge: the effect-operator library.
 *
 * An operator is a module that exports GetOperatorInfo(), which returns its
 * self-description: a list of {tag, value} pairs ended by tag 0. The library
 * loads operators by file name, keeps one OperatorRecord per loaded operator
 * and runs their commands in four worker tasks "Operator0".."Operator3".
 *
 * Records here are in-memory records: pointer-sized where they carry an
 * address. None of them is stored in a file. */
#ifndef OPBRIDGE_H
#define OPBRIDGE_H
#include <stdint.h>

#include "qnapi.h"
#include "qnlstlib.h"

/* Tags of an operator's self-description. */
#define OP_TAG_BASE 0x4F504500u
#define OP_TAG_LAST 0x4F50451Fu
#define OP_TAG_FLAGS 0x4F504500u
#define OP_TAG_KIND 0x4F504501u
#define OP_TAG_ENTRY 0x4F504503u
#define OP_TAG_GADGET 0x4F504504u /* ..0x4F504508: settings 0..4 */
#define OP_TAG_EXT_PREFS 0x4F504509u
#define OP_TAG_START_FLAGS 0x4F50450Bu
#define OP_TAG_IMAGE_TYPES 0x4F50450Du
#define OP_TAG_0E 0x4F50450Eu
#define OP_TAG_MIN_LIBRARY_VERSION 0x4F50450Fu
#define OP_TAG_VERSION 0x4F504510u
#define OP_TAG_PREFS_END 0x4F504512u
#define OP_TAG_PRIVATE_SIZE 0x4F504513u
#define OP_TAG_SHARED_DATA 0x4F504514u
#define OP_TAG_SHARED_SIZE 0x4F504515u

/* Operator flags (tag OP_TAG_FLAGS). */
#define OP_FLAG_BUILTIN 0x8u
#define OP_FLAG_DIRECT_RENDER 0x800u
#define OP_FLAG_PRIVATE_LIST 0x100000u
#define OP_FLAG_COPY_BACK 0x200000u

/* Commands of an OperatorMessage. */
#define OP_CMD_START 1
#define OP_CMD_END 2
#define OP_CMD_RENDER 3
#define OP_CMD_GADGET 4

/* Message flags. */
#define OP_MSG_PREVIEW 0x1u
#define OP_MSG_NTSC 0x4u
#define OP_MSG_DIRECT 0x8u
#define OP_MSG_NOT_PROGRESSIVE 0x40u
#define OP_MSG_PREVIEW_COUNT 0x80u
#define OP_MSG_SCALE_SLIDERS 0x800u
#define OP_MSG_SLOT1 0x1000u
#define OP_MSG_3D_FIRST_PASS 0x2000u
#define OP_MSG_3D_SECOND_PASS 0x4000u
#define OP_MSG_EASED 0x8000u

/* OperatorRecord state flags. */
#define OP_STATE_CRASHED 0x1u
#define OP_STATE_AREAS_ADAPTED 0x2u
#define OP_STATE_SLIDER_ADAPTED(i) (0x4u << (i))
#define OP_STATE_BLOCKED 0x100u

#define OP_RECORD_MAGIC 0xA3741E96u

/* errno values (module 0x148). */
#define OP_ERR_BAD_ARGUMENTS 0x1480100
#define OP_ERR_WORKER_KILLED 0x1480101
#define OP_ERR_CRASHED_BEFORE 0x1480102
#define OP_ERR_PREVIEW_DENOMINATOR 0x1480103
#define OP_ERR_NO_MEMORY_PRIVATE_LIST 0x1480105

#define OP_SLOTS 4

QN_BEGIN_DECLS

/* One pair of an operator's self-description; the list ends with tag 0. */
typedef struct OperatorInfoTag {
  uint32_t tag;
  uintptr_t value;
} OperatorInfoTag;
typedef OperatorInfoTag OperatorInfoTagList;

/* One declared setting of an operator (type 0..5). */
typedef struct OpGadgetRecord {
  uint16_t type;    /* 0 popup, 1 palette button, 2 slider, 3 area, 4 text button, 5 check box */
  uint16_t labelId; /* string id of the label in the operator's string table */
  uint32_t flags;   /* slider 0x4 scales with the preview; area 0x10/0x20; text button 0x2 runs directly */
  union {
    struct {
      const uint32_t* items; /* zero-ended item ids */
      int32_t index;
    } popup;
    struct {
      uint32_t colour;
    } palette;
    struct {
      uint16_t formatId;
      uint16_t valueTextWidth;
      void* valueTextCallback;
      int32_t minimum;
      int32_t maximum;
      int32_t value;
    } slider;
    struct {
      uint32_t reserved[2];
      int16_t x, y, w, h;
    } area;
    struct {
      int32_t value;
    } check;
  } u;
} OpGadgetRecord;

/* The extended settings block of tag OP_TAG_EXT_PREFS. */
typedef struct OpExtPrefs {
  void* data;
  uint32_t length;
  uint32_t flags;
} OpExtPrefs;

struct OperatorMessage;
typedef int32_t (*OperatorEntry)(struct OperatorMessage* msg);
typedef OperatorInfoTagList* (*GetOperatorInfoFn)(void);

/* Command counters of an OperatorRecord, in their stored order. */
enum {
  OP_COUNT_CMD7,
  OP_COUNT_CMD8,
  OP_COUNT_START,
  OP_COUNT_START_PREVIEW,
  OP_COUNT_END,
  OP_COUNT_END_PREVIEW,
  OP_COUNT_RENDER,
  OP_COUNT_RENDER_PREVIEW,
  OP_COUNT_GADGET,
  OP_COUNT_CMD5,
  OP_COUNT_CMD6,
  OP_COUNT_N
};

/* A loaded operator; owned by the library from opLoadOp to opUnloadOp. */
typedef struct OperatorRecord {
  char* name; /* points at baseName */
  uint32_t kind;
  int32_t operatorNumber; /* from "__n" and digits in the path; -1 when none */
  void* module;
  OperatorInfoTagList* infoList;
  OperatorEntry entry;
  uint32_t stateFlags;
  uint32_t uniqueId;
  uint32_t version; /* major << 16 | minor */
  OpGadgetRecord* gadgets[5];
  int16_t savedAreaX[5], savedAreaY[5], savedAreaW[5], savedAreaH[5];
  int32_t savedSlider[5];
  char baseName[32];
  NodeList openedLibraries;
  uint32_t counters[OP_COUNT_N];
  uint32_t flags;
  uint32_t privateSize;
  void* privateData;
  OperatorInfoTagList* privateList;
  char* path;
  NodeList settingsNames;
  uint32_t imageTypes;
  uint32_t tag0EValue;
  void* sharedData;
  uint32_t sharedSize;
  void* sharedCopy;
  uint32_t magic;
  uint32_t loadId;
} OperatorRecord;

/* A command for an operator; made by opAllocOpMsg, owned by the caller. */
typedef struct OperatorMessage {
  uint16_t command;
  uint16_t gadgetIndex;
  uint32_t flags;
  uint32_t length;   /* fields of the effect */
  uint32_t position; /* current field */
  OperatorRecord* op;
  uint32_t reserved1;
  int16_t previewNumerator;
  int16_t previewDenominator;
  uint8_t reserved2[16];
  uint16_t pixelAspect;
  int16_t fieldsPerSecond; /* 0: the library fills it */
  uint8_t reserved3[16];
  double widthScale;
  double heightScale;
  void* privateData;
  uint32_t slot;
  uint8_t input3DMode[2]; /* 0 none, 1 side by side */
  uint16_t reserved4;
  uint16_t easeCurve; /* 0 none, 1 ease-out, 2 ease-in */
  uint16_t reserved5;
  double easedPosition;
} OperatorMessage;

struct OpImage;

/* The host's functions for one worker slot; every entry gets the slot's main
 * handle first. An entry may be null. */
typedef struct HostCallbackTable {
  struct OpImage* (*getField)(uint32_t main, uint32_t which, uint32_t position);
  int32_t (*putField)(uint32_t main, struct OpImage* image);
  uint32_t (*getAudio)(uint32_t main, uintptr_t a, uintptr_t b, uintptr_t c);
  int32_t (*putAudio)(uint32_t main, uintptr_t a, uintptr_t b);
  int32_t (*putAlpha)(uint32_t main, uintptr_t a, uintptr_t b, uintptr_t c);
  int32_t (*chkAbort)(uint32_t main);
  uint32_t (*getFieldScaled)(uint32_t main, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                             uintptr_t f, uintptr_t g, uintptr_t h, uintptr_t i);
  int32_t (*sendField)(uint32_t main, struct OpImage* image, uintptr_t value);
  int32_t (*setLength)(uint32_t main, uintptr_t a, uintptr_t length);
  int32_t (*update)(uint32_t main, uintptr_t a);
  int32_t (*putAlphaPreview)(uint32_t main, uintptr_t a, uintptr_t b, uintptr_t c);
  uint32_t (*getGOP)(uint32_t main, uintptr_t a, uintptr_t b);
  void* reserved12;
  int32_t (*preview)(uint32_t main, uintptr_t value);
  int32_t (*setName)(uint32_t main, uintptr_t a, uintptr_t name);
  int32_t (*createScene)(uint32_t main, uintptr_t a, uintptr_t b);
  int32_t (*previewRange)(uint32_t main, uintptr_t a, uintptr_t b, uintptr_t c);
  int32_t (*areaRequest)(uint32_t main, uintptr_t a, OperatorRecord* current, uintptr_t b);
  int32_t (*areaRequestField)(uint32_t main, uintptr_t a, OperatorRecord* current, uintptr_t b, uintptr_t c);
} HostCallbackTable;
#define OP_HOST_CALLBACKS 19

/* Library start and stop. */
QN_EXPORT int32_t opInitLib(void);
QN_EXPORT int32_t opExitLib(void);
QN_EXPORT long opVersion(long which);

/* Operators. */
QN_EXPORT OperatorRecord* opLoadOp(const char* path);
QN_EXPORT int32_t opUnloadOp(OperatorRecord* op);
QN_EXPORT int32_t opGetStartupTagValue(OperatorRecord* op, uint32_t tag, uint32_t* value);
QN_EXPORT int32_t opGetTaskID(uint32_t slot);
QN_EXPORT uint32_t opGetMainHandle(uint32_t slot);
QN_EXPORT int32_t opGetOpNum(void);
QN_EXPORT OperatorRecord* opGetLastOp(void);
QN_EXPORT uint32_t opSetUniqueID(OperatorRecord* op, uint32_t id);
QN_EXPORT uint32_t opGetUniqueID(OperatorRecord* op);
QN_EXPORT void* opOpenLib(void);
QN_EXPORT int32_t opCloseLib(void* library, uint32_t unused);

/* Commands. */
QN_EXPORT OperatorMessage* opAllocOpMsg(void);
QN_EXPORT void opFreeOpMsg(OperatorMessage* msg);
QN_EXPORT int32_t opSendCmdX(OperatorRecord* op, OperatorMessage* msg, uint32_t mainHandle, uint32_t slot);
QN_EXPORT int32_t opSendCmd(OperatorRecord* op, OperatorMessage* msg, uint32_t mainHandle);

/* The GOP carrier: a GOP's bytes and its length in fields. */
typedef struct GopRecord {
  void* data;
  uint32_t size;
  uint32_t gopLength; /* 12 when the record is made */
  uint32_t flags;     /* bit 0: the record owns the data block */
} GopRecord;

/* Host side: callback tables (length in bytes of 4-byte entries: 76 is all
 * 19), project and preview geometry, modes. */
QN_EXPORT void opSetMainCallbackX(const HostCallbackTable* table, uint32_t length, uint32_t slot);
QN_EXPORT void opSetMainCallback2(const HostCallbackTable* table, uint32_t length);
QN_EXPORT void opSetMainCallback(const HostCallbackTable* table);
QN_EXPORT int32_t opGetMainCallbackX(void* dst, uint32_t length, uint32_t slot);
QN_EXPORT void* opSetExtInfoCallback(void* p);
QN_EXPORT void* opVMRender(void* p);
QN_EXPORT int32_t opSetAlphaCallback(void* p);
QN_EXPORT int32_t opSetAlphaPreviewCallback(void* p);
QN_EXPORT void opSetProjectDimsX(int16_t width, int16_t height, int16_t x, int16_t y, int16_t extra1,
                                 int16_t extra2, uint32_t slot, uint32_t flags);
QN_EXPORT void opSetProjectDims(int16_t width, int16_t height, int16_t x, int16_t y, int16_t extra1,
                                int16_t extra2);
QN_EXPORT void opGetProjectDimsX(int16_t* width, int16_t* height, int16_t* x, int16_t* y, int16_t* extra1,
                                 int16_t* extra2, uint32_t slot, uint32_t* flags);
QN_EXPORT int16_t opSetPreviewDims(uint16_t width, uint16_t height, uint16_t x, uint16_t y, uint16_t fifth,
                                   uint16_t sixth);
QN_EXPORT void opClrPreviewStatus(void);
QN_EXPORT int32_t opProgressive(int32_t mode);
QN_EXPORT int32_t opInhibitChkAbort(void);
QN_EXPORT int32_t opResumeChkAbort(void);

/* Operator side: called from an operator's entry on its worker task. */
QN_EXPORT struct OpImage* opGetField(uint32_t which, uint32_t position);
QN_EXPORT int32_t opPutField(struct OpImage* image);
QN_EXPORT int32_t opSendField(struct OpImage* image, uintptr_t value);
QN_EXPORT uint32_t opGetFieldScaled(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f,
                                    uintptr_t g, uintptr_t h, uintptr_t i);
QN_EXPORT uint32_t opGetAudio(uintptr_t a, uintptr_t b, uintptr_t c);
QN_EXPORT int32_t opPutAudio(uintptr_t a, uintptr_t b);
QN_EXPORT int32_t opPutAlpha(uintptr_t a, uintptr_t b, uintptr_t c);
QN_EXPORT int32_t opPutAlphaPreview(uintptr_t a, uintptr_t b, uintptr_t c);
QN_EXPORT int32_t opSetLength(uintptr_t a, uintptr_t length);
QN_EXPORT int32_t opSetName(uintptr_t a, uintptr_t name);
QN_EXPORT int32_t opUpdate(uintptr_t a);
QN_EXPORT int32_t opCreateScene(uintptr_t a, uintptr_t b);
QN_EXPORT uint32_t opGetGOP(uintptr_t a, uintptr_t b);
QN_EXPORT int32_t opPreview(uintptr_t value);
QN_EXPORT int32_t opPreviewRange(uintptr_t a, uintptr_t b, uintptr_t c);
QN_EXPORT int32_t opAreaRequest(uintptr_t a, uintptr_t b);
QN_EXPORT int32_t opAreaRequestField(uintptr_t a, uintptr_t b, uintptr_t c);
/* 1 when the user aborted (also when the host offers no abort check). */
QN_EXPORT int32_t opChkAbort(void);
QN_EXPORT int32_t opChangeGadget(int32_t index, int32_t value);
QN_EXPORT void* opAllocAudio(uintptr_t count, uintptr_t kind);
QN_EXPORT int32_t opFreeAudio(uintptr_t record);
QN_EXPORT void* opGetAudioInfo(void);
/* (width << 16) | height of an alpha field. */
QN_EXPORT uint32_t opGetAlphaFieldSize(void);
QN_EXPORT uint32_t opGetAlphaFieldSizePreview(void);
QN_EXPORT GopRecord* opAllocGOP(uint32_t size);
QN_EXPORT void opFreeGOP(GopRecord* gop);
QN_EXPORT uint8_t* opGetCPtr(struct OpImage* image, uint32_t plane);

/* Settings blobs (magic 0x4F505002): the host stores them, the library
 * writes them from and applies them to an operator's declared settings. */
#define OP_PREFS_MAGIC 0x4F505002u
QN_EXPORT uint32_t opGetPrefsSize(OperatorRecord* op);
QN_EXPORT int32_t opGetPrefs(OperatorRecord* op, void* buffer, uint32_t size);
QN_EXPORT int32_t opSetPrefs(OperatorRecord* op, const void* blob, uint32_t size);
QN_EXPORT int32_t opSetPrefs2(OperatorRecord* op, const void* blob, uint32_t size, uint32_t unused);
QN_EXPORT int32_t opChangePrefs(void* blob, uint32_t size, int32_t what, uint32_t value, int32_t keep);
QN_EXPORT int32_t opChangeExtPrefsSize(OperatorRecord* op, uint32_t newLength, uint32_t flags);
QN_EXPORT char* opGetCustomPrefsName(OperatorRecord* op, const char* dir, const char* ext);

/* Audio offset search over stereo frames {i16 left, i16 right}: *offset in frames. */
QN_EXPORT int32_t opCompareAudio(const int16_t* first, const int16_t* second, uint32_t firstCount,
                                 uint32_t secondCount, int32_t* offset);
/* A new image of the target type from a (possibly side-by-side) picture. */
QN_EXPORT struct OpImage* opCreateImage3D(struct OpImage* image, uint32_t targetType, uint32_t mode);

QN_END_DECLS
#endif
