// VIDEO_TS.IFO: the video manager information (VMGI_MAT with the first-play
// program chain, TT_SRPT, VMGM_PGCI_UT, VMG_VTS_ATRT, VMGM_C_ADT and
// VMGM_VOBU_ADMAP), assembled in memory and written with one write.
#include "vmgifo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dvdio.h"
#include "logger.h"
#include "psmux.h"

#define LOG_SOURCE "src\\dvdvideo"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kAttributeBytes = 0x300;  // menu and title attributes at 0x100 of a VTS IFO
constexpr uint32_t kAttributeRecord = 0x308;
constexpr uint32_t kFirstPlay = 0x400;
constexpr uint32_t kCommandTable = 0xEC;
constexpr uint32_t kButtonChains = 18;

void warn() { loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " "); }
void inform() { loggerMessage(6, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, " "); }

uint32_t sectorsFor(uint32_t bytes) { return (bytes + kSector - 1) / kSector; }
uint8_t toBcd(uint32_t v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

// What the video manager takes from one title set's IFO.
struct TitleSetInfo {
  uint32_t size = 0;  // sectors
  uint32_t angles = 1;
  uint32_t chapters = 1;
  bool chapterMenu = false;
  bool haveAttributes = false;
  uint8_t attributes[kAttributeBytes] = {};
};

// Reads n bytes at sector (a sector field of the IFO) + extra; false logs a warning.
bool readAt(std::FILE* f, uint32_t sector, uint8_t* out, size_t n) {
  if (std::fseek(f, static_cast<long>(static_cast<uint64_t>(sector) * kSector), SEEK_SET) != 0 ||
      std::fread(out, 1, n, f) != n) {
    warn();
    return false;
  }
  return true;
}

TitleSetInfo gatherTitleSet(const std::string& dir, uint32_t v) {
  TitleSetInfo info;
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", v);
  std::string path = dir.empty() ? std::string(name) : dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return info;
  uint8_t mat[kSector];
  if (std::fread(mat, 1, sizeof mat, f) != sizeof mat) {
    std::fclose(f);
    return info;
  }
  info.size = psmux::getBe32(mat + 12) + 1;
  std::memcpy(info.attributes, mat + 0x100, kAttributeBytes);
  info.haveAttributes = true;

  uint8_t cellAddresses[2];
  if (readAt(f, psmux::getBe32(mat + 0xE0), cellAddresses, sizeof cellAddresses)) info.angles = cellAddresses[1];

  uint8_t parts[12];
  if (readAt(f, psmux::getBe32(mat + 0xC8), parts, sizeof parts)) {
    uint32_t end = psmux::getBe32(parts + 4), first = psmux::getBe32(parts + 8);
    // A table whose first title lies past its end counts as one chapter.
    uint32_t count = end >= first ? (end - first + 1) / 4 : 1;
    info.chapters = count < 1 ? 1 : count > 0x7FFF ? 0x7FFF : count;
  }

  uint32_t menuSector = psmux::getBe32(mat + 0xD0);
  uint8_t menus[12];
  if (menuSector != 0 && readAt(f, menuSector, menus, sizeof menus))
    info.chapterMenu = psmux::getBe16(menus) >= 1 && (menus[11] & 0x08) != 0;
  std::fclose(f);
  return info;
}

struct Writer {
  std::vector<uint8_t>& out;
  uint32_t pos;
  void cmd(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t w1, uint32_t w2) {
    uint8_t* p = out.data() + pos;
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
    psmux::putBe16(p + 4, w1);
    psmux::putBe16(p + 6, w2);
    pos += 8;
  }
  void bytes(std::initializer_list<uint8_t> list) {
    for (uint8_t b : list) out[pos++] = b;
  }
};

// The command table header at +0xEC of a program chain.
void commandTableHeader(uint8_t* pgc, uint32_t pre, uint32_t post) {
  psmux::putBe16(pgc + 0xE4, kCommandTable);
  psmux::putBe16(pgc + kCommandTable, pre);
  psmux::putBe16(pgc + kCommandTable + 2, post);
  psmux::putBe16(pgc + kCommandTable + 4, 0);
  psmux::putBe16(pgc + kCommandTable + 6, 8 * (pre + post) + 7);
}

// The jump of a title chain into its title set: 0x87 chapter menu, 0x83 root menu.
void jumpToTitleSet(Writer& w, uint32_t vts, bool chapterMenu) {
  w.bytes({0x30, 0x06, 0x00, 0x01, static_cast<uint8_t>(vts), static_cast<uint8_t>(chapterMenu ? 0x87 : 0x83), 0, 0});
}

uint32_t titleMenuPreCommands(const DvdContext* ctx, uint32_t n) {
  return ctx->autoPlay == 1 || ctx->autoPlay == 2 ? n + 4 : 4;
}

void writePlaybackTime(uint8_t* p, const DvdContext* ctx) {
  const bool pal = ctx->videoMode.standard == 0;
  const uint8_t rate = pal ? 0x40 : 0xC0;
  if (!ctx->titleMenuVobMade) {
    psmux::putBe32(p, pal ? 0x52 : 0xD5);
    return;
  }
  const uint32_t fps = pal ? 25 : 30;
  const uint32_t rate100 = ctx->videoMode.frameRate100 ? ctx->videoMode.frameRate100 : fps * 100;
  const uint32_t length = ctx->titleMenuLength;
  const uint32_t s = static_cast<uint32_t>(static_cast<uint64_t>(length) * 100 / rate100);
  p[0] = toBcd(s / 3600);
  p[1] = toBcd(s % 3600 / 60);
  p[2] = toBcd(s % 60);
  p[3] = static_cast<uint8_t>(rate | toBcd(length % fps));
}

// Program chain 1, the title menu: one program, one cell holding the whole VOB.
void writeTitleMenuChain(std::vector<uint8_t>& out, uint32_t at, const DvdContext* ctx, uint32_t n,
                         uint32_t vobSectors) {
  uint8_t* pgc = out.data() + at;
  psmux::putBe32(pgc, 0x00000101);
  writePlaybackTime(pgc + 4, ctx);
  if (ctx->titleMenuAudio != 0) psmux::putBe16(pgc + 0x0C, 0x8000);
  const bool letterbox = ctx->titleMenuSpStreams >= 2 && (ctx->titleMenuAspect == 1 || ctx->titleMenuAspect == 2);
  psmux::putBe32(pgc + 0x1C, letterbox ? 0x80000100 : 0x80000000);

  static const uint32_t kRgb[4] = {0x8484BFFF, 0x101010FF, 0x707070FF, 0xBFBB99FF};
  static const uint32_t kFixed[10] = {0xD29210, 0x5B4992, 0x7B8080, 0xD18080, 0x30B66D,
                                      0x4F515B, 0x1C77B6, 0x61CFCF, 0x88B33A, 0x3CAEA4};
  for (int i = 0; i < 4; ++i) psmux::putBe32(pgc + 0xA4 + 4 * i, rgbToYCrCb(kRgb[i]) & 0xFFFFFF);
  psmux::putBe32(pgc + 0xA4 + 16, ctx->titleMenuSelectionColour & 0xFFFFFF);
  psmux::putBe32(pgc + 0xA4 + 20, ctx->titleMenuActionColour & 0xFFFFFF);
  for (int i = 0; i < 10; ++i) psmux::putBe32(pgc + 0xA4 + 24 + 4 * i, kFixed[i]);

  const uint32_t pre = titleMenuPreCommands(ctx, n);
  const uint32_t c8 = 8 * (pre + 1);
  psmux::putBe16(pgc + 0xE6, 0xF4 + c8);
  psmux::putBe16(pgc + 0xE8, 0xF6 + c8);
  psmux::putBe16(pgc + 0xEA, 0x10E + c8);
  commandTableHeader(pgc, pre, 1);

  Writer w{out, at + kCommandTable + 8};
  if (pre == 4) {
    w.cmd(0x71, 0, 0, 0x01, 1, 0);
    w.cmd(0x71, 0, 0, 0x0F, 1, 0);
    w.cmd(0x75, 0, 0, 0x0F, 0x0400, 0);
    w.cmd(0x71, 0, 0, 0x0F, 1, 0);
  } else {
    w.cmd(0x73, 0, 0, 0x04, 1, 0);
    w.cmd(0x00, 0xD1, 0, 0x04, n, n + 3);
    for (uint32_t j = 1; j <= n; ++j) w.cmd(0x20, 0xA4, 0, 0x04, j, j + 1);
    w.cmd(0x71, 0, 0, 0x04, 0, 0);
    if (ctx->autoPlay == 2)
      w.cmd(0x00, 0x01, 0, 0, 0, 1);
    else
      w.cmd(0x71, 0, 0, 0x01, 1, 0);
  }
  w.bytes({0x30, 0x06, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00});
  w.bytes({0x01, 0x02});

  uint8_t* cell = out.data() + w.pos;
  cell[0] = 0x02;
  cell[2] = ctx->titleMenuVobMade ? 0x00 : 0xFF;
  writePlaybackTime(cell + 4, ctx);
  uint32_t lastVobuStart = 0;
  const uint8_t* map = ctx->titleMenuVobuMap;
  if (ctx->titleMenuVobMade && map != nullptr) {
    uint32_t end = psmux::getBe32(map);
    if (end >= 7) lastVobuStart = psmux::getBe32(map + 4 + ((end - 3) / 4 - 1) * 4);
  }
  psmux::putBe32(cell + 16, lastVobuStart);
  psmux::putBe32(cell + 20, vobSectors ? vobSectors - 1 : 0);
  psmux::putBe32(cell + 24, 0x00010001);
}

}  // namespace

uint16_t vmgMenuVideoAttributes(const DvdContext* ctx) {
  uint8_t video = ctx->videoMode.standard == 0 ? 0x53 : 0x43;
  if (ctx->titleMenuAspect == 1 || ctx->titleMenuAspect == 2) video = static_cast<uint8_t>((video | 0x0E) & ~1);
  return static_cast<uint16_t>(video << 8 | 0x08);
}

bool writeVmgIfo(const DvdContext* ctx, const char* ifoPath, uint32_t vobSectors) {
  if (ctx == nullptr || ifoPath == nullptr) return false;
  DvdNewFile ifo(ifoPath);
  std::FILE* f = ifo.get();
  if (f == nullptr) return false;
  std::string dir(ifoPath);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);

  const uint32_t n = ctx->titleCount < 1 ? 1 : ctx->titleCount > DVD_MAX_TITLES ? DVD_MAX_TITLES : ctx->titleCount;
  std::vector<TitleSetInfo> sets(n + 1);
  std::vector<uint32_t> start(n + 1, 0);
  for (uint32_t v = 1; v <= n; ++v) {
    sets[v] = gatherTitleSet(dir, v);
    start[v] = start[v - 1] + sets[v].size;
  }

  const bool buttonLevel = ctx->interfaceLevel >= 2;
  const uint32_t chains = buttonLevel ? kButtonChains + 2 : n + 1;
  const uint32_t pre = titleMenuPreCommands(ctx, n);
  const uint32_t chain1Bytes = 0x112 + 8 * (pre + 1);
  const uint32_t otherChainBytes = buttonLevel ? 0x10C : 0x104;
  const uint32_t unitBytes = 8 + 8 * chains + chain1Bytes + (chains - 1) * otherChainBytes;
  const uint32_t u = sectorsFor(16 + unitBytes);
  const uint32_t atrtBytes = 8 + 4 * n + kAttributeRecord * n;
  const uint32_t a = sectorsFor(atrtBytes);
  const uint8_t* map = ctx->titleMenuVobMade ? ctx->titleMenuVobuMap : nullptr;
  const uint32_t mapBytes = map != nullptr ? psmux::getBe32(map) + 1 : 8;
  const uint32_t m = sectorsFor(mapBytes);
  const uint32_t s = 3 + u + a + m;
  std::vector<uint8_t> out(static_cast<size_t>(s) * kSector, 0);
  uint8_t* mat = out.data();

  // VMGI_MAT.
  std::memcpy(mat, "DVDVIDEO-VMG", 12);
  const uint32_t firstTitleSet = 2 * s + vobSectors;
  psmux::putBe32(mat + 0x0C, firstTitleSet - 1);
  psmux::putBe32(mat + 0x1C, s - 1);
  psmux::putBe16(mat + 0x20, 0x0011);
  psmux::putBe16(mat + 0x26, 1);
  psmux::putBe16(mat + 0x28, 1);
  mat[0x2A] = 1;
  psmux::putBe16(mat + 0x3E, n);
  std::memcpy(mat + 0x40, DVD_PROVIDER_ID, std::strlen(DVD_PROVIDER_ID));
  psmux::putBe32(mat + 0x80, 0x513);
  psmux::putBe32(mat + 0x84, kFirstPlay);
  psmux::putBe32(mat + 0xC0, s);
  psmux::putBe32(mat + 0xC4, 1);
  psmux::putBe32(mat + 0xC8, 2);
  psmux::putBe32(mat + 0xD0, 2 + u);
  psmux::putBe32(mat + 0xD8, 2 + u + a);
  psmux::putBe32(mat + 0xDC, 3 + u + a);
  const bool pal = ctx->videoMode.standard == 0;
  psmux::putBe16(mat + 0x100, vmgMenuVideoAttributes(ctx));
  if (ctx->titleMenuAudio != 0) {
    psmux::putBe16(mat + 0x102, 1);
    psmux::putBe16(mat + 0x104, ctx->titleMenuAudio & 0xFFFF);
  }
  psmux::putBe16(mat + 0x154, 1);

  // First-play program chain: clear the registers the menus use, then enter
  // the title menu (intro mode 2), the first title chain or the start chain.
  {
    uint8_t* pgc = mat + kFirstPlay;
    psmux::putBe32(pgc + 4, pal ? 0x40 : 0xC0);
    commandTableHeader(pgc, 4, 0);
    Writer w{out, kFirstPlay + kCommandTable + 8};
    w.cmd(0x71, 0, 0, 0x02, 1, 0);
    w.cmd(0x71, 0, 0, 0x01, 0, 0);
    w.cmd(0x71, 0, 0, 0x04, 0, 0);
    const uint8_t target = ctx->introMode == 2 ? 1 : buttonLevel ? 0x14 : 2;
    w.bytes({0x30, 0x06, 0x00, target, 0x00, 0xC0, 0x00, 0x00});
  }

  // TT_SRPT: one title a title set; 99 titles always fit its sector.
  {
    uint8_t* t = out.data() + kSector;
    psmux::putBe16(t, n);
    psmux::putBe32(t + 4, 12 * n + 7);
    for (uint32_t v = 1; v <= n; ++v) {
      uint8_t* e = t + 8 + 12 * (v - 1);
      e[0] = 0x14;
      e[1] = static_cast<uint8_t>(sets[v].angles);
      psmux::putBe16(e + 2, sets[v].chapters & 0x7FFF);
      e[6] = static_cast<uint8_t>(v);
      e[7] = 1;
      psmux::putBe32(e + 8, firstTitleSet + start[v - 1]);
    }
  }

  // VMGM_PGCI_UT: one language unit holding the title menu and its chains.
  {
    const uint32_t table = 2 * kSector;
    uint8_t* t = out.data() + table;
    psmux::putBe16(t, 1);
    psmux::putBe32(t + 4, 16 + unitBytes - 1);
    t[8] = 'd';
    t[9] = 'e';
    t[11] = 0x80;
    psmux::putBe32(t + 12, 16);
    const uint32_t unit = table + 16;
    psmux::putBe16(out.data() + unit, chains);
    psmux::putBe32(out.data() + unit + 4, unitBytes - 1);
    uint32_t offset = 8 + 8 * chains;
    for (uint32_t p = 1; p <= chains; ++p) {
      uint8_t* entry = out.data() + unit + 8 * p;
      if (p == 1) entry[0] = 0x82;
      psmux::putBe32(entry + 4, offset);
      const uint32_t at = unit + offset;
      if (p == 1) {
        writeTitleMenuChain(out, at, ctx, n, vobSectors);
        offset += chain1Bytes;
        continue;
      }
      offset += otherChainBytes;
      uint8_t* pgc = out.data() + at;
      Writer w{out, at + kCommandTable + 8};
      if (!buttonLevel) {
        const uint32_t title = p - 1;
        uint32_t targets = ctx->menuTargets;
        if (ctx->introMode == 1) targets &= ~3u;
        const bool wantChapters = (targets >> (2 * (title - 1) % 32) & 3) == 1;
        commandTableHeader(pgc, 2, 0);
        w.cmd(0x71, 0, 0, 0x01, 0, 0);
        jumpToTitleSet(w, title, wantChapters && sets[title].chapterMenu);
      } else if (p <= kButtonChains + 1) {
        const uint32_t b = p - 2;
        const TitleMenuButton& button = ctx->titleButtons[b];
        commandTableHeader(pgc, 3, 0);
        w.cmd(0x71, 0, 0, 0x01, 0, 0);
        w.cmd(0x71, 0, 0, 0x04, b + 1, 0);
        if (!button.present) {
          jumpToTitleSet(w, 1, false);
          continue;
        }
        uint32_t i = b;
        if (b >= 9) {
          const uint32_t bits = button.target >> 8 & 0xFFF;
          i = bits != 0 ? bits - 1 : 0;
        }
        if (i >= n) i = 0;
        const bool wantChapters = (button.target & 0xFF) == 1;
        if (wantChapters && !sets[i + 1].chapterMenu) inform();
        jumpToTitleSet(w, i + 1, wantChapters && sets[i + 1].chapterMenu);
      } else {
        commandTableHeader(pgc, 3, 0);
        w.cmd(0x71, 0, 0, 0x01, 0, 0);
        w.cmd(0x71, 0, 0, 0x04, 1, 0);
        jumpToTitleSet(w, 1, false);
      }
    }
  }

  // VMG_VTS_ATRT: each title set's menu and title attributes.
  {
    uint8_t* t = out.data() + static_cast<size_t>(2 + u) * kSector;
    psmux::putBe16(t, n);
    psmux::putBe32(t + 4, atrtBytes - 1);
    for (uint32_t v = 1; v <= n; ++v) {
      const uint32_t offset = 8 + 4 * n + kAttributeRecord * (v - 1);
      psmux::putBe32(t + 8 + 4 * (v - 1), offset);
      uint8_t* r = t + offset;
      psmux::putBe32(r, kAttributeRecord - 1);
      uint8_t* attr = r + 8;
      if (sets[v].haveAttributes) {
        std::memcpy(attr, sets[v].attributes, kAttributeBytes);
      } else {
        // PAL 4:3 MPEG-2 menus and titles with one German LPCM stream.
        attr[0x00] = 0x53;
        attr[0x55] = 0x01;
        static const uint8_t kTitle[8] = {0x53, 0x00, 0x00, 0x01, 0x44, 0x01, 0x64, 0x65};
        std::memcpy(attr + 0x100, kTitle, sizeof kTitle);
      }
    }
  }

  // VMGM_C_ADT: the menu VOB is one cell.
  {
    uint8_t* t = out.data() + static_cast<size_t>(2 + u + a) * kSector;
    psmux::putBe16(t, 1);
    psmux::putBe32(t + 4, 0x13);
    psmux::putBe16(t + 8, 1);
    t[10] = 1;
    psmux::putBe32(t + 16, vobSectors ? vobSectors - 1 : 0);
  }

  // VMGM_VOBU_ADMAP.
  {
    uint8_t* t = out.data() + static_cast<size_t>(3 + u + a) * kSector;
    if (map != nullptr)
      std::memcpy(t, map, mapBytes);
    else
      psmux::putBe32(t, 7);
  }

  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return written && ifo.commit();
}
