// Test controls of the COM basics.
#pragma once
#include "wincom.h"

// The base state under the CoInitializeEx count: with false, creating objects
// fails with CO_E_NOTINITIALIZED until CoInitializeEx is called. Also clears
// the count.
QN_API void comTestSetInitialized(bool initialized);
QN_API bool comTestInitialized(void);
// The next CoInitializeEx fails with hr (once).
QN_API void comTestFailNextInitialize(HRESULT hr);
// CoInitializeEx calls that succeeded and were not yet balanced by CoUninitialize.
QN_API long comTestOutstandingInitializations(void);
