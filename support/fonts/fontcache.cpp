// The font list: building it from the font descriptions and the user font
// directory, lookups by display name, the face cache, start and end.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <vector>

#include "fontdesc.h"
#include "fontstate.h"
#include "logger.h"
#include "qncommon/homepath.h"
#include "qnvelmres.h"
#include "xchar.h"

namespace ftsp {

namespace {

#define LOG(level) loggerMessage(level, __LINE__, "src\\fontcache", kModule, " ")

// Kept apart from FontList: the scan's hand-over needs a condition variable
// that outlives every waiter, and the list itself is never destroyed.
struct ScanHandover {
  std::condition_variable_any done;
  bool pending = false;  // a build started a scan that has not finished yet
};

ScanHandover& scanHandover() {
  static ScanHandover* h = new ScanHandover;
  return *h;
}

// Directory entries in name order, so that the list (and which of two fonts
// with one name a lookup finds) does not depend on the file system's order.
bool readDirectory(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

void widenInto(XCHAR* dst, size_t capacity, const char* src, size_t maxChars) {
  size_t n = 0;
  if (src != nullptr)
    while (src[n] != '\0' && n < maxChars && n + 1 < capacity) {
      dst[n] = static_cast<unsigned char>(src[n]);
      ++n;
    }
  dst[n] = 0;
}

void cutName(XCHAR* name, size_t chars) {
  if (xcslen(name) > chars) name[chars] = 0;
}

void appendName(XCHAR* name, const XCHAR* tail) { xcsncat(name, tail, 64); }

// Names and metrics from an open face.
void takeNamesFromFace(FontNode* node, FT_Face face) {
  node->glyphCount = static_cast<uint32_t>(face->num_glyphs);
  widenInto(node->displayName, 64, face->family_name, 30);
  const char* style = face->style_name;
  if (style != nullptr && std::strlen(style) > 1 && std::strcmp(style, "Regular") != 0) {
    cutName(node->displayName, 29);
    appendName(node->displayName, u" ");
    XCHAR wideStyle[31];
    widenInto(wideStyle, 31, style, 30);
    appendName(node->displayName, wideStyle);
    node->flags |= FTSP_FONT_STYLE_APPENDED;
  }
  if ((node->flags & FTSP_FONT_USER) && !(node->flags & FTSP_FONT_STYLE_APPENDED)) {
    bool styled = false;
    if (face->style_flags & FT_STYLE_FLAG_BOLD) {
      cutName(node->displayName, 29);
      appendName(node->displayName, u" B");
      styled = true;
    }
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) {
      cutName(node->displayName, 29);
      appendName(node->displayName, u" I");
      styled = true;
    }
    if (styled) node->flags |= FTSP_FONT_STYLE_APPENDED;
  }
  node->ascender = face->ascender;
  node->descender = face->descender;
  node->lineGap = static_cast<int16_t>(face->height + face->descender - face->ascender);
}

FontNode* newNode(const std::string& fileName, uint32_t flags) {
  auto* node = new (std::nothrow) FontNode{};
  if (node == nullptr) return nullptr;
  node->link.data = reinterpret_cast<uintptr_t>(node);
  std::strncpy(node->fileName, fileName.c_str(), sizeof node->fileName - 1);
  node->flags = flags;
  return node;
}

void freeNode(FontList& fl, FontNode* node) {
  if (node->face != nullptr) {
    if (node->facePins > 0) {
      try {
        fl.retiredFaces.push_back({node->face, node->facePins});
      } catch (const std::bad_alloc&) {
        // Leaking the face is the only choice that keeps its holder safe.
      }
    } else {
      FT_Done_Face(node->face);
    }
  }
  delete node;
}

void freeAllNodes(FontList& fl) {
  while (Node* n = removeFirstNode(&fl.nodes)) freeNode(fl, reinterpret_cast<FontNode*>(n->data));
  fl.openFaces = 0;
  ++fl.generation;
}

// A name from a file that could leave its folder is refused.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

FontNode* findNodeByFile(FontList& fl, const char* fileName) {
  for (Node* n = getFirstNode(&fl.nodes); n != nullptr; n = getNextNode(n)) {
    auto* node = reinterpret_cast<FontNode*>(n->data);
    if (std::strcmp(node->fileName, fileName) == 0) return node;
  }
  return nullptr;
}

void addDescribedFont(FontList& fl, const std::string& root, const DescriptionEntry& entry) {
  if (!isPlainFileName(entry.fileName)) {
    LOG(4);
    return;
  }
  if (findNodeByFile(fl, entry.fileName.c_str()) != nullptr) {
    LOG(4);
    return;
  }
  FontNode* node = newNode(entry.fileName, entry.flags);
  if (node == nullptr) {
    LOG(3);
    return;
  }
  node->secondNumber = entry.secondNumber;
  if (entry.hasDisplayName) {
    widenInto(node->displayName, 64, entry.displayName.c_str(), kMaxDescribedName);
    appendNode(&fl.nodes, &node->link);
    return;
  }
  FT_Face face = nullptr;
  std::string path = root + "/ttf/" + entry.fileName;
  if (fl.library == nullptr || FT_New_Face(fl.library, path.c_str(), 0, &face) != 0) {
    delete node;
    return;
  }
  takeNamesFromFace(node, face);
  FT_Done_Face(face);
  if (node->ascender == 0) {
    LOG(3);
    delete node;
    return;
  }
  appendNode(&fl.nodes, &node->link);
}

// Holds fl.mutex.
void buildFromDescriptions(FontList& fl) {
  if (fl.library == nullptr && FT_Init_FreeType(&fl.library) != 0) {
    LOG(3);
    fl.library = nullptr;
  }
  fl.built = true;
  const char* root = qn::homeRoot();
  std::vector<std::string> names;
  if (root == nullptr || !readDirectory(std::string(root) + "/ttf", names)) {
    LOG(4);
    return;
  }
  static constexpr std::string_view kSuffix = "info.dat";
  for (const std::string& name : names) {
    if (name.size() < kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    std::string text;
    if (readDescriptionFile(std::string(root) + "/ttf/" + name, text) != 0) {
      LOG(4);
      continue;
    }
    ParsedDescription parsed;
    if (!parseDescription(text, parsed)) {
      LOG(4);
      continue;
    }
    for (size_t i = 0; i < parsed.rejectedLines.size(); ++i) LOG(4);
    for (const DescriptionEntry& entry : parsed.entries) addDescribedFont(fl, root, entry);
  }
}

void addUserFont(FontList& fl, const std::string& dir, const std::string& name) {
  if (name.size() > kMaxFileName) {
    LOG(4);
    return;
  }
  FontNode* node = newNode(name, FTSP_FONT_USER);
  if (node == nullptr) {
    LOG(3);
    return;
  }
  FT_Face face = nullptr;
  std::string path = dir + "/" + name;
  if (fl.library == nullptr || FT_New_Face(fl.library, path.c_str(), 0, &face) != 0) {
    LOG(4);
    delete node;
    return;
  }
  takeNamesFromFace(node, face);
  if (isSymbolFace(face)) node->flags |= FTSP_FONT_SYMBOL;
  if (glyphCheck(face) == 8) node->flags |= FTSP_FONT_MISSING_GLYPHS;
  FT_Done_Face(face);
  if (node->ascender == 0) {
    LOG(4);
    delete node;
    return;
  }
  appendNode(&fl.nodes, &node->link);
}

void scanUserFonts() {
  FontList& fl = fontList();
  std::lock_guard<std::recursive_mutex> lock(fl.mutex);
  const char* root = qn::homeRoot();
  std::vector<std::string> names;
  std::string dir = root != nullptr ? std::string(root) + "/ttf_user" : std::string();
  if (root == nullptr || !readDirectory(dir, names)) {
    LOG(6);
  } else {
    uint32_t tried = 0;
    for (const std::string& name : names) {
      std::string upper = name.substr(0, kMaxFileName);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper.find(".TTF") == std::string::npos) continue;
      if (tried >= kMaxUserFonts) {
        LOG(6);
        continue;
      }
      ++tried;
      addUserFont(fl, dir, name);
    }
  }
  scanHandover().pending = false;
  scanHandover().done.notify_all();
}

// Both hold fl.lifecycleMutex.
void joinScan(FontList& fl) {
  if (fl.scanThread.joinable()) fl.scanThread.join();
}

void build(FontList& fl) {
  joinScan(fl);
  {
    std::lock_guard<std::recursive_mutex> lock(fl.mutex);
    freeAllNodes(fl);
    buildFromDescriptions(fl);
    scanHandover().pending = true;
  }
  try {
    fl.scanThread = std::thread(scanUserFonts);
  } catch (const std::exception&) {
    LOG(4);
    scanUserFonts();
  }
}

}  // namespace

FontList& fontList() {
  // Never destroyed: a scan may still run when the process ends.
  static FontList* fl = new FontList;
  return *fl;
}

// Takes the list mutex once the user-font scan of the last build is done.
ListLock::ListLock() : lock_(fontList().mutex) {
  scanHandover().done.wait(lock_, [] { return !scanHandover().pending; });
}

void ensureFontListBuilt() {
  FontList& fl = fontList();
  std::lock_guard<std::mutex> life(fl.lifecycleMutex);
  if (!fl.built) build(fl);
}

FontNode* findNodeExact(const XCHAR* name) {
  if (name == nullptr) return nullptr;
  for (Node* n = getFirstNode(&fontList().nodes); n != nullptr; n = getNextNode(n)) {
    auto* node = reinterpret_cast<FontNode*>(n->data);
    if (xcscmp(node->displayName, name) == 0) return node;
  }
  return nullptr;
}

FontNode* findNodeWithSuffixes(const XCHAR* name) {
  if (name == nullptr) return nullptr;
  static const XCHAR* const kSuffixes[] = {u"", u" B", u" I", u" B I"};
  for (const XCHAR* suffix : kSuffixes) {
    XCHAR candidate[64];
    xcsncpy(candidate, name, 64);
    xcsncat(candidate, suffix, 64);
    if (FontNode* node = findNodeExact(candidate)) return node;
  }
  return nullptr;
}

FontNode* liveNode(FontNode* node, uint32_t generation) {
  return (node != nullptr && generation == fontList().generation) ? node : nullptr;
}

FT_Face nodeFace(FontNode* node) {
  FontList& fl = fontList();
  if (node->face != nullptr) return node->face;
  const char* root = qn::homeRoot();
  if (fl.library == nullptr || root == nullptr) return nullptr;
  std::string path = std::string(root) + ((node->flags & FTSP_FONT_USER) ? "/ttf_user/" : "/ttf/") + node->fileName;
  if (fl.openFaces > kMaxOpenFaces) {
    // Faces still held through ftspObtainFace stay open.
    for (Node* n = getFirstNode(&fl.nodes); n != nullptr; n = getNextNode(n)) {
      auto* other = reinterpret_cast<FontNode*>(n->data);
      if (other->face != nullptr && other->facePins == 0) {
        FT_Done_Face(other->face);
        other->face = nullptr;
        --fl.openFaces;
      }
    }
  }
  FT_Face face = nullptr;
  if (FT_New_Face(fl.library, path.c_str(), 0, &face) != 0) {
    LOG(4);
    return nullptr;
  }
  if (node->glyphCount == 0) takeNamesFromFace(node, face);
  node->face = face;
  node->sizePoints = 0;
  ++fl.openFaces;
  node->openNumber = fl.nextOpenNumber++;
  return face;
}

FontNode* cachedFontByName(const XCHAR* name) {
  if (name == nullptr) return nullptr;
  static const XCHAR* const kStyles[] = {u"", u" B", u" I", u" B I"};
  for (const XCHAR* style : kStyles) {
    XCHAR candidate[64];
    xcsncpy(candidate, name, 64);
    xcsncat(candidate, style, 64);
    FontNode* node = findNodeWithSuffixes(candidate);
    if (node != nullptr && nodeFace(node) != nullptr) return node;
  }
  return nullptr;
}

const XCHAR* defaultFontName() {
  const char* language = resGetLanguage();
  const XCHAR* name = u"DAVID";
  if (language == nullptr) {
    LOG(4);
  } else if (!std::strcmp(language, "czech") || !std::strcmp(language, "polish") ||
             !std::strcmp(language, "romanian") || !std::strcmp(language, "hungarian")) {
    name = u"Cirrus EFN";
  } else if (!std::strcmp(language, "chinese")) {
    name = u"DFFangSong-GB";
  } else if (!std::strcmp(language, "japanese") || !std::strcmp(language, "japangb")) {
    name = u"DFHSMaruGothic-W4";
  }
  if (findNodeWithSuffixes(name) != nullptr) return name;
  LOG(4);
  Node* first = getFirstNode(&fontList().nodes);
  if (first == nullptr) return name;
  // A copy: the node may be freed by a rescan while the caller still reads it.
  thread_local XCHAR firstName[64];
  xcsncpy(firstName, reinterpret_cast<FontNode*>(first->data)->displayName, 64);
  return firstName;
}

}  // namespace ftsp

using namespace ftsp;

int ftspInit(void) {
  FontList& fl = fontList();
  std::lock_guard<std::mutex> life(fl.lifecycleMutex);
  ++fl.startCount;
  if (!fl.built) build(fl);
  return 0;
}

int ftspExit(void) {
  FontList& fl = fontList();
  std::lock_guard<std::mutex> life(fl.lifecycleMutex);
  if (fl.startCount <= 0) return 0;
  if (--fl.startCount > 0 || !fl.built) return 0;
  joinScan(fl);
  std::lock_guard<std::recursive_mutex> lock(fl.mutex);
  freeAllNodes(fl);
  for (const RetiredFace& r : fl.retiredFaces) FT_Done_Face(r.face);
  fl.retiredFaces.clear();
  if (fl.library != nullptr) FT_Done_FreeType(fl.library);
  fl.library = nullptr;
  freeJapaneseTable();
  fl.built = false;
  return 0;
}

int ftspRescanFontList(void) {
  FontList& fl = fontList();
  std::lock_guard<std::mutex> life(fl.lifecycleMutex);
  if (fl.built) build(fl);
  return 0;
}

int ftspCloseAllFaces(void) {
  FontList& fl = fontList();
  std::lock_guard<std::mutex> life(fl.lifecycleMutex);
  joinScan(fl);
  std::lock_guard<std::recursive_mutex> lock(fl.mutex);
  freeAllNodes(fl);
  return 0;
}

FontNode* ftspFindFontNode(const XCHAR* name) {
  ListLock lock;
  return findNodeWithSuffixes(name);
}

int ftspGetFontFlags(const XCHAR* name, uint32_t* flags) {
  ListLock lock;
  FontNode* node = findNodeWithSuffixes(name);
  if (node == nullptr) {
    errno = FTSP_ENOFONT;
    return -1;
  }
  if (flags != nullptr) *flags = node->flags;
  return 0;
}

int ftspIsSymbolFont(const XCHAR* name) {
  ListLock lock;
  FontNode* node = findNodeWithSuffixes(name);
  return (node != nullptr && (node->flags & FTSP_FONT_SYMBOL)) ? 1 : 0;
}

int ftspObtainFace(const XCHAR* name, FT_Face* face) {
  if (face == nullptr) {
    errno = FTSP_ENOFONT;
    return -1;
  }
  ListLock lock;
  FontNode* node = cachedFontByName(name);
  if (node == nullptr) {
    errno = FTSP_ENOFONT;
    return -1;
  }
  ++node->facePins;
  *face = node->face;
  return 0;
}

void ftspReleaseFace(FT_Face face) {
  if (face == nullptr) return;
  ListLock lock;
  FontList& fl = fontList();
  for (Node* n = getFirstNode(&fl.nodes); n != nullptr; n = getNextNode(n)) {
    auto* node = reinterpret_cast<FontNode*>(n->data);
    if (node->face == face) {
      if (node->facePins > 0) --node->facePins;
      return;
    }
  }
  for (auto it = fl.retiredFaces.begin(); it != fl.retiredFaces.end(); ++it) {
    if (it->face == face) {
      if (--it->pins == 0) {
        FT_Done_Face(it->face);
        fl.retiredFaces.erase(it);
      }
      return;
    }
  }
}

namespace {

uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// FreeType opens a face lazily, so a TrueType file cut short still opens:
// every table its directory names must lie inside the file. Files that are
// no TrueType or OpenType font are left to FreeType.
bool tablesInsideFile(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  const uint64_t size = bytes.size();
  uint64_t directory = 0;
  if (size >= 16 && std::memcmp(bytes.data(), "ttcf", 4) == 0) directory = bigEndian32(&bytes[12]);
  if (directory + 12 > size) return false;
  const uint32_t version = bigEndian32(&bytes[directory]);
  if (version != 0x00010000u && version != 0x4F54544Fu && version != 0x74727565u) return directory == 0;
  const uint32_t tables = uint32_t(bytes[directory + 4]) << 8 | bytes[directory + 5];
  if (directory + 12 + uint64_t(tables) * 16 > size) return false;
  for (uint32_t i = 0; i < tables; ++i) {
    const uint8_t* record = &bytes[directory + 12 + uint64_t(i) * 16];
    if (uint64_t(bigEndian32(record + 8)) + bigEndian32(record + 12) > size) return false;
  }
  return true;
}

// The glyphs of the checked codes must load, not only be named by the
// character map.
bool checkedGlyphsLoad(FT_Face face) {
  uint16_t codes[224], glyphs[224];
  for (int i = 0; i < 224; ++i) codes[i] = static_cast<uint16_t>(32 + i);
  mapCodesToGlyphs(face, codes, glyphs, 224);
  for (uint16_t glyph : glyphs) {
    if (glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
      return false;
  }
  return true;
}

}  // namespace

int ftspCheckFont(const char* path) {
  if (path == nullptr) return 2;
  ListLock lock;
  FontList& fl = fontList();
  FT_Library library = fl.library;
  FT_Library own = nullptr;
  if (library == nullptr) {
    if (FT_Init_FreeType(&own) != 0) return 2;
    library = own;
  }
  FT_Face face = nullptr;
  int result = 2;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    LOG(4);
  } else if (!tablesInsideFile(path) || !checkedGlyphsLoad(face)) {
    // A damaged font cannot be opened for use, whatever its character map says.
    LOG(4);
    FT_Done_Face(face);
  } else {
    result = glyphCheck(face);
    if (result == 0 && isSymbolFace(face)) result = 1;
    FT_Done_Face(face);
  }
  if (own != nullptr) FT_Done_FreeType(own);
  return result;
}

const XCHAR* ftspGetDefFontName(void) {
  ListLock lock;
  return defaultFontName();
}

int ftspSetRenderQuality(long) { return 0; }
