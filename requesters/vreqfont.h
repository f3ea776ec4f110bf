// The font requesters' shared state: the font list walk, the preview task and
// its queue. One font requester is open at a time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "qnftsupport.h"
#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "xchar.h"

namespace vreq {

constexpr uint16_t kPreviewDraw = 1;
constexpr uint16_t kPreviewQuit = 2;
constexpr uint16_t kPreviewDrawSymbols = 3;
constexpr uint16_t kPreviewEndedMessage = 5000;  // GuiMessage type: the preview task has ended

struct FontPreviewMessage {
  uint16_t kind;
  const XCHAR* fontName;
  uint16_t size;
  VgHandle panel;
  uint16_t x;
  uint16_t y;
};

struct FontRequestState {
  FList* fontRequestFList = nullptr;
  MSG_Q_ID fontPreviewQueue = 0;
  // Set by a requester on the caller's thread while the preview task of the
  // font requester under it may be rendering with it.
  std::atomic<int> fontPreviewSizeFactor = 1;
  double fontPreviewScale = 1.0;
  // Held by the preview task while it renders and by the requester while it
  // replaces the font list, so that no render uses a list being rebuilt.
  std::mutex listLock;
};

FontRequestState& fontRequestState();

// The preview image: (vgConvertWidth(304) - 8) x (vgConvertHeight(60) - 8).
int previewWidth();
int previewHeight();

// The preview task's entry; a1 is the preview pixel buffer.
int fontPreviewTask(uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t, uintptr_t);

// The same for vreqFontRequestNew: a1 the buffer, then the display geometry
// (geometry1, geometry2, geometry3, reference width and height, pixel aspect).
int fontPreviewTaskNew(uintptr_t a1, uintptr_t geometry1, uintptr_t geometry2, uintptr_t geometry3,
                       uintptr_t referenceWidth, uintptr_t referenceHeight, uintptr_t pixelAspect, uintptr_t, uintptr_t,
                       uintptr_t);

// Posts a draw of the font (kind 3 for a symbol font) into panel at x, y. The
// name is copied, so it may go away before the task gets to it.
void sendPreviewDraw(const XCHAR* name, bool symbols, uint16_t size, VgHandle panel, uint16_t x, uint16_t y);
void sendPreviewQuit();

// The user fonts: both run while a font requester is open.
void runInstallFontDialog(int* installed);
void runDeleteUserFontsRequest(int* deleted);

// The slider's shown value: sizes move in steps of five.
long sizeStepToFontSize(long step);

}  // namespace vreq
