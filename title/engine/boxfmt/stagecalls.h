// The rendering stages that creating, copying and reading boxes and pages
// call: character images, box textures and the redraw of the current page.
#pragma once

#include <cstdint>

#include "records.h"

// 1 when the character image (and shadow) was made, else 0.
int32_t renderCharImage(const TitleDocument* doc, TitleBox* box, TitleChar* ch);
// A new box image at the box size and the background (and mask) textures;
// 0 when the box image cannot be allocated, else 1.
int32_t loadBoxTextures(TitleDocument* doc, TitleBox* box);
// Lays out and draws every box of currentPage into the screen image.
void redrawAllBoxes();
