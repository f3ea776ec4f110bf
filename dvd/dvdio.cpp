// The stdio defaults of the multiplexers' file functions.
#include "dvdio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "qncommon/safefile.h"

namespace {

void* stdioOpen(const char* path, const char* mode, uintptr_t) { return std::fopen(path, mode); }

long stdioRead(void* buffer, size_t size, size_t count, void* file) {
  return static_cast<long>(std::fread(buffer, size, count, static_cast<FILE*>(file)));
}

long stdioWrite(const void* buffer, size_t size, size_t count, void* file) {
  return static_cast<long>(std::fwrite(buffer, size, count, static_cast<FILE*>(file)));
}

int stdioClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }

int stdioSeek(void* file, int32_t offset, int whence) {
  return std::fseek(static_cast<FILE*>(file), offset, whence);
}

long stdioTell(void* file) { return std::ftell(static_cast<FILE*>(file)); }

}  // namespace

DvdIoCallbacks dvdStdioCallbacks() { return {stdioOpen, stdioRead, stdioWrite, stdioClose, stdioSeek, 0}; }

DvdIoCallbacksEx dvdStdioCallbacksEx() {
  return {1, stdioOpen, stdioRead, stdioWrite, stdioClose, stdioSeek, stdioTell, 0};
}

const DvdIoCallbacks* dvdIoOrDefault(const DvdIoCallbacks* given, DvdIoCallbacks* scratch) {
  if (given != nullptr) return given;
  *scratch = dvdStdioCallbacks();
  return scratch;
}

const DvdIoCallbacksEx* dvdIoOrDefaultEx(const DvdIoCallbacksEx* given, DvdIoCallbacksEx* scratch) {
  if (given != nullptr) return given;
  *scratch = dvdStdioCallbacksEx();
  return scratch;
}

DvdNewFile::DvdNewFile(const char* path) {
  if (path == nullptr) return;
  path_ = path;
  std::vector<char> temp(path_.begin(), path_.end());
  const char suffix[] = ".XXXXXX";
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  temp_ = temp.data();
  // The new file keeps the old one's permission bits, or has those a disc
  // file made by fopen has under the usual mask.
  struct stat old {};
  ::fchmod(fd, ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
  file_ = ::fdopen(fd, "wb+");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(temp_.c_str());
  }
}

DvdNewFile::~DvdNewFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  ::unlink(temp_.c_str());
}

bool DvdNewFile::commit() {
  if (file_ == nullptr) return false;
  // A write that failed earlier leaves only the stream's error mark.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = ::fsync(::fileno(file_)) == 0 && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && std::rename(temp_.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp_.c_str());
    return false;
  }
  qn::syncFolderOf(path_);
  return true;
}
