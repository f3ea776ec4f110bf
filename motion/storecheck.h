// The store's space report (vmAvail) and consistency check (vmCheckDir).
#pragma once
#include <cstdint>

#include "enginecontext.h"

// vmCheckDir on a context that need not be a live engine; 0 or -1 with errno.
int checkDirectories(EngineContext* ctx);
