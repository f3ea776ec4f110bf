#include "qncommon/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qn {

bool syncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

FILE* createFileBeside(const std::string& path, std::string* temp, mode_t mode) {
  if (path.empty() || temp == nullptr) return nullptr;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "wb+") : nullptr;
  if (!file) {
    ::close(fd);
    ::unlink(name.data());
    return nullptr;
  }
  *temp = name.data();
  return file;
}

bool moveFileIntoPlace(const std::string& temp, const std::string& path) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is done; a folder that cannot be synced leaves it to the
  // system's own write-back, as the file is whole either way.
  syncFolderOf(path);
  return true;
}

bool replaceFileSafely(const std::string& path, const std::function<bool(FILE*)>& write, mode_t mode) {
  if (!write) return false;
  std::string temp;
  FILE* file = createFileBeside(path, &temp, mode);
  if (!file) return false;
  bool ok = write(file);
  // A write the callback did not check leaves the stream's error mark.
  ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
  ok = ::fsync(::fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return moveFileIntoPlace(temp, path);
}

bool replaceFileSafely(const std::string& path, const void* data, size_t size, mode_t mode) {
  if (!data && size) return false;
  return replaceFileSafely(
      path, [&](FILE* file) { return size == 0 || std::fwrite(data, 1, size, file) == size; }, mode);
}

}  // namespace qn
