// Replacing a user's file so that, whatever happens meanwhile (a failed
// write, a full disk, a killed process, a machine crash), the file is found
// old or new and whole, never a part of either.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// Writes a new file beside path through write (which gets the open stream and
// says whether all it wrote went well), then puts it in path's place: the new
// file has a name of its own (two writers never share one), is flushed and
// synced before the rename, and the folder is synced after it. A file being
// replaced keeps its permission bits; a file made anew gets mode less the
// umask, as any new file. False, with the old file untouched and no new file
// left, on any failure.
//
// A new file is locked while it is written, from its creation until it is
// renamed into place or removed. Starting a replacement removes the new files
// of earlier replacements of the same path that no writer holds any more
// (their writers were killed before the rename); those of a live writer, in
// this process or another, stay. A name too long to take the new file's
// suffix gets a new file under a shortened name of its own.
bool replaceFileSafely(const std::string& path, const std::function<bool(FILE*)>& write, mode_t mode = 0644);
bool replaceFileSafely(const std::string& path, const void* data, size_t size, mode_t mode = 0644);

// The two halves of a replacement for a writer that keeps its new file open
// across steps (and may close and reopen it by name): a new file beside path
// under a name of its own (set in temp), open "wb+", with the bits described
// above; null when it cannot be made. The file stays locked after its stream
// is closed, until moveFileIntoPlace or discardFileBeside ends it.
FILE* createFileBeside(const std::string& path, std::string* temp, mode_t mode = 0644);
// The finished, closed new file temp synced and renamed over path, then the
// folder synced; false, with temp removed, when the sync or rename fails.
bool moveFileIntoPlace(const std::string& temp, const std::string& path);
// Gives up a new file that createFileBeside made: removes it and drops its
// lock. A writer that removes its new file by hand leaves the lock, and the
// removed file's space, held until the next new file is made.
void discardFileBeside(const std::string& temp);

// Syncs the folder that holds path, so that a rename or a new name in it
// survives a machine crash. False when it cannot be opened or synced.
bool syncFolderOf(const std::string& path);

// Starts writing what has been written to the open file fd (the bytes from
// `from`, `length` of them, 0 for all to the end) to the disk, without
// waiting for it: a writer of a large new file calls it for the parts it is
// done with, so that the sync that puts the file in place finds little left
// to wait for.
void startWriteBack(int fd, uint64_t from = 0, uint64_t length = 0);
// Puts several finished, closed new files (temp, path) in place as one: the
// write-back of all of them is started before the first is waited for, all
// are synced before any is renamed, and each folder is synced once after the
// renames. A failed sync removes every new file and replaces none; a rename
// that fails removes the new files not yet renamed. False on any failure.
bool moveFilesIntoPlace(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace qn
