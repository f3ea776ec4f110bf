// The background frame and the classic settings requester.
#include "backgroundframe.h"

#include <new>

#include "editorstate.h"
#include "editorutil.h"
#include "guiinput.h"
#include "logger.h"
#include "picture.h"
#include "qnvelm2.h"
#include "qnvelmmsgq.h"
#include "records.h"
#include "redraw.h"
#include "sliderformat.h"
#include "titlepage.h"

namespace {

constexpr const char* kSource = "src\\frame";
constexpr uint32_t kBlack = 0x108080FF;
constexpr uint32_t kDashA = 0x515AF0FF;
constexpr uint32_t kDashB = 0x805A65FF;

void fill(OpImage* image, uint32_t colour) {
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytesPerRow);
    for (int x = 0; x < image->width; ++x) row[x] = colour;
  }
}

// The picture under the title at the frame's size, or null; *owned when the
// caller frees it.
OpImage* framePicture(int32_t width, int32_t height, bool* owned, bool* fatal) {
  *owned = true;
  *fatal = false;
  OpImage* start = activeStartBlock ? activeStartBlock->backgroundPicture : nullptr;
  if (start) {
    if (start->width == width && start->height == height) {
      *owned = false;
      return start;
    }
    OpImage* scaled = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
    if (scaled) opScaleImage(start, scaled, 0);
    return scaled;
  }
  loggerMessage(4, __LINE__, kSource, TITLE_MODULE, " ");
  const uint32_t scene = mainGetActStoryboardSceneID();
  if (!scene) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    *fatal = true;
    return nullptr;
  }
  OpImage* picture = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  if (!picture) {
    *fatal = true;
    return nullptr;
  }
  OpImage* field = mainGetFieldFromSceneId(scene, 0, 1, 0);
  if (!field) {
    // A scene without a field leaves the frame black.
    opFreeImage(picture);
    return nullptr;
  }
  opScaleImage(field, picture, 0);
  opFreeImage(field);
  return picture;
}

void drawVisibleAreaLines(OpImage* image) {
  const int32_t l = visibleArea.x0, t = visibleArea.y0, r = visibleArea.x1, b = visibleArea.y1;
  if (l > 0) drawDashedLine(image, l - 1, t, l - 1, b, kDashA, kDashB, nullptr);
  if (r < image->width - 1) drawDashedLine(image, r, t, r + 1, b, kDashA, kDashB, nullptr);
  if (t > 0) drawDashedLine(image, l - 1, t - 1, r, t - 1, kDashA, kDashB, nullptr);
  if (b < image->height - 1) drawDashedLine(image, l - 1, b, r + 1, b, kDashA, kDashB, nullptr);
}

int unit(int n) { return vgConvertWidth(n); }

void gridStepText(long value, XCHAR* buffer) { formatGridStep(int32_t(value), buffer); }

}  // namespace

uint32_t buildBackgroundFrame() {
  backgroundFrameImage = opAllocImage(vgGetScreenWidth(), vgGetScreenHeight(), OP_IMAGE_YUVA, 0);
  if (!backgroundFrameImage) return 0;
  fill(backgroundFrameImage, kBlack);
  TitleDocument* doc = currentDocument;
  const int32_t frameWidth = int32_t(doc->frameWidth), frameHeight = int32_t(doc->frameHeight);
  bool owned = true, fatal = false;
  OpImage* picture = framePicture(frameWidth, frameHeight, &owned, &fatal);
  if (fatal) return 0;
  if (picture) {
    fitDocumentToArea(doc, uint16_t(picture->width), uint16_t(picture->height), int32_t(doc->widthFactor),
                      vgGetScreenWidth(), vgGetScreenHeight(), int32_t(doc->pixelAspect),
                      backgroundFrameImage->width, backgroundFrameImage->height);
    if (OpImage* fitted = opAllocImage(doc->displayedWidth, doc->displayedHeight, OP_IMAGE_YUVA, 0)) {
      opScaleImage(picture, fitted, 0);
      copyImageRect(fitted, backgroundFrameImage, doc->offsetX, doc->offsetY, 0, 0, fitted->width, fitted->height);
      opFreeImage(fitted);
    }
    if (owned) opFreeImage(picture);
  }
  if (!useNewGui && editorSettings.visibleAreaLines) drawVisibleAreaLines(backgroundFrameImage);
  if (screenImage)
    copyImageRect(backgroundFrameImage, screenImage, 0, 0, 0, 0, backgroundFrameImage->width,
                  backgroundFrameImage->height);
  const int32_t width = (backgroundFrameImage->width + 1) & ~1;
  if (screenImage && width > 0 && backgroundFrameImage->height > 0)
    showImageRectClipped(screenImage, 0, 0, width, backgroundFrameImage->height,
                         reinterpret_cast<const PanelRegion*>(getFirstNode(&openPanelRegions)));
  if (currentPage) {
    setCurrentPage(nullptr, currentPage);
    if (currentBox && currentBox->cursor) copyToCurrentAttributes(currentBox->cursor);
    rebuildPagePicture(currentDocument, currentBox);
  }
  return 1;
}

uint32_t createSettingsRequester(SettingsRequester* requester, GadgetExtension* ext) {
  RequestDescriptor& d = requester->request;
  const int g = vgConvertGadgetWidth(32), f = vgGetFontHeightMonitor(vgGetDefaultMonitor()), a = vgGetAddHeight();
  d.width = uint16_t(7 * unit(2) + 2 * (4 * g + unit(6)));
  d.height = uint16_t(unit(4) + 2 * (a + 4 + f + unit(6)));
  d.msgQueue = msgQCommandGet();
  d.flags = 0x1E;
  d.title = editorStrings ? resGetString(editorStrings, 2900) : nullptr;
  if (vreqCreateRequest(&d) == -1) {
    vgFreeGadExt(ext);
    return 0;
  }
  const int row = a + 4 + f;
  const int x = unit(6), w = d.width - 2 * unit(6);
  ext->label = editorStrings ? resGetString(editorStrings, 2901) : nullptr;
  ext->labelWidth = uint16_t(2 * g);
  ext->valueText = gridStepText;
  const XCHAR* valueText = editorStrings ? resGetString(editorStrings, 2902) : nullptr;
  requester->gridSlider = vgAddSlider(d.panel, x, unit(4), w, row, 0, 16, editorSettings.gridStep / 2, ext->label,
                                      valueText, 0, ext);
  *ext = GadgetExtension{};
  ext->label = editorStrings ? resGetString(editorStrings, 2910) : nullptr;
  requester->safeAreaBox = vgAddCheckBox(d.panel, x, unit(4) + row + unit(6), w, row,
                                         editorSettings.visibleAreaLines ? 1 : 0, 0, ext);
  vgFreeGadExt(ext);
  if (!requester->gridSlider || !requester->safeAreaBox) {
    vreqDeleteRequest(&d);
    return 0;
  }
  vgChangeElement(d.panel, requester->gridSlider, 0x39, 'r', 0);
  vgChangeElement(d.panel, requester->safeAreaBox, 0x39, 'v', 0);
  return 1;
}

uint32_t runExtendedSettingsRequester() {
  const uint16_t savedGrid = editorSettings.gridStep;
  const uint16_t savedLines = editorSettings.visibleAreaLines;
  auto* requester = new (std::nothrow) SettingsRequester{};
  if (!requester) return 0;
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) {
    delete requester;
    return 0;
  }
  *ext = GadgetExtension{};
  if (!createSettingsRequester(requester, ext)) {
    delete requester;
    return 0;
  }
  const RequestDescriptor& d = requester->request;
  GuiMessage m{};
  while (nextRequesterGadget(&m)) {
    const uint32_t id = m.u.gadget.id;
    if (id == d.cancelGadget) {
      editorSettings.gridStep = savedGrid;
      editorSettings.visibleAreaLines = savedLines;
      break;
    }
    if (id == d.okGadget) break;
    if (id == requester->gridSlider) editorSettings.gridStep = uint16_t(2 * m.u.gadget.value);
    if (id == requester->safeAreaBox) editorSettings.visibleAreaLines = uint16_t(m.u.gadget.value);
  }
  vreqDeleteRequest(&requester->request);
  delete requester;
  if (setCurrentPage(currentPage, currentPage) == 1) redrawPageForBox(currentDocument, nullptr, currentBox, 11);
  return 1;
}
