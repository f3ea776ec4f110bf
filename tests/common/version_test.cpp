#include <gtest/gtest.h>

#include "qncommon/version.h"

TEST(VersionLine, ParsesMajorAndMinor) {
  struct Case {
    const char* line;
    long which;
    long want;
  } cases[] = {
      {"$Id: velmreq.cc 117.137 2016/11/02 13:25:09 qn Exp $", 0, 117},
      {"$Id: velmreq.cc 117.137 2016/11/02 13:25:09 qn Exp $", 1, 137},
      {"$Id: velmreq.cc 117.137 2016/11/02 13:25:09 qn Exp $", 2, 0},
      {"$Id: velmreq.cc 117.137 2016/11/02 13:25:09 qn Exp $", -1, 0},
      {"$Id: lettrino.cc,v 2.4006 2016/09/14 11:03:22 qn Exp $", 1, 4006},
      {"$Id: broken $", 0, -1},
      {"$Id: name 7 only-major", 0, -1},
      {"no id at all", 1, -1},
      {"", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(qn::versionOf(c.line, c.which), c.want) << c.line << " " << c.which;
  EXPECT_EQ(qn::versionOf(nullptr, 0), -1);
}
