// Bitmap fonts written chunk by chunk with struct.
#include <cerrno>
#include <cstring>

#include "qnvelmres.h"
#include "res_fixture.h"

using restest::ResTest;

namespace {

uint32_t lengthBefore(const void* data) {
  uint32_t n;
  std::memcpy(&n, static_cast<const uint8_t*>(data) - 4, 4);
  return n;
}

class FontTest : public ResTest {};

TEST_F(FontTest, ChunksAreHandedOutInFileOrder) {
  ResBitmapFont* font = resLoadFont("good");
  ASSERT_NE(font, nullptr);
  const auto* head = static_cast<const uint8_t*>(font->dhfc);
  ASSERT_EQ(lengthBefore(head), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(head[i], i);
  ASSERT_EQ(lengthBefore(font->ffoc), 16u);
  uint32_t offsets[4];
  std::memcpy(offsets, font->ffoc, sizeof offsets);
  EXPECT_EQ(offsets[3], 20u);
  ASSERT_EQ(lengthBefore(font->diwc), 3u);
  EXPECT_EQ(std::memcmp(font->diwc, "\x03\x06\x0b", 3), 0);
  ASSERT_EQ(lengthBefore(font->fedc), 33u);
  EXPECT_EQ(static_cast<const uint8_t*>(font->fedc)[32], 0xAA);
  // The file starts with 10 bytes before the first chunk.
  EXPECT_EQ(static_cast<uint8_t*>(font->dhfc) - static_cast<uint8_t*>(font->buffer), 18);
  resFreeFont(font);
  resFreeFont(nullptr);
  ResBitmapFont* again = resLoadFontOnDevice("good", nullptr);
  EXPECT_NE(again, nullptr);
  resFreeFont(again);
}

TEST_F(FontTest, BrokenChunkRunsFail) {
  struct { const char* name; int err; } cases[] = {
      {"nothird", RES_ENOCHUNK}, {"nofirst", RES_ENOCHUNK}, {"cutlast", RES_ENOCHUNK},
      {"hugelength", RES_ENOCHUNK}, {"nosuchfont", RES_ENOFILE}};
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(resLoadFont(c.name), nullptr) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }
}

}  // namespace
