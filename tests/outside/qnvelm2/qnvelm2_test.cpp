/*
 * Checks the host functions that an operator finds by name with dlsym at run time, and two that
 * are linked directly, against answers set up by the test. The fixture clears the shared test
 * state before and after each case. A case sets an answer through a qnvelm2Test call, calls the
 * function through the looked-up pointer, and reads counts and last arguments back from
 * qnvelm2TestCalls. An answer must therefore be set before the call that is to return it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "opbridgecommon.h"
#include "qnvelm2.h"
#include "qnvelm2_test.h"

namespace {

const char* const kByName[] = {"mainPickColor",       "mainPickColorImage2",      "mainSelectMediaInit",
                               "mainSelectMediaExit", "mainSelectMediaRequester", "mainSelectMediaMount",
                               "mainSelectMediaUmount", "mainCopyFile",           "mainGetInfo",
                               "mainGetOperatorName", "mainRebootOp"};

// RTLD_DEFAULT searches the symbols already loaded in the process, so a function defined in the
// program itself is found only when it is exported to the dynamic symbol table.
void* lookUp(const char* name) { return dlsym(RTLD_DEFAULT, name); }

class HostMain : public ::testing::Test {
 protected:
  void SetUp() override { qnvelm2TestReset(); }
  void TearDown() override { qnvelm2TestReset(); }
};

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

}  // namespace

TEST_F(HostMain, EveryFunctionFoundByNameIsOfferedAndStaysOnceFound) {
  for (const char* name : kByName) EXPECT_NE(lookUp(name), nullptr) << name;
  // The linked ones are no part of the switch; found ones are pinned.
  EXPECT_EQ(qnvelm2TestSetPresent("mainGetActStoryboardSceneID", 0), -1);
  // The loop above has already looked this name up, so switching it off is refused and the lookup
  // after it must still succeed.
  EXPECT_EQ(qnvelm2TestSetPresent("mainGetOperatorName", 0), -1);
  EXPECT_NE(lookUp("mainGetOperatorName"), nullptr);
  EXPECT_EQ(qnvelm2TestSetPresent(nullptr, 1), 0);
}

TEST_F(HostMain, LookedUpFunctionsAnswerTheSetUp) {
  qnvelm2TestSetPickedColor(0xEB8080FF);
  auto pick = reinterpret_cast<decltype(&mainPickColor)>(lookUp("mainPickColor"));
  auto pick2 = reinterpret_cast<decltype(&mainPickColorImage2)>(lookUp("mainPickColorImage2"));
  ASSERT_NE(pick, nullptr);
  ASSERT_NE(pick2, nullptr);
  EXPECT_EQ(pick(0), 0xEB8080FFu);
  EXPECT_EQ(pick2(0x1234, 7, 0), 0xEB8080FFu);
  Qnvelm2Calls calls = qnvelm2TestCalls();
  // Two picks were made but the count is 1, so the picker with a picture argument is not counted
  // here; it leaves its first two arguments, 0x1234 and 7, in the fields checked next.
  EXPECT_EQ(calls.pickColor, 1);
  EXPECT_EQ(calls.lastPicture, 0x1234u);
  EXPECT_EQ(calls.lastPickArgument, 7u);

  auto info = reinterpret_cast<decltype(&mainGetInfo)>(lookUp("mainGetInfo"));
  ASSERT_NE(info, nullptr);
  int32_t word = 0;
  // The record is read as raw bytes, a 32-bit word at offset 100, and memcpy avoids any demand on
  // alignment. The word is -1 until a number of seconds is set.
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(info()) + 100, 4);
  EXPECT_EQ(word, -1);
  qnvelm2TestSetCompletionSoundSeconds(30);
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(info()) + 100, 4);
  EXPECT_EQ(word, 30);

  auto name = reinterpret_cast<decltype(&mainGetOperatorName)>(lookUp("mainGetOperatorName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name(5, 2), nullptr);
  qnvelm2TestSetOperatorName(5, 2, u"Ripple");
  ASSERT_NE(name(5, 2), nullptr);
  EXPECT_EQ(std::u16string(name(5, 2)), u"Ripple");
  // Both numbers make up the key: after a name is set for 5, 2 the pair 5, 3 still has none.
  EXPECT_EQ(name(5, 3), nullptr);

  auto reboot = reinterpret_cast<decltype(&mainRebootOp)>(lookUp("mainRebootOp"));
  ASSERT_NE(reboot, nullptr);
  reboot("NextFreeDirEntry()", 0);
  EXPECT_EQ(qnvelm2TestCalls().rebootOp, 1);
  EXPECT_EQ(qnvelm2TestCalls().lastRebootWhere, "NextFreeDirEntry()");

  auto requester = reinterpret_cast<decltype(&mainSelectMediaRequester)>(lookUp("mainSelectMediaRequester"));
  ASSERT_NE(requester, nullptr);
  char path[16];
  EXPECT_EQ(requester(path, sizeof path), -1);
  qnvelm2TestSetMedium("/media/disc");
  ASSERT_EQ(requester(path, sizeof path), 0);
  EXPECT_STREQ(path, "/media/disc");
  // The path has 11 characters and needs 12 bytes with its closing zero, so it fits in 16 and is
  // refused, not cut, for a size of 5.
  EXPECT_EQ(requester(path, 5), -1);
}

TEST_F(HostMain, CopyFileReplacesTheDestinationOnlyWhenTheCopySucceeds) {
  auto dir = std::filesystem::temp_directory_path() / ("qnvelm2_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string payload(200000, '\0');
  // 31 is odd, so the pattern runs through all 256 byte values, zero and line ends among them. A
  // copy that treats the data as text would not compare equal.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 + 7);
  writeAll(dir / "font.ttf", payload);
  writeAll(dir / "old.ttf", "old");
  auto copy = reinterpret_cast<decltype(&mainCopyFile)>(lookUp("mainCopyFile"));
  ASSERT_NE(copy, nullptr);

  EXPECT_EQ(copy((dir / "font.ttf").c_str(), (dir / "new.ttf").c_str()), 0);
  EXPECT_EQ(readAll(dir / "new.ttf"), payload);

  EXPECT_EQ(copy((dir / "missing.ttf").c_str(), (dir / "old.ttf").c_str()), -1);
  EXPECT_EQ(copy((dir / "font.ttf").c_str(), (dir / "no" / "such" / "dir.ttf").c_str()), -1);
  qnvelm2TestSetCopyFails(1);
  EXPECT_EQ(copy((dir / "font.ttf").c_str(), (dir / "old.ttf").c_str()), -1);
  EXPECT_EQ(readAll(dir / "old.ttf"), "old");
  // No half-written copy is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  // font.ttf, old.ttf and new.ttf; the failed copies add nothing.
  EXPECT_EQ(files, 3);
  // One success and three failures: failed calls count too.
  EXPECT_EQ(qnvelm2TestCalls().copyFile, 4);
  std::filesystem::remove_all(dir);
}

TEST_F(HostMain, TheSelectedSceneGivesACopyOfItsField) {
  EXPECT_EQ(mainGetActStoryboardSceneID(), 0u);
  EXPECT_EQ(mainGetFieldFromSceneId(4, 0, 1, 0), nullptr);
  OpImage* field = opAllocImage(6, 4, OP_IMAGE_YUVA, 0);
  ASSERT_NE(field, nullptr);
  uint32_t red = 0x515AF0FF;
  for (int i = 0; i < 24; ++i) std::memcpy(field->data + 4 * i, &red, 4);
  qnvelm2TestSetScene(4);
  qnvelm2TestSetField(field);
  opFreeImage(field);  // the stand-in keeps its own copy
  EXPECT_EQ(mainGetActStoryboardSceneID(), 4u);
  // Each round frees what it got, so the second round works only if the call hands out a fresh
  // image each time.
  for (int round = 0; round < 2; ++round) {
    OpImage* got = mainGetFieldFromSceneId(4, 0, 1, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width, 6);
    EXPECT_EQ(got->height, 4);
    uint32_t word = 0;
    // Pixel 23 is the last of 6 x 4, so the whole field must have been copied.
    std::memcpy(&word, got->data + 4 * 23, 4);
    EXPECT_EQ(word, red);
    opFreeImage(got);
  }
  EXPECT_EQ(mainGetFieldFromSceneId(5, 0, 1, 0), nullptr);
  Qnvelm2Calls calls = qnvelm2TestCalls();
  EXPECT_EQ(calls.fieldFromScene, 4);
  EXPECT_EQ(calls.lastFieldScene, 5u);
  EXPECT_EQ(calls.lastFieldWords[1], 1);
}
