// A host without some of the functions the library finds by name (the
// environment takes them away before the library starts).
#include <gtest/gtest.h>

#include "qnvelmgui_driver.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

TEST(VreqHostAbsent, MissingFunctionsLeaveTheirEntriesEmptyAndTheFlagsDown) {
  vreqtest::TempHome home;
  qnguiReset();
  ASSERT_EQ(vreqInit(), 0);
  const vreq::LibraryState& s = vreq::library();
  EXPECT_EQ(s.host.mainGetOperatorName, nullptr);
  EXPECT_EQ(s.host.nslGetMissingFX, nullptr);
  EXPECT_EQ(s.host.vtTextImage, nullptr);
  // The other four main functions are there, but not all five.
  EXPECT_NE(s.host.mainPickColor, nullptr);
  EXPECT_NE(s.host.mainPickColorImage2, nullptr);
  EXPECT_NE(s.host.mainCopyFile, nullptr);
  EXPECT_NE(s.host.mainGetInfo, nullptr);
  EXPECT_EQ(s.hostMainAvailable, 0u);
  EXPECT_EQ(s.missingFxAvailable, 0u);
  EXPECT_NE(s.host.vtSetPixelAspect, nullptr);
  vreqExit();
}

}  // namespace
