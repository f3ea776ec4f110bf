// Neighbours of chapter-menu buttons by a weighted nearest-button search.
#include "menunav.h"

#include <algorithm>

namespace {

using Direction = MenuDirection;

struct Point {
  int64_t x, y;
};

struct Page {
  int chapterButtons;  // n
  int arrows;          // a
};

// The search compares points pulled up and left of a button's start by half
// its width; the menus' neighbours depend on this exact point.
Point referencePoint(const MenuBox& b) {
  int64_t d = (static_cast<int64_t>(b.xStart) - static_cast<int64_t>(b.xEnd) + 1) / 2;
  return {static_cast<int64_t>(b.xStart) + d, static_cast<int64_t>(b.yStart) + d};
}

bool pageOf(const DvdContext* disc, int firstChapter, Page& page) {
  if (disc == nullptr || disc->chaptersPerPage == 0 || firstChapter < 0) return false;
  int perPage = static_cast<int>(disc->chaptersPerPage);
  int left = static_cast<int>(disc->chapterCount) - firstChapter;
  if (left <= 0) return false;
  page.chapterButtons = std::min(left, perPage);
  page.arrows = menuPageArrowCount(disc, firstChapter / perPage + 1);
  return true;
}

const MenuButton& buttonRecord(const DvdContext* disc, const Page& page, int button) {
  if (button <= page.chapterButtons) return disc->chapterButtons[button - 1];
  return disc->arrowButtons[button - page.chapterButtons - 1];
}

int nearest(const DvdContext* disc, int button, int firstChapter, Direction dir) {
  Page page;
  if (!pageOf(disc, firstChapter, page)) return button;
  const int last = page.chapterButtons + page.arrows;
  if (button < 1 || button > last) return button;
  const MenuButton& current = buttonRecord(disc, page, button);
  uint32_t best = 10000;
  int answer = button;
  for (int k = 1; k <= last; ++k) {
    if (k == button) continue;
    const MenuButton& cand = buttonRecord(disc, page, k);
    const uint32_t distance = menuMoveDistance({current.xStart, current.xEnd, current.yStart},
                                               {cand.xStart, cand.xEnd, cand.yStart}, dir);
    if (distance < best) {
      best = distance;
      answer = k;
    }
  }
  return answer;
}

}  // namespace

uint32_t menuMoveDistance(const MenuBox& current, const MenuBox& cand, MenuDirection dir) {
  bool qualifies = false;
  switch (dir) {
    case Direction::Up: qualifies = cand.yStart < current.yStart; break;
    case Direction::Down: qualifies = cand.yStart > current.yStart; break;
    case Direction::Left: qualifies = cand.xStart < current.xStart; break;
    case Direction::Right: qualifies = cand.xStart > current.xStart; break;
  }
  if (!qualifies) return 10000;
  const Point from = referencePoint(current), to = referencePoint(cand);
  int64_t dx = to.x - from.x, dy = to.y - from.y;
  // Vertical moves weight the sideways offset, horizontal moves the vertical one.
  if (dir == Direction::Up || dir == Direction::Down)
    dx *= 8;
  else
    dy *= 8;
  // Past 10,000 on either axis the distance is 10,000 or more, never taken;
  // host coordinates that far apart would overflow the squares.
  if (dx > 10000 || dx < -10000 || dy > 10000 || dy < -10000) return 10000;
  return menuButtonDistance(static_cast<uint64_t>(dx * dx + dy * dy));
}

uint32_t menuButtonDistance(uint64_t s) {
  if (s <= 1) return static_cast<uint32_t>(s);
  uint64_t r = 0;
  // Binary search for the largest r with r * r < s.
  uint64_t lo = 0, hi = 0xFFFFFFFFull;
  while (lo <= hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (mid * mid < s) {
      r = mid;
      lo = mid + 1;
    } else {
      if (mid == 0) break;
      hi = mid - 1;
    }
  }
  return static_cast<uint32_t>(r);
}

int menuPageArrowCount(const DvdContext* disc, int page) {
  if (disc == nullptr || disc->chaptersPerPage == 0) return 0;
  uint32_t chapters = disc->chapterCount, perPage = disc->chaptersPerPage;
  if (chapters <= perPage) return 0;
  int lastPage = static_cast<int>((chapters + perPage - 1) / perPage);
  if (page < 1 || page > lastPage) return 0;
  return page == 1 || page == lastPage ? 1 : 2;
}

int menuButtonUp(const DvdContext* disc, int button, int firstChapter) {
  return nearest(disc, button, firstChapter, Direction::Up);
}
int menuButtonDown(const DvdContext* disc, int button, int firstChapter) {
  return nearest(disc, button, firstChapter, Direction::Down);
}
int menuButtonLeft(const DvdContext* disc, int button, int firstChapter) {
  return nearest(disc, button, firstChapter, Direction::Left);
}
int menuButtonRight(const DvdContext* disc, int button, int firstChapter) {
  return nearest(disc, button, firstChapter, Direction::Right);
}
