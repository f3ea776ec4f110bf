// The audio-input mixer over the endpoint model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "coreaudio_model.h"
#include "logger_capture.h"
#include "zxfeature.h"

namespace {

// Exercises the audio-input mixer against a modelled set of endpoints: its lifetime, choice of
// endpoint, volume, listing and change callbacks. There is one mixer per process, shared by
// reference count, so each mmdevMixerCreate needs its own mmdevMixerDestroy. A test adds endpoints
// and defaults to the model first, because the mixer lists them when it is created and again on
// mmdevMixerRedetectSoundcards. Notifications fired by the model run the registered callbacks in
// threads of their own, which report to a shared log that the test waits on.
constexpr uint32_t kModule = 0x293B0000u;

int mixerWarnings() {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(kModule))
    if (e.file == "src\\mmdevice_mixer" && e.level == 4) ++n;
  return n;
}

// Sets the identity and the volume range in decibels; the failure switches and the remaining
// fields keep the model's defaults.
CaEndpoint endpoint(std::u16string id, std::u16string name, float minDb, float maxDb) {
  CaEndpoint e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.minDb = minDb;
  e.maxDb = maxDb;
  return e;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    caModelReset();
    loggerCaptureClear();
  }
  void TearDown() override {
    // Both counts are checked before the model is reset, so that they describe what the test left
    // behind. A test that keeps a mixer, state or capture reference fails here.
    EXPECT_EQ(caModelLiveObjects(), 0) << "a COM reference was not released";
    EXPECT_EQ(caModelNotificationClients(), 0u);
    caModelReset();
  }
  // Two microphones; the line input is the console default.
  void twoInputs() {
    caModelAddEndpoint(endpoint(u"{mic}", u"Microphone", -34.5f, 12.0f));
    caModelAddEndpoint(endpoint(u"{line}", u"Line In", -10.55f, 30.0f));
    // The two roles point at different endpoints, so the range shows which role was followed: a
    // maximum of 3000 means the line input, 1200 the microphone.
    caModelSetDefault(eConsole, u"{line}");
    caModelSetDefault(eMultimedia, u"{mic}");
  }
};

TEST_F(MixerTest, CreateAndDestroyCount) {
  twoInputs();
  MmdevMixer* a = mmdevMixerCreate();
  ASSERT_NE(a, nullptr);
  // A second create returns the same mixer and adds a reference, but no second notification
  // client.
  EXPECT_EQ(mmdevMixerCreate(), a);
  EXPECT_EQ(caModelNotificationClients(), 1u);
  mmdevMixerDestroy(a);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(a), 3000);  // still there
  mmdevMixerDestroy(a);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(a), MMDEV_NO_VOLUME);  // gone: no longer the process mixer
  mmdevMixerDestroy(a);                                           // harmless
  EXPECT_EQ(caModelNotificationClients(), 0u);
}

TEST_F(MixerTest, WrongHandleAnswersFailureWithoutLogging) {
  twoInputs();
  MmdevMixer* mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  // An address that is not a mixer. It must be turned down by comparing the handle, since there is
  // no mixer to read behind it.
  int otherObject = 0;
  auto callback = [](uintptr_t) {};
  loggerCaptureClear();
  for (MmdevMixer* wrong : {static_cast<MmdevMixer*>(nullptr), reinterpret_cast<MmdevMixer*>(&otherObject)}) {
    EXPECT_EQ(mmdevMixerRedetectSoundcards(wrong), -1);
    EXPECT_EQ(mmdevMixerGetDSoundCapture(wrong), nullptr);
    EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(wrong), MMDEV_NO_VOLUME);
    EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(wrong), MMDEV_NO_VOLUME);
    EXPECT_EQ(mmdevMixerGetAudioInVolumeDB(wrong), MMDEV_NO_VOLUME);
    // -500 lies within the line input's range and {mic} exists, so either call would visibly
    // change the real mixer if the handle were ignored. The checks after the loop look for exactly
    // that.
    EXPECT_EQ(mmdevMixerSetAudioInVolumeDB(wrong, -500), -1);
    EXPECT_EQ(mmdevMixerSetAudioInSubdevice(wrong, u"{mic}"), -1);
    EXPECT_EQ(mmdevMixerAddNotifyCallback(wrong, callback, 1), -1);
    EXPECT_EQ(mmdevMixerRemNotifyCallback(wrong, callback, 1), -1);
    mmdevMixerDestroy(wrong);
  }
  EXPECT_TRUE(loggerCaptured().empty());
  // Nothing changed on the real mixer.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -1055);
  EXPECT_EQ(caModelLevel(u"{line}"), 0.0f);
  mmdevMixerDestroy(mixer);
  // One destroy was enough to end the mixer, so the destroy calls with wrong handles left its
  // count alone.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), MMDEV_NO_VOLUME);
}

TEST_F(MixerTest, NoCaptureEndpoints) {
  MmdevMixer* mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  // A missing range and an unreadable level have separate answers: the range calls return
  // MMDEV_NO_VOLUME, the level call MMDEV_VOLUME_UNREADABLE.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), MMDEV_NO_VOLUME);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(mixer), MMDEV_NO_VOLUME);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeDB(mixer), MMDEV_VOLUME_UNREADABLE);
  EXPECT_EQ(mmdevMixerSetAudioInVolumeDB(mixer, -100), -1);
  loggerCaptureClear();
  EXPECT_EQ(mmdevMixerGetDSoundCapture(mixer), nullptr);
  EXPECT_EQ(mixerWarnings(), 1);
  // An empty listing still succeeds; it fails only when there is no enumerator, as
  // EnumeratorCreation shows.
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), 0);
  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, nullptr), -1);
  mmdevMixerDestroy(mixer);
}

TEST_F(MixerTest, VolumeInHundredthsOfADecibel) {
  twoInputs();
  MmdevMixer* mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  // The console default is current; its range truncates toward zero.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -1055);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(mixer), 3000);
  struct Case {
    int32_t set;
    float applied;
    int32_t readBack;
  };
  // A level is cut to whole decibels toward zero before it is applied: -1099 becomes -10 dB and
  // reads back as -1000, and -99 becomes 0. Whole decibels are exact in a float, so the comparison
  // below needs no tolerance.
  const Case cases[] = {{-1050, -10.0f, -1000}, {-1099, -10.0f, -1000}, {1099, 10.0f, 1000},
                        {-99, 0.0f, 0},         {2500, 25.0f, 2500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(mmdevMixerSetAudioInVolumeDB(mixer, c.set), 0);
    EXPECT_EQ(caModelLevel(u"{line}"), c.applied);
    EXPECT_EQ(mmdevMixerGetAudioInVolumeDB(mixer), c.readBack);
  }
  // A level the endpoint refuses fails with a warning and keeps the old level.
  loggerCaptureClear();
  // -5000 asks for -50 dB, below the endpoint's minimum of -10.55 dB. The level stays at 25 dB
  // from the last case.
  EXPECT_EQ(mmdevMixerSetAudioInVolumeDB(mixer, -5000), -1);
  EXPECT_EQ(mixerWarnings(), 1);
  EXPECT_EQ(caModelLevel(u"{line}"), 25.0f);
  mmdevMixerDestroy(mixer);
}

TEST_F(MixerTest, ChoosingTheEndpoint) {
  twoInputs();
  caModelAddEndpoint(endpoint(u"{usb}", u"USB Audio", -20.0f, 20.0f));
  caModelSetDefault(eConsole, u"");  // no console default: the multimedia one
  MmdevMixer* mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -3450);

  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, u"{usb}"), 0);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -2000);
  // The identifier must match exactly: a prefix or a longer text is no match.
  loggerCaptureClear();
  // An identifier that matches nothing still returns 0; just the warning tells, and the USB
  // endpoint stays selected. A null identifier is refused with -1.
  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, u"{us"), 0);
  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, u"{usb}x"), 0);
  EXPECT_EQ(mixerWarnings(), 2);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -2000);
  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, nullptr), -1);

  // A fresh listing selects the default again.
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), 0);
  // The explicit choice of {usb} does not survive a new listing. The default is looked for in the
  // order console, multimedia, communications.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -3450);
  caModelSetDefault(eMultimedia, u"");
  caModelSetDefault(eCommunications, u"{usb}");
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), 0);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(mixer), 2000);
  caModelSetDefault(eCommunications, u"");
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), 0);
  // With no default in any role nothing is selected, although three endpoints are still listed.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(mixer), MMDEV_NO_VOLUME);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeDB(mixer), MMDEV_VOLUME_UNREADABLE);
  mmdevMixerDestroy(mixer);
}

TEST_F(MixerTest, ListingKeepsOnlyNamedEndpoints) {
  CaEndpoint unnamed = endpoint(u"{a}", u"A", -1, 1);
  unnamed.nameFails = true;
  CaEndpoint noVolume = endpoint(u"{b}", u"B", -1, 1);
  noVolume.volumeFails = true;
  CaEndpoint unreadable = endpoint(u"{c}", u"C", -6, 6);
  unreadable.levelReadFails = true;
  unreadable.dsoundFails = true;
  CaEndpoint noId = endpoint(u"{d}", u"D", -1, 1);
  noId.idFails = true;
  caModelAddEndpoint(unnamed);
  caModelAddEndpoint(noVolume);
  caModelAddEndpoint(unreadable);
  caModelAddEndpoint(noId);
  caModelSetDefault(eConsole, u"{c}");
  ASSERT_EQ(zxfeatureInit(), 0);
  loggerCaptureClear();
  // {a} has no readable name and is left out, so {b}, {c} and {d} move up to entries 0, 1 and 2.
  // The unreadable name and identifier log nothing.
  EXPECT_EQ(zxfeatureGet(FEATURE_CAPTURE_DEVICES, -1), 3);
  // Named but without a readable identifier: listed with an empty one.
  EXPECT_EQ(zxfeatureGetXString(FEATURE_CAPTURE_NAME_0 + 2, nullptr), std::u16string(u"D"));
  EXPECT_EQ(zxfeatureGetXString(FEATURE_CAPTURE_ID_0 + 2, nullptr), std::u16string());
  EXPECT_EQ(mixerWarnings(), 1);  // the volume of B
  EXPECT_EQ(zxfeatureGetXString(FEATURE_CAPTURE_ID_0, nullptr), std::u16string(u"{b}"));
  EXPECT_EQ(zxfeatureGet(FEATURE_CAPTURE_INPUT_0, -1), 3);  // 0 channels read
  EXPECT_EQ(zxfeatureGetXString(FEATURE_CAPTURE_NAME_0 + 1, nullptr), std::u16string(u"C"));
  EXPECT_EQ(zxfeatureGet(FEATURE_CAPTURE_INPUT_0 + 1, -1), 0);

  MmdevMixer* mixer = mmdevMixerCreate();  // the state's mixer, one more reference
  // The range of {c} is still known even though its current level cannot be read.
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMinDB(mixer), -600);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeDB(mixer), MMDEV_VOLUME_UNREADABLE);
  loggerCaptureClear();
  EXPECT_EQ(mmdevMixerGetDSoundCapture(mixer), nullptr);
  EXPECT_EQ(mixerWarnings(), 1);
  // Gives back the reference taken here; the state holds another, which goes with zxfeatureExit.
  // Both must go, or TearDown finds live objects.
  mmdevMixerDestroy(mixer);
  zxfeatureExit();
}

TEST_F(MixerTest, DirectSoundCaptureBelongsToTheCaller) {
  twoInputs();
  MmdevMixer* mixer = mmdevMixerCreate();
  auto* capture = static_cast<IUnknown*>(mmdevMixerGetDSoundCapture(mixer));
  ASSERT_NE(capture, nullptr);
  mmdevMixerDestroy(mixer);
  // The one object left alive is the capture object, which outlives the mixer and needs its own
  // Release.
  EXPECT_EQ(caModelLiveObjects(), 1);
  capture->Release();
}

TEST_F(MixerTest, EnumeratorCreation) {
  twoInputs();
  // COM not initialised yet: initialised once, then the enumerator is there.
  caModelSetComInitialized(false);
  MmdevMixer* mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  EXPECT_TRUE(caModelComInitialized());
  EXPECT_EQ(mixerWarnings(), 1);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeMaxDB(mixer), 3000);
  mmdevMixerDestroy(mixer);

  // No enumerator at all: a mixer without endpoints.
  caModelFailEnumerator(true);
  loggerCaptureClear();
  mixer = mmdevMixerCreate();
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixerWarnings(), 2);  // creation, listing
  // Without an enumerator a new listing fails, unlike one that merely finds no endpoints.
  EXPECT_EQ(mmdevMixerRedetectSoundcards(mixer), -1);
  EXPECT_EQ(mmdevMixerSetAudioInSubdevice(mixer, u"{mic}"), -1);
  EXPECT_EQ(mmdevMixerGetAudioInVolumeDB(mixer), MMDEV_VOLUME_UNREADABLE);
  mmdevMixerDestroy(mixer);
}

// Records which thread ran each callback, and how often.
struct CallbackLog {
  // Guards the fields below, since callbacks record from several threads at once.
  std::mutex lock;
  std::condition_variable changed;
  std::map<uintptr_t, std::vector<std::thread::id>> runs;
  std::vector<std::thread::id> order;  // every run's thread, in the order they ran
  int total = 0;

  void record(uintptr_t user) {
    std::lock_guard<std::mutex> g(lock);
    runs[user].push_back(std::this_thread::get_id());
    order.push_back(std::this_thread::get_id());
    ++total;
    changed.notify_all();
  }
  // Waits until n runs have been recorded in total, not n more. Runs that finished before the call
  // count as well, and after ten seconds it returns false, so a lost callback fails the test
  // instead of hanging it.
  bool waitFor(int n) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(10), [&] { return total >= n; });
  }
};

// A callback receives nothing but a number, so it reaches the log and the mixer through these
// globals. The log is a local of the test, so the mixer must be destroyed before that test
// returns.
CallbackLog* callbackLog = nullptr;
MmdevMixer* callbackMixer = nullptr;
std::atomic<int> levelsReadInCallbacks{0};

void recordingCallback(uintptr_t user) { callbackLog->record(user); }

// Reads the mixer from its own thread, the way a host refreshes its controls.
void readingCallback(uintptr_t user) {
  // The level is counted before the run is recorded, so once waitFor returns, the count covers the
  // recorded runs. The tests using this leave the level at 0.
  if (mmdevMixerGetAudioInVolumeDB(callbackMixer) == 0) levelsReadInCallbacks.fetch_add(1);
  callbackLog->record(user);
}

TEST_F(MixerTest, CallbackRegistration) {
  twoInputs();
  CallbackLog log;
  callbackLog = &log;
  MmdevMixer* mixer = mmdevMixerCreate();
  EXPECT_EQ(mmdevMixerAddNotifyCallback(mixer, recordingCallback, 1), 0);
  // A callback is identified by its function and number together: the same pair is kept once, and
  // removing it with number 2 finds nothing.
  EXPECT_EQ(mmdevMixerAddNotifyCallback(mixer, recordingCallback, 1), 0);  // once only
  EXPECT_EQ(mmdevMixerAddNotifyCallback(mixer, nullptr, 9), 0);           // never run
  EXPECT_EQ(caModelFire(CA_DEVICE_ADDED, u"{new}"), 1u);
  ASSERT_TRUE(log.waitFor(1));
  EXPECT_EQ(mmdevMixerRemNotifyCallback(mixer, recordingCallback, 2), -1);
  EXPECT_EQ(mmdevMixerRemNotifyCallback(mixer, recordingCallback, 1), 0);
  EXPECT_EQ(mmdevMixerRemNotifyCallback(mixer, recordingCallback, 1), -1);
  caModelFire(CA_DEVICE_REMOVED, u"{new}");
  mmdevMixerDestroy(mixer);
  // Destroying the mixer waits for running callbacks, so the total is final here: one run from the
  // first notification and none after the removal.
  EXPECT_EQ(log.total, 1);
  EXPECT_EQ(log.runs[1].size(), 1u);
}

TEST_F(MixerTest, OneNotificationRunsEachCallbackOnceInItsOwnThread) {
  twoInputs();
  CallbackLog log;
  callbackLog = &log;
  MmdevMixer* mixer = mmdevMixerCreate();
  callbackMixer = mixer;
  levelsReadInCallbacks = 0;
  for (uintptr_t user = 1; user <= 3; ++user) mmdevMixerAddNotifyCallback(mixer, recordingCallback, user);
  mmdevMixerAddNotifyCallback(mixer, readingCallback, 4);

  const CaNotification kinds[] = {CA_DEVICE_STATE_CHANGED, CA_DEVICE_ADDED, CA_DEVICE_REMOVED,
                                  CA_DEFAULT_DEVICE_CHANGED};
  int expected = 0;
  for (CaNotification kind : kinds) {
    caModelFire(kind, u"{mic}");
    expected += 4;
    // Waiting for all four runs before the next notification keeps the groups of four in the order
    // list from mixing.
    ASSERT_TRUE(log.waitFor(expected));
  }
  // A property change runs nothing.
  caModelFire(CA_PROPERTY_VALUE_CHANGED, u"{mic}");

  // One more notification, then the mixer goes at once: destroying it waits for
  // the callbacks of that notification.
  caModelFire(CA_DEVICE_ADDED, u"{mic}");
  expected += 4;
  mmdevMixerDestroy(mixer);
  std::lock_guard<std::mutex> g(log.lock);
  EXPECT_EQ(log.total, expected);
  // Four kinds of notification plus the final one make five runs for each callback, 20 in all. A
  // run caused by the property change would break both counts.
  for (auto& [user, ids] : log.runs) EXPECT_EQ(ids.size(), 5u) << "callback " << user;
  // The four runs of one notification had four threads of their own (a thread's id
  // may come back in a later notification once the thread was joined).
  ASSERT_EQ(log.order.size(), static_cast<size_t>(expected));
  for (size_t first = 0; first < log.order.size(); first += 4) {
    std::set<std::thread::id> threads(log.order.begin() + first, log.order.begin() + first + 4);
    EXPECT_EQ(threads.size(), 4u) << "notification " << first / 4;
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  }
  // All five reads succeeded, including the one made while the mixer was being destroyed, so its
  // handle stays valid until its callbacks are done.
  EXPECT_EQ(levelsReadInCallbacks.load(), 5);
}

}  // namespace
