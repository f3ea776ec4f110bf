/* zxstublib: substitutes answering for the libraries of dedicated video hardware. */
#ifndef ZXSTUBLIB_H
#define ZXSTUBLIB_H
#include "qnapi.h"
#endif
