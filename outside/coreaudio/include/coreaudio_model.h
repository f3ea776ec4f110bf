// The endpoint model behind the Core Audio stand-in: what a test sets up and fires.
#pragma once
#include <cstddef>
#include <string>

#include "coreaudio.h"
#include "qnapi.h"

struct CaEndpoint {
  std::u16string id;
  std::u16string name;
  uint32_t channels = 2;
  float minDb = -96.0f;
  float maxDb = 0.0f;
  float stepDb = 0.5f;
  // The master level; an endpoint takes a level within its range as given.
  float levelDb = 0.0f;
  bool active = true;
  // Failure switches: the volume interface cannot be activated, the friendly name
  // cannot be read, the identifier cannot be read, the level cannot be read,
  // DirectSound capture cannot be activated.
  bool volumeFails = false;
  bool nameFails = false;
  bool idFails = false;
  bool levelReadFails = false;
  bool dsoundFails = false;
};

enum CaNotification {
  CA_DEVICE_STATE_CHANGED,
  CA_DEVICE_ADDED,
  CA_DEVICE_REMOVED,
  CA_DEFAULT_DEVICE_CHANGED,
  CA_PROPERTY_VALUE_CHANGED,
};

// Back to an empty model: no endpoints, no defaults, COM initialised, no failures.
QN_EXPORT void caModelReset();
QN_EXPORT void caModelAddEndpoint(const CaEndpoint& endpoint);
QN_EXPORT void caModelRemoveEndpoint(const std::u16string& id);
// The default capture endpoint of a role; an empty id leaves the role without one.
QN_EXPORT void caModelSetDefault(ERole role, const std::u16string& id);
// With false, creating the enumerator fails with CO_E_NOTINITIALIZED until
// CoInitializeEx is called.
QN_EXPORT void caModelSetComInitialized(bool initialized);
QN_EXPORT bool caModelComInitialized();
// With true, creating the enumerator fails outright.
QN_EXPORT void caModelFailEnumerator(bool fail);
QN_EXPORT float caModelLevel(const std::u16string& id);
QN_EXPORT size_t caModelNotificationClients();
// COM objects of the stand-in alive now (enumerators, devices, collections, volumes,
// property stores, capture objects): 0 once every reference was released.
QN_EXPORT long caModelLiveObjects();
// Delivers one notification to every registered client from a thread of the audio
// system, as Windows does, and returns once it was delivered: the number of clients.
QN_EXPORT size_t caModelFire(CaNotification kind, const std::u16string& id);
