// The three tables through which a title set's IFO describes its menu VOB:
// the menu program chains of the one language unit (VTSM_PGCI_UT), the menu
// cell address table (VTSM_C_ADT) and the menu VOBU address map.
#include <algorithm>
#include <cstring>

#include "logger.h"
#include "vtsifo.h"

#define LOG_SOURCE "src\\vtsmtables"

namespace {

void putBE(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
  if (b.size() < at + n) b.resize(at + n, 0);
  for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
void put8(std::vector<uint8_t>& b, size_t at, uint32_t v) { putBE(b, at, v, 1); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) { putBE(b, at, v, 2); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { putBE(b, at, v, 4); }
void putCommand(std::vector<uint8_t>& b, size_t at, uint64_t command) { putBE(b, at, command, 8); }

uint32_t sectorsOf(size_t bytes) { return static_cast<uint32_t>((bytes + DVD_SECTOR - 1) / DVD_SECTOR); }

// The table goes on a sector boundary of out, zero-padded to whole sectors.
uint32_t appendSectors(std::vector<uint8_t>& out, std::vector<uint8_t>& table) {
  uint32_t sectors = std::max<uint32_t>(1, sectorsOf(table.size()));
  table.resize(static_cast<size_t>(sectors) * DVD_SECTOR, 0);
  out.insert(out.end(), table.begin(), table.end());
  return sectors;
}

// Time field of a PGC that is no more than a still frame: 0 frames with the rate bits.
uint32_t zeroTime(const VtsMenuInfo& menu) { return menu.framesPerSecond == 30 ? 0xC0u : 0x40u; }

// The root menu: no programs, only commands that route to the chapter menu
// (GPRM0 carries the requested chapter-menu page) or back to the VMG.
// The way back is JumpSS to VMG menu PGC 1, the title menu: the root menu
// runs in the menu domain, where CallSS (30 08) is not a valid command and
// players stop on it when the Menu key is pressed during a title.
constexpr uint64_t kJumpToTitleMenu = 0x3006000100C00000ull;
constexpr uint64_t kRootPreCommands[] = {
    0x00B1000100000004ull, 0x7100000100010000ull, 0x3003000000010000ull,
    0x00B1000100020006ull, 0x5604000004000002ull, kJumpToTitleMenu};
// The root menu of a title set without chapter menu: remembers the audio
// stream in GPRM15 and returns to the VMG's title menu.
constexpr uint64_t kDefaultPreCommands[] = {
    0x00B1000100000004ull, 0x7100000100010000ull, 0x3003000000010000ull,
    0x7100000F00010000ull, 0x7500000F04000000ull, kJumpToTitleMenu};
constexpr uint64_t kRootPostCommand = kJumpToTitleMenu;

// Writes a program chain without programs at pgc, the root menu's form.
size_t putRootPgc(std::vector<uint8_t>& b, size_t pgc, const VtsMenuInfo& menu, const uint64_t (&pre)[6]) {
  put32(b, pgc + 4, zeroTime(menu));
  put16(b, pgc + 0xE4, 0xEC);
  size_t table = pgc + 0xEC;
  put16(b, table, 6);
  put16(b, table + 2, 1);
  put16(b, table + 4, 0);
  put16(b, table + 6, 8 + 7 * 8 - 1);
  for (size_t i = 0; i < 6; ++i) putCommand(b, table + 8 + 8 * i, pre[i]);
  putCommand(b, table + 8 + 48, kRootPostCommand);
  return 0xEC + 8 + 7 * 8;  // 300 bytes
}

// The 16 colours of a page PGC: the fixed arrow and text colours around the
// page's selection and action colours.
constexpr uint32_t kPageColours[16] = {0x00877C99, 0x001D8080, 0x00D98080, 0x00AE8471, 0, 0,
                                       0x00D29210, 0x005B4992, 0x007B8080, 0x00D18080, 0x0030B66D,
                                       0x004F515B, 0x001C77B6, 0x0061CFCF, 0x0088B33A, 0x003CAEA4};

uint32_t pageLastSector(const VtsMenuInfo& menu, uint32_t p, uint32_t menuSectors) {
  uint32_t next = p < menu.pages ? menu.pageFirstSector[p] : menuSectors;
  return next > 0 ? next - 1 : 0;
}

// The start of a motion page's last VOBU: the last entry of the ready map
// that lies inside the page; a page the map does not cover gives its first sector.
uint32_t lastVobuStart(const VtsMenuInfo& menu, uint32_t p, uint32_t menuSectors) {
  uint32_t first = menu.pageFirstSector[p - 1];
  size_t bytes = readyVobuMapBytes(menu.readyVobuMap);
  if (menu.pageFrames[p - 1] < 2 || bytes == 0) return first;
  uint32_t last = pageLastSector(menu, p, menuSectors);
  uint32_t found = first;
  for (size_t at = 4; at + 4 <= bytes; at += 4) {
    const uint8_t* e = menu.readyVobuMap + at;
    uint32_t sector = uint32_t{e[0]} << 24 | uint32_t{e[1]} << 16 | uint32_t{e[2]} << 8 | e[3];
    if (sector >= first && sector <= last) found = std::max(found, sector);
  }
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "menu page %u: last VOBU at sector %u", p, found);
  return found;
}

// The chain of one chapter-menu page: its still or motion cell, the commands
// that mark the page in GPRM1 and, after the still, run the chosen chapter.
size_t putPagePgc(std::vector<uint8_t>& b, size_t pgc, const VtsMenuInfo& menu, uint32_t p, uint32_t menuSectors) {
  uint32_t frames = menu.pageFrames[p - 1];
  uint32_t time = frames > 1 ? dvdPlaybackTime(frames, menu.framesPerSecond, menu.frameRate100, menu.divisor)
                             : (menu.framesPerSecond == 30 ? 0xD5u : 0x52u);
  put32(b, pgc, 0x00000101);
  put32(b, pgc + 4, time);
  if (menu.menuAudio != 0) put16(b, pgc + 0x0C, 0x8000);
  bool letterbox = menu.spUnits == 2 && (menu.menuAspect == 1 || menu.menuAspect == 2);
  put32(b, pgc + 0x1C, letterbox ? 0x80000100u : 0x80000000u);
  for (size_t i = 0; i < 16; ++i) {
    uint32_t colour = kPageColours[i];
    if (i == 4) colour = menu.selectionColour & 0xFFFFFF;
    if (i == 5) colour = menu.actionColour & 0xFFFFFF;
    put32(b, pgc + 0xA4 + 4 * i, colour);
  }
  put16(b, pgc + 0xE4, 0xEC);

  std::vector<uint64_t> pre;
  if (p == 1) {
    pre = {0x7100000200000000ull, 0x7100000300010000ull, 0x7500000304000000ull, 0x4600000000030000ull};
  }
  pre.push_back(0x7100000100020000ull);
  std::vector<uint64_t> post;
  for (uint32_t j = 0; j < menu.chaptersPerPage; ++j) {
    uint64_t c = (p - 1) * menu.chaptersPerPage + 1 + j;
    post.push_back(0x7100000300000000ull | c << 16);
    post.push_back(0x3025000000010203ull | c << 32);
  }
  post.push_back(0x2004000000000000ull | (p + 1));

  size_t table = pgc + 0xEC;
  size_t commands = pre.size() + post.size();
  put16(b, table, static_cast<uint32_t>(pre.size()));
  put16(b, table + 2, static_cast<uint32_t>(post.size()));
  put16(b, table + 4, 0);
  put16(b, table + 6, static_cast<uint32_t>(8 + 8 * commands - 1));
  size_t at = table + 8;
  for (uint64_t c : pre) putCommand(b, (at += 8) - 8, c);
  for (uint64_t c : post) putCommand(b, (at += 8) - 8, c);

  size_t programMap = at - pgc;
  put16(b, pgc + 0xE6, static_cast<uint32_t>(programMap));
  put16(b, pgc + 0xE8, static_cast<uint32_t>(programMap + 2));
  put16(b, pgc + 0xEA, static_cast<uint32_t>(programMap + 2 + 24));
  put8(b, pgc + programMap, 1);
  put8(b, pgc + programMap + 1, 0);
  size_t cell = pgc + programMap + 2;
  put8(b, cell, 0x02);
  put8(b, cell + 2, frames > 1 ? 0x00 : 0xFF);  // 0xFF: the still holds until a button is chosen
  put32(b, cell + 4, time);
  put32(b, cell + 8, menu.pageFirstSector[p - 1]);
  put32(b, cell + 16, lastVobuStart(menu, p, menuSectors));
  put32(b, cell + 20, pageLastSector(menu, p, menuSectors));
  size_t position = cell + 24;
  put16(b, position, p);
  put8(b, position + 2, 0);
  put8(b, position + 3, 1);
  return programMap + 2 + 24 + 4;
}

}  // namespace

uint32_t dvdPlaybackTime(uint32_t frames, uint32_t framesPerSecond, uint32_t frameRate100, uint32_t divisor) {
  auto bcd = [](uint32_t v) { return ((v / 10) % 10) << 4 | v % 10; };
  uint64_t seconds = frameRate100 != 0 ? uint64_t{frames} * divisor / frameRate100 : 0;
  uint32_t hours = static_cast<uint32_t>(seconds / 3600);
  uint32_t minutes = static_cast<uint32_t>(seconds % 3600 / 60);
  uint32_t secs = static_cast<uint32_t>(seconds % 60);
  uint32_t fps = framesPerSecond != 0 ? framesPerSecond : 25;
  uint32_t rateBits = fps == 30 ? 0xC0 : 0x40;
  return bcd(hours) << 24 | bcd(minutes) << 16 | bcd(secs) << 8 | rateBits | bcd(frames % fps);
}

size_t readyVobuMapBytes(const uint8_t* map) {
  if (map == nullptr) return 0;
  uint32_t end = uint32_t{map[0]} << 24 | uint32_t{map[1]} << 16 | uint32_t{map[2]} << 8 | map[3];
  // A map holds whole 4-byte entries after its end-address word, and no menu
  // has more VOBUs than the title limit of 40,000.
  if (end < 3 || (end + 1) % 4 != 0 || end > 4 * 40000 + 3) return 0;
  return size_t{end} + 1;
}

VtsMenuInfo vtsMenuInfoFromDisc(const DvdContext* disc) {
  VtsMenuInfo menu{};
  if (disc == nullptr) {
    DvdDefaultStandard standard = dvdDefaultStandard();
    menu.framesPerSecond = standard.framesPerSecond;
    menu.frameRate100 = standard.ntsc == 1 ? 2997 : 2500;
    menu.divisor = 100;
    menu.chaptersPerPage = 6;
    menu.selectionColour = DVD_INITIAL_SELECTION_COLOUR;
    menu.actionColour = DVD_INITIAL_ACTION_COLOUR;
    return menu;
  }
  menu.pages = std::min<uint32_t>(disc->menuPageCount, DVD_MENU_PAGES);
  std::memcpy(menu.pageFirstSector, disc->pageFirstSector, sizeof menu.pageFirstSector);
  menu.chaptersPerPage = disc->chaptersPerPage;
  menu.menuAspect = disc->pageMenuAspect;
  // The chapter-menu writer leaves the pages' unit count here; the pages'
  // own chains are released by the time the IFO is built.
  menu.spUnits = menu.pages > 0 ? disc->titleMenuSpStreams : 0;
  menu.selectionColour = disc->pageSelectionColour;
  menu.actionColour = disc->pageActionColour;
  menu.framesPerSecond = disc->videoMode.framesPerSecond;
  menu.frameRate100 = disc->videoMode.frameRate100;
  menu.divisor = disc->videoMode.divisor;
  menu.readyVobuMap = disc->menuVobuMap;
  std::memcpy(menu.pageFrames, disc->pageFrames, sizeof menu.pageFrames);
  menu.menuAudio = disc->menuAudio;
  return menu;
}

uint32_t writeVtsmPgciUt(const VtsMenuInfo& menu, std::vector<uint8_t>& out, uint32_t menuSectors) {
  std::vector<uint8_t> b(16 + 8, 0);
  put16(b, 0, 1);
  b[8] = 'd';
  b[9] = 'e';
  put32(b, 12, 16);
  constexpr size_t unit = 16;
  if (menu.pages == 0) {
    b[11] = 0x80;  // a root menu only
    put16(b, unit, 1);
    put8(b, unit + 8, 0x83);
    put32(b, unit + 12, 16);
    putRootPgc(b, unit + 16, menu, kDefaultPreCommands);
  } else {
    uint32_t pages = std::min<uint32_t>(menu.pages, DVD_MENU_PAGES);
    b[11] = 0x88;  // root menu and chapter menu
    put16(b, unit, pages + 1);
    size_t pgc = 8 + 8 * (size_t{pages} + 1);
    for (uint32_t i = 0; i <= pages; ++i) {
      size_t pointer = unit + 8 + 8 * i;
      put8(b, pointer, i == 0 ? 0x83 : i == 1 ? 0x87 : 0x00);
      put32(b, pointer + 4, static_cast<uint32_t>(pgc));
      pgc += i == 0 ? putRootPgc(b, unit + pgc, menu, kRootPreCommands)
                    : putPagePgc(b, unit + pgc, menu, i, menuSectors);
    }
  }
  put32(b, unit + 4, static_cast<uint32_t>(b.size() - unit - 1));
  put32(b, 4, static_cast<uint32_t>(b.size() - 1));
  return appendSectors(out, b);
}

uint32_t writeVtsmCellAdt(const VtsMenuInfo& menu, std::vector<uint8_t>& out, uint32_t menuSectors) {
  std::vector<uint8_t> b(8, 0);
  uint32_t last = menuSectors > 0 ? menuSectors - 1 : 0;
  if (menu.pages >= 2) {
    uint32_t pages = std::min<uint32_t>(menu.pages, DVD_MENU_PAGES);
    put16(b, 0, pages);
    put32(b, 4, 12 * pages + 7);
    for (uint32_t p = 1; p <= pages; ++p) {
      size_t at = 8 + 12 * (size_t{p} - 1);
      put16(b, at, p);
      put8(b, at + 2, 1);
      put32(b, at + 4, menu.pageFirstSector[p - 1]);
      put32(b, at + 8, pageLastSector(menu, p, menuSectors));
    }
  } else {
    put16(b, 0, 1);
    put32(b, 4, 0x13);
    put16(b, 8, 1);
    put8(b, 10, 1);
    put32(b, 12, 0);
    put32(b, 16, last);
  }
  return appendSectors(out, b);
}

uint32_t writeVtsmVobuAdmap(const VtsMenuInfo& menu, std::vector<uint8_t>& out) {
  std::vector<uint8_t> b(4, 0);
  if (menu.pages >= 2) {
    uint32_t pages = std::min<uint32_t>(menu.pages, DVD_MENU_PAGES);
    put32(b, 0, 4 * pages + 3);
    for (uint32_t p = 0; p < pages; ++p) put32(b, 4 + 4 * size_t{p}, menu.pageFirstSector[p]);
  } else {
    put32(b, 0, 7);
    put32(b, 4, 0);
  }
  return appendSectors(out, b);
}
