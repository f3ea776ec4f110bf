// vreqInit when the outside libraries fail it: a memory-debug library that is
// not the release build, a GUI toolkit that is too old, and message queues that
// cannot be made. The suite answers memdbgInfo itself and stands between the
// library and the kernel's msgQCreate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "logger_capture.h"
#include "memdbg.h"
#include "qnmsgq.h"
#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {
int buildAnswer = 16;
int failCreateAt = 0;  // the n-th msgQCreate from now on fails; 0: none
int createCalls = 0;
std::vector<MSG_Q_ID> created;
}  // namespace

int memdbgInfo(int query) { return query == MEMDBG_INFO_BUILD ? buildAnswer : 0; }

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options) {
  using Create = MSG_Q_ID (*)(int, int, int);
  static auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "msgQCreate"));
  if (++createCalls == failCreateAt) return 0;
  MSG_Q_ID q = real(maxMsgs, maxMsgLength, options);
  created.push_back(q);
  return q;
}

namespace {

using namespace vreqtest;

class VreqInitFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    qnguiReset();
    loggerCaptureClear();
    buildAnswer = 16;
    failCreateAt = 0;
    createCalls = 0;
    created.clear();
    errno = 0;
  }
  void TearDown() override { failCreateAt = 0; }

  static std::vector<LogEvent> fatalEvents() {
    std::vector<LogEvent> out;
    for (const LogEvent& e : loggerCapturedFor(0x1330000))
      if (e.level == 0) out.push_back(e);
    return out;
  }
};

TEST_F(VreqInitFaults, OnlyTheReleaseMemoryDebugLibraryLetsTheLibraryStart) {
  TempHome home;
  const struct {
    int answer;
    bool starts;
  } cases[] = {{16, true}, {19, true}, {15, false}, {20, false}, {-16, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    buildAnswer = c.answer;
    createCalls = 0;
    loggerCaptureClear();
    if (c.starts) {
      EXPECT_EQ(vreqInit(), 0);
      vreqExit();
    } else {
      // The process goes on; the start fails before any queue exists.
      EXPECT_EQ(vreqInit(), -1);
      EXPECT_EQ(errno, VREQ_E_TOOLKIT);
      EXPECT_EQ(createCalls, 0);
      EXPECT_EQ(fatalEvents().size(), 1u);
    }
  }
}

TEST_F(VreqInitFaults, AToolkitOlderThan36IsRefusedBeforeAnyQueueExists) {
  TempHome home;
  for (long version : {35L, 36L}) {
    SCOPED_TRACE(version);
    QnguiMetrics m;
    m.version = version;
    qnguiSetMetrics(m);
    createCalls = 0;
    loggerCaptureClear();
    if (version < 36) {
      EXPECT_EQ(vreqInit(), -1);
      EXPECT_EQ(errno, VREQ_E_TOOLKIT);
      EXPECT_EQ(createCalls, 0);
      ASSERT_EQ(fatalEvents().size(), 1u);
      EXPECT_EQ(fatalEvents()[0].file, "src\\vreqBase");
    } else {
      EXPECT_EQ(vreqInit(), 0);
      vreqExit();
    }
  }
}

TEST_F(VreqInitFaults, AQueueThatCannotBeMadeTakesTheEarlierOnesWithIt) {
  TempHome home;
  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(failing);
    createCalls = 0;
    created.clear();
    failCreateAt = failing;
    loggerCaptureClear();
    EXPECT_EQ(vreqInit(), -1);
    EXPECT_EQ(errno, VREQ_E_QUEUE_CREATE);
    EXPECT_EQ(createCalls, failing);
    ASSERT_EQ(created.size(), size_t(failing - 1));
    for (MSG_Q_ID q : created) EXPECT_LT(msgQNumMsgs(q), 0) << q;
    EXPECT_EQ(fatalEvents().size(), 1u);
  }
}

}  // namespace
