// What the box and page tests share: the editor's globals in a known state, a
// live and a stored document, files in a temporary folder, and the Python
// reader and writer of the stored formats (struct, from the records' field
// tables) as the independent side.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "editorstate.h"
#include "logger_capture.h"
#include "records.h"
#include "texturecache.h"
#include "txlib.h"

using FieldMap = std::map<std::string, std::string>;

// The picture path a texture-settings record names, "" when it names none.
inline std::string settingsPath(const TextureSettings& settings) {
  TxPrefs prefs;
  std::memcpy(&prefs, settings.bytes, sizeof prefs);
  if (prefs.version == 0 || prefs.kind != TX_PREFS_FILE) return "";
  prefs.path[TX_PREFS_PATH_SIZE - 1] = 0;
  return prefs.path;
}

// Field values as the Python reader and the field collector spell them:
// numbers compare by value, since the two spell doubles differently.
inline bool sameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA);
  const double y = std::strtod(b.c_str(), &endB);
  return !a.empty() && !b.empty() && *endA == 0 && *endB == 0 && std::memcmp(&x, &y, sizeof x) == 0;
}

class TitleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qn-boxfmt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    installFallbackFont();
    setMode(0, 0);
    live_ = geometry(1.0, 1.0, 720, 576);
    live_.offsetX = 40;
    live_.offsetY = 16;
    stored_ = geometry(1.0, 1.0, 720, 576);
    currentDocument = &live_;
    currentPage = nullptr;
    currentBox = nullptr;
    documentModified = 0;
    markAnchor = nullptr;
    loggerCaptureClear();
  }
  void TearDown() override {
    releaseTextureCache();
    if (oldHome_.empty())
      unsetenv("QNHOME");
    else
      setenv("QNHOME", oldHome_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    setMode(0, 0);
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
  }

  static void setMode(uint32_t newGui, int16_t lite) {
    useNewGui = newGui;
    liteMode = lite;
  }

  // The live document takes another geometry; the textures it cached go.
  void useLive(const TitleDocument& geometryOnly) {
    releaseTextureCache();
    live_ = geometryOnly;
    initList(&live_.pages);
    initList(&live_.textureCache);
  }

  void releaseTextureCache() {
    while (Node* n = removeFirstNode(&live_.textureCache))
      freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    live_.textureCacheBytes = 0;
  }

  static TitleDocument geometry(double scaleX, double scaleY, double frameWidth, double frameHeight) {
    TitleDocument d{};
    d.scaleX = scaleX;
    d.scaleY = scaleY;
    d.frameWidth = frameWidth;
    d.frameHeight = frameHeight;
    d.widthFactor = 1000;
    d.pixelAspect = 1000;
    return d;
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the Python side; its exit status.
  int python(const std::string& args, const std::string& output) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                      "/tests/title/engine/titlerecords.py' " + args + " > '" + output + "' 2>&1";
    return std::system(cmd.c_str());
  }

  // The fields of a stored box or page file as the Python reader sees them.
  FieldMap pythonDump(const char* format, const std::string& file) {
    const std::string out = path("dump.txt");
    EXPECT_EQ(python(std::string("dumpfile ") + format + " '" + file + "'", out), 0) << slurp(out);
    FieldMap m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  // A stored box or page made by the Python writer from a JSON description.
  std::string pythonMake(const std::string& description) {
    const std::string descriptionFile = path("description.json");
    const std::string file = path("made-" + std::to_string(made_++) + ".bin");
    std::ofstream(descriptionFile) << description;
    EXPECT_EQ(python("make '" + descriptionFile + "' '" + file + "'", path("make.txt")), 0) << slurp(path("make.txt"));
    return file;
  }

  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<uint8_t> bytesOf(const std::string& file) {
    std::string s = slurp(file);
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  static void save(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  size_t level3Events(const char* source) const {
    size_t n = 0;
    for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE))
      if (e.level == 3 && e.file == source) ++n;
    return n;
  }

  // Characters are rendered as they are read or copied: an installation
  // below the test's folder whose fallback font is DejaVu Sans lets every
  // character name find a face.
  void installFallbackFont() {
    if (const char* home = std::getenv("QNHOME")) oldHome_ = home;
    const std::string home = dir_ + "/home";
    std::filesystem::create_directories(home + "/ttf");
    std::filesystem::create_directories(home + "/ttf_user");
    std::string font;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
      char buf[1024];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
      pclose(p);
    }
    std::error_code ignored;
    if (!font.empty()) std::filesystem::copy_file(font, home + "/ttf/Standard.ttf", ignored);
    setenv("QNHOME", home.c_str(), 1);
  }

  // A small picture file below the installation, drawn by Pillow.
  void installPicture(const std::string& below) {
    const std::string file = dir_ + "/home" + below;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const char* py = std::getenv("QN_PYTHON");
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") +
                            " -c \"import sys; from PIL import Image; "
                            "Image.new('RGB', (16, 8), (200, 120, 40)).save(sys.argv[1])\" '" + file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  std::string dir_;
  std::string oldHome_;
  TitleDocument live_{};
  TitleDocument stored_{};
  int made_ = 0;
};

// Characters as a JSON list for the Python writer: code, 26.6 size and width
// size, each with the fields given after them.
inline std::string jsonChar(int code, int size, const std::string& more = "", const std::string& ext = "null") {
  return R"({"fields": {"code": )" + std::to_string(code) + R"(, "size": )" + std::to_string(size) +
         R"(, "widthSize": )" + std::to_string(size) + R"(, "width": 100, "tracking": 100, "overlaySize": 10)" +
         (more.empty() ? "" : ", " + more) + R"(}, "ext": )" + ext + "}";
}

inline std::string jsonBox(uint32_t magic, const std::string& fields, uint32_t cursor,
                           const std::vector<std::string>& chars, const std::string& ext = "null") {
  std::string list;
  for (const std::string& c : chars) list += (list.empty() ? "" : ", ") + c;
  // A box has a picture size unless the case is about it.
  const std::string size = fields.find("\"width\"") == std::string::npos ? R"("width": 64, "height": 32)" : "";
  const std::string all = size.empty() ? fields : fields.empty() ? size : size + ", " + fields;
  return R"({"format": "box", "magic": )" + std::to_string(magic) + R"(, "fields": {)" + all +
         R"(}, "cursor": )" + std::to_string(cursor) + R"(, "ext": )" + ext + R"(, "chars": [)" + list + "]}";
}
