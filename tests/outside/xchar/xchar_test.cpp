#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "xchar.h"

namespace {

std::u16string widen(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

std::u16string wide(const XCHAR* s) { return std::u16string(s, xcslen(s)); }

// A heap block of exactly n units, so that ASan reports a write one past it.
std::unique_ptr<XCHAR[]> block(size_t n, XCHAR fill = u'#') {
  auto b = std::make_unique<XCHAR[]>(n);
  for (size_t i = 0; i < n; ++i) b[i] = fill;
  return b;
}

}  // namespace

TEST(XcharStrings, CopyCompareLengthAndWiden) {
  XCHAR buf[16];
  EXPECT_EQ(xcscpy(buf, u"abc"), buf);
  EXPECT_EQ(xcslen(buf), 3u);
  EXPECT_EQ(xcscmp(buf, u"abc"), 0);
  EXPECT_EQ(xcscmp(u"abc", u"abd"), -1);
  EXPECT_EQ(xcscmp(u"abc", u"ab"), 1);
  // Exact code units: no case folding, and a unit above 0x7FFF sorts high.
  EXPECT_NE(xcscmp(u"A", u"a"), 0);
  EXPECT_EQ(xcscmp(u"\xFFFF", u"a"), 1);

  const char latin1[] = {'a', static_cast<char>(0xE9), static_cast<char>(0xFF), 0};
  sxcpy(buf, latin1);
  EXPECT_EQ(wide(buf), (std::u16string{u'a', 0xE9, 0xFF}));
}

TEST(XcharStrings, BoundedCopyAndAppendStopAtTheExactCapacity) {
  struct Case {
    const char16_t* start;
    const char16_t* src;
    size_t size;
    const char16_t* expect;
  };
  const Case cases[] = {
      {u"", u"abcd", 5, u"abcd"},   // fits with its terminator exactly
      {u"", u"abcde", 5, u"abcd"},  // one too long: cut, terminated
      {u"", u"abc", 1, u""},
      {u"ab", u"cd", 5, u"abcd"},
      {u"ab", u"cde", 5, u"abcd"},
      {u"abcd", u"x", 5, u"abcd"},
  };
  for (const Case& c : cases) {
    auto dst = block(c.size);
    if (c.start[0] == 0) {
      xcsncpy(dst.get(), c.src, c.size);
    } else {
      xcscpy(dst.get(), c.start);
      xcsncat(dst.get(), c.src, c.size);
    }
    EXPECT_EQ(wide(dst.get()), std::u16string(c.expect)) << c.size;
  }
  // A destination that was not terminated within its capacity ends terminated.
  auto full = block(4, u'z');
  xcsncat(full.get(), u"q", 4);
  EXPECT_EQ(wide(full.get()), u"zzz");
  // Capacity 0 writes nothing.
  auto none = block(1, u'k');
  xcsncpy(none.get(), u"abc", 0);
  EXPECT_EQ(none[0], u'k');
}

// Integer conversions agree with the C library's printf for the same spec.
TEST(XcharFormat, IntegersMatchTheCLibrary) {
  struct Case {
    const char* format;
    long long value;
  };
  const Case cases[] = {
      {"%d", 0},        {"%d", -42},       {"%i", 2147483647}, {"%d", -2147483647 - 1},
      {"%5d", 42},      {"%-5d|", 42},     {"%05d", -42},      {"%+d", 7},
      {"% d", 7},       {"%.3d", 5},       {"%8.3d", -5},      {"%.0d", 0},
      {"%u", 4294967295LL}, {"%x", 0xBEEF}, {"%X", 0xBEEF},     {"%08x", 0x1F},
      {"%#x", 255},     {"%o", 8},         {"%2d", 123},       {"%-08d|", 3},
      // The sign flags belong to the signed conversions only.
      {"%+u", 7},       {"% 5u", 7},       {"%+x", 255},       {"% o", 8},
  };
  for (const Case& c : cases) {
    char expect[64];
    std::snprintf(expect, sizeof expect, c.format, static_cast<int>(c.value));
    XCHAR got[64];
    snxprintf(got, 64, widen(c.format).c_str(), static_cast<int>(c.value));
    EXPECT_EQ(wide(got), widen(expect)) << c.format;
  }
}

TEST(XcharFormat, LongIsThirtyTwoBitsAndLongLongSixtyFour) {
  XCHAR got[64];
  snxprintf(got, 64, u"%ld %lu %lx", -5L, 4000000000UL, 0xABCDUL);
  EXPECT_EQ(wide(got), u"-5 4000000000 abcd");
  // A 64-bit long is read through its low half: the texts were made for 32 bits.
  snxprintf(got, 64, u"%lu", 0x100000007UL);
  EXPECT_EQ(wide(got), u"7");
  snxprintf(got, 64, u"%lld %llu %zu", -9000000000LL, 18446744073709551615ULL, size_t{12});
  EXPECT_EQ(wide(got), u"-9000000000 18446744073709551615 12");
  snxprintf(got, 64, u"%2ld|%ld Hz|%d%%", 7L, 31L, 400);
  EXPECT_EQ(wide(got), u" 7|31 Hz|400%");
}

TEST(XcharFormat, StringsFollowTheFamily) {
  XCHAR got[64];
  // 8-bit %s in the plain family, XCHAR with %ls; Latin-1 bytes are widened.
  snxprintf(got, 64, u"[%s][%ls][%5s][%-4s][%.2s]", "v\xE9r", u"\x4E2D", "ab", "cd", "xyz");
  EXPECT_EQ(wide(got), (std::u16string{u'[', u'v', 0xE9, u'r', u']', u'[', 0x4E2D, u']'} +
                        u"[   ab][cd  ][xy]"));
  // XCHAR %s in the "s" family; %hs stays 8-bit there.
  snxsprintf(got, 64, u"%s %d/%d %hs", u"Box", 2, 5, "n");
  EXPECT_EQ(wide(got), u"Box 2/5 n");
  snxprintf(got, 64, u"%s|%ls", static_cast<const char*>(nullptr), static_cast<const XCHAR*>(nullptr));
  EXPECT_EQ(wide(got), u"(null)|(null)");
  // The display-name line of a name file: BOM, language, name, CR LF.
  XCHAR line[XCHAR_FORMAT_MAX];
  int n = sxsprintf(line, u"%c%s: %s%c%c", 0xFEFF, u"english", u"My style", 13, 10);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(wide(line), u"\xFEFF" u"english: My style\r\n");
  // Widths and precisions from arguments; an unknown conversion stands as written.
  snxprintf(got, 64, u"%*d|%-*d|%.*s|%q", 4, 1, 3, 2, 1, "zz");
  EXPECT_EQ(wide(got), u"   1|2  |z|%q");
}

TEST(XcharFormat, BoundedFormattingNeverOverflows) {
  // Capacities around the formatted length (10 units): the result is the
  // stored length and the text is always terminated inside the block.
  for (size_t size : {0u, 1u, 2u, 9u, 10u, 11u, 12u}) {
    auto dst = block(size == 0 ? 1 : size, u'#');
    int n = snxprintf(size == 0 ? dst.get() : dst.get(), size, u"%s-%05d", "abcd", 7);
    size_t expectLength = size == 0 ? 0 : std::min<size_t>(size - 1, 10);
    EXPECT_EQ(static_cast<size_t>(n), expectLength) << size;
    if (size == 0) {
      EXPECT_EQ(dst[0], u'#');
    } else {
      EXPECT_EQ(wide(dst.get()), std::u16string(u"abcd-00007").substr(0, expectLength));
    }
  }
  // A huge width is cut at the capacity as well.
  auto dst = block(50);
  EXPECT_EQ(snxsprintf(dst.get(), 50, u"%9999d%%", 1), 49);
  // The unsized forms stop at XCHAR_FORMAT_MAX units.
  auto big = block(XCHAR_FORMAT_MAX);
  EXPECT_EQ(sxprintf(big.get(), u"%1000s", "x"), XCHAR_FORMAT_MAX - 1);
  EXPECT_EQ(big[XCHAR_FORMAT_MAX - 1], 0);
}
