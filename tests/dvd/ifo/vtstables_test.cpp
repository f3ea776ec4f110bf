// The title set's IFO and menu tables byte by byte: sizes, attribute bytes,
// the default menu table, the page program chains and the write checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "vtsifo.h"

namespace {

struct ContextDeleter {
  void operator()(DvdContext* ctx) const { dvdvDeleteDVD(ctx); }
};
using ContextPtr = std::unique_ptr<DvdContext, ContextDeleter>;

uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

std::vector<uint8_t> hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    unsigned v = 0;
    std::sscanf(p, "%2x", &v);
    out.push_back(static_cast<uint8_t>(v));
    p += 2;
  }
  return out;
}

VtsTitleTables evenTitle(uint32_t vobus, uint32_t gop, uint32_t sectorsPerVobu = 10) {
  VtsTitleTables t{};
  t.menuSectors = 5;
  t.pictures = vobus * gop;
  for (uint32_t i = 0; i < vobus; ++i) t.vobuSector.push_back(i * sectorsPerVobu);
  t.titleSectors = vobus * sectorsPerVobu;
  t.audioWord = 0x8001;
  return t;
}

TEST(VtsIfo, OneChapterHundredVobusIsNineSectors) {
  ContextPtr disc(dvdvNewDVD());
  ASSERT_NE(disc, nullptr);
  VtsTitleTables title = evenTitle(100, 12);
  std::vector<uint8_t> image;
  ASSERT_EQ(buildVtsIfo(disc.get(), title, vtsMenuInfoFromDisc(disc.get()), image), 0);
  ASSERT_EQ(image.size(), 9u * 2048);
  const uint8_t* mat = image.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mat), 12), "DVDVIDEO-VTS");
  EXPECT_EQ(be32(mat + 0x1C), 8u);
  EXPECT_EQ(be32(mat + 0x0C), 5u + 1000u + 18u - 1u);
  EXPECT_EQ(be32(mat + 0xC0), 9u);
  EXPECT_EQ(be32(mat + 0xC4), 14u);
  // Sectors of PTT, PGCIT, PGCI_UT, TMAPTI, menu C_ADT, menu ADMAP, C_ADT, ADMAP.
  const uint32_t sectors[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(be32(mat + 0xC8 + 4 * i), sectors[i]) << i;
  const uint8_t* pgcit = image.data() + 2 * 2048;
  EXPECT_EQ(be32(pgcit + 4), 313u);
  const uint8_t* tmap = image.data() + 4 * 2048;
  EXPECT_EQ(be16(tmap + 12 + 2), 24u);
  EXPECT_EQ(be32(tmap + 16), 30u);  // entry 0 names VOBU 3
  EXPECT_EQ(be32(tmap + 16 + 4 * 23) & 0x80000000u, 0x80000000u);
  EXPECT_EQ(be32(image.data() + 8 * 2048), 4u * 100 + 3);
  // LPCM title audio.
  EXPECT_EQ(be16(mat + 0x202), 1u);
  EXPECT_EQ(be16(mat + 0x204), 0x8001u);
}

TEST(VtsIfo, VideoAttributeBytes) {
  struct Case {
    uint32_t mode;
    uint32_t width, height;
    uint16_t expected;
  } cases[] = {
      {0x05, 720, 480, 0x4C00},  // NTSC 16:9
      {0x80, 352, 288, 0x5319},  // PAL 4:3 film, 352 x 288
      {0x00, 704, 576, 0x5308},
      {0x00, 352, 576, 0x5310},
      {0x81, 352, 240, 0x4318},  // film is a PAL mark only
      {0x08, 720, 576, 0x5C00},
  };
  for (const Case& c : cases) {
    ContextPtr disc(dvdvNewDVD());
    dvdvSetVideoMode(disc.get(), c.mode);
    dvdvSetTitleDimension(disc.get(), static_cast<int>(c.width), static_cast<int>(c.height));
    EXPECT_EQ(vtsTitleVideoAttributes(disc.get()), c.expected) << c.mode << " " << c.width << "x" << c.height;
  }
  ContextPtr ntsc(dvdvNewDVD());
  dvdvSetVideoMode(ntsc.get(), 1);
  EXPECT_EQ(vtsMenuVideoAttributes(ntsc.get()), 0x4300);
  ntsc->menuPageCount = 1;
  ntsc->pageMenuAspect = 1;
  ntsc->page704 = 1;
  ntsc->interfaceLevel = 1;
  EXPECT_EQ(vtsMenuVideoAttributes(ntsc.get()), 0x4E08);
}

TEST(VtsmTables, DefaultMenuTableIs332Bytes) {
  ContextPtr disc(dvdvNewDVD());
  VtsMenuInfo menu = vtsMenuInfoFromDisc(disc.get());
  std::vector<uint8_t> out;
  ASSERT_EQ(writeVtsmPgciUt(menu, out, 5), 1u);
  ASSERT_EQ(out.size(), 2048u);
  std::vector<uint8_t> expected = hex(
      "0001 0000 0000014B 6465 00 80 00000010"
      "0001 0000 0000013B 83000000 00000010"
      "00000000 00000040");
  expected.resize(16 + 16 + 0xE4, 0);
  std::vector<uint8_t> tail = hex(
      "00EC 0000 0000 0000"
      "0006 0001 0000 003F"
      "00B1000100000004 7100000100010000 3003000000010000"
      "7100000F00010000 7500000F04000000 3006000100C00000"
      "3006000100C00000");
  expected.insert(expected.end(), tail.begin(), tail.end());
  ASSERT_EQ(expected.size(), 332u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 332), expected);
  EXPECT_TRUE(std::all_of(out.begin() + 332, out.end(), [](uint8_t b) { return b == 0; }));

  std::vector<uint8_t> cadt, admap;
  EXPECT_EQ(writeVtsmCellAdt(menu, cadt, 5), 1u);
  EXPECT_EQ(std::vector<uint8_t>(cadt.begin(), cadt.begin() + 20), hex("0001 0000 00000013 0001 01 00 00000000 00000004"));
  EXPECT_EQ(writeVtsmVobuAdmap(menu, admap), 1u);
  EXPECT_EQ(std::vector<uint8_t>(admap.begin(), admap.begin() + 8), hex("00000007 00000000"));

  // At 30 frames a second the root chain's time carries the rate bits 11.
  dvdvSetVideoMode(disc.get(), 1);
  out.clear();
  writeVtsmPgciUt(vtsMenuInfoFromDisc(disc.get()), out, 4);
  EXPECT_EQ(be32(out.data() + 32 + 4), 0xC0u);
}

struct Pgc {
  const uint8_t* p;
  uint32_t pre() const { return be16(p + 0xEC); }
  uint32_t post() const { return be16(p + 0xEE); }
  std::vector<uint8_t> command(uint32_t i) const {
    const uint8_t* c = p + 0xEC + 8 + 8 * i;
    return {c, c + 8};
  }
};

Pgc pgcOf(const std::vector<uint8_t>& table, uint32_t n) {
  const uint8_t* unit = table.data() + 16;
  return {unit + be32(unit + 8 + 8 * (n - 1) + 4)};
}

TEST(VtsmTables, PageChainsCommandsAndCells) {
  ContextPtr disc(dvdvNewDVD());
  disc->menuPageCount = 2;
  disc->chaptersPerPage = 5;
  disc->pageFirstSector[0] = 0;
  disc->pageFirstSector[1] = 7;
  disc->pageSelectionColour = 0xFF108080;
  VtsMenuInfo menu = vtsMenuInfoFromDisc(disc.get());
  std::vector<uint8_t> out;
  ASSERT_EQ(writeVtsmPgciUt(menu, out, 12), 1u);
  EXPECT_EQ(out[11], 0x88);
  const uint8_t* unit = out.data() + 16;
  EXPECT_EQ(be16(unit), 3u);
  EXPECT_EQ(unit[8], 0x83);
  EXPECT_EQ(unit[16], 0x87);
  EXPECT_EQ(unit[24], 0x00);
  Pgc root = pgcOf(out, 1);
  EXPECT_EQ(root.pre(), 6u);
  EXPECT_EQ(root.command(3), hex("00B1000100020006"));

  Pgc page1 = pgcOf(out, 2);
  EXPECT_EQ(be32(page1.p), 0x101u);
  EXPECT_EQ(be32(page1.p + 4), 0x52u);
  ASSERT_EQ(page1.pre(), 5u);
  ASSERT_EQ(page1.post(), 11u);
  EXPECT_EQ(page1.command(3), hex("4600000000030000"));
  EXPECT_EQ(page1.command(5), hex("7100000300010000"));
  EXPECT_EQ(page1.command(6), hex("3025000100010203"));
  EXPECT_EQ(page1.command(15), hex("2004000000000002"));
  EXPECT_EQ(be32(page1.p + 0xA4 + 16), 0x108080u);
  EXPECT_EQ(be32(page1.p + 0xA4 + 20), 0xAE8471u);

  Pgc page2 = pgcOf(out, 3);
  ASSERT_EQ(page2.pre(), 1u);
  ASSERT_EQ(page2.post(), 11u);
  EXPECT_EQ(page2.command(0), hex("7100000100020000"));
  EXPECT_EQ(page2.command(1), hex("7100000300060000"));
  EXPECT_EQ(page2.command(10), hex("3025000A00010203"));
  EXPECT_EQ(page2.command(11), hex("2004000000000003"));
  const uint8_t* cell = page2.p + be16(page2.p + 0xE8);
  EXPECT_EQ(cell[2], 0xFF);
  EXPECT_EQ(be32(cell + 8), 7u);
  EXPECT_EQ(be32(cell + 16), 7u);
  EXPECT_EQ(be32(cell + 20), 11u);
  const uint8_t* position = page2.p + be16(page2.p + 0xEA);
  EXPECT_EQ(be32(position), 0x00020001u);
  EXPECT_EQ(be32(unit + 4), static_cast<uint32_t>(page2.p + be16(page2.p + 0xEA) + 4 - unit - 1));

  std::vector<uint8_t> cadt, admap;
  writeVtsmCellAdt(menu, cadt, 12);
  EXPECT_EQ(std::vector<uint8_t>(cadt.begin(), cadt.begin() + 32),
            hex("0002 0000 0000001F 0001 01 00 00000000 00000006 0002 01 00 00000007 0000000B"));
  writeVtsmVobuAdmap(menu, admap);
  EXPECT_EQ(std::vector<uint8_t>(admap.begin(), admap.begin() + 12), hex("0000000B 00000000 00000007"));

  // One page: the chapter-menu chain, yet a cell table of one cell for the whole VOB.
  disc->menuPageCount = 1;
  menu = vtsMenuInfoFromDisc(disc.get());
  out.clear();
  cadt.clear();
  writeVtsmPgciUt(menu, out, 12);
  EXPECT_EQ(out[16 + 16], 0x87);
  writeVtsmCellAdt(menu, cadt, 12);
  EXPECT_EQ(std::vector<uint8_t>(cadt.begin(), cadt.begin() + 20), hex("0001 0000 00000013 0001 01 00 00000000 0000000B"));
}

TEST(VtsmTables, LetterboxStreamAsTheChapterMenuLeftIt) {
  // The chapter-menu writer records the pages' unit count and releases the
  // pages' chains before the IFO is built.
  struct Case {
    uint32_t units, aspect, control;
  } cases[] = {{2, 1, 0x80000100}, {2, 0, 0x80000000}, {1, 2, 0x80000000}};
  for (const Case& c : cases) {
    ContextPtr disc(dvdvNewDVD());
    disc->menuPageCount = 1;
    disc->pageMenuAspect = c.aspect;
    disc->titleMenuSpStreams = c.units;
    ASSERT_EQ(disc->pageSubPictures[0], nullptr);
    std::vector<uint8_t> out;
    writeVtsmPgciUt(vtsMenuInfoFromDisc(disc.get()), out, 6);
    EXPECT_EQ(be32(pgcOf(out, 2).p + 0x1C), c.control) << c.units << " units, aspect " << c.aspect;
  }
}

TEST(VtsmTables, MotionPageTimesAndLastVobu) {
  ContextPtr disc(dvdvNewDVD());
  VtsMenuInfo menu = vtsMenuInfoFromDisc(disc.get());
  menu.pages = 2;
  menu.pageFirstSector[0] = 0;
  menu.pageFirstSector[1] = 40;
  menu.pageFrames[0] = 250;  // ten seconds
  menu.pageFrames[1] = 1;
  menu.menuAudio = 0x8001;
  menu.spUnits = 2;
  menu.menuAspect = 1;
  const uint8_t map[] = {0, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 25, 0, 0, 0, 40};
  menu.readyVobuMap = map;
  std::vector<uint8_t> out;
  writeVtsmPgciUt(menu, out, 60);
  Pgc page1 = pgcOf(out, 2);
  EXPECT_EQ(be32(page1.p + 4), 0x00001040u);
  EXPECT_EQ(be16(page1.p + 0x0C), 0x8000u);
  EXPECT_EQ(be32(page1.p + 0x1C), 0x80000100u);
  const uint8_t* cell = page1.p + be16(page1.p + 0xE8);
  EXPECT_EQ(cell[2], 0x00);
  EXPECT_EQ(be32(cell + 16), 25u);
  EXPECT_EQ(be32(cell + 20), 39u);
}

TEST(VtsIfo, SizedFromTheTablesForLongTitlesAndManyPages) {
  ContextPtr disc(dvdvNewDVD());
  for (uint32_t c = 1; c < 99; ++c) dvdvAddChapter(disc.get(), c * 120);
  disc->menuPageCount = 25;
  disc->chaptersPerPage = 9;
  for (uint32_t p = 0; p < 25; ++p) disc->pageFirstSector[p] = p * 3;
  VtsTitleTables title = evenTitle(40000, 12, 2);
  title.menuSectors = 75;
  std::vector<uint8_t> image;
  ASSERT_EQ(buildVtsIfo(disc.get(), title, vtsMenuInfoFromDisc(disc.get()), image), 0);
  const uint8_t* mat = image.data();
  ASSERT_EQ(image.size(), size_t{be32(mat + 0x1C) + 1} * 2048);
  const uint8_t* admap = image.data() + size_t{be32(mat + 0xE4)} * 2048;
  EXPECT_EQ(be32(admap), 4u * 40000 + 3);
  EXPECT_EQ(be32(admap + 4 + 4 * 39999), 79998u);
  EXPECT_EQ(image.size(), size_t{be32(mat + 0xE4)} * 2048 + 79 * 2048);
  const uint8_t* pgci = image.data() + size_t{be32(mat + 0xD0)} * 2048;
  uint32_t pgciSectors = be32(mat + 0xD4) - be32(mat + 0xD0);
  EXPECT_GT(pgciSectors, 1u);
  EXPECT_EQ((be32(pgci + 4) + 2048) / 2048, pgciSectors);
  EXPECT_EQ(be16(pgci + 16), 26u);
  // 99 chapters: 99 programs and cells in one chain.
  EXPECT_EQ(image[2 * 2048 + 16 + 3], 99);
}

TEST(VtsIfo, RefusesTablesThatNameNoTitle) {
  ContextPtr disc(dvdvNewDVD());
  std::vector<uint8_t> image;
  VtsTitleTables empty = evenTitle(0, 12);
  EXPECT_EQ(buildVtsIfo(disc.get(), empty, vtsMenuInfoFromDisc(disc.get()), image), -1);
  VtsTitleTables outside = evenTitle(10, 12);
  outside.vobuSector[9] = outside.titleSectors;
  EXPECT_EQ(buildVtsIfo(disc.get(), outside, vtsMenuInfoFromDisc(disc.get()), image), -1);
  VtsTitleTables backwards = evenTitle(10, 12);
  std::swap(backwards.vobuSector[3], backwards.vobuSector[4]);
  EXPECT_EQ(buildVtsIfo(disc.get(), backwards, vtsMenuInfoFromDisc(disc.get()), image), -1);
}

TEST(VtsIfo, ChapterCellsOnGopStarts) {
  ContextPtr disc(dvdvNewDVD());
  dvdvAddChapter(disc.get(), 13);   // 24
  dvdvAddChapter(disc.get(), 24);   // 24 again: no frame, no cell
  dvdvAddChapter(disc.get(), 200);  // past the title's end
  VtsTitleTables title = evenTitle(10, 12);
  title.pictures = 115;  // the last GOP holds 7 pictures
  std::vector<VtsCell> cells = vtsTitleCells(disc.get(), title, 12);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].startFrame, 0u);
  EXPECT_EQ(cells[0].endFrame, 24u);
  EXPECT_EQ(cells[0].firstSector, 0u);
  EXPECT_EQ(cells[0].lastVobuSector, 10u);
  EXPECT_EQ(cells[0].lastSector, 19u);
  EXPECT_EQ(cells[1].startFrame, 24u);
  EXPECT_EQ(cells[1].endFrame, 115u);
  EXPECT_EQ(cells[1].lastVobuSector, 90u);
  EXPECT_EQ(cells[1].lastSector, 99u);
}

TEST(VtsIfo, EveryWriteIsChecked) {
  ContextPtr disc(dvdvNewDVD());
  VtsTitleTables title = evenTitle(20, 12);
  // A full disk: the writes or the flush fail.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  errno = 0;
  EXPECT_EQ(writeVtsIfoFile(disc.get(), title, full), -1);
  EXPECT_EQ(errno >> 16, 0x0341);
  std::fclose(full);
  EXPECT_EQ(writeVtsIfoFile(disc.get(), title, nullptr), -1);
  // Tables that cannot describe a title write nothing.
  std::string path = (std::filesystem::temp_directory_path() / ("vtsifo_write_" + std::to_string(getpid()))).string();
  FILE* file = std::fopen(path.c_str(), "wb+");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(writeVtsIfoFile(disc.get(), evenTitle(0, 12), file), -1);
  EXPECT_EQ(std::ftell(file), 0);
  EXPECT_EQ(writeVtsIfoFile(disc.get(), title, file), 0);
  EXPECT_EQ(std::ftell(file), 9 * 2048);
  std::fclose(file);
  std::filesystem::remove(path);
}

}  // namespace
