// The file requester over named archive items: every item of a directory is
// an 8-bit short name with a name file ("<short>.ucn", or "<short>.uci" of the
// title editor's styles) holding its wide display name. The dialog lists the
// display names with the time of their name files; load and delete pick an
// item, save names one, new or old. The caller gets directory + short name and
// keeps its own data files under it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "qnzxtoollib.h"
#include "vreqbase.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqFileRequest";
constexpr uint32_t kFieldText = 11;
constexpr uint32_t kShowList = 0x36;
constexpr uint32_t kMakeLineCurrent = 0x11;
constexpr uint32_t kCurrentUserData = 0x0F;
constexpr uint32_t kNewFieldText = 0x2B;
constexpr uint32_t kShortcutAttribute = 0x39;
// A row with the display name and, in its second column, the time.
constexpr uint32_t kTwoTextRow = 0x4010101;
constexpr size_t kNameFieldUnits = 1000;
constexpr size_t kDirectoryBytes = 600;

// Texts of the library's table.
constexpr uint32_t kTextCancel = 3;
constexpr uint32_t kTextTitleLoad = 33;
constexpr uint32_t kTextAskDeleteAllLanguages = 38;
constexpr uint32_t kTextAskReplaceAllLanguages = 39;
constexpr uint32_t kTextOkLoad = 240;
constexpr uint32_t kTextCaption = 243;
constexpr uint32_t kTextChooseFirst = 244;
constexpr uint32_t kTextNameFirst = 245;
constexpr uint32_t kTextColumnName = 246;
constexpr uint32_t kTextColumnTime = 247;

void logAt(int level, int line) {
  const int saved = errno;
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  errno = saved;
}

int failAt(int line, uint32_t number) {
  logAt(4, line);
  return qn::failWith(kErrorModule, number);
}

const XCHAR* text(uint32_t id) {
  const XCHAR* t = vreqGetVelmReqString(id);
  return t ? t : u"";
}

enum NameFileKind : uint32_t { kUcn = 0, kUci = 1 };

struct FileListEntry {
  std::u16string displayName;
  std::string shortName;
  NameFileKind kind;
};

// Last-write time of the name file, seconds since 1970 as the stored times
// of the tool library count them; 0 when the file cannot be looked at.
struct FileTimeEntry {
  uint32_t low = 0, high = 0;
  uint64_t value() const { return static_cast<uint64_t>(high) << 32 | low; }
};

std::u16string timeText(const FileTimeEntry& t) {
  if (t.value() == 0) return u"";
  const time_t seconds = static_cast<time_t>(t.value());
  struct tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return u"";
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%x %H:%M", &local);
  return std::u16string(buf, buf + n);
}

// A message box of the dialog: the text requester with OK alone, or a Yes/No
// question answered true by Yes.
bool messageBox(uint32_t textId, bool question) {
  TextRequestDescriptor box{};
  box.title = text(kTextCaption);
  box.text = text(textId);
  box.flags = question ? (TEXTREQ_OK | TEXTREQ_CANCEL | TEXTREQ_YESNO) : TEXTREQ_OK;
  return vreqTextRequest(&box) == 0 && box.result == 1;
}

class FileRequester {
 public:
  FileRequester(FileRequestDescriptor* desc, uint32_t mode, bool absolute)
      : desc_(desc), mode_(mode), absolute_(absolute) {}
  // 0 or -1 as the call answers; the result is written.
  int run();

 private:
  bool resolveDirectory();
  void readDirectory();
  void sortRows();
  void showRows();
  bool runDialog();
  bool answerOk();
  void chooseCurrentRow();
  const FileListEntry* entryAt(size_t index) const {
    return index < entries_.size() ? &entries_[index] : nullptr;
  }
  int compareFileEntries(size_t a, size_t b) const;
  bool putPath(const std::string& shortName);
  bool putDisplayName(const std::u16string& name);
  int finish(uint32_t result, int rc) {
    desc_->result = result;
    return rc;
  }
  int fail(int line, uint32_t number) {
    desc_->result = 2;
    return failAt(line, number);
  }
  int failKeepingErrno(int line) {
    logAt(4, line);
    desc_->result = 2;
    return -1;
  }

  FileRequestDescriptor* desc_;
  const uint32_t mode_;
  const bool absolute_;
  std::string directory_;  // resolved, as the caller gave it below the root
  std::vector<FileListEntry> entries_;
  std::vector<FileTimeEntry> times_;
  std::vector<size_t> order_;  // reading index of each row, in the order shown
  std::vector<GadgetListElement> rowElements_;
  std::vector<std::u16string> rowTimes_;
  bool sortByName_ = true;
  bool sortAscending_ = true;
  size_t selectedIndex_ = 0;
  bool chosen_ = false;
  std::u16string nameText_;
  RequestDescriptor request_{};
  VgHandle view_ = 0, field_ = 0, nameHeader_ = 0, timeHeader_ = 0;
};

bool FileRequester::resolveDirectory() {
  const char* root = std::getenv("QNHOME");
  const std::string given = desc_->directory;
  if (absolute_ || root == nullptr || root[0] == 0 || given.find(root) != std::string::npos)
    directory_ = given;
  else
    directory_ = std::string(root) + given;
  return directory_.size() < kDirectoryBytes;
}

void FileRequester::readDirectory() {
  entries_.clear();
  times_.clear();
  DIR* scan = ::opendir(directory_.c_str());
  if (scan == nullptr) {
    logAt(4, __LINE__);
    return;
  }
  std::vector<XCHAR> name(ZXTL_DISPLAY_NAME_MAX + 1);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(scan);
    if (entry == nullptr) {
      if (errno != 0) logAt(4, __LINE__);
      break;
    }
    const char* file = entry->d_name;
    NameFileKind kind;
    if (std::strstr(file, ".ucn") != nullptr)
      kind = kUcn;
    else if (std::strstr(file, ".uci") != nullptr)
      kind = kUci;
    else
      continue;
    FileTimeEntry when;
    struct stat st{};
    if (::stat((directory_ + file).c_str(), &st) == 0) {
      const auto seconds = static_cast<uint64_t>(st.st_mtime);
      when.low = static_cast<uint32_t>(seconds);
      when.high = static_cast<uint32_t>(seconds >> 32);
    }
    const std::string shortName(file, std::strcspn(file, "."));
    const int read = kind == kUcn ? zxtlUcFnReadUcn(directory_.c_str(), shortName.c_str(), name.data(), name.size())
                                  : zxtlUcFnReadUci(directory_.c_str(), shortName.c_str(), name.data(), name.size());
    if (read != 0) {
      // The rows read so far stay; the listing ends here.
      logAt(4, __LINE__);
      break;
    }
    if (name[0] == 0) continue;
    entries_.push_back({std::u16string(name.data()), shortName, kind});
    times_.push_back(when);
  }
  ::closedir(scan);
}

int FileRequester::compareFileEntries(size_t a, size_t b) const {
  const FileListEntry* ea = entryAt(a);
  const FileListEntry* eb = entryAt(b);
  if (ea == nullptr || eb == nullptr) return 0;
  if (sortByName_) {
    const int c = zxtlUcStrCmp(ea->displayName.c_str(), eb->displayName.c_str());
    return sortAscending_ ? c : -c;
  }
  const uint64_t ta = times_[a].value(), tb = times_[b].value();
  const int c = ta > tb ? 1 : ta < tb ? -1 : 0;
  return sortAscending_ ? c : -c;
}

void FileRequester::sortRows() {
  std::stable_sort(order_.begin(), order_.end(),
                   [this](size_t a, size_t b) { return compareFileEntries(a, b) < 0; });
}

// The rows in the order shown, each carrying its reading index, with the
// chosen item's row current.
void FileRequester::showRows() {
  rowElements_.assign(order_.size(), GadgetListElement{});
  rowTimes_.resize(order_.size());
  NodeList list{};
  long current = -1;
  for (size_t row = 0; row < order_.size(); ++row) {
    const size_t index = order_[row];
    rowTimes_[row] = timeText(times_[index]);
    GadgetListElement& e = rowElements_[row];
    e.kind = kTwoTextRow;
    e.item = entries_[index].displayName.c_str();
    e.text2 = rowTimes_[row].c_str();
    e.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(index));
    appendNodeWithData(&list, &e.link, reinterpret_cast<uintptr_t>(&e));
    if (chosen_ && index == selectedIndex_) current = static_cast<long>(row);
  }
  vgChangeElement(request_.panel, view_, kShowList, reinterpret_cast<uintptr_t>(&list), 0);
  if (current >= 0) vgChangeElement(request_.panel, view_, kMakeLineCurrent, static_cast<uintptr_t>(current), 1);
}

void FileRequester::chooseCurrentRow() {
  uintptr_t data = 0;
  if (vgGetElementInfo(request_.panel, view_, kCurrentUserData, &data) != 0 || data >= entries_.size()) return;
  selectedIndex_ = data;
  chosen_ = true;
  if (field_ != 0)
    vgChangeElement(request_.panel, field_, kNewFieldText,
                    reinterpret_cast<uintptr_t>(entries_[selectedIndex_].displayName.c_str()), 1);
}

// OK of the dialog: true when it ends it.
bool FileRequester::answerOk() {
  const bool save = mode_ == FILEREQ_SAVE;
  if (save) {
    uintptr_t word = 0;
    vgGetElementInfo(request_.panel, field_, kFieldText, &word);
    const auto* typed = reinterpret_cast<const XCHAR*>(word);
    nameText_ = typed ? std::u16string(typed).substr(0, kNameFieldUnits) : std::u16string();
    if (chosen_ || !nameText_.empty()) return true;
    messageBox(kTextNameFirst, false);
    return false;
  }
  if (chosen_) return true;
  messageBox(kTextChooseFirst, false);
  return false;
}

// The dialog: true when OK ended it.
bool FileRequester::runDialog() {
  const bool save = mode_ == FILEREQ_SAVE;
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  const int gap = vgConvertHeight(4);
  const int width = vgConvertWidth(280);
  const int nameColumn = width * 3 / 4;
  const int listHeight = vgConvertHeight(save ? 135 : 155);
  const int fieldRoom = save ? gap + row : 0;

  request_.width = static_cast<uint16_t>(width);
  request_.height = static_cast<uint16_t>(row + listHeight + fieldRoom);
  request_.msgQueue = library().requesterEventQueue;
  request_.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request_.title = desc_->title ? desc_->title : text(kTextTitleLoad + mode_ - 1);
  request_.okText = text(kTextOkLoad + mode_ - 1);
  request_.cancelText = text(kTextCancel);
  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request_) != 0) {
    // No dialog could be shown: the call ends as a Cancel.
    logAt(4, __LINE__);
    return false;
  }
  nameHeader_ = vgAddTextButton(request_.panel, 0, 0, nameColumn, row, text(kTextColumnName), 0, nullptr);
  timeHeader_ = vgAddTextButton(request_.panel, nameColumn, 0, width - nameColumn, row, text(kTextColumnTime), 0,
                                nullptr);
  NodeList empty{};
  view_ = vgAddListview(request_.panel, 0, row, width, listHeight, &empty, -1, 0, nullptr);
  if (save)
    field_ = vgAddInputGadget(request_.panel, 0, row + listHeight + gap, width, row,
                              desc_->presetName ? desc_->presetName : u"", static_cast<int>(kNameFieldUnits), 0,
                              nullptr);
  if (nameHeader_ == 0 || timeHeader_ == 0 || view_ == 0 || (save && field_ == 0)) {
    logAt(4, __LINE__);
    vreqDeleteRequest(&request_);
    clip.restore();
    return false;
  }
  vgChangeElement(request_.panel, view_, kShortcutAttribute, 'l', 0);

  readDirectory();
  // The preset is matched exactly; of equal names the one read last counts.
  if (desc_->presetName != nullptr) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].displayName == desc_->presetName) {
        selectedIndex_ = i;
        chosen_ = true;
      }
    }
  }
  order_.resize(entries_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  sortRows();
  showRows();

  bool ok = false;
  for (bool open = true; open;) {
    GuiMessage message;
    if (!receiveRequesterMessage(&message)) continue;
    if (message.type == GUI_MSG_QUIT || message.type == GUI_MSG_WINDOW_CLOSED) break;
    if (message.type != GUI_MSG_GADGET) {
      passOnMessage(message);
      continue;
    }
    const uint32_t id = message.u.gadget.id;
    if (id == 0) continue;
    if (id == request_.okGadget) {
      ok = answerOk();
      open = !ok;
    } else if (id == request_.cancelGadget) {
      open = false;
    } else if (id == view_) {
      chooseCurrentRow();
    } else if (id == nameHeader_ || id == timeHeader_) {
      const bool byName = id == nameHeader_;
      if (sortByName_ == byName)
        sortAscending_ = !sortAscending_;
      else
        sortByName_ = byName;
      sortRows();
      showRows();
    }
  }
  vreqDeleteRequest(&request_);
  clip.restore();
  return ok;
}

bool FileRequester::putPath(const std::string& shortName) {
  const std::string path = directory_ + shortName;
  if (desc_->path == nullptr || path.size() > desc_->pathMax) {
    logAt(4, __LINE__);
    errno = static_cast<int>(kModuleCode | 0x20);
    return false;
  }
  std::memcpy(desc_->path, path.c_str(), path.size() + 1);
  return true;
}

bool FileRequester::putDisplayName(const std::u16string& name) {
  if (desc_->displayName == nullptr || name.size() > desc_->displayNameMax) {
    logAt(4, __LINE__);
    errno = static_cast<int>(kModuleCode | 0x1f);
    return false;
  }
  std::copy(name.begin(), name.end(), desc_->displayName);
  desc_->displayName[name.size()] = 0;
  return true;
}

int FileRequester::run() {
  desc_->result = 2;
  if (!resolveDirectory()) return fail(__LINE__, 0x20);
  if (!runDialog()) return finish(2, 0);

  if (mode_ != FILEREQ_SAVE) {
    const FileListEntry* entry = chosen_ ? entryAt(selectedIndex_) : nullptr;
    if (entry == nullptr) return failKeepingErrno(__LINE__);
    if (!putPath(entry->shortName) || !putDisplayName(entry->displayName)) return failKeepingErrno(__LINE__);
    if (mode_ == FILEREQ_DELETE) {
      if (entry->kind == kUci && !messageBox(kTextAskDeleteAllLanguages, true)) return failKeepingErrno(__LINE__);
      if (zxtlUcFnDeleteUcn(directory_.c_str(), entry->shortName.c_str()) != 0) return failKeepingErrno(__LINE__);
    }
    return finish(1, 0);
  }

  if (nameText_.empty()) return failKeepingErrno(__LINE__);
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [this](const FileListEntry& e) { return e.displayName == nameText_; });
  if (same != entries_.end()) {
    if (same->kind == kUci && !messageBox(kTextAskReplaceAllLanguages, true)) return failKeepingErrno(__LINE__);
    if (!putPath(same->shortName) || !putDisplayName(nameText_)) return failKeepingErrno(__LINE__);
    // The item saved over shows as the newest one from now on.
    const std::string nameFile = directory_ + same->shortName + (same->kind == kUci ? ".uci" : ".ucn");
    if (::utimensat(AT_FDCWD, nameFile.c_str(), nullptr, 0) != 0) logAt(3, __LINE__);
    return finish(1, 0);
  }
  char shortName[ZXTL_SHORT_NAME_SIZE] = {};
  if (zxtlUcFnMakeUcn(directory_.c_str(), nameText_.c_str(), shortName) != 0) return failKeepingErrno(__LINE__);
  // Both answers are checked before the name file is written, so that an
  // answer the caller cannot take leaves no item behind.
  if (!putPath(shortName) || !putDisplayName(nameText_)) return failKeepingErrno(__LINE__);
  if (zxtlUcFnWriteUcn(directory_.c_str(), shortName, nameText_.c_str()) != 0) return failKeepingErrno(__LINE__);
  return finish(1, 0);
}

}  // namespace
}  // namespace vreq

using namespace vreq;

int32_t vreqFileRequest(FileRequestDescriptor* desc) {
  if (desc == nullptr) return failAt(__LINE__, 0x01);
  if (desc->directory == nullptr) return failAt(__LINE__, 0x1c);
  const uint32_t options = desc->mode & FILEREQ_OPTION_BITS;
  const uint32_t mode = desc->mode & ~FILEREQ_OPTION_BITS;
  if (mode < FILEREQ_LOAD || mode > FILEREQ_DELETE) {
    desc->result = 2;
    return failAt(__LINE__, 0x01);
  }
  FileRequester requester(desc, mode, (options & FILEREQ_DIR_ABSOLUTE) != 0);
  const int rc = requester.run();
  return rc;
}
