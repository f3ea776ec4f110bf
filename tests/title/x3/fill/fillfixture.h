// Helpers of the fill editor tests: a temporary installation root and the
// independent Python model of the colour maths, drawings and colour files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace filltest {

namespace fs = std::filesystem;

// The model's output for the arguments (each quoted).
inline std::string runModel(const std::string& args) {
  const char* py = std::getenv("QN_PYTHON");
  const char* src = std::getenv("QN_SOURCE_DIR");
  const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                          "/tests/title/x3/fill/colormodel.py' " + args;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  return out;
}

inline std::string makeTempHome() {
  std::string pattern = (fs::temp_directory_path() / "fillhome_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace filltest
