#include "recordcodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "editorstate.h"

namespace {

#define FIELD(stored, kind, Type, member) \
  FieldSpec { stored, FieldKind::kind, offsetof(Type, member), 0, nullptr, #member }
#define ARRAY(stored, kind, Type, member, length) \
  FieldSpec { stored, FieldKind::kind, offsetof(Type, member), length, nullptr, #member }
#define RECORDS(stored, Type, member, count, layout) \
  FieldSpec { stored, FieldKind::Record, offsetof(Type, member), count, &layout, #member }

const FieldSpec kBevelLight[] = {
    FIELD(0, U8, BevelLight, intensity), FIELD(4, F64, BevelLight, x),  FIELD(12, F64, BevelLight, y),
    FIELD(20, F64, BevelLight, z),       FIELD(28, F64, BevelLight, w), FIELD(36, F64, BevelLight, length),
};

const FieldSpec kSurfaceFill[] = {
    FIELD(0, U32, SurfaceFill, fillType),
    FIELD(4, U32, SurfaceFill, color),
    ARRAY(8, Bytes, SurfaceFill, textureSettings, TEXTURE_SETTINGS_SIZE),
    ARRAY(120, Name, SurfaceFill, textureFolder, TITLE_NAME_SIZE),
    ARRAY(184, Name, SurfaceFill, textureFile, TITLE_NAME_SIZE),
    FIELD(248, U32, SurfaceFill, mapping),
    FIELD(252, U32, SurfaceFill, textureScale),
    ARRAY(256, Bytes, SurfaceFill, reserved, 36),
};

}  // namespace

const RecordLayout bevelLightLayout = {"BevelLight", BEVEL_LIGHT_STORED_SIZE, sizeof(BevelLight), kBevelLight,
                                       std::size(kBevelLight)};
const RecordLayout surfaceFillLayout = {"SurfaceFill", SURFACE_FILL_STORED_SIZE, sizeof(SurfaceFill),
                                        kSurfaceFill, std::size(kSurfaceFill)};

namespace {

const FieldSpec kTitleCharExt[] = {
    RECORDS(0, TitleCharExt, maskFill, 1, surfaceFillLayout),
    FIELD(292, U32, TitleCharExt, effectFlags),
    FIELD(296, U32, TitleCharExt, textFlags),
    RECORDS(300, TitleCharExt, shadowFill, 1, surfaceFillLayout),
    FIELD(592, U32, TitleCharExt, shadowDistance),
    FIELD(596, U32, TitleCharExt, shadowDirection),
    FIELD(600, U32, TitleCharExt, shadowBlur),
    FIELD(604, U32, TitleCharExt, borderMode),
    FIELD(608, U32, TitleCharExt, shadowImageX),
    FIELD(612, U32, TitleCharExt, shadowImageY),
    ARRAY(616, Bytes, TitleCharExt, reserved, 68),
};

const FieldSpec kTitleChar[] = {
    FIELD(0, Link, TitleChar, link),
    FIELD(12, U16, TitleChar, code),
    FIELD(16, U32, TitleChar, legacyWord),
    ARRAY(20, Name, TitleChar, styleCategory, TITLE_NAME_SIZE),
    RECORDS(84, TitleChar, bevelLights, 4, bevelLightLayout),
    FIELD(260, U32, TitleChar, uniqueId),
    ARRAY(264, WideName, TitleChar, displayName, 16),
    ARRAY(296, WideName, TitleChar, fontName, 64),
    FIELD(424, U32, TitleChar, borderWidth),
    FIELD(428, U32, TitleChar, bevelWidth),
    FIELD(432, U32, TitleChar, bevelSecond),
    FIELD(436, U32, TitleChar, distortionAmount),
    FIELD(440, U32, TitleChar, distortionSubdivision),
    FIELD(444, U32, TitleChar, distortionStyle),
    FIELD(448, U32, TitleChar, distortionScope),
    FIELD(452, U32, TitleChar, depth3D),
    FIELD(456, U32, TitleChar, direction3D),
    FIELD(460, U32, TitleChar, option3D),
    RECORDS(464, TitleChar, face, 1, surfaceFillLayout),
    RECORDS(756, TitleChar, border, 1, surfaceFillLayout),
    RECORDS(1048, TitleChar, side, 1, surfaceFillLayout),
    ARRAY(1340, Name, TitleChar, overlayFolder, TITLE_NAME_SIZE),
    ARRAY(1404, Name, TitleChar, overlayFile, TITLE_NAME_SIZE),
    FIELD(1468, U32, TitleChar, overlayMode),
    FIELD(1472, U32, TitleChar, overlaySize),
    FIELD(1476, U32, TitleChar, maskSpacing),
    FIELD(1480, U8, TitleChar, italic),
    FIELD(1481, U8, TitleChar, softEdge),
    FIELD(1484, ExtensionSlot, TitleChar, extension),
    ARRAY(1488, Bytes, TitleChar, reserved1, 32),
    FIELD(1520, U32, TitleChar, size),
    FIELD(1524, U32, TitleChar, alignment),
    FIELD(1528, U32, TitleChar, lineSpacing),
    FIELD(1532, U32, TitleChar, tracking),
    FIELD(1536, U32, TitleChar, width),
    FIELD(1540, U32, TitleChar, widthSize),
    ARRAY(1544, Bytes, TitleChar, reserved2, 36),
    FIELD(1580, U32, TitleChar, layoutX),
    FIELD(1584, U32, TitleChar, layoutAdvance),
    FIELD(1588, Slot, TitleChar, charImage),
    FIELD(1592, Slot, TitleChar, glyphMaps),
    FIELD(1596, Slot, TitleChar, ftLibrary),
    FIELD(1600, Slot, TitleChar, ftFace),
    FIELD(1604, U32, TitleChar, glyphAdvance),
    FIELD(1608, U32, TitleChar, glyphVerticalAdvance),
    FIELD(1612, U32, TitleChar, glyphBearingX),
    FIELD(1616, U32, TitleChar, glyphBearingY),
    FIELD(1620, U32, TitleChar, glyphWidth),
    FIELD(1624, U32, TitleChar, glyphHeight),
    FIELD(1628, U32, TitleChar, faceAscender),
    FIELD(1632, U32, TitleChar, faceLineHeight),
    FIELD(1636, U32, TitleChar, faceMaxAdvance),
    FIELD(1640, U32, TitleChar, lineIndex),
    FIELD(1644, Slot, TitleChar, shadowImage),
    ARRAY(1648, Bytes, TitleChar, reserved3, 32),
};

const FieldSpec kTitleDocument[] = {
    ARRAY(0x000, Bytes, TitleDocument, reserved0, 12),
    FIELD(0x00C, ListHead, TitleDocument, pages),
    FIELD(0x01C, F64, TitleDocument, scaleX),
    FIELD(0x024, F64, TitleDocument, scaleY),
    FIELD(0x02C, F64, TitleDocument, frameWidth),
    FIELD(0x034, F64, TitleDocument, frameHeight),
    FIELD(0x03C, U32, TitleDocument, offsetX),
    FIELD(0x040, U32, TitleDocument, offsetY),
    FIELD(0x044, F64, TitleDocument, pixelAspect),
    FIELD(0x04C, F64, TitleDocument, widthFactor),
    FIELD(0x054, ListHead, TitleDocument, textureCache),
    FIELD(0x064, U32, TitleDocument, textureCacheBytes),
    FIELD(0x068, U32, TitleDocument, displayedWidth),
    FIELD(0x06C, U32, TitleDocument, displayedHeight),
    FIELD(0x070, U32, TitleDocument, startupFlags),
    ARRAY(0x074, Bytes, TitleDocument, reserved1, 368),
};

const FieldSpec kTitlePage[] = {
    FIELD(0x000, Link, TitlePage, link),
    FIELD(0x00C, ListHead, TitlePage, boxes),
    FIELD(0x01C, Slot, TitlePage, currentBox),
    FIELD(0x020, U32, TitlePage, lastTab),
    ARRAY(0x024, Bytes, TitlePage, reserved, 396),
};

const FieldSpec kLineEntry[] = {
    FIELD(0, U32, LineEntry, y),           FIELD(4, U32, LineEntry, height),
    FIELD(8, U32, LineEntry, ascent),      FIELD(12, Slot, LineEntry, firstChar),
    FIELD(16, U32, LineEntry, xOffset),    FIELD(20, U32, LineEntry, reserved[0]),
    FIELD(24, U32, LineEntry, reserved[1]), FIELD(28, U32, LineEntry, reserved[2]),
    FIELD(32, U32, LineEntry, reserved[3]),
};

}  // namespace

const RecordLayout titleCharExtLayout = {"TitleCharExt", TITLE_CHAR_EXT_STORED_SIZE, sizeof(TitleCharExt),
                                         kTitleCharExt, std::size(kTitleCharExt)};
const RecordLayout titleCharLayout = {"TitleChar", TITLE_CHAR_STORED_SIZE, sizeof(TitleChar), kTitleChar,
                                      std::size(kTitleChar)};
const RecordLayout titleDocumentLayout = {"TitleDocument", TITLE_DOCUMENT_STORED_SIZE, sizeof(TitleDocument),
                                          kTitleDocument, std::size(kTitleDocument)};
const RecordLayout titlePageLayout = {"TitlePage", TITLE_PAGE_STORED_SIZE, sizeof(TitlePage), kTitlePage,
                                      std::size(kTitlePage)};
const RecordLayout lineEntryLayout = {"LineEntry", LINE_ENTRY_STORED_SIZE, sizeof(LineEntry), kLineEntry,
                                      std::size(kLineEntry)};

namespace {

const FieldSpec kTitleBox[] = {
    FIELD(0x0000, Link, TitleBox, link),
    FIELD(0x000C, U32, TitleBox, x),
    FIELD(0x0010, U32, TitleBox, y),
    FIELD(0x0014, U32, TitleBox, width),
    FIELD(0x0018, U32, TitleBox, height),
    FIELD(0x001C, U32, TitleBox, z),
    FIELD(0x0020, U16, TitleBox, marginLeft),
    FIELD(0x0022, U16, TitleBox, marginRight),
    FIELD(0x0024, U16, TitleBox, marginTop),
    FIELD(0x0026, U16, TitleBox, marginBottom),
    FIELD(0x0028, Slot, TitleBox, boxImage),
    FIELD(0x002C, Slot, TitleBox, backgroundTexture),
    RECORDS(0x0030, TitleBox, background, 1, surfaceFillLayout),
    RECORDS(0x0154, TitleBox, shadowFill, 1, surfaceFillLayout),
    FIELD(0x0278, U32, TitleBox, shadowDistance),
    FIELD(0x027C, U32, TitleBox, shadowDirection),
    FIELD(0x0280, U32, TitleBox, shadowBlur),
    FIELD(0x0284, ListHead, TitleBox, characters),
    FIELD(0x0294, Slot, TitleBox, cursor),
    FIELD(0x0298, Slot, TitleBox, firstVisible),
    FIELD(0x029C, U16, TitleBox, reserved29C),
    RECORDS(0x02A0, TitleBox, lines, BOX_LINE_TABLE_ROWS, lineEntryLayout),
    FIELD(0x48F0, U32, TitleBox, lineCount),
    FIELD(0x48F4, U32, TitleBox, textHeight),
    FIELD(0x48F8, U32, TitleBox, widestLine),
    FIELD(0x48FC, U32, TitleBox, verticalAlignment),
    FIELD(0x4900, Slot, TitleBox, backgroundImage),
    RECORDS(0x4904, TitleBox, reservedFill, 1, surfaceFillLayout),
    FIELD(0x4A28, U32, TitleBox, reservedShadow[0]),
    FIELD(0x4A2C, U32, TitleBox, reservedShadow[1]),
    FIELD(0x4A30, U32, TitleBox, reservedShadow[2]),
    FIELD(0x4A34, ExtensionSlot, TitleBox, extension),
    FIELD(0x4A38, Slot, TitleBox, maskImage),
    FIELD(0x4A3C, Slot, TitleBox, maskTexture),
    FIELD(0x4A40, U32, TitleBox, maskResetFlag),
    ARRAY(0x4A44, Bytes, TitleBox, reserved, 76),
};

const FieldSpec kTitleBoxExt[] = {
    RECORDS(0x000, TitleBoxExt, maskFill, 1, surfaceFillLayout),
    FIELD(0x124, U32, TitleBoxExt, flags),
    FIELD(0x128, U32, TitleBoxExt, backgroundOffsetX),
    FIELD(0x12C, U32, TitleBoxExt, backgroundOffsetY),
    ARRAY(0x130, Bytes, TitleBoxExt, reserved, 72),
};

#undef FIELD
#undef ARRAY
#undef RECORDS

}  // namespace

const RecordLayout titleBoxLayout = {"TitleBox", TITLE_BOX_STORED_SIZE, sizeof(TitleBox), kTitleBox,
                                     std::size(kTitleBox)};
const RecordLayout titleBoxExtLayout = {"TitleBoxExt", TITLE_BOX_EXT_STORED_SIZE, sizeof(TitleBoxExt),
                                        kTitleBoxExt, std::size(kTitleBoxExt)};

uint32_t storedFieldSize(const FieldSpec& field) {
  switch (field.kind) {
    case FieldKind::U8: return 1;
    case FieldKind::U16: return 2;
    case FieldKind::U32:
    case FieldKind::Slot:
    case FieldKind::ExtensionSlot: return 4;
    case FieldKind::F64: return 8;
    case FieldKind::Bytes:
    case FieldKind::Name: return field.length;
    case FieldKind::WideName: return 2 * field.length;
    case FieldKind::Link: return 12;
    case FieldKind::ListHead: return 16;
    case FieldKind::Record: return field.length * field.sub->storedSize;
  }
  return 0;
}

namespace {

size_t nativeFieldSize(const FieldSpec& field) {
  switch (field.kind) {
    case FieldKind::U8: return 1;
    case FieldKind::U16: return 2;
    case FieldKind::U32: return 4;
    case FieldKind::F64: return 8;
    case FieldKind::Bytes:
    case FieldKind::Name: return field.length;
    case FieldKind::WideName: return sizeof(XCHAR) * field.length;
    case FieldKind::Slot:
    case FieldKind::ExtensionSlot: return sizeof(void*);
    case FieldKind::Link: return sizeof(Node);
    case FieldKind::ListHead: return sizeof(NodeList);
    case FieldKind::Record: return field.length * field.sub->nativeSize;
  }
  return 0;
}

void storeLE(uint8_t* p, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t loadLE(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// Lays the native record out into its stored form; gaps stay zero.
void encode(const RecordLayout& layout, const uint8_t* native, uint8_t* stored) {
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const FieldSpec& f = layout.fields[i];
    const uint8_t* src = native + f.native;
    uint8_t* dst = stored + f.stored;
    switch (f.kind) {
      case FieldKind::U8: dst[0] = src[0]; break;
      case FieldKind::U16: {
        uint16_t v;
        std::memcpy(&v, src, 2);
        storeLE(dst, v, 2);
        break;
      }
      case FieldKind::U32: {
        uint32_t v;
        std::memcpy(&v, src, 4);
        storeLE(dst, v, 4);
        break;
      }
      case FieldKind::F64: {
        uint64_t v;
        std::memcpy(&v, src, 8);
        storeLE(dst, v, 8);
        break;
      }
      case FieldKind::Bytes:
      case FieldKind::Name: std::memcpy(dst, src, f.length); break;
      case FieldKind::WideName:
        for (uint32_t k = 0; k < f.length; ++k) {
          XCHAR c;
          std::memcpy(&c, src + k * sizeof(XCHAR), sizeof c);
          storeLE(dst + 2 * k, c, 2);
        }
        break;
      case FieldKind::Slot:
      case FieldKind::Link:
      case FieldKind::ListHead: break;  // stays zero: a reference means nothing in a file
      case FieldKind::ExtensionSlot: {
        void* p;
        std::memcpy(&p, src, sizeof p);
        storeLE(dst, p ? 1 : 0, 4);
        break;
      }
      case FieldKind::Record:
        for (uint32_t k = 0; k < f.length; ++k)
          encode(*f.sub, src + k * f.sub->nativeSize, dst + k * f.sub->storedSize);
        break;
    }
  }
}

// Fills the native record from its stored form; every reference comes back
// null. Answers whether the extension slot was set.
bool decode(const RecordLayout& layout, const uint8_t* stored, uint8_t* native) {
  bool extension = false;
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const FieldSpec& f = layout.fields[i];
    const uint8_t* src = stored + f.stored;
    uint8_t* dst = native + f.native;
    switch (f.kind) {
      case FieldKind::U8: dst[0] = src[0]; break;
      case FieldKind::U16: {
        uint16_t v = static_cast<uint16_t>(loadLE(src, 2));
        std::memcpy(dst, &v, 2);
        break;
      }
      case FieldKind::U32: {
        uint32_t v = static_cast<uint32_t>(loadLE(src, 4));
        std::memcpy(dst, &v, 4);
        break;
      }
      case FieldKind::F64: {
        uint64_t v = loadLE(src, 8);
        std::memcpy(dst, &v, 8);
        break;
      }
      case FieldKind::Bytes: std::memcpy(dst, src, f.length); break;
      case FieldKind::Name:
        std::memcpy(dst, src, f.length);
        dst[f.length - 1] = 0;
        break;
      case FieldKind::WideName:
        for (uint32_t k = 0; k < f.length; ++k) {
          XCHAR c = k + 1 < f.length ? static_cast<XCHAR>(loadLE(src + 2 * k, 2)) : 0;
          std::memcpy(dst + k * sizeof(XCHAR), &c, sizeof c);
        }
        break;
      case FieldKind::ExtensionSlot: extension = loadLE(src, 4) != 0; [[fallthrough]];
      case FieldKind::Slot:
      case FieldKind::Link:
      case FieldKind::ListHead: std::memset(dst, 0, nativeFieldSize(f)); break;
      case FieldKind::Record:
        for (uint32_t k = 0; k < f.length; ++k)
          decode(*f.sub, src + k * f.sub->storedSize, dst + k * f.sub->nativeSize);
        break;
    }
  }
  return extension;
}

void writeRecord(qn::ByteWriter& out, const RecordLayout& layout, const void* native) {
  std::vector<uint8_t> stored(layout.storedSize, 0);
  encode(layout, static_cast<const uint8_t*>(native), stored.data());
  out.bytes(stored.data(), stored.size());
}

// Decodes the next stored record into a fresh native one; false when the
// bytes run short.
template <typename T>
bool readRecord(qn::ByteReader& in, const RecordLayout& layout, T& out, bool* extension) {
  auto stored = in.view(layout.storedSize);
  if (stored.size() != layout.storedSize) return false;
  out = T{};
  const bool ext = decode(layout, stored.data(), reinterpret_cast<uint8_t*>(&out));
  if (extension) *extension = ext;
  return true;
}

int32_t clampValue(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

void setName(char (&dst)[TITLE_NAME_SIZE], const char* src) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, src, sizeof dst - 1);
}

// A texture that cannot be named below its folder is the default texture, as
// for a texture that cannot be found.
void sanitizeFill(SurfaceFill& fill) {
  if (!storedNameIsSafe(fill.textureFolder) || !storedNameIsSafe(fill.textureFile)) {
    setName(fill.textureFolder, DEFAULT_TEXTURE_FOLDER);
    setName(fill.textureFile, DEFAULT_TEXTURE_FILE);
  }
  fill.textureScale = clampValue(fill.textureScale, STORED_MIN_TEXTURE_SCALE, STORED_MAX_TEXTURE_SCALE);
}

void sanitizeChar(TitleChar& ch) {
  if (!storedNameIsSafe(ch.styleCategory)) {
    if (useNewGui == 1)
      std::memset(ch.styleCategory, 0, sizeof ch.styleCategory);
    else
      setName(ch.styleCategory, DEFAULT_STYLE_CATEGORY);
  }
  if (!storedNameIsSafe(ch.overlayFolder) || !storedNameIsSafe(ch.overlayFile)) {
    setName(ch.overlayFolder, DEFAULT_OVERLAY_FOLDER);
    setName(ch.overlayFile, DEFAULT_OVERLAY_FILE);
  }
  sanitizeFill(ch.face);
  sanitizeFill(ch.border);
  sanitizeFill(ch.side);
  // Inserted outline points, shape steps and image sizes follow from these.
  ch.distortionSubdivision = clampValue(ch.distortionSubdivision, 0, STORED_MAX_SUBDIVISION);
  // Outline points move by this percentage of the glyph's extent: the editor
  // sets 0 to 10, and far more makes a glyph of any size.
  ch.distortionAmount = clampValue(ch.distortionAmount, 0, STORED_MAX_DISTORTION);
  ch.bevelWidth = clampValue(ch.bevelWidth, 0, 100);
  ch.maskSpacing = clampValue(ch.maskSpacing, STORED_MIN_SPACING, STORED_MAX_PERCENT);
  ch.overlaySize = clampValue(ch.overlaySize, 1, STORED_MAX_PERCENT);
  // Border and extrusion widths in percent of the size, as far as the
  // editor's sliders go: each pixel of them is a step of the distance field.
  ch.borderWidth = clampValue(ch.borderWidth, 0, STORED_MAX_BORDER);
  ch.depth3D = clampValue(ch.depth3D, 0, STORED_MAX_DEPTH);
  ch.size = clampValue(ch.size, STORED_MIN_SIZE26, STORED_MAX_SIZE26);
  ch.widthSize = clampValue(ch.widthSize, STORED_MIN_SIZE26, STORED_MAX_SIZE26);
  ch.width = clampValue(ch.width, 1, STORED_MAX_PERCENT);
}

void sanitizeCharExt(TitleCharExt& ext) {
  sanitizeFill(ext.shadowFill);
  // The blur radius and the shadow's offset size the shadow image.
  ext.shadowBlur = clampValue(ext.shadowBlur, 0, STORED_MAX_BLUR);
  ext.shadowDistance = clampValue(ext.shadowDistance, 0, STORED_MAX_SHADOW_DISTANCE);
  // The mask fill's scale word is the mask size in percent of the line height.
  const int32_t maskSize = ext.maskFill.textureScale;
  sanitizeFill(ext.maskFill);
  ext.maskFill.textureScale = clampValue(maskSize, 1, STORED_MAX_PERCENT);
}

bool usableGeometry(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

int64_t storedFieldOffset(const RecordLayout& layout, const char* name) {
  for (size_t i = 0; i < layout.fieldCount; ++i)
    if (std::strcmp(layout.fields[i].name, name) == 0) return layout.fields[i].stored;
  return -1;
}

bool layoutIsConsistent(const RecordLayout& layout) {
  uint64_t storedEnd = 0;
  for (size_t i = 0; i < layout.fieldCount; ++i) {
    const FieldSpec& f = layout.fields[i];
    if (f.kind == FieldKind::Record && (!f.sub || !layoutIsConsistent(*f.sub))) return false;
    if (f.stored < storedEnd) return false;
    storedEnd = uint64_t(f.stored) + storedFieldSize(f);
    if (storedEnd > layout.storedSize) return false;
    if (f.native + nativeFieldSize(f) > layout.nativeSize) return false;
    for (size_t j = 0; j < i; ++j) {
      const FieldSpec& g = layout.fields[j];
      if (f.native < g.native + nativeFieldSize(g) && g.native < f.native + nativeFieldSize(f)) return false;
    }
  }
  return true;
}

bool storedNameIsSafe(const char* name) {
  return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

void writeTitleChar(qn::ByteWriter& out, const TitleChar& ch) { writeRecord(out, titleCharLayout, &ch); }
void writeTitleCharExt(qn::ByteWriter& out, const TitleCharExt& ext) {
  writeRecord(out, titleCharExtLayout, &ext);
}
void writeTitleDocument(qn::ByteWriter& out, const TitleDocument& doc) {
  writeRecord(out, titleDocumentLayout, &doc);
}
void writeTitlePage(qn::ByteWriter& out, const TitlePage& page) { writeRecord(out, titlePageLayout, &page); }
void writeTitleBox(qn::ByteWriter& out, const TitleBox& box) { writeRecord(out, titleBoxLayout, &box); }
void writeTitleBoxExt(qn::ByteWriter& out, const TitleBoxExt& ext) { writeRecord(out, titleBoxExtLayout, &ext); }

bool readTitleChar(qn::ByteReader& in, TitleChar& out, bool* extensionFollows) {
  TitleChar ch;
  if (!readRecord(in, titleCharLayout, ch, extensionFollows)) return false;
  sanitizeChar(ch);
  out = ch;
  return true;
}

bool readTitleCharExt(qn::ByteReader& in, TitleCharExt& out) {
  TitleCharExt ext;
  if (!readRecord(in, titleCharExtLayout, ext, nullptr)) return false;
  sanitizeCharExt(ext);
  out = ext;
  return true;
}

bool readTitleDocument(qn::ByteReader& in, TitleDocument& out) {
  TitleDocument doc;
  if (!readRecord(in, titleDocumentLayout, doc, nullptr)) return false;
  // Everything read with this document is rescaled by these four values.
  if (!usableGeometry(doc.frameWidth, 1.0, STORED_MAX_FRAME) ||
      !usableGeometry(doc.frameHeight, 1.0, STORED_MAX_FRAME) || !(doc.scaleX > 0.0) || !(doc.scaleY > 0.0) ||
      !usableGeometry(doc.scaleX, 0.0, STORED_MAX_SCALE) || !usableGeometry(doc.scaleY, 0.0, STORED_MAX_SCALE))
    return false;
  out = doc;
  return true;
}

bool readTitlePage(qn::ByteReader& in, TitlePage& out) {
  TitlePage page;
  if (!readRecord(in, titlePageLayout, page, nullptr)) return false;
  out = page;
  return true;
}

bool readTitleBox(qn::ByteReader& in, TitleBox& out, bool* extensionFollows) {
  auto box = std::make_unique_for_overwrite<TitleBox>();
  if (!readRecord(in, titleBoxLayout, *box, extensionFollows)) return false;
  if (box->width < 0 || box->height < 0 || box->width > STORED_MAX_BOX_SIZE || box->height > STORED_MAX_BOX_SIZE)
    return false;
  sanitizeFill(box->background);
  sanitizeFill(box->shadowFill);
  box->shadowBlur = clampValue(box->shadowBlur, 0, STORED_MAX_BLUR);
  box->shadowDistance = clampValue(box->shadowDistance, 0, STORED_MAX_SHADOW_DISTANCE);
  sanitizeFill(box->reservedFill);
  // The line count indexes the line table.
  box->lineCount = std::min<uint32_t>(box->lineCount, BOX_LINE_TABLE_ROWS);
  out = *box;
  return true;
}

bool readTitleBoxExt(qn::ByteReader& in, TitleBoxExt& out) {
  TitleBoxExt ext;
  if (!readRecord(in, titleBoxExtLayout, ext, nullptr)) return false;
  sanitizeFill(ext.maskFill);
  out = ext;
  return true;
}

void writeStoredTitleChar(qn::ByteWriter& out, const TitleChar& ch) {
  writeTitleChar(out, ch);
  if (ch.extension) writeTitleCharExt(out, *ch.extension);
}

TitleChar* readStoredTitleChar(qn::ByteReader& in) {
  TitleChar stored;
  bool extensionFollows = false;
  if (!readTitleChar(in, stored, &extensionFollows)) return nullptr;
  TitleCharExt ext{};
  if (extensionFollows && !readTitleCharExt(in, ext)) return nullptr;
  TitleChar* ch = allocTitleChar(&stored);
  if (!ch) return nullptr;
  if (ch->extension && extensionFollows) *ch->extension = ext;
  return ch;
}
