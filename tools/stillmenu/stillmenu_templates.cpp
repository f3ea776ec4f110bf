// Generator of the still title-set menu's templates: one NAV pack start of
// 1,453 bytes shared by PAL and NTSC, and for each standard the video packs
// of one plain intra picture encoded by the library's menu-still encoder and
// packed by its pack writer. The output is the C++ source of
// dvd/ifo/stillmenu_templates.cpp; running the generator again on the same
// encoder gives the same bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvdcontext.h"
#include "menuimg_codec.h"
#include "psmux.h"

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kNavTemplateBytes = 1453;
constexpr size_t kUnusedPieceBytes = 1433;
constexpr uint32_t kPtsOrigin = 20733;
constexpr uint32_t kVobuEnd = 63933;
constexpr uint32_t kTemplateBitRate = 8000000;

void be16(uint8_t* at, uint32_t v) { psmux::putBe16(at, v); }
void be32(uint8_t* at, uint32_t v) { psmux::putBe32(at, v); }

std::vector<uint8_t> navTemplate() {
  std::vector<uint8_t> nav(kSector, 0);
  uint8_t* p = nav.data();
  // Pack header with SCR 0, the system header with one audio stream, and the
  // PCI and DSI packet headers, as in every VOB of the library.
  psmux::buildNavTemplate(p, true);
  uint8_t* pci = p + 0x2D;
  be32(pci + 12, kPtsOrigin);
  be32(pci + 16, kVobuEnd);
  be32(pci + 24, 0x00000040);  // elapsed time: 0 frames at 25 frames per second
  // Highlight information: one button group of seven buttons shown from the
  // start of the VOBU until a button is chosen.
  uint8_t* hli = pci + 96;
  be16(hli, 0x0001);
  be32(hli + 2, kPtsOrigin);
  be32(hli + 6, 0xFFFFFFFF);
  be32(hli + 10, 0xFFFFFFFF);
  be16(hli + 14, 0x1000);
  hli[17] = 7;
  hli[18] = 7;
  for (int group = 0; group < 3; ++group) {
    be32(pci + 118 + 8 * group, 0x3211FFF7);
    be32(pci + 122 + 8 * group, 0x0211FFF7);
  }
  for (uint32_t b = 1; b <= 7; ++b) {
    uint8_t* e = pci + 142 + 18 * (b - 1);
    uint32_t x0 = 244, x1 = 491, y0 = 138 + 36 * (b - 1), y1 = y0 + 35;
    e[0] = static_cast<uint8_t>(1 << 6 | x0 >> 4);
    e[1] = static_cast<uint8_t>((x0 & 0x0F) << 4 | x1 >> 8);
    e[2] = static_cast<uint8_t>(x1);
    e[3] = static_cast<uint8_t>(y0 >> 4);
    e[4] = static_cast<uint8_t>((y0 & 0x0F) << 4 | y1 >> 8);
    e[5] = static_cast<uint8_t>(y1);
    e[6] = static_cast<uint8_t>(b == 1 ? 1 : b - 1);
    e[7] = static_cast<uint8_t>(b == 7 ? 7 : b + 1);
    e[8] = static_cast<uint8_t>(b);
    e[9] = static_cast<uint8_t>(b);
    const uint8_t jump[8] = {0x30, 0x06, 0x00, static_cast<uint8_t>(b + 1), 0x00, 0xC0, 0x00, 0x00};
    std::memcpy(e + 10, jump, 8);
  }
  uint8_t* dsi = p + 0x407;
  be16(dsi + 24, 1);  // VOB id
  dsi[27] = 1;        // cell id
  be32(dsi + 28, 0x00000040);
  be32(dsi + 44, kPtsOrigin);
  be32(dsi + 48, kVobuEnd);
  // Search information: no VOBU before or after this one.
  for (int i = 0; i < 42; ++i) be32(dsi + 234 + 4 * i, 0x3FFFFFFF);
  nav.resize(kNavTemplateBytes);
  return nav;
}

// A plain picture: one colour over the whole frame keeps the intra frame
// within the packs the menu VOB allows.
std::vector<uint8_t> plainStill(bool ntsc) {
  DvdContext* disc = new DvdContext;
  dvdInitContext(disc);
  disc->videoMode.standard = ntsc ? 1 : 0;
  const int width = 720, height = ntsc ? 480 : 576;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0x51 << 24 | 0x9A << 16 | 0x70 << 8 | 0xFF);
  DvdImage image{pixels.data(), static_cast<int16_t>(width), static_cast<int16_t>(height)};
  MenuStill still{};
  menuStillEncode(disc, &image, &still);
  std::vector<uint8_t> out(still.data, still.data + still.size);
  std::free(still.data);
  delete disc;
  // The sequence header states the template's 8,000,000 bit/s (18 bits of 400 bit/s).
  if (out.size() > 12 && out[3] == 0xB3) {
    uint32_t value = kTemplateBitRate / 400;
    out[8] = static_cast<uint8_t>(value >> 10);
    out[9] = static_cast<uint8_t>(value >> 2);
    out[10] = static_cast<uint8_t>((value & 3) << 6 | (out[10] & 0x3F));
  }
  // A 4:3 picture, as the title set's IFO declares its still menu.
  psmux::setSequenceAspect(out.data(), out.size(), 2);
  // The encoder keeps its constant rate with zero bytes before the end code;
  // a still needs none of them.
  if (out.size() >= 4) {
    size_t body = out.size() - 4;
    while (body > 0 && out[body - 1] == 0) --body;
    out.erase(out.begin() + static_cast<long>(body), out.end() - 4);
  }
  return out;
}

// Zero stuffing before the end code up to `bytes`, so that the picture fills
// every one of its packs.
void stuffTo(std::vector<uint8_t>& es, size_t bytes) {
  if (es.size() >= 4 && es.size() < bytes) es.insert(es.end() - 4, bytes - es.size(), 0);
}

// The elementary stream in video packs: the first with PTS and DTS, the last
// closed by the pack writer's padding. Empty when the stream needs other than `packs`.
std::vector<uint8_t> videoPacks(const std::vector<uint8_t>& es, size_t packs, uint32_t frameTicks) {
  std::vector<uint8_t> out;
  size_t at = 0;
  for (size_t k = 1; k <= packs; ++k) {
    std::vector<uint8_t> pack(kSector, 0);
    uint8_t* p = pack.data();
    psmux::putPackHeader(p, 146 * k, static_cast<uint32_t>(86 * k));  // rewritten by the menu writer
    int header = k == 1 ? psmux::putVideoPes(p, psmux::VideoForm::PtsDts, kPtsOrigin, kPtsOrigin - frameTicks)
                        : psmux::putVideoPes(p, psmux::VideoForm::Plain, 0, 0);
    size_t room = kSector - static_cast<size_t>(header);
    size_t left = es.size() - at;
    size_t take = std::min(left, room);
    if ((k < packs && take < room) || (k == packs && left > room)) return {};
    std::memcpy(p + header, es.data() + at, take);
    psmux::finishVideoPack(p, header + static_cast<int>(take));
    at += take;
    out.insert(out.end(), pack.begin(), pack.end());
  }
  return out;
}

void emitArray(FILE* f, const char* name, const std::vector<uint8_t>& bytes) {
  std::fprintf(f, "extern const uint8_t %s[%zu] = {\n", name, bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(f, "%s0x%02X,%s", i % 16 == 0 ? "    " : "", bytes[i], i % 16 == 15 || i + 1 == bytes.size() ? "\n" : " ");
  }
  std::fprintf(f, "};\n\n");
}

void emitPieces(FILE* f, const char* name, size_t packs) {
  std::fprintf(f, "extern const StillMenuPiece %s[] = {{0, %zu}", name, kUnusedPieceBytes);
  for (size_t k = 0; k < packs; ++k) std::fprintf(f, ", {%zu, %zu}", kUnusedPieceBytes + k * kSector, kSector);
  std::fprintf(f, ", {0, 0}};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.cpp\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> nav = navTemplate();
  std::vector<uint8_t> video[2];
  const size_t packs[2] = {4, 3};
  for (int ntsc = 0; ntsc < 2; ++ntsc) {
    std::vector<uint8_t> es = plainStill(ntsc == 1);
    // More than the packs before the last can carry (2,015 bytes in the first, 2,025 in the others).
    stuffTo(es, 2015 + 2025 * (packs[ntsc] - 2) + 1);
    std::vector<uint8_t> packed = videoPacks(es, packs[ntsc], ntsc == 1 ? 3003 : 3600);
    if (packed.empty()) {
      std::fprintf(stderr, "%s still of %zu bytes does not fill %zu video packs\n", ntsc ? "NTSC" : "PAL",
                   es.size(), packs[ntsc]);
      return 1;
    }
    // The unused first piece: the opening bytes of the stream.
    std::vector<uint8_t> data(es.begin(), es.begin() + static_cast<long>(std::min(es.size(), kUnusedPieceBytes)));
    data.resize(kUnusedPieceBytes, 0);
    data.insert(data.end(), packed.begin(), packed.end());
    video[ntsc] = data;
  }
  FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) return 1;
  std::fprintf(f,
               "// Generated by tools/stillmenu/dvd_stillmenu_templates from the library's menu-still\n"
               "// encoder: do not edit; run the generator again instead.\n"
               "#include \"stillmenu.h\"\n\n");
  emitArray(f, "kStillMenuNavTemplate", nav);
  emitArray(f, "kStillMenuVideoPal", video[0]);
  emitPieces(f, "kStillMenuPiecesPal", packs[0]);
  emitArray(f, "kStillMenuVideoNtsc", video[1]);
  emitPieces(f, "kStillMenuPiecesNtsc", packs[1]);
  return std::fclose(f) == 0 ? 0 : 1;
}
