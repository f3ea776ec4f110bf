/*
 * Checks an image blur against two models of the same arithmetic, then exercises a style requester
 * and a text renderer whose behaviour the tests can script. The blur tests fill pictures they own,
 * call vtBlurOpImage, and compare the result either with a floating-point kernel, within a
 * tolerance, or with integer box passes, byte for byte. The style and text tests share state
 * behind the qnvelmtitleTest functions, so they reset it first, then set a script, picture or
 * failure, make the call and read back what was recorded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "opbridgecommon.h"
#include "qnvelmtitle.h"
#include "qnvelmtitle_test.h"

namespace {

// An image record over pixels the test owns.
struct TestImage {
  // record.data points into this vector, so pixels must not be resized after construction, and a
  // copied TestImage would still have its record pointing at the first one's buffer.
  std::vector<uint8_t> pixels;
  OpImage record{};
  TestImage(int w, int h, uint32_t type, int bytesPerPixel, int padding = 0) {
    record.width = static_cast<int16_t>(w);
    record.height = static_cast<int16_t>(h);
    record.type = type;
    record.bytesPerPixel = static_cast<uint32_t>(bytesPerPixel);
    // Padding is in bytes and goes after each row: 13 pixels of 4 bytes with padding 8 give a
    // stride of 60, not 52.
    record.bytesPerRow = static_cast<uint32_t>(w * bytesPerPixel + padding);
    pixels.assign(record.bytesPerRow * static_cast<size_t>(h), 0);
    record.data = pixels.data();
  }
  uint8_t& at(int x, int y, int channel) {
    // The offset follows the record's own stride, so a test that alters bytesPerRow also moves
    // what this returns.
    return pixels[record.bytesPerRow * static_cast<size_t>(y) + static_cast<size_t>(x) * record.bytesPerPixel +
                  static_cast<size_t>(channel)];
  }
};

// The blur's kernel written out: a box of 2r + 1 run twice is the triangle
// weight (2r + 1 - |d|) / (2r + 1)^2 for |d| <= 2r.
double reference(TestImage& img, int x, int y, int channel, int r) {
  int n = 2 * r + 1;
  double sum = 0;
  for (int dy = -2 * r; dy <= 2 * r; ++dy)
    for (int dx = -2 * r; dx <= 2 * r; ++dx) {
      // The weights over the whole square add up to 1. For r = 1, n is 3: the centre weighs 3 * 3
      // / 81 = 1/9 and a corner two pixels off both ways 1 * 1 / 81.
      double w = static_cast<double>(n - std::abs(dx)) * (n - std::abs(dy)) / (static_cast<double>(n) * n * n * n);
      // Samples outside the picture take the nearest edge pixel, so the weights still add up to 1
      // there.
      int sx = std::clamp(x + dx, 0, img.record.width - 1);
      int sy = std::clamp(y + dy, 0, img.record.height - 1);
      sum += w * img.at(sx, sy, channel);
    }
  return sum;
}

}  // namespace

TEST(TitleBlur, FlatPicturesStayFlatInPlaceAndApart) {
  TestImage src(13, 7, OP_IMAGE_YUVA, 4, 8);
  TestImage dst(13, 7, OP_IMAGE_YUVA, 4);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      // Four different bytes, so a channel written in another's place would show.
      uint32_t word = 0x8040C0A0u;
      std::memcpy(&src.at(x, y, 0), &word, 4);
    }
  ASSERT_EQ(vtBlurOpImage(&src.record, &dst.record, 3, 0), 0);
  // Source and destination are the same record here, so a blur that read pixels it had already
  // overwritten would be working on its own output. This runs second because it writes to src.
  ASSERT_EQ(vtBlurOpImage(&src.record, &src.record, 2, 0), 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) {
      uint32_t a = 0, b = 0;
      std::memcpy(&a, &dst.at(x, y, 0), 4);
      std::memcpy(&b, &src.at(x, y, 0), 4);
      EXPECT_EQ(a, 0x8040C0A0u);
      EXPECT_EQ(b, 0x8040C0A0u);
    }
}

TEST(TitleBlur, ImpulseSpreadsSymmetricallyInEveryChannelIncludingAlpha) {
  // The blur reaches 2r = 4 pixels from the centre, columns 6 to 14 of 21, so no edge repeats into
  // the result and the mirrored index 2c - x stays in range.
  const int size = 21, c = 10, r = 2;
  TestImage src(size, size, OP_IMAGE_YUVA, 4);
  TestImage dst(size, size, OP_IMAGE_YUVA, 4);
  // Alpha (byte 0 of the native word) and Y (byte 3) get impulses of their own.
  src.at(c, c, 0) = 255;
  src.at(c, c, 3) = 200;
  ASSERT_EQ(vtBlurOpImage(&src.record, &dst.record, r, 0), 0);
  for (int channel : {0, 3}) {
    EXPECT_GT(dst.at(c, c, channel), 0);
    EXPECT_LT(dst.at(c, c, channel), src.at(c, c, channel));
    // The far end of the reach must survive rounding: 200 becomes 40 and then 8 across the row,
    // and the two column passes leave 2.
    EXPECT_GT(dst.at(c + 2 * r, c, channel), 0);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        uint8_t v = dst.at(x, y, channel);
        EXPECT_EQ(v, dst.at(2 * c - x, y, channel));
        EXPECT_EQ(v, dst.at(x, 2 * c - y, channel));
        if (std::abs(x - c) > 2 * r || std::abs(y - c) > 2 * r) {
          EXPECT_EQ(v, 0) << x << "," << y;
        }
        EXPECT_LE(dst.at(x, y, channel), dst.at(c, c, channel));
        // Each of the passes rounds to a byte while the reference rounds nowhere, hence the
        // tolerance of 2.
        EXPECT_NEAR(v, reference(src, x, y, channel, r), 2.0);
      }
  }
  // U and V had nothing to spread.
  EXPECT_EQ(dst.at(c, c, 1), 0);
  EXPECT_EQ(dst.at(c, c, 2), 0);
}

TEST(TitleBlur, MatchesTheKernelOnAPictureAndTakesEightBitShapes) {
  for (uint32_t type : {OP_IMAGE_YUVA, OP_IMAGE_BYTE}) {
    int bpp = type == OP_IMAGE_YUVA ? 4 : 1;
    TestImage src(17, 11, type, bpp, 3);
    TestImage dst(17, 11, type, bpp);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 17; ++x)
        for (int ch = 0; ch < bpp; ++ch) src.at(x, y, ch) = static_cast<uint8_t>((x * 37 + y * 91 + ch * 53) % 256);
    ASSERT_EQ(vtBlurOpImage(&src.record, &dst.record, 1, 0), 0);
    // Away from the edges (where repeated edge pixels make the passes differ
    // from one triangle) the result is the kernel's.
    for (int y = 2; y < 9; ++y)
      for (int x = 2; x < 15; ++x)
        for (int ch = 0; ch < bpp; ++ch) EXPECT_NEAR(dst.at(x, y, ch), reference(src, x, y, ch, 1), 2.0);
  }
}

// The passes written out one line at a time, a running sum divided as it
// stands: the blur gives these bytes whatever order it works in.
static std::vector<uint8_t> boxPassesWrittenOut(TestImage& img, int channels, int r) {
  const int w = img.record.width, h = img.record.height;
  // No window needs to reach further than the longer side, so radius 200 on a 12 by 70 picture
  // becomes 70, a window of 141.
  r = std::min(r, std::max(w, h));
  std::vector<uint8_t> v(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) v[(size_t(y) * w + x) * channels + c] = img.at(x, y, c);
  auto pass = [&](int count, size_t start, size_t step) {
    // The line is copied out first, because the results go back into v while later windows still
    // need the old values.
    std::vector<uint32_t> line(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) line[size_t(i)] = v[start + step * size_t(i)];
    auto sample = [&](int k) { return uint64_t(line[size_t(std::clamp(k, 0, count - 1))]); };
    uint64_t sum = 0;
    for (int k = -r; k <= r; ++k) sum += sample(k);
    for (int i = 0; i < count; ++i) {
      // Adding r before dividing by 2r + 1 rounds to the nearest: with r = 1, a sum of 5 gives 6 /
      // 3 = 2 and a sum of 4 gives 5 / 3 = 1. A flat line keeps its value exactly.
      v[start + step * size_t(i)] = uint8_t((sum + uint64_t(r)) / uint64_t(2 * r + 1));
      // Slides the window from [i - r, i + r] to [i + 1 - r, i + 1 + r]; at the ends the clamped
      // sample enters or leaves repeatedly.
      sum += sample(i + r + 1);
      sum -= sample(i - r);
    }
  };
  // Both row passes come before the column passes. Every pass rounds to bytes, so another order
  // could give different bytes.
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < channels; ++c) pass(w, size_t(y) * w * channels + c, size_t(channels));
  // Each byte column holds a single channel, so stepping by a whole row of bytes needs no separate
  // channel loop.
  for (int p = 0; p < 2; ++p)
    for (size_t col = 0; col < size_t(w) * channels; ++col) pass(h, col, size_t(w) * channels);
  return v;
}

TEST(TitleBlur, GivesTheBoxPassesBytesForEveryRadius) {
  struct Case {
    int width, height;
    uint32_t type;
    int bpp, radius;
  };
  const Case cases[] = {
      {37, 23, OP_IMAGE_YUVA, 4, 1},  {37, 23, OP_IMAGE_YUVA, 4, 5},   {40, 9, OP_IMAGE_YUV24, 3, 3},
      {31, 33, OP_IMAGE_BYTE, 1, 25}, {12, 70, OP_IMAGE_YUVA, 4, 200},
      // A radius past the picture's side is that side: a window of 8191.
      {4095, 1, OP_IMAGE_BYTE, 1, 40000},
  };
  // A fixed seed carried from case to case makes the pictures the same on every run.
  uint32_t seed = 7;
  for (const Case& c : cases) {
    TestImage src(c.width, c.height, c.type, c.bpp, 5);
    TestImage dst(c.width, c.height, c.type, c.bpp);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int ch = 0; ch < c.bpp; ++ch) {
          seed = seed * 1664525u + 1013904223u;
          // Mostly saturated, so that the largest sums a window can make occur.
          src.at(x, y, ch) = (seed >> 28) < 12 ? 255 : uint8_t(seed >> 20);
        }
    const std::vector<uint8_t> want = boxPassesWrittenOut(src, c.bpp, c.radius);
    ASSERT_EQ(vtBlurOpImage(&src.record, &dst.record, c.radius, 0), 0);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int ch = 0; ch < c.bpp; ++ch)
          ASSERT_EQ(dst.at(x, y, ch), want[(size_t(y) * c.width + x) * c.bpp + ch])
              << c.width << "x" << c.height << " radius " << c.radius << " at " << x << "," << y << " channel " << ch;
  }
}

TEST(TitleBlur, RefusesWhatItCannotBlur) {
  // b differs from a only in height, by one row.
  TestImage a(8, 8, OP_IMAGE_YUVA, 4), b(8, 9, OP_IMAGE_YUVA, 4), planar(8, 8, OP_IMAGE_YUV420P, 1);
  EXPECT_EQ(vtBlurOpImage(nullptr, &a.record, 2, 0), -1);
  EXPECT_EQ(vtBlurOpImage(&a.record, nullptr, 2, 0), -1);
  EXPECT_EQ(vtBlurOpImage(&a.record, &b.record, 2, 0), -1);
  EXPECT_EQ(vtBlurOpImage(&planar.record, &planar.record, 2, 0), -1);
  // Eight pixels of 4 bytes need 32 bytes. Only the record is changed; the buffer keeps its full
  // size.
  a.record.bytesPerRow = 8;  // shorter than a row
  EXPECT_EQ(vtBlurOpImage(&a.record, &a.record, 2, 0), -1);
}

namespace {
int32_t chooseGreenFace(VtStyleRequest* request, void* user) {
  // user is the test's run counter, handed over along with the script.
  ++*static_cast<int*>(user);
  uint32_t flags = 0x2, colour = 0x9A2E22FF;
  std::memcpy(request->style + 0x04, &flags, 4);
  std::memcpy(request->style + 0x0C, &colour, 4);
  // Cleared flags are how the test tells a choice from VT_STYLE_NOTHING_CHOSEN.
  request->flags = 0;
  return 0;
}
}  // namespace

TEST(TitleStyle, TheRequesterAnswersItsScript) {
  qnvelmtitleTestReset();
  uint8_t* style = vtAllocSaveStyle();
  ASSERT_NE(style, nullptr);
  for (size_t i = 0; i < VT_SAVE_STYLE_SIZE; ++i) ASSERT_EQ(style[i], 0) << i;
  VtStyleRequest request{};
  request.size = 48;
  request.style = style;
  // With no script set the call still returns 0, so only the flags say that nothing was chosen.
  EXPECT_EQ(vtStyleRequest(&request), 0);
  EXPECT_EQ(request.flags & VT_STYLE_NOTHING_CHOSEN, VT_STYLE_NOTHING_CHOSEN);

  int runs = 0;
  qnvelmtitleTestSetStyleScript(chooseGreenFace, &runs);
  request.flags = 0;
  EXPECT_EQ(vtStyleRequest(&request), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(request.flags, 0u);
  uint32_t colour = 0;
  std::memcpy(&colour, style + 0x0C, 4);
  EXPECT_EQ(colour, 0x9A2E22FFu);
  vtFreeSaveStyle(style);

  qnvelmtitleTestSetAllocFails(1);
  EXPECT_EQ(vtAllocSaveStyle(), nullptr);
  QnvelmtitleCalls calls = qnvelmtitleTestCalls();
  // The refused allocation counts too: one that succeeded and one that failed. These exact totals
  // depend on the reset at the top.
  EXPECT_EQ(calls.allocStyle, 2);
  EXPECT_EQ(calls.freeStyle, 1);
  EXPECT_EQ(calls.styleRequest, 2);
  qnvelmtitleTestReset();
}

TEST(TitleByName, TextFunctionsAreFoundByName) {
  qnvelmtitleTestReset();
  // decltype takes the signature from the header without evaluating the expression, so the lookup
  // itself is by name at run time. It succeeds only if the symbol is exported unmangled to the
  // dynamic linker.
  auto setAspect = reinterpret_cast<decltype(&vtSetPixelAspect)>(dlsym(RTLD_DEFAULT, "vtSetPixelAspect"));
  ASSERT_NE(setAspect, nullptr);
  ASSERT_NE(dlsym(RTLD_DEFAULT, "vtTextImage"), nullptr);
  setAspect(1067);
  EXPECT_EQ(qnvelmtitleTestCalls().pixelAspect, 1067u);
  EXPECT_EQ(qnvelmtitleTestSetPresent("vtBlurOpImage", 0), -1);
}

TEST(TitleText, RendersCellsInTheTextColourOrTheTestsPicture) {
  qnvelmtitleTestReset();
  auto render = reinterpret_cast<decltype(&vtTextImage)>(dlsym(RTLD_DEFAULT, "vtTextImage"));
  ASSERT_NE(render, nullptr);
  VtTextImageParams params{};
  params.text = u"Abc";
  params.fontName = u"DejaVu Sans";
  params.size = 20;
  params.color = 0xEB8080FF;
  OpImage* image = render(&params);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 30);
  EXPECT_EQ(image->height, 20);
  EXPECT_EQ(image->type, OP_IMAGE_YUVA);
  uint32_t word = 0;
  // Reads the last pixel, row 19 and column 29, going by the image's own stride.
  std::memcpy(&word, image->data + static_cast<size_t>(image->bytesPerRow) * 19 + 29 * 4, 4);
  EXPECT_EQ(word, 0xEB8080FFu);
  QnvelmtitleCalls calls = qnvelmtitleTestCalls();
  EXPECT_EQ(calls.lastText, u"Abc");
  EXPECT_EQ(calls.lastFont, u"DejaVu Sans");
  EXPECT_EQ(calls.lastSize, 20);

  qnvelmtitleTestSetTextImage(image, 0);
  // Freed straight after being set, so the render below has to work from a copy.
  opFreeImage(image);
  // A different size from the first render, yet the width must still be 30, which shows that the
  // picture set above is returned instead of newly drawn cells.
  params.size = 90;
  OpImage* copy = render(&params);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, 30);
  opFreeImage(copy);
  qnvelmtitleTestSetTextImage(nullptr, 1);
  EXPECT_EQ(render(&params), nullptr);
  params.text = u"";
  // Turns the forced failure off first, so that the last null cannot be put down to it.
  qnvelmtitleTestSetTextImage(nullptr, 0);
  EXPECT_EQ(render(&params), nullptr);
  qnvelmtitleTestReset();
}
