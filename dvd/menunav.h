// Remote-control neighbours of the buttons of a chapter-menu page.
#pragma once
#include <cstdint>

#include "dvdcontext.h"

// 0, 1 or 2 page-turning arrows on page (counted from 1).
int menuPageArrowCount(const DvdContext* disc, int page);
// The button to go to from button (counted from 1) on the page whose first
// chapter (counted from 0) is given; the button itself when none lies that way.
int menuButtonUp(const DvdContext* disc, int button, int firstChapter);
int menuButtonDown(const DvdContext* disc, int button, int firstChapter);
int menuButtonLeft(const DvdContext* disc, int button, int firstChapter);
int menuButtonRight(const DvdContext* disc, int button, int firstChapter);
// The largest whole number whose square is below s; s itself for 0 and 1.
uint32_t menuButtonDistance(uint64_t s);
