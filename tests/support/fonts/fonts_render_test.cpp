// Glyph mapping and code walks against FreeType called directly, and drawn
// strings against an independent FreeType rendering of the same text.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "font_fixture.h"

using namespace fonttest;

namespace {

FT_CharMap findCharmap(FT_Face face, int platform, int encoding) {
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding)
      return face->charmaps[i];
  return nullptr;
}

struct DirectFace {
  DirectFace(const std::string& path) {
    FT_Init_FreeType(&lib);
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) face = nullptr;
  }
  ~DirectFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  FT_UInt glyph(int platform, int encoding, FT_ULong code) {
    FT_Set_Charmap(face, findCharmap(face, platform, encoding));
    return FT_Get_Char_Index(face, code);
  }
  FT_Library lib;
  FT_Face face = nullptr;
};

// The drawing rule computed straight from FreeType: the text measured and
// centred, glyph coverage blended between the two colours.
std::vector<uint32_t> referenceRender(const std::string& path, const std::u16string& text, int size, int res,
                                      int w, int h, uint32_t fg, uint32_t bg) {
  DirectFace d(path);
  std::vector<uint32_t> px(size_t(w) * h, bg);
  FT_Face f = d.face;
  if (!f) return px;
  FT_Set_Charmap(f, findCharmap(f, 3, 1));
  FT_Set_Char_Size(f, 0, size * 64, res, res);
  auto glyphOf = [&](char16_t c) {
    FT_UInt g = FT_Get_Char_Index(f, c);
    return g ? g : FT_Get_Char_Index(f, '~');
  };
  long tw = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    FT_Load_Glyph(f, glyphOf(text[i]), FT_LOAD_RENDER);
    tw += i + 1 < text.size() ? f->glyph->advance.x : (f->glyph->bitmap_left + long(f->glyph->bitmap.width)) * 64;
  }
  int x = (w - int((tw + 63) >> 6)) / 2;
  int y = (h - int((f->size->metrics.height + 63) >> 6)) / 2;
  int ascent = int(f->size->metrics.ascender / 64);
  for (char16_t c : text) {
    FT_Load_Glyph(f, glyphOf(c), FT_LOAD_RENDER);
    const FT_Bitmap& b = f->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r)
      for (unsigned col = 0; col < b.width; ++col) {
        int px_x = x + f->glyph->bitmap_left + int(col), px_y = y + ascent - f->glyph->bitmap_top + int(r);
        if (px_x < 0 || px_y < 0 || px_x >= w || px_y >= h) continue;
        // Coverage o weighs the text colour by 255 o / 65536 and the pixel
        // by the rest of 65535; alpha mixes o itself the same way, rounded.
        uint32_t o = b.buffer[r * b.pitch + col];
        uint32_t t = 255 * o, u = 65535 - t;
        uint32_t m = px[size_t(px_y) * w + px_x], out = 0;
        for (int shift = 8; shift <= 24; shift += 8)
          out |= ((t * ((fg >> shift) & 0xFF) + u * ((m >> shift) & 0xFF)) >> 16) << shift;
        out |= (t * o + u * (m & 0xFF) + 32767) >> 16;
        px[size_t(px_y) * w + px_x] = out;
      }
    x += int(f->glyph->advance.x / 64);
  }
  return px;
}

// Largest difference of any channel of any pixel.
int maxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
  return worst;
}

class RenderTest : public FontHome {
 protected:
  void SetUp() override {
    FontHome::SetUp();
    installUser(std::string(dejavuDir()) + "/DejaVuSans.ttf", "DejaVuSans.ttf");
    installUser(fixtureFont("QnSymbol.ttf"), "QnSymbol.ttf");
    installUser(fixtureFont("QnMac.ttf"), "QnMac.ttf");
    installSystem(fixtureFont("QnPlain.ttf"), "Plain.ttf");
    describe("xinfo.dat", "#FONTDESCRIPTION\nPlain.ttf 0 0 Described\nNoSuchFile.ttf 0 0 Broken\n");
    start();
    list = ftspNewFList();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    ftspDeleteFList(list);
    FontHome::TearDown();
  }
  std::vector<uint32_t> render(const std::u16string& text, const XCHAR* font, int size, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h, 0x12345678);
    FtspImage image{0, int16_t(w), int16_t(h), 0, px.data(), 0x22};
    EXPECT_EQ(ftspRenderString(list, &image, text.c_str(), font, size), 0);
    return px;
  }
  FList* list = nullptr;
};

TEST_F(RenderTest, GlyphMappingAgreesWithFreeType) {
  FT_Face face = nullptr;
  // DejaVu Sans: (3,1) first.
  ASSERT_EQ(ftspObtainFace(u"DejaVu Sans Book", &face), 0);
  DirectFace dejavu(std::string(dejavuDir()) + "/DejaVuSans.ttf");
  const uint16_t codes[] = {'A', 'z', 0x20AC, 0x00E9, 0xE000, 0x3042};
  uint16_t glyphs[6];
  ASSERT_EQ(ftspMapUnicode2Glyph(face, codes, glyphs, 6, 0), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(glyphs[i], dejavu.glyph(3, 1, codes[i])) << codes[i];
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[4], 0);
  ftspReleaseFace(face);

  // Symbol font: 'A' is looked up as 0xF041, a code of the 0xF000 page as itself.
  ASSERT_EQ(ftspObtainFace(u"QnSymbol", &face), 0);
  DirectFace symbol(fixtureFont("QnSymbol.ttf"));
  EXPECT_EQ(symbol.face->charmap, nullptr);  // FreeType selects no charmap for it
  const uint16_t sym[] = {'A', 0xF041, 0x7F, ' '};
  ASSERT_EQ(ftspMapUnicode2Glyph(face, sym, glyphs, 4, 0), 0);
  EXPECT_EQ(glyphs[0], symbol.glyph(3, 0, 0xF041));
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[1], glyphs[0]);
  EXPECT_EQ(glyphs[2], 0);
  EXPECT_EQ(glyphs[3], symbol.glyph(3, 0, 0xF020));
  EXPECT_EQ(face->charmap, findCharmap(face, 3, 0));
  ftspReleaseFace(face);

  // Mac Japanese font: codes go through uni2ajis.tab first.
  ASSERT_EQ(ftspObtainFace(u"QnMac", &face), 0);
  DirectFace mac(fixtureFont("QnMac.ttf"));
  const uint16_t kana[] = {0x3042, 0x3043, 0x3044, 'A', 0x00A5};
  ASSERT_EQ(ftspMapUnicode2Glyph(face, kana, glyphs, 5, 0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(glyphs[i], 0) << "no table yet";
  EXPECT_EQ(glyphs[3], mac.glyph(1, 1, 'A'));
  // Ranges {3042,3044} and the closing one-code range {A5,A5}, then the values.
  fs::create_directories(home + "/vje");
  const uint8_t table[] = {0x30, 0x42, 0x30, 0x44, 0x00, 0xA5, 0x00, 0xA5,
                           0x82, 0xA0, 0x00, 0x00, 0x82, 0xA2, 0x00, 0x5C};
  writeBytes(home + "/vje/uni2ajis.tab", std::string(reinterpret_cast<const char*>(table), 12));
  ASSERT_EQ(ftspMapUnicode2Glyph(face, kana, glyphs, 5, 0), 0);
  EXPECT_EQ(glyphs[0], 0) << "a table cut short is dropped";
  writeBytes(home + "/vje/uni2ajis.tab", std::string(reinterpret_cast<const char*>(table), sizeof table));
  ASSERT_EQ(ftspMapUnicode2Glyph(face, kana, glyphs, 5, 0), 0);
  EXPECT_EQ(glyphs[0], mac.glyph(1, 1, 0x82A0));
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[1], 0);  // value 0: stays 0x3043, which the font lacks
  EXPECT_EQ(glyphs[2], mac.glyph(1, 1, 0x82A2));
  EXPECT_EQ(glyphs[3], mac.glyph(1, 1, 'A'));
  EXPECT_EQ(glyphs[4], mac.glyph(1, 1, 0x5C));
  ftspReleaseFace(face);

  errno = 0;
  EXPECT_EQ(ftspMapUnicode2Glyph(nullptr, codes, glyphs, 6, 0), -1);
  EXPECT_EQ(glyphs[0], 0);
}

TEST_F(RenderTest, CodeWalkFollowsTheCharmap) {
  uint16_t code = 0;
  errno = 0;
  EXPECT_EQ(ftspGetNextUnicode(list, &code), -1);
  EXPECT_EQ(errno, FTSP_ENOCURRENT);
  errno = 0;
  EXPECT_EQ(ftspSetFListAttr(list, FTSP_ATTR_FONT, reinterpret_cast<uintptr_t>(u"Nothing")), -1);
  EXPECT_EQ(errno, FTSP_ENOFONT);

  ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_FONT, reinterpret_cast<uintptr_t>(u"QnSymbol")), 0);
  DirectFace symbol(fixtureFont("QnSymbol.ttf"));
  FT_Set_Charmap(symbol.face, findCharmap(symbol.face, 3, 0));
  FT_UInt g;
  std::vector<uint16_t> want;
  for (FT_ULong c = FT_Get_First_Char(symbol.face, &g); g != 0; c = FT_Get_Next_Char(symbol.face, c, &g))
    want.push_back(uint16_t(c));
  ASSERT_EQ(want.front(), 0xF020);
  std::vector<uint16_t> got;
  while (ftspGetNextUnicode(list, &code) == 0) got.push_back(code);
  EXPECT_EQ(errno, FTSP_ENOMORE);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, want);

  // After a reset there is no current font; choosing one restarts its walk.
  ASSERT_EQ(ftspResetFList(list), 0);
  errno = 0;
  EXPECT_EQ(ftspGetNextUnicode(list, &code), -1);
  EXPECT_EQ(errno, FTSP_ENOCURRENT);
  ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_FONT, reinterpret_cast<uintptr_t>(u"QnSymbol")), 0);
  ASSERT_EQ(ftspGetNextUnicode(list, &code), 0);
  EXPECT_EQ(code, 0xF020);
  ASSERT_EQ(ftspGetNextUnicode(list, &code), 0);
  EXPECT_EQ(code, 0xF021);

  struct { const char16_t* font; int err; } failing[] = {
      {u"QnMac", FTSP_ENOCHARMAP},  // (1,1) only
      {u"Broken", FTSP_ENOFACE},    // its file is missing
  };
  for (const auto& c : failing) {
    ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_FONT, reinterpret_cast<uintptr_t>(c.font)), 0);
    errno = 0;
    code = 0x1234;
    EXPECT_EQ(ftspGetNextUnicode(list, &code), -1) << narrow(c.font);
    EXPECT_EQ(errno, c.err) << narrow(c.font);
    EXPECT_EQ(code, 0x1234);
  }
}

TEST_F(RenderTest, AttributesOfTheFList) {
  uintptr_t v = 0;
  struct { uint32_t id; uintptr_t def, set, back; } cases[] = {
      {FTSP_ATTR_TEXT_COLOR, 0x408080FF, 0xEB8080FF, 0xEB8080FF},
      {FTSP_ATTR_BACKGROUND_COLOR, 0xAA808000, 0x10808080, 0x10808080},
      {FTSP_ATTR_RESOLUTION_X, 32, 96, 96},
      {FTSP_ATTR_RESOLUTION_Y, 32, 72, 72},
      {FTSP_ATTR_FLAG, 0, 7, 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ftspGetFListAttr(list, c.id, &v), 0);
    EXPECT_EQ(v, c.def) << std::hex << c.id;
    ASSERT_EQ(ftspSetFListAttr(list, c.id, c.set), 0);
    ASSERT_EQ(ftspGetFListAttr(list, c.id, &v), 0);
    EXPECT_EQ(v, c.back) << std::hex << c.id;
  }
  ASSERT_EQ(ftspGetNextFontName(list) != nullptr, true);
  ASSERT_EQ(ftspGetFListAttr(list, FTSP_ATTR_FONT, &v), 0);
  const XCHAR* name = reinterpret_cast<const XCHAR*>(v);
  ASSERT_EQ(ftspGetFListAttr(list, FTSP_ATTR_GLYPH_COUNT, &v), 0);
  FontNode* node = ftspFindFontNode(name);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(v, node->glyphCount);
  for (uint32_t bad : {0x80000FFFu, 0x80001007u, 0u}) {
    errno = 0;
    EXPECT_EQ(ftspSetFListAttr(list, bad, 0), -1);
    EXPECT_EQ(errno, FTSP_EATTR);
    if (bad == 0x80001006u) continue;
    errno = 0;
    EXPECT_EQ(ftspGetFListAttr(list, bad, &v), -1);
    EXPECT_EQ(errno, FTSP_EATTR);
  }
  EXPECT_EQ(ftspSetFListAttr(list, FTSP_ATTR_GLYPH_COUNT, 0), -1);
  struct { int rc; } nulls[] = {{ftspDeleteFList(nullptr)}, {ftspResetFList(nullptr)},
                                {ftspSetFListAttr(nullptr, FTSP_ATTR_FLAG, 0)},
                                {ftspGetFListAttr(nullptr, FTSP_ATTR_FLAG, &v)},
                                {ftspGetNextUnicode(nullptr, nullptr)}};
  for (const auto& n : nulls) EXPECT_EQ(n.rc, -1);
  errno = 0;
  EXPECT_EQ(ftspGetNextFontName(nullptr), nullptr);
  EXPECT_EQ(errno, FTSP_ENOFLIST);
}

TEST_F(RenderTest, DrawnStringMatchesAnIndependentFreeTypeRender) {
  const std::string dejavu = std::string(dejavuDir()) + "/DejaVuSans.ttf";
  ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_TEXT_COLOR, 0xEB8080FF), 0);
  ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_BACKGROUND_COLOR, 0x2A70C040), 0);
  struct { std::u16string text; int size, res, w, h; } cases[] = {
      {u"Hamburgefonstiv", 12, 72, 160, 30},
      {u"Wg\u00e9\u20ac~", 20, 32, 64, 40},
      {u"WWWWWWWW", 24, 72, 8, 8},  // wider and taller than the buffer: clipped round the centre
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_RESOLUTION_X, c.res), 0);
    ASSERT_EQ(ftspSetFListAttr(list, FTSP_ATTR_RESOLUTION_Y, c.res), 0);
    std::vector<uint32_t> got = render(c.text, u"DejaVu Sans Book", c.size, c.w, c.h);
    std::vector<uint32_t> want = referenceRender(dejavu, c.text, c.size, c.res, c.w, c.h, 0xEB8080FF, 0x2A70C040);
    EXPECT_EQ(maxChannelDifference(got, want), 0) << narrow(c.text.c_str());
    size_t inked = 0;
    for (uint32_t p : got) inked += p != 0x2A70C040;
    EXPECT_GT(inked, got.size() / 20) << narrow(c.text.c_str());

    std::vector<uint32_t> byFile(size_t(c.w) * c.h, 0);
    FtspImage image{0, int16_t(c.w), int16_t(c.h), 0, byFile.data(), 0x2};
    ASSERT_EQ(ftspRenderStringFn(list, &image, c.text.c_str(), dejavu.c_str(), c.size), 0);
    EXPECT_EQ(byFile, got);
  }

  // A character the font lacks is drawn as '~'.
  EXPECT_EQ(render(u"A\uE000B", u"DejaVu Sans Book", 16, 60, 24), render(u"A~B", u"DejaVu Sans Book", 16, 60, 24));
}

TEST_F(RenderTest, DimensionsFollowTheMeasuringRule) {
  DirectFace d(std::string(dejavuDir()) + "/DejaVuSans.ttf");
  FT_Set_Char_Size(d.face, 0, 18 * 64, 32, 32);
  const std::u16string text = u"Tiger";
  long tw = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    FT_Load_Char(d.face, text[i], FT_LOAD_RENDER);
    tw += i + 1 < text.size() ? d.face->glyph->advance.x : (d.face->glyph->bitmap_left + long(d.face->glyph->bitmap.width)) * 64;
  }
  int32_t w = -5, h = -5;
  ASSERT_EQ(ftspRenderDimension(list, text.c_str(), u"DejaVu Sans Book", 18, &w, &h), 0);
  EXPECT_EQ(w, (tw + 63) >> 6);
  EXPECT_EQ(h, (d.face->size->metrics.height + 63) >> 6);

  // Unknown font or no text: nothing measured, nothing written.
  w = h = -5;
  EXPECT_EQ(ftspRenderDimension(list, text.c_str(), u"Nothing", 18, &w, &h), 0);
  EXPECT_EQ(ftspRenderDimension(list, nullptr, u"DejaVu Sans Book", 18, &w, &h), 0);
  EXPECT_EQ(w, -5);
  errno = 0;
  EXPECT_EQ(ftspRenderDimension(nullptr, text.c_str(), nullptr, 18, &w, &h), -1);
  EXPECT_EQ(errno, FTSP_ENOFLIST);
  // A null font is the default font: no language, no "DAVID", so the first font.
  ASSERT_EQ(ftspRenderDimension(list, text.c_str(), nullptr, 18, &w, &h), 0);
  EXPECT_GT(w, 0);
}

TEST_F(RenderTest, RefusedImagesAndFonts) {
  std::vector<uint32_t> px(16, 0x11111111);
  FtspImage image{0, 4, 4, 0, px.data(), 0x20};
  struct { FList* l; FtspImage* img; int err; } cases[] = {
      {nullptr, &image, FTSP_ENOFLIST}, {list, nullptr, FTSP_ENOIMAGE}, {list, &image, FTSP_EFORMAT}};
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(ftspRenderString(c.l, c.img, u"A", u"DejaVu Sans Book", 10), -1);
    EXPECT_EQ(errno, c.err);
    errno = 0;
    EXPECT_EQ(ftspRenderStringFn(c.l, c.img, u"A", "x.ttf", 10), -1);
    EXPECT_EQ(errno, c.err);
  }
  image.flags = 0x2;
  errno = 0;
  EXPECT_EQ(ftspRenderStringFn(list, &image, u"A", nullptr, 10), -1);
  EXPECT_EQ(errno, FTSP_ENOCURRENT);
  // Fonts that cannot be drawn, empty images and texts leave the pixels alone.
  EXPECT_EQ(ftspRenderString(list, &image, u"A", u"Nothing", 10), 0);
  EXPECT_EQ(ftspRenderString(list, &image, u"A", u"Broken", 10), 0);
  EXPECT_EQ(ftspRenderString(list, &image, nullptr, u"DejaVu Sans Book", 10), 0);
  EXPECT_EQ(ftspRenderStringFn(list, &image, u"A", (home + "/none.ttf").c_str(), 10), 0);
  FtspImage empty{0, 0, -3, 0, px.data(), 0x2};
  EXPECT_EQ(ftspRenderString(list, &empty, u"A", u"DejaVu Sans Book", 10), 0);
  for (uint32_t p : px) EXPECT_EQ(p, 0x11111111u);
  // An empty text still fills the background.
  EXPECT_EQ(ftspRenderString(list, &image, u"", u"DejaVu Sans Book", 10), 0);
  for (uint32_t p : px) EXPECT_EQ(p, 0xAA808000u);
}

}  // namespace

namespace {

TEST_F(RenderTest, SizeSetOnTheSharedFaceElsewhereIsNoticed) {
  std::vector<uint32_t> first = render(u"Size", u"DejaVu Sans Book", 14, 48, 24);
  FT_Face face = nullptr;
  ASSERT_EQ(ftspObtainFace(u"DejaVu Sans Book", &face), 0);
  ASSERT_EQ(FT_Set_Char_Size(face, 0, 40 * 64, 72, 72), 0);
  ftspReleaseFace(face);
  EXPECT_EQ(render(u"Size", u"DejaVu Sans Book", 14, 48, 24), first);
  EXPECT_NE(render(u"Size", u"DejaVu Sans Book", 15, 48, 24), first);

  // A size the face cannot take stops the drawing each time it is asked for,
  // not only the first time after a good one.
  for (int size : {0, 0, -3, -3, 0x10000, 0x10000}) {
    std::vector<uint32_t> px = render(u"Size", u"DejaVu Sans Book", size, 48, 24);
    EXPECT_EQ(px, std::vector<uint32_t>(px.size(), 0x12345678u)) << size;
    int32_t w = -5, h = -5;
    EXPECT_EQ(ftspRenderDimension(list, u"Size", u"DejaVu Sans Book", size, &w, &h), 0);
    EXPECT_EQ(w, -5) << size;
    EXPECT_EQ(h, -5) << size;
  }
}

}  // namespace
