// A box of plain characters for the editing tests, made from a UTF-16 string
// (u'\uE004' is a paragraph marker), with a renderer that only records which
// characters were rendered again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editorstate.h"
#include "edit.h"
#include "editinternal.h"
#include "qnvelmgui_driver.h"
#include "records.h"

namespace edittest {

constexpr char16_t M = PARAGRAPH_MARKER;

inline std::vector<TitleChar*>& renderedChars() {
  static std::vector<TitleChar*> rendered;
  return rendered;
}
inline bool& failRendering() {
  static bool fail = false;
  return fail;
}
inline int32_t recordingRenderer(const TitleDocument*, TitleBox*, TitleChar* ch) {
  if (failRendering()) return 0;
  renderedChars().push_back(ch);
  return 1;
}

inline TitleChar plainTemplate() {
  TitleChar t{};
  t.size = 0x1900;
  t.widthSize = 0x1900;
  t.width = 100;
  t.tracking = 100;
  t.lineSpacing = 100;
  t.borderWidth = 2;
  t.glyphAdvance = 640;
  t.faceLineHeight = 1280;
  t.faceAscender = 1024;
  t.lineIndex = -1;
  t.uniqueId = 77;
  std::strcpy(t.styleCategory, "gold_0001");
  t.displayName[0] = u'G';
  return t;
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

inline void appendChar(TitleBox* box, char16_t code, const TitleChar& tmpl) {
  TitleChar* ch = allocTitleChar(&tmpl);
  ch->code = code;
  appendNodeWithData(&box->characters, &ch->link, reinterpret_cast<uintptr_t>(ch));
}

// The text as it stands, markers included; the first character is the text's own.
inline BoxPtr makeBox(const std::u16string& text, const TitleChar& tmpl = plainTemplate()) {
  BoxPtr box(new TitleBox{});
  box->width = 200;
  box->height = 100;
  initList(&box->characters);
  for (char16_t code : text) appendChar(box.get(), code, tmpl);
  box->firstVisible = reinterpret_cast<TitleChar*>(getFirstNode(&box->characters));
  return box;
}

inline std::vector<TitleChar*> charsOf(const TitleBox* box) {
  std::vector<TitleChar*> out;
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) out.push_back(reinterpret_cast<TitleChar*>(n));
  return out;
}
inline TitleChar* charAt(const TitleBox* box, int index) {
  return index < 0 ? nullptr : reinterpret_cast<TitleChar*>(getNthNode(&box->characters, index + 1));
}
inline int indexOf(const TitleBox* box, const TitleChar* c) {
  const std::vector<TitleChar*> all = charsOf(box);
  auto it = std::find(all.begin(), all.end(), c);
  return it == all.end() ? -1 : int(it - all.begin());
}
inline std::u16string textOf(const TitleBox* box) {
  std::u16string out;
  for (TitleChar* c : charsOf(box)) out.push_back(c->code);
  return out;
}
// Indexes of the characters of the box that were rendered, in box order.
inline std::vector<int> renderedIndexes(const TitleBox* box) {
  std::vector<int> out;
  for (TitleChar* c : renderedChars()) out.push_back(indexOf(box, c));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A fresh editor state for every test: the mode, the marked block, the
// current attributes (with an extension in the generation-3 full mode).
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    setMode(0, 0);
    editRenderChar = recordingRenderer;
    renderedChars().clear();
    failRendering() = false;
    markAnchor = nullptr;
    markActive = 0;
    blockMarkMode = 0;
    markBackward = 0;
    shiftKeyHeld = ctrlKeyHeld = doubleClick = tripleClick = 0;
    documentModified = 0;
    systemClipboardNewer = 0;
    currentDocument = &doc_;
    doc_.scaleX = doc_.scaleY = 1.0;
    doc_.widthFactor = 1000.0;
  }
  void TearDown() override {
    clearCharClipboard();
    currentBox = nullptr;
    currentDocument = nullptr;
    markAnchor = nullptr;
    std::free(currentAttributes.extension);
    currentAttributes = TitleChar{};
    setModeOnly(0, 0);
  }
  static void setModeOnly(uint32_t newGui, int16_t lite) {
    useNewGui = newGui;
    liteMode = lite;
  }
  // The mode and currentAttributes made as a new character of that mode.
  void setMode(uint32_t newGui, int16_t lite) {
    setModeOnly(newGui, lite);
    std::free(currentAttributes.extension);
    currentAttributes = plainTemplate();
    currentAttributes.extension = nullptr;
    if (generation3Full())
      currentAttributes.extension = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));
  }
  // Makes the box the current one with the cursor (and anchor, -1 none) at indexes.
  TitleBox* edit(const std::u16string& text, int cursor, int anchor = -1) {
    box_ = makeBox(text);
    currentBox = box_.get();
    box_->cursor = charAt(box_.get(), cursor);
    markAnchor = charAt(box_.get(), anchor);
    markActive = anchor >= 0;
    return box_.get();
  }

  TitleDocument doc_{};
  BoxPtr box_;
};

}  // namespace edittest
