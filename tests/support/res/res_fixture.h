// The test installation of the resource library: built once per test program
// below a fresh temporary QNHOME by make_res_fixtures.py (windres, Pillow,
// ImageMagick and struct), which QNHOME then names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace restest {

inline std::string& builtHome() {
  static std::string dir;
  return dir;
}

inline void removeBuiltHome() {
  std::error_code ignored;
  if (!builtHome().empty()) std::filesystem::remove_all(builtHome(), ignored);
}

inline const std::string& resHome() {
  static const std::string home = [] {
    char pattern[] = "/tmp/qnres-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return std::string();
    std::string dir = made;
    builtHome() = dir;
    std::atexit(removeBuiltHome);
    const char* python = std::getenv("QN_PYTHON");
    const char* windres = std::getenv("QN_WINDRES");
    const char* source = std::getenv("QN_SOURCE_DIR");
    if (!python || !windres || !*windres || !source) return std::string();
    std::string cmd = std::string(python) + " " + source +
                      "/tests/support/res/make_res_fixtures.py " + dir + " " + windres;
    if (std::system(cmd.c_str()) != 0) return std::string();
    setenv("QNHOME", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every test starts with the fixture built and QNHOME pointing at it.
class ResTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(resHome().empty()) << "fixture build failed"; }
  static std::string path(const std::string& rel) { return resHome() + "/" + rel; }
};

}  // namespace restest
