// The graphics library: fills in each type, composing with alpha and clipping, scaling.
#include "qngxlib.h"

#include <gtest/gtest.h>

#include "outside/imagetest.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using imagetest::Image;
using imagetest::word;

TEST(GxSetImage, FillsEachTypeWithTheColour) {
  Image yuva(opAllocImage(5, 3, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(gxSetImage(yuva.get(), 0x00808000u, 0), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(word(*yuva, x, y), 0x00808000u);
  Image uyvy(opAllocImage(5, 3, OP_IMAGE_UYVY, 0));
  ASSERT_EQ(gxSetImage(uyvy.get(), 0x5A51F0FFu, 0), 0);
  EXPECT_EQ(uyvy->data[2 * uyvy->bytesPerRow + 0], 0x51);
  EXPECT_EQ(uyvy->data[2 * uyvy->bytesPerRow + 1], 0x5A);
  EXPECT_EQ(uyvy->data[2 * uyvy->bytesPerRow + 2], 0xF0);
  Image planar(opAllocImage(6, 4, OP_IMAGE_YUV420P, 0));
  ASSERT_EQ(gxSetImage(planar.get(), 0x5A51F0FFu, 0), 0);
  EXPECT_EQ(planar->data[23], 0x5A);
  EXPECT_EQ(planar->planeU[5], 0x51);
  EXPECT_EQ(planar->planeV[5], 0xF0);
  Image rgba(opAllocImage(2, 2, OP_IMAGE_RGBA, 0));
  ASSERT_EQ(gxSetImage(rgba.get(), 0xEB8080FFu, 0), 0);
  EXPECT_EQ(word(*rgba, 1, 1), 0xFFFFFFFFu);
  Image dv(opAllocImage(720, 288, OP_IMAGE_DV, 0));
  EXPECT_EQ(gxSetImage(dv.get(), 0, 0), -1);
  EXPECT_EQ(errno, static_cast<int>((GXLIB_MODULE << 16) | OPC_ERR_TYPE));
  EXPECT_EQ(gxSetImage(nullptr, 0, 0), -1);
}

TEST(GxCompose, PlacesBlendsAndClips) {
  Image target(opAllocImage(6, 4, OP_IMAGE_YUVA, 0));
  Image small(opAllocImage(3, 2, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(gxSetImage(target.get(), 0x108080FFu, 0), 0);
  ASSERT_EQ(gxSetImage(small.get(), 0xEB8080FFu, 0), 0);
  // Opaque at (4, 3): only the 2 x 1 part inside the target lands.
  ASSERT_EQ(gxCompose(small.get(), target.get(), 4, 3, 255, 0), 0);
  EXPECT_EQ(word(*target, 4, 3), 0xEB8080FFu);
  EXPECT_EQ(word(*target, 5, 3), 0xEB8080FFu);
  EXPECT_EQ(word(*target, 3, 3), 0x108080FFu);
  EXPECT_EQ(word(*target, 5, 2), 0x108080FFu);
  // Off the top-left corner: the source's lower-right pixel lands at (0, 0).
  ASSERT_EQ(gxCompose(small.get(), target.get(), -2, -1, 255, 0), 0);
  EXPECT_EQ(word(*target, 0, 0), 0xEB8080FFu);
  EXPECT_EQ(word(*target, 1, 0), 0x108080FFu);
  EXPECT_EQ(word(*target, 0, 1), 0x108080FFu);
  // Entirely outside: nothing, and no failure.
  EXPECT_EQ(gxCompose(small.get(), target.get(), 6, 0, 255, 0), 0);
  EXPECT_EQ(gxCompose(small.get(), target.get(), 0, -2, 255, 0), 0);
  // Positions far off either side are outside too, with no overflow.
  const uint32_t corner = word(*target, 0, 0);
  for (int32_t far : {INT32_MIN, INT32_MIN + 1, -2147483645, INT32_MAX}) {
    EXPECT_EQ(gxCompose(small.get(), target.get(), far, 0, 255, 0), 0) << far;
    EXPECT_EQ(gxCompose(small.get(), target.get(), 0, far, 255, 0), 0) << far;
  }
  EXPECT_EQ(word(*target, 0, 0), corner);

  // Half-transparent source pixels blend: a = 128.
  ASSERT_EQ(gxSetImage(small.get(), 0xEB808080u, 0), 0);
  ASSERT_EQ(gxSetImage(target.get(), 0x10808000u, 0), 0);
  ASSERT_EQ(gxCompose(small.get(), target.get(), 1, 1, 255, 0), 0);
  const uint32_t expectY = (0xEB * 128 + 0x10 * 127 + 127) / 255;
  EXPECT_EQ(word(*target, 2, 1), (expectY << 24) | 0x808000u | 128u);
  // Opacity scales the source alpha; opacity 0 leaves the target.
  const uint32_t before = word(*target, 2, 1);
  ASSERT_EQ(gxCompose(small.get(), target.get(), 1, 1, 0, 0), 0);
  EXPECT_EQ(word(*target, 2, 1), before);
  EXPECT_EQ(gxCompose(nullptr, target.get(), 0, 0, 255, 0), -1);
}

TEST(GxCompose, OntoAnotherTypeThroughYuva) {
  Image target(opAllocImage(4, 2, OP_IMAGE_UYVY, 0));
  ASSERT_EQ(gxSetImage(target.get(), 0x108080FFu, 0), 0);
  Image small(opAllocImage(2, 1, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(gxSetImage(small.get(), 0xEB5AF0FFu, 0), 0);
  ASSERT_EQ(gxCompose(small.get(), target.get(), 2, 1, 255, 0), 0);
  const uint8_t* row1 = target->data + target->bytesPerRow;
  EXPECT_EQ(row1[4], 0x5A);
  EXPECT_EQ(row1[5], 0xEB);
  EXPECT_EQ(row1[7], 0xEB);
  EXPECT_EQ(row1[1], 0x10);
  EXPECT_EQ(target->data[5], 0x10);
}

TEST(GxScale, ScalesTheWholeSourceLikeTheCommonLibrary) {
  Image src(opAllocImage(9, 7, OP_IMAGE_YUVA, 0));
  for (int i = 0; i < 63; ++i) reinterpret_cast<uint32_t*>(src->data)[i] = 0x01020304u * static_cast<uint32_t>(i % 50);
  Image a(opAllocImage(4, 3, OP_IMAGE_YUVA, 0)), b(opAllocImage(4, 3, OP_IMAGE_YUVA, 0));
  ASSERT_EQ(gxScale(src.get(), a.get(), 0), 0);
  ASSERT_EQ(opScaleImage(src.get(), b.get(), 0), 0);
  EXPECT_EQ(std::memcmp(a->data, b->data, 4 * 3 * 4), 0);
  EXPECT_EQ(gxScale(src.get(), nullptr, 0), -1);
}

}  // namespace
