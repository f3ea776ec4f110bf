// The style browser loop driven by scripted sessions over a style library
// made at test time: a pick applies the style to the box, a category change
// shows the other category's styles, and the ways out.
#include <cstring>
#include <functional>

#include "title/classic/libraryfixture.h"
#include "x3fixture.h"

uint32_t runStyleBrowser(VgHandle parentPanel);

namespace x3test {
namespace {

using libraryfixture::Style;
using libraryfixture::writeStyle;
using libraryfixture::writeUci;

class StyleBrowserLoop : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    panelPlacement = 0;
    box_ = oneBox(u"abc");
    styles_ = fs::path(home_) / "programs/lettrino/vexlin3/styles";
    for (const auto& [cat, display] : {std::pair{"wood_0000", u"A wood"}, std::pair{"stone_0000", u"B stone"}}) {
      writeUci(styles_ / (std::string(cat) + ".uci"), display);
      fs::create_directories(styles_ / cat);
    }
    TitleChar look = plainTemplate();
    for (auto [cat, base, id, colour] : {std::tuple{"wood_0000", "w1", 41u, 0x51F05AFFu},
                                         std::tuple{"wood_0000", "w2", 42u, 0x2080C0FFu},
                                         std::tuple{"stone_0000", "s1", 51u, 0x90A0B0FFu}}) {
      look.face.color = colour;
      writeStyle(styles_ / cat, cat, base, Style{id, u"x", 8, true, ".ucn", 0, &look});
    }
    std::strcpy(currentAttributes.styleCategory, "wood_0000");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(styles_, ec);
    FullRun::TearDown();
  }
  TitleBox* box_ = nullptr;
  fs::path styles_;
};

void pick(int k) { qnguiScriptButton(1, 84 + 2 + 48 * (k - 1), 640, BUTTON_HELD); }
void category(int number) {
  qnguiScriptAction([=] {
    const VgHandle g = qnguiFindGadgetWith(0, 0x39, 0x20000u + 0x67);
    ASSERT_NE(g, 0u);
    qnguiScriptPress(g, number - 1);
  });
}

TEST_F(StyleBrowserLoop, Sessions) {
  struct Session {
    const char* name;
    std::function<void()> script;
    uint32_t faceColour;  // of every character afterwards
    bool modified, quit;
  };
  const uint32_t plain = plainTemplate().face.color;
  const Session sessions[] = {
      {"pick then right press", [] { pick(2); qnguiScriptButton(2, 40, 40, BUTTON_HELD); }, 0x2080C0FFu, true,
       false},
      {"category then pick", [] { category(2); pick(1); qnguiScriptButton(2, 40, 40, BUTTON_HELD); }, 0x90A0B0FFu,
       true, false},
      {"window close keeps the pick", [] { pick(1); closeWindow(); }, 0x51F05AFFu, true, true},
      {"window close at once", [] { closeWindow(); }, plain, false, true},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    quitRequested = 0;
    documentModified = 0;
    for (TitleChar* ch : charsOf(box_)) {
      ch->face.color = plain;
      ch->uniqueId = 0;
    }
    copyToCurrentAttributes(box_->cursor);
    std::strcpy(currentAttributes.styleCategory, "wood_0000");
    s.script();
    EXPECT_EQ(runStyleBrowser(basePanel), 1u);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(documentModified, s.modified ? 1u : 0u);
    EXPECT_EQ(quitRequested, s.quit ? 1u : 0u);
    EXPECT_EQ(box_->cursor->face.color, s.faceColour);
  }
  quitRequested = 0;
  // Entered with the editor quitting: shown and gone at once.
  quitRequested = 1;
  EXPECT_EQ(runStyleBrowser(basePanel), 1u);
  EXPECT_EQ(countNodes(&openPanelRegions), 0u);
  quitRequested = 0;
  currentBox = nullptr;
  EXPECT_EQ(runStyleBrowser(basePanel), 0u);
}

constexpr uint32_t kCommand = 0x2;  // the command key's qualifier
void rightPress() { qnguiScriptButton(2, 40, 40, BUTTON_HELD); }
void slideTo(uint32_t key, int32_t value) {
  qnguiScriptAction([=] {
    const VgHandle g = qnguiFindGadgetWith(0, 0x39, key);
    ASSERT_NE(g, 0u) << std::hex << key;
    GuiMessage m{};
    m.type = GUI_MSG_GADGET;
    m.u.gadget.id = g;
    m.u.gadget.subCode = 3;
    m.u.gadget.value = value;
    qnguiScriptMessage(m);
  });
}

// Deleting the picked style after the question, the character editor opened
// from the browser, and the small form.
TEST_F(StyleBrowserLoop, DeleteEditorAndSmallForm) {
  const fs::path wood = styles_ / "wood_0000";
  struct Session {
    const char* name;
    std::function<void()> script;
    bool w2Kept;
    int32_t borderWidth;  // of currentAttributes and the cursor character afterwards; -1 as before
    int64_t id;  // currentAttributes' unique id afterwards: -1 unchecked, 0 a new one
    bool modified;
  };
  const Session sessions[] = {
      {"delete declined", [] { pick(2); pressShortcut(kCommand, 0xE002); qnguiScriptKey(VG_KEY_ESCAPE); rightPress(); },
       true, -1, 42, true},
      {"delete confirmed", [] { pick(2); pressShortcut(kCommand, 0xE002); qnguiScriptKey(VG_KEY_RETURN); rightPress(); },
       false, -1, -1, true},
      {"the character editor: a change, then OK gives a new unique id",
       [] {
         pressShortcut(kCommand, 0x65);
         pressShortcut(0, u'b');
         slideTo(u'd', 5);
         qnguiScriptKey(VG_KEY_RETURN);  // the border panel's OK
         qnguiScriptKey(VG_KEY_RETURN);  // the editor's
         qnguiScriptAction([] { EXPECT_NE(byShortcut(kCommand, 0x65), 0u) << "the browser is back"; });
         rightPress();
       },
       true, 5, 0, true},
      {"the character editor: a change, then Cancel leaves the attributes",
       [] {
         pressShortcut(kCommand, 0x65);
         pressShortcut(0, u'b');
         slideTo(u'd', 5);
         qnguiScriptKey(VG_KEY_RETURN);
         qnguiScriptKey(VG_KEY_ESCAPE);
         rightPress();
       },
       true, -1, 77, false},
      {"collapsed: a right press expands, a second one leaves",
       [] {
         pressShortcut(kCommand, 0x78);
         qnguiScriptAction([] { EXPECT_EQ(byShortcut(kCommand, 0x65), 0u) << "the small form"; });
         rightPress();
         qnguiScriptAction([] { EXPECT_NE(byShortcut(kCommand, 0x65), 0u) << "the full form again"; });
         rightPress();
       },
       true, -1, 77, false},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    TearDown();  // each session on a fresh run and library
    SetUp();
    TitleChar look = plainTemplate();
    look.face.color = 0x2080C0FFu;
    writeStyle(wood, "wood_0000", "w2", Style{42, u"x", 8, true, ".ucn", 0, &look});
    copyToCurrentAttributes(box_->cursor);
    std::strcpy(currentAttributes.styleCategory, "wood_0000");
    currentAttributes.uniqueId = 77;
    s.script();
    EXPECT_EQ(runStyleBrowser(basePanel), 1u);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    EXPECT_EQ(qnguiScriptPending(), 0u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_EQ(quitRequested, 0u);
    EXPECT_EQ(documentModified, s.modified ? 1u : 0u);
    EXPECT_EQ(fs::exists(wood / "w2.stl"), s.w2Kept);
    EXPECT_EQ(fs::exists(wood / "w2.pic"), s.w2Kept);
    EXPECT_TRUE(fs::exists(wood / "w1.stl"));
    const int32_t border = s.borderWidth < 0 ? plainTemplate().borderWidth : s.borderWidth;
    EXPECT_EQ(currentAttributes.borderWidth, border);
    EXPECT_EQ(box_->cursor->borderWidth, border);
    if (s.id > 0) {
      EXPECT_EQ(currentAttributes.uniqueId, uint32_t(s.id));
    } else if (s.id == 0) {
      EXPECT_NE(currentAttributes.uniqueId, 77u);
      EXPECT_EQ(box_->cursor->uniqueId, currentAttributes.uniqueId);
    }
  }
}

}  // namespace
}  // namespace x3test
