// The character image with picture fills and overlay shapes, as the picture
// stage makes them: where each surface's fill box puts the character, and the
// overlay cut into the glyph before its depth is measured. The pictures are
// made with Pillow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fontfixture.h"
#include "surfacefill.h"
#include "texturecache.h"
#include "txlib.h"

using namespace glyphtest;

namespace {

struct ImageDeleter {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

uint32_t pixelAt(const OpImage* image, int x, int y) {
  return reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytesPerRow)[x];
}

class Surfaces : public FontHome {
 protected:
  void TearDown() override {
    while (Node* n = removeFirstNode(&doc_.textureCache))
      freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n->data));
    FontHome::TearDown();
  }
  // Runs a Pillow script with the installation root as its one argument.
  void pillow(const std::string& script) {
    const char* py = std::getenv("QN_PYTHON");
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " -c '" + script + "' " + home_;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
  }
};

// 'a' of QgTall at 100 pixels: maps of 42 x 72, its top 10 pixels below the
// ascender, a maximum advance of 50 and a line of 100. A grey ramp down a
// 64 x 128 texture shows which rows of its fill box the character takes.
TEST_F(Surfaces, FillBoxesPlaceTheCharacterInItsFill) {
  pillow(
      "import sys, os\n"
      "from PIL import Image\n"
      "d = sys.argv[1] + \"/programs/lettrino/textures/ramps\"\n"
      "os.makedirs(d)\n"
      "im = Image.new(\"RGB\", (64, 128))\n"
      "im.putdata([((y * 2) % 256,) * 3 for y in range(128) for x in range(64)])\n"
      "im.save(d + \"/ramp.png\")\n");
  struct Case {
    const char* name;
    uint32_t mapping;
    int32_t width, height, offset;  // the fill box
  };
  const Case cases[] = {
      {"cover: the line at the maximum advance", MAPPING_COVER, 50, 100, 10},
      {"stretch: the maps themselves", MAPPING_STRETCH, 42, 72, 0},
      {"centre: the line at the maps' width", MAPPING_CENTER, 42, 100, 10},
      {"tile: as centre", MAPPING_TILE, 42, 100, 10},
  };
  for (const Case& c : cases) {
    CharPtr ch = charIn(u"QgTall", 'a');
    ch->borderWidth = 0;
    ch->face.fillType = FILL_TEXTURE_FILE;
    ch->face.mapping = c.mapping;
    std::snprintf(ch->face.textureFolder, sizeof ch->face.textureFolder, "%s", "ramps");
    std::snprintf(ch->face.textureFile, sizeof ch->face.textureFile, "%s", "ramp.png");
    ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1) << c.name;
    ASSERT_EQ(ch->glyphMaps->width, 42);
    ASSERT_EQ(ch->glyphMaps->height, 72);
    ImagePtr fill(makeFaceFillImage(&doc_, ch.get()));
    ASSERT_NE(fill, nullptr);
    ImagePtr mapped(mapFillToSize(fill.get(), c.width, c.height, c.mapping));
    ASSERT_NE(mapped, nullptr);
    for (int y = 1; y <= 70; ++y)
      for (int x : {1, 20, 40}) {
        const uint32_t want = pixelAt(mapped.get(), x, y + c.offset);
        EXPECT_EQ(pixelAt(ch->charImage, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

// A black disc on white as the classic overlay: one centred shape cuts a hole
// into the glyph, which then has no depth and no colour there; tiled shapes
// cut them all over it.
TEST_F(Surfaces, OverlayCutsTheGlyphBeforeItsDepth) {
  pillow(
      "import sys, os\n"
      "from PIL import Image, ImageDraw\n"
      "d = sys.argv[1] + \"/programs/lettrino/overlay/geometric_0000\"\n"
      "os.makedirs(d)\n"
      "im = Image.new(\"L\", (40, 40), 255)\n"
      "ImageDraw.Draw(im).ellipse((4, 4, 35, 35), fill=0)\n"
      "im.save(d + \"/circle_01.png\")\n");
  // The texture library (which the engine finds by name) reads it as a shape.
  ImagePtr picture(txGetOpImageFile((home_ + "/programs/lettrino/overlay/geometric_0000/circle_01.png").c_str(), 0));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->type, OP_IMAGE_BYTE);
  struct Case {
    int32_t mode;
    int holesAcross;  // in the middle row of the glyph
  };
  for (const Case c : {Case{0, 0}, Case{2, 1}, Case{1, 3}}) {
    CharPtr ch = charIn(u"QgTall", 'a');
    ch->overlayMode = c.mode;
    ch->overlaySize = 10;  // a 12 x 12 shape at a line of 100
    ch->maskSpacing = 50;
    ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1) << c.mode;
    const GlyphMaps* maps = ch->glyphMaps;
    const int middle = maps->height / 2;
    int holes = 0;
    bool inHole = false;
    for (int x = 1; x <= 40; ++x) {
      const bool hole = maps->coverageMap[at(maps, x, middle)] == 0;
      holes += hole && !inHole;
      inHole = hole;
      if (hole) {
        EXPECT_EQ(maps->distanceMap[at(maps, x, middle)], 0) << c.mode << " at " << x;
        EXPECT_EQ(pixelAt(ch->charImage, x, middle) & 0xFF, 0u) << c.mode << " at " << x;
      }
    }
    EXPECT_EQ(holes, c.holesAcross) << "overlay mode " << c.mode;
    if (c.mode == 2) {
      EXPECT_EQ(maps->coverageMap[at(maps, 1, 1)], 255) << "the corner stays whole";
      EXPECT_EQ(maps->coverageMap[at(maps, 20, middle)], 0) << "the hole is centred";
      EXPECT_EQ(maps->coverageMap[at(maps, 21, middle)], 0) << "the hole is centred";
    }
  }
}

// The generation-3 mask cuts with its inverted shape: a light grey mask lets
// little of the glyph through, and only while the mask effect is on.
TEST_F(Surfaces, MaskCutsWithItsInvertedShape) {
  setMode(1, 0);
  struct Case {
    uint32_t effects;
    uint32_t mapping;  // 0 tiled, else one centred shape
    bool cutCentre, cutCorner;
  };
  const Case cases[] = {{0, 1, false, false}, {EFFECT_MASK, 1, true, false}, {EFFECT_MASK, 0, true, true}};
  for (const Case& c : cases) {
    CharPtr ch = charIn(u"QgTall", 'a');
    ch->extension->effectFlags = c.effects;
    ch->extension->maskFill.fillType = FILL_COLOR;
    ch->extension->maskFill.color = 0xC88080FF;
    ch->extension->maskFill.mapping = c.mapping;
    ch->extension->maskFill.textureScale = 10;
    ch->maskSpacing = 0;
    ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
    ImagePtr shape(makeMaskImage(&doc_, ch.get()));
    ASSERT_NE(shape, nullptr);
    const int cut = 255 - shape->data[0];
    ASSERT_LT(cut, 224);
    const GlyphMaps* maps = ch->glyphMaps;
    EXPECT_EQ(maps->coverageMap[at(maps, 20, 36)], c.cutCentre ? cut : 255) << c.effects << "/" << c.mapping;
    EXPECT_EQ(maps->coverageMap[at(maps, 1, 1)], c.cutCorner ? cut : 255) << c.effects << "/" << c.mapping;
  }
}

}  // namespace
