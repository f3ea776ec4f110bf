// Test controls of the audio encoder (not part of its surface for the libraries).
#pragma once
#include <cstdint>

#include "qnapi.h"

// The next start reads this file of 16-bit stereo samples and delivers it in
// blocks of blockBytes, one every ticksPerBlock ticks; an empty path makes
// start fail. The file is read once at start, then delivery ends.
QN_EXPORT void encaudioTestSetSource(const char* path, uint32_t blockBytes, int ticksPerBlock);
// Blocks delivered and callback results other than 0 since the last source was set.
QN_EXPORT uint32_t encaudioTestBlocksDelivered();
QN_EXPORT uint32_t encaudioTestRefusals();
// Live encoder objects.
QN_EXPORT int encaudioTestLive();
