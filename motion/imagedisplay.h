// Image display on the GUI monitor and the software GOP display.
#pragma once
#include <cstdint>

#include "enginecontext.h"
#include "opbridgecommon.h"

// One piece (x, y, w, h) of a YUVA picture drawn through a toolkit image that
// borrows its pixels; a piece smaller than the picture takes its rows and
// columns from the crop corner. mode bit 0: a field, every row drawn twice;
// bit 1: always the default target.
void drawImagePiece(EngineContext* ctx, const OpImage* image, int x, int y, int w, int h, uint32_t mode);
// The picture converted to YUVA, scaled to the display rectangle and drawn
// around the spare panels that touch it; 0, or -1 when it cannot be
// converted or scaled. flags bit 1: the default monitor. A YUVA scaleTarget
// of the display rectangle's size takes the scaled picture in place of a new
// image (the caller keeps it).
int showImage(EngineContext* ctx, OpImage* image, uint32_t flags, OpImage* scaleTarget = nullptr);

// The software display of the quality 8 and 9: start (a user more), end (a
// user less; the last frees), and one stored field shown. 0 or -1 with a
// plain errno.
int startSoftDisplay(EngineContext* ctx, uint32_t flags);
int endSoftDisplay(EngineContext* ctx);
int showSoftField(EngineContext* ctx, uint32_t field, uint32_t mode3D, uint32_t outputMode3D);
