// The lists behind the styles tab over a generation-3 style library made at
// test time: categories and the shown entries, the popup list, deleting a
// style's files, and style presets applied to the current attributes.
#include "styletab.h"

#include <functional>

#include "title/classic/libraryfixture.h"
#include "x3fixture.h"

namespace x3test {
namespace {

using libraryfixture::Style;
using libraryfixture::writeStyle;
using libraryfixture::writeUci;

class StyleTab : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    box_ = oneBox(u"ab");
    styles_ = fs::path(home_) / "programs/lettrino/vexlin3/styles";
    panel_.thumbWidth = panel_.thumbHeight = 8;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(styles_, ec);
    editorSettings.keepFont = 0;
    FullRun::TearDown();
  }
  void category(const std::string& name, const std::u16string& display) {
    writeUci(styles_ / (name + ".uci"), display);
    fs::create_directories(styles_ / name);
  }
  void style(const std::string& cat, const std::string& base, uint32_t id, const char* nameFile = ".ucn") {
    writeStyle(styles_ / cat, cat, base, Style{id, std::u16string(base.begin(), base.end()), 8, true, nameFile});
  }
  // The three categories of the library: "default_0000", "user_0000" and Wood.
  void library() {
    category("default_0000", u"Standard");
    category("user_0000", u"Mine");
    category("wood_0000", u"Wood");
    style("default_0000", "s2", 21);
    style("default_0000", "s1", 22);
    style("user_0000", "u1", 31);
    style("wood_0000", "w2", 41);
    style("wood_0000", "w1", 42, ".uci");
  }
  std::string shown() const {
    std::string s;
    for (const LibraryEntry* e : nodesOf<LibraryEntry>(&panel_.styleEntries))
      s += std::to_string(e->number) + e->name + " ";
    return s;
  }

  // The styles tab's gadgets by their shortcuts and help texts.
  static VgHandle grid() { return byShortcut(0x2, 0x6C); }
  static VgHandle categoryPopup() { return byShortcut(0x2, 0x67); }
  static VgHandle fontCheck() { return byShortcut(0x2, 0x74); }
  static VgHandle deleteButton() { return byHelp(4209); }
  static VgHandle newButton() { return byHelp(4550); }

  TitleBox* box_ = nullptr;
  fs::path styles_;
  FullMainPanel panel_;
};

TEST_F(StyleTab, ScanPicksTheNamedCategoryOrTheSecondAndTheCursorsStyle) {
  library();
  TitleChar current = *box_->cursor;
  struct Case {
    const char* category;
    uint32_t id;
    const char* shownCategory;
    const char* selected;  // null: none
    const char* entries;
  };
  const Case cases[] = {
      {"wood_0000", 41, "wood_0000", "w2", "1w1 2w2 "},
      {"nothing_0000", 41, "user_0000", nullptr, "1u1 "},  // the second category, nothing selected
      {nullptr, 31, "user_0000", "u1", "1u1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    current.uniqueId = c.id;
    ASSERT_EQ(scanStyleTabLibrary(&panel_, c.category, &current), 1u);
    ASSERT_NE(panel_.currentCategory, nullptr);
    EXPECT_STREQ(panel_.currentCategory->name, c.shownCategory);
    EXPECT_EQ(panel_.selectedStyle ? std::string(panel_.selectedStyle->name) : "", c.selected ? c.selected : "");
    EXPECT_EQ(shown(), c.entries);
  }
  // A library of one category has no second one to fall back on.
  fs::remove_all(styles_);
  category("user_0000", u"Mine");
  EXPECT_EQ(scanStyleTabLibrary(&panel_, "wood_0000", &current), 0u);
  EXPECT_EQ(panel_.currentCategory, nullptr);
  EXPECT_EQ(countNodes(&panel_.styleEntries), 0u);
}

TEST_F(StyleTab, AllCategoriesOneAfterTheOtherAndThePopupRows) {
  library();
  box_->cursor->uniqueId = 31;
  ASSERT_EQ(scanStyleTabLibrary(&panel_, "user_0000", box_->cursor), 1u);
  showAllStyleTabStyles(&panel_);
  EXPECT_EQ(shown(), "1s1 2s2 3u1 4w1 5w2 ");
  ASSERT_NE(panel_.selectedStyle, nullptr);
  EXPECT_STREQ(panel_.selectedStyle->name, "u1");
  EXPECT_STREQ(panel_.currentCategory->name, "user_0000");

  showStyleTabCategory(&panel_, 2);
  EXPECT_EQ(shown(), "1w1 2w2 ");
  EXPECT_EQ(panel_.selectedStyle, nullptr);
  showStyleTabCategory(&panel_, 3);  // past the list: nothing shown
  EXPECT_EQ(panel_.currentCategory, nullptr);
  EXPECT_EQ(shown(), "");

  NodeList* popup = buildStyleCategoryPopupList(&panel_);
  ASSERT_NE(popup, nullptr);
  const auto rows = nodesOf<GadgetListElement>(popup);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]->kind, 0x101u);
  EXPECT_EQ(std::u16string(static_cast<const XCHAR*>(rows[0]->item)), editorString(4670));
  EXPECT_EQ(rows[0]->userData, nullptr);
  const char* names[] = {"default_0000", "user_0000", "wood_0000"};
  const char16_t* displays[] = {u"Standard", u"Mine", u"Wood"};
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->kind, 0x109u);
    EXPECT_EQ(std::u16string(static_cast<const XCHAR*>(rows[i]->item)), displays[i - 1]);
    EXPECT_STREQ(static_cast<const char*>(rows[i]->userData), names[i - 1]);
  }
  freeGadgetList(popup);
}

TEST_F(StyleTab, DeleteRemovesTheFourFilesOfTheSelectedStyleOnly) {
  library();
  writeUci(styles_ / "wood_0000" / "w2.uci", u"w2");  // a style with both name files
  box_->cursor->uniqueId = 41;
  ASSERT_EQ(scanStyleTabLibrary(&panel_, "wood_0000", box_->cursor), 1u);
  ASSERT_NE(panel_.selectedStyle, nullptr);
  deleteStyleTabStyle(&panel_);
  for (const char* ext : {".stl", ".pic", ".uci", ".ucn"}) EXPECT_FALSE(fs::exists(styles_ / "wood_0000" / (std::string("w2") + ext))) << ext;
  EXPECT_TRUE(fs::exists(styles_ / "wood_0000" / "w1.stl"));
  EXPECT_EQ(panel_.selectedStyle, nullptr);
  // The popup of this bare test shows row 0: all categories again.
  EXPECT_EQ(shown(), "1s1 2s2 3u1 4w1 ");

  // The last style of a category leaves an empty list.
  box_->cursor->uniqueId = 31;
  ASSERT_EQ(scanStyleTabLibrary(&panel_, "user_0000", box_->cursor), 1u);
  deleteStyleTabStyle(&panel_);
  EXPECT_FALSE(fs::exists(styles_ / "user_0000" / "u1.stl"));
  deleteStyleTabStyle(&panel_);  // nothing selected: nothing happens
  EXPECT_TRUE(fs::exists(styles_ / "wood_0000" / "w1.stl"));
}

TEST_F(StyleTab, PresetsTakeTheStyleAndMapOldCategories) {
  TitleCharExt presetExt{};
  presetExt.effectFlags = EFFECT_BORDER | EFFECT_MASK;
  presetExt.shadowBlur = 7;
  TitleChar preset = plainTemplate();
  preset.extension = &presetExt;
  preset.uniqueId = 77;
  preset.borderWidth = 9;
  preset.face.color = 0x51F05AFF;
  preset.size = 999;
  std::memcpy(preset.fontName, u"Serif", sizeof(u"Serif"));
  struct Case {
    const char* category;
    uint32_t keepFont;
    const char* becomes;
    const char16_t* font;
  };
  const Case cases[] = {
      {"Holz_0000", 0, "wood_0000", u"Serif"}, {"Holz_0001", 1, "Holz_0001", u"Sans"},
      {"Rahmen_0000", 1, "default_0000", u"Sans"}, {"Eigene_0000", 0, "user_0000", u"Serif"},
      {"Holz_0000x", 0, "Holz_0000x", u"Serif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    std::memset(preset.styleCategory, 0, sizeof preset.styleCategory);
    std::strcpy(preset.styleCategory, c.category);
    editorSettings.keepFont = c.keepFont;
    TitleChar target = *box_->cursor;
    TitleCharExt targetExt{};
    target.extension = &targetExt;
    target.size = 1234;
    target.alignment = 2;
    target.charImage = opAllocImage(4, 4, OP_IMAGE_YUVA, 0);
    applyStylePreset(&preset, &target);
    EXPECT_STREQ(target.styleCategory, c.becomes);
    EXPECT_EQ(std::u16string(target.fontName), c.font);
    EXPECT_EQ(target.extension, &targetExt);
    EXPECT_EQ(std::memcmp(&targetExt, &presetExt, sizeof presetExt), 0);
    EXPECT_EQ(target.uniqueId, 77u);
    EXPECT_EQ(target.borderWidth, 9);
    EXPECT_EQ(target.face.color, 0x51F05AFFu);
    EXPECT_EQ(target.size, 1234);
    EXPECT_EQ(target.alignment, 2);
    EXPECT_EQ(target.charImage, nullptr);
  }
}

TEST_F(StyleTab, SameLookIgnoresFontSizeAndIdentity) {
  TitleCharExt ea{}, eb{};
  TitleChar a = plainTemplate();
  a.extension = &ea;
  struct Case {
    const char* what;
    std::function<void(TitleChar&, TitleCharExt&)> change;
    uint32_t same;
  };
  const Case cases[] = {
      {"font, size, italic, identity",
       [](TitleChar& c, TitleCharExt&) {
         std::memcpy(c.fontName, u"Serif", sizeof(u"Serif"));
         c.size = 4321;
         c.italic = 1;
         c.uniqueId = 9;
         c.tracking = 50;
       },
       1},
      {"texture folder names", [](TitleChar& c, TitleCharExt&) { c.face.textureFile[0] = 'x'; }, 1},
      {"face texture prefs", [](TitleChar& c, TitleCharExt&) { c.face.textureSettings.bytes[40] = 1; }, 0},
      {"bevel", [](TitleChar& c, TitleCharExt&) { c.bevelWidth = 3; }, 0},
      {"3D option word", [](TitleChar& c, TitleCharExt&) { c.option3D = 1; }, 0},
      {"shadow blur", [](TitleChar&, TitleCharExt& e) { e.shadowBlur = 2; }, 0},
      {"mask scale", [](TitleChar&, TitleCharExt& e) { e.maskFill.textureScale = 2; }, 0},
      {"text flags", [](TitleChar&, TitleCharExt& e) { e.textFlags = TEXT_BOLD; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleChar b = a;
    eb = ea;
    b.extension = &eb;
    c.change(b, eb);
    EXPECT_EQ(sameStyleLook(&a, &b), c.same);
  }
  TitleChar bare = a;
  bare.extension = nullptr;
  EXPECT_EQ(sameStyleLook(&a, &bare), 0u);
  EXPECT_EQ(sameStyleLook(nullptr, &a), 0u);
}

VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) found = h;
  }
  return found;
}


TEST_F(StyleTab, TheTabShowsTheCursorsCategoryAndStyle) {
  library();
  fullPanelTab = 4;
  struct Case {
    const char* category;
    uint32_t id;
    long popup, cell;
    bool canDelete;
    const char16_t* name;
    uint32_t gridFlags;
  };
  const Case cases[] = {
      {"wood_0000", 41, 3, 1, true, u"w2", 0x450000},
      {"wood_0000", 99, 3, 0, false, u" ", 0x20450000},
      {"gone_0000", 31, 2, 0, true, u"u1", 0x450000},  // the second category
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.id));
    std::strcpy(box_->cursor->styleCategory, c.category);
    box_->cursor->uniqueId = c.id;
    editorSettings.keepFont = c.canDelete ? 1 : 0;
    ASSERT_EQ(createFullMainPanel(&panel_, basePanel), 1u);
    EXPECT_GT(panel_.thumbHeight, 0);
    EXPECT_EQ(panel_.thumbWidth, panel_.thumbHeight);
    const QnguiGadgetInfo g = info(grid());
    EXPECT_EQ(g.current, c.cell);
    EXPECT_EQ(g.flags, c.gridFlags);
    EXPECT_EQ(g.height, vgConvertHeight(4) + 2 * panel_.thumbHeight);
    const QnguiGadgetInfo popup = info(categoryPopup());
    EXPECT_EQ(popup.current, c.popup);
    ASSERT_EQ(popup.rows.size(), 4u);
    EXPECT_EQ(popup.rows[0], editorString(4670));
    EXPECT_EQ(info(deleteButton()).enabled, c.canDelete);
    EXPECT_EQ(info(fontCheck()).value, c.canDelete ? 0 : 1);  // on: the style's font is taken
    bool named = false;
    for (VgHandle h : qnguiGadgets(fullMainUserPanel(&panel_))) {
      const QnguiGadgetInfo t = info(h);
      if (t.kind == "text" && t.text == c.name) named = true;
    }
    EXPECT_TRUE(named);
    closeMainPanel(&panel_);
  }
}

TEST_F(StyleTab, PickingAStyleAppliesItHonouringTheFontSetting) {
  library();
  TitleChar look = plainTemplate();
  look.borderWidth = 9;
  std::memcpy(look.fontName, u"Serif", sizeof(u"Serif"));
  writeStyle(styles_ / "wood_0000", "wood_0000", "w0", Style{55, u"Oak", 8, true, ".ucn", 0, &look});
  fullPanelTab = 4;
  for (uint32_t keepFont : {0u, 1u}) {
    SCOPED_TRACE(keepFont);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    box_ = oneBox(u"ab");
    std::strcpy(box_->cursor->styleCategory, "wood_0000");
    editorSettings.keepFont = keepFont;
    qnguiScriptAction([] { qnguiScriptPress(grid(), 0); });  // w0, the first of Wood
    closeWindow();
    EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
    for (TitleChar* ch : charsOf(box_)) {
      EXPECT_EQ(ch->borderWidth, 9);
      EXPECT_EQ(ch->uniqueId, 55u);
      EXPECT_EQ(std::u16string(ch->fontName), keepFont ? u"Sans" : u"Serif");
    }
  }
}

TEST_F(StyleTab, ResetShowsTheFirstCategoryAndAppliesItsFirstStyle) {
  library();
  fullPanelTab = 4;
  std::strcpy(box_->cursor->styleCategory, "wood_0000");
  editorSettings.keepFont = 0;
  pressShortcut(0x8002, 0x30);  // reset the tab
  qnguiScriptAction([] {
    EXPECT_EQ(info(byShortcut(0x2, 0x67)).current, 1);
    EXPECT_EQ(info(byShortcut(0x2, 0x74)).value, 0);
    EXPECT_EQ(info(byShortcut(0x2, 0x6C)).current, 0);
  });
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(editorSettings.keepFont, 1u);
  for (TitleChar* ch : charsOf(box_)) {
    EXPECT_EQ(ch->uniqueId, 22u);  // "s1", the first of "default_0000"
    EXPECT_STREQ(ch->styleCategory, "default_0000");
  }
}

TEST_F(StyleTab, AProtectedStyleIsDeletedOnlyAfterYes) {
  library();
  writeStyle(styles_ / "wood_0000", "wood_0000", "w0", Style{55, u"Oak", 8, true, ".uci", 1});
  fullPanelTab = 4;
  std::strcpy(box_->cursor->styleCategory, "wood_0000");
  box_->cursor->uniqueId = 55;
  for (const char16_t* answer : {u"No", u"Yes"}) {
    SCOPED_TRACE(std::string(answer, answer + 2));
    qnguiScriptAction([] { qnguiScriptPress(deleteButton()); });
    qnguiScriptPressText(answer);
    closeWindow();
    runLoop();
    quitRequested = 0;
    EXPECT_EQ(fs::exists(styles_ / "wood_0000" / "w0.stl"), answer[0] == u'N');
    EXPECT_EQ(fs::exists(styles_ / "wood_0000" / "w0.uci"), answer[0] == u'N');
  }
  EXPECT_TRUE(fs::exists(styles_ / "wood_0000" / "w1.stl"));
}

TEST_F(StyleTab, ANewStyleIsWrittenAndANameInUseIsRefused) {
  library();
  fullPanelTab = 4;
  auto save = [](const char16_t* name) {
    qnguiScriptAction([] { qnguiScriptPress(newButton()); });
    qnguiScriptAction([name] {
      qnguiScriptEdit(newest("input"), name);
      qnguiScriptKey(VG_KEY_RETURN);
    });
  };
  save(u"Gold");
  save(u"Gold");  // in use: the message, then the request again, cancelled
  qnguiScriptAction([] {
    EXPECT_NE(qnguiFindGadget(editorString(4630)), 0u);
    qnguiScriptKey(VG_KEY_RETURN);
  });
  qnguiScriptAction([] { qnguiScriptKey(VG_KEY_ESCAPE); });
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);

  std::vector<fs::path> names;
  for (const auto& f : fs::directory_iterator(styles_ / "user_0000"))
    if (f.path().extension() == ".ucn" && f.path().stem() != "u1") names.push_back(f.path());
  ASSERT_EQ(names.size(), 1u);
  const fs::path base = names[0].parent_path() / names[0].stem();
  // The three files by an outside reader: the name file's text, the style
  // file's magic and length, the preview's size and pixel count.
  const std::string script =
      "import struct,sys\nb=sys.argv[1]\n"
      "n=open(b+'.ucn','rb').read()\nassert n[:2]==b'\\xff\\xfe', n[:2]\n"
      "print(n[2:].decode('utf-16-le').strip())\n"
      "s=open(b+'.stl','rb').read()\nprint(len(s), hex(struct.unpack('<I',s[:4])[0]))\n"
      "p=open(b+'.pic','rb').read()\nw,h=struct.unpack('<HH',p[:4])\nprint(w,h,len(p)==4+4*w*h)\n";
  const fs::path py = fs::path(home_) / "readstyle.py";
  std::ofstream(py) << script;
  std::string out;
  if (FILE* p = popen(("/usr/bin/python3 " + py.string() + " " + base.string()).c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  const int side = stylePreviewSide();
  char expected[128];
  std::snprintf(expected, sizeof expected, "Gold\n%zu 0x%x\n%d %d True\n", STYLE_FILE_EXT_SIZE, CHAR_EXT_MAGIC, side,
                side);
  EXPECT_EQ(out, expected);
  // The characters that look like it took its identity; the grid shows it.
  for (TitleChar* ch : charsOf(box_)) EXPECT_STREQ(ch->styleCategory, "user_0000");
  EXPECT_EQ(std::u16string(box_->cursor->displayName), u"Gold");
}

}  // namespace
}  // namespace x3test
