// A private installation root for one fuzz run of the title engine: a "ttf"
// folder holding the fallback font the engine renders with (when fontconfig
// finds one), set as QNHOME and removed when the process exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The root's path, or an empty string when it cannot be made.
inline std::string makeTitleFuzzHome(const char* name) {
  namespace fs = std::filesystem;
  static std::string made;
  std::string home = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!mkdtemp(home.data())) return {};
  made = home;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(made, ignored);
  });
  fs::create_directories(home + "/ttf");
  std::string font;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
    pclose(p);
  }
  std::error_code ignored;
  if (!font.empty()) fs::copy_file(font, home + "/ttf/Standard.ttf", ignored);
  setenv("QNHOME", home.c_str(), 1);
  return home;
}
