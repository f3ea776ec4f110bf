#include <gtest/gtest.h>

#include <memory>

#include "qncommon/bytes.h"

TEST(ByteReader, ReadsLittleAndBigEndianWords) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  qn::ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u16(), 0x0201);
  EXPECT_EQ(r.u32(), 0x06050403u);
  EXPECT_EQ(r.u16be(), 0x0708);
  EXPECT_EQ(r.u8(), 0x09);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(ByteReader, RefusesReadsPastTheEnd) {
  // A heap block of exactly the readable size, so ASan sees any overrun.
  auto data = std::make_unique<uint8_t[]>(3);
  data[0] = 0xAA; data[1] = 0xBB; data[2] = 0xCC;
  qn::ByteReader r(data.get(), 3);
  EXPECT_EQ(r.u16(), 0xBBAA);
  EXPECT_EQ(r.u32(), 0u);  // only one byte left: refused, yields zero
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0u);   // a failed reader stays failed
  uint8_t out[4] = {1, 2, 3, 4};
  EXPECT_FALSE(r.bytes(out, 4));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 0);
}

TEST(ByteReader, SeekAndSubReadersStayInBounds) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  qn::ByteReader r(data, sizeof data);
  EXPECT_TRUE(r.seek(6));
  EXPECT_FALSE(r.has(1));
  EXPECT_FALSE(r.seek(7));
  qn::ByteReader r2(data, sizeof data);
  r2.skip(2);
  qn::ByteReader sub = r2.sub(3);
  EXPECT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub.u16(), 0x0403);
  EXPECT_EQ(sub.u16(), 0u);
  EXPECT_FALSE(sub.ok());
  EXPECT_TRUE(r2.ok());
  EXPECT_EQ(r2.u8(), 6);
  // A huge length cannot wrap the bounds check.
  qn::ByteReader r3(data, sizeof data);
  r3.skip(1);
  EXPECT_FALSE(r3.has(SIZE_MAX));
  EXPECT_TRUE(r3.view(SIZE_MAX).empty());
  EXPECT_FALSE(r3.ok());
}

TEST(ByteWriter, WritesAndPatchesAtOffsets) {
  qn::ByteWriter w;
  w.u32(0x9E700201u);
  w.u16be(0x1234);
  w.padTo(8);
  EXPECT_TRUE(w.putU16At(6, 0xBEEF));
  EXPECT_FALSE(w.putU32At(6, 0));  // would run past the end
  const std::vector<uint8_t> want = {0x01, 0x02, 0x70, 0x9E, 0x12, 0x34, 0xEF, 0xBE};
  EXPECT_EQ(w.buffer(), want);
}
