// Character image rendering: the face, border band and 3D side coloured from
// the glyph maps, text flags, soft edge, the classic and generation-3
// shadows with their offsets and blur margins, and the fonts kept open
// between renderings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <thread>

#include "fontfixture.h"
#include "editorutil.h"
#include "waituntil.h"
#include "qnvelmtitle.h"

using namespace glyphtest;

namespace {

struct Px {
  int y, u, v, a;
  bool operator==(const Px&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "Y" << p.y << " U" << p.u << " V" << p.v << " A" << p.a;
}

Px pixel(const OpImage* image, int x, int y) {
  const uint32_t c = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * image->bytesPerRow)[x];
  return {int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
}

bool sameImage(const OpImage* a, const OpImage* b) {
  if (!a || !b || a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(a->data + size_t(y) * a->bytesPerRow, b->data + size_t(y) * b->bytesPerRow, size_t(a->width) * 4))
      return false;
  return true;
}

struct ImageDeleter {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

ImagePtr blurredCopy(const OpImage* image, int radius) {
  ImagePtr out(opAllocImage(image->width, image->height, OP_IMAGE_YUVA, 0));
  if (out && vtBlurOpImage(image, out.get(), radius, 0) != 0) out.reset();
  return out;
}

// The box glyphs of the generated fonts at 100 pixels: 'a' of QgTall is a
// fully covered 40 x 70 rectangle, so every ring of its edge has one distance.
class CharImage : public FontHome {
 protected:
  CharPtr boxChar(uint16_t code = 'a') { return charIn(u"QgTall", code); }
  TitleBox* shadowBox(int32_t distance, int32_t direction, int32_t blur) {
    box_ = std::make_unique<TitleBox>();
    box_->shadowDistance = distance;
    box_->shadowDirection = direction;
    box_->shadowBlur = blur;
    box_->shadowFill.fillType = FILL_COLOR;
    box_->shadowFill.color = 0x20A0B0C0;
    return box_.get();
  }
  std::unique_ptr<TitleBox> box_;
};

TEST_F(CharImage, FaceAndBorderBandFromTheDefaultStyle) {
  CharPtr ch = boxChar();
  ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
  const OpImage* image = ch->charImage;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->type, OP_IMAGE_YUVA);
  EXPECT_EQ(image->width, ch->glyphMaps->width);
  EXPECT_EQ(image->height, ch->glyphMaps->height);
  EXPECT_EQ(ch->shadowImage, nullptr);
  // A 2 % border at 100 pixels is 2 pixels: a band of 512. The default light
  // brightens by 191 / 128: the border (Y 64) to 95, the face (Y 235) past
  // white; the face itself is drawn without light when it has no bevel.
  struct Ring {
    int inset;  // pixels in from the glyph's edge
    Px px;
  };
  const Ring rings[] = {{0, {95, 128, 128, 255}}, {1, {175, 128, 128, 255}}, {2, {235, 128, 128, 255}},
                        {10, {235, 128, 128, 255}}};
  for (const Ring& r : rings) {
    EXPECT_EQ(pixel(image, 1 + r.inset, 36), r.px) << "left, inset " << r.inset;
    EXPECT_EQ(pixel(image, 40 - r.inset, 36), r.px) << "right, inset " << r.inset;
    EXPECT_EQ(pixel(image, 20, 1 + r.inset), r.px) << "top, inset " << r.inset;
  }
  EXPECT_EQ(pixel(image, 0, 36), (Px{0, 0, 0, 0})) << "the margin stays empty";
}

TEST_F(CharImage, WithoutBorderTheAlphaIsTheCoverage) {
  if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  for (uint16_t code : {u'g', u'&'}) {
    CharPtr ch = charIn(u"DejaVu Sans Book", code);
    ch->borderWidth = 0;
    ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
    const GlyphMaps* maps = ch->glyphMaps;
    const FreeTypeGlyph ref = renderWithFreeType(dejavuSans(), 0x1900, 0x1900, code);
    std::vector<uint8_t> alpha;
    for (int y = 0; y < maps->height; ++y)
      for (int x = 0; x < maps->width; ++x) {
        const Px p = pixel(ch->charImage, x, y);
        alpha.push_back(uint8_t(p.a));
        if (p.a) {
          EXPECT_EQ(p, (Px{235, 128, 128, p.a})) << x << "," << y;
        }
      }
    const Ink ink = inkOf(alpha.data(), maps->width, maps->height, maps->width);
    EXPECT_EQ(ink.width, ref.ink.width);
    EXPECT_EQ(ink.height, ref.ink.height);
    EXPECT_TRUE(ink == inkOf(maps));
  }
}

TEST_F(CharImage, SideShadedAlongItsSteps) {
  CharPtr ch = boxChar();
  ch->depth3D = 10;  // 5 pixels at 100
  ch->direction3D = 1;
  ch->side.color = 0x64A05AFF;
  ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
  const GlyphMaps* maps = ch->glyphMaps;
  int sidePixels = 0;
  for (int y = 0; y < maps->height; ++y)
    for (int x = 0; x < maps->width; ++x) {
      const size_t i = at(maps, x, y);
      if (maps->distanceMap[i] < 0x8000 || !maps->coverageMap[i]) continue;
      ++sidePixels;
      const int step = (maps->distanceMap[i] >> 8) & 0x7F;
      const int want = roundToInt(100 * std::max(0.0, 100.0 - step * 10.0) / 100.0);
      EXPECT_EQ(pixel(ch->charImage, x, y), (Px{want, 0xA0, 0x5A, 255 * maps->coverageMap[i] / 255}))
          << x << "," << y << " step " << step;
    }
  EXPECT_GT(sidePixels, 100);
  EXPECT_EQ(pixel(ch->charImage, 20, 30).y, 235) << "the face lies over the side";
}

TEST_F(CharImage, AntiAliasedEdgesOverTheSideLeaveNoSeam) {
  if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  CharPtr ch = charIn(u"DejaVu Sans Book", 'o');
  ch->depth3D = 10;
  ch->direction3D = 1;
  ch->side.color = 0x50C030FF;
  ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
  const GlyphMaps* maps = ch->glyphMaps;
  int overSide = 0;
  for (int y = 0; y < maps->height; ++y)
    for (int x = 0; x < maps->width; ++x) {
      if (maps->regionMap[at(maps, x, y)] != 255) continue;
      ++overSide;
      const Px p = pixel(ch->charImage, x, y);
      // Opaque border over an opaque side: opaque, its colour between the two.
      EXPECT_EQ(p.a, 255) << x << "," << y;
      EXPECT_GE(p.u, 0x80) << x << "," << y;
      EXPECT_LE(p.u, 0xC0) << x << "," << y;
      EXPECT_GE(p.v, 0x30) << x << "," << y;
      EXPECT_LE(p.v, 0x80) << x << "," << y;
    }
  EXPECT_GT(overSide, 10);
}

TEST_F(CharImage, ParagraphMarkersAreTransparent) {
  CharPtr ch = boxChar(PARAGRAPH_MARKER);
  ch->depth3D = 10;
  ASSERT_EQ(renderCharImage(&doc_, shadowBox(10, 4, 0), ch.get()), 1);
  const OpImage* image = ch->charImage;
  ASSERT_NE(image, nullptr);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) ASSERT_EQ(pixel(image, x, y), (Px{0, 0, 0, 0}));
}

TEST_F(CharImage, TextFlagsRenderSmallerAndAreUndoneAfterwards) {
  if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  setMode(1, 0);
  struct Case {
    const char* name;
    uint32_t flags;
    uint16_t code;
    uint16_t rendered;
    int32_t renderedSize;
  };
  const Case cases[] = {
      {"small caps", TEXT_SMALL_CAPS, 'g', 'G', 4480},
      {"small caps of a capital", TEXT_SMALL_CAPS, 'G', 'G', 6400},
      {"superscript", TEXT_SUPERSCRIPT, 'g', 'g', 4224},
      {"subscript and small caps", TEXT_SUBSCRIPT | TEXT_SMALL_CAPS, 'e', 'E', 2956},
      {"small caps beyond single bytes", TEXT_SMALL_CAPS, 0x0101, 0x0101, 6400},
  };
  for (const Case& c : cases) {
    CharPtr ch = charIn(u"DejaVu Sans Book", c.code);
    ch->extension->textFlags = c.flags;
    ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1) << c.name;
    EXPECT_EQ(ch->code, c.code) << c.name;
    EXPECT_EQ(ch->size, 0x1900) << c.name;
    EXPECT_EQ(ch->widthSize, 0x1900) << c.name;
    CharPtr plain = charIn(u"DejaVu Sans Book", c.rendered);
    plain->size = plain->widthSize = c.renderedSize;
    ASSERT_EQ(renderCharImage(&doc_, nullptr, plain.get()), 1) << c.name;
    EXPECT_TRUE(sameImage(ch->charImage, plain->charImage)) << c.name;
  }
}

TEST_F(CharImage, SoftEdgeBlursTheSharpImage) {
  CharPtr sharp = boxChar();
  ASSERT_EQ(renderCharImage(&doc_, nullptr, sharp.get()), 1);
  CharPtr soft = boxChar();
  soft->softEdge = 1;
  ASSERT_EQ(renderCharImage(&doc_, nullptr, soft.get()), 1);
  ImagePtr expected = blurredCopy(sharp->charImage, 2);
  ASSERT_NE(expected, nullptr);
  EXPECT_TRUE(sameImage(soft->charImage, expected.get()));
  EXPECT_FALSE(sameImage(soft->charImage, sharp->charImage));
}

TEST_F(CharImage, ClassicShadowOffsetAndBlur) {
  struct Case {
    int32_t distance, direction, blur;
    int16_t dx, dy;
  };
  const Case cases[] = {{10, 4, 0, 5, 5}, {11, 4, 0, 5, 5}, {10, 8, 0, -5, -5}, {6, 5, 8, 0, 3}, {10, 0, 3, 0, 0}};
  for (const Case& c : cases) {
    CharPtr ch = boxChar();
    ASSERT_EQ(renderCharImage(&doc_, shadowBox(c.distance, c.direction, c.blur), ch.get()), 1);
    const OpImage* shadow = ch->shadowImage;
    ASSERT_NE(shadow, nullptr) << c.distance << "/" << c.direction;
    EXPECT_EQ(shadow->xOffset, c.dx);
    EXPECT_EQ(shadow->yOffset, c.dy);
    EXPECT_EQ(shadow->width, ch->charImage->width);
    if (c.blur == 0) {
      EXPECT_EQ(pixel(shadow, 20, 30), (Px{0x20, 0xA0, 0xB0, 0xC0}));
      EXPECT_EQ(pixel(shadow, 0, 0), (Px{0x80, 0x80, 0x80, 0x00})) << "cleared outside the glyph";
    } else {
      EXPECT_LT(pixel(shadow, 1, 30).a, 0xC0) << "blurred at the edge";
      EXPECT_GT(pixel(shadow, 0, 30).a, 0) << "blurred into the margin";
    }
  }
  CharPtr ch = boxChar();
  EXPECT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
  EXPECT_EQ(ch->shadowImage, nullptr);
  EXPECT_EQ(renderCharImage(&doc_, shadowBox(0, 4, 0), ch.get()), 1);
  EXPECT_EQ(ch->shadowImage, nullptr);
}

TEST_F(CharImage, Generation3ShadowMarginAndOffsets) {
  setMode(1, 0);
  struct Case {
    const char* name;
    uint32_t effects;
    int32_t blur;
    int16_t dx, dy;
    int grow;  // pixels added each way
  };
  const Case cases[] = {
      {"sharp drop shadow", EFFECT_DROP_SHADOW, 0, 5, 5, 0},
      {"soft shadow under the character", 0, 8, 0, 0, 4},
      {"soft drop shadow", EFFECT_DROP_SHADOW, 13, 5, 5, 6},
      {"margin up to twice the size", 0, 400, 0, 0, -1},
  };
  for (const Case& c : cases) {
    CharPtr ch = boxChar();
    ch->extension->effectFlags = c.effects;
    ch->extension->shadowDistance = 10;
    ch->extension->shadowDirection = 4;
    ch->extension->shadowBlur = c.blur;
    ch->extension->shadowFill.fillType = FILL_COLOR;
    ch->extension->shadowFill.color = 0x108080FF;
    ASSERT_EQ(renderCharImage(&doc_, shadowBox(0, 0, 0), ch.get()), 1) << c.name;
    const OpImage* shadow = ch->shadowImage;
    ASSERT_NE(shadow, nullptr) << c.name;
    const int w = ch->charImage->width, h = ch->charImage->height;
    const int wantW = c.grow < 0 ? 2 * w : w + 2 * c.grow;
    const int wantH = c.grow < 0 ? 2 * h : h + 2 * c.grow;
    EXPECT_EQ(shadow->width, wantW) << c.name;
    EXPECT_EQ(shadow->height, wantH) << c.name;
    EXPECT_EQ(ch->extension->shadowImageX, (wantW - w) / 2) << c.name;
    EXPECT_EQ(ch->extension->shadowImageY, (wantH - h) / 2) << c.name;
    EXPECT_EQ(shadow->xOffset, c.dx) << c.name;
    EXPECT_EQ(shadow->yOffset, c.dy) << c.name;
    const Px middle = pixel(shadow, ch->extension->shadowImageX + 20, ch->extension->shadowImageY + 36);
    if (c.grow >= 0) {
      EXPECT_EQ(middle.y, 0x10) << c.name;  // beyond the blur's reach from the edge
    }
    if (c.blur == 0) {
      EXPECT_EQ(middle.a, 255) << c.name;
    }
  }
}

TEST_F(CharImage, FailuresLeaveNoImage) {
  CharPtr ch = boxChar();
  ASSERT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
  // A font that can no longer be opened renders from the maps it had.
  std::fill(std::begin(ch->fontName), std::end(ch->fontName), u'\0');
  std::u16string gone = u"Gone";
  std::copy(gone.begin(), gone.end(), ch->fontName);
  GlyphMaps* kept = ch->glyphMaps;
  EXPECT_EQ(renderCharImage(&doc_, nullptr, ch.get()), 1);
  EXPECT_EQ(ch->glyphMaps, kept);
  EXPECT_NE(ch->charImage, nullptr);
  EXPECT_EQ(ch->ftLibrary, nullptr);
  EXPECT_EQ(ch->ftFace, nullptr);

  // A face fill that cannot be made (a fill type no surface knows): no image.
  CharPtr unknownFill = boxChar();
  unknownFill->face.fillType = 7;
  EXPECT_EQ(renderCharImage(&doc_, nullptr, unknownFill.get()), 0);
  EXPECT_EQ(unknownFill->charImage, nullptr);

  CharPtr nothing = charIn(u"Gone", 'a');
  EXPECT_EQ(renderCharImage(&doc_, nullptr, nothing.get()), 0);
  EXPECT_EQ(nothing->charImage, nullptr);
  EXPECT_EQ(renderCharImage(nullptr, nullptr, nothing.get()), 0);
  EXPECT_EQ(renderShadowImage(&doc_, nullptr, nullptr), 1);
}

TEST_F(CharImage, ShadowFillThatCannotBeMadeFailsTheShadowOnly) {
  // The generation-3 shadow takes colours and library textures, no files.
  setMode(1, 0);
  CharPtr ch = boxChar();
  ch->extension->shadowDistance = 10;
  ch->extension->shadowFill.fillType = FILL_TEXTURE_FILE;
  EXPECT_EQ(renderCharImage(&doc_, shadowBox(0, 0, 0), ch.get()), 0);
  EXPECT_NE(ch->charImage, nullptr);
  EXPECT_EQ(ch->shadowImage, nullptr);
}

}  // namespace

namespace {

uint64_t imageHash(const OpImage* image) {
  if (!image) return 0;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(uint64_t(image->width));
  mix(uint64_t(image->height));
  mix(uint64_t(uint16_t(image->xOffset)));
  mix(uint64_t(uint16_t(image->yOffset)));
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width * 4; ++x) mix(image->data[size_t(y) * image->bytesPerRow + size_t(x)]);
  return h;
}

}  // namespace

// Characters of a real font in the styles a title uses, rendered to the same
// bytes as they always were: colour fills written without scaling and
// distances left inexact below the depth anything reads must not change a
// pixel. The hashes were taken from the renderer that scaled every fill and
// searched every pixel's edge.
TEST_F(CharImage, StyledCharactersKeepTheirPixels) {
  if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  struct Case {
    uint16_t code;
    int32_t pixels, border, depth, bevel;
    uint64_t face, shadow;
  };
  const Case cases[] = {
      {'g', 48, 6, 0, 0, 2718792448909641430u, 9982620155342765525u},
      {'g', 48, 0, 0, 0, 15132163636147856378u, 9982620155342765525u},
      {'W', 100, 20, 0, 0, 14488327030828145317u, 1699249673010162993u},
      {'@', 72, 2, 10, 0, 18044827673447519467u, 7356948435407682239u},
      {'e', 24, 6, 0, 0, 8202148737681708153u, 3079628979165295666u},
      {'Q', 100, 6, 0, 30, 11101179460920052005u, 11003035185143150241u},
      {'g', 160, 4, 0, 0, 8363203558823225423u, 6365713645747657731u},
  };
  for (const Case& c : cases) {
    CharPtr ch = charIn(u"DejaVu Sans Book", c.code);
    ch->size = ch->widthSize = c.pixels * 64;
    ch->borderWidth = c.border;
    ch->depth3D = c.depth;
    ch->bevelWidth = c.bevel;
    TitleBox* box = shadowBox(6, 3, 0);
    ASSERT_EQ(renderCharImage(&doc_, box, ch.get()), 1) << char(c.code) << c.pixels;
    EXPECT_EQ(imageHash(ch->charImage), c.face) << char(c.code) << " at " << c.pixels;
    EXPECT_EQ(imageHash(ch->shadowImage), c.shadow) << char(c.code) << " at " << c.pixels;
  }
}

namespace {

// What a rendering leaves in the character: both images and the measures the
// layout reads.
struct Rendered {
  uint64_t face = 0, shadow = 0;
  int32_t advance = 0, bearingX = 0, bearingY = 0, lineHeight = 0, ascender = 0, maxAdvance = 0;
  bool operator==(const Rendered&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rendered& r) {
  return os << std::hex << r.face << "/" << r.shadow << std::dec << " advance " << r.advance << " line "
            << r.lineHeight;
}

struct Styled {
  const char16_t* font;
  uint16_t code;
  int32_t pixels;
  uint8_t italic;
  int32_t widthPixels = 0;  // 0: as wide as tall
};

}  // namespace

class KeptFaces : public CharImage {
 protected:
  void SetUp() override {
    CharImage::SetUp();
    if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    releaseKeptFaces();
  }
  void TearDown() override {
    releaseKeptFaces();
    CharImage::TearDown();
  }
  // 0 in face when the rendering failed.
  Rendered render(const Styled& s) {
    CharPtr ch = charIn(s.font, s.code);
    ch->size = s.pixels * 64;
    ch->widthSize = (s.widthPixels ? s.widthPixels : s.pixels) * 64;
    ch->italic = s.italic;
    ch->borderWidth = 6;
    TitleBox box{};
    box.shadowDistance = 6;
    box.shadowDirection = 3;
    box.shadowFill.fillType = FILL_COLOR;
    box.shadowFill.color = 0x20A0B0C0;
    Rendered r;
    if (renderCharImage(&doc_, &box, ch.get()) != 1) return r;
    r = {imageHash(ch->charImage), imageHash(ch->shadowImage), ch->glyphAdvance, ch->glyphBearingX,
         ch->glyphBearingY, ch->faceLineHeight, ch->faceAscender, ch->faceMaxAdvance};
    return r;
  }
};

// Fonts stay open between renderings and each size is made once: characters
// rendered one after another, in any order, across fonts, italics and more
// sizes than a face keeps, come out as each does from a font opened for it
// alone.
TEST_F(KeptFaces, RenderAsFontsOpenedForEachCharacter) {
  std::vector<Styled> cases;
  const char16_t* dejavu = u"DejaVu Sans Book";
  for (int32_t pixels : {12, 24, 36, 48, 52, 56, 72, 100, 130, 160})
    for (uint16_t code : {'g', 'W', '@'}) cases.push_back({dejavu, code, pixels, uint8_t(pixels == 52)});
  // Sizes of one width and two heights, and of one height and two widths.
  cases.push_back({dejavu, 'g', 60, 0, 48});
  cases.push_back({dejavu, 'g', 48, 0, 60});
  cases.push_back({u"QgTall", 'a', 100, 0});
  cases.push_back({u"QgTall", 'b', 48, 1});
  cases.push_back({u"QgSymbol", 'A', 48, 0});
  std::vector<Rendered> alone;
  for (const Styled& s : cases) {
    releaseKeptFaces();
    alone.push_back(render(s));
    ASSERT_NE(alone.back().face, 0u) << char(s.code) << " at " << s.pixels;
  }
  releaseKeptFaces();
  std::vector<size_t> order(cases.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::mt19937 rng(43);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order)
      EXPECT_EQ(render(cases[i]), alone[i]) << char(cases[i].code) << " at " << cases[i].pixels << " round " << round;
  }
}

// A font file replaced since its face was kept is opened again; one removed
// fails the rendering as a missing file always has.
TEST_F(KeptFaces, FollowTheirFontFiles) {
  const std::string path = home_ + "/ttf_user/DejaVuSans.ttf";
  const Styled g{u"DejaVu Sans Book", 'g', 48, 0};
  const Rendered before = render(g);
  ASSERT_NE(before.face, 0u);

  const std::string next = home_ + "/ttf_user/next.tmp";
  fs::copy_file(generatedFonts() + "/QgTall.ttf", next);
  fs::rename(next, path);
  const Rendered replaced = render(g);
  releaseKeptFaces();
  EXPECT_EQ(replaced, render(g));
  EXPECT_NE(replaced, before);

  fs::remove(path);
  EXPECT_EQ(render(g).face, 0u);
}

// The title API may render on a host's thread while the editor's renders:
// the kept faces serve one rendering at a time, each as if alone. Both
// threads start once both are ready, so that their renderings overlap.
TEST_F(KeptFaces, ServeTwoThreadsAtOnce) {
  const std::vector<Styled> cases = {{u"DejaVu Sans Book", 'g', 48, 0},
                                     {u"DejaVu Sans Book", 'W', 52, 1},
                                     {u"DejaVu Sans Book", 'g', 56, 0},
                                     {u"QgTall", 'a', 48, 0}};
  std::vector<Rendered> alone;
  for (const Styled& s : cases) alone.push_back(render(s));
  std::atomic<int> ready{0};
  std::vector<int> wrong(2, 0);
  auto renderAll = [&](int who) {
    ++ready;
    if (!qntest::waitUntil([&] { return ready.load() == 2; })) return;
    for (int round = 0; round < 25; ++round)
      for (size_t i = 0; i < cases.size(); ++i) {
        const size_t k = (i + size_t(who) * 2) % cases.size();
        wrong[size_t(who)] += render(cases[k]) != alone[k];
      }
  };
  std::thread host(renderAll, 1);
  renderAll(0);
  host.join();
  ASSERT_EQ(ready.load(), 2);
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}
