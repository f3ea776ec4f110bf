// Scratch folders of the video-manager suites.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// A new folder below the system's temporary directory.
inline std::string scratchFolder(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}
