// The per-title document files: which file the loader takes in each GUI
// family, what it takes from it, and what the saver writes (checked with the
// Python struct reader of the title records).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editorstate.h"
#include "titlefiles.h"
#include "common/filesizelimit.h"
#include "qncommon/bytes.h"
#include "recordcodec.h"
#include "records.h"
#include "titlepage.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A title file of the given magic whose stored document carries flags as its
// start-up flags, with pageCount pages without boxes.
Bytes titleFile(uint32_t magic, uint32_t flags, uint32_t current, uint32_t pageCount) {
  // The stored order is the file magic, the document record, the current page, the page count and
  // then the pages. Among files of one magic and page layout, the start-up flags let a test tell
  // which one was read.
  TitleDocument doc{};
  doc.scaleX = doc.scaleY = 1.0;
  doc.frameWidth = 720;
  doc.frameHeight = 576;
  doc.pixelAspect = doc.widthFactor = 1000;
  doc.startupFlags = flags;
  qn::ByteWriter w;
  w.u32(magic);
  writeTitleDocument(w, doc);
  w.u32(current);
  w.u32(pageCount);
  for (uint32_t i = 0; i < pageCount; ++i) {
    w.u32(PAGE_MAGIC);
    w.zeros(TITLE_PAGE_STORED_SIZE);
    w.u32(0);  // no current box
    w.u32(0);  // no boxes
  }
  return w.take();
}

// Gives each test a private installation root and points the editor's global state at members of
// the fixture. Those globals outlive a test, so TearDown has to undo what SetUp and the test have
// set.
class TitleDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it gets the string's own buffer and the
    // path is taken from the string afterwards.
    std::string pattern = (fs::temp_directory_path() / "titledocXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    prefs_ = root_ + TITLE_PREFS_FOLDER;
    fs::create_directories(prefs_);
    setenv("QNHOME", root_.c_str(), 1);
    setFamily(0, 0);
    doc_ = TitleDocument{};
    // The assignment above also clears the lists inside the document, so they have to be set up
    // after it and before anything walks or extends them.
    initList(&doc_.pages);
    initList(&doc_.textureCache);
    initList(&pages_);
    currentDocument = &doc_;
    currentPage = nullptr;
    currentTitleId = 0;
  }
  void TearDown() override {
    // The pages are freed first, then the pointers that may still refer to them or to doc_ are
    // cleared, because doc_ ends with this fixture.
    freePageList(&pages_);
    currentDocument = nullptr;
    currentPage = nullptr;
    setFamily(0, 0);
    fs::remove_all(root_);
    unsetenv("QNHOME");
  }
  // The two switches together choose the family: 0 and 0 is classic, 1 and 0 is full, 1 and 1 is
  // lite.
  static void setFamily(uint32_t newGui, int16_t lite) {
    useNewGui = newGui;
    liteMode = lite;
  }

  std::string prefs(const std::string& name) const { return prefs_ + name; }
  // The stream is a temporary that closes at the end of the statement, so the bytes are written
  // out before the code under test opens the file.
  static void save(const std::string& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // A missing file gives no value while an empty one gives an empty vector, so a comparison can
  // tell the two apart.
  static std::optional<Bytes> load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Makes a file of the title that can be neither read nor created, as in a
  // folder that refuses the template copy: a link into nowhere.
  void blockFile(const std::string& name) const { fs::create_symlink(root_ + "/nowhere/file", prefs(name)); }

  // Runs the record reader as a separate process and returns its output by field name. The dump
  // goes to root_ and not to prefs_, where it would disturb the tests that count the files.
  std::map<std::string, std::string> pythonDump(const std::string& args) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    std::string out = root_ + "/dump.txt";
    std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                      "/tests/title/engine/titlerecords.py' " + args + " > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, std::string> m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      auto space = line.find(' ');
      // The value is all that follows the first space: "pageCount 3" becomes the entry pageCount
      // with the value 3. A field that was not printed reads as an empty string later and fails
      // its comparison.
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  std::string root_;
  std::string prefs_;
  TitleDocument doc_{};
  // The list handed to the loader and the saver, separate from doc_.pages. TearDown frees it, so a
  // test may leave pages in it.
  NodeList pages_{};
};

}  // namespace

TEST_F(TitleDocumentTest, TheLoaderTakesTheFirstFileOfTheFamilyThatOpens) {
  struct Case {
    const char* what;
    uint32_t newGui;
    int16_t lite;
    std::map<std::string, Bytes> files;
    // Names that blockFile makes impossible to open, which drives the loader on to its next
    // candidate.
    std::vector<std::string> blocked;
    // The page position the loader returns, or 0 when it fails. A stored position of 0 comes back
    // as the last page: 0 with 4 pages gives 4.
    uint32_t result;
    uint32_t flags;  // the start-up flags taken over; each file has its own
  };
  const uint32_t id = 0x51;
  // The full family goes from .x3p to the bare id and then to .lqe. The magic has to suit the file
  // that was found, so .lqe needs the lite magic in the full family too.
  const Case cases[] = {
      {"classic: its own file", 0, 0, {{"00000051", titleFile(DOCUMENT_MAGIC, 11, 2, 3)}}, {}, 2, 11},
      {"classic: the older magic", 0, 0, {{"00000051", titleFile(DOCUMENT_MAGIC_V6, 12, 0, 2)}}, {}, 2, 12},
      {"classic: the full magic is refused", 0, 0, {{"00000051", titleFile(FULL_DOCUMENT_MAGIC, 13, 1, 1)}}, {}, 0, 0},
      {"full: its own file", 1, 0, {{"00000051.x3p", titleFile(FULL_DOCUMENT_MAGIC, 14, 1, 1)}}, {}, 1, 14},
      {"full: the classic file when its own cannot be opened", 1, 0,
       {{"00000051", titleFile(DOCUMENT_MAGIC, 15, 0, 1)}}, {"00000051.x3p"}, 1, 15},
      {"full: a lite fall-back needs the lite magic", 1, 0, {{"00000051.lqe", titleFile(DOCUMENT_MAGIC, 16, 1, 1)}},
       {"00000051.x3p", "00000051"}, 0, 0},
      {"full: a lite fall-back with the lite magic", 1, 0,
       {{"00000051.lqe", titleFile(LITE_DOCUMENT_MAGIC, 17, 1, 1)}}, {"00000051.x3p", "00000051"}, 1, 17},
      {"lite: its own file", 1, 1, {{"00000051.lqe", titleFile(LITE_DOCUMENT_MAGIC, 18, 0, 4)}}, {}, 4, 18},
      {"lite: the full magic is refused", 1, 1, {{"00000051.lqe", titleFile(DOCUMENT_MAGIC, 19, 1, 1)}}, {}, 0, 0},
      {"lite: the fixed fall-back", 1, 1, {{"00000000.lqe", titleFile(LITE_DOCUMENT_MAGIC, 20, 1, 1)}},
       {"00000051.lqe"}, 1, 20},
      {"no template: no file of the title is made, and the fall-back is read", 0, 0,
       {{"00000000.prf", titleFile(LITE_DOCUMENT_MAGIC, 21, 1, 1)}}, {}, 1, 21},
      {"full: an empty file of its own (an earlier copier's) is passed over for the classic one", 1, 0,
       {{"00000051.x3p", Bytes{}}, {"00000051", titleFile(DOCUMENT_MAGIC, 24, 0, 2)}}, {}, 2, 24},
      {"a cut page: 0", 0, 0, {{"00000051", [] {
                                 // The last 8 bytes are the page's two counts, so taking off 10
                                 // also cuts 2 bytes from its record. The document record is
                                 // whole, so its flags, 22, are taken over although the result is
                                 // 0.
                                 Bytes b = titleFile(DOCUMENT_MAGIC, 22, 1, 2);
                                 b.resize(b.size() - 10);
                                 return b;
                               }()}},
       {}, 0, 22},
      {"a page count beyond the pages: 0", 0, 0, {{"00000051", [] {
                                                     Bytes b = titleFile(DOCUMENT_MAGIC, 23, 1, 1);
                                                     // Bytes 492 to 495 hold the page count. Changing its
                                                     // first and last byte turns 1 into a number far
                                                     // beyond the single page that follows, while the
                                                     // document record before it stays intact.
                                                     b[492] = 0xFF;
                                                     b[495] = 0x7F;
                                                     return b;
                                                   }()}},
       {}, 0, 23},
      {"a file cut in the document record: 0", 0, 0, {{"00000051", Bytes(100, 0)}}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty folder. remove_all deletes the links made by blockFile
    // themselves and does not follow them.
    fs::remove_all(prefs_);
    fs::create_directories(prefs_);
    for (const auto& [name, bytes] : c.files) save(prefs(name), bytes);
    for (const auto& name : c.blocked) blockFile(name);
    setFamily(c.newGui, c.lite);
    freePageList(&pages_);
    // Cleared so that a refused file shows as 0 and not as the flags of the case before.
    doc_.startupFlags = 0;
    EXPECT_EQ(loadTitleDocumentFile(&doc_, &pages_, id, 0), c.result);
    EXPECT_EQ(doc_.startupFlags, c.flags);
  }
}

TEST_F(TitleDocumentTest, PagesAndTheCurrentPosition) {
  save(prefs("00000007"), titleFile(DOCUMENT_MAGIC, 1, 3, 4));
  // The answer is the stored position 3, not the count of the 4 pages read.
  EXPECT_EQ(loadTitleDocumentFile(&doc_, &pages_, 7, 0), 3u);
  EXPECT_EQ(countNodes(&pages_), 4u);

  freePageList(&pages_);
  // Only the first page; the stored position still answers.
  EXPECT_EQ(loadTitleDocumentFile(&doc_, &pages_, 7, START_FLAG_FIRST_ONLY), 3u);
  EXPECT_EQ(countNodes(&pages_), 1u);

  // A cut last page leaves the pages before it in the list.
  freePageList(&pages_);
  Bytes cut = titleFile(DOCUMENT_MAGIC, 1, 3, 4);
  // The file ends with the last page's box count, so one missing byte spoils page 4 alone.
  cut.resize(cut.size() - 1);
  save(prefs("00000007"), cut);
  EXPECT_EQ(loadTitleDocumentFile(&doc_, &pages_, 7, 0), 0u);
  EXPECT_EQ(countNodes(&pages_), 3u);
}

TEST_F(TitleDocumentTest, ANewTitleStartsAsACopyOfTheTemplates) {
  // Each template has its own flags, so the 5 expected below proves that the classic copy was
  // loaded. Its stored position 0 with 2 pages gives the result 2.
  save(prefs("00000000.def"), titleFile(DOCUMENT_MAGIC, 5, 0, 2));
  save(prefs("00000000.x3p_def"), titleFile(FULL_DOCUMENT_MAGIC, 6, 0, 1));
  save(prefs("00000000.lqe_def"), titleFile(LITE_DOCUMENT_MAGIC, 7, 0, 1));
  EXPECT_EQ(loadTitleDocumentFile(&doc_, &pages_, 0x99, 0), 2u);
  EXPECT_EQ(doc_.startupFlags, 5u);
  EXPECT_EQ(load(prefs("00000099")), load(prefs("00000000.def")));
  // The copy for the full family is made as well, although the classic family is active.
  EXPECT_EQ(load(prefs("00000099.x3p")), load(prefs("00000000.x3p_def")));
}

TEST_F(TitleDocumentTest, TheSaverWritesTheMarkerAndTheFileOfTheFamily) {
  struct Case {
    uint32_t newGui;
    int16_t lite;
    uint32_t mode;
    const char* file;
    uint32_t magic;
  };
  const Case cases[] = {
      {0, 0, GUI_MODE_CLASSIC, "00000042", DOCUMENT_MAGIC},
      {1, 0, GUI_MODE_FULL, "00000042.x3p", FULL_DOCUMENT_MAGIC},
      {1, 1, GUI_MODE_LITE, "00000042.lqe", LITE_DOCUMENT_MAGIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(prefs_);
    fs::create_directories(prefs_);
    setFamily(c.newGui, c.lite);
    guiModeUsed = c.mode;
    currentTitleId = 0x42;
    freePageList(&pages_);
    for (int i = 0; i < 3; ++i) allocTitlePage(&pages_);
    // Set again in every round, since the pages of the round before are freed. The list node is
    // the start of the page itself, hence the cast; as the second of three pages it is stored as
    // position 2.
    currentPage = reinterpret_cast<TitlePage*>(getNthNode(&pages_, 2));
    doc_.scaleX = doc_.scaleY = 1.0;
    doc_.frameWidth = 720;
    doc_.frameHeight = 576;
    doc_.startupFlags = 0x41;
    // Only the pages are passed. The document comes from currentDocument and the file name from
    // currentTitleId, so these globals have to be set first.
    ASSERT_EQ(saveTitleDocumentFile(&pages_), 1u);

    auto marker = pythonDump("dump marker '" + prefs("00000042.gmk") + "'");
    EXPECT_EQ(marker["guiMode"], std::to_string(c.mode));
    auto m = pythonDump("titlefile '" + prefs(c.file) + "'");
    EXPECT_EQ(m["magic"], std::to_string(c.magic));
    EXPECT_EQ(m["document.startupFlags"], "65");
    EXPECT_EQ(m["document.frameWidth"], "720.0");
    EXPECT_EQ(m["currentPage"], "2");
    EXPECT_EQ(m["pageCount"], "3");
    EXPECT_EQ(m["page[2].magic"], std::to_string(PAGE_MAGIC));
    // Each family writes its own file only.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefs_), fs::directory_iterator{}), 2);
  }

  // Title 0 writes the id-0 file and no marker; what it wrote loads back.
  fs::remove_all(prefs_);
  fs::create_directories(prefs_);
  setFamily(0, 0);
  currentTitleId = 0;
  // The pages and currentPage are still those of the loop's last round, which is why loading
  // answers position 2 and finds 3 pages.
  ASSERT_EQ(saveTitleDocumentFile(&pages_), 1u);
  EXPECT_FALSE(fs::exists(prefs("00000000.gmk")));
  NodeList loaded;
  initList(&loaded);
  EXPECT_EQ(loadTitleDocumentFile(&doc_, &loaded, 0, 0), 2u);
  EXPECT_EQ(countNodes(&loaded), 3u);
  // TearDown frees only pages_, so this list has to be released here.
  freePageList(&loaded);
}

TEST_F(TitleDocumentTest, AFailedSaveLeavesTheLastGoodTitle) {
  const Bytes old = titleFile(DOCUMENT_MAGIC, 9, 1, 1);
  save(prefs("00000042"), old);
  currentTitleId = 0x42;
  allocTitlePage(&pages_);
  {
    // With a limit of 0 bytes no file can grow. The inner scope ends the object's life before the
    // checks.
    FileSizeLimit fullDisk(0);
    EXPECT_EQ(saveTitleDocumentFile(&pages_), 0u);
  }
  EXPECT_EQ(load(prefs("00000042")), old);
  // No new file, not even a part of one, is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(prefs_), fs::directory_iterator()), 1);
  currentDocument = nullptr;
  EXPECT_EQ(saveTitleDocumentFile(&pages_), 0u);
}
