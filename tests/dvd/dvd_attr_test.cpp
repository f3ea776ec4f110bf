// The keyed attributes of the disc, its title menu, the menu pages and the
// title records.
#include <gtest/gtest.h>

#include <vector>

#include "dvd_test_support.h"
#include "logger_capture.h"
#include "menuimg_codec.h"
#include "spu_codec.h"

namespace {

class DvdAttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = newContext();
    ASSERT_TRUE(ctx);
  }
  uint32_t get(uint32_t key) {
    uint32_t v = 0xDEAD;
    EXPECT_EQ(dvdvGetDiscAttr(ctx.get(), key, &v), 0) << std::hex << key;
    return v;
  }
  ContextPtr ctx;
};

TEST_F(DvdAttrTest, DiscKeysStoreTheirFields) {
  struct Case {
    uint32_t key, value;
    uint32_t DvdContext::*field;
    uint32_t stored;
  } cases[] = {
      {0x83430400, 1, &DvdContext::titleMenuVobMade, 1},
      {0x83430401, 2, &DvdContext::introMode, 2},
      {0x83430402, 0x5, &DvdContext::menuTargets, 0x5},
      {0x83430403, 0x108080FF, &DvdContext::titleMenuSelectionColour, 0xFF108080},
      {0x83430404, 0xAABBCCDD, &DvdContext::titleMenuActionColour, 0xDDAACCBB},
      {0x83430405, 4, &DvdContext::titleMenuFrameWidth, 4},
      {0x83430407, 3, &DvdContext::angleWord1, 3},
      {0x83430408, 30, &DvdContext::angleWord2, 30},
      {0x83430409, 4, &DvdContext::titleMenuAspect, 1},
      {0x83430409, 0x0B, &DvdContext::titleMenuAspect, 2},
      {0x83430409, 0x0C, &DvdContext::titleMenuAspect, 0},
      {0x8343040A, 2, &DvdContext::autoPlay, 2},
      {0x8343040B, 3, &DvdContext::interfaceLevel, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dvdvSetDiscAttr(ctx.get(), c.key, c.value), 0) << std::hex << c.key;
    EXPECT_EQ((*ctx).*c.field, c.stored) << std::hex << c.key;
  }
  EXPECT_EQ(get(0x83430400), 1u);
  EXPECT_EQ(get(0x83430401), 2u);
  EXPECT_EQ(get(0x83430402), 5u);
  EXPECT_EQ(get(0x83430405), 4u);
  for (uint32_t bad : {0x83430406u, 0x8343040Cu, 0x83430507u, 0x83430620u, 0x83440400u, 0u})
    EXPECT_EQ(dvdvSetDiscAttr(ctx.get(), bad, 1), -1) << std::hex << bad;
  uint32_t v;
  for (uint32_t bad : {0x83430403u, 0x83430407u, 0x8343040Bu, 0x83430504u, 0x83430560u})
    EXPECT_EQ(dvdvGetDiscAttr(ctx.get(), bad, &v), -1) << std::hex << bad;
  EXPECT_EQ(dvdvGetDiscAttr(ctx.get(), 0x83430400, nullptr), -1);
  EXPECT_EQ(dvdvGetDiscAttr(nullptr, 0x83430400, &v), -1);
  EXPECT_EQ(dvdvSetDiscAttr(nullptr, 0x83430400, 1), -1);
}

TEST_F(DvdAttrTest, LongestTitleDependsOnTheGopLength) {
  EXPECT_EQ(get(0x83430406), 480000u);
  dvdvSetVideoMode(ctx.get(), 1);
  EXPECT_EQ(get(0x83430406), 600000u);
}

TEST_F(DvdAttrTest, InterfaceLevelAndTheXRule) {
  EXPECT_EQ(ctx->interfaceLevel, 0u);
  // The first call makes the level 1, a present flag raises it to 2.
  ASSERT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430500, 100), 0);
  EXPECT_EQ(ctx->interfaceLevel, 1u);
  struct Case {
    uint32_t level;
    uint32_t key, value, stored, readBack;
  } cases[] = {
      {1, 0x83430500, 100, 108, 100},  // x start of button 0
      {1, 0x83430501, 100, 100, 100},  // y start: as given
      {1, 0x83430512, 200, 208, 200},  // x end of button 1
      {3, 0x83430553, 300, 300, 300},  // y end of button 5
      {3, 0x83430550, 300, 308, 300},
      {4, 0x83430500, 100, 100, 100},  // from level 4 x is taken as given
      {4, 0x83430552, 700, 700, 700},
  };
  for (const Case& c : cases) {
    ctx->interfaceLevel = c.level;
    ASSERT_EQ(dvdvSetDiscAttr(ctx.get(), c.key, c.value), 0);
    uint32_t n = (c.key - 0x83430500) / 16, f = c.key % 16;
    const TitleMenuButton& b = ctx->titleButtons[n];
    uint32_t words[] = {b.xStart, b.yStart, b.xEnd, b.yEnd};
    EXPECT_EQ(words[f], c.stored) << std::hex << c.key << " level " << c.level;
    EXPECT_EQ(get(c.key), c.readBack) << std::hex << c.key << " level " << c.level;
  }
  // Buttons 6 to 17 are set through keys but not read back.
  ctx->interfaceLevel = 1;
  EXPECT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430500 + 16 * 17, 50), 0);
  EXPECT_EQ(ctx->titleButtons[17].xStart, 58u);
  uint32_t v;
  EXPECT_EQ(dvdvGetDiscAttr(ctx.get(), 0x83430500 + 16 * 6, &v), -1);
  EXPECT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430500 + 16 * 18, 50), -1);

  ASSERT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430504, 1), 0);
  EXPECT_EQ(ctx->interfaceLevel, 2u);
  EXPECT_EQ(ctx->titleButtons[0].present, 1u);
  ASSERT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430505 + 16 * 2, 0x01020304), 0);
  EXPECT_EQ(ctx->titleButtons[2].neighbours, 0x01020304u);
  ASSERT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430506 + 16 * 9, 0x00301), 0);
  EXPECT_EQ(ctx->titleButtons[9].target, 0x301u);
  ctx->interfaceLevel = 4;
  ASSERT_EQ(dvdvSetDiscAttr(ctx.get(), 0x83430504, 1), 0);
  EXPECT_EQ(ctx->interfaceLevel, 4u) << "a present flag never lowers the level";
}

TEST_F(DvdAttrTest, PageKeys) {
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440400, 0x108080FF), 0);
  EXPECT_EQ(ctx->pageSelectionColour, 0xFF108080u);
  EXPECT_EQ(ctx->interfaceLevel, 1u);
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 7, 0x83440401, 0xEB8080FF), 0);
  EXPECT_EQ(ctx->pageActionColour, 0xFFEB8080u);
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440402, 6), 0);
  EXPECT_EQ(ctx->pageFrameWidth, 6u);
  struct PerPage {
    uintptr_t value;
    int result;
    uint32_t stored;
  } perPage[] = {{4, 0, 4}, {9, 0, 9}, {10, -1, 9}, {3, -1, 9}, {6, 0, 6}, {0x100000006u, -1, 6}};
  for (const PerPage& c : perPage) {
    EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440403, c.value), c.result) << c.value;
    EXPECT_EQ(ctx->chaptersPerPage, c.stored) << c.value;
  }
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440404, 8), 0);
  EXPECT_EQ(ctx->pageMenuAspect, 2u);
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440405, 77), 0);
  EXPECT_EQ(ctx->page704, 1u);

  // Chapter-button records 0..5, +8 on x below level 4.
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440500 + 16 * 5 + 2, 400), 0);
  EXPECT_EQ(ctx->chapterButtons[5].xEnd, 408u);
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440500 + 16 * 5 + 3, 400), 0);
  EXPECT_EQ(ctx->chapterButtons[5].yEnd, 400u);
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440500 + 16 * 6, 400), -1);
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440504, 1), -1);
  EXPECT_EQ(ctx->interfaceLevel, 1u);

  // Page buttons: page P, button b, field f; they raise the level to 3.
  struct Button {
    uint32_t page, button, field, value;
    int result;
  } buttons[] = {
      {0, 0, 0, 100, 0}, {24, 17, 6, 0x1234, 0}, {3, 4, 4, 1, 0}, {3, 4, 5, 0x01020304, 0},
      {0, 18, 0, 1, -1}, {0, 0, 7, 1, -1},       {25, 0, 0, 1, -1},
  };
  for (const Button& b : buttons) {
    uint32_t key = 0x83440000 + 4096 * b.page + 16 * b.button + b.field;
    EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, key, b.value), b.result) << std::hex << key;
  }
  EXPECT_EQ(ctx->interfaceLevel, 3u);
  EXPECT_EQ(ctx->pageButtons[0][0].xStart, 108u);
  EXPECT_EQ(ctx->pageButtons[24][17].action, 0x1234u);
  EXPECT_EQ(ctx->pageButtons[3][4].present, 1u);
  EXPECT_EQ(ctx->pageButtons[3][4].neighbours, 0x01020304u);
  for (uint32_t bad : {0x83440201u, 0x83440202u, 0x83441201u, 0x83440406u, 0x83459000u, 0u})
    EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, bad, 1), -1) << std::hex << bad;
  EXPECT_EQ(dvdvSetTitleAttr(nullptr, 0, 0x83440400, 1), -1);
}

TEST_F(DvdAttrTest, PageBackgrounds) {
  std::vector<uint32_t> px(720 * 576, 0x508080FF);
  DvdImage image{px.data(), 720, 576};
  auto key = [](uint32_t p) { return 0x83440700 + p; };
  ASSERT_EQ(dvdvSetTitleAttr(ctx.get(), 0, key(2), reinterpret_cast<uintptr_t>(&image)), 0);
  ASSERT_NE(ctx->pageBackgrounds[2], nullptr);
  EXPECT_GT(ctx->pageBackgrounds[2]->size, 4u);
  EXPECT_EQ(ctx->pageChanged[2], 1u);
  EXPECT_EQ(ctx->menuPageCount, 3u);
  ASSERT_EQ(dvdvSetTitleAttr(ctx.get(), 0, key(0), reinterpret_cast<uintptr_t>(&image)), 0);
  EXPECT_EQ(ctx->menuPageCount, 3u) << "the larger of the count and p + 1";

  // Replacing a background releases the title set's menu map as well.
  ctx->menuVobuMap = static_cast<uint8_t*>(std::malloc(8));
  ASSERT_EQ(dvdvSetTitleAttr(ctx.get(), 0, key(2), reinterpret_cast<uintptr_t>(&image)), 0);
  EXPECT_EQ(ctx->menuVobuMap, nullptr);

  loggerCaptureClear();
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, 0x83440719, reinterpret_cast<uintptr_t>(&image)), -1);
  ASSERT_EQ(loggerCapturedFor(DVD_MODULE_CODE).size(), 1u);
  EXPECT_EQ(loggerCapturedFor(DVD_MODULE_CODE)[0].level, 6);

  // An image that encodes to nothing is a failure and leaves no background.
  DvdImage empty{nullptr, 720, 576};
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, key(4), reinterpret_cast<uintptr_t>(&empty)), -1);
  EXPECT_EQ(ctx->pageBackgrounds[4], nullptr);
  EXPECT_EQ(ctx->menuPageCount, 3u);

  // A null background drops the page's picture and the page count.
  EXPECT_EQ(dvdvSetTitleAttr(ctx.get(), 0, key(2), 0), -1);
  EXPECT_EQ(ctx->pageBackgrounds[2], nullptr);
  EXPECT_EQ(ctx->menuPageCount, 0u);
}

TEST_F(DvdAttrTest, PageSubPictures) {
  struct Case {
    bool ntsc;
    uint32_t page704, level, aspect;
    int width, height, units;
  } cases[] = {
      {false, 0, 1, 0, 720, 573, 1},
      {true, 0, 1, 0, 720, 477, 1},
      {false, 1, 1, 0, 704, 573, 1},
      {false, 1, 4, 0, 720, 573, 1},  // the 704-pixel flag holds only below level 4
      {true, 0, 1, 4, 720, 477, 2},   // wide-screen pages get a letterboxed unit
  };
  std::vector<uint8_t> px(720 * 576, 0);
  for (int r = 100; r < 200; ++r)
    for (int c = 50; c < 300; ++c) px[static_cast<size_t>(r) * 720 + static_cast<size_t>(c)] = 0xC0;
  DvdSpImage image{px.data(), 720, 576};
  for (const Case& c : cases) {
    ContextPtr disc = newContext();
    if (c.ntsc) dvdvSetVideoMode(disc.get(), 1);
    dvdvSetTitleAttr(disc.get(), 0, 0x83440405, c.page704);
    dvdvSetTitleAttr(disc.get(), 0, 0x83440404, c.aspect);
    disc->interfaceLevel = c.level;
    ASSERT_EQ(dvdvSetTitleAttr(disc.get(), 0, 0x83440200 + 4096 * 7, reinterpret_cast<uintptr_t>(&image)), 0);
    EXPECT_GE(disc->interfaceLevel, 3u);
    const uint8_t* chain = disc->pageSubPictures[7];
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(spuCountUnits(chain), c.units);
    DecodedSpu spu = decodeSpu(chain, be16(chain));
    ASSERT_TRUE(spu.ok);
    EXPECT_EQ(spu.width, c.width);
    EXPECT_EQ(spu.height, c.height);
    EXPECT_EQ(spu.indices[static_cast<size_t>(98 * c.width + 50)], 3) << "image row r + 2 at bitmap row r";
    EXPECT_EQ(spu.indices[static_cast<size_t>(97 * c.width + 50)], 0);
  }
  // A source that gives no unit is a failure and keeps the page's old sub-picture.
  ContextPtr disc = newContext();
  ASSERT_EQ(dvdvSetTitleAttr(disc.get(), 0, 0x83440200, reinterpret_cast<uintptr_t>(&image)), 0);
  const uint8_t* old = disc->pageSubPictures[0];
  std::vector<uint8_t> busy(720 * 576);
  for (size_t i = 0; i < busy.size(); ++i) busy[i] = (i % 720) < 359 ? static_cast<uint8_t>((i % 2 + 1) << 6) : 0;
  DvdSpImage tooBusy{busy.data(), 720, 576};
  EXPECT_EQ(dvdvSetTitleAttr(disc.get(), 0, 0x83440200, reinterpret_cast<uintptr_t>(&tooBusy)), -1);
  EXPECT_EQ(disc->pageSubPictures[0], old);
  EXPECT_EQ(dvdvSetTitleAttr(disc.get(), 0, 0x83440200, 0), -1);
  EXPECT_EQ(disc->pageSubPictures[0], old);
}

TEST_F(DvdAttrTest, TitleRecordKeys) {
  DvdTitleRecord* record = dvdvGetTitleObject(ctx.get(), 3);
  record->lengthFrames = 1500;
  record->angleCount = 2;
  record->rereadWord = 24;
  record->videoFlags = 0x85;
  EXPECT_EQ(dvdvGetTitleAttr(record, 0x80000200), reinterpret_cast<intptr_t>(record));
  EXPECT_EQ(dvdvGetTitleAttr(record, 0x80000201), 1500);
  EXPECT_EQ(dvdvGetTitleAttr(record, 0x80000202), 2);
  EXPECT_EQ(dvdvGetTitleAttr(record, 0x80000203), 24);
  EXPECT_EQ(dvdvGetTitleAttr(record, 0x80000204), 0x85);
  EXPECT_EQ(dvdvGetTitleAttr(record, 0x80000205), -1);
  EXPECT_EQ(dvdvGetTitleAttr(nullptr, 0x80000201), -1);
}

}  // namespace
