// The title set's information file VTS_nn_0.IFO and its menu tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dvdcontext.h"

constexpr uint32_t DVD_SECTOR = 2048;

// What the menu tables read of the disc model: the chapter-menu pages the menu
// writer left behind, their highlight colours, and the menu's own video mode.
struct VtsMenuInfo {
  uint32_t pages;  // 0 for the still menu made from templates
  uint32_t pageFirstSector[DVD_MENU_PAGES];  // page p at [p - 1], from the menu VOB's start
  uint32_t pageFrames[DVD_MENU_PAGES];       // frames of a motion background; 0 or 1 for a still
  uint32_t chaptersPerPage;
  uint32_t menuAudio;   // 0: no menu audio; else its attribute word
  uint32_t menuAspect;  // 0, 1 or 2
  uint32_t spUnits;     // sub-picture units of a page: 0, 1 or 2
  uint32_t selectionColour, actionColour;  // alpha, Y, Cr, Cb from the high byte
  uint32_t framesPerSecond, frameRate100, divisor;
  // A ready menu VOBU address map (motion menus): its end address, then one
  // NAV sector a VOBU, all big-endian as stored. Null when there is none.
  const uint8_t* readyVobuMap;
};

// The menu fields of a disc (library defaults without one).
VtsMenuInfo vtsMenuInfoFromDisc(const DvdContext* disc);

// Each appends its table to out and returns the sectors it takes.
uint32_t writeVtsmPgciUt(const VtsMenuInfo& menu, std::vector<uint8_t>& out, uint32_t menuSectors);
uint32_t writeVtsmCellAdt(const VtsMenuInfo& menu, std::vector<uint8_t>& out, uint32_t menuSectors);
uint32_t writeVtsmVobuAdmap(const VtsMenuInfo& menu, std::vector<uint8_t>& out);
// Bytes of a ready menu VOBU map (end address + 1), or 0 when it is unusable.
size_t readyVobuMapBytes(const uint8_t* map);

// Four BCD bytes hh mm ss ff with the frame-rate bits on the frames byte.
uint32_t dvdPlaybackTime(uint32_t frames, uint32_t framesPerSecond, uint32_t frameRate100, uint32_t divisor);

// What the title multiplexer gathered while it wrote the title VOB.
struct VtsTitleTables {
  uint32_t menuSectors;             // the menu VOB, VTS_nn_0.VOB
  uint32_t titleSectors;            // every piece of the title VOB together
  uint32_t pictures;                // frames of the title
  std::vector<uint32_t> vobuSector;  // NAV sector of every VOBU, from the title VOB's start
  // The picture every VOBU starts with; empty: VOBU i starts at i GOP lengths.
  std::vector<uint32_t> vobuFirstPicture;
  uint32_t audioWord;                // 0 no audio, 0x4001 MPEG-1 Layer II, 0x8001 LPCM
  uint32_t audioStreams = 1;         // streams of that kind (1 or 2) when audioWord is not 0
};

// One cell of the title's program chain: frames [start, end).
struct VtsCell {
  uint32_t startFrame, endFrame;
  uint32_t firstSector, lastVobuSector, lastSector;
};

// The picture each VOBU of the title starts with.
std::vector<uint32_t> vtsVobuFirstPictures(const VtsTitleTables& title, uint32_t gopLength);
// The cells of a title from the disc's chapter list (one cell without a disc).
std::vector<VtsCell> vtsTitleCells(const DvdContext* disc, const VtsTitleTables& title, uint32_t gopLength);

// Video attribute bytes (first byte in bits 15-8) of the title and of the menu.
uint16_t vtsTitleVideoAttributes(const DvdContext* disc);
uint16_t vtsMenuVideoAttributes(const DvdContext* disc);
// The menu attributes of a title set whose title is an angle block.
uint16_t angleMenuVideoAttributes(const DvdContext* disc);

// The whole IFO image, sized from its tables. -1 (errno set) when the tables
// cannot describe a title: no VOBU, a NAV sector outside the title VOB.
int buildVtsIfo(const DvdContext* disc, const VtsTitleTables& title, const VtsMenuInfo& menu,
                std::vector<uint8_t>& image);
// The IFO of a title that is one angle block of `angles` angles, two VOBUs
// a unit, lasting `pictures` on its time line (the pictures of one angle);
// the menu is the still template menu.
int buildAngleVtsIfo(const DvdContext* disc, const VtsTitleTables& title, uint32_t angles,
                     std::vector<uint8_t>& image);
// Writes a built image sector by sector into the file and flushes it.
int writeIfoImage(const std::vector<uint8_t>& image, std::FILE* file);

// Builds the image and writes it into the IFO file the title multiplexer
// created (and closes); every write and the flush are checked.
int writeVtsIfoFile(const DvdContext* disc, const VtsTitleTables& title, std::FILE* file);
