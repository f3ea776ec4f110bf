// The file requester over named items: every item of a directory is an 8-bit
// short name with a name file ("<short>.ucn" or "<short>.uci") that holds its
// display name. Load and delete pick an item; save names one, new or old.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/homepath.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "qnzxtoollib.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqFileRequest";
constexpr uint32_t kFieldText = 11;
constexpr uint32_t kCurrentIndex = 12;
constexpr uint32_t kMoveToText = 20;
constexpr uint32_t kNewFieldText = 0x2B;
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr size_t kNameUnits = 500;
constexpr int kVisibleLines = 10;

void logAt(int level, int line) {
  const int saved = errno;
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  errno = saved;
}

int failAt(int line, uint32_t number) {
  logAt(4, line);
  return qn::failWith(kErrorModule, number);
}

struct Item {
  std::string shortName;
  std::u16string displayName;
};

// The named items of the directory by display name; items whose name file
// cannot be read are left out.
std::vector<Item> scanItems(const std::string& dir) {
  std::vector<Item> items;
  DIR* scan = ::opendir(dir.c_str());
  if (scan == nullptr) {
    logAt(3, __LINE__);
    return items;
  }
  XCHAR name[kNameUnits];
  while (const dirent* entry = ::readdir(scan)) {
    const char* dot = std::strchr(entry->d_name, '.');
    if (dot == nullptr || (std::strcmp(dot, ".ucn") != 0 && std::strcmp(dot, ".uci") != 0)) continue;
    std::string shortName(entry->d_name, static_cast<size_t>(dot - entry->d_name));
    if (std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.shortName == shortName; })) continue;
    const bool ucn = std::strcmp(dot, ".ucn") == 0;
    int rc = ucn ? zxtlUcFnReadUcn(dir.c_str(), shortName.c_str(), name, kNameUnits)
                 : zxtlUcFnReadUci(dir.c_str(), shortName.c_str(), name, kNameUnits);
    if (rc == 0) items.push_back({shortName, name});
  }
  ::closedir(scan);
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    int c = zxtlUcStrCmp(a.displayName.c_str(), b.displayName.c_str());
    return c != 0 ? c < 0 : a.shortName < b.shortName;
  });
  return items;
}

// The Yes/No question before an existing item is saved over.
bool confirmOverwrite(const std::u16string& displayName) {
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  RequestDescriptor question{};
  question.width = static_cast<uint16_t>(std::max(vgTextLength(displayName.c_str()), vgConvertGadgetWidth(32) * 6));
  question.height = static_cast<uint16_t>(row);
  question.msgQueue = library().requesterEventQueue;
  question.flags = REQ_BUTTONS | REQ_OK | REQ_CANCEL | REQ_YES_NO;
  if (vreqCreateRequest(&question) != 0) return false;
  vgBoxText(question.panel, displayName.c_str(), 0, 0, question.width, row);
  bool yes = false;
  for (;;) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) break;
    if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
      continue;
    }
    if (message.u.gadget.id == question.okGadget) {
      yes = true;
      break;
    }
    if (message.u.gadget.id == question.cancelGadget) break;
  }
  vreqDeleteRequest(&question);
  return yes;
}

class FileRequester {
 public:
  explicit FileRequester(FileRequestDescriptor* desc) : desc_(desc) {}
  int run();

 private:
  // 1 answered, 0 stay open.
  int answerOk();
  bool deliver(const Item& item);

  FileRequestDescriptor* desc_;
  std::string dir_;  // with its "/"
  std::vector<Item> items_;
  RequestDescriptor request_{};
  VgHandle view_ = 0, field_ = 0;
  uint32_t result_ = 2;
};

bool FileRequester::deliver(const Item& item) {
  const std::string path = dir_ + item.shortName;
  if (desc_->path == nullptr || desc_->displayName == nullptr || path.size() + 1 > desc_->pathSize ||
      item.displayName.size() + 1 > desc_->displayNameSize) {
    logAt(4, __LINE__);
    return false;
  }
  std::memcpy(desc_->path, path.c_str(), path.size() + 1);
  std::copy(item.displayName.begin(), item.displayName.end(), desc_->displayName);
  desc_->displayName[item.displayName.size()] = 0;
  return true;
}

int FileRequester::answerOk() {
  if (desc_->mode == VREQ_FILE_SAVE) {
    uintptr_t word = 0;
    vgGetElementInfo(request_.panel, field_, kFieldText, &word);
    const auto* typed = reinterpret_cast<const XCHAR*>(word);
    if (typed == nullptr || typed[0] == 0) return 0;
    Item item{{}, typed};
    auto existing = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& i) { return i.displayName == item.displayName; });
    if (existing != items_.end()) {
      if (!confirmOverwrite(item.displayName)) return 0;
      item.shortName = existing->shortName;
    } else {
      char shortName[ZXTL_SHORT_NAME_SIZE] = {};
      if (zxtlUcFnMakeUcn(dir_.c_str(), typed, shortName) != 0) {
        logAt(3, __LINE__);
        result_ = 2;
        return 1;
      }
      item.shortName = shortName;
    }
    // Nothing is written for an answer the caller's buffers cannot take.
    result_ = 2;
    if (!deliver(item)) return 1;
    // Saving over an item renews its name file as well.
    if (zxtlUcFnWriteUcn(dir_.c_str(), item.shortName.c_str(), typed) != 0) {
      logAt(3, __LINE__);
      return 1;
    }
    result_ = 1;
    return 1;
  }
  const intptr_t index = vgGetElementInfo(request_.panel, view_, kCurrentIndex);
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return 0;
  const Item& item = items_[static_cast<size_t>(index)];
  result_ = 2;
  if (!deliver(item)) return 1;
  if (desc_->mode == VREQ_FILE_DELETE && zxtlUcFnDeleteUcn(dir_.c_str(), item.shortName.c_str()) != 0) {
    logAt(3, __LINE__);
    return 1;
  }
  result_ = 1;
  return 1;
}

int FileRequester::run() {
  dir_ = qn::homePath(desc_->directory);
  if (dir_.empty()) dir_ = desc_->directory;
  if (dir_.back() != '/') dir_ += '/';
  items_ = scanItems(dir_);

  const SavedClip clip = SavedClip::save();
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  const int gap = vgConvertHeight(10);
  const int width = vgConvertGadgetWidth(32) * 9 + 8 * vgConvertWidth(2);
  const bool save = desc_->mode == VREQ_FILE_SAVE;
  const int fieldRoom = save ? row + gap : 0;
  const int lines = kVisibleLines * (vgGetFontHeight() + 2 * vgConvertHeight(2));

  request_.width = static_cast<uint16_t>(width);
  request_.height = static_cast<uint16_t>(fieldRoom + lines);
  request_.msgQueue = library().requesterEventQueue;
  request_.flags = REQ_BUTTONS | REQ_OK | REQ_CANCEL | (desc_->title ? REQ_TITLE : 0);
  request_.title = desc_->title;
  if (vreqCreateRequest(&request_) != 0) {
    desc_->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x09);
  }

  std::vector<GadgetListElement> elements(items_.size());
  NodeList list{};
  for (size_t i = 0; i < items_.size(); ++i) {
    elements[i].kind = 0x101;
    elements[i].item = items_[i].displayName.c_str();
    appendNodeWithData(&list, &elements[i].link, reinterpret_cast<uintptr_t>(&elements[i]));
  }
  if (save) {
    const XCHAR* start = desc_->presetName ? desc_->presetName : u"";
    field_ = vgAddInputGadget(request_.panel, 0, 0, width, row, start, static_cast<int>(desc_->displayNameSize),
                              0, nullptr);
  }
  view_ = vgAddListview(request_.panel, 0, fieldRoom, width, lines, &list, 0, 0, nullptr);
  if (view_ == 0 || (save && field_ == 0)) {
    vreqDeleteRequest(&request_);
    desc_->result = 2;
    clip.restore();
    return failAt(__LINE__, 0x0A);
  }
  vgChangeElement(request_.panel, view_, kShortcutAttribute, 'l', 0);
  if (desc_->presetName != nullptr)
    vgChangeElement(request_.panel, view_, kMoveToText, reinterpret_cast<uintptr_t>(desc_->presetName), 1);

  bool answered = false;
  while (!answered) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) {
      result_ = 2;
      answered = true;
    } else if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
    } else if (message.u.gadget.id == request_.okGadget) {
      answered = answerOk() == 1;
    } else if (message.u.gadget.id == request_.cancelGadget) {
      result_ = 2;
      answered = true;
    } else if (save && message.u.gadget.id == view_) {
      const intptr_t index = vgGetElementInfo(request_.panel, view_, kCurrentIndex);
      if (index >= 0 && static_cast<size_t>(index) < items_.size())
        vgChangeElement(request_.panel, field_, kNewFieldText,
                        reinterpret_cast<uintptr_t>(items_[static_cast<size_t>(index)].displayName.c_str()), 1);
    }
  }
  vreqDeleteRequest(&request_);
  desc_->result = result_;
  clip.restore();
  return 0;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqFileRequest(FileRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  if (desc->directory == nullptr || desc->directory[0] == 0) return failAt(__LINE__, 0x1C);
  FileRequester requester(desc);
  return requester.run();
}
