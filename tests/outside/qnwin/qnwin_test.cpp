/*
 * Checks that the host window stays the same between calls, follows a test's override, null
 * included, and is put back afterwards.
 */
#include <gtest/gtest.h>

#include "qnwin.h"
#include "qnwin_test.h"

TEST(HostWindow, AnswersItsWindowOrNoneWhenMadeAbsent) {
  void* window = qnwinGetHWnd();
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(qnwinGetHWnd(), window);
  qnwinTestSetHWnd(nullptr);
  EXPECT_EQ(qnwinGetHWnd(), nullptr);
  int owner = 0;
  qnwinTestSetHWnd(&owner);
  EXPECT_EQ(qnwinGetHWnd(), &owner);
  EXPECT_EQ(qnwinTestCalls(), 4);
  qnwinTestSetHWnd(window);
}
