// The disc model behind the opaque DvdContext of the exported API, and the
// library-wide state every component of the DVD library shares.
#pragma once
#include <cstdint>

#include "qndvdvideo.h"

constexpr uint32_t DVD_MODULE_CODE = 0x03410000;  // log module code
constexpr uint32_t DVD_ERRNO_MODULE = 0x0341;     // errno = (module << 16) | number

constexpr int DVD_MAX_TITLES = 99;
constexpr int DVD_TITLE_RECORDS = 100;
constexpr int DVD_CHAPTER_ENTRIES = 100;
constexpr uint32_t DVD_CHAPTER_EMPTY = 0xFFFFFFFF;
constexpr int DVD_TITLE_BUTTON_SLOTS = 36;
constexpr int DVD_TITLE_BUTTON_KEYS = 18;  // attribute keys reach the first 18 slots
constexpr int DVD_CHAPTER_BUTTON_SLOTS = 36;
constexpr int DVD_MENU_PAGES = 25;
constexpr int DVD_PAGE_BUTTONS = 18;
constexpr int DVD_NAME_UNITS = 128;
constexpr int DVD_CONTEXT_PATH_BYTES = 256;
constexpr int DVD_LIBRARY_PATH_BYTES = 128;

// The provider id written into VIDEO_TS.IFO: 28 characters in a 32-byte field.
extern const char DVD_PROVIDER_ID[];
constexpr int DVD_PROVIDER_ID_BYTES = 32;

// Initial highlight colours: alpha, Y, Cr, Cb from the high byte, the
// conversions of the RGB words 0xBFBB99FF (action) and 0x8484BFFF (selection).
constexpr uint32_t DVD_INITIAL_ACTION_COLOUR = 0xFFAE8471;
constexpr uint32_t DVD_INITIAL_SELECTION_COLOUR = 0xFF877C99;

struct DvdVideoMode {
  uint32_t standard;         // 0 PAL, 1 NTSC
  uint32_t aspect;           // 0, 1 or 2
  uint32_t framesPerSecond;  // 25 or 30
  uint32_t gopLength;        // 12 or 15 pictures
  uint32_t frameDuration;    // 3600 or 3003 ticks of the 90-kHz clock
  uint32_t frameRate100;     // 2500 or 2997
  uint32_t divisor;          // 100
};

// A title-menu button slot; coordinates are inclusive pixels of the
// 720-pixel-wide picture.
struct TitleMenuButton {
  uint32_t xStart, yStart, xEnd, yEnd;
  uint32_t present;
  uint32_t neighbours;  // 0: found by search; else up, down, left, right from the high byte
  uint32_t target;      // low byte 1: a chapter menu; bits 8-19 the title of buttons 10 to 18
};

// A chapter-menu button: the chapter-button records (one a position, shared by
// every page), the arrow records, and the host-placed buttons of each page.
struct MenuButton {
  uint32_t xStart, yStart, xEnd, yEnd;
  uint32_t present;
  uint32_t neighbours;
  uint32_t action;
};

struct MenuStill;

struct DvdContext {
  const DvdImage* titleMenuImage;  // the host's, not owned
  uint8_t* titleMenuStillData;     // owned
  uint32_t titleMenuStillSize;
  XCHAR discName[DVD_NAME_UNITS];
  char providerId[DVD_PROVIDER_ID_BYTES];
  uint32_t titleCount;
  DvdTitleRecord titles[DVD_TITLE_RECORDS];  // 0: the working record of the title set being written
  uint32_t titleWidth, titleHeight;
  DvdVideoMode videoMode;
  uint32_t chapters[DVD_CHAPTER_ENTRIES];  // frame numbers; entry 0 is the title's start
  uint32_t chapterCount;                   // 1 + chapters added
  uint32_t chaptersPerPage;                // 4 to 9
  uint32_t audioMode;                      // 0 LPCM, 1 MPEG-1 Layer II
  uint32_t volumeSize;                     // 2,048-byte sectors
  uint32_t lastTitleSetFrames;
  uint32_t titleMenuVobMade;  // key 0x83430400
  uint32_t introMode;         // key 0x83430401
  uint32_t menuTargets;       // key 0x83430402, two bits a title
  TitleMenuButton titleButtons[DVD_TITLE_BUTTON_SLOTS];
  uint32_t titleMenuLength;     // frames
  uint8_t* titleMenuVobuMap;    // owned; its first four bytes are its end address
  uint32_t titleMenuActionColour;
  uint32_t titleMenuSelectionColour;
  uint32_t titleMenuFrameWidth;
  uint32_t interfaceLevel;
  uint32_t titleMenuAudio;  // 0, 0x4001 MPEG-1 or 0x8001 LPCM
  uint32_t titleMenuAspect;
  uint32_t film;  // 0x80 for film, from bit 7 of the video mode word
  uint32_t angleWord1, angleWord2;
  uint32_t menuPageCount;
  MenuButton chapterButtons[DVD_CHAPTER_BUTTON_SLOTS];
  uint32_t pageActionColour;
  uint32_t pageSelectionColour;
  uint32_t pageFrameWidth;
  MenuStill* pageBackgrounds[DVD_MENU_PAGES];  // owned
  uint32_t pageFirstSector[DVD_MENU_PAGES];
  const DvdSpImage* titleMenuSpImage;  // the host's, not owned
  MenuButton pageButtons[DVD_MENU_PAGES][DVD_PAGE_BUTTONS];
  uint8_t* pageSubPictures[DVD_MENU_PAGES];  // owned sub-picture unit chains
  uint32_t pageChanged[DVD_MENU_PAGES];
  uint8_t* menuVobuMap;  // owned, the title set's menu VOBU address map
  uint32_t menuVobSectors;
  uint32_t pageFrames[DVD_MENU_PAGES];  // pictures of a page's moving background; 0 for a still page
  uint32_t menuAudio;                   // the title set's menu audio: 0, 0x4001 MPEG-1 or 0x8001 LPCM
  uint32_t pageMenuAspect;
  uint32_t page704;
  uint32_t autoPlay;
  uint32_t titleMenuSpStreams;
  MenuButton arrowButtons[2];  // the page-turning arrows of the chapter-menu page being written
  char imagePath[DVD_CONTEXT_PATH_BYTES];
  // Faulty inputs the multiplexers took as they are, each logged as a
  // warning; the host reads the count as DVDV_DISC_INPUT_WARNINGS.
  uint32_t inputWarnings;
};

// The library-wide state: one disc job at a time per process.
struct DvdDefaultStandard {
  uint32_t ntsc;
  uint32_t framesPerSecond;
  uint32_t gopLength;
};
const char* dvdLibraryImagePath();
DvdDefaultStandard dvdDefaultStandard();
// Back to the values of a freshly loaded library (test hook).
void dvdResetLibraryState();

// Releases what the context owns and gives every field its initial value.
void dvdInitContext(DvdContext* ctx);
void dvdReleaseOwned(DvdContext* ctx);

// Default placement of the title-menu buttons from the title count and standard.
void layoutTitleButtons(DvdContext* ctx);
// 0xRRGGBBxx to 0x00YYCrCb.
uint32_t rgbToYCrCb(uint32_t rgb);
