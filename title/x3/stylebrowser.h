// The style browser: a strip of style thumbnails across the visible area
// with a scroller, placement, collapse, edit, delete and OK buttons, and a
// category list beside it. The classic loop owns the record and routes the
// messages; picking loads a style into the current attributes.
#pragma once

#include <cstdint>

#include "../classic/libraryscan.h"
#include "editorstate.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "xchar.h"

struct TitleBox;
struct TitleChar;

struct StyleBrowser {
  uint32_t placement;  // 1 at the top of the visible area
  uint32_t collapsed;
  int16_t stripRect[4];     // the main panel on the screen: x, y, w, h
  int16_t categoryRect[4];  // the category panel on the screen
  PanelRegion* stripRegion;
  PanelRegion* categoryRegion;
  VgHandle stripPanel;
  VgHandle sideButtonFrame;
  VgHandle okButtonFrame;
  VgHandle categoryListFrame;
  NodeList categories;  // LibraryCategory, system ones included; owned
  NodeList entries;     // LibraryEntry with thumbnails; owned
  LibraryCategory* currentCategory;
  LibraryEntry* selectedEntry;
  VgHandle mainPanel;
  VgHandle categoryPanel;
  VgHandle placementButton;
  VgHandle collapseButton;
  VgHandle stripScroller;
  VgHandle categoryList;
  VgHandle editButton;
  VgHandle deleteButton;
  VgHandle okButton;
};

// 1 when the panels stand; 0 when the library has no category (logged) or a
// panel or gadget failed (what was made is closed again).
uint32_t createStyleBrowser(StyleBrowser* browser, VgHandle parentPanel, TitleChar* currentStyle);
// Regions, panels and lists released, the picture under the panels shown again.
void closeStyleBrowser(StyleBrowser* browser);
void refreshStyleBrowser(StyleBrowser* browser, TitleBox* box);
// The title frame and the strip's title: the style text and the name (or none).
void drawStyleBrowserTitle(StyleBrowser* browser, const XCHAR* styleName);
void drawStyleGrid(StyleBrowser* browser);
// 1 when the press at the screen point selected another existing entry.
uint32_t pickStyleGridEntry(StyleBrowser* browser, int32_t x, int32_t y);
// 1 when the selected style was loaded into target's style part.
uint32_t loadSelectedStyle(StyleBrowser* browser, TitleChar* target);
// Deletes the selected style's files and shows its category again; 1 after
// deleting, 0 without a selection or for a protected style.
uint32_t deleteSelectedStyle(StyleBrowser* browser, TitleChar* currentStyle);
uint32_t scanStyleBrowserLibrary(StyleBrowser* browser, const char* categoryName, const TitleChar* currentStyle);
// One text row with the folder name as data per category; null when the list
// head cannot be had (free with freeGadgetList).
NodeList* buildStyleBrowserCategoryList(StyleBrowser* browser);
void changeStyleCategory(StyleBrowser* browser, const char* categoryName, const TitleChar* currentStyle);
// Selects the entry of the style of the cursor character or of the marked
// block (none when the block mixes styles).
void syncStyleBrowserSelection(StyleBrowser* browser, TitleBox* box);

// The browser's own loop, opened from a main panel's style button: 1 after the
// browser was shown, 0 when it could not start.
uint32_t runStyleBrowser(VgHandle parentPanel);
