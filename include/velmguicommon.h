/* velmguicommon: stateless pixel operations on YUVA, 4:2:2 and RGB buffers. */
#ifndef VELMGUICOMMON_H
#define VELMGUICOMMON_H
#include "qnapi.h"
#endif
