// The rendering stages that creating, copying and reading boxes and pages
// call: character images, box textures and the redraw of the current page.
#pragma once

#include <cstdint>

#include "boxbackground.h"
#include "records.h"
#include "redraw.h"

// 1 when the character image (and shadow) was made, else 0.
int32_t renderCharImage(const TitleDocument* doc, TitleBox* box, TitleChar* ch);
