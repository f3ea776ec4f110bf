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

// The corner and width of a button, as the neighbour search reads them.
struct MenuBox {
  uint32_t xStart, xEnd, yStart;
};
enum class MenuDirection { Up, Down, Left, Right };
// One step of the weighted nearest-button search that the chapter pages and
// the title menu share: the distance from the current button to a candidate
// that lies in direction dir, or 10,000 (never taken) when it does not lie
// that way or lies that far.
uint32_t menuMoveDistance(const MenuBox& current, const MenuBox& candidate, MenuDirection dir);
