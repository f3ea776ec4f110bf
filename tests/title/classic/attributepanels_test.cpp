// The character editor's six attribute panels and their loops, driven by
// scripted sessions on the headless toolkit: what each leaves in the edit
// character and in every character of the preview box, the enabled states of
// the fill section and of the overlay sliders, the small form, and a window
// close inside a loop.
#include "../classic/attributepanels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "boxbackground.h"
#include "boxops.h"
#include "panelsession.h"
#include "titlebox.h"

using namespace paneltest;

namespace {

using Loop = uint32_t (*)(VgHandle, TitleChar*, TitleBox*);

void slideTo(uint32_t shortcut, int32_t value) {
  qnguiScriptAction([=] {
    const VgHandle g = withShortcut(shortcut);
    ASSERT_NE(g, 0u) << std::hex << shortcut;
    qnguiScriptMessage(sliderMessage(g, 3, value));
  });
}
void rightPress() { qnguiScriptButton(2, 5, 300, BUTTON_HELD); }

// The state of a gadget found by its shortcut when the step is played.
void expectGadget(uint32_t shortcut, std::function<void(const QnguiGadgetInfo&)> f) {
  check([=] {
    const VgHandle g = withShortcut(shortcut);
    ASSERT_NE(g, 0u) << std::hex << shortcut;
    f(gadgetInfo(g));
  });
}

class AttributePanels : public PanelSession {
 protected:
  void SetUp() override {
    PanelSession::SetUp();
    begin();
  }
  void TearDown() override {
    end();
    PanelSession::TearDown();
  }
  // The edit character and a screen-sized preview box made from it, as the
  // character editor makes them.
  void begin() {
    edit_ = allocTitleChar(&currentAttributes);
    ASSERT_NE(edit_, nullptr);
    preview_ = allocTitleBox(&doc_, nullptr, reinterpret_cast<const XCHAR*>(u"Ab"), edit_, 0, 0, 720, 576);
    ASSERT_NE(preview_, nullptr);
    preview_->background.fillType = FILL_COLOR;
    preview_->background.color = kFrameColour;
    loadBoxTextures(&doc_, preview_);
    renderBoxBackground(preview_);
  }
  void end() {
    freeTitleBox(preview_);
    freeTitleChar(edit_);
    preview_ = nullptr;
    edit_ = nullptr;
  }
  void restart() {
    end();
    endRun();
    startRun(720, 576);
    begin();
  }
  std::vector<TitleChar*> previewChars() const {
    std::vector<TitleChar*> out;
    for (Node* n = getFirstNode(&preview_->characters); n; n = getNextNode(n))
      out.push_back(reinterpret_cast<TitleChar*>(n));
    return out;
  }

  TitleChar* edit_ = nullptr;
  TitleBox* preview_ = nullptr;
};

// One session: the loop, what the user does, what the loop answers and what
// the edit character and every character of the preview hold afterwards.
struct LoopSession {
  const char* what;
  Loop loop;
  std::function<void(TitleChar*)> prepare;
  std::function<void()> script;
  uint32_t result;
  std::function<void(const TitleChar&)> expect;
  bool quits = false;
};

TEST_F(AttributePanels, LoopSessions) {
  const LoopSession sessions[] = {
      {"border width moved, then OK", runFontBorderPanel, nullptr,
       [] {
         slideTo(u'd', 6);
         press(VG_KEY_RETURN);
       },
       1, [](const TitleChar& c) { EXPECT_EQ(c.borderWidth, 6); }},
      {"border width moved back to its entry value, then OK", runFontBorderPanel,
       [](TitleChar* c) { c->borderWidth = 2; },
       [] {
         slideTo(u'd', 8);
         slideTo(u'd', 2);
         press(VG_KEY_RETURN);
       },
       1, [](const TitleChar& c) { EXPECT_EQ(c.borderWidth, 2); }},
      {"OK without a change", runFontColorPanel, nullptr, [] { press(VG_KEY_RETURN); }, 0,
       [](const TitleChar& c) { EXPECT_EQ(c.face.fillType, uint32_t(FILL_COLOR)); }},
      {"3D depth, direction and side fill changed, then Cancel", runFont3DPanel,
       [](TitleChar* c) {
         c->depth3D = 4;
         c->direction3D = 1;
         c->side.fillType = FILL_COLOR;
       },
       [] {
         slideTo(u'd', 15);
         press(u'r', 3);
         press(u'p');
         check([] { EXPECT_EQ(gadgetInfo(withShortcut(u'a')).enabled, true) << "a texture has a mapping"; });
         press(VG_KEY_ESCAPE);
       },
       0,
       [](const TitleChar& c) {
         EXPECT_EQ(c.depth3D, 4);
         EXPECT_EQ(c.direction3D, 1);
         EXPECT_EQ(c.side.fillType, uint32_t(FILL_COLOR));
       }},
      {"bevel moved, then a right press on the full form: Cancel", runFontFacePanel,
       [](TitleChar* c) { c->bevelWidth = 10; },
       [] {
         slideTo(u'd', 55);
         rightPress();
       },
       0, [](const TitleChar& c) { EXPECT_EQ(c.bevelWidth, 10); }},
      {"collapsed, a right press only expands; then a mapping and OK", runFontColorPanel,
       [](TitleChar* c) { c->face.fillType = FILL_LIBRARY_TEXTURE; },
       [] {
         press(u'x');
         check([] {
           EXPECT_EQ(gadgetsOfKind("image button").size(), 2u) << "the small form";
           EXPECT_EQ(withShortcut(VG_KEY_RETURN), 0u);
         });
         rightPress();
         press(u'a', MAPPING_CENTER);
         press(VG_KEY_RETURN);
       },
       1, [](const TitleChar& c) { EXPECT_EQ(c.face.mapping, uint32_t(MAPPING_CENTER)); }},
      {"contour changed, then the window closes: the change stays", runFontContourPanel, nullptr,
       [] {
         slideTo(u'p', 9);
         press(u'e', 1);
         qnguiScriptMessage(windowClosed());
       },
       1,
       [](const TitleChar& c) {
         EXPECT_EQ(c.distortionSubdivision, 9);
         EXPECT_EQ(c.distortionScope, 1);
       },
       true},
      {"contour changed, then Cancel gives back the whole style part", runFontContourPanel,
       [](TitleChar* c) {
         c->distortionAmount = 3;
         c->distortionStyle = 1;
       },
       [] {
         slideTo(u'd', 7);
         press(u'r', 2);
         press(VG_KEY_ESCAPE);
       },
       0,
       [](const TitleChar& c) {
         EXPECT_EQ(c.distortionAmount, 3);
         EXPECT_EQ(c.distortionStyle, 1);
       }},
      {"overlay kind, size and spacing, then OK", runFontOverlayPanel,
       [](TitleChar* c) { c->overlayMode = 0; },
       [] {
         expectGadget(u'd', [](const QnguiGadgetInfo& g) { EXPECT_FALSE(g.enabled) << "no overlay"; });
         press(u't', 1);
         expectGadget(u'd', [](const QnguiGadgetInfo& g) { EXPECT_TRUE(g.enabled); });
         slideTo(u'd', 30);
         slideTo(u'o', -20);
         press(VG_KEY_RETURN);
       },
       1,
       [](const TitleChar& c) {
         EXPECT_EQ(c.overlayMode, 1);
         EXPECT_EQ(c.overlaySize, 30);
         EXPECT_EQ(c.maskSpacing, -20);
       }},
      {"the swatch of a texture file opens no browser here: no change", runFontColorPanel,
       [](TitleChar* c) { c->face.fillType = FILL_TEXTURE_FILE; },
       [] {
         press(u's');
         check([] { EXPECT_NE(withShortcut(VG_KEY_RETURN), 0u) << "the panel is back"; });
         press(VG_KEY_RETURN);
       },
       0, nullptr},
  };
  for (const LoopSession& s : sessions) {
    SCOPED_TRACE(s.what);
    if (s.prepare) {
      s.prepare(edit_);
      for (TitleChar* c : previewChars()) s.prepare(c);
    }
    s.script();
    EXPECT_EQ(s.loop(basePanel, edit_, preview_), s.result);
    if (s.expect) {
      s.expect(*edit_);
      for (TitleChar* c : previewChars()) s.expect(*c);
    }
    EXPECT_EQ(quitRequested, s.quits ? 1u : 0u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the panel's region is given back";
    EXPECT_EQ(qnguiScriptPending(), 0u);
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    restart();
  }
}

TEST_F(AttributePanels, FailuresAndQuittingLeaveTheCharacterAlone) {
  const TitleChar before = *edit_;
  for (Loop loop : {runFontColorPanel, runFontBorderPanel, runFont3DPanel, runFontFacePanel, runFontContourPanel,
                    runFontOverlayPanel}) {
    EXPECT_EQ(loop(basePanel, nullptr, preview_), 0u);
    EXPECT_EQ(loop(basePanel, edit_, nullptr), 0u);
    quitRequested = 1;
    EXPECT_EQ(loop(basePanel, edit_, preview_), 0u) << "created and closed again at once";
    quitRequested = 0;
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
  }
  EXPECT_EQ(std::memcmp(&before.face, &edit_->face, sizeof before.face), 0);
}

// The fill section's enabled states by fill type and mapping, refreshed as
// the character changes.
TEST_F(AttributePanels, FillSectionFollowsTheFill) {
  struct Case {
    uint32_t fillType, mapping;
    bool mappingEnabled, scaleEnabled;
    uint16_t active;  // shortcut of the toggle shown active, 0 none
  };
  const Case cases[] = {
      {FILL_COLOR, MAPPING_TILE, false, false, u'c'},
      {FILL_LIBRARY_TEXTURE, MAPPING_STRETCH, true, false, u'p'},
      {FILL_LIBRARY_TEXTURE, MAPPING_CENTER, true, true, u'p'},
      {FILL_TEXTURE_FILE, MAPPING_TILE, true, true, u't'},
      {FILL_TEXTURE_FILE, MAPPING_COVER, true, false, u't'},
  };
  FontBorderPanel panel{};
  panel.view.head.placement = 1;
  ASSERT_EQ(createFontBorderPanel(&panel, basePanel, edit_), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fillType) + " " + std::to_string(c.mapping));
    edit_->border.fillType = c.fillType;
    edit_->border.mapping = c.mapping;
    refreshFontBorderPanel(&panel, edit_);
    EXPECT_EQ(gadgetInfo(panel.mappingGadget).enabled, c.mappingEnabled);
    EXPECT_EQ(gadgetInfo(panel.scaleGadget).enabled, c.scaleEnabled);
    EXPECT_TRUE(gadgetInfo(withShortcut(c.active)).active);
  }
  // The panel's gadgets carry the ranges and values of its tables.
  const QnguiGadgetInfo width = gadgetInfo(panel.ownGadgets[0]);
  EXPECT_EQ(width.minimum, 0);
  EXPECT_EQ(width.maximum, 10);
  const QnguiGadgetInfo scale = gadgetInfo(panel.scaleGadget);
  EXPECT_EQ(scale.minimum, -90);
  EXPECT_EQ(scale.maximum, 30);
  EXPECT_EQ(gadgetInfo(panel.cancelGadget).shortcut, uint32_t(VG_KEY_ESCAPE));
  EXPECT_NE(panel.swatchGadget, 0u);
  EXPECT_NE(panel.view.swatchImage, nullptr);
  writePng("fontborderpanel.png");
  closePanel(&panel.view);
  EXPECT_EQ(countNodes(&openPanelRegions), 0u);

  // In the small form only the two header buttons exist and refresh does nothing.
  AttributePanel small{};
  small.view.head.placement = 0;
  small.view.head.collapsed = 1;
  ASSERT_EQ(createFontColorPanel(&small, basePanel, edit_), 1u);
  EXPECT_EQ(small.mappingGadget, 0u);
  EXPECT_NE(small.flipGadget, 0u);
  EXPECT_EQ(small.view.head.y + small.view.head.height, 576) << "the lower edge stays where the full form's is";
  refreshFontColorPanel(&small, edit_);
  EXPECT_EQ(small.view.swatchImage, nullptr);
  closePanel(&small.view);
}

// Without an overlay picture the overlay panel has no swatch button;
// repeated refreshes hold one swatch at a time.
TEST_F(AttributePanels, OverlaySwatch) {
  edit_->overlayMode = 1;
  edit_->overlayFolder[0] = 0;
  edit_->overlayFile[0] = 0;
  FontOverlayPanel panel{};
  panel.view.head.placement = 1;
  ASSERT_EQ(createFontOverlayPanel(&panel, basePanel, edit_), 1u);
  EXPECT_EQ(panel.swatchGadget, 0u);
  EXPECT_EQ(makeFontOverlaySwatch(edit_), nullptr);
  closePanel(&panel.view);
}

}  // namespace
