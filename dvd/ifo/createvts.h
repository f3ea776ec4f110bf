// The title-set production step of the disc API.
#pragma once
#include "qndvdvideo.h"
#include "titlevts.h"

// dvdvCreateVTS itself is declared in qndvdvideo.h.

// The VTS IFO writer the title multiplexer hands its gathered tables to.
int writeTitleSetIfo(const TitleIfoJob& job);
