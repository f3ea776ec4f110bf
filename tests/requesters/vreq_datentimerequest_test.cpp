// The date and time requester: its calendar against Python's calendar, the
// time it writes back (checked with Python's timegm), the year requester, the
// confirmation question and the time format, and its failures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "qnvelmgui_driver.h"
#include "qnzxtoollib.h"
#include "vreq_test_support.h"
#include "vreqbase.h"
#include "zxfeature.h"

namespace {
// Read by the replacement zxfeatureGet below at each call, so a test can switch the answer while
// it runs. SetUp puts it back to false before each test.
bool confirmTimeChange = false;
}

// The platform never asks for a confirmation; these tests make it ask.
extern "C" int32_t zxfeatureGet(int32_t key, int32_t defaultValue) {
  // This key is answered from the flag alone and ignores defaultValue; other keys go on to the
  // platform's function.
  if (key == FEATURE_CONFIRM_TIME_CHANGE) return confirmTimeChange ? 1 : 0;
  using Get = int32_t (*)(int32_t, int32_t);
  // RTLD_NEXT finds the next definition of the symbol after this one; a plain call by name would
  // come straight back here and recurse. The static keeps the result, so the lookup runs once.
  static Get platform = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "zxfeatureGet"));
  // Without a further definition dlsym gives null, and the caller's default is the answer.
  return platform ? platform(key, defaultValue) : defaultValue;
}

namespace {

using namespace vreqtest;

struct Date {
  int year, month, day, hour, minute, second;
};

// Seconds since 1970 of each date (UTC), by Python's calendar.timegm.
std::vector<uint64_t> timegm(const std::vector<Date>& dates) {
  // All dates travel in one argument so that Python starts once: fields are joined by commas and
  // dates by semicolons, as in "2024,1,15,10,20,30;2024,1,20,10,20,30", which the script splits
  // the same way.
  std::string args;
  for (const Date& d : dates) {
    std::ostringstream s;
    s << d.year << "," << d.month << "," << d.day << "," << d.hour << "," << d.minute << "," << d.second;
    args += (args.empty() ? "" : ";") + s.str();
  }
  std::istringstream out(runPython(
      "import calendar,sys\n"
      "for d in sys.argv[1].split(\";\"):\n"
      "    print(calendar.timegm(tuple(int(x) for x in d.split(\",\"))))",
      {args}));
  std::vector<uint64_t> times;
  for (int64_t t; out >> t;) times.push_back(static_cast<uint64_t>(t));
  // EXPECT rather than ASSERT, because an ASSERT macro can't be used in a function that returns a
  // value.
  EXPECT_EQ(times.size(), dates.size());
  return times;
}

// A gadget matches when it carries all the bits in flags, so the default 0 accepts any gadget of
// the kind. The result keeps the order of qnguiGadgets(), on which the tests rely: popup 0 is the
// month and 1 the time format, scroller 0 the hour and 1 the minute.
std::vector<QnguiGadgetInfo> gadgetsOfKind(const std::string& kind, uint32_t flags = 0) {
  std::vector<QnguiGadgetInfo> found;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind && (g.flags & flags) == flags) found.push_back(g);
  }
  return found;
}

// The 42 day buttons, cell 0 (week 0, Monday) first.
std::vector<QnguiGadgetInfo> dayButtons() { return gadgetsOfKind("text button", 0x20000); }

// Widens char by char, which is right for ASCII text only; the callers pass digits and spaces.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A day as its button shows it, "%2ld".
std::u16string dayText(int day) { return wide((day < 10 ? " " : "") + std::to_string(day)); }

// Finds a day by its text among the enabled buttons, so the result depends on the month shown at
// the moment of the call. Gives 0 when the month has no such day.
VgHandle dayButton(int day) {
  for (const QnguiGadgetInfo& g : dayButtons()) {
    if (g.enabled && g.text == dayText(day)) return g.handle;
  }
  return 0;
}

// The time is split into two 32-bit halves. The result starts at 99, which is neither 1 (OK) nor 2
// (cancelled), so a test can tell whether the requester wrote it.
DateTimeRequestDescriptor descriptor(uint64_t time, uint32_t flags = 0) {
  DateTimeRequestDescriptor d{};
  d.timeLow = static_cast<uint32_t>(time);
  d.timeHigh = static_cast<uint32_t>(time >> 32);
  d.flags = flags;
  d.result = 99;
  return d;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t timeOf(const DateTimeRequestDescriptor& d) { return (uint64_t{d.timeHigh} << 32) | d.timeLow; }

// The tests share one temporary home and one vreqInit. The home is created before vreqInit and
// deleted after vreqExit, so it exists for as long as the library is in use.
class VreqDateNTimeRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    delete home_;
  }
  // The confirmation flag and the time format outlive a test, so both are put back here; otherwise
  // one test's choice would change the next one's start.
  void SetUp() override {
    qnguiReset();
    confirmTimeChange = false;
    zxtlSetTimeFormat(0);
  }
  static TempHome* home_;
};

TempHome* VreqDateNTimeRequest::home_ = nullptr;

// Opens the requester once per date, copies its gadgets while it is open, leaves by Escape and
// then compares the copies with what Python says of the month.
TEST_F(VreqDateNTimeRequest, CalendarAgreesWithPythonsCalendar) {
  const std::vector<Date> dates = {
      {2024, 1, 15, 10, 20, 30},  // starts on a Monday
      {2023, 10, 31, 23, 59, 0},  // starts on a Sunday
      {2100, 2, 10, 0, 0, 0},     // 29 days: every fourth year is a leap year here
      {2024, 2, 29, 12, 0, 0},
      {2023, 2, 5, 6, 7, 8},
  };
  const std::vector<uint64_t> times = timegm(dates);
  std::string args;
  // Gives "2024,1 2023,10 " and so on; the script's split() without an argument drops the trailing
  // space. For each month monthrange prints the weekday of the first, Monday being 0, and the
  // number of days.
  for (const Date& d : dates) args += std::to_string(d.year) + "," + std::to_string(d.month) + " ";
  std::istringstream py(runPython(
      "import calendar,sys\n"
      "for a in sys.argv[1].split():\n"
      "    y,m=map(int,a.split(\",\"))\n"
      "    print(*calendar.monthrange(y,m))",
      {args}));
  for (size_t n = 0; n < dates.size(); ++n) {
    const Date& date = dates[n];
    SCOPED_TRACE(testing::Message() << date.year << "-" << date.month << "-" << date.day);
    int firstColumn = 0, length = 0;
    py >> firstColumn >> length;
    // Python gives February 2100 28 days, the requester 29. The first weekday needs no change, as
    // the extra day comes at the end of the month.
    if (date.month == 2 && date.year % 100 == 0 && date.year % 400 != 0) ++length;
    qnguiReset();
    std::vector<QnguiGadgetInfo> days, popups, scrollers, fields, times_shown;
    // The action runs inside the blocking vreqDateNTimeRequest call below, while the gadgets
    // exist. It fills locals by reference, and Escape is queued last to end the call.
    qnguiScriptAction([&] {
      days = dayButtons();
      popups = gadgetsOfKind("popup");
      scrollers = gadgetsOfKind("scroller");
      fields = gadgetsOfKind("string");
      times_shown = gadgetsOfKind("time");
      qnguiScriptKey(VG_KEY_ESCAPE);
    });
    DateTimeRequestDescriptor d = descriptor(times[n]);
    ASSERT_EQ(vreqDateNTimeRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty());
    ASSERT_EQ(days.size(), 42u);
    for (int i = 0; i < 42; ++i) {
      SCOPED_TRACE(i);
      // October 2023 starts on a Sunday, so firstColumn is 6: cell 6 holds day 1 and cell 36 day
      // 31, while cells 0 to 5 and 37 to 41 are blank and disabled.
      const int day = i - firstColumn + 1;
      const bool inMonth = day >= 1 && day <= length;
      EXPECT_EQ(days[i].text, inMonth ? dayText(day) : u" ");
      EXPECT_EQ(days[i].enabled, inMonth);
      EXPECT_EQ(days[i].active, inMonth && day == date.day);
    }
    // Cell (week w, weekday d) lies at column w, line d.
    const QnguiGadgetInfo& cell0 = days[0];
    // Index 17 is week 2, weekday 3: two columns of 40 to the right and three lines of 24 down
    // from cell 0.
    EXPECT_EQ(days[7 * 2 + 3].x - cell0.x, 2 * 40);
    EXPECT_EQ(days[7 * 2 + 3].y - cell0.y, 3 * (16 + 4 + 4));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].text, wide(std::to_string(date.year)));
    EXPECT_EQ(fields[0].label, u"Year");
    ASSERT_EQ(popups.size(), 2u);
    // The popup counts months from 0, the Date from 1.
    EXPECT_EQ(popups[0].current, date.month - 1);
    EXPECT_EQ(popups[0].rows.size(), 12u);
    EXPECT_EQ(popups[0].rows.front(), u"January");
    EXPECT_EQ(popups[0].rows.back(), u"December");
    EXPECT_EQ(popups[1].rows, (std::vector<std::u16string>{u"24 hours", u"12 hours", u"System"}));
    ASSERT_EQ(scrollers.size(), 2u);
    EXPECT_EQ(std::make_tuple(scrollers[0].value, scrollers[0].minimum, scrollers[0].maximum),
              std::make_tuple(long{date.hour}, 0L, 23L));
    EXPECT_EQ(std::make_tuple(scrollers[1].value, scrollers[1].minimum, scrollers[1].maximum),
              std::make_tuple(long{date.minute}, 0L, 59L));
    ASSERT_EQ(times_shown.size(), 1u);
    // Only the low 32 bits are compared, so sign extension in the gadget's long doesn't matter;
    // the date in 2100 lies beyond 2^31 seconds.
    EXPECT_EQ(static_cast<uint32_t>(times_shown[0].value), static_cast<uint32_t>(times[n]));
    EXPECT_EQ(times_shown[0].flags, 0x180000u);
    const std::vector<uint32_t> keys = {fields[0].shortcut, popups[0].shortcut, scrollers[0].shortcut,
                                        scrollers[1].shortcut, popups[1].shortcut};
    EXPECT_EQ(keys, (std::vector<uint32_t>{'y', 'o', 'h', 'm', 'f'}));
  }
}

// Each case queues its steps in one action. Return gives result 1 and the edited time; Escape, the
// close box and a quit message give result 2 and a time of 0, not the time at entry.
TEST_F(VreqDateNTimeRequest, AnswersWriteTheTimeOnlyOnOk) {
  // Entry 0 is the usual start and the others are expected results or the 31 January start. The
  // seconds stay 30 throughout, as the requester has to keep them.
  const std::vector<uint64_t> t = timegm({{2024, 1, 15, 10, 20, 30},
                                          {2024, 1, 15, 5, 7, 30},
                                          {2024, 1, 20, 10, 20, 30},
                                          {2024, 3, 15, 10, 20, 30},
                                          {2024, 1, 31, 10, 20, 30},
                                          {2024, 2, 29, 10, 20, 30}});
  enum Step { kHourMinute, kDay20, kMarch, kFebruary, kOk, kCancel, kClose, kQuit };
  struct Case {
    const char* name;
    uint64_t entry;
    std::vector<Step> steps;
    uint64_t time;
    uint32_t result;
  };
  const Case cases[] = {
      {"unchanged", t[0], {kOk}, t[0], 1},
      {"hour and minute", t[0], {kHourMinute, kOk}, t[1], 1},
      {"day", t[0], {kDay20, kOk}, t[2], 1},
      {"month", t[0], {kMarch, kOk}, t[3], 1},
      {"day kept in the shorter month", t[4], {kFebruary, kOk}, t[5], 1},
      {"cancel", t[0], {kHourMinute, kCancel}, 0, 2},
      {"close box", t[0], {kDay20, kClose}, 0, 2},
      {"quit", t[0], {kQuit}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    long shownTime = 0;
    std::vector<QnguiGadgetInfo> daysAfter;
    qnguiScriptAction([&] {
      const std::vector<QnguiGadgetInfo> popups = gadgetsOfKind("popup");
      const std::vector<QnguiGadgetInfo> scrollers = gadgetsOfKind("scroller");
      for (Step s : c.steps) {
        GuiMessage m{};
        switch (s) {
          case kHourMinute:
            qnguiScriptPress(scrollers.at(0).handle, 5);
            qnguiScriptPress(scrollers.at(1).handle, 7);
            // A nested action, queued after both presses, so it reads the time gadget once they
            // have taken effect.
            qnguiScriptAction([&] { shownTime = gadgetsOfKind("time").at(0).value; });
            break;
          case kDay20:
            qnguiScriptPress(dayButton(20));
            break;
          case kMarch:
          case kFebruary:
            // Rows count from 0, so 2 is March and 1 is February.
            qnguiScriptPress(popups.at(0).handle, s == kMarch ? 2 : 1);
            qnguiScriptAction([&] { daysAfter = dayButtons(); });
            break;
          case kOk:
            qnguiScriptKey(VG_KEY_RETURN);
            break;
          case kCancel:
            qnguiScriptKey(VG_KEY_ESCAPE);
            break;
          case kClose:
          case kQuit:
            m.type = s == kClose ? GUI_MSG_WINDOW_CLOSED : GUI_MSG_QUIT;
            qnguiScriptMessage(m);
            break;
        }
      }
    });
    DateTimeRequestDescriptor d = descriptor(c.entry);
    ASSERT_EQ(vreqDateNTimeRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(timeOf(d), c.time);
    EXPECT_TRUE(qnguiRootPanels().empty());
    // Holds for the cancelled case too: the time gadget follows the scrollers before any answer is
    // given.
    if (c.steps[0] == kHourMinute) {
      EXPECT_EQ(static_cast<uint32_t>(shownTime), static_cast<uint32_t>(t[1]));
    }
    if (!daysAfter.empty()) {
      // March 2024 starts on a Friday (column 4), February on a Thursday.
      const int first = c.steps[0] == kMarch ? 4 : 3, length = c.steps[0] == kMarch ? 31 : 29;
      // March keeps day 15, but 31 January becomes 29 in February 2024. The active cells are thus
      // 4 + 15 - 1 = 18 and 3 + 29 - 1 = 31.
      const int today = c.steps[0] == kMarch ? 15 : 29;
      for (int i = 0; i < 42; ++i) {
        EXPECT_EQ(daysAfter[i].enabled, i >= first && i < first + length) << i;
        EXPECT_EQ(daysAfter[i].active, i == first + today - 1) << i;
      }
    }
  }
}

// Pressing the year field opens a second root panel. The actions are nested so that each looks at
// the state left by the input before it: the year requester opened, its scroller moved, then the
// main requester again.
TEST_F(VreqDateNTimeRequest, YearRequesterStartsAtTheYearAndWritesItsScroller) {
  struct Case {
    int entryYear;
    long moveTo;  // 0: the scroller is left alone
    uint16_t key;
    // The year the text shows at opening: 2040 is cut to 2035, while 1995 stays as it is.
    long opensAt;
    int writtenYear;
  };
  const Case cases[] = {
      {1995, 0, VG_KEY_RETURN, 1995, 1995},  // below the scroller's range
      {1995, 2030, VG_KEY_RETURN, 1995, 2030},
      {2040, 0, VG_KEY_RETURN, 2035, 2035},
      {2024, 2030, VG_KEY_ESCAPE, 2024, 2024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entryYear << " " << c.moveTo);
    // The two times differ in the year alone; 10 June exists in every year.
    const std::vector<uint64_t> t = timegm({{c.entryYear, 6, 10, 10, 20, 30}, {c.writtenYear, 6, 10, 10, 20, 30}});
    qnguiReset();
    QnguiGadgetInfo scroller, shown, fieldAfter;
    qnguiScriptAction([&] {
      qnguiScriptPress(gadgetsOfKind("string").at(0).handle);
      qnguiScriptAction([&] {
        ASSERT_EQ(qnguiRootPanels().size(), 2u);
        // Restricted to the second panel, because the main one has scrollers of its own for hour
        // and minute.
        const std::vector<VgHandle> own = qnguiGadgets(qnguiRootPanels()[1]);
        for (VgHandle h : own) {
          QnguiGadgetInfo g;
          ASSERT_TRUE(qnguiGadget(h, &g));
          if (g.kind == "scroller") scroller = g;
          if (g.kind == "text") shown = g;
        }
        if (c.moveTo != 0) {
          qnguiScriptPress(scroller.handle, c.moveTo);
          // Reads the text again after the scroller's move has been handled, replacing the copy
          // taken at opening.
          qnguiScriptAction([&] { ASSERT_TRUE(qnguiGadget(shown.handle, &shown)); });
        }
        qnguiScriptKey(c.key);
        qnguiScriptAction([&] {
          fieldAfter = gadgetsOfKind("string").at(0);
          // This Return answers the main requester, so the result is 1 even where Escape left the
          // year requester.
          qnguiScriptKey(VG_KEY_RETURN);
        });
      });
    });
    DateTimeRequestDescriptor d = descriptor(t[0], DATETIMEREQ_NO_CONFIRM);
    ASSERT_EQ(vreqDateNTimeRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty());
    // The toolkit shows a year below the range at the range's start; the
    // requester still holds the year itself, as its text and its OK show.
    EXPECT_EQ(std::make_tuple(scroller.value, scroller.minimum, scroller.maximum),
              std::make_tuple(std::max(c.opensAt, 2000L), 2000L, 2035L));
    // The text follows the scroller before any answer: in the Escape case it shows 2030 while the
    // year field stays at 2024.
    const long finalShown = c.moveTo ? c.moveTo : c.opensAt;
    EXPECT_EQ(shown.text, wide(std::to_string(finalShown)));
    EXPECT_EQ(fieldAfter.text, wide(std::to_string(c.writtenYear)));
    EXPECT_EQ(d.result, 1u);
    EXPECT_EQ(timeOf(d), t[1]);
  }
}

TEST_F(VreqDateNTimeRequest, ConfirmationQuestionGuardsAChange) {
  const std::vector<uint64_t> t = timegm({{2024, 1, 15, 10, 20, 30}, {2024, 1, 20, 10, 20, 30}});
  struct Case {
    const char* name;
    bool change;
    uint32_t flags;
    const char16_t* answer;  // null: no question expected
    bool questionFails;
    uint64_t time;
    uint32_t result;
  };
  const Case cases[] = {
      {"unchanged asks nothing", false, 0, nullptr, false, t[0], 1},
      {"yes", true, 0, u"Yes", false, t[1], 1},
      {"no", true, 0, u"No", false, 0, 2},
      {"question not shown", true, 0, nullptr, true, 0, 2},
      {"flag writes unasked", true, DATETIMEREQ_NO_CONFIRM, nullptr, false, t[1], 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    // Turns the question on for each case, so a case without one proves that the unchanged time or
    // the flag suppressed it.
    confirmTimeChange = true;
    // Needed per case, since a case ending in OK leaves the format at 1 for the next.
    zxtlSetTimeFormat(0);
    std::u16string question;
    qnguiScriptAction([&] {
      // Row 1 is "12 hours", which sets time format 1; the format is checked along with the time
      // at the end.
      if (c.change) qnguiScriptPress(gadgetsOfKind("popup").at(1).handle, 1);
      if (c.change) qnguiScriptPress(dayButton(20));
      // Armed while the requester's own panel is already open, so the failure hits the question's
      // panel. The requester then acts as if the answer were No.
      if (c.questionFails) qnguiFailNext("vgCreateRootPanelNew");
      qnguiScriptKey(VG_KEY_RETURN);
      if (c.answer) {
        qnguiScriptAction([&] {
          for (const QnguiCall& call : qnguiJournal()) {
            if (call.name == "vgWrapTextLength" || call.name == "vgBoxText") {
              // The text is argument 1 of vgBoxText but argument 0 of vgWrapTextLength. The
              // journal holds raw pointers, so the string is copied while the question is still
              // open.
              const auto* s = reinterpret_cast<const char16_t*>(call.args.at(call.name == "vgBoxText" ? 1 : 0));
              if (s && std::u16string(s) == u"Change the system time?") question = s;
            }
          }
          qnguiScriptPressText(c.answer);
        });
      }
    });
    DateTimeRequestDescriptor d = descriptor(t[0], c.flags);
    ASSERT_EQ(vreqDateNTimeRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(timeOf(d), c.time);
    if (c.answer) {
      EXPECT_EQ(question, u"Change the system time?");
    }
    // A format chosen stays after OK and is undone by every Cancel.
    EXPECT_EQ(zxtlGetTimeFormat(), c.change && c.result == 1 ? 1 : 0);
    EXPECT_TRUE(qnguiRootPanels().empty());
  }
}

// Unlike a cancel, which returns 0 with result 2, a null descriptor or a window that can't be
// opened returns -1. In the second case the descriptor keeps its 99 and its time.
TEST_F(VreqDateNTimeRequest, Failures) {
  // Cleared first so that a value left by an earlier call can't satisfy the check.
  errno = 0;
  EXPECT_EQ(vreqDateNTimeRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  qnguiFailNext("vgCreateRootPanelNew");
  DateTimeRequestDescriptor d = descriptor(123456789);
  EXPECT_EQ(vreqDateNTimeRequest(&d), -1);
  EXPECT_EQ(d.result, 99u);
  EXPECT_EQ(timeOf(d), 123456789u);
  EXPECT_TRUE(qnguiRootPanels().empty());
}

}  // namespace
