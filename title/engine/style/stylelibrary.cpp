// The style library: saving a style with its preview and display name into a
// category folder, saving to a given path, and reading a style back.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "editorutil.h"
#include "guientries.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "qncommon/safefile.h"
#include "qnvelmres.h"
#include "recordcodec.h"
#include "qnzxtoollib.h"
#include "stylefile.h"
#include "xchar.h"

namespace {

// Strings of the editor's table for the question before a style is replaced.
constexpr uint32_t kReplaceTitleString = 1001;
constexpr uint32_t kReplaceTextString = 1050;
constexpr uint32_t kYesNoButtons = 0x43;

// errno of the tool library (module 0x135) when a name file of the folder
// already holds the display name.
constexpr int kDisplayNameInUse = int((0x135u << 16) | ZXTL_ERR_NAME_IN_USE);

constexpr size_t kDisplayNameUnits = 16;  // the TitleChar's display name field
constexpr size_t kLanguageUnits = 64;

enum class WriteResult { Written, NotOpened, Failed };

// Writes the bytes as path through qn::replaceFileSafely: a failed write
// leaves no partial file and an older file as it was. A new file that could
// not even be made (NotOpened) is told apart from one that failed part-way.
WriteResult replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return WriteResult::NotOpened;
  bool opened = false;
  const bool written = qn::replaceFileSafely(path, [&](FILE* f) {
    opened = true;
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  });
  return written ? WriteResult::Written : opened ? WriteResult::Failed : WriteResult::NotOpened;
}

// A category or style name handed in by a browser stays inside the library.
bool isLibraryName(const char* name) { return name && storedNameIsSafe(name); }

bool isShortName(const char* name) { return isLibraryName(name) && name[0] != 0 && name[0] != '.'; }

// The short name whose name file already holds this display name: the tool
// library gives new names only to new display names, and a style saved again
// under its name replaces the files of that short name.
bool findShortNameOf(const std::string& folder, const XCHAR* displayName, char (&shortName)[ZXTL_SHORT_NAME_SIZE]) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::string stem = entry->d_name;
    if (stem.size() <= 4 || stem.size() - 4 >= ZXTL_SHORT_NAME_SIZE) continue;
    const std::string extension = stem.substr(stem.size() - 4);
    if (extension != ".uci" && extension != ".ucn") continue;
    stem.resize(stem.size() - 4);
    XCHAR held[ZXTL_DISPLAY_NAME_MAX + 1];
    const int read = extension == ".uci"
                         ? zxtlUcFnReadUci(folder.c_str(), stem.c_str(), held, std::size(held))
                         : zxtlUcFnReadUcn(folder.c_str(), stem.c_str(), held, std::size(held));
    if (read == 0 && xcscmp(held, displayName) == 0) {
      std::memcpy(shortName, stem.c_str(), stem.size() + 1);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

void copyDisplayName(XCHAR (&out)[kDisplayNameUnits + 1], const TitleChar& ch) {
  size_t n = 0;
  for (; n < kDisplayNameUnits && ch.displayName[n]; ++n) out[n] = ch.displayName[n];
  out[n] = 0;
}

}  // namespace

std::vector<uint8_t> encodeDisplayNameFile(const XCHAR* displayName) {
  XCHAR language[kLanguageUnits] = {};
  if (const char* name = resGetLanguage())
    for (size_t i = 0; i + 1 < kLanguageUnits && name[i]; ++i) language[i] = static_cast<unsigned char>(name[i]);
  XCHAR text[XCHAR_FORMAT_MAX];
  const int units = sxsprintf(text, u"%c%s: %s%c%c", 0xFEFF, language, displayName ? displayName : u"", '\r', '\n');
  qn::ByteWriter out;
  for (int i = 0; i < units; ++i) out.u16(text[i]);
  return out.take();
}

int32_t saveStyleToLibrary(TitleChar* ch, const char* category, const OpImage* preview) {
  if (!ch || !isLibraryName(category)) return 0;
  const char* root = qn::homeRoot();
  if (!root) return 0;
  const std::string below = std::string(stylesFolder()) + category + "/";
  const std::string folder = std::string(root) + below;

  XCHAR displayName[kDisplayNameUnits + 1];
  copyDisplayName(displayName, *ch);
  char shortName[ZXTL_SHORT_NAME_SIZE] = {};
  if (zxtlUcFnMakeUcn(folder.c_str(), displayName, shortName) != 0) {
    if (errno != kDisplayNameInUse || !findShortNameOf(folder, displayName, shortName))
      return 0;
  }
  const std::string base = below + shortName;

  if (FILE* existing = openHomeFile((base + ".stl").c_str(), "rb")) {
    std::fclose(existing);
    // Without a requester no one can agree: nothing is replaced unasked.
    const auto ask = guiEntryPoints().showMessageRequester;
    if (!ask || ask(kReplaceTitleString, kReplaceTextString, kYesNoButtons) != 1) return 0;
  }
  ch->legacyWord = 0;
  if (replaceFile(qn::homePath(base + ".stl"), encodeStyleFile(*ch, false)) != WriteResult::Written) return 0;
  // A preview that cannot be made leaves the style without one. The name
  // file is written with or without a preview: it is what lets a browser
  // show the style's name and a later save of that name find this style.
  if (OpImage* picture = preview ? makeStylePreview(preview) : nullptr) {
    replaceFile(qn::homePath(base + ".pic"), encodePreviewFile(*picture));
    opFreeImage(picture);
  }

  switch (replaceFile(qn::homePath(base + ".uci"), encodeDisplayNameFile(displayName))) {
    case WriteResult::Failed: return 0;
    case WriteResult::NotOpened:
    case WriteResult::Written: break;
  }
  return 1;
}

int32_t saveStyleFile(TitleChar* ch, const char* path, const OpImage* preview) {
  if (!ch || !path || !path[0]) return -1;
  ch->legacyWord = 0;
  const std::string base = path;
  if (replaceFile(base + ".stl", encodeStyleFile(*ch, true)) != WriteResult::Written) return -1;
  if (!preview) return -1;
  OpImage* picture = makeStylePreview(preview);
  if (!picture) return -1;
  const WriteResult written = replaceFile(base + ".pic", encodePreviewFile(*picture));
  opFreeImage(picture);
  return written == WriteResult::Written ? 0 : -1;
}

TitleChar* loadStyleFromLibrary(const char* category, const char* name) {
  if (!name || !isLibraryName(category)) return nullptr;
  std::string shortName = name;
  if (const size_t cut = shortName.find(".stl"); cut != std::string::npos) shortName.resize(cut);
  if (!isShortName(shortName.c_str())) return nullptr;
  const std::string below = std::string(stylesFolder()) + category + "/";

  FILE* f = openHomeFile((below + shortName + ".stl").c_str(), "rb");
  if (!f) return nullptr;
  // Nothing after the extension belongs to a style file.
  uint8_t bytes[STYLE_FILE_EXT_SIZE];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  uint32_t magic = 0;
  TitleChar* ch = decodeStyleFile(std::span<const uint8_t>(bytes, got), &magic);
  if (ch && magic == CHAR_MAGIC) {
    if (const char* root = qn::homeRoot()) {
      const std::string folder = std::string(root) + below;
      zxtlUcFnReadUci(folder.c_str(), shortName.c_str(), ch->displayName, kDisplayNameUnits);
    }
  }
  std::fclose(f);
  return ch;
}
