// Effect helpers: fills, part scaling, field doubling and halving, random numbers.
#include "qnfxlib.h"

#include <gtest/gtest.h>

#include "outside/imagetest.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "scalelib.h"

namespace {

using imagetest::Image;
using imagetest::word;

TEST(FxSetImage, FillsTheHardwareFieldFormat) {
  Image field(opAllocImage(32, 2, OP_IMAGE_FIELD, 0));
  ASSERT_EQ(fxSetImage(field.get(), 0x10808000u), 0);
  EXPECT_EQ(field->data[63], 0x10);
  EXPECT_EQ(field->planeU[0], 0x80);
  EXPECT_EQ(field->planeU[31], 0x80);
  ASSERT_EQ(fxSetImage(field.get(), 0x405060FFu), 0);
  EXPECT_EQ(field->planeU[32 + 7], 0x50);   // second row, U group
  EXPECT_EQ(field->planeU[32 + 8], 0x60);   // second row, V group
  EXPECT_EQ(fxSetImage(nullptr, 0), -1);
}

TEST(FxScale2x, DoublesAndHalvesFieldWidths) {
  Image narrow(opAllocImage(4, 2, OP_IMAGE_FIELD, 0));
  const uint8_t luma[4] = {16, 40, 100, 200};
  for (int r = 0; r < 2; ++r) std::memcpy(narrow->data + r * 4, luma, 4);
  Image wide(opAllocImage(8, 2, OP_IMAGE_FIELD, 0));
  ASSERT_EQ(fxUpScale2x(narrow.get(), wide.get()), 0);
  const uint8_t doubled[8] = {16, 28, 40, 70, 100, 150, 200, 200};
  EXPECT_EQ(std::memcmp(wide->data, doubled, 8), 0);
  EXPECT_EQ(std::memcmp(wide->data + 8, doubled, 8), 0);

  Image halved(opAllocImage(4, 2, OP_IMAGE_FIELD, 0));
  ASSERT_EQ(fxDownScale2x(wide.get(), halved.get()), 0);
  const uint8_t pairs[4] = {22, 55, 125, 200};
  EXPECT_EQ(std::memcmp(halved->data + 4, pairs, 4), 0);

  // Mixed types are converted row by row.
  Image yuva(opAllocImage(4, 1, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(fxDownScale2x(wide.get(), yuva.get()), 0);
  EXPECT_EQ(word(*yuva, 1, 0) >> 24, 55u);

  EXPECT_EQ(fxUpScale2x(narrow.get(), halved.get()), -1);
  EXPECT_EQ(errno, static_cast<int>((FXLIB_MODULE << 16) | OPC_ERR_SIZE));
  EXPECT_EQ(fxDownScale2x(narrow.get(), narrow.get()), -1);
  EXPECT_EQ(fxUpScale2x(nullptr, wide.get()), -1);
}

TEST(FxScaleSP, ScalesAClippedWholePixelRectangle) {
  Image src(opAllocImage(20, 10, OP_IMAGE_YUVA, 0));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      reinterpret_cast<uint32_t*>(src->data)[y * 20 + x] = (uint32_t(16 + x * 10) << 24) | 0x008080FFu;
  Image a(opAllocImage(5, 4, OP_IMAGE_YUVA, 0)), b(opAllocImage(5, 4, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(fxScaleSP(src.get(), a.get(), 4, 2, 10, 6), 0);
  ASSERT_EQ(fastPartScale(src.get(), b.get(), 4, 2, 10, 6), 0);
  EXPECT_EQ(std::memcmp(a->data, b->data, 5 * 4 * 4), 0);
  EXPECT_EQ(word(*a, 0, 0) >> 24, 16u + 45u);  // mean of columns 4 and 5
  // A rectangle reaching past the source is cut at its edge.
  ASSERT_EQ(fxScaleSP(src.get(), a.get(), 15, 5, 100, 100), 0);
  ASSERT_EQ(fastPartScale(src.get(), b.get(), 15, 5, 5, 5), 0);
  EXPECT_EQ(std::memcmp(a->data, b->data, 5 * 4 * 4), 0);
  EXPECT_EQ(fxScaleSP(src.get(), a.get(), 25, 0, 5, 5), -1);
  EXPECT_EQ(fxScaleSP(src.get(), a.get(), 0, 0, 0, 5), -1);
}

TEST(FxRandom, StaysInRangeAndSpreadsFromEveryThread) {
  EXPECT_EQ(fxRandom(0), 0);
  EXPECT_EQ(fxRandom(-5), 0);
  EXPECT_EQ(fxRandom(1), 0);
  std::vector<int> buckets(10, 0);
  for (int i = 0; i < 10000; ++i) {
    const int v = fxRandom(10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    ++buckets[v];
  }
  for (int n : buckets) EXPECT_GT(n, 800);
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        const int v = fxRandom(0x7FFFFFFF);
        if (v < 0) ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int n : bad) EXPECT_EQ(n, 0);
}

}  // namespace
