// Replacing a user's file so that, whatever happens meanwhile (a failed
// write, a full disk, a killed process, a machine crash), the file is found
// old or new and whole, never a part of either.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace qn {

// Writes a new file beside path through write (which gets the open stream and
// says whether all it wrote went well), then puts it in path's place: the new
// file has a name of its own (two writers never share one), is flushed and
// synced before the rename, and the folder is synced after it. The new file
// takes the old file's permission bits, or mode when there is none. False,
// with the old file untouched and no new file left, on any failure.
bool replaceFileSafely(const std::string& path, const std::function<bool(FILE*)>& write, mode_t mode = 0644);
bool replaceFileSafely(const std::string& path, const void* data, size_t size, mode_t mode = 0644);

// Syncs the folder that holds path, so that a rename or a new name in it
// survives a machine crash. False when it cannot be opened or synced.
bool syncFolderOf(const std::string& path);

}  // namespace qn
