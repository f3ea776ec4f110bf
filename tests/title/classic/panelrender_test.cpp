// A title whose box got a background and a shadow through the panels, saved,
// then drawn twice: by a host through the exported title API of the built
// library, and by the editor's own redraw of the same stored title loaded back.
// The two pictures agree pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>

#include "../classic/fillpanels.h"
#include "layout.h"
#include "lettrino.h"
#include "title/engine/api/titleapihost.h"
#include "panelsession.h"

using namespace paneltest;

namespace {


void pressKind(const char* kind, int index, long value = LONG_MIN) {
  qnguiScriptAction([=] {
    const auto found = gadgetsOfKind(kind);
    ASSERT_LT(size_t(index), found.size());
    qnguiScriptPress(found[index], value);
  });
}

std::vector<TitleNodeHeader*> childrenOf(TitleNodeHeader* node) {
  std::vector<TitleNodeHeader*> out;
  for (TitleNodeHeader* c = node ? node->firstChild : nullptr; c; c = c->next) out.push_back(c);
  return out;
}

using PanelRender = PanelSession;

TEST_F(PanelRender, APanelStyledTitleDrawsAlikeThroughTheTitleApiAndTheEditor) {
  if (fontFile().empty()) GTEST_SKIP() << "no DejaVu Sans";
  static TitleApi api;
  static const bool opened = api.open();
  ASSERT_TRUE(opened) << dlerror();

  TitlePage* page = addPage();
  // Strokes that their shadow falls clear of: where a glyph's soft edge lay
  // over its shadow's soft edge, the host's order (shadow and glyph into a
  // clear line image, that over the box) and the editor's (shadow over the
  // box, then the glyph) give other pixels under the stated blend, which is
  // not associative over half-transparent pixels.
  TitleBox* box = addBox(page, 100, 120, 420, 200, u"I I", 0x515AF0FF);
  show(page, box);
  box->shadowFill.color = 0x3E80D6FF;
  box->background.fillType = FILL_LIBRARY_TEXTURE;
  box->background.color = 0x91363CFF;

  // The shadow: distance 6, the third direction; then the background: back
  // to its colour.
  pressKind("slider", 1, 6);
  pressKind("popup", 1, 2);
  pressKind("text button", 1);
  EXPECT_EQ(runBoxShadowPanel(basePanel), 1u);
  pressKind("image button", 2);
  pressKind("text button", 1);
  EXPECT_EQ(runBoxBackgroundPanel(basePanel, nullptr), 1u);
  const Fields saved = savedTitle();
  EXPECT_EQ(saved.at("page[0].box[0].box.shadowDistance"), "6");
  EXPECT_EQ(saved.at("page[0].box[0].box.shadowDirection"), "3");
  EXPECT_EQ(saved.at("page[0].box[0].box.background.fillType"), "0");

  // The editor's own render: the stored title loaded into a new document of
  // the same geometry and its page drawn.
  TitleDocument loaded = doc_;
  initList(&loaded.pages);
  initList(&loaded.textureCache);
  loaded.textureCacheBytes = 0;
  currentDocument = &loaded;
  currentPage = nullptr;
  currentBox = nullptr;
  ASSERT_EQ(loadTitleDocumentFile(&loaded, &loaded.pages, kTitleId, 0), 1u);
  auto* storedPage = reinterpret_cast<TitlePage*>(getFirstNode(&loaded.pages));
  auto* storedBox = reinterpret_cast<TitleBox*>(getFirstNode(&storedPage->boxes));
  ASSERT_EQ(setCurrentPage(nullptr, storedPage), 1);
  redrawBox(&loaded, storedBox, storedBox->cursor, 0);

  // The host's render: the box and then each line at its place in the box.
  opcSetProjectSize(720, 288, 0, 0, 720, 288, 1000);
  ASSERT_EQ(api.setDocumentScale(720, 288), 0);
  void* handle = api.loadDocument(kTitleId);
  ASSERT_NE(handle, nullptr);
  auto* docNode = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(handle));
  const auto boxes = childrenOf(childrenOf(&docNode->header).at(0));
  ASSERT_EQ(boxes.size(), 1u);
  auto* boxNode = reinterpret_cast<TitleBoxNode*>(boxes[0]);
  const TitleBox* b = boxNode->box;
  OpImage* frame = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
  std::fill_n(reinterpret_cast<uint32_t*>(frame->data), 720 * 576, kFrameColour);
  ASSERT_EQ(api.drawBox(frame, TITLE_HANDLE_OF(boxes[0]), b->x * 64, b->y * 64), TITLE_OK);
  const int32_t left = marginToPixels(b, b->marginLeft);
  int lines = 0;
  for (TitleNodeHeader* lineNode : childrenOf(boxes[0])) {
    auto* line = reinterpret_cast<TitleLineNode*>(lineNode);
    if (!line->charCount) continue;
    int32_t rect[4];
    void* lh = TITLE_HANDLE_OF(lineNode);
    ASSERT_EQ(api.boundingBox(lh, rect, 0, line->charCount), TITLE_OK);
    // Line rectangles start at the left margin and at the line's own top.
    const int32_t x = b->x + left + (rect[0] + 32) / 64, y = b->y + (rect[1] + 32) / 64;
    ASSERT_EQ(api.drawText(frame, lh, x * 64, y * 64, 0, line->charCount), TITLE_OK);
    ++lines;
  }
  EXPECT_EQ(lines, 1);

  int differing = 0, shadowPixels = 0;
  for (int y = storedBox->y; y < storedBox->y + storedBox->height; ++y)
    for (int x = storedBox->x; x < storedBox->x + storedBox->width; ++x) {
      const uint32_t editor = pixelOf(screenImage, x, y), host = pixelOf(frame, x, y);
      differing += editor != host;
      shadowPixels += (host >> 8) == (0x3E80D6FFu >> 8);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(shadowPixels, 100) << "the shadow shows";
  EXPECT_EQ(pixelOf(frame, storedBox->x + storedBox->width - 2, storedBox->y + storedBox->height - 2) >> 8,
            0x91363CFFu >> 8)
      << "the background colour fills the box";
  api.unloadDocument(handle);
  opFreeImage(frame);
  freePageList(&loaded.pages);
  while (Node* n = removeFirstNode(&loaded.textureCache))
    freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
  currentDocument = &doc_;
  currentPage = nullptr;
  currentBox = nullptr;
}

}  // namespace
