// The small services the engine and both GUIs share: files below the
// installation root, rounding, list positions and the fitting of the video
// frame into a screen area. The editor-wide state they work on is in
// editorstate.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "editorstate.h"
#include "opbridgecommon.h"
#include "qnlstlib.h"

struct TitleDocument;
struct TitlePage;
struct TitleBox;

// ---- Files below the installation root (QNHOME) ----
FILE* openHomeFile(const char* path, const char* mode);
int32_t makeHomeDir(const char* path);
int32_t removeHomeDir(const char* path);
int32_t removeHomeFile(const char* path);

// Halves away from zero.
int32_t roundToInt(double d);

// 1-based position of node in list, 0 when it is null or not in the list.
uint32_t getNodePosition(const NodeList* list, const Node* node);

void fitDocumentToArea(TitleDocument* doc, uint16_t width, uint16_t height, int32_t a, int32_t b, int32_t c,
                       int32_t d, int16_t areaWidth, int16_t areaHeight);
