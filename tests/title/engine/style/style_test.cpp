// Style files and the style library: the .stl, .pic and .uci files checked
// byte by byte by the Python reader of the stored records, the preview
// geometry, the question before a style is replaced, failed writes, the
// reader's checks of what it reads, old records and the upgrade of classic
// styles in generation 3.
#include "stylefile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "editorstate.h"
#include "../recordfields.h"
#include "logger_capture.h"
#include "qnvelmgui.h"
#include "qnvelmgui_driver.h"
#include "qnvelmres.h"
#include "txlib.h"

namespace fs = std::filesystem;

// The editor's question, answered as the test says.
namespace {
int questionsAsked = 0;
int32_t questionAnswer = 0;
uint32_t lastQuestion[3] = {};
}  // namespace

// Defined outside the unnamed namespace because it needs external linkage for the style code's
// call to reach it. It returns at once, so a save that asks never waits for a user.
uint32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags) {
  ++questionsAsked;
  lastQuestion[0] = titleString;
  lastQuestion[1] = textString;
  lastQuestion[2] = buttonFlags;
  return questionAnswer;
}

namespace {

// SetUp creates a folder of this name in both style trees. A library save into a category without
// a folder is refused.
constexpr const char* kCategory = "user_0000";
constexpr uint32_t kRed = 0x51F05AFF;  // opaque YUVA red

// A file that can't be opened gives an empty vector and no error, so a test comparing two reads
// should first make sure that one of them isn't empty.
std::vector<uint8_t> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before a reader opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Stores the low byte first: 0x9E700104 becomes 04 01 70 9E. The four bytes from at on must
// already exist, as the vector isn't grown.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

// The path a texture-library settings record names.
std::string settingsPath(const SurfaceFill& fill) {
  TxPrefs prefs;
  // Copying into a TxPrefs avoids reading the byte array through a pointer of another type. The
  // bounded length on the next line copes with a path that fills its array without a terminating
  // zero.
  std::memcpy(&prefs, fill.textureSettings.bytes, sizeof prefs);
  return std::string(prefs.path, strnlen(prefs.path, sizeof prefs.path));
}

// The settings the texture library gives a record naming path.
std::string librarySettings(const char* path) {
  TxPrefs* prefs = txAllocPrefs(0);
  txSetPrefsFileName(prefs, path, 0);
  // Takes the bytes of the whole structure, not just the path, and does so before the structure is
  // freed.
  std::string bytes(reinterpret_cast<const char*>(prefs), sizeof *prefs);
  txFreePrefs(prefs, 0);
  return bytes;
}

// The caller owns the picture and releases it with opFreeImage.
OpImage* solidPicture(int width, int height, uint32_t color) {
  OpImage* image = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  for (int y = 0; y < height; ++y) {
    // Rows are found through bytesPerRow, since an image row may be longer than width * 4 bytes.
    auto* row = reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytesPerRow);
    for (int x = 0; x < width; ++x) row[x] = color;
  }
  return image;
}

// Toolkit metrics that make a preview side of 4 + 2 * (font + spacing).
void setPreviewMetrics(int fontHeight, int addHeight) {
  // Starts from the current metrics so that fields not named here keep their values. Font height
  // 14 and spacing 4 give a side of 4 + 2 * 18 = 40.
  QnguiMetrics m = qnguiMetrics();
  m.widthScale = 1.0;
  m.fontHeight = fontHeight;
  m.addHeight = addHeight;
  qnguiSetMetrics(m);
}

// Gives each test an empty home folder with both style trees and starts it in classic mode. The
// helpers make characters, run the Python reader on the files written and compare its output with
// charFields(). Mode, environment and question counters are global to the process, which is why
// SetUp puts them back.
class StyleLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "titlestyleXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // literal; the finished name is read back from tmpl.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    // The library functions find the style folders through QNHOME; without it a library save
    // returns 0.
    setenv("QNHOME", home_.c_str(), 1);
    fs::create_directories(home_ / "programs/lettrino/styles" / kCategory);
    fs::create_directories(home_ / "programs/lettrino/vexlin3/styles" / kCategory);
    qnguiReset();
    resFreeLanguage();
    resSetLanguage("english");
    setMode(0, 0);
    questionsAsked = 0;
    questionAnswer = 0;
    documentModified = 0;
    loggerCaptureClear();
  }
  void TearDown() override {
    fs::remove_all(home_);
    unsetenv("QNHOME");
    setMode(0, 0);
  }
  // Set the mode before making, saving or loading a character. With newGui 1 a new character has
  // an extension and the library works in x3Folder(); with 0 it works in classicFolder() and
  // loaded characters have no extension.
  static void setMode(uint32_t newGui, int16_t lite) {
    useNewGui = newGui;
    liteMode = lite;
  }
  fs::path classicFolder() const { return home_ / "programs/lettrino/styles" / kCategory; }
  fs::path x3Folder() const { return home_ / "programs/lettrino/vexlin3/styles" / kCategory; }

  // A default character of the running mode under a display name.
  static TitleChar* namedChar(const char16_t* name) {
    TitleChar* ch = allocTitleChar(nullptr);
    // The whole array is cleared, not just the first unit, because charFields() compares all 16
    // units and remains of a longer default name would show.
    std::memset(ch->displayName, 0, sizeof ch->displayName);
    // Stops after 15 units so that the sixteenth stays zero as the terminator; longer names are
    // cut.
    for (size_t i = 0; name[i] && i < 15; ++i) ch->displayName[i] = name[i];
    return ch;
  }

  // Returns the status of the shell command, 0 for success. The arguments go to the shell as
  // given, so callers put quotes around paths. Error output lands in the same file as normal
  // output, which lets a failed check print the reader's message.
  int python(const std::string& args, const fs::path& output) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                      "/tests/title/engine/style/stylefiles.py' " + args + " > '" + output.string() + "' 2>&1";
    return std::system(cmd.c_str());
  }
  // The "name value" lines the Python reader prints for a file.
  FieldMap pythonRead(const char* what, const fs::path& file) {
    // Every call writes the same output file, so the lines are moved into the map before another
    // call replaces them.
    const fs::path out = home_ / "python.txt";
    EXPECT_EQ(python(std::string(what) + " '" + file.string() + "'", out), 0) << readText(out);
    FieldMap m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      // Splits at the first space only, so a value may contain spaces: "picture 2 10 36 20" gives
      // the name "picture" and the value "2 10 36 20". A line without a space becomes a name with
      // an empty value.
      const auto space = line.find(' ');
      m[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return m;
  }
  static std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Python's and our spelling of a record's fields agree value by value.
  static void expectStoredFields(const FieldMap& expected, const FieldMap& stored) {
    // Runs over the expected names alone, so extra lines from the reader, such as "magic", are no
    // failure. A missing name ends the comparison.
    for (const auto& [name, value] : expected) {
      auto it = stored.find(name);
      ASSERT_NE(it, stored.end()) << name;
      // Picks the light's coordinates and length, such as "bevelLights[0].x", for comparison as
      // numbers, because Python and "%.17g" may spell one double differently. The intensity is an
      // integer and stays with the text comparison.
      const bool real = name.rfind("bevelLights", 0) == 0 && name.find("intensity") == std::string::npos;
      if (real)
        EXPECT_EQ(std::stod(value), std::stod(it->second)) << name;
      else
        EXPECT_EQ(value, it->second) << name;
    }
  }

  fs::path home_;
};

// ---- Writers, checked by the Python reader ----

TEST_F(StyleLibrary, LibrarySaveWritesRecordOnlyStyleAndNameFile) {
  struct Case {
    uint32_t newGui;
    int16_t lite;
  };
  // The record-only file clears the extension slot even for a character that owns one.
  for (const Case c : {Case{0, 0}, Case{1, 0}}) {
    SCOPED_TRACE(c.newGui);
    setMode(c.newGui, c.lite);
    const fs::path folder = c.newGui ? x3Folder() : classicFolder();
    TitleChar* ch = namedChar(u"Gold \u00e9dition");
    // A value other than 0, to show that the file doesn't carry it over: the expected record below
    // has 0 here.
    ch->legacyWord = 7;
    ch->borderWidth = 9;
    std::strcpy(ch->styleCategory, kCategory);
    ASSERT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 1);
    EXPECT_EQ(questionsAsked, 0);

    const fs::path stl = folder / "Golddition_0001.stl";
    FieldMap stored = pythonRead("style", stl);
    EXPECT_EQ(stored["magic"], std::to_string(CHAR_MAGIC));
    EXPECT_EQ(stored.count("ext.effectFlags"), 0u);
    // A shallow copy that shares the extension pointer with ch. Clearing it here affects the copy
    // only, and ch alone is freed.
    TitleChar expected = *ch;
    expected.legacyWord = 0;
    expected.extension = nullptr;
    expectStoredFields(charFields(expected, nullptr), stored);

    const FieldMap uci = pythonRead("uci", folder / "Golddition_0001.uci");
    // pythonRead() split the line after "english:", so name and value are joined again to compare
    // the full line, accent included.
    EXPECT_EQ(uci.begin()->first + " " + uci.begin()->second, "english: Gold \u00e9dition");
    EXPECT_FALSE(fs::exists(folder / "Golddition_0001.pic"));
    freeTitleChar(ch);
  }
}

TEST_F(StyleLibrary, PathSaveWritesRecordExtensionAndPreview) {
  setMode(1, 0);
  setPreviewMetrics(14, 4);  // side 40
  TitleChar* ch = namedChar(u"Neon");
  // The extension exists because the mode was set before the character was made.
  ch->extension->effectFlags = EFFECT_BORDER | EFFECT_DROP_SHADOW;
  ch->extension->shadowDistance = 12;
  OpImage* picture = solidPicture(100, 50, kRed);
  const fs::path base = home_ / "saved";
  // The path is given without a suffix; the save adds .stl and .pic itself. It returns 0 for
  // success and -1 for failure, unlike saveStyleToLibrary, which returns 1 and 0.
  ASSERT_EQ(saveStyleFile(ch, base.c_str(), picture), 0);

  FieldMap stored = pythonRead("style", base.string() + ".stl");
  EXPECT_EQ(stored["magic"], std::to_string(CHAR_EXT_MAGIC));
  expectStoredFields(charFields(*ch, ch->extension), stored);

  FieldMap pic = pythonRead("pic", base.string() + ".pic");
  EXPECT_EQ(pic["width"], "40");
  EXPECT_EQ(pic["height"], "40");
  // r = 100 / 36; 50 / r / 4 is 4.5, which rounds away from zero.
  EXPECT_EQ(pic["picture"], "2 10 36 20");
  EXPECT_EQ(pic["centre"], "0x51f05aff");

  // Without a preview the .stl is still written, and the save reports it.
  fs::remove(base.string() + ".stl");
  // Both files of the first save are removed, so the checks below can only see what the save
  // without a picture writes.
  fs::remove(base.string() + ".pic");
  EXPECT_EQ(saveStyleFile(ch, base.c_str(), nullptr), -1);
  EXPECT_TRUE(fs::exists(base.string() + ".stl"));
  EXPECT_FALSE(fs::exists(base.string() + ".pic"));
  EXPECT_EQ(saveStyleFile(nullptr, base.c_str(), picture), -1);
  opFreeImage(picture);
  freeTitleChar(ch);
}

TEST_F(StyleLibrary, PreviewPlacesTheScaledPictureInItsSquare) {
  struct Case {
    int fontHeight, addHeight, width, height;
    const char* side;
    const char* placed;  // x y width height of the picture in the preview
  };
  // The longer edge fills the side less 4, the other is rounded to a step of 4 and centred. For
  // 720 x 576 and side 40: 36 is free, r = 720 / 36 = 20, 576 / 20 = 28.8, or 7.2 steps, which
  // gives 28, and y = (40 - 28) / 2 = 6. For 1000 x 1 the height would round to 0 steps and is
  // raised to one.
  const Case cases[] = {
      {14, 4, 50, 100, "40", "10 2 20 36"},
      {14, 4, 36, 36, "40", "2 2 36 36"},
      {14, 4, 720, 576, "40", "2 6 36 28"},
      {16, 4, 1000, 1, "44", "2 20 40 4"},  // a line of a picture still shows as one step
      {20, 4, 9, 7, "52", "2 8 48 36"},     // small pictures are enlarged
  };
  setMode(1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    setPreviewMetrics(c.fontHeight, c.addHeight);
    TitleChar* ch = namedChar(u"P");
    OpImage* picture = solidPicture(c.width, c.height, kRed);
    const fs::path base = home_ / "preview";
    ASSERT_EQ(saveStyleFile(ch, base.c_str(), picture), 0);
    FieldMap pic = pythonRead("pic", base.string() + ".pic");
    EXPECT_EQ(pic["width"], c.side);
    EXPECT_EQ(pic["picture"], c.placed);
    opFreeImage(picture);
    freeTitleChar(ch);
  }

  // Metrics that leave no room for a picture: no preview file.
  setPreviewMetrics(0, 0);
  // The formula gives 4 + 2 * 0 = 4, and taking off the 4 for the margins leaves nothing, so the
  // side is reported as 0.
  EXPECT_EQ(stylePreviewSide(), 0);
  OpImage* picture = solidPicture(10, 10, kRed);
  TitleChar* ch = namedChar(u"Tiny");
  EXPECT_EQ(saveStyleFile(ch, (home_ / "tiny").c_str(), picture), -1);
  EXPECT_TRUE(fs::exists(home_ / "tiny.stl"));
  setMode(0, 0);
  // Here the missing preview is no failure: the library save returns 1 with the .stl and .uci
  // written, while saveStyleFile returned -1 for the same character and picture.
  EXPECT_EQ(saveStyleToLibrary(ch, kCategory, picture), 1);
  EXPECT_TRUE(fs::exists(classicFolder() / "Tiny_0001.uci"));
  EXPECT_FALSE(fs::exists(classicFolder() / "Tiny_0001.pic"));
  opFreeImage(picture);
  freeTitleChar(ch);
}

// Saves one display name twice with a different border width and picture. The answer decides
// whether both the record and the preview change or both stay.
TEST_F(StyleLibrary, SavingOverAStyleAsksOnce) {
  struct Case {
    int32_t answer;
    int32_t result;
    int32_t borderWidthAfter;
  };
  for (const Case c : {Case{0, 0, 3}, Case{1, 1, 8}}) {
    SCOPED_TRACE(c.answer);
    // Emptied for each case, so that the first save finds no style named "Silver" and succeeds
    // without a question.
    fs::remove_all(classicFolder());
    fs::create_directories(classicFolder());
    TitleChar* ch = namedChar(u"Silver");
    ch->borderWidth = 3;
    OpImage* picture = solidPicture(20, 20, kRed);
    ASSERT_EQ(saveStyleToLibrary(ch, kCategory, picture), 1);
    const auto oldPic = readFile(classicFolder() / "Silver_0001.pic");
    // An unreadable preview would come back empty, and the comparison at the end could then match
    // two empty vectors.
    ASSERT_FALSE(oldPic.empty());

    questionsAsked = 0;
    questionAnswer = c.answer;
    ch->borderWidth = 8;
    // Another colour than the first picture, so that a replaced preview differs in its bytes.
    OpImage* other = solidPicture(20, 20, 0xEB8080FF);
    EXPECT_EQ(saveStyleToLibrary(ch, kCategory, other), c.result);
    EXPECT_EQ(questionsAsked, 1);
    EXPECT_EQ(lastQuestion[0], 1001u);
    EXPECT_EQ(lastQuestion[1], 1050u);
    EXPECT_EQ(lastQuestion[2], 67u);
    // The same style: no second short name was made.
    EXPECT_FALSE(fs::exists(classicFolder() / "Silver_0002.stl"));
    FieldMap stored = pythonRead("style", classicFolder() / "Silver_0001.stl");
    EXPECT_EQ(stored["borderWidth"], std::to_string(c.borderWidthAfter));
    // Both sides are truth values: the preview is unchanged exactly when the answer was 0.
    EXPECT_EQ(readFile(classicFolder() / "Silver_0001.pic") == oldPic, c.answer == 0);
    opFreeImage(other);
    opFreeImage(picture);
    freeTitleChar(ch);
  }
}

// Makes writes fail through a file size limit and tries three saves: over an existing style, as a
// new library style and to a path.
TEST_F(StyleLibrary, FailedWritesLeaveNoPartialFile) {
  TitleChar* ch = namedChar(u"Copper");
  ch->borderWidth = 3;
  ASSERT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 1);
  const auto before = readFile(classicFolder() / "Copper_0001.stl");

  // Files may grow to 1000 bytes only: every style file write fails.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write call returns an error that the save code can handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);

  questionAnswer = 1;
  ch->borderWidth = 8;
  // Results are kept in variables and checked after the limit is lifted, so that the test's own
  // output isn't written under it.
  const int32_t replaced = saveStyleToLibrary(ch, kCategory, nullptr);
  TitleChar* fresh = namedChar(u"Brass");
  const int32_t added = saveStyleToLibrary(fresh, kCategory, nullptr);
  setMode(1, 0);
  TitleChar* x3 = namedChar(u"Zinc");
  const int32_t pathSave = saveStyleFile(x3, (home_ / "zinc").c_str(), nullptr);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);

  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(readFile(classicFolder() / "Copper_0001.stl"), before);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(pathSave, -1);
  EXPECT_FALSE(fs::exists(home_ / "zinc.stl"));
  // The stem drops just the last suffix, so a leftover "Copper_0001.stl.part" has the stem
  // "Copper_0001.stl" and fails here, as would any file for Brass.
  for (const auto& entry : fs::directory_iterator(classicFolder()))
    EXPECT_TRUE(entry.path().stem() == "Copper_0001") << entry.path();
  for (const auto& entry : fs::directory_iterator(home_))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  freeTitleChar(x3);
  freeTitleChar(fresh);
  freeTitleChar(ch);
}

// A style saved again takes a new file of its own: a file already beside it
// (another writer's) is left alone, and the style keeps its permission bits.
TEST_F(StyleLibrary, ResavedStylesLeaveOtherFilesAloneAndKeepTheirMode) {
  TitleChar* ch = namedChar(u"Copper");
  ASSERT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 1);
  const fs::path style = classicFolder() / "Copper_0001.stl";
  // Owner-only access differs from what a new file usually gets, so a replacement file that didn't
  // take over the mode would be noticed.
  fs::permissions(style, fs::perms::owner_read | fs::perms::owner_write);
  // Occupies the name a save might pick for its temporary file. The save has to succeed without
  // using or removing it.
  const fs::path other = style.string() + ".part";
  std::ofstream(other) << "another writer's";
  // Needed for the second save to go ahead; with the answer 0 it would return 0 and replace
  // nothing.
  questionAnswer = 1;
  ch->borderWidth = 5;
  ASSERT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 1);
  EXPECT_TRUE(fs::exists(other));
  // The mask leaves the read, write and execute bits of owner, group and others, and drops special
  // bits such as the sticky bit.
  EXPECT_EQ(fs::status(style).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(other);
  freeTitleChar(ch);
}

// Each call has one thing wrong: no character, a category that leads out of the styles folder, a
// missing folder, an empty display name or no QNHOME. The final check shows that none of them left
// a file in the category.
TEST_F(StyleLibrary, LibrarySaveRefusesWhatItCannotName) {
  TitleChar* ch = namedChar(u"Lead");
  EXPECT_EQ(saveStyleToLibrary(nullptr, kCategory, nullptr), 0);
  EXPECT_EQ(saveStyleToLibrary(ch, "../user_0000", nullptr), 0);
  EXPECT_EQ(saveStyleToLibrary(ch, "missing_0000", nullptr), 0);  // no such category folder
  std::memset(ch->displayName, 0, sizeof ch->displayName);
  EXPECT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 0);  // no display name, no file name
  unsetenv("QNHOME");
  EXPECT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 0);
  setenv("QNHOME", home_.c_str(), 1);
  EXPECT_TRUE(fs::is_empty(classicFolder()));
  freeTitleChar(ch);
}

// ---- The reader ----

TEST_F(StyleLibrary, ReaderFindsTheStyleWithOrWithoutItsExtension) {
  TitleChar* ch = namedChar(u"Ruby");
  ch->borderWidth = 6;
  ch->depth3D = 11;
  ASSERT_EQ(saveStyleToLibrary(ch, kCategory, nullptr), 1);
  // The name file's display name wins over the stored one.
  writeFile(classicFolder() / "Ruby_0001.uci",
            {0xFF, 0xFE, 'd', 0, 'e', 0, ':', 0, ' ', 0, 'R', 0, 'u', 0, 'b', 0, 'i', 0, 'n', 0, '\r', 0, '\n', 0,
             'e', 0, 'n', 0, ':', 0, ' ', 0, 'R', 0, '\r', 0, '\n', 0});
  // The name file just written is UTF-16 with the low byte first: the mark FF FE, then the lines
  // "de: Rubin" and "en: R". The language set is "english", and the name expected is that of the
  // first line. The style is asked for with and without its suffix, and both must find the same
  // file.
  for (const char* name : {"Ruby_0001", "Ruby_0001.stl"}) {
    SCOPED_TRACE(name);
    TitleChar* read = loadStyleFromLibrary(kCategory, name);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->borderWidth, 6);
    EXPECT_EQ(read->depth3D, 11);
    EXPECT_EQ(std::u16string(read->displayName), u"Rubin");
    EXPECT_EQ(read->extension, nullptr);
    freeTitleChar(read);
  }
  // Without its name file the stored display name stays.
  fs::remove(classicFolder() / "Ruby_0001.uci");
  TitleChar* read = loadStyleFromLibrary(kCategory, "Ruby_0001");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::u16string(read->displayName), u"Ruby");
  freeTitleChar(read);
  freeTitleChar(ch);
}

// The first four bytes of a file decide whether an extension is read, whatever the extension slot
// inside the record says. Two files with slots that contradict their magic show this.
TEST_F(StyleLibrary, MagicDecidesWhetherAnExtensionFollows) {
  setMode(1, 0);
  TitleChar* ch = namedChar(u"Jade");
  ch->extension->effectFlags = EFFECT_3D;
  ch->extension->shadowBlur = 33;
  ch->depth3D = 12;

  // A record-only file whose slot claims an extension: nothing more is read.
  auto recordOnly = encodeStyleFile(*ch, false);
  // The record starts after the 4 magic bytes, and its extension slot is at offset 1484 within it.
  putU32(recordOnly, 4 + 1484, 1);
  // An extension file whose slot was left 0: the extension is read all the same.
  auto withExt = encodeStyleFile(*ch, true);
  ASSERT_EQ(withExt.size(), STYLE_FILE_EXT_SIZE);
  putU32(withExt, 4 + 1484, 0);
  // Reference words hold whatever the writing process had in memory.
  for (size_t at : {1588u, 1592u, 1596u, 1600u, 1644u}) putU32(withExt, 4 + at, 0xDEADBEEF);

  writeFile(x3Folder() / "a.stl", recordOnly);
  writeFile(x3Folder() / "b.stl", withExt);
  TitleChar* a = loadStyleFromLibrary(kCategory, "a");
  TitleChar* b = loadStyleFromLibrary(kCategory, "b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The record-only style was upgraded; the extension style kept its effects.
  EXPECT_EQ(a->extension->shadowBlur, 20);
  EXPECT_EQ(b->extension->effectFlags, uint32_t(EFFECT_3D));
  EXPECT_EQ(b->extension->shadowBlur, 33);
  EXPECT_EQ(b->charImage, nullptr);
  EXPECT_EQ(b->glyphMaps, nullptr);
  EXPECT_EQ(b->ftLibrary, nullptr);
  EXPECT_EQ(b->ftFace, nullptr);
  EXPECT_EQ(b->shadowImage, nullptr);
  freeTitleChar(a);
  freeTitleChar(b);

  // The classic editor keeps no extension of what it reads.
  setMode(0, 0);
  // The classic library looks in its own tree, so the file is copied there before it is loaded.
  fs::copy_file(x3Folder() / "b.stl", classicFolder() / "b.stl");
  TitleChar* classic = loadStyleFromLibrary(kCategory, "b");
  ASSERT_NE(classic, nullptr);
  EXPECT_EQ(classic->extension, nullptr);
  EXPECT_EQ(classic->depth3D, 12);
  freeTitleChar(classic);
  freeTitleChar(ch);
}

// A file that is too short is refused silently, while a wrong magic also logs one event.
TEST_F(StyleLibrary, ReaderRefusesDamagedFiles) {
  TitleChar* ch = namedChar(u"Opal");
  const auto good = encodeStyleFile(*ch, true);
  auto badMagic = good;
  // The rest of the file stays complete, so the magic alone can be the reason for the refusal.
  putU32(badMagic, 0, 0x9E700104);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool logged;
  };
  const Case cases[] = {
      {"short magic", {0x04, 0x02}, false},
      {"wrong magic", badMagic, true},
      {"short record", std::vector<uint8_t>(good.begin(), good.begin() + 1000), false},
      {"short extension", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the count below belongs to this load.
    loggerCaptureClear();
    writeFile(classicFolder() / "bad.stl", c.bytes);
    EXPECT_EQ(loadStyleFromLibrary(kCategory, "bad"), nullptr);
    const auto events = loggerCapturedFor(TITLE_MODULE);
    EXPECT_EQ(events.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(events[0].file, "src\\char");
    }
  }
  // With a good file in place, the refusals below come from the names: "../styles/user_0000" and
  // "../user_0000/good" would both lead to this very file if they were followed. The last load
  // shows that it can be read.
  writeFile(classicFolder() / "good.stl", good);
  EXPECT_EQ(loadStyleFromLibrary(kCategory, "missing"), nullptr);
  EXPECT_EQ(loadStyleFromLibrary("../styles/user_0000", "good"), nullptr);
  EXPECT_EQ(loadStyleFromLibrary(kCategory, "../user_0000/good"), nullptr);
  EXPECT_EQ(loadStyleFromLibrary(kCategory, ""), nullptr);
  TitleChar* read = loadStyleFromLibrary(kCategory, "good");
  EXPECT_NE(read, nullptr);
  freeTitleChar(read);
  freeTitleChar(ch);
}

// In old records the category begins three bytes earlier, inside the word at offset 16. The reader
// takes the low byte as legacyWord and puts the letters in the other three before the stored name.
// The joined name is then checked like any other.
TEST_F(StyleLibrary, OldRecordsJoinTheCategoryAndCheckItAgain) {
  struct Case {
    uint32_t word;
    const char* stored;
    uint32_t newGui;
    uint32_t legacyWord;
    std::string category;
  };
  // Must stay alive as long as the cases, one of which holds a pointer into it. The 3 letters
  // "abc" and 63 q make 66; the result keeps 63 of them, "abc" and 60 q, and the last byte is the
  // terminating zero.
  const std::string longTail(63, 'q');
  const Case cases[] = {
      {0x00656401, "fault_0000", 0, 1, "default_0000"},  // 'd' 'e' before the stored name
      {0x00006109, "ll_0002", 0, 9, "all_0002"},
      {0x2E780003, "y", 0, 3, "y"},  // the letters end at the first zero byte
      {0x002E7803, ".y", 0, 3, "default_0000"},          // "x.." + "y" leaves the folder
      {0x002E7803, ".y", 1, 3, ""},
      {0x002F6105, "b", 0, 5, "default_0000"},           // "a/b"
      {0x635C6104, "c", 0, 4, "default_0000"},           // "a\\cc"
      {0x63626107, longTail.c_str(), 0, 7, "abc" + std::string(60, 'q')},
      {1, "keep_0000", 0, 1, "keep_0000"},              // today's layout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    setMode(c.newGui, 0);
    TitleChar ch{};
    ch.size = ch.widthSize = 0x1900;
    auto bytes = encodeStyleFile(ch, false);
    // Stored low byte first: 0x00656401 becomes 01 'd' 'e' 00, so legacyWord is 1 and "de" goes
    // before "fault_0000". For 0x2E780003 the second byte is already zero, so no letter is taken
    // and 'x' and '.' are ignored.
    putU32(bytes, 4 + 16, c.word);
    std::memset(bytes.data() + 4 + 20, 0, 64);
    // The field is cleared first, so a shorter name ends with a zero. The limit of 64 keeps the
    // copy inside the category field.
    std::memcpy(bytes.data() + 4 + 20, c.stored, std::min<size_t>(std::strlen(c.stored), 64));
    TitleChar* read = decodeStyleFile(bytes, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->legacyWord, c.legacyWord);
    EXPECT_EQ(std::string(read->styleCategory), c.category);
    EXPECT_EQ(read->styleCategory[TITLE_NAME_SIZE - 1], 0);
    freeTitleChar(read);
  }
}

// ---- Classic styles read by the generation-3 editor ----

TEST_F(StyleLibrary, ClassicStylesGetTheGenerationThreeEffects) {
  struct Case {
    const char* what;
    int32_t overlayMode, borderWidth, depth3D, distortionAmount;
    uint32_t effects;
    uint32_t maskMapping;
  };
  const Case cases[] = {
      {"tiled overlay", 1, 2, 0, 0, EFFECT_MASK | EFFECT_BORDER, 0},
      {"one shape", 2, 2, 0, 0, EFFECT_MASK | EFFECT_BORDER, 1},
      {"no overlay, no border", 0, 0, 0, 0, 0, 0},
      {"extruded and distorted", 0, 3, 12, 7, EFFECT_BORDER | EFFECT_3D | EFFECT_DISTORTION, 0},
  };
  // Built by the texture library itself, so the comparison below covers the whole settings record
  // and not only its path.
  const std::string stockMask = librarySettings("/imagepool/alpha/vexlin3ip/geometric/circle_01.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The character has to be made in classic mode. The loop below then switches to generation 3
    // to read it.
    setMode(0, 0);
    TitleChar* classic = namedChar(u"Old");
    classic->overlayMode = c.overlayMode;
    classic->overlaySize = 30;
    classic->maskSpacing = 70;
    // The library path drops the number from the folder: "forms_0000" and "star_02.png" become
    // ".../forms/star_02.png".
    std::strcpy(classic->overlayFolder, "forms_0000");
    std::strcpy(classic->overlayFile, "star_02.png");
    classic->borderWidth = c.borderWidth;
    classic->depth3D = c.depth3D;
    classic->direction3D = 2;
    classic->bevelWidth = 15;
    classic->distortionAmount = c.distortionAmount;
    classic->distortionStyle = 1;
    classic->face.fillType = FILL_TEXTURE_FILE;  // concrete_0000/concrete_03.jpg
    classic->side.fillType = FILL_TEXTURE_FILE;
    classic->side.color = 0x11223344;
    std::strcpy(classic->side.textureFolder, "wood_0000");
    std::strcpy(classic->side.textureFile, "oak_01.jpg");
    // The encoded bytes don't depend on the character any more, so it can be freed here and the
    // same bytes decoded once for each lite setting.
    const auto bytes = encodeStyleFile(*classic, false);
    freeTitleChar(classic);

    for (int16_t lite : {0, 1}) {
      setMode(1, lite);
      // Reset before each decode, so the 1 expected below comes from this upgrade and not from the
      // pass before.
      documentModified = 0;
      TitleChar* ch = decodeStyleFile(bytes, nullptr);
      ASSERT_NE(ch, nullptr);
      ASSERT_NE(ch->extension, nullptr);
      const TitleCharExt& ext = *ch->extension;
      EXPECT_EQ(documentModified, 1u);
      EXPECT_EQ(ext.effectFlags, c.effects);
      EXPECT_EQ(ch->face.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
      EXPECT_EQ(settingsPath(ch->face), "/imagepool/color/vexlin3ip/concrete/concrete_03.jpg");
      EXPECT_EQ(ext.shadowFill.fillType, uint32_t(FILL_COLOR));
      EXPECT_EQ(ext.shadowFill.color, 0x1080807Fu);
      // None of the cases flags a drop shadow, yet its settings are filled in, so that switching
      // it on later starts from usable values.
      EXPECT_EQ(ext.shadowDirection, 4);
      EXPECT_EQ(ext.shadowDistance, 10);
      EXPECT_EQ(ext.shadowBlur, 20);
      EXPECT_EQ(ext.maskFill.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
      // Overlay mode 1 gives mapping 0 and mode 2 gives mapping 1. The overlay's size 30 and
      // spacing 70 move along with its picture.
      if (c.effects & EFFECT_MASK) {
        EXPECT_EQ(settingsPath(ext.maskFill), "/imagepool/alpha/vexlin3ip/forms/star_02.png");
        EXPECT_EQ(ext.maskFill.mapping, c.maskMapping);
        EXPECT_EQ(ext.maskFill.textureScale, 30);
        EXPECT_EQ(ch->maskSpacing, 70);
      } else {
        // Without an overlay the stored folder, file, size 30 and spacing 70 are all dropped in
        // favour of the stock circle, scale 5 and spacing 50.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ext.maskFill.textureSettings.bytes),
                              TEXTURE_SETTINGS_SIZE),
                  stockMask);
        EXPECT_EQ(ext.maskFill.mapping, 0u);
        EXPECT_EQ(ext.maskFill.textureScale, 5);
        EXPECT_EQ(ch->maskSpacing, 50);
      }
      // A width of 2 or 3 is kept with borderMode 0. A width of 0 becomes 4 with borderMode 1,
      // while the effect stays off.
      if (c.effects & EFFECT_BORDER) {
        EXPECT_EQ(ch->borderWidth, c.borderWidth);
        EXPECT_EQ(ext.borderMode, 0);
      } else {
        EXPECT_EQ(ch->border.fillType, uint32_t(FILL_COLOR));
        EXPECT_EQ(ch->border.color, 0x108080FFu);
        EXPECT_EQ(ch->borderWidth, 4);
        EXPECT_EQ(ext.borderMode, 1);
      }
      if (c.effects & EFFECT_3D) {
        EXPECT_EQ(ch->side.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
        EXPECT_EQ(settingsPath(ch->side), "/imagepool/color/vexlin3ip/wood/oak_01.jpg");
        EXPECT_EQ(ch->depth3D, 12);
        EXPECT_EQ(ch->direction3D, 2);
        EXPECT_EQ(ch->bevelWidth, 15);
      } else {
        // The record held a wood texture, direction 2 and bevel 15. With depth 0 they weren't
        // visible, so the upgrade replaces them with a plain colour and stock values.
        EXPECT_EQ(ch->side.fillType, uint32_t(FILL_COLOR));
        EXPECT_EQ(ch->side.color, vgRGB2YUV(0xA0A0A0FF));
        EXPECT_EQ(ch->depth3D, 10);
        EXPECT_EQ(ch->direction3D, 0);
        EXPECT_EQ(ch->bevelWidth, 0);
      }
      if (c.effects & EFFECT_DISTORTION) {
        EXPECT_EQ(ch->distortionAmount, 7);
        EXPECT_EQ(ch->distortionStyle, 1);
      } else {
        // The stored style 1 is replaced as well, because an amount of 0 means that the distortion
        // wasn't in use.
        EXPECT_EQ(ch->distortionStyle, 3);
        EXPECT_EQ(ch->distortionScope, 0);
        EXPECT_EQ(ch->distortionAmount, 4);
        EXPECT_EQ(ch->distortionSubdivision, 3);
      }
      // Also ends the use of ext, which refers into this character.
      freeTitleChar(ch);
    }
  }
}

}  // namespace
