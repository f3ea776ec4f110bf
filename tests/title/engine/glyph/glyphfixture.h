// Characters, documents and glyph maps for the glyph stage's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "editorstate.h"
#include "glyph.h"
#include "records.h"

namespace glyphtest {

struct CharDeleter {
  void operator()(TitleChar* ch) const { freeTitleChar(ch); }
};
using CharPtr = std::unique_ptr<TitleChar, CharDeleter>;

// A character with the defaults of a new style in the current GUI mode.
inline CharPtr newChar(uint16_t code = 'A') {
  CharPtr ch(allocTitleChar(nullptr));
  if (ch) ch->code = code;
  return ch;
}

inline TitleDocument squareDocument() {
  TitleDocument doc{};
  doc.scaleX = 1.0;
  doc.scaleY = 1.0;
  doc.pixelAspect = 1000.0;
  doc.widthFactor = 1000.0;
  return doc;
}

// Glyph maps of width x height whose coverage is given row by row.
inline GlyphMaps* mapsWithCoverage(int width, int height, const std::vector<uint8_t>& coverage) {
  GlyphMaps* maps = allocGlyphMaps(width, height);
  if (maps) std::memcpy(maps->coverageMap, coverage.data(), std::min(coverage.size(), size_t(width) * height));
  return maps;
}

// A fully covered rectangle inside an empty margin.
inline std::vector<uint8_t> filledRect(int width, int height, int x0, int y0, int w, int h, uint8_t value = 255) {
  std::vector<uint8_t> c(size_t(width) * height, 0);
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) c[size_t(y) * width + x] = value;
  return c;
}

inline size_t at(const GlyphMaps* maps, int x, int y) { return size_t(y) * size_t(maps->width) + size_t(x); }

// Every test starts and ends in the classic GUI.
class GuiModeTest : public ::testing::Test {
 protected:
  void SetUp() override { setMode(0, 0); }
  void TearDown() override { setMode(0, 0); }
  static void setMode(uint32_t newGui, int16_t lite) {
    useNewGui = newGui;
    liteMode = lite;
  }
};

}  // namespace glyphtest
