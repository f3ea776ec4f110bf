// The look of the characters through the host title library's style
// requester, and the font requester on the cursor character: both change only
// currentAttributes (and, for the host style, the current box's shadow); the
// calling loop applies them to the text.
#include <cstdlib>
#include <cstring>

#include "editorlinks.h"
#include "hoststyle.h"
#include "logger.h"
#include "qnvelmreq.h"
#include "qnvelmtitle.h"
#include "records.h"
#include "txlib.h"

namespace {

constexpr const char* kSource = "src\\x3gui";
constexpr int kLineNoStyleRecord = 5210;
constexpr int kLineRequestFailed = 5236;

// Offsets of the host style record.
constexpr size_t kFaceFlags = 0x04, kItalicFlags = 0x08, kFaceColor = 0x0C, kFaceTextured = 0x10,
                 kBorderWidth = 0x14, kBorderColor = 0x18, kBorderTextured = 0x1C, kShadowAngle = 0x20,
                 kShadowDistance = 0x24, kShadowColor = 0x28, kDepth = 0x2C, kDirection = 0x30, kSideColor = 0x34,
                 kShadowBlur = 0x3C, kSoftEdge = 0x40, kFaceTexture = 0x1D0, kBorderTexture = 0x240,
                 kShadowTexture = 0x2B0, kSideTexture = 0x320;
constexpr uint32_t kTextured = 0x2;  // face flags: a texture; italic flags: italic

void put(uint8_t* record, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) record[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t get(const uint8_t* record, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(record[at + k]) << (8 * k);
  return v;
}
int32_t getSigned(const uint8_t* record, size_t at) { return static_cast<int32_t>(get(record, at)); }

// The fill's texture settings, or settings made from its colour.
void putTexture(uint8_t* record, size_t at, const SurfaceFill& fill) {
  if (fill.fillType != FILL_COLOR) {
    std::memcpy(record + at, fill.textureSettings.bytes, TEXTURE_SETTINGS_SIZE);
    return;
  }
  TxPrefs* prefs = txAllocPrefs(0);
  if (!prefs) return;
  txSetColor(prefs, fill.color, 2);
  std::memcpy(record + at, prefs, TEXTURE_SETTINGS_SIZE);
  txFreePrefs(prefs, 0);
}

// A surface read back from texture settings: a colour when the settings are a
// plain colour, else a library texture with a copy of them.
void getTexture(const uint8_t* record, size_t at, SurfaceFill& fill) {
  const void* settings = record + at;
  if (txGetColor(settings, 1) != 0) {
    fill.fillType = FILL_COLOR;
    fill.color = txGetColor(settings, 0);
  } else {
    fill.fillType = FILL_LIBRARY_TEXTURE;
    std::memcpy(fill.textureSettings.bytes, settings, TEXTURE_SETTINGS_SIZE);
  }
}

void fillHostStyle(uint8_t* r, const TitleChar& a, const TitleBox& box) {
  const bool faceTextured = a.face.fillType != FILL_COLOR;
  put(r, kFaceFlags, faceTextured ? (get(r, kFaceFlags) | kTextured) : (get(r, kFaceFlags) & ~kTextured));
  put(r, kItalicFlags, a.italic ? (get(r, kItalicFlags) | kTextured) : (get(r, kItalicFlags) & ~kTextured));
  if (faceTextured) {
    put(r, kFaceTextured, 0xFF);
    std::memcpy(r + kFaceTexture, a.face.textureSettings.bytes, TEXTURE_SETTINGS_SIZE);
  } else {
    put(r, kFaceColor, a.face.color);
  }
  put(r, kBorderWidth, static_cast<uint32_t>(a.borderWidth / 3));
  if (a.border.fillType == FILL_COLOR)
    put(r, kBorderColor, a.border.color);
  else
    put(r, kBorderTextured, 0xFF);
  putTexture(r, kBorderTexture, a.border);
  put(r, kShadowAngle, static_cast<uint32_t>(box.shadowDirection * 45 - 45));
  put(r, kShadowDistance, static_cast<uint32_t>(box.shadowDistance / 2));
  put(r, kShadowColor, box.shadowFill.color);
  putTexture(r, kShadowTexture, box.shadowFill);
  put(r, kDepth, static_cast<uint32_t>(a.depth3D));
  put(r, kDirection, static_cast<uint32_t>(a.direction3D));
  if (a.side.fillType == FILL_COLOR)
    put(r, kSideColor, a.side.color);
  else
    put(r, kBorderTextured, 0xFF);
  putTexture(r, kSideTexture, a.side);
  put(r, kShadowBlur, static_cast<uint32_t>(box.shadowBlur / 2));
  put(r, kSoftEdge, a.softEdge);
}

void readHostStyle(const uint8_t* r, TitleChar& a, TitleBox& box) {
  if (get(r, kFaceFlags) & kTextured) {
    a.face.fillType = FILL_LIBRARY_TEXTURE;
    std::memcpy(a.face.textureSettings.bytes, r + kFaceTexture, TEXTURE_SETTINGS_SIZE);
  } else {
    a.face.fillType = FILL_COLOR;
    a.face.color = get(r, kFaceColor);
  }
  a.borderWidth = getSigned(r, kBorderWidth) * 3;
  getTexture(r, kBorderTexture, a.border);
  a.depth3D = static_cast<int32_t>(get(r, kDepth));
  a.direction3D = static_cast<int32_t>(get(r, kDirection));
  getTexture(r, kSideTexture, a.side);
  box.shadowDistance = getSigned(r, kShadowDistance) * 2;
  box.shadowFill.color = get(r, kShadowColor);
  box.shadowBlur = getSigned(r, kShadowBlur) * 2;
  box.shadowDirection = static_cast<int32_t>(get(r, kShadowAngle) / 45 + 1);
  box.shadowFill.color = get(r, kShadowColor);
  box.shadowFill.fillType = FILL_COLOR;
  a.italic = (get(r, kItalicFlags) & kTextured) ? 1 : 0;
  a.softEdge = static_cast<uint8_t>(get(r, kSoftEdge));
}

void clearStyleIdentityOf(TitleChar& c) {
  c.uniqueId = 0;
  std::memset(c.styleCategory, 0, sizeof c.styleCategory);
  std::memset(c.displayName, 0, sizeof c.displayName);
}

}  // namespace

void requestHostStyle() {
  if (!currentBox) return;
  uint8_t* record = vtAllocSaveStyle();
  if (!record) {
    loggerMessage(4, kLineNoStyleRecord, kSource, TITLE_MODULE, " ");
    return;
  }
  fillHostStyle(record, currentAttributes, *currentBox);
  static const XCHAR kSample[] = {u'A', u'b', u'c', 0};
  VtStyleRequest request{};
  request.size = 48;
  request.sample = kSample;
  request.fontName = currentAttributes.fontName;
  request.value0C = 100;
  request.aspect = currentDocument ? static_cast<int32_t>(currentDocument->pixelAspect) : 1000;
  request.style = record;
  if (vtStyleRequest(&request) != 0) {
    loggerMessage(4, kLineRequestFailed, kSource, TITLE_MODULE, " ");
  } else if (!(request.flags & VT_STYLE_NOTHING_CHOSEN)) {
    readHostStyle(record, currentAttributes, *currentBox);
  }
  vtFreeSaveStyle(record);
}

int32_t requestFontForCurrentStyle() {
  TitleChar* cursor = currentBox ? currentBox->cursor : nullptr;
  if (!cursor) return 0;
  constexpr size_t kNameLength = 64;
  auto* chosen = static_cast<XCHAR*>(std::calloc(kNameLength, sizeof(XCHAR)));
  auto* current = static_cast<XCHAR*>(std::calloc(sizeof cursor->fontName / sizeof(XCHAR) + 1, sizeof(XCHAR)));
  if (!chosen || !current) {
    std::free(chosen);
    std::free(current);
    return 0;
  }
  std::memcpy(current, cursor->fontName, sizeof cursor->fontName);
  FontRequestDescriptor desc{};
  desc.size = static_cast<uint16_t>(cursor->size / 64);
  desc.currentName = current;
  desc.nameBuffer = chosen;
  desc.maxNameLength = kNameLength - 1;
  vreqFontRequestExt(&desc, 0);
  int32_t result = 0;
  if (desc.result == 1) {
    const size_t room = sizeof currentAttributes.fontName / sizeof(XCHAR);
    std::memset(currentAttributes.fontName, 0, sizeof currentAttributes.fontName);
    for (size_t k = 0; k + 1 < room && chosen[k]; ++k) currentAttributes.fontName[k] = chosen[k];
    currentAttributes.size = currentAttributes.widthSize = static_cast<int32_t>(desc.size) * 64;
    if (useNewGui == 1) clearStyleIdentityOf(currentAttributes);
    if (cursor == currentBox->firstVisible) {
      std::memcpy(cursor->fontName, currentAttributes.fontName, sizeof cursor->fontName);
      cursor->size = cursor->widthSize = currentAttributes.size;
      if (useNewGui == 1) clearStyleIdentityOf(*cursor);
    }
    result = 1;
  }
  std::free(chosen);
  std::free(current);
  return result;
}
