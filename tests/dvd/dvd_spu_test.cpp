// Sub-picture units: golden bytes of the run-length codes and the control
// sequence, and libavcodec's DVD sub-picture decoder reading our units back.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "dvd_test_support.h"
#include "logger_capture.h"
#include "spu_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

UnitPtr encode(const DvdContext* disc, const Bytes& pixels, int width, int height) {
  return UnitPtr(spuEncodeBitmap(disc, pixels.data(), width, height));
}

// The coded top field of a one-row bitmap: from byte 6 up to the two zero
// bytes in front of the (empty) bottom field.
Bytes topFieldOfRow(const Bytes& row) {
  UnitPtr unit = encode(nullptr, row, static_cast<int>(row.size()), 1);
  if (!unit) return {};
  const uint8_t* d = unit.get() + be16(unit.get() + 2);
  uint32_t bottom = be16(d + 21);
  return Bytes(unit.get() + 6, unit.get() + bottom - 2);
}

Bytes runs(std::initializer_list<std::pair<int, uint8_t>> list) {
  Bytes row;
  for (auto [n, c] : list) row.insert(row.end(), static_cast<size_t>(n), c);
  return row;
}

TEST(SpuCodec, RunLengthClassesAsGoldenBytes) {
  struct Case {
    const char* what;
    Bytes row;
    Bytes coded;
  } cases[] = {
      {"3 pixels: 4-bit code, then alignment", runs({{3, 1}}), {0xD0}},
      {"4 pixels: 8-bit code", runs({{4, 2}}), {0x12}},
      {"15 pixels: 8-bit code", runs({{15, 1}}), {0x3D}},
      {"16 pixels: 12-bit code and alignment", runs({{16, 3}}), {0x04, 0x30}},
      {"63 pixels: 12-bit code", runs({{63, 2}}), {0x0F, 0xE0}},
      {"64 pixels ending the line: count 0", runs({{64, 1}}), {0x00, 0x01}},
      {"64 pixels mid-row: count 64", runs({{64, 1}, {1, 2}}), {0x01, 0x01, 0x60}},
      {"255 pixels mid-row", runs({{255, 3}, {1, 0}}), {0x03, 0xFF, 0x40}},
      {"300 pixels mid-row: 255 and 45", runs({{300, 1}, {1, 0}}), {0x03, 0xFD, 0x0B, 0x54}},
      {"a whole blank 720-pixel line", runs({{720, 0}}), {0x00, 0x00}},
      {"300 pixels ending the line", runs({{2, 1}, {300, 2}}), {0x90, 0x00, 0x20}},
      {"single pixels", runs({{1, 1}, {1, 2}, {1, 3}, {2, 0}}), {0x56, 0x78}},
  };
  for (const Case& c : cases) EXPECT_EQ(topFieldOfRow(c.row), c.coded) << c.what;
}

TEST(SpuCodec, UnitLayoutAndControlSequence) {
  const Bytes golden = {
      0x00, 0x24, 0x00, 0x0B, 0x00, 0x00,  // size 36, control at 11
      0x12, 0x00, 0x00,                    // top field, two zero bytes
      0x00, 0x00,                          // empty bottom field, two zero bytes
      0x00, 0x00, 0x00, 0x0B,              // delay 0, the next sequence is this one
      0x00, 0x03, 0x32, 0x10,              // forced start, colours 3 2 1 0
      0x04, 0xFF, 0xF0,                    // contrast at interface level 0
      0x05, 0x16, 0x61, 0x69, 0x00, 0x20, 0x02,  // x 358-361, y 2-2
      0x06, 0x00, 0x06, 0x00, 0x09,        // field offsets
      0xFF,                                // end of the sequence
      0xFF,                                // pad to an even size
  };
  UnitPtr unit = encode(nullptr, runs({{4, 2}}), 4, 1);
  ASSERT_TRUE(unit);
  EXPECT_EQ(Bytes(unit.get(), unit.get() + golden.size()), golden);
  // The rest of the buffer stays zero, so a lone unit is a chain of one.
  for (uint32_t i = static_cast<uint32_t>(golden.size()); i < SPU_BUFFER_BYTES; ++i)
    ASSERT_EQ(unit.get()[i], 0) << i;
  EXPECT_EQ(spuCountUnits(unit.get()), 1);

  ContextPtr disc = newContext();
  ASSERT_TRUE(disc);
  disc->interfaceLevel = 1;
  UnitPtr later = encode(disc.get(), runs({{4, 2}}), 4, 1);
  ASSERT_TRUE(later);
  EXPECT_EQ(later.get()[11 + 9], 0x0F) << "background and frames transparent from level 1 on";
  EXPECT_EQ(later.get()[11 + 10], 0xF0);
}

TEST(SpuCodec, BlankMenuBitmapCodesOneCodeARow) {
  Bytes blank(720 * 573, 0);
  UnitPtr unit = encode(nullptr, blank, 720, 573);
  ASSERT_TRUE(unit);
  // 287 top rows and 286 bottom rows of 2 bytes, the headers and the sequence; even, so no pad.
  const uint32_t control = 6 + 287 * 2 + 2 + 286 * 2 + 2;
  EXPECT_EQ(be16(unit.get()), control + 24);
  EXPECT_EQ(be16(unit.get() + 2), control);
  EXPECT_EQ(be16(unit.get() + control + 21), 6 + 287 * 2 + 2);
}

TEST(SpuCodec, LineOverTheBitLimitEndsItsField) {
  Bytes pixels(720 * 4, 0);
  for (int c = 0; c < 720; ++c) pixels[2 * 720 + c] = static_cast<uint8_t>(1 + c % 2);
  UnitPtr unit = encode(nullptr, pixels, 720, 4);
  ASSERT_TRUE(unit);
  const uint8_t* d = unit.get() + be16(unit.get() + 2);
  EXPECT_EQ(be16(d + 21), 6u + 2 + 2) << "the top field holds row 0 only";
  EXPECT_EQ(be16(unit.get() + 2), 10u + 4 + 2) << "the bottom field holds rows 1 and 3";
}

TEST(SpuCodec, RefusesWhatItCannotCode) {
  Bytes pixels(721 * 575, 0);
  loggerCaptureClear();
  EXPECT_FALSE(encode(nullptr, pixels, 721, 10));
  EXPECT_FALSE(encode(nullptr, pixels, 720, 575));
  auto events = loggerCapturedFor(DVD_MODULE_CODE);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, 4);
  EXPECT_EQ(events[0].file, "src\\spu_codec");
  EXPECT_EQ(events[0].text, " ");

  EXPECT_FALSE(spuEncodeBitmap(nullptr, nullptr, 16, 16));
  EXPECT_FALSE(encode(nullptr, pixels, -1, 16));
  EXPECT_FALSE(encode(nullptr, pixels, 16, -1));
  Bytes bad(16 * 16, 0);
  bad[200] = 4;
  EXPECT_FALSE(encode(nullptr, bad, 16, 16));
}

TEST(SpuCodec, FieldsThatOutgrowTheBufferGiveNoUnit) {
  // Each row stays just under the line limit (359 single pixels, then one run
  // to the end), so every row is coded and the unit would pass 53,220 bytes.
  Bytes pixels(720 * 574, 0);
  for (int r = 0; r < 574; ++r)
    for (int c = 0; c < 359; ++c) pixels[static_cast<size_t>(r) * 720 + static_cast<size_t>(c)] = c % 2 ? 1 : 2;
  EXPECT_FALSE(encode(nullptr, pixels, 720, 574));
  // Half the rows fit.
  EXPECT_TRUE(encode(nullptr, pixels, 720, 200));
}

void expectDecodesTo(const UnitPtr& unit, const Bytes& pixels, int width, int height) {
  ASSERT_TRUE(unit);
  DecodedSpu spu = decodeSpu(unit.get(), be16(unit.get()));
  ASSERT_TRUE(spu.ok);
  EXPECT_EQ(spu.x, (720 - width) / 2);
  EXPECT_EQ(spu.y, 2);
  ASSERT_EQ(spu.width, width);
  ASSERT_EQ(spu.height, height);
  EXPECT_EQ(spu.indices, pixels);
}

TEST(SpuCodec, LibavcodecDecodesFramesAtBothWidths) {
  for (int width : {720, 704}) {
    for (int height : {573, 477}) {
      SpuBitmap* bitmap = spuNewBitmap(width, height);
      ASSERT_NE(bitmap, nullptr);
      spuDrawFrame(bitmap, 98, 172, 137, 106, 8);
      spuDrawFrame(bitmap, -20, -30, 120, 90, 6);                   // cut at the top left
      spuDrawFrame(bitmap, width - 50, height - 40, 100, 100, 5);  // cut at the bottom right
      spuFillRect(bitmap, 300, 300, 40, 40, 1);
      spuFillRect(bitmap, 310, 310, 20, 20, 2);
      Bytes pixels(bitmap->pixels, bitmap->pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
      UnitPtr unit(spuEncodeBitmap(nullptr, bitmap->pixels, width, height));
      expectDecodesTo(unit, pixels, width, height);
      if (width == 704) {
        // The player shows a 704-pixel bitmap from picture column 8 to 711.
        const uint8_t* d = unit.get() + be16(unit.get() + 2);
        EXPECT_EQ((d[12] << 4) | (d[13] >> 4), 8);
        EXPECT_EQ(((d[13] & 0xF) << 8) | d[14], 711);
      }
      spuFreeBitmap(bitmap);
    }
  }
}

TEST(SpuCodec, LibavcodecDecodesRandomRuns) {
  std::mt19937 random(7);
  const int width = 720, height = 96;
  Bytes pixels;
  for (int r = 0; r < height; ++r) {
    int c = 0;
    while (c < width) {
      // Runs long enough to stay below the line limit, some across every code class.
      int n = std::min(width - c, static_cast<int>(random() % 3 == 0 ? 1 + random() % 300 : 4 + random() % 20));
      pixels.insert(pixels.end(), static_cast<size_t>(n), static_cast<uint8_t>(random() % 4));
      c += n;
    }
  }
  UnitPtr unit = encode(nullptr, pixels, width, height);
  expectDecodesTo(unit, pixels, width, height);
}

TEST(SpuCodec, FillAndFrameClipToTheBitmap) {
  struct Case {
    int x, y, w, h;
    int expectedCount;
  } cases[] = {
      {-4, -4, 8, 8, 16},  // shortened by the negative start
      {12, 12, 10, 10, 16},  // cut at the right and bottom
      {16, 0, 4, 4, 0},    // entirely right of the bitmap
      {0, 0, 0, 5, 0},     // no width
      {-10, 2, 5, 5, 0},   // nothing left after the cut
      {2, 3, 4, 5, 20},
  };
  for (const Case& c : cases) {
    SpuBitmap* bitmap = spuNewBitmap(16, 16);
    ASSERT_NE(bitmap, nullptr);
    spuFillRect(bitmap, c.x, c.y, c.w, c.h, 2);
    int count = 0;
    for (int i = 0; i < 256; ++i) count += bitmap->pixels[i] == 2;
    EXPECT_EQ(count, c.expectedCount) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    spuFreeBitmap(bitmap);
  }
  spuFillRect(nullptr, 0, 0, 4, 4, 1);

  // A frame starting above and left of the bitmap still shows its bottom and right bars.
  SpuBitmap* bitmap = spuNewBitmap(16, 16);
  spuDrawFrame(bitmap, -5, -5, 15, 15, 2);
  auto at = [&](int x, int y) { return bitmap->pixels[y * 16 + x]; };
  EXPECT_EQ(at(0, 8), 3);  // bottom bar: lines 8 and 9
  EXPECT_EQ(at(0, 9), 3);
  EXPECT_EQ(at(8, 0), 3);  // right bar: columns 8 and 9
  EXPECT_EQ(at(9, 4), 3);
  EXPECT_EQ(at(4, 4), 0);  // inside
  EXPECT_EQ(at(10, 4), 0);
  EXPECT_EQ(at(4, 10), 0);
  // A frame width of any size (the host's frame-width keys) is clipped like
  // any rectangle: the top bar covers the frame's columns from its top down,
  // the bottom bar from the bitmap's top to the frame's bottom.
  std::memset(bitmap->pixels, 0, 256);
  spuDrawFrame(bitmap, 2, 4, 6, 5, INT_MAX);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(x, y), x >= 2 && x < 8 ? 3 : 0) << x << "," << y;
  std::memset(bitmap->pixels, 0, 256);
  spuDrawFrame(bitmap, 2, 4, 6, 5, INT_MIN);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(bitmap->pixels[i], 0) << i;
  spuFreeBitmap(bitmap);
  EXPECT_EQ(spuNewBitmap(0, 10), nullptr);
  EXPECT_EQ(spuNewBitmap(10, -1), nullptr);
}

TEST(SpuCodec, JoinAndCountChains) {
  UnitPtr first = encode(nullptr, runs({{4, 2}}), 4, 1);
  UnitPtr second = encode(nullptr, Bytes(720 * 2, 1), 720, 2);
  uint32_t size1 = be16(first.get()), size2 = be16(second.get());
  UnitPtr chain(spuJoinUnits(first.release(), second.release()));
  ASSERT_TRUE(chain);
  EXPECT_EQ(spuCountUnits(chain.get()), 2);
  EXPECT_EQ(be16(chain.get() + size1 + size2), 0u);
  auto units = chainUnits(chain.get());
  ASSERT_EQ(units.size(), 2u);
  EXPECT_TRUE(decodeSpu(units[1].data(), units[1].size()).ok);

  UnitPtr lone = encode(nullptr, runs({{4, 2}}), 4, 1);
  uint8_t* raw = lone.get();
  EXPECT_EQ(spuJoinUnits(lone.release(), nullptr), raw) << "no second unit: the first unchanged";
  UnitPtr keep(raw);
  EXPECT_EQ(spuJoinUnits(nullptr, encode(nullptr, runs({{4, 2}}), 4, 1).release()), nullptr);
  EXPECT_EQ(spuCountUnits(nullptr), 0);

  // A size word above the unit limit ends the count with an information event.
  Bytes bogus = {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  loggerCaptureClear();
  EXPECT_EQ(spuCountUnits(bogus.data()), 1);
  EXPECT_TRUE(loggerCapturedFor(DVD_MODULE_CODE).empty());
  bogus[4] = 0xD0;
  bogus[5] = 0x00;  // 0xD000 = 53,248
  EXPECT_EQ(spuCountUnits(bogus.data()), 1);
  auto events = loggerCapturedFor(DVD_MODULE_CODE);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, 6);
}

}  // namespace
