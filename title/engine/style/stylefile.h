// Styles: one TitleChar stored in a style file of the style library, with a
// preview picture and, for styles the classic editor saved, a name file with
// the style's display name in the current language.
//
// The library is a tree of category folders below the installation root; the
// three files of one style share the short name the tool library makes from
// the display name: "<category>/<short>.stl", ".pic" and ".uci".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "opbridgecommon.h"
#include "records.h"

constexpr const char* CLASSIC_STYLES_FOLDER = "/programs/lettrino/styles/";
constexpr const char* X3_STYLES_FOLDER = "/programs/lettrino/vexlin3/styles/";

// The styles folder of the running generation (useNewGui), below the root.
const char* stylesFolder();

// ---- .stl: u32 magic, the stored TitleChar, and for CHAR_EXT_MAGIC its TitleCharExt ----

constexpr size_t STYLE_FILE_RECORD_SIZE = 4 + TITLE_CHAR_STORED_SIZE;
constexpr size_t STYLE_FILE_EXT_SIZE = STYLE_FILE_RECORD_SIZE + TITLE_CHAR_EXT_STORED_SIZE;

// The bytes of a style file. With withExtension the file is a CHAR_EXT_MAGIC
// one and carries the character's extension (zeroed when it has none);
// otherwise a CHAR_MAGIC one whose extension slot is 0. The legacy word is
// stored as 0.
std::vector<uint8_t> encodeStyleFile(const TitleChar& ch, bool withExtension);

// A new character (freeTitleChar) from the bytes of a style file, or null
// when they hold none. The magic decides whether an extension follows. Old
// records are brought to the current layout, classic styles read by the
// generation-3 editor are upgraded to its effects, and in the classic
// generation the character keeps no extension. magic (optional) receives the
// file's magic word.
TitleChar* decodeStyleFile(std::span<const uint8_t> bytes, uint32_t* magic);

// Gives a classic style the generation-3 effects that stand for its
// attributes: library textures for texture files, a mask for the overlay,
// effect switches, and stock settings for the effects it did not use.
// The character must have an extension.
void upgradeClassicStyle(TitleChar& ch);

// ---- .pic: u16 width, u16 height, then width x height YUVA words, LE ----

// The side of a square preview: four width units and twice the GUI font
// height with its spacing; 0 when the toolkit's metrics give no room.
int32_t stylePreviewSide();
// A square YUVA preview of the picture, mid grey where the scaled picture
// does not reach; null when it cannot be made.
OpImage* makeStylePreview(const OpImage* picture);
std::vector<uint8_t> encodePreviewFile(const OpImage& preview);

// ---- .uci: "<BOM><language>: <display name>\r\n" in UTF-16 LE ----
std::vector<uint8_t> encodeDisplayNameFile(const XCHAR* displayName);

// ---- The library ----

// Classic save into the library under the character's display name; asks
// before replacing a style of that name. 1 saved, 0 not saved.
int32_t saveStyleToLibrary(TitleChar* ch, const char* category, const OpImage* preview);
// Generation-3 save of the character with its extension to path + ".stl"
// and its preview to path + ".pic" (path complete, no root put in front).
// 0 saved, -1 failed (also when there is no preview; the .stl is written).
int32_t saveStyleFile(TitleChar* ch, const char* path, const OpImage* preview);
// The style name (with or without ".stl") of the category, or null.
TitleChar* loadStyleFromLibrary(const char* category, const char* name);
