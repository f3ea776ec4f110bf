// The multiplexers' file functions: the host's table, or stdio.
#pragma once
#include <cstdio>
#include <string>

#include "qndvdvideo.h"

// The stdio table of each layout (user word 0, version 1).
DvdIoCallbacks dvdStdioCallbacks();
DvdIoCallbacksEx dvdStdioCallbacksEx();
// The host's table when given, else the stdio one built into scratch.
const DvdIoCallbacks* dvdIoOrDefault(const DvdIoCallbacks* given, DvdIoCallbacks* scratch);
const DvdIoCallbacksEx* dvdIoOrDefaultEx(const DvdIoCallbacksEx* given, DvdIoCallbacksEx* scratch);

// A disc file written as a new file beside its final name, which it replaces
// only on commit: a step that fails part-way leaves the file that was there
// before (or none), never a half-written one that looks whole, so a re-run
// of the step never meets one.
class DvdNewFile {
 public:
  explicit DvdNewFile(const char* path);
  // Without a commit the new file is removed.
  ~DvdNewFile();
  DvdNewFile(const DvdNewFile&) = delete;
  DvdNewFile& operator=(const DvdNewFile&) = delete;
  // Open for writing and reading back ("wb+"); null when it cannot be made.
  std::FILE* get() const { return file_; }
  // Flushes and closes the new file and has it put in place (at the end of
  // the open authoring step, if there is one); false, with no new file
  // left, when any of that fails.
  bool commit();

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};
