// Menu sub-picture preparation shared by the title menu, the title-set menus
// and the chapter-menu pages.
#pragma once
#include <cstdint>

#include "dvdcontext.h"
#include "spu_codec.h"

struct SubPictureSource {
  const DvdSpImage* image;
  // Bitmap column of the image's column 0: 8 for a 704-pixel image in the
  // 720-pixel bitmaps of the menus with motion, else 0.
  int columnOffset;
  // The title menu with motion reads two rows fewer into the letterboxed
  // rendition, as it does into the full-height one.
  bool letterboxSkipsTwoRows;
};

// The full-height unit and, for aspect 1 or 2, a letterboxed one joined after
// it; nullptr when no unit could be coded. The bitmap is the scratch surface.
uint8_t* prepareImageSubPicture(const DvdContext* disc, SpuBitmap* bitmap, const SubPictureSource& source,
                                uint32_t aspect);

enum class ButtonFrameMenu { TitleMenuWithMotion, TitleSetMenuWithMotion, VideoManager };
// Frames of colour 3 around the title buttons, coded as one unit.
uint8_t* prepareButtonSubPicture(const DvdContext* disc, SpuBitmap* bitmap, ButtonFrameMenu menu);
