// The font preview task, "FontRequestDisplayer": it draws the sample text of
// the chosen font and size into the requester's preview area, off the GUI
// thread, and drops every draw that a newer one has already overtaken.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "logger.h"
#include "opbridgecommon.h"
#include "qntask.h"
#include "velmguicommon.h"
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

namespace {

// One draw: renders the message's text and shows it unless a newer request
// has come meanwhile. false when the render failed (the draw is dropped).
using Renderer = bool (*)(const FontPreviewMessage& msg, void* context);

void previewLoop(Renderer render, void* context) {
  FontRequestState& s = fontRequestState();
  for (;;) {
    FontPreviewMessage msg{};
    if (msgQReceive(s.fontPreviewQueue, &msg, sizeof msg, -1) != static_cast<int>(sizeof msg)) {
      loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
      break;
    }
    if (msg.kind == kPreviewQuit) break;
    if (msg.kind != kPreviewDraw && msg.kind != kPreviewDrawSymbols) continue;
    if (msgQNumMsgs(s.fontPreviewQueue) != 0) continue;  // a newer request waits
    if (!render(msg, context)) loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
  }
  GuiMessage ended{};
  ended.type = kPreviewEndedMessage;
  msgQSend(library().requesterEventQueue, &ended, sizeof ended, 50, 0);
}

const XCHAR* sampleOf(const FontPreviewMessage& msg, FList* list, XCHAR* symbols) {
  if (msg.kind == kPreviewDraw) return kSample;
  symbolSample(list, msg.fontName, symbols);
  return symbols;
}

bool renderWithFontSupport(const FontPreviewMessage& msg, void* context) {
  FontRequestState& s = fontRequestState();
  auto* pixels = static_cast<uint32_t*>(context);
  const int w = previewWidth(), h = previewHeight();
  {
    std::lock_guard<std::mutex> g(s.listLock);
    FList* list = s.fontRequestFList;
    if (list == nullptr) return false;
    XCHAR symbols[6];
    const XCHAR* sample = sampleOf(msg, list, symbols);
    FtspImage image{0, static_cast<int16_t>(w), static_cast<int16_t>(h), 0, pixels, 0x22};
    ftspSetFListAttr(list, FTSP_ATTR_TEXT_COLOR, vgRGB2YUV(0xD4D4D4FF));
    ftspSetFListAttr(list, FTSP_ATTR_BACKGROUND_COLOR, vgGetGuiColorYUV(2));
    if (ftspRenderString(list, &image, sample, msg.fontName, msg.size * s.fontPreviewSizeFactor) != 0) return false;
  }
  const GuiImage shown{0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, pixels, 0x22, 0};
  if (msgQNumMsgs(s.fontPreviewQueue) == 0) vgWriteImage(msg.panel, &shown, msg.x, msg.y);
  return true;
}

// The project's display geometry of vreqFontRequestNew.
struct DisplayGeometry {
  int32_t geometry1, geometry2;
  uint32_t geometry3;
  int32_t referenceWidth, referenceHeight;
  uint32_t pixelAspect;
};

uint32_t* pixelAt(OpImage* image, int x, int y) {
  return reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytesPerRow) + x;
}

// The text in the host title library's rendering for the project's pixel
// aspect, over the GUI background, scaled to the project's display and
// centred on the colour round the text (or cropped to the preview).
bool renderWithTitleLibrary(const FontPreviewMessage& msg, void* context) {
  const auto& geometry = *static_cast<const DisplayGeometry*>(context);
  FontRequestState& s = fontRequestState();
  const HostFunctionTable& host = library().host;
  XCHAR symbols[6];
  const XCHAR* sample = kSample;
  if (msg.kind == kPreviewDrawSymbols) {
    std::lock_guard<std::mutex> g(s.listLock);
    if (s.fontRequestFList == nullptr) return false;
    sample = sampleOf(msg, s.fontRequestFList, symbols);
  }
  host.vtSetPixelAspect(geometry.pixelAspect);
  VtTextImageParams params{};
  params.text = sample;
  params.fontName = msg.fontName;
  params.size = static_cast<int32_t>(msg.size * s.fontPreviewScale);
  params.color = vgRGB2YUV(0xD4D4D4FF);
  OpImage* text = host.vtTextImage(&params);
  if (text == nullptr) return false;
  const int w = text->width, h = text->height;
  OpImage* composed = opAllocImage(w, h, 1, 0);
  if (composed == nullptr) {
    opFreeImage(text);
    return false;
  }
  vgcRectFill(vgGetGuiColorYUV(2), composed->data, 9, composed->bytesPerRow, 0, 0, 0, w, h, 0);
  vgcWriteRectAlpha(text->data, 5, text->bytesPerRow, composed->data, 9, composed->bytesPerRow, 0, 0, 0, w, h, 4);
  opFreeImage(text);
  const uint32_t surround = *pixelAt(composed, std::max(0, w - 6), std::max(0, h - 7)) - 0x03020100u;

  int32_t fw = geometry.referenceWidth, fh = geometry.referenceHeight;
  if (opCalcDims(&fw, &fh, static_cast<int32_t>(geometry.pixelAspect), geometry.geometry1, geometry.geometry2,
                 static_cast<int32_t>(geometry.geometry3), 4) != 0 ||
      fw <= 0 || fh <= 0) {
    opFreeImage(composed);
    return false;
  }
  int sw = static_cast<int>(std::trunc(w / (static_cast<double>(geometry.referenceWidth) / fw)));
  int sh = static_cast<int>(std::trunc(h / (static_cast<double>(geometry.referenceHeight) / fh)));
  sw += sw & 1;
  sh += sh & 1;
  OpImage* scaled = sw > 0 && sh > 0 ? opAllocImage(sw, sh, 1, 0) : nullptr;
  if (scaled == nullptr || opScaleImage(composed, scaled, 0) != 0) {
    opFreeImage(scaled);
    opFreeImage(composed);
    return false;
  }
  opFreeImage(composed);
  const int pw = previewWidth(), ph = previewHeight();
  OpImage* preview = opAllocImage(pw, ph, 1, 0);
  if (preview == nullptr) {
    opFreeImage(scaled);
    return false;
  }
  vgcRectFill(surround, preview->data, 9, preview->bytesPerRow, 0, 0, 0, pw, ph, 0);
  auto offset = [](int a, int b) { return (a - b) / 2 + (((a - b) & 1) != 0 ? 1 : 0); };
  const int dx = offset(sw, pw), dy = offset(sh, ph);
  const int sx = sw > pw ? dx : 0, tx = sw > pw ? 0 : -dx, cw = std::min(sw, pw);
  const int sy = sh > ph ? dy : 0, ty = sh > ph ? 0 : -dy, ch = std::min(sh, ph);
  const int cwFit = std::min(cw, pw - tx), chFit = std::min(ch, ph - ty);
  vgcCopyRect32(pixelAt(scaled, sx, sy), static_cast<int32_t>(scaled->bytesPerRow / 4), pixelAt(preview, tx, ty),
                static_cast<int32_t>(preview->bytesPerRow / 4), cwFit, chFit, 0);
  opFreeImage(scaled);
  const GuiImage shown{0,    static_cast<uint16_t>(pw), static_cast<uint16_t>(ph), 0, preview->data,
                       0x22, preview->bytesPerRow};
  if (msgQNumMsgs(s.fontPreviewQueue) == 0) vgWriteImage(msg.panel, &shown, msg.x, msg.y);
  opFreeImage(preview);
  return true;
}

}  // namespace

int fontPreviewTask(uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t, uintptr_t) {
  previewLoop(renderWithFontSupport, reinterpret_cast<void*>(a1));
  return 0;
}

int fontPreviewTaskNew(uintptr_t a1, uintptr_t geometry1, uintptr_t geometry2, uintptr_t geometry3,
                       uintptr_t referenceWidth, uintptr_t referenceHeight, uintptr_t pixelAspect, uintptr_t, uintptr_t,
                       uintptr_t) {
  const HostFunctionTable& host = library().host;
  // Without the host's title library the font support draws the preview.
  if (host.vtTextImage == nullptr || host.vtSetPixelAspect == nullptr) {
    previewLoop(renderWithFontSupport, reinterpret_cast<void*>(a1));
    return 0;
  }
  DisplayGeometry geometry{static_cast<int16_t>(geometry1),       static_cast<int16_t>(geometry2),
                           static_cast<uint32_t>(geometry3),      static_cast<int16_t>(referenceWidth),
                           static_cast<int16_t>(referenceHeight), static_cast<uint32_t>(pixelAspect)};
  previewLoop(renderWithTitleLibrary, &geometry);
  return 0;
}

}  // namespace vreq
