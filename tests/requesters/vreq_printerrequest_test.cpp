// The printer requester and default-printer query: no printer, no window, and
// errno left as the caller had it.
#include <gtest/gtest.h>

#include <cerrno>

#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;

class VreqPrinterRequest : public RequesterFixture {};

TEST_F(VreqPrinterRequest, EveryCallAnswersThatNoPrinterIsAvailable) {
  for (uint32_t first : {0u, 1u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(first);
    loggerCaptureClear();
    uint32_t desc[8] = {first, 5, 6, 7, 8, 9, 10, 11};
    errno = 1234;
    EXPECT_EQ(vreqPrinterRequest(desc), -1);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(desc[0], 2u);
    EXPECT_EQ(desc[1], 5u);
    EXPECT_EQ(vreqGetDefaultPrinter(), nullptr);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(warningsFrom("src\\vreqPrinterRequest").size(), 2u);
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
  // A null descriptor is the caller's fault; it is not written through.
  EXPECT_EQ(vreqPrinterRequest(nullptr), -1);
}

}  // namespace
