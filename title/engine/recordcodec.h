// The stored forms of the title records: the byte images of the 32-bit
// records, little-endian, that style, box, page, archive and title document
// files hold. Each record's layout is a table of fields at their stored
// offsets; the codec writes a native record into its stored form and reads a
// stored form back into a native record.
//
// Writers store every reference word (a slot) as 0, except the extension slot
// of a character or box, which is 1 exactly when the caller writes the
// extension record right after it. Readers never use a stored slot: every
// reference comes back null (lists empty) for the caller to rebuild; names are
// terminated and kept from leaving their folders; values that later divide or
// size allocations are brought into range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qncommon/bytes.h"
#include "records.h"

enum class FieldKind : uint8_t {
  U8,
  U16,
  U32,
  F64,
  Bytes,          // carried as they stand (reserved areas, texture settings)
  Name,           // char[length], terminated when read
  WideName,       // XCHAR[length], terminated when read
  Slot,           // a reference: stored 0, read as null
  ExtensionSlot,  // a reference stored as 1 when the extension follows
  Link,           // a Node: 12 bytes of slots
  ListHead,       // a NodeList: 16 bytes of slots
  Record,         // length records of the sub layout
};

struct RecordLayout;

struct FieldSpec {
  uint32_t stored;   // offset in the stored record
  FieldKind kind;
  size_t native;     // offset in the native record
  uint32_t length;   // bytes, code units or records, by kind
  const RecordLayout* sub;
  const char* name;
};

struct RecordLayout {
  const char* name;
  uint32_t storedSize;
  size_t nativeSize;
  const FieldSpec* fields;
  size_t fieldCount;
};

extern const RecordLayout bevelLightLayout;
extern const RecordLayout surfaceFillLayout;
extern const RecordLayout titleCharLayout;
extern const RecordLayout titleCharExtLayout;
extern const RecordLayout titleDocumentLayout;
extern const RecordLayout titlePageLayout;
extern const RecordLayout lineEntryLayout;
extern const RecordLayout titleBoxLayout;
extern const RecordLayout titleBoxExtLayout;

// Bytes a field takes in the stored record.
uint32_t storedFieldSize(const FieldSpec& field);
// The stored offset of a named field, or -1.
int64_t storedFieldOffset(const RecordLayout& layout, const char* name);
// True when the fields lie in order, apart and inside both record forms.
bool layoutIsConsistent(const RecordLayout& layout);

void writeTitleChar(qn::ByteWriter& out, const TitleChar& ch);
void writeTitleCharExt(qn::ByteWriter& out, const TitleCharExt& ext);
void writeTitleDocument(qn::ByteWriter& out, const TitleDocument& doc);
void writeTitlePage(qn::ByteWriter& out, const TitlePage& page);
void writeTitleBox(qn::ByteWriter& out, const TitleBox& box);
void writeTitleBoxExt(qn::ByteWriter& out, const TitleBoxExt& ext);

// Each reader consumes one stored record and fills out only when it answers
// true; extensionFollows (optional) tells whether the stored extension slot
// announced an extension record right behind this one.
bool readTitleChar(qn::ByteReader& in, TitleChar& out, bool* extensionFollows);
bool readTitleCharExt(qn::ByteReader& in, TitleCharExt& out);
// Fails for a document whose frame size or scales cannot be used.
bool readTitleDocument(qn::ByteReader& in, TitleDocument& out);
bool readTitlePage(qn::ByteReader& in, TitlePage& out);
// Fails for a box whose size cannot be an image.
bool readTitleBox(qn::ByteReader& in, TitleBox& out, bool* extensionFollows);
bool readTitleBoxExt(qn::ByteReader& in, TitleBoxExt& out);

// A character with its extension as stored: the record, then the extension
// when the character has one.
void writeStoredTitleChar(qn::ByteWriter& out, const TitleChar& ch);
// Reads a character and the extension that follows it into a new character
// (freeTitleChar): in the generation-3 full GUI the stored extension becomes
// the character's own (zeroed when none was stored); otherwise a stored
// extension is read past and dropped. Null when the bytes do not hold one.
TitleChar* readStoredTitleChar(qn::ByteReader& in);

// Ranges that stored values are brought into when read.
constexpr int32_t STORED_MAX_SUBDIVISION = 64;
constexpr int32_t STORED_MIN_SPACING = -50;
constexpr int32_t STORED_MAX_PERCENT = 1000;
constexpr int32_t STORED_MIN_SIZE26 = 64;            // 1 pixel
constexpr int32_t STORED_MAX_SIZE26 = 4000 * 64;     // 4000 pixels
constexpr int32_t STORED_MIN_TEXTURE_SCALE = -99;
constexpr int32_t STORED_MAX_TEXTURE_SCALE = 100;
constexpr double STORED_MAX_FRAME = 16384.0;
constexpr double STORED_MAX_SCALE = 64.0;
constexpr int32_t STORED_MAX_BOX_SIZE = 16384;
constexpr int32_t STORED_MAX_DISTORTION = 10;
constexpr int32_t STORED_MAX_BORDER = 10;
constexpr int32_t STORED_MAX_DEPTH = 20;
constexpr int32_t STORED_MAX_BLUR = 100;
constexpr int32_t STORED_MAX_SHADOW_DISTANCE = 50;

// True when a name read from a file can be joined to its folder.
bool storedNameIsSafe(const char* name);
