// What the box drags use of the editor's classic GUI: the small panel that
// shows the dragged box's position and size, the editor's pointer images and
// the choice of pointer image for a pointer position.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"

struct PanelRegion;
struct TitleBox;

// The box info panel: one line of position and one of size.
struct BoxInfoPanel {
  VgHandle root = 0;
  VgHandle positionText = 0;
  VgHandle sizeText = 0;
  PanelRegion* region = nullptr;
  int16_t x = 0, y = 0, width = 0, height = 0;
  const XCHAR* title = nullptr;  // shown in the panel's title bar; may be null
};
extern BoxInfoPanel boxInfoPanel;
// Set: the info panel stands at the top of the visible area, else at its bottom.
extern uint32_t boxInfoAtTop;

// String ids of the editor's table: the panel's title and its two lines.
constexpr uint32_t STRING_BOX_INFO_TITLE = 2100;
constexpr uint32_t STRING_BOX_POSITION = 2112;
constexpr uint32_t STRING_BOX_SIZE = 2115;

void openBoxInfoPanel(BoxInfoPanel* panel, const TitleBox* box);
void updateBoxInfoPanel(const TitleBox* box);
// 1 when the panel was moved to the other edge of the visible area.
int32_t moveBoxInfoPanelFromPointer(BoxInfoPanel* panel, int32_t y, const TitleBox* box);
void closeBoxInfoPanel();

// The editor's pointer images, one native YUVA word a pixel; an image without
// pixels stands for the standard pointer. The start-up of the editor loads them.
enum PointerImageKind : uint32_t {
  POINTER_MOVE = 1,
  POINTER_RESIZE_VERTICAL = 2,
  POINTER_RESIZE_HORIZONTAL = 3,
  POINTER_DIAGONAL_RISING = 4,
  POINTER_DIAGONAL_FALLING = 5,
};
struct PointerImage {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
extern PointerImage editorPointerImages[6];  // indexed by PointerImageKind; 0 unused

// The pointer becomes the image of kind (0: the standard pointer) and the
// editor remembers it in currentPointerShape.
void setPointerImage(uint32_t kind);
// The pointer image a position calls for: the standard pointer over an open
// panel, a resize shape on a handle of the current box, the move shape in its
// move area, the standard pointer elsewhere. Nothing is set when the image
// remembered is already that one.
void updatePointerShape(int32_t x, int32_t y, const TitleBox* box);
// Which pointer image updatePointerShape chooses for (x, y).
uint32_t pointerShapeAt(int32_t x, int32_t y, const TitleBox* box);

// Pixels around the box's edges that count as its handles.
constexpr int32_t BOX_HANDLE_REACH = 4;
