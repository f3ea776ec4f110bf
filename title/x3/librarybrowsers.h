// The texture and overlay browsers: a strip across the visible area with one
// row of thumbnails of a library category, a scroller, a category list on a
// small panel beside it, and a collapsed form that holds only the placement
// and collapse buttons. The classic modal loops own a record, read the
// messages and call these operations; the style browser shares the frame of
// the selected thumbnail.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../classic/libraryscan.h"
#include "editorstate.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "xchar.h"

struct TitleBox;
struct TitleChar;
struct SurfaceFill;

// The toolkit's units at the moment of use (nothing is cached) and the
// geometry of the thumbnail row the browsers share.
struct BrowserUnits {
  BrowserUnits();
  static int32_t W(int32_t n) { return vgConvertWidth(n); }
  static int32_t H(int32_t n) { return vgConvertHeight(n); }
  int32_t G, F, FH, A, E;   // button, monitor font, GUI font, added height, list row margin
  int32_t L, R, T, B, V;    // visible area: inclusive edges and width
  int32_t S, K, D;          // thumbnail side, category rows, collapse shift
  int32_t C, avail, N, spare, Q, gap, step;  // the row's cells
  int32_t mainHeight() const { return 2 * (W(4) + 2 * (F + W(6) + A + 6)); }
  int32_t collapsedHeight() const { return W(4) + 2 * (F + 2 * W(6) + A + 8); }
  int32_t listHeight() const { return K * (FH + 2 * E); }
  // Extra x of the first thumbnail of a row centred in the spare width.
  int32_t rowShift(bool centred) const { return centred ? 2 * (((N - 1) * (Q - 2 * gap) / 2) / 2) : 0; }
  int32_t buttonRow1() const { return 2 * (F + A + W(6)) + W(4) + 12; }
  int32_t buttonRow2() const { return 3 * (F + A) + 2 * (W(4) + W(6)) + 16; }
};

// The one record layout of both browsers. A new record takes the editor's
// placement, is expanded, and has no panels, regions or list entries.
struct LibraryBrowser {
  LibraryBrowser();
  LibraryBrowser(const LibraryBrowser&) = delete;
  LibraryBrowser& operator=(const LibraryBrowser&) = delete;

  uint32_t placement;  // non-zero: at the top of the visible area
  uint32_t collapsed = 0;
  int16_t stripRect[4] = {};     // the main panel on the screen: x, y, w, h
  int16_t categoryRect[4] = {};  // the category panel on the screen
  PanelRegion* stripRegion = nullptr;
  PanelRegion* categoryRegion = nullptr;
  VgHandle stripPanel = 0;
  VgHandle sideButtonFrame = 0;
  VgHandle okButtonFrame = 0;
  VgHandle categoryListFrame = 0;
  NodeList categories;  // LibraryCategory, owned
  NodeList entries;     // LibraryEntry with thumbnails, owned
  LibraryCategory* currentCategory = nullptr;
  int32_t selection = 0;  // 1-based number in entries; 0 none, past the end selects nothing
  VgHandle mainPanel = 0;
  VgHandle categoryPanel = 0;
  VgHandle placementButton = 0;
  VgHandle collapseButton = 0;
  VgHandle stripScroller = 0;
  VgHandle categoryList = 0;
  VgHandle cancelButton = 0;
  VgHandle okButton = 0;
};

struct TextureBrowser : LibraryBrowser {};
struct OverlayBrowser : LibraryBrowser {};

// The SurfaceFill a texture browser works on: of the character when one is
// given (selector 2 border, 4 3D side, else face), else of the box (8 shadow,
// else background).
SurfaceFill* textureBrowserTarget(TitleBox* box, TitleChar* titleChar, uint32_t selector);

// 1 when the browser stands; 0 when the library has no category (logged) or a
// panel or gadget could not be made (everything made is closed again).
uint32_t createTextureBrowser(TextureBrowser* browser, VgHandle parent, TitleBox* box, TitleChar* titleChar,
                              uint32_t selector);
// Removes regions and panels, shows the picture under them again and empties
// both lists; the record may be created again.
void closeTextureBrowser(TextureBrowser* browser);
void drawTextureGrid(TextureBrowser* browser);
// 1 when the screen point lies on a cell whose number differs from the
// selection, which then moves there and the row is redrawn.
uint32_t pickTextureGridEntry(TextureBrowser* browser, int32_t x, int32_t y);
// Writes the selected picture's category folder and file into the target.
void storeTextureSelection(TextureBrowser* browser, TitleBox* box, TitleChar* titleChar, uint32_t selector);
// Shows currentCategory, set by the caller, and stores that category's picture
// of the target's file name into the target when it has one.
void changeTextureCategory(TextureBrowser* browser, TitleBox* box, TitleChar* titleChar, uint32_t selector);

// A new overlay record (new'd; the caller deletes it).
OverlayBrowser* initOverlayBrowser();
uint32_t createOverlayBrowser(OverlayBrowser* browser, VgHandle parent, TitleChar* titleChar);
void closeOverlayBrowser(OverlayBrowser* browser);
void drawOverlayGrid(OverlayBrowser* browser);
uint32_t pickOverlayGridEntry(OverlayBrowser* browser, int32_t x, int32_t y);
void storeOverlaySelection(OverlayBrowser* browser, TitleChar* titleChar);
void changeOverlayCategory(OverlayBrowser* browser, TitleChar* titleChar);

// The title frame box across the main panel and the strip's title.
void drawBrowserTitle(VgHandle mainPanel, VgHandle stripPanel, const XCHAR* title);
inline void drawBrowserTitle(LibraryBrowser* browser, const XCHAR* title) {
  drawBrowserTitle(browser->mainPanel, browser->stripPanel, title);
}
// The engraved frame around the thumbnail whose top-left pixel is (x, y) in
// the strip panel; the drawing colour is left dark grey.
void drawThumbnailFrame(VgHandle stripPanel, int32_t x, int32_t y);
inline void drawThumbnailFrame(LibraryBrowser* browser, int32_t x, int32_t y) {
  drawThumbnailFrame(browser->stripPanel, x, y);
}
// What the browsers' create and close share: a rectangle's four words, a
// region taken out of openPanelRegions and freed, a toolkit panel removed,
// and a browser panel (flags 0x100 and the given word) made at a rectangle.
void setBrowserRect(int16_t rect[4], int32_t x, int32_t y, int32_t w, int32_t h);
void removeBrowserRegion(PanelRegion*& region);
void removeBrowserPanel(VgHandle& panel);
bool createBrowserPanel(VgHandle& panel, VgHandle parent, const int16_t rect[4], uint32_t flags);
// Side of a browser thumbnail in pixels, from the toolkit's units.
int32_t browserThumbnailSide();
