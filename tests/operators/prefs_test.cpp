#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "optest.h"

namespace {

// Runs a Python snippet that prints bytes as hex: an independent writer of the
// blob format, straight from its field table.
std::vector<uint8_t> pythonBytes(const std::string& code) {
  const char* py = std::getenv("QN_PYTHON");
  std::string cmd = std::string(py ? py : "python3") + " -c \"import struct,sys\nb=" + code +
                    "\nsys.stdout.write(b.hex())\"";
  FILE* p = popen(cmd.c_str(), "r");
  std::string hex;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) hex += buf;
  if (p) pclose(p);
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The test operator's blob: one slider (100) and one area (100, 50, 201, 101);
// its two text buttons carry no value. Version 3.14, unique id 0x2A.
std::string goldenBlob(int slider, std::string area, unsigned id, unsigned major = 3) {
  return "struct.pack('<IIHH',0x4F505002," + std::to_string(major) + "<<16|14,68,3)"
         "+struct.pack('<IHHi',0x4F504504,2,4," + std::to_string(slider) + ")"
         "+struct.pack('<IHHhhhh',0x4F504505,3,8," + area + ")"
         "+struct.pack('<7I',0x4F504512,4," + std::to_string(id) + ",1,2,0,0)";
}

class SettingsBlob : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    op = opLoadOp("./goodop.op");
    ASSERT_NE(op, nullptr);
    module = std::make_unique<TestModule>(op);
    opSetUniqueID(op, 0x2A);
    // One start and two renders go into the end item's counters.
    OperatorMessage* msg = opAllocOpMsg();
    msg->command = OP_CMD_START;
    opSendCmdX(op, msg, 0, 0);
    msg->command = OP_CMD_RENDER;
    opSendCmdX(op, msg, 0, 0);
    opSendCmdX(op, msg, 0, 0);
    msg->command = OP_CMD_END;
    opSendCmdX(op, msg, 0, 0);
    opFreeOpMsg(msg);
  }
  void TearDown() override {
    opUnloadOp(op);
    OperatorTest::TearDown();
  }
  OperatorRecord* op = nullptr;
  std::unique_ptr<TestModule> module;
};

TEST_F(SettingsBlob, WritesTheBytesOfTheFormat) {
  EXPECT_EQ(opGetPrefsSize(op), 68u);
  EXPECT_EQ(opGetPrefsSize(nullptr), 40u);
  std::vector<uint8_t> blob(68);
  ASSERT_EQ(opGetPrefs(op, blob.data(), 68), 0);
  const std::vector<uint8_t> want = pythonBytes(goldenBlob(100, "100,50,201,101", 0x2A));
  ASSERT_EQ(want.size(), 68u);
  EXPECT_EQ(blob, want);

  EXPECT_EQ(opGetPrefs(op, blob.data(), 0), 0);
  errno = 0;
  EXPECT_EQ(opGetPrefs(op, blob.data(), 67), -1);
  EXPECT_EQ(errno, 4);
  EXPECT_EQ(opGetPrefs(nullptr, blob.data(), 68), -1);
  EXPECT_EQ(errno, 1);
}

TEST_F(SettingsBlob, AppliesABlobWrittenElsewhere) {
  // Another minor version of the same major version is accepted.
  std::vector<uint8_t> blob = pythonBytes(goldenBlob(333, "-4,8,16,32", 0x99));
  blob[4] = 15;
  ASSERT_EQ(opSetPrefs(op, blob.data(), static_cast<uint32_t>(blob.size())), 0);
  EXPECT_EQ(module->gadget(0)->u.slider.value, 333);
  const OpGadgetRecord* area = module->gadget(1);
  EXPECT_EQ(area->u.area.x, -4);
  EXPECT_EQ(area->u.area.y, 8);
  EXPECT_EQ(area->u.area.w, 16);
  EXPECT_EQ(area->u.area.h, 32);
  EXPECT_EQ(opGetUniqueID(op), 0x99u);
  EXPECT_EQ(op->counters[OP_COUNT_START], 1u);
  EXPECT_EQ(op->counters[OP_COUNT_RENDER], 2u);
  EXPECT_EQ(op->counters[OP_COUNT_END], 1u);  // follows the starts
}

TEST_F(SettingsBlob, RefusesEachFaultWithItsErrno) {
  const std::vector<uint8_t> good = pythonBytes(goldenBlob(100, "100,50,201,101", 0x2A));
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    int error;
  };
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);  // total says 68
  cut[8] = 40;                                                // ... now it says 40: the items run past
  std::vector<Case> cases = {
      {"magic", with(0, {0x03}), 0x1480202},
      {"major version", pythonBytes(goldenBlob(100, "1,2,3,4", 7, 4)), 0x1480210},
      {"size differs", longer, 0x1480203},
      {"items run past the end", cut, 0x1480203},
      {"too many items", with(10, {8}), 0x1480204},
      {"setting absent", with(12, {0x08}), 0x1480208},
      {"type differs", with(16, {5}), 0x1480209},
      {"slider length", with(18, {8}), 0x148020C},
      {"area length", with(30, {4}), 0x148020D},
      {"unknown tag", with(24, {0x00, 0x00, 0x00, 0x00}), 0x148020F},
      {"no extended block", with(24, {0x09}), 0x1480205},
  };
  for (Case& c : cases) {
    errno = 0;
    EXPECT_EQ(opSetPrefs(op, c.blob.data(), static_cast<uint32_t>(c.blob.size())), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_EQ(opSetPrefs(op, good.data(), 0), 0);
  EXPECT_EQ(opSetPrefs(op, nullptr, 68), -1);
  EXPECT_EQ(errno, 0x1480200);
  EXPECT_EQ(opSetPrefs(op, good.data(), 7), -1);
  EXPECT_EQ(errno, 0x1480200);
}

TEST_F(SettingsBlob, ChangesTheUniqueIdInPlace) {
  std::vector<uint8_t> blob = pythonBytes(goldenBlob(100, "100,50,201,101", 0x2A));
  EXPECT_EQ(opChangePrefs(blob.data(), 68, 1, 0x77, 0), 0);
  EXPECT_EQ(blob[48], 0x77);
  EXPECT_EQ(opChangePrefs(blob.data(), 68, 1, 0x55, 1), 0);  // keep
  EXPECT_EQ(blob[48], 0x77);
  EXPECT_EQ(opChangePrefs(blob.data(), 68, 2, 0x55, 0), -1);
  EXPECT_EQ(opChangePrefs(blob.data(), 7, 1, 0x55, 0), -1);
  EXPECT_EQ(opChangePrefs(nullptr, 68, 1, 0x55, 0), -1);
  // The end item cut off: no end within the blob.
  EXPECT_EQ(opChangePrefs(blob.data(), 50, 1, 0x55, 0), -1);
  blob[0] = 0;
  EXPECT_EQ(opChangePrefs(blob.data(), 68, 1, 0x55, 0), -1);
}

TEST_F(SettingsBlob, NamesCustomSettingsFiles) {
  std::filesystem::copy_file("goodop.opw", "blur.opw", std::filesystem::copy_options::overwrite_existing);
  OperatorRecord* blur = opLoadOp("./blur.op");
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(opGetCustomPrefsName(blur, "/prefs/", ".cfg"), nullptr);  // no unique id yet
  opSetUniqueID(blur, 0x2A);
  char* name = opGetCustomPrefsName(blur, "/prefs/", ".cfg");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/prefs/blur_0000002a.cfg");
  EXPECT_STREQ(opGetCustomPrefsName(blur, "/p/", nullptr), "/p/blur_0000002a");
  EXPECT_EQ(opGetCustomPrefsName(blur, "/p/", ".toolong"), nullptr);
  opGetCustomPrefsName(blur, "/prefs/", ".cfg");  // the same name again is kept once
  EXPECT_EQ(countNodes(&blur->settingsNames), 2u);
  opUnloadOp(blur);
}

TEST_F(OperatorTest, ExtendedBlockTravelsAndResizes) {
  OperatorRecord* fixed = opLoadOp("./extprefs.op");
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(opGetPrefsSize(fixed), 12u + 12 + 12 + 16 + 28);
  std::vector<uint8_t> blob(opGetPrefsSize(fixed));
  ASSERT_EQ(opGetPrefs(fixed, blob.data(), static_cast<uint32_t>(blob.size())), 0);
  // The block's bytes follow its item head.
  EXPECT_EQ(blob[24], 0x09);
  EXPECT_EQ(blob[28], 16);
  EXPECT_EQ(blob[36], 1);
  EXPECT_EQ(blob[51], 16);
  // A block of another length is refused where the operator cannot resize.
  std::vector<uint8_t> shorter = pythonBytes(
      "struct.pack('<IIHH',0x4F505002,0,12+20+28,2)+struct.pack('<III',0x4F504509,8,0)+bytes(range(8))"
      "+struct.pack('<7I',0x4F504512,4,5,0,0,0,0)");
  errno = 0;
  EXPECT_EQ(opSetPrefs(fixed, shorter.data(), static_cast<uint32_t>(shorter.size())), -1);
  EXPECT_EQ(errno, 0x1480207);
  opUnloadOp(fixed);

  OperatorRecord* resizable = opLoadOp("./privatelist.op");
  ASSERT_NE(resizable, nullptr);
  errno = 0;
  EXPECT_EQ(opChangeExtPrefsSize(resizable, 8, 1), -1);  // no private list yet
  EXPECT_EQ(errno, 0x1480212);
  OperatorMessage* msg = opAllocOpMsg();
  msg->command = OP_CMD_RENDER;
  ASSERT_EQ(opSendCmdX(resizable, msg, 0, 0), 0);  // makes the private copy
  opFreeOpMsg(msg);
  ASSERT_EQ(opSetPrefs(resizable, shorter.data(), static_cast<uint32_t>(shorter.size())), 0);
  OpExtPrefs* ext = nullptr;
  for (OperatorInfoTag* t = resizable->privateList; t->tag != 0; ++t)
    if (t->tag == OP_TAG_EXT_PREFS) ext = reinterpret_cast<OpExtPrefs*>(t->value);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->length, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uint8_t*>(ext->data)[i], i);
  // Growing keeps the old bytes when asked and zeroes the rest.
  ASSERT_EQ(opChangeExtPrefsSize(resizable, 12, 1), 0);
  EXPECT_EQ(static_cast<uint8_t*>(ext->data)[7], 7);
  EXPECT_EQ(static_cast<uint8_t*>(ext->data)[11], 0);
  opUnloadOp(resizable);
}

}  // namespace
