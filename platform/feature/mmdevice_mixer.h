// What the feature query reads of the audio-input mixer: the entries of its last
// listing, under the mixer's lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zxfeature.h"

namespace zxf {

// -1 for a handle that is not the process mixer.
long mixerEntryCount(MmdevMixer* mixer);
// False when the entry does not exist.
bool mixerEntryChannels(MmdevMixer* mixer, size_t index, uint32_t* channels);
// The entry's texts, owned by the mixer until the endpoints are listed again; null
// when the entry does not exist.
const char16_t* mixerEntryId(MmdevMixer* mixer, size_t index);
const char16_t* mixerEntryName(MmdevMixer* mixer, size_t index);

}  // namespace zxf
