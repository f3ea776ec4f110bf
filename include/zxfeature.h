/* zxfeature: feature query by numeric key and the audio-input mixer. */
#ifndef ZXFEATURE_H
#define ZXFEATURE_H
#include "qnapi.h"
#endif
