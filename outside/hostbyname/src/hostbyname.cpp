#include "hostbyname.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "logger.h"

namespace qn {
namespace {

// Host stand-ins log their set-up failures under one code of their own.
constexpr uint32_t kModule = 0x1750000;

// The folder of this library's copy in the process: the modules are built there.
std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string modulePath(const std::string& library, const std::string& name) {
  return ownFolder() + "/lib" + library + "_" + name + ".so";
}

bool listedAbsent(const std::string& name) {
  const char* list = std::getenv("QN_HOST_ABSENT");
  if (list == nullptr) return false;
  std::string names = list;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string item = names.substr(start, end - start);
    if (item == "*" || item == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

HostByName::HostByName(const char* library, std::vector<std::string> names, const void* table)
    : library_(library), table_(table) {
  for (auto& n : names) entries_.push_back(Entry{std::move(n), nullptr});
}

int HostByName::setEntry(Entry& e, bool present) {
  std::string path = modulePath(library_, e.name);
  if (!present) {
    if (e.handle == nullptr) return 0;
    dlclose(e.handle);
    e.handle = nullptr;
    // Still there: a lookup by name has pinned it. Keep our hold on it.
    if (void* pinned = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      e.handle = pinned;
      return -1;
    }
    return 0;
  }
  if (e.handle != nullptr) return 0;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (h == nullptr) {
    loggerMessage(4, __LINE__, "src\\hostbyname", kModule, " ");
    return -1;
  }
  using Bind = void (*)(const void*);
  auto bind = reinterpret_cast<Bind>(dlsym(h, "qnByNameBind"));
  if (bind == nullptr) {
    loggerMessage(4, __LINE__, "src\\hostbyname", kModule, " ");
    dlclose(h);
    return -1;
  }
  bind(table_);
  e.handle = h;
  return 0;
}

void HostByName::offerAtLoad() {
  std::lock_guard<std::mutex> g(lock_);
  for (Entry& e : entries_)
    if (!listedAbsent(e.name)) setEntry(e, true);
}

int HostByName::set(const char* name, bool present) {
  std::lock_guard<std::mutex> g(lock_);
  int result = 0;
  bool found = false;
  for (Entry& e : entries_) {
    if (name != nullptr && e.name != name) continue;
    found = true;
    if (setEntry(e, present) != 0) result = -1;
  }
  return found ? result : -1;
}

}  // namespace qn
