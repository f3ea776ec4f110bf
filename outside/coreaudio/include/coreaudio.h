// coreaudio: the Windows Core Audio endpoint interfaces the audio-input mixer uses,
// over an endpoint model of this process.
//
// The interfaces keep the published shapes (COM reference counting, HRESULT results
// and object creation of wincom.h,
// identifiers allocated for the caller and freed with CoTaskMemFree) so that code
// written against them reads as it would on Windows. The capture endpoints, the
// default endpoint of each role and the notifications come from the model, which a
// test fills and drives through coreaudio_model.h.
#pragma once
#include <cstdint>

#include "qnapi.h"
#include "wincom.h"

constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);

constexpr GUID IID_IMMNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
constexpr GUID IID_IMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr GUID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID IID_IAudioEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
constexpr GUID IID_IDirectSoundCapture = {0xB0210781, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

constexpr uint32_t DEVICE_STATE_ACTIVE = 0x1;
constexpr uint32_t STGM_READ = 0x0;

struct PROPERTYKEY {
  GUID fmtid;
  uint32_t pid;
};
constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_LPWSTR = 31;
struct PROPVARIANT {
  uint16_t vt;
  char16_t* pwszVal;
};

class IMMNotificationClient : public IUnknown {
 public:
  virtual HRESULT OnDeviceStateChanged(const char16_t* deviceId, uint32_t newState) = 0;
  virtual HRESULT OnDeviceAdded(const char16_t* deviceId) = 0;
  virtual HRESULT OnDeviceRemoved(const char16_t* deviceId) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const char16_t* defaultDeviceId) = 0;
  virtual HRESULT OnPropertyValueChanged(const char16_t* deviceId, const PROPERTYKEY key) = 0;

 protected:
  ~IMMNotificationClient() = default;
};

class IPropertyStore : public IUnknown {
 public:
  virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;

 protected:
  ~IPropertyStore() = default;
};

class IAudioEndpointVolume : public IUnknown {
 public:
  virtual HRESULT GetChannelCount(uint32_t* count) = 0;
  virtual HRESULT GetVolumeRange(float* minDb, float* maxDb, float* stepDb) = 0;
  virtual HRESULT GetMasterVolumeLevel(float* levelDb) = 0;
  virtual HRESULT SetMasterVolumeLevel(float levelDb, const GUID* eventContext) = 0;

 protected:
  ~IAudioEndpointVolume() = default;
};

class IMMDevice : public IUnknown {
 public:
  virtual HRESULT Activate(const IID& iid, uint32_t clsCtx, void* activationParams, void** interface) = 0;
  virtual HRESULT OpenPropertyStore(uint32_t access, IPropertyStore** store) = 0;
  virtual HRESULT GetId(char16_t** id) = 0;
  virtual HRESULT GetState(uint32_t* state) = 0;

 protected:
  ~IMMDevice() = default;
};

class IMMDeviceCollection : public IUnknown {
 public:
  virtual HRESULT GetCount(uint32_t* count) = 0;
  virtual HRESULT Item(uint32_t index, IMMDevice** device) = 0;

 protected:
  ~IMMDeviceCollection() = default;
};

class IMMDeviceEnumerator : public IUnknown {
 public:
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t stateMask, IMMDeviceCollection** devices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) = 0;
  virtual HRESULT GetDevice(const char16_t* id, IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;

 protected:
  ~IMMDeviceEnumerator() = default;
};

QN_API HRESULT PropVariantClear(PROPVARIANT* value);
inline void PropVariantInit(PROPVARIANT* value) {
  value->vt = VT_EMPTY;
  value->pwszVal = nullptr;
}
