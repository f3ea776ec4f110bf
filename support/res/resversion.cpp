// Version numbers: the library's own, and those stored in the version resource
// of string tables and image pools.
#include <new>
#include <string>
#include <vector>

#include "qncommon/homepath.h"
#include "qncommon/version.h"
#include "qnvelmres.h"
#include "resfile.h"

static const char resVersionLine[] = "$Id: qnvelmres 8.2 2015/06/11 10:42:17 qn Exp $";

long resVersion(long which) { return qn::versionOf(resVersionLine, which); }

namespace {

long fileVersion(const std::string& relativePath, long which) {
  std::string path = qn::homePath(relativePath);
  std::vector<uint8_t> file;
  uint32_t err = path.empty() ? qnres::kCannotOpen : qnres::readWholeFile(path, &file);
  uint16_t major = 0, minor = 0;
  if (!err) err = qnres::decodeVersion(file, &major, &minor);
  if (err) {
    qnres::setError(err);
    return -1;
  }
  return which == 0 ? major : minor;
}

// Runs a query so that an allocation failure becomes the module's no-memory code.
template <typename Query>
long guarded(Query query) {
  try {
    return query();
  } catch (const std::bad_alloc&) {
    qnres::setError(qnres::kNoMemory);
    return -1;
  }
}

std::string stringTable(const char* language, const char* name) {
  return std::string("/locale/") + language + "_" + name + "_txt.res";
}

}  // namespace

long resStringVersion(const char* name, long which) {
  const char* language = resGetLanguage();
  if (language == nullptr) {
    qnres::setError(qnres::kNoLanguage);
    return -1;
  }
  if (name == nullptr) {
    qnres::setError(qnres::kCannotOpen);
    return -1;
  }
  return guarded([&] { return fileVersion(stringTable(language, name), which); });
}

long resDefaultStrVersion(const char* name, long which) {
  if (name == nullptr) {
    qnres::setError(qnres::kCannotOpen);
    return -1;
  }
  return guarded([&] { return fileVersion(stringTable("english", name), which); });
}

long resImageVersion(const char* name, long which) {
  if (name == nullptr) {
    qnres::setError(qnres::kCannotOpen);
    return -1;
  }
  return guarded([&] { return fileVersion(std::string("/images/") + name + "_img.res", which); });
}

long resStringVersionOnDevice(const char* name, long which, const char*) {
  return resStringVersion(name, which);
}
long resDefaultStrVersionOnDevice(const char* name, long which, const char*) {
  return resDefaultStrVersion(name, which);
}
long resImageVersionOnDevice(const char* name, long which, const char*) {
  return resImageVersion(name, which);
}
