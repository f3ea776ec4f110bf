// Surface fill images: the fill image of each surface by fill type, shape
// sizes of overlays and masks, fills mapped onto surfaces, and the
// repeated-shape thumbnails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editorstate.h"
#include "faketexturelib.h"
#include "logger_capture.h"
#include "qnvelmgui_driver.h"
#include "resample.h"
#include "surfacefill.h"
#include "texturecache.h"

namespace {

uint32_t pixelAt(const OpImage* image, int x, int y) {
  uint32_t p;
  std::memcpy(&p, image->data + y * size_t{image->bytesPerRow} + 4 * x, 4);
  return p;
}

OpImage* byteImage(int w, int h, uint8_t value) {
  OpImage* image = opAllocImage(w, h, OP_IMAGE_BYTE, 0);
  for (int y = 0; y < h; ++y) std::memset(image->data + y * size_t{image->bytesPerRow}, value, w);
  return image;
}

OpImage* yuvaImage(int w, int h, uint32_t seed) {
  OpImage* image = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  image->pixelAspect = 1000;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = faketx::libraryPixel(uint8_t(seed), x, y);
      std::memcpy(image->data + y * size_t{image->bytesPerRow} + 4 * x, &p, 4);
    }
  return image;
}

class SurfaceFills : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = TitleDocument{};
    initList(&doc.textureCache);
    doc.scaleX = doc.scaleY = 1.0;
    doc.pixelAspect = 1000;
    ch = TitleChar{};
    ext = TitleCharExt{};
    ch.extension = &ext;
    ch.faceLineHeight = 6400;  // 100 pixels
    faketx::counts() = {};
    setenv("QNHOME", "/qnhome", 1);
  }
  void TearDown() override {
    clearTextureCache(&doc);
    faketx::clearFiles();
  }
  TitleDocument doc;
  TitleChar ch;
  TitleCharExt ext;
};

}  // namespace

TEST_F(SurfaceFills, FillImageBySurfaceAndFillType) {
  faketx::addFile("/qnhome/programs/lettrino/textures/wood/oak.jpg", yuvaImage(50, 30, 1));
  struct Case {
    const char* what;
    uint32_t fillType, mapping;
    int32_t scale;
    int width, height;  // 0 x 0: no image
  };
  // A library texture of 40 x 20 and the file of 50 x 30, at 1:1 with 0.5
  // added before rounding (library sides made even); the scale counts for
  // centred and tiled fills only.
  const Case cases[] = {
      {"colour", FILL_COLOR, MAPPING_COVER, 0, 64, 64},
      {"library, stretched", FILL_LIBRARY_TEXTURE, MAPPING_STRETCH, 5, 42, 22},
      {"library, tiled at 150 %", FILL_LIBRARY_TEXTURE, MAPPING_TILE, 5, 62, 32},
      {"file, centred at 50 %", FILL_TEXTURE_FILE, MAPPING_CENTER, -50, 26, 16},
      {"file, covering", FILL_TEXTURE_FILE, MAPPING_COVER, -50, 51, 31},
      {"unknown type", 7, MAPPING_COVER, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SurfaceFill fill{};
    fill.fillType = c.fillType;
    fill.color = 0x51F05AFF;
    fill.textureSettings = faketx::librarySettings(1, 40, 20, 2);
    std::strcpy(fill.textureFolder, "wood");
    std::strcpy(fill.textureFile, "oak.jpg");
    fill.mapping = c.mapping;
    fill.textureScale = c.scale;
    ch.face = ch.border = ch.side = fill;
    ext.shadowFill = fill;
    TitleBox box{};
    box.shadowFill = fill;
    OpImage* images[] = {makeFaceFillImage(&doc, &ch), makeBorderFillImage(&doc, &ch), makeSideFillImage(&doc, &ch),
                         makeBoxShadowFillImage(&doc, &box), makeCharShadowFillImage(&doc, &ch)};
    for (int i = 0; i < 5; ++i) {
      // The generation-3 shadow takes no texture files.
      const bool none = c.width == 0 || (i == 4 && c.fillType == FILL_TEXTURE_FILE);
      if (none) {
        EXPECT_EQ(images[i], nullptr) << c.what << " surface " << i;
        continue;
      }
      ASSERT_NE(images[i], nullptr) << c.what << " surface " << i;
      EXPECT_EQ(images[i]->type, OP_IMAGE_YUVA);
      EXPECT_EQ(images[i]->width, c.width) << c.what << " surface " << i;
      EXPECT_EQ(images[i]->height, c.height) << c.what << " surface " << i;
      if (c.fillType == FILL_COLOR) {
        EXPECT_EQ(pixelAt(images[i], 63, 63), 0x51F05AFFu);
      }
      opFreeImage(images[i]);
    }
  }
  // A character without its extension has no generation-3 shadow.
  ch.extension = nullptr;
  EXPECT_EQ(makeCharShadowFillImage(&doc, &ch), nullptr);
}

TEST_F(SurfaceFills, ShapesAreSizedByLineHeightPercentAndAspect) {
  struct Case {
    double aspect;
    int32_t lineHeight, percent;
    int width, height;
  };
  // A 40 x 40 shape at 10 % of 100 pixels: f = 1000 / 4000 = 0.25, 10 -> 11 -> 12.
  const Case cases[] = {
      {1000, 6400, 10, 12, 12},
      {900, 6400, 10, 10, 12},    // 40 x 900 x 0.25 / 1000 = 9 -> 10
      {1422, 6400, 10, 12, 8},    // 40 x 1000 x 0.25 / 1422 = 7.03 -> 8
      {1000, 6431, 25, 26, 26},   // (6431 + 32) / 64 = 100 pixels: 25 -> 26
      {1000, 3200, 100, 52, 52},  // 50 pixels (with the 32 rounding up): 50 -> 51 -> 52
  };
  faketx::addFile("/qnhome/programs/lettrino/overlay/geometric/circle_01.png", byteImage(40, 40, 200));
  std::strcpy(ch.overlayFolder, "geometric");
  std::strcpy(ch.overlayFile, "circle_01.png");
  ext.maskFill.fillType = FILL_LIBRARY_TEXTURE;
  ext.maskFill.textureSettings = faketx::librarySettings(3, 40, 40, 3);
  for (const Case& c : cases) {
    doc.pixelAspect = c.aspect;
    ch.faceLineHeight = c.lineHeight;
    ch.overlaySize = c.percent;
    ext.maskFill.textureScale = c.percent;
    OpImage* overlay = makeOverlayImage(&doc, &ch);
    OpImage* mask = makeMaskImage(&doc, &ch);
    for (OpImage* shape : {overlay, mask}) {
      ASSERT_NE(shape, nullptr);
      EXPECT_EQ(shape->type, OP_IMAGE_BYTE);
      EXPECT_EQ(shape->width, c.width) << c.aspect << " " << c.lineHeight;
      EXPECT_EQ(shape->height, c.height) << c.aspect << " " << c.lineHeight;
    }
    // A flat shape stays flat through the resampler.
    EXPECT_EQ(overlay->data[overlay->bytesPerRow + 3], 200);
    opFreeImage(overlay);
    opFreeImage(mask);
  }
}

TEST_F(SurfaceFills, ShapeSourcesAndTheirFailures) {
  // A colour overlay picture becomes its grey level; a colour mask likewise.
  OpImage* colour = opAllocImage(16, 16, OP_IMAGE_YUVA, 0);
  for (int i = 0; i < 256; ++i) std::memcpy(colour->data + 4 * i, "\xFF\x80\x80\xEB", 4);  // white, Y 235
  faketx::addFile("/qnhome/programs/lettrino/overlay/forms/star.png", colour);
  std::strcpy(ch.overlayFolder, "forms");
  std::strcpy(ch.overlayFile, "star.png");
  ch.overlaySize = 100;
  OpImage* overlay = makeOverlayImage(&doc, &ch);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->width, 102);
  EXPECT_EQ(overlay->data[0], 255);
  opFreeImage(overlay);

  ext.maskFill.fillType = FILL_COLOR;
  ext.maskFill.color = 0x108080FF;  // video black: grey level 0, no cut
  ext.maskFill.textureScale = 50;
  OpImage* mask = makeMaskImage(&doc, &ch);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->width, 52);
  EXPECT_EQ(mask->data[0], 0);
  opFreeImage(mask);
  // A library mask the library cannot supply is the grey placeholder's level.
  ext.maskFill.fillType = FILL_LIBRARY_TEXTURE;
  ext.maskFill.textureSettings = faketx::librarySettings(0, 0, 0, 0);
  mask = makeMaskImage(&doc, &ch);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->data[0], 168);  // Y 160 as a full-range grey: 144 x 255 / 219 = 167.7
  opFreeImage(mask);
  ext.maskFill.fillType = FILL_TEXTURE_FILE;
  EXPECT_EQ(makeMaskImage(&doc, &ch), nullptr);

  // Missing pictures and names that leave their folder give nothing.
  std::strcpy(ch.overlayFile, "missing.png");
  EXPECT_EQ(makeOverlayImage(&doc, &ch), nullptr);
  std::strcpy(ch.overlayFolder, "../forms");
  std::strcpy(ch.overlayFile, "star.png");
  const int loads = faketx::counts().file;
  EXPECT_EQ(makeOverlayImage(&doc, &ch), nullptr);
  EXPECT_EQ(faketx::counts().file, loads);
}

TEST_F(SurfaceFills, FillMappedOntoASurface) {
  OpImage* fill = yuvaImage(64, 64, 4);
  // Odd sizes are made even.
  OpImage* stretched = mapFillToSize(fill, 101, 51, MAPPING_STRETCH);
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(stretched->width, 102);
  EXPECT_EQ(stretched->height, 52);
  opFreeImage(stretched);
  // Cover scales like stretch: all of the fill on the surface.
  OpImage* cover = mapFillToSize(fill, 32, 32, MAPPING_COVER);
  OpImage* half = opAllocImage(32, 32, OP_IMAGE_YUVA, 0);
  ASSERT_EQ(opScaleImage(fill, half, 0), 0);
  EXPECT_EQ(std::memcmp(cover->data, half->data, 32 * 32 * 4), 0);
  opFreeImage(cover);
  opFreeImage(half);

  // Centred on 100 x 100: a transparent frame of 18 pixels.
  OpImage* centred = mapFillToSize(fill, 100, 100, MAPPING_CENTER);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 18 && x < 82 && y >= 18 && y < 82;
      ASSERT_EQ(pixelAt(centred, x, y), inside ? pixelAt(fill, x - 18, y - 18) : 0x00808000u) << x << "," << y;
    }
  opFreeImage(centred);
  // Tiled on 150 x 70: 3 x 3 copies (192 x 192) cut at (21, 61).
  OpImage* tiled = mapFillToSize(fill, 150, 70, MAPPING_TILE);
  ASSERT_EQ(tiled->width, 150);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 150; ++x) ASSERT_EQ(pixelAt(tiled, x, y), pixelAt(fill, (x + 21) % 64, (y + 61) % 64));
  opFreeImage(tiled);
  // An unknown mapping leaves the new image as it was made.
  OpImage* other = mapFillToSize(fill, 4, 4, 9);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(pixelAt(other, 3, 3), 0u);
  opFreeImage(other);
  opFreeImage(fill);

  loggerCaptureClear();
  EXPECT_EQ(mapFillToSize(nullptr, 0, 8, MAPPING_STRETCH), nullptr);
  ASSERT_FALSE(loggerCaptured().empty());
  EXPECT_EQ(loggerCaptured().back().file, "src\\char");
  EXPECT_EQ(loggerCaptured().back().level, 3);
}

TEST(OverlayThumbnail, RepeatsTheShapeInStaggeredRows) {
  qnguiReset();
  // A 30 x 20 shape: a dark disc-like block on white.
  OpImage* shape = opAllocImage(30, 20, OP_IMAGE_BYTE, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) shape->data[y * shape->bytesPerRow + x] = (x > 6 && x < 24 && y > 3) ? 0 : 255;
  // The shape as the thumbnail sees it: resampled to ((w + 5) / 6) x 2 wide.
  const int width = 70, height = 40;
  const int sw = ((width + 5) / 6) * 2, sh = ((height + 5) / 6) * 2;  // 24 x 14
  std::vector<uint8_t> small(size_t(sw) * sh);
  ASSERT_EQ(scaleImagePixels(shape->data, small.data(), 30, 20, sw, sh), 0);

  // Each row: the right half of a shape row, a gap of half a shape, the whole
  // row, a gap, the row again ..., cut at the width. Rows: from the shape's
  // middle row down, half a shape of gap rows, then from row 0 again.
  const int filler = -1;
  auto rowPattern = [&](int shapeRow) {
    std::vector<int> cols;
    for (int c = sw / 2; c < sw; ++c) cols.push_back(c);
    while (int(cols.size()) < width) {
      for (int i = 0; i < sw / 2; ++i) cols.push_back(filler);
      for (int c = 0; c < sw; ++c) cols.push_back(c);
    }
    cols.resize(width);
    std::vector<uint32_t> out;
    for (int c : cols) {
      const bool hole = shapeRow != filler && c != filler && small[size_t(shapeRow) * sw + c] < 240;
      out.push_back(hole ? 0x00000001u : 0xFF8080FFu);
    }
    return out;
  };
  std::vector<int> rows;
  for (int r = sh / 2; r < sh; ++r) rows.push_back(r);
  while (int(rows.size()) < height) {
    for (int i = 0; i < sh / 2; ++i) rows.push_back(filler);
    for (int r = 0; r < sh; ++r) rows.push_back(r);
  }

  GuiImage* thumb = makeOverlayThumbnail(shape, width, height);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->width, width);
  EXPECT_EQ(thumb->height, height);
  EXPECT_EQ(thumb->flags & 0xFFFF, 2u);
  int holes = 0;
  for (int y = 0; y < height; ++y) {
    const auto want = rowPattern(rows[y]);
    const uint32_t* got = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(thumb->data) + y * thumb->bytesPerRow);
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(got[x], want[x]) << x << "," << y;
      holes += got[x] == 1;
    }
  }
  EXPECT_GT(holes, 0);
  vgFreeImage(thumb);

  // Without a toolkit image the shape is still consumed (no leak).
  qnguiFailNext("vgAllocImage");
  EXPECT_EQ(makeOverlayThumbnail(opAllocImage(10, 10, OP_IMAGE_BYTE, 0), 20, 20), nullptr);
  EXPECT_EQ(makeOverlayThumbnail(opAllocImage(10, 10, OP_IMAGE_YUVA, 0), 20, 20), nullptr);
}
