// Truncated and corrupted resource files, language lists and bitmap fonts:
// every load fails cleanly with the module's errno (run under ASan in CI).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qnvelmres.h"
#include "res_fixture.h"

using restest::ResTest;

namespace {

// Only the upper 16 bits are compared, so an errno of 0 or an ordinary small system code such as
// ENOENT does not pass.
bool isModuleError(int e) { return (e & 0xFFFF0000) == 0x12E0000; }

struct EntryAt {
  size_t offset;  // of the entry's prefix
  uint16_t type, name;
  uint32_t headerSize, dataSize;
};

// The entries of a well-formed .res, read here from its bytes directly.
std::vector<EntryAt> entriesOf(const std::vector<uint8_t>& f) {
  std::vector<EntryAt> out;
  size_t pos = 0;
  auto u32 = [&](size_t o) { uint32_t v; std::memcpy(&v, f.data() + o, 4); return v; };
  auto u16 = [&](size_t o) { uint16_t v; std::memcpy(&v, f.data() + o, 2); return v; };
  // A further entry is read only if its first 16 bytes fit. The reads at +10 and +14 expect type
  // and name as numbers, each behind a 0xFFFF marker, not as strings.
  while (pos + 16 <= f.size()) {
    EntryAt e{pos, u16(pos + 10), u16(pos + 14), u32(pos + 4), u32(pos)};
    out.push_back(e);
    // Entries start on 4-byte boundaries: one at 32 with a 32-byte header and 5 data bytes ends at
    // 69, so the next starts at 72. The sizes are taken on trust, hence the need for a well-formed
    // file.
    pos = (pos + e.headerSize + e.dataSize + 3) & ~size_t(3);
  }
  return out;
}

void put32(std::vector<uint8_t>& f, size_t offset, uint32_t v) { std::memcpy(&f[offset], &v, 4); }

// Damaged files go below a QNHOME of their own, so the good fixture stays intact.
class DamagedTest : public ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    // path() goes through resHome() and not through the environment, so tests can still read the
    // good files after QNHOME moves.
    damaged = path("damaged");
    for (const char* sub : {"locale", "images", "font"})
      std::filesystem::create_directories(damaged + "/" + sub);
    // This has to follow ResTest::SetUp, because the first call of resHome() sets QNHOME to the
    // good fixture itself.
    setenv("QNHOME", damaged.c_str(), 1);
  }
  // resHome() sets the variable only while building, so it must be put back here for the tests
  // that follow in the same process.
  void TearDown() override { setenv("QNHOME", restest::resHome().c_str(), 1); }

  // Loads a damaged string table; true when it loaded, else errno is checked.
  bool loadTable(const std::vector<uint8_t>& bytes) {
    restest::writeFile(damaged + "/locale/english_hurt_txt.res", bytes);
    // Clearing errno first keeps a code left by an earlier load from satisfying the checks after
    // this one.
    errno = 0;
    StringGroup g = resLoadStrings("hurt");
    if (g) {
      resFreeStrings(g);
      return true;
    }
    EXPECT_TRUE(isModuleError(errno)) << std::hex << errno;
    return false;
  }
  // With keep given, a loaded pool passes to the caller, who must free it; otherwise it is freed
  // here at once.
  bool loadPool(const std::vector<uint8_t>& bytes, ImagePool* keep = nullptr) {
    restest::writeFile(damaged + "/images/hurt_img.res", bytes);
    errno = 0;
    ImagePool p = resLoadImages("hurt");
    if (p) {
      if (keep) *keep = p; else resFreeImages(p);
      return true;
    }
    EXPECT_TRUE(isModuleError(errno)) << std::hex << errno;
    return false;
  }
  std::string damaged;
};

// Each length from 0 to one byte short of the whole is tried. A cut in an earlier entry may load
// or fail; if it fails, the helper still demands a module errno.
TEST_F(DamagedTest, EveryTruncationOfAResourceFileFailsCleanly) {
  for (const char* file : {"locale/english_editor_txt.res", "images/gui_img.res"}) {
    std::vector<uint8_t> whole = restest::readFile(path(file));
    ASSERT_FALSE(whole.empty());
    bool strings = std::strstr(file, "_txt") != nullptr;
    std::vector<EntryAt> entries = entriesOf(whole);
    const EntryAt& last = entries.back();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
      bool loaded = strings ? loadTable(part) : loadPool(part);
      // Inside the last entry the file is short; the load must say so. Only
      // the alignment padding after its data may be missing.
      if (cut > last.offset && cut < last.offset + last.headerSize + last.dataSize) {
        // With the last entry at 100, a 32-byte header and 10 data bytes, cuts 101 to 141 must
        // fail. Cut 100 drops the entry entirely, and cuts 142 and 143 lose padding alone, so
        // neither is judged here.
        EXPECT_FALSE(loaded) << file << " cut " << cut;
        EXPECT_EQ(errno, RES_ESHORT) << file << " cut " << cut;
      }
    }
  }
}

TEST_F(DamagedTest, OversizedLengthsInATableFail) {
  std::vector<uint8_t> good = restest::readFile(path("locale/english_editor_txt.res"));
  std::vector<EntryAt> entries = entriesOf(good);
  ASSERT_GE(entries.size(), 2u);
  // A 32-bit .res file opens with an empty entry, so the first real one is at index 1. Type 6 is
  // the standard string table type.
  const EntryAt& block = entries[1];
  ASSERT_EQ(block.type, 6);
  struct { size_t offset; uint32_t value; } cases[] = {
      {block.offset, 0xFFFFFFF0u},             // data size
      {block.offset, 0x7FFFFFFFu},
      {block.offset + 4, 0xFFFFFFFFu},         // header size
      {block.offset + 4, 4},                   // header too small for type and name
      {block.offset + block.headerSize, 0x0000FFFFu},  // first string's length
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    // A string's length is a 16-bit field, so two bytes are patched; put32 would also overwrite
    // the text behind it.
    if (c.offset == block.offset + block.headerSize) {
      bad[c.offset] = 0xFF;
      bad[c.offset + 1] = 0xFF;
    } else {
      put32(bad, c.offset, c.value);
    }
    EXPECT_FALSE(loadTable(bad)) << c.offset << " " << c.value;
    EXPECT_EQ(errno, RES_ESHORT);
  }
  // Loading the untouched bytes shows that the failures above came from the patched fields.
  EXPECT_TRUE(loadTable(good));
}

TEST_F(DamagedTest, ImpossibleBitmapHeadersFailThePool) {
  std::vector<uint8_t> good = restest::readFile(path("images/gui_img.res"));
  size_t bmp = 0;
  // Bitmap data in a resource starts directly with its info header, without a file header, so the
  // field offsets below count from here. Data never starts at offset 0, which lets 0 mean not
  // found.
  for (const EntryAt& e : entriesOf(good))
    if (e.type == 2 && e.name == 13) bmp = e.offset + e.headerSize;
  ASSERT_NE(bmp, 0u);
  struct { size_t field; uint32_t value; int err; } cases[] = {
      {4, 0x7FFFFFFFu, RES_ESHORT},   // width
      {4, 0x80000000u, RES_ESHORT},   // negative width
      {8, uint32_t(-4), RES_ESHORT},  // top-down rows are refused
      {8, 0x10000000u, RES_ESHORT},   // height
      {4, 0, RES_ESHORT},
      {0, 0xFFFFFFFFu, RES_ESHORT},   // header size
      {0, 8, RES_ESHORT},
      {14, 1, RES_EDEPTH},            // 1 bit
      {14, 32, RES_EDEPTH},
      {16, 1, RES_ECOMPRESSED},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    // The bit depth is 16 bits wide, and a 32-bit write at 14 would spill into the compression
    // field at 16.
    if (c.field == 14) {
      bad[bmp + 14] = uint8_t(c.value);
      bad[bmp + 15] = 0;
    } else {
      put32(bad, bmp + c.field, c.value);
    }
    EXPECT_FALSE(loadPool(bad)) << c.field << " " << c.value;
    EXPECT_EQ(errno, c.err) << c.field << " " << c.value;
  }
}

TEST_F(DamagedTest, ADamagedPngIsSkippedNotFatal) {
  std::vector<uint8_t> good = restest::readFile(path("images/gui_img.res"));
  std::vector<uint8_t> bad = good;
  for (const EntryAt& e : entriesOf(good)) {
    if (e.type != 0x1000 || e.name != 20) continue;
    size_t png = e.offset + e.headerSize;
    // Width in IHDR to 2^31-1 (the CRC no longer matches), then garbage in IDAT.
    put32(bad, png + 16, 0xFFFFFF7Fu);
    // XOR with a nonzero value changes every byte it touches. Stopping 12 bytes early leaves the
    // closing IEND chunk whole.
    for (size_t i = png + 40; i < png + e.dataSize - 12; ++i) bad[i] ^= 0x5A;
  }
  ImagePool pool = 0;
  ASSERT_TRUE(loadPool(bad, &pool));
  errno = 0;
  EXPECT_EQ(resGetImage(pool, 20), nullptr);
  EXPECT_EQ(errno, RES_ENOIMAGE);
  // The neighbouring image must still be served, so the damage stays confined to one entry.
  EXPECT_NE(resGetImage(pool, 21), nullptr);
  resFreeImages(pool);
}

TEST_F(DamagedTest, DamagedLanguageListsFail) {
  std::vector<uint8_t> good = restest::readFile(path("locale/languages.dat"));
  // The later cuts and counts rely on this layout: a 12-byte head with the record count at offset
  // 8, then four records of 200 bytes.
  ASSERT_EQ(good.size(), 12u + 4 * 200);
  std::string file = damaged + "/locale/languages.dat";
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  // Eleven bytes is one short of the head; the next case is one short of the last record.
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 11));
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));
  // Five is one more than the records present. The huge counts also probe overflow: 0x80000000 *
  // 200 wraps to 0 in 32 bits, so a size check of that width would accept it.
  for (uint32_t count : {0u, 5u, 0xFFFFFFFFu, 0x80000000u}) {
    bad.push_back(good);
    put32(bad.back(), 8, count);
  }
  for (const auto& bytes : bad) {
    restest::writeFile(file, bytes);
    errno = 0;
    EXPECT_EQ(resLoadLanguageStrings(), 0) << bytes.size();
    EXPECT_EQ(errno, RES_ELANGLIST);
  }
  // A missing list reports the same code as a damaged one.
  std::filesystem::remove(file);
  errno = 0;
  EXPECT_EQ(resLoadLanguageStrings(), 0);
  EXPECT_EQ(errno, RES_ELANGLIST);
  // A count below the records present reads only those.
  std::vector<uint8_t> two = good;
  put32(two, 8, 2);
  restest::writeFile(file, two);
  EXPECT_EQ(resLoadLanguageStrings(), 2);
  resFreeLanguageStrings();
}

TEST_F(DamagedTest, EveryTruncationOfABitmapFontFails) {
  std::vector<uint8_t> whole = restest::readFile(path("font/good.vgf"));
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    restest::writeFile(damaged + "/font/hurt.vgf",
                       std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    errno = 0;
    EXPECT_EQ(resLoadFont("hurt"), nullptr) << cut;
    // Unlike the .res files, no cut is exempt: losing just the last byte must fail too. An empty
    // file gives this code as well, not RES_ENOFILE, since it does exist.
    EXPECT_EQ(errno, RES_ENOCHUNK) << cut;
  }
}

}  // namespace

namespace {

// The names used here exist in the fixture, so the missing variable is the only reason to fail.
// The language list again answers with its own code where the other loads give RES_ENOFILE.
TEST_F(ResTest, WithoutQnhomeEveryLoadFails) {
  unsetenv("QNHOME");
  errno = 0;
  EXPECT_EQ(resLoadStrings("editor"), 0u);
  EXPECT_EQ(errno, RES_ENOFILE);
  errno = 0;
  EXPECT_EQ(resLoadImages("gui"), 0u);
  EXPECT_EQ(errno, RES_ENOFILE);
  errno = 0;
  EXPECT_EQ(resLoadFont("good"), nullptr);
  EXPECT_EQ(errno, RES_ENOFILE);
  errno = 0;
  EXPECT_EQ(resDefaultStrVersion("editor", 0), -1);
  EXPECT_EQ(errno, RES_ENOFILE);
  errno = 0;
  EXPECT_EQ(resLoadLanguageStrings(), 0);
  EXPECT_EQ(errno, RES_ELANGLIST);
  // ResTest has no TearDown to restore this. The checks above are EXPECT, not ASSERT, so a failed
  // one still lets control reach this line.
  setenv("QNHOME", restest::resHome().c_str(), 1);
}

}  // namespace
