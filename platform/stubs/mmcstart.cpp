// Substitutes for the optical drive state: no such hardware here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\mmcstart", 0)

QN_SUBSTITUTE(int32_t, mmcDefaultDriveState, -1)
