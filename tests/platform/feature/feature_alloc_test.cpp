// A feature state that cannot be built: every query answers its failure value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "coreaudio_model.h"
#include "fake_system.h"
#include "logger.h"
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

// A mixer whose build or whose calls run out of memory: the exported calls answer
// their failure value, and a failed build leaves no notification client with the
// audio system and no endpoint object behind.
TEST(FeatureAllocTest, MixerOutOfMemory) {
  caModelReset();
  for (int i = 0; i < 64; ++i) loggerMessage(4, 0, "src\\mmdevice_mixer", 0, " ");
  loggerCaptureClear();
  // The friendly name is the one text of this length: copying it is the allocation
  // that fails, part-way through the first listing.
  const std::u16string longName(40, u'n');
  const size_t nameCopy = (longName.size() + 1) * sizeof(char16_t);
  CaEndpoint mic;
  mic.id = u"{mic}";
  mic.name = longName;
  caModelAddEndpoint(mic);
  caModelSetDefault(eConsole, u"{mic}");

  failingSize = nameCopy;
  EXPECT_EQ(mmdevMixerCreate(), nullptr);
  failingSize = 0;
  EXPECT_EQ(caModelNotificationClients(), 0u);
  EXPECT_EQ(caModelLiveObjects(), 0);
  EXPECT_EQ(caModelFire(CA_DEVICE_ADDED, u"{mic}"), 0u);

  MmdevMixer* mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  failingSize = nameCopy;
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), -1);
  failingSize = 0;
  EXPECT_EQ(caModelLiveObjects(), 2);  // the enumerator and the current endpoint
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), 0);

  // The first callback pair is the vector's first allocation.
  failingSize = sizeof(void*) + sizeof(uintptr_t);
  EXPECT_EQ(mmdevMixerAddNotifyCallback(mixer, [](uintptr_t) {}, 1), -1);
  failingSize = 0;
  const std::u16string longId(40, u'i');
  failingSize = nameCopy;
  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, longId.c_str()), -1);
  failingSize = 0;
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -9600);
  mmdevMixerDestroy(mixer);
  EXPECT_EQ(caModelNotificationClients(), 0u);
  EXPECT_EQ(caModelLiveObjects(), 0);
  caModelReset();
}

}  // namespace
