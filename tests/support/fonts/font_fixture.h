// Test installations of the font support library: fonts built once per test
// program by make_font_fixtures.py (fontTools), descriptions enciphered by the
// fontdesc tool, each test with its own QNHOME.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qnftsupport.h"

namespace fonttest {

namespace fs = std::filesystem;

inline const char* dejavuDir() { return "/usr/share/fonts/truetype/dejavu"; }

inline std::string makeTempDir(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

inline std::string python() {
  const char* p = std::getenv("QN_PYTHON");
  return p ? p : "/usr/bin/python3";
}

inline std::string sourceDir() {
  const char* s = std::getenv("QN_SOURCE_DIR");
  return s ? s : ".";
}

inline std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The directory of the generated fonts, built on first use and removed at exit
// (the name lives on the heap, so that it outlives the static destructors).
inline const std::string& fixtureFonts() {
  static const std::string* dir = [] {
    auto* d = new std::string(makeTempDir("qnfonts"));
    if (d->empty()) return d;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fixtureFonts(), ignored);
    });
    std::string cmd = python() + " " + sourceDir() + "/tests/support/fonts/make_font_fixtures.py " + *d;
    if (run(cmd) != 0) d->clear();
    return d;
  }();
  return *dir;
}

inline std::string fixtureFont(const std::string& name) { return fixtureFonts() + "/" + name; }

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// prefix, number, suffix (built with snprintf: GCC 12 at -O3 warns wrongly
// about "text" + std::to_string(n)).
inline std::string numbered(const char* prefix, int n, const char* suffix) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s%d%s", prefix, n, suffix);
  return buf;
}

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string narrow(const XCHAR* s) {
  std::string out;
  if (s)
    for (; *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// One installation below a fresh QNHOME; the font list is started on it with
// start() and torn down when the test ends.
class FontHome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixtureFonts().empty()) << "fixture fonts could not be built";
    home = makeTempDir("qnftsp");
    ASSERT_FALSE(home.empty());
    fs::create_directories(home + "/ttf");
    fs::create_directories(home + "/ttf_user");
    setenv("QNHOME", home.c_str(), 1);
  }
  void TearDown() override {
    while (started > 0) {
      ftspExit();
      --started;
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  void start() {
    ASSERT_EQ(ftspInit(), 0);
    ++started;
  }
  void installSystem(const std::string& from, const std::string& as) {
    fs::copy_file(from, home + "/ttf/" + as, fs::copy_options::overwrite_existing);
  }
  void installUser(const std::string& from, const std::string& as) {
    fs::copy_file(from, home + "/ttf_user/" + as, fs::copy_options::overwrite_existing);
  }
  // Enciphers a description text into QNHOME/ttf/<name> with the fontdesc tool.
  void describe(const std::string& name, const std::string& text) {
    std::string plain = home + "/" + name + ".txt";
    writeBytes(plain, text);
    const char* tool = std::getenv("QN_FONTDESC");
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(run(std::string(tool) + " encipher " + plain + " " + home + "/ttf/" + name), 0);
    fs::remove(plain);
  }
  std::string home;
  int started = 0;
};

}  // namespace fonttest
