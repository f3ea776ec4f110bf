// String groups: named tables of texts by id, in the current language with the
// English table filling the ids the language lacks.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qncommon/homepath.h"
#include "resfile.h"

namespace qnres {
namespace {

struct Group {
  std::string name;
  StringGroup id = 0;
  uint32_t loads = 0;
  StringMap strings;
};

std::vector<std::unique_ptr<Group>> groups;
StringGroup nextGroupId = 1;
std::string currentLanguage;
bool languageSet = false;

constexpr char kFallbackLanguage[] = "english";

Group* findGroup(StringGroup id) {
  for (auto& g : groups)
    if (g->id == id) return g.get();
  return nullptr;
}

std::string tablePath(const std::string& root, const char* language, const char* name) {
  return root + "/locale/" + language + "_" + name + "_txt.res";
}

uint32_t readStringFile(const std::string& path, bool merge, StringMap* strings) {
  std::vector<uint8_t> file;
  if (uint32_t err = readWholeFile(path, &file)) return err;
  return decodeStringFile(file, merge, strings);
}

StringGroup loadTable(const char* name, const std::string& root) {
  for (auto& g : groups) {
    if (g->name == name) {
      ++g->loads;
      return g->id;
    }
  }
  auto group = std::make_unique<Group>();
  group->name = name;
  group->id = nextGroupId++;
  group->loads = 1;
  const char* language = languageSet ? currentLanguage.c_str() : kFallbackLanguage;
  std::string languageFile = tablePath(root, language, name);
  std::string englishFile = tablePath(root, kFallbackLanguage, name);
  if (uint32_t err = readStringFile(languageFile, false, &group->strings)) {
    if (!languageSet) {
      setError(err);
      return 0;
    }
    group->strings.clear();
    if ((err = readStringFile(englishFile, false, &group->strings))) {
      setError(err);
      return 0;
    }
  } else if (languageFile != englishFile) {
    if ((err = readStringFile(englishFile, true, &group->strings))) {
      setError(err);
      return 0;
    }
  }
  StringGroup id = group->id;
  groups.push_back(std::move(group));
  return id;
}

StringGroup loadTableGuarded(const char* name, const char* root) {
  if (name == nullptr) {
    setError(kCannotOpen);
    return 0;
  }
  try {
    return loadTable(name, root);
  } catch (const std::bad_alloc&) {
    setError(kNoMemory);
    return 0;
  }
}

}  // namespace

}  // namespace qnres

using namespace qnres;

StringGroup resLoadStrings(const char* name) {
  const char* root = qn::homeRoot();
  if (root == nullptr) {
    setError(kCannotOpen);
    return 0;
  }
  return loadTableGuarded(name, root);
}

StringGroup resLoadStringsOnDevice(const char* name, const char* devicePath) {
  const char* root = qn::homeRoot();
  StringGroup id = 0;
  setError(kCannotOpen);
  try {
    if (root != nullptr) {
      if ((id = loadTableGuarded(name, root))) return id;
      std::string temp = std::string(root) + "/temp";
      if ((id = loadTableGuarded(name, temp.c_str()))) return id;
    }
    if (devicePath != nullptr) id = loadTableGuarded(name, devicePath);
  } catch (const std::bad_alloc&) {
    setError(kNoMemory);
    return 0;
  }
  return id;
}

StringGroup resLoadStringsOnPath(const char* name, const char* root) {
  if (root == nullptr) {
    setError(kCannotOpen);
    return 0;
  }
  return loadTableGuarded(name, root);
}

const XCHAR* resGetString(StringGroup group, uint32_t id) {
  Group* g = findGroup(group);
  if (g == nullptr) {
    setError(kNoGroup);
    return nullptr;
  }
  auto it = g->strings.find(id);
  if (it == g->strings.end()) {
    setError(kNoStringId);
    return nullptr;
  }
  return it->second.c_str();
}

void resFreeStrings(StringGroup group) {
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if ((*it)->id != group) continue;
    if ((*it)->loads > 1) {
      --(*it)->loads;
    } else {
      groups.erase(it);
      if (groups.empty()) std::vector<std::unique_ptr<Group>>().swap(groups);
    }
    return;
  }
}

int resSetLanguage(const char* name) {
  if (!groups.empty()) {
    setError(kStringsLoaded);
    return -1;
  }
  if (name == nullptr) {
    setError(kNoLanguage);
    return -1;
  }
  try {
    currentLanguage = name;
  } catch (const std::bad_alloc&) {
    setError(kNoMemory);
    return -1;
  }
  languageSet = true;
  return 0;
}

const char* resGetLanguage(void) { return languageSet ? currentLanguage.c_str() : nullptr; }

int resFreeLanguage(void) {
  if (!groups.empty()) {
    setError(kStringsLoaded);
    return -1;
  }
  currentLanguage.clear();
  currentLanguage.shrink_to_fit();
  languageSet = false;
  return 0;
}
