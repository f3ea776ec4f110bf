#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qnzxtoollib.h"
#include "qnzxtoollib_test.h"

namespace fs = std::filesystem;

namespace {

constexpr int err(int n) { return (0x135 << 16) | n; }

std::u16string wide(const XCHAR* s) { return std::u16string(s, xcslen(s)); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// UTF-16LE bytes of a text, with the byte-order mark in front.
std::string utf16File(const std::u16string& text) {
  std::string b = "\xFF\xFE";
  for (char16_t c : text) {
    b += static_cast<char>(c & 0xFF);
    b += static_cast<char>(c >> 8);
  }
  return b;
}

std::string python() {
  const char* p = std::getenv("QN_PYTHON");
  return p ? p : "/usr/bin/python3";
}

// A fresh folder below the system's temporary folder.
fs::path makeTempDir(const char* stem) {
  std::string templ = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

// Runs a Python program and answers its standard output.
std::string runPython(const fs::path& script) {
  std::string command = python() + " " + script.string();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

class NameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempDir("zxtl");
    ASSERT_FALSE(dir.empty());
    dirArg = dir.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::string dirArg;
};

}  // namespace

TEST_F(NameFiles, MakeWriteReadRoundTripChecksTheBytesWithPython) {
  const std::u16string display = u"Gr\u00FC\u00DFe \u4E2D \U0001F600!";
  char shortName[ZXTL_SHORT_NAME_SIZE];
  ASSERT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), display.c_str(), shortName), 0);
  EXPECT_STREQ(shortName, "Gre_0001");
  ASSERT_EQ(zxtlUcFnWriteUcn(dirArg.c_str(), shortName, display.c_str()), 0);

  fs::path file = dir / (std::string(shortName) + ".ucn");
  EXPECT_EQ(readFile(file), utf16File(display + u"\r\n"));
  // Python's own UTF-16 decoder reads the same name.
  fs::path script = dir / "check.py";
  writeFile(script, "import sys\ntext = open(sys.argv[0].replace('check.py', '" + std::string(shortName) +
                        ".ucn'), 'rb').read().decode('utf-16')\nsys.stdout.write(text.encode('utf-8').hex())\n");
  EXPECT_EQ(runPython(script), hex("Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80!\r\n"));

  XCHAR back[64];
  ASSERT_EQ(zxtlUcFnReadUcn(dir.string().c_str(), shortName, back, 64), 0);  // folder without '/'
  EXPECT_EQ(wide(back), display);

  // The display name is now taken in this folder; another one gets the next number.
  errno = 0;
  EXPECT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), display.c_str(), shortName), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_NAME_IN_USE));
  ASSERT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), u"Gr\u00FC\u00DFe", shortName), 0);
  EXPECT_STREQ(shortName, "Gre_0002");
  // Rewriting keeps one name file and leaves no new file behind.
  ASSERT_EQ(zxtlUcFnWriteUcn(dirArg.c_str(), "Gre_0001", u"Other"), 0);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Gre_0001.ucn", "check.py"}));
}

TEST_F(NameFiles, ShortNamesNeverCarryPathsAndAvoidEveryStem) {
  // Data files of other items take their stems, whatever their extensions.
  writeFile(dir / "etcpasswd_0001.stl", "x");
  writeFile(dir / "etcpasswd_0002", "x");
  const struct {
    std::u16string display;
    const char* expect;
  } cases[] = {
      {u"../../etc/passwd", "etcpasswd_0003"},
      {u"..\\..\\x", "x_0001"},
      {u"\u4E2D\u6587", "item_0001"},
      {u"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop_0001"},
  };
  for (const auto& c : cases) {
    char shortName[ZXTL_SHORT_NAME_SIZE];
    ASSERT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), c.display.c_str(), shortName), 0);
    EXPECT_STREQ(shortName, c.expect);
  }
  errno = 0;
  char shortName[ZXTL_SHORT_NAME_SIZE];
  EXPECT_EQ(zxtlUcFnMakeUcn((dir / "missing").c_str(), u"a", shortName), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_DIRECTORY));
  EXPECT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), u"", shortName), -1);
}

TEST_F(NameFiles, HostileNameFilesAreRefusedOrBounded) {
  const struct {
    const char* what;
    std::string bytes;
    bool ok;
    std::u16string name;
  } cases[] = {
      {"no byte-order mark", std::string("a\0b\0", 4), false, u""},
      {"big-endian mark", std::string("\xFE\xFF\0a", 4), false, u""},
      {"odd length (cut in a unit)", utf16File(u"abc").substr(0, 7), false, u""},
      {"mark only", "\xFF\xFE", false, u""},
      {"empty first line", utf16File(u"\r\nname\r\n"), false, u""},
      {"over the size limit", utf16File(std::u16string(ZXTL_NAME_FILE_MAX, u'a')), false, u""},
      {"no line end", utf16File(u"plain"), true, u"plain"},
      {"zero inside", utf16File(std::u16string(u"ab\0cd\r\n", 7)), true, u"ab"},
      {"path characters stay text", utf16File(u"../x/y\\z\r\n"), true, u"../x/y\\z"},
  };
  for (const auto& c : cases) {
    writeFile(dir / "t.ucn", c.bytes);
    XCHAR name[32] = {u'#'};
    errno = 0;
    int r = zxtlUcFnReadUcn(dirArg.c_str(), "t", name, 32);
    EXPECT_EQ(r, c.ok ? 0 : -1) << c.what;
    if (c.ok) EXPECT_EQ(wide(name), c.name) << c.what;
    else EXPECT_EQ(errno, err(ZXTL_ERR_BAD_FILE)) << c.what;
  }

  // A name longer than the buffer is cut, terminated, and never halves a pair.
  writeFile(dir / "long.ucn", utf16File(u"abc\U0001F600def\r\n"));
  for (size_t size : {1u, 4u, 5u, 6u, 9u}) {
    auto buf = std::make_unique<XCHAR[]>(size);
    ASSERT_EQ(zxtlUcFnReadUcn(dirArg.c_str(), "long", buf.get(), size), 0);
    const std::u16string expect[] = {u"", u"abc", u"abc", u"abc\U0001F600", u"abc\U0001F600def"};
    size_t index = size == 1 ? 0 : size == 4 ? 1 : size == 5 ? 2 : size == 6 ? 3 : 4;
    EXPECT_EQ(wide(buf.get()), expect[index]) << size;
  }

  // Short names that would leave the folder are refused before any file is touched.
  writeFile(dir / "x.ucn", utf16File(u"inside"));
  std::string longName(ZXTL_SHORT_NAME_ARG_MAX + 1, 'a');
  for (const char* bad : {"../x", "a/b", "a\\b", "", ".", "..", ".x", "a..b", longName.c_str()}) {
    XCHAR name[32];
    errno = 0;
    EXPECT_EQ(zxtlUcFnReadUcn(dirArg.c_str(), bad, name, 32), -1) << bad;
    EXPECT_EQ(errno, err(ZXTL_ERR_ARGUMENT)) << bad;
    EXPECT_EQ(zxtlUcFnWriteUcn(dirArg.c_str(), bad, u"n"), -1) << bad;
    EXPECT_EQ(zxtlUcFnDeleteUcn(dirArg.c_str(), bad), -1) << bad;
  }
  EXPECT_TRUE(fs::exists(dir / "x.ucn"));
  // A pipe or a folder in place of a name file is refused at once, also by
  // the folder scan of zxtlUcFnMakeUcn.
  ASSERT_EQ(mkfifo((dir / "pipe.ucn").c_str(), 0600), 0);
  fs::create_directory(dir / "sub.uci");
  XCHAR name[32];
  EXPECT_EQ(zxtlUcFnReadUcn(dirArg.c_str(), "pipe", name, 32), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_BAD_FILE));
  EXPECT_EQ(zxtlUcFnReadUci(dirArg.c_str(), "sub", name, 32), -1);
  char shortName[ZXTL_SHORT_NAME_SIZE];
  EXPECT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), u"inside!", shortName), 0);
  EXPECT_STREQ(shortName, "inside_0001");
  errno = 0;
  EXPECT_EQ(zxtlUcFnReadUcn(dirArg.c_str(), "nothing", name, 32), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_NO_FILE));
}

TEST_F(NameFiles, UciTakesTheFirstLanguageLine) {
  writeFile(dir / "user_0000.uci", utf16File(u"Style without language\nenglish: My styles\r\ngerman: Meine\r\n"));
  XCHAR name[128];
  ASSERT_EQ(zxtlUcFnReadUci(dirArg.c_str(), "user_0000", name, 128), 0);
  EXPECT_EQ(wide(name), u"My styles");
  // The line the title editor writes: "%c%s: %s%c%c" with no terminating zero.
  XCHAR line[XCHAR_FORMAT_MAX];
  int n = sxsprintf(line, u"%c%s: %s%c%c", 0xFEFF, u"english", u"Gold: shiny", 13, 10);
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    bytes += static_cast<char>(line[i] & 0xFF);
    bytes += static_cast<char>(line[i] >> 8);
  }
  writeFile(dir / "gold.uci", bytes);
  ASSERT_EQ(zxtlUcFnReadUci(dirArg.c_str(), "gold", name, 128), 0);
  EXPECT_EQ(wide(name), u"Gold: shiny");
  writeFile(dir / "nolang.uci", utf16File(u"just a name\r\n"));
  EXPECT_EQ(zxtlUcFnReadUci(dirArg.c_str(), "nolang", name, 128), -1);
  // A .uci name counts as taken for new short names too.
  char shortName[ZXTL_SHORT_NAME_SIZE];
  EXPECT_EQ(zxtlUcFnMakeUcn(dirArg.c_str(), u"Gold: shiny", shortName), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_NAME_IN_USE));
}

TEST_F(NameFiles, DeleteRemovesBothFormsAndAFailedWriteKeepsTheOldFile) {
  writeFile(dir / "a.ucn", utf16File(u"A"));
  writeFile(dir / "a.uci", utf16File(u"english: A"));
  writeFile(dir / "a.stl", "data");
  EXPECT_EQ(zxtlUcFnDeleteUcn(dirArg.c_str(), "a"), 0);
  EXPECT_FALSE(fs::exists(dir / "a.ucn"));
  EXPECT_FALSE(fs::exists(dir / "a.uci"));
  EXPECT_TRUE(fs::exists(dir / "a.stl"));  // the caller's own data file stays
  errno = 0;
  EXPECT_EQ(zxtlUcFnDeleteUcn(dirArg.c_str(), "a"), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_NO_FILE));

  // The rename over the old name file fails (a folder stands there): the
  // write reports it, the old entry is untouched and no new file is left.
  fs::create_directory(dir / "b.ucn");
  writeFile(dir / "b.ucn" / "keep", "k");
  errno = 0;
  EXPECT_EQ(zxtlUcFnWriteUcn(dirArg.c_str(), "b", u"B"), -1);
  EXPECT_EQ(errno, err(ZXTL_ERR_WRITE));
  EXPECT_TRUE(fs::exists(dir / "b.ucn" / "keep"));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "a.stl";
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(zxtlUcFnWriteUcn((dir / "missing").c_str(), "c", u"C"), -1);
  EXPECT_EQ(zxtlUcFnWriteUcn(dirArg.c_str(), "c", std::u16string(ZXTL_DISPLAY_NAME_MAX + 1, u'x').c_str()), -1);
  EXPECT_EQ(zxtlUcFnWriteUcn(dirArg.c_str(), "c", u""), -1);
}

// Every conversion agrees with Python's UTF-8 decoder, which replaces each
// maximal ill-formed part with one U+FFFD, as the conversion promises.
TEST(Utf8ToXchar, MatchesPythonOnIllFormedInput) {
  std::vector<std::string> inputs = {
      "plain ascii", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
      "\x80", "\xBF\x80x", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80",
      "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80", "\xFF\xFE", "\xC3", "\xE4\xB8",
      "\xF0\x9F\x98", "a\xE4\xB8" "b", "\xF0\x9F\xC3\xA9", "\xEF\xBB\xBF" "bom",
  };
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    std::string s;
    int n = 1 + static_cast<int>(random() % 12);
    for (int j = 0; j < n; ++j) {
      unsigned char c = static_cast<unsigned char>(random() % 4 == 0 ? 0x20 + random() % 0x60 : 0x80 + random() % 0x80);
      s += static_cast<char>(c);
    }
    inputs.push_back(s);
  }
  fs::path dir = makeTempDir("zxtlutf");
  ASSERT_FALSE(dir.empty());
  std::string lines;
  for (const auto& s : inputs) lines += hex(s) + "\n";
  writeFile(dir / "in.txt", lines);
  writeFile(dir / "decode.py",
            "import sys, os\n"
            "d = os.path.dirname(sys.argv[0])\n"
            "for line in open(os.path.join(d, 'in.txt')):\n"
            "    text = bytes.fromhex(line.strip()).decode('utf-8', errors='replace')\n"
            "    print(text.encode('utf-16-le').hex())\n");
  std::string out = runPython(dir / "decode.py");
  fs::remove_all(dir);
  size_t pos = 0;
  for (const auto& s : inputs) {
    size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string expect = out.substr(pos, end - pos);
    pos = end + 1;
    size_t len = zxtlGetUTF8toXCHARlen(s.c_str());
    auto buf = std::make_unique<XCHAR[]>(len + 1);
    EXPECT_EQ(zxtlUTF8toXCHAR(s.c_str(), buf.get(), len + 1), len);
    std::string got;
    for (size_t i = 0; i < len; ++i) {
      got += static_cast<char>(buf[i] & 0xFF);
      got += static_cast<char>(buf[i] >> 8);
    }
    EXPECT_EQ(hex(got), expect) << hex(s);
  }
}

TEST(Utf8ToXchar, BoundedConversionNeverSplitsAPair) {
  const char* s = "a\xF0\x9F\x98\x80" "b";  // a, a surrogate pair, b: four units
  EXPECT_EQ(zxtlGetUTF8toXCHARlen(s), 4u);
  const struct {
    size_t size, stored;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 4}};
  for (const auto& c : cases) {
    auto buf = std::make_unique<XCHAR[]>(c.size);
    EXPECT_EQ(zxtlUTF8toXCHAR(s, buf.get(), c.size), c.stored) << c.size;
    EXPECT_EQ(buf[c.stored], 0);
  }
  EXPECT_EQ(zxtlGetUTF8toXCHARlen(nullptr), 0u);
}

TEST(UcStrCmp, OrdersLikeAReaderWouldAndIsTotal) {
  const struct {
    std::u16string a, b;
    int expect;
  } cases[] = {
      {u"abc", u"abc", 0},
      {u"abc", u"ABD", -1},
      {u"Zebra", u"apple", 1},
      {u"\u00C9cole", u"\u00E9cole", -1},  // equal when folded: capitals first
      {u"\u00E9", u"f", 1},
      {u"ab", u"abc", -1},
      {u"\U0001F600", u"\uFFFD", 1},  // a pair sorts as its code point, above the basic plane
      {u"", u"a", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zxtlUcStrCmp(c.a.c_str(), c.b.c_str()), c.expect) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(zxtlUcStrCmp(c.b.c_str(), c.a.c_str()), -c.expect);
  }
  EXPECT_EQ(zxtlUcStrCmp(nullptr, u""), 0);
}

// The conversions agree with the C library's UTC conversions over a wide sweep.
TEST(ZxtlTime, AgreesWithTheCLibrary) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 5000; ++i) {
    int64_t t = static_cast<int64_t>(random() % 40000000000ULL) - 10000000000LL;
    ZxtlTm ours;
    ASSERT_EQ(zxtlConvertTime(static_cast<uint64_t>(t), &ours), 0);
    time_t tt = static_cast<time_t>(t);
    struct tm theirs;
    ASSERT_NE(gmtime_r(&tt, &theirs), nullptr);
    ASSERT_EQ(ours.tm_year, theirs.tm_year) << t;
    ASSERT_EQ(ours.tm_mon, theirs.tm_mon) << t;
    ASSERT_EQ(ours.tm_mday, theirs.tm_mday) << t;
    ASSERT_EQ(ours.tm_hour * 3600 + ours.tm_min * 60 + ours.tm_sec,
              theirs.tm_hour * 3600 + theirs.tm_min * 60 + theirs.tm_sec) << t;
    ASSERT_EQ(ours.tm_wday, theirs.tm_wday) << t;
    ASSERT_EQ(ours.tm_yday, theirs.tm_yday) << t;
    ASSERT_EQ(static_cast<int64_t>(zxtlMakeTime(&ours)), t);
  }
}

TEST(ZxtlTime, NormalisesImpossibleDatesAndKeepsTheWeekday) {
  // 31 February 2023 is 3 March (a Friday); in the leap year 2024 it is 2 March (a Saturday).
  ZxtlTm tm{0, 0, 12, 31, 1, 123, 0, 0, 0};
  uint64_t t = zxtlConvertTime2(&tm);
  EXPECT_EQ(t, 1677844800u);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_mday, 3);
  EXPECT_EQ(tm.tm_wday, 5);
  ZxtlTm leap{0, 0, 0, 31, 1, 124, 0, 0, 0};
  zxtlConvertTime2(&leap);
  EXPECT_EQ(leap.tm_mday, 2);
  EXPECT_EQ(leap.tm_wday, 6);
  // One second past 23:59:59 on 31 December rolls into the next year (zxtlMakeTime + 1, zxtlGetTime).
  ZxtlTm eve{59, 59, 23, 31, 11, 99, 0, 0, 0};
  ZxtlTm next;
  ASSERT_EQ(zxtlGetTime(zxtlMakeTime(&eve) + 1, &next), 0);
  EXPECT_EQ(next.tm_year, 100);
  EXPECT_EQ(next.tm_mon, 0);
  EXPECT_EQ(next.tm_mday, 1);
  EXPECT_EQ(next.tm_hour, 0);
  EXPECT_EQ(eve.tm_mday, 31);  // zxtlMakeTime leaves its argument alone
  // 2100 is not a leap year; negative months borrow from the year.
  ZxtlTm feb2100{0, 0, 0, 29, 1, 200, 0, 0, 0};
  zxtlConvertTime2(&feb2100);
  EXPECT_EQ(feb2100.tm_mon, 2);
  EXPECT_EQ(feb2100.tm_mday, 1);
  ZxtlTm back{0, 0, 0, 1, -1, 100, 0, 0, 0};
  zxtlConvertTime2(&back);
  EXPECT_EQ(back.tm_year, 99);
  EXPECT_EQ(back.tm_mon, 11);
  EXPECT_EQ(zxtlConvertTime(0, nullptr), -1);
  EXPECT_EQ(zxtlConvertTime2(nullptr), 0u);
  ZxtlTm far;
  EXPECT_EQ(zxtlConvertTime(UINT64_C(0x7FFFFFFFFFFFFFFF), &far), -1);
}

TEST(ZxtlState, TimeFormatIdsModelAndOffsets) {
  EXPECT_EQ(zxtlGetTimeFormat(), 0);
  EXPECT_EQ(zxtlSetTimeFormat(2), 0);
  EXPECT_EQ(zxtlGetTimeFormat(), 2);
  EXPECT_EQ(zxtlSetTimeFormat(3), -1);
  EXPECT_EQ(zxtlGetTimeFormat(), 2);
  zxtlSetTimeFormat(0);

  uint32_t previous = 0;
  for (int i = 0; i < 1000; ++i) {
    uint32_t id = zxtlGetUniqueID();
    ASSERT_GT(id, previous);
    previous = id;
  }
  // Ids start at the clock's seconds, so a later run does not reuse earlier ones.
  EXPECT_GE(previous, static_cast<uint32_t>(std::time(nullptr)));

  // A software-only model without codec hardware, unless a test says otherwise.
  EXPECT_EQ(zxtlGetVelm2Type(), 7);
  EXPECT_EQ(zxtlGetHardwareStatus() & 1u, 1u);
  zxtlTestSetVelm2Type(10);
  zxtlTestSetHardwareStatus(0);
  EXPECT_EQ(zxtlGetVelm2Type(), 10);
  EXPECT_EQ(zxtlGetHardwareStatus(), 0u);
  zxtlTestSetVelm2Type(7);
  zxtlTestSetHardwareStatus(1);

  zxtlSetXOffset(8);
  zxtlSetYOffset(-3);
  EXPECT_EQ(zxtlGetXOffset(), 8);
  EXPECT_EQ(zxtlGetYOffset(), -3);
}
