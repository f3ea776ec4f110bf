// The date and time requester: a year field opening a small year requester, a
// month popup, a calendar of six weeks, hour and minute scrollers, the system's
// time display format and a live time display, over one 64-bit time value.
#include <cerrno>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnlstlib.h"
#include "qnvelmgui.h"
#include "qnzxtoollib.h"
#include "vreqbase.h"
#include "xchar.h"
#include "zxfeature.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqDateNTimeRequest";

constexpr uint32_t kTextYear = 600;
constexpr uint32_t kTextMonth = 601;
constexpr uint32_t kTextHour = 602;
constexpr uint32_t kTextMinute = 603;
constexpr uint32_t kTextMonday = 604;     // to 610, Sunday
constexpr uint32_t kTextJanuary = 611;    // to 622, December
constexpr uint32_t kTextTimeFormat = 68;
constexpr uint32_t kTextFirstFormat = 69; // to 71
constexpr uint32_t kTextConfirmChange = 140;

constexpr uint32_t kRequesterFlags = REQ_NO_FRAME | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
constexpr uint32_t kSubPanelFlags = 2;
constexpr uint32_t kPopupTextEntry = 0x201;
constexpr uint32_t kDayButtonFlags = 0x20000;  // a button of a radio group
constexpr uint16_t kDayButtonGroup = 1;
constexpr uint32_t kScrollerFlags = 0x30000;
constexpr uint32_t kTimeDisplayFlags = 0x180000;
constexpr uint32_t kYearTextFlags = 0x20000;
constexpr int kYearFieldLength = 10;
constexpr long kFirstYear = 2000;
constexpr long kLastYear = 2035;

constexpr uint32_t kAttrNewText = 0x2A;
constexpr uint32_t kAttrNewLabelText = 0x2B;
constexpr uint32_t kAttrTimeValue = 0x2C;
constexpr uint32_t kAttrButtonText = 0x33;
constexpr uint32_t kAttrShortcut = 0x39;

constexpr int kWeeks = 6;
constexpr int kDaysAWeek = 7;
constexpr int kCells = kWeeks * kDaysAWeek;

void logAt(int level, int line) { loggerMessage(level, line, kLogSource, kModuleCode, " "); }

const XCHAR* text(uint32_t id) {
  const XCHAR* t = vreqGetVelmReqString(id);
  return t ? t : u"";
}

// February has 29 days in every year divisible by 4: the calendar knows no
// century rule.
int monthLength(long year, long month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && year % 4 == 0) return 29;
  return kLengths[month - 1];
}

// The weekday column (0 Monday .. 6 Sunday) of day 1 of the month of a date,
// from its day of month and weekday (0 Sunday).
int firstDayColumn(int monthDay, int weekDay) {
  const int wd = weekDay == 0 ? 7 : weekDay;
  const int k = (((monthDay - wd + 8) % 7) + 7) % 7;
  const int f = 8 - k;
  return f > 6 ? 1 - k : f;
}

// A popup's text entries, built before the gadget is added and dropped right
// after (the toolkit keeps copies).
struct PopupEntries {
  std::vector<GadgetListElement> elements;
  NodeList list{};
  PopupEntries(uint32_t firstText, int count) : elements(static_cast<size_t>(count)) {
    initList(&list);
    for (int i = 0; i < count; ++i) {
      GadgetListElement& e = elements[static_cast<size_t>(i)];
      e.kind = kPopupTextEntry;
      e.item = text(firstText + static_cast<uint32_t>(i));
      appendNodeWithData(&list, &e.link, reinterpret_cast<uintptr_t>(&e));
    }
  }
};

// A message of the requester on top, through the toolkit's current queue
// (which the builder points at the requester queue). A failed receive ends
// the requester as a close.
GuiMessage receiveCurrent() {
  GuiMessage message;
  for (;;) {
    const int got = vgMsgQReceive(&message, -1);
    if (got == kGuiMessageBytes) return message;
    if (got < 0) {
      logAt(3, __LINE__);
      message = GuiMessage{};
      message.type = GUI_MSG_WINDOW_CLOSED;
      return message;
    }
  }
}

void runYearRequester(ZxtlTm* tm, const XCHAR* title) {
  long year = tm->tm_year + 1900L;
  if (year > kLastYear) year = kLastYear;
  const int hm = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  const int ah = vgGetAddHeight();
  const int cw2 = vgConvertWidth(2), cw6 = vgConvertWidth(6), cw66 = vgConvertWidth(66);
  const int cw202 = vgConvertWidth(202);

  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request.title = title;
  request.width = static_cast<uint16_t>(cw202 + cw66 + vgConvertWidth(12) + cw2);
  request.height = static_cast<uint16_t>(hm + ah + 16);
  if (vreqCreateRequest(&request) != 0) {
    logAt(3, __LINE__);
    return;
  }
  const VgHandle scroller = vgAddScroller(request.panel, cw6, 6, cw202, hm + ah + 4, kFirstYear, kLastYear, year,
                                          kScrollerFlags, nullptr);
  if (scroller == 0) logAt(3, __LINE__);
  XCHAR yearText[16];
  snxsprintf(yearText, 16, u"%ld", year);
  const VgHandle shown = vgAddTextGadget(request.panel, cw6 + cw202 + cw2, 6, cw66, hm + ah + 4, yearText,
                                         kYearTextFlags, nullptr);
  if (shown == 0) logAt(3, __LINE__);

  bool done = scroller == 0;
  while (!done) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) break;
    if (message.type != GUI_MSG_GADGET) continue;
    const uint32_t id = message.u.gadget.id;
    if (id == request.okGadget) {
      tm->tm_year = static_cast<int32_t>(year - 1900);
      done = true;
    } else if (id == request.cancelGadget) {
      done = true;
    } else if (id == scroller) {
      year = message.u.gadget.value;
      snxsprintf(yearText, 16, u"%ld", year);
      if (shown != 0) vgChangeElement(request.panel, shown, kAttrNewLabelText, reinterpret_cast<uintptr_t>(yearText), 1);
    }
  }
  if (vreqDeleteRequest(&request) != 0) logAt(3, __LINE__);
}

class DateTimeRequester {
 public:
  explicit DateTimeRequester(DateTimeRequestDescriptor* desc) : desc_(desc) {}
  int32_t run();

 private:
  uint64_t descriptorTime() const { return (uint64_t{desc_->timeHigh} << 32) | desc_->timeLow; }
  void setDescriptorTime(uint64_t t) {
    desc_->timeLow = static_cast<uint32_t>(t);
    desc_->timeHigh = static_cast<uint32_t>(t >> 32);
  }
  long year() const { return tm_.tm_year + 1900L; }
  bool buildGadgets();
  void fillMonthGrid(long year, long month, uint64_t t);
  void recompute() { t_ = zxtlConvertTime2(&tm_); }
  // A day of month the chosen month does not have becomes its last day, so
  // that a change of year or month stays in the month chosen.
  void keepDayInMonth() {
    const int length = monthLength(year(), month_);
    if (tm_.tm_mday > length) tm_.tm_mday = length;
  }
  void showTime() { vgChangeElement(panel_, timeDisplay_, kAttrTimeValue, static_cast<uint32_t>(t_), 1); }
  bool confirmed() const;
  void onGadget(const GuiMessage& message);

  DateTimeRequestDescriptor* desc_;
  RequestDescriptor request_{};
  VgHandle panel_ = 0;
  ZxtlTm tm_{};
  uint64_t t_ = 0;
  uint64_t entry_ = 0;
  int entryFormat_ = 0;
  long month_ = 1;
  VgHandle yearField_ = 0, monthPopup_ = 0, hourScroller_ = 0, minuteScroller_ = 0, formatPopup_ = 0;
  VgHandle timeDisplay_ = 0;
  VgHandle days_[kCells] = {};
  uint32_t answer_ = 0;
};

bool DateTimeRequester::buildGadgets() {
  const int hm = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  const int ah = vgGetAddHeight();
  const int cw2 = vgConvertWidth(2), cw4 = vgConvertWidth(4), cw6 = vgConvertWidth(6);
  const int cw40 = vgConvertWidth(40), gw32 = vgConvertGadgetWidth(32), ch10 = vgConvertHeight(10);
  const int row = hm + ah + 4;
  const int width = request_.width;
  const int halfWidth = cw6 + 2 + 5 * gw32;

  const int dateHeight = hm + ah + 2 * (cw6 + 4);
  const int calendarHeight = 7 * (hm + ah) + 2 * (cw6 + 16);
  const int timeHeight = 2 * (hm + ah + cw6 + 6) + cw4;
  const int formatHeight = dateHeight;
  int y = 0;
  const VgHandle datePanel = vgAddPanel(panel_, 0, y, width, dateHeight, kSubPanelFlags, 0);
  y += dateHeight + ch10;
  const VgHandle calendarPanel = vgAddPanel(panel_, 0, y, width, calendarHeight, kSubPanelFlags, 0);
  y += calendarHeight + ch10;
  const VgHandle timePanel = vgAddPanel(panel_, 0, y, width, timeHeight, kSubPanelFlags, 0);
  y += timeHeight + ch10;
  const VgHandle formatPanel = vgAddPanel(panel_, 0, y, width, formatHeight, kSubPanelFlags, 0);
  if (!datePanel || !calendarPanel || !timePanel || !formatPanel) return false;

  GadgetExtension* ext = vgAllocGadExt();
  if (ext == nullptr) return false;
  const int fieldWidth = 5 * gw32 - cw2;
  XCHAR number[16];
  snxsprintf(number, 16, u"%04ld", year());
  ext->label = text(kTextYear);
  yearField_ = vgAddStringGadget(datePanel, cw6, cw6 + 2, fieldWidth, row, number, kYearFieldLength, 0, ext);
  {
    PopupEntries months(kTextJanuary, 12);
    ext->label = text(kTextMonth);
    monthPopup_ = vgAddPopup(datePanel, halfWidth + 9 * cw2, cw6 + 2, fieldWidth, row, &months.list, month_ - 1,
                             nullptr, 0, ext);
  }

  // Weekday names down the left, the weeks across.
  ext->label = nullptr;
  bool made = yearField_ && monthPopup_;
  for (int d = 0; d < kDaysAWeek; ++d) {
    made = vgAddTextGadget(calendarPanel, cw6, cw6 + 2 + d * row, 3 * gw32, row, text(kTextMonday + d), 0,
                           nullptr) != 0 && made;
  }
  ext->group = kDayButtonGroup;
  const int f = firstDayColumn(tm_.tm_mday, tm_.tm_wday);
  const int length = monthLength(year(), month_);
  for (int i = 0; i < kCells; ++i) {
    const int w = i / kDaysAWeek, d = i % kDaysAWeek;
    if (i >= f && i < f + length) {
      snxsprintf(number, 16, u"%2ld", static_cast<long>(i - f + 1));
    } else {
      snxsprintf(number, 16, u" ");
    }
    days_[i] = vgAddTextButton(calendarPanel, cw6 + 3 * gw32 + 3 * cw2 + w * cw40, cw6 + 2 + d * row, cw40, row,
                               number, kDayButtonFlags, ext);
    made = made && days_[i] != 0;
  }
  ext->group = 0;

  ext->label = text(kTextHour);
  hourScroller_ = vgAddScroller(timePanel, cw6, cw6 + 2, 2 * halfWidth - 2 * cw6, row, 0, 23, tm_.tm_hour,
                                kScrollerFlags, ext);
  ext->label = text(kTextMinute);
  minuteScroller_ = vgAddScroller(timePanel, cw6, cw6 + 2 + row + cw4, 2 * halfWidth - 2 * cw6, row, 0, 59,
                                  tm_.tm_min, kScrollerFlags, ext);
  {
    PopupEntries formats(kTextFirstFormat, 3);
    ext->label = text(kTextTimeFormat);
    formatPopup_ = vgAddPopup(formatPanel, cw6, cw6 + 2, fieldWidth, row, &formats.list, zxtlGetTimeFormat(),
                              nullptr, 0, ext);
  }
  ext->label = nullptr;
  timeDisplay_ = vgAddTimeGadget(formatPanel, halfWidth + 9 * cw2, cw6 + 2, fieldWidth, row,
                                 static_cast<long>(static_cast<uint32_t>(t_)), kTimeDisplayFlags, ext);
  vgFreeGadExt(ext);
  return made && hourScroller_ && minuteScroller_ && formatPopup_ && timeDisplay_;
}

void DateTimeRequester::fillMonthGrid(long yearShown, long month, uint64_t t) {
  ZxtlTm shown{};
  zxtlConvertTime(t, &shown);
  const int f = firstDayColumn(shown.tm_mday, shown.tm_wday);
  const int length = monthLength(yearShown, month);
  XCHAR number[16];
  for (int i = 0; i < kCells; ++i) {
    if (i >= f && i < f + length) {
      snxsprintf(number, 16, u"%2ld", static_cast<long>(i - f + 1));
      vgChangeElement(panel_, days_[i], kAttrButtonText, reinterpret_cast<uintptr_t>(number), 1);
      vgEnableElement(panel_, days_[i]);
      vgInactivateElement(panel_, days_[i]);
    } else {
      vgChangeElement(panel_, days_[i], kAttrButtonText, reinterpret_cast<uintptr_t>(u" "), 1);
      vgInactivateElement(panel_, days_[i]);
      vgDisableElement(panel_, days_[i]);
    }
  }
  const int today = shown.tm_mday + f - 1;
  if (today >= 0 && today < kCells) vgActivateElement(panel_, days_[today]);
}

bool DateTimeRequester::confirmed() const {
  if (zxfeatureGet(FEATURE_CONFIRM_TIME_CHANGE, 0) == 0) return true;
  TextRequestDescriptor question{};
  question.text = text(kTextConfirmChange);
  question.flags = TEXTREQ_OK | TEXTREQ_CANCEL | TEXTREQ_YESNO;
  return vreqTextRequest(&question) == 0 && question.result == 1;
}

void DateTimeRequester::onGadget(const GuiMessage& message) {
  const uint32_t id = message.u.gadget.id;
  const long value = message.u.gadget.value;
  XCHAR number[16];
  if (id == yearField_) {
    runYearRequester(&tm_, text(kTextYear));
    snxsprintf(number, 16, u"%ld", year());
    vgChangeElement(panel_, yearField_, kAttrNewText, reinterpret_cast<uintptr_t>(number), 1);
    keepDayInMonth();
    recompute();
    fillMonthGrid(year(), month_, t_);
  } else if (id == monthPopup_) {
    if (value < 0 || value > 11) return;
    tm_.tm_mon = static_cast<int32_t>(value);
    month_ = value + 1;
    keepDayInMonth();
    recompute();
    fillMonthGrid(year(), month_, t_);
  } else if (id == hourScroller_ || id == minuteScroller_) {
    (id == hourScroller_ ? tm_.tm_hour : tm_.tm_min) = static_cast<int32_t>(value);
    recompute();
    showTime();
  } else if (id == formatPopup_) {
    zxtlSetTimeFormat(static_cast<int>(value));
    showTime();
  } else if (id == request_.cancelGadget) {
    answer_ = 2;
  } else if (id == request_.okGadget) {
    if ((desc_->flags & DATETIMEREQ_NO_CONFIRM) || t_ == entry_ || confirmed()) {
      answer_ = 1;
    } else {
      answer_ = 2;
    }
  } else {
    for (int i = 0; i < kCells; ++i) {
      if (id != days_[i]) continue;
      tm_.tm_mday = i - firstDayColumn(tm_.tm_mday, tm_.tm_wday) + 1;
      recompute();
      break;
    }
  }
}

int32_t DateTimeRequester::run() {
  entryFormat_ = zxtlGetTimeFormat();
  entry_ = descriptorTime();
  zxtlConvertTime(entry_, &tm_);
  t_ = entry_;
  month_ = tm_.tm_mon + 1;

  const int hm = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  const int ah = vgGetAddHeight();
  const int cw6 = vgConvertWidth(6);
  request_.msgQueue = library().requesterEventQueue;
  request_.flags = kRequesterFlags | (desc_->title ? REQ_TITLE : 0);
  request_.title = desc_->title;
  request_.width = static_cast<uint16_t>(9 * vgConvertWidth(2) + 2 * (cw6 + 2 + 5 * vgConvertGadgetWidth(32)));
  request_.height = static_cast<uint16_t>(10 * hm + 10 * ah + 8 * cw6 + 6 * vgConvertWidth(4) +
                                          3 * vgConvertHeight(10) + 64);
  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request_) != 0) {
    logAt(3, __LINE__);
    clip.restore();
    return qn::failWith(kErrorModule, 0x09);
  }
  panel_ = request_.panel;
  if (!buildGadgets()) logAt(3, __LINE__);
  fillMonthGrid(year(), month_, t_);
  const struct {
    VgHandle gadget;
    char key;
  } shortcuts[] = {{yearField_, 'y'}, {monthPopup_, 'o'}, {hourScroller_, 'h'}, {minuteScroller_, 'm'},
                   {formatPopup_, 'f'}};
  for (const auto& s : shortcuts) {
    if (s.gadget != 0) vgChangeElement(panel_, s.gadget, kAttrShortcut, static_cast<uintptr_t>(s.key), 1);
  }

  while (answer_ == 0) {
    const GuiMessage message = receiveCurrent();
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      answer_ = 2;
    } else if (message.type == GUI_MSG_GADGET) {
      onGadget(message);
    }
  }
  if (answer_ == 1) {
    if (t_ != entry_) setDescriptorTime(t_);
  } else {
    zxtlSetTimeFormat(entryFormat_);
    setDescriptorTime(0);
  }
  desc_->result = answer_;
  if (vreqDeleteRequest(&request_) != 0) logAt(3, __LINE__);
  clip.restore();
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqDateNTimeRequest(DateTimeRequestDescriptor* desc) {
  if (desc == nullptr) {
    logAt(3, __LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  DateTimeRequester requester(desc);
  return requester.run();
}
