// Moving the current box and dragging its handles on the full-screen picture.
// Each operation is a modal loop on the GUI messages that ends with a button
// (keep), the right button (cancel) or the closing of the editor window.
#pragma once

#include <cstdint>

struct TitleBox;

// The smallest box a resize leaves, in picture pixels.
constexpr int32_t BOX_MIN_WIDTH = 100;
constexpr int32_t BOX_MIN_HEIGHT = 50;

// holdMode 1: started by a button press that is still held; the drag ends on
// its release. Otherwise a virtual pointer is put on the handle and the drag
// ends on the next press. All work on currentBox and return 0.
int32_t dragBoxTopEdge(int32_t holdMode);
int32_t dragBoxTopRightCorner(int32_t holdMode);
int32_t dragBoxRightEdge(int32_t holdMode);
int32_t dragBoxBottomRightCorner(int32_t holdMode);
int32_t dragBoxBottomEdge(int32_t holdMode);
int32_t dragBoxBottomLeftCorner(int32_t holdMode);
int32_t dragBoxLeftEdge(int32_t holdMode);
// Moves box; fromPanel: started from a move button of a box panel. 0.
int32_t dragBox(TitleBox* box, int32_t fromPanel, int32_t holdMode);

// A coordinate on the editor's grid (gridStep 0: unchanged).
int32_t snapToGrid(int32_t c);
