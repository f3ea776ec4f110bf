#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "qncommon/homepath.h"

namespace {
struct HomeEnv {
  explicit HomeEnv(const char* v) {
    if (v) setenv("QNHOME", v, 1); else unsetenv("QNHOME");
  }
  ~HomeEnv() { unsetenv("QNHOME"); }
};
}  // namespace

TEST(HomePath, JoinsBelowTheRootUnlessAlreadyThere) {
  HomeEnv env("/opt/qn");
  char out[64];
  ASSERT_EQ(qn::homePath("/vje/uni2ajis.tab", out, sizeof out), 0);
  EXPECT_STREQ(out, "/opt/qn/vje/uni2ajis.tab");
  ASSERT_EQ(qn::homePath("/opt/qn/fonts/a.ttf", out, sizeof out), 0);
  EXPECT_STREQ(out, "/opt/qn/fonts/a.ttf");
  // A sibling folder whose name merely starts with the root is still joined.
  ASSERT_EQ(qn::homePath("/opt/qnx/a", out, sizeof out), 0);
  EXPECT_STREQ(out, "/opt/qn/opt/qnx/a");
  EXPECT_EQ(qn::homePath(std::string("/a")), "/opt/qn/a");
}

TEST(HomePath, FailsCleanly) {
  char out[12];
  {
    HomeEnv env(nullptr);
    errno = 0;
    EXPECT_EQ(qn::homePath("/a", out, sizeof out), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(qn::homePath(std::string("/a")), "");
  }
  HomeEnv env("/opt/qn");
  EXPECT_EQ(qn::homePath("/long/enough/path", out, sizeof out), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(qn::homePath("/abc", out, sizeof out), 0);  // exactly fills 12 bytes
  EXPECT_STREQ(out, "/opt/qn/abc");
}
