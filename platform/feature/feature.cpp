#include "zxfeature.h"
