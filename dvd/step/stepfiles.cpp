#include "stepfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "logger.h"
#include "qncommon/safefile.h"

namespace dvdstep {

namespace {

struct Pending {
  std::vector<std::pair<std::string, std::string>> files;  // new file, final name
  std::vector<std::string> stale;
};

// The library serves one disc job at a time; each thread has its own step.
thread_local Pending* openStep = nullptr;

void removeStale(const std::string& path) {
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    loggerMessage(4, __LINE__, "src\\stepfiles", 0x03410000, "cannot remove %s", path.c_str());
}

}  // namespace

Step::Step() : owner_(openStep == nullptr) {
  if (owner_) openStep = new Pending;
}

Step::~Step() {
  if (!owner_) return;
  for (const auto& [temp, path] : openStep->files) qn::discardFileBeside(temp);
  delete openStep;
  openStep = nullptr;
}

bool Step::commit() {
  if (!owner_) return true;
  Pending& p = *openStep;
  // A final name that a folder holds would stop the renames part-way:
  // found first, it fails the step before any file is replaced.
  for (const auto& [temp, path] : p.files) {
    struct stat held {};
    if (::stat(path.c_str(), &held) == 0 && S_ISDIR(held.st_mode)) {
      loggerMessage(3, __LINE__, "src\\stepfiles", 0x03410000, "a folder holds the name %s", path.c_str());
      return false;
    }
  }
  // One sync for the step's files together, then the renames.
  const bool ok = qn::moveFilesIntoPlace(p.files);
  p.files.clear();
  if (ok) {
    for (const std::string& path : p.stale) removeStale(path);
    p.stale.clear();
  }
  return ok;
}

bool placeNewFile(const std::string& temp, const std::string& path) {
  if (openStep == nullptr) return qn::moveFileIntoPlace(temp, path);
  // A second file for the same name within one step replaces the first.
  for (auto& [pendingTemp, pendingPath] : openStep->files) {
    if (pendingPath != path) continue;
    qn::discardFileBeside(pendingTemp);
    pendingTemp = temp;
    return true;
  }
  openStep->files.emplace_back(temp, path);
  return true;
}

void removeWhenPlaced(const std::string& path) {
  if (openStep == nullptr) {
    removeStale(path);
    return;
  }
  openStep->stale.push_back(path);
}

std::string currentName(const std::string& path) {
  if (openStep != nullptr)
    for (const auto& [temp, pendingPath] : openStep->files)
      if (pendingPath == path) return temp;
  return path;
}

}  // namespace dvdstep
