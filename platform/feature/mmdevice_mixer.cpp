// The process's audio-input mixer over the Core Audio capture endpoints.
#include "mmdevice_mixer.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "coreaudio.h"
#include "logger.h"
#include "zxfeature.h"

namespace {

// Keeps one counted mixer per process that lists the active capture endpoints with their names and
// volume ranges, holds a current endpoint, and reads or sets its level. Creation connects to the
// device enumerator, registers a notification client and makes the first listing; each successful
// listing also picks the default endpoint anew. Device changes pass from the audio system through
// the client to onEndpointChange, which starts a thread per registered callback. Functions given a
// handle first compare it with the process mixer. Teardown has to silence the client before it
// joins those threads and frees the mixer.
constexpr uint32_t kModule = FEATURE_MODULE_CODE;
const char kSource[] = "src\\mmdevice_mixer";

// A macro and not a function, so that __LINE__ names the place of the failing call; the message
// text itself is blank.
#define MIXER_WARN() loggerMessage(4, __LINE__, kSource, kModule, " ")

// Zero channels and a zero range mean that the volume interface could not be read, not that the
// endpoint is silent.
struct CaptureEntry {
  uint32_t channels = 0;
  float minDb = 0.0f;
  float maxDb = 0.0f;
  float stepDb = 0.0f;
  std::u16string name;
  std::u16string id;
};

using NotifyHandler = void (*)(const char16_t* endpointId, void* user);

// The endpoint notification client. The mixer holds the reference it starts with;
// the audio system holds one while it is registered and while it delivers. Detach
// cuts it off the mixer: once it returns no handler call is running or will start,
// so a notification still in flight cannot reach a mixer that is being freed.
class CMMNotificationClient final : public IMMNotificationClient {
 public:
  CMMNotificationClient(NotifyHandler handler, void* user) : handler_(handler), user_(user) {}

  // A successful query takes a reference for the caller, who must release it; an unknown interface
  // leaves null behind.
  HRESULT QueryInterface(const IID& riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMMNotificationClient) {
      AddRef();
      *object = static_cast<IMMNotificationClient*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(count_.fetch_add(1) + 1); }
  // fetch_sub returns the count before the subtraction: from 2 the result is 1 and the object
  // lives on, from 1 it is 0 and the object deletes itself.
  ULONG Release() override {
    long left = count_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT OnDeviceStateChanged(const char16_t* id, uint32_t) override { return notify(id); }
  HRESULT OnDeviceAdded(const char16_t* id) override { return notify(id); }
  HRESULT OnDeviceRemoved(const char16_t* id) override { return notify(id); }
  HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, const char16_t* id) override { return notify(id); }
  // Property changes, such as a renamed endpoint, do not reach the callbacks.
  HRESULT OnPropertyValueChanged(const char16_t*, const PROPERTYKEY) override { return S_OK; }

  // Waits on handlerLock_ for a handler call in progress. The lock is not recursive, so this must
  // not be called from inside the handler on the same thread.
  void detach() {
    std::lock_guard<std::mutex> g(handlerLock_);
    handler_ = nullptr;
  }

 private:
  // Private, so that the object can end only through Release.
  ~CMMNotificationClient() = default;
  // The handler runs with handlerLock_ held, which is what makes detach wait for it. The handler
  // then takes the mixer's lock, so the order is handlerLock_ first, mixer lock second.
  HRESULT notify(const char16_t* id) {
    std::lock_guard<std::mutex> g(handlerLock_);
    if (handler_ != nullptr) handler_(id, user_);
    return S_OK;
  }

  std::atomic<long> count_{1};
  std::mutex handlerLock_;
  NotifyHandler handler_;
  void* user_;
};

// A registration is identified by function and user value together: one function may be registered
// several times with different user values.
struct NotifyPair {
  MmdevNotifyCallback function;
  uintptr_t user;
  bool operator==(const NotifyPair& o) const { return function == o.function && user == o.user; }
};

// A callback thread of one notification. The mixer keeps it so that destroying the
// mixer can wait for it: a callback calls back into the mixer.
struct CallbackThread {
  std::thread thread;
  // Shared with the thread, which may outlive this record when it was detached.
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

template <typename T>
void releaseCom(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Runs its action when the scope is left, also by an exception (a failed
// allocation), so that no COM reference or task-memory text is kept.
template <typename Action>
struct OnScopeExit {
  Action action;
  ~OnScopeExit() { action(); }
};
template <typename Action>
OnScopeExit(Action) -> OnScopeExit<Action>;

}  // namespace

// The lock guards the current endpoint, the entries, the callbacks and the thread records. The
// enumerator and the client are set while the mixer is built and stay the same until teardown. The
// mixer owns one reference to each COM object it points to.
struct MmdevMixer {
  std::recursive_mutex lock;
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* current = nullptr;
  std::u16string currentId;
  std::vector<CaptureEntry> entries;
  CMMNotificationClient* client = nullptr;
  std::vector<NotifyPair> callbacks;
  std::list<std::unique_ptr<CallbackThread>> threads;
};

namespace {

std::atomic<MmdevMixer*> processMixer{nullptr};
std::atomic<int> processMixerCount{0};

// The handle is only compared, never read through, so null or a pointer that is not the current
// mixer is turned away without touching its memory.
bool isProcessMixer(MmdevMixer* mixer) { return mixer != nullptr && mixer == processMixer.load(); }

bool readId(IMMDevice* device, std::u16string* id) {
  char16_t* idText = nullptr;
  if (FAILED(device->GetId(&idText)) || idText == nullptr) return false;
  // The text belongs to the caller of GetId; the guard frees it even when the string copy below
  // throws.
  OnScopeExit freeId{[&] { CoTaskMemFree(idText); }};
  *id = idText;
  return true;
}

bool readFriendlyName(IMMDevice* device, std::u16string* name) {
  IPropertyStore* store = nullptr;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || store == nullptr) return false;
  OnScopeExit releaseStore{[&] { store->Release(); }};
  PROPVARIANT value;
  PropVariantInit(&value);
  // Guards run in reverse order: the value is cleared before the store is released, and both
  // happen after the name has been copied.
  OnScopeExit clearValue{[&] { PropVariantClear(&value); }};
  bool ok = SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
            value.pwszVal != nullptr;
  if (ok) *name = value.pwszVal;
  return ok;
}

// Reads an endpoint's identifier and friendly name; false when either is unreadable.
bool readIdAndName(IMMDevice* device, std::u16string* id, std::u16string* name) {
  return readId(device, id) && readFriendlyName(device, name);
}

// Tries the three roles in order and keeps the first default endpoint whose identifier and name
// can both be read. If none qualifies, current stays null and currentId empty. The caller holds
// the lock, except that no lock is taken here.
void selectDefaultEndpoint(MmdevMixer* m) {
  releaseCom(m->current);
  m->currentId.clear();
  if (m->enumerator == nullptr) return;
  for (ERole role : {eConsole, eMultimedia, eCommunications}) {
    IMMDevice* device = nullptr;
    if (FAILED(m->enumerator->GetDefaultAudioEndpoint(eCapture, role, &device)) || device == nullptr) continue;
    std::u16string id, name;
    bool readable = false;
    // A scope guard would not fit here: on success the reference is kept in m->current, and only
    // the failing paths give it back.
    try {
      readable = readIdAndName(device, &id, &name);
    } catch (...) {
      device->Release();
      throw;
    }
    if (!readable) {
      MIXER_WARN();
      device->Release();
      continue;
    }
    m->current = device;
    m->currentId = std::move(id);
    return;
  }
}

// Rebuilds the entries from the active capture endpoints. On an early failure the list is left
// empty and -1 is returned, while the current endpoint stays as it was.
int listEndpoints(MmdevMixer* m) {
  std::lock_guard<std::recursive_mutex> g(m->lock);
  m->entries.clear();
  if (m->enumerator == nullptr) {
    MIXER_WARN();
    return -1;
  }
  IMMDeviceCollection* devices = nullptr;
  if (FAILED(m->enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &devices)) || devices == nullptr) {
    MIXER_WARN();
    return -1;
  }
  OnScopeExit releaseDevices{[&] { devices->Release(); }};
  uint32_t count = 0;
  if (FAILED(devices->GetCount(&count))) {
    MIXER_WARN();
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    IMMDevice* device = nullptr;
    if (FAILED(devices->Item(i, &device)) || device == nullptr) {
      MIXER_WARN();
      // An endpoint that cannot be fetched still takes up a blank entry, whereas one whose name is
      // unreadable is dropped below. Of three endpoints, if the second cannot be fetched and the
      // third has no readable name, two entries remain: the first and a blank one.
      m->entries.emplace_back();
      continue;
    }
    OnScopeExit releaseDevice{[&] { device->Release(); }};
    CaptureEntry entry;
    IAudioEndpointVolume* volume = nullptr;
    if (FAILED(device->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                                reinterpret_cast<void**>(&volume))) ||
        volume == nullptr) {
      MIXER_WARN();
    } else {
      if (FAILED(volume->GetChannelCount(&entry.channels))) {
        MIXER_WARN();
        entry.channels = 0;
      }
      // Read into locals, so that a failed call leaves the entry's range at zero and not half
      // written.
      float lo = 0, hi = 0, step = 0;
      if (FAILED(volume->GetVolumeRange(&lo, &hi, &step)))
        MIXER_WARN();
      else
        entry.minDb = lo, entry.maxDb = hi, entry.stepDb = step;
      volume->Release();
    }
    // Listed by its name: an endpoint whose identifier cannot be read keeps an empty one.
    readId(device, &entry.id);
    if (readFriendlyName(device, &entry.name)) m->entries.push_back(std::move(entry));
  }
  // This replaces an endpoint chosen earlier through mmdevMixerSetAudioInSubdevice, so a caller
  // who wants to keep that choice must set it again after a listing.
  selectDefaultEndpoint(m);
  return 0;
}

// Called with the mixer's lock held. The join is short and cannot wait on that lock, because
// finished is set after the callback has returned.
void joinFinishedThreads(MmdevMixer* m) {
  for (auto it = m->threads.begin(); it != m->threads.end();) {
    if ((*it)->finished->load()) {
      (*it)->thread.join();
      it = m->threads.erase(it);
    } else {
      ++it;
    }
  }
}

// The notification client's handler: every registered callback runs once, each in
// a thread of its own, so that a callback may call the mixer again. The endpoint
// identifier is not passed on, and the list is not refreshed here.
void onEndpointChange(const char16_t*, void* user) {
  auto* m = static_cast<MmdevMixer*>(user);
  std::lock_guard<std::recursive_mutex> g(m->lock);
  joinFinishedThreads(m);
  for (const NotifyPair& pair : m->callbacks) {
    if (pair.function == nullptr) continue;
    // The record is kept before its thread starts: a thread that runs must be joined.
    try {
      m->threads.push_back(std::make_unique<CallbackThread>());
    } catch (const std::exception&) {
      MIXER_WARN();
      continue;
    }
    CallbackThread& record = *m->threads.back();
    try {
      // The pair is copied into the thread, since the callback list may change while it runs. The
      // shared flag keeps the thread independent of its record.
      record.thread = std::thread([pair, finished = record.finished] {
        pair.function(pair.user);
        finished->store(true);
      });
    } catch (const std::exception&) {
      MIXER_WARN();
      // A record without a running thread must go: its flag would never be set, and joining it at
      // teardown would throw.
      m->threads.pop_back();
    }
  }
}

void connectAndList(MmdevMixer* m);
void tearDownMixer(MmdevMixer* m);

// The client starts with the mixer's own reference. Failing COM calls do not stop the build: a
// mixer without an enumerator is still returned, and its list is empty.
MmdevMixer* buildMixer() {
  auto m = std::make_unique<MmdevMixer>();
  m->client = new CMMNotificationClient(onEndpointChange, m.get());
  try {
    connectAndList(m.get());
  } catch (...) {
    // Registered with the audio system by now: the client must be unregistered
    // before the mixer it calls is freed.
    tearDownMixer(m.release());
    throw;
  }
  return m.release();
}

// The enumerator, the client's registration and the first listing.
void connectAndList(MmdevMixer* m) {
  bool retried = false;
  for (;;) {
    HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                  reinterpret_cast<void**>(&m->enumerator));
    if (SUCCEEDED(hr) && m->enumerator != nullptr) break;
    m->enumerator = nullptr;
    MIXER_WARN();
    // COM is initialised on this thread only when the first attempt says it was not, and the
    // creation is repeated once at most.
    if (hr == CO_E_NOTINITIALIZED && !retried) {
      retried = true;
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      continue;
    }
    break;
  }
  if (m->enumerator != nullptr && FAILED(m->enumerator->RegisterEndpointNotificationCallback(m->client)))
    MIXER_WARN();
  listEndpoints(m);
}

// Must be called without the mixer's lock: detach waits for a running handler, and that handler
// may itself be waiting for the mixer's lock.
void tearDownMixer(MmdevMixer* m) {
  // No handler runs after this, so no callback thread starts.
  m->client->detach();
  if (m->enumerator != nullptr && FAILED(m->enumerator->UnregisterEndpointNotificationCallback(m->client)))
    MIXER_WARN();
  std::list<std::unique_ptr<CallbackThread>> running;
  {
    std::lock_guard<std::recursive_mutex> g(m->lock);
    // Taking the records out under the lock lets the joins run without it.
    running.swap(m->threads);
  }
  // Joined without the lock: the callbacks may still be calling the mixer.
  for (auto& t : running) {
    if (t->thread.get_id() == std::this_thread::get_id())
      t->thread.detach();  // a callback that destroys the mixer itself
    else
      t->thread.join();
  }
  {
    // The inner scope gives the lock back before delete destroys the mutex along with the mixer.
    std::lock_guard<std::recursive_mutex> g(m->lock);
    releaseCom(m->current);
    m->currentId.clear();
    releaseCom(m->enumerator);
    m->callbacks.clear();
    m->entries.clear();
    m->threads.clear();
  }
  // Gives up the mixer's own reference; the client lives on for as long as the audio system still
  // holds one.
  m->client->Release();
  delete m;
}

}  // namespace

// The first call builds the mixer and later calls return the same one. Each successful call adds
// one to the count and needs its own mmdevMixerDestroy; a failed build leaves the count alone.
MmdevMixer* mmdevMixerCreate(void) {
  MmdevMixer* m = processMixer.load();
  if (m == nullptr) {
    try {
      m = buildMixer();
    } catch (const std::exception&) {
      MIXER_WARN();
      return nullptr;
    }
    processMixer.store(m);
  }
  processMixerCount.fetch_add(1);
  return m;
}

void mmdevMixerDestroy(MmdevMixer* mixer) {
  if (!isProcessMixer(mixer)) return;
  // After two creations the first destroy only lowers the count from 2 to 1, and the second tears
  // the mixer down.
  if (processMixerCount.load() >= 2) {
    processMixerCount.fetch_sub(1);
    return;
  }
  tearDownMixer(mixer);
  // Cleared after the teardown, so callbacks that are still being joined there find their handle
  // accepted.
  processMixer.store(nullptr);
  processMixerCount.store(0);
}

int mmdevMixerRedetectSoundcards(MmdevMixer* mixer) {
  if (!isProcessMixer(mixer)) return -1;
  try {
    return listEndpoints(mixer);
  } catch (const std::exception&) {
    MIXER_WARN();
    return -1;
  }
}

// On success the caller owns the returned COM reference and must release it.
void* mmdevMixerGetDSoundCapture(MmdevMixer* mixer) {
  if (!isProcessMixer(mixer)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  if (mixer->current == nullptr) {
    MIXER_WARN();
    return nullptr;
  }
  void* capture = nullptr;
  if (FAILED(mixer->current->Activate(IID_IDirectSoundCapture, CLSCTX_INPROC_SERVER, nullptr, &capture))) {
    MIXER_WARN();
    return nullptr;
  }
  return capture;
}

namespace {

// Hundredths of a dB, truncated toward zero.
int32_t hundredths(float db) { return static_cast<int32_t>(static_cast<double>(db) * 100.0); }

// Answers from the last listing without asking the device: limits of -96 dB and 30 dB come back as
// -9600 and 3000. A current endpoint that is missing from the entries gives MMDEV_NO_VOLUME. The
// check for an empty currentId keeps entries with unreadable identifiers from matching when
// nothing is selected.
int32_t rangeOfCurrent(MmdevMixer* mixer, bool maximum) {
  if (!isProcessMixer(mixer)) return MMDEV_NO_VOLUME;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  for (const CaptureEntry& e : mixer->entries)
    if (!mixer->currentId.empty() && e.id == mixer->currentId) return hundredths(maximum ? e.maxDb : e.minDb);
  return MMDEV_NO_VOLUME;
}

IAudioEndpointVolume* activateVolume(IMMDevice* device) {
  IAudioEndpointVolume* volume = nullptr;
  if (FAILED(device->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr,
                              reinterpret_cast<void**>(&volume))))
    return nullptr;
  return volume;
}

}  // namespace

int32_t mmdevMixerGetAudioInVolumeMinDB(MmdevMixer* mixer) { return rangeOfCurrent(mixer, false); }

int32_t mmdevMixerGetAudioInVolumeMaxDB(MmdevMixer* mixer) { return rangeOfCurrent(mixer, true); }

// Asks the device on each call, unlike the two range queries. A wrong handle gives
// MMDEV_NO_VOLUME; a missing endpoint or a failed call gives MMDEV_VOLUME_UNREADABLE.
int32_t mmdevMixerGetAudioInVolumeDB(MmdevMixer* mixer) {
  if (!isProcessMixer(mixer)) return MMDEV_NO_VOLUME;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  if (mixer->current == nullptr) return MMDEV_VOLUME_UNREADABLE;
  IAudioEndpointVolume* volume = activateVolume(mixer->current);
  if (volume == nullptr) {
    MIXER_WARN();
    return MMDEV_VOLUME_UNREADABLE;
  }
  float level = 0.0f;
  HRESULT hr = volume->GetMasterVolumeLevel(&level);
  volume->Release();
  return FAILED(hr) ? MMDEV_VOLUME_UNREADABLE : hundredths(level);
}

// The value is not compared with the endpoint's range here; a refusal by the endpoint comes back
// as -1.
int mmdevMixerSetAudioInVolumeDB(MmdevMixer* mixer, int32_t hundredthsDb) {
  if (!isProcessMixer(mixer)) return -1;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  if (mixer->current == nullptr) return -1;
  IAudioEndpointVolume* volume = activateVolume(mixer->current);
  if (volume == nullptr) {
    MIXER_WARN();
    return -1;
  }
  // The endpoint is given whole decibels: -1,050 hundredths sets -10 dB.
  HRESULT hr = volume->SetMasterVolumeLevel(static_cast<float>(hundredthsDb / 100), nullptr);
  volume->Release();
  if (FAILED(hr)) {
    MIXER_WARN();
    return -1;
  }
  return 0;
}

int mmdevMixerSetAudioInSubdevice(MmdevMixer* mixer, const char16_t* endpointId) {
  if (!isProcessMixer(mixer)) return -1;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  if (endpointId == nullptr || mixer->enumerator == nullptr) return -1;
  // Copied before any COM reference is taken, because the copy may throw and the code below
  // releases its references by hand.
  std::u16string wanted;
  try {
    wanted = endpointId;
  } catch (const std::exception&) {
    MIXER_WARN();
    return -1;
  }
  IMMDeviceCollection* devices = nullptr;
  if (FAILED(mixer->enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &devices)) || devices == nullptr) {
    MIXER_WARN();
    return -1;
  }
  uint32_t count = 0;
  if (FAILED(devices->GetCount(&count))) {
    MIXER_WARN();
    devices->Release();
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    IMMDevice* device = nullptr;
    if (FAILED(devices->Item(i, &device)) || device == nullptr) {
      MIXER_WARN();
      continue;
    }
    char16_t* id = nullptr;
    bool match = SUCCEEDED(device->GetId(&id)) && id != nullptr && wanted == id;
    // Runs on the failing path too; freeing null does nothing.
    CoTaskMemFree(id);
    if (match) {
      releaseCom(mixer->current);
      // The reference from Item passes to the mixer, so this path does not release the device.
      mixer->current = device;
      mixer->currentId = std::move(wanted);
      devices->Release();
      return 0;
    }
    device->Release();
  }
  devices->Release();
  // Callers treat an unknown endpoint as a choice that changes nothing.
  MIXER_WARN();
  return 0;
}

int mmdevMixerAddNotifyCallback(MmdevMixer* mixer, MmdevNotifyCallback callback, uintptr_t user) {
  if (!isProcessMixer(mixer)) return -1;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  NotifyPair pair{callback, user};
  auto& list = mixer->callbacks;
  // Removing an equal pair first keeps each pair in the list once; adding it again moves it to the
  // end. A null callback is stored too, but onEndpointChange skips it.
  list.erase(std::remove(list.begin(), list.end(), pair), list.end());
  try {
    list.push_back(pair);
  } catch (const std::exception&) {
    MIXER_WARN();
    return -1;
  }
  return 0;
}

// Stops future notifications only. A thread already started for this pair may still be running
// afterwards, so what the user value refers to must outlast it.
int mmdevMixerRemNotifyCallback(MmdevMixer* mixer, MmdevNotifyCallback callback, uintptr_t user) {
  if (!isProcessMixer(mixer)) return -1;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  auto& list = mixer->callbacks;
  auto it = std::find(list.begin(), list.end(), NotifyPair{callback, user});
  if (it == list.end()) return -1;
  list.erase(it);
  return 0;
}

namespace zxf {

long mixerEntryCount(MmdevMixer* mixer) {
  if (!isProcessMixer(mixer)) return -1;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  return static_cast<long>(mixer->entries.size());
}

// The output is written only when true is returned.
bool mixerEntryChannels(MmdevMixer* mixer, size_t index, uint32_t* channels) {
  if (!isProcessMixer(mixer)) return false;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  if (index >= mixer->entries.size()) return false;
  *channels = mixer->entries[index].channels;
  return true;
}

// Null means there is no such entry; an entry whose identifier could not be read gives an empty
// text instead.
const char16_t* mixerEntryId(MmdevMixer* mixer, size_t index) {
  if (!isProcessMixer(mixer)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  return index < mixer->entries.size() ? mixer->entries[index].id.c_str() : nullptr;
}

const char16_t* mixerEntryName(MmdevMixer* mixer, size_t index) {
  if (!isProcessMixer(mixer)) return nullptr;
  std::lock_guard<std::recursive_mutex> g(mixer->lock);
  return index < mixer->entries.size() ? mixer->entries[index].name.c_str() : nullptr;
}

}  // namespace zxf
