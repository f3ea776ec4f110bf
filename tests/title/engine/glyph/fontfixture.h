// A font installation below a fresh QNHOME for the glyph stage's tests, and
// glyphs rendered by FreeType itself to compare the stage's maps with.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "glyphfixture.h"
#include "qnftsupport.h"

namespace glyphtest {

namespace fs = std::filesystem;

inline std::string makeTempDir(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

// The generated test fonts, built once per test program and removed at exit.
inline const std::string& generatedFonts() {
  static const std::string* dir = [] {
    auto* d = new std::string(makeTempDir("qnglyphfonts"));
    if (d->empty()) return d;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(generatedFonts(), ignored);
    });
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " " + (src ? src : ".") +
                            "/tests/title/engine/glyph/make_glyph_fonts.py " + *d;
    if (std::system(cmd.c_str()) != 0) d->clear();
    return d;
  }();
  return *dir;
}

// DejaVu Sans as fontconfig finds it, or empty.
inline std::string dejavuSans() {
  static const std::string path = [] {
    std::string out;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
      char buf[1024];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    if (out.find("DejaVuSans.ttf") == std::string::npos || !fs::exists(out)) out.clear();
    return out;
  }();
  return path;
}

// Glyph maps' ink: the tight box of the non-zero coverage, row by row.
struct Ink {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Ink&) const = default;
};

inline Ink inkOf(const uint8_t* data, int width, int height, int pitch) {
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (data[size_t(y) * pitch + x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  Ink ink;
  if (x1 < 0) return ink;
  ink.width = x1 - x0 + 1;
  ink.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) ink.pixels.push_back(data[size_t(y) * pitch + x]);
  return ink;
}

inline Ink inkOf(const GlyphMaps* maps) { return inkOf(maps->coverageMap, maps->width, maps->height, maps->width); }

// How FreeType itself renders a glyph: FT_Load_Glyph and FT_Render_Glyph at a
// character size, with an optional shear and emboldening.
struct FreeTypeGlyph {
  Ink ink;
  FT_Glyph_Metrics metrics{};
  FT_BBox box{};
  FT_Size_Metrics size{};
};

struct ReferenceOptions {
  bool italic = false;
  std::vector<FT_Pos> embolden;  // strengths, applied in turn
};

inline FreeTypeGlyph renderWithFreeType(const std::string& path, FT_F26Dot6 width, FT_F26Dot6 height,
                                        uint32_t code, ReferenceOptions options = {}) {
  FreeTypeGlyph out;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return out;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0 && FT_Set_Char_Size(face, width, height, 72, 72) == 0) {
    out.size = face->size->metrics;
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (options.italic) {
      FT_Matrix shear = {62997, 18064, 0, 0x10000};
      FT_Set_Transform(face, &shear, nullptr);
    }
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (options.italic ? 0 : FT_LOAD_IGNORE_TRANSFORM);
    if (FT_Load_Glyph(face, glyph, flags) == 0) {
      for (FT_Pos strength : options.embolden) FT_Outline_Embolden(&face->glyph->outline, strength);
      out.metrics = face->glyph->metrics;
      FT_Outline_Get_CBox(&face->glyph->outline, &out.box);
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        out.ink = inkOf(b.buffer, int(b.width), int(b.rows), b.pitch);
      }
    }
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out;
}

// One installation below a fresh QNHOME, with the font list started on it.
class FontHome : public GuiModeTest {
 protected:
  void SetUp() override {
    GuiModeTest::SetUp();
    ASSERT_FALSE(generatedFonts().empty()) << "the test fonts could not be built";
    home_ = makeTempDir("qnglyph");
    ASSERT_FALSE(home_.empty());
    fs::create_directories(home_ + "/ttf");
    fs::create_directories(home_ + "/ttf_user");
    fs::create_directories(home_ + "/vje");
    setenv("QNHOME", home_.c_str(), 1);
    for (const char* name : {"QgSymbol.ttf", "QgMac.ttf", "QgTall.ttf"})
      fs::copy_file(generatedFonts() + "/" + name, home_ + "/ttf_user/" + name);
    if (!dejavuSans().empty()) fs::copy_file(dejavuSans(), home_ + "/ttf_user/DejaVuSans.ttf");
    installTables();
    ASSERT_EQ(ftspInit(), 0);
  }
  void TearDown() override {
    ftspExit();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    GuiModeTest::TearDown();
  }
  // Files a test needs in place before the font list is built.
  virtual void installTables() {}

  CharPtr charIn(const char16_t* font, uint16_t code) {
    CharPtr ch = newChar(code);
    std::u16string name(font);
    std::fill(std::begin(ch->fontName), std::end(ch->fontName), 0);
    std::copy(name.begin(), name.end(), ch->fontName);
    return ch;
  }
  // Opens the character's face with a library of its own test, as the
  // character renderer does, and rasterises it.
  bool rasterise(TitleChar* ch) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    ch->ftLibrary = library;
    bool done = openCharFace(&doc_, ch) && rasteriseChar(&doc_, ch);
    releaseCharFreeType(ch);
    return done;
  }

  std::string home_;
  TitleDocument doc_ = squareDocument();
};

}  // namespace glyphtest
