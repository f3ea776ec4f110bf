// The keyboard requester: one line of text entered through an input field and
// the toolkit's on-screen keyboard, whose symbol key opens the symbol requester.
#include <atomic>
#include <cerrno>
#include <string>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnftsupport.h"
#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "vreqbase.h"

namespace vreq {
namespace {

// Runs a modal requester for one line of text and copies the text to the caller's buffer on OK
// alone. Both entry points pack their descriptor into a KeyRequest and share runKeyRequest, which
// builds the gadgets, handles messages until there is an answer and takes everything down. The
// symbol key makes a detour through a second requester that puts one character into the field. The
// OK gadget's id is kept in an atomic, so another thread can end the loop by queuing the message
// that a press of OK would send.
constexpr char kLogSource[] = "src\\vreqKeyRequest";
constexpr uint32_t kTextKeyboardTitle = 54;
constexpr uint32_t kTextShortcutHint = 55;
constexpr XCHAR kPlusShownAs = 0xE00E;  // the toolkit's picture of a key combination's '+'
constexpr uint16_t kSymbolKey = 0xE003;

// The input-field flags the descriptor's KEYREQ_ bits ask for.
constexpr uint32_t kFieldOption = 0x20000;
constexpr uint32_t kFieldShortcutTitle = 0x40000;
constexpr uint32_t kFieldExtended = 0x80000;  // every field of vreqKeyRequestExt
constexpr uint32_t kKeyboardFlags = 0x10000;

constexpr uint32_t kAttrFieldText = 11;
constexpr uint32_t kAttrInsertCharacter = 0xC36A;
// A default font with either of these flag bits cannot show the symbol grid.
constexpr uint32_t kUnsuitableFontFlags = 0x20 | 0x40;
constexpr const XCHAR* kFallbackSymbolFont = u"DAVID";
constexpr int kCloseSendTimeout = 50;

// The OK gadget of the keyboard requester opened last, which
// vreqCloseKeyRequest presses from another thread.
std::atomic<uint32_t> keyRequestOkGadget{0};

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

// The common form of both descriptors. It borrows their pointers, so the descriptor, its strings
// and its text buffer must stay valid until runKeyRequest returns. result points at the caller's
// own field and is written on each way out.
struct KeyRequest {
  const XCHAR* title;
  uint32_t flags;
  XCHAR* text;
  uint16_t maxLength;
  const XCHAR* symbolFont;  // null: the default font rule
  bool extended;            // called as vreqKeyRequestExt
  uint32_t* result;
};

// Returns the string by value, and the caller must keep it for as long as request.title points
// into it.
std::u16string shownTitle(const KeyRequest& k) {
  const XCHAR* base = k.title ? k.title : vreqGetVelmReqString(kTextKeyboardTitle);
  std::u16string title = base ? base : u"";
  if (k.flags & KEYREQ_SHORTCUT_TITLE) {
    const XCHAR* hint = vreqGetVelmReqString(kTextShortcutHint);
    // Only a '+' in the hint is replaced: "A+B" becomes A, the picture, B. One in the base title
    // stays, and a missing hint adds nothing.
    for (const XCHAR* p = hint; p != nullptr && *p != 0; ++p) title += *p == u'+' ? kPlusShownAs : *p;
  }
  return title;
}

// Tries the caller's font, then the default font, then the fallback. A caller's font is taken
// without a look at its flags. A default font with flags 0x41 is turned down, since 0x41 & 0x60
// leaves 0x40.
const XCHAR* symbolFontFor(const KeyRequest& k) {
  if (k.symbolFont != nullptr) return k.symbolFont;
  const XCHAR* name = ftspGetDefFontName();
  uint32_t fontFlags = 0;
  if (name == nullptr || ftspGetFontFlags(name, &fontFlags) == -1) {
    warn(__LINE__);
    return kFallbackSymbolFont;
  }
  return (fontFlags & kUnsuitableFontFlags) ? kFallbackSymbolFont : name;
}

// The last chosen character is kept in the library state, so the next symbol request starts from
// it, even in a later keyboard requester. Anything but a confirmed choice leaves both that
// character and the field alone.
void insertSymbol(const KeyRequest& k, VgHandle root, VgHandle field) {
  SymbolRequestDescriptor symbol{};
  symbol.flags = k.extended ? 0 : 1;
  symbol.fontName = symbolFontFor(k);
  symbol.character = library().keySymbolCharacter;
  if (vreqSymbolRequest(&symbol) != 0 || symbol.result != 1) return;
  library().keySymbolCharacter = symbol.character;
  vgChangeElement(root, field, kAttrInsertCharacter, symbol.character, 1);
}

void copyFieldText(const KeyRequest& k, VgHandle root, VgHandle field) {
  if (k.text == nullptr) return;
  // Starting from 0 means that a query which delivers nothing is seen as a null pointer, and the
  // caller then gets an empty string.
  uintptr_t word = 0;
  vgGetElementInfo(root, field, kAttrFieldText, &word);
  const auto* entered = reinterpret_cast<const XCHAR*>(word);
  // The caller's buffer holds maxLength units and the terminator.
  size_t n = 0;
  // With maxLength 3, "abcd" is cut to "abc" and the terminator goes to index 3.
  for (; entered != nullptr && entered[n] != 0 && n < k.maxLength; ++n) k.text[n] = entered[n];
  k.text[n] = 0;
}

int32_t runKeyRequest(const KeyRequest& k) {
  // Set in both cases, so that the choice of an earlier request does not carry over.
  vgSetExtendedCharInput((k.flags & KEYREQ_EXTENDED_CHARS) ? 1 : 0);
  const std::u16string title = shownTitle(k);
  const int hm = vgGetFontHeightMonitor(vgGetDefaultMonitor());
  const int ah = vgGetAddHeight();
  const int kw = vgGetKeyboardWidth();
  const int cw4 = vgConvertWidth(4), cw6 = vgConvertWidth(6);
  const int keyRows = 4 * (vgConvertHeight(2) + 7);

  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request.title = title.c_str();
  // The keyboard determines the width. It starts at cw6 - 4, and the same margin is added on the
  // right: with kw = 600 and cw6 = 6 the width is 604 and the keyboard covers 2 to 602.
  const int innerWidth = kw + 2 * (cw6 - 4);
  request.width = static_cast<uint16_t>(innerWidth);
  request.height = static_cast<uint16_t>(6 * (hm + ah) + keyRows + 2 * cw6 + cw4);

  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    warn(__LINE__);
    *k.result = 2;
    clip.restore();
    return qn::failWith(kErrorModule, 0x09);
  }
  uint32_t fieldFlags = k.extended ? kFieldExtended : 0;
  if (k.flags & KEYREQ_FIELD_OPTION) fieldFlags |= kFieldOption;
  if (k.flags & KEYREQ_SHORTCUT_TITLE) fieldFlags |= kFieldShortcutTitle;
  const VgHandle root = request.rootPanel;
  // Both gadgets are added to the root panel, so their positions need the requester's own x and y.
  const VgHandle field = vgAddInputGadget(root, request.x + cw6, request.y + cw6, innerWidth - 2 * cw6,
                                          hm + ah + 8, k.text ? k.text : u"", k.maxLength, fieldFlags, nullptr);
  // Not attempted without a field, so that one check and one cleanup serve both gadgets.
  const VgHandle keyboard =
      field == 0 ? 0
                 : vgAddKeyboardGadget(root, request.x + cw6 - 4, request.y + cw6 + (hm + ah + 4) + cw4, kw,
                                       5 * (hm + ah) + keyRows, kKeyboardFlags, nullptr);
  if (field == 0 || keyboard == 0) {
    warn(__LINE__);
    vreqDeleteRequest(&request);
    *k.result = 2;
    clip.restore();
    return qn::failWith(kErrorModule, 0x0A);
  }
  // Paired with vgKeyboardReqClose after the loop. The failure exits lie before this call and so
  // have nothing to close.
  vgKeyboardReqOpen(root, request.okGadget, request.cancelGadget);
  keyRequestOkGadget = request.okGadget;

  uint32_t answer = 0;
  while (answer == 0) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    switch (message.type) {
      case GUI_MSG_KEY:
        // insertSymbol waits for its own requester, so this loop pauses until that one has been
        // answered.
        if (message.u.key.code == kSymbolKey) insertSymbol(k, root, field);
        break;
      case GUI_MSG_QUIT:
      case GUI_MSG_WINDOW_CLOSED:
        answer = 2;
        break;
      case GUI_MSG_GADGET:
        if (message.u.gadget.id == request.okGadget) {
          answer = 1;
        } else if (message.u.gadget.id == request.cancelGadget) {
          answer = 2;
        }
        break;
      default:
        passOnMessage(message);
        break;
    }
  }
  vgKeyboardReqClose();
  // The text is fetched from the field, so this has to come before the requester is deleted. Any
  // other answer leaves the caller's buffer unchanged.
  if (answer == 1) copyFieldText(k, root, field);
  vreqDeleteRequest(&request);
  *k.result = answer;
  clip.restore();
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

// Has no symbol font to pass on, so symbolFontFor applies the default font rule.
int32_t vreqKeyRequest(KeyRequestDescriptor* desc) {
  if (desc == nullptr) {
    warn(__LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  return runKeyRequest(
      KeyRequest{desc->title, desc->flags, desc->text, desc->maxLength, nullptr, false, &desc->result});
}

// The extended mark adds kFieldExtended to the field and clears the symbol request's flags. A null
// symbolFont is allowed and leads to the default font rule.
int32_t vreqKeyRequestExt(KeyRequestExtDescriptor* desc) {
  if (desc == nullptr) {
    warn(__LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  return runKeyRequest(
      KeyRequest{desc->title, desc->flags, desc->text, desc->maxLength, desc->symbolFont, true, &desc->result});
}

// Only queues the message and does not wait for the requester to close. The loop takes it as OK,
// so the text entered so far is copied to the caller and the result is 1. The gadgets themselves
// are left to the thread that runs the loop.
void vreqCloseKeyRequest(void) {
  GuiMessage message{};
  message.type = GUI_MSG_GADGET;
  message.u.gadget.id = keyRequestOkGadget;
  msgQSend(library().requesterEventQueue, &message, kGuiMessageBytes, kCloseSendTimeout, QN_MSG_PRI_NORMAL);
}
