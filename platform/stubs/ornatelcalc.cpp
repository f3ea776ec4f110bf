// Substitutes for the effect calculator of the ornatel effects: no such hardware here.
#include "substitute.h"

QN_SUBSTITUTE_FAMILY("src\\ornatelcalc", 0)

QN_SUBSTITUTE(int32_t, ornatelCalcVersion, 0)
QN_SUBSTITUTE(int32_t, ornatelCalcGetRenderStatus, 0)
QN_SUBSTITUTE(int32_t, ornatelCalcStart, -1)
QN_SUBSTITUTE(int32_t, ornatelCalcStop, -1)
QN_SUBSTITUTE(int32_t, ornatelCalcProgress, -1)
QN_SUBSTITUTE(int32_t, ornatelCalcStatus, -1)
