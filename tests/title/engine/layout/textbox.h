// A text box made from a UTF-16 string for the layout and redraw tests: every
// character has the same plain metrics unless a test changes them.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editorstate.h"
#include "records.h"

namespace layouttest {

// Metrics of every test character, 26.6: a 10-pixel advance, a 20-pixel line
// with the baseline 16 pixels down.
constexpr int32_t kAdvance = 640;
constexpr int32_t kLineHeight = 1280;
constexpr int32_t kAscender = 1024;

inline TitleChar plainTemplate() {
  TitleChar t{};
  t.size = 0x1900;
  t.widthSize = 0x1900;
  t.width = 100;
  t.tracking = 100;
  t.lineSpacing = 100;
  t.glyphAdvance = kAdvance;
  t.faceLineHeight = kLineHeight;
  t.faceAscender = kAscender;
  t.lineIndex = -1;
  return t;
}

inline TitleDocument plainDocument() {
  TitleDocument d{};
  d.scaleX = 1.0;
  d.scaleY = 1.0;
  d.widthFactor = 1000.0;
  return d;
}

struct BoxFree {
  void operator()(TitleBox* box) const {
    while (Node* n = removeFirstNode(&box->characters)) freeTitleChar(reinterpret_cast<TitleChar*>(n));
    for (OpImage* image : {box->boxImage, box->backgroundTexture, box->backgroundImage, box->maskImage, box->maskTexture})
      if (image) opFreeImage(image);
    delete box;
  }
};
using BoxPtr = std::unique_ptr<TitleBox, BoxFree>;

// A box of the given size holding text (u'\uE004' for paragraph markers; a
// text that does not start with one gets one in front).
inline BoxPtr makeBox(const std::u16string& text, int32_t width, int32_t height,
                      const TitleChar& tmpl = plainTemplate()) {
  BoxPtr box(new TitleBox{});
  box->width = width;
  box->height = height;
  initList(&box->characters);
  std::u16string all = text;
  if (all.empty() || all[0] != PARAGRAPH_MARKER) all.insert(all.begin(), char16_t(PARAGRAPH_MARKER));
  for (char16_t code : all) {
    TitleChar* ch = allocTitleChar(&tmpl);
    ch->code = code;
    appendNodeWithData(&box->characters, &ch->link, reinterpret_cast<uintptr_t>(ch));
  }
  return box;
}

inline std::vector<TitleChar*> charsOf(const TitleBox* box) {
  std::vector<TitleChar*> out;
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) out.push_back(reinterpret_cast<TitleChar*>(n));
  return out;
}

// Index of each line's first character in the box's text.
inline std::vector<int> lineStarts(const TitleBox* box) {
  const std::vector<TitleChar*> chars = charsOf(box);
  std::vector<int> out;
  for (uint32_t i = 0; i < box->lineCount; ++i) {
    int index = -1;
    for (size_t k = 0; k < chars.size(); ++k)
      if (chars[k] == box->lines[i].firstChar) index = int(k);
    out.push_back(index);
  }
  return out;
}

inline std::vector<int32_t> layoutXs(const TitleBox* box) {
  std::vector<int32_t> out;
  for (TitleChar* c : charsOf(box)) out.push_back(c->layoutX);
  return out;
}

// Resets the editor switches that layout reads.
struct EditorModeGuard {
  EditorModeGuard() { reset(); }
  ~EditorModeGuard() { reset(); }
  static void reset() {
    useNewGui = 0;
    liteMode = 0;
    editorStartupFlags = 1;
  }
};

}  // namespace layouttest
