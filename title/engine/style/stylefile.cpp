// The .stl style file: the stored character behind its magic word, the
// records of older versions and the upgrade of classic styles for the
// generation-3 editor.
#include "stylefile.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "editorstate.h"
#include "legacypaths.h"
#include "logger.h"
#include "qnvelmgui.h"
#include "recordcodec.h"
#include "texturelib.h"

namespace {

constexpr const char* kSource = "src\\char";

// Offsets inside the stored TitleChar.
constexpr size_t kLegacyWordOffset = 16;
constexpr size_t kCategoryOffset = 20;

// Defaults the upgrade gives to the generation-3 effects a classic style did not use.
constexpr const char* kStockMaskFile = "/imagepool/alpha/vexlin3ip/geometric/circle_01.png";
constexpr uint32_t kUpgradeShadowColor = 0x1080807F;
constexpr int32_t kUpgradeShadowDirection = 4;
constexpr int32_t kUpgradeShadowDistance = 10;
constexpr int32_t kUpgradeShadowBlur = 20;
constexpr uint32_t kUpgradeBorderColor = 0x108080FF;
constexpr uint32_t kUpgradeSideRgb = 0xA0A0A0FF;

uint32_t loadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void setDefaultCategory(char (&category)[TITLE_NAME_SIZE]) {
  std::memset(category, 0, sizeof category);
  if (useNewGui != 1) std::strncpy(category, DEFAULT_STYLE_CATEGORY, sizeof category - 1);
}

// Records of older versions hold a one-byte word at offset 16 and the
// category from offset 17 on, so its first three letters lie in the upper
// bytes of today's legacy word. The joined name is checked again: pieces that
// pass alone may not ("x." and ".y").
void upgradeOldLayout(TitleChar& ch, const uint8_t* stored) {
  const uint32_t word = loadU32(stored + kLegacyWordOffset);
  char joined[TITLE_NAME_SIZE] = {};
  size_t n = 0;
  for (int shift = 8; shift <= 24; shift += 8) {
    const char c = static_cast<char>((word >> shift) & 0xFF);
    if (c == 0) break;
    joined[n++] = c;
  }
  const uint8_t* tail = stored + kCategoryOffset;
  for (size_t i = 0; i < TITLE_NAME_SIZE && tail[i] && n + 1 < TITLE_NAME_SIZE; ++i) joined[n++] = char(tail[i]);
  ch.legacyWord = word & 0xFF;
  if (storedNameIsSafe(joined))
    std::memcpy(ch.styleCategory, joined, sizeof joined);
  else
    setDefaultCategory(ch.styleCategory);
}

// The settings of a texture-library record naming path; zero when the
// texture library is not there.
void setLibraryTexture(SurfaceFill& fill, const char* path) {
  fill.fillType = FILL_LIBRARY_TEXTURE;
  std::memset(fill.textureSettings.bytes, 0, sizeof fill.textureSettings);
  const TextureLibrary& tx = textureLibrary();
  if (!tx.allocPrefs) return;
  TxPrefs* prefs = tx.allocPrefs(0);
  if (!prefs) return;
  if (tx.setPrefsFileName) tx.setPrefsFileName(prefs, path, 0);
  std::memcpy(fill.textureSettings.bytes, prefs, TEXTURE_SETTINGS_SIZE);
  if (tx.freePrefs) tx.freePrefs(prefs, 0);
}

void setColorFill(SurfaceFill& fill, uint32_t color) {
  fill.fillType = FILL_COLOR;
  fill.color = color;
}

}  // namespace

const char* stylesFolder() { return useNewGui == 1 ? X3_STYLES_FOLDER : CLASSIC_STYLES_FOLDER; }

std::vector<uint8_t> encodeStyleFile(const TitleChar& ch, bool withExtension) {
  TitleChar stored = ch;
  stored.legacyWord = 0;
  TitleCharExt zeroed{};
  // The extension slot says what the magic says.
  stored.extension = withExtension ? (ch.extension ? ch.extension : &zeroed) : nullptr;
  qn::ByteWriter out(withExtension ? STYLE_FILE_EXT_SIZE : STYLE_FILE_RECORD_SIZE);
  out.u32(withExtension ? CHAR_EXT_MAGIC : CHAR_MAGIC);
  writeStoredTitleChar(out, stored);
  return out.take();
}

TitleChar* decodeStyleFile(std::span<const uint8_t> bytes, uint32_t* magicOut) {
  qn::ByteReader in(bytes);
  const uint32_t magic = in.u32();
  if (!in.ok()) return nullptr;
  if (magicOut) *magicOut = magic;
  if (magic != CHAR_MAGIC && magic != CHAR_EXT_MAGIC) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  const uint8_t* stored = bytes.data() + in.pos();
  TitleChar record;
  // The extension slot of a stored record is not trusted: the magic decides.
  if (!readTitleChar(in, record, nullptr)) return nullptr;
  if (record.legacyWord != 0 && record.legacyWord != 1) upgradeOldLayout(record, stored);

  auto ext = std::unique_ptr<TitleCharExt, decltype(&std::free)>(
      static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt))), &std::free);
  if (!ext) return nullptr;
  if (magic == CHAR_EXT_MAGIC && !readTitleCharExt(in, *ext)) return nullptr;

  TitleChar* ch = allocTitleChar(&record);
  if (!ch) return nullptr;
  std::free(ch->extension);
  ch->extension = nullptr;
  if (useNewGui == 1) {
    ch->extension = ext.release();
    if (magic == CHAR_MAGIC) upgradeClassicStyle(*ch);
  }
  return ch;
}

void upgradeClassicStyle(TitleChar& ch) {
  if (!ch.extension) return;
  TitleCharExt& ext = *ch.extension;
  char path[LEGACY_PATH_SIZE];
  for (SurfaceFill* fill : {&ch.face, &ch.border, &ch.side}) {
    if (fill->fillType != FILL_TEXTURE_FILE) continue;
    std::memset(path, 0, sizeof path);
    mapLegacyTexturePath(path, fill->textureFolder, fill->textureFile);
    setLibraryTexture(*fill, path);
  }

  std::memset(path, 0, sizeof path);
  mapLegacyMaskPath(path, ch.overlayFolder, ch.overlayFile);
  setLibraryTexture(ext.maskFill, path);
  // Overlay modes 0 and 1 tile the shape, 2 centres one; the mask mapping 0 tiles.
  ext.maskFill.mapping = ch.overlayMode == 0 || ch.overlayMode == 1 ? 0
                         : ch.overlayMode == 2                     ? 1
                                                                   : uint32_t(ch.overlayMode);
  ext.maskFill.textureScale = ch.overlaySize;
  documentModified = 1;

  ext.effectFlags = 0;
  if (ch.overlayMode != 0) ext.effectFlags |= EFFECT_MASK;
  if (ch.borderWidth != 0) ext.effectFlags |= EFFECT_BORDER;
  if (ch.depth3D != 0) ext.effectFlags |= EFFECT_3D;
  if (ch.distortionAmount != 0) ext.effectFlags |= EFFECT_DISTORTION;

  setColorFill(ext.shadowFill, kUpgradeShadowColor);
  ext.shadowDirection = kUpgradeShadowDirection;
  ext.shadowDistance = kUpgradeShadowDistance;
  ext.shadowBlur = kUpgradeShadowBlur;

  if (!(ext.effectFlags & EFFECT_BORDER)) {
    setColorFill(ch.border, kUpgradeBorderColor);
    ch.borderWidth = 4;
    ext.borderMode = 1;
  }
  if (!(ext.effectFlags & EFFECT_3D)) {
    setColorFill(ch.side, vgRGB2YUV(kUpgradeSideRgb));
    ch.direction3D = 0;
    ch.depth3D = 10;
    ch.bevelWidth = 0;
  }
  if (!(ext.effectFlags & EFFECT_MASK)) {
    setLibraryTexture(ext.maskFill, kStockMaskFile);
    ext.maskFill.mapping = 0;
    ext.maskFill.textureScale = 5;
    ch.maskSpacing = 50;
  }
  if (!(ext.effectFlags & EFFECT_DISTORTION)) {
    ch.distortionStyle = 3;
    ch.distortionScope = 0;
    ch.distortionAmount = 4;
    ch.distortionSubdivision = 3;
  }
}
