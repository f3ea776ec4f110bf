// The language requester: one language of the resource library's language
// list, as a column of buttons for a short list or a list view for a long one.
#include <cerrno>
#include <cstring>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnlstlib.h"
#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "qnvelmres.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqLanguageRequest";
constexpr long kMostButtons = 5;
constexpr uint32_t kRadioButton = 0x20000;
constexpr uint32_t kRadioButtonMarked = 0x20001;
constexpr uint16_t kLanguageGroup = 1;
constexpr uint32_t kTextEntryKind = 0x201;
constexpr uint32_t kListViewFlags = 0x10000;
constexpr uint32_t kAttrShortcut = 0x39;
constexpr int kVisibleRows = 7;
// A language record's header holds its 8-bit name, zero-padded.
constexpr size_t kHeaderBytes = 40;

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

bool isLanguageInUse(const void* header, const char* inUse) {
  if (header == nullptr || inUse == nullptr) return false;
  const size_t n = strnlen(inUse, kHeaderBytes);
  if (n == kHeaderBytes) return false;  // longer than any name a header can hold
  return std::memcmp(header, inUse, n + 1) == 0;
}

void freeLanguageListEntries(NodeList* list) {
  while (Node* node = getFirstNode(list)) {
    auto* element = reinterpret_cast<GadgetListElement*>(node->data);
    removeNode(list, node);
    if (element != nullptr) vgFreeGadgetListElement(element);
  }
}

class LanguageRequest {
 public:
  explicit LanguageRequest(LanguageRequestDescriptor* desc) : desc_(desc) { initList(&entries_); }

  int32_t run() {
    GadgetExtension* ext = vgAllocGadExt();
    if (ext == nullptr) {
      warn(__LINE__);
      desc_->result = 2;
      return qn::failWith(kErrorModule, 0x0D);
    }
    ext->group = kLanguageGroup;
    count_ = resLoadLanguageStrings();
    if (count_ <= 0) {
      warn(__LINE__);
      vgFreeGadExt(ext);
      desc_->result = 2;
      return -1;
    }
    const bool buttons = count_ <= kMostButtons;
    const bool cancel = desc_->flags & LANGREQ_CANCEL;
    const bool clickChooses = buttons && (desc_->flags & LANGREQ_CLICK_CHOOSES);
    const int hm = vgGetFontHeightMonitor(vgGetDefaultMonitor());
    const int ah = vgGetAddHeight();
    const int rh = hm + ah + 4;
    const int cw4 = vgConvertWidth(4), cw6 = vgConvertWidth(6);
    const int n = static_cast<int>(count_);

    RequestDescriptor request{};
    request.msgQueue = library().requesterEventQueue;
    if (desc_->title != nullptr) {
      request.flags |= REQ_TITLE;
      request.title = desc_->title;
    }
    const int innerWidth = vgConvertWidth(236) + 2 * cw6;
    int innerHeight = 0;
    if (buttons) {
      innerHeight = 2 * cw6 + (n - 1) * cw4 + n * rh;
      request.flags |= cancel ? (REQ_BUTTONS | REQ_CANCEL) : REQ_NO_RIGHT_CANCEL;
      if (!clickChooses) request.flags |= REQ_BUTTONS | REQ_OK;
    } else {
      const bool large = vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1;
      const int rowHeight = vgGetFontHeight() + 2 * vgConvertHeight(large ? 4 : 2);
      innerHeight = 2 * (cw6 + 2) + kVisibleRows * rowHeight;
      request.flags |= REQ_BUTTONS | REQ_OK | (cancel ? REQ_CANCEL : REQ_NO_RIGHT_CANCEL);
    }
    request.width = static_cast<uint16_t>(innerWidth);
    request.height = static_cast<uint16_t>(innerHeight);

    const SavedClip clip = SavedClip::save();
    if (vreqCreateRequest(&request) != 0) {
      resFreeLanguageStrings();
      vgFreeGadExt(ext);
      warn(__LINE__);
      desc_->result = 2;
      clip.restore();
      return qn::failWith(kErrorModule, 0x09);
    }
    const VgHandle panel = request.panel;
    const char* inUse = resGetLanguage();
    bool made = true;
    if (buttons) {
      buttons_.assign(static_cast<size_t>(n), 0);
      for (int i = 0; i < n && made; ++i) {
        XCHAR* name = nullptr;
        void* header = nullptr;
        resGetLanguageString(static_cast<uint32_t>(i), &name, &header);
        uint32_t style = 0;
        const GadgetExtension* buttonExt = nullptr;
        if (!clickChooses) {
          style = kRadioButton;
          buttonExt = ext;
          if (isLanguageInUse(header, inUse)) {
            style = kRadioButtonMarked;
            desc_->index = static_cast<uint32_t>(i);
          }
        }
        const VgHandle b = vgAddTextButton(panel, cw6, cw6 + i * (rh + cw4), innerWidth - 2 * cw6, rh,
                                           name != nullptr ? name : u"", style, buttonExt);
        buttons_[static_cast<size_t>(i)] = b;
        made = b != 0;
        if (made) vgChangeElement(panel, b, kAttrShortcut, static_cast<uintptr_t>(u'1' + i), 1);
      }
    } else {
      uint32_t preselected = 0;
      for (int i = 0; i < n && made; ++i) {
        XCHAR* name = nullptr;
        void* header = nullptr;
        resGetLanguageString(static_cast<uint32_t>(i), &name, &header);
        if (isLanguageInUse(header, inUse)) preselected = static_cast<uint32_t>(i);
        GadgetListElement element{};
        element.kind = kTextEntryKind;
        element.item = name != nullptr ? name : u"";
        GadgetListElement* copy = vgCopyGadgetListElement(&element);
        made = copy != nullptr && vgInsertGadgetListElement(copy, &entries_) == 0;
        if (!made && copy != nullptr) vgFreeGadgetListElement(copy);
      }
      desc_->index = preselected;
      if (made) {
        listView_ = vgAddListview(panel, cw6, cw6, innerWidth - 2 * cw6, innerHeight - 2 * cw6, &entries_,
                                  static_cast<long>(preselected), kListViewFlags, nullptr);
        made = listView_ != 0;
        if (made) vgChangeElement(panel, listView_, kAttrShortcut, static_cast<uintptr_t>(u'l'), 1);
      }
    }
    vgFreeGadExt(ext);
    if (!made) {
      resFreeLanguageStrings();
      vreqDeleteRequest(&request);
      desc_->result = 2;
      freeLanguageListEntries(&entries_);
      clip.restore();
      warn(__LINE__);
      return qn::failWith(kErrorModule, 0x0A);
    }

    uint32_t answer = 0;
    while (answer == 0) {
      GuiMessage message;
      if (!receiveRequesterMessage(&message)) continue;
      switch (message.type) {
        case GUI_MSG_KEY:
          if (message.u.key.code == VG_KEY_RETURN) answer = 1;
          break;
        case GUI_MSG_QUIT:
        case GUI_MSG_WINDOW_CLOSED:
          answer = 2;
          break;
        case GUI_MSG_GADGET:
          answer = onGadget(request, message, clickChooses);
          break;
        default:
          passOnMessage(message);
          break;
      }
    }
    resFreeLanguageStrings();
    vreqDeleteRequest(&request);
    desc_->result = answer;
    clip.restore();
    freeLanguageListEntries(&entries_);
    return 0;
  }

 private:
  uint32_t onGadget(const RequestDescriptor& request, const GuiMessage& message, bool clickChooses) {
    const uint32_t id = message.u.gadget.id;
    if (id == request.okGadget) return 1;
    if (id == request.cancelGadget) return 2;
    if (listView_ != 0 && id == listView_) {
      // A row outside the list is not a language.
      if (message.u.gadget.value >= 0 && message.u.gadget.value < count_)
        desc_->index = static_cast<uint32_t>(message.u.gadget.value);
      return 0;
    }
    for (size_t k = 0; k < buttons_.size(); ++k) {
      if (id != buttons_[k]) continue;
      desc_->index = static_cast<uint32_t>(k);
      return clickChooses ? 1 : 0;
    }
    return 0;
  }

  LanguageRequestDescriptor* desc_;
  long count_ = 0;
  std::vector<VgHandle> buttons_;
  VgHandle listView_ = 0;
  NodeList entries_{};
};

}  // namespace
}  // namespace vreq

int32_t vreqLanguageRequest(LanguageRequestDescriptor* desc) {
  if (desc == nullptr) {
    vreq::warn(__LINE__);
    return qn::failWith(vreq::kErrorModule, 0x01);
  }
  return vreq::LanguageRequest(desc).run();
}
