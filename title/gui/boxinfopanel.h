// What the box drags use of the editor's GUI: the small panel that shows the
// dragged box's position and size in video-frame coordinates, the editor's ten
// pointer shapes and the choice of shape for a pointer position.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"
#include "qnvelmres.h"

struct PanelRegion;
struct TitleBox;

// ---- The box info panel: one instance, closed while boxInfoPanel is 0 ----
extern uint32_t boxInfoAtTop;     // 1 at the top of the visible area, 0 at the bottom
extern const XCHAR* boxInfoTitle; // title of the classic panel; may be null
extern VgHandle boxInfoPanel;

// String ids of the editor's table: the panel's title, its labels and the two
// value formats (frame x and y; frame width and height).
constexpr uint32_t STRING_BOX_INFO_TITLE = 2100;
constexpr uint32_t STRING_BOX_POSITION_LABEL = 2110;
constexpr uint32_t STRING_BOX_POSITION = 2112;
constexpr uint32_t STRING_BOX_SIZE_LABEL = 2113;
constexpr uint32_t STRING_BOX_SIZE = 2115;

// Rule E of the frame coordinates: rounded half away from zero, then truncated
// toward zero to an even number (7.5 -> 8 -> 8, 7.4 -> 7 -> 6, -3.4 -> -3 -> -2).
int16_t evenFrameCoord(double v);
// x, y, width and height of the box in video-frame pixels, each by rule E.
void boxRectToFrameCoords(const TitleBox* box, int16_t out[4]);

void openBoxInfoPanel(VgHandle parentPanel, const TitleBox* box);
void updateBoxInfoPanel(const TitleBox* box);
// 1 when the pointer's (or the box's top edge's) y came into the panel's third
// of the screen and the panel moved to the other edge.
uint32_t moveBoxInfoPanelFromPointer(VgHandle parentPanel, int32_t y, const TitleBox* box);
void closeBoxInfoPanel();

// ---- Pointer shapes ----
// An image of the editor's pool with its hot spot.
struct PointerShape {
  ResImage* image;
  int16_t hotX;
  int16_t hotY;
};

// The shapes by kind: 1..5 the large shapes over the current box's handles,
// kind + POINTER_SMALL the small ones shown while that handle is dragged.
enum PointerImageKind : uint32_t {
  POINTER_MOVE = 1,                // shapeMove: the top-left corner handle
  POINTER_RESIZE_VERTICAL = 2,     // shapeTopBottomEdge
  POINTER_RESIZE_HORIZONTAL = 3,   // shapeSideEdge
  POINTER_DIAGONAL_RISING = 4,     // shapeCornerTRBL: top-right or bottom-left corner
  POINTER_DIAGONAL_FALLING = 5,    // shapeCornerBR: the bottom-right corner
};
constexpr uint32_t POINTER_SMALL = 5;
constexpr uint32_t POINTER_SHAPE_COUNT = 10;
// Indexed by kind; 0 unused. Null until loadPointerShapes.
extern PointerShape* pointerShapes[POINTER_SHAPE_COUNT + 1];

// Allocates the ten records with their images from editorImages; 1, or 0 as
// soon as one allocation fails (the records made so far stay for freePointerShapes).
uint32_t loadPointerShapes();
void freePointerShapes();

// The pointer becomes the shape of kind (0: the standard pointer) and the
// editor remembers it in currentPointerShape.
void setPointerImage(uint32_t kind);
// The shape a position calls for, nothing set when it is the one remembered.
void updatePointerShape(int32_t x, int32_t y, const TitleBox* box);
// Which shape updatePointerShape chooses for (x, y).
uint32_t pointerShapeAt(int32_t x, int32_t y, const TitleBox* box);

// A pointer this many pixels or more away from a box edge is not near it.
constexpr int32_t BOX_HANDLE_REACH = 8;
