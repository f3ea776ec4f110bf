// Core Audio stand-in: COM objects over a process-wide endpoint model.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "coreaudio.h"
#include "coreaudio_model.h"
#include "wincom_test.h"

namespace {

struct Model {
  std::mutex lock;
  std::vector<CaEndpoint> endpoints;
  std::u16string defaults[3];
  bool failEnumerator = false;
  std::vector<IMMNotificationClient*> clients;
};

Model& model() {
  static Model* m = new Model;
  return *m;
}

std::atomic<long> liveObjects{0};

CaEndpoint* findEndpoint(Model& m, const std::u16string& id) {
  for (CaEndpoint& e : m.endpoints)
    if (e.id == id) return &e;
  return nullptr;
}

char16_t* taskString(const std::u16string& text) {
  auto* p = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  p[text.size()] = 0;
  return p;
}

// Reference counting shared by every object of the stand-in.
template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject() { liveObjects.fetch_add(1); }
  virtual ~ComObject() { liveObjects.fetch_sub(1); }
  HRESULT QueryInterface(const IID& riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) {
      AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG Release() override {
    long left = --count_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  std::atomic<long> count_{1};
};

class CaptureObject : public ComObject<IUnknown> {};

class EndpointVolume : public ComObject<IAudioEndpointVolume> {
 public:
  explicit EndpointVolume(std::u16string id) : id_(std::move(id)) {}
  HRESULT GetChannelCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(model().lock);
    CaEndpoint* e = findEndpoint(model(), id_);
    if (e == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
    *count = e->channels;
    return S_OK;
  }
  HRESULT GetVolumeRange(float* minDb, float* maxDb, float* stepDb) override {
    if (minDb == nullptr || maxDb == nullptr || stepDb == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(model().lock);
    CaEndpoint* e = findEndpoint(model(), id_);
    if (e == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
    *minDb = e->minDb;
    *maxDb = e->maxDb;
    *stepDb = e->stepDb;
    return S_OK;
  }
  HRESULT GetMasterVolumeLevel(float* levelDb) override {
    if (levelDb == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(model().lock);
    CaEndpoint* e = findEndpoint(model(), id_);
    if (e == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (e->levelReadFails) return E_FAIL;
    *levelDb = e->levelDb;
    return S_OK;
  }
  HRESULT SetMasterVolumeLevel(float levelDb, const GUID*) override {
    std::lock_guard<std::mutex> g(model().lock);
    CaEndpoint* e = findEndpoint(model(), id_);
    if (e == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (levelDb < e->minDb || levelDb > e->maxDb) return E_INVALIDARG;
    e->levelDb = levelDb;
    return S_OK;
  }

 private:
  std::u16string id_;
};

class PropertyStore : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(std::u16string id) : id_(std::move(id)) {}
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    PropVariantInit(value);
    std::lock_guard<std::mutex> g(model().lock);
    CaEndpoint* e = findEndpoint(model(), id_);
    if (e == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!(key.fmtid == PKEY_Device_FriendlyName.fmtid) || key.pid != PKEY_Device_FriendlyName.pid) return S_OK;
    if (e->nameFails) return E_FAIL;
    value->pwszVal = taskString(e->name);
    if (value->pwszVal == nullptr) return E_OUTOFMEMORY;
    value->vt = VT_LPWSTR;
    return S_OK;
  }

 private:
  std::u16string id_;
};

class Device : public ComObject<IMMDevice> {
 public:
  explicit Device(std::u16string id) : id_(std::move(id)) {}
  HRESULT Activate(const IID& iid, uint32_t, void*, void** interface) override {
    if (interface == nullptr) return E_POINTER;
    *interface = nullptr;
    bool volumeFails, dsoundFails;
    {
      std::lock_guard<std::mutex> g(model().lock);
      CaEndpoint* e = findEndpoint(model(), id_);
      if (e == nullptr) return AUDCLNT_E_DEVICE_INVALIDATED;
      volumeFails = e->volumeFails;
      dsoundFails = e->dsoundFails;
    }
    if (iid == IID_IAudioEndpointVolume) {
      if (volumeFails) return E_FAIL;
      *interface = static_cast<IAudioEndpointVolume*>(new EndpointVolume(id_));
      return S_OK;
    }
    if (iid == IID_IDirectSoundCapture) {
      if (dsoundFails) return E_FAIL;
      *interface = static_cast<IUnknown*>(new CaptureObject);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  HRESULT OpenPropertyStore(uint32_t, IPropertyStore** store) override {
    if (store == nullptr) return E_POINTER;
    *store = new PropertyStore(id_);
    return S_OK;
  }
  HRESULT GetId(char16_t** id) override {
    if (id == nullptr) return E_POINTER;
    *id = nullptr;
    {
      std::lock_guard<std::mutex> g(model().lock);
      CaEndpoint* e = findEndpoint(model(), id_);
      if (e != nullptr && e->idFails) return E_FAIL;
    }
    *id = taskString(id_);
    return *id != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetState(uint32_t* state) override {
    if (state == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(model().lock);
    CaEndpoint* e = findEndpoint(model(), id_);
    *state = e != nullptr && e->active ? DEVICE_STATE_ACTIVE : 0;
    return S_OK;
  }

 private:
  std::u16string id_;
};

class Collection : public ComObject<IMMDeviceCollection> {
 public:
  explicit Collection(std::vector<std::u16string> ids) : ids_(std::move(ids)) {}
  HRESULT GetCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(ids_.size());
    return S_OK;
  }
  HRESULT Item(uint32_t index, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    if (index >= ids_.size()) return E_INVALIDARG;
    *device = new Device(ids_[index]);
    return S_OK;
  }

 private:
  std::vector<std::u16string> ids_;
};

class Enumerator : public ComObject<IMMDeviceEnumerator> {
 public:
  HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t stateMask, IMMDeviceCollection** devices) override {
    if (devices == nullptr) return E_POINTER;
    std::vector<std::u16string> ids;
    if (flow == eCapture || flow == eAll) {
      std::lock_guard<std::mutex> g(model().lock);
      for (const CaEndpoint& e : model().endpoints)
        if ((stateMask & DEVICE_STATE_ACTIVE) != 0 && e.active) ids.push_back(e.id);
    }
    *devices = new Collection(std::move(ids));
    return S_OK;
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) override {
    if (endpoint == nullptr) return E_POINTER;
    *endpoint = nullptr;
    if (flow != eCapture || role < eConsole || role > eCommunications) return E_NOTFOUND;
    std::lock_guard<std::mutex> g(model().lock);
    const std::u16string& id = model().defaults[role];
    CaEndpoint* e = id.empty() ? nullptr : findEndpoint(model(), id);
    if (e == nullptr || !e->active) return E_NOTFOUND;
    *endpoint = new Device(id);
    return S_OK;
  }
  HRESULT GetDevice(const char16_t* id, IMMDevice** device) override {
    if (id == nullptr || device == nullptr) return E_POINTER;
    *device = nullptr;
    std::lock_guard<std::mutex> g(model().lock);
    if (findEndpoint(model(), id) == nullptr) return E_NOTFOUND;
    *device = new Device(id);
    return S_OK;
  }
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(model().lock);
    client->AddRef();
    model().clients.push_back(client);
    return S_OK;
  }
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (client == nullptr) return E_POINTER;
    IMMNotificationClient* found = nullptr;
    {
      std::lock_guard<std::mutex> g(model().lock);
      auto& clients = model().clients;
      auto it = std::find(clients.begin(), clients.end(), client);
      if (it == clients.end()) return E_NOTFOUND;
      found = *it;
      clients.erase(it);
    }
    found->Release();
    return S_OK;
  }
};

}  // namespace

namespace {

HRESULT createEnumerator(const IID& iid, void** object) {
  {
    std::lock_guard<std::mutex> g(model().lock);
    if (model().failEnumerator) return E_FAIL;
  }
  if (!(iid == IID_IMMDeviceEnumerator)) return E_NOINTERFACE;
  *object = static_cast<IMMDeviceEnumerator*>(new Enumerator);
  return S_OK;
}

// The enumerator class is creatable from the moment the library is loaded.
const bool enumeratorRegistered = (comRegisterClass(CLSID_MMDeviceEnumerator, createEnumerator), true);

}  // namespace

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (value->vt == VT_LPWSTR) std::free(value->pwszVal);
  PropVariantInit(value);
  return S_OK;
}

void caModelReset() {
  std::lock_guard<std::mutex> g(model().lock);
  Model& m = model();
  m.endpoints.clear();
  for (auto& d : m.defaults) d.clear();
  comTestSetInitialized(true);
  m.failEnumerator = false;
}

void caModelAddEndpoint(const CaEndpoint& endpoint) {
  std::lock_guard<std::mutex> g(model().lock);
  if (CaEndpoint* e = findEndpoint(model(), endpoint.id))
    *e = endpoint;
  else
    model().endpoints.push_back(endpoint);
}

void caModelRemoveEndpoint(const std::u16string& id) {
  std::lock_guard<std::mutex> g(model().lock);
  auto& eps = model().endpoints;
  eps.erase(std::remove_if(eps.begin(), eps.end(), [&](const CaEndpoint& e) { return e.id == id; }), eps.end());
}

void caModelSetDefault(ERole role, const std::u16string& id) {
  if (role < eConsole || role > eCommunications) return;
  std::lock_guard<std::mutex> g(model().lock);
  model().defaults[role] = id;
}

void caModelSetComInitialized(bool initialized) { comTestSetInitialized(initialized); }

bool caModelComInitialized() { return comTestInitialized(); }

void caModelFailEnumerator(bool fail) {
  std::lock_guard<std::mutex> g(model().lock);
  model().failEnumerator = fail;
}

float caModelLevel(const std::u16string& id) {
  std::lock_guard<std::mutex> g(model().lock);
  CaEndpoint* e = findEndpoint(model(), id);
  return e != nullptr ? e->levelDb : 0.0f;
}

size_t caModelNotificationClients() {
  std::lock_guard<std::mutex> g(model().lock);
  return model().clients.size();
}

long caModelLiveObjects() { return liveObjects.load(); }

size_t caModelFire(CaNotification kind, const std::u16string& id) {
  std::vector<IMMNotificationClient*> clients;
  {
    std::lock_guard<std::mutex> g(model().lock);
    clients = model().clients;
    for (IMMNotificationClient* c : clients) c->AddRef();
  }
  // Windows delivers endpoint notifications on a thread of its own audio service.
  std::thread audioSystem([&] {
    for (IMMNotificationClient* c : clients) {
      switch (kind) {
        case CA_DEVICE_STATE_CHANGED: c->OnDeviceStateChanged(id.c_str(), DEVICE_STATE_ACTIVE); break;
        case CA_DEVICE_ADDED: c->OnDeviceAdded(id.c_str()); break;
        case CA_DEVICE_REMOVED: c->OnDeviceRemoved(id.c_str()); break;
        case CA_DEFAULT_DEVICE_CHANGED: c->OnDefaultDeviceChanged(eCapture, eConsole, id.c_str()); break;
        case CA_PROPERTY_VALUE_CHANGED: c->OnPropertyValueChanged(id.c_str(), PKEY_Device_FriendlyName); break;
      }
    }
  });
  audioSystem.join();
  for (IMMNotificationClient* c : clients) c->Release();
  return clients.size();
}
