#include "zxstublib.h"
