// The editing run between titleMain's start-up and its shut-down.
#include "editsession.h"

#include "backgroundframe.h"
#include "boxinfopanel.h"
#include "editorstate.h"
#include "edit.h"
#include "glyph.h"
#include "guientries.h"
#include "guiinput.h"
#include "logger.h"
#include "mainloop.h"
#include "messagerequester.h"
#include "picture.h"
#include "qnvelmmsgq.h"
#include "qnvelmreq.h"
#include "records.h"
#include "redraw.h"
#include "stylefile.h"
#include "titlebox.h"
#include "titlefiles.h"
#include "titlepage.h"

namespace {

constexpr const char* kSource = "src\\editrun";
constexpr uint32_t kMessageTitle = 1000;
constexpr uint32_t kNoFontText = 4810;
constexpr uint32_t kNotSavedText = 4811;

void freeImage(OpImage*& image) {
  if (image) opFreeImage(image);
  image = nullptr;
}

OpImage* screenSizedImage() {
  OpImage* image = opAllocImage(vgGetScreenWidth(), vgGetScreenHeight(), OP_IMAGE_YUVA, 0);
  if (image) clearImage(image, image->width, image->height);
  return image;
}

// The checkerboard behind every swatch: grey with every other cell of a 4 x 4
// grid green.
OpImage* makeSwatchBackground() {
  const int32_t side = swatchSide();
  OpImage* image = opAllocImage(side, side, OP_IMAGE_YUVA, 0);
  if (!image) return nullptr;
  const int cw = image->width / 4, ch = image->height / 4;
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytesPerRow);
    for (int x = 0; x < image->width; ++x) {
      const int cx = cw ? x / cw : 0, cy = ch ? y / ch : 0;
      const bool green = cx < 4 && cy < 4 && (cx + cy) % 2 == 0;
      row[x] = green ? 0x86A066FF : 0x808080FF;
    }
  }
  return image;
}

// A new title: one page with one box of 80 % of the frame, centred on the screen.
bool createNewTitle(NodeList* pages) {
  currentPage = allocTitlePage(pages);
  if (!currentPage) return false;
  const TitleDocument* doc = currentDocument;
  const int32_t width = int32_t(doc->frameWidth * 0.8 * doc->scaleX);
  const int32_t height = int32_t(doc->frameHeight * 0.8 * doc->scaleY);
  currentBox = allocTitleBox(currentDocument, currentPage, nullptr, defaultChar, 0, 0, width, height);
  if (currentBox) {
    currentBox->x = (vgGetScreenWidth() - currentBox->width) / 2;
    currentBox->y = (vgGetScreenHeight() - currentBox->height) / 2;
  }
  copyToCurrentAttributes(defaultChar);
  setCurrentPage(nullptr, currentPage);
  // The title is saved with the start-up flags it was made under, so that
  // the next run does not take it for out of date and write it again.
  currentDocument->startupFlags = editorStartupFlags;
  return true;
}

}  // namespace

int32_t swatchSide() {
  return 2 * (vgConvertWidth(4) - 2) + 3 * (vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight());
}

bool runEditSession() {
  documentModified = markerMismatchAccepted == 1 ? 1 : 0;
  bool newTitle = false;
  bool titleReady = false;
  bool noFont = false;
  uint32_t result = 0;
  resetLastPress();
  doubleClick = tripleClick = shiftKeyHeld = ctrlKeyHeld = 0;
  blockMarkMode = 0;
  vgBusyPointer();
  boxInfoPanel = 0;

  RequestDescriptor base{};
  base.x = 0;
  base.y = 0;
  base.width = uint16_t(vgGetScreenWidth());
  base.height = uint16_t(vgGetScreenHeight());
  base.msgQueue = msgQCommandGet();
  base.flags = useNewGui ? 0x60C0 : 0x61C0;
  const bool baseOpen = vreqCreateRequest(&base) == 0;
  NodeList* pages = &currentDocument->pages;

  auto body = [&] {
    if (!baseOpen) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return;
    }
    basePanel = base.panel;
    for (OpImage** image : {&screenImage, &composeImage, &scratchImage}) {
      *image = screenSizedImage();
      if (!*image) return;
    }
    if (!buildBackgroundFrame()) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return;
    }
    vgStandardPointer();
    const uint32_t modified = documentModified;
    defaultChar = loadStyleFromLibrary(editorSettings.styleCategory, editorSettings.styleName);
    if (!defaultChar) defaultChar = allocTitleChar(nullptr);
    documentModified = modified;
    if (!defaultChar) return;
    if (openCharFace(currentDocument, defaultChar) != 1) {
      // Not even the standard font opens: nothing typed could be shown or
      // kept, and a stored title would read as damaged. The user is told
      // once and the title is left as it is.
      noFont = true;
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      showMessageRequester(kMessageTitle, kNoFontText, TEXTREQ_OK);
      return;
    }
    closeCharFace(defaultChar);
    swatchBackgroundImage = makeSwatchBackground();
    if (!swatchBackgroundImage) return;

    currentPage = nullptr;
    currentBox = nullptr;
    const uint32_t n = loadTitleDocumentFile(currentDocument, pages, currentTitleId,
                                             activeStartBlock ? activeStartBlock->startFlags : 0);
    if (n == 0) {
      newTitle = true;
      if (!createNewTitle(pages)) return;
    } else {
      if (currentDocument->startupFlags != editorStartupFlags) newTitle = true;
      currentDocument->startupFlags = editorStartupFlags;
      auto* first = reinterpret_cast<TitlePage*>(getFirstNode(pages));
      if (useNewGui && first && first->lastTab) fullPanelTab = first->lastTab;
      TitlePage* page = first;
      // A stored page beyond the pages read (only the first page was read)
      // shows the first one.
      if (editorStartupFlags & STARTUP_PAGES)
        if (auto* nth = reinterpret_cast<TitlePage*>(getNthNode(pages, int(n)))) page = nth;
      currentPage = page;
      setCurrentPage(nullptr, currentPage);
      if (currentBox && currentBox->cursor) copyToCurrentAttributes(currentBox->cursor);
    }
    titleReady = true;
    rebuildPagePicture(currentDocument, currentBox);
    if (!useNewGui) {
      result = runClassicMainLoop();
    } else {
      const GuiEntryPoints& gui = guiEntryPoints();
      const auto mainLoop = liteMode ? gui.runLiteMainLoop : gui.runFullMainLoop;
      // Without the generation-3 GUI its main loop closes at once and
      // reports only what happened before it.
      result = mainLoop ? mainLoop() : (documentModified ? TITLE_RESULT_MODIFIED : 0);
    }
  };
  // What the run made is let go however it ends; an exception from its
  // middle steps saves nothing, writes no result and goes on to titleMain.
  auto release = [&] {
    freeImage(swatchBackgroundImage);
    if (defaultChar) freeTitleChar(defaultChar);
    defaultChar = nullptr;
    freePageList(pages);
    currentPage = nullptr;
    currentBox = nullptr;
    for (OpImage** image : {&screenImage, &composeImage, &scratchImage, &backgroundFrameImage}) freeImage(*image);
    if (baseOpen) vreqDeleteRequest(&base);
    basePanel = 0;
  };
  try {
    body();
  } catch (...) {
    release();
    throw;
  }

  freeImage(swatchBackgroundImage);
  if (newTitle) {
    documentModified = 1;
    result &= ~TITLE_RESULT_CANCELLED;
  }
  if (titleReady && documentModified && !(result & TITLE_RESULT_CANCELLED)) {
    // The result word says what the host finds stored: a title written is a
    // changed one (a new title, a damaged file replaced, a title brought up
    // to date), and one that could not be written is left as it was, which
    // the user is told while the editor still stands.
    if (saveTitleDocumentFile(pages) == 1) {
      result |= TITLE_RESULT_MODIFIED;
    } else {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      showMessageRequester(kMessageTitle, kNotSavedText, TEXTREQ_OK);
      result = (result & ~TITLE_RESULT_MODIFIED) | TITLE_RESULT_CANCELLED;
    }
  }
  release();
  if (noFont) return false;
  if (activeStartBlock) activeStartBlock->result = result;
  return true;
}
