// Font description files ("*info.dat" in QNHOME/ttf): enciphered 8-bit text
// that names the installed fonts, one entry a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ftsp {

// The heading every deciphered description begins with.
constexpr std::string_view kDescriptionHeading = "#FONTDESCRIPTION";
// Longest display name a description may give.
constexpr size_t kMaxDescribedName = 29;
// Longest font file name a node holds (its field is 64 bytes).
constexpr size_t kMaxFileName = 63;

struct DescriptionEntry {
  std::string fileName;
  uint32_t flags = 0;
  uint32_t secondNumber = 0;
  bool hasDisplayName = false;
  std::string displayName;
};

struct ParsedDescription {
  std::vector<DescriptionEntry> entries;
  // Lines dropped because a display name or file name was too long.
  std::vector<std::string> rejectedLines;
};

// Deciphers the bytes of a description file in memory. The buffer is padded
// with zeros to whole blocks first; the result keeps the file's length. Returns
// false with errno FTSP_DESC_ESHORT for a file too short to decipher.
bool decipherDescription(std::vector<uint8_t>& bytes);

// Reads and deciphers a description file into text; 0, or -1 with errno
// FTSP_DESC_ENOFILE, FTSP_DESC_ESHORT or FTSP_DESC_ENOMEM.
int readDescriptionFile(const std::string& path, std::string& text);

// Splits a deciphered text into entries; false when the heading is missing.
// The text ends at its first zero byte (the padding of the last block).
bool parseDescription(std::string_view text, ParsedDescription& out);

}  // namespace ftsp
