// The still title-menu VOB's NAV pack read by libdvdread's NAV parser, the
// pack layout checked byte by byte, and the failure forms of the video
// manager step.
#include <dvdread/dvd_reader.h>
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "scratch.h"
#include "spu_codec.h"
#include "titlemenuvob.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}
std::vector<uint8_t> cmd(const vm_cmd_t& c) { return {c.bytes, c.bytes + 8}; }
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

class TitleMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchFolder("qntitlemenu");
    ctx = newContext();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    ctx.reset();
    fs::remove_all(dir);
  }
  void titles(int n) {
    for (int t = 1; t <= n; ++t) dvdvInsertTitle(ctx.get(), t, u"T");
  }
  // Writes the VOB with the chain given and reads its NAV pack back.
  uint32_t write(const uint8_t* chain) {
    const std::string path = dir + "/VIDEO_TS.VOB";
    const uint32_t sectors = writeTitleMenuVob(ctx.get(), path.c_str(), chain);
    vob = readFile(path);
    if (vob.size() >= 2048) {
      navRead_PCI(&pci, vob.data() + 0x2D);
      navRead_DSI(&dsi, vob.data() + 0x407);
    }
    return sectors;
  }
  std::string dir;
  ContextPtr ctx;
  std::vector<uint8_t> vob;
  pci_t pci{};
  dsi_t dsi{};
};

TEST_F(TitleMenuTest, TwoTitlesAtLevelOne) {
  titles(2);
  ctx->interfaceLevel = 1;
  ASSERT_EQ(write(nullptr), 1u);  // no still, no sub-picture: the NAV pack alone
  ASSERT_EQ(vob.size(), 2048u);
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, 2);
  EXPECT_EQ(cmd(pci.hli.btnit[0].cmd), bytes({0x30, 0x06, 0, 0x02, 0, 0xC0, 0, 0}));
  EXPECT_EQ(cmd(pci.hli.btnit[1].cmd), bytes({0x30, 0x06, 0, 0x03, 0, 0xC0, 0, 0}));
  EXPECT_EQ(pci.hli.btnit[0].right, 2);
  EXPECT_EQ(pci.hli.btnit[0].left, 1);
  EXPECT_EQ(pci.hli.btnit[1].left, 1);
  EXPECT_EQ(pci.hli.btnit[0].x_end, ctx->titleButtons[0].xEnd + 1);
  EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
  EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 1);
  EXPECT_EQ(ctx->titleMenuAudio, 0u);
  // Selection colour 4 and action colour 5 over pattern and background 1.
  EXPECT_EQ(std::vector<uint8_t>(vob.begin() + 0xA3, vob.begin() + 0xAB),
            bytes({0x42, 0x11, 0xFF, 0xF0, 0x52, 0x11, 0xFF, 0xF0}));
}

TEST_F(TitleMenuTest, IntroModeLeavesTitleOneWithoutAButton) {
  titles(3);
  ctx->interfaceLevel = 1;
  ctx->introMode = 1;
  write(nullptr);
  // The counts are those of the entries written: titles 2 and 3.
  ASSERT_EQ(pci.hli.hl_gi.btn_ns, 2);
  EXPECT_EQ(cmd(pci.hli.btnit[0].cmd), bytes({0x30, 0x06, 0, 0x03, 0, 0xC0, 0, 0}));
  EXPECT_EQ(cmd(pci.hli.btnit[1].cmd), bytes({0x30, 0x06, 0, 0x04, 0, 0xC0, 0, 0}));
  EXPECT_EQ(pci.hli.btnit[0].x_start, ctx->titleButtons[1].xStart);
}

TEST_F(TitleMenuTest, LevelTwoButtonsAndTheLetterboxGroup) {
  titles(2);
  ctx->interfaceLevel = 2;
  ctx->titleMenuAspect = 1;
  for (int b = 0; b < 18; ++b) {
    TitleMenuButton& s = ctx->titleButtons[b];
    s.present = b != 5;
    s.xStart = 40 + 36 * static_cast<uint32_t>(b);
    s.xEnd = s.xStart + 30;
    s.yStart = 100;
    s.yEnd = 180;
  }
  ctx->titleButtons[3].neighbours = 0x01020304;
  // Two small units make two sub-picture streams.
  SpuBitmap* bitmap = spuNewBitmap(16, 16);
  UnitPtr chain(spuJoinUnits(spuEncodeBitmap(ctx.get(), bitmap->pixels, 16, 16),
                             spuEncodeBitmap(ctx.get(), bitmap->pixels, 16, 16)));
  spuFreeBitmap(bitmap);
  const uint32_t sectors = write(chain.get());
  EXPECT_EQ(sectors, 3u);
  EXPECT_EQ(ctx->titleMenuSpStreams, 2u);
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, 18);
  EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 2);
  EXPECT_EQ(be16(vob.data() + 0x9B), 0x2120u);
  const btni_t& absent = pci.hli.btnit[5];
  EXPECT_EQ(absent.btn_coln, 1);
  EXPECT_EQ(absent.x_start, 0u);
  EXPECT_EQ(cmd(absent.cmd), bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cmd(pci.hli.btnit[6].cmd), bytes({0x30, 0x06, 0, 0x08, 0, 0xC0, 0, 0}));
  EXPECT_EQ(pci.hli.btnit[3].up, 1);
  EXPECT_EQ(pci.hli.btnit[3].right, 4);
  const btni_t& letterbox = pci.hli.btnit[18 + 6];
  EXPECT_EQ(letterbox.y_start, 6u * 100 / 8 + 72);
  EXPECT_EQ(letterbox.y_end, (6u * 180 + 9) / 8 + 72);
  // The sub-picture packs carry substreams 0x20 and 0x21.
  EXPECT_EQ(vob[2048 + 31], 0x20);
  EXPECT_EQ(vob[2 * 2048 + 31], 0x21);
}

TEST_F(TitleMenuTest, OversizedLetterboxUnitIsNeitherWrittenNorCounted) {
  titles(1);
  SpuBitmap* bitmap = spuNewBitmap(16, 16);
  UnitPtr normal(spuEncodeBitmap(ctx.get(), bitmap->pixels, 16, 16));
  spuFreeBitmap(bitmap);
  const uint32_t first = be16(normal.get());
  std::vector<uint8_t> chain(normal.get(), normal.get() + first);
  std::vector<uint8_t> oversized(53221, 0);
  oversized[0] = 53221 >> 8;
  oversized[1] = 53221 & 0xFF;
  chain.insert(chain.end(), oversized.begin(), oversized.end());
  chain.insert(chain.end(), {0, 0});
  EXPECT_EQ(write(chain.data()), 2u);
  // The IFO's sub-picture stream control reads this count.
  EXPECT_EQ(ctx->titleMenuSpStreams, 1u);
}

TEST_F(TitleMenuTest, NeighbourSearchOverFarAndShiftedButtons) {
  titles(3);
  const auto place = [&](int slot, uint32_t x, uint32_t y) {
    TitleMenuButton& b = ctx->titleButtons[slot];
    b.xStart = b.xEnd = x;
    b.yStart = b.yEnd = y;
  };
  // Button 2 lies 2^29 pixels away: its squared distance passes 2^64 and must
  // not wrap round to a near one; button 3 is the real neighbour above.
  place(0, 0, 100);
  place(1, 1u << 29, 99);
  place(2, 1, 90);
  EXPECT_EQ(titleButtonUp(ctx.get(), 1), 3);

  // Intro mode 1 numbers the buttons from slot 1; button 3 (slot 3) still
  // searches among buttons 1 and 2, and only past the title count is it alone.
  ctx->introMode = 1;
  place(1, 100, 100);
  place(2, 300, 100);
  place(3, 110, 300);
  EXPECT_EQ(titleButtonUp(ctx.get(), 3), 1);
  EXPECT_EQ(titleButtonRight(ctx.get(), 3), 2);
  EXPECT_EQ(titleButtonUp(ctx.get(), 4), 4);
}

// Short packs close with a padding packet from 8 free bytes on, and with
// stuffing inside the PES header below, so every byte lies inside a packet.
TEST_F(TitleMenuTest, ShortPacksStayInsidePackets) {
  titles(1);
  for (uint32_t stillSize : {2012u, 2012u - 5, 2012u - 8, 2012u + 2025u - 3}) {
    std::vector<uint8_t> still(stillSize, 0x5A);
    ctx->titleMenuStillData = still.data();
    ctx->titleMenuStillSize = stillSize;
    const uint32_t sectors = write(nullptr);
    ctx->titleMenuStillData = nullptr;
    ctx->titleMenuStillSize = 0;
    ASSERT_EQ(sectors, 1 + (stillSize + 2037) / 2025) << stillSize;
    uint32_t payload = 0;
    for (uint32_t s = 1; s < sectors; ++s) {
      const uint8_t* p = vob.data() + 2048 * s;
      ASSERT_EQ(be16(p + 14) << 16 | be16(p + 16), 0x1E0u);
      const uint32_t pesEnd = 20 + be16(p + 18);
      const uint32_t start = 23 + p[22];
      for (uint32_t i = start; i < pesEnd; ++i) payload += p[i] == 0x5A;
      if (pesEnd < 2048) {
        ASSERT_GE(2048 - pesEnd, 8u) << stillSize;
        EXPECT_EQ(be16(p + pesEnd) << 16 | be16(p + pesEnd + 2), 0x1BEu);
        EXPECT_EQ(pesEnd + 6 + be16(p + pesEnd + 4), 2048u);
      }
    }
    EXPECT_EQ(payload, stillSize);
  }
}

TEST_F(TitleMenuTest, StepFailsWhenAFileCannotBeWritten) {
  titles(1);
  ctx->titleMenuVobMade = 1;  // no still to encode
  EXPECT_EQ(dvdvCreateVMG(ctx.get(), (dir + "/missing").c_str()), -1);
  EXPECT_FALSE(fs::exists(dir + "/missing/VIDEO_TS/VIDEO_TS.BUP"));
  // An IFO that cannot be rewritten (a folder in its place) leaves no backup.
  fs::create_directories(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO");
  EXPECT_EQ(dvdvCreateVMG(ctx.get(), (dir + "/disc").c_str()), -1);
  EXPECT_FALSE(fs::exists(dir + "/disc/VIDEO_TS/VIDEO_TS.BUP"));
  fs::remove(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO");
  const std::string ifo = dir + "/disc/VIDEO_TS/VIDEO_TS.IFO";
  ctx->titleMenuVobMade = 0;
  EXPECT_EQ(dvdvCreateVMG(ctx.get(), (dir + "/disc").c_str()), 0);
  EXPECT_EQ(readFile(ifo), readFile(dir + "/disc/VIDEO_TS/VIDEO_TS.BUP"));
}

}  // namespace
