// The keyboard text and the category creation of the save-style requester.
#include "savestyle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../engine/style/stylefile.h"
#include "editorutil.h"
#include "logger.h"
#include "messagerequester.h"
#include "panelkit.h"
#include "qncommon/homepath.h"
#include "qnvelmreq.h"
#include "qnvelmres.h"
#include "qnzxtoollib.h"

namespace {

constexpr const char* kSource = "gui";
constexpr uint32_t kNewCategoryTitle = 1402;
constexpr uint32_t kExistsTitle = 1000, kExistsText = 1405, kOkButton = 1;
constexpr size_t kCategoryNameUnits = 16;
// zxtlUcFnMakeUcn's answer when a name file of the folder holds the name.
constexpr int kNameInUse = int(0x1350000 | ZXTL_ERR_NAME_IN_USE);

size_t unitsOf(const XCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The display-name line: byte-order mark, language, ": ", name, CR LF.
std::vector<uint8_t> nameFileBytes(const XCHAR* name) {
  std::u16string line;
  line += u'\xFEFF';
  if (const char* language = resGetLanguage())
    for (const char* c = language; *c; ++c) line += char16_t(uint8_t(*c));
  line += u": ";
  line.append(name, unitsOf(name));
  line += u"\r\n";
  std::vector<uint8_t> bytes;
  for (char16_t unit : line) {
    bytes.push_back(uint8_t(unit & 0xFF));
    bytes.push_back(uint8_t(unit >> 8));
  }
  return bytes;
}

}  // namespace

uint32_t requestKeyboardText(const XCHAR* title, XCHAR* text, uint32_t length) {
  if (!text || length == 0) return 0;
  XCHAR* copy = new (std::nothrow) XCHAR[length]();
  if (!copy) return 0;
  size_t n = 0;
  while (n + 1 < length && text[n]) {
    copy[n] = text[n];
    ++n;
  }
  KeyRequestDescriptor desc{};
  desc.title = title;
  desc.flags = 0;
  desc.text = copy;
  desc.maxLength = uint16_t(length - 1);
  vreqKeyRequest(&desc);
  const bool confirmed = desc.result == 1;
  if (confirmed) {
    copy[length - 1] = 0;
    std::memcpy(text, copy, length * sizeof(XCHAR));
  }
  delete[] copy;
  return confirmed ? 1 : 0;
}

uint32_t addStyleCategory(const XCHAR* displayName) {
  if (!displayName || !displayName[0]) return 0;
  const char* root = qn::homeRoot();
  if (!root) return 0;
  char shortName[ZXTL_SHORT_NAME_SIZE] = {};
  const std::string folder = std::string(root) + CLASSIC_STYLES_FOLDER;
  if (zxtlUcFnMakeUcn(folder.c_str(), displayName, shortName) != 0) {
    // A name file of the folder holds this name: the category exists.
    if (errno == kNameInUse) showMessageRequester(kExistsTitle, kExistsText, kOkButton);
    return 0;
  }
  const std::string base = std::string(CLASSIC_STYLES_FOLDER) + shortName;
  const std::string nameFile = base + ".uci";
  if (FILE* existing = openHomeFile(nameFile.c_str(), "rb")) {
    std::fclose(existing);
    showMessageRequester(kExistsTitle, kExistsText, kOkButton);
    return 0;
  }
  FILE* out = openHomeFile(nameFile.c_str(), "wb");
  if (!out) return 0;
  const std::vector<uint8_t> bytes = nameFileBytes(displayName);
  // The bytes reach the file only at the flush: a full disk shows there.
  const bool written = std::fwrite(bytes.data(), bytes.size(), 1, out) == 1 && std::fflush(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    removeHomeFile(nameFile.c_str());
    return 0;
  }
  if (makeHomeDir(base.c_str()) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  return 1;
}

uint32_t requestNewStyleCategory() {
  XCHAR name[kCategoryNameUnits] = {};
  if (requestKeyboardText(editorText(kNewCategoryTitle), name, kCategoryNameUnits) != 1) return 0;
  return addStyleCategory(name);
}
