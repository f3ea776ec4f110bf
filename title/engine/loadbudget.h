// What a title load may take. While a TitleLoadBudget lives on a thread, the
// memory that reading its boxes and characters holds there (the images and
// glyph maps they keep, and what rendering a character works in while it
// runs) and the pixels that rendering works on are counted against it. What
// is not left is refused, the budget is spent from then on, and the read that
// passed it fails: a stored title cannot make a load take more memory and time
// than the budget. Budgets do not nest. Without a budget every request is met.
#pragma once

#include <cstdint>

#include "records.h"

class TitleLoadBudget {
 public:
  TitleLoadBudget(uint64_t bytes, uint64_t charPixels);
  ~TitleLoadBudget();
  TitleLoadBudget(const TitleLoadBudget&) = delete;
  TitleLoadBudget& operator=(const TitleLoadBudget&) = delete;
};

// What a whole title document may take: far more than a page the editor
// makes at the frame it is drawn at (a full PAL frame box is 1.6 MB, a
// character of the editor's largest size 0.25 M pixels, a pass each for the
// plain glyph and each effect), far less than the machine has, and rendered
// in a few seconds at the most.
constexpr uint64_t TITLE_LOAD_IMAGE_BYTES = 128ull << 20;
constexpr uint64_t TITLE_LOAD_CHAR_PIXELS = 48ull << 20;

// Bytes of memory the running load holds from now on; false when they are not
// left. giveLoadBytes hands back bytes taken for a block freed again within
// the same load (a step's result that a later step replaced).
bool takeLoadBytes(uint64_t bytes);
void giveLoadBytes(uint64_t bytes);
// Pixels of rendering work; false when they are not left.
bool takeLoadPixels(uint64_t pixels);
// Whether the running load's budget still holds these, taking nothing.
bool loadBudgetHolds(uint64_t bytes, uint64_t pixels);
// True once the running load was refused something.
bool loadBudgetSpent();

// Working memory of one step: what it takes is given back when it ends (to
// the budget it was taken from, if that still runs).
class LoadBytesHeld {
 public:
  LoadBytesHeld() = default;
  ~LoadBytesHeld();
  bool take(uint64_t bytes);
  LoadBytesHeld(const LoadBytesHeld&) = delete;
  LoadBytesHeld& operator=(const LoadBytesHeld&) = delete;

 private:
  uint64_t held_ = 0;
  uint64_t budget_ = 0;  // the load it was taken from
};

// The passes rendering a character makes over its pixels, the measure of its
// time: two for the plain glyph (outline and fills), one more for each effect
// it has (border, extrusion, bevel, distortion, blurred shadow).
uint64_t charRenderPasses(const TitleChar* ch);

// An image of the op library's types OP_IMAGE_YUVA or OP_IMAGE_BYTE whose
// pixels the running load's budget holds; null, with nothing taken, when the
// budget cannot hold them or the image cannot be made. freeLoadImage frees
// one that allocLoadImage made in the same load and gives its pixels back.
OpImage* allocLoadImage(int32_t width, int32_t height, uint32_t type);
void freeLoadImage(OpImage* image);
uint64_t loadImageBytes(int64_t width, int64_t height, uint32_t type);
