#include "titlefiles.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../engine/records.h"
#include "editorutil.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "qncommon/safefile.h"


namespace {

constexpr const char* SETTINGS_FULL_PATH = "/programs/lettrino/prefs/lettrino.prf";
constexpr const char* SETTINGS_LITE_PATH = "/programs/lettrino/prefs/lettrino.lqe";
constexpr const char* DEFAULT_RUN_STYLE_CATEGORY = "default_0000";

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

FilePtr openFile(const char* path, const char* mode) { return FilePtr(path ? std::fopen(path, mode) : nullptr, std::fclose); }

void encodeSettings(qn::ByteWriter& out, const EditorSettings& s) {
  out.bytes(s.styleName, sizeof s.styleName);
  out.bytes(s.styleCategory, sizeof s.styleCategory);
  out.u16(s.gridStep);
  out.u16(s.visibleAreaLines);
  out.u32(s.keepFont);
  out.bytes(s.reserved, sizeof s.reserved);
}

// Decodes as much of the block as data holds, field by field, so that a
// short file leaves the fields behind the cut as they were.
void decodeSettings(const uint8_t* data, size_t size, EditorSettings& s) {
  qn::ByteReader in(data, size);
  auto name = [&](char* field) {
    if (in.has(SETTINGS_STYLE_NAME_SIZE)) {
      in.bytes(field, SETTINGS_STYLE_NAME_SIZE);
      field[SETTINGS_STYLE_NAME_SIZE - 1] = '\0';
    } else {
      in.skip(SETTINGS_STYLE_NAME_SIZE);
    }
  };
  name(s.styleName);
  name(s.styleCategory);
  if (in.has(2)) s.gridStep = in.u16();
  if (in.has(2)) s.visibleAreaLines = in.u16();
  if (in.has(4)) s.keepFont = in.u32();
  if (in.has(sizeof s.reserved)) in.bytes(s.reserved, sizeof s.reserved);
}

void setRunStyle(EditorSettings& s) {
  std::snprintf(s.styleName, sizeof s.styleName, "%s", DEFAULT_RUN_STYLE_NAME);
  std::snprintf(s.styleCategory, sizeof s.styleCategory, "%s", DEFAULT_RUN_STYLE_CATEGORY);
}

bool readWholeWord(FILE* file, uint32_t& word) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, file) != 4) return false;
  word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// The file of one kind of one title. Empty when it cannot be made.
std::string kindPath(const char* format, uint32_t titleId) {
  char path[PATH_MAX];
  if (!titleFilePath(format, titleId, path, sizeof path)) return {};
  return path;
}

bool opensForReading(const std::string& path) {
  if (path.empty()) return false;
  return openFile(path.c_str(), "rb") != nullptr;
}

}  // namespace

bool replaceFileContents(const char* path, const void* data, size_t size) {
  return path && qn::replaceFileSafely(path, data, size);
}

bool titleFilePath(const char* nameFormat, uint32_t titleId, char* out, size_t outSize) {
  const char* root = qn::homeRoot();
  if (!root || !nameFormat || !out || outSize == 0) return false;
  char name[64];
  int n = std::snprintf(name, sizeof name, nameFormat, titleId);
  if (n < 0 || size_t(n) >= sizeof name) return false;
  n = std::snprintf(out, outSize, "%s/%s%s", root, TITLE_PREFS_FOLDER, name);
  return n >= 0 && size_t(n) < outSize;
}

void readEditorSettings() {
  FILE* file = nullptr;
  uint32_t expected = LITE_DOCUMENT_MAGIC;
  if (!liteMode) {
    file = openHomeFile(SETTINGS_FULL_PATH, "rb");
    expected = DOCUMENT_MAGIC;
  }
  if (!file) {
    file = openHomeFile(SETTINGS_LITE_PATH, "rb");
    expected = LITE_DOCUMENT_MAGIC;
  }
  if (!file) {
    setRunStyle(editorSettings);
    return;
  }
  FilePtr guard(file, std::fclose);
  uint32_t magic = 0;
  if (!readWholeWord(file, magic) || magic != expected) return;
  std::array<uint8_t, EDITOR_SETTINGS_STORED_SIZE> block{};
  size_t got = std::fread(block.data(), 1, block.size(), file);
  decodeSettings(block.data(), got, editorSettings);
  if (got != block.size()) return;
  // Every run starts with the same style; the other settings persist.
  setRunStyle(editorSettings);
}

void writeEditorSettings() {
  const char* path = liteMode ? SETTINGS_LITE_PATH : SETTINGS_FULL_PATH;
  std::string full = qn::homePath(path);
  if (full.empty()) return;
  qn::ByteWriter out;
  out.u32(liteMode ? LITE_DOCUMENT_MAGIC : DOCUMENT_MAGIC);
  encodeSettings(out, editorSettings);
  // A settings file that cannot be written is not reported.
  if (!replaceFileContents(full.c_str(), out.data(), out.size())) loggerMessage(4, __LINE__, "src\\prefs", TITLE_MODULE, " ");
}

int32_t copyTemplateFile(const char* sourcePath, const char* destinationPath) {
  // Without its template no file is made: an empty one would stand in the
  // loader's way, which takes the first file that opens, and hide the
  // title's file of another editor that it would otherwise carry over.
  FilePtr source = openFile(sourcePath, "rb");
  if (!source || !destinationPath) {
    loggerMessage(4, __LINE__, "src\\prefs", TITLE_MODULE, " ");
    return -1;
  }
  // A copy cut short leaves no part-written file behind either.
  const bool ok = qn::replaceFileSafely(destinationPath, [&](FILE* destination) {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, source.get())) > 0)
      if (std::fwrite(buffer, 1, n, destination) != n) return false;
    return std::ferror(source.get()) == 0;
  });
  if (!ok) {
    loggerMessage(4, __LINE__, "src\\prefs", TITLE_MODULE, " ");
    return -1;
  }
  return 0;
}

void copyTitleFileTemplates(uint32_t titleId) {
  struct Kind {
    const char* file;
    const char* templ;
  };
  static constexpr Kind kinds[] = {
      {LITE_FILE, LITE_TEMPLATE}, {CLASSIC_FILE, CLASSIC_TEMPLATE}, {FULL_FILE, FULL_TEMPLATE}};
  for (const Kind& kind : kinds) {
    std::string templ = kindPath(kind.templ, 0);
    for (uint32_t id : {0u, titleId}) {
      std::string path = kindPath(kind.file, id);
      if (path.empty() || opensForReading(path)) continue;
      copyTemplateFile(templ.c_str(), path.c_str());
    }
  }
}

