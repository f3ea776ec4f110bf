// The images rendering paints a character's surfaces from: fill images of
// a SurfaceFill (a 64 x 64 colour square, or a library or file texture at the
// document's picture size), their mapping onto a surface, the one-byte
// overlay and mask shapes at the character's size, and the repeated-shape
// thumbnails of the overlay and mask browsers.
//
// Every image returned belongs to the caller; 0 when it cannot be made. The
// document is only read, apart from its texture cache, which remembers the
// textures these images are made from.
#pragma once

#include <cstdint>

#include "opbridgecommon.h"
#include "qnvelmgui.h"
#include "records.h"

// Fill images (YUVA) of the face, border and 3D side of a character, of a
// box's classic shadow, and of a character's generation-3 shadow (colour and
// library textures only); 0 also for a fill type they do not take.
OpImage* makeFaceFillImage(const TitleDocument* doc, const TitleChar* ch);
OpImage* makeBorderFillImage(const TitleDocument* doc, const TitleChar* ch);
OpImage* makeSideFillImage(const TitleDocument* doc, const TitleChar* ch);
OpImage* makeBoxShadowFillImage(const TitleDocument* doc, const TitleBox* box);
OpImage* makeCharShadowFillImage(const TitleDocument* doc, const TitleChar* ch);

// Shape images (one byte a pixel) sized to the character's face line height:
// the classic overlay picture, and the generation-3 mask (its colour or its
// library texture).
OpImage* makeOverlayImage(const TitleDocument* doc, const TitleChar* ch);
OpImage* makeMaskImage(const TitleDocument* doc, const TitleChar* ch);

// Whether the picture is YUVA of one colour (as a colour fill is made), and
// that colour.
bool flatColour(const OpImage* image, uint32_t& colour);
// A new fill image of width x height (each made even) from fill by mapping;
// fill stays the caller's. A flat colour mapped by cover or stretch is that
// colour everywhere.
OpImage* mapFillToSize(const OpImage* fill, int32_t width, int32_t height, uint32_t mapping);

// A toolkit image of width x height showing the shape repeated in staggered
// rows: shape pixels below 240 almost fully transparent, the rest and the
// gaps opaque white. The shape is consumed, also when no image results.
GuiImage* makeOverlayThumbnail(OpImage* shape, int32_t width, int32_t height);
