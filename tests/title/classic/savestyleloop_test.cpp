// The save-style requester's loop driven by scripted sessions over a classic
// style library made at test time: naming and saving a style (read back from
// the library), a replaced style, a category change, creating and deleting
// categories with the nested keyboard and message requesters, and the ways
// out. The character editor's save button reaches it too.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../classic/charactereditor.h"
#include "../classic/savestyle.h"
#include "glyph.h"
#include "libraryfixture.h"
#include "panelsession.h"
#include "stylefile.h"

using namespace paneltest;
using libraryfixture::Style;
using libraryfixture::writeBytes;
using libraryfixture::writeStyle;
using libraryfixture::writeUci;

namespace {

const std::string kLongCategory(70, 'z');
constexpr uint16_t kNewCategoryKey = 0xE009, kDeleteCategoryKey = 0xE002, kNameFieldKey = u't';

// The gadgets of one kind in the window on top, in creation order.
std::vector<VgHandle> onTop(const std::string& kind) {
  std::vector<VgHandle> out;
  const std::vector<VgHandle> roots = qnguiRootPanels();
  if (roots.empty()) return out;
  for (VgHandle h : qnguiGadgets(roots.back()))
    if (gadgetInfo(h).kind == kind) out.push_back(h);
  return out;
}
// A press on a row of the category list (0) or the style list (1).
void pressRow(size_t list, long row) {
  qnguiScriptAction([=] {
    const std::vector<VgHandle> lists = onTop("list view");
    ASSERT_GT(lists.size(), list);
    qnguiScriptPress(lists[list], row);
  });
}
std::vector<std::u16string> rowsOf(size_t list) {
  const std::vector<VgHandle> lists = onTop("list view");
  return lists.size() > list ? gadgetInfo(lists[list]).rows : std::vector<std::u16string>{};
}
// The answer typed into the on-screen keyboard requester, then its OK.
void typeOnKeyboard(const std::u16string& text) {
  qnguiScriptAction([=] {
    const std::vector<VgHandle> fields = onTop("input");
    ASSERT_EQ(fields.size(), 1u) << "the keyboard requester is on top";
    qnguiScriptEdit(fields[0], text);
    qnguiScriptKey(VG_KEY_RETURN);
  });
}
void key(uint16_t code) { qnguiScriptKey(code); }
// The message requester on top shows the editor's text and title; then the key.
void answerMessage(uint32_t title, uint32_t text, uint16_t answer) {
  qnguiScriptAction([=] {
    bool shownText = false, shownTitle = false;
    const auto message = reinterpret_cast<intptr_t>(resGetString(editorStrings, text));
    const auto heading = reinterpret_cast<intptr_t>(resGetString(editorStrings, title));
    for (const QnguiCall& call : qnguiJournal())
      for (intptr_t arg : call.args) {
        shownText |= arg == message;
        shownTitle |= arg == heading;
      }
    EXPECT_TRUE(shownText) << text;
    EXPECT_TRUE(shownTitle) << title;
    qnguiClearJournal();
    qnguiScriptKey(answer);
  });
}

class SaveStyleLoop : public PanelSession {
 protected:
  void SetUp() override {
    PanelSession::SetUp();
    styles_ = fs::path(suiteRoot()) / "programs/lettrino/styles";
    library();
    reset();
    ASSERT_NE(ch_, nullptr);
  }
  void TearDown() override {
    freeTitleChar(ch_);
    fs::remove_all(styles_);
    PanelSession::TearDown();
  }
  // Alpha holds "Amber", Beta holds "Bee"; Factory is a system category.
  void library() {
    fs::remove_all(styles_);
    for (auto [name, display] : {std::pair{"alpha_0000", u"Alpha"}, std::pair{"beta_0000", u"Beta"},
                                 std::pair{"factory_0000", u"Factory"}}) {
      writeUci(styles_ / (std::string(name) + ".uci"), display);
      fs::create_directories(styles_ / name);
    }
    writeBytes(styles_ / "factory_0000" / "systemdir", {'1'});
    // A folder name longer than the style's category field holds.
    writeUci(styles_ / (kLongCategory + ".uci"), u"Zinc");
    fs::create_directories(styles_ / kLongCategory);
    writeStyle(styles_ / "alpha_0000", "alpha_0000", "a1", Style{5, u"Amber", 8, true, ".uci"});
    writeStyle(styles_ / "beta_0000", "beta_0000", "b1", Style{6, u"Bee", 8, true, ".uci"});
  }
  void reset() {
    if (ch_) freeTitleChar(ch_);
    ch_ = allocTitleChar(style_);
    if (!ch_) return;
    std::memset(ch_->displayName, 0, sizeof ch_->displayName);
    std::copy_n(u"Gold", 4, ch_->displayName);
    std::strcpy(ch_->styleCategory, "beta_0000");
    ch_->uniqueId = 77;
    ch_->face.color = 0x51F05AFF;
    ch_->borderWidth = 6;
  }
  // The base names of the category's style files.
  std::vector<std::string> stored(const std::string& category) const {
    std::vector<std::string> out;
    if (!fs::is_directory(styles_ / category)) return out;
    for (const auto& e : fs::directory_iterator(styles_ / category))
      if (e.path().extension() == ".stl") out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<uint8_t> bytes(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // The stored style of that base name equals the one the loop saved, and
  // its preview is of the character given.
  void expectStored(const std::string& category, const std::string& base, char16_t previewCode) {
    TitleChar* loaded = loadStyleFromLibrary(category.c_str(), base.c_str());
    ASSERT_NE(loaded, nullptr) << category << "/" << base;
    EXPECT_EQ(encodeStyleFile(*loaded, false), encodeStyleFile(*ch_, false));
    EXPECT_EQ(std::u16string(loaded->displayName), std::u16string(ch_->displayName));
    EXPECT_EQ(loaded->uniqueId, ch_->uniqueId);
    EXPECT_EQ(loaded->face.color, 0x51F05AFFu);
    freeTitleChar(loaded);

    TitleChar* copy = allocTitleChar(ch_);
    copy->code = previewCode;
    ASSERT_EQ(renderCharImage(&doc_, nullptr, copy), 1);
    OpImage* preview = makeStylePreview(copy->charImage);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(bytes(styles_ / category / (base + ".pic")), encodePreviewFile(*preview)) << "a preview of the name's first character";
    opFreeImage(preview);
    freeTitleChar(copy);
  }

  fs::path styles_;
  TitleChar* ch_ = nullptr;
};

TEST_F(SaveStyleLoop, Sessions) {
  using Files = std::map<std::string, std::vector<std::string>>;
  struct Session {
    const char* what;
    std::function<void()> script;
    uint32_t result;
    std::u16string name;     // the style's name afterwards
    std::string category;    // the style's category afterwards
    Files files;             // the styles of each category afterwards
    bool quits = false;
  };
  const Files untouched{{"alpha_0000", {"a1"}}, {"beta_0000", {"b1"}}};
  const Session sessions[] = {
      {"a typed name, OK", [] { press(kNameFieldKey); typeOnKeyboard(u"Amethyst"); key(VG_KEY_RETURN); }, 1,
       u"Amethyst", "beta_0000", {{"alpha_0000", {"a1"}}, {"beta_0000", {"Amethyst_0001", "b1"}}}},
      {"OK without a name kept the style's own", [] { key(VG_KEY_RETURN); }, 1, u"Gold", "beta_0000",
       {{"alpha_0000", {"a1"}}, {"beta_0000", {"Gold_0001", "b1"}}}},
      {"the keyboard requester cancelled keeps the name",
       [] {
         press(kNameFieldKey);
         qnguiScriptAction([] {
           qnguiScriptEdit(onTop("input").at(0), u"Other");
           qnguiScriptKey(VG_KEY_ESCAPE);
         });
         qnguiScriptAction([] { EXPECT_EQ(gadgetInfo(withShortcut(kNameFieldKey)).text, u"Gold"); });
         key(VG_KEY_ESCAPE);
       },
       0, u"Gold", "beta_0000", untouched},
      {"a name picked from the list replaces that style",
       [] {
         pressRow(1, 0);
         qnguiScriptAction([] { EXPECT_EQ(gadgetInfo(withShortcut(kNameFieldKey)).text, u"Bee"); });
         key(VG_KEY_RETURN);
         answerMessage(1001, 1050, VG_KEY_RETURN);
       },
       1, u"Bee", "beta_0000", untouched},
      {"replacing declined saves nothing",
       [] {
         pressRow(1, 0);
         key(VG_KEY_RETURN);
         answerMessage(1001, 1050, VG_KEY_ESCAPE);
       },
       0, u"Bee", "beta_0000", untouched},
      {"another category, then OK",
       [] {
         pressRow(0, 0);
         qnguiScriptAction([] { EXPECT_EQ(rowsOf(1), std::vector<std::u16string>{u"Amber"}); });
         key(VG_KEY_RETURN);
       },
       1, u"Gold", "alpha_0000", {{"alpha_0000", {"Gold_0001", "a1"}}, {"beta_0000", {"b1"}}}},
      {"a category whose name does not fit: the first one is shown and taken",
       [] {
         pressRow(0, 2);
         qnguiScriptAction([] { EXPECT_EQ(gadgetInfo(onTop("list view").at(0)).current, 0); });
         key(VG_KEY_RETURN);
       },
       1, u"Gold", "alpha_0000", {{"alpha_0000", {"Gold_0001", "a1"}}, {"beta_0000", {"b1"}}}},
      {"Cancel", [] { key(VG_KEY_ESCAPE); }, 0, u"Gold", "beta_0000", untouched},
      {"a press on Cancel", [] { qnguiScriptPressText(u"Cancel"); }, 0, u"Gold", "beta_0000", untouched},
      {"a press on OK", [] { qnguiScriptPressText(u"OK"); }, 1, u"Gold", "beta_0000",
       {{"alpha_0000", {"a1"}}, {"beta_0000", {"Gold_0001", "b1"}}}},
      {"window closed", [] { qnguiScriptMessage(windowClosed()); }, 0, u"Gold", "beta_0000", untouched, true},
      {"delete declined",
       [] {
         press(kDeleteCategoryKey);
         answerMessage(1001, 1052, VG_KEY_ESCAPE);
         key(VG_KEY_ESCAPE);
       },
       0, u"Gold", "beta_0000", untouched},
      {"delete confirmed: the style goes to the category shown then",
       [] {
         press(kDeleteCategoryKey);
         answerMessage(1001, 1052, VG_KEY_RETURN);
         qnguiScriptAction([] { EXPECT_EQ(rowsOf(0), (std::vector<std::u16string>{u"Alpha", u"Zinc"})); });
         key(VG_KEY_RETURN);
       },
       1, u"Gold", "alpha_0000", {{"alpha_0000", {"Gold_0001", "a1"}}, {"beta_0000", {}}}},
      {"every category deleted: OK saves nothing",
       [] {
         for (int i = 0; i < 3; ++i) {
           press(kDeleteCategoryKey);
           qnguiScriptKey(VG_KEY_RETURN);
         }
         qnguiScriptAction([] { EXPECT_TRUE(rowsOf(0).empty()); });
         key(VG_KEY_RETURN);
       },
       0, u"Gold", "", {{"alpha_0000", {}}, {"beta_0000", {}}}},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    library();
    reset();
    quitRequested = 0;
    s.script();
    EXPECT_EQ(runSaveStyleRequester(ch_), s.result);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    qnguiClearFailures();
    EXPECT_EQ(qnguiScriptPending(), 0u);
    EXPECT_EQ(qnguiRootPanels().size(), 1u) << "only the base panel is left";
    EXPECT_EQ(quitRequested, s.quits ? 1u : 0u);
    EXPECT_EQ(std::u16string(ch_->displayName), s.name);
    EXPECT_STREQ(ch_->styleCategory, s.category.c_str());
    for (const auto& [category, names] : s.files) EXPECT_EQ(stored(category), names) << category;
    EXPECT_TRUE(stored("").empty()) << "no style outside a category";
    // OK gives the style a new unique id before it is written.
    EXPECT_EQ(ch_->uniqueId != 77, s.result == 1 || std::string(s.what).find("declined saves") != std::string::npos);
    if (s.result == 1) {
      const std::vector<std::string> names = s.files.at(s.category);
      const std::string base = std::u16string(ch_->displayName) == u"Bee" ? "b1" : names.front();
      expectStored(s.category, base, ch_->displayName[0]);
    }
  }
  EXPECT_TRUE(fs::exists(styles_ / "factory_0000.uci")) << "the system category is never offered";
  quitRequested = 0;
}

TEST_F(SaveStyleLoop, SavingTwiceGivesTwoUniqueIds) {
  key(VG_KEY_RETURN);
  ASSERT_EQ(runSaveStyleRequester(ch_), 1u);
  const uint32_t first = ch_->uniqueId;
  key(VG_KEY_RETURN);
  answerMessage(1001, 1050, VG_KEY_RETURN);
  ASSERT_EQ(runSaveStyleRequester(ch_), 1u);
  EXPECT_NE(ch_->uniqueId, first);
  EXPECT_NE(ch_->uniqueId, 77u);
  expectStored("beta_0000", "Gold_0001", u'G');
}

TEST_F(SaveStyleLoop, NewCategories) {
  const std::string language = resGetLanguage() ? resGetLanguage() : "";
  // The window as it opens: its titles are drawn once, so the screen is
  // taken as it stands, before a nested requester covers it.
  check([] { EXPECT_EQ(qnguiDumpPng("savestyle.png", 0), 0); });
  // A new one: its name file and folder, and the list shows it at once.
  press(kNewCategoryKey);
  typeOnKeyboard(u"Gold Letters");
  check([] { EXPECT_EQ(rowsOf(0), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gold Letters", u"Zinc"})); });
  // One of that name again, and an existing one: the user is told.
  press(kNewCategoryKey);
  typeOnKeyboard(u"Gold Letters");
  answerMessage(1000, 1405, VG_KEY_RETURN);
  press(kNewCategoryKey);
  typeOnKeyboard(u"Beta");
  answerMessage(1000, 1405, VG_KEY_RETURN);
  // An empty name makes nothing.
  press(kNewCategoryKey);
  typeOnKeyboard(u"");
  check([] { EXPECT_EQ(rowsOf(0).size(), 4u); });
  key(VG_KEY_ESCAPE);
  EXPECT_EQ(runSaveStyleRequester(ch_), 0u);
  EXPECT_TRUE(fs::is_directory(styles_ / "GoldLetters_0001"));
  EXPECT_EQ(pythonNameFile((styles_ / "GoldLetters_0001.uci").string(), suiteRoot() + "/uci.txt"),
            "'" + language + ": Gold Letters\\r\\n'");
  size_t names = 0;
  for (const auto& e : fs::directory_iterator(styles_)) names += e.path().extension() == ".uci";
  EXPECT_EQ(names, 5u);
}

TEST_F(SaveStyleLoop, AFailedNameFileWriteLeavesNoHalfFile) {
  press(kNewCategoryKey);
  typeOnKeyboard(u"Silver");
  key(VG_KEY_ESCAPE);
  // The name file's write fails part-way.
  const uint32_t result = underOneByteFileLimit([this] { return runSaveStyleRequester(ch_); });
  EXPECT_EQ(result, 0u);
  for (const auto& e : fs::directory_iterator(styles_))
    EXPECT_EQ(e.path().filename().string().find("Silver"), std::string::npos) << e.path().filename();
}

// The character editor's save button: the style edited there is stored and
// becomes the current attributes; a cancelled save leaves the editor open.
TEST_F(SaveStyleLoop, TheCharacterEditorSavesItsStyle) {
  TitlePage* page = addPage();
  TitleBox* box = addBox(page, 100, 120, 400, 200, u"Ruby", 0x515AF0FF);
  show(page, box);
  std::memset(currentAttributes.displayName, 0, sizeof currentAttributes.displayName);
  std::copy_n(u"Ruby", 4, currentAttributes.displayName);
  std::strcpy(currentAttributes.styleCategory, "alpha_0000");
  currentAttributes.uniqueId = 77;
  press(u'a');
  key(VG_KEY_ESCAPE);  // the save-style requester's Cancel: back in the editor
  check([] { EXPECT_NE(withShortcut(u'b'), 0u) << "the editor's panel is back"; });
  press(u'a');
  key(VG_KEY_RETURN);
  EXPECT_EQ(runCharEditor(), 1u);
  EXPECT_EQ(qnguiScriptPending(), 0u);
  EXPECT_EQ(stored("alpha_0000"), (std::vector<std::string>{"Ruby_0001", "a1"}));
  EXPECT_NE(currentAttributes.uniqueId, 77u);
  EXPECT_STREQ(currentAttributes.styleCategory, "alpha_0000");
  TitleChar* loaded = loadStyleFromLibrary("alpha_0000", "Ruby_0001");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->uniqueId, currentAttributes.uniqueId);
  EXPECT_EQ(std::u16string(loaded->displayName), u"Ruby");
  freeTitleChar(loaded);
}

TEST_F(SaveStyleLoop, NoCategoryOpensNothing) {
  fs::remove_all(styles_);
  writeUci(styles_ / "factory_0000.uci", u"Factory");
  writeBytes(styles_ / "factory_0000" / "systemdir", {'1'});
  EXPECT_EQ(runSaveStyleRequester(ch_), 0u);
  EXPECT_EQ(qnguiRootPanels().size(), 1u);
  EXPECT_EQ(runSaveStyleRequester(nullptr), 0u);
}

}  // namespace
