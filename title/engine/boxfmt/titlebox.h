// Text boxes: creation with the defaults of a new box, copies, replacing the
// text, release, and TitleBoxFormat, the stored form of a box inside title
// document files and archives.
//
// TitleBoxFormat, in this order:
//   u32 BOX_MAGIC (older boxes carry BOX_MAGIC_V4 or BOX_MAGIC_V5)
//   the 19,088-byte TitleBox record, x and y relative to the centring offsets
//     of currentDocument
//   u32 1-based position of the cursor character, 0 without a cursor
//   the 376-byte TitleBoxExt, when the record's extension slot is set
//   u32 character count
//   per character: u32 CHAR_MAGIC, the 1,680-byte TitleChar record and its
//     684-byte TitleCharExt when the character's extension slot is set
#pragma once

#include <cstdint>
#include <cstdio>

#include "loadbudget.h"
#include "records.h"

constexpr uint32_t BOX_MAGIC = 0x9E700106;
// Boxes of these versions stored the shadow direction one lower.
constexpr uint32_t BOX_MAGIC_V4 = 0x9E700104;
constexpr uint32_t BOX_MAGIC_V5 = 0x9E700105;

constexpr uint32_t BOX_BACKGROUND_COLOR = 0x108080FF;
constexpr int16_t BOX_DEFAULT_MARGIN = 5;
constexpr const char* BOX_DEFAULT_MASK = "/imagepool/alpha/vexlin3ip/masks/mask_01.png";
// Largest classic shadow distance a rescaled box keeps, by GUI.
constexpr int32_t BOX_MAX_SHADOW_FULL = 50;
constexpr int32_t BOX_MAX_SHADOW_CLASSIC = 20;

// A new box of width x height with the text made from templateChar (no
// characters at all with a null template), textures loaded for doc. With a
// page it goes on top of the page and becomes the page's current box; the
// margins, fills and alignment come from currentBox when there is one.
TitleBox* allocTitleBox(TitleDocument* doc, TitlePage* page, const XCHAR* text, const TitleChar* templateChar,
                        int32_t reserved1, int32_t reserved2, int32_t width, int32_t height);
void freeTitleBox(TitleBox* box);
void freeCharsOfBox(TitleBox* box);
// 1, or 0 when the first character cannot be allocated.
int32_t setBoxText(TitleBox* box, const XCHAR* text, const TitleChar* templateChar);
// A new unlinked copy with its own characters and images, or null.
TitleBox* duplicateTitleBox(TitleDocument* doc, TitleBox* box);

// 1, or 0 at the first failed write (the stream stays where it stopped).
int32_t writeTitleBox(FILE* stream, TitleBox* box);

// A new unlinked box read from stream, or null. doc is the live document,
// stored the document stored in the same file; geometry is rescaled from
// stored to doc (a null stored document means the same geometry). A box is
// at most twice the live frame wide and high, a character twice its height
// (and at least the editor's largest size): more than the editor makes.
TitleBox* readTitleBox(TitleDocument* doc, const TitleDocument* stored, FILE* stream);
