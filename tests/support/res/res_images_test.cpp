// Image pools against pools compiled by windres from bitmaps written by Pillow
// and ImageMagick and PNGs written by Pillow; every decoded pixel is compared
// with Pillow's decode of the same file.
#include <cerrno>
#include <cstring>

#include "qnvelmres.h"
#include "res_fixture.h"

using restest::ResTest;

namespace {

struct Expected {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Expected expected(const std::string& file) {
  std::vector<uint8_t> b = restest::readFile(file);
  Expected e;
  if (b.size() < 8) return e;
  std::memcpy(&e.width, b.data(), 4);
  std::memcpy(&e.height, b.data() + 4, 4);
  e.pixels.resize((b.size() - 8) / 4);
  std::memcpy(e.pixels.data(), b.data() + 8, e.pixels.size() * 4);
  return e;
}

class ImagesTest : public ResTest {};

TEST_F(ImagesTest, EveryPixelMatchesAnIndependentDecode) {
  ImagePool pool = resLoadImages("gui");
  ASSERT_NE(pool, 0u);
  // 10: 4-bit (built-in palette), 11/12: 8-bit with a 40- and a 256-entry
  // palette, 13: 24-bit, 20: RGBA PNG, 21: RGB PNG, 22: palette PNG with tRNS,
  // 26: interlaced RGBA PNG, 27: 4-bit palette PNG.
  for (uint32_t id : {10u, 11u, 12u, 13u, 20u, 21u, 22u, 26u, 27u}) {
    SCOPED_TRACE(id);
    Expected want = expected(path("expected/gui_" + std::to_string(id)));
    ASSERT_FALSE(want.pixels.empty());
    ResImage* img = resGetImage(pool, id);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->flags, 0x20);
    EXPECT_EQ(img->palette, nullptr);
    ASSERT_EQ(img->width, want.width);
    ASSERT_EQ(img->height, want.height);
    ASSERT_EQ(want.pixels.size(), size_t(img->width) * img->height);
    for (size_t i = 0; i < want.pixels.size(); ++i)
      ASSERT_EQ(img->pixels[i], want.pixels[i]) << "pixel " << i % img->width << "," << i / img->width;
  }
  resFreeImages(pool);
}

TEST_F(ImagesTest, KeyColourOnlyMakesBitmapPixelsTransparent) {
  ImagePool pool = resLoadImages("gui");
  ASSERT_NE(pool, 0u);
  // The 24-bit bitmap's first row: the key colour, blue one above it, red one
  // above it; the RGB PNG starts with the key colour too, which stays opaque.
  ResImage* bmp = resGetImage(pool, 13);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->pixels[0], 0u);
  EXPECT_EQ(bmp->pixels[1], 0x88B767FFu);
  EXPECT_EQ(bmp->pixels[2], 0x89B766FFu);
  ResImage* png = resGetImage(pool, 21);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->pixels[0], 0x88B766FFu);
  resFreeImages(pool);
}

TEST_F(ImagesTest, UnusablePicturesAreSkippedAndMissing) {
  ImagePool pool = resLoadImages("gui");
  ASSERT_NE(pool, 0u);
  // 23 grey, 24 16-bit RGB, 25 a PNG cut after its header (libpng fails).
  for (uint32_t id : {23u, 24u, 25u, 1u, 99u}) {
    errno = 0;
    EXPECT_EQ(resGetImage(pool, id), nullptr) << id;
    EXPECT_EQ(errno, RES_ENOIMAGE) << id;
  }
  errno = 0;
  EXPECT_EQ(resGetImage(pool + 1000, 10), nullptr);
  EXPECT_EQ(errno, RES_ENOGROUP);
  resFreeImages(pool);
}

TEST_F(ImagesTest, PoolsAreCountedByName) {
  ImagePool a = resLoadImagesOnDevice("gui", nullptr);
  ImagePool b = resLoadImages("gui");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(a, b);
  resFreeImages(a);
  EXPECT_NE(resGetImage(a, 10), nullptr);
  resFreeImages(a);
  errno = 0;
  EXPECT_EQ(resGetImage(a, 10), nullptr);
  EXPECT_EQ(errno, RES_ENOGROUP);
  resFreeImages(a);
}

TEST_F(ImagesTest, FailedPoolLoadsLeaveNoPool) {
  restest::writeFile(path("images/empty_img.res"), {});
  struct { const char* name; int err; } cases[] = {
      {"tailver", RES_ENOIMAGE},    // last entry a version resource
      {"empty", RES_ENOIMAGE},
      {"rle", RES_ECOMPRESSED},
      {"deep", RES_EDEPTH},         // 32 bits
      {"nosuchpool", RES_ENOFILE},
  };
  for (const auto& c : cases) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      errno = 0;
      EXPECT_EQ(resLoadImages(c.name), 0u) << c.name;
      EXPECT_EQ(errno, c.err) << c.name;
    }
  }
}

}  // namespace
