// The font requester: one font of the system's font list and a size, with a
// live preview drawn by a task of its own and buttons that install and delete
// user fonts. The requester never draws the preview itself.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qntask.h"
#include "vreqbase.h"
#include "vreqfont.h"

namespace vreq {

long sizeStepToFontSize(long step) { return step * 5; }

namespace {

constexpr char kLogSource[] = "src\\vreqFontRequest";
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kCurrentLine = 12;
constexpr uint32_t kMakeCurrent = 0x11;
constexpr uint32_t kAddLine = 0x12;
constexpr uint32_t kRemoveLine = 0x13;
constexpr uint32_t kLineCountOrFind = 0x14;
constexpr uint32_t kFinishList = 0x15;

int fail(int line, uint32_t number, int level = 4) {
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

// The kind icon and the symbol column of a row, from the font's flags.
std::pair<uint32_t, uint32_t> rowIcon(uint32_t flags) {
  if (flags & FTSP_FONT_USER) return {(flags & FTSP_FONT_MISSING_GLYPHS) ? 640u : 636u, flags & 1};
  if (flags & 0x1) return {62, 1};
  if (flags & 0x4) return {64, 0};
  if (flags & 0x2) return {63, 0};
  if (flags & 0x8) return {66, 0};
  if (flags & 0x10) return {65, 0};
  return {61, 0};
}

int rowCount(bool newEntry) {
  if (newEntry) return 7;
  const auto s = static_cast<int16_t>(vgGetScreenHeight());
  const int f = vgGetGuiFontSize();
  if (s < 700) return 7;
  if (s < 1000) return f == 3 || f == 4 ? 7 : 5;
  if (s < 2000) return f == 2 || f == 3 ? 9 : 7;
  return f == 1 ? 11 : f == 2 ? 9 : 7;
}

struct Row {
  std::u16string name;
  uint32_t symbol;
};

class FontRequester {
 public:
  FontRequester(FontRequestDescriptor* desc, const FontRequestNewDescriptor* newDesc)
      : desc_(desc), newDesc_(newDesc), newEntry_(newDesc != nullptr) {}
  int run();

 private:
  void fill();
  void rebuild();
  void drawCurrent();
  int current() const;
  int closeFailed(int line, uint32_t number);

  FontRequestDescriptor* desc_;
  const FontRequestNewDescriptor* newDesc_;
  bool newEntry_;
  RequestDescriptor request_{};
  SavedClip clip_;
  std::vector<uint32_t> buffer_;
  std::vector<Row> rows_;
  VgHandle list_ = 0, slider_ = 0, install_ = 0, remove_ = 0;
  int previewX_ = 0, previewY_ = 0;
  uint16_t size_ = 100;
  bool currentFound_ = false;
};

int FontRequester::current() const {
  const intptr_t c = vgGetElementInfo(request_.panel, list_, kCurrentLine);
  return c >= 0 && static_cast<size_t>(c) < rows_.size() ? static_cast<int>(c) : -1;
}

void FontRequester::drawCurrent() {
  const int c = current();
  if (c < 0) return;
  sendPreviewDraw(rows_[c].name.c_str(), rows_[c].symbol != 0, size_, request_.panel, static_cast<uint16_t>(previewX_),
                  static_cast<uint16_t>(previewY_));
}

void FontRequester::fill() {
  FontRequestState& s = fontRequestState();
  const VgImagePool pool = vgGetGuiResource();
  currentFound_ = false;
  rows_.clear();
  ftspResetFList(s.fontRequestFList);
  for (const XCHAR* name; (name = ftspGetNextFontName(s.fontRequestFList)) != nullptr;) {
    if (desc_->currentName != nullptr && xcscmp(desc_->currentName, name) == 0) currentFound_ = true;
    uint32_t flags = 0;
    if (ftspGetFontFlags(name, &flags) != 0) {
      loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
      flags = 0;
    }
    const auto [icon, symbol] = rowIcon(flags);
    rows_.push_back({name, symbol});
    GadgetListElement row{};
    row.kind = 0x4020101;
    row.item = name;
    row.userData = resGetImage(pool, icon);
    row.flags = symbol;
    vgChangeElement(request_.panel, list_, kAddLine, reinterpret_cast<uintptr_t>(&row), 1);
  }
}

void FontRequester::rebuild() {
  FontRequestState& s = fontRequestState();
  vgBusyPointer();
  const intptr_t count = vgGetElementInfo(request_.panel, list_, kLineCountOrFind);
  for (intptr_t i = 0; i < count; ++i) vgChangeElement(request_.panel, list_, kRemoveLine, 0, 1);
  {
    std::lock_guard<std::mutex> g(s.listLock);
    ftspDeleteFList(s.fontRequestFList);
    ftspRescanFontList();
    s.fontRequestFList = ftspNewFList();
  }
  if (s.fontRequestFList != nullptr) fill();
  vgChangeElement(request_.panel, list_, kMakeCurrent, 0, 1);
  vgChangeElement(request_.panel, list_, kFinishList, 0, 1);
  vgStandardPointer();
  if (rows_.empty()) return;
  if (currentFound_)
    vgChangeElement(request_.panel, list_, kLineCountOrFind, reinterpret_cast<uintptr_t>(desc_->currentName), 1);
  drawCurrent();
}

int FontRequester::closeFailed(int line, uint32_t number) {
  FontRequestState& s = fontRequestState();
  vreqDeleteRequest(&request_);
  clip_.restore();
  if (s.fontRequestFList != nullptr) ftspDeleteFList(s.fontRequestFList);
  s.fontRequestFList = nullptr;
  if (s.fontPreviewQueue != 0) msgQDelete(s.fontPreviewQueue);
  s.fontPreviewQueue = 0;
  desc_->result = 2;
  return number == 0 ? -1 : fail(line, number);
}

int FontRequester::run() {
  FontRequestState& s = fontRequestState();
  size_ = desc_->size == 0 ? 100 : std::clamp<uint16_t>(desc_->size, 10, 500);
  const int w4 = vgConvertWidth(4), w6 = vgConvertWidth(6), h10 = vgConvertHeight(10), h60 = vgConvertHeight(60);
  const int f = vgGetFontHeight(), fm = vgGetFontHeightMonitor(vgGetDefaultMonitor()), a = vgGetAddHeight();
  const bool wideMargin = vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1;
  const int p = wideMargin ? vgConvertHeight(4) : vgConvertHeight(2);
  const int rows = rowCount(newEntry_), rowH = f + 2 * p, gadgetRow = fm + a + 4;
  buffer_.assign(static_cast<size_t>(previewWidth()) * previewHeight(), 0);

  const int width = vgConvertWidth(304) + 2 * w6 + 4;
  request_.msgQueue = library().requesterEventQueue;
  request_.flags = 0x10001E;
  request_.title = vreqGetVelmReqString(130);
  request_.width = static_cast<uint16_t>(width);
  request_.height = static_cast<uint16_t>(rows * rowH + h60 + h10 + 4 * w6 + 3 * (fm + a + w4 + 8));
  clip_ = SavedClip::save();
  if (vreqCreateRequest(&request_) != 0) {
    desc_->result = 2;
    return fail(__LINE__, 0x09);
  }
  const VgHandle panel = request_.panel;
  const int listH = rows * rowH + 4;
  previewX_ = w6 + 6;
  previewY_ = w6 + h10 + 2 * (w6 + 7) + rows * rowH;
  const int controlsY = previewY_ + previewHeight() + w6 + 4;
  vgDrawBoxNew(panel, w6, w6, width - w6 - 1, w6 + listH + 3, 4, 5, 0, 0);
  vgDrawBoxNew(panel, previewX_ - 4, previewY_ - 4, previewX_ + previewWidth() + 3, previewY_ + previewHeight() + 3, 4,
               5, 0, 0);
  vgDrawBoxNew(panel, w6, controlsY - 2, width - w6 - 1, controlsY + 3 * (fm + a + w4 + 8) - 2, 4, 5, 0, 0);

  NodeList empty{};
  initList(&empty);
  list_ = vgAddListview(panel, w6 + 2, w6 + 2, width - 2 * (w6 + 2), listH, &empty, 0, 0x10000, nullptr);
  if (list_ == 0) return closeFailed(__LINE__, 0x0A);
  vgChangeElement(panel, list_, kShortcut, u'l', 0);
  GadgetExtension* ext = vgAllocGadExt();
  if (ext == nullptr) return closeFailed(__LINE__, 0x0D);
  ext->labelWidth = static_cast<uint16_t>(vgConvertWidth(78));
  ext->valueNumber = sizeStepToFontSize;
  const int step = fm + a + w4 + 8, inner = width - 2 * (w6 + 2);
  slider_ = vgAddSlider(panel, w6 + 2, controlsY, inner, gadgetRow, 2, 100, size_ / 5, vreqGetVelmReqString(13), u"%ld",
                        0x1B0000, ext);
  vgFreeGadExt(ext);
  const XCHAR* installText = vreqGetVelmReqString(131);
  const XCHAR* deleteText = vreqGetVelmReqString(136);
  install_ =
      vgAddTextButton(panel, w6 + 2, controlsY + step, inner, gadgetRow, installText ? installText : u"", 0, nullptr);
  remove_ =
      vgAddTextButton(panel, w6 + 2, controlsY + 2 * step, inner, gadgetRow, deleteText ? deleteText : u"", 0, nullptr);
  if (slider_ == 0 || install_ == 0 || remove_ == 0) return closeFailed(__LINE__, 0x0A);
  vgChangeElement(panel, slider_, kShortcut, u's', 0);
  vgChangeElement(panel, install_, kShortcut, u'i', 0);
  vgChangeElement(panel, remove_, kShortcut, u'd', 0);

  vgBusyPointer();
  {
    std::lock_guard<std::mutex> g(s.listLock);
    s.fontRequestFList = ftspNewFList();
  }
  if (s.fontRequestFList == nullptr) {
    const int saved = errno;
    vgStandardPointer();
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    closeFailed(__LINE__, 0);
    errno = saved;
    return -1;
  }
  fill();
  // The first row is current until the preselection below.
  if (!rows_.empty()) vgChangeElement(panel, list_, kMakeCurrent, 0, 1);
  vgChangeElement(panel, list_, kFinishList, 0, 1);
  vgStandardPointer();
  s.fontPreviewQueue = msgQCreate(100, sizeof(FontPreviewMessage), 0);
  if (s.fontPreviewQueue == 0) return closeFailed(__LINE__, 0x06);
  const auto buffer = reinterpret_cast<uintptr_t>(buffer_.data());
  const TASK_ID task =
      newDesc_ == nullptr
          ? taskSpawn("FontRequestDisplayer", 50, 8, 5000, fontPreviewTask, buffer, 0, 0, 0, 0, 0, 0, 0, 0, 0)
          : taskSpawn("FontRequestDisplayer", 50, 8, 5000, fontPreviewTaskNew, buffer,
                      static_cast<uintptr_t>(static_cast<uint16_t>(newDesc_->geometry1)),
                      static_cast<uintptr_t>(static_cast<uint16_t>(newDesc_->geometry2)), newDesc_->geometry3,
                      static_cast<uintptr_t>(static_cast<uint16_t>(newDesc_->referenceWidth)),
                      static_cast<uintptr_t>(static_cast<uint16_t>(newDesc_->referenceHeight)), newDesc_->pixelAspect,
                      0, 0, 0);
  if (task == 0) return closeFailed(__LINE__, 0x0E);
  if (!rows_.empty()) {
    if (currentFound_)
      vgChangeElement(panel, list_, kLineCountOrFind, reinterpret_cast<uintptr_t>(desc_->currentName), 1);
    drawCurrent();
  }

  int outcome = 0, outcomeErrno = 0;
  bool quitting = false;
  auto quit = [&](uint32_t result) {
    desc_->result = result;
    if (!quitting) sendPreviewQuit();
    quitting = true;
  };
  for (;;) {
    GuiMessage msg;
    receiveRequesterMessage(&msg);
    if (msg.type == kPreviewEndedMessage) break;
    if (msg.type == GUI_MSG_QUIT || msg.type == GUI_MSG_WINDOW_CLOSED) {
      if (!quitting) quit(2);
      continue;
    }
    if (msg.type != GUI_MSG_GADGET) {
      passOnMessage(msg);
      continue;
    }
    if (quitting) continue;
    const VgHandle id = msg.u.gadget.id;
    if (id == list_) {
      drawCurrent();
    } else if (id == slider_) {
      size_ = static_cast<uint16_t>(5 * static_cast<uint16_t>(msg.u.gadget.value));
      drawCurrent();
    } else if (id == install_) {
      int installed = 0;
      runInstallFontDialog(&installed);
      if (installed) rebuild();
    } else if (id == remove_) {
      int deleted = 0;
      runDeleteUserFontsRequest(&deleted);
      if (deleted) rebuild();
    } else if (id == request_.okGadget) {
      const int c = current();
      if (c < 0) {
        // Nothing to choose from: answered as Cancel.
        quit(2);
      } else if (rows_[c].name.size() > desc_->maxNameLength) {
        outcome = -1;
        outcomeErrno = 0x133001F;
        loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
        quit(2);
      } else {
        desc_->size = size_;
        xcscpy(desc_->nameBuffer, rows_[c].name.c_str());
        quit(1);
      }
    } else if (id == request_.cancelGadget) {
      quit(2);
    }
  }
  msgQDelete(s.fontPreviewQueue);
  s.fontPreviewQueue = 0;
  vreqDeleteRequest(&request_);
  clip_.restore();
  {
    std::lock_guard<std::mutex> g(s.listLock);
    ftspDeleteFList(s.fontRequestFList);
    s.fontRequestFList = nullptr;
  }
  if (outcome != 0) errno = outcomeErrno;
  return outcome;
}

}  // namespace

}  // namespace vreq

using namespace vreq;

int32_t vreqFontRequestExt(FontRequestDescriptor* desc, uint32_t flags) {
  if (desc == nullptr) return fail(__LINE__, 0x01);
  fontRequestState().fontPreviewSizeFactor = (flags & 0x2) ? 2 : 1;
  FontRequester requester(desc, nullptr);
  return requester.run();
}

int32_t vreqFontRequest(FontRequestDescriptor* desc) { return vreqFontRequestExt(desc, 0); }

int32_t vreqFontRequestNew(FontRequestNewDescriptor* desc, uint32_t) {
  if (desc == nullptr) return fail(__LINE__, 0x01);
  if (desc->scale == 0.0) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    desc->scale = 1.0;
  }
  FontRequestState& s = fontRequestState();
  s.fontPreviewSizeFactor = 1;
  s.fontPreviewScale = desc->scale;
  FontRequester requester(&desc->base, desc);
  return requester.run();
}
