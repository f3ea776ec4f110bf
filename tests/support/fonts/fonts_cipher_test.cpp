// The description cipher against a standard Blowfish, and the reading of
// description texts.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "fontcipher.h"
#include "fontdesc.h"

using namespace fonttest;

namespace {

std::vector<uint32_t> bigEndianWords(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 | uint32_t(bytes[4 * i + 2]) << 8 |
           bytes[4 * i + 3];
  return w;
}

TEST(FontCipher, StandardTableMatchesBlowfishCbcWithSwappedWords) {
  std::string dir = makeTempDir("qnbf");
  ASSERT_FALSE(dir.empty());
  std::string plain;
  for (int i = 0; i < 203; ++i) plain.push_back(static_cast<char>(i * 7 + 1));
  plain.resize(208, '\0');
  writeBytes(dir + "/plain.bin", plain);
  const std::vector<uint8_t> key = {0x4B, 0x61, 0x73, 0x73, 0x65, 0x6C, 0x21};
  char hex[15];
  for (int i = 0; i < 7; ++i) std::snprintf(hex + 2 * i, 3, "%02x", key[i]);
  ASSERT_EQ(run(python() + " -W ignore " + sourceDir() + "/tests/support/fonts/blowfish_reference.py " + dir +
                "/plain.bin " + hex + " " + dir),
            0);
  std::vector<uint32_t> table = bigEndianWords(readBytes(dir + "/table.bin"));
  std::vector<uint8_t> expected = readBytes(dir + "/cipher.bin");
  fs::remove_all(dir);
  ASSERT_EQ(table.size(), ftsp::kCipherTableWords);
  ASSERT_EQ(expected.size(), plain.size());

  ftsp::BlockCipher cipher(table.data(), key.data(), key.size());
  std::vector<uint8_t> buf(plain.begin(), plain.end());
  cipher.encipher(buf.data(), buf.size());
  EXPECT_EQ(buf, expected);
  ASSERT_TRUE(cipher.decipher(buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), plain);

  // A length that is not a whole number of blocks deciphers ceil(floor(n/4)/2)
  // blocks: 13 bytes are two blocks, 10 bytes one (its last two bytes stay).
  buf = expected;
  ASSERT_TRUE(cipher.decipher(buf.data(), 13));
  EXPECT_EQ(0, std::memcmp(buf.data(), plain.data(), 16));
  buf = expected;
  ASSERT_TRUE(cipher.decipher(buf.data(), 10));
  EXPECT_EQ(0, std::memcmp(buf.data(), plain.data(), 8));
  EXPECT_EQ(0, std::memcmp(buf.data() + 8, expected.data() + 8, 8));
  EXPECT_FALSE(cipher.decipher(buf.data(), 3));
}

TEST(FontCipher, OwnTableIsNotThePublishedOneAndRoundTrips) {
  const uint32_t* t = ftsp::descriptionTable();
  EXPECT_NE(t[0], 0x243F6A88u);
  EXPECT_NE(t[18], 0xD1310BA6u);
  std::vector<uint8_t> bytes = {'#', 'F', 'O', 'N', 'T', 'x', 'y', 'z', '1', '2', '3', '4', '5'};
  std::vector<uint8_t> padded(16, 0);
  std::copy(bytes.begin(), bytes.end(), padded.begin());
  ftsp::descriptionCipher().encipher(padded.data(), padded.size());
  EXPECT_NE(std::memcmp(padded.data(), bytes.data(), bytes.size()), 0);
  ASSERT_TRUE(ftsp::decipherDescription(padded));
  EXPECT_EQ(padded.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(padded.begin(), padded.begin() + 13), bytes);

  std::vector<uint8_t> tiny = {1, 2, 3};
  errno = 0;
  EXPECT_FALSE(ftsp::decipherDescription(tiny));
  EXPECT_EQ(errno, FTSP_DESC_ESHORT);
}

TEST(FontDescription, FileErrorsKeepTheirCodes) {
  std::string dir = makeTempDir("qnfd");
  std::string text;
  errno = 0;
  EXPECT_EQ(ftsp::readDescriptionFile(dir + "/missing", text), -1);
  EXPECT_EQ(errno, FTSP_DESC_ENOFILE);
  writeBytes(dir + "/short", "ab");
  errno = 0;
  EXPECT_EQ(ftsp::readDescriptionFile(dir + "/short", text), -1);
  EXPECT_EQ(errno, FTSP_DESC_ESHORT);
  fs::remove_all(dir);
}

TEST(FontDescription, EntriesAsTheLinesGiveThem) {
  std::string name29(29, 'n'), name30(30, 'n'), file64(64, 'f');
  std::string text =
      "#FONTDESCRIPTION ignored first line Zero.ttf 1 2\n"
      "Sans.ttf 3 0 \"My Font\"\n"
      "Plain.ttf\t5, 7 Simple-Name.2 tail\n"
      "Bare.ttf 16\n"
      "NoNumbers.ttf\r\n"
      "; comment\n"
      "# comment\n"
      " Blank.ttf 1 1 Blank\n"
      "\r\n"
      "\n"
      "Long29.ttf 0 0 " + name29 + "\n"
      "Long30.ttf 0 0 " + name30 + "\n" +
      file64 + " 0 0 X\n"
      "Big.ttf 4294967297 9 \"Spaced  Out\" \"Second\"\n"
      "Last.ttf 8 9 Final";
  text.append(5, '\0');  // padding of the last block
  text += "Hidden.ttf 1 1 X\n";
  ftsp::ParsedDescription parsed;
  ASSERT_TRUE(ftsp::parseDescription(text, parsed));
  struct Want { const char* file; uint32_t flags, second; const char* name; };
  const Want want[] = {
      {"Sans.ttf", 3, 0, "My Font"},
      {"Plain.ttf", 5, 7, "Simple-Name.2"},
      {"Bare.ttf", 16, 0, nullptr},
      {"NoNumbers.ttf", 0, 0, nullptr},
      {"Long29.ttf", 0, 0, name29.c_str()},
      {"Big.ttf", 1, 9, "Spaced  Out"},
      {"Last.ttf", 8, 9, "Final"},
  };
  ASSERT_EQ(parsed.entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& e = parsed.entries[i];
    EXPECT_EQ(e.fileName, want[i].file);
    EXPECT_EQ(e.flags, want[i].flags) << e.fileName;
    EXPECT_EQ(e.secondNumber, want[i].second) << e.fileName;
    EXPECT_EQ(e.hasDisplayName, want[i].name != nullptr) << e.fileName;
    if (want[i].name) {
      EXPECT_EQ(e.displayName, want[i].name);
    }
  }
  EXPECT_EQ(parsed.rejectedLines.size(), 2u);

  ftsp::ParsedDescription none;
  EXPECT_FALSE(ftsp::parseDescription("#FONTDESCRIPTIO\nSans.ttf 1 1\n", none));
  EXPECT_FALSE(ftsp::parseDescription("", none));
  EXPECT_TRUE(ftsp::parseDescription("#FONTDESCRIPTION", none));
  EXPECT_TRUE(none.entries.empty());
}

}  // namespace
