// A feature state that cannot be built: every query answers its failure value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "coreaudio_model.h"
#include "fake_system.h"
#include "logger_capture.h"
#include "zxfeature.h"

namespace {

// Allocation fault injection for this thread: record the size of the next
// allocation, or fail every allocation of one size.
thread_local bool recordNextSize = false;
thread_local size_t recordedSize = 0;
thread_local size_t failingSize = 0;

}  // namespace

// The replacements pair malloc with free themselves; the compiler sees only the
// free inlined where a delete of a new stands.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (recordNextSize) {
    recordNextSize = false;
    recordedSize = size;
  }
  if (failingSize != 0 && size == failingSize) throw std::bad_alloc();
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(FeatureAllocTest, FailedBuildIsCaughtByEveryQuery) {
  fakeMachine().records = fourCoresEightThreads();
  winsysinfoInstall(&fake::table);
  // The logger's capture has room, so that logging does not allocate below.
  for (int i = 0; i < 64; ++i) zxfeatureGet(123, 0);
  zxfeatureExit();
  loggerCaptureClear();

  // The state is the first thing a build allocates.
  recordNextSize = true;
  ASSERT_EQ(zxfeatureInit(), 0);
  ASSERT_EQ(zxfeatureExit(), 0);
  ASSERT_GT(recordedSize, 0u);

  failingSize = recordedSize;
  EXPECT_EQ(zxfeatureInit(), -1);
  EXPECT_EQ(zxfeatureGet(FEATURE_PHYSICAL_CORES, 42), 42);
  EXPECT_EQ(zxfeatureSet(FEATURE_NTSC, 1), -1);
  const char* def = "fallback";
  EXPECT_EQ(zxfeatureGetString(FEATURE_BIOS_TEXT, def), def);
  const char16_t* wdef = u"fallback";
  EXPECT_EQ(zxfeatureGetXString(160, wdef), wdef);
  failingSize = 0;

  // init: 1 warning; each query: no state, failed init, caught error.
  int warnings = 0;
  for (const LogEvent& e : loggerCapturedFor(0x293B0000u))
    if (e.level == 4 && e.file == "src\\interface") ++warnings;
  EXPECT_EQ(warnings, 1 + 4 * 3);

  // Once memory is there again the next query builds the state.
  EXPECT_EQ(zxfeatureGet(FEATURE_PHYSICAL_CORES, 42), 4);
  zxfeatureExit();
  winsysinfoInstall(nullptr);
}

}  // namespace
