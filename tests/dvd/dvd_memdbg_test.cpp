// A memory-debug library that answers the build query wrongly: the context
// constructor refuses, logs and returns NULL, and the process goes on.
#include <gtest/gtest.h>

#include "dvd_test_support.h"
#include "logger_capture.h"
#include "memdbg.h"

namespace {
int buildAnswer = 16;
}

// Stands in for the outside library's query in this suite.
int memdbgInfo(int query) { return query == MEMDBG_INFO_BUILD ? buildAnswer : 0; }

namespace {

TEST(DvdMemdbg, OnlyTheReleaseBuildAnswerMakesAContext) {
  struct Case {
    int answer;
    bool made;
  } cases[] = {{16, true}, {17, true}, {19, true}, {15, false}, {20, false}, {0, false}, {-16, false}};
  for (const Case& c : cases) {
    buildAnswer = c.answer;
    loggerCaptureClear();
    errno = 0;
    ContextPtr ctx = newContext();
    EXPECT_EQ(ctx != nullptr, c.made) << c.answer;
    if (!c.made) {
      EXPECT_EQ(errno >> 16, 0x0341) << c.answer;
      auto events = loggerCapturedFor(DVD_MODULE_CODE);
      ASSERT_EQ(events.size(), 1u) << c.answer;
      EXPECT_EQ(events[0].file, "src\\dvdvideo");
    }
  }
}

}  // namespace
