// The classic attribute panels' road from an edited scratch character to the
// whole current box: a fill is optionally edited with the requester of its
// fill type, the edited group is copied into every character of the box and
// the box is optionally shown at once as a one-line preview. The font of the
// box is chosen with the font requester.
#pragma once

#include <cstdint>

#include "records.h"

// Flags of the fill and overlay operations.
constexpr uint32_t SURFACE_EDIT = 0x1;     // open the requester of the fill type first
constexpr uint32_t SURFACE_PREVIEW = 0x2;  // render and show the box as one line

// Which fill a texture browser edits: of a character, or the box's shadow.
constexpr uint32_t TEXTURE_FACE = 1;
constexpr uint32_t TEXTURE_BORDER = 2;
constexpr uint32_t TEXTURE_SIDE = 4;
constexpr uint32_t TEXTURE_SHADOW = 8;

// The colour or library texture of a fill, through the palette requester or
// the texture library's requester: 1 when the user confirmed a different
// value, which the fill then holds.
int32_t editFillColour(SurfaceFill& fill);
int32_t editFillLibraryTexture(SurfaceFill& fill);

// 1 when the requester changed the fill. With SURFACE_EDIT a cancelled
// requester, or a fill type no requester edits, leaves the face of the box's
// characters untouched and answers 0; without it the face is copied and 1.
uint32_t applyFaceSurfaceToBox(TitleChar* ch, TitleBox* box, uint32_t flags);
// The border (width and fill) and the 3D side (depth, direction, option word
// and fill) are copied whatever the requester answered; 1 when it changed.
uint32_t applyBorderToBox(TitleChar* ch, TitleBox* box, uint32_t flags);
uint32_t apply3DSideToBox(TitleChar* ch, TitleBox* box, uint32_t flags);
// The overlay block; with SURFACE_EDIT the overlay browser's answer, else 1.
uint32_t applyOverlayToBox(TitleChar* ch, TitleBox* box, uint32_t flags);
// Copy and show at once: 0 when the preview cannot be rendered, else 1 (also
// without a box).
uint32_t applyBevelToBox(TitleChar* ch, TitleBox* box);
uint32_t applyDistortionToBox(TitleChar* ch, TitleBox* box);
// The font requester on the character's font and size; on OK the character
// and every character of the box take the chosen font at the chosen size.
// 1 on OK, else 0.
uint32_t requestFontForBox(TitleChar* ch, TitleBox* box);
