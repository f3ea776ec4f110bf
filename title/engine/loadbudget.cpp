#include "loadbudget.h"

#include "opbridgecommon.h"

namespace {

struct LoadBudgetLeft {
  uint64_t load = 0;  // which load runs on this thread; 0: none
  uint64_t bytes = 0;
  uint64_t pixels = 0;
  bool spent = false;
};
thread_local LoadBudgetLeft budget;
thread_local uint64_t loadsStarted = 0;

bool takeFrom(uint64_t& left, uint64_t amount) {
  if (budget.spent || amount > left) {
    budget.spent = true;
    return false;
  }
  left -= amount;
  return true;
}

}  // namespace

TitleLoadBudget::TitleLoadBudget(uint64_t bytes, uint64_t charPixels) {
  budget = LoadBudgetLeft{++loadsStarted, bytes, charPixels, false};
}

TitleLoadBudget::~TitleLoadBudget() { budget = LoadBudgetLeft{}; }

bool takeLoadBytes(uint64_t bytes) { return budget.load == 0 || takeFrom(budget.bytes, bytes); }

void giveLoadBytes(uint64_t bytes) {
  if (budget.load != 0) budget.bytes += bytes;
}

bool takeLoadPixels(uint64_t pixels) { return budget.load == 0 || takeFrom(budget.pixels, pixels); }

bool loadBudgetHolds(uint64_t bytes, uint64_t pixels) {
  return budget.load == 0 || (!budget.spent && bytes <= budget.bytes && pixels <= budget.pixels);
}

bool loadBudgetSpent() { return budget.load != 0 && budget.spent; }

LoadBytesHeld::~LoadBytesHeld() {
  if (held_ != 0 && budget.load == budget_) giveLoadBytes(held_);
}

bool LoadBytesHeld::take(uint64_t bytes) {
  if (budget.load == 0) return true;
  if (budget_ != budget.load) held_ = 0;  // that load has ended
  if (!takeLoadBytes(bytes)) return false;
  budget_ = budget.load;
  held_ += bytes;
  return true;
}

uint64_t charRenderPasses(const TitleChar* ch) {
  if (!ch) return 0;
  return 2 + (ch->borderWidth > 0) + (ch->depth3D > 0) + (ch->bevelWidth > 0) + (ch->distortionAmount > 0) +
         (ch->extension && ch->extension->shadowBlur > 0);
}

uint64_t loadImageBytes(int64_t width, int64_t height, uint32_t type) {
  if (width <= 0 || height <= 0) return 0;
  return uint64_t(width) * uint64_t(height) * (type == OP_IMAGE_BYTE ? 1 : 4);
}

OpImage* allocLoadImage(int32_t width, int32_t height, uint32_t type) {
  const uint64_t bytes = loadImageBytes(width, height, type);
  if (!takeLoadBytes(bytes)) return nullptr;
  OpImage* image = opAllocImage(width, height, type, 0);
  if (!image) giveLoadBytes(bytes);
  return image;
}

void freeLoadImage(OpImage* image) {
  if (!image) return;
  giveLoadBytes(loadImageBytes(image->width, image->height, image->type));
  opFreeImage(image);
}
