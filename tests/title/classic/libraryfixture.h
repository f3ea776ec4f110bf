// Files of a style, texture or overlay library written for the scanner,
// style tab and browser tests: name files as the tool library writes them,
// and styles with their style file, preview and name file.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "opbridgecommon.h"
#include "stylefile.h"

namespace libraryfixture {

namespace fs = std::filesystem;

inline void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// BOM, "<language>: <name>", CR LF, in UTF-16 LE.
inline void writeUci(const fs::path& path, const std::u16string& name) {
  std::u16string text = u"\uFEFFenglish: " + name + u"\r\n";
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  }
  writeBytes(path, bytes);
}

// Pictures of one colour each (made by Pillow) in a category folder of a
// picture library root, beside the category's name file.
inline bool pictures(const fs::path& root, const std::string& category, const std::u16string& display,
                     const std::vector<std::string>& files) {
  writeUci(root / (category + ".uci"), display);
  fs::create_directories(root / category);
  std::string script = "from PIL import Image\nimport sys\nd=sys.argv[1]\n";
  for (size_t i = 0; i < files.size(); ++i)
    script += "Image.new('RGB',(30,30),(" + std::to_string(i * 9 % 256) + ",90,40)).save(d+'/" + files[i] + "')\n";
  const fs::path py = root / "make.py";
  std::ofstream(py) << script;
  const std::string command = "/usr/bin/python3 '" + py.string() + "' '" + (root / category).string() + "'";
  const bool made = std::system(command.c_str()) == 0;
  fs::remove(py);
  return made;
}

// The preview's pixel (x, y): Y and U from the position, V 0x80, opaque.
constexpr uint32_t previewPixel(int x, int y) {
  return 0x10000000u * uint32_t(x % 16) + 0x00100000u * uint32_t(y % 16) + 0x8080FF;
}

struct Style {
  uint32_t id;
  std::u16string display;
  int previewSide = 8;  // 0: no ".pic"
  bool stl = true;
  const char* nameFile = ".ucn";  // null: none
  uint32_t styleWord = 0;
  const TitleChar* look = nullptr;  // the stored character (else a zeroed one)
};

// The files of one style in the folder of its category.
inline void writeStyle(const fs::path& dir, const std::string& category, const std::string& base, const Style& s) {
  fs::create_directories(dir);
  if (s.stl) {
    TitleChar ch = s.look ? *s.look : TitleChar{};
    ch.uniqueId = s.id;
    std::memset(ch.displayName, 0, sizeof ch.displayName);
    std::memcpy(ch.displayName, s.display.c_str(), std::min<size_t>(s.display.size(), 15) * 2);
    std::memset(ch.styleCategory, 0, sizeof ch.styleCategory);
    std::strcpy(ch.styleCategory, category.c_str());
    std::vector<uint8_t> bytes = encodeStyleFile(ch, true);
    bytes[4 + 16] = uint8_t(s.styleWord);  // the first style word of the stored character
    writeBytes(dir / (base + ".stl"), bytes);
  }
  if (s.previewSide > 0) {
    OpImage* p = opAllocImage(s.previewSide, s.previewSide, OP_IMAGE_YUVA, 0);
    for (int y = 0; y < s.previewSide; ++y)
      for (int x = 0; x < s.previewSide; ++x) {
        const uint32_t v = previewPixel(x, y);
        std::memcpy(p->data + size_t(y) * p->bytesPerRow + size_t(x) * 4, &v, 4);
      }
    writeBytes(dir / (base + ".pic"), encodePreviewFile(*p));
    opFreeImage(p);
  }
  if (s.nameFile) writeUci(dir / (base + s.nameFile), s.display);
}

}  // namespace libraryfixture
