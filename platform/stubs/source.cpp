// Substitute for a numeric setting of the host's main program, which the libraries cannot reach here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\source", STUB_MODULE_HOST_SETTINGS)

QN_SUBSTITUTE(int32_t, mainSettingsGetLong, 0)
