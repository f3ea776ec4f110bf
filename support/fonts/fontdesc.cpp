#include "fontdesc.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "fontcipher.h"
#include "qnftsupport.h"

namespace ftsp {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first decimal number at or after pos within the line; numbers beyond 32
// bits keep their low word, as the 32-bit reader's arithmetic did.
bool nextNumber(std::string_view line, size_t& pos, uint32_t& value) {
  while (pos < line.size() && !isDigit(line[pos])) ++pos;
  if (pos >= line.size()) return false;
  uint32_t v = 0;
  while (pos < line.size() && isDigit(line[pos])) v = v * 10 + uint32_t(line[pos++] - '0');
  value = v;
  return true;
}

bool nextDisplayName(std::string_view line, size_t pos, std::string& name) {
  bool quoted = false;
  while (pos < line.size() && !isLetterOrDigit(line[pos])) {
    if (line[pos] == '"') quoted = !quoted;
    ++pos;
  }
  if (pos >= line.size()) return false;
  size_t start = pos;
  while (pos < line.size()) {
    char c = line[pos];
    if (!(isLetterOrDigit(c) || c == '.' || c == '-' || (quoted && c == ' '))) break;
    ++pos;
  }
  name.assign(line.substr(start, pos - start));
  return true;
}

}  // namespace

bool decipherDescription(std::vector<uint8_t>& bytes) {
  size_t length = bytes.size();
  if (length < 4) {
    errno = FTSP_DESC_ESHORT;
    return false;
  }
  try {
    bytes.resize((length + 7) / 8 * 8, 0);
  } catch (const std::bad_alloc&) {
    errno = FTSP_DESC_ENOMEM;
    return false;
  }
  descriptionCipher().decipher(bytes.data(), length);
  bytes.resize(length);
  return true;
}

int readDescriptionFile(const std::string& path, std::string& text) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    errno = FTSP_DESC_ENOFILE;
    return -1;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    errno = FTSP_DESC_ESHORT;
    return -1;
  }
  long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    errno = FTSP_DESC_ESHORT;
    return -1;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    errno = FTSP_DESC_ENOMEM;
    return -1;
  }
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    errno = FTSP_DESC_ESHORT;
    return -1;
  }
  if (!decipherDescription(bytes)) return -1;
  try {
    text.assign(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    errno = FTSP_DESC_ENOMEM;
    return -1;
  }
  return 0;
}

bool parseDescription(std::string_view text, ParsedDescription& out) {
  size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  if (text.substr(0, kDescriptionHeading.size()) != kDescriptionHeading) return false;
  size_t lineStart = text.find('\n');
  while (lineStart != std::string_view::npos) {
    ++lineStart;
    size_t lineEnd = text.find('\n', lineStart);
    std::string_view line =
        text.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart);
    lineStart = lineEnd;
    if (line.empty()) continue;
    char first = line[0];
    if (first == '\r' || first == ';' || first == '#' || first == ' ') continue;
    size_t pos = line.find_first_of(" \t\r");
    if (pos == std::string_view::npos) pos = line.size();
    std::string_view file = line.substr(0, pos);
    if (file.empty()) continue;
    if (file.size() > kMaxFileName) {
      out.rejectedLines.emplace_back(line);
      continue;
    }
    DescriptionEntry entry;
    entry.fileName.assign(file);
    if (nextNumber(line, pos, entry.flags) && nextNumber(line, pos, entry.secondNumber))
      entry.hasDisplayName = nextDisplayName(line, pos, entry.displayName);
    if (entry.hasDisplayName && entry.displayName.size() > kMaxDescribedName) {
      out.rejectedLines.emplace_back(line);
      continue;
    }
    out.entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace ftsp
