// The font preview task, "FontRequestDisplayer": it draws the sample text of
// the chosen font and size into the requester's preview area, off the GUI
// thread, and drops every draw that a newer one has already overtaken.
#include <cstring>

#include "logger.h"
#include "qntask.h"
#include "vreqbase.h"
#include "vreqfont.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqFontPreview";
constexpr XCHAR kSample[] = u"Zentravolux";
constexpr XCHAR kSymbolFallback[] = u"AAAAA";
constexpr size_t kNameChars = 64;
// More than the queue holds plus the one the task works on, so a slot is
// never written again while a message still points at it.
constexpr size_t kNameSlots = 128;

XCHAR nameSlots[kNameSlots][kNameChars];
size_t nextNameSlot = 0;

void symbolSample(FList* list, const XCHAR* name, XCHAR* sample) {
  xcscpy(sample, kSymbolFallback);
  ftspResetFList(list);
  if (ftspSetFListAttr(list, FTSP_ATTR_FONT, reinterpret_cast<uintptr_t>(name)) != 0) {
    loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
    return;
  }
  uint16_t code = 0;
  // The font's first code is skipped; the next five make the sample.
  if (ftspGetNextUnicode(list, &code) != 0 || ftspGetNextUnicode(list, &code) != 0) {
    loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
    return;
  }
  sample[0] = code;
  int n = 1;
  for (; n < 5; ++n) {
    if (ftspGetNextUnicode(list, &code) != 0) {
      loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
      break;
    }
    sample[n] = code;
  }
  sample[n] = 0;
}

}  // namespace

FontRequestState& fontRequestState() {
  static FontRequestState state;
  return state;
}

int previewWidth() { return vgConvertWidth(304) - 8; }
int previewHeight() { return vgConvertHeight(60) - 8; }

void sendPreviewDraw(const XCHAR* name, bool symbols, uint16_t size, VgHandle panel, uint16_t x, uint16_t y) {
  if (name == nullptr) return;
  XCHAR* copy = nameSlots[nextNameSlot];
  nextNameSlot = (nextNameSlot + 1) % kNameSlots;
  xcsncpy(copy, name, kNameChars - 1);
  copy[kNameChars - 1] = 0;
  const FontPreviewMessage msg{symbols ? kPreviewDrawSymbols : kPreviewDraw, copy, size, panel, x, y};
  msgQSend(fontRequestState().fontPreviewQueue, &msg, sizeof msg, 50, 0);
}

void sendPreviewQuit() {
  const FontPreviewMessage msg{kPreviewQuit, nullptr, 0, 0, 0, 0};
  msgQSend(fontRequestState().fontPreviewQueue, &msg, sizeof msg, 50, 1);
}

int fontPreviewTask(uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t, uintptr_t) {
  FontRequestState& s = fontRequestState();
  auto* pixels = reinterpret_cast<uint32_t*>(a1);
  FtspImage image{0, static_cast<int16_t>(previewWidth()), static_cast<int16_t>(previewHeight()), 0, pixels, 0x22};
  GuiImage shown{0, static_cast<uint16_t>(previewWidth()), static_cast<uint16_t>(previewHeight()), 0, pixels, 0x22, 0};
  const YuvaColor text = vgRGB2YUV(0xD4D4D4FF), background = vgGetGuiColorYUV(2);
  for (;;) {
    FontPreviewMessage msg{};
    if (msgQReceive(s.fontPreviewQueue, &msg, sizeof msg, -1) != static_cast<int>(sizeof msg)) {
      loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
      break;
    }
    if (msg.kind == kPreviewQuit) break;
    if (msg.kind != kPreviewDraw && msg.kind != kPreviewDrawSymbols) continue;
    if (msgQNumMsgs(s.fontPreviewQueue) != 0) continue;  // a newer request waits
    {
      std::lock_guard<std::mutex> g(s.listLock);
      FList* list = s.fontRequestFList;
      if (list == nullptr) continue;
      XCHAR symbols[6];
      if (msg.kind == kPreviewDrawSymbols) symbolSample(list, msg.fontName, symbols);
      ftspSetFListAttr(list, FTSP_ATTR_TEXT_COLOR, text);
      ftspSetFListAttr(list, FTSP_ATTR_BACKGROUND_COLOR, background);
      if (ftspRenderString(list, &image, msg.kind == kPreviewDraw ? kSample : symbols, msg.fontName,
                           msg.size * s.fontPreviewSizeFactor) != 0) {
        loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
        continue;
      }
    }
    if (msgQNumMsgs(s.fontPreviewQueue) == 0) vgWriteImage(msg.panel, &shown, msg.x, msg.y);
  }
  GuiMessage ended{};
  ended.type = kPreviewEndedMessage;
  msgQSend(library().requesterEventQueue, &ended, sizeof ended, 50, 0);
  return 0;
}

}  // namespace vreq
