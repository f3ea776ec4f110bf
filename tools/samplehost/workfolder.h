// Where each job of the sample host works: below the folder named on its
// command line, made anew on every run, or else in a new temporary folder.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// The folder named on the command line; empty for temporary folders.
inline std::string& demoOutputFolder() {
  static std::string folder;
  return folder;
}

// A folder of the job's own, empty when none can be made. Below the output
// folder, the job's folder of the previous run is removed first, but only one
// that this program made: it carries a mark, so that a folder of the user's
// that happens to share the job's name is never touched.
inline std::string makeJobFolder(const std::string& job) {
  namespace fs = std::filesystem;
  std::error_code e;
  if (demoOutputFolder().empty()) {
    std::string pattern = (fs::temp_directory_path() / ("qn-" + job + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }
  const fs::path folder = fs::path(demoOutputFolder()) / job, mark = folder / ".samplehost";
  if (fs::exists(folder, e)) {
    if (!fs::exists(mark, e)) return std::string();
    fs::remove_all(folder, e);
    if (e) return std::string();
  }
  if (!fs::create_directories(folder, e)) return std::string();
  if (FILE* f = std::fopen(mark.c_str(), "w")) std::fclose(f);
  return folder.string();
}
