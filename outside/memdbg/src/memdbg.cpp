#include "memdbg.h"

int memdbgInfo(int query) { return query == MEMDBG_INFO_BUILD ? 16 : 0; }
