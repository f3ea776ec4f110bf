#include "qncommon/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace qn {

namespace {

// A new file is named <stem>.new-<6 letters or digits>. The fixed "new-" tag
// keeps the sweep of stale new files away from the user's own files that sit
// beside path (a "title.ttl.backup" is never taken for one of ours).
constexpr char kNewTag[] = ".new-";
constexpr size_t kNewTagLength = sizeof kNewTag - 1;
constexpr size_t kRandomLength = 6;
constexpr size_t kSuffixLength = kNewTagLength + kRandomLength;
// A name too long to take the suffix keeps a prefix of itself and this many
// hex digits of a hash of the whole name, so the new files of two long names
// with one prefix stay apart.
constexpr size_t kHashLength = 16;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct Place {
  std::string folder;  // as given, "." when path has no slash
  std::string name;    // the last component of path
};

Place placeOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

size_t nameLimitOf(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

uint64_t hashOfName(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// What every new file of name starts with. A name that leaves no room for
// the suffix is cut at a character's start, so that the new file's name
// stays readable UTF-8 when the name was.
std::string stemOf(const std::string& name, size_t limit) {
  if (name.size() + kSuffixLength <= limit) return name;
  if (limit < kSuffixLength + kHashLength + 1) return {};
  size_t keep = limit - kSuffixLength - kHashLength - 1;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  static const char hex[] = "0123456789abcdef";
  std::string stem = name.substr(0, keep) + "~";
  const uint64_t hash = hashOfName(name);
  for (int shift = 60; shift >= 0; shift -= 4) stem += hex[(hash >> shift) & 15];
  return stem;
}

bool isNewFileOf(const char* entry, const std::string& stem) {
  const std::string_view name(entry);
  if (name.size() != stem.size() + kSuffixLength || name.compare(0, stem.size(), stem) != 0) return false;
  if (name.compare(stem.size(), kNewTagLength, kNewTag) != 0) return false;
  for (char c : name.substr(stem.size() + kNewTagLength))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

uint64_t randomBits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == ssize_t(sizeof bits)) return bits;
  // Without the kernel's randomness a name only has to differ: the exclusive
  // create catches a clash.
  static std::atomic<uint64_t> counter{0};
  bits = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(::getpid()) << 32) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  bits ^= bits >> 31;
  return bits * 0xBF58476D1CE4E5B9ull;
}

// The new files this copy of the code is writing, each with a descriptor of
// its own that holds the file's lock from its creation until it is renamed
// into place or removed, whatever the writer does with its stream meanwhile
// (closing it and opening the file again by name).
struct Held {
  std::string name;
  int lockFd;
};

std::mutex heldMutex;
std::vector<Held>& held() {
  static std::vector<Held> files;
  return files;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when the file fd is open on has no name left: its writer removed it
// without telling us.
bool removed(int fd) {
  struct stat opened {};
  return ::fstat(fd, &opened) != 0 || opened.st_nlink == 0;
}

void hold(const std::string& name, int lockFd) {
  std::lock_guard<std::mutex> lock(heldMutex);
  std::vector<Held>& files = held();
  // Forget the files their writers took away by hand, so that a removed
  // file's space is not kept by its lock.
  for (size_t k = files.size(); k-- > 0;) {
    if (files[k].name == name || removed(files[k].lockFd)) {
      ::close(files[k].lockFd);
      files.erase(files.begin() + std::ptrdiff_t(k));
    }
  }
  files.push_back({name, lockFd});
}

void release(const std::string& name) {
  std::lock_guard<std::mutex> lock(heldMutex);
  std::vector<Held>& files = held();
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k].name == name) {
      ::close(files[k].lockFd);
      files.erase(files.begin() + std::ptrdiff_t(k));
      return;
    }
  }
}

bool heldHere(const struct stat& file) {
  std::lock_guard<std::mutex> lock(heldMutex);
  for (const Held& mine : held()) {
    struct stat opened {};
    if (::fstat(mine.lockFd, &opened) == 0 && sameFile(opened, file)) return true;
  }
  return false;
}

// Removes the new files of earlier replacements of the same file that no
// writer holds any more (their writers died before the rename). A file whose
// lock cannot be taken, for whatever reason, stays.
void removeStaleNewFiles(const Place& place, const std::string& stem) {
  const int dirFd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!isNewFileOf(entry->d_name, stem)) continue;
    struct stat named {}, opened {};
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
    // Where locks are emulated per process (NFS), this process's own lock
    // would not stop it: its own files are never looked at.
    if (heldHere(named)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // The name is checked again once the lock is ours: the file opened may
    // have been renamed into place, and its name drawn anew, in between.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

bool syncFolderOf(const std::string& path) {
  const int fd = ::open(placeOf(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

FILE* createFileBeside(const std::string& path, std::string* temp, mode_t mode) {
  if (path.empty() || temp == nullptr) return nullptr;
  const Place place = placeOf(path);
  if (place.name.empty()) return nullptr;
  const std::string stem = stemOf(place.name, nameLimitOf(place.folder));
  if (stem.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  removeStaleNewFiles(place, stem);
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  const std::string start = place.folder + "/" + stem + kNewTag;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = start;
    uint64_t bits = randomBits();
    for (size_t k = 0; k < kRandomLength; ++k, bits /= 62) name += kLetters[bits % 62];
    // Created with mode, the umask (or the folder's default ACL) applies as
    // for any new file; a file being replaced keeps its own bits instead.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // Where the file system has no locks, the sweep can take none either and
    // leaves every new file alone. A sweep that took the lock before us may
    // have removed the file meanwhile: then the name is no longer ours.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(name.c_str(), &named) != 0 || !sameFile(opened, named)) {
      ::close(fd);
      continue;
    }
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const bool ready = lockFd >= 0 && (!replacing || ::fchmod(fd, old.st_mode & 07777) == 0);
    FILE* file = ready ? ::fdopen(fd, "wb+") : nullptr;
    if (!file) {
      ::unlink(name.c_str());
      ::close(fd);
      if (lockFd >= 0) ::close(lockFd);
      return nullptr;
    }
    hold(name, lockFd);
    *temp = name;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

void discardFileBeside(const std::string& temp) {
  if (temp.empty()) return;
  ::unlink(temp.c_str());
  release(temp);
}

bool moveFileIntoPlace(const std::string& temp, const std::string& path) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    discardFileBeside(temp);
    return false;
  }
  release(temp);
  // The rename is done; a folder that cannot be synced leaves it to the
  // system's own write-back, as the file is whole either way.
  syncFolderOf(path);
  return true;
}

void startWriteBack(int fd, uint64_t from, uint64_t length) {
  // Only a hint: a file system without it writes back on its own.
  if (fd >= 0) ::sync_file_range(fd, off64_t(from), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

bool moveFilesIntoPlace(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<int> fds;
  bool ok = true;
  for (const auto& [temp, path] : files) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      break;
    }
    startWriteBack(fd);
    fds.push_back(fd);
  }
  for (int fd : fds) {
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
  }
  size_t renamed = 0;
  if (ok) {
    for (; renamed < files.size(); ++renamed) {
      if (std::rename(files[renamed].first.c_str(), files[renamed].second.c_str()) != 0) {
        ok = false;
        break;
      }
      release(files[renamed].first);
    }
  }
  for (size_t k = renamed; k < files.size(); ++k) discardFileBeside(files[k].first);
  // A folder that cannot be synced leaves the renames to the system's own
  // write-back, as the files are whole either way.
  std::vector<std::string> folders;
  for (size_t k = 0; k < renamed; ++k) {
    const std::string folder = placeOf(files[k].second).folder;
    bool seen = false;
    for (const std::string& f : folders) seen |= f == folder;
    if (!seen) {
      folders.push_back(folder);
      syncFolderOf(files[k].second);
    }
  }
  return ok;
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
    discardFileBeside(temp);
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
