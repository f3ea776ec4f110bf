// The functions of the host title library that are found by name, as the
// library hands them to their modules.
#pragma once
#include "qnvelmtitle.h"

struct QnvelmtitleByName {
  decltype(&vtTextImage) textImage;
  decltype(&vtSetPixelAspect) setPixelAspect;
};
