// The one-line preview of the classic character editor: every character after
// the paragraph marker rendered with the generated test fonts, the line
// centred on the screen-sized box image.
#include <gtest/gtest.h>

#include "../glyph/fontfixture.h"
#include "../layout/textbox.h"
#include "boxops.h"
#include "qnvelmgui_driver.h"

using namespace glyphtest;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

class BoxPreview : public FontHome {
 protected:
  void SetUp() override {
    FontHome::SetUp();
    qnguiReset();
    QnguiMetrics metrics;
    metrics.screenWidth = kWidth;
    metrics.screenHeight = kHeight;
    qnguiSetMetrics(metrics);
    currentDocument = &doc_;
  }
  void TearDown() override {
    currentDocument = nullptr;
    FontHome::TearDown();
  }
};

// Columns (or rows) of the image holding any pixel with alpha.
std::vector<bool> inked(const OpImage* image, bool columns) {
  std::vector<bool> out(columns ? image->width : image->height, false);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytesPerRow)[x];
      if (p & 0xFF) out[columns ? x : y] = true;
    }
  return out;
}

// [first, last] runs of set entries.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& v) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < int(v.size()); ++i)
    if (v[i] && (i == 0 || !v[i - 1])) out.emplace_back(i, i);
    else if (v[i]) out.back().second = i;
  return out;
}

TEST_F(BoxPreview, CharactersCentredOnOneLine) {
  CharPtr style = charIn(u"QgTall", 'a');
  layouttest::BoxPtr box = layouttest::makeBox(u"aaa", kWidth, kHeight, *style);
  box->boxImage = opAllocImage(kWidth, kHeight, OP_IMAGE_YUVA, 0);
  ASSERT_NE(box->boxImage, nullptr);
  // Whatever the box image held before goes.
  reinterpret_cast<uint32_t*>(box->boxImage->data)[0] = 0xFFFFFFFF;
  ASSERT_EQ(renderBoxPreviewLine(box.get()), 1);
  EXPECT_EQ(qnguiState().busy, 0);

  const auto columns = runs(inked(box->boxImage, true));
  const auto rows = runs(inked(box->boxImage, false));
  ASSERT_EQ(columns.size(), 3u);
  ASSERT_EQ(rows.size(), 1u);
  // Three equal glyphs one advance apart.
  const TitleChar* a = reinterpret_cast<TitleChar*>(getLastNode(&box->characters));
  const int advance = a->glyphAdvance / 64;
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(columns[i].second - columns[i].first, columns[0].second - columns[0].first);
    EXPECT_NEAR(columns[i].first - columns[i - 1].first, advance, 1);
  }
  // The line of three advances stands in the middle of the screen: the ink
  // starts after the line's left end by the bearing and ends before its right end.
  const int lineLeft = kWidth / 2 - 3 * advance / 2;
  EXPECT_NEAR(columns[0].first, lineLeft + a->glyphBearingX / 64, 1);
  EXPECT_LE(columns[2].second, lineLeft + 3 * advance + 1);
  // The ink lies inside the face's line height, centred on the screen.
  const int lineHeight = a->faceLineHeight / 64;
  EXPECT_GE(rows[0].first, (kHeight - lineHeight) / 2 - 1);
  EXPECT_LE(rows[0].second, (kHeight + lineHeight) / 2 + 1);
}

TEST_F(BoxPreview, CharacterThatCannotBeRendered) {
  CharPtr style = charIn(u"QgTall", 'a');
  layouttest::BoxPtr box = layouttest::makeBox(u"ab", kWidth, kHeight, *style);
  box->boxImage = opAllocImage(kWidth, kHeight, OP_IMAGE_YUVA, 0);
  currentDocument = nullptr;
  EXPECT_EQ(renderBoxPreviewLine(box.get()), 0);
  EXPECT_EQ(qnguiState().busy, 0);
  EXPECT_EQ(renderBoxPreviewLine(nullptr), 0);
}

}  // namespace
