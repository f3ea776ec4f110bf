// The texture and overlay browser loops driven by scripted sessions over
// picture libraries made at test time: picks shown at once, arrow keys,
// category changes, Cancel restoring the entry state (for every box of a
// page), a window close keeping the picks, and a picked background read back
// from the saved title by the record reader.
#include <cstring>
#include <functional>

#include "title/classic/libraryfixture.h"
#include "x3fixture.h"

uint32_t runTextureBrowser(TitleChar* ch, TitleBox* box, uint32_t selector);
int32_t runBoxTextureBrowser(TitleBox* box, TitlePage* page);
uint32_t runOverlayBrowser(TitleChar* ch, TitleBox* box);

namespace x3test {
namespace {

// Cell k of the strip at the bottom of a full-width screen.
constexpr int cellX(int k) { return 84 + 2 + 48 * (k - 1); }
constexpr int kRowY = 640;

void pick(int k) { qnguiScriptButton(1, cellX(k), kRowY, BUTTON_HELD); }
// The overlay row sits 10 pixels further right, in the middle of the spare width.
void pickOverlay(int k) { qnguiScriptButton(1, cellX(k) + 10, kRowY, BUTTON_HELD); }
void rightPress() { qnguiScriptButton(2, cellX(1), kRowY, BUTTON_HELD); }
void press(const char16_t* text) { qnguiScriptPressText(text); }
// The gadget of the running browser that carries the shortcut, found when pressed.
void pressKeyed(uint32_t key, long value) {
  qnguiScriptAction([=] {
    const VgHandle g = qnguiFindGadgetWith(0, 0x39, key);
    ASSERT_NE(g, 0u) << std::hex << key;
    qnguiScriptPress(g, value);
  });
}
void chooseCategory(int number) { pressKeyed(0x67, number - 1); }
void flip() { pressKeyed(0x79, LONG_MIN); }

class BrowserLoops : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    panelPlacement = 0;
    box_ = oneBox(u"ab");
    const fs::path textures = fs::path(home_) / "programs/lettrino/textures";
    ASSERT_TRUE(libraryfixture::pictures(textures, "wood_0000", u"A wood", {"t01.jpg", "t02.jpg", "t03.jpg"}));
    ASSERT_TRUE(libraryfixture::pictures(textures, "stone_0000", u"B stone", {"s1.jpg", "s2.jpg"}));
    ASSERT_TRUE(libraryfixture::pictures(fs::path(home_) / "programs/lettrino/overlay", "dots_0000", u"Dots",
                                         {"a.png", "b.png", "c.png"}));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::path(home_) / "programs/lettrino/textures", ec);
    fs::remove_all(fs::path(home_) / "programs/lettrino/overlay", ec);
    FullRun::TearDown();
  }
  static void fill(SurfaceFill& f, const char* folder, const char* file) {
    f.fillType = FILL_TEXTURE_FILE;
    std::strcpy(f.textureFolder, folder);
    std::strcpy(f.textureFile, file);
  }
  static std::string fileOf(const SurfaceFill& f) { return std::string(f.textureFolder) + "/" + f.textureFile; }
  void finished() {
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "a browser panel stayed registered";
  }
  TitleBox* box_ = nullptr;
};

// The border fill of the cursor character, every character of the box
// receiving what the loop shows.
TEST_F(BrowserLoops, TextureBrowserSessions) {
  struct Session {
    const char* name;
    std::function<void()> script;
    uint32_t result;
    const char* border;  // of every character afterwards
    bool quit;
  };
  const Session sessions[] = {
      {"pick then OK", [] { pick(2); press(u"OK"); }, 1, "wood_0000/t02.jpg", false},
      {"pick then Cancel", [] { pick(1); pick(2); press(u"Cancel"); }, 0, "wood_0000/t03.jpg", false},
      {"OK alone", [] { press(u"OK"); }, 0, "wood_0000/t03.jpg", false},
      {"the selected cell again", [] { pick(3); press(u"OK"); }, 0, "wood_0000/t03.jpg", false},
      {"right press cancels", [] { pick(1); rightPress(); }, 0, "wood_0000/t03.jpg", false},
      {"category change", [] { chooseCategory(2); pick(2); press(u"OK"); }, 1, "stone_0000/s2.jpg", false},
      {"flip keeps the box", [] { flip(); flip(); pick(1); press(u"OK"); }, 1, "wood_0000/t01.jpg", false},
      {"window close keeps the pick", [] { pick(1); closeWindow(); }, 1, "wood_0000/t01.jpg", true},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    quitRequested = 0;
    for (Node* n = getFirstNode(&box_->characters); n; n = getNextNode(n)) {
      TitleChar& c = *reinterpret_cast<TitleChar*>(n);
      fill(c.border, "wood_0000", "t03.jpg");
      fill(c.face, "wood_0000", "t01.jpg");
    }
    TitleChar& ch = *box_->cursor;
    s.script();
    EXPECT_EQ(runTextureBrowser(&ch, box_, 2), s.result);
    finished();
    EXPECT_EQ(quitRequested, s.quit ? 1u : 0u);
    for (Node* n = getFirstNode(&box_->characters); n; n = getNextNode(n)) {
      const TitleChar& c = *reinterpret_cast<TitleChar*>(n);
      EXPECT_EQ(fileOf(c.border), s.border);
      EXPECT_EQ(fileOf(c.face), "wood_0000/t01.jpg");  // another fill, untouched
    }
  }
  quitRequested = 0;
}

// The box shadow: a Cancel restores it from its own copy; no box, nothing.
TEST_F(BrowserLoops, ShadowTextureAndMissingBox) {
  fill(box_->shadowFill, "wood_0000", "t02.jpg");
  pick(3);
  flip();
  flip();
  pick(1);
  press(u"Cancel");
  EXPECT_EQ(runTextureBrowser(nullptr, box_, 8), 0u);
  finished();
  EXPECT_EQ(fileOf(box_->shadowFill), "wood_0000/t02.jpg");
  pick(1);
  press(u"OK");
  EXPECT_EQ(runTextureBrowser(nullptr, box_, 8), 1u);
  EXPECT_EQ(fileOf(box_->shadowFill), "wood_0000/t01.jpg");
  EXPECT_EQ(runTextureBrowser(box_->cursor, nullptr, 2), 0u);
  EXPECT_EQ(runBoxTextureBrowser(nullptr, nullptr), 0);
  EXPECT_EQ(runOverlayBrowser(nullptr, box_), 0u);
  EXPECT_EQ(runOverlayBrowser(box_->cursor, nullptr), 0u);
  finished();
}

// The background of a page's boxes: picks and arrows reach every box, Cancel
// gives every box the edited box's entry background, and a pick survives the
// saved title.
TEST_F(BrowserLoops, BoxTextureBrowserWithAPage) {
  TitlePage* page = currentPage;
  TitleBox* other = addBox(page, u"cd", 100, 100);
  fill(box_->background, "wood_0000", "t02.jpg");
  fill(other->background, "stone_0000", "s1.jpg");
  struct Session {
    const char* name;
    std::function<void()> script;
    int32_t result;
    const char* edited;
    const char* otherBox;
  };
  auto key = [](uint16_t code, uint16_t qualifiers = 0) { qnguiScriptMessage(keyGuiMessage(code, qualifiers)); };
  const Session sessions[] = {
      {"Cancel per box", [] { pick(3); press(u"Cancel"); }, 0, "wood_0000/t02.jpg", "wood_0000/t02.jpg"},
      {"arrows", [&] { key(0xE008); key(0xE008); key(0xE008, QUAL_KEY_UP); key(0); press(u"OK"); }, 1,
       "wood_0000/t03.jpg", "wood_0000/t03.jpg"},
      {"arrow at the first entry", [&] { pick(1); key(0xE007); key(0xE007); press(u"OK"); }, 1,
       "wood_0000/t01.jpg", "wood_0000/t01.jpg"},
      {"category", [] { chooseCategory(2); pick(2); press(u"OK"); }, 1, "stone_0000/s2.jpg", "stone_0000/s2.jpg"},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    s.script();
    EXPECT_EQ(runBoxTextureBrowser(box_, page), s.result);
    finished();
    EXPECT_EQ(fileOf(box_->background), s.edited);
    EXPECT_EQ(fileOf(other->background), s.otherBox);
  }
  // Without a page only the edited box changes; the browser opens on its category.
  pick(1);
  press(u"OK");
  EXPECT_EQ(runBoxTextureBrowser(box_, nullptr), 1);
  EXPECT_EQ(fileOf(box_->background), "stone_0000/s1.jpg");
  EXPECT_EQ(fileOf(other->background), "stone_0000/s2.jpg");
  finished();

  // The stored name fields: the name, then zeros to 64 bytes.
  auto hex64 = [](const std::string& name) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < 64; ++i) {
      std::snprintf(two, sizeof two, "%02x", i < name.size() ? unsigned(uint8_t(name[i])) : 0u);
      out += two;
    }
    return out;
  };
  const auto records = titleRecords(saveFullTitle(31));
  const std::string prefix = "page[0].box[0].box.background.";
  ASSERT_TRUE(records.count(prefix + "textureFile")) << records.size();
  EXPECT_EQ(records.at(prefix + "textureFile"), hex64("s1.jpg"));
  EXPECT_EQ(records.at(prefix + "textureFolder"), hex64("stone_0000"));
  EXPECT_EQ(records.at("page[0].box[1].box.background.textureFile"), hex64("s2.jpg"));
}

TEST_F(BrowserLoops, OverlayBrowserSessions) {
  struct Session {
    const char* name;
    std::function<void()> script;
    uint32_t result;
    const char* file;
  };
  const Session sessions[] = {
      {"pick then OK", [] { pickOverlay(2); press(u"OK"); }, 1, "b.png"},
      {"pick then Cancel", [] { pickOverlay(3); press(u"Cancel"); }, 0, "a.png"},
      {"right press", [] { pickOverlay(3); rightPress(); }, 0, "a.png"},
      {"window close", [] { pickOverlay(3); closeWindow(); }, 1, "c.png"},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    quitRequested = 0;
    TitleChar& ch = *box_->cursor;
    std::strcpy(ch.overlayFolder, "dots_0000");
    std::strcpy(ch.overlayFile, "a.png");
    ch.overlayMode = 1;
    ch.overlaySize = 40;
    s.script();
    EXPECT_EQ(runOverlayBrowser(&ch, box_), s.result);
    finished();
    EXPECT_STREQ(ch.overlayFile, s.file);
    EXPECT_STREQ(ch.overlayFolder, "dots_0000");
    EXPECT_EQ(ch.overlaySize, 40);
  }
  quitRequested = 0;
}

}  // namespace
}  // namespace x3test
