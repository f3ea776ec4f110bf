// Characters and styles: allocation with the defaults of a new style, copies,
// release, the glyph maps and the paragraph attributes of the cursor.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editorstate.h"
#include "loadbudget.h"
#include "logger.h"
#include "qnvelmres.h"
#include "qnzxtoollib.h"
#include "records.h"
#include "texturelib.h"

TitleChar currentAttributes = {};
TitleChar* markAnchor = nullptr;
uint32_t markBackward = 0;
uint32_t markActive = 0;
uint32_t blockMarkMode = 0;

namespace {

constexpr const char* kSource = "src\\char";
constexpr uint32_t kDefaultStyleNameString = 160;
constexpr const char* kDefaultMaskFile = "/imagepool/alpha/vexlin3ip/masks/mask_01.png";

void copyName(char (&dst)[TITLE_NAME_SIZE], const char* src) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, src, sizeof dst - 1);
}

void copyWide(XCHAR* dst, size_t size, const XCHAR* src) {
  std::memset(dst, 0, size * sizeof(XCHAR));
  if (!src) return;
  for (size_t i = 0; i + 1 < size && src[i]; ++i) dst[i] = src[i];
}

void setDefaultFill(SurfaceFill& fill, uint32_t color) {
  copyName(fill.textureFolder, DEFAULT_TEXTURE_FOLDER);
  copyName(fill.textureFile, DEFAULT_TEXTURE_FILE);
  fill.fillType = FILL_COLOR;
  fill.color = color;
}

// The settings of a texture-library record that names the default mask shape.
void setDefaultMaskFill(SurfaceFill& fill) {
  const TextureLibrary& tx = textureLibrary();
  fill.fillType = FILL_LIBRARY_TEXTURE;
  if (tx.allocPrefs) {
    if (TxPrefs* prefs = tx.allocPrefs(0)) {
      if (tx.setPrefsFileName) tx.setPrefsFileName(prefs, kDefaultMaskFile, 0);
      std::memcpy(fill.textureSettings.bytes, prefs, TEXTURE_SETTINGS_SIZE);
      if (tx.freePrefs) tx.freePrefs(prefs, 0);
    }
  }
  fill.mapping = 0;
  fill.textureScale = 10;
}

// The texture settings a fresh texture requester starts with; zero when no
// requester can be made.
void setDefaultTextureSettings(TitleChar& ch) {
  const TextureLibrary& tx = textureLibrary();
  if (!tx.allocRequest || !tx.getPrefs) return;
  TxRequest* request = tx.allocRequest(0);
  if (!request) return;
  tx.getPrefs(request, ch.face.textureSettings.bytes, TEXTURE_SETTINGS_SIZE);
  tx.getPrefs(request, ch.border.textureSettings.bytes, TEXTURE_SETTINGS_SIZE);
  tx.getPrefs(request, ch.side.textureSettings.bytes, TEXTURE_SETTINGS_SIZE);
  if (tx.freeRequest) tx.freeRequest(request);
}

void setDefaults(TitleChar& ch, bool full) {
  if (useNewGui == 1) {
    ch.uniqueId = 0;
    std::memset(ch.styleCategory, 0, sizeof ch.styleCategory);
    std::memset(ch.displayName, 0, sizeof ch.displayName);
  } else {
    ch.uniqueId = zxtlGetUniqueID();
    copyName(ch.styleCategory, DEFAULT_STYLE_CATEGORY);
    copyWide(ch.displayName, 16, resGetString(editorStrings, kDefaultStyleNameString));
  }
  static const XCHAR kDefaultFont[] = u"BRISEL";
  copyWide(ch.fontName, 64, kDefaultFont);
  setDefaultFill(ch.face, 0xEB8080FF);
  setDefaultFill(ch.border, 0x408080FF);
  setDefaultFill(ch.side, 0x408080FF);
  if (full && ch.extension) {
    setDefaultMaskFill(ch.extension->maskFill);
    ch.extension->effectFlags = 0;
  }
  setDefaultTextureSettings(ch);

  ch.borderWidth = 2;
  ch.bevelWidth = 0;
  ch.bevelSecond = 50;
  ch.distortionAmount = 0;
  ch.distortionSubdivision = 0;
  ch.distortionStyle = 2;
  ch.distortionScope = 0;
  ch.depth3D = 0;
  ch.direction3D = 0;
  ch.option3D = 0;
  copyName(ch.overlayFolder, DEFAULT_OVERLAY_FOLDER);
  copyName(ch.overlayFile, DEFAULT_OVERLAY_FILE);
  ch.overlayMode = 0;
  ch.overlaySize = 10;
  ch.maskSpacing = 50;
  std::memset(ch.bevelLights, 0, sizeof ch.bevelLights);
  ch.bevelLights[0].intensity = 255;
  ch.bevelLights[0].x = 0.0;
  ch.bevelLights[0].y = -1.0;
  ch.bevelLights[0].z = -1.0;
  ch.bevelLights[0].w = 1.0;
  ch.bevelLights[0].length = std::sqrt(2.0);
  ch.size = 0x1900;
  ch.widthSize = 0x1900;
  ch.alignment = 0;
  ch.lineSpacing = 100;
  ch.tracking = 100;
  ch.width = 100;
  ch.lineIndex = -1;
}

TitleChar* charOf(Node* node) { return reinterpret_cast<TitleChar*>(node); }

// The paragraph marker that holds the box's cursor, or null.
TitleChar* cursorParagraphMarker(TitleBox* box) {
  if (!box || !box->cursor) return nullptr;
  for (Node* n = &box->cursor->link; n; n = getPreviousNode(n))
    if (charOf(n)->code == PARAGRAPH_MARKER) return charOf(n);
  return nullptr;
}

// The character whose attributes the cursor shows: the one after it while a
// block runs backwards from the cursor.
TitleChar* cursorAttributeChar(TitleBox* box) {
  if (!box || !box->cursor) return nullptr;
  TitleChar* cursor = box->cursor;
  if (markAnchor && markAnchor != cursor && markBackward == 1) {
    if (Node* next = getNextNode(&cursor->link)) return charOf(next);
  }
  return cursor;
}

}  // namespace

bool generation3Full() { return useNewGui == 1 && liteMode == 0; }

TitleChar* allocTitleChar(const TitleChar* templateChar) {
  const bool full = generation3Full();
  auto* ch = static_cast<TitleChar*>(std::calloc(1, sizeof(TitleChar)));
  if (!ch) return nullptr;
  TitleCharExt* ext = nullptr;
  if (full) {
    ext = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));
    if (!ext) {
      std::free(ch);
      return nullptr;
    }
  }
  if (templateChar) {
    std::memcpy(ch, templateChar, sizeof *ch);
    if (ext && templateChar->extension) std::memcpy(ext, templateChar->extension, sizeof *ext);
  }
  ch->extension = ext;
  // A copy is not in the template's list and owns none of its caches.
  ch->link = Node{};
  ch->charImage = nullptr;
  ch->glyphMaps = nullptr;
  ch->shadowImage = nullptr;
  ch->ftLibrary = nullptr;
  ch->ftFace = nullptr;
  if (!templateChar) setDefaults(*ch, full);
  return ch;
}

void freeTitleChar(TitleChar* ch) {
  if (!ch) return;
  if (ch->charImage) opFreeImage(ch->charImage);
  if (ch->shadowImage) opFreeImage(ch->shadowImage);
  freeGlyphMaps(ch->glyphMaps);
  std::free(ch->extension);
  std::free(ch);
}

void copyToCurrentAttributes(const TitleChar* ch) {
  if (!ch || ch == &currentAttributes) return;
  TitleCharExt* ownExt = currentAttributes.extension;
  Node ownLink = currentAttributes.link;
  std::memcpy(&currentAttributes, ch, sizeof currentAttributes);
  currentAttributes.extension = ownExt;
  currentAttributes.link = ownLink;
  if (generation3Full() && ownExt && ch->extension) std::memcpy(ownExt, ch->extension, sizeof *ownExt);
  currentAttributes.charImage = nullptr;
  currentAttributes.glyphMaps = nullptr;
}

uint64_t glyphMapsBytes(int64_t width, int64_t height) {
  // calloc of 0 bytes may answer null; a map of an empty glyph still exists.
  const uint64_t n = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 1;
  return n * (sizeof(uint16_t) + 1 + 1 + sizeof(int16_t));
}

GlyphMaps* allocGlyphMaps(int width, int height) {
  if (width < 0 || height < 0 || width > INT16_MAX || height > INT16_MAX) return nullptr;
  // Maps made while a title loads are held by its budget for as long as the
  // character keeps them.
  if (!takeLoadBytes(glyphMapsBytes(width, height))) return nullptr;
  auto* maps = static_cast<GlyphMaps*>(std::calloc(1, sizeof(GlyphMaps)));
  if (!maps) {
    giveLoadBytes(glyphMapsBytes(width, height));
    return nullptr;
  }
  const size_t pixels = size_t(width) * size_t(height);
  const size_t n = pixels ? pixels : 1;
  maps->width = static_cast<int16_t>(width);
  maps->height = static_cast<int16_t>(height);
  maps->distanceMap = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
  maps->coverageMap = static_cast<uint8_t*>(std::calloc(n, 1));
  maps->regionMap = static_cast<uint8_t*>(std::calloc(n, 1));
  maps->lightMap = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
  maps->deepestDistance = 0.0;
  if (!maps->distanceMap || !maps->coverageMap || !maps->regionMap || !maps->lightMap) {
    freeGlyphMaps(maps);
    giveLoadBytes(glyphMapsBytes(width, height));
    return nullptr;
  }
  return maps;
}

void freeGlyphMaps(GlyphMaps* maps) {
  if (!maps) return;
  std::free(maps->distanceMap);
  std::free(maps->coverageMap);
  std::free(maps->regionMap);
  std::free(maps->lightMap);
  std::free(maps);
}

void setParagraphAlignment(TitleBox* box, int32_t alignment) {
  currentAttributes.alignment = alignment;
  TitleChar* marker = cursorParagraphMarker(box);
  if (!marker) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  marker->alignment = alignment;
}

void setBoxAlignment(int32_t alignment) {
  currentAttributes.alignment = alignment;
  if (!currentBox) return;
  for (Node* n = getFirstNode(&currentBox->characters); n; n = getNextNode(n))
    if (charOf(n)->code == PARAGRAPH_MARKER) charOf(n)->alignment = alignment;
}

void setParagraphLineSpacing(TitleBox* box, int32_t percent) {
  currentAttributes.lineSpacing = percent;
  TitleChar* marker = cursorParagraphMarker(box);
  if (!marker) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  marker->lineSpacing = percent;
}

int32_t getParagraphAlignment(TitleBox* box) {
  if (!box) return 0;
  TitleChar* marker = cursorParagraphMarker(box);
  if (!marker) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  return marker->alignment;
}

int32_t getParagraphLineSpacing(TitleBox* box) {
  TitleChar* marker = cursorParagraphMarker(box);
  if (!marker) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 100;
  }
  return marker->lineSpacing;
}

int32_t getCursorFontSize(TitleBox* box) {
  TitleChar* ch = cursorAttributeChar(box);
  if (!ch) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 100;
  }
  // Slider steps of 5 pixels: 320 in 26.6.
  return ch->size / 320;
}

int32_t getCursorWidth(TitleBox* box) {
  TitleChar* ch = cursorAttributeChar(box);
  if (!ch) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 100;
  }
  return ch->width;
}

int32_t getCursorTracking(TitleBox* box) {
  TitleChar* ch = cursorAttributeChar(box);
  if (!ch) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 100;
  }
  return ch->tracking;
}
