#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "logger.h"
#include "logger_capture.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "oplib.h"
#include "qntask.h"
#include "qntask_test.h"
#include "optest.h"
#include "testop.h"

// Host functions the library finds by name in the running program.
namespace {
// Counted by whichever worker runs the command.
std::atomic<int> initRenderCalls{0};
std::atomic<int> exitRenderCalls{0};
int32_t enginePixelAspect = 1000;  // what an engine without a picture answers
}  // namespace
// Each has the type of its own declaration (the engine's header, the GUI
// toolkit's): the library calls them through pointers of that type.
extern "C" __attribute__((visibility("default"))) int32_t vmGetPixelAspect(EngineHandle, uint32_t) {
  return enginePixelAspect;
}
extern "C" __attribute__((visibility("default"))) int vgGetVisibleAreaMonitor(int16_t* x0, int16_t* y0, int16_t* x1,
                                                                               int16_t* y1, int monitor) {
  if (monitor != 2) return -1;
  *x0 = 8;
  *y0 = 16;
  *x1 = 711;
  *y1 = 591;
  return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t vmOpInitRender(EngineHandle, uint32_t, const void*) {
  ++initRenderCalls;
  return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t vmOpExitRender(EngineHandle, uint32_t, const void*) {
  ++exitRenderCalls;
  return 0;
}

namespace {

using Module = TestModule;

class OperatorLibrary : public OperatorTest {
 protected:
  static opb::OperatorLibraryRecord* rec() { return libraryRecord(); }
  static size_t warningsFrom(const char* file) { return countLogs(0x1480000, 4, file); }
};

TEST_F(OperatorLibrary, StartsFourNamedWorkers) {
  const char* names[] = {"Operator0", "Operator1", "Operator2", "Operator3"};
  const int priorities[] = {214, 216, 215, 216};
  const int stacks[] = {100000, 60000, 60000, 100000};
  for (uint32_t s = 0; s < 4; ++s) {
    int32_t id = opGetTaskID(s);
    ASSERT_NE(id, -1);
    EXPECT_STREQ(taskName(static_cast<TASK_ID>(id)), names[s]);
    int prio = 0, options = 0, stack = 0;
    ASSERT_EQ(qntaskInfo(static_cast<TASK_ID>(id), &prio, &options, &stack), 0);
    EXPECT_EQ(prio, priorities[s]);
    EXPECT_EQ(options, 8);
    EXPECT_EQ(stack, stacks[s]);
  }
  EXPECT_EQ(opGetTaskID(4), -1);
  EXPECT_EQ(rec()->visibleX0, 8);
  EXPECT_EQ(rec()->visibleY1, 591);
  EXPECT_EQ(opGetOpNum(), -1);
}

TEST_F(OperatorLibrary, AcceptsAndRefusesSelfDescriptions) {
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {
      {"./goodop.op", true},     {"./minimal.op", true},     {"./firstzero.op", false},
      {"./foreigntag.op", false}, {"./noentry.op", false},   {"./wants20_9.op", true},
      {"./wants20_10.op", false}, {"./no-such-module.op", false},
  };
  for (const Case& c : cases) {
    OperatorRecord* op = opLoadOp(c.path);
    EXPECT_EQ(op != nullptr, c.accepted) << c.path;
    if (op != nullptr) {
      EXPECT_EQ(op->magic, OP_RECORD_MAGIC);
      EXPECT_EQ(opUnloadOp(op), 0);
    }
  }
}

TEST_F(OperatorLibrary, RecordsWhatTheListDeclares) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->kind, 1u);
  EXPECT_EQ(op->flags, 0x800u);
  EXPECT_EQ(op->imageTypes, 0x2u);
  EXPECT_EQ(op->version, (3u << 16) | 14u);
  EXPECT_EQ(op->privateSize, 64u);
  ASSERT_NE(op->privateData, nullptr);
  EXPECT_NE(op->sharedCopy, nullptr);
  EXPECT_STREQ(op->name, "goodop.op");
  EXPECT_EQ(op->operatorNumber, -1);
  ASSERT_NE(op->gadgets[0], nullptr);
  EXPECT_EQ(op->gadgets[0]->type, 2);

  uint32_t v = 0;
  EXPECT_EQ(opGetStartupTagValue(op, OP_TAG_START_FLAGS, &v), 0);
  EXPECT_EQ(v, 0x55u);
  loggerCaptureClear();
  EXPECT_EQ(opGetStartupTagValue(op, OP_TAG_EXT_PREFS, &v), -1);  // absent: no log
  EXPECT_TRUE(loggerCapturedFor(0x1480000).empty());
  EXPECT_EQ(opGetStartupTagValue(op, OP_TAG_LAST + 1, &v), -1);    // out of range: logged
  EXPECT_FALSE(loggerCapturedFor(0x1480000).empty());
  EXPECT_EQ(opGetStartupTagValue(nullptr, OP_TAG_KIND, &v), -1);
  EXPECT_EQ(opGetStartupTagValue(op, OP_TAG_KIND, nullptr), -1);

  EXPECT_EQ(opSetUniqueID(op, 77), 77u);
  EXPECT_EQ(opGetUniqueID(op), 77u);
  EXPECT_EQ(opGetUniqueID(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(opUnloadOp(op), 0);
  EXPECT_EQ(opUnloadOp(nullptr), 0);
}

TEST_F(OperatorLibrary, PathNameAndNumberRules) {
  // "C:\fx\blur__n3.op" is the module C:/fx/blur.opw, number 3, name blur__n3.op.
  std::filesystem::create_directories("C:/fx");
  std::filesystem::copy_file("goodop.opw", "C:/fx/blur.opw", std::filesystem::copy_options::overwrite_existing);
  OperatorRecord* op = opLoadOp("C:\\fx\\blur__n3.op");
  ASSERT_NE(op, nullptr);
  EXPECT_STREQ(op->path, "C:/fx/blur.op");
  EXPECT_EQ(op->operatorNumber, 3);
  EXPECT_STREQ(op->name, "blur__n3.op");
  EXPECT_EQ(opUnloadOp(op), 0);

  // 30 characters keep their name; 31 give an empty one and the load goes on.
  const std::string name30 = std::string(27, 'a') + ".op";
  const std::string name31 = std::string(28, 'b') + ".op";
  std::filesystem::copy_file("goodop.opw", name30 + "w", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file("goodop.opw", name31 + "w", std::filesystem::copy_options::overwrite_existing);
  op = opLoadOp(("./" + name30).c_str());
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(std::string(op->name), name30);
  opUnloadOp(op);
  op = opLoadOp(("./" + name31).c_str());
  ASSERT_NE(op, nullptr);
  EXPECT_STREQ(op->name, "");
  opUnloadOp(op);
}

TEST_F(OperatorLibrary, CommandsRunOnWorkersOrDirectly) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->previewNumerator, 4);
  EXPECT_EQ(msg->previewDenominator, 4);

  const int before = initRenderCalls;
  msg->command = OP_CMD_START;
  EXPECT_EQ(opSendCmdX(op, msg, 0x1234, 2), 0);
  EXPECT_STREQ(m.last().taskName, "Operator2");
  EXPECT_EQ(m.last().fieldsPerSecond, 50);  // no engine: PAL fields
  EXPECT_EQ(m.last().privateData, op->privateData);
  EXPECT_EQ(initRenderCalls, before + 1);
  EXPECT_EQ(opGetMainHandle(2), 0x1234u);
  EXPECT_EQ(op->counters[OP_COUNT_START], 1u);

  // A text button with flag 0x2 runs on the caller's thread.
  msg->command = OP_CMD_GADGET;
  msg->gadgetIndex = 2;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 2), 0);
  EXPECT_EQ(m.last().task, taskIdSelf());
  // Any other gadget goes to the worker and is waited for without limit.
  msg->gadgetIndex = 3;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 2), 0);
  EXPECT_STREQ(m.last().taskName, "Operator2");
  EXPECT_EQ(op->counters[OP_COUNT_GADGET], 1u);  // the direct path is not counted

  // A render command with the direct flags runs on the caller's thread.
  msg->command = OP_CMD_RENDER;
  msg->flags = OP_MSG_DIRECT;
  msg->fieldsPerSecond = 0;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 1), 0);
  EXPECT_EQ(m.last().task, taskIdSelf());
  msg->flags = OP_MSG_NTSC;
  msg->fieldsPerSecond = 0;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 1), 0);
  EXPECT_STREQ(m.last().taskName, "Operator1");
  EXPECT_TRUE(m.last().flags & OP_MSG_SLOT1);
  EXPECT_EQ(m.last().fieldsPerSecond, 60);

  // The entry's failure comes back with its errno.
  m.setMode(TESTOP_MODE_FAIL);
  errno = 0;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 1), -1);
  EXPECT_EQ(errno, 1234);
  m.setMode(TESTOP_MODE_OK);

  msg->command = OP_CMD_END;
  const int exits = exitRenderCalls;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 2), 0);
  EXPECT_EQ(exitRenderCalls, exits + 1);

  errno = 0;
  EXPECT_EQ(opSendCmdX(nullptr, msg, 0, 0), -1);
  EXPECT_EQ(errno, OP_ERR_BAD_ARGUMENTS);
  EXPECT_EQ(opSendCmdX(op, msg, 0, 4), -1);
  opFreeOpMsg(msg);
  EXPECT_EQ(opUnloadOp(op), 0);
}

TEST_F(OperatorLibrary, KillsAWorkerThatNeverAnswers) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  m.setMode(TESTOP_MODE_HANG);
  loggerCaptureClear();
  auto t0 = std::chrono::steady_clock::now();
  errno = 0;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 3), -1);
  EXPECT_EQ(errno, OP_ERR_WORKER_KILLED);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 1500);  // 360 ticks under the test time scale
  // Twelve waits of 30 ticks; warnings from the sixth (elapsed 180) on.
  EXPECT_EQ(warningsFrom("src\\render"), 7u);
  EXPECT_EQ(opGetTaskID(3), -1);
  EXPECT_TRUE(op->stateFlags & OP_STATE_CRASHED);

  // The dead slot refuses without errno; the crashed operator fails elsewhere.
  errno = 0;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 3), -1);
  EXPECT_EQ(errno, 0);
  m.setMode(TESTOP_MODE_OK);
  EXPECT_EQ(opSendCmdX(op, msg, 0, 0), -1);
  EXPECT_EQ(errno, OP_ERR_CRASHED_BEFORE);
  opFreeOpMsg(msg);
  EXPECT_EQ(opUnloadOp(op), 0);
  taskDelay(40);  // let the detached worker reach its next blocking call
}

// An operator busy past the give-up time, never blocking, so that its worker
// is not stopped and comes back after the sender returned. It stays busy
// until the sender is back, however late a loaded machine lets the sender
// give up (bounded, should it never come back).
std::atomic<bool> busyOperatorDone{false}, senderReturned{false};
int32_t busyPastTheGiveUp(OperatorMessage*) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!senderReturned && std::chrono::steady_clock::now() < until) {
  }
  busyOperatorDone = true;
  return 0;
}

TEST_F(OperatorLibrary, ALateAnswerTouchesNothingTheHostFreed) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_END;  // the worker's exit hook reads the message after the entry
  busyOperatorDone = false;
  senderReturned = false;
  m.setHook(busyPastTheGiveUp);
  errno = 0;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 3), -1);
  EXPECT_EQ(errno, OP_ERR_WORKER_KILLED);
  EXPECT_FALSE(busyOperatorDone) << "the answer came before the give-up";
  senderReturned = true;
  // The host frees the message at once and unloads the operator as soon as
  // the operator's code has returned; AddressSanitizer and ThreadSanitizer
  // report any later touch by the worker.
  opFreeOpMsg(msg);
  while (!busyOperatorDone) taskDelay(1);
  m.setHook(nullptr);
  taskDelay(2);
  EXPECT_EQ(opUnloadOp(op), 0);
  taskDelay(40);  // the worker reaches its next blocking call
}

TEST_F(OperatorLibrary, EasesProgressesAndRestoresPositions) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  msg->length = 100;

  struct Case {
    uint16_t curve;
    uint32_t position;
    uint32_t sent;
    double eased;
  } cases[] = {{1, 25, 44, 43.75}, {2, 25, 6, 6.25}, {1, 100, 100, 100.0}, {2, 0, 0, 0.0},
               // Past the length: the curves go on, and the position stops at
               // the ends of its range.
               {2, 200, 400, 400.0}, {1, 300, 0, -300.0},
               {2, 0xFFFFFFFFu, UINT32_MAX, 100.0 * (42949672.95 * 42949672.95)},
               {1, 0xFFFFFFFFu, 0, 100.0 * (1.0 - (1.0 - 42949672.95) * (1.0 - 42949672.95))}};
  for (const Case& c : cases) {
    msg->easeCurve = c.curve;
    msg->position = c.position;
    msg->flags = 0;
    ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
    EXPECT_EQ(m.last().position, c.sent) << c.curve << "/" << c.position;
    EXPECT_DOUBLE_EQ(m.last().easedPosition, c.eased);
    EXPECT_TRUE(m.last().flags & OP_MSG_EASED);
    EXPECT_EQ(msg->position, c.position);  // given back after the reply
  }
  // A length of 0 has nothing to ease.
  msg->length = 0;
  msg->position = 7;
  msg->flags = 0;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.last().position, 7u);
  EXPECT_FALSE(m.last().flags & OP_MSG_EASED);

  // Progressive mode renders odd fields as the even one before them.
  rec()->progressiveMode = 1;
  msg->easeCurve = 0;
  msg->position = 7;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.last().position, 6u);
  EXPECT_EQ(msg->position, 7u);
  msg->flags = OP_MSG_NOT_PROGRESSIVE;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.last().position, 7u);
  rec()->progressiveMode = 0;
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

TEST_F(OperatorLibrary, AdaptsSettingsToThePreviewAndRestoresThem) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  rec()->previewNumerator = 1;
  rec()->previewDenominator = 2;
  rec()->previewX = 10;
  rec()->previewY = 4;
  msg->pixelAspect = 1000;

  msg->command = OP_CMD_START;
  msg->flags = OP_MSG_PREVIEW;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.last().sliderValue, 50);  // (1 * 100 + 2 - 1) / 2
  // Half size, even values, preview offsets taken off.
  EXPECT_EQ(m.last().areaX, 50 - 10);
  EXPECT_EQ(m.last().areaY, 24 - 4);  // 25 made even
  EXPECT_EQ(m.last().areaW, 100);
  EXPECT_EQ(m.last().areaH, 50);
  EXPECT_EQ(m.gadget(0)->u.slider.value, 50);  // stays adapted until the end command

  msg->command = OP_CMD_END;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.gadget(0)->u.slider.value, 100);
  EXPECT_EQ(m.gadget(1)->u.area.x, 100);
  EXPECT_EQ(m.gadget(1)->u.area.h, 101);
  EXPECT_EQ(op->stateFlags & (OP_STATE_AREAS_ADAPTED | OP_STATE_SLIDER_ADAPTED(0)), 0u);

  // Full-size rendering moves areas by the project and visible offsets.
  rec()->projectX[0] = 4;
  rec()->projectY[0] = 2;
  msg->command = OP_CMD_START;
  msg->flags = 0;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.last().areaX, 100 - 4 + 8);
  EXPECT_EQ(m.last().areaY, 50 - 2 + 16 / 2);
  EXPECT_EQ(m.last().sliderValue, 100);
  msg->command = OP_CMD_END;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.gadget(1)->u.area.x, 100);
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

// Slider values come back from the host's settings files, so any i32 may meet
// the preview scale: the scaled value is exact where it fits and saturates
// where it does not, and the stored value comes back after the end command.
TEST_F(OperatorLibrary, ScaledSliderValuesOfAnyMagnitude) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  opSetProjectDims(1440, 576, 0, 0, 0, 0);  // width and height scales 2.0 each
  struct Case {
    uint32_t flags;
    int16_t numerator, denominator;
    int32_t value, sent;
  } cases[] = {
      {OP_MSG_PREVIEW, 20, 40, 200000000, 100000000},
      {OP_MSG_PREVIEW, 20, 40, -200000000, -99999999},
      {OP_MSG_PREVIEW, 20, 10, 2000000000, INT32_MAX},
      {OP_MSG_SCALE_SLIDERS, 0, 0, 1000, 2000},
      {OP_MSG_SCALE_SLIDERS, 0, 0, 2000000000, INT32_MAX},
      {OP_MSG_SCALE_SLIDERS, 0, 0, -2000000000, INT32_MIN},
  };
  for (const Case& c : cases) {
    rec()->previewNumerator = c.numerator;
    rec()->previewDenominator = c.denominator;
    m.gadget(0)->u.slider.value = c.value;
    msg->command = OP_CMD_START;
    msg->flags = c.flags;
    ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
    EXPECT_EQ(m.last().sliderValue, c.sent) << c.value;
    msg->command = OP_CMD_END;
    ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
    EXPECT_EQ(m.gadget(0)->u.slider.value, c.value);
  }
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

// In the preview the vertical values follow the engine's pixel aspect against
// the message's; a message without one counts as square pixels (1000).
TEST_F(OperatorLibrary, PreviewAreasFollowThePixelAspects) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  rec()->previewNumerator = 1;
  rec()->previewDenominator = 2;
  struct Case {
    int32_t engine;
    uint16_t message;
    int16_t y, h;  // of the area (100, 50, 201, 101)
  } cases[] = {
      {1000, 1000, 24, 50},  // 25 and 50.5 rounded, made even
      {1500, 1000, 38, 76},  // scale 0.75: 37.5 and 75.75
      {1500, 0, 38, 76},
      {1000, 2000, 12, 24},  // scale 0.25: 12.5 and 25.25
  };
  for (const Case& c : cases) {
    enginePixelAspect = c.engine;
    msg->pixelAspect = c.message;
    msg->command = OP_CMD_START;
    msg->flags = OP_MSG_PREVIEW;
    ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
    EXPECT_EQ(m.last().areaX, 50) << c.engine << "/" << c.message;
    EXPECT_EQ(m.last().areaY, c.y) << c.engine << "/" << c.message;
    EXPECT_EQ(m.last().areaH, c.h) << c.engine << "/" << c.message;
    msg->command = OP_CMD_END;
    ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  }
  enginePixelAspect = 1000;
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

// One operator run on several slots shares its settings' records. What one
// slot's start makes of them never becomes the value another slot adapts or
// gives back: each adapts the values from before any adaptation, and those
// come back when the last slot ends, in whatever order the slots end.
TEST_F(OperatorLibrary, SlotsRunningOneOperatorAdaptItsSettingsFromTheStoredValues) {
  OperatorRecord* op = opLoadOp("./slotop.op");
  ASSERT_NE(op, nullptr);
  auto seen = reinterpret_cast<TestOpSlotSeen* (*)(int)>(dlsym(op->module, "testopSeen"));
  auto gadget = reinterpret_cast<OpGadgetRecord* (*)(int)>(dlsym(op->module, "testopGadget"));
  ASSERT_NE(seen, nullptr);
  rec()->previewNumerator = 1;
  rec()->previewDenominator = 2;
  opSetProjectDims(1440, 576, 0, 0, 0, 0);  // width and height scales 2.0 each
  OperatorMessage* msg[3] = {opAllocOpMsg(), opAllocOpMsg(), opAllocOpMsg()};
  for (OperatorMessage* m : msg) m->pixelAspect = 1000;
  auto send = [&](uint32_t slot, uint16_t command, uint32_t flags) {
    msg[slot]->command = command;
    msg[slot]->flags = flags;
    return opSendCmdX(op, msg[slot], 0, slot);
  };
  struct Order {
    const char* name;
    uint32_t ends[3];
  };
  for (const Order& order : {Order{"first started ends first", {0, 1, 2}}, Order{"last started ends first", {2, 1, 0}},
                             Order{"the odd one ends first", {1, 0, 2}}}) {
    SCOPED_TRACE(order.name);
    ASSERT_EQ(send(0, OP_CMD_START, OP_MSG_PREVIEW), 0);
    EXPECT_EQ(seen(0)->startSlider, 50);
    ASSERT_EQ(send(1, OP_CMD_START, OP_MSG_PREVIEW), 0);
    EXPECT_EQ(seen(1)->startSlider, 50) << "half of the stored 100, not of slot 0's 50";
    EXPECT_EQ(seen(1)->areaW, 100);
    ASSERT_EQ(send(1, OP_CMD_RENDER, OP_MSG_PREVIEW), 0);
    EXPECT_EQ(seen(1)->sliderValue, 50);
    ASSERT_EQ(send(2, OP_CMD_START, OP_MSG_SCALE_SLIDERS), 0);
    EXPECT_EQ(seen(2)->startSlider, 200) << "twice the stored 100";
    for (uint32_t slot : order.ends) ASSERT_EQ(send(slot, OP_CMD_END, 0), 0);
    EXPECT_EQ(gadget(0)->u.slider.value, 100);
    EXPECT_EQ(gadget(1)->u.area.x, 100);
    EXPECT_EQ(gadget(1)->u.area.y, 50);
    EXPECT_EQ(gadget(1)->u.area.w, 201);
    EXPECT_EQ(gadget(1)->u.area.h, 101);
    EXPECT_EQ(op->stateFlags & (OP_STATE_AREAS_ADAPTED | OP_STATE_SLIDER_ADAPTED(0)), 0u);
  }

  // A slot that started and never ended gives its values back when the
  // operator is unloaded, while the module is still there.
  ASSERT_EQ(send(0, OP_CMD_START, OP_MSG_PREVIEW), 0);
  EXPECT_EQ(gadget(0)->u.slider.value, 50);
  OperatorRecord* second = opLoadOp("./slotop.op");  // keeps the module loaded
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(opUnloadOp(op), 0);
  EXPECT_EQ(gadget(0)->u.slider.value, 100);
  for (OperatorMessage* m : msg) opFreeOpMsg(m);
  opUnloadOp(second);
}

// Four host threads, each driving its own slot through start, renders and end
// of one operator, as a host may: the library's shared words, the operator's
// counters and its settings are touched safely (the thread sanitizer build
// checks this), and every slot always sees the values it adapted itself.
TEST_F(OperatorLibrary, FourSlotsDrivenFromFourThreads) {
  OperatorRecord* op = opLoadOp("./slotop.op");
  ASSERT_NE(op, nullptr);
  auto seen = reinterpret_cast<TestOpSlotSeen* (*)(int)>(dlsym(op->module, "testopSeen"));
  auto gadget = reinterpret_cast<OpGadgetRecord* (*)(int)>(dlsym(op->module, "testopGadget"));
  rec()->previewNumerator = 1;
  rec()->previewDenominator = 2;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> hosts;
  for (uint32_t slot = 0; slot < OP_SLOTS; ++slot) {
    hosts.emplace_back([&, slot] {
      OperatorMessage* msg = opAllocOpMsg();
      msg->pixelAspect = 1000;
      for (int round = 0; round < kRounds; ++round) {
        for (uint16_t command : {OP_CMD_START, OP_CMD_RENDER, OP_CMD_RENDER, OP_CMD_END}) {
          msg->command = command;
          msg->flags = OP_MSG_PREVIEW;
          if (opSendCmdX(op, msg, 0, slot) != 0) failed++;
          const TestOpSlotSeen* s = seen(static_cast<int>(slot));
          if (s->sliderValue != 50 || s->areaW != 100 || s->areaH != 50) wrong++;
        }
      }
      opFreeOpMsg(msg);
    });
  }
  for (std::thread& t : hosts) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "a slot saw values adapted twice or given back under it";
  for (uint32_t slot = 0; slot < OP_SLOTS; ++slot) EXPECT_EQ(seen(static_cast<int>(slot))->commands, 4 * kRounds);
  EXPECT_EQ(op->counters[OP_COUNT_START_PREVIEW], uint32_t(OP_SLOTS * kRounds));
  EXPECT_EQ(op->counters[OP_COUNT_RENDER_PREVIEW], uint32_t(2 * OP_SLOTS * kRounds));
  EXPECT_EQ(gadget(0)->u.slider.value, 100);
  EXPECT_EQ(gadget(1)->u.area.w, 201);
  EXPECT_EQ(op->stateFlags & (OP_STATE_AREAS_ADAPTED | OP_STATE_SLIDER_ADAPTED(0)), 0u);
  opUnloadOp(op);
}

TEST_F(OperatorLibrary, KeepsSharedDataBetweenCommands) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(m.last().shared, 0);
  // Whatever happens to the block between commands, the next command sees
  // what the last one left.
  m.shared[0] = 999;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 1), 0);
  EXPECT_EQ(m.last().shared, 1);
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

TEST_F(OperatorLibrary, SideBySideRendersTwoPasses) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  msg->input3DMode[0] = 1;
  const int before = m.log->count;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  ASSERT_EQ(m.log->count, before + 2);
  EXPECT_TRUE(m.log->calls[before].flags & OP_MSG_3D_FIRST_PASS);
  EXPECT_TRUE(m.log->calls[before + 1].flags & OP_MSG_3D_SECOND_PASS);
  EXPECT_EQ(msg->flags & (OP_MSG_3D_FIRST_PASS | OP_MSG_3D_SECOND_PASS), 0u);
  msg->input3DMode[0] = 2;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 0), -1);
  EXPECT_EQ(m.log->count, before + 2);
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

TEST_F(OperatorLibrary, LastOperatorNeverOutlivesItsRecord) {
  OperatorRecord* op = opLoadOp("./goodop.op");
  ASSERT_NE(op, nullptr);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 1), 0);
  EXPECT_EQ(opGetLastOp(), op);
  opUnloadOp(op);
  EXPECT_EQ(opGetLastOp(), nullptr);
  opFreeOpMsg(msg);
}

TEST_F(OperatorLibrary, PrivateListIsACopyWithItsOwnRecords) {
  OperatorRecord* op = opLoadOp("./privatelist.op");
  ASSERT_NE(op, nullptr);
  Module m(op);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  ASSERT_NE(op->privateList, nullptr);
  OpGadgetRecord* copy = nullptr;
  for (OperatorInfoTag* t = op->privateList; t->tag != 0; ++t)
    if (t->tag == OP_TAG_GADGET) copy = reinterpret_cast<OpGadgetRecord*>(t->value);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, m.gadget(0));
  EXPECT_EQ(copy->u.slider.value, 100);
  // Start-up tags are read from the copy.
  copy->u.slider.value = 7;
  uint32_t v = 0;
  EXPECT_EQ(opGetStartupTagValue(op, OP_TAG_KIND, &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(m.gadget(0)->u.slider.value, 100);  // the operator's own record is untouched
  opFreeOpMsg(msg);
  opUnloadOp(op);
}

TEST(OperatorLibraryVersion, ReportsTwentyNine) {
  EXPECT_EQ(opVersion(0), 20);
  EXPECT_EQ(opVersion(1), 9);
  loggerCaptureClear();
  EXPECT_EQ(opVersion(5), 20);
  auto events = loggerCapturedFor(0x1480000);
  auto errnos = loggerCapturedErrno();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, 6);
  EXPECT_EQ(errnos.back(), 20 * 256 + 9 - 65536);
  EXPECT_EQ(errno, 0);
}

}  // namespace

namespace {

// The dynamic symbol table is what a host links against: every named export
// must be there, and nothing of the library's insides.
TEST(OperatorLibraryExports, DynamicSymbolTableListsTheApi) {
  const char* bin = std::getenv("QN_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  std::string cmd = std::string("nm -D --defined-only ") + bin + "/lib/libopbridge.so";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) out += line;
  ASSERT_EQ(pclose(p), 0);
  const char* exports[] = {"opInitLib",     "opExitLib",       "opVersion",     "opLoadOp",
                           "opUnloadOp",    "opGetStartupTagValue", "opGetTaskID", "opGetMainHandle",
                           "opGetOpNum",    "opGetLastOp",     "opSetUniqueID", "opGetUniqueID",
                           "opOpenLib",     "opCloseLib",      "opAllocOpMsg",  "opFreeOpMsg",
                           "opSendCmdX",    "opSendCmd"};
  for (const char* e : exports) EXPECT_NE(out.find(std::string(" T ") + e + "\n"), std::string::npos) << e;
  EXPECT_EQ(out.find("workerLoop"), std::string::npos);
  EXPECT_EQ(out.find("callerSlot"), std::string::npos);
}

}  // namespace
