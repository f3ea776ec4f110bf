// A page of colour boxes on a small headless screen for the box drag and box
// operation tests: the screen, page picture and frame images, and boxes whose
// pictures are their plain background colour.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../layout/textbox.h"
#include "boxinfopanel.h"
#include "picture.h"
#include "qnvelmgui_driver.h"
#include "redraw.h"
#include "texturecache.h"

namespace boxtest {

using layouttest::BoxPtr;
using layouttest::makeBox;

constexpr int kScreenWidth = 400;
constexpr int kScreenHeight = 300;
constexpr uint32_t kFrame = 0x30808AFF;

inline uint32_t pixelOf(const OpImage* image, int x, int y) {
  return reinterpret_cast<const uint32_t*>(image->data)[y * image->width + x];
}

inline void fillImage(OpImage* image, uint32_t colour) {
  auto* p = reinterpret_cast<uint32_t*>(image->data);
  for (int i = 0; i < image->width * image->height; ++i) p[i] = colour;
}

struct BoxRect {
  int32_t x, y, width, height;
  bool operator==(const BoxRect&) const = default;
};
inline BoxRect rectOf(const TitleBox* b) { return {b->x, b->y, b->width, b->height}; }
inline std::ostream& operator<<(std::ostream& os, const BoxRect& r) {
  return os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

class BoxPage : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    QnguiMetrics metrics;
    metrics.screenWidth = kScreenWidth;
    metrics.screenHeight = kScreenHeight;
    metrics.visibleX1 = kScreenWidth - 1;
    metrics.visibleY1 = kScreenHeight - 1;
    qnguiSetMetrics(metrics);
    qnguiSetEmptyWait(5);
    basePanel = vgCreateRootPanelNew(0, 0, kScreenWidth, kScreenHeight, 0, 0, 0);
    visibleArea = {0, 0, int16_t(kScreenWidth - 1), int16_t(kScreenHeight - 1)};
    screenImage = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    composeImage = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    backgroundFrameImage = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    fillImage(backgroundFrameImage, kFrame);
    fillImage(screenImage, kFrame);
    fillImage(composeImage, kFrame);
    initList(&page_.boxes);
    initList(&openPanelRegions);
    initList(&doc_.textureCache);
    currentDocument = &doc_;
    currentPage = &page_;
    currentBox = nullptr;
    documentModified = 0;
    quitRequested = 0;
    editorSettings.gridStep = 0;
    currentPointerShape = 0;
    boxInfoAtTop = 0;
  }

  void TearDown() override {
    closeBoxInfoPanel();
    vgRemoveRootPanel(basePanel);
    basePanel = 0;
    while (removeFirstNode(&page_.boxes)) {
    }
    while (Node* n = removeFirstNode(&openPanelRegions)) std::free(n);
    while (Node* n = removeFirstNode(&doc_.textureCache)) freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    doc_.textureCacheBytes = 0;
    for (OpImage** image : {&screenImage, &composeImage, &backgroundFrameImage, &cursorImage}) {
      if (*image) opFreeImage(*image);
      *image = nullptr;
    }
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
    quitRequested = 0;
    editorSettings.gridStep = 0;
    markAnchor = nullptr;
    markActive = 0;
  }

  // A box on top of the page, its picture made in its background colour.
  TitleBox* addBox(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t background,
                   const std::u16string& text = u"") {
    boxes_.push_back(makeBox(text, width, height));
    TitleBox* box = boxes_.back().get();
    box->x = x;
    box->y = y;
    box->z = -int32_t(countNodes(&page_.boxes)) - 1;
    box->background.fillType = FILL_COLOR;
    box->background.color = background;
    box->boxImage = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
    fillImage(box->boxImage, background);
    appendNodeWithData(&page_.boxes, &box->link, reinterpret_cast<uintptr_t>(box));
    return box;
  }

  std::vector<TitleBox*> pageOrder() const {
    std::vector<TitleBox*> out;
    for (Node* n = getFirstNode(&page_.boxes); n; n = getNextNode(n)) out.push_back(reinterpret_cast<TitleBox*>(n));
    return out;
  }

  layouttest::EditorModeGuard mode_;
  TitleDocument doc_ = layouttest::plainDocument();
  TitlePage page_{};
  std::vector<BoxPtr> boxes_;
};

}  // namespace boxtest
