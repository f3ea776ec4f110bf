// Pixel primitives of the title engine and the output of the screen image to
// the GUI toolkit's overlay.
//
// The engine draws into full-screen YUVA images of its own (type 1: one
// native u32 a pixel, Y in the high byte, alpha in the low byte) and copies
// finished rectangles to the overlay, leaving out the rectangles of the open
// editor panels and keeping x and width even for the overlay's 4:2:2 pairs.
#pragma once

#include <cstdint>

#include "opbridgecommon.h"
#include "qnvelmgui.h"

struct GlyphMaps;
struct PanelRegion;
struct TitleBox;

// The fillers the engine clears to: mid grey fully transparent, and video
// black fully transparent.
constexpr uint32_t YUVA_CLEAR = 0x80808000;
constexpr uint32_t YUVA_CLEAR_BLACK = 0x10808000;
// Opaque video white, the second colour of every box frame.
constexpr uint32_t YUVA_FRAME_WHITE = 0xEB8080FF;

// Modes of blendImageRect.
constexpr int32_t BLEND_OVER = 0;  // the source composed over the destination
constexpr int32_t BLEND_VEIL = 1;  // the veil of the marked block over the destination

// A GUI toolkit image (format 2, the same YUVA words) holding the pixels of a
// type-1 image; the source is freed. 0 (the source kept) when the toolkit
// image cannot be made or the source is no YUVA image.
GuiImage* convertToGuiImage(OpImage* image);

// Clear the top-left width x height pixels (cut to the image): type 1 to
// YUVA_CLEAR (or YUVA_CLEAR_BLACK), type 3 to 0; other types stay.
void clearImage(OpImage* image, int32_t width, int32_t height);
void clearImageToBlack(OpImage* image, int32_t width, int32_t height);

// Copy the source rectangle (x, y, width, height) to the destination at
// (offsetX + x, offsetY + y), cut to both images; both must have the same
// pixel size.
void copyImageRect(const OpImage* source, OpImage* destination, int32_t offsetX, int32_t offsetY, int32_t x,
                   int32_t y, int32_t width, int32_t height);

// BLEND_OVER composes the source rectangle at (sourceX, sourceY) over the
// destination at (x, y); BLEND_VEIL veils the destination rectangle (the
// source may be null). Both images are YUVA.
void blendImageRect(const OpImage* source, OpImage* destination, int32_t x, int32_t y, int32_t sourceX,
                    int32_t sourceY, int32_t width, int32_t height, int32_t mode);

// The image's alpha times the mask's Y / 255 over the top-left width x height
// pixels; Y, U and V stay.
void applyMaskAlpha(const OpImage* mask, OpImage* image, int32_t width, int32_t height);

// An anti-aliased line of the given intensity into the coverage map, with the
// step value of each raised pixel into the distance map (the 3D side of a
// character is drawn as such lines).
void drawExtrusionLine(GlyphMaps* maps, int32_t intensity, int32_t width, int32_t height, double x0, double y0,
                       double x1, double y1);

// Show a rectangle of the screen image on the overlay, outside every open
// editor panel.
void showImageRect(const OpImage* screen, int32_t x, int32_t y, int32_t width, int32_t height);
// The worker of showImageRect: the rectangle less region and every region
// after it in openPanelRegions.
void showImageRectClipped(const OpImage* screen, int32_t x, int32_t y, int32_t width, int32_t height,
                          const PanelRegion* region);

// A dashed line two pixels thick written into the screen image and shown;
// it passes behind boxAbove and every box after it in its page's list.
void drawDashedLine(OpImage* screen, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color1,
                    uint32_t color2, const TitleBox* boxAbove);

// The dashed frame just outside the rectangle (x0, y0)-(x1, y1) of
// screenImage, in color and white.
void drawBoxFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color, const TitleBox* boxAbove);
