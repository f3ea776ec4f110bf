// The settings file and the template copying, with the stored bytes checked
// by the Python struct reader of the title records.
#include "titlefiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/filesizelimit.h"
#include "editorutil.h"
#include "editorstate.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the lowest byte first, whatever the machine's own order: 0x1A2B becomes 2B 1A 00 00.
void putU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A settings file: magic, names, grid step, border lines, keep font, then
// reserved bytes counting up so that their place shows.
Bytes settingsBytes(uint32_t magic, const char* name, uint16_t grid, size_t blockBytes = EDITOR_SETTINGS_STORED_SIZE) {
  Bytes b;
  putU32(b, magic);
  // The offsets below count from the start of this block; in the file they lie 4 higher, behind
  // the magic.
  Bytes block(EDITOR_SETTINGS_STORED_SIZE, 0);
  // At most 27 bytes go into the zeroed 28-byte field, so a terminator remains even after a long
  // name.
  std::strncpy(reinterpret_cast<char*>(block.data()), name, 27);
  std::strncpy(reinterpret_cast<char*>(block.data()) + 28, "stylefolder", 27);
  block[56] = uint8_t(grid);
  block[57] = uint8_t(grid >> 8);
  block[58] = 1;
  block[60] = 1;
  // Neighbouring bytes differ, so a shifted copy is noticed. The value wraps at 256: byte 64 holds
  // 448 - 256 = 192.
  for (size_t i = 64; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  // A smaller blockBytes cuts off the end: with 40 the block stops inside the second name, and the
  // grid step at 56 is missing.
  block.resize(blockBytes);
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

// Gives each test its own installation root through QNHOME and a zeroed settings block. The
// settings and the mode switches are globals, so a value left by one test would otherwise reach
// the next.
class TitleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "titlefilesXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    prefs_ = root_ + TITLE_PREFS_FOLDER;
    fs::create_directories(prefs_);
    setenv("QNHOME", root_.c_str(), 1);
    liteMode = 0;
    useNewGui = 0;
    editorSettings = {};
  }
  void TearDown() override {
    fs::remove_all(root_);
    unsetenv("QNHOME");
    liteMode = 0;
  }

  std::string prefs(const std::string& name) const { return prefs_ + name; }
  static void save(const std::string& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static std::optional<Bytes> load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // The fields of a stored record as the Python reader prints them.
  std::map<std::string, std::string> pythonDump(const std::string& args) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    // Written beside the prefs folder, not into it, so that the dump never counts as a file of the
    // editor.
    std::string out = root_ + "/dump.txt";
    std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                      "/tests/title/engine/titlerecords.py' " + args + " > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, std::string> m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  std::string root_;
  std::string prefs_;
};

// Builds the form in which the reader prints a name field, two digits a byte. "Action_0000" in 28
// bytes gives 11 bytes of text, starting with 4163, and 17 zero bytes, so leftovers behind the
// terminator would fail the comparison too.
std::string hexOf(const char* text, size_t size) {
  std::string s;
  static const char* digits = "0123456789abcdef";
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = i < std::strlen(text) ? uint8_t(text[i]) : 0;
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace

TEST_F(TitleFilesTest, ReadingSettingsFollowsTheFamilyAndTheMagic) {
  struct Case {
    const char* what;
    int16_t lite;
    // No value means that the file does not exist, which differs from a file too short to read.
    std::optional<Bytes> prf;
    std::optional<Bytes> lqe;
    const char* styleName;  // expected
    uint16_t gridStep;      // expected; 7 is what the block held before
  };
  // The style name shows how far reading came: the default after a whole block or without a file,
  // "kept" when the magic was refused or cut, and the file's own name when the block ended early.
  const Case cases[] = {
      {"no file: the default style, the rest as it was", 0, {}, {}, "Action_0000", 7},
      {"another style in the file still starts the run with the default", 0,
       settingsBytes(DOCUMENT_MAGIC, "Other_0001", 16), {}, "Action_0000", 16},
      {"full modes fall back to the lite file", 0, {}, settingsBytes(LITE_DOCUMENT_MAGIC, "Lite", 9), "Action_0000",
       9},
      {"the full file with the lite magic is refused", 0, settingsBytes(LITE_DOCUMENT_MAGIC, "Other", 16),
       settingsBytes(LITE_DOCUMENT_MAGIC, "Lite", 9), "kept", 7},
      {"the lite file with the full magic is refused", 0, {}, settingsBytes(DOCUMENT_MAGIC, "Lite", 9), "kept", 7},
      {"lite mode never reads the full file", 1, settingsBytes(DOCUMENT_MAGIC, "Other", 16), {}, "Action_0000", 7},
      {"lite mode reads its own file", 1, settingsBytes(DOCUMENT_MAGIC, "Other", 16),
       settingsBytes(LITE_DOCUMENT_MAGIC, "Lite", 9), "Action_0000", 9},
      {"a short block keeps what it read and sets no names", 0,
       settingsBytes(DOCUMENT_MAGIC, "Partial", 16, 40), {}, "Partial", 7},
      {"a file shorter than its magic changes nothing", 0, Bytes{0x07, 0x04}, {}, "kept", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(prefs("lettrino.prf"));
    fs::remove(prefs("lettrino.lqe"));
    if (c.prf) save(prefs("lettrino.prf"), *c.prf);
    if (c.lqe) save(prefs("lettrino.lqe"), *c.lqe);
    liteMode = c.lite;
    editorSettings = {};
    // Marks the block before the read, so that a field left alone can be told from one that was
    // read or set to a default.
    std::strcpy(editorSettings.styleName, "kept");
    editorSettings.gridStep = 7;
    readEditorSettings();
    EXPECT_STREQ(editorSettings.styleName, c.styleName);
    EXPECT_EQ(editorSettings.gridStep, c.gridStep);
    // The category gets its default together with the style name, so it is checked in just those
    // cases.
    if (std::strcmp(c.styleName, "Action_0000") == 0) {
      EXPECT_STREQ(editorSettings.styleCategory, "default_0000");
    }
  }
}

TEST_F(TitleFilesTest, StoredNamesAreTerminated) {
  Bytes b = settingsBytes(DOCUMENT_MAGIC, "", 3, 40);
  // The 36 bytes fill the 28-byte name and 8 bytes of the next field. The block has to be short,
  // because after a whole one the default would replace the name and hide a missing terminator.
  std::memset(b.data() + 4, 'x', 36);  // a name without its terminator, cut short
  save(prefs("lettrino.prf"), b);
  readEditorSettings();
  EXPECT_EQ(std::strlen(editorSettings.styleName), SETTINGS_STYLE_NAME_SIZE - 1);
}

TEST_F(TitleFilesTest, WrittenSettingsAreTheStoredLayoutWithTheReservedBytesKept) {
  for (int16_t lite : {0, 1}) {
    SCOPED_TRACE(lite);
    liteMode = lite;
    const char* file = lite ? "lettrino.lqe" : "lettrino.prf";
    uint32_t magic = lite ? LITE_DOCUMENT_MAGIC : DOCUMENT_MAGIC;
    Bytes stored = settingsBytes(magic, "Other", 24);
    save(prefs(file), stored);
    readEditorSettings();
    // The file holds 1 here, so the 0 found afterwards proves that the block in memory was
    // written.
    editorSettings.visibleAreaLines = 0;
    writeEditorSettings();

    auto m = pythonDump("dump settings '" + prefs(file) + "'");
    EXPECT_EQ(m["magic"], std::to_string(magic));
    EXPECT_EQ(m["styleName"], hexOf("Action_0000", 28));
    EXPECT_EQ(m["styleCategory"], hexOf("default_0000", 28));
    EXPECT_EQ(m["gridStep"], "24");
    EXPECT_EQ(m["visibleAreaLines"], "0");
    EXPECT_EQ(m["keepFont"], "1");
    auto back = load(prefs(file));
    ASSERT_TRUE(back);
    // Has to stop the test on a wrong size, since the comparison below reads as many bytes from
    // back as stored holds.
    ASSERT_EQ(back->size(), SETTINGS_FILE_SIZE);
    // The reserved bytes start at 64 in the block, which is 68 in the file behind the 4-byte
    // magic.
    EXPECT_TRUE(std::equal(stored.begin() + 68, stored.end(), back->begin() + 68)) << "reserved bytes changed";
  }
}

TEST_F(TitleFilesTest, SettingsThatCannotBeWrittenLeaveTheOldFile) {
  Bytes stored = settingsBytes(DOCUMENT_MAGIC, "Other", 24);
  save(prefs("lettrino.prf"), stored);
  // The new file cannot be written: the disk is full.
  editorSettings.gridStep = 99;
  {
    // The object lives for the write alone. The grid step 99 would show in the file if the old one
    // had been touched.
    FileSizeLimit fullDisk(0);
    writeEditorSettings();
  }
  EXPECT_EQ(load(prefs("lettrino.prf")), stored);
  EXPECT_EQ(std::distance(fs::directory_iterator(prefs_), fs::directory_iterator()), 1) << "no new file is left";
}

TEST_F(TitleFilesTest, TemplateCopyMakesOnlyWholeCopies) {
  // The 0 and the 255 show that the copy is made by bytes and does not end at a terminator.
  const Bytes content = {1, 2, 3, 0, 255};
  save(prefs("source"), content);
  EXPECT_EQ(copyTemplateFile(prefs("source").c_str(), prefs("copy").c_str()), 0);
  EXPECT_EQ(load(prefs("copy")), content);

  // A missing template makes no file: an empty one would stop the loader.
  EXPECT_EQ(copyTemplateFile(prefs("missing").c_str(), prefs("empty").c_str()), -1);
  EXPECT_FALSE(fs::exists(prefs("empty")));

  // The target's folder does not exist, so the copy cannot be created and the call reports -1.
  EXPECT_EQ(copyTemplateFile(prefs("source").c_str(), (prefs_ + "no/such/folder").c_str()), -1);
}

TEST_F(TitleFilesTest, TemplatesAreCopiedToTheFilesThatAreMissing) {
  // Each template holds a letter of its own, so a copy made from the wrong one is noticed.
  const std::map<std::string, Bytes> templates = {
      {"00000000.def", {'c'}}, {"00000000.x3p_def", {'f'}}, {"00000000.lqe_def", {'l'}}};
  for (const auto& [name, bytes] : templates) save(prefs(name), bytes);
  // This file exists before the copying, so its content must survive while the two other files of
  // the title are made.
  save(prefs("00001a2b.x3p"), {'o', 'w', 'n'});

  // One call fills in the files of id 0 as well as those of the given title.
  copyTitleFileTemplates(0x1A2B);

  const std::map<std::string, Bytes> expected = {
      {"00000000", {'c'}},     {"00000000.x3p", {'f'}}, {"00000000.lqe", {'l'}},
      {"00001a2b", {'c'}},     {"00001a2b.lqe", {'l'}},
      {"00001a2b.x3p", {'o', 'w', 'n'}},  // a title's own file is kept
  };
  for (const auto& [name, bytes] : expected) EXPECT_EQ(load(prefs(name)), bytes) << name;
}

TEST(TitleFilePath, HoldsTheDoubledSlashAndTheLowerCaseId) {
  setenv("QNHOME", "/root-of-install", 1);
  char path[PATH_MAX];
  // The id is padded to eight digits, so 0xABCDEF becomes 00abcdef.
  ASSERT_TRUE(titleFilePath(FULL_FILE, 0xABCDEF, path, sizeof path));
  EXPECT_STREQ(path, "/root-of-install//programs/lettrino/prefs/00abcdef.x3p");
  char small[20];
  // A path that does not fit the buffer is reported as a failure; 20 bytes are too few even for
  // the folder.
  EXPECT_FALSE(titleFilePath(FULL_FILE, 1, small, sizeof small));
  unsetenv("QNHOME");
  // Without QNHOME there is no root to build on, so the call fails although the buffer is large
  // enough.
  EXPECT_FALSE(titleFilePath(FULL_FILE, 1, path, sizeof path));
}
