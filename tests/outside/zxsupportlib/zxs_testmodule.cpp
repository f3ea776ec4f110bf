#include "qnapi.h"

QN_API int zxsTestModuleAnswer(void) { return 42; }
