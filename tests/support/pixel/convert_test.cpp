// Conversions of a source rectangle into a gapless destination, with the
// marker colours of every layout, and the horizontal 3-tap filter.
#include <memory>

#include "pixeltest.h"

using namespace pixeltest;

namespace {

// The rectangle's one row placed at (1, 1) of a source picture whose other
// bytes are noise, so that a wrong start offset shows.
std::vector<uint8_t> convertAtOneOne(const std::vector<uint8_t>& row, int srcBytes, int srcType, int dstFormat,
                                     int dstBytes, uint32_t flags) {
  // The width comes from the byte count, so a row must hold whole pixels of srcBytes each.
  const int w = static_cast<int>(row.size()) / srcBytes;
  // One spare column on each side plus one odd byte keeps the stride from being a multiple of the
  // pixel size. Three 3-byte pixels give (3 + 2)*3 + 1 = 16. Code that stepped by whole pixels
  // would read noise.
  const int stride = (w + 2) * srcBytes + 1;
  std::vector<uint8_t> picture(3 * stride, 0x5C);
  // One stride down and one pixel in is the position (1, 1) passed to vgcConvert.
  std::copy(row.begin(), row.end(), picture.begin() + stride + srcBytes);
  // The destination takes no stride, since its rows follow each other without gaps. The four extra
  // bytes are a guard that must still hold 0xEE after the call.
  std::vector<uint8_t> dst(w * dstBytes + 4, 0xEE);
  vgcConvert(picture.data(), srcType, stride, 1, 1, w, 1, dst.data(), dstFormat, flags);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[w * dstBytes + i], 0xEE) << "written past the destination";
  // The guard is cut off so that callers compare only converted pixels.
  dst.resize(w * dstBytes);
  return dst;
}

}  // namespace

// A triplet pixel has a single chroma byte, so its neighbour supplies the other, and luma and
// alpha are averaged over the two. In the first case pixel 0 gets Y (50 + 70) / 2 = 60, U 10, V 20
// and alpha (100 + 200) / 2 = 150, which is 0x3C0A1496. Pixels 1 and 2 form the same pair and come
// out equal.
TEST(Convert, EveryFormatPairWithItsMarkers) {
  struct Case {
    const char* what;
    // Types 5 and 11 read the same YUVA words but treat alpha differently. Going to AYUV,
    // 0x5A3CC833 becomes 0xFF5A3CC8 as type 5 and 0x335A3CC8 as type 11. The byte sizes serve only
    // the helper, which needs them to lay out its buffers.
    int srcType, srcBytes, dstFormat, dstBytes;
    // The meaning of a bit depends on the pair. Bit 0 keeps the alpha 0x12 from RGBA to AYUV, bit
    // 1 forces alpha 0xFF from RGBA to ARGB, and bit 2 picks the studio range, where luma 0xEB
    // becomes 0xFF instead of staying 0xEB.
    uint32_t flags;
    // Each layout has two marker colours that must map to each other instead of going through the
    // colour formula. YUVA 0x010101 corresponds to 4:2:2 {128, 0}, RGB565 0xF81F and RGB 0x55A4A2;
    // YUVA 0x010202 corresponds to {0, 0}, 0x0842 and 0x88B766. A marker is recognised whatever
    // its alpha.
    std::vector<uint8_t> src, expected;
  } cases[] = {
      // Triplets {alpha, chroma, luma}, U on even and V on odd columns; the
      // last pixel pairs with the one before it.
      {"triplet to YUVA", 1, 3, 9, 4, 0, bytesOf({100, 10, 50, 200, 20, 70, 50, 30, 90}),
       wordsAsBytes({0x3C0A1496, 0x501E147D, 0x501E147D})},
      {"triplet to 4:2:2", 1, 3, 1, 2, 0, bytesOf({100, 10, 50, 200, 20, 70, 50, 30, 90}),
       bytesOf({10, 60, 20, 80, 30, 80})},
      {"RGB565 triplet to ARGB", 2, 3, 10, 4, 0, bytesOf({0x80, 0x08, 0xFC}), wordsAsBytes({0x80F88040})},
      {"RGB565 triplet to RGBA", 2, 3, 8, 4, 0, bytesOf({0x80, 0x08, 0xFC}), wordsAsBytes({0xF8804080})},
      {"4:2:2 to RGB565", 3, 2, 3, 2, 0,
       bytesOf({128, 0, 128, 0, 0, 0, 0, 0, 0x80, 0xEB, 0x80, 0x10}),
       unitsAsBytes({0xF81F, 0xF81F, 0x0842, 0x0842, 0xEF5D, 0x1082})},
      {"4:2:2 to RGBA", 3, 2, 8, 4, 0, bytesOf({128, 0, 128, 0, 0, 0, 0, 0, 0x80, 0xEB, 0x80, 0x10}),
       wordsAsBytes({0x55A4A2FF, 0x55A4A2FF, 0x88B766FF, 0x88B766FF, 0xEBEBEBFF, 0x101010FF})},
      {"4:2:2 to ARGB", 3, 2, 10, 4, 0, bytesOf({0x80, 0xEB, 0x80, 0x10}), wordsAsBytes({0xFFEBEBEB, 0xFF101010})},
      {"4:2:2 to ARGB, studio", 3, 2, 10, 4, 4, bytesOf({0x80, 0xEB, 0x80, 0x10}),
       wordsAsBytes({0xFFFFFFFF, 0xFF000000})},
      // Green keeps its top five bits only: green6 33 becomes 0x80.
      {"RGB565 to RGBA", 4, 2, 8, 4, 0, unitsAsBytes({0xF81F, 0x0842, 0xFC28}),
       wordsAsBytes({0x55A4A2FF, 0x88B766FF, 0xF88040FF})},
      {"RGB565 to ARGB", 4, 2, 10, 4, 0, unitsAsBytes({0xF81F, 0x0842, 0xFC28}),
       wordsAsBytes({0xFF55A4A2, 0xFF88B766, 0xFFF88040})},
      {"YUVA to 4:2:2", 5, 4, 1, 2, 0, wordsAsBytes({0x01010180, 0x01020233, 0x5A3CC8FF, 0x5A3CC8FF}),
       bytesOf({128, 0, 0, 0, 0x3C, 0x5A, 0xC8, 0x5A})},
      {"YUVA with alpha to 4:2:2", 11, 4, 1, 2, 0, wordsAsBytes({0x01010180, 0x01020233, 0x5A3CC8FF, 0x5A3CC8FF}),
       bytesOf({128, 0, 0, 0, 0x3C, 0x5A, 0xC8, 0x5A})},
      {"YUVA to RGB565", 5, 4, 3, 2, 0, wordsAsBytes({0x01010180, 0x01020233, 0x5A3CC8FF}),
       unitsAsBytes({0xF81F, 0x0842, 0xA202})},
      {"YUVA with alpha to RGB565", 11, 4, 3, 2, 0, wordsAsBytes({0x01010180, 0x01020233, 0x5A3CC8FF}),
       unitsAsBytes({0xF81F, 0x0842, 0xA202})},
      {"YUVA to AYUV", 5, 4, 4, 4, 0, wordsAsBytes({0xFF1080AA, 0xFF0102BB, 0x5A3CC833}),
       wordsAsBytes({0xFF108080, 0xFF010202, 0xFF5A3CC8})},
      {"YUVA with alpha to AYUV", 11, 4, 4, 4, 0, wordsAsBytes({0xFF1080AA, 0xFF0102BB, 0x5A3CC833}),
       wordsAsBytes({0x00108080, 0xFF010202, 0x335A3CC8})},
      {"YUVA to triplet", 5, 4, 6, 3, 0, wordsAsBytes({0x5A3CC833, 0x5A3CC844}),
       bytesOf({0x33, 0x3C, 0x5A, 0x44, 0xC8, 0x5A})},
      {"YUVA to RGB565 triplet", 5, 4, 7, 3, 0, wordsAsBytes({0x5A3CC833}), bytesOf({0x33, 0x02, 0xA2})},
      {"YUVA to ARGB", 5, 4, 10, 4, 0, wordsAsBytes({0xFF1080AA, 0xFF0102BB, 0x5A3CC833}),
       wordsAsBytes({0xFF101010, 0xFF005900, 0xFFA24216})},
      {"YUVA with alpha to ARGB", 11, 4, 10, 4, 0, wordsAsBytes({0xFF1080AA, 0xFF0102BB, 0x5A3CC833}),
       wordsAsBytes({0xFF101010, 0xFF005900, 0x33A24216})},
      {"RGBA to 4:2:2", 6, 4, 1, 2, 0, wordsAsBytes({0x55A4A211, 0x88B76622, 0xFF0000FF, 0xFF0000FF}),
       bytesOf({128, 0, 0, 0, 0x33, 0x4C, 0xF0, 0x4C})},
      {"RGBA to RGB565", 6, 4, 3, 2, 0, wordsAsBytes({0x55A4A211, 0x88B76622, 0xFF804012}),
       unitsAsBytes({0xF81F, 0x0842, 0xFC08})},
      {"RGBA to AYUV", 6, 4, 4, 4, 0, wordsAsBytes({0x55A4A211, 0x88B76622, 0xFF000012}),
       wordsAsBytes({0xFF108080, 0xFF010202, 0xFF4C33F0})},
      {"RGBA to AYUV keeping alpha", 6, 4, 4, 4, 1, wordsAsBytes({0xFF000012}), wordsAsBytes({0x124C33F0})},
      {"RGBA to triplet", 6, 4, 6, 3, 0, wordsAsBytes({0xFF000012, 0xFF000013}),
       bytesOf({0x12, 0x33, 0x4C, 0x13, 0xF0, 0x4C})},
      {"RGBA to RGB565 triplet", 6, 4, 7, 3, 0, wordsAsBytes({0xFF804012}), bytesOf({0x12, 0x08, 0xFC})},
      {"RGBA to YUVA", 6, 4, 9, 4, 0, wordsAsBytes({0x55A4A211, 0x88B76622, 0xFF000012}),
       wordsAsBytes({0x010101FF, 0x010202FF, 0x4C33F012})},
      {"RGBA to ARGB", 6, 4, 10, 4, 0, wordsAsBytes({0x55A4A211, 0x88B76622, 0x11223344}),
       wordsAsBytes({0x00010101, 0x00020202, 0x44112233})},
      {"RGBA to opaque ARGB", 6, 4, 10, 4, 2, wordsAsBytes({0x11223344}), wordsAsBytes({0xFF112233})},
      {"AYUV to RGBA", 7, 4, 8, 4, 0, wordsAsBytes({0x00108080, 0xFF010202, 0x80EB8080}),
       wordsAsBytes({0x55A4A2FF, 0x88B766FF, 0xEBEBEB80})},
      {"ARGB to RGB565", 8, 4, 3, 2, 0, wordsAsBytes({0xFFFF8040}), unitsAsBytes({0xFC08})},
      {"ARGB to RGBA", 8, 4, 8, 4, 0, wordsAsBytes({0x44112233, 0x01020304, 0xA0B0C0D0, 0x0, 0xFFFFFFFF}),
       wordsAsBytes({0x11223344, 0x02030401, 0xB0C0D0A0, 0x0, 0xFFFFFFFF})},
      {"24-bit YUV to YUVA", 9, 3, 9, 4, 0, bytesOf({0x30, 0x20, 0x10}), wordsAsBytes({0x102030FF})},
      {"24-bit YUV to ARGB", 9, 3, 10, 4, 0, bytesOf({0x80, 0x80, 0xEB}), wordsAsBytes({0xFFEBEBEB})},
      {"24-bit YUV to RGB565", 9, 3, 3, 2, 0, bytesOf({0x80, 0x80, 0xEB}), unitsAsBytes({0xEF5D})},
      {"24-bit YUV to 4:2:2", 9, 3, 1, 2, 0, bytesOf({0x30, 0x20, 0x10, 0x60, 0x50, 0x40}),
       bytesOf({0x20, 0x10, 0x60, 0x40})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(convertAtOneOne(c.src, c.srcBytes, c.srcType, c.dstFormat, c.dstBytes, c.flags)), hex(c.expected));
  }
}

TEST(Convert, RgbMarkersOfTheRgb565Picture) {
  // vgcConvert of the RGB565 pixel 0xF81F to RGBA gives 0x55A4A2FF; of 0x0842 gives 0x88B766FF.
  const auto src = unitsAsBytes({0xF81F, 0x0842});
  std::vector<uint8_t> dst(8);
  // Reads from the origin of a tightly packed picture, while the table above always starts at (1,
  // 1).
  vgcConvert(src.data(), 4, 4, 0, 0, 2, 1, dst.data(), 8, 0);
  EXPECT_EQ(word(dst, 0), 0x55A4A2FFu);
  EXPECT_EQ(word(dst, 1), 0x88B766FFu);
}

// Separates two ways of refusing a conversion. Both leave the destination alone, but only the
// first is logged, so a caller cannot rely on the log to notice every pair that was not converted.
TEST(Convert, UnservedPairsWarnExceptForRgb565AyuvAndYuv24Sources) {
  loggerCaptureClear();
  std::vector<uint8_t> src(64, 7), dst(64, 0xEE);
  // These five calls cover two unserved pairs, a source type of 12 and a null pointer on each
  // side; each adds one warning.
  vgcConvert(src.data(), 5, 16, 0, 0, 2, 2, dst.data(), 9, 0);
  vgcConvert(src.data(), 2, 16, 0, 0, 2, 2, dst.data(), 1, 0);
  vgcConvert(src.data(), 12, 16, 0, 0, 2, 2, dst.data(), 1, 0);
  vgcConvert(nullptr, 5, 16, 0, 0, 2, 2, dst.data(), 1, 0);
  vgcConvert(src.data(), 5, 16, 0, 0, 2, 2, nullptr, 1, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 5u);
  // Without this the five warnings above would still be counted in the check for silence.
  loggerCaptureClear();
  vgcConvert(src.data(), 4, 16, 0, 0, 2, 2, dst.data(), 1, 0);
  // AYUV to ARGB is silently ignored here, although vgcWriteRectMask serves the same pair.
  vgcConvert(src.data(), 7, 16, 0, 0, 2, 2, dst.data(), 10, 0);
  vgcConvert(src.data(), 9, 16, 0, 0, 2, 2, dst.data(), 4, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 0u);
  // One check covers all the calls above, since none of them may have touched the buffer.
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
}

namespace {

// One channel value in all three low bytes, top byte 0x77.
uint32_t grey(uint32_t v) { return 0x77000000u | v << 16 | v << 8 | v; }

}  // namespace

// A pixel becomes (left + k*middle + right) / (k + 2) with the fraction dropped, and the flags
// choose k. The left value must be the one from before filtering: with k 3 the last pixel is (30 +
// 0 + 0) / 5 = 6, whereas the already filtered 18 would give 3.
TEST(Convolve, ThreeTapFilterWithItsWeights) {
  struct Case {
    uint32_t flags;
    uint32_t middle, last;  // of 0, 30, 0 with a 0 right of the rectangle
  } cases[] = {
      {0, 18, 6},  // k 3: (0 + 90 + 0) / 5
      {1, 21, 4},  // k 5: 150 / 7
      {4, 15, 7},  // k 2: 60 / 4
      {6, 18, 6},  // bit 1 set: k 3 again
      {2, 18, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The rectangle covers words 1 to 3. The values 50 and 99 further out reveal a filter that
    // reaches too far, and the top byte 0x77 from grey() must come through unfiltered.
    std::vector<uint8_t> picture = wordsAsBytes({grey(50), grey(0), grey(30), grey(0), grey(0), grey(99)});
    vgcConvolve(reinterpret_cast<uint32_t*>(picture.data()), 24, 1, 0, 3, 1, 10, c.flags);
    EXPECT_EQ(word(picture, 0), grey(50));
    // Filtering this pixel would have given (50 + 0 + 30) / 5 = 16 with k 3.
    EXPECT_EQ(word(picture, 1), grey(0)) << "pixel 0 of the rectangle stays";
    EXPECT_EQ(word(picture, 2), grey(c.middle));
    EXPECT_EQ(word(picture, 3), grey(c.last));
    // This word is read as the right neighbour of the last pixel but never written; filtering it
    // with k 3 would give (0 + 0 + 99) / 5 = 19.
    EXPECT_EQ(word(picture, 4), grey(0));
  }
}

TEST(Convolve, RightEdgeOfTheLastRowIsItsOwnNeighbour) {
  // A picture exactly 3 x 2 pixels on the heap: the last pixel's right
  // neighbour would be past the end.
  auto picture = std::make_unique<uint32_t[]>(6);
  const uint32_t values[6] = {0, 30, 60, 90, 0, 30};
  for (int i = 0; i < 6; ++i) picture[i] = grey(values[i]);
  // The stride of 12 bytes equals the width of 3 pixels, so row 1 starts directly after row 0 and
  // nothing follows its last pixel.
  vgcConvolve(picture.get(), 12, 0, 0, 3, 2, 4, 0);
  // Row 0 keeps the picture's rule: its last pixel's neighbour is the next row's first.
  EXPECT_EQ(picture[1], grey(30));  // (0 + 90 + 60) / 5
  // The 90 in this sum is picture[3], the first pixel of row 1. It must still hold its original
  // value when row 0 is filtered.
  EXPECT_EQ(picture[2], grey(60));  // (30 + 180 + 90) / 5
  EXPECT_EQ(picture[4], grey(24));  // (90 + 0 + 30) / 5
  // The pixel's own 30 stands in for the missing right neighbour. Taking 0 instead would give (0 +
  // 90 + 0) / 5 = 18.
  EXPECT_EQ(picture[5], grey(24));  // (0 + 90 + 30) / 5
}

// A width of 2 and the formats 1 and 3 are ignored without a warning, while format 9 and a null
// picture are logged.
TEST(Convolve, NarrowRectanglesAndOtherFormats) {
  loggerCaptureClear();
  std::vector<uint8_t> picture = wordsAsBytes({grey(0), grey(90), grey(0), grey(0)});
  // The copy is what proves that nothing ran: filtering the pixel of 90 between two zeros would
  // turn it into 270 / 5 = 54.
  const std::vector<uint8_t> before = picture;
  auto* p = reinterpret_cast<uint32_t*>(picture.data());
  vgcConvolve(p, 16, 0, 0, 2, 1, 4, 0);
  vgcConvolve(p, 16, 0, 0, 3, 1, 1, 0);
  vgcConvolve(p, 16, 0, 0, 3, 1, 3, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 0u);
  // The log is not cleared between the two counts, so the 2 expected below also confirms that the
  // three earlier calls stayed silent.
  vgcConvolve(p, 16, 0, 0, 3, 1, 9, 0);
  vgcConvolve(nullptr, 16, 0, 0, 3, 1, 4, 0);
  EXPECT_EQ(warningsFrom("src\\vgcRect"), 2u);
  EXPECT_EQ(picture, before);
}
