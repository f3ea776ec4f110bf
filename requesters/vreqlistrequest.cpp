// The list requester: a named list in a list view, to choose lines from, add
// and delete lines, load, save and delete other lists through the archive
// requester, and refill from the caller.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "vreqbase.h"
#include "vreqliststrings.h"

namespace vreq {
namespace {

// List-view attributes.
constexpr uint32_t kCurrentIndex = 12;
constexpr uint32_t kCurrentText = 13;
constexpr uint32_t kMakeCurrent = 17;
constexpr uint32_t kLineAdded = 18;
constexpr uint32_t kRemoveLine = 19;
constexpr uint32_t kLineCount = 20;  // read: lines; write: move to the line with a text
constexpr uint32_t kRefreshAtCurrent = 21;
constexpr uint32_t kFixedFirstLine = 23;
constexpr uint32_t kCurrentSelected = 30;
constexpr uint32_t kSelectedCount = 31;
constexpr uint32_t kFirstSelected = 32;
constexpr uint32_t kMultiSelection = 34;
constexpr uint32_t kShowList = 54;
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kListViewMultiple = 0x80000;
constexpr uint32_t kButtonDisabled = 2;

// String ids of the library's table.
constexpr uint32_t kTextNew = 110;
constexpr uint32_t kTextDelete = 111;
constexpr uint32_t kTextArchive = 112;
constexpr uint32_t kTextArchiveTitle = 113;
constexpr uint32_t kTextLoadTitle = 114;
constexpr uint32_t kTextSaveTitle = 115;
constexpr uint32_t kTextDeleteTitle = 116;
constexpr uint32_t kTextThird = 117;
constexpr uint32_t kTextRefill = 118;

constexpr uint32_t kNewTextMax = 150;
constexpr size_t kPathBytes = 300;
constexpr size_t kNameUnits = 300;
constexpr size_t kSavedNameUnits = 31;

constexpr XCHAR kNoneLine[] = u"---";

void logAt(int level, int line) {
  const int saved = errno;
  loggerMessage(level, line, kListLogSource, kModuleCode, " ");
  errno = saved;
}

const XCHAR* text(uint32_t id) {
  const XCHAR* t = vreqGetVelmReqString(id);
  return t ? t : u"";
}

intptr_t readViewWord(VgHandle panel, VgHandle view, uint32_t attribute) {
  uintptr_t value = 0;
  vgGetElementInfo(panel, view, attribute, &value);
  return static_cast<intptr_t>(value);
}

class ListRequester {
 public:
  explicit ListRequester(ListRequestDescriptor* desc) : desc_(desc), flags_(desc->flags) {}

  int run();

 private:
  int open();
  void close(uint32_t result);
  uint32_t loop();

  intptr_t read(uint32_t attribute) const { return readViewWord(panel_, view_, attribute); }
  void write(uint32_t attribute, uintptr_t value, uintptr_t last) const {
    vgChangeElement(panel_, view_, attribute, value, last);
  }
  bool noneLine() const { return flags_ & LIST_FLAG_NONE_LINE; }
  void enableDelete(bool on) const {
    if (deleteButton_ == 0) return;
    if (on) {
      vgEnableElement(panel_, deleteButton_);
    } else {
      vgDisableElement(panel_, deleteButton_);
    }
  }
  void putNoneLine() const {
    GadgetListElement element{};
    element.kind = kListStringKind;
    element.item = kNoneLine;
    write(kFixedFirstLine, reinterpret_cast<uintptr_t>(&element), 0);
  }
  void setDeleteState() const;
  void refreshView() const;
  void chooseStartLine() const;
  uint32_t syncListSelection() const;
  void deleteSelectedLines() const;
  void deleteCurrentLine() const;
  void addNewLine() const;
  void deleteLines() const;
  void refill();
  void archive();
  bool fileRequest(uint32_t title, uint32_t mode, uint32_t nameSize);

  ListRequestDescriptor* desc_;
  uint32_t flags_;
  RequestDescriptor request_{};
  SavedClip clip_{};
  VgHandle panel_ = 0, view_ = 0;
  VgHandle newButton_ = 0, deleteButton_ = 0, archiveButton_ = 0, refillButton_ = 0;
  std::string directory_;             // the lists directory with its "/"
  char path_[kPathBytes] = {};        // what the last archive file request wrote
  bool havePath_ = false;
};

void ListRequester::setDeleteState() const {
  const auto* current = reinterpret_cast<const XCHAR*>(read(kCurrentText));
  if (current == nullptr) return;
  enableDelete(xcscmp(current, kNoneLine) != 0);
}

void ListRequester::refreshView() const {
  write(kShowList, reinterpret_cast<uintptr_t>(&sharedListEntries()), 0);
  enableDelete(countNodes(&sharedListEntries()) != 0);
  if (noneLine()) {
    putNoneLine();
    setDeleteState();
  }
  write(kRefreshAtCurrent, 0, 1);
}

void ListRequester::chooseStartLine() const {
  intptr_t chosen = 0;
  if (desc_->preset != nullptr) {
    const intptr_t count = read(kLineCount);
    for (intptr_t i = 0; i < count; ++i) {
      write(kMakeCurrent, static_cast<uintptr_t>(i), 0);
      const auto* line = reinterpret_cast<const XCHAR*>(read(kCurrentText));
      if (line != nullptr && xcscmp(line, desc_->preset) == 0) {
        chosen = i;
        break;
      }
    }
  }
  write(kMakeCurrent, static_cast<uintptr_t>(chosen), 0);
  write(kRefreshAtCurrent, 0, 1);
}

uint32_t ListRequester::syncListSelection() const {
  const intptr_t multi = read(kMultiSelection);
  if ((flags_ & LIST_FLAG_MULTIPLE) && multi == 1) {
    const intptr_t selectedLines = read(kSelectedCount);
    const intptr_t lines = read(kLineCount);
    Node* node = getFirstNode(&sharedListEntries());
    for (intptr_t i = 0; i < lines; ++i, node = getNextNode(node)) {
      write(kMakeCurrent, static_cast<uintptr_t>(i), 0);
      const bool on = read(kCurrentSelected) == 1;
      if (GadgetListElement* e = listElement(node)) {
        e->kind = on ? (e->kind | GADGET_LIST_SELECTED) : (e->kind & ~GADGET_LIST_SELECTED);
      }
    }
    return lines == selectedLines ? 1 : 0;
  }
  intptr_t index = read(kCurrentIndex);
  if (noneLine()) {
    if (index == 0) return 0;
    --index;
  }
  if (index >= 0) {
    if (GadgetListElement* e = listElement(getNthNode(&sharedListEntries(), static_cast<int>(index + 1))))
      e->kind |= GADGET_LIST_SELECTED;
  }
  return 0;
}

void ListRequester::deleteSelectedLines() const {
  // Each round removes one line; a view that keeps a line it was told to
  // remove must not hold the requester in this loop.
  intptr_t rounds = read(kLineCount);
  for (intptr_t index = read(kFirstSelected); index != -1 && rounds-- > 0; index = read(kFirstSelected)) {
    NodeList& list = sharedListEntries();
    if (Node* node = getNthNode(&list, static_cast<int>(index + 1))) {
      GadgetListElement* e = listElement(node);
      removeNode(&list, node);
      if (e) vgFreeGadgetListElement(e);
    }
    write(kRemoveLine, static_cast<uintptr_t>(index), 1);
  }
}

void ListRequester::deleteCurrentLine() const {
  intptr_t index = read(kCurrentIndex);
  if (index < 0) return;  // an empty view has no current line
  write(kRemoveLine, static_cast<uintptr_t>(index), 1);
  if (noneLine()) --index;
  NodeList& list = sharedListEntries();
  if (Node* node = getNthNode(&list, static_cast<int>(index + 1))) {
    GadgetListElement* e = listElement(node);
    removeNode(&list, node);
    if (e) vgFreeGadgetListElement(e);
  }
}

void ListRequester::addNewLine() const {
  XCHAR entered[kNewTextMax + 1] = {};
  KeyRequestDescriptor key{};
  key.title = text(kTextNew);
  key.text = entered;
  key.maxLength = kNewTextMax;
  if (vreqKeyRequest(&key) != 0 || key.result != 1 || entered[0] == 0) return;
  GadgetListElement element{};
  element.kind = kListStringKind;
  element.item = entered;
  GadgetListElement* copy = vgCopyGadgetListElement(&element);
  if (copy == nullptr || vgInsertGadgetListElement(copy, &sharedListEntries()) != 0) {
    if (copy) vgFreeGadgetListElement(copy);
    logAt(3, __LINE__);
    return;
  }
  write(kLineAdded, reinterpret_cast<uintptr_t>(&element), 1);
  write(kLineCount, reinterpret_cast<uintptr_t>(entered), 1);
  enableDelete(true);
}

void ListRequester::deleteLines() const {
  if ((flags_ & LIST_FLAG_MULTIPLE) && read(kMultiSelection) == 1) {
    deleteSelectedLines();
  } else {
    deleteCurrentLine();
  }
  if (countNodes(&sharedListEntries()) == 0) enableDelete(false);
  if (noneLine()) setDeleteState();
}

void ListRequester::refill() {
  freeListEntries();
  // Before any archive file request there is no path: only the caller refills.
  if (havePath_) readListFile(path_, false);
  if (desc_->refill != nullptr) {
    while (desc_->refill() != -1) {
    }
  }
  refreshView();
}

bool ListRequester::fileRequest(uint32_t title, uint32_t mode, uint32_t nameSize) {
  XCHAR name[kNameUnits] = {};
  FileRequestDescriptor file{};
  file.title = text(title);
  file.directory = directory_.c_str();
  file.mode = mode;
  char path[kPathBytes] = {};
  file.path = path;
  file.pathMax = kPathBytes - 1;
  file.displayName = name;
  file.displayNameMax = static_cast<uint16_t>(nameSize - 1);
  if (vreqFileRequest(&file) != 0 || file.result != 1) return false;
  std::memcpy(path_, path, sizeof path_);
  path_[kPathBytes - 1] = 0;
  havePath_ = true;
  return true;
}

void ListRequester::archive() {
  ArchivesRequestDescriptor choice{};
  choice.title = text(kTextArchiveTitle);
  if (vreqArchivesRequest(&choice) != 0) return;
  switch (choice.result) {
    case VREQ_ARCHIVE_LOAD:
      if (fileRequest(kTextLoadTitle, FILEREQ_LOAD, kNameUnits)) {
        freeListEntries();
        readListFile(path_, false);
        refreshView();
      }
      break;
    case VREQ_ARCHIVE_SAVE:
      // The flags the elements hold: the view's selection is taken over on OK only.
      if (fileRequest(kTextSaveTitle, FILEREQ_SAVE, kSavedNameUnits)) writeListFile(path_);
      break;
    case VREQ_ARCHIVE_DELETE:
      if (fileRequest(kTextDeleteTitle, FILEREQ_DELETE, kNameUnits)) {
        std::string list = std::string(path_) + ".lst";
        std::remove(list.c_str());
      }
      break;
    default:
      break;
  }
}

int ListRequester::open() {
  if (ensureListsDirectory() != 0) return -1;
  freeListEntries();
  initList(&sharedListEntries());
  if (loadNamedList(desc_->listName, false) != 0) {
    logAt(3, __LINE__);
    freeListEntries();
    return -1;
  }

  const int g = vgConvertGadgetWidth(32);
  const int c2 = vgConvertWidth(2), c4 = vgConvertWidth(4), c6 = vgConvertWidth(6);
  const int h2 = vgConvertHeight(2), h4 = vgConvertHeight(4), h10 = vgConvertHeight(10);
  const int fh = vgGetFontHeight();
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  const int r = (vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1) ? h4 : h2;
  const uint16_t b = static_cast<uint16_t>(3 * g + 2 * c2);
  const uint16_t W = static_cast<uint16_t>(9 * g + 8 * c2 + 2 * c6 + 4);
  const uint16_t L = static_cast<uint16_t>(7 * (fh + 2 * r) + 2 * (c6 + 4));
  const uint16_t Y = static_cast<uint16_t>(L + h10);
  const uint16_t B = static_cast<uint16_t>((flags_ & LIST_FLAG_REFILL) ? 2 * row + c4 + 2 * (c6 + 2)
                                                                        : row + 2 * (c6 + 2));

  clip_ = SavedClip::save();
  request_.width = W;
  request_.height = static_cast<uint16_t>(L + h10 + B);
  request_.msgQueue = library().requesterEventQueue;
  request_.flags = ((flags_ & LIST_FLAG_THIRD_BUTTON) ? 0x3Cu : 0x1Cu) | (desc_->title ? REQ_TITLE : 0) |
                   REQ_NO_FRAME;
  request_.title = desc_->title;
  request_.thirdText = (flags_ & LIST_FLAG_THIRD_BUTTON) ? text(kTextThird) : nullptr;
  if (vreqCreateRequest(&request_) != 0) {
    logAt(4, __LINE__);
    desc_->result = 2;
    freeListEntries();
    clip_.restore();
    return qn::failWith(kErrorModule, 0x09);
  }
  panel_ = request_.panel;

  if (request_.thirdGadget != 0)
    vgChangeElement(request_.rootPanel, request_.thirdGadget, kShortcutAttribute, 'g', 0);
  vgDrawBoxNew(panel_, 0, 0, W - 1, L - 1, 4, 5, 0, 0);
  vgDrawBoxNew(panel_, 0, Y, W - 1, Y + B - 1, 4, 5, 0, 0);
  const int inset = c6 + 2;
  view_ = vgAddListview(panel_, inset, inset, W - 2 * inset, L - 2 * inset, &sharedListEntries(), 0,
                        (flags_ & LIST_FLAG_MULTIPLE) ? kListViewMultiple : 0, nullptr);
  bool built = view_ != 0;
  if (built) {
    vgChangeElement(panel_, view_, kShortcutAttribute, 'l', 0);
    if (noneLine()) putNoneLine();
  }
  const int buttonY = Y + inset;
  auto button = [&](int k, int y, uint32_t label, uintptr_t key, uint32_t style) -> VgHandle {
    VgHandle h = vgAddTextButton(panel_, inset + k * (b + c2), y, b, row, text(label), style, nullptr);
    if (h == 0) {
      built = false;
    } else {
      vgChangeElement(panel_, h, kShortcutAttribute, key, 0);
    }
    return h;
  };
  newButton_ = button(0, buttonY, kTextNew, 'n', 0);
  if (!(flags_ & LIST_FLAG_NO_DELETE))
    deleteButton_ = button(1, buttonY, kTextDelete, 'd',
                           countNodes(&sharedListEntries()) == 0 ? kButtonDisabled : 0);
  archiveButton_ = button(2, buttonY, kTextArchive, 'a', 0);
  if (flags_ & LIST_FLAG_REFILL) refillButton_ = button(2, buttonY + row + c4, kTextRefill, 's', 0);
  if (!built) {
    // A requester without its list view or a button cannot be used.
    vreqDeleteRequest(&request_);
    desc_->result = 2;
    freeListEntries();
    clip_.restore();
    logAt(4, __LINE__);
    return qn::failWith(kErrorModule, 0x0A);
  }

  chooseStartLine();
  if (noneLine()) setDeleteState();
  const std::string dir = listsDirectory();
  directory_ = dir + "/";
  return 0;
}

void ListRequester::close(uint32_t result) {
  desc_->result = result;
  clip_.restore();
}

uint32_t ListRequester::loop() {
  for (;;) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      vreqDeleteRequest(&request_);
      freeListEntries();
      return 2;
    }
    if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
      continue;
    }
    const VgHandle id = message.u.gadget.id;
    if (id == 0) continue;
    if (id == request_.okGadget) {
      desc_->allSelected = syncListSelection();
      if (saveNamedList(desc_->listName) != 0) logAt(3, __LINE__);
      freeListEntries();
      vreqDeleteRequest(&request_);
      return 1;
    }
    if (id == request_.cancelGadget || id == request_.thirdGadget) {
      vreqDeleteRequest(&request_);
      freeListEntries();
      return id == request_.cancelGadget ? 2 : 3;
    }
    if (id == view_) {
      if (noneLine()) setDeleteState();
    } else if (id == newButton_) {
      addNewLine();
    } else if (id == deleteButton_) {
      deleteLines();
    } else if (id == refillButton_) {
      refill();
    } else if (id == archiveButton_) {
      archive();
    }
  }
}

int ListRequester::run() {
  if (open() != 0) return -1;
  close(loop());
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqListRequest(ListRequestDescriptor* desc) {
  if (desc == nullptr) {
    logAt(4, __LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  if ((desc->flags & LIST_FLAG_MULTIPLE) && (desc->flags & LIST_FLAG_NONE_LINE)) {
    logAt(4, __LINE__);
    desc->flags &= ~LIST_FLAG_NONE_LINE;
  }
  if (desc->listName == nullptr || desc->listName[0] == 0) {
    logAt(4, __LINE__);
    return -1;
  }
  ListRequester requester(desc);
  return requester.run();
}
