// Chapter-menu navigation: arrow counts and the weighted nearest-button search.
#include <gtest/gtest.h>

#include <vector>

#include "dvd_test_support.h"
#include "menunav.h"

namespace {

struct Box {
  uint32_t xStart, yStart, xEnd, yEnd;
};

ContextPtr pageWith(uint32_t chapters, uint32_t perPage, const std::vector<Box>& buttons,
                    const std::vector<Box>& arrows = {}) {
  ContextPtr ctx = newContext();
  ctx->chapterCount = chapters;
  ctx->chaptersPerPage = perPage;
  for (size_t i = 0; i < buttons.size(); ++i)
    ctx->chapterButtons[i] = {buttons[i].xStart, buttons[i].yStart, buttons[i].xEnd, buttons[i].yEnd, 0, 0, 0};
  for (size_t i = 0; i < arrows.size(); ++i)
    ctx->arrowButtons[i] = {arrows[i].xStart, arrows[i].yStart, arrows[i].xEnd, arrows[i].yEnd, 0, 0, 0};
  return ctx;
}

struct Moves {
  int up, down, left, right;
};

Moves movesFrom(const DvdContext* ctx, int button, int firstChapter) {
  return {menuButtonUp(ctx, button, firstChapter), menuButtonDown(ctx, button, firstChapter),
          menuButtonLeft(ctx, button, firstChapter), menuButtonRight(ctx, button, firstChapter)};
}

void expectMoves(const DvdContext* ctx, int button, int firstChapter, Moves expected) {
  Moves m = movesFrom(ctx, button, firstChapter);
  EXPECT_EQ(m.up, expected.up) << "up from " << button;
  EXPECT_EQ(m.down, expected.down) << "down from " << button;
  EXPECT_EQ(m.left, expected.left) << "left from " << button;
  EXPECT_EQ(m.right, expected.right) << "right from " << button;
}

TEST(MenuNavigation, ArrowCounts) {
  struct Case {
    uint32_t chapters, perPage;
    std::vector<int> pages;  // arrows on pages 1..
  } cases[] = {
      {6, 6, {0}},        {1, 4, {0}},          {7, 6, {1, 1}},
      {13, 6, {1, 2, 1}}, {12, 4, {1, 2, 1, 0}}, {40, 9, {1, 2, 2, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    ContextPtr ctx = pageWith(c.chapters, c.perPage, {});
    for (size_t p = 0; p < c.pages.size(); ++p)
      EXPECT_EQ(menuPageArrowCount(ctx.get(), static_cast<int>(p) + 1), c.pages[p])
          << c.chapters << " chapters, " << c.perPage << " a page, page " << p + 1;
  }
}

TEST(MenuNavigation, Distances) {
  struct Case {
    uint64_t s;
    uint32_t distance;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {4, 1}, {5, 2}, {9, 2}, {10, 3}, {100, 9}, {101, 10}, {40000, 199}};
  for (const Case& c : cases) EXPECT_EQ(menuButtonDistance(c.s), c.distance) << c.s;
}

TEST(MenuNavigation, GridOfSixChapters) {
  ContextPtr ctx = pageWith(6, 6,
                            {{100, 100, 235, 199}, {300, 100, 435, 199}, {500, 100, 635, 199},
                             {100, 300, 235, 399}, {300, 300, 435, 399}, {500, 300, 635, 399}});
  // A page holding every chapter has no arrows, so the search sees six buttons.
  expectMoves(ctx.get(), 1, 0, {1, 4, 1, 2});
  expectMoves(ctx.get(), 2, 0, {2, 5, 1, 3});
  expectMoves(ctx.get(), 6, 0, {3, 6, 5, 6});
  // Side by side at one height: up and down never reach the neighbour.
  ContextPtr row = pageWith(2, 6, {{100, 100, 235, 199}, {300, 100, 435, 199}});
  expectMoves(row.get(), 1, 0, {1, 1, 1, 2});
  // One column: left and right stay.
  ContextPtr column = pageWith(3, 6, {{100, 100, 235, 199}, {100, 250, 235, 349}, {100, 400, 235, 499}});
  expectMoves(column.get(), 2, 0, {1, 3, 2, 2});
  // Out of range buttons and pages past the last chapter give the button itself.
  EXPECT_EQ(menuButtonDown(ctx.get(), 7, 0), 7);
  EXPECT_EQ(menuButtonDown(ctx.get(), 0, 0), 0);
  EXPECT_EQ(menuButtonDown(ctx.get(), 1, 6), 1);
}

TEST(MenuNavigation, EqualDistancesKeepTheLowerNumber) {
  ContextPtr ctx = pageWith(3, 6, {{300, 100, 435, 199}, {100, 300, 235, 399}, {500, 300, 635, 399}});
  EXPECT_EQ(menuButtonDown(ctx.get(), 1, 0), 2);
  ContextPtr swapped = pageWith(3, 6, {{300, 100, 435, 199}, {500, 300, 635, 399}, {100, 300, 235, 399}});
  EXPECT_EQ(menuButtonDown(swapped.get(), 1, 0), 2);
}

TEST(MenuNavigation, TheReferencePointIsPulledByHalfTheWidth) {
  // The search measures from (x start + d, y start + d), d = (x start - x end + 1) / 2:
  // button 3 is wide and lower, yet its point lies on button 1's, so it wins over
  // button 2 right below.
  ContextPtr ctx = pageWith(3, 6, {{300, 100, 301, 120}, {300, 200, 301, 220}, {500, 300, 900, 320}});
  EXPECT_EQ(menuButtonDown(ctx.get(), 1, 0), 3);
  // d truncates toward zero: a 3-pixel button has d = 0 (floor division would
  // give -1 and pick button 3 here).
  ContextPtr odd = pageWith(3, 6, {{100, 100, 102, 105}, {100, 110, 100, 115}, {99, 109, 99, 115}});
  EXPECT_EQ(menuButtonDown(odd.get(), 1, 0), 2);
  // A candidate at distance 10,000 or more is never taken.
  ContextPtr far = pageWith(2, 6, {{100, 100, 235, 199}, {1400, 300, 1535, 399}});
  EXPECT_EQ(menuButtonDown(far.get(), 1, 0), 1);
  ContextPtr near = pageWith(2, 6, {{100, 100, 235, 199}, {1300, 300, 1435, 399}});
  EXPECT_EQ(menuButtonDown(near.get(), 1, 0), 2);
  // A button placed billions of pixels away is far, however its squared
  // distance would wrap in 64 bits (here 8 dx = 2^32).
  ContextPtr huge = pageWith(3, 6, {{100, 100, 235, 199}, {536870945, 300, 536870945, 399}, {1000, 300, 1135, 399}});
  EXPECT_EQ(menuButtonDown(huge.get(), 1, 0), 3);
}

TEST(MenuNavigation, ArrowsJoinTheSearch) {
  std::vector<Box> six = {{100, 100, 235, 199}, {300, 100, 435, 199}, {500, 100, 635, 199},
                          {100, 300, 235, 399}, {300, 300, 435, 399}, {500, 300, 635, 399}};
  std::vector<Box> arrows = {{640, 274, 679, 313}, {40, 274, 79, 313}};
  ContextPtr ctx = pageWith(13, 6, six, arrows);
  // Page 2 (chapters 6 to 11): buttons 1-6, then "next" as 7 and "previous" as 8.
  EXPECT_EQ(menuButtonRight(ctx.get(), 6, 6), 7);
  EXPECT_EQ(menuButtonLeft(ctx.get(), 4, 6), 8);
  EXPECT_EQ(menuButtonLeft(ctx.get(), 7, 6), 6);
  EXPECT_EQ(menuButtonRight(ctx.get(), 8, 6), 4);
  // Page 1 has one arrow: button 8 does not exist there.
  EXPECT_EQ(menuButtonLeft(ctx.get(), 8, 0), 8);
  EXPECT_EQ(menuButtonRight(ctx.get(), 6, 0), 7);
  // The last page holds chapter 12 and its arrow (record 1) as button 2.
  EXPECT_EQ(menuButtonRight(ctx.get(), 1, 12), 2);
  EXPECT_EQ(menuButtonLeft(ctx.get(), 2, 12), 1);
}

}  // namespace
