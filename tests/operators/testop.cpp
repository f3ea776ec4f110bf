// A test operator. One source builds several modules; LIST_VARIANT picks the
// self-description each returns, so the loader's checks meet real modules.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "opbridge.h"
#include "qntask.h"
#include "testop.h"

#ifndef LIST_VARIANT
#define LIST_VARIANT 0
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestOpLog logState;
int mode = TESTOP_MODE_OK;
TestOpHook hook = nullptr;
int shared[4];
const char versionLine[] = "$Id: testop.cc 3.14 2016/01/01 00:00:00 qn Exp $";
const uint32_t popupItems[] = {11, 12, 0};

OpGadgetRecord slider = {2, 1, 0x4, {}};
OpGadgetRecord area = {3, 2, 0, {}};
OpGadgetRecord button = {4, 3, 0x2, {}};
[[maybe_unused]] OpGadgetRecord plainButton = {4, 4, 0, {}};
[[maybe_unused]] OpGadgetRecord popup = {0, 5, 0, {}};

[[maybe_unused]] int32_t entry(OperatorMessage* msg) {
  TestOpCall& c = logState.calls[logState.count % TESTOP_MAX_CALLS];
  c.command = msg->command;
  c.flags = msg->flags;
  c.position = msg->position;
  c.easedPosition = msg->easedPosition;
  c.task = taskIdSelf();
  const char* name = taskName(c.task);
  std::snprintf(c.taskName, sizeof c.taskName, "%s", name ? name : "");
  c.sliderValue = slider.u.slider.value;
  c.areaX = area.u.area.x;
  c.areaY = area.u.area.y;
  c.areaW = area.u.area.w;
  c.areaH = area.u.area.h;
  c.shared = shared[0];
  c.fieldsPerSecond = msg->fieldsPerSecond;
  c.privateData = msg->privateData;
  logState.count++;
  shared[0] += 1;
  if (hook != nullptr) return hook(msg);
  switch (mode) {
    case TESTOP_MODE_FAIL:
      errno = 1234;
      return -1;
    case TESTOP_MODE_HANG:
      // Never answers within the give-up time; ends once the kernel has
      // marked the task deleted (its next blocking call) or after a bound.
      for (int i = 0; i < 2000; ++i) taskDelay(1);
      return 0;
    default:
      return 0;
  }
}

void resetGadgets() {
  slider.u.slider.minimum = 0;
  slider.u.slider.maximum = 1000;
  slider.u.slider.value = 100;
  area.u.area.x = 100;
  area.u.area.y = 50;
  area.u.area.w = 201;
  area.u.area.h = 101;
  popup.u.popup.items = popupItems;
}

#define T(n) (OP_TAG_BASE + (n))
#define PTR(p) reinterpret_cast<uintptr_t>(p)

#if LIST_VARIANT == 0  // a full operator
OperatorInfoTag list[] = {
    {OP_TAG_FLAGS, 0x800},         {OP_TAG_KIND, 1},
    {OP_TAG_ENTRY, 0},             {OP_TAG_IMAGE_TYPES, 0x2},
    {OP_TAG_GADGET + 0, 0},        {OP_TAG_GADGET + 1, 0},
    {OP_TAG_GADGET + 2, 0},        {OP_TAG_GADGET + 3, 0},
    {OP_TAG_START_FLAGS, 0x55},    {OP_TAG_VERSION, 0},
    {OP_TAG_PRIVATE_SIZE, 64},     {OP_TAG_SHARED_DATA, 0},
    {OP_TAG_SHARED_SIZE, sizeof shared}, {0, 0}};
void fill() {
  list[2].value = PTR(&entry);
  list[4].value = PTR(&slider);
  list[5].value = PTR(&area);
  list[6].value = PTR(&button);
  list[7].value = PTR(&plainButton);
  list[9].value = PTR(versionLine);
  list[11].value = PTR(shared);
}
#elif LIST_VARIANT == 1  // the least a list may hold
OperatorInfoTag list[] = {{OP_TAG_KIND, 1}, {OP_TAG_ENTRY, 0}, {OP_TAG_IMAGE_TYPES, 2}, {0, 0}};
void fill() { list[1].value = PTR(&entry); }
#elif LIST_VARIANT == 2  // first tag 0
OperatorInfoTag list[] = {{0, 0}};
void fill() {}
#elif LIST_VARIANT == 3  // a foreign tag before the end
OperatorInfoTag list[] = {{OP_TAG_KIND, 1}, {OP_TAG_ENTRY, 0}, {OP_TAG_IMAGE_TYPES, 2}, {0x12345678, 0}, {0, 0}};
void fill() { list[1].value = PTR(&entry); }
#elif LIST_VARIANT == 4  // no entry
OperatorInfoTag list[] = {{OP_TAG_KIND, 1}, {OP_TAG_IMAGE_TYPES, 2}, {0, 0}};
void fill() {}
#elif LIST_VARIANT == 5  // wants exactly this library's version 20.9
OperatorInfoTag list[] = {
    {OP_TAG_KIND, 1}, {OP_TAG_ENTRY, 0}, {OP_TAG_IMAGE_TYPES, 2}, {OP_TAG_MIN_LIBRARY_VERSION, (20u << 16) | 9}, {0, 0}};
void fill() { list[1].value = PTR(&entry); }
#elif LIST_VARIANT == 6  // wants a newer library, 20.10
OperatorInfoTag list[] = {
    {OP_TAG_KIND, 1}, {OP_TAG_ENTRY, 0}, {OP_TAG_IMAGE_TYPES, 2}, {OP_TAG_MIN_LIBRARY_VERSION, (20u << 16) | 10}, {0, 0}};
void fill() { list[1].value = PTR(&entry); }
#elif LIST_VARIANT == 7  // works on a private copy of its list, with a resizable block
uint8_t extData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
OpExtPrefs ext = {extData, sizeof extData, 0};
OperatorInfoTag list[] = {{OP_TAG_FLAGS, OP_FLAG_PRIVATE_LIST}, {OP_TAG_KIND, 1}, {OP_TAG_ENTRY, 0},
                          {OP_TAG_IMAGE_TYPES, 2}, {OP_TAG_GADGET + 0, 0}, {OP_TAG_GADGET + 4, 0},
                          {OP_TAG_EXT_PREFS, 0}, {0, 0}};
void fill() {
  list[2].value = PTR(&entry);
  list[4].value = PTR(&slider);
  list[5].value = PTR(&popup);
  list[6].value = PTR(&ext);
}
#elif LIST_VARIANT == 8  // an extended settings block of fixed size
uint8_t extData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
OpExtPrefs ext = {extData, sizeof extData, 0};
OperatorInfoTag list[] = {{OP_TAG_KIND, 1}, {OP_TAG_ENTRY, 0}, {OP_TAG_IMAGE_TYPES, 2},
                          {OP_TAG_GADGET + 0, 0}, {OP_TAG_EXT_PREFS, 0}, {0, 0}};
void fill() {
  list[1].value = PTR(&entry);
  list[3].value = PTR(&slider);
  list[4].value = PTR(&ext);
}
#elif LIST_VARIANT == 9  // run from several slots at once: what it sees is kept per slot
TestOpSlotSeen seen[4];
int32_t slotEntry(OperatorMessage* msg) {
  TestOpSlotSeen& s = seen[msg->slot & 3];
  s.command = msg->command;
  s.sliderValue = slider.u.slider.value;
  s.areaX = area.u.area.x;
  s.areaY = area.u.area.y;
  s.areaW = area.u.area.w;
  s.areaH = area.u.area.h;
  if (msg->command == OP_CMD_START) s.startSlider = slider.u.slider.value;
  s.commands += 1;
  return 0;
}
OperatorInfoTag list[] = {{OP_TAG_KIND, 1},       {OP_TAG_ENTRY, 0},       {OP_TAG_IMAGE_TYPES, 2},
                          {OP_TAG_GADGET + 0, 0}, {OP_TAG_GADGET + 1, 0}, {0, 0}};
void fill() {
  list[1].value = PTR(&slotEntry);
  list[3].value = PTR(&slider);
  list[4].value = PTR(&area);
}
#endif

}  // namespace

#if LIST_VARIANT == 9
EXPORT TestOpSlotSeen* testopSeen(int slot) { return &seen[slot & 3]; }
#endif

EXPORT OperatorInfoTagList* GetOperatorInfo() {
  resetGadgets();
  fill();
  return list;
}

EXPORT TestOpLog* testopLog() { return &logState; }
EXPORT void testopSetMode(int m) { mode = m; }
EXPORT void testopSetHook(TestOpHook h) { hook = h; }
EXPORT int* testopShared() { return shared; }
EXPORT OpGadgetRecord* testopGadget(int which) {
  switch (which) {
    case 0: return &slider;
    case 1: return &area;
    case 4: return &popup;
    default: return &button;
  }
}
