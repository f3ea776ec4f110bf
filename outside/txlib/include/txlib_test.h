// Test control of the texture library: the user of its requester, and the
// picture decoder on bytes in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qnapi.h"
#include "txlib.h"

// The user of the library's requester. It runs inside txRequest and may
// choose with txSetListPos, txSetAlphaValue and txTestChooseFile. It returns the
// way the requester ends: 1 confirmed, 0 cancelled, or a negative value for a
// requester that could not be shown (txRequest then returns -1). Null: every
// requester is cancelled.
using TxRequestScript = int32_t (*)(TxRequest* request, void* user);
QN_EXPORT void txTestSetRequestScript(TxRequestScript script, void* user);
// The file a file request's user picks (a path below QNHOME). 0, or -1.
QN_EXPORT int32_t txTestChooseFile(TxRequest* request, const char* path);
// The title given with txSetTitleType.
QN_EXPORT std::u16string txTestRequestTitle(const TxRequest* request);
// How many requesters have run since the process started.
QN_EXPORT int txTestRequestCount();
// Decodes the bytes of a picture file as txGetOpImageFile does (null when they
// are not a picture the library takes).
QN_EXPORT OpImage* txTestDecodeMemory(const uint8_t* data, size_t size);
