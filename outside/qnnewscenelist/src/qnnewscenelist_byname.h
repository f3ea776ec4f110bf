// The function of the scene list that is found by name, as the library hands
// it to its module.
#pragma once
#include "qnnewscenelist.h"

struct QnnewscenelistByName {
  decltype(&nslGetMissingFX) getMissingFX;
};
