// The stdio defaults of the multiplexers' file functions.
#include "dvdio.h"

#include <unistd.h>

#include <cstdio>

#include "qncommon/safefile.h"
#include "stepfiles.h"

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
  file_ = qn::createFileBeside(path_, &temp_);
}

DvdNewFile::~DvdNewFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  qn::discardFileBeside(temp_);
}

bool DvdNewFile::commit() {
  if (file_ == nullptr) return false;
  // A write that failed earlier leaves only the stream's error mark.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) {
    qn::discardFileBeside(temp_);
    return false;
  }
  return dvdstep::placeNewFile(temp_, path_);
}
