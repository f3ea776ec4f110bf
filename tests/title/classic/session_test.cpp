// Whole editing runs through titleMain on the headless toolkit: what the user
// does, the result word, and the files the run leaves, read back by the
// Python record reader.
#include <stdexcept>

#include "editorsession.h"
#include "qnvelm2_test.h"
#include "guientries.h"
#include "startup.h"

// Doubles of the generation-3 GUI: a main panel that does not fit, and a main
// loop whose middle step fails with an exception.
namespace {
int32_t fullPanelFits = 0;
bool fullLoopThrows = false;
}  // namespace
int32_t checkFullMainPanelFits() { return fullPanelFits; }
uint32_t runFullMainLoop() {
  if (fullLoopThrows) throw std::runtime_error("the main loop failed");
  return documentModified ? TITLE_RESULT_MODIFIED : 0;
}

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x5A17;

class Session : public EditorSession {
 public:
  void TearDown() override {
    fullPanelFits = 0;
    fullLoopThrows = false;
    EditorSession::TearDown();
  }
  fs::path classicFile(uint32_t id = kTitle) const { return prefs(hex(id)); }
  fs::path marker(uint32_t id = kTitle) const { return prefs(hex(id) + ".gmk"); }
  // A saved classic title with the text "Saved" and marker 1, from a first run.
  Bytes savedTitle() {
    qnguiScriptText(u"Saved");
    qnguiScriptPressText(u"Close");
    TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
    EXPECT_EQ(titleMain(&b), 0);
    EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED);
    EXPECT_TRUE(qnguiFailures().empty());
    auto bytes = load(classicFile());
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(Bytes{});
  }
};

TEST_F(Session, RunsAndTheFilesTheyLeave) {
  struct Case {
    const char* what;
    std::function<void(Session&)> before;   // files and script
    uint32_t titleId;
    uint16_t mode;
    int32_t returned;
    uint32_t result;
    std::function<void(Session&)> check;
  };
  const Case cases[] = {
      {"a new title: type a line, close", [](Session&) {
         qnguiScriptText(u"Hello");
         qnguiScriptPressText(u"Close");
       }, kTitle, GUI_MODE_CLASSIC, 0, TITLE_RESULT_MODIFIED, [](Session& s) {
         EXPECT_EQ(s.storedText(s.classicFile()), std::u16string(u"\xE004Hello"));
         auto m = s.python("dump marker '" + s.marker().string() + "'");
         EXPECT_EQ(m["guiMode"], "1");
         auto t = s.python("title '" + s.classicFile().string() + "'");
         EXPECT_EQ(t["magic"], std::to_string(DOCUMENT_MAGIC));
         EXPECT_EQ(t["pageCount"], "1");
         EXPECT_EQ(t["page[0].box[0].char[1].size"], t["page[0].box[0].char[0].size"]);
       }},
      {"a new title left through quit without saving is still saved", [](Session&) {
         qnguiScriptText(u"Kept");
         qnguiScriptPressText(u"Don't save");
       }, kTitle, GUI_MODE_CLASSIC, 0, TITLE_RESULT_MODIFIED, [](Session& s) {
         EXPECT_EQ(s.storedText(s.classicFile()), std::u16string(u"\xE004Kept"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(home_ / "programs", ignored);
    c.before(*this);
    TitleStartBlock b = block(c.titleId, c.mode);
    EXPECT_EQ(titleMain(&b), c.returned);
    EXPECT_EQ(b.result, c.result);
    EXPECT_TRUE(qnguiFailures().empty()) << (qnguiFailures().empty() ? "" : qnguiFailures()[0]);
    qnguiClearFailures();
    c.check(*this);
  }
}

TEST_F(Session, ALoadedTitleIsWrittenOnlyWhenChangedAndKept) {
  const Bytes before = savedTitle();
  // Closed with no change and the same start-up flags: not written at all.
  const auto stamp = fs::last_write_time(classicFile());
  qnguiScriptPressText(u"Close");
  TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, 0u);
  EXPECT_EQ(load(classicFile()), before);
  EXPECT_EQ(fs::last_write_time(classicFile()), stamp);
  // Changed, then quit without saving: modified and cancelled, nothing written.
  qnguiScriptText(u"more");
  qnguiScriptPressText(u"Don't save");
  b = block(kTitle, GUI_MODE_CLASSIC);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED | TITLE_RESULT_CANCELLED);
  EXPECT_EQ(load(classicFile()), before);
  EXPECT_TRUE(qnguiFailures().empty());
}

// Every file of the prefs folder with its bytes.
std::map<std::string, Bytes> prefsFolder(const Session& s) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(s.prefs("")))
    files[e.path().filename().string()] = *Session::load(e.path());
  return files;
}

TEST_F(Session, CancelAtTheGuiModeQuestionStartsNothing) {
  savedTitle();  // marker 1: classic
  fs::remove(prefs("lettrino.prf"));
  const auto before = prefsFolder(*this);
  qnguiScriptKey(VG_KEY_ESCAPE);  // the question's Cancel
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  b.result = 77;
  EXPECT_EQ(titleMain(&b), -1);
  EXPECT_EQ(b.result, 77u);
  EXPECT_EQ(b.guiModeUsed, 0u);
  EXPECT_EQ(prefsFolder(*this), before);  // no settings, no document, no marker
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(Session, GuiModeQuestions) {
  struct Case {
    uint32_t requested;
    bool read;
    uint32_t marker;
    uint32_t text;
  };
  const Case cases[] = {
      {2, true, 0, 4501}, {2, true, 1, 4502}, {2, false, 0, 4502}, {2, true, 2, 0}, {2, true, 7, 4502},
      {1, true, 0, 4504}, {1, true, 1, 0},    {1, false, 0, 0},    {1, true, 2, 4505}, {1, true, 7, 4505},
      {0, true, 0, 0},    {0, true, 1, 4509}, {0, false, 0, 4509}, {0, true, 2, 4508}, {0, true, 7, 4508},
      {9, true, 2, 4508},  // any other request is the lite editor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " " << c.read << " " << c.marker);
    EXPECT_EQ(guiModeQuestion(c.requested, c.read, c.marker), c.text);
  }
}

TEST_F(Session, AConfirmedQuestionSavesInTheNewModesFile) {
  const Bytes classic = savedTitle();
  // The first run left an empty full file of the title (no template is
  // installed): the full editor finds it unreadable and starts a new title,
  // which it saves in its own file; the classic file stays as it was.
  qnguiScriptKey(VG_KEY_RETURN);  // yes: open it in the full editor
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.guiModeUsed, GUI_MODE_FULL);
  EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED);
  EXPECT_EQ(python("title '" + prefs(hex(kTitle) + ".x3p").string() + "'")["magic"], std::to_string(FULL_DOCUMENT_MAGIC));
  EXPECT_EQ(load(classicFile()), classic);
  EXPECT_EQ(python("dump marker '" + marker().string() + "'")["guiMode"], "2");
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(Session, AMainPanelThatDoesNotFitEndsTheRunAtOnce) {
  fullPanelFits = -1;
  qnguiScriptAction([] {
    // The requester draws text 4800 of the editor's table.
    const XCHAR* text = resGetString(editorStrings, 4800);
    bool drawn = false;
    for (const QnguiCall& call : qnguiJournal())
      drawn |= call.name == "vgBoxText" && call.args.size() > 1 && call.args[1] == reinterpret_cast<intptr_t>(text);
    EXPECT_TRUE(drawn);
  });
  qnguiScriptKey(VG_KEY_RETURN);
  TitleStartBlock b = block(0, GUI_MODE_FULL);
  b.result = 77;
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, 77u);
  EXPECT_FALSE(fs::exists(home_ / "programs"));
  EXPECT_EQ(activeStartBlock, nullptr);
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(Session, AnExceptionInTheRunIsLoggedAndEndsIt) {
  fullLoopThrows = true;
  TitleStartBlock b = block(0, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  bool logged = false;
  for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE)) logged |= e.level == 4 && e.file == "src\\lettrino";
  EXPECT_TRUE(logged);
  EXPECT_EQ(currentAttributes.extension, nullptr);
}

TEST_F(Session, DamagedDocumentsBecomeANewTitleSavedOverThem) {
  struct Case {
    const char* what;
    Bytes content;
  };
  Bytes wrongMagic(600, 0);
  wrongMagic[0] = 0x12;
  Bytes shortHead = {0x07, 0x04, 0x70, 0x9E, 1, 2, 3};
  // A whole head that promises a thousand pages and holds none.
  Bytes pagesPastTheEnd(496, 0);
  const uint8_t head[] = {0x07, 0x04, 0x70, 0x9E};
  std::copy(std::begin(head), std::end(head), pagesPastTheEnd.begin());
  pagesPastTheEnd[488] = 1;
  pagesPastTheEnd[492] = 0xE8;
  pagesPastTheEnd[493] = 0x03;
  const Case cases[] = {{"wrong magic", wrongMagic}, {"short head", shortHead}, {"pages past the end", pagesPastTheEnd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    save(classicFile(), c.content);
    // A settings file cut short after its magic leaves the defaults.
    save(prefs("lettrino.prf"), {0x07, 0x04, 0x70, 0x9E, 'E', 'v', 'i', 'l'});
    qnguiScriptText(u"New");
    qnguiScriptPressText(u"Close");
    TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
    EXPECT_EQ(titleMain(&b), 0);
    EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED);
    EXPECT_EQ(storedText(classicFile()), std::u16string(u"\xE004New"));
    EXPECT_TRUE(qnguiFailures().empty());
  }
}

TEST_F(Session, AClassicFileThatCannotBeOpenedFallsBackToTheLiteFile) {
  Bytes lite = savedTitle();  // "Saved", classic
  const uint8_t liteMagic[] = {0x07, 0x04, 0x80, 0x9E};
  std::copy(std::begin(liteMagic), std::end(liteMagic), lite.begin());
  save(prefs(hex(kTitle) + ".lqe"), lite);
  // A classic file that neither opens nor can be made: a link into nowhere.
  fs::remove(classicFile());
  fs::create_symlink(home_ / "nowhere/file", classicFile());
  std::u16string loaded;
  qnguiScriptAction([&] {
    for (Node* n = getFirstNode(&currentBox->characters); n; n = getNextNode(n))
      loaded.push_back(char16_t(reinterpret_cast<TitleChar*>(n)->code));
  });
  qnguiScriptPressText(u"Close");
  TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(loaded, std::u16string(u"\xE004Saved"));
  EXPECT_EQ(b.result, 0u);
  EXPECT_EQ(load(prefs(hex(kTitle) + ".lqe")), lite);
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(Session, TheOperatorEntryStartsTheLiteEditorOnCommandFourOnly) {
  // Without a picture of its own the run shows the host's selected scene.
  qnvelm2TestSetScene(7);
  qnvelm2TestSetField(picture_);
  OperatorMessage message{};
  message.command = OP_CMD_RENDER;
  EXPECT_EQ(runOperatorCommand(&message), 0);
  EXPECT_FALSE(fs::exists(home_ / "programs"));
  message.command = OP_CMD_GADGET;
  EXPECT_EQ(runOperatorCommand(&message), 0);
  // Title id 0, lite, no question: a new title saved in the lite file.
  EXPECT_EQ(storedText(prefs("00000000.lqe")), std::u16string(u"\xE004"));
  EXPECT_FALSE(fs::exists(prefs("00000000.gmk")));
  EXPECT_EQ(guiModeUsed, GUI_MODE_LITE);
  EXPECT_TRUE(qnguiFailures().empty());
  // The tag list as the operator library reads it.
  const OperatorInfoTag* tags = GetOperatorInfo();
  const uint32_t order[] = {OP_TAG_FLAGS, OP_TAG_KIND, OP_TAG_ENTRY, OP_TAG_IMAGE_TYPES, OP_TAG_0E, OP_TAG_VERSION,
                            OP_TAG_GADGET, 0};
  for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(tags[i].tag, order[i]) << i;
  EXPECT_EQ(tags[0].value, 0x208u);
  EXPECT_EQ(tags[2].value, reinterpret_cast<uintptr_t>(&runOperatorCommand));
  const auto* gadget = reinterpret_cast<const OpGadgetRecord*>(tags[6].value);
  EXPECT_EQ(gadget->type, 4);
  EXPECT_EQ(gadget->labelId, 2);
  EXPECT_EQ(gadget->flags, 0x2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tags[5].value)).rfind("$Id: ", 0), 0u);
}

}  // namespace

namespace {

// A run whose save finds the disk full: the title saved before stays whole
// and the run ends normally. The installation lives on a small tmpfs.
class FullDisk : public Session {
 public:
  void SetUp() override {
    Session::SetUp();
    mount_ = home_.string() + "-disk";
    fs::create_directories(mount_);
    const std::string command = "mount -t tmpfs -o size=2m tmpfs '" + mount_.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    mounted_ = true;
    for (const char* sub : {"locale", "images", "ttf"}) fs::copy(home_ / sub, mount_ / sub, fs::copy_options::recursive);
    original_ = home_;
    home_ = mount_;
    setenv("QNHOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (mounted_) {
      home_ = original_;
      std::system(("umount '" + mount_.string() + "'").c_str());
    }
    std::error_code ignored;
    fs::remove(mount_, ignored);
    Session::TearDown();
  }
  fs::path mount_, original_;
  bool mounted_ = false;
};

TEST_F(FullDisk, ASaveThatDoesNotFitLeavesThePreviousTitleWhole) {
  const Bytes before = savedTitle();
  ASSERT_FALSE(before.empty());
  {
    // Fill what is left of the disk.
    std::ofstream filler(home_ / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  qnguiScriptText(u"A much longer line that needs a bigger file than the one before");
  qnguiScriptPressText(u"Close");
  qnguiScriptKey(VG_KEY_RETURN);  // the message that the title could not be saved
  TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, TITLE_RESULT_CANCELLED) << "nothing was saved";
  EXPECT_EQ(load(classicFile()), before);
  EXPECT_FALSE(fs::exists(classicFile().string() + ".new"));
  EXPECT_TRUE(qnguiFailures().empty());
  fs::remove(home_ / "filler");
}

}  // namespace
