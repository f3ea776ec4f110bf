// The classic panels that edit a box's surface fills: the box background
// panel (one box, or every box of a page) and the box shadow panel. Both have
// the same head (placement and collapse buttons), fill-type buttons, mapping
// popup, texture-scale slider, swatch button and Cancel and OK; the shadow
// panel adds its distance, blur and direction.
#pragma once

#include <cstdint>

#include "commandpanels.h"
#include "../engine/records.h"
#include "qnvelmgui.h"

// The frame panels of view: the title, fill and button groups.
enum FillPanelFrame { FILL_TITLE_GROUP = 0, FILL_FILL_GROUP = 1, FILL_BUTTON_GROUP = 2 };

struct FillPanel {
  FramedPanel view;  // placement, rectangle, region, groups, swatch and toolkit panel
  VgHandle flipGadget;
  VgHandle collapseGadget;
  VgHandle colourGadget;
  VgHandle libraryGadget;
  VgHandle fileGadget;
  VgHandle mappingGadget;
  VgHandle scaleGadget;
  VgHandle swatchGadget;
  VgHandle cancelGadget;
  VgHandle okGadget;
};

using BoxBackgroundPanel = FillPanel;

struct BoxShadowPanel : FillPanel {
  VgHandle distanceGadget;
  VgHandle blurGadget;
  VgHandle directionGadget;
};

// Ranges of the panels' own fields.
constexpr int32_t BACKGROUND_SCALE_MIN = -75;
constexpr int32_t SHADOW_SCALE_MIN = -90;
constexpr int32_t TEXTURE_SCALE_MAX = 30;
constexpr int32_t SHADOW_DISTANCE_MAX = 20;
constexpr int32_t SHADOW_BLUR_MAX = 20;
constexpr int32_t SHADOW_DIRECTIONS = 8;

// 1 when something was changed and kept; 0 after Cancel, on failure or when
// the editor was already quitting. With a page every box of it is edited.
uint32_t runBoxBackgroundPanel(VgHandle parent, TitlePage* page);
uint32_t createBoxBackgroundPanel(BoxBackgroundPanel* panel, VgHandle parent, TitleBox* box);
void refreshBoxBackgroundPanel(BoxBackgroundPanel* panel, TitleBox* box);
GuiImage* makeBoxBackgroundSwatch(BoxBackgroundPanel* panel, TitleBox* box);

uint32_t runBoxShadowPanel(VgHandle parent);
uint32_t createBoxShadowPanel(BoxShadowPanel* panel, VgHandle parent, TitleBox* box);
void refreshBoxShadowPanel(BoxShadowPanel* panel, TitleBox* box);
GuiImage* makeBoxShadowSwatch(BoxShadowPanel* panel, TitleBox* box);
void updateBoxShadowSwatch(BoxShadowPanel* panel, TitleBox* box);

// The placement flip of the fill and attribute panels; placement is the
// record's placement word.
void flipAttributePanelPlacement(uint32_t* placement);
