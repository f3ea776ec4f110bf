// An installation root for the requester library's tests: a temporary QNHOME
// with the library's string table and (unless told otherwise) an empty
// settings folder, removed again at the end.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vreqtest {

namespace fs = std::filesystem;

inline std::string binaryDir() {
  const char* dir = std::getenv("QN_BINARY_DIR");
  return dir ? dir : ".";
}

inline std::string sourceDir() {
  const char* dir = std::getenv("QN_SOURCE_DIR");
  return dir ? dir : ".";
}

class TempHome {
 public:
  explicit TempHome(bool withSettingsFolder = true) {
    std::string pattern = (fs::temp_directory_path() / "vreqhome_XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    root_ = buf.data();
    fs::create_directories(root_ / "locale");
    fs::copy_file(fs::path(binaryDir()) / "tests/requesters/english_velmreq_txt.res",
                  root_ / "locale/english_velmreq_txt.res");
    if (withSettingsFolder) fs::create_directories(misc());
    setenv("QNHOME", root_.c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  fs::path root() const { return root_; }
  fs::path misc() const { return root_ / "velmorande/save/misc"; }
  fs::path file(const std::string& name) const { return misc() / name; }

 private:
  fs::path root_;
};

inline std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a command and returns what it printed; the exit status goes to *status.
inline std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

inline std::string python() {
  const char* p = std::getenv("QN_PYTHON");
  return p ? p : "/usr/bin/python3";
}

// A Python snippet's output; the snippet gets the arguments in sys.argv[1:].
inline std::string runPython(const std::string& script, const std::vector<std::string>& args) {
  std::string command = python() + " -c '" + script + "'";
  for (const auto& a : args) command += " '" + a + "'";
  int status = 0;
  std::string out = run(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// The settings files as Python's struct module reads them, one line each.
inline std::string checkSettings(const std::vector<fs::path>& files) {
  std::string command = python() + " " + sourceDir() + "/tests/requesters/settings_check.py";
  for (const auto& f : files) command += " '" + f.string() + "'";
  int status = 0;
  std::string out = run(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

}  // namespace vreqtest
