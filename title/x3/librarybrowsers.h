// The texture and overlay browsers: a strip across the visible area with one
// row of thumbnails of a library category, a scroller, a category list on a
// small panel beside it, and a collapsed form that holds only the placement
// and collapse buttons. The classic modal loops own a record, read the
// messages and call these operations; the style browser shares the frame of
// the selected thumbnail.
#pragma once

#include <cstdint>

#include "../classic/libraryscan.h"
#include "editorstate.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "xchar.h"

struct TitleBox;
struct TitleChar;
struct SurfaceFill;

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
void drawBrowserTitle(LibraryBrowser* browser, const XCHAR* title);
// The engraved frame around the thumbnail whose top-left pixel is (x, y) in
// the strip panel; the drawing colour is left dark grey.
void drawThumbnailFrame(VgHandle stripPanel, int32_t x, int32_t y);
inline void drawThumbnailFrame(LibraryBrowser* browser, int32_t x, int32_t y) {
  drawThumbnailFrame(browser->stripPanel, x, y);
}
// Side of a browser thumbnail in pixels, from the toolkit's units.
int32_t browserThumbnailSide();
