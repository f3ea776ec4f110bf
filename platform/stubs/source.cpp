// Substitutes for a numeric setting of the host's main program: no such hardware here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\source", STUB_MODULE_HOST_SETTINGS)

QN_SUBSTITUTE(int32_t, mainSettingsGetLong, 0)
