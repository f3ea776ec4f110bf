// The editor's own calls the style library makes.
#pragma once

#include <cstdint>

// A yes/no or OK message of the editor's string table: 1 when the user
// answered with the first button, else 0.
uint32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags);

// Library paths of the texture files and overlay shapes of older styles.
#include "legacypaths.h"
