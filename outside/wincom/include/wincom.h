// wincom: the Windows COM basics the platform stand-ins share: result codes,
// GUIDs, IUnknown, the thread's COM start and end, object creation by class id
// and the task allocator.
//
// The stand-ins of COM classes (the Core Audio endpoint enumerator, the shell's
// file dialogs) register a factory for their class id with comRegisterClass;
// CoCreateInstance finds it there. COM is initialised per process here, not per
// thread: a count of CoInitializeEx calls that CoUninitialize balances, over a
// base state that wincom_test.h sets (initialised by default, as a host that
// started COM on its threads would be).
#pragma once
#include <cstddef>
#include <cstdint>

#include "qnapi.h"

typedef int32_t HRESULT;
typedef uint32_t ULONG;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Class contexts and apartment models: accepted and not told apart here.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_ALL = 0x17;
constexpr uint32_t COINIT_MULTITHREADED = 0x0;
constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
constexpr uint32_t COINIT_DISABLE_OLE1DDE = 0x4;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Makes a new object of a registered class answering the interface iid, with
// one reference, or fails with the COM result (the object pointer then 0).
typedef HRESULT (*ComClassFactory)(const IID& iid, void** object);

QN_API HRESULT CoInitializeEx(void* reserved, uint32_t coInit);
QN_API void CoUninitialize(void);
QN_API HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsCtx, const IID& iid, void** object);
QN_API void* CoTaskMemAlloc(size_t size);
QN_API void CoTaskMemFree(void* block);

// A stand-in's class becomes creatable; a second registration of one class id
// replaces the first.
QN_API void comRegisterClass(const CLSID& clsid, ComClassFactory factory);
