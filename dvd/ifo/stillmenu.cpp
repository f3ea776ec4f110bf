// VTS_nn_0.VOB of a title set without chapter-menu pages: one NAV pack whose
// buttons lead to the titles' entries in the VMG menu, and the video packs of
// a still picture, both copied from the templates and patched for the disc.
#include "stillmenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dvdio.h"
#include "logger.h"
#include "psmux.h"
#include "qncommon/moderr.h"

#define LOG_SOURCE "src\\stillmenu"

namespace {

constexpr size_t kPack = 2048;
constexpr size_t kPciData = 0x2D;       // PCI data in the NAV pack
constexpr size_t kButtonEntries = 142;  // PCI offset of the first of 36 button entries
constexpr uint32_t kMaxButtons = 36;
constexpr uint8_t kFirstPts[5] = {0x31, 0x00, 0x01, 0xA1, 0xFB};  // PTS 20,733, PTS and DTS present


// Pack header of video pack k: SCR base 146 k, extension 86 k carried into the base.
void videoPackHeader(uint8_t* at, uint32_t k) {
  const uint64_t base = 146ull * k + 86ull * k / 300;
  psmux::putPackHeader(at, base, 86 * k % 300);
}

void putButton(uint8_t* pci, uint32_t title, uint32_t titles) {
  uint8_t* e = pci + kButtonEntries + 18 * (title - 1);
  const uint32_t x0 = 244, x1 = 491, y0 = 138 + 36 * (title - 1), y1 = y0 + 35;
  e[0] = static_cast<uint8_t>(1 << 6 | x0 >> 4);  // button colour 1
  e[1] = static_cast<uint8_t>((x0 & 0x0F) << 4 | x1 >> 8);
  e[2] = static_cast<uint8_t>(x1);
  e[3] = static_cast<uint8_t>(y0 >> 4);  // no auto action
  e[4] = static_cast<uint8_t>((y0 & 0x0F) << 4 | y1 >> 8);
  e[5] = static_cast<uint8_t>(y1);
  e[6] = static_cast<uint8_t>(title == 1 ? 1 : title - 1);
  e[7] = static_cast<uint8_t>(title == titles ? title : title + 1);
  e[8] = static_cast<uint8_t>(title);
  e[9] = static_cast<uint8_t>(title);
  // Jump to the VMG menu PGC of the title: PGC 1 is the title menu itself.
  const uint8_t jump[8] = {0x30, 0x06, 0x00, static_cast<uint8_t>(title + 1), 0x00, 0xC0, 0x00, 0x00};
  std::memcpy(e + 10, jump, 8);
}

}  // namespace

uint32_t createStillVtsMenu(const DvdContext* disc, const char* path, uint8_t aspectCode) {
  if (disc == nullptr || path == nullptr) return 0;
  const bool ntsc = disc->videoMode.framesPerSecond == 30;
  const uint8_t* video = ntsc ? kStillMenuVideoNtsc : kStillMenuVideoPal;
  const StillMenuPiece* pieces = ntsc ? kStillMenuPiecesNtsc : kStillMenuPiecesPal;
  uint32_t videoPacks = 0;
  for (const StillMenuPiece* p = pieces + 1; p->length != 0; ++p) ++videoPacks;

  DvdNewFile menu(path);
  FILE* file = menu.get();
  if (file == nullptr) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot create %s", path);
    return 0;
  }
  std::unique_ptr<uint8_t[]> pack(new (std::nothrow) uint8_t[kPack]);
  if (!pack) return 0;
  uint8_t* p = pack.get();
  bool ok = true;

  std::memset(p, 0, kPack);
  std::memcpy(p, kStillMenuNavTemplate, sizeof kStillMenuNavTemplate);
  const uint8_t rateBits = ntsc ? 0xC0 : 0x40;
  p[0x48] = rateBits;
  std::memset(p + 0x407, 0, 8);  // SCR and sector of the NAV pack
  psmux::putBe32(p + 0x40F, videoPacks);   // VOBU end and first reference frame end
  psmux::putBe32(p + 0x413, videoPacks);
  p[0x41F] = 0, p[0x420] = 1;
  p[0x422] = 1;
  p[0x423] = 0, p[0x424] = 0, p[0x425] = 0, p[0x426] = rateBits;
  uint8_t* pci = p + kPciData;
  pci[96] = 0, pci[97] = 0;
  // The PCI has room for 36 buttons, and a button must lie on the picture
  // (its lines are 10-bit fields): later titles get none.
  const uint32_t lines = ntsc ? 480 : 576;
  const uint32_t onPicture = (lines - 1 - 173) / 36 + 1;
  const uint32_t titles = std::min({disc->titleCount, kMaxButtons, onPicture});
  pci[113] = static_cast<uint8_t>(titles);
  pci[114] = static_cast<uint8_t>(titles);
  const uint8_t colours[8] = {0x32, 0x11, 0xFF, 0xF7, 0x02, 0x11, 0xFF, 0xF7};
  std::memcpy(pci + 118, colours, 8);
  for (uint32_t t = 1; t <= titles; ++t) putButton(pci, t, titles);
  // The template brings entries of its own: those past the disc's buttons
  // must read as unused (all zero) to a player.
  std::memset(pci + kButtonEntries + 18 * titles, 0, 18 * (kMaxButtons - titles));
  ok = std::fwrite(p, 1, kPack, file) == kPack;

  uint32_t k = 0;
  for (const StillMenuPiece* piece = pieces + 1; ok && piece->length != 0; ++piece) {
    ++k;
    std::memset(p, 0xFF, kPack);
    std::memcpy(p, video + piece->offset, std::min<size_t>(piece->length, kPack));
    if (k == 1) std::memcpy(p + 23, kFirstPts, sizeof kFirstPts);
    if (k == 1) psmux::setSequenceAspect(p, kPack, aspectCode);
    videoPackHeader(p, k);
    ok = std::fwrite(p, 1, kPack, file) == kPack;
  }
  ok = ok && menu.commit();
  if (!ok) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "cannot write %s", path);
    return 0;
  }
  return 1 + videoPacks;
}
