// Substitutes for the MPEG-1 Layer II audio encoder of the hardware: no such hardware here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\l2elib", 0)

QN_SUBSTITUTE(int32_t, l2e_open, 0)
QN_SUBSTITUTE(int32_t, l2e_encodeframe, 0)
QN_SUBSTITUTE_VOID(l2e_close)
QN_SUBSTITUTE_VOID(l2e_setattr)
QN_SUBSTITUTE_VOID(l2e_prepare)
QN_SUBSTITUTE(double, l2e_getframesize, 0.0)
