// The operator entry and titleMain: from the caller's start-up block to the
// editing run and back.
#include "startup.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>

#include "boxinfopanel.h"
#include "editorutil.h"
#include "editsession.h"
#include "guientries.h"
#include "logger.h"
#include "qnvelmreq.h"
#include "records.h"
#include "texturecache.h"
#include "titlefiles.h"

extern const char titleVersionLine[];
const char titleVersionLine[] = "$Id: lettrino.cc,v 2.4006 2016/09/14 11:03:22 qn Exp $";

namespace {

constexpr const char* kSource = "src\\lettrino";

// The editor's one setting: a text button that the operator library runs on
// the sender's thread (flag 0x2), so the whole editor runs on the GUI thread.
OpGadgetRecord lettrinoGadget = {4, 2, 0x2, {}};

OperatorInfoTag operatorTags[] = {
    {OP_TAG_FLAGS, 0x208},
    {OP_TAG_KIND, 2},
    {OP_TAG_ENTRY, reinterpret_cast<uintptr_t>(&runOperatorCommand)},
    {OP_TAG_IMAGE_TYPES, 2},
    {OP_TAG_0E, 2},
    {OP_TAG_VERSION, reinterpret_cast<uintptr_t>(titleVersionLine)},
    {OP_TAG_GADGET, reinterpret_cast<uintptr_t>(&lettrinoGadget)},
    {0, 0},
};

TitleDocument theDocument = {};

// The u32 of the title's GuiModeMarker; false when it is missing or short.
bool readGuiModeMarker(uint32_t titleId, uint32_t* marker) {
  char path[1024];
  if (!titleFilePath(MARKER_FILE, titleId, path, sizeof path)) return false;
  FILE* f = openHomeFile(path, "rb");
  if (!f) return false;
  uint8_t b[4];
  const bool ok = std::fread(b, 1, 4, f) == 4;
  std::fclose(f);
  if (ok) *marker = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return ok;
}

// 2 when the user answered the question with Cancel.
uint32_t askQuestion(uint32_t textId, uint32_t flags) {
  TextRequestDescriptor desc{};
  desc.text = editorStrings ? resGetString(editorStrings, textId) : nullptr;
  desc.flags = flags;
  vreqTextRequest(&desc);
  return desc.result;
}

void runFromDirectories(TitleStartBlock* block) {
  createProgramDirectories();
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vgGetVisibleArea(&x0, &y0, &x1, &y1);
  visibleArea = {x0, y0, x1, y1};
  visibleWidth = x1 - x0 + 1;
  currentDocument = &theDocument;
  initList(&openPanelRegions);
  initList(&theDocument.pages);
  initList(&theDocument.textureCache);
  theDocument.textureCacheBytes = 0;
  currentTitleId = block->titleId;
  editorStartupFlags = 1;
  if (block->callerRecord && block->callerRecord[4]) {
    uint32_t value = 0;
    auto* op = reinterpret_cast<OperatorRecord*>(block->callerRecord[4]);
    if (opGetStartupTagValue(op, OP_TAG_START_FLAGS, &value) == 0) {
      editorStartupFlags = value;
      theDocument.startupFlags = value;
    }
  }
}

}  // namespace

OperatorInfoTag* GetOperatorInfo(void) { return operatorTags; }

int32_t runOperatorCommand(OperatorMessage* message) {
  if (message && message->command == OP_CMD_GADGET) {
    TitleStartBlock block{};
    titleMain(&block);
  }
  return 0;
}

uint32_t guiModeQuestion(uint32_t requestedMode, bool markerRead, uint32_t storedMarker) {
  const uint32_t marker = markerRead ? storedMarker : GUI_MODE_CLASSIC;
  switch (requestedMode) {
    case GUI_MODE_FULL:
      return marker == GUI_MODE_LITE ? 4501 : marker == GUI_MODE_FULL ? 0 : 4502;
    case GUI_MODE_CLASSIC:
      return marker == GUI_MODE_LITE ? 4504 : marker == GUI_MODE_CLASSIC ? 0 : 4505;
    default:
      return marker == GUI_MODE_LITE ? 0 : marker == GUI_MODE_CLASSIC ? 4509 : 4508;
  }
}

int32_t loadEditorResources() {
  editorStrings = resLoadStrings("lettrino");
  if (!editorStrings) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return -1;
  }
  editorImages = resLoadImages("lettrino");
  if (!editorImages) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    resFreeStrings(editorStrings);
    editorStrings = 0;
    return -1;
  }
  if (!loadPointerShapes()) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    freeEditorResources();
    return -1;
  }
  return 0;
}

void freeEditorResources() {
  freePointerShapes();
  // The info panel's title is a text of the table freed here.
  boxInfoTitle = nullptr;
  if (editorStrings) resFreeStrings(editorStrings);
  if (editorImages) resFreeImages(editorImages);
  editorStrings = 0;
  editorImages = 0;
}

void createProgramDirectories() {
  for (const char* dir : {"/programs", "/programs/lettrino/", "/programs/lettrino/prefs/",
                          "/programs/lettrino/archive/", "/programs/lettrino/archive/pages/",
                          "/programs/lettrino/archive/boxes/"})
    makeHomeDir(dir);
}

void freeTextureCache(NodeList* cache) {
  if (!cache) return;
  while (Node* n = removeFirstNode(cache)) freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
  if (cache == &theDocument.textureCache) theDocument.textureCacheBytes = 0;
}

int32_t titleMain(TitleStartBlock* block) {
  if (!block) return -1;
  displayScale = 1.0;
  systemClipboardNewer = 1;
  if (loadEditorResources() != 0) return -1;

  markerMismatchAccepted = 0;
  const uint32_t requested = block->requestedGuiMode;
  const uint32_t mode = requested == GUI_MODE_FULL || requested == GUI_MODE_CLASSIC ? requested : GUI_MODE_LITE;
  if (block->titleId != 0) {
    uint32_t marker = 0;
    const bool read = readGuiModeMarker(block->titleId, &marker);
    if (const uint32_t question = guiModeQuestion(mode, read, marker)) {
      if (askQuestion(question, TEXTREQ_OK | TEXTREQ_CANCEL | TEXTREQ_YESNO) == 2) {
        freeEditorResources();
        return -1;
      }
      markerMismatchAccepted = 1;
    }
  }
  guiModeUsed = mode;
  block->guiModeUsed = uint16_t(mode);
  useNewGui = mode == GUI_MODE_CLASSIC ? 0 : 1;
  liteMode = mode == GUI_MODE_LITE ? 1 : 0;
  if (mode == GUI_MODE_CLASSIC) vgSetCompatibleMode(1);

  fullPanelTab = 1;
  for (uint32_t& choice : archivePanelChoices) choice = 1;

  const GuiEntryPoints& gui = guiEntryPoints();
  const auto mainPanelFits = liteMode ? gui.checkLiteMainPanelFits : gui.checkFullMainPanelFits;
  if (useNewGui && mainPanelFits && mainPanelFits() == -1) {
    askQuestion(4800, TEXTREQ_OK);
    freeEditorResources();
    activeStartBlock = nullptr;
    return 0;
  }

  activeStartBlock = block;
  bool ran = true;
  try {
    runFromDirectories(block);
    OpImage* probe = opAllocImage(-1, -1, 1, 0);
    if (!probe) {
      if (!useNewGui) vgSetCompatibleMode(0);
      freeEditorResources();
      return -1;
    }
    theDocument.frameWidth = probe->width;
    theDocument.frameHeight = 2.0 * probe->height;
    theDocument.widthFactor = probe->pixelAspect;
    opFreeImage(probe);
    theDocument.pixelAspect = vgGetPixelAspect(4);

    std::free(currentAttributes.extension);
    currentAttributes.extension = nullptr;
    if (useNewGui && !liteMode)
      currentAttributes.extension = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));

    readEditorSettings();
    ran = runEditSession();
    writeEditorSettings();

    freeTextureCache(&theDocument.textureCache);
    vgBusyPointer();
    vgStandardPointer();
    freeEditorResources();
    std::free(currentAttributes.extension);
    currentAttributes.extension = nullptr;
    if (countNodes(&openPanelRegions) != 0) loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  } catch (const std::exception&) {
    loggerMessage(4, __LINE__, kSource, TITLE_MODULE, " ");
    // What the run holds is let go all the same: the texture cache, the
    // resources and pointer shapes and the attributes' extension would
    // otherwise be lost to the next run, which starts them afresh.
    freeTextureCache(&theDocument.textureCache);
    freeEditorResources();
    std::free(currentAttributes.extension);
    currentAttributes.extension = nullptr;
    if (!useNewGui) vgSetCompatibleMode(0);
    return 0;
  }
  if (!useNewGui) vgSetCompatibleMode(0);
  return ran ? 0 : -1;
}
