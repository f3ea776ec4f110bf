// Display geometry and the display semaphore.
#pragma once
#include <cstdint>

#include "enginecontext.h"

// A spare panel's stored x lies this far right of the x the host gave.
constexpr uint32_t SPARE_PANEL_X_SHIFT = 8;
