// Test controls of the FireWire DV device library (not part of its surface
// for the libraries).
#pragma once
#include <cstdint>
#include <string>

#include "qnwindv.h"

// A new device handle (never 0).
QN_EXPORT uint32_t qnwindvTestOpen();
// What the device receives once a capture starts: the bytes of a file, of
// the given kind, in parts of partBytes, one every ticksPerPart ticks. The
// file is read at the start; after its end the device sends nothing.
QN_EXPORT void qnwindvTestSetStream(uint32_t device, const std::string& path, uint32_t kind, uint32_t partBytes,
                                    int ticksPerPart);
// The next starts fail (non-zero) or succeed.
QN_EXPORT void qnwindvTestFailStart(uint32_t device, int fail);
// Calls the event callback, or the data callback without data, in the
// caller's thread.
QN_EXPORT void qnwindvTestEvent(uint32_t device, uint32_t event);
QN_EXPORT void qnwindvTestNoData(uint32_t device);
// Bytes a data callback took since the stream was set (a part that finds no
// callback is lost); whether the device captures; whether a data callback
// has taken the whole stream and returned.
QN_EXPORT uint64_t qnwindvTestDelivered(uint32_t device);
QN_EXPORT int qnwindvTestCapturing(uint32_t device);
QN_EXPORT int qnwindvTestStreamDone(uint32_t device);
// Whether any callback is still set.
QN_EXPORT int qnwindvTestCallbacksSet(uint32_t device);
