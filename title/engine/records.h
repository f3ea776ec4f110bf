// The records of a title: characters (which double as styles), their surface
// fills and generation-3 extensions, and the document, page and box records.
//
// These are the native in-memory forms: the stated field order, native types
// and pointers. Their stored forms (the byte images of the 32-bit records that
// style, box, page, archive and title document files hold) are written and read
// only through recordcodec.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opbridgecommon.h"
#include "qnlstlib.h"
#include "xchar.h"

// Module code of every log event of the title editor.
constexpr uint32_t TITLE_MODULE = 0x6AE0000;

// Magic words of the stored character records (kind 02 of the 0x9E70ttvv family).
constexpr uint32_t CHAR_MAGIC = 0x9E700204;
constexpr uint32_t CHAR_EXT_MAGIC = 0x9E700205;

constexpr uint16_t PARAGRAPH_MARKER = 0xE004;

// Sizes of the stored records.
constexpr size_t TITLE_CHAR_STORED_SIZE = 1680;
constexpr size_t TITLE_CHAR_EXT_STORED_SIZE = 684;
constexpr size_t SURFACE_FILL_STORED_SIZE = 292;
constexpr size_t BEVEL_LIGHT_STORED_SIZE = 44;
constexpr size_t TITLE_DOCUMENT_STORED_SIZE = 484;
constexpr size_t TITLE_PAGE_STORED_SIZE = 432;
constexpr size_t TITLE_BOX_STORED_SIZE = 19088;
constexpr size_t TITLE_BOX_EXT_STORED_SIZE = 376;
constexpr size_t LINE_ENTRY_STORED_SIZE = 36;

constexpr size_t TITLE_NAME_SIZE = 64;          // folder, file and category names
constexpr size_t TEXTURE_SETTINGS_SIZE = 112;   // the texture library's settings record
constexpr size_t BOX_LINE_TABLE_ROWS = 500;

// Defaults of new styles; a stored name that cannot be used falls back to them.
constexpr const char* DEFAULT_STYLE_CATEGORY = "default_0000";
constexpr const char* DEFAULT_TEXTURE_FOLDER = "concrete_0000";  // below /programs/lettrino/textures/
constexpr const char* DEFAULT_TEXTURE_FILE = "concrete_03.jpg";
constexpr const char* DEFAULT_OVERLAY_FOLDER = "geometric_0000";  // below /programs/lettrino/overlay/
constexpr const char* DEFAULT_OVERLAY_FILE = "circle_01.png";

enum FillType : uint32_t {
  FILL_COLOR = 0,
  FILL_LIBRARY_TEXTURE = 1,
  FILL_TEXTURE_FILE = 2,
};

enum FillMapping : uint32_t {
  MAPPING_COVER = 0,
  MAPPING_STRETCH = 1,
  MAPPING_CENTER = 2,
  MAPPING_TILE = 3,
};

enum EffectFlags : uint32_t {
  EFFECT_MASK = 0x01,
  EFFECT_BORDER = 0x02,
  EFFECT_3D = 0x04,
  EFFECT_DISTORTION = 0x08,
  EFFECT_DROP_SHADOW = 0x10,
};

enum TextFlags : uint32_t {
  TEXT_BOLD = 0x01,
  TEXT_SUPERSCRIPT = 0x04,
  TEXT_SUBSCRIPT = 0x08,
  TEXT_SMALL_CAPS = 0x10,
};

// The texture library's settings record, carried here as an opaque block: the
// engine copies it between fills and hands it back to the texture library.
struct TextureSettings {
  uint8_t bytes[TEXTURE_SETTINGS_SIZE];
};
static_assert(sizeof(TextureSettings) == TEXTURE_SETTINGS_SIZE);

// One light of a bevelled face. length is the Euclidean length of (x, y, z);
// w is carried along and not read by shading.
struct BevelLight {
  uint8_t intensity;  // 0 off, 255 full
  double x;
  double y;
  double z;
  double w;
  double length;
};

// How one surface is filled: a colour, a texture of the texture library or a
// texture file below "/programs/lettrino/textures/".
struct SurfaceFill {
  uint32_t fillType;                    // FillType
  uint32_t color;                       // YuvaColor
  TextureSettings textureSettings;      // for FILL_LIBRARY_TEXTURE
  char textureFolder[TITLE_NAME_SIZE];  // for FILL_TEXTURE_FILE
  char textureFile[TITLE_NAME_SIZE];
  uint32_t mapping;                     // FillMapping
  int32_t textureScale;                 // mask size in percent in a mask fill
  uint8_t reserved[36];
};
static_assert(sizeof(SurfaceFill) == SURFACE_FILL_STORED_SIZE, "SurfaceFill holds no reference");

// The generation-3 effects of a character; only characters of the
// generation-3 full GUI own one.
struct TitleCharExt {
  SurfaceFill maskFill;
  uint32_t effectFlags;  // EffectFlags
  uint32_t textFlags;    // TextFlags
  SurfaceFill shadowFill;
  int32_t shadowDistance;
  int32_t shadowDirection;  // 0..8
  int32_t shadowBlur;
  int32_t borderMode;  // 1 centred on the outline, 2 outside it
  int32_t shadowImageX;
  int32_t shadowImageY;
  uint8_t reserved[68];
};
static_assert(sizeof(TitleCharExt) == TITLE_CHAR_EXT_STORED_SIZE, "TitleCharExt holds no reference");

// The four maps a rendered glyph leaves on its character (memory only).
struct GlyphMaps {
  int16_t width;
  int16_t height;
  uint16_t* distanceMap;
  uint8_t* coverageMap;
  uint8_t* regionMap;
  int16_t* lightMap;
  double deepestDistance;
};

struct TitleChar {
  Node link;
  uint16_t code;
  // The style part starts here and runs up to size.
  uint32_t legacyWord;
  char styleCategory[TITLE_NAME_SIZE];
  BevelLight bevelLights[4];
  uint32_t uniqueId;
  XCHAR displayName[16];
  XCHAR fontName[64];
  int32_t borderWidth;      // percent of the font size
  int32_t bevelWidth;       // percent of the deepest inside distance
  int32_t bevelSecond;
  int32_t distortionAmount;
  int32_t distortionSubdivision;
  int32_t distortionStyle;
  int32_t distortionScope;
  int32_t depth3D;          // percent of the font size
  int32_t direction3D;      // 0 up-right, 1 down-right, 2 down-left, 3 up-left
  int32_t option3D;
  SurfaceFill face;
  SurfaceFill border;
  SurfaceFill side;
  char overlayFolder[TITLE_NAME_SIZE];
  char overlayFile[TITLE_NAME_SIZE];
  int32_t overlayMode;      // 0 none, 1 tiled, 2 one centred shape
  int32_t overlaySize;      // percent of the face line height
  int32_t maskSpacing;      // percent of the shape size
  uint8_t italic;
  uint8_t softEdge;
  TitleCharExt* extension;
  uint8_t reserved1[32];
  // The metrics part.
  int32_t size;             // 26.6
  int32_t alignment;        // on paragraph markers: 0 left, 1 centre, 2 right, 3 justify
  int32_t lineSpacing;      // on paragraph markers, percent
  int32_t tracking;         // percent of the advance
  int32_t width;            // percent applied to widthSize
  int32_t widthSize;        // 26.6
  uint8_t reserved2[36];
  // Layout and render caches.
  int32_t layoutX;          // 26.6
  int32_t layoutAdvance;    // 26.6
  OpImage* charImage;
  GlyphMaps* glyphMaps;
  void* ftLibrary;
  void* ftFace;
  int32_t glyphAdvance;     // the glyph and face metrics are 26.6
  int32_t glyphVerticalAdvance;
  int32_t glyphBearingX;
  int32_t glyphBearingY;
  int32_t glyphWidth;
  int32_t glyphHeight;
  int32_t faceAscender;
  int32_t faceLineHeight;
  int32_t faceMaxAdvance;
  int32_t lineIndex;
  OpImage* shadowImage;
  uint8_t reserved3[32];
};

struct TitleDocument {
  uint8_t reserved0[12];
  NodeList pages;           // of TitlePage
  double scaleX;            // picture pixels per frame pixel
  double scaleY;
  double frameWidth;
  double frameHeight;       // frame lines: twice the project's field height
  int32_t offsetX;          // centring offset of the fitted picture on the screen
  int32_t offsetY;
  double pixelAspect;       // per mille
  double widthFactor;       // per mille
  NodeList textureCache;
  uint32_t textureCacheBytes;
  int32_t displayedWidth;
  int32_t displayedHeight;
  uint32_t startupFlags;    // editorStartupFlags saved with the title
  uint8_t reserved1[368];
};

struct TitleBox;

struct TitlePage {
  Node link;
  NodeList boxes;           // of TitleBox, in stacking order (last on top)
  TitleBox* currentBox;
  uint32_t lastTab;
  uint8_t reserved[396];
};

// One row of a box's line table, written by layout.
struct LineEntry {
  int32_t y;
  int32_t height;
  int32_t ascent;
  TitleChar* firstChar;
  int32_t xOffset;          // 26.6
  uint32_t reserved[4];
};

struct TitleBoxExt {
  SurfaceFill maskFill;
  uint32_t flags;           // 0x1 box mask on, 0x2 box background on
  int32_t backgroundOffsetX;
  int32_t backgroundOffsetY;
  uint8_t reserved[72];
};
static_assert(sizeof(TitleBoxExt) == TITLE_BOX_EXT_STORED_SIZE, "TitleBoxExt holds no reference");

constexpr uint32_t BOX_EXT_MASK_ON = 0x1;
constexpr uint32_t BOX_EXT_BACKGROUND_ON = 0x2;

struct TitleBox {
  Node link;
  int32_t x;                // picture pixels
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t z;                // -1, -2, ... in list order
  int16_t marginLeft;       // percent of (width + height) / 4
  int16_t marginRight;
  int16_t marginTop;
  int16_t marginBottom;
  OpImage* boxImage;
  OpImage* backgroundTexture;
  SurfaceFill background;
  SurfaceFill shadowFill;
  int32_t shadowDistance;   // frame pixels; 0 = no classic shadow
  int32_t shadowDirection;  // 0..8
  int32_t shadowBlur;
  NodeList characters;      // of TitleChar, starting with a paragraph marker
  TitleChar* cursor;
  TitleChar* firstVisible;
  uint16_t reserved29C;
  LineEntry lines[BOX_LINE_TABLE_ROWS];
  uint32_t lineCount;
  int32_t textHeight;
  int32_t widestLine;
  int32_t verticalAlignment;  // 0 top, 1 centre, 2 bottom
  OpImage* backgroundImage;
  SurfaceFill reservedFill;
  int32_t reservedShadow[3];
  TitleBoxExt* extension;
  OpImage* maskImage;
  OpImage* maskTexture;
  uint32_t maskResetFlag;
  uint8_t reserved[76];
};

// ---- Characters and styles (char.cpp) ----

// The attributes new characters are made from; the GUI writes single
// attributes here before a setter copies them into characters.
extern TitleChar currentAttributes;

// The marked block of the edited box: the characters after the earlier of
// markAnchor and the cursor up to and including the later one.
extern TitleChar* markAnchor;
extern uint32_t markBackward;  // 1 when the cursor comes first
extern uint32_t markActive;    // 1 while a block was marked
extern uint32_t blockMarkMode;      // 1 while cursor moves extend the block

// True in the generation-3 full GUI, the only mode whose records own extensions.
bool generation3Full();

TitleChar* allocTitleChar(const TitleChar* templateChar);
void freeTitleChar(TitleChar* ch);
void copyToCurrentAttributes(const TitleChar* ch);
GlyphMaps* allocGlyphMaps(int width, int height);
void freeGlyphMaps(GlyphMaps* maps);
// What the pixel maps of width x height glyph maps take.
uint64_t glyphMapsBytes(int64_t width, int64_t height);

void setParagraphAlignment(TitleBox* box, int32_t alignment);
void setBoxAlignment(int32_t alignment);
void setParagraphLineSpacing(TitleBox* box, int32_t percent);
int32_t getParagraphAlignment(TitleBox* box);
int32_t getParagraphLineSpacing(TitleBox* box);
int32_t getCursorFontSize(TitleBox* box);
int32_t getCursorWidth(TitleBox* box);
int32_t getCursorTracking(TitleBox* box);

// ---- Character measures (measure.cpp) ----

int32_t charWidth26(const TitleDocument* doc, const TitleChar* ch);
int32_t borderWidthPixels(const TitleDocument* doc, const TitleChar* ch);
int32_t sideExtentX(const TitleDocument* doc, const TitleChar* ch);
int32_t sideExtentY(const TitleDocument* doc, const TitleChar* ch);
int32_t sideShiftY(const TitleDocument* doc, const TitleChar* ch);
int32_t boxShadowOffsetX(const TitleDocument* doc, const TitleBox* box);
int32_t boxShadowOffsetY(const TitleDocument* doc, const TitleBox* box);
int32_t charShadowOffsetX(const TitleDocument* doc, const TitleChar* ch);
int32_t charShadowOffsetY(const TitleDocument* doc, const TitleChar* ch);
