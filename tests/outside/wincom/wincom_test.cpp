// The COM basics: creation only of registered classes while COM runs, and
// CoInitializeEx counted so that callers' missing CoUninitialize calls show.
#include <gtest/gtest.h>

#include "wincom.h"
#include "wincom_test.h"

namespace {

constexpr GUID kClass = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOther = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
int made = 0;

HRESULT makeOne(const IID& iid, void** object) {
  if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
  ++made;
  static int token;
  *object = &token;
  return S_OK;
}

TEST(WinComTest, CreationNeedsRunningComAndARegisteredClass) {
  comRegisterClass(kClass, makeOne);
  comTestSetInitialized(false);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(comTestOutstandingInitializations(), 2);
  made = 0;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), S_OK);
  EXPECT_NE(object, nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(CoCreateInstance(kOther, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kClass, reinterpret_cast<IUnknown*>(&made), CLSCTX_ALL, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many changes nothing
  EXPECT_EQ(comTestOutstandingInitializations(), 0);
  EXPECT_FALSE(comTestInitialized());
  comTestSetInitialized(true);
}

TEST(WinComTest, AScriptedInitializeFailureHappensOnce) {
  comTestSetInitialized(true);
  comTestFailNextInitialize(RPC_E_CHANGED_MODE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(comTestOutstandingInitializations(), 0);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);  // already running in the process
  CoUninitialize();
  EXPECT_EQ(comTestOutstandingInitializations(), 0);
}

TEST(WinComTest, TaskMemoryRoundTrip) {
  void* block = CoTaskMemAlloc(0);
  ASSERT_NE(block, nullptr);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
}

}  // namespace
