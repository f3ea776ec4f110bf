// The fill editor of the generation-3 GUI: one SurfaceFill of the cursor's
// characters or of the current box edited live, as a plain colour (the colour
// page) or as a texture of the texture library (the texture page), with the
// colour maths, the default-colours file and the colour archives the colour
// page works with.
#pragma once

#include <cstdint>

#include "edit.h"
#include "editorlinks.h"
#include "opbridgecommon.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "txlib.h"

// The hue of a grey chroma pair, which has no direction.
constexpr uint16_t NO_HUE = 555;

struct FillEditorPanel {
  uint32_t placement = 0;  // non-zero: at the top of the visible area
  uint32_t collapsed = 0;  // the fill editor has no collapsed form
  uint32_t surfaceId = 0;
  uint32_t* fillType = nullptr;
  uint32_t* fillColor = nullptr;
  void* fillPrefs = nullptr;  // the fill's 112-byte texture settings
  uint32_t* fillMapping = nullptr;
  int32_t* fillScale = nullptr;
  int32_t* carriedX = nullptr;  // the box background's offsets, or scratch words
  int32_t* carriedY = nullptr;
  int16_t rect[4] = {};  // x, y, w, h on the screen; also the region's rectangle
  int16_t areaRect[4][4] = {};
  PanelRegion* regionNode = nullptr;
  VgHandle mainPanel = 0;
  VgHandle areaPanel[4] = {};
  uint32_t color = 0;  // the working colour of the colour page
  uint32_t defaultColors[5] = {};
  uint32_t activeDefault = 0;  // 1-5: the default button that follows the colour
  VgHandle hueSlider = 0, colorField = 0, colorButton = 0, defaultButtons[5] = {}, alphaSlider = 0, rgbButton = 0,
           pickButton = 0, archiveButton = 0;
  VgHandle list1Popup = 0, list2Popup = 0, list3Popup = 0, libraryButton = 0, textureGrid = 0,
           textureAlphaSlider = 0, mappingPopup = 0, scaleSlider = 0, positionButton = 0;
  TxRequest* textureRequest = nullptr;
  NodeList gridElements{};  // GadgetListElements owning their thumbnails
  uint16_t cellWidth = 0, cellHeight = 0;
  VgHandle colorPageButton = 0, texturePageButton = 0, closeButton = 0;
  int16_t iconRowX = 0, iconRowY = 0;
  int16_t previewRect[4] = {};  // x1, y1, x2, y2 inclusive, in the area-4 panel
  uint16_t hue = 0;
  uint8_t saturation = 0;
  uint8_t lumaY = 16;
  int8_t chromaU = 0, chromaV = 0;
  uint8_t alpha = 0;
};

// ---- Colour maths over the chroma square of half-width 112 ----
uint16_t hueFromChroma(int8_t u, int8_t v);
// U' in bits 23-16 and V' in bits 15-8, as signed bytes.
uint32_t chromaAtHue(uint16_t hue);
uint32_t saturationFromChroma(int8_t u, int8_t v, uint16_t hue);
void chromaFromSaturation(int8_t saturation, uint16_t hue, int8_t* u, int8_t* v);
// The alpha byte as the slider's percent and back, both rounded.
int32_t alphaPercent(uint8_t alpha);
uint8_t alphaFromPercent(int32_t percent);

// ---- Colour files ----
// The built-in default colours, in button order.
extern const uint32_t kBuiltInDefaultColors[5];
void loadDefaultColors(FillEditorPanel* panel);
void saveDefaultColors(FillEditorPanel* panel);
// Paths without the ".col" extension.
int32_t loadColorFile(const char* path, uint32_t* color);
int32_t saveColorFile(const char* path, uint32_t color, uint8_t alpha);
int32_t deleteColorFile(const char* path);

// ---- The panel ----
int32_t openFillEditorPanel(FillEditorPanel* panel, VgHandle parent, uint32_t* fillType, uint32_t* fillColor,
                            void* fillPrefs, uint32_t* fillMapping, int32_t* fillScale, int32_t* carriedX,
                            int32_t* carriedY);
void closeFillEditorPanel(FillEditorPanel* panel);
void switchFillEditorPage(FillEditorPanel* panel);
// Both 32-bit YUVA; the source's alpha decides, the result is opaque.
void compositeImageOver(const OpImage* source, OpImage* destination, int32_t x, int32_t y);

// The four areas and the whole panel, from the toolkit's units; the texture
// page re-divides areas 1 and 2.
void computeFillEditorLayout(FillEditorPanel* panel, bool texturePage);

// ---- The colour page ----
void buildColorPage(FillEditorPanel* panel, VgHandle mainPanel);
void drawHueTrack(VgHandle panel, VgHandle gadget);
void drawColorField(VgHandle panel, VgHandle gadget, uint16_t hue);
void drawColorPreview(FillEditorPanel* panel);
// Shows a 32-bit YUVA image at the preview's place in area 4.
void showPreviewImage(FillEditorPanel* panel, const OpImage* image);
// Splits the working colour into the page's components (clamped into the
// video range when asked) and moves the page's widgets to them.
void takeWorkingColor(FillEditorPanel* panel, uint32_t color, bool clamp);

// ---- The texture page ----
void buildTexturePage(FillEditorPanel* panel, VgHandle mainPanel);
void drawTexturePreview(FillEditorPanel* panel);
int32_t scaleGuiImage(const GuiImage* source, GuiImage* destination);
void formatTextureScalePercent(long value, XCHAR* buffer);

struct TextureGridLayout {
  int32_t cellWidth, cellHeight, gridWidth, gridHeight, x, y;
};
TextureGridLayout textureGridLayout(int32_t areaWidth, int32_t areaHeight, int32_t rowGap, int32_t columnGap,
                                    int32_t scrollBarWidth);

void refillTextureList1Popup(FillEditorPanel* panel);
void refillTextureList2Popup(FillEditorPanel* panel);
void refillTextureList3Popup(FillEditorPanel* panel);
void refillTextureGrid(FillEditorPanel* panel);
void refreshTextureAlphaSlider(FillEditorPanel* panel);
void drawTextureListIcons(FillEditorPanel* panel);
void freeTextureGridElements(FillEditorPanel* panel);

// Slides the current box's background texture with the pointer; hold is 1
// when the pointer button is still down.
void dragBoxBackgroundTexture(uint32_t hold);
