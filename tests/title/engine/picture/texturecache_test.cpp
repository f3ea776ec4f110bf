// The document's texture cache: copies handed out, keys, placeholders,
// eviction at the limit, and the picture sizes of library and file textures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faketexturelib.h"
#include "texturecache.h"

namespace {

uint32_t pixelAt(const OpImage* image, int x, int y) {
  uint32_t p;
  std::memcpy(&p, image->data + y * size_t{image->bytesPerRow} + 4 * x, 4);
  return p;
}

class TextureCache : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = TitleDocument{};
    initList(&doc.textureCache);
    doc.scaleX = doc.scaleY = 1.0;
    doc.pixelAspect = 1000;
    documentScale = 1.0;
    faketx::counts() = {};
  }
  void TearDown() override {
    clearTextureCache(&doc);
    faketx::clearFiles();
    documentScale = 1.0;
  }
  std::vector<TextureCacheEntry*> entries() {
    std::vector<TextureCacheEntry*> out;
    for (Node* n = getFirstNode(&doc.textureCache); n; n = getNextNode(n))
      out.push_back(reinterpret_cast<TextureCacheEntry*>(n));
    return out;
  }
  TitleDocument doc;
};

}  // namespace

TEST_F(TextureCache, SameTextureTwiceGivesTwoCopiesFromOneLoad) {
  const TextureSettings s = faketx::librarySettings(1, 20, 10, 3);
  OpImage* a = getCachedLibraryTexture(&doc, &s);
  OpImage* b = getCachedLibraryTexture(&doc, &s);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->data, b->data);
  EXPECT_EQ(faketx::counts().library, 1);
  EXPECT_EQ(faketx::counts().lastWhich, 1);
  EXPECT_EQ(faketx::counts().lastForm, 5u);
  EXPECT_EQ(std::memcmp(a->data, b->data, 20 * 10 * 4), 0);
  EXPECT_EQ(pixelAt(b, 19, 9), faketx::libraryPixel(3, 19, 9));
  // The caller's copy is its own: changing it leaves the cache alone.
  std::memset(a->data, 0, 4);
  opFreeImage(a);
  OpImage* c = getCachedLibraryTexture(&doc, &s);
  EXPECT_EQ(pixelAt(c, 0, 0), faketx::libraryPixel(3, 0, 0));
  opFreeImage(b);
  opFreeImage(c);

  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0]->kind, TEXTURE_AS_LOADED);
  EXPECT_EQ(entries()[0]->size, 20u * 10 * 4);
  EXPECT_EQ(doc.textureCacheBytes, 800u);
}

TEST_F(TextureCache, KeysTellLibraryFileAndSizeApart) {
  // A file entry's settings are all zero; a library texture of zero settings
  // still goes to the library.
  faketx::addFile("/t/a.png", opAllocImage(8, 8, OP_IMAGE_YUVA, 0));
  faketx::addFile("/t/b.png", opAllocImage(4, 4, OP_IMAGE_YUVA, 0));
  opFreeImage(getCachedFileTexture(&doc, "/t/a.png"));
  opFreeImage(getCachedFileTexture(&doc, "/t/b.png"));
  opFreeImage(getCachedFileTexture(&doc, "/t/a.png"));
  EXPECT_EQ(faketx::counts().file, 2);
  const TextureSettings zero{};
  OpImage* none = getCachedLibraryTexture(&doc, &zero);
  EXPECT_EQ(faketx::counts().library, 1);
  opFreeImage(none);

  // Scaled pictures are kept by size; a library texture asked at an odd size
  // is made at the even size above, and asked again finds it.
  const TextureSettings s = faketx::librarySettings(1, 30, 30, 1);
  OpImage* source = getCachedLibraryTexture(&doc, &s);
  OpImage* odd = getScaledLibraryTexture(&doc, source, &s, 101, 51);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->width, 102);
  EXPECT_EQ(odd->height, 52);
  const size_t before = entries().size();
  OpImage* again = getScaledLibraryTexture(&doc, source, &s, 101, 51);
  OpImage* even = getScaledLibraryTexture(&doc, source, &s, 102, 52);
  EXPECT_EQ(entries().size(), before);
  OpImage* other = getScaledLibraryTexture(&doc, source, &s, 60, 60);
  EXPECT_EQ(entries().size(), before + 1);
  // File textures keep the size asked.
  OpImage* fileSource = getCachedFileTexture(&doc, "/t/a.png");
  OpImage* fileOdd = getScaledFileTexture(&doc, fileSource, "/t/a.png", 5, 3);
  EXPECT_EQ(fileOdd->width, 5);
  EXPECT_EQ(fileOdd->height, 3);
  for (OpImage* i : {source, odd, again, even, other, fileSource, fileOdd}) opFreeImage(i);
}

TEST_F(TextureCache, MissingTexturesBecomeGreyPlaceholders) {
  struct Case {
    bool file;
    uint32_t expected;
  };
  for (const Case c : {Case{false, 0xA0808000}, Case{true, 0xA08080FF}}) {
    const TextureSettings s = faketx::librarySettings(0, 0, 0, 0);
    OpImage* loaded = c.file ? getCachedFileTexture(&doc, "/nowhere.png") : getCachedLibraryTexture(&doc, &s);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 16);
    EXPECT_EQ(loaded->height, 16);
    EXPECT_EQ(pixelAt(loaded, 0, 0), c.expected);
    EXPECT_EQ(pixelAt(loaded, 15, 15), c.expected);
    opFreeImage(loaded);
    // At picture size it is the same grey, scaled.
    OpImage* sized = c.file ? getFileTextureImage(&doc, "/nowhere.png", 0) : getLibraryTextureImage(&doc, &s, 0);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->width, c.file ? 17 : 18);
    EXPECT_EQ(pixelAt(sized, 9, 9), c.expected);
    opFreeImage(sized);
  }
}

TEST_F(TextureCache, InsertionAboveTheLimitEvictsExactlyTheOldest) {
  // Four pictures of 2048 x 1600 x 4 bytes fill the 50 MiB exactly.
  std::vector<TextureSettings> keys;
  for (uint8_t i = 0; i < 4; ++i) {
    keys.push_back(faketx::librarySettings(1, 2048, 1600, i));
    opFreeImage(getCachedLibraryTexture(&doc, &keys.back()));
  }
  EXPECT_EQ(doc.textureCacheBytes, TEXTURE_CACHE_LIMIT);
  EXPECT_EQ(entries().size(), 4u);
  // A fifth goes above: the first one goes.
  keys.push_back(faketx::librarySettings(1, 16, 16, 9));
  opFreeImage(getCachedLibraryTexture(&doc, &keys.back()));
  ASSERT_EQ(entries().size(), 4u);
  EXPECT_EQ(entries()[0]->settings.bytes[5], 1);
  EXPECT_EQ(doc.textureCacheBytes, TEXTURE_CACHE_LIMIT - 2048u * 1600 * 4 + 16 * 16 * 4);
  // A large one evicts one entry only, even though the total stays above.
  keys.push_back(faketx::librarySettings(1, 4096, 2560, 10));
  opFreeImage(getCachedLibraryTexture(&doc, &keys.back()));
  ASSERT_EQ(entries().size(), 4u);
  EXPECT_EQ(entries()[0]->settings.bytes[5], 2);
  EXPECT_GT(doc.textureCacheBytes, TEXTURE_CACHE_LIMIT);
  uint32_t sum = 0;
  for (TextureCacheEntry* e : entries()) sum += e->size;
  EXPECT_EQ(doc.textureCacheBytes, sum);
  // The evicted one is loaded again when asked for.
  const int loads = faketx::counts().library;
  opFreeImage(getCachedLibraryTexture(&doc, &keys[0]));
  EXPECT_EQ(faketx::counts().library, loads + 1);
}

TEST_F(TextureCache, PathsTooLongForTheKeyAreNotCached) {
  const std::string longPath = "/t/" + std::string(520, 'x') + ".png";
  faketx::addFile(longPath, opAllocImage(4, 4, OP_IMAGE_YUVA, 0));
  for (int i = 0; i < 2; ++i) {
    OpImage* image = getCachedFileTexture(&doc, longPath.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 4);
    opFreeImage(image);
  }
  EXPECT_EQ(faketx::counts().file, 2);
  EXPECT_TRUE(entries().empty());
}

TEST_F(TextureCache, PictureSizesFollowScaleAspectAndDocument) {
  struct Case {
    const char* what;
    int32_t scale;
    double aspect, scaleX, scaleY, displayScale;
    int libraryW, libraryH;      // getLibraryTextureImage
    int unscaledW, unscaledH;    // getLibraryTextureImageUnscaled
    int fileW, fileH;            // getFileTextureImage, picture aspect 1000
  };
  // A 100 x 50 texture. Each side is rounded after adding 0.5; library sides are
  // then made even.
  const Case cases[] = {
      {"plain", 0, 1000, 1, 1, 1, 102, 52, 102, 52, 101, 51},
      {"scale 5 on a half-size picture", 5, 1000, 0.5, 0.5, 1, 76, 38, 52, 26, 76, 38},
      {"scale -50, narrow pixels", -50, 900, 1, 1, 1, 46, 26, 92, 52, 46, 26},
      {"wide pixels", 0, 1422, 1, 1, 1, 102, 36, 102, 36, 101, 36},
      {"display scale 2", 0, 1000, 1, 1, 2, 52, 26, 102, 52, 101, 51},
  };
  const TextureSettings s = faketx::librarySettings(1, 100, 50, 4);
  OpImage* picture = opAllocImage(100, 50, OP_IMAGE_YUVA, 0);
  picture->pixelAspect = 1000;
  faketx::addFile("/t/f.png", picture);
  for (const Case& c : cases) {
    doc.pixelAspect = c.aspect;
    doc.scaleX = c.scaleX;
    doc.scaleY = c.scaleY;
    documentScale = c.displayScale;
    OpImage* lib = getLibraryTextureImage(&doc, &s, c.scale);
    OpImage* unscaled = getLibraryTextureImageUnscaled(&doc, &s);
    OpImage* file = getFileTextureImage(&doc, "/t/f.png", c.scale);
    ASSERT_TRUE(lib && unscaled && file) << c.what;
    EXPECT_EQ(std::vector<int>({lib->width, lib->height, unscaled->width, unscaled->height, file->width, file->height}),
              std::vector<int>({c.libraryW, c.libraryH, c.unscaledW, c.unscaledH, c.fileW, c.fileH}))
        << c.what;
    opFreeImage(lib);
    opFreeImage(unscaled);
    opFreeImage(file);
  }
  // A picture of its own pixel aspect: twice as wide pixels make it half as high.
  OpImage* wide = opAllocImage(100, 50, OP_IMAGE_YUVA, 0);
  wide->pixelAspect = 2000;
  faketx::addFile("/t/wide.png", wide);
  doc.pixelAspect = 1000;
  doc.scaleX = doc.scaleY = 1;
  documentScale = 1;
  OpImage* file = getFileTextureImage(&doc, "/t/wide.png", 0);
  EXPECT_EQ(file->width, 101);
  EXPECT_EQ(file->height, 26);
  opFreeImage(file);
}

TEST_F(TextureCache, OneBytePicturesAreScaledByTheEngineResampler) {
  const TextureSettings s = faketx::librarySettings(3, 4, 2, 0);
  OpImage* source = getCachedLibraryTexture(&doc, &s);
  ASSERT_EQ(source->type, OP_IMAGE_BYTE);
  for (int i = 0; i < 8; ++i) source->data[(i / 4) * source->bytesPerRow + i % 4] = uint8_t(10 * (i + 1));
  OpImage* half = getScaledLibraryTexture(&doc, source, &s, 2, 2);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->type, OP_IMAGE_BYTE);
  // 10 20 30 40 / 50 60 70 80 to 2 x 2: rows kept, column pairs averaged.
  const uint8_t want[4] = {15, 35, 55, 75};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(half->data[(i / 2) * half->bytesPerRow + i % 2], want[i]) << i;
  opFreeImage(source);
  opFreeImage(half);
}
