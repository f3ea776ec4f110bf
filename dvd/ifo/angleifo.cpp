// VTS_nn_0.IFO of a title that is one angle block: one chapter, one program
// of one cell per angle, each angle its own VOB id whose interleaved units
// the cell address table lists one by one. The menu tables are those of the
// still template menu.
#include <algorithm>
#include <cstring>

#include "logger.h"
#include "psmux.h"
#include "qncommon/moderr.h"
#include "vtsifo.h"

#define LOG_SOURCE "src\\createanglevob"

namespace {

using psmux::putBe16;
using psmux::putBe32;

constexpr uint32_t kErrorTables = 1;
constexpr uint32_t kMaxAngles = 9;

uint32_t sectorsFor(size_t bytes) { return uint32_t((bytes + DVD_SECTOR - 1) / DVD_SECTOR); }

// A table of whole sectors.
struct Table {
  std::vector<uint8_t> bytes;
  explicit Table(size_t size) : bytes(size_t{sectorsFor(size < 1 ? 1 : size)} * DVD_SECTOR, 0) {}
  uint8_t* at(size_t offset) { return bytes.data() + offset; }
  uint32_t sectors() const { return uint32_t(bytes.size() / DVD_SECTOR); }
};

}  // namespace

// A wide title makes the still menu beside it wide too.
uint16_t angleMenuVideoAttributes(const DvdContext* disc) {
  uint16_t attributes = disc->videoMode.standard == 1 ? 0x4300 : 0x5300;
  if (disc->videoMode.aspect == 1 || disc->videoMode.aspect == 2) attributes = uint16_t((attributes & 0xFC00) | 0x0C00);
  return attributes;
}

int buildAngleVtsIfo(const DvdContext* disc, const VtsTitleTables& title, uint32_t angles,
                     std::vector<uint8_t>& image) {
  const std::vector<uint32_t>& s = title.vobuSector;
  const uint32_t v = uint32_t(s.size()), total = title.titleSectors;
  if (disc == nullptr || angles < 2 || angles > kMaxAngles || v == 0 || v % (2 * angles) != 0 || total == 0 ||
      title.pictures == 0)
    return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  for (uint32_t i = 0; i < v; ++i)
    if (s[i] >= total || (i > 0 && s[i] <= s[i - 1])) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "angle IFO: %u angles, %u VOBUs", angles, v);

  const DvdVideoMode& mode = disc->videoMode;
  const uint32_t g = mode.gopLength, fps = mode.framesPerSecond, rate = mode.frameRate100, divisor = mode.divisor;
  if (g == 0 || rate == 0 || fps == 0) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  const uint32_t perAngle = v / angles;
  const uint32_t p = title.pictures;
  const uint32_t time = dvdPlaybackTime(p, fps, rate, divisor);
  auto sectorOr = [&](uint64_t vobu) { return vobu < v && s[vobu] <= total ? s[vobu] : total; };

  Table ptt(16);
  const uint8_t pttBytes[16] = {0, 1, 0, 0, 0, 0, 0, 0x0F, 0, 0, 0, 0x0C, 0, 1, 0, 1};
  std::memcpy(ptt.at(0), pttBytes, sizeof pttBytes);

  // VTS_PGCIT: one program of the block's cells, one a angle.
  Table pgcit(270 + 28 * size_t{angles});
  putBe16(pgcit.at(0), 1);
  putBe32(pgcit.at(4), 28 * angles + 269);
  pgcit.at(8)[0] = 0x81;
  putBe32(pgcit.at(12), 16);
  uint8_t* pgc = pgcit.at(16);
  pgc[2] = 1;
  pgc[3] = uint8_t(angles);
  putBe32(pgc + 4, time);
  if (title.audioWord != 0) putBe16(pgc + 0x0C, 0x8000);
  putBe16(pgc + 0xE4, 0xEC);
  putBe16(pgc + 0xE6, 0xFC);
  putBe16(pgc + 0xE8, 0xFE);
  putBe16(pgc + 0xEA, 254 + 24 * angles);
  const uint8_t commands[16] = {0, 0, 0, 1, 0, 0, 0, 0x0F, 0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00};
  std::memcpy(pgc + 236, commands, sizeof commands);
  pgc[252] = 1;
  const uint32_t lastLocal = (p - 1) / g < perAngle ? (p - 1) / g : perAngle - 1;
  for (uint32_t k = 1; k <= angles; ++k) {
    uint8_t* cell = pgc + 254 + 24 * (k - 1);
    // Angle block (first, middle, last), interleaved, STC discontinuity.
    cell[0] = k == 1 ? 0x56 : k == angles ? 0xD6 : 0x96;
    putBe32(cell + 4, time);
    putBe32(cell + 8, s[2 * (k - 1)]);
    putBe32(cell + 12, sectorOr(2 * k) - 1);
    const uint32_t w = psmux::vobuOfAngleLocal(lastLocal, k - 1, angles);
    putBe32(cell + 16, s[w]);
    // The cell ends with the unit that holds its last VOBU.
    putBe32(cell + 20, sectorOr(uint64_t(w - w % 2) + 2) - 1);
    uint8_t* position = pgc + 254 + 24 * angles + 4 * (k - 1);
    putBe16(position, k);
    position[3] = 1;
  }

  // The still menu's tables, as a title set without chapter-menu pages has them.
  VtsMenuInfo menu = vtsMenuInfoFromDisc(disc);
  menu.pages = 0;
  menu.readyVobuMap = nullptr;
  std::vector<uint8_t> menuPgci, menuCadt, menuAdmap;
  writeVtsmPgciUt(menu, menuPgci, title.menuSectors);
  writeVtsmCellAdt(menu, menuCadt, title.menuSectors);
  writeVtsmVobuAdmap(menu, menuAdmap);
  for (std::vector<uint8_t>* t : {&menuPgci, &menuCadt, &menuAdmap})
    t->resize(size_t{std::max<uint32_t>(1, sectorsFor(t->size()))} * DVD_SECTOR, 0);
  const uint32_t menuPgciSectors = uint32_t(menuPgci.size() / DVD_SECTOR);

  Table admap(4 * size_t{v} + 4);
  putBe32(admap.at(0), 4 * v + 3);
  for (uint32_t i = 0; i < v; ++i) putBe32(admap.at(4 + 4 * size_t{i}), s[i]);

  // VTS_C_ADT: each unit of each angle, VOB id = angle.
  const uint32_t units = v / 2;
  Table cadt(8 + 12 * size_t{units});
  putBe16(cadt.at(0), angles);
  putBe32(cadt.at(4), 12 * units + 7);
  size_t entry = 8;
  for (uint32_t k = 1; k <= angles; ++k) {
    for (uint32_t first = 2 * (k - 1); first < v; first += 2 * angles, entry += 12) {
      putBe16(cadt.at(entry), k);
      cadt.at(entry)[2] = 1;
      putBe32(cadt.at(entry + 4), s[first]);
      putBe32(cadt.at(entry + 8), sectorOr(uint64_t(first) + 2) - 1);
    }
  }

  // VTS_TMAPTI: one entry every two seconds into angle 1's VOBUs.
  const uint64_t m64 = uint64_t{divisor} * perAngle * g / rate / 2;
  if (m64 > 0xFFFF) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  const uint32_t m = uint32_t(m64);
  Table tmap(16 + 4 * size_t{m});
  putBe16(tmap.at(0), 1);
  putBe32(tmap.at(4), 4 * m + 15);
  putBe32(tmap.at(8), 12);
  tmap.at(12)[0] = 2;
  putBe16(tmap.at(14), m);
  for (uint32_t j = 1; j <= m; ++j) {
    uint64_t local = uint64_t{2} * j * rate / divisor / g;
    uint32_t sector = s[psmux::vobuOfAngleLocal(uint32_t(std::min<uint64_t>(local, perAngle - 1)), 0, angles)];
    putBe32(tmap.at(16 + 4 * size_t{j - 1}), j == m ? sector | 0x80000000u : sector);
  }

  const uint32_t pg = pgcit.sectors(), a = admap.sectors(), c = cadt.sectors(), tm = tmap.sectors();
  const uint64_t ifoSectors = 5ull + pg + a + c + tm;
  const uint64_t lastSector = title.menuSectors + uint64_t{total} + 2 * ifoSectors - 1;
  if (lastSector > 0xFFFFFFFFull || menuPgciSectors != 1) return qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
  const uint32_t ifo = uint32_t(ifoSectors);

  Table mat(DVD_SECTOR);
  std::memcpy(mat.at(0), "DVDVIDEO-VTS", 12);
  putBe32(mat.at(0x0C), uint32_t(lastSector));
  putBe32(mat.at(0x1C), ifo - 1);
  putBe16(mat.at(0x20), 0x0011);
  putBe32(mat.at(0x80), 0x07FF);
  putBe32(mat.at(0xC0), ifo);
  putBe32(mat.at(0xC4), ifo + title.menuSectors);
  putBe32(mat.at(0xC8), 1);
  putBe32(mat.at(0xCC), 2);
  putBe32(mat.at(0xD0), 2 + pg);
  putBe32(mat.at(0xD4), 5 + pg + a + c);
  putBe32(mat.at(0xD8), 3 + pg);
  putBe32(mat.at(0xDC), 4 + pg);
  putBe32(mat.at(0xE0), 5 + pg + a);
  putBe32(mat.at(0xE4), 5 + pg);
  putBe16(mat.at(0x100), angleMenuVideoAttributes(disc));
  putBe16(mat.at(0x200), vtsTitleVideoAttributes(disc));
  if (title.audioWord != 0) {
    putBe16(mat.at(0x202), 1);
    putBe16(mat.at(0x204), title.audioWord);
  }

  image.clear();
  image.reserve(size_t{ifo} * DVD_SECTOR);
  for (const std::vector<uint8_t>* t : {&mat.bytes, &ptt.bytes, &pgcit.bytes, &menuPgci, &menuCadt, &menuAdmap,
                                        &admap.bytes, &cadt.bytes, &tmap.bytes})
    image.insert(image.end(), t->begin(), t->end());
  return image.size() == size_t{ifo} * DVD_SECTOR ? 0 : qn::failWith(DVD_ERRNO_MODULE, kErrorTables);
}
