// Named lists: the lists directory, its name files and list files, the one
// in-memory list every list operation works on, and the exported calls that
// read selected strings and add strings.
#include "vreqliststrings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logger.h"
#include "qncommon/moderr.h"
#include "qncommon/safefile.h"
#include "qnzxtoollib.h"
#include "vreqbase.h"
#include "vreqlistfile.h"

namespace vreq {
namespace {

constexpr size_t kDisplayNameUnits = 500;

struct SelectedStrings {
  int32_t handle = 0;       // 1 after a load that worked, 0 after one that failed
  Node* cursor = nullptr;   // node of the string the Get calls returned last
};

NodeList& entries() {
  static NodeList list{};
  return list;
}

SelectedStrings& selected() {
  static SelectedStrings s;
  return s;
}

// Leaves errno as the failing call set it: callers read it after the log.
void logAt(int level, int line) {
  const int saved = errno;
  loggerMessage(level, line, kListLogSource, kModuleCode, " ");
  errno = saved;
}

int errorAt(int line) {
  logAt(3, line);
  return -1;
}

int directoryErrorAt(int line) {
  logAt(3, line);
  return qn::failWith(kErrorModule, 0x1E);
}

// A list file is replaced through a new file beside it, synced and renamed
// over it, so that a failed write leaves the list as it was.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return qn::replaceFileSafely(path, bytes.data(), bytes.size());
}

enum class Found { no, yes, failed };

// Looks through the name files of the lists directory for the display name;
// on yes, *base is the list's path without extension and *directory the
// directory with its "/".
Found findNamedList(const XCHAR* displayName, std::string* base, std::string* directory) {
  if (displayName == nullptr || displayName[0] == 0) {
    errorAt(__LINE__);
    return Found::failed;
  }
  const std::string dir = listsDirectory();
  DIR* scan = dir.empty() ? nullptr : ::opendir(dir.c_str());
  if (scan == nullptr) {
    directoryErrorAt(__LINE__);
    return Found::failed;
  }
  *directory = dir + "/";
  XCHAR name[kDisplayNameUnits];
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(scan);
    if (entry == nullptr) break;
    if (std::strstr(entry->d_name, ".ucn") == nullptr) continue;
    const std::string shortName(entry->d_name, std::strcspn(entry->d_name, "."));
    if (zxtlUcFnReadUcn(directory->c_str(), shortName.c_str(), name, kDisplayNameUnits) != 0) {
      ::closedir(scan);
      directoryErrorAt(__LINE__);
      return Found::failed;
    }
    if (xcscmp(name, displayName) == 0) {
      *base = *directory + shortName;
      ::closedir(scan);
      return Found::yes;
    }
  }
  if (errno != 0) {
    ::closedir(scan);
    directoryErrorAt(__LINE__);
    return Found::failed;
  }
  ::closedir(scan);
  return Found::no;
}

int warnAt(int line) {
  logAt(4, line);
  return -1;
}

bool validHandle(int32_t handle) { return handle != 0 && handle == selected().handle; }

}  // namespace

NodeList& sharedListEntries() { return entries(); }

std::string listsDirectory() {
  const char* home = std::getenv("QNHOME");
  if (home == nullptr) return {};
  return std::string(home) + "/velmorande/save/vglists";
}

int ensureListsDirectory() {
  const std::string dir = listsDirectory();
  if (dir.empty()) return errorAt(__LINE__);
  if (DIR* probe = ::opendir(dir.c_str())) {
    ::closedir(probe);
    return 0;
  }
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return errorAt(__LINE__);
  return 0;
}

GadgetListElement* listElement(Node* node) {
  return node ? reinterpret_cast<GadgetListElement*>(node->data) : nullptr;
}

int appendListString(const XCHAR* text, uint32_t kind) {
  GadgetListElement element{};
  element.kind = kind;
  element.item = text;
  GadgetListElement* copy = vgCopyGadgetListElement(&element);
  if (copy == nullptr) return errorAt(__LINE__);
  if (vgInsertGadgetListElement(copy, &entries()) != 0) {
    vgFreeGadgetListElement(copy);
    return errorAt(__LINE__);
  }
  return 0;
}

int readListFile(const std::string& base, bool keepSelection) {
  const std::string path = base + ".lst";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errorAt(__LINE__);
  int result = 0;
  decodeListFile([file] { return std::getc(file); },
                 [&](ListFileEntry&& entry) {
                   if (result != 0) return;
                   uint32_t kind = kListStringKind | ((keepSelection && entry.selected) ? GADGET_LIST_SELECTED : 0);
                   result = appendListString(entry.text.c_str(), kind);
                 });
  std::fclose(file);
  return result;
}

int writeListFile(const std::string& base) {
  std::vector<ListFileEntry> stored;
  for (Node* node = getFirstNode(&entries()); GadgetListElement* e = listElement(node); node = getNextNode(node)) {
    if (e->item == nullptr) {
      errorAt(__LINE__);
      continue;
    }
    stored.push_back({static_cast<const XCHAR*>(e->item), (e->kind & GADGET_LIST_SELECTED) != 0});
  }
  if (!replaceFile(base + ".lst", encodeListFile(stored))) return errorAt(__LINE__);
  return 0;
}

int loadNamedList(const XCHAR* displayName, bool keepSelection) {
  std::string base, directory;
  switch (findNamedList(displayName, &base, &directory)) {
    case Found::yes:
      return readListFile(base, keepSelection);
    case Found::no:
      return 0;
    case Found::failed:
      break;
  }
  return -1;
}

int saveNamedList(const XCHAR* displayName) {
  std::string base, directory;
  switch (findNamedList(displayName, &base, &directory)) {
    case Found::yes:
      return writeListFile(base);
    case Found::failed:
      return -1;
    case Found::no:
      break;
  }
  char shortName[ZXTL_SHORT_NAME_SIZE] = {};
  if (zxtlUcFnMakeUcn(directory.c_str(), displayName, shortName) == -1) return errorAt(__LINE__);
  if (zxtlUcFnWriteUcn(directory.c_str(), shortName, displayName) == -1) return errorAt(__LINE__);
  return writeListFile(directory + shortName);
}

void freeListEntries() {
  NodeList& list = entries();
  Node* node = getFirstNode(&list);
  while (GadgetListElement* e = listElement(node)) {
    Node* following = getNextNode(node);
    removeNode(&list, node);
    vgFreeGadgetListElement(e);
    node = following;
  }
}

bool findListString(const XCHAR* text) {
  for (Node* node = getFirstNode(&entries()); GadgetListElement* e = listElement(node); node = getNextNode(node)) {
    if (e->item != nullptr && xcscmp(static_cast<const XCHAR*>(e->item), text) == 0) return true;
  }
  return false;
}

}  // namespace vreq

using namespace vreq;

int32_t vreqLoadSelectedListStrings(const XCHAR* listName) {
  if (listName == nullptr || listName[0] == 0) {
    logAt(4, __LINE__);
    return 0;
  }
  // Starting anew frees the strings of the list before, which the Get calls
  // promised only until now.
  freeListEntries();
  initList(&entries());
  SelectedStrings& s = selected();
  s.handle = loadNamedList(listName, true) == 0 ? 1 : 0;
  s.cursor = nullptr;
  return s.handle;
}

static const XCHAR* selectedFrom(Node* node) {
  for (; GadgetListElement* e = listElement(node); node = getNextNode(node)) {
    if (e->kind & GADGET_LIST_SELECTED) {
      selected().cursor = node;
      return static_cast<const XCHAR*>(e->item);
    }
  }
  return nullptr;
}

const XCHAR* vreqGetFirstSelectedListString(int32_t handle) {
  if (!validHandle(handle)) {
    logAt(4, __LINE__);
    return nullptr;
  }
  return selectedFrom(getFirstNode(&entries()));
}

const XCHAR* vreqGetNextSelectedListString(int32_t handle) {
  if (!validHandle(handle)) {
    logAt(4, __LINE__);
    return nullptr;
  }
  Node* cursor = selected().cursor;
  if (cursor == nullptr) return nullptr;
  return selectedFrom(getNextNode(cursor));
}

void vreqFreeSelectedListStrings(int32_t handle) {
  if (!validHandle(handle)) {
    logAt(4, __LINE__);
    return;
  }
  freeListEntries();
  // The cursor pointed into what was just freed.
  selected().cursor = nullptr;
}

int32_t vreqAddListString(const XCHAR* text, int32_t isSelected) {
  if (text == nullptr) return warnAt(__LINE__);
  if (text[0] == 0 || findListString(text)) return 0;
  return appendListString(text, isSelected == 1 ? (kListStringKind | GADGET_LIST_SELECTED) : kListStringKind);
}

int32_t vreqAddListStringToList(const XCHAR* listName, const XCHAR* text) {
  if (text == nullptr) return warnAt(__LINE__);
  if (text[0] == 0) return 0;
  if (listName == nullptr || listName[0] == 0) return warnAt(__LINE__);
  if (ensureListsDirectory() != 0) return -1;
  freeListEntries();
  initList(&entries());
  int result = 0;
  if (loadNamedList(listName, false) != 0 || vreqAddListString(text, 0) != 0 || saveNamedList(listName) != 0) {
    logAt(3, __LINE__);
    result = -1;
  }
  // The list is the caller's no longer, on every way out.
  freeListEntries();
  return result;
}
