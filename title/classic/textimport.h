// Text into the current box at the cursor: a text file the user picks with
// the system's file-open dialog (UTF-8 with byte-order mark, or 8-bit text),
// or a wide text the caller has. Line feeds start paragraphs, carriage
// returns are dropped, and the length is limited by the character size.
#pragma once

#include "xchar.h"

void importTextFileIntoBox();
// The text stays the caller's.
void insertTextIntoBox(const XCHAR* text);
// A new wide string of the picked file (free it with free), or 0.
XCHAR* readTextFileAsWide();
// A new 2048-byte 8-bit path (free it with free), or 0 when cancelled or failed.
char* chooseTextFile();

// Code units a text may have at a character size of sizePixels.
unsigned long textLengthLimit(unsigned long sizePixels);
