// The file requester driven through the headless toolkit over a directory of
// named items made at test time: what it lists and in which order, the
// answers of load, save and delete, the name files it makes, renews and
// removes (read back with Python), its questions and message boxes, the
// directory it resolves and the answers that do not fit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qnzxtoollib.h"
#include "vreq_requester_fixture.h"

namespace {

using namespace vreqtest;
namespace fs = std::filesystem;

constexpr char kItems[] = "/programs/lettrino/archive/pages/";

VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) found = h;
  }
  return found;
}

// The reply of the requester: return value, descriptor and answers.
struct Answer {
  int rc = 0;
  int error = 0;
  uint32_t result = 0;
  uint32_t mode = 0;
  std::string path;
  std::u16string name;
};

class VreqFileRequest : public RequesterFixture {
 protected:
  void SetUp() override {
    RequesterFixture::SetUp();
    dir_ = home_->root() / "programs/lettrino/archive/pages";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string dirText() const { return dir_.string() + "/"; }

  void item(const std::string& shortName, const std::u16string& name, int64_t mtime = 0) {
    ASSERT_EQ(zxtlUcFnWriteUcn(dirText().c_str(), shortName.c_str(), name.c_str()), 0);
    if (mtime != 0) setTime(shortName + ".ucn", mtime);
  }
  // A name file of the title editor's kind: one line per language.
  void languageItem(const std::string& shortName, const std::u16string& name) {
    std::u16string content = u"\xFEFF" u"english: " + name + u"\r\n";
    std::vector<uint8_t> bytes;
    for (char16_t u : content) {
      bytes.push_back(static_cast<uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    writeBytes(dir_ / (shortName + ".uci"), bytes);
  }
  void setTime(const std::string& file, int64_t seconds) {
    struct timespec t[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / file).c_str(), t, 0), 0);
  }
  int64_t timeOf(const std::string& file) const {
    struct stat st{};
    EXPECT_EQ(stat((dir_ / file).c_str(), &st), 0);
    return st.st_mtime;
  }

  static Answer request(uint32_t mode, const std::function<void()>& script, const XCHAR* preset = nullptr,
                        const char* directory = kItems, uint16_t pathMax = 400, uint16_t nameMax = 100) {
    script();
    char path[512] = "untouched";
    XCHAR name[128] = u"untouched";
    FileRequestDescriptor d{nullptr, directory, preset, mode, path, pathMax, name, nameMax, 0xDEAD};
    errno = 0;
    Answer a;
    a.rc = vreqFileRequest(&d);
    a.error = errno;
    a.result = d.result;
    a.mode = d.mode;
    a.path = path;
    a.name = name;
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(qnguiScriptPending(), 0u);
    return a;
  }
  // Picks a row of the list, then OK.
  static std::function<void()> pick(long row) {
    return [row] {
      qnguiScriptAction([row] { qnguiScriptPress(newest("list view"), row); });
      qnguiScriptKey(VG_KEY_RETURN);
    };
  }
  static std::function<void()> typeName(const std::u16string& name) {
    return [name] {
      qnguiScriptAction([name] { qnguiScriptEdit(newest("input"), name); });
      qnguiScriptKey(VG_KEY_RETURN);
    };
  }
  static void captureRows(std::vector<std::u16string>* rows) {
    qnguiScriptAction([rows] {
      QnguiGadgetInfo g;
      ASSERT_TRUE(qnguiGadget(newest("list view"), &g));
      *rows = g.rows;
    });
  }
  // Every text drawn so far: the builder draws the title tab's text too.
  static std::vector<std::u16string> textsDrawn() {
    std::vector<std::u16string> out;
    for (const QnguiCall& call : qnguiJournal())
      if (call.name == "vgBoxText") out.emplace_back(reinterpret_cast<const XCHAR*>(call.args[1]));
    return out;
  }
  static bool drawn(const std::u16string& text) {
    const auto all = textsDrawn();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  static std::vector<std::u16string> namesOf(const std::vector<std::u16string>& rows) {
    std::vector<std::u16string> names;
    for (const auto& r : rows) names.push_back(r.substr(0, r.find(u'\t')));
    return names;
  }

  fs::path dir_;
};

TEST_F(VreqFileRequest, LoadListsNameFilesWithTheirTimesAndAnswersTheChosenItem) {
  item("beta_0001", u"Beta", 1700000000);
  item("alpha_0001", u"alpha", 1600000000);
  languageItem("gamma_0001", u"Gamma");
  setTime("gamma_0001.uci", 1500000000);
  writeBytes(dir_ / "beta_0001.pag", {1, 2, 3});  // the caller's data file: not listed

  std::vector<std::u16string> rows;
  bool titled = false, okText = false;
  auto script = [&] {
    captureRows(&rows);
    qnguiScriptAction([&] {
      titled = drawn(u"Load item");
      okText = qnguiFindGadget(u"Open") != 0;
    });
    pick(1)();
  };
  // An option bit that has no effect, kept in the mode word.
  Answer a = request(FILEREQ_LOAD | 0x20000, script);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 1u);
  EXPECT_EQ(a.mode, FILEREQ_LOAD | 0x20000);
  EXPECT_EQ(a.path, dirText() + "beta_0001");
  EXPECT_EQ(a.name, u"Beta");
  EXPECT_TRUE(titled);
  EXPECT_TRUE(okText);
  expectClosedAndClipRestored();

  // Sorted by name, letters folded; the second column is the local date and
  // the 24-hour time of the name file, as Python's strftime gives them.
  EXPECT_EQ(namesOf(rows), (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma"}));
  const std::string times = runPython(
      "import sys,time\n"
      "for t in sys.argv[1:]: print(time.strftime(\"%x %H:%M\", time.localtime(int(t))))",
      {"1600000000", "1700000000", "1500000000"});
  std::vector<std::u16string> expectedTimes;
  size_t start = 0;
  for (size_t end; (end = times.find('\n', start)) != std::string::npos; start = end + 1)
    expectedTimes.emplace_back(times.begin() + static_cast<long>(start), times.begin() + static_cast<long>(end));
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(expectedTimes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].substr(rows[i].find(u'\t') + 1), expectedTimes[i]);
}

TEST_F(VreqFileRequest, ListingEndsAtANameFileThatCannotBeRead) {
  for (const char* name : {"a1", "b2", "c3", "d4", "e5"}) item(name, std::u16string(name, name + 2));
  // Without its byte-order mark the reader refuses the file.
  writeBytes(dir_ / "bad.ucn", {'B', 0, 'a', 0, 'd', 0});
  std::vector<std::u16string> expected;
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string stem = e.path().stem().string();
    if (stem == "bad") break;
    expected.emplace_back(stem.begin(), stem.end());
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::u16string> rows;
  Answer a = request(FILEREQ_LOAD, [&] {
    captureRows(&rows);
    qnguiScriptPressText(u"Cancel");
  }, u"e5");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 2u);
  EXPECT_EQ(namesOf(rows), expected);
  EXPECT_EQ(warningsFrom("src\\vreqFileRequest").size(), 1u);
}

TEST_F(VreqFileRequest, HeaderClicksSortByNameOrTimeEitherWay) {
  item("b", u"B", 300);
  item("a", u"A", 100);
  item("c", u"C", 200);
  std::vector<std::u16string> first, byNameDown, byTimeDown, byTimeUp;
  Answer a = request(FILEREQ_LOAD, [&] {
    captureRows(&first);
    qnguiScriptPressText(u"Name");
    captureRows(&byNameDown);
    qnguiScriptPressText(u"Date");
    captureRows(&byTimeDown);
    qnguiScriptPressText(u"Date");
    captureRows(&byTimeUp);
    // The row chosen after sorting is the item it shows.
    pick(0)();
  });
  EXPECT_EQ(namesOf(first), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(namesOf(byNameDown), (std::vector<std::u16string>{u"C", u"B", u"A"}));
  EXPECT_EQ(namesOf(byTimeDown), (std::vector<std::u16string>{u"B", u"C", u"A"}));
  EXPECT_EQ(namesOf(byTimeUp), (std::vector<std::u16string>{u"A", u"C", u"B"}));
  EXPECT_EQ(a.name, u"A");
  EXPECT_EQ(a.path, dirText() + "a");
}

TEST_F(VreqFileRequest, NothingChosenShowsAMessageAndTheDialogStays) {
  struct Case {
    const char* name;
    uint32_t mode;
    bool makeDirectory;
    const char16_t* message;
  };
  const Case cases[] = {
      {"empty directory, load", FILEREQ_LOAD, true, u"Choose an item first."},
      {"missing directory, delete", FILEREQ_DELETE, false, u"Choose an item first."},
      {"empty name field, save", FILEREQ_SAVE, true, u"Type a name first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (!c.makeDirectory) fs::remove_all(dir_);
    bool caption = false, shown = false;
    Answer a = request(c.mode, [&] {
      qnguiScriptKey(VG_KEY_RETURN);
      qnguiScriptAction([&] {
        // The message box stands over the dialog; its text is drawn into it.
        EXPECT_EQ(qnguiRootPanels().size(), 2u);
        caption = drawn(u"Items");
        shown = drawn(c.message);
      });
      qnguiScriptPressText(u"OK");
      qnguiScriptPressText(u"Cancel");
    });
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.result, 2u);
    EXPECT_EQ(a.path, "untouched");
    EXPECT_TRUE(caption);
    EXPECT_TRUE(shown);
    expectClosedAndClipRestored();
    fs::create_directories(dir_);
  }
}

TEST_F(VreqFileRequest, SaveUnderANewNameWritesItsNameFile) {
  item("other_0001", u"Other");
  Answer a = request(FILEREQ_SAVE, typeName(u"My Page 2"), u"Other");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 1u);
  EXPECT_EQ(a.path, dirText() + "MyPage2_0001");
  EXPECT_EQ(a.name, u"My Page 2");
  // The name file as a reader outside the system sees it.
  const std::string stored = runPython(
      "import sys\n"
      "b = open(sys.argv[1], \"rb\").read()\n"
      "print(b[:2].hex(), b[2:].decode(\"utf-16-le\").encode(\"unicode_escape\").decode())",
      {(dir_ / "MyPage2_0001.ucn").string()});
  EXPECT_EQ(stored, "fffe My Page 2\\r\\n\n");
}

TEST_F(VreqFileRequest, SaveOverAnItemRenewsItOrAsksFirstForALanguageItem) {
  struct Case {
    const char* name;
    bool languageFile;
    const char16_t* answer;  // the question's button, or null when none is asked
    int rc;
    uint32_t result;
  };
  const Case cases[] = {
      {"plain item: no question", false, nullptr, 0, 1},
      {"language item, Yes", true, u"Yes", 0, 1},
      {"language item, No", true, u"No", -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string file = c.languageFile ? "page_0001.uci" : "page_0001.ucn";
    if (c.languageFile)
      languageItem("page_0001", u"Page");
    else
      item("page_0001", u"Page");
    setTime(file, 1000000000);
    const auto content = readBytes(dir_ / file);
    const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    Answer a = request(FILEREQ_SAVE, [&] {
      // The preset row is chosen and its name stands in the field.
      qnguiScriptKey(VG_KEY_RETURN);
      if (c.answer) qnguiScriptPressText(c.answer);
    }, u"Page");
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(a.path, dirText() + "page_0001");
      EXPECT_EQ(a.name, u"Page");
      EXPECT_GE(timeOf(file), before);
    } else {
      EXPECT_EQ(timeOf(file), 1000000000);
    }
    EXPECT_EQ(readBytes(dir_ / file), content);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqFileRequest, DeleteRemovesTheNameFileOrAsksFirstForALanguageItem) {
  struct Case {
    const char* name;
    bool languageFile;
    const char16_t* answer;
    int rc;
    uint32_t result;
    bool removed;
  };
  const Case cases[] = {
      {"plain item", false, nullptr, 0, 1, true},
      {"language item, Yes", true, u"Yes", 0, 1, true},
      {"language item, No", true, u"No", -1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    item("keep_0001", u"Keep");
    const std::string file = c.languageFile ? "gone_0001.uci" : "gone_0001.ucn";
    if (c.languageFile)
      languageItem("gone_0001", u"Gone");
    else
      item("gone_0001", u"Gone");
    Answer a = request(FILEREQ_DELETE, [&] {
      pick(0)();  // Gone sorts before Keep
      if (c.answer) qnguiScriptPressText(c.answer);
    });
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(fs::exists(dir_ / file), !c.removed);
    EXPECT_TRUE(fs::exists(dir_ / "keep_0001.ucn"));
    expectClosedAndClipRestored();
  }
}

TEST_F(VreqFileRequest, EqualNamesPreselectTheLastReadAndSaveOverTheFirstRead) {
  item("same_a", u"Same");
  item("same_b", u"Same");
  // The order the directory is read in.
  std::vector<std::string> readOrder;
  for (const auto& e : fs::directory_iterator(dir_)) readOrder.push_back(e.path().stem().string());
  ASSERT_EQ(readOrder.size(), 2u);

  Answer loaded = request(FILEREQ_LOAD, [] { qnguiScriptKey(VG_KEY_RETURN); }, u"Same");
  EXPECT_EQ(loaded.result, 1u);
  EXPECT_EQ(loaded.path, dirText() + readOrder[1]);

  Answer saved = request(FILEREQ_SAVE, typeName(u"Same"));
  EXPECT_EQ(saved.result, 1u);
  EXPECT_EQ(saved.path, dirText() + readOrder[0]);
}

TEST_F(VreqFileRequest, DirectoryIsPutBelowTheRootOnlyWhenItIsNotThereAlready) {
  item("here_0001", u"Here");
  const std::string withRoot = dirText();
  Answer a = request(FILEREQ_LOAD, pick(0), nullptr, withRoot.c_str());
  EXPECT_EQ(a.path, withRoot + "here_0001");

  // Taken as it stands: a directory outside the root.
  TempHome outside(false);
  setenv("QNHOME", home_->root().c_str(), 1);
  const std::string elsewhere = (outside.root() / "x").string() + "/";
  fs::create_directories(elsewhere);
  ASSERT_EQ(zxtlUcFnWriteUcn(elsewhere.c_str(), "there_0001", u"There"), 0);
  std::vector<std::u16string> rows;
  Answer b = request(FILEREQ_LOAD | FILEREQ_DIR_ABSOLUTE, [&] {
    captureRows(&rows);
    pick(0)();
  }, nullptr, elsewhere.c_str());
  EXPECT_EQ(namesOf(rows), std::vector<std::u16string>{u"There"});
  EXPECT_EQ(b.path, elsewhere + "there_0001");
  EXPECT_EQ(b.mode, FILEREQ_LOAD | FILEREQ_DIR_ABSOLUTE);
}

TEST_F(VreqFileRequest, AnswersThatDoNotFitFailWithoutLeavingAnItem) {
  item("fits_0001", u"Fits");
  const uint16_t pathLength = static_cast<uint16_t>(dirText().size() + 9);  // + "fits_0001"
  struct Case {
    const char* name;
    uint32_t mode;
    uint16_t pathMax, nameMax;
    int rc, error;
  };
  const Case cases[] = {
      {"exact", FILEREQ_LOAD, pathLength, 4, 0, 0},
      {"path one short", FILEREQ_LOAD, static_cast<uint16_t>(pathLength - 1), 4, -1, 0x1330020},
      {"name one short", FILEREQ_LOAD, pathLength, 3, -1, 0x133001f},
      {"delete, path short: nothing removed", FILEREQ_DELETE, static_cast<uint16_t>(pathLength - 1), 4, -1,
       0x1330020},
      // "Newer" becomes Newer_0001, one byte longer than "fits_0001".
      {"new name, path short: no name file", FILEREQ_SAVE, pathLength, 5, -1, 0x1330020},
      {"new name, name short: no name file", FILEREQ_SAVE, static_cast<uint16_t>(pathLength + 1), 4, -1, 0x133001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    auto script = c.mode == FILEREQ_SAVE ? typeName(u"Newer") : pick(0);
    Answer a = request(c.mode, script, nullptr, kItems, c.pathMax, c.nameMax);
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.result, c.rc == 0 ? 1u : 2u);
    if (c.rc != 0) {
      EXPECT_EQ(a.error, c.error);
      EXPECT_EQ(warningsFrom("src\\vreqFileRequest").size(), 2u);
    }
    EXPECT_TRUE(fs::exists(dir_ / "fits_0001.ucn"));
    EXPECT_FALSE(fs::exists(dir_ / "Newer_0001.ucn"));
  }
}

TEST_F(VreqFileRequest, RefusesADescriptorWithoutDirectory) {
  errno = 0;
  EXPECT_EQ(vreqFileRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  FileRequestDescriptor d{};
  d.mode = FILEREQ_LOAD;
  d.result = 0xDEAD;
  EXPECT_EQ(vreqFileRequest(&d), -1);
  EXPECT_EQ(errno, 0x133001c);
  EXPECT_EQ(d.result, 0xDEADu);
  EXPECT_EQ(qnguiCallCount("vgCreateRootPanelNew"), 0u);
}

}  // namespace
