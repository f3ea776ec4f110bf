#include <gtest/gtest.h>

#include "winbase.h"

TEST(WinBase, LoadsFindsAndReleasesAModule) {
  HMODULE m = LoadLibraryA("./winbase_testmodule.opw");
  ASSERT_NE(m, nullptr) << winbaseLastError();
  EXPECT_EQ(GetModuleHandleA("./winbase_testmodule.opw"), m);
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(m, "winbaseTestAnswer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(GetProcAddress(m, "noSuchFunction"), nullptr);
  EXPECT_EQ(FreeLibrary(m), 1);
}

TEST(WinBase, FailuresAreCleanAndExplained) {
  EXPECT_EQ(LoadLibraryA("./no-such-module.opw"), nullptr);
  EXPECT_STRNE(winbaseLastError(), "");
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(FreeLibrary(nullptr), 0);
  EXPECT_EQ(GetModuleHandleA("./never-loaded.opw"), nullptr);
}
