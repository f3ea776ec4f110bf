// The progress meter: a window that stays open while its caller works, with
// text lines, an optional picture area, a bar, Cancel and an optional third
// button. One task serves the input of the newest open meter and only records
// the presses; the caller reads them through the update calls.
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qntask.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqMeter";
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kBarPositionAttribute = 3;
constexpr uint32_t kBarMaximumAttribute = 4;
constexpr uintptr_t kReturnKey = 0xE004;
constexpr uint32_t kTextFlags = 0x211;
constexpr int kPictureBackgroundColour = 0x3EB;
constexpr int kPollTicks = 50;
constexpr uint32_t kThirdButtonText = 169;
constexpr uint32_t kNeverRings = 0xFFFFFFFFu;

struct MeterRecord {
  Node link;  // in openMeters; its data word points at the record
  RequestDescriptor request{};
  VgHandle bar = 0;
  uint32_t line1Shown = 0;
  uint32_t line2Shown = 0;
  // Written by the event task, read by the caller's update calls.
  std::atomic<uint32_t> cancelled{0};
  VgHandle cancelGadget = 0;
  std::atomic<uint32_t> thirdPressed{0};
  VgHandle thirdGadget = 0;
  std::atomic<uint32_t> closeCountsAsCancel{0};
  uint32_t barMaximum = 0;
  uint32_t completionSeen = 0;
  uint32_t startSeconds = 0;
  uint32_t thresholdSeconds = 0;
  uint32_t soundEnabled = 0;
  SavedClip clip;  // the toolkit's clip rectangle before the meter opened
  // Row of each text line in the root panel, for redrawing it.
  int textX = 0, textWidth = 0, line1Y = 0, line2Y = 0, lineHeight = 0;
};

// The list of open meters is appended and unlinked by the caller's thread while
// the event task looks at its last entry: the lock keeps the task from reading
// a half-linked list or a record being freed.
std::mutex& meterListLock() {
  static std::mutex m;
  return m;
}

TASK_ID meterTaskId = 0;

uint32_t nowSeconds() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(tv.tv_sec);
}

int failAt(int level, int line, uint32_t number) {
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

MeterRecord* newestMeter() {
  Node* last = getLastNode(&library().meterList);
  return last ? reinterpret_cast<MeterRecord*>(last->data) : nullptr;
}

int meterEventTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                   uintptr_t, uintptr_t) {
  for (;;) {
    GuiMessage msg{};
    const int got = vgMsgQReceive2(&msg, kPollTicks, library().meterEventQueue);
    if (taskIsCancelled() == 1) return 0;
    if (got != kGuiMessageBytes) continue;
    std::lock_guard<std::mutex> hold(meterListLock());
    MeterRecord* meter = newestMeter();
    if (meter == nullptr) continue;
    if (msg.type == GUI_MSG_GADGET) {
      if (meter->cancelGadget != 0 && msg.u.gadget.id == meter->cancelGadget) meter->cancelled = 1;
      if (meter->thirdGadget != 0 && msg.u.gadget.id == meter->thirdGadget) meter->thirdPressed = 1;
    } else if (msg.type == GUI_MSG_QUIT || msg.type == GUI_MSG_WINDOW_CLOSED) {
      if (meter->closeCountsAsCancel == 1) meter->cancelled = 1;
    }
  }
}

uint32_t requesterFlagsFor(const MeterDescriptor& d) {
  uint32_t r = (d.flags & METER_NO_CANCEL) ? 0 : (REQ_BUTTONS | REQ_CANCEL);
  if (d.title != nullptr) r |= REQ_TITLE;
  if (d.flags & METER_THIRD) r |= REQ_BUTTONS | REQ_THIRD;
  if (d.flags & METER_NO_CLOSE) r |= REQ_NO_CANCEL_KEY;
  if (d.flags & METER_REQ_10000) r |= REQ_OPT_10000;
  return r;
}

struct MeterLayout {
  int innerWidth = 0;
  int innerHeight = 0;
  int pictureOffset = 0;
};

// The inner size; with a picture wider text is rounded up to whole 4-pixel
// steps and written back, so that the caller draws its lines to that width.
MeterLayout layoutFor(MeterDescriptor& d) {
  const int w6 = vgConvertWidth(6), w4 = vgConvertWidth(4);
  const int lineHeight = vgGetFontHeight() + vgGetAddHeight();
  const int barHeight = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  const int least = 2 * w6 + 304;
  MeterLayout l;
  if (!(d.flags & METER_PICTURE)) {
    int w = 0;
    if (d.title != nullptr) w = std::max(w, vgTextLength(d.title) + 2 * (w6 + w4 + 20));
    if (d.line1 != nullptr) w = std::max(w, 2 * (w6 + w4) + d.textWidth);
    l.innerWidth = std::max(w, least);
  } else if (d.pictureWidth + 2 * w6 + 8 < d.textWidth + 2 * (w6 + w4)) {
    d.textWidth = static_cast<int16_t>((d.textWidth & ~3) + 4);
    l.innerWidth = std::max(2 * (w6 + w4) + d.textWidth, least);
    l.pictureOffset = (l.innerWidth - (2 * w6 + 8) - d.pictureWidth) / 2;
  } else {
    l.innerWidth = 2 * (w6 + 4) + d.pictureWidth;
  }
  const int lines = (d.line1 ? 1 : 0) + (d.line2 ? 1 : 0);
  l.innerHeight = w6 + lines * lineHeight + (lines > 0 ? 2 : 0) +
                  ((d.flags & METER_PICTURE) ? d.pictureHeight + 8 + w4 : 0) + barHeight + w6;
  return l;
}

void drawLine(const MeterRecord& m, int y, const XCHAR* text) {
  vgFillBackground(m.request.rootPanel, m.textX, y, m.textX + m.textWidth - 1, y + m.lineHeight - 1, 0, 0);
  if (text != nullptr) vgBoxText(m.request.rootPanel, text, m.textX, y, m.textWidth, m.lineHeight, kTextFlags);
}

// Lays out the rows of an opened window; false when the bar could not be added.
bool buildRows(MeterRecord& m, MeterDescriptor& d, const MeterLayout& l) {
  const int w6 = vgConvertWidth(6), w4 = vgConvertWidth(4);
  const VgHandle root = m.request.rootPanel;
  m.textX = m.request.x + w6;
  m.textWidth = l.innerWidth - 2 * w6;
  m.lineHeight = vgGetFontHeight() + vgGetAddHeight();
  int y = m.request.y + w6;
  if (d.line1 != nullptr) {
    m.line1Shown = 1;
    m.line1Y = y;
    vgBoxText(root, d.line1, m.textX, y, m.textWidth, m.lineHeight, kTextFlags);
    y += m.lineHeight;
  }
  if (d.line2 != nullptr) {
    m.line2Shown = 1;
    m.line2Y = y;
    vgBoxText(root, d.line2, m.textX, y, m.textWidth, m.lineHeight, kTextFlags);
    y += m.lineHeight;
  }
  if (d.line1 != nullptr || d.line2 != nullptr) y += 2;
  if (d.flags & METER_PICTURE) {
    const int fx = m.textX + l.pictureOffset;
    vgDrawBoxNew(root, fx, y, fx + d.pictureWidth + 7, y + d.pictureHeight + 7, 4, 5, 0, 0);
    vgSetColorYUV(vgGetNewGuiColorYUV(kPictureBackgroundColour));
    VgRect rootRect{};
    vgGetPanelRect(root, &rootRect);
    const int sx = rootRect.x + 4 + fx, sy = rootRect.y + 4 + y;
    if (d.pictureWidth > 0 && d.pictureHeight > 0)
      vgRectFill(0, sx, sy, sx + d.pictureWidth - 1, sy + d.pictureHeight - 1);
    d.pictureX = static_cast<int16_t>(sx);
    d.pictureY = static_cast<int16_t>(sy);
    y += d.pictureHeight + 8 + w4;
  }
  const int barHeight = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  m.bar = vgAddBar(root, m.textX, y, m.textWidth, barHeight, static_cast<long>(d.barMaximum),
                   (d.flags & METER_BAR_STYLE) ? 0x20000u : 0u, nullptr);
  return m.bar != 0;
}

void freeRecordAllowingClose(MeterRecord* m) {
  m->clip.restore();
  delete m;
  vgWindowsSetRedCrossExitAllowed(1);
}

int32_t updateMeter(MeterDescriptor* desc, uint32_t what, uintptr_t value, bool extended) {
  if (desc == nullptr || desc->handle == nullptr) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    errno = static_cast<int>(kModuleCode | 0x10);
    return 1;
  }
  MeterRecord& m = *static_cast<MeterRecord*>(desc->handle);
  switch (what) {
    case 1:
      if (m.line1Shown) drawLine(m, m.line1Y, reinterpret_cast<const XCHAR*>(value));
      break;
    case 2:
      if (m.line2Shown) drawLine(m, m.line2Y, reinterpret_cast<const XCHAR*>(value));
      break;
    case 3:
      vgChangeElement(m.request.rootPanel, m.bar, kBarPositionAttribute, value, 0);
      if (m.soundEnabled && value == m.barMaximum && !m.completionSeen) {
        m.completionSeen = 1;
        if (nowSeconds() - m.startSeconds >= m.thresholdSeconds) vreqDingDong();
      }
      break;
    case 4:
      m.cancelled = 0;
      break;
    case 5:
      if (!extended) {
        m.barMaximum = static_cast<uint32_t>(value);
        vgChangeElement(m.request.rootPanel, m.bar, kBarMaximumAttribute, value, 0);
      }
      break;
    default:
      break;
  }
  return m.cancelled == 1 ? 0 : 1;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqOpenMeter(MeterDescriptor* desc) {
  if (desc == nullptr) return failAt(4, __LINE__, 0x10);
  if (desc->line1 == nullptr && desc->line2 != nullptr) return failAt(4, __LINE__, 0x11);
  if ((desc->flags & METER_PICTURE) && desc->pictureWidth % 4 != 0) return failAt(4, __LINE__, 0x23);

  MeterRecord* m = new (std::nothrow) MeterRecord;
  if (m == nullptr) return failAt(3, __LINE__, 0x0D);
  m->link.data = reinterpret_cast<uintptr_t>(m);

  m->clip = SavedClip::save();
  const MeterLayout layout = layoutFor(*desc);
  RequestDescriptor& r = m->request;
  r.flags = requesterFlagsFor(*desc);
  if (desc->title != nullptr) r.title = desc->title;
  if (desc->flags & METER_THIRD) r.thirdText = vreqGetVelmReqString(kThirdButtonText);
  if ((desc->flags & METER_THIRD) && r.thirdText == nullptr) r.thirdText = u"";
  r.msgQueue = library().meterEventQueue;
  r.width = static_cast<uint16_t>(layout.innerWidth);
  r.height = static_cast<uint16_t>(layout.innerHeight);
  if (vreqCreateRequest(&r) != 0) {
    freeRecordAllowingClose(m);
    return failAt(4, __LINE__, 0x09);
  }
  if (r.thirdGadget != 0) vgChangeElement(r.rootPanel, r.thirdGadget, kShortcutAttribute, kReturnKey, 0);
  const YuvaColor savedColour = vgGetColorYUV();

  const bool closable = !(desc->flags & METER_NO_CLOSE);
  m->closeCountsAsCancel = closable ? 1 : 0;
  vgWindowsSetRedCrossExitAllowed(closable ? 1 : 0);

  if (!buildRows(*m, *desc, layout)) {
    vgSetColorYUV(savedColour);
    vreqDeleteRequest(&r);
    freeRecordAllowingClose(m);
    return failAt(4, __LINE__, 0x0A);
  }
  vgSetColorYUV(savedColour);
  vgActivateElement(r.rootPanel, m->bar);
  desc->handle = m;

  m->cancelGadget = r.cancelGadget;
  m->thirdGadget = r.thirdGadget;
  m->barMaximum = desc->barMaximum;
  m->soundEnabled = (desc->flags & METER_NO_SOUND) ? 0 : 1;
  m->startSeconds = nowSeconds();
  m->thresholdSeconds = kNeverRings;
  const HostFunctionTable& host = library().host;
  const MainInfo* info = (library().hostMainAvailable && host.mainGetInfo) ? host.mainGetInfo() : nullptr;
  if (info != nullptr && info->completionSoundSeconds != -1)
    m->thresholdSeconds = static_cast<uint32_t>(info->completionSoundSeconds);
  else
    m->soundEnabled = 0;

  LibraryState& s = library();
  s.openMeterCount += 1;
  if (s.openMeterCount == 1) {
    meterTaskId = taskSpawn("MeterEventHandler", 50, 8, 5000, meterEventTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (meterTaskId == 0) {
      s.openMeterCount -= 1;
      vreqDeleteRequest(&r);
      desc->handle = nullptr;
      freeRecordAllowingClose(m);
      return failAt(3, __LINE__, 0x0E);
    }
  }
  std::lock_guard<std::mutex> hold(meterListLock());
  appendNode(&s.meterList, &m->link);
  return 0;
}

int32_t vreqUpdateMeter(MeterDescriptor* desc, uint32_t what, uintptr_t value) {
  return updateMeter(desc, what, value, false);
}

int32_t vreqUpdateMeterExt(MeterDescriptor* desc, uint32_t what, uintptr_t value, int32_t* thirdPressed) {
  const int32_t running = updateMeter(desc, what, value, true);
  if (thirdPressed != nullptr && desc != nullptr && desc->handle != nullptr)
    *thirdPressed = static_cast<MeterRecord*>(desc->handle)->thirdPressed == 1 ? 1 : 0;
  return running;
}

void vreqCloseMeter(MeterDescriptor* desc) {
  if (desc == nullptr || desc->handle == nullptr) {
    errno = 0;
    return;
  }
  MeterRecord* m = static_cast<MeterRecord*>(desc->handle);
  LibraryState& s = library();
  {
    std::lock_guard<std::mutex> hold(meterListLock());
    if (newestMeter() != m) loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
    removeNode(&s.meterList, &m->link);
  }
  vreqDeleteRequest(&m->request);
  m->clip.restore();
  delete m;
  if (s.openMeterCount > 0) s.openMeterCount -= 1;
  if (s.openMeterCount == 0 && meterTaskId != 0) {
    GuiMessage wake{};
    wake.type = GUI_MSG_GADGET;
    msgQSend(s.meterEventQueue, &wake, kGuiMessageBytes, 0, 0);
    taskSetCancel(meterTaskId);
    taskWaitCancel(meterTaskId);
    meterTaskId = 0;
  }
  vgWindowsSetRedCrossExitAllowed(1);
  errno = 0;
}

void vreqForceMeterQuit(void) {
  std::lock_guard<std::mutex> hold(meterListLock());
  MeterRecord* m = newestMeter();
  if (m == nullptr) return;
  m->closeCountsAsCancel = 1;
  vgWindowsSetRedCrossExitAllowed(1);
}
