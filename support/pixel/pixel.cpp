#include "velmguicommon.h"
