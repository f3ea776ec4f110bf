// Box backgrounds: the four texture mappings and the corner mask against
// Pillow, panned crops, and the rendered background and mask of a box in
// each GUI mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editorstate.h"
#include "boxbackground.h"
#include "faketexturelib.h"
#include "logger_capture.h"
#include "picture.h"
#include "texturecache.h"

namespace {

uint32_t pixelAt(const OpImage* image, int x, int y) {
  uint32_t p;
  std::memcpy(&p, image->data + y * size_t{image->bytesPerRow} + 4 * x, 4);
  return p;
}

OpImage* randomTexture(std::mt19937& rng, int w, int h) {
  OpImage* image = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = rng();
      std::memcpy(image->data + y * size_t{image->bytesPerRow} + 4 * x, &p, 4);
    }
  return image;
}

// Opaque, square-pixel pictures (a new image takes the project's aspect).
OpImage* patternTexture(int w, int h, uint8_t seed) {
  OpImage* image = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  image->pixelAspect = 1000;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = faketx::libraryPixel(seed, x, y) | 0xFF;
      std::memcpy(image->data + y * size_t{image->bytesPerRow} + 4 * x, &p, 4);
    }
  return image;
}

std::string tempDir() {
  std::string name = (std::filesystem::temp_directory_path() / "boxbackXXXXXX").string();
  const char* made = mkdtemp(name.data());
  return made ? made : "";
}

void writeRaw(const std::string& path, const OpImage* image) {
  std::ofstream out(path, std::ios::binary);
  for (int y = 0; y < image->height; ++y)
    out.write(reinterpret_cast<const char*>(image->data + y * size_t{image->bytesPerRow}), image->width * 4);
}

std::vector<uint8_t> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Every mapping fills the whole box as the reference does it with Pillow's
// paste, crop and flips: copies exactly, scaled textures within one level of
// an exact area average.
TEST(BoxBackgroundMapping, MatchesPillow) {
  const char* python = std::getenv("QN_PYTHON");
  const char* source = std::getenv("QN_SOURCE_DIR");
  if (!python || !source) GTEST_SKIP() << "run through ctest";
  struct Case {
    const char* mapping;
    int tw, th, dw, dh, scale;
    bool scaled;
  };
  const Case cases[] = {
      {"cover", 360, 288, 180, 144, 0, true},  // scaled to 182 x 146, one pixel cut off each side
      {"cover", 300, 200, 100, 120, 0, true},
      {"stretch", 90, 70, 40, 30, 0, true},
      {"center", 64, 64, 100, 100, 0, false},  // a transparent frame of 18 pixels
      {"center", 151, 90, 100, 61, 0, false},
      {"tile", 256, 100, 720, 300, 0, false},  // 5 x 5 copies
      {"tile", 64, 64, 150, 70, 0, false},     // 3 x 3 copies
      {"tile", 80, 80, 60, 50, 0, false},      // one copy, cut
      {"corners", 150, 150, 300, 400, 30, true},   // 200-pixel corners that overlap across
      {"corners", 150, 150, 300, 400, -50, true},  // 25, made 24
  };
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  std::mt19937 rng(11);
  std::vector<OpImage*> results;
  std::string job;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    OpImage* texture = randomTexture(rng, c.tw, c.th);
    OpImage* out = opAllocImage(c.dw, c.dh, OP_IMAGE_YUVA, 0);
    const std::string name = dir + "/t" + std::to_string(i);
    writeRaw(name + ".tex", texture);
    const std::string m = c.mapping;
    const uint32_t mapping = m == "cover" ? MAPPING_COVER : m == "stretch" ? MAPPING_STRETCH
                             : m == "tile"  ? MAPPING_TILE : MAPPING_CENTER;
    const int32_t done = m == "corners" ? fillMaskFromTexture(texture, out, mapping, c.scale)
                                        : fillImageFromTexture(texture, out, mapping);
    EXPECT_EQ(done, 1) << i;
    results.push_back(out);
    opFreeImage(texture);
    job += m + " " + name + ".tex " + std::to_string(c.tw) + " " + std::to_string(c.th) + " " +
           std::to_string(c.dw) + " " + std::to_string(c.dh) + " " + std::to_string(c.scale) + " " + name + ".want\n";
  }
  std::ofstream(dir + "/job") << job;
  const std::string command = std::string(python) + " " + source + "/tests/title/engine/picture/texturemaps.py " +
                              dir + "/job";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::vector<uint8_t> want = readRaw(dir + "/t" + std::to_string(i) + ".want");
    ASSERT_EQ(want.size(), size_t(c.dw) * c.dh * 4) << i;
    int worst = 0;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        const uint32_t got = pixelAt(results[i], x, y);
        for (int b = 0; b < 4; ++b) {
          const int diff = std::abs(int((got >> (8 * b)) & 0xFF) - int(want[(size_t(y) * c.dw + x) * 4 + b]));
          worst = std::max(worst, diff);
        }
      }
    }
    EXPECT_LE(worst, c.scaled ? 1 : 0) << c.mapping << " " << c.tw << "x" << c.th << " into " << c.dw << "x" << c.dh;
    opFreeImage(results[i]);
  }
  std::filesystem::remove_all(dir);
}

TEST(BoxBackgroundMapping, PannedCropClampsAndWritesTheOffsetsBack) {
  OpImage* texture = patternTexture(100, 60, 2);
  OpImage* out = opAllocImage(40, 40, OP_IMAGE_YUVA, 0);
  struct Case {
    uint32_t mapping;
    int32_t ox, oy;       // in
    int32_t wantX, wantY;  // written back
  };
  // Centred: overflow 60 x 20, so the offsets stay within +-30 and +-10.
  const Case cases[] = {{MAPPING_CENTER, 50, -3, 30, -3}, {MAPPING_CENTER, -31, 11, -30, 10},
                        {MAPPING_TILE, 7, 12, 7, 10}, {MAPPING_STRETCH, 99, 99, 99, 99}};
  for (const Case& c : cases) {
    int32_t ox = c.ox, oy = c.oy;
    ASSERT_EQ(fillImageFromTextureAt(texture, out, c.mapping, &ox, &oy), 1);
    EXPECT_EQ(ox, c.wantX);
    EXPECT_EQ(oy, c.wantY);
    if (c.mapping == MAPPING_STRETCH) continue;
    // One copy of the texture is the whole canvas for the tile mapping too.
    for (int y = 0; y < 40; y += 13)
      for (int x = 0; x < 40; x += 7) ASSERT_EQ(pixelAt(out, x, y), pixelAt(texture, x + 30 + ox, y + 10 + oy));
  }
  // A texture with less than a pixel to spare does not move; one smaller than
  // the box keeps its transparent frame.
  OpImage* small = patternTexture(41, 20, 3);
  int32_t ox = 5, oy = -5;
  ASSERT_EQ(fillImageFromTextureAt(small, out, MAPPING_CENTER, &ox, &oy), 1);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
  EXPECT_EQ(pixelAt(out, 0, 0), 0x00808000u);
  EXPECT_EQ(pixelAt(out, 0, 10), pixelAt(small, 0, 0));
  opFreeImage(small);

  // A missing texture is logged; an unknown mapping fails quietly.
  loggerCaptureClear();
  EXPECT_EQ(fillImageFromTexture(nullptr, out, MAPPING_COVER), 0);
  ASSERT_FALSE(loggerCaptured().empty());
  EXPECT_EQ(loggerCaptured().back().level, 3);
  EXPECT_EQ(fillImageFromTexture(texture, out, 4), 0);
  EXPECT_EQ(fillMaskFromTexture(nullptr, out, MAPPING_CENTER, 0), 0);
  EXPECT_EQ(pixelAt(out, 5, 5), 0x00808000u);  // the mask is cleared first
  opFreeImage(texture);
  opFreeImage(out);
}

namespace {

// A document, a box and the editor mode; the fills are set per case.
class BoxRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = TitleDocument{};
    initList(&doc.textureCache);
    doc.scaleX = doc.scaleY = 1.0;
    doc.pixelAspect = 1000;
    box = TitleBox{};
    box.width = 40;
    box.height = 40;
    ext = TitleBoxExt{};
    savedFlags = editorStartupFlags;
    faketx::counts() = {};
    setenv("QNHOME", "/qnhome", 1);
  }
  void TearDown() override {
    for (OpImage** i : {&box.boxImage, &box.backgroundImage, &box.backgroundTexture, &box.maskImage, &box.maskTexture})
      opFreeImage(*i);
    clearTextureCache(&doc);
    faketx::clearFiles();
    useNewGui = 0;
    liteMode = 0;
    editorStartupFlags = savedFlags;
  }
  void mode(bool full) {
    useNewGui = full ? 1 : 0;
    liteMode = 0;
    box.extension = full ? &ext : nullptr;
  }
  void render() {
    ASSERT_EQ(loadBoxTextures(&doc, &box), 1);
    renderBoxBackground(&box);
  }
  TitleDocument doc;
  TitleBox box;
  TitleBoxExt ext;
  uint32_t savedFlags = 0;
};

}  // namespace

TEST_F(BoxRendering, ColourTransparencyAndMaskByMode) {
  struct Case {
    const char* what;
    bool full;
    uint32_t startup, extFlags, maskColor, expected;
    bool maskMade;
  };
  const uint32_t colour = 0x515A5AFF;
  const Case cases[] = {
      {"classic colour", false, 1, 0, 0, colour, false},
      {"classic, transparent boxes", false, 0x81, 0, 0, 0x10808000, false},
      {"generation 3, background on", true, 1, BOX_EXT_BACKGROUND_ON, 0, colour, false},
      {"generation 3, background off", true, 1, 0, 0, 0x10808000, false},
      // Video black keeps 16 / 255 of the alpha.
      {"generation 3, black mask", true, 1, BOX_EXT_BACKGROUND_ON | BOX_EXT_MASK_ON, 0x10808080, 0x515A5A10, true},
      {"generation 3, transparent boxes skip the mask", true, 0x81, BOX_EXT_BACKGROUND_ON | BOX_EXT_MASK_ON,
       0x10808080, 0x10808000, false},
  };
  for (const Case& c : cases) {
    mode(c.full);
    editorStartupFlags = c.startup;
    ext.flags = c.extFlags;
    ext.maskFill.fillType = FILL_COLOR;
    ext.maskFill.color = c.maskColor;
    box.background.fillType = FILL_COLOR;
    box.background.color = colour;
    render();
    ASSERT_NE(box.boxImage, nullptr);
    EXPECT_EQ(box.boxImage->width, 40);
    EXPECT_EQ(box.boxImage->height, 40);
    EXPECT_EQ(pixelAt(box.boxImage, 0, 0), c.expected) << c.what;
    EXPECT_EQ(pixelAt(box.boxImage, 39, 39), c.expected) << c.what;
    EXPECT_EQ(box.maskImage != nullptr, c.maskMade) << c.what;
    // The rendered background is kept and copied again on the next render.
    OpImage* kept = box.backgroundImage;
    clearImage(box.boxImage, 40, 40);
    renderBoxBackground(&box);
    EXPECT_EQ(box.backgroundImage, kept);
    EXPECT_EQ(pixelAt(box.boxImage, 20, 20), c.expected) << c.what;
  }
}

TEST_F(BoxRendering, FileTextureIsPannedOnlyInGeneration3) {
  faketx::addFile("/qnhome/programs/lettrino/textures/stone/slab.png", patternTexture(100, 60, 5));
  box.background.fillType = FILL_TEXTURE_FILE;
  std::strcpy(box.background.textureFolder, "stone");
  std::strcpy(box.background.textureFile, "slab.png");
  box.background.mapping = MAPPING_CENTER;
  for (bool full : {false, true}) {
    mode(full);
    ext.flags = BOX_EXT_BACKGROUND_ON;
    ext.backgroundOffsetX = 50;
    ext.backgroundOffsetY = -3;
    render();
    // The texture keeps its size at 1:1 (0.5 added, rounded): 101 x 61.
    ASSERT_NE(box.backgroundTexture, nullptr);
    EXPECT_EQ(box.backgroundTexture->width, 101);
    const int ox = full ? 30 : 0, oy = full ? -3 : 0;
    EXPECT_EQ(ext.backgroundOffsetX, full ? 30 : 50);
    for (int y = 0; y < 40; y += 9)
      for (int x = 0; x < 40; x += 9)
        ASSERT_EQ(pixelAt(box.boxImage, x, y), pixelAt(box.backgroundTexture, x + 30 + ox, y + 10 + oy)) << full;
  }
  // The texture scale counts for centred and tiled textures only.
  box.background.textureScale = 5;
  render();
  EXPECT_EQ(box.backgroundTexture->width, 151);
  box.background.mapping = MAPPING_STRETCH;
  render();
  EXPECT_EQ(box.backgroundTexture->width, 101);
  // A name that would leave the texture folder loads nothing.
  std::strcpy(box.background.textureFolder, "..");
  render();
  EXPECT_EQ(box.backgroundTexture, nullptr);
}

TEST_F(BoxRendering, CornerMaskShapesTheBackground) {
  mode(true);
  ext.flags = BOX_EXT_BACKGROUND_ON | BOX_EXT_MASK_ON;
  box.width = 80;
  box.height = 160;  // corners of 160 / 100 x 12.5 / 100 x 100 = 20 pixels at scale 0
  box.background.fillType = FILL_COLOR;
  box.background.color = 0x515A5AFF;
  ext.maskFill.fillType = FILL_LIBRARY_TEXTURE;
  ext.maskFill.textureSettings = faketx::librarySettings(3, 30, 30, 7);
  ext.maskFill.mapping = MAPPING_CENTER;
  ext.maskFill.textureScale = 0;
  box.maskResetFlag = 1;
  render();
  // The corner shape is taken at its own size (30 + 0.5 rounded, made even as
  // every scaled library texture), whatever the texture scale.
  ASSERT_NE(box.maskTexture, nullptr);
  EXPECT_EQ(box.maskTexture->width, 32);
  ASSERT_NE(box.maskImage, nullptr);
  for (int y = 0; y < 160; y += 3) {
    for (int x = 0; x < 80; x += 3) {
      const uint32_t m = pixelAt(box.maskImage, x, y);
      const bool corner = (x < 20 || x >= 60) && (y < 20 || y >= 140);
      if (!corner) {
        ASSERT_EQ(m, 0xFFFFFF00u) << x << "," << y;
      }
      ASSERT_EQ(pixelAt(box.boxImage, x, y), 0x515A5A00u | ((m >> 24) * 255 / 255)) << x << "," << y;
    }
  }
  // The four corners mirror each other.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint32_t tr = pixelAt(box.maskImage, 60 + x, y);
      ASSERT_EQ(pixelAt(box.maskImage, 19 - x, y), tr);
      ASSERT_EQ(pixelAt(box.maskImage, 19 - x, 159 - y), tr);
      ASSERT_EQ(pixelAt(box.maskImage, 60 + x, 159 - y), tr);
    }
}

TEST_F(BoxRendering, ReloadDropsRenderedPicturesAndFailureKeepsThem) {
  mode(false);
  box.background.fillType = FILL_LIBRARY_TEXTURE;
  box.background.textureSettings = faketx::librarySettings(1, 64, 64, 1);
  box.background.mapping = MAPPING_COVER;
  render();
  ASSERT_NE(box.backgroundImage, nullptr);
  ASSERT_NE(box.backgroundTexture, nullptr);
  OpImage* image = box.boxImage;
  // A box the image library cannot make an image for keeps what it had.
  box.width = 0;
  EXPECT_EQ(loadBoxTextures(&doc, &box), 0);
  EXPECT_EQ(box.boxImage, image);
  EXPECT_NE(box.backgroundImage, nullptr);
  box.width = 30;
  ASSERT_EQ(loadBoxTextures(&doc, &box), 1);
  EXPECT_EQ(box.backgroundImage, nullptr);
  EXPECT_EQ(box.boxImage->width, 30);
  // The texture came from the cache the second time.
  EXPECT_EQ(faketx::counts().library, 1);
}
