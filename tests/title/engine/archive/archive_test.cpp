// Box, page and all-pages archives: the files they write as Python's struct
// reads them, archives made by Python loaded and rescaled, the questions
// before replacing, failed saves and damaged archives, and the classic
// requesters that lead to them. The requester library's file and archive
// requesters run for real on the headless toolkit; its message box is a
// recording stand-in.
#include "archive.h"
#include "commandpanels.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "../boxfmt/boxfixture.h"
#include "common/filesizelimit.h"
#include "qnvelmgui_driver.h"
#include "qnvelmreq.h"
#include "qnzxtoollib.h"
#include "titlebox.h"
#include "titlepage.h"

namespace fs = std::filesystem;

// The editor's message box: what was shown, always answered with OK.
struct ShownMessage {
  uint32_t title, text, flags;
  bool operator==(const ShownMessage&) const = default;
};
std::vector<ShownMessage> shownMessages;
uint32_t showMessageRequester(uint32_t titleString, uint32_t textString, uint32_t buttonFlags) {
  shownMessages.push_back({titleString, textString, buttonFlags});
  return 1;
}

namespace {

// The requester library's message box: the questions asked and the answers given.
std::vector<TextRequestDescriptor> questions;
std::vector<uint32_t> answers;
int32_t answeringTextRequester(TextRequestDescriptor* desc) {
  questions.push_back(*desc);
  desc->result = answers.empty() ? 2 : answers.front();
  if (!answers.empty()) answers.erase(answers.begin());
  return 0;
}

VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind && g.visible) found = h;
  }
  return found;
}

// What the user does in the file requester.
void scriptName(const std::u16string& name, int extraReturns = 0) {
  qnguiScriptAction([name, extraReturns] {
    qnguiScriptEdit(newest("input"), name);
    for (int i = 0; i <= extraReturns; ++i) qnguiScriptKey(VG_KEY_RETURN);
  });
}
void scriptPick(long line) {
  qnguiScriptAction([line] {
    qnguiScriptPress(newest("list view"), line);
    qnguiScriptKey(VG_KEY_RETURN);
  });
}

// The qualifier of a shortcut the panels set as 0x20000 + key.
constexpr uint16_t kCommandKey = 0x2;

struct KindInfo {
  const char* name;
  uint32_t kind;
  const char* folder;
  const char* extension;
  uint32_t magic, oldMagic;
  uint32_t loadFailure, saveFailure, overwrite;
};
const KindInfo kKinds[] = {
    {"box", ARCHIVE_KIND_BOX, BOX_ARCHIVE_FOLDER, ".bav", 0x9E700602, 0x9E700601, 1961, 1962, 1963},
    {"page", ARCHIVE_KIND_PAGE, PAGE_ARCHIVE_FOLDER, ".pav", 0x9E700502, 0x9E700501, 2280, 2281, 2282},
    {"pages", ARCHIVE_KIND_PAGES, PAGES_ARCHIVE_FOLDER, ".aav", 0x9E700702, 0x9E700701, 3020, 3021, 3022},
};

class Archives : public TitleFiles {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qn-archive-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    suiteHome_ = pattern;
    setenv("QNHOME", suiteHome_.c_str(), 1);
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    std::error_code ignored;
    fs::remove_all(suiteHome_, ignored);
  }

  void SetUp() override {
    TitleFiles::SetUp();
    qnguiReset();
    initList(&live_.pages);
    templ_ = allocTitleChar(nullptr);
    templ_->size = templ_->widthSize = 16 * 64;
    for (const KindInfo& k : kKinds) fs::create_directories(home(k.folder));
    textRequester = answeringTextRequester;
    questions.clear();
    answers.clear();
    shownMessages.clear();
    quitRequested = 0;
    archiveStartFlags = 0;
  }
  void TearDown() override {
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    EXPECT_EQ(qnguiScriptPending(), 0u) << "steps the test scripted were not played";
    freePageList(&live_.pages);
    freeTitleChar(templ_);
    textRequester = vreqTextRequest;
    TitleFiles::TearDown();
  }

  std::string home(const std::string& below = "") const { return dir_ + "/home" + below; }

  // A page of the live document with one box per text; the last box is current.
  TitlePage* pageWith(const std::vector<const char16_t*>& texts) {
    TitlePage* page = allocTitlePage(&live_.pages);
    for (const char16_t* text : texts) EXPECT_NE(allocTitleBox(&live_, page, text, templ_, 0, 0, 120, 40), nullptr);
    currentPage = page;
    currentBox = page->currentBox;
    return page;
  }

  int32_t save(uint32_t kind) {
    switch (kind) {
      case ARCHIVE_KIND_BOX: return saveBoxArchive(&live_);
      case ARCHIVE_KIND_PAGE: return savePageArchive(&live_);
      default: return saveAllPagesArchive(&live_);
    }
  }

  // The only archive of a kind's folder, or "".
  std::string archiveIn(const KindInfo& k) const {
    std::string found;
    for (const auto& e : fs::directory_iterator(home(k.folder)))
      if (e.path().extension() == k.extension) found = e.path().string();
    return found;
  }

  FieldMap archiveDump(const std::string& file) {
    const std::string out = path("archive-dump.txt");
    EXPECT_EQ(runArchivesPy("dump '" + file + "'", out), 0) << slurp(out);
    FieldMap m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  // An archive named `display` (short name a1) in the kind's folder, written
  // by Python from a JSON description.
  std::string archiveMade(const KindInfo& k, const std::string& description, const char16_t* display = u"Alpha") {
    const std::string json = path("archive.json");
    std::ofstream(json) << description;
    const std::string file = home(k.folder) + "a1" + k.extension;
    EXPECT_EQ(runArchivesPy("make '" + json + "' '" + file + "'", path("make.txt")), 0) << slurp(path("make.txt"));
    EXPECT_EQ(zxtlUcFnWriteUcn(home(k.folder).c_str(), "a1", display), 0);
    return file;
  }

  int runArchivesPy(const std::string& args, const std::string& output) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                            "/tests/title/engine/archive/archives.py' " + args + " > '" + output + "' 2>&1";
    return std::system(cmd.c_str());
  }

  // JSON of a stored document of the given frame, and of small boxes and pages.
  static std::string jsonDocument(int frameWidth, int frameHeight) {
    return R"({"scaleX": 1.0, "scaleY": 1.0, "frameWidth": )" + std::to_string(frameWidth) +
           R"(, "frameHeight": )" + std::to_string(frameHeight) + R"(, "widthFactor": 1000.0, "pixelAspect": 1000.0})";
  }
  static std::string jsonStoredBox(int x) {
    return jsonBox(BOX_MAGIC, R"("x": )" + std::to_string(x) + R"(, "y": 8)", 2,
                   {jsonChar(0xE004, 1024), jsonChar('q', 1024)});
  }
  static std::string jsonStoredPage(const std::vector<int>& boxXs) {
    std::string boxes;
    for (int x : boxXs) boxes += (boxes.empty() ? "" : ", ") + jsonStoredBox(x);
    return R"({"magic": )" + std::to_string(PAGE_MAGIC) + R"(, "current": 1, "boxes": [)" + boxes + "]}";
  }
  static std::string jsonArchive(const KindInfo& k, uint32_t magic, const std::string& document,
                                 const std::string& pages, const std::string& count = "") {
    std::string content;
    if (k.kind == ARCHIVE_KIND_BOX) content = R"("box": )" + jsonStoredBox(10);
    if (k.kind == ARCHIVE_KIND_PAGE) content = R"("page": )" + jsonStoredPage({10, 30});
    if (k.kind == ARCHIVE_KIND_PAGES) content = R"("pages": [)" + pages + "]" + count;
    return R"({"kind": ")" + std::string(k.name) + R"(", "magic": )" + std::to_string(magic) +
           R"(, "document": )" + document + ", " + content + "}";
  }

  static TitleBox* boxAt(TitlePage* page, int n) { return reinterpret_cast<TitleBox*>(getNthNode(&page->boxes, n)); }
  TitlePage* pageAt(int n) { return reinterpret_cast<TitlePage*>(getNthNode(&live_.pages, n)); }

  TitleChar* templ_ = nullptr;
  static std::string suiteHome_;
};

std::string Archives::suiteHome_;

TEST_F(Archives, SavedArchivesReadTheSameInPython) {
  setMode(1, 0);
  live_.frameWidth = 1440;
  live_.startupFlags = 0x81;
  TitlePage* first = pageWith({u"one", u"two"});
  pageWith({u"three"});
  currentPage = first;
  currentBox = boxAt(first, 1);
  currentBox->x = 140;
  for (const KindInfo& k : kKinds) {
    SCOPED_TRACE(k.name);
    qnguiReset();
    scriptName(u"Mine");
    ASSERT_EQ(save(k.kind), 1);
    const std::string file = archiveIn(k);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(fs::exists(file + ".part"));
    FieldMap d = archiveDump(file);
    EXPECT_EQ(d["archive.magic"], std::to_string(k.magic));
    EXPECT_PRED2(sameValue, d["doc.frameWidth"], "1440.0");
    EXPECT_EQ(d["doc.offsetX"], "40");
    EXPECT_EQ(d["doc.startupFlags"], "129");
    if (k.kind == ARCHIVE_KIND_BOX) {
      EXPECT_EQ(d["box.x"], "100");  // relative to the centring offset
      EXPECT_EQ(d["count"], std::to_string(countNodes(&currentBox->characters)));
    } else if (k.kind == ARCHIVE_KIND_PAGE) {
      EXPECT_EQ(d["count"], "2");
      EXPECT_EQ(d["box[0].box.x"], "100");
    } else {
      EXPECT_EQ(d["pages"], "2");
      EXPECT_EQ(d["page[0].count"], "2");
      EXPECT_EQ(d["page[1].count"], "1");
    }
    char16_t name[64] = {};
    EXPECT_EQ(zxtlUcFnReadUcn(home(k.folder).c_str(), fs::path(file).stem().c_str(), name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"Mine");
  }
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(shownMessages.empty());
}

TEST_F(Archives, ArchivesOfEitherMagicLoadRescaledToTheLiveDocument) {
  // Stored at half the live frame width: x and width double on load.
  for (const KindInfo& k : kKinds) {
    for (uint32_t magic : {k.magic, k.oldMagic}) {
      SCOPED_TRACE(std::string(k.name) + " " + std::to_string(magic));
      freePageList(&live_.pages);
      pageWith({u"old"});
      qnguiReset();
      archiveMade(k, jsonArchive(k, magic, jsonDocument(360, 576), jsonStoredPage({10}) + ", " + jsonStoredPage({10, 30})));
      scriptPick(0);
      TitleBox* box = nullptr;
      if (k.kind == ARCHIVE_KIND_BOX) {
        box = loadBoxArchive();
        ASSERT_NE(box, nullptr);
      } else if (k.kind == ARCHIVE_KIND_PAGE) {
        TitlePage* page = loadPageArchive();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(countNodes(&page->boxes), 2u);
        box = boxAt(page, 1);
        appendNodeWithData(&live_.pages, &page->link, reinterpret_cast<uintptr_t>(page));
      } else {
        ASSERT_EQ(loadAllPagesArchive(1), 1);
        ASSERT_EQ(countNodes(&live_.pages), 2u);
        EXPECT_EQ(currentPage, pageAt(2));
        EXPECT_EQ(currentBox, boxAt(pageAt(2), 1));
        box = boxAt(pageAt(1), 1);
      }
      EXPECT_EQ(box->x, 20 + live_.offsetX);
      EXPECT_EQ(box->width, 128);
      EXPECT_EQ(countNodes(&box->characters), 2u);
      if (k.kind == ARCHIVE_KIND_BOX) freeTitleBox(box);
      EXPECT_TRUE(shownMessages.empty());
    }
  }
}

TEST_F(Archives, AllPagesAppendOrReplaceAsAskedOrTold) {
  const KindInfo& k = kKinds[2];
  struct Case {
    const char* name;
    uint32_t newGui;
    int32_t replace;     // classic argument
    uint32_t answer;     // generation-3 question: 1 replace, 3 append, 2 cancel
    int pagesInArchive;
    uint32_t pagesAfter;
    bool loadedCurrent;
  };
  const Case cases[] = {
      {"classic append", 0, 0, 0, 2, 4, true},
      {"classic replace", 0, 1, 0, 2, 2, true},
      {"asked append", 1, 1, 3, 2, 4, true},
      {"asked replace", 1, 0, 1, 2, 2, true},
      {"asked cancel", 1, 1, 2, 2, 2, false},
      {"empty archive replacing", 0, 1, 0, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMode(c.newGui, 0);
    freePageList(&live_.pages);
    TitlePage* own = pageWith({u"a"});
    pageWith({u"b"});
    currentPage = own;
    currentBox = boxAt(own, 1);
    qnguiReset();
    questions.clear();
    answers = {c.answer};
    std::string pages;
    for (int i = 0; i < c.pagesInArchive; ++i) pages += (i ? ", " : "") + jsonStoredPage({10 + i, 50});
    archiveMade(k, jsonArchive(k, k.magic, jsonDocument(720, 576), pages));
    scriptPick(0);
    EXPECT_EQ(loadAllPagesArchive(c.replace), 1);
    EXPECT_EQ(countNodes(&live_.pages), c.pagesAfter);
    if (c.loadedCurrent) {
      TitlePage* last = pageAt(int(c.pagesAfter));
      EXPECT_EQ(currentPage, last);
      EXPECT_EQ(currentBox, boxAt(last, 1));
      EXPECT_EQ(boxAt(last, 1)->x, 10 + c.pagesInArchive - 1 + live_.offsetX);
    } else {
      EXPECT_EQ(currentPage, own);
      EXPECT_EQ(pageAt(1), own);
    }
    if (c.newGui) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0].flags, 7u);
      EXPECT_EQ(questions[0].title, nullptr);
    } else {
      EXPECT_TRUE(questions.empty());
    }
  }
}

TEST_F(Archives, SavingOverAnExistingArchiveAsksFirst) {
  const KindInfo& k = kKinds[1];
  pageWith({u"kept"});
  scriptName(u"Same");
  ASSERT_EQ(savePageArchive(&live_), 1);
  const std::string file = archiveIn(k);
  const std::vector<uint8_t> before = bytesOf(file);
  pageWith({u"new", u"boxes"});

  // The question is the requester library's own message box: No (Escape)
  // leaves the file as it was and still reports success, Yes (Return) saves.
  textRequester = vreqTextRequest;
  qnguiReset();
  scriptName(u"Same");
  qnguiScriptKey(VG_KEY_ESCAPE);
  EXPECT_EQ(savePageArchive(&live_), 1);
  EXPECT_EQ(bytesOf(file), before);

  qnguiReset();
  scriptName(u"Same", 1);
  EXPECT_EQ(savePageArchive(&live_), 1);
  EXPECT_EQ(archiveDump(file)["count"], "2");
  EXPECT_TRUE(shownMessages.empty());

  // Asked with title 1001, the kind's question and the yes/no flags.
  textRequester = answeringTextRequester;
  qnguiReset();
  answers = {2};
  scriptName(u"Same");
  EXPECT_EQ(savePageArchive(&live_), 1);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].flags, 0x43u);
}

TEST_F(Archives, FailedSavesKeepTheOldArchiveAndSaySo) {
  const KindInfo& k = kKinds[0];
  pageWith({u"box"});
  scriptName(u"Full");
  ASSERT_EQ(saveBoxArchive(&live_), 1);
  const std::string file = archiveIn(k);
  const std::vector<uint8_t> before = bytesOf(file);

  const fs::path folder = fs::path(file).parent_path();
  auto entries = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
  const auto entriesBefore = entries();
  // The new archive cannot be written out: the disk is full.
  {
    FileSizeLimit fullDisk(before.size() / 2);
    qnguiReset();
    answers = {1};
    scriptName(u"Full");
    EXPECT_EQ(saveBoxArchive(&live_), 0);
  }
  EXPECT_EQ(bytesOf(file), before);
  EXPECT_EQ(entries(), entriesBefore) << "no new file left beside the archive";
  EXPECT_EQ(shownMessages, (std::vector<ShownMessage>{{1000, 1962, 1}}));

  // A file already at a name beside the archive (another writer's, or a link
  // planted there) is neither written through nor taken as the new archive.
  const std::string victim = folder.parent_path().string() + "/victim";
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, file + ".part");
  shownMessages.clear();
  qnguiReset();
  answers = {1};
  scriptName(u"Full");
  EXPECT_EQ(saveBoxArchive(&live_), 1);
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(bytesOf(file), before);
  EXPECT_EQ(bytesOf(victim), (std::vector<uint8_t>{'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
  EXPECT_TRUE(fs::is_symlink(file + ".part"));
  fs::remove(file + ".part");
  fs::remove(victim);

  // Nothing to save: the page has no current box.
  shownMessages.clear();
  currentBox = nullptr;
  qnguiReset();
  answers = {1};
  scriptName(u"Full");
  EXPECT_EQ(saveBoxArchive(&live_), 0);
  EXPECT_EQ(bytesOf(file), before);
  EXPECT_EQ(shownMessages, (std::vector<ShownMessage>{{1000, 1962, 1}}));

  // A cancelled file requester does nothing and is no failure.
  shownMessages.clear();
  qnguiReset();
  qnguiScriptKey(VG_KEY_ESCAPE);
  EXPECT_EQ(saveBoxArchive(&live_), 1);
  EXPECT_TRUE(shownMessages.empty());
}

TEST_F(Archives, DamagedArchivesFailAndLeaveTheTitleAlone) {
  struct Case {
    const char* name;
    int kind;
    size_t cutTo;        // 0: keep
    uint32_t magic;      // 0: the kind's own
    std::string count;   // pages: a stated count
  };
  const Case cases[] = {
      {"another kind's magic", 1, 0, BOX_ARCHIVE_MAGIC, ""},
      {"cut in the document", 0, 300, 0, ""},
      {"cut in the box", 0, 4 + 484 + 1000, 0, ""},
      {"cut in the page", 1, 4 + 484 + 440, 0, ""},
      {"more pages than stored", 2, 0, 0, R"(, "count": 3)"},
      {"no page count", 2, 4 + 484 + 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KindInfo& k = kKinds[c.kind];
    freePageList(&live_.pages);
    TitlePage* own = pageWith({u"a", u"b"});
    TitleBox* ownBox = currentBox;
    qnguiReset();
    shownMessages.clear();
    const std::string file = archiveMade(
        k, jsonArchive(k, c.magic ? c.magic : k.magic, jsonDocument(720, 576),
                       jsonStoredPage({1}) + ", " + jsonStoredPage({2}), c.count));
    if (c.cutTo) fs::resize_file(file, c.cutTo);
    scriptPick(0);
    if (k.kind == ARCHIVE_KIND_BOX) {
      EXPECT_EQ(loadBoxArchive(), nullptr);
    } else if (k.kind == ARCHIVE_KIND_PAGE) {
      EXPECT_EQ(loadPageArchive(), nullptr);
    } else {
      EXPECT_EQ(loadAllPagesArchive(1), 0);
    }
    EXPECT_EQ(shownMessages, (std::vector<ShownMessage>{{1000, k.loadFailure, 1}}));
    EXPECT_EQ(countNodes(&live_.pages), 1u);
    EXPECT_EQ(currentPage, own);
    EXPECT_EQ(currentBox, ownBox);
  }
}

TEST_F(Archives, DeleteRemovesTheChosenArchive) {
  for (const KindInfo& k : kKinds) {
    SCOPED_TRACE(k.name);
    const std::string file = archiveMade(k, jsonArchive(k, k.magic, jsonDocument(720, 576), ""));
    qnguiReset();
    scriptPick(0);
    EXPECT_EQ(k.kind == ARCHIVE_KIND_BOX    ? deleteBoxArchive()
              : k.kind == ARCHIVE_KIND_PAGE ? deletePageArchive()
                                            : deleteAllPagesArchive(),
              1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(home(k.folder) + "a1.ucn"));
  }
}

TEST_F(Archives, KindQuestionsAnswerByShortcut) {
  struct Case {
    int32_t (*ask)();
    uint16_t key;
    int32_t answer;
  };
  const Case cases[] = {
      {askArchiveSaveKind, 'a', 1}, {askArchiveSaveKind, 'p', 2}, {askArchiveSaveKind, VG_KEY_ESCAPE, 0},
      {askArchiveLoadKind, 'r', 1}, {askArchiveLoadKind, 'a', 2}, {askArchiveLoadKind, 'p', 3},
      {askArchiveLoadKind, VG_KEY_ESCAPE, 0}, {askArchiveDeleteKind, 'a', 1}, {askArchiveDeleteKind, 'p', 2},
      {askArchiveDeleteKind, VG_KEY_ESCAPE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    qnguiReset();
    qnguiScriptKey(c.key, c.key == VG_KEY_ESCAPE ? 0 : kCommandKey);
    EXPECT_EQ(c.ask(), c.answer);
  }
}

TEST_F(Archives, ClassicRequestersLoadOntoThePage) {
  // A box loaded onto a page of two boxes goes on top as the third.
  const KindInfo& box = kKinds[0];
  TitlePage* page = pageWith({u"one", u"two"});
  archiveMade(box, jsonArchive(box, box.magic, jsonDocument(720, 576), ""));
  qnguiScriptKey('l');
  scriptPick(0);
  EXPECT_EQ(runBoxArchiveRequest(), 1);
  ASSERT_EQ(countNodes(&page->boxes), 3u);
  EXPECT_EQ(currentBox, boxAt(page, 3));
  EXPECT_EQ(currentBox->z, -3);
  EXPECT_EQ(documentModified, 1u);

  // One page through the pages requester's load question: appended and current.
  const KindInfo& pageKind = kKinds[1];
  archiveMade(pageKind, jsonArchive(pageKind, pageKind.magic, jsonDocument(720, 576), ""));
  qnguiReset();
  documentModified = 0;
  qnguiScriptKey('l');
  qnguiScriptKey(u'p', kCommandKey);
  scriptPick(0);
  EXPECT_EQ(runPagesArchiveRequest(), 1);
  ASSERT_EQ(countNodes(&live_.pages), 2u);
  EXPECT_EQ(currentPage, pageAt(2));
  EXPECT_EQ(currentBox, boxAt(pageAt(2), 1));
  EXPECT_EQ(documentModified, 1u);

  // The lite GUI saves all pages without asking for the kind.
  liteMode = 1;
  qnguiReset();
  qnguiScriptKey('s');
  scriptName(u"Lite");
  EXPECT_EQ(runPagesArchiveRequest(), 1);
  EXPECT_EQ(archiveDump(archiveIn(kKinds[2]))["pages"], "2");
  liteMode = 0;
}

// The archive panel of the generation-3 GUI: its remembered kinds, the
// loads that close it and the saves that keep it open.
TEST_F(Archives, ArchivePanelRemembersKindsAndClosesAsItShould) {
  setMode(1, 0);
  for (uint32_t& k : archivePanelChoices) k = ARCHIVE_KIND_BOX;
  TitlePage* first = pageWith({u"one"});
  pageWith({u"two"});
  currentPage = first;
  currentBox = boxAt(first, 1);
  const KindInfo& pageKind = kKinds[1];
  archiveMade(pageKind, jsonArchive(pageKind, pageKind.magic, jsonDocument(720, 576), ""));

  // Page kind in the load column, then Load: inserted after the current page.
  qnguiScriptKey(u'2', kCommandKey);
  qnguiScriptKey(u'l', kCommandKey);
  scriptPick(0);
  EXPECT_EQ(runArchivePanel(), 1);
  ASSERT_EQ(countNodes(&live_.pages), 3u);
  EXPECT_EQ(currentPage, pageAt(2));
  EXPECT_EQ(countNodes(&pageAt(2)->boxes), 2u);
  EXPECT_EQ(documentModified, 1u);
  EXPECT_EQ(archivePanelChoices[0], uint32_t(ARCHIVE_KIND_PAGE));

  // Opened again, the load column shows the page kind; saving with a
  // cancelled file requester closes the panel.
  qnguiReset();
  std::vector<long> loadColumn;
  qnguiScriptAction([&] {
    for (char16_t key : {u'1', u'2', u'3'}) {
      for (VgHandle h : qnguiGadgets()) {
        QnguiGadgetInfo g;
        if (qnguiGadget(h, &g) && g.visible && g.shortcut == 0x20000u + key) loadColumn.push_back(g.value);
      }
    }
    qnguiScriptKey(u's', kCommandKey);
    qnguiScriptKey(VG_KEY_ESCAPE);  // the file requester
  });
  EXPECT_EQ(runArchivePanel(), 0);
  EXPECT_EQ(loadColumn, (std::vector<long>{0, 1, 0}));
  EXPECT_EQ(qnguiScriptPending(), 0u);

  // A load that gives nothing keeps the panel open until Cancel.
  qnguiReset();
  qnguiScriptKey(u'1', kCommandKey);
  qnguiScriptKey(u'l', kCommandKey);
  qnguiScriptKey(VG_KEY_ESCAPE);  // the file requester
  qnguiScriptKey(VG_KEY_ESCAPE);  // the panel
  EXPECT_EQ(runArchivePanel(), 0);
  EXPECT_EQ(countNodes(&live_.pages), 3u);

  // Nothing opens once the editor quits.
  quitRequested = 1;
  EXPECT_EQ(runArchivePanel(), 0);
  quitRequested = 0;
}

}  // namespace
