// A private installation for whole editing runs on the headless toolkit: the
// editor's built resources, the fallback font, the requester library started,
// a start-up block with a background picture of the frame size, and the
// Python record reader over the files a run leaves.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editorstate.h"
#include "logger_capture.h"
#include "qnftsupport.h"
#include "qnvelm2_test.h"
#include "qnvelmgui_driver.h"
#include "qnvelmreq.h"
#include "records.h"
#include "titlefiles.h"

namespace sessiontest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline std::string dejavuSans() {
  std::string font;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
    pclose(p);
  }
  return fs::exists(font) ? font : std::string();
}

// The newest shown gadget whose shortcut is the word (qualifiers << 16 | key).
inline VgHandle byShortcut(uint32_t word) {
  VgHandle found = 0;
  for (VgHandle g : qnguiGadgets()) {
    QnguiGadgetInfo info;
    if (qnguiGadget(g, &info) && info.visible && info.shortcut == word) found = g;
  }
  return found;
}

// The newest shown gadget with the help text id (the collapse buttons, 2101,
// have no key).
inline VgHandle byHelpText(uint32_t helpId) {
  VgHandle found = 0;
  for (VgHandle g : qnguiGadgets()) {
    QnguiGadgetInfo info;
    if (qnguiGadget(g, &info) && info.visible && info.attributes.count(0x52) && info.attributes.at(0x52) == helpId)
      found = g;
  }
  return found;
}

class EditorSession : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "editorsession_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    const char* built = std::getenv("QN_BUILD_HOME");
    ASSERT_NE(built, nullptr) << "the build's installation root";
    for (const char* sub : {"locale", "images"}) {
      fs::create_directories(home_ / sub);
      for (const auto& entry : fs::directory_iterator(fs::path(built) / sub))
        fs::copy_file(entry.path(), home_ / sub / entry.path().filename());
    }
    fs::create_directories(home_ / "ttf");
    if (const std::string font = dejavuSans(); !font.empty()) fs::copy_file(font, home_ / "ttf/Standard.ttf");
    setenv("QNHOME", home_.c_str(), 1);
    qnguiReset();
    qnvelm2TestReset();
    QnguiMetrics metrics;  // 1280 x 720: a wide screen
    qnguiSetMetrics(metrics);
    qnguiSetEmptyWait(5);
    ASSERT_EQ(ftspInit(), 0);
    ASSERT_EQ(vreqInit(), 0);
    OpImage* probe = opAllocImage(-1, -1, OP_IMAGE_YUVA, 0);
    ASSERT_NE(probe, nullptr);
    picture_ = opAllocImage(probe->width, 2 * probe->height, OP_IMAGE_YUVA, 0);
    opFreeImage(probe);
    ASSERT_NE(picture_, nullptr);
    for (int y = 0; y < picture_->height; ++y)
      for (int x = 0; x < picture_->width; ++x)
        reinterpret_cast<uint32_t*>(picture_->data + size_t(y) * picture_->bytesPerRow)[x] =
            0x5A000000u | uint32_t(96 + x * 64 / picture_->width) << 16 | 0x80FFu;
    editorSettings = EditorSettings{};
    loggerCaptureClear();
  }

  void TearDown() override {
    vreqExit();
    ftspExit();
    if (picture_) opFreeImage(picture_);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  TitleStartBlock block(uint32_t titleId, uint16_t mode) const {
    TitleStartBlock b{};
    b.titleId = titleId;
    b.backgroundPicture = picture_;
    b.requestedGuiMode = mode;
    return b;
  }

  fs::path prefs(const std::string& name) const { return home_ / "programs/lettrino/prefs" / name; }
  static std::string hex(uint32_t id) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x", id);
    return name;
  }

  static std::optional<Bytes> load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void save(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // "name value" lines of the record reader, by name.
  std::map<std::string, std::string> python(const std::string& args) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    const std::string out = (home_ / "dump.txt").string();
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                            "/tests/title/engine/titlerecords.py' " + args + " > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, std::string> m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  // The character codes of box b of page p of a stored title, as read by the
  // record reader.
  std::u16string storedText(const fs::path& file, int page = 0, int box = 0) const {
    auto m = python("title '" + file.string() + "'");
    const std::string prefix = "page[" + std::to_string(page) + "].box[" + std::to_string(box) + "].";
    std::u16string codes;
    const int count = std::stoi(m[prefix + "count"].empty() ? "0" : m[prefix + "count"]);
    for (int i = 0; i < count; ++i) codes.push_back(char16_t(std::stoul(m[prefix + "char[" + std::to_string(i) + "].code"])));
    return codes;
  }

  // Width, tracking and line spacing in percent of each character of box b of
  // page p of a stored title.
  std::vector<std::array<int, 3>> storedSpacing(const fs::path& file, int page = 0, int box = 0) const {
    auto m = python("title '" + file.string() + "'");
    const std::string prefix = "page[" + std::to_string(page) + "].box[" + std::to_string(box) + "].";
    std::vector<std::array<int, 3>> out;
    const int count = std::stoi(m[prefix + "count"].empty() ? "0" : m[prefix + "count"]);
    for (int i = 0; i < count; ++i) {
      const std::string c = prefix + "char[" + std::to_string(i) + "].";
      out.push_back({std::stoi(m[c + "width"]), std::stoi(m[c + "tracking"]), std::stoi(m[c + "lineSpacing"])});
    }
    return out;
  }

  fs::path home_;
  OpImage* picture_ = nullptr;
};

}  // namespace sessiontest
