// The Core Audio stand-in keeps the interfaces' rules over its endpoint model.
#include <gtest/gtest.h>

#include <thread>

#include "coreaudio.h"
#include "coreaudio_model.h"

namespace {

class CountingClient final : public IMMNotificationClient {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnDeviceStateChanged(const char16_t*, uint32_t) override { return note(); }
  HRESULT OnDeviceAdded(const char16_t* id) override {
    lastId = id;
    return note();
  }
  HRESULT OnDeviceRemoved(const char16_t*) override { return note(); }
  HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, const char16_t*) override { return note(); }
  HRESULT OnPropertyValueChanged(const char16_t*, const PROPERTYKEY) override { return note(); }
  HRESULT note() {
    ++calls;
    thread = std::this_thread::get_id();
    return S_OK;
  }
  ULONG refs = 1;
  int calls = 0;
  std::u16string lastId;
  std::thread::id thread;
};

IMMDeviceEnumerator* makeEnumerator() {
  IMMDeviceEnumerator* e = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&e)),
            S_OK);
  return e;
}

TEST(CoreAudioTest, EndpointsVolumesAndNames) {
  caModelReset();
  CaEndpoint mic;
  mic.id = u"{mic}";
  mic.name = u"Microphone";
  mic.channels = 1;
  mic.minDb = -40;
  mic.maxDb = 10;
  CaEndpoint off = mic;
  off.id = u"{off}";
  off.active = false;
  caModelAddEndpoint(mic);
  caModelAddEndpoint(off);
  caModelSetDefault(eMultimedia, u"{mic}");

  IMMDeviceEnumerator* e = makeEnumerator();
  ASSERT_NE(e, nullptr);
  IMMDeviceCollection* all = nullptr;
  ASSERT_EQ(e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &all), S_OK);
  uint32_t count = 0;
  all->GetCount(&count);
  EXPECT_EQ(count, 1u);  // only active endpoints
  IMMDevice* past = reinterpret_cast<IMMDevice*>(&count);
  EXPECT_EQ(all->Item(1, &past), E_INVALIDARG);
  EXPECT_EQ(past, nullptr);
  IMMDevice* d = nullptr;
  ASSERT_EQ(all->Item(0, &d), S_OK);
  char16_t* id = nullptr;
  ASSERT_EQ(d->GetId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"{mic}");
  CoTaskMemFree(id);
  IPropertyStore* store = nullptr;
  ASSERT_EQ(d->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT v;
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &v), S_OK);
  ASSERT_EQ(v.vt, VT_LPWSTR);
  EXPECT_EQ(std::u16string(v.pwszVal), u"Microphone");
  PropVariantClear(&v);
  store->Release();
  IAudioEndpointVolume* vol = nullptr;
  ASSERT_EQ(d->Activate(IID_IAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&vol)),
            S_OK);
  float lo, hi, step;
  ASSERT_EQ(vol->GetVolumeRange(&lo, &hi, &step), S_OK);
  EXPECT_EQ(lo, -40.0f);
  EXPECT_EQ(vol->SetMasterVolumeLevel(-12.0f, nullptr), S_OK);
  EXPECT_EQ(caModelLevel(u"{mic}"), -12.0f);
  EXPECT_EQ(vol->SetMasterVolumeLevel(11.0f, nullptr), E_INVALIDARG);
  // An endpoint that went away invalidates its interfaces.
  caModelRemoveEndpoint(u"{mic}");
  float level;
  EXPECT_EQ(vol->GetMasterVolumeLevel(&level), AUDCLNT_E_DEVICE_INVALIDATED);
  vol->Release();
  d->Release();
  all->Release();

  IMMDevice* def = nullptr;
  EXPECT_EQ(e->GetDefaultAudioEndpoint(eCapture, eMultimedia, &def), E_NOTFOUND);
  EXPECT_EQ(def, nullptr);
  e->Release();
  EXPECT_EQ(caModelLiveObjects(), 0);
}

TEST(CoreAudioTest, ComInitialisationAndNotifications) {
  caModelReset();
  caModelSetComInitialized(false);
  IMMDeviceEnumerator* e = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&e)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  e = makeEnumerator();
  ASSERT_NE(e, nullptr);

  CountingClient client;
  ASSERT_EQ(e->RegisterEndpointNotificationCallback(&client), S_OK);
  EXPECT_EQ(client.refs, 2u);
  EXPECT_EQ(caModelFire(CA_DEVICE_ADDED, u"{new}"), 1u);
  EXPECT_EQ(client.calls, 1);
  EXPECT_EQ(client.lastId, u"{new}");
  EXPECT_NE(client.thread, std::this_thread::get_id());
  EXPECT_EQ(client.refs, 2u);  // the delivery's reference was given back
  ASSERT_EQ(e->UnregisterEndpointNotificationCallback(&client), S_OK);
  EXPECT_EQ(e->UnregisterEndpointNotificationCallback(&client), E_NOTFOUND);
  EXPECT_EQ(client.refs, 1u);
  EXPECT_EQ(caModelFire(CA_DEVICE_REMOVED, u"{new}"), 0u);
  EXPECT_EQ(client.calls, 1);
  e->Release();
  EXPECT_EQ(caModelLiveObjects(), 0);
}

}  // namespace
