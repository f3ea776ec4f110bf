#include "qncommon/moderr.h"
