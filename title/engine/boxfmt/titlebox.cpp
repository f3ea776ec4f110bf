// Text boxes: life cycle and TitleBoxFormat.
#include "titlebox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editorutil.h"
#include "boxbackground.h"
#include "glyph.h"
#include "legacypaths.h"
#include "logger.h"
#include "recordcodec.h"
#include "storedstream.h"
#include "texturelib.h"

namespace {

using namespace storedstream;

constexpr const char* kSource = "src\\text";

TitleChar* charOf(Node* node) { return reinterpret_cast<TitleChar*>(node); }

void setName(char (&dst)[TITLE_NAME_SIZE], const char* src) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, src, sizeof dst - 1);
}

// Texture settings made by the texture library: a colour (colorSettings), or
// a picture named by its path below the root with the given alpha
// (pictureSettings; a negative alpha leaves the library's own).
void colorSettings(TextureSettings& settings, uint32_t color) {
  const TextureLibrary& tx = textureLibrary();
  if (!tx.allocPrefs) return;
  TxPrefs* prefs = tx.allocPrefs(0);
  if (!prefs) return;
  if (tx.setColor) tx.setColor(prefs, color, 2);
  std::memcpy(settings.bytes, prefs, TEXTURE_SETTINGS_SIZE);
  if (tx.freePrefs) tx.freePrefs(prefs, 0);
}

void pictureSettings(TextureSettings& settings, const char* path, int32_t alpha) {
  const TextureLibrary& tx = textureLibrary();
  if (!tx.allocPrefs) return;
  TxPrefs* prefs = tx.allocPrefs(0);
  if (!prefs) return;
  if (tx.setPrefsFileName) tx.setPrefsFileName(prefs, path, 0);
  if (alpha >= 0 && tx.setAlpha) tx.setAlpha(prefs, alpha);
  std::memcpy(settings.bytes, prefs, TEXTURE_SETTINGS_SIZE);
  if (tx.freePrefs) tx.freePrefs(prefs, 0);
}

void setDefaultBackground(SurfaceFill& fill) {
  std::memset(&fill, 0, sizeof fill);
  fill.fillType = liteMode == 0 ? FILL_COLOR : FILL_LIBRARY_TEXTURE;
  fill.color = BOX_BACKGROUND_COLOR;
  colorSettings(fill.textureSettings, BOX_BACKGROUND_COLOR);
  setName(fill.textureFolder, DEFAULT_TEXTURE_FOLDER);
  setName(fill.textureFile, DEFAULT_TEXTURE_FILE);
  fill.mapping = 0;
  fill.textureScale = 0;
}

void setDefaultMask(TitleBoxExt& ext, int32_t alpha) {
  ext.maskFill.fillType = FILL_LIBRARY_TEXTURE;
  pictureSettings(ext.maskFill.textureSettings, BOX_DEFAULT_MASK, alpha);
  ext.maskFill.mapping = 0;
  ext.maskFill.textureScale = 0;
}

// A fill of an older title that names a texture file becomes the library
// texture that replaced the file.
void upgradeTextureFile(SurfaceFill& fill) {
  if (fill.fillType != FILL_TEXTURE_FILE) return;
  char path[LEGACY_PATH_SIZE];
  mapLegacyTexturePath(path, fill.textureFolder, fill.textureFile);
  fill.fillType = FILL_LIBRARY_TEXTURE;
  std::memset(fill.textureSettings.bytes, 0, TEXTURE_SETTINGS_SIZE);
  pictureSettings(fill.textureSettings, path, -1);
  documentModified = 1;
}

void freeSlotImage(OpImage*& image) {
  if (image) opFreeImage(image);
  image = nullptr;
}

// A picture of the same size and type with the pixels of source, or null.
OpImage* copyPicture(const OpImage* source) {
  OpImage* copy = opAllocImage(source->width, source->height, source->type, 0);
  if (!copy) return nullptr;
  if (opCopyImageData(source, copy) != 0) {
    opFreeImage(copy);
    return nullptr;
  }
  return copy;
}

void appendChar(TitleBox* box, TitleChar* ch) {
  appendNodeWithData(&box->characters, &ch->link, reinterpret_cast<uintptr_t>(ch));
}

// ---- The stored form ----

bool writeBytes(FILE* stream, const qn::ByteWriter& bytes) { return writeExact(stream, bytes.data(), bytes.size()); }

bool usableRatioPart(double v) { return std::isfinite(v) && v > 0.0; }

// How the geometry of a stored document maps onto the live one, per axis:
// frame is live frame / stored frame, scale that times live scale / stored
// scale; changed tells whether either pair of values differs.
struct Rescale {
  double frame = 1.0;
  double scale = 1.0;
  bool changed = false;
};

Rescale axisRescale(double liveFrame, double storedFrame, double liveScale, double storedScale) {
  Rescale r;
  // A stored document without a usable geometry cannot say what to rescale from.
  if (!usableRatioPart(storedFrame) || !usableRatioPart(storedScale)) return r;
  r.changed = liveFrame != storedFrame || liveScale != storedScale;
  r.frame = liveFrame / storedFrame;
  r.scale = r.frame * (liveScale / storedScale);
  if (!std::isfinite(r.frame) || !std::isfinite(r.scale)) r = Rescale{};
  return r;
}

int32_t rescaleSize(int32_t v, double ratio) {
  return std::clamp(roundToInt(v * ratio), 0, STORED_MAX_BOX_SIZE);
}

// 26.6 sizes scale truncated and stay inside what the renderer takes.
int32_t rescaleSize26(int32_t v, double ratio) {
  const double scaled = std::trunc(v * ratio);
  if (!(scaled >= STORED_MIN_SIZE26)) return STORED_MIN_SIZE26;
  if (scaled > STORED_MAX_SIZE26) return STORED_MAX_SIZE26;
  return static_cast<int32_t>(scaled);
}

// A box is never larger than the screen it is dragged on (an edge stops one
// pixel past it), and the screen shows the frame with margins around it:
// twice the frame is more than any box the editor makes. No bound without a
// usable frame; the load budget holds there.
int32_t frameBound(int32_t v, double frame) {
  if (!std::isfinite(frame) || frame < 1.0 || frame >= STORED_MAX_BOX_SIZE) return v;
  return std::min(v, 2 * static_cast<int32_t>(std::ceil(frame)) + 2);
}

// The same for a character's size, and at least the largest size the
// editor's size slider sets (500 pixels), whatever the frame.
constexpr int32_t kLargestSliderSize26 = 500 * 64;
int32_t frameBound26(int32_t v, double frame) {
  if (!std::isfinite(frame) || frame < 1.0 || frame * 128 >= STORED_MAX_SIZE26) return v;
  const int32_t bound = std::max(kLargestSliderSize26, 2 * static_cast<int32_t>(std::ceil(frame)) * 64);
  return std::max(STORED_MIN_SIZE26, std::min(v, bound));
}

// Takes a box image of these pixels from the running budget; false when they
// are not left.
bool chargeBoxImage(uint64_t pixels) { return takeLoadBytes(pixels * 4); }

// Whether a character of these pixels may still be rendered.
bool charFitsBudget(uint64_t pixels) { return loadBudgetHolds(pixels * 4, pixels); }

int32_t addClamped(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

// The generation-3 effects of a character stored by the classic GUI, made
// from its classic overlay and the box's classic shadow.
void upgradeCharToExtension(TitleChar& ch, TitleCharExt& ext, const TitleBox& box) {
  ch.uniqueId = 0;
  std::memset(ch.styleCategory, 0, sizeof ch.styleCategory);
  std::memset(ch.displayName, 0, sizeof ch.displayName);
  char path[LEGACY_PATH_SIZE];
  mapLegacyMaskPath(path, ch.overlayFolder, ch.overlayFile);
  ext.maskFill.fillType = FILL_LIBRARY_TEXTURE;
  pictureSettings(ext.maskFill.textureSettings, path, -1);
  // Overlay modes 0 (none) and 1 (tiled) cover the face; 2 is one centred shape.
  ext.maskFill.mapping = ch.overlayMode == 0 || ch.overlayMode == 1 ? 0
                         : ch.overlayMode == 2                      ? 1
                                                                    : uint32_t(ch.overlayMode);
  ext.maskFill.textureScale = ch.overlaySize;
  uint32_t effects = 0;
  if (ch.overlayMode != 0) effects |= EFFECT_MASK;
  if (ch.borderWidth != 0) effects |= EFFECT_BORDER;
  if (ch.depth3D != 0) effects |= EFFECT_3D;
  if (ch.distortionAmount != 0) effects |= EFFECT_DISTORTION;
  ext.shadowDistance = box.shadowDistance;
  ext.shadowDirection = box.shadowDirection;
  ext.shadowBlur = box.shadowBlur;
  ext.shadowFill = box.shadowFill;
  if (box.shadowDistance != 0) effects |= EFFECT_DROP_SHADOW;
  ext.effectFlags = effects;
  documentModified = 1;
}

// Reads one stored character into a new character of box, rendered; null
// (logged) when the stream runs short or the character cannot be made.
TitleChar* readBoxChar(TitleDocument* doc, TitleBox* box, FILE* stream, const Rescale& horizontal,
                       const Rescale& vertical) {
  uint32_t magic;
  std::vector<uint8_t> record(TITLE_CHAR_STORED_SIZE);
  if (!readWord(stream, magic) || !readExact(stream, record.data(), record.size())) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  // The record reader brings sizes into range, which would hide a width size
  // of 0: older boxes stored 0 there for "the same as the size".
  static const int64_t widthSizeOffset = storedFieldOffset(titleCharLayout, "widthSize");
  qn::ByteReader widthWord(record.data() + widthSizeOffset, 4);
  const bool noWidthSize = widthWord.u32() == 0;
  qn::ByteReader in(record.data(), record.size());
  TitleChar stored;
  bool extensionFollows = false;
  if (!readTitleChar(in, stored, &extensionFollows)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  if (noWidthSize) stored.widthSize = stored.size;

  TitleCharExt ext{};
  if (extensionFollows) {
    std::vector<uint8_t> bytes(TITLE_CHAR_EXT_STORED_SIZE);
    qn::ByteReader extIn(bytes.data(), bytes.size());
    if (!readExact(stream, bytes.data(), bytes.size()) || !readTitleCharExt(extIn, ext)) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return nullptr;
    }
    if (vertical.changed)
      ext.shadowDistance = std::min(roundToInt(ext.shadowDistance * vertical.scale), BOX_MAX_SHADOW_FULL);
  }

  TitleChar* ch = allocTitleChar(&stored);
  if (!ch) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  if (ch->extension) {
    if (extensionFollows)
      *ch->extension = ext;
    else
      upgradeCharToExtension(*ch, *ch->extension, *box);
  }
  if (useNewGui == 1) {
    upgradeTextureFile(ch->face);
    upgradeTextureFile(ch->border);
    upgradeTextureFile(ch->side);
  }
  ch->widthSize = frameBound26(rescaleSize26(ch->widthSize, horizontal.frame), doc->frameWidth);
  ch->size = frameBound26(rescaleSize26(ch->size, vertical.frame), doc->frameHeight);
  // A character whose em square, as wide as its width setting makes it, is
  // not left in the budget is refused before it is rendered. The rendering
  // then charges the budget with what it really takes: the time of its passes
  // over its maps before they run, and the memory of its maps, images and
  // working storage as it allocates them.
  const uint64_t emPixels = uint64_t(ch->size / 64) * uint64_t(ch->widthSize / 64) * uint64_t(ch->width) / 100;
  if (!charFitsBudget(emPixels * charRenderPasses(ch)) || !renderCharImage(doc, box, ch) || loadBudgetSpent()) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    freeTitleChar(ch);
    return nullptr;
  }
  return ch;
}

// The stored geometry of a box in the live document: rescaled from the
// stored document, then placed at the live centring offsets.
void placeReadBox(const TitleDocument* doc, TitleBox* box, const Rescale& horizontal, const Rescale& vertical) {
  if (horizontal.changed) {
    box->x = roundToInt(box->x * horizontal.scale);
    box->width = rescaleSize(box->width, horizontal.scale);
  }
  if (vertical.changed) {
    box->y = roundToInt(box->y * vertical.scale);
    box->height = rescaleSize(box->height, vertical.scale);
    box->shadowDistance = std::min(roundToInt(box->shadowDistance * vertical.scale),
                                   generation3Full() ? BOX_MAX_SHADOW_FULL : BOX_MAX_SHADOW_CLASSIC);
  }
  box->width = frameBound(box->width, doc->frameWidth);
  box->height = frameBound(box->height, doc->frameHeight);
  box->x = addClamped(box->x, doc->offsetX);
  box->y = addClamped(box->y, doc->offsetY);
}

}  // namespace

// ---- Life cycle ----

void freeCharsOfBox(TitleBox* box) {
  if (!box) return;
  while (Node* n = removeFirstNode(&box->characters)) {
    TitleChar* ch = charOf(n);
    // The marked block must not outlive the characters it starts at.
    if (markAnchor == ch) markAnchor = nullptr;
    freeTitleChar(ch);
  }
  box->cursor = nullptr;
  box->firstVisible = nullptr;
}

void freeTitleBox(TitleBox* box) {
  if (!box) return;
  // The editor must not go on editing a box that is gone.
  if (box == currentBox) currentBox = nullptr;
  freeSlotImage(box->boxImage);
  freeSlotImage(box->backgroundTexture);
  freeSlotImage(box->backgroundImage);
  freeSlotImage(box->maskImage);
  freeSlotImage(box->maskTexture);
  std::free(box->extension);
  box->extension = nullptr;
  freeCharsOfBox(box);
  std::free(box);
}

int32_t setBoxText(TitleBox* box, const XCHAR* text, const TitleChar* templateChar) {
  if (!box) return 0;
  freeCharsOfBox(box);
  if (!templateChar) return 1;
  TitleChar* marker = allocTitleChar(templateChar);
  if (!marker) return 0;
  marker->code = PARAGRAPH_MARKER;
  appendChar(box, marker);
  TitleChar* last = marker;
  for (const XCHAR* c = text; c && *c; ++c) {
    TitleChar* ch = allocTitleChar(templateChar);
    if (!ch) break;
    ch->code = *c;
    appendChar(box, ch);
    last = ch;
  }
  box->cursor = last;
  copyToCurrentAttributes(last);
  return 1;
}

TitleBox* allocTitleBox(TitleDocument* doc, TitlePage* page, const XCHAR* text, const TitleChar* templateChar,
                        int32_t, int32_t, int32_t width, int32_t height) {
  auto* box = static_cast<TitleBox*>(std::calloc(1, sizeof(TitleBox)));
  if (!box) return nullptr;
  initList(&box->characters);
  if (!setBoxText(box, text, templateChar)) {
    freeTitleBox(box);
    return nullptr;
  }
  box->width = width;
  box->height = height;
  box->marginLeft = box->marginRight = box->marginTop = box->marginBottom = BOX_DEFAULT_MARGIN;
  box->verticalAlignment = 0;
  setDefaultBackground(box->background);
  box->shadowFill = box->background;
  box->shadowDistance = 0;
  box->shadowDirection = 1;
  box->shadowBlur = 0;
  box->reservedFill = box->background;
  box->reservedShadow[0] = 0;
  box->reservedShadow[1] = 1;
  box->reservedShadow[2] = 0;
  if (generation3Full()) {
    // Without memory for it the box only lacks its generation-3 mask and background switches.
    box->extension = static_cast<TitleBoxExt*>(std::calloc(1, sizeof(TitleBoxExt)));
    if (box->extension) setDefaultMask(*box->extension, -1);
  }
  if (!loadBoxTextures(doc, box)) {
    freeTitleBox(box);
    return nullptr;
  }
  if (page) {
    box->z = -1 - int32_t(std::min<uint32_t>(countNodes(&page->boxes), INT32_MAX - 1));
    page->currentBox = box;
    appendNodeWithData(&page->boxes, &box->link, reinterpret_cast<uintptr_t>(box));
  }
  if (TitleBox* from = currentBox) {
    box->marginLeft = from->marginLeft;
    box->marginRight = from->marginRight;
    box->marginTop = from->marginTop;
    box->marginBottom = from->marginBottom;
    box->background = from->background;
    box->shadowFill = from->shadowFill;
    std::memcpy(box->reservedShadow, from->reservedShadow, sizeof box->reservedShadow);
    box->verticalAlignment = from->verticalAlignment;
    box->reserved29C = from->reserved29C;
    if (from->backgroundTexture) {
      // Without memory for the copy the box keeps the texture it loaded.
      if (OpImage* copy = copyPicture(from->backgroundTexture)) {
        freeSlotImage(box->backgroundTexture);
        box->backgroundTexture = copy;
      }
    }
  }
  return box;
}

TitleBox* duplicateTitleBox(TitleDocument* doc, TitleBox* box) {
  if (!box) return nullptr;
  auto* copy = static_cast<TitleBox*>(std::malloc(sizeof(TitleBox)));
  if (!copy) return nullptr;
  std::memcpy(copy, box, sizeof *copy);
  copy->link = Node{};
  copy->extension = nullptr;
  if (generation3Full() && box->extension) {
    copy->extension = static_cast<TitleBoxExt*>(std::malloc(sizeof(TitleBoxExt)));
    if (!copy->extension) {
      std::free(copy);
      return nullptr;
    }
    *copy->extension = *box->extension;
  }
  BusyPointer busy;
  copy->cursor = nullptr;
  copy->firstVisible = nullptr;
  copy->boxImage = nullptr;
  copy->backgroundTexture = nullptr;
  copy->backgroundImage = nullptr;
  copy->maskImage = nullptr;
  copy->maskTexture = nullptr;
  initList(&copy->characters);
  // The line table points into the source's characters until the copy is laid out.
  for (LineEntry& line : copy->lines) line.firstChar = nullptr;
  copy->lineCount = 0;
  if (!loadBoxTextures(doc, copy)) {
    freeTitleBox(copy);
    return nullptr;
  }
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
    TitleChar* source = charOf(n);
    TitleChar* ch = allocTitleChar(source);
    if (!ch) {
      freeTitleBox(copy);
      return nullptr;
    }
    if (!renderCharImage(doc, copy, ch)) {
      freeTitleChar(ch);
      freeTitleBox(copy);
      return nullptr;
    }
    appendChar(copy, ch);
    if (source == box->cursor) copy->cursor = ch;
  }
  if (!copy->cursor) copy->cursor = charOf(getLastNode(&copy->characters));
  return copy;
}

// ---- TitleBoxFormat ----

int32_t writeTitleBox(FILE* stream, TitleBox* box) {
  if (!stream || !box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  const int32_t offsetX = currentDocument ? currentDocument->offsetX : 0;
  const int32_t offsetY = currentDocument ? currentDocument->offsetY : 0;
  qn::ByteWriter record(TITLE_BOX_STORED_SIZE);
  const int32_t x = box->x;
  const int32_t y = box->y;
  box->x = int32_t(uint32_t(x) - uint32_t(offsetX));
  box->y = int32_t(uint32_t(y) - uint32_t(offsetY));
  writeTitleBox(record, *box);
  box->x = x;
  box->y = y;
  const uint32_t cursorPosition = getNodePosition(&box->characters, box->cursor ? &box->cursor->link : nullptr);
  if (!writeWord(stream, BOX_MAGIC) || !writeBytes(stream, record) || !writeWord(stream, cursorPosition))
    return 0;
  if (box->extension) {
    qn::ByteWriter ext(TITLE_BOX_EXT_STORED_SIZE);
    writeTitleBoxExt(ext, *box->extension);
    if (!writeBytes(stream, ext)) return 0;
  }
  if (!writeWord(stream, countNodes(&box->characters))) return 0;
  BusyPointer busy;
  qn::ByteWriter ch(TITLE_CHAR_STORED_SIZE + TITLE_CHAR_EXT_STORED_SIZE + 4);
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
    ch.take();
    ch.u32(CHAR_MAGIC);
    writeStoredTitleChar(ch, *charOf(n));
    if (!writeBytes(stream, ch)) return 0;
  }
  return 1;
}

TitleBox* readTitleBox(TitleDocument* doc, const TitleDocument* stored, FILE* stream) {
  uint32_t magic;
  if (!stream || !doc) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  if (!readWord(stream, magic)) return nullptr;
  if (magic != BOX_MAGIC && magic != BOX_MAGIC_V4 && magic != BOX_MAGIC_V5) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  auto* box = static_cast<TitleBox*>(std::calloc(1, sizeof(TitleBox)));
  if (!box) return nullptr;
  bool extensionFollows = false;
  {
    std::vector<uint8_t> record(TITLE_BOX_STORED_SIZE);
    qn::ByteReader in(record.data(), record.size());
    if (!readExact(stream, record.data(), record.size()) || !readTitleBox(in, *box, &extensionFollows)) {
      std::free(box);
      return nullptr;
    }
  }
  initList(&box->characters);
  if (magic != BOX_MAGIC) box->shadowDirection = int32_t(uint32_t(box->shadowDirection) + 1);
  Rescale horizontal, vertical;
  if (stored) {
    horizontal = axisRescale(doc->frameWidth, stored->frameWidth, doc->scaleX, stored->scaleX);
    vertical = axisRescale(doc->frameHeight, stored->frameHeight, doc->scaleY, stored->scaleY);
  }
  placeReadBox(doc, box, horizontal, vertical);

  uint32_t cursorPosition;
  if (!readWord(stream, cursorPosition)) {
    freeTitleBox(box);
    return nullptr;
  }
  // The record reader left every image slot, the list and the cursor null.
  const bool full = generation3Full();
  if (extensionFollows) {
    std::vector<uint8_t> bytes(TITLE_BOX_EXT_STORED_SIZE);
    qn::ByteReader in(bytes.data(), bytes.size());
    TitleBoxExt ext;
    if (!readExact(stream, bytes.data(), bytes.size()) || !readTitleBoxExt(in, ext)) {
      freeTitleBox(box);
      return nullptr;
    }
    if (full) {
      box->extension = static_cast<TitleBoxExt*>(std::malloc(sizeof(TitleBoxExt)));
      if (!box->extension) {
        freeTitleBox(box);
        return nullptr;
      }
      *box->extension = ext;
    }
  } else if (full) {
    box->extension = static_cast<TitleBoxExt*>(std::calloc(1, sizeof(TitleBoxExt)));
    if (!box->extension) {
      freeTitleBox(box);
      return nullptr;
    }
    setDefaultMask(*box->extension, 0);
    box->extension->flags = BOX_EXT_BACKGROUND_ON;
  }
  if (useNewGui == 1) {
    upgradeTextureFile(box->background);
    upgradeTextureFile(box->shadowFill);
  }
  if (!chargeBoxImage(uint64_t(box->width) * uint64_t(box->height)) || !loadBoxTextures(doc, box)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    freeTitleBox(box);
    return nullptr;
  }

  uint32_t count;
  if (!readWord(stream, count)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    freeTitleBox(box);
    return nullptr;
  }
  BusyPointer busy;
  // Each character costs at least its stored record, so a count beyond what
  // the stream holds ends at the first short read.
  for (uint32_t i = 0; i < count; ++i) {
    TitleChar* ch = readBoxChar(doc, box, stream, horizontal, vertical);
    if (!ch) {
      freeTitleBox(box);
      return nullptr;
    }
    appendChar(box, ch);
    if (i + 1 == cursorPosition) box->cursor = ch;
  }
  if (!box->cursor) box->cursor = charOf(getLastNode(&box->characters));
  box->firstVisible = nullptr;
  return box;
}
