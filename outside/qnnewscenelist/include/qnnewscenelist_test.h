// Test control of the scene list stand-in.
#pragma once
#include <cstdint>

#include "qnapi.h"
#include "qnnewscenelist.h"

// Makes nslGetMissingFX present or absent to a lookup by name (name null or
// "nslGetMissingFX"); it can be taken away only before it is first looked up.
// 0, or -1.
QN_EXPORT int qnnewscenelistTestSetPresent(const char* name, int present);
// No offsets, no missing effects (presence unchanged).
QN_EXPORT void qnnewscenelistTestReset();
// Frames of the scene show the timeline frame plus delta.
QN_EXPORT void qnnewscenelistTestSetFrameDelta(uint32_t scene, int32_t delta);
// The operator with the unique id stands for the effect (effect 0: known to be
// missing, but not which).
QN_EXPORT void qnnewscenelistTestSetMissingFX(uint32_t uniqueId, uint32_t effect, uint32_t group);
// Calls of nslGetVideoFrameOffset since the last reset.
QN_EXPORT int qnnewscenelistTestFrameOffsetCalls();
