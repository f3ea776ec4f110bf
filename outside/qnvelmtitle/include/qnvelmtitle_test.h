// Test control of the host title library stand-in.
#pragma once
#include <cstdint>
#include <string>

#include "qnapi.h"
#include "qnvelmtitle.h"

// Makes vtTextImage or vtSetPixelAspect (null: both) present or absent to a
// lookup by name. A name can be taken away only before it is first looked up;
// otherwise, and for any other name, -1.
QN_EXPORT int qnvelmtitleTestSetPresent(const char* name, int present);
// No script, no picture, no failures, counters 0 (presence unchanged).
QN_EXPORT void qnvelmtitleTestReset();

// The style requester's user: may change the request (its flags) and the host
// style record; its result is vtStyleRequest's. Without a script the user
// chooses nothing (flags bit 0, result 0).
using VtStyleScript = int32_t (*)(VtStyleRequest* request, void* user);
QN_EXPORT void qnvelmtitleTestSetStyleScript(VtStyleScript script, void* user);
// vtAllocSaveStyle gives null while set.
QN_EXPORT void qnvelmtitleTestSetAllocFails(int fails);
// vtTextImage hands out a copy of image (null: back to the default cells); with
// fails set it gives null.
QN_EXPORT void qnvelmtitleTestSetTextImage(const OpImage* image, int fails);

struct QnvelmtitleCalls {
  int textImage = 0;
  std::u16string lastText, lastFont;
  int32_t lastSize = 0;
  uint32_t lastColor = 0;
  int setPixelAspect = 0;
  uint32_t pixelAspect = 0;
  int styleRequest = 0;
  int allocStyle = 0, freeStyle = 0;
};
QN_EXPORT QnvelmtitleCalls qnvelmtitleTestCalls();
