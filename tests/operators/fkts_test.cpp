/*
 * Tests the calls an operator makes back into its host, and the helpers around them. The fixture
 * puts recording host functions into the four callback slots and loads a test operator whose work
 * is a hook set by each test. opSendCmdX runs that hook with a host handle and a slot, and the
 * hook's calls come back to the host functions through that slot. What they saw is kept in
 * globals, which the fixture resets and whose pictures it frees. Further tests cover table
 * lengths, preview sizes, plane pointers and two-pass stereo rendering.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "optest.h"
#include "qntask.h"
#include "zxstublib.h"

namespace {

// What the host's functions saw.
struct HostCall {
  uint32_t main;
  uint32_t which;
  uint32_t position;
};
std::vector<HostCall> getFieldCalls;
// The host side owns the pictures delivered to it; SetUp and TearDown free them, so a test must
// not free them itself.
std::vector<OpImage*> putFields;
int abortAnswer = 0;
int putAudioCalls = 0;

// Makes a new picture for each request and gives it away; whoever receives it has to free it or
// pass it on.
OpImage* hostGetField(uint32_t main, uint32_t which, uint32_t position) {
  getFieldCalls.push_back({main, which, position});
  OpImage* img = opAllocImage(8, 2, 1, 0);
  // Columns 0..7 carry their index in Y so halves can be followed.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(img->data + y * img->bytesPerRow)[x] = (uint32_t(16 + 10 * x) << 24) | 0x008080FF;
  return img;
}
int32_t hostPutField(uint32_t, OpImage* image) {
  putFields.push_back(image);
  return 0;
}
int32_t hostChkAbort(uint32_t) { return abortAnswer; }
// Returns the handle it was called with, so a hook can tell that the right one came through.
int32_t hostPutAudio(uint32_t main, uintptr_t, uintptr_t) {
  ++putAudioCalls;
  return static_cast<int32_t>(main);
}

HostCallbackTable hostTable() {
  HostCallbackTable t{};
  t.getField = hostGetField;
  t.putField = hostPutField;
  t.chkAbort = hostChkAbort;
  t.putAudio = hostPutAudio;
  return t;
}

class HostCallbacks : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    getFieldCalls.clear();
    for (OpImage* i : putFields) opFreeImage(i);
    putFields.clear();
    abortAnswer = 0;
    putAudioCalls = 0;
    HostCallbackTable t = hostTable();
    // 76 is the table length in units of four bytes an entry, which covers all 19 callbacks.
    for (uint32_t s = 0; s < 4; ++s) opSetMainCallbackX(&t, 76, s);
    op = opLoadOp("./goodop.op");
    ASSERT_NE(op, nullptr);
    module = std::make_unique<TestModule>(op);
    msg = opAllocOpMsg();
  }
  void TearDown() override {
    for (OpImage* i : putFields) opFreeImage(i);
    putFields.clear();
    // The hook goes first, so that unloading the operator cannot run a test's function.
    module->setHook(nullptr);
    opFreeOpMsg(msg);
    opUnloadOp(op);
    OperatorTest::TearDown();
  }
  OperatorRecord* op = nullptr;
  std::unique_ptr<TestModule> module;
  OperatorMessage* msg = nullptr;
};

// Carries the picture out of the hook to the test, which then has to free it.
OpImage* fetched = nullptr;
int32_t fetchField(OperatorMessage*) {
  fetched = opGetField((1u << 16) | 1, 7);
  return fetched ? 0 : -1;
}

TEST_F(HostCallbacks, FieldRequestsReachTheCallersSlotWithItsHandle) {
  module->setHook(fetchField);
  msg->command = OP_CMD_RENDER;
  ASSERT_EQ(opSendCmdX(op, msg, 0x22, 2), 0);
  ASSERT_EQ(getFieldCalls.size(), 1u);
  EXPECT_EQ(getFieldCalls[0].main, 0x22u);
  // The low half is rewritten as 2 * slot + input: input 1 of slot 2 becomes 5, and input 1 of
  // slot 1 becomes 3 further down. The high half passes unchanged.
  EXPECT_EQ(getFieldCalls[0].which, (1u << 16) | 5);  // input 1 of slot 2
  EXPECT_EQ(getFieldCalls[0].position, 7u);
  opFreeImage(fetched);

  // With an ease curve the host is asked for the field before easing,
  // whatever the operator named.
  msg->easeCurve = 1;
  msg->length = 100;
  // The hook still asks for position 7, so a 25 seen by the host can come only from this message.
  msg->position = 25;
  ASSERT_EQ(opSendCmdX(op, msg, 0x11, 1), 0);
  ASSERT_EQ(getFieldCalls.size(), 2u);
  EXPECT_EQ(getFieldCalls[1].main, 0x11u);
  EXPECT_EQ(getFieldCalls[1].which, (1u << 16) | 3);
  EXPECT_EQ(getFieldCalls[1].position, 25u);  // the field the host's timeline is at
  opFreeImage(fetched);
}

int32_t askAbortOften(OperatorMessage*) {
  // 600 ticks of work, asking for an abort every 30: never killed.
  for (int i = 0; i < 20; ++i) {
    if (opChkAbort()) return -1;
    taskDelay(30);
  }
  return 0;
}

TEST_F(HostCallbacks, AbortChecksKeepALongCommandAlive) {
  module->setHook(askAbortOften);
  msg->command = OP_CMD_RENDER;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 1), 0);
  // The task of slot 1 is still there after the long command.
  EXPECT_EQ(opGetTaskID(1) != -1, true);
  abortAnswer = 1;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 1), -1);  // the host said abort
}

// Turns the answer round: the command succeeds exactly when the abort check says 1.
int32_t abortWithoutCallback(OperatorMessage*) { return opChkAbort() == 1 ? 0 : -1; }

TEST_F(HostCallbacks, MissingCallbacksAnswerAsDocumented) {
  // A null table empties slot 3, leaving the other slots with their host functions.
  opSetMainCallbackX(nullptr, 0, 3);
  module->setHook(abortWithoutCallback);
  msg->command = OP_CMD_RENDER;
  EXPECT_EQ(opSendCmdX(op, msg, 0, 3), 0);  // no ChkAbort: abort (1)
  module->setHook(fetchField);
  EXPECT_EQ(opSendCmdX(op, msg, 0, 3), -1);  // no GetField: null
}

int blockedErrno = 0;
int32_t blockedCalls(OperatorMessage*) {
  // errno belongs to the thread that made the call, so the hook clears it and copies it out itself
  // before a later call can change it.
  errno = 0;
  OpImage* f = opGetField(0, 0);
  blockedErrno = errno;
  const int32_t audio = opPutAudio(1, 2);  // not refused for blocked operators
  return (f == nullptr && audio == 0x33) ? 0 : -1;
}

TEST_F(HostCallbacks, BlockedOperatorsGetTheirErrno) {
  // The copy has the same content as the good operator, so its name alone can be what gets it
  // blocked.
  std::filesystem::copy_file("goodop.opw", "mirelfa.opw", std::filesystem::copy_options::overwrite_existing);
  OperatorRecord* blocked = opLoadOp("./mirelfa.op");
  ASSERT_NE(blocked, nullptr);
  EXPECT_TRUE(blocked->stateFlags & OP_STATE_BLOCKED);
  TestModule m(blocked);
  m.setHook(blockedCalls);
  msg->command = OP_CMD_RENDER;
  EXPECT_EQ(opSendCmdX(blocked, msg, 0x33, 0), 0);
  EXPECT_EQ(blockedErrno, 0x1480400);
  // The refusal happens before the host is reached, while the audio call does get through.
  EXPECT_TRUE(getFieldCalls.empty());
  EXPECT_EQ(putAudioCalls, 1);
  m.setHook(nullptr);
  opUnloadOp(blocked);
}

TEST_F(HostCallbacks, TableLengthsCountFourByteEntries) {
  HostCallbackTable t{};
  // Views the table as an array of pointers, so entries can be compared by index.
  auto* entries = reinterpret_cast<void**>(&t);
  // Made-up addresses, each different, so an entry copied to the wrong place is noticed. They are
  // compared and not called.
  for (int i = 0; i < OP_HOST_CALLBACKS; ++i) entries[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + i));
  // Entries copied are length / 4, at most 19: 44 gives 11 and 8 gives 2, while 100 would give 25,
  // is held to 19 and logs a warning. The 4 holds even where a pointer takes 8 bytes.
  struct Case {
    uint32_t length;
    int copied;
    bool warned;
  } cases[] = {{76, 19, false}, {100, 19, true}, {44, 11, false}, {8, 2, false}};
  for (const Case& c : cases) {
    loggerCaptureClear();
    opSetMainCallbackX(&t, c.length, 1);
    HostCallbackTable got{};
    ASSERT_EQ(opGetMainCallbackX(&got, 76, 1), 0);
    auto* g = reinterpret_cast<void**>(&got);
    for (int i = 0; i < OP_HOST_CALLBACKS; ++i)
      EXPECT_EQ(g[i], i < c.copied ? entries[i] : nullptr) << c.length << " entry " << i;
    EXPECT_EQ(countLogs(0x1480000, 4, "src\\fkts") > 0, c.warned) << c.length;
  }
  // A longer table asked for is cleared over its whole length, then gets the 19.
  opSetMainCallbackX(&t, 76, 1);
  void* longer[25];
  // Filled with a value that is neither null nor an entry, so places that were not cleared stand
  // out.
  for (void*& e : longer) e = reinterpret_cast<void*>(uintptr_t(0xDEAD));
  loggerCaptureClear();
  ASSERT_EQ(opGetMainCallbackX(longer, 100, 1), 0);
  EXPECT_GT(countLogs(0x1480000, 4, "src\\fkts"), 0u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(longer[i], i < OP_HOST_CALLBACKS ? entries[i] : nullptr) << "entry " << i;
  // The older form takes entries 0..10 of slot 0.
  opSetMainCallback(&t);
  HostCallbackTable got{};
  opGetMainCallbackX(&got, 76, 0);
  EXPECT_EQ(reinterpret_cast<void**>(&got)[10], entries[10]);
  EXPECT_EQ(reinterpret_cast<void**>(&got)[11], nullptr);
  // A slot past 3 changes nothing.
  HostCallbackTable before{};
  // Slot 3 is read before and after the call for slot 4, to show that the bad index did not land
  // on the last valid slot.
  opGetMainCallbackX(&before, 76, 3);
  opSetMainCallbackX(&t, 76, 4);
  HostCallbackTable after{};
  opGetMainCallbackX(&after, 76, 3);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(opGetMainCallbackX(&after, 76, 4), -1);
  EXPECT_EQ(opGetMainCallbackX(nullptr, 76, 0), -1);
}

TEST_F(HostCallbacks, PreviewScaleFollowsThePreviewWidth) {
  // Before any project size the default scale stays, and nothing divides by zero.
  EXPECT_EQ(opSetPreviewDims(360, 144, 0, 0, 0, 0), 4);
  // The preview scale is taken against this width of 720.
  opSetProjectDims(720, 288, 0, 0, 0, 0);
  // Width 360 is half of 720 and gives 20/40, 720 gives 20/20, and 180 is a quarter and gives
  // 10/40. The call returns the denominator.
  struct Case {
    uint16_t width;
    int16_t numerator, denominator;
  } cases[] = {{360, 20, 40}, {720, 20, 20}, {180, 10, 40}};
  for (const Case& c : cases) {
    EXPECT_EQ(opSetPreviewDims(c.width, 144, 0, 0, 0, 0), c.denominator) << c.width;
    EXPECT_EQ(libraryRecord()->previewNumerator, c.numerator);
    EXPECT_EQ(libraryRecord()->previewDenominator, c.denominator);
  }
}

TEST_F(HostCallbacks, AlphaFieldSizeBySwitch) {
  opSetProjectDims(720, 288, 0, 0, 0, 0);
  opSetPreviewDims(360, 144, 0, 0, 0, 0);
  msg->command = OP_CMD_RENDER;
  msg->flags = OP_MSG_PREVIEW;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  // Width in the high 16 bits, height in the low ones.
  EXPECT_EQ(opGetAlphaFieldSize(), (360u << 16) | 144);
  msg->flags = 0;  // clears the preview switch
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(opGetAlphaFieldSize(), (720u << 16) | 288);
  msg->flags = OP_MSG_DIRECT;  // the field switch (operator flag 0x800 makes it direct)
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  EXPECT_EQ(opGetAlphaFieldSize(), mxGetFieldSize());
  // Clearing the status drops the field switch as well, so the project size is reported again.
  opClrPreviewStatus();
  EXPECT_EQ(opGetAlphaFieldSize(), (720u << 16) | 288);
  EXPECT_EQ(opGetAlphaFieldSizePreview(), mxGetFieldSize());
}

TEST(OperatorSideHelpers, GopCarriersAndPlanePointers) {
  GopRecord* g = opAllocGOP(0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->data, nullptr);
  EXPECT_EQ(g->gopLength, 12u);
  EXPECT_EQ(g->flags, 0u);
  opFreeGOP(g);
  g = opAllocGOP(1000);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->data, nullptr);
  EXPECT_EQ(g->size, 1000u);
  // Bit 0 of the flags is set when the record has a buffer; the record made with size 0 has
  // neither.
  EXPECT_EQ(g->flags & 1, 1u);
  opFreeGOP(g);
  opFreeGOP(nullptr);

  OpImage img{};
  uint8_t pixels[64];
  img.data = pixels;
  img.width = 4;
  img.height = 2;  // n = 8
  // Offsets are in bytes. For type 0 the planes follow one another, n = 8 apart, so plane 2 starts
  // at 16; for type 4 plane 2 starts at n + n / 2 = 12. Packed types give the place of a component
  // within the first pixel.
  struct Case {
    uint32_t type, plane;
    long offset;  // -1: null
  } cases[] = {{1, 0, 3}, {1, 1, 2}, {1, 2, 1}, {1, 3, 0}, {0, 1, 8}, {0, 2, 16}, {0, 3, -1},
               {2, 0, 1}, {2, 2, 0}, {3, 1, -1}, {4, 2, 12}, {5, 0, 2}, {6, 0, -1}, {8, 0, 0},
               {8, 1, -1}, {9, 0, -1}, {9, 4, 0}, {7, 5, 0}};
  for (const Case& c : cases) {
    img.type = c.type;
    uint8_t* p = opGetCPtr(&img, c.plane);
    if (c.offset < 0)
      EXPECT_EQ(p, nullptr) << c.type << "/" << c.plane;
    else
      EXPECT_EQ(p, pixels + c.offset) << c.type << "/" << c.plane;
  }
  EXPECT_EQ(opGetCPtr(nullptr, 0), nullptr);
}

// Side-by-side rendering: each pass gets one half of the input stretched to
// the full width, and the two outputs reach the host as one picture.
std::vector<uint32_t> seenRows[2];
int32_t renderPass(OperatorMessage* m) {
  OpImage* f = opGetField(0, 0);
  if (f == nullptr) return -1;
  const int pass = (m->flags & OP_MSG_3D_SECOND_PASS) ? 1 : 0;
  auto* row = reinterpret_cast<uint32_t*>(f->data);
  // The row is copied before opPutField, because the picture is given away there and must not be
  // read afterwards.
  seenRows[pass].assign(row, row + f->width);
  return opPutField(f) == 0 ? 0 : -1;
}

TEST_F(HostCallbacks, SideBySidePassesSplitAndJoinThePicture) {
  module->setHook(renderPass);
  msg->command = OP_CMD_RENDER;
  msg->input3DMode[0] = 1;
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  // The host was asked once; the second pass used the kept copy.
  EXPECT_EQ(getFieldCalls.size(), 1u);
  auto y = [](uint32_t w) { return int(w >> 24); };
  ASSERT_EQ(seenRows[0].size(), 8u);
  for (int x = 0; x < 8; ++x) {
    // A view is stretched by doubling its columns. Column 5 of the left view shows source column
    // 2, so 36; column 5 of the right view shows 4 + 2 = 6, so 76.
    EXPECT_EQ(y(seenRows[0][x]), 16 + 10 * (x / 2)) << "left view column " << x;
    EXPECT_EQ(y(seenRows[1][x]), 16 + 10 * (4 + x / 2)) << "right view column " << x;
  }
  // One picture reached the host: left view squeezed into the left half,
  // right view into the right half, marked side by side.
  ASSERT_EQ(putFields.size(), 1u);
  OpImage* out = putFields[0];
  EXPECT_EQ(out->mode3D, 1);
  auto* row = reinterpret_cast<uint32_t*>(out->data);
  // Squeezing undoes the doubling. Joined column 5 is column 2 of the right view, which came from
  // source column 5, so 66 returns.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(y(row[x]), 16 + 10 * x) << "joined column " << x;
}

// A first pass whose second pass never delivers leaves its left view, and a
// first pass that fails leaves the kept inputs: stopping the library frees them.
int32_t putFirstPassOnly(OperatorMessage* m) {
  OpImage* f = opGetField(0, 0);
  if (f == nullptr) return -1;
  if (m->flags & OP_MSG_3D_FIRST_PASS) return opPutField(f) == 0 ? 0 : -1;
  // The second pass keeps its picture from the host and so has to free it here, yet it reports
  // success.
  opFreeImage(f);
  return 0;
}
int32_t failAfterFetching(OperatorMessage*) {
  // The fetch is what makes the library keep a copy of the input; the hook frees its own picture
  // and then fails, so no second pass uses that copy.
  opFreeImage(opGetField(0, 0));
  return -1;
}

TEST_F(HostCallbacks, StoppingTheLibraryFreesPicturesKeptBetweenPasses) {
  msg->command = OP_CMD_RENDER;
  msg->input3DMode[0] = 1;
  module->setHook(putFirstPassOnly);
  ASSERT_EQ(opSendCmdX(op, msg, 0, 0), 0);
  // Nothing reaches the host until both views are there; the left one waits in the library record
  // of slot 0.
  EXPECT_TRUE(putFields.empty());
  EXPECT_NE(libraryRecord()->leftView[0], nullptr);
  module->setHook(failAfterFetching);
  // Runs in slot 1, so the left view held for slot 0 is not disturbed.
  EXPECT_EQ(opSendCmdX(op, msg, 0, 1), -1);
  EXPECT_NE(libraryRecord()->keptInput[0][1], nullptr);
  module->setHook(nullptr);
  ASSERT_EQ(opExitLib(), 0);
  EXPECT_EQ(libraryRecord()->leftView[0], nullptr);
  EXPECT_EQ(libraryRecord()->keptInput[0][1], nullptr);
  // The library is started again because TearDown still makes calls into it.
  ASSERT_EQ(opInitLib(), 0);
}

}  // namespace
