// The box background and box shadow panels driven by scripted sessions on the
// headless toolkit; after each session the saved title, read back by the
// Python record reader, differs from the one before exactly in the fields the
// session changed.
#include "../classic/fillpanels.h"

#include <gtest/gtest.h>

#include <cstring>

#include "boxops.h"
#include "panelsession.h"
#include "txlib_test.h"

using namespace paneltest;

namespace {

constexpr uint32_t kRed = 0x515AF0FF;
constexpr uint32_t kBlue = 0x29F06EFF;
constexpr uint32_t kGreen = 0x91363CFF;

// Gadgets of the fill panels by kind, in the order the panels make them.
enum : int { FLIP = 0, COLLAPSE = 1, COLOUR = 2, LIBRARY = 3, FILE_BUTTON = 4 };  // image buttons
enum : int { CANCEL = 0, OK = 1 };                                                // text buttons
enum : int { MAPPING = 0, DIRECTION = 1 };                                        // popups
enum : int { SCALE = 0, DISTANCE = 1, BLUR = 2 };                                 // sliders

// Script steps that find their gadget when they are played: the panels make
// new gadgets every time they are built again.
void pressKind(const char* kind, int index, long value = LONG_MIN) {
  qnguiScriptAction([=] {
    const auto found = gadgetsOfKind(kind);
    ASSERT_LT(size_t(index), found.size()) << kind << " " << index;
    qnguiScriptPress(found[index], value);
  });
}
void slide(int index, uint16_t subCode, int32_t value) {
  qnguiScriptAction([=] {
    const auto found = gadgetsOfKind("slider");
    ASSERT_LT(size_t(index), found.size());
    qnguiScriptMessage(sliderMessage(found[index], subCode, value));
  });
}
void rightPress() { qnguiScriptButton(2, 5, 300, BUTTON_HELD); }

int32_t chooseColourTexture(TxRequest* request, void* user) {
  TxPrefs prefs{};
  prefs.version = TX_PREFS_VERSION;
  prefs.kind = TX_PREFS_COLOR;
  std::memcpy(prefs.color, user, 4);
  txSetPrefs(request, &prefs);
  return 1;
}

std::string textureSettingsHex(uint32_t colour) {
  TxPrefs prefs{};
  prefs.version = TX_PREFS_VERSION;
  prefs.kind = TX_PREFS_COLOR;
  std::memcpy(prefs.color, &colour, 4);
  const auto* b = reinterpret_cast<const uint8_t*>(&prefs);
  std::string out;
  char two[3];
  for (size_t i = 0; i < sizeof prefs; ++i) {
    std::snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
  }
  return out;
}

class FillPanels : public PanelSession {
 protected:
  void TearDown() override {
    txTestSetRequestScript(nullptr, nullptr);
    PanelSession::TearDown();
  }
  // One page with one box, shown and current.
  TitleBox* singleBox() {
    TitlePage* page = addPage();
    TitleBox* box = addBox(page, 100, 120, 400, 200, u"Ab", kRed);
    show(page, box);
    return box;
  }
};

const std::string kBox = "page[0].box[0].box.";

TEST_F(FillPanels, BackgroundSessionsOfOneBox) {
  struct Case {
    const char* what;
    std::function<void(TitleBox*)> script;
    uint32_t result;
    Fields changed;
    bool quits = false;
  };
  const Case cases[] = {
      {"fill type, mapping and every scale step, then OK",
       [](TitleBox* box) {
         pressKind("image button", LIBRARY);
         pressKind("popup", MAPPING, MAPPING_TILE);
         slide(SCALE, 1, 0);
         slide(SCALE, 2, 12);
         // One box: every step is applied at once.
         check([box] { EXPECT_EQ(box->background.textureScale, 12); });
         slide(SCALE, 2, 17);
         check([box] { EXPECT_EQ(box->background.textureScale, 17); });
         slide(SCALE, 3, 17);
         pressKind("text button", OK);
       },
       1,
       {{kBox + "background.fillType", "1"},
        {kBox + "background.mapping", "3"},
        {kBox + "background.textureScale", "17"}}},
      {"changes, then Cancel",
       [](TitleBox*) {
         pressKind("image button", FILE_BUTTON);
         pressKind("popup", MAPPING, MAPPING_CENTER);
         pressKind("text button", CANCEL);
       },
       0,
       {}},
      {"changes, then a right press on the expanded panel: Cancel",
       [](TitleBox* box) {
         pressKind("image button", LIBRARY);
         check([box] { EXPECT_EQ(box->background.fillType, FILL_LIBRARY_TEXTURE); });
         rightPress();
       },
       0,
       {}},
      {"collapsed, a right press expands it; then a change and OK",
       [](TitleBox*) {
         pressKind("image button", COLLAPSE);
         check([] { EXPECT_EQ(gadgetsOfKind("image button").size(), 2u) << "the small form"; });
         rightPress();
         check([] { EXPECT_EQ(gadgetsOfKind("image button").size(), 5u) << "the full form again"; });
         pressKind("image button", FILE_BUTTON);
         pressKind("text button", OK);
       },
       1,
       {{kBox + "background.fillType", "2"}}},
      {"the window closes: the changes stay",
       [](TitleBox*) {
         pressKind("image button", LIBRARY);
         qnguiScriptMessage(windowClosed());
       },
       1,
       {{kBox + "background.fillType", "1"}},
       true},
      {"OK without a change", [](TitleBox*) { pressKind("text button", OK); }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = singleBox();
    const Fields before = savedTitle();
    c.script(box);
    EXPECT_EQ(runBoxBackgroundPanel(basePanel, nullptr), c.result);
    EXPECT_EQ(changes(before, savedTitle()), c.changed);
    EXPECT_EQ(quitRequested, c.quits ? 1u : 0u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the panel's region is given back";
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    endRun();
    startRun(720, 576);
  }
}

TEST_F(FillPanels, PageModeGivesEveryBoxTheCurrentBackgroundAndAppliesTheSliderAtDragEnd) {
  TitlePage* page = addPage();
  TitleBox* boxes[3] = {addBox(page, 20, 20, 300, 120, u"A", kRed), addBox(page, 360, 20, 300, 120, u"B", kBlue),
                        addBox(page, 20, 300, 300, 120, u"C", kGreen)};
  show(page, boxes[1]);
  const Fields before = savedTitle();

  auto scales = [boxes] {
    return std::vector<int32_t>{boxes[0]->background.textureScale, boxes[1]->background.textureScale,
                                boxes[2]->background.textureScale};
  };
  check([boxes] {
    for (TitleBox* b : boxes) EXPECT_EQ(b->background.color, kBlue) << "on opening";
  });
  pressKind("image button", LIBRARY);
  slide(SCALE, 1, 0);
  slide(SCALE, 2, -40);
  check([=] { EXPECT_EQ(scales(), (std::vector<int32_t>{0, 0, 0})) << "not while dragging"; });
  slide(SCALE, 3, -40);
  check([=] { EXPECT_EQ(scales(), (std::vector<int32_t>{-40, -40, -40})) << "at the drag's end"; });
  pressKind("text button", OK);
  EXPECT_EQ(runBoxBackgroundPanel(basePanel, page), 1u);

  Fields expected;
  for (int i = 0; i < 3; ++i) {
    const std::string b = "page[0].box[" + std::to_string(i) + "].box.background.";
    expected[b + "fillType"] = "1";
    expected[b + "textureScale"] = "-40";
    if (i != 1) expected[b + "color"] = std::to_string(kBlue);
  }
  EXPECT_EQ(changes(before, savedTitle()), expected);

  // Cancel gives every box its own background back, not the edited one's.
  boxes[0]->background.color = kRed;
  boxes[2]->background.color = kGreen;
  const Fields distinct = savedTitle();
  pressKind("image button", COLOUR);
  slide(SCALE, 3, 10);
  pressKind("text button", CANCEL);
  EXPECT_EQ(runBoxBackgroundPanel(basePanel, page), 0u);
  EXPECT_EQ(changes(distinct, savedTitle()), Fields{});
}

TEST_F(FillPanels, TheLiteGuiShowsOnlyTheLibraryRequesterAndAlwaysTakesALibraryTexture) {
  liteMode = 1;
  struct Case {
    const char* what;
    TxRequestScript script;
    uint32_t result;
    bool settings;
  };
  uint32_t colour = kGreen;
  const Case cases[] = {
      {"cancelled", nullptr, 0, false},
      {"confirmed", chooseColourTexture, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = singleBox();
    (void)box;
    const Fields before = savedTitle();
    txTestSetRequestScript(c.script, &colour);
    const int requests = txTestRequestCount();
    qnguiClearJournal();
    EXPECT_EQ(runBoxBackgroundPanel(basePanel, nullptr), c.result);
    EXPECT_EQ(txTestRequestCount(), requests + 1);
    EXPECT_EQ(qnguiCallCount("vgCreatePanel"), 0u) << "no panel in the lite GUI";
    Fields expected{{kBox + "background.fillType", "1"}};
    if (c.settings) expected[kBox + "background.textureSettings"] = textureSettingsHex(kGreen);
    EXPECT_EQ(changes(before, savedTitle()), expected);
    endRun();
    startRun(720, 576);
    liteMode = 1;
  }
}

TEST_F(FillPanels, TheFillTypeGreysTheMappingAndTheScale) {
  struct Case {
    uint32_t type, mapping;
    bool mappingOn, scaleOn;
    int active;  // image button index
  };
  const Case cases[] = {
      {FILL_COLOR, MAPPING_TILE, false, false, COLOUR},
      {FILL_LIBRARY_TEXTURE, MAPPING_COVER, true, false, LIBRARY},
      {FILL_LIBRARY_TEXTURE, MAPPING_STRETCH, true, false, LIBRARY},
      {FILL_TEXTURE_FILE, MAPPING_CENTER, true, true, FILE_BUTTON},
      {FILL_TEXTURE_FILE, MAPPING_TILE, true, true, FILE_BUTTON},
  };
  TitleBox* box = singleBox();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.mapping));
    for (int kind = 0; kind < 2; ++kind) {
      BoxShadowPanel panel{};
      panel.view.head.placement = 1;
      SurfaceFill& fill = kind == 0 ? box->background : box->shadowFill;
      fill.fillType = c.type;
      fill.mapping = c.mapping;
      loadBoxTextures(&doc_, box);
      if (kind == 0)
        ASSERT_EQ(createBoxBackgroundPanel(&panel, basePanel, box), 1u);
      else
        ASSERT_EQ(createBoxShadowPanel(&panel, basePanel, box), 1u);
      EXPECT_EQ(gadgetInfo(panel.mappingGadget).enabled, c.mappingOn);
      EXPECT_EQ(gadgetInfo(panel.scaleGadget).enabled, c.scaleOn);
      const auto buttons = gadgetsOfKind("image button");
      for (int i = COLOUR; i <= FILE_BUTTON; ++i) EXPECT_EQ(gadgetInfo(buttons[i]).active, i == c.active) << i;
      EXPECT_EQ(gadgetInfo(panel.mappingGadget).current, long(c.mapping));
      EXPECT_EQ(gadgetInfo(panel.scaleGadget).minimum, kind == 0 ? BACKGROUND_SCALE_MIN : SHADOW_SCALE_MIN);
      EXPECT_EQ(gadgetInfo(panel.scaleGadget).maximum, TEXTURE_SCALE_MAX);
      // A texture the library cannot find is shown as its placeholder.
      EXPECT_NE(panel.swatchGadget, 0u);
      closePanel(&panel.view);
    }
  }
}

TEST_F(FillPanels, ShadowSessions) {
  const Session cases[] = {
      {"distance, blur and the first direction, then OK",
       [] {
         pressKind("slider", DISTANCE, 8);
         pressKind("slider", BLUR, 3);
         pressKind("popup", DIRECTION, 0);
         pressKind("text button", OK);
       },
       1,
       {{kBox + "shadowDistance", "8"}, {kBox + "shadowBlur", "3"}, {kBox + "shadowDirection", "1"}}},
      {"the eighth direction is stored as 8",
       [] {
         pressKind("popup", DIRECTION, 7);
         pressKind("text button", OK);
       },
       1,
       {{kBox + "shadowDirection", "8"}}},
      {"fill type, mapping and scale, then OK",
       [] {
         pressKind("image button", LIBRARY);
         pressKind("popup", MAPPING, MAPPING_TILE);
         pressKind("slider", SCALE, -90);
         pressKind("text button", OK);
       },
       1,
       {{kBox + "shadowFill.fillType", "1"},
        {kBox + "shadowFill.mapping", "3"},
        {kBox + "shadowFill.textureScale", "-90"}}},
      {"every field changed, then Cancel restores fill, distance, direction and blur",
       [] {
         pressKind("image button", LIBRARY);
         pressKind("popup", MAPPING, MAPPING_TILE);
         pressKind("slider", SCALE, 20);
         pressKind("slider", DISTANCE, 12);
         pressKind("popup", DIRECTION, 4);
         pressKind("slider", BLUR, 7);
         pressKind("text button", CANCEL);
       },
       0,
       {}},
      {"a right press on the expanded panel is Cancel",
       [] {
         pressKind("slider", DISTANCE, 15);
         rightPress();
       },
       0,
       {}},
      {"collapsed, a right press expands it",
       [] {
         pressKind("image button", COLLAPSE);
         rightPress();
         check([] { EXPECT_EQ(gadgetsOfKind("slider").size(), 3u); });
         pressKind("slider", BLUR, 20);
         pressKind("text button", OK);
       },
       1,
       {{kBox + "shadowBlur", "20"}}},
  };
  for (const Session& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = singleBox();
    box->shadowDistance = 4;
    box->shadowDirection = 3;
    box->shadowBlur = 1;
    box->shadowFill.color = 0x108080C0;
    const Fields before = savedTitle();
    c.script();
    EXPECT_EQ(runBoxShadowPanel(basePanel), c.result);
    EXPECT_EQ(changes(before, savedTitle()), c.changed);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    endRun();
    startRun(720, 576);
  }
}

TEST_F(FillPanels, TheDirectionPopupShowsTheStoredDirection) {
  TitleBox* box = singleBox();
  for (int32_t direction : {1, 5, 8}) {
    box->shadowDirection = direction;
    BoxShadowPanel panel{};
    ASSERT_EQ(createBoxShadowPanel(&panel, basePanel, box), 1u);
    EXPECT_EQ(gadgetInfo(panel.directionGadget).current, direction - 1);
    EXPECT_EQ(gadgetInfo(panel.directionGadget).rows.size(), size_t(SHADOW_DIRECTIONS));
    closePanel(&panel.view);
  }
}

TEST_F(FillPanels, PanelPictures) {
  TitleBox* box = singleBox();
  box->shadowDistance = 6;
  box->shadowDirection = 4;
  box->shadowFill.color = 0x3E80D6FF;
  applyBoxShadow(box, 2);
  box->background.mapping = MAPPING_TILE;  // greyed out under a colour
  BoxShadowPanel shadow{};
  shadow.view.head.placement = 0;
  ASSERT_EQ(createBoxShadowPanel(&shadow, basePanel, box), 1u);
  writePng("boxshadowpanel.png");
  closePanel(&shadow.view);
  BoxBackgroundPanel background{};
  background.view.head.placement = 1;
  ASSERT_EQ(createBoxBackgroundPanel(&background, basePanel, box), 1u);
  writePng("boxbackgroundpanel.png");
  closePanel(&background.view);
}

}  // namespace

namespace {

TEST_F(FillPanels, ThePageSwatchEditsTheFillOnceAndGivesItToEveryBox) {
  TitlePage* page = addPage();
  TitleBox* boxes[2] = {addBox(page, 20, 20, 300, 120, u"A", kRed), addBox(page, 360, 20, 300, 120, u"B", kBlue)};
  for (TitleBox* b : boxes) b->background.fillType = FILL_LIBRARY_TEXTURE;
  show(page, boxes[0]);
  const Fields before = savedTitle();
  uint32_t colour = kGreen;
  txTestSetRequestScript(chooseColourTexture, &colour);
  const int requests = txTestRequestCount();
  pressKind("stamp button", 0);
  pressKind("text button", OK);
  EXPECT_EQ(runBoxBackgroundPanel(basePanel, page), 1u);
  EXPECT_EQ(txTestRequestCount(), requests + 1) << "one requester for the page";
  Fields expected;
  for (int i = 0; i < 2; ++i) {
    const std::string b = "page[0].box[" + std::to_string(i) + "].box.background.";
    expected[b + "textureSettings"] = textureSettingsHex(kGreen);
  }
  expected["page[0].box[1].box.background.color"] = std::to_string(kRed);
  EXPECT_EQ(changes(before, savedTitle()), expected);
}

}  // namespace

namespace {

// The texture browser needs the screen: the panel is rebuilt around the
// swatch of a texture file, not around the press of the file type.
TEST_F(FillPanels, OnlyTheSwatchOfATextureFileRebuildsThePanel) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "background" : "shadow");
    singleBox();
    size_t afterType = 0;
    pressKind("image button", FILE_BUTTON);
    check([&] { afterType = qnguiCallCount("vgCreatePanel"); });
    pressKind("stamp button", 0);
    check([&] {
      // The panel and its three groups are made once more.
      EXPECT_EQ(qnguiCallCount("vgCreatePanel"), afterType + 4);
    });
    pressKind("text button", OK);
    qnguiClearJournal();
    EXPECT_EQ(kind == 0 ? runBoxBackgroundPanel(basePanel, nullptr) : runBoxShadowPanel(basePanel), 1u);
    EXPECT_EQ(afterType, 4u) << "the type button rebuilds nothing";
    EXPECT_EQ(qnguiCallCount("vgCreatePanel"), afterType + 4);
    endRun();
    startRun(720, 576);
  }
}

}  // namespace
