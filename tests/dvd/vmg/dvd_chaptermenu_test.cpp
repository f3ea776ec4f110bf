// Chapter-menu pages: the NAV packs read back by libdvdread's NAV parser,
// the video checked by FFmpeg, and the page sub-pictures decoded by
// libavcodec's DVD sub-picture decoder.
#include <dvdread/dvd_reader.h>
#include <dvdread/nav_read.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "scratch.h"
#include "chaptermenu.h"
#include "menuimg_codec.h"

namespace fs = std::filesystem;

namespace {

// Redirects file descriptors 1 and 2 instead of the C++ streams, so text that a C library prints
// is caught too. The descriptors are put back before the scratch file is read, and its whole
// content is returned.
std::string outputOf(const std::string& scratch, const std::function<void()>& action) {
  // Text still buffered from before the call must reach its old target, or it would land in the
  // scratch file and be taken for output of the action.
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  int file = open(scratch.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  dup2(file, 1);
  dup2(file, 2);
  action();
  // Without this second flush, buffered output of the action would appear only after the
  // descriptors are restored and be missing from the result.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(file);
  std::ifstream in(scratch);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint8_t> cmd(const vm_cmd_t& c) { return {c.bytes, c.bytes + 8}; }
// Takes ints so that a list can mix literals with computed values such as a chapter number; each
// is narrowed to one byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// One menu page as read back from the VOB: the parsed halves of its NAV pack, the sub-picture
// bytes joined from the packs after it, and the sector of the NAV pack counted from the start of
// the file.
struct Page {
  pci_t pci{};
  dsi_t dsi{};
  std::vector<uint8_t> unit;
  uint32_t sector = 0;
};

class ChapterMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchFolder("qnchap");
    ctx = newContext();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    ctx.reset();
    fs::remove_all(dir);
  }
  // chapters in all, six buttons in two rows, a background on every page.
  void makeDisc(uint32_t chapters) {
    // Adds one chapter fewer than asked for, because the first exists without being added: 12
    // chapters take 11 calls, with values 12 to 132.
    for (uint32_t c = 1; c < chapters; ++c) dvdvAddChapter(ctx.get(), 12 * c);
    ctx->chaptersPerPage = 6;
    // Lays out three columns and two rows. For k = 4 the column is 1 and the row is 1, giving x
    // 300 to 435 and y 320 to 420.
    for (int k = 0; k < 6; ++k) {
      MenuButton& b = ctx->chapterButtons[k];
      b.xStart = 120 + 180 * static_cast<uint32_t>(k % 3);
      b.xEnd = b.xStart + 135;
      b.yStart = 120 + 200 * static_cast<uint32_t>(k / 3);
      b.yEnd = b.yStart + 100;
    }
    // Rounds up to whole pages: 12 chapters give 17 / 6 = 2, and 13 give 18 / 6 = 3.
    const uint32_t pages = (chapters + 5) / 6;
    for (uint32_t p = 0; p < pages; ++p) {
      ctx->pageBackgrounds[p] = menuStillNew();
      menuStillEncode(ctx.get(), nullptr, ctx->pageBackgrounds[p]);
    }
  }
  // Writes the menu and splits it into its pages.
  std::vector<Page> write(std::string* complaints) {
    const std::string vob = dir + "/VTS_01_0.VOB";
    const uint32_t sectors = createChapterMenu(ctx.get(), vob.c_str());
    std::ifstream in(vob, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(data.size(), size_t{sectors} * 2048);
    std::vector<Page> pages;
    *complaints = outputOf(dir + "/out.txt", [&] {
      // The parser reports bad fields by printing, not by a return value, so the loop runs inside
      // outputOf and the tests search the text for "CHECK".
      for (uint32_t s = 0; s < sectors; ++s) {
        const uint8_t* p = data.data() + size_t{s} * 2048;
        // A stream id sits at byte 17, after the 14-byte pack header and a three-byte start code
        // prefix. In a NAV pack a 24-byte system header may come first, which moves the id to byte
        // 41.
        if (p[17] == 0xBF || (p[14 + 24 + 3] == 0xBF)) {
          Page page;
          page.sector = s;
          navRead_PCI(&page.pci, const_cast<uint8_t*>(p) + 0x2D);
          navRead_DSI(&page.dsi, const_cast<uint8_t*>(p) + 0x407);
          pages.push_back(page);
        } else if (p[17] == 0xBD && !pages.empty()) {
          // Skips the pack header, the nine fixed PES header bytes and the variable part whose
          // length is in byte 22. The extra 1 below drops the substream id, and the end comes from
          // the packet length, which counts from byte 20, so padding after the packet stays out.
          const uint32_t payload = 14 + 9 + p[22];
          pages.back().unit.insert(pages.back().unit.end(), p + payload + 1, p + 20 + be16(p + 18));
        }
      }
    });
    return pages;
  }
  std::string dir;
  ContextPtr ctx;
  std::vector<uint8_t> data;
};

TEST_F(ChapterMenuTest, TwelveChaptersMakeTwoPages) {
  makeDisc(12);
  std::string complaints;
  std::vector<Page> pages = write(&complaints);
  EXPECT_EQ(complaints.find("CHECK"), std::string::npos) << complaints;
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    EXPECT_EQ(page.dsi.dsi_gi.vobu_vob_idn, i + 1);
    EXPECT_EQ(page.dsi.dsi_gi.nv_pck_lbn, page.sector);
    EXPECT_EQ(ctx->pageFirstSector[i], page.sector);
    ASSERT_EQ(page.pci.hli.hl_gi.btn_ns, 7);
    // The sixth command byte is the chapter number, which runs on across pages: the first button
    // of page 2 has i = 1, k = 0 and so carries 7.
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(cmd(page.pci.hli.btnit[k].cmd), bytes({0x71, 0x01, 0, 0x02, 0, static_cast<int>(6 * i) + k + 1, 0x04, 0x0D}));
  }
  // vobu_ea is an offset from the NAV pack, so this sum equals a file sector only because page 1
  // starts at sector 0.
  EXPECT_EQ(pages[1].sector, pages[0].dsi.dsi_gi.vobu_ea + 1);
  // The last byte is the menu PGC, one above the page number: 3 leads to page 2, and 2 leads back
  // to page 1.
  EXPECT_EQ(cmd(pages[0].pci.hli.btnit[6].cmd), bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 0x03}));
  EXPECT_EQ(cmd(pages[1].pci.hli.btnit[6].cmd), bytes({0x56, 0x04, 0, 0, 0x18, 0, 0, 0x02}));
  // The "next" arrow on page 1 spans picture x 640-679 (entries count from x start - 8).
  EXPECT_EQ(pages[0].pci.hli.btnit[6].x_start, 632u);
  EXPECT_EQ(pages[0].pci.hli.btnit[6].y_start, 274u);
  EXPECT_EQ(pages[0].pci.hli.btnit[6].y_end, 313u);

  // The page's sub-picture: frames of colour 3, the arrow in colours 1 and 2.
  ASSERT_FALSE(pages[0].unit.empty());
  // Samples are taken two lines above the button coordinates: y 120 is looked up at 118, and the
  // arrow with y_start 274 from 272.
  DecodedSpu spu = decodeSpu(pages[0].unit.data(), pages[0].unit.size());
  ASSERT_TRUE(spu.ok);
  ASSERT_EQ(spu.width, 720);
  auto at = [&](int x, int y) { return spu.indices[static_cast<size_t>(y) * 720 + static_cast<size_t>(x)]; };
  EXPECT_EQ(at(120 - 8 + 20, 120 - 2), 3);  // top edge of chapter button 1
  EXPECT_EQ(at(632 + 19, 272 + 5), 1);      // base bar of the "next" arrow
  EXPECT_EQ(at(632 + 10, 272 + 20), 2);     // inside of its shaft

  // The video of every page decodes.
  const std::string vob = dir + "/VTS_01_0.VOB";
  EXPECT_EQ(std::system(("ffmpeg -v error -i " + vob + " -f null - 2>/dev/null").c_str()), 0);
}

TEST_F(ChapterMenuTest, ThirteenChaptersMiddlePageHasBothArrows) {
  makeDisc(13);
  std::string complaints;
  std::vector<Page> pages = write(&complaints);
  EXPECT_EQ(complaints.find("CHECK"), std::string::npos) << complaints;
  ASSERT_EQ(pages.size(), 3u);
  // Six chapters plus two arrows, with "next" placed before "previous".
  ASSERT_EQ(pages[1].pci.hli.hl_gi.btn_ns, 8);
  EXPECT_EQ(cmd(pages[1].pci.hli.btnit[6].cmd), bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 0x04}));
  EXPECT_EQ(cmd(pages[1].pci.hli.btnit[7].cmd), bytes({0x56, 0x04, 0, 0, 0x18, 0, 0, 0x02}));
  // Only chapter 13 is left for this page, so the arrow moves up to entry 1 instead of staying
  // behind six chapter slots.
  ASSERT_EQ(pages[2].pci.hli.hl_gi.btn_ns, 2);
  EXPECT_EQ(cmd(pages[2].pci.hli.btnit[0].cmd), bytes({0x71, 0x01, 0, 0x02, 0, 13, 0x04, 0x0D}));
  EXPECT_EQ(cmd(pages[2].pci.hli.btnit[1].cmd), bytes({0x56, 0x04, 0, 0, 0x18, 0, 0, 0x03}));
}

// Host coordinates are unsigned words; ones near 2^31 must not overflow the
// picture offsets of the frames (the sanitizer build traps that).
TEST_F(ChapterMenuTest, FarButtonCoordinatesDrawNothing) {
  makeDisc(12);
  // As a signed int this is three above the minimum, so subtracting the 8-pixel offset would
  // overflow; the y value below is one above it and would overflow on subtracting 2.
  ctx->chapterButtons[0].xStart = 0x80000003u;
  ctx->chapterButtons[0].yStart = 0x80000001u;
  UnitPtr unit(makeChapterPageSubpicture(ctx.get(), 1));
  ASSERT_NE(unit, nullptr);
  // A sub-picture unit begins with its own size as a big-endian word, which supplies the length
  // here.
  DecodedSpu spu = decodeSpu(unit.get(), be16(unit.get()));
  ASSERT_TRUE(spu.ok);
  // Button 2's frame is still drawn.
  EXPECT_EQ(spu.indices[static_cast<size_t>(120 - 2) * 720 + 300 - 8 + 20], 3);
}

TEST_F(ChapterMenuTest, PageRecordLevelCommandsByEntryAndAction) {
  makeDisc(12);
  ctx->interfaceLevel = 3;
  for (uint32_t p = 0; p < 2; ++p)
    for (uint32_t i = 0; i < 18; ++i) {
      MenuButton& b = ctx->pageButtons[p][i];
      // The fifth value marks the record as present, so entry 17 is the absent one.
      b = {40 + 36 * i, 100, 60 + 36 * i, 140, i != 17, 0, 0};
    }
  const uint32_t actions[][2] = {{12, 0}, {13, 1}, {14, 3}, {15, 4}, {16, 9}};
  // Both pages get the same actions, so any difference between their commands comes from which
  // neighbouring pages exist.
  for (const auto& a : actions) ctx->pageButtons[0][a[0]].action = ctx->pageButtons[1][a[0]].action = a[1];
  std::string complaints;
  std::vector<Page> pages = write(&complaints);
  ASSERT_EQ(pages.size(), 2u);
  const auto next = bytes({0x56, 0x04, 0, 0, 0x04, 0, 0, 0x03});
  const auto previous = bytes({0x56, 0x04, 0, 0, 0x18, 0, 0, 0x02});  // page 2 back to menu PGC 2
  const auto none = bytes({0, 0, 0, 0, 0, 0, 0, 0});
  const auto playTitle = bytes({0x30, 0x03, 0, 0, 0, 0x01, 0, 0});
  const auto titleMenu = bytes({0x30, 0x06, 0, 0x01, 0, 0xC0, 0, 0});
  // Chapter entries count from the page's first chapter, even past six: entry 9 of page 1 is
  // chapter 10, and entry 0 of page 2 is chapter 7. Entries 10 and 11 prefer the previous and next
  // page and fall back to their action. Actions 3 and 4 ask for the same moves but give an empty
  // command when there is no such page.
  struct Case {
    int page, entry;
    std::vector<uint8_t> command;
  } cases[] = {
      {0, 9, bytes({0x71, 0x01, 0, 0x02, 0, 10, 0x04, 0x0D})},
      {1, 0, bytes({0x71, 0x01, 0, 0x02, 0, 7, 0x04, 0x0D})},
      {0, 10, playTitle},  // no page before the first: entry 10 goes by its action
      {1, 10, previous},  {0, 11, next},      {1, 11, playTitle}, {0, 12, playTitle},
      {0, 13, none},      {0, 14, none},      {1, 14, previous},  {0, 15, next},
      {1, 15, none},      {0, 16, titleMenu},
  };
  for (const Case& c : cases) {
    const btni_t& e = pages[c.page].pci.hli.btnit[c.entry];
    EXPECT_EQ(cmd(e.cmd), c.command) << c.page << " " << c.entry;
  }
  // The absent last record still takes up a slot in the count.
  ASSERT_EQ(pages[0].pci.hli.hl_gi.btn_ns, 18);
  // Below level 4 the host's x counts 8 pixels into the picture.
  EXPECT_EQ(pages[0].pci.hli.btnit[3].x_start, 40u + 36 * 3 - 8);
  // The end moves by 7 where the start moves by 8: 168 becomes 161, while 148 becomes 140.
  EXPECT_EQ(pages[0].pci.hli.btnit[3].x_end, 60u + 36 * 3 - 7);
  // Entries past 6 without a neighbour word keep themselves.
  EXPECT_EQ(pages[0].pci.hli.btnit[8].up, 9);
  EXPECT_EQ(pages[0].pci.hli.btnit[8].right, 9);
  // An absent record: an entry of zeros but for colour 1.
  EXPECT_EQ(pages[0].pci.hli.btnit[17].btn_coln, 1);
  EXPECT_EQ(pages[0].pci.hli.btnit[17].x_end, 0u);
  EXPECT_EQ(cmd(pages[0].pci.hli.btnit[17].cmd), none);
}

TEST_F(ChapterMenuTest, OnePageHasNoArrows) {
  makeDisc(4);
  // Kept to show that neither the direct calls nor the full write touches the arrow record when
  // there is nothing to link to.
  MenuButton before = ctx->arrowButtons[0];
  EXPECT_EQ(placeChapterArrows(ctx.get(), 1), 0);
  EXPECT_EQ(placeChapterArrows(ctx.get(), 0), 0);
  std::string complaints;
  std::vector<Page> pages = write(&complaints);
  ASSERT_EQ(pages.size(), 1u);
  // Six button positions are set up, but only the four with a chapter become entries.
  EXPECT_EQ(pages[0].pci.hli.hl_gi.btn_ns, 4);
  EXPECT_EQ(std::memcmp(&before, &ctx->arrowButtons[0], sizeof before), 0);
}

}  // namespace
