// The editor's operator entry and start-up: the tag list the operator library
// reads, titleMain with its choice of GUI generation and edition, the editor's
// resources and the program directories.
#pragma once

#include <cstdint>

#include "editorstate.h"
#include "opbridge.h"

// The operator entry that the tag list names: command 4 runs the editor on a
// start-up block of its own whose every field is 0; every command returns 0.
int32_t runOperatorCommand(OperatorMessage* message);

// Text ids of the GUI-mode question a title's stored marker raises for the
// requested mode, 0 for no question (the lookup step of titleMain).
uint32_t guiModeQuestion(uint32_t requestedMode, bool markerRead, uint32_t storedMarker);

// The strings, images and pointer shapes of "lettrino"; 0, or -1 (logged).
int32_t loadEditorResources();
void freeEditorResources();

void createProgramDirectories();

// Removes every entry of a texture cache list and frees its image.
void freeTextureCache(NodeList* cache);
