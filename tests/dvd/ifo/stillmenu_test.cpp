// The still title-set menu: its size, its packs' clocks, the buttons of the
// NAV pack as libdvdread reads them, the picture as FFmpeg decodes it, and
// the templates as the generator makes them.
#include <dvdread/nav_read.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dvdread_check.h"
#include "stillmenu.h"

namespace {

struct ContextDeleter {
  void operator()(DvdContext* ctx) const { dvdvDeleteDVD(ctx); }
};
using ContextPtr = std::unique_ptr<DvdContext, ContextDeleter>;

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

struct Scr {
  uint64_t base;
  uint32_t ext;
};
Scr scrOf(const uint8_t* p) {
  uint64_t base = (uint64_t{p[4]} >> 3 & 7) << 30 | (uint64_t{p[4]} & 3) << 28 | uint64_t{p[5]} << 20 |
                  (uint64_t{p[6]} >> 3) << 15 | (uint64_t{p[6]} & 3) << 13 | uint64_t{p[7]} << 5 | p[8] >> 3;
  uint32_t ext = (uint32_t{p[8]} & 3) << 7 | p[9] >> 1;
  return {base, ext};
}

ContextPtr disc(uint32_t mode, uint32_t titles) {
  ContextPtr ctx(dvdvNewDVD());
  dvdvSetVideoMode(ctx.get(), mode);
  dvdvSetTitleCount(ctx.get(), static_cast<int>(titles));
  return ctx;
}

TEST(StillMenu, SizesClocksAndTimes) {
  struct Case {
    uint32_t mode;
    uint32_t sectors;
    uint8_t rateBits;
  } cases[] = {{0, 5, 0x40}, {1, 4, 0xC0}};
  for (const Case& c : cases) {
    ContextPtr ctx = disc(c.mode, 2);
    std::string path = tempPath("stillmenu_vob");
    ASSERT_EQ(createStillVtsMenu(ctx.get(), path.c_str()), c.sectors);
    std::vector<uint8_t> vob = readFile(path);
    ASSERT_EQ(vob.size(), c.sectors * 2048u);
    EXPECT_EQ(vob[0x48], c.rateBits);
    EXPECT_EQ(vob[0x426], c.rateBits);
    dsi_t dsi;
    navRead_DSI(&dsi, vob.data() + DSI_START_BYTE);
    EXPECT_EQ(dsi.dsi_gi.vobu_ea, c.sectors - 1);
    EXPECT_EQ(dsi.dsi_gi.vobu_1stref_ea, c.sectors - 1);
    EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 1);
    for (uint32_t k = 1; k < c.sectors; ++k) {
      const uint8_t* pack = vob.data() + 2048 * k;
      Scr scr = scrOf(pack);
      EXPECT_EQ(scr.base * 300 + scr.ext, 300ull * 146 * k + 86ull * k) << k;
      EXPECT_EQ(pack[3], 0xBA);
      EXPECT_EQ(pack[17], 0xE0);
    }
    EXPECT_EQ(std::vector<uint8_t>(vob.begin() + 2048 + 23, vob.begin() + 2048 + 28),
              (std::vector<uint8_t>{0x31, 0x00, 0x01, 0xA1, 0xFB}));
    if (c.mode == 0) {
      Scr fourth = scrOf(vob.data() + 4 * 2048);
      EXPECT_EQ(fourth.base, 585u);
      EXPECT_EQ(fourth.ext, 44u);
    }
    // The end code closes the picture in the last pack.
    std::string last(vob.end() - 2048, vob.end());
    EXPECT_NE(last.find(std::string("\0\0\x01\xB7", 4)), std::string::npos);
    std::filesystem::remove(path);
  }
}

TEST(StillMenu, ButtonsLeadToTheVmgMenuChains) {
  // Buttons stop where the picture ends: 12 fit on PAL lines, 9 on NTSC.
  struct Case {
    uint32_t mode;
    uint32_t titles;
    uint32_t buttons;
  } cases[] = {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 12, 12}, {0, 40, 12}, {1, 12, 9}};
  for (const Case& c : cases) {
    ContextPtr ctx = disc(c.mode, c.titles);
    std::string path = tempPath("stillmenu_buttons");
    ASSERT_NE(createStillVtsMenu(ctx.get(), path.c_str()), 0u);
    std::vector<uint8_t> vob = readFile(path);
    pci_t pci;
    dvdcheck::StderrCapture err, out(1);
    navRead_PCI(&pci, vob.data() + 0x2D);
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(out.finish(), "") << c.titles << " titles";
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 0);
    EXPECT_EQ(pci.hli.hl_gi.btn_ns, c.buttons);
    EXPECT_EQ(pci.hli.hl_gi.nsl_btn_ns, c.buttons);
    EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 20733u);
    EXPECT_EQ(pci.pci_gi.vobu_e_ptm, 63933u);
    for (uint32_t b = 0; b < c.buttons; ++b) {
      const btni_t& button = pci.hli.btnit[b];
      EXPECT_EQ(button.btn_coln, 1);
      EXPECT_EQ(button.x_start, 244u);
      EXPECT_EQ(button.x_end, 491u);
      EXPECT_EQ(button.y_start, 138 + 36 * b);
      EXPECT_EQ(button.y_end, 173 + 36 * b);
      EXPECT_EQ(button.up, b == 0 ? 1 : b);
      EXPECT_EQ(button.down, b + 1 == c.buttons ? b + 1 : b + 2);
      EXPECT_EQ(button.left, b + 1);
      EXPECT_EQ(button.right, b + 1);
      const uint8_t jump[8] = {0x30, 0x06, 0x00, static_cast<uint8_t>(b + 2), 0x00, 0xC0, 0x00, 0x00};
      EXPECT_EQ(std::memcmp(button.cmd.bytes, jump, 8), 0) << b;
    }
    // Nothing past the 36th entry, which ends before the DSI.
    for (size_t i = 0x2D + 142 + 36 * 18; i < 0x2D + 980 - 1; ++i) ASSERT_EQ(vob[i], 0) << i;
    std::filesystem::remove(path);
  }
}

// The picture decodes and shows the aspect the IFO declares for the menu.
TEST(StillMenu, PictureDecodes) {
  struct Case {
    uint32_t mode;
    uint8_t aspectCode;
    const char* stream;  // codec, size, display aspect
  } cases[] = {{0, 2, "mpeg2video,720,576,4:3"}, {1, 2, "mpeg2video,720,480,4:3"}, {0, 3, "mpeg2video,720,576,16:9"}};
  for (const Case& c : cases) {
    ContextPtr ctx = disc(c.mode, 1);
    std::string path = tempPath("stillmenu_decode") + ".vob";
    ASSERT_NE(createStillVtsMenu(ctx.get(), path.c_str(), c.aspectCode), 0u);
    std::string probe = run("ffprobe -v error -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,display_aspect_ratio -of csv=p=0 '" + path + "' 2>&1");
    EXPECT_EQ(probe.rfind(c.stream, 0), 0u) << probe;
    std::string frames = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1");
    EXPECT_EQ(std::atoi(frames.c_str()), 1) << frames;
    std::string decode = run("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
    EXPECT_EQ(decode, "");
    std::filesystem::remove(path);
  }
}

TEST(StillMenu, GeneratorReproducesTheTemplates) {
  const char* generator = std::getenv("QN_STILLMENU_GENERATOR");
  const char* source = std::getenv("QN_SOURCE_DIR");
  ASSERT_NE(generator, nullptr);
  ASSERT_NE(source, nullptr);
  std::string out = tempPath("stillmenu_templates") + ".cpp";
  ASSERT_EQ(std::system((std::string(generator) + " '" + out + "'").c_str()), 0);
  std::vector<uint8_t> made = readFile(out);
  std::vector<uint8_t> kept = readFile(std::string(source) + "/dvd/ifo/stillmenu_templates.cpp");
  EXPECT_FALSE(made.empty());
  EXPECT_TRUE(made == kept) << "run tools/stillmenu/dvd_stillmenu_templates dvd/ifo/stillmenu_templates.cpp";
  std::filesystem::remove(out);
}

TEST(StillMenu, CannotCreateTheFile) {
  ContextPtr ctx = disc(0, 1);
  EXPECT_EQ(createStillVtsMenu(ctx.get(), "/nonexistent-folder/VTS_01_0.VOB"), 0u);
  EXPECT_EQ(createStillVtsMenu(nullptr, "x"), 0u);
}

}  // namespace
