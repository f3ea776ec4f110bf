#include <dlfcn.h>
#include <gtest/gtest.h>

#include "qnnewscenelist_test.h"
#include "qnvelm2_test.h"
#include "qnvelmtitle_test.h"

namespace {
void* lookUp(const char* name) { return dlsym(RTLD_DEFAULT, name); }
}  // namespace

// One test, in order: whatever it finds by name is pinned for the process.
TEST(HostAbsent, NamesListedInTheEnvironmentAreNotFoundAndTheSwitchWorksUntilALookup) {
  EXPECT_EQ(lookUp("mainGetOperatorName"), nullptr);
  EXPECT_EQ(lookUp("vtTextImage"), nullptr);
  EXPECT_EQ(lookUp("nslGetMissingFX"), nullptr);
  // The rest of each host program is there.
  EXPECT_NE(lookUp("mainCopyFile"), nullptr);
  EXPECT_NE(lookUp("vtSetPixelAspect"), nullptr);

  // Taken away before anything looked it up: gone.
  ASSERT_EQ(qnvelm2TestSetPresent("mainPickColor", 0), 0);
  EXPECT_EQ(lookUp("mainPickColor"), nullptr);
  ASSERT_EQ(qnvelm2TestSetPresent("mainPickColor", 1), 0);
  EXPECT_NE(lookUp("mainPickColor"), nullptr);
  // Found once, it stays: the switch says so.
  EXPECT_EQ(qnvelm2TestSetPresent("mainPickColor", 0), -1);
  EXPECT_NE(lookUp("mainPickColor"), nullptr);

  // Absent names can be brought in later.
  ASSERT_EQ(qnvelmtitleTestSetPresent("vtTextImage", 1), 0);
  EXPECT_NE(lookUp("vtTextImage"), nullptr);
  ASSERT_EQ(qnnewscenelistTestSetPresent(nullptr, 1), 0);
  EXPECT_NE(lookUp("nslGetMissingFX"), nullptr);
  EXPECT_EQ(qnvelm2TestSetPresent("noSuchFunction", 1), -1);
}
