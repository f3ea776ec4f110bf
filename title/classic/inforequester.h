// The classic GUI's information requester: the editor's version line (or the
// installation's GUI version) and whether the title uses user-installed fonts.
#pragma once

#include <string>

#include "xchar.h"

struct TitleDocument;

// The version line the requester shows; rewritten at every opening.
extern XCHAR guiVersionText[2048];

// The version behind "VER:" in the first line of
// "/programs/lettrino/guiversion.txt" below QNHOME that holds the marker;
// empty without QNHOME, file or marker.
std::u16string readGuiVersionText();

// Builds guiVersionText from the editor's version number "major.minor" and,
// when the installation names one, the GUI version; false (text kept) when
// the number does not parse.
bool buildVersionLine(const char* version);

// 1 when a character of the document uses a font of the user font directory.
bool documentUsesUserFonts(const TitleDocument* doc);

void runInfoRequester(const TitleDocument* doc);
