// Paths below the installation root named by QNHOME.
#pragma once
#include <cstddef>
#include <string>

namespace qn {

// The installation root, or null when QNHOME is unset or empty.
const char* homeRoot();

// Joins path to the root ("%s%s"), unless path already starts with the root
// followed by '/'. Writes at most outSize bytes including the terminator.
// Returns 0, or -1 (errno ENOENT when QNHOME is unset, ENAMETOOLONG when the
// result does not fit).
int homePath(const char* path, char* out, size_t outSize);

// The same into a std::string; empty when QNHOME is unset.
std::string homePath(const std::string& path);

}  // namespace qn
