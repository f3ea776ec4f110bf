// ftspRenderString beside its limit: a bare FreeType load-and-render loop over
// the same glyphs at the same size, without layout, fill or blending. Both
// report glyphs per second.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qnftsupport.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char16_t kText[] = u"Hamburgefonstiv 0123456789";
constexpr int kSize = 24, kResolution = 72, kWidth = 512, kHeight = 48;
constexpr size_t kGlyphs = sizeof kText / sizeof kText[0] - 1;

// A QNHOME with the font as its one user font, for the life of the program.
struct Installation {
  Installation() {
    char pattern[] = "/tmp/qnftbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    home = pattern;
    std::filesystem::create_directories(home + "/ttf_user");
    std::filesystem::create_symlink(kFont, home + "/ttf_user/DejaVuSans.ttf");
    setenv("QNHOME", home.c_str(), 1);
    ftspInit();
  }
  ~Installation() {
    ftspExit();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::string home;
};

Installation& installation() {
  static Installation i;
  return i;
}

void BM_ftspRenderString(benchmark::State& state) {
  installation();
  FList* list = ftspNewFList();
  ftspSetFListAttr(list, FTSP_ATTR_RESOLUTION_X, kResolution);
  ftspSetFListAttr(list, FTSP_ATTR_RESOLUTION_Y, kResolution);
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  FtspImage image{0, kWidth, kHeight, 0, pixels.data(), 0x2};
  if (ftspRenderString(list, &image, kText, u"DejaVu Sans Book", kSize) != 0) state.SkipWithError("render");
  for (auto _ : state) {
    ftspRenderString(list, &image, kText, u"DejaVu Sans Book", kSize);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphs));
  ftspDeleteFList(list);
}
BENCHMARK(BM_ftspRenderString);

// The limit: each glyph loaded and rendered once, as the drawing must do.
void BM_FreeTypeLoadRender(benchmark::State& state) {
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, kFont, 0, &face) != 0) {
    state.SkipWithError("font");
    return;
  }
  FT_Set_Char_Size(face, 0, kSize * 64, kResolution, kResolution);
  std::vector<FT_UInt> glyphs;
  for (size_t i = 0; i < kGlyphs; ++i) glyphs.push_back(FT_Get_Char_Index(face, kText[i]));
  for (auto _ : state) {
    for (FT_UInt g : glyphs) {
      FT_Load_Glyph(face, g, FT_LOAD_DEFAULT);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kGlyphs));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeLoadRender);

}  // namespace

BENCHMARK_MAIN();
