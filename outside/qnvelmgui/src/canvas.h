// Pixel operations on the screen framebuffer (YuvaColor words).
#pragma once
#include <cstdint>
#include <string>

#include "qnvelmgui.h"

namespace qngui {

// Inclusive rectangle in screen pixels.
struct Clip {
  int x0, y0, x1, y1;
};

Clip screenClip();
Clip intersect(const Clip& a, const Clip& b);
bool emptyClip(const Clip& c);

void putPixel(int x, int y, uint32_t yuva, const Clip& clip);
// Source-over blend by the colour's alpha.
void blendPixel(int x, int y, uint32_t yuva, const Clip& clip);
void fillRect(int x0, int y0, int x1, int y1, uint32_t yuva, const Clip& clip);
void frameRect(int x0, int y0, int x1, int y1, uint32_t yuva, const Clip& clip);
void drawLine(int x0, int y0, int x1, int y1, uint32_t yuva, const Clip& clip);
// Text in cells from its top-left corner; returns the width drawn.
int drawText(int x, int y, const std::u16string& text, uint32_t yuva, const Clip& clip);
// Text centred (or left-aligned) in a box, vertically centred, cut to the box.
void drawTextInBox(int x, int y, int w, int h, const std::u16string& text, uint32_t yuva, bool centre,
                   const Clip& clip);
// Writes an image with its alpha over the screen; `doubled` shows each row twice.
void drawImage(const GuiImage* image, int x, int y, bool doubled, const Clip& clip);
void drawImageScaled(const GuiImage* image, int x, int y, int w, int h, const Clip& clip);

}  // namespace qngui
