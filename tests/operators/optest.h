// Shared fixture of the operator library's tests: the library started, the
// test operator loaded, and the host functions the library looks up by name.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "logger_capture.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "oplib.h"
#include "testop.h"

struct TestModule {
  explicit TestModule(OperatorRecord* op) : op(op) {
    log = reinterpret_cast<TestOpLog* (*)()>(dlsym(op->module, "testopLog"))();
    setMode = reinterpret_cast<void (*)(int)>(dlsym(op->module, "testopSetMode"));
    setHook = reinterpret_cast<void (*)(TestOpHook)>(dlsym(op->module, "testopSetHook"));
    shared = reinterpret_cast<int* (*)()>(dlsym(op->module, "testopShared"))();
    gadget = reinterpret_cast<OpGadgetRecord* (*)(int)>(dlsym(op->module, "testopGadget"));
  }
  const TestOpCall& last() const { return log->calls[(log->count - 1) % TESTOP_MAX_CALLS]; }
  OperatorRecord* op;
  TestOpLog* log;
  void (*setMode)(int);
  void (*setHook)(TestOpHook);
  int* shared;
  OpGadgetRecord* (*gadget)(int);
};

inline opb::OperatorLibraryRecord* libraryRecord() {
  return static_cast<opb::OperatorLibraryRecord*>(opcGetOpBridgeBase(0));
}

inline size_t countLogs(uint32_t module, int level, const char* file) {
  size_t n = 0;
  for (const auto& e : loggerCapturedFor(module))
    if (e.level == level && e.file == file) ++n;
  return n;
}

class OperatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loggerCaptureClear();
    ASSERT_EQ(opInitLib(), 0);
  }
  void TearDown() override { EXPECT_EQ(opExitLib(), 0); }
};
