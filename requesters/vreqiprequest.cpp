// The IP address requester: twelve digit places, three for each part of an
// IPv4 address, filled one after the other from a keypad or the digit keys.
#include <array>
#include <cerrno>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "qnvelmres.h"
#include "vreqbase.h"

namespace vreq {
namespace {

// Lets the user edit an IPv4 address as twelve decimal digits and writes them back to the
// descriptor's four parts only on OK. The constructor loads the digits, and run then builds the
// window and handles messages until there is an answer. Keys and buttons both end in enterDigit or
// backspace, which move one cursor over the places and mirror each change in the field on screen.
// OK counts only while the cursor stands behind the last place, so an accepted address has no
// blank places.
constexpr char kLogSource[] = "src\\vreqIPRequest";
constexpr int kPlaces = 12;
constexpr XCHAR kBlankPlace = 0xE002;  // the toolkit's picture of an empty digit place
constexpr uint16_t kBackspaceKey = 0xE001;
constexpr uint32_t kAttrNewLabelText = 0x2B;
constexpr uint32_t kBackspaceImage = 13;  // in the toolkit's GUI image pool
constexpr int kInnerWidth = 376;

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

// Works on a copy of the address, so a cancelled or failed request leaves the caller's parts as
// they were. digits_ holds all places in a row, and fields_ holds the same characters cut into
// four strings for the gadgets.
class IpRequest {
 public:
  // Reads exactly three characters from each part and turns anything but a digit into '0'. Short
  // numbers must therefore be padded on the left: "010" stays 10, whereas "10" and its terminator
  // would load as 100.
  explicit IpRequest(IPRequestDescriptor* desc) : desc_(desc) {
    XCHAR* parts[4] = {desc->part1, desc->part2, desc->part3, desc->part4};
    // Place p is character p % 3 of part p / 3, so place 7 is the second digit of the third part.
    for (int p = 0; p < kPlaces; ++p) {
      XCHAR c = parts[p / 3][p % 3];
      if (c < u'0' || c > u'9') c = u'0';
      digits_[p] = c;
      fields_[p / 3].text[p % 3] = c;
    }
  }

  // Returns 0 for OK and Cancel alike, and desc_->result tells them apart: 1 for OK, 2 for Cancel,
  // quit or a closed window. A failed setup also sets 2 but returns an error.
  int32_t run() {
    const int hm = vgGetFontHeightMonitor(vgGetDefaultMonitor());
    const int ah = vgGetAddHeight();
    const int rh = hm + ah + 4;
    const int cw2 = vgConvertWidth(2), cw4 = vgConvertWidth(4), cw6 = vgConvertWidth(6);
    const int ch10 = vgConvertHeight(10);

    RequestDescriptor request{};
    request.msgQueue = library().requesterEventQueue;
    request.flags = REQ_NO_FRAME | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
    if (desc_->title != nullptr) {
      request.flags |= REQ_TITLE;
      request.title = desc_->title;
    }
    request.width = kInnerWidth;
    request.height = static_cast<uint16_t>(5 * hm + 5 * ah + 28 + 4 * cw6 + 3 * cw4 + ch10);

    // Taken before the requester is created, and restored on each way out, through fail once the
    // panel exists.
    const SavedClip clip = SavedClip::save();
    if (vreqCreateRequest(&request) != 0) {
      warn(__LINE__);
      desc_->result = 2;
      clip.restore();
      return qn::failWith(kErrorModule, 0x09);
    }
    const VgHandle panel = request.panel;
    const int addressBottom = ah + hm + 2 * cw6 + 7;
    vgDrawBoxNew(panel, 0, 0, kInnerWidth - 1, addressBottom, 4, 5, 0, 0);

    GadgetExtension* ext = vgAllocGadExt();
    if (ext == nullptr) return fail(request, clip, __LINE__, 0x0D);
    ext->labelWidth = 40;
    ext->group = 0x90;
    static constexpr int kFieldX[4] = {150, 202, 254, 306};
    for (int f = 0; f < 4; ++f) {
      fields_[f].gadget = vgAddTextGadget(panel, cw6 + kFieldX[f], cw6 + 2, 40, rh, fields_[f].text, 0,
                                          f == 0 ? ext : nullptr);
      // Only the first field uses the extension, so it can be freed here, ahead of the check that
      // may leave the function.
      if (f == 0) vgFreeGadExt(ext);
      if (fields_[f].gadget == 0) return fail(request, clip, __LINE__, 0x0A);
    }

    const YuvaColor savedColor = vgGetColorYUV();
    // The dots are painted into the gaps between fields. The first field ends at 150 + 40 = 190
    // and the second starts at 202, so the dot spans 193 to 196.
    vgSetColorYUV(vgGetNewGuiColorYUV(1));
    for (int dotX : {193, 245, 297})
      vgRectFill(panel, cw6 + dotX, hm + ah + cw6 - 6, cw6 + dotX + 3, hm + ah + cw6 - 3);
    vgSetColorYUV(savedColor);

    vgDrawBoxNew(panel, 0, ah + hm + 2 * (cw6 + 4) + ch10, kInnerWidth - 1, request.height - 1, 4, 5, 0, 0);
    const int gw32 = vgConvertGadgetWidth(32);
    const int y0 = ah + hm + 2 * (cw6 + 5) + ch10 + cw6;
    auto keyX = [&](int col) { return cw6 + 132 + col * (gw32 + cw2); };
    auto keyY = [&](int row) { return y0 + row * (rh + cw4); };
    // A plain 0 marks a cell without a digit key, which is distinct from the character u'0'. The
    // last cell of the bottom row is taken by the backspace button.
    static constexpr XCHAR kKeypad[4][3] = {{u'7', u'8', u'9'}, {u'4', u'5', u'6'}, {u'1', u'2', u'3'}, {u'0', 0, 0}};
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 3; ++col) {
        const XCHAR digit = kKeypad[row][col];
        if (digit == 0) continue;
        const XCHAR label[2] = {digit, 0};
        const VgHandle key = vgAddTextButton(panel, keyX(col), keyY(row), gw32, rh, label, 0, nullptr);
        if (key == 0) return fail(request, clip, __LINE__, 0x0A);
        // Stored by digit value, so that the message loop can turn a gadget id back into its
        // digit.
        keypad_[digit - u'0'] = key;
      }
    }
    // The toolkit keeps the button's picture until the window goes, so the
    // converted copy is freed only after the requester is deleted.
    const ResImage* picture = resGetImage(vgGetGuiResource(), kBackspaceImage);
    image_ = picture != nullptr ? vgConvertResImage(picture) : nullptr;
    backspace_ = vgAddImageButton(panel, keyX(2), keyY(3), gw32, rh, image_, 0, nullptr);
    if (backspace_ == 0) return fail(request, clip, __LINE__, 0x0A);

    // The loaded address counts as complete, so digits are ignored until backspace has cleared a
    // place.
    int cursor = kPlaces;
    uint32_t answer = 0;
    while (answer == 0) {
      GuiMessage message;
      if (!receiveRequesterMessage(&message)) continue;
      switch (message.type) {
        case GUI_MSG_KEY: {
          // A key's release is reported as well as its press, and without this test one keystroke
          // would act twice.
          if (message.u.key.qualifiers & QUAL_KEY_UP) break;
          const uint16_t code = message.u.key.code;
          if (code == kBackspaceKey) {
            backspace(panel, request.okGadget, cursor);
          } else if (code >= u'0' && code <= u'9') {
            enterDigit(panel, request.okGadget, cursor, static_cast<XCHAR>(code));
          }
          break;
        }
        case GUI_MSG_QUIT:
        case GUI_MSG_WINDOW_CLOSED:
          answer = 2;
          break;
        case GUI_MSG_GADGET: {
          const uint32_t id = message.u.gadget.id;
          if (id == request.okGadget) {
            // A press that arrives while places are still blank is ignored.
            if (cursor == kPlaces) answer = 1;
          } else if (id == request.cancelGadget) {
            answer = 2;
          } else if (id == backspace_) {
            backspace(panel, request.okGadget, cursor);
          } else {
            for (int d = 0; d < 10; ++d)
              if (id == keypad_[d]) enterDigit(panel, request.okGadget, cursor, static_cast<XCHAR>(u'0' + d));
          }
          break;
        }
        default:
          passOnMessage(message);
          break;
      }
    }
    if (answer == 1) {
      XCHAR* parts[4] = {desc_->part1, desc_->part2, desc_->part3, desc_->part4};
      // Parts one to three receive three characters and no terminator. Only part4 is terminated,
      // so it needs room for four.
      for (int p = 0; p < kPlaces; ++p) parts[p / 3][p % 3] = digits_[p];
      desc_->part4[3] = 0;
    }
    vreqDeleteRequest(&request);
    releaseImage();
    desc_->result = answer;
    clip.restore();
    return 0;
  }

 private:
  struct Field {
    // Three digits and a last unit that stays zero and ends the string.
    XCHAR text[4] = {};
    VgHandle gadget = 0;
  };

  // Copies one place into its field and hands the gadget that field's whole text. Place 4, for
  // example, changes the middle character of the second field.
  void updateIPField(VgHandle panel, int place) {
    Field& field = fields_[place / 3];
    field.text[place % 3] = digits_[place];
    vgChangeElement(panel, field.gadget, kAttrNewLabelText, reinterpret_cast<uintptr_t>(field.text), 1);
  }
  // The cursor names the next place to fill, so it steps back first and then blanks the place it
  // reaches: from 12 it clears place 11. The address is now incomplete, so OK is disabled.
  void backspace(VgHandle panel, VgHandle ok, int& cursor) {
    if (cursor == 0) return;
    --cursor;
    digits_[cursor] = kBlankPlace;
    updateIPField(panel, cursor);
    vgDisableElement(panel, ok);
  }
  // Fills the place at the cursor before advancing. Place 11 brings the cursor to 12, which
  // enables OK, and further digits are dropped.
  void enterDigit(VgHandle panel, VgHandle ok, int& cursor, XCHAR digit) {
    if (cursor >= kPlaces) return;
    digits_[cursor] = digit;
    updateIPField(panel, cursor);
    if (++cursor == kPlaces) vgEnableElement(panel, ok);
  }
  void releaseImage() {
    if (image_ != nullptr) vgFreeImage(image_);
    image_ = nullptr;
  }
  // The exit for failures after the requester was created. It keeps the order used at the end of
  // run, requester before image, and works before an image exists because releaseImage accepts
  // null.
  int32_t fail(RequestDescriptor& request, const SavedClip& clip, int line, int code) {
    warn(line);
    vreqDeleteRequest(&request);
    releaseImage();
    desc_->result = 2;
    clip.restore();
    return qn::failWith(kErrorModule, code);
  }

  IPRequestDescriptor* desc_;
  std::array<XCHAR, kPlaces + 1> digits_{};
  Field fields_[4];
  VgHandle keypad_[10] = {};
  VgHandle backspace_ = 0;
  GuiImage* image_ = nullptr;
};

}  // namespace
}  // namespace vreq

int32_t vreqIPRequest(IPRequestDescriptor* desc) {
  // Tested before the object is made, because the constructor reads the descriptor at once.
  if (desc == nullptr) {
    vreq::warn(__LINE__);
    return qn::failWith(vreq::kErrorModule, 0x01);
  }
  return vreq::IpRequest(desc).run();
}
