#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

#include "zxsupportlib.h"

// Looked up by name from the test program itself, as the libraries look up
// the host's functions.
QN_API int zxsTestProgramProbe(int v) { return v * 3; }

TEST(ZxsSymFind, FindsAFunctionOfTheProgram) {
  void* p = zxsSymFind(nullptr, "zxsTestProgramProbe");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, reinterpret_cast<void*>(&zxsTestProgramProbe));
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(p)(5), 15);
  EXPECT_EQ(zxsSymFind(nullptr, "zxsNoSuchFunctionAnywhere"), nullptr);
  EXPECT_EQ(zxsSymFind(nullptr, nullptr), nullptr);
}

TEST(ZxsSymFind, FindsAFunctionOfALoadedLibrary) {
  void* module = dlopen(ZXS_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  void* p = zxsSymFind(module, "zxsTestModuleAnswer");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(p)(), 42);
  // Loaded locally, the function is not visible through the null module, and
  // the module does not answer for the program's functions.
  EXPECT_EQ(zxsSymFind(nullptr, "zxsTestModuleAnswer"), nullptr);
  EXPECT_EQ(zxsSymFind(module, "zxsTestProgramProbe"), nullptr);
  EXPECT_EQ(zxsSymFind(module, "zxsNoSuchFunctionAnywhere"), nullptr);
  // Made global, as the libraries the host links are, the null module finds it.
  void* global = dlopen(ZXS_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  ASSERT_EQ(global, module) << dlerror();
  EXPECT_EQ(zxsSymFind(nullptr, "zxsTestModuleAnswer"), p);
  dlclose(global);
  dlclose(module);
}

TEST(ZxsRound, RoundsToNearestWithHalvesAwayFromZero) {
  const struct {
    double in, out;
  } cases[] = {{0.0, 0.0}, {2.4999, 2.0}, {2.5, 3.0}, {-2.5, -3.0}, {-2.4, -2.0},
               {39.999999, 40.0}, {0.5, 1.0}, {-0.5, -1.0}, {4503599627370497.0, 4503599627370497.0}};
  for (const auto& c : cases) EXPECT_EQ(zxsRound(c.in), c.out) << c.in;
  // The callers' use: the result truncated to an integer.
  EXPECT_EQ(static_cast<int32_t>(zxsRound(20.0 / 0.5 - 1e-9)), 40);
}

TEST(ZxsMemalign, SixteenByteBlocksAreReleasedWithFree) {
  void* p = memalign(16, 870000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  free(p);
}
