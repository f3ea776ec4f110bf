// VTS_nn_0.IFO: the title set's information file. One title, one program
// chain with a program and a cell for each chapter, the time map, the cell
// and VOBU address tables, and the menu tables placed between them.
#include "vtsifo.h"

#include <algorithm>
#include <cstdio>

#include "logger.h"
#include "psmux.h"
#include "qncommon/moderr.h"

#define LOG_SOURCE "src\\vtsifo"

namespace {

constexpr uint32_t kErrorTables = 1;  // the gathered tables cannot describe a title
constexpr uint32_t kErrorOpen = 2;
constexpr uint32_t kErrorWrite = 3;

void putBE(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
  if (b.size() < at + n) b.resize(at + n, 0);
  for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
void put8(std::vector<uint8_t>& b, size_t at, uint32_t v) { putBE(b, at, v, 1); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { putBE(b, at, v, 2); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { putBE(b, at, v, 4); }

uint32_t sectorsOf(size_t bytes) {
  return std::max<uint32_t>(1, static_cast<uint32_t>((bytes + DVD_SECTOR - 1) / DVD_SECTOR));
}
void padToSectors(std::vector<uint8_t>& b) { b.resize(size_t{sectorsOf(b.size())} * DVD_SECTOR, 0); }

struct TitleMode {
  uint32_t gop, fps, rate, divisor;
};

TitleMode titleMode(const DvdContext* disc) {
  if (disc != nullptr) {
    return {disc->videoMode.gopLength, disc->videoMode.framesPerSecond, disc->videoMode.frameRate100,
            disc->videoMode.divisor};
  }
  DvdDefaultStandard standard = dvdDefaultStandard();
  return {standard.gopLength, standard.framesPerSecond, standard.ntsc == 1 ? 2997u : 2500u, 100u};
}

bool ntscDisc(const DvdContext* disc) {
  return disc != nullptr ? disc->videoMode.standard == 1 : dvdDefaultStandard().ntsc == 1;
}

}  // namespace

uint16_t vtsTitleVideoAttributes(const DvdContext* disc) {
  uint32_t first = 0x53, second = 0x00;  // MPEG-2, PAL, 4:3, 720 pixels
  if (disc != nullptr) {
    uint32_t w = disc->titleWidth, h = disc->titleHeight;
    if (w == 352 && (h == 576 || h == 480)) second = 0x10;
    else if (w == 352 && (h == 288 || h == 240)) second = 0x18;
    else if (w == 704 && (h == 480 || h == 576)) second = 0x08;
  }
  if (ntscDisc(disc)) first &= ~0x10u;
  else if (disc != nullptr && disc->film != 0) second |= 0x01;
  if (disc != nullptr && (disc->videoMode.aspect == 1 || disc->videoMode.aspect == 2)) first = (first & ~0x03u) | 0x0C;
  return static_cast<uint16_t>(first << 8 | second);
}

uint16_t vtsMenuVideoAttributes(const DvdContext* disc) {
  uint32_t first = 0x53, second = 0x00;
  if (ntscDisc(disc)) first &= ~0x10u;
  // The menu's aspect and width describe chapter-menu pages; the still menu
  // of the templates is a 4:3 picture 720 pixels wide.
  if (disc != nullptr && disc->menuPageCount >= 1) {
    if (disc->pageMenuAspect == 1 || disc->pageMenuAspect == 2) first = (first & ~0x01u) | 0x0E;
    if (disc->page704 != 0 && disc->interfaceLevel < 4) second |= 0x08;
  }
  return static_cast<uint16_t>(first << 8 | second);
}

std::vector<uint32_t> vtsVobuFirstPictures(const VtsTitleTables& title, uint32_t gop) {
  if (title.vobuFirstPicture.size() == title.vobuSector.size()) return title.vobuFirstPicture;
  std::vector<uint32_t> first(title.vobuSector.size());
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint32_t>(i * gop);
  return first;
}

std::vector<VtsCell> vtsTitleCells(const DvdContext* disc, const VtsTitleTables& title, uint32_t gop) {
  std::vector<VtsCell> cells;
  const uint32_t n = title.pictures;
  const size_t v = title.vobuSector.size();
  if (v == 0 || gop == 0) return cells;
  // Each cell runs from the VOBU that holds its chapter mark to the VOBU
  // before the next cell's, as the multiplexer numbered the NAV packs.
  const std::vector<uint32_t> first = vtsVobuFirstPictures(title, gop);
  psmux::ChapterList chapters;
  if (disc != nullptr) chapters = psmux::ChapterList{disc->chapters, disc->chapterCount};
  const std::vector<uint32_t> starts = psmux::cellFirstVobus(chapters, first, n, gop);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : v;
    const uint32_t start = std::min(first[from], n), end = to < v ? std::min(first[to], n) : n;
    if (end <= start) continue;
    VtsCell cell{start, end, title.vobuSector[from], title.vobuSector[to - 1], 0};
    cell.lastSector = to < v && title.vobuSector[to] <= title.titleSectors ? title.vobuSector[to] - 1
                                                                           : title.titleSectors - 1;
    cells.push_back(cell);
  }
  return cells;
}

int buildVtsIfo(const DvdContext* disc, const VtsTitleTables& title, const VtsMenuInfo& menu,
                std::vector<uint8_t>& image) {
  const TitleMode mode = titleMode(disc);
  const uint32_t v = static_cast<uint32_t>(title.vobuSector.size());
  if (v == 0 || title.titleSectors == 0 || mode.gop == 0 || mode.rate == 0 || v > 0x3FFFFFFF) {
    return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  }
  for (uint32_t i = 0; i < v; ++i) {
    if (title.vobuSector[i] >= title.titleSectors || (i > 0 && title.vobuSector[i] <= title.vobuSector[i - 1])) {
      loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "VOBU %u at sector %u is out of order", i,
                    title.vobuSector[i]);
      return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
    }
  }
  const std::vector<VtsCell> cells = vtsTitleCells(disc, title, mode.gop);
  const uint32_t n = static_cast<uint32_t>(cells.size());
  if (n == 0 || n > 255) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  const uint32_t pm = (n + 1) & ~1u;

  // VTS_PTT_SRPT: one title whose chapters are the programs of PGC 1.
  std::vector<uint8_t> ptt;
  put16(ptt, 0, 1);
  put32(ptt, 4, 11 + 4 * n);
  put32(ptt, 8, 12);
  for (uint32_t k = 1; k <= n; ++k) {
    put16(ptt, 12 + 4 * (k - 1), 1);
    put16(ptt, 14 + 4 * (k - 1), k);
  }

  // VTS_PGCIT: the title's one program chain.
  std::vector<uint8_t> pgcit;
  put16(pgcit, 0, 1);
  put32(pgcit, 4, 283 + pm + 28 * n);
  put8(pgcit, 8, 0x81);  // entry PGC of title 1
  put32(pgcit, 12, 16);
  constexpr size_t pgc = 16;
  put8(pgcit, pgc + 2, n);
  put8(pgcit, pgc + 3, n);
  put32(pgcit, pgc + 4, dvdPlaybackTime(title.pictures, mode.fps, mode.rate, mode.divisor));
  const uint32_t streams = title.audioWord != 0 ? std::clamp<uint32_t>(title.audioStreams, 1, 8) : 0;
  for (uint32_t k = 0; k < streams; ++k) put16(pgcit, pgc + 0x0C + 2 * k, (0x80 + k) << 8);
  put16(pgcit, pgc + 0xE4, 0xEC);
  put16(pgcit, pgc + 0xE6, 0x10C);
  put16(pgcit, pgc + 0xE8, 268 + pm);
  put16(pgcit, pgc + 0xEA, 268 + pm + 24 * n);
  // GPRM1 := 2 on entry marks playback of the title; afterwards GPRM1 := 1 and
  // back to the VMG's title menu.
  putBE(pgcit, pgc + 236, 0x000100020000001Full, 8);
  putBE(pgcit, pgc + 244, 0x7100000100020000ull, 8);
  putBE(pgcit, pgc + 252, 0x7100000100010000ull, 8);
  putBE(pgcit, pgc + 260, 0x3008000101C00000ull, 8);
  for (uint32_t k = 1; k <= n; ++k) put8(pgcit, pgc + 268 + (k - 1), k);
  for (uint32_t k = 0; k < n; ++k) {
    const VtsCell& c = cells[k];
    size_t at = pgc + 268 + pm + 24 * size_t{k};
    put8(pgcit, at, k == 0 ? 0x02 : 0x08);
    put32(pgcit, at + 4, dvdPlaybackTime(c.endFrame - c.startFrame, mode.fps, mode.rate, mode.divisor));
    put32(pgcit, at + 8, c.firstSector);
    put32(pgcit, at + 16, c.lastVobuSector);
    put32(pgcit, at + 20, c.lastSector);
    size_t position = pgc + 268 + pm + 24 * size_t{n} + 4 * size_t{k};
    put16(pgcit, position, 1);
    put8(pgcit, position + 3, k + 1);
  }
  pgcit.resize(pgc + 268 + pm + 28 * size_t{n}, 0);

  // VTS_TMAPTI: one entry every two seconds of the title, each naming the
  // VOBU three on from the one that holds that time's picture.
  const std::vector<uint32_t> first = vtsVobuFirstPictures(title, mode.gop);
  const uint32_t m = static_cast<uint32_t>(uint64_t{mode.divisor} * title.pictures / mode.rate / 2);
  if (m > 0xFFFF) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  std::vector<uint8_t> tmap;
  put16(tmap, 0, 1);
  put32(tmap, 4, 4 * m + 15);
  put32(tmap, 8, 12);
  put8(tmap, 12, 2);
  put16(tmap, 14, m);
  for (uint32_t j = 0; j < m; ++j) {
    const uint64_t picture = uint64_t{2} * j * mode.rate / mode.divisor;
    const auto holding = std::upper_bound(first.begin(), first.end(), picture) - first.begin() - 1;
    const uint64_t vobu = static_cast<uint64_t>(holding) + 3;
    uint32_t sector = title.vobuSector[std::min<uint64_t>(vobu, v - 1)];
    put32(tmap, 16 + 4 * size_t{j}, j + 1 == m ? sector | 0x80000000u : sector);
  }
  tmap.resize(16 + 4 * size_t{m});

  // Menu tables.
  std::vector<uint8_t> menuPgci, menuCadt, menuAdmap;
  uint32_t u = writeVtsmPgciUt(menu, menuPgci, title.menuSectors);
  writeVtsmCellAdt(menu, menuCadt, title.menuSectors);
  size_t readyBytes = readyVobuMapBytes(menu.readyVobuMap);
  if (readyBytes > 0) menuAdmap.assign(menu.readyVobuMap, menu.readyVobuMap + readyBytes);
  else writeVtsmVobuAdmap(menu, menuAdmap);

  // VTS_C_ADT and VTS_VOBU_ADMAP.
  std::vector<uint8_t> cadt;
  put16(cadt, 0, 1);
  put32(cadt, 4, 12 * n + 7);
  for (uint32_t k = 0; k < n; ++k) {
    size_t at = 8 + 12 * size_t{k};
    put16(cadt, at, 1);
    put8(cadt, at + 2, k + 1);
    put32(cadt, at + 4, cells[k].firstSector);
    put32(cadt, at + 8, cells[k].lastSector);
  }
  std::vector<uint8_t> admap;
  put32(admap, 0, 4 * v + 3);
  for (uint32_t i = 0; i < v; ++i) put32(admap, 4 + 4 * size_t{i}, title.vobuSector[i]);

  const uint32_t p = sectorsOf(pgcit.size()), tm = sectorsOf(tmap.size());
  const uint32_t mm = sectorsOf(menuAdmap.size()), a = sectorsOf(admap.size());
  const uint64_t total = 4ull + p + u + tm + mm + a;
  const uint64_t lastSector = title.menuSectors + uint64_t{title.titleSectors} + 2 * total - 1;
  if (lastSector > 0xFFFFFFFFull) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  const uint32_t ifoSectors = static_cast<uint32_t>(total);

  std::vector<uint8_t> mat;
  const char id[] = "DVDVIDEO-VTS";
  mat.assign(id, id + 12);
  put32(mat, 0x0C, static_cast<uint32_t>(lastSector));
  put32(mat, 0x1C, ifoSectors - 1);
  put16(mat, 0x20, 0x0011);
  put32(mat, 0x80, 0x07FF);
  put32(mat, 0xC0, ifoSectors);
  put32(mat, 0xC4, ifoSectors + title.menuSectors);
  put32(mat, 0xC8, 1);
  put32(mat, 0xCC, 2);
  put32(mat, 0xD0, 2 + p);
  put32(mat, 0xD4, 2 + p + u);
  put32(mat, 0xD8, 2 + p + u + tm);
  put32(mat, 0xDC, 3 + p + u + tm);
  put32(mat, 0xE0, 3 + p + u + tm + mm);
  put32(mat, 0xE4, 4 + p + u + tm + mm);
  put16(mat, 0x100, vtsMenuVideoAttributes(disc));
  if (disc != nullptr && disc->menuPageCount >= 1) {
    put16(mat, 0x154, 1);
    if (menu.menuAudio != 0) {
      put16(mat, 0x102, 1);
      put16(mat, 0x104, menu.menuAudio);
    }
  }
  put16(mat, 0x200, vtsTitleVideoAttributes(disc));
  put16(mat, 0x202, streams);
  for (uint32_t k = 0; k < streams; ++k) put16(mat, 0x204 + 8 * k, title.audioWord);

  image.clear();
  image.reserve(size_t{ifoSectors} * DVD_SECTOR);
  for (std::vector<uint8_t>* table : {&mat, &ptt, &pgcit}) {
    padToSectors(*table);
    image.insert(image.end(), table->begin(), table->end());
  }
  image.insert(image.end(), menuPgci.begin(), menuPgci.end());
  for (std::vector<uint8_t>* table : {&tmap, &menuCadt, &menuAdmap, &cadt, &admap}) {
    padToSectors(*table);
    image.insert(image.end(), table->begin(), table->end());
  }
  return image.size() == size_t{ifoSectors} * DVD_SECTOR ? 0 : qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
}

int writeVtsIfoFile(const DvdContext* disc, const VtsTitleTables& title, std::FILE* file) {
  if (file == nullptr) return qn::failWith(DVD_ERRNO_MODULE, kErrorOpen);
  std::vector<uint8_t> image;
  if (buildVtsIfo(disc, title, vtsMenuInfoFromDisc(disc), image) != 0) return -1;
  return writeIfoImage(image, file);
}

int writeIfoImage(const std::vector<uint8_t>& image, std::FILE* file) {
  if (file == nullptr) return qn::failWith(DVD_ERRNO_MODULE, kErrorOpen);
  bool ok = true;
  for (size_t at = 0; ok && at < image.size(); at += DVD_SECTOR) {
    ok = std::fwrite(image.data() + at, 1, DVD_SECTOR, file) == DVD_SECTOR;
  }
  if (!ok || std::fflush(file) != 0) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot write the title set's IFO");
    return qn::failWith(DVD_ERRNO_MODULE, kErrorWrite);
  }
  return 0;
}
