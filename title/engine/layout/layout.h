// Text layout of a box: line breaking, word wrap, alignment, line spacing,
// scrolling to the cursor and vertical alignment (layout.cpp), and the
// composition of the laid-out characters, their shadows, the veil of the
// marked block and the text cursor into the box image (boxtext.cpp).
//
// x positions and advances are 26.6; y positions, line heights and margins are
// whole pixels of the box image.
#pragma once

#include <cstdint>

#include "records.h"

// layoutBox flags: honour the no-wrap switch saved in the document's start-up
// flags (the title API asks for it, the editor does not).
constexpr uint32_t LAYOUT_DOCUMENT_NO_WRAP = 0x1;

// Paragraph alignments carried by paragraph markers.
constexpr int32_t ALIGN_LEFT = 0;
constexpr int32_t ALIGN_CENTER = 1;
constexpr int32_t ALIGN_RIGHT = 2;
constexpr int32_t ALIGN_JUSTIFY = 3;

// A 26.6 value as whole pixels: (v + 32) / 64, truncating towards zero.
constexpr int32_t rounded26(int32_t v) { return static_cast<int32_t>((int64_t(v) + 32) / 64); }

// ((width + height) / 4 * percent) / 100 of the box.
int32_t marginToPixels(const TitleBox* box, int32_t percent);

// Pixels added to every y when the box is drawn.
int32_t verticalAlignOffset(const TitleBox* box);

void layoutBox(const TitleDocument* doc, TitleBox* box, uint32_t flags);

// Measures the line from first up to (not including) end, null at the end of
// the text, and applies the alignment; innerWidth is 26.6.
void alignLine(TitleBox* box, LineEntry* line, TitleChar* first, TitleChar* end, int32_t alignment,
               int32_t innerWidth);

// The character that begins the next line when the line overflows at ch.
TitleChar* findLineBreak(TitleBox* box, TitleChar* ch);

// The box must have been laid out and its background copied into the box image.
void drawBoxShadows(const TitleDocument* doc, TitleBox* box);
void drawBoxText(const TitleDocument* doc, TitleBox* box);

// The cursor stands after cursorChar; null puts it at the start of the text.
void drawTextCursor(TitleBox* box, TitleChar* cursorChar);
