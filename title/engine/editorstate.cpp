// Definitions of the editor-wide state; editorstate.h says what each holds.
#include "editorstate.h"

uint32_t useNewGui = 0;
int16_t liteMode = 0;
uint32_t guiModeUsed = GUI_MODE_LITE;
uint32_t currentTitleId = 0;
uint32_t markerMismatchAccepted = 0;
uint32_t fullPanelTab = 1;
TitleStartBlock* activeStartBlock = nullptr;
uint32_t editorStartupFlags = 1;

TitleDocument* currentDocument = nullptr;
TitlePage* currentPage = nullptr;
TitleBox* currentBox = nullptr;
uint32_t documentModified = 0;
uint32_t quitRequested = 0;
uint32_t systemClipboardNewer = 0;
uint32_t archivePanelChoices[3] = {1, 1, 1};
double displayScale = 1.0;

StringGroup editorStrings = 0;
ImagePool editorImages = 0;

VgHandle basePanel = 0;
OpImage* screenImage = nullptr;
OpImage* composeImage = nullptr;
OpImage* scratchImage = nullptr;
OpImage* backgroundFrameImage = nullptr;
OpImage* swatchBackgroundImage = nullptr;
OpImage* cursorImage = nullptr;
TitleChar* defaultChar = nullptr;

VisibleArea visibleArea = {};
int32_t visibleWidth = 0;
NodeList openPanelRegions = {};
uint32_t panelPlacement = 1;
uint32_t currentPointerShape = 0;

uint32_t leftButtonDown = 0;
uint32_t doubleClick = 0;
uint32_t tripleClick = 0;
uint32_t shiftKeyHeld = 0;
uint32_t ctrlKeyHeld = 0;
uint32_t sliderDragActive = 0;

EditorSettings editorSettings = {};
