// Whole editing runs as a host and a user meet them, through the shipped
// library's public headers and the toolkit's driver alone: titleMain on a
// private installation, the user scripted, then the result word and the files
// the run leaves, read from the stored file and through the title API.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lettrino.h"
#include "qnftsupport.h"
#include "qnvelmgui_driver.h"
#include "qnvelmreq.h"
#include "qnvelmres.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The start-up block's words, as lettrino.h describes them.
constexpr uint16_t kLite = 0, kClassic = 1, kFull = 2;
constexpr uint32_t kChanged = 0x1, kNothingSaved = 0x2;
constexpr uint32_t kUnwritten = 77;  // a result word the run did not write
constexpr uint32_t kTitle = 0x5A30;

// Texts of the editor's string table the user is shown.
constexpr uint32_t kMessageTitle = 1000, kQuestionTitle = 1001;
constexpr uint32_t kNoFontText = 4810, kNotSavedText = 4811, kDeleteBoxQuestion = 4812;

std::string dejavuSans() {
  std::string font;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
    pclose(p);
  }
  return fs::exists(font) ? font : std::string();
}

std::optional<Bytes> load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void save(const fs::path& file, const Bytes& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The user's steps: a gadget found by its shortcut word (qualifiers << 16 |
// key) or its help text as the panels stand when the step comes.
void pressShortcut(uint32_t qualifiers, uint32_t key, long value = LONG_MIN) {
  qnguiScriptAction([=] {
    const VgHandle g = qnguiFindGadgetWith(0, 0x39, qualifiers << 16 | key);
    ASSERT_NE(g, 0u) << std::hex << qualifiers << " " << key;
    qnguiScriptPress(g, value);
  });
}
void tab(int k) { pressShortcut(0x10, 0x30u + uint32_t(k)); }
void ctrlKey(uint16_t key) { qnguiScriptKey(key, QUAL_CTRL); }
const std::u16string PM(1, char16_t(VG_KEY_RETURN));

// A drag of the n-th slider (top to bottom) of the window on top.
void dragSliderOfTopWindow(size_t n, long value) {
  qnguiScriptAction([=] {
    std::vector<std::pair<int, VgHandle>> sliders;
    const VgHandle top = qnguiRootPanels().back();
    for (VgHandle g : qnguiGadgets(top)) {
      QnguiGadgetInfo info;
      if (qnguiGadget(g, &info) && info.kind == "slider") sliders.push_back({info.screenY, g});
    }
    std::sort(sliders.begin(), sliders.end());
    ASSERT_GT(sliders.size(), n);
    qnguiScriptDrag(sliders[n].second, value);
  });
}

// From the step on, every receive of the editor's queue fails, as when the
// host's GUI is gone; the receive under way first takes a pointer move.
void queueFails() {
  qnguiScriptAction([] { qnguiFailNext("vgMsgQReceive", 1000); });
  qnguiScriptPointer(5, 5);
}

class EditingSession : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "editing_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    const char* built = std::getenv("QN_BUILD_HOME");
    ASSERT_NE(built, nullptr) << "the build's installation root";
    for (const char* sub : {"locale", "images"}) {
      fs::create_directories(home_ / sub);
      for (const auto& entry : fs::directory_iterator(fs::path(built) / sub))
        fs::copy_file(entry.path(), home_ / sub / entry.path().filename());
    }
    font_ = dejavuSans();
    setenv("QNHOME", home_.c_str(), 1);
    strings_ = resLoadStrings("lettrino");
    ASSERT_NE(strings_, 0u);
  }
  void TearDown() override {
    if (strings_) resFreeStrings(strings_);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // A fresh installation with the font, the toolkit reset and the libraries
  // started, for one case.
  void fresh(bool narrow = false) {
    std::error_code ignored;
    fs::remove_all(home_ / "programs", ignored);
    fs::remove_all(home_ / "ttf", ignored);
    fs::create_directories(home_ / "ttf");
    if (!font_.empty()) fs::copy_file(font_, home_ / "ttf/Standard.ttf");
    qnguiReset();
    QnguiMetrics metrics;  // 1280 x 720: a wide screen
    if (narrow) {
      metrics.screenWidth = 1024;
      metrics.visibleX1 = 1023;
    }
    qnguiSetMetrics(metrics);
    qnguiSetEmptyWait(5);
    messages_.clear();
  }

  struct Outcome {
    int32_t returned;
    uint32_t result;
  };
  Outcome run(uint32_t titleId, uint16_t mode) {
    EXPECT_EQ(ftspInit(), 0);
    EXPECT_EQ(vreqInit(), 0);
    OpImage* picture = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
    for (int y = 0; picture && y < picture->height; ++y)
      for (int x = 0; x < picture->width; ++x)
        reinterpret_cast<uint32_t*>(picture->data + size_t(y) * picture->bytesPerRow)[x] = 0x5AA080FFu;
    TitleStartBlock b{};
    b.titleId = titleId;
    b.backgroundPicture = picture;
    b.requestedGuiMode = mode;
    b.result = kUnwritten;
    const int32_t returned = titleMain(&b);
    vreqExit();
    ftspExit();
    if (picture) opFreeImage(picture);
    return {returned, b.result};
  }
  // A first run that leaves a title behind; its script ends the run.
  void firstRun(uint32_t titleId, uint16_t mode, const std::function<void()>& script) {
    script();
    const Outcome o = run(titleId, mode);
    EXPECT_EQ(o.returned, 0);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << "first run: " << f;
    qnguiReset();
    QnguiMetrics metrics;
    qnguiSetMetrics(metrics);
    qnguiSetEmptyWait(5);
  }

  // A message requester: its text is noted, then it is answered.
  void answerMessage(uint16_t key = VG_KEY_RETURN) {
    qnguiScriptAction([this] {
      const std::vector<VgHandle> roots = qnguiRootPanels();
      ASSERT_GE(roots.size(), 2u) << "no message stands";
      // Only the window on top draws into its root panel: its texts live
      // as long as it does.
      for (const QnguiCall& c : qnguiJournal())
        if (c.name == "vgBoxText" && c.args.size() > 1 && VgHandle(c.args[0]) == roots.back() && c.args[1])
          messages_.push_back(reinterpret_cast<const char16_t*>(c.args[1]));
    });
    qnguiScriptKey(key);
  }
  // What one requester with this title and text shows.
  std::vector<std::u16string> shown(uint32_t title, uint32_t text) const { return {this->text(title), this->text(text)}; }
  std::u16string text(uint32_t id) const {
    const XCHAR* t = resGetString(strings_, id);
    return t ? std::u16string(reinterpret_cast<const char16_t*>(t)) : std::u16string();
  }

  fs::path prefs(const std::string& name) const { return home_ / "programs/lettrino/prefs" / name; }
  static std::string hex(uint32_t id) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x", id);
    return name;
  }
  fs::path classicFile(uint32_t id = kTitle) const { return prefs(hex(id)); }
  fs::path fullFile(uint32_t id = kTitle) const { return prefs(hex(id) + ".x3p"); }
  fs::path liteFile(uint32_t id = 0) const { return prefs(hex(id) + ".lqe"); }

  // "name value" lines of the record reader over a stored title, by name.
  std::map<std::string, std::string> stored(const fs::path& file) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    const std::string out = (home_ / "dump.txt").string();
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                            "/tests/title/engine/titlerecords.py' title '" + file.string() + "' > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, std::string> m;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }
  // The character codes of a stored box.
  std::u16string storedText(const fs::path& file, int box = 0) const {
    auto m = stored(file);
    const std::string prefix = "page[0].box[" + std::to_string(box) + "].";
    std::u16string codes;
    const int count = m.count(prefix + "count") ? std::stoi(m[prefix + "count"]) : 0;
    for (int i = 0; i < count; ++i) codes.push_back(char16_t(std::stoul(m[prefix + "char[" + std::to_string(i) + "].code"])));
    return codes;
  }
  int storedBoxes(const fs::path& file) const {
    auto m = stored(file);
    return m.count("page[0].count") ? std::stoi(m["page[0].count"]) : -1;
  }
  // The character counts of the laid-out lines of the first page, box by
  // box, through the title API.
  static std::vector<std::vector<int>> apiLines(uint32_t titleId) {
    std::vector<std::vector<int>> boxes;
    titleSetDocumentScale(720, 288);
    void* doc = titleLoadDocument(titleId);
    if (!doc) return boxes;
    TitleNodeHeader* page = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(doc))->header.firstChild;
    for (TitleNodeHeader* b = page ? page->firstChild : nullptr; b; b = b->next) {
      boxes.emplace_back();
      for (TitleNodeHeader* l = b->firstChild; l; l = l->next)
        boxes.back().push_back(reinterpret_cast<TitleLineNode*>(l)->charCount);
    }
    titleUnloadDocument(doc);
    return boxes;
  }

  fs::path home_;
  std::string font_;
  StringGroup strings_ = 0;
  std::vector<std::u16string> messages_;
  Bytes stash_;  // what a case keeps of the files before its run
};

TEST_F(EditingSession, WhatAUserDoesAndWhatTheRunLeaves) {
  if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  struct Case {
    const char* what;
    std::function<void(EditingSession&)> before;  // files and earlier runs
    std::function<void(EditingSession&)> script;  // the user in the run
    uint32_t titleId;
    uint16_t mode;
    int32_t returned;
    uint32_t result;
    std::function<void(EditingSession&)> after;
    bool narrow = false;
  };
  const auto liteTitle = [](EditingSession& s) {
    s.firstRun(0, kLite, [] {
      qnguiScriptText(u"Lite");
      pressShortcut(0x10, 0x71);  // OK
    });
  };
  const auto classicTitle = [](EditingSession& s) {
    s.firstRun(kTitle, kClassic, [] {
      qnguiScriptText(u"Carry");
      qnguiScriptPressText(u"Close");
    });
  };
  const auto twoBoxes = [] {
    qnguiScriptText(u"First");
    ctrlKey(0xE009);  // a new box
    qnguiScriptText(u"One" + PM + u"Two");
  };
  const auto nothingBefore = [](EditingSession&) {};
  // After a failing queue: the loop ended at once (no receiving again and
  // again) and the new title was saved as after a close.
  const auto endedAtOnce = [](const fs::path& file) {
    return [file](EditingSession& s) {
      EXPECT_LT(qnguiCallCount("vgMsgQReceive"), 200u);
      EXPECT_TRUE(fs::exists(s.home_ / file)) << file;
    };
  };
  const fs::path fullZero = "programs/lettrino/prefs/00000000.x3p", liteZero = "programs/lettrino/prefs/00000000.lqe";
  const Case cases[] = {
      // The lite editor's extended-character button changes the title.
      {"lite: tracking 150 through the extended-character button is kept", liteTitle,
       [](EditingSession&) {
         pressShortcut(0x2, 0x6F);          // the extended-character button
         dragSliderOfTopWindow(1, 150);     // tracking
         qnguiScriptKey(VG_KEY_RETURN);     // OK
         pressShortcut(0x10, 0x71);         // OK: the editor closes
       },
       0, kLite, 0, kChanged,
       [](EditingSession& s) {
         auto m = s.stored(s.liteFile());
         for (int i = 1; i <= 4; ++i) EXPECT_EQ(m["page[0].box[0].char[" + std::to_string(i) + "].tracking"], "150") << i;
       }},
      {"lite: the extended-character button and Cancel leave the title unchanged", liteTitle,
       [](EditingSession&) {
         pressShortcut(0x2, 0x6F);
         qnguiScriptKey(VG_KEY_ESCAPE);
         pressShortcut(0x10, 0x71);
       },
       0, kLite, 0, 0, [](EditingSession& s) { EXPECT_EQ(s.stored(s.liteFile())["page[0].box[0].char[1].tracking"], "100"); }},

      // A GUI queue that fails ends every loop as a close.
      {"lite: the information requester", nothingBefore, [](EditingSession&) {
         pressShortcut(0, 0xE012);
         queueFails();
       }, 0, kLite, 0, kChanged, endedAtOnce(liteZero)},
      {"lite: the settings requester", nothingBefore, [](EditingSession&) {
         pressShortcut(0x2, 0x77);
         queueFails();
       }, 0, kLite, 0, kChanged, endedAtOnce(liteZero)},
      {"full: the fill editor", nothingBefore, [](EditingSession&) {
         tab(2);
         pressShortcut(0x2, 0x74);  // the face's fill
         queueFails();
       }, 0, kFull, 0, kChanged, endedAtOnce(fullZero)},
      {"full: the box margins requester", nothingBefore, [](EditingSession&) {
         tab(5);
         pressShortcut(0x4002, 0x72);
         queueFails();
       }, 0, kFull, 0, kChanged, endedAtOnce(fullZero)},
      {"full: the box texture drag", nothingBefore, [](EditingSession&) {
         tab(5);
         pressShortcut(0x4003, 0x62);  // the box background's fill
         pressShortcut(0x10, 0x70);    // its texture page
         pressShortcut(0x2, 0x64);     // place the texture
         queueFails();
       }, 0, kFull, 0, kChanged, endedAtOnce(fullZero)},
      {"full: the shortcut list", nothingBefore, [](EditingSession&) {
         qnguiScriptKey(0xE012);
         queueFails();
       }, 0, kFull, 0, kChanged, endedAtOnce(fullZero)},
      {"full: the page overview", nothingBefore, [](EditingSession&) {
         qnguiScriptKey('p', QUAL_COMMAND);
         queueFails();
       }, 0, kFull, 0, kChanged, endedAtOnce(fullZero)},

      // No font: one message, and nothing is written or replaced.
      {"no font folder: a new title", [](EditingSession& s) { fs::remove_all(s.home_ / "ttf"); },
       [](EditingSession& s) { s.answerMessage(); }, kTitle, kClassic, -1, kUnwritten,
       [](EditingSession& s) {
         EXPECT_EQ(s.messages_, s.shown(kMessageTitle, kNoFontText));
         EXPECT_FALSE(fs::exists(s.classicFile()));
       }},
      {"no font folder: a stored title is left as it is", [=](EditingSession& s) {
         classicTitle(s);
         s.stash_ = *load(s.classicFile());
         fs::remove_all(s.home_ / "ttf");
       },
       [](EditingSession& s) { s.answerMessage(); }, kTitle, kClassic, -1, kUnwritten,
       [](EditingSession& s) {
         EXPECT_EQ(s.messages_, s.shown(kMessageTitle, kNoFontText));
         EXPECT_EQ(load(s.classicFile()), s.stash_);
         EXPECT_FALSE(fs::exists(s.classicFile().string() + ".damaged"));
       }},

      // Saves that fail or replace.
      {"a folder that takes no file: the user is told, nothing was saved",
       [](EditingSession& s) { save(s.home_ / "programs/lettrino/prefs", Bytes{'x'}); },
       [](EditingSession& s) {
         qnguiScriptText(u"Lost");
         qnguiScriptPressText(u"Close");
         s.answerMessage();
       },
       kTitle, kClassic, 0, kNothingSaved,
       [](EditingSession& s) { EXPECT_EQ(s.messages_, s.shown(kMessageTitle, kNotSavedText)); }},
      {"a damaged title file is kept beside the new one, over an older one",
       [](EditingSession& s) {
         save(s.classicFile(), Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 't', 'l', 'e'});
         save(s.classicFile().string() + ".damaged", Bytes{'o', 'l', 'd'});
       },
       [](EditingSession&) {
         qnguiScriptText(u"New");
         qnguiScriptPressText(u"Close");
       },
       kTitle, kClassic, 0, kChanged,
       [](EditingSession& s) {
         EXPECT_EQ(load(s.classicFile().string() + ".damaged"),
                   (Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 't', 'l', 'e'}));
         EXPECT_EQ(s.storedText(s.classicFile()), PM + u"New");
       }},
      {"a new title closed untouched is saved and reported as changed", nothingBefore,
       [](EditingSession&) { qnguiScriptPressText(u"Close"); }, kTitle, kClassic, 0, kChanged,
       [](EditingSession& s) { EXPECT_EQ(s.storedText(s.classicFile()), PM); }},
      {"a stored title closed untouched is not written", classicTitle,
       [](EditingSession&) { qnguiScriptPressText(u"Close"); }, kTitle, kClassic, 0, 0,
       [](EditingSession& s) { EXPECT_EQ(s.storedText(s.classicFile()), PM + u"Carry"); }},

      // A classic title opened in the full editor keeps its text.
      {"classic to full: the boxes and text carry over", classicTitle,
       [](EditingSession&) {
         qnguiScriptKey(VG_KEY_RETURN);  // yes, open it in the full editor
         pressShortcut(0x10, 0x71);      // OK
       },
       kTitle, kFull, 0, kChanged,
       [](EditingSession& s) {
         EXPECT_EQ(s.storedText(s.fullFile()), PM + u"Carry");
         EXPECT_EQ(apiLines(kTitle), (std::vector<std::vector<int>>{{5}}));
       }},
      {"classic to full over the empty full file an earlier run left",
       [=](EditingSession& s) {
         classicTitle(s);
         save(s.fullFile(), Bytes{});
       },
       [](EditingSession&) {
         qnguiScriptKey(VG_KEY_RETURN);
         pressShortcut(0x10, 0x71);
       },
       kTitle, kFull, 0, kChanged, [](EditingSession& s) { EXPECT_EQ(s.storedText(s.fullFile()), PM + u"Carry"); }},

      // One key, one command: none takes more than the user asked for.
      {"Ctrl+X cuts the marked text", nothingBefore,
       [](EditingSession&) {
         qnguiScriptText(u"Cut me");
         ctrlKey('a');
         ctrlKey('x');
         qnguiScriptPressText(u"Close");
       },
       kTitle, kClassic, 0, kChanged, [](EditingSession& s) { EXPECT_EQ(s.storedText(s.classicFile()), PM); }},
      {"Ctrl+Delete deletes the cursor's paragraph, not the box", nothingBefore,
       [=](EditingSession&) {
         twoBoxes();
         ctrlKey(VG_KEY_DELETE);
         qnguiScriptPressText(u"Close");
       },
       kTitle, kClassic, 0, kChanged,
       [](EditingSession& s) {
         EXPECT_EQ(s.storedBoxes(s.classicFile()), 2);
         EXPECT_EQ(s.storedText(s.classicFile(), 1), PM + u"One");
       }},
      {"the box deletion asks first: No keeps the box", nothingBefore,
       [=](EditingSession& s) {
         twoBoxes();
         qnguiScriptPressText(u"Delete box");
         s.answerMessage(VG_KEY_ESCAPE);
         qnguiScriptPressText(u"Close");
       },
       kTitle, kClassic, 0, kChanged,
       [](EditingSession& s) {
         EXPECT_EQ(s.messages_, s.shown(kQuestionTitle, kDeleteBoxQuestion));
         EXPECT_EQ(s.storedBoxes(s.classicFile()), 2);
       }},
      {"the box deletion asks first: Yes deletes it", nothingBefore,
       [=](EditingSession& s) {
         twoBoxes();
         qnguiScriptPressText(u"Delete box");
         s.answerMessage(VG_KEY_RETURN);
         qnguiScriptPressText(u"Close");
       },
       kTitle, kClassic, 0, kChanged,
       [](EditingSession& s) {
         EXPECT_EQ(s.storedBoxes(s.classicFile()), 1);
         EXPECT_EQ(s.storedText(s.classicFile()), PM + u"First");
       }},
      {"a narrow screen: Ctrl+Delete is the box deletion's, which asks first", nothingBefore,
       [=](EditingSession& s) {
         twoBoxes();
         ctrlKey(VG_KEY_DELETE);
         s.answerMessage(VG_KEY_ESCAPE);
         qnguiScriptPressText(u"Close");
       },
       kTitle, kClassic, 0, kChanged,
       [](EditingSession& s) {
         EXPECT_EQ(s.messages_, s.shown(kQuestionTitle, kDeleteBoxQuestion));
         EXPECT_EQ(s.storedText(s.classicFile(), 1), PM + u"One" + PM + u"Two");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(c.narrow);
    c.before(*this);
    if (c.narrow) {
      QnguiMetrics metrics;
      metrics.screenWidth = 1024;
      metrics.visibleX1 = 1023;
      qnguiSetMetrics(metrics);
    }
    c.script(*this);
    const Outcome o = run(c.titleId, c.mode);
    EXPECT_EQ(o.returned, c.returned);
    EXPECT_EQ(o.result, c.result);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    c.after(*this);
  }
}

// A lite box's background is a texture-library fill whose settings name the
// default background colour: the editor's screen and the title API show
// that colour, not a clear box.
TEST_F(EditingSession, ALiteBoxShowsTheColourItsTextureSettingsName) {
  if (dejavuSans().empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  fresh();
  uint32_t onScreen = 0;
  qnguiScriptText(u"Lite");
  qnguiScriptAction([&] { onScreen = qnguiOverlayPixel(640, 560); });  // in the box, below the text
  pressShortcut(0x10, 0x71);
  const Outcome o = run(0, kLite);
  EXPECT_EQ(o.returned, 0);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  EXPECT_EQ(onScreen, 0x108080FFu);

  // Title 0 has no marker: the host that ran the lite editor writes one.
  save(prefs("00000000.gmk"), Bytes{0, 0, 0, 0});
  titleSetDocumentScale(720, 288);
  void* doc = titleLoadDocument(0);
  ASSERT_NE(doc, nullptr);
  TitleNodeHeader* box = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(doc))->header.firstChild->firstChild;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(reinterpret_cast<TitleBoxNode*>(box)->backgroundKind, TITLE_BACKGROUND_TEXTURE);
  OpImage* frame = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
  ASSERT_NE(frame, nullptr);
  std::fill_n(reinterpret_cast<uint32_t*>(frame->data), size_t(frame->bytesPerRow / 4) * frame->height, 0u);
  EXPECT_EQ(titleDrawBox(frame, TITLE_HANDLE_OF(box), 0, 0), TITLE_OK);
  uint32_t width = 0, height = 0;
  titleBoxDimension(TITLE_HANDLE_OF(box), &width, &height);
  const uint32_t corner = reinterpret_cast<uint32_t*>(frame->data + size_t(height - 3) * frame->bytesPerRow)[width - 3];
  EXPECT_EQ(corner, 0x108080FFu);
  opFreeImage(frame);
  titleUnloadDocument(doc);
}

}  // namespace
