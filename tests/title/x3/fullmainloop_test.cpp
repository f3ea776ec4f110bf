// The full main loop driven by scripted sessions: how it ends and what it
// answers, the tab switch stored in the title, and what each gadget of the
// text, face, effects, boxes, pages and tools tabs changes.
#include <unistd.h>

#include <fstream>
#include <map>

#include "titlefiles.h"
#include "x3fixture.h"

using namespace x3test;

namespace {

// What the fill editor's entry was called with; the entry answers as a fill
// editor left at once.
struct FillEditorCall {
  VgHandle parent;
  uint32_t surface;
  uint32_t* fillType;
  uint32_t* color;
  void* prefs;
  uint32_t* mapping;
  int32_t* scale;
  int32_t* wordX;
  int32_t* wordY;
  bool panelShown;
};
std::vector<FillEditorCall>& fillEditorCalls() {
  static std::vector<FillEditorCall> calls;
  return calls;
}

}  // namespace

void runFillEditor(VgHandle parentPanel, uint32_t surfaceId, uint32_t* fillType, uint32_t* color, void* prefs,
                   uint32_t* mapping, int32_t* scale, int32_t* wordX, int32_t* wordY) {
  fillEditorCalls().push_back({parentPanel, surfaceId, fillType, color, prefs, mapping, scale, wordX, wordY,
                               countNodes(&openPanelRegions) != 0});
}

// The keyboard loop's entry: ends the editing (1) or goes back to the panel.
namespace {
uint32_t keyboardLoopAnswer = 0;
uint32_t keyboardLoopRuns = 0;
}  // namespace
uint32_t runKeyboardLoop(VgHandle) {
  ++keyboardLoopRuns;
  EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the main panel is closed meanwhile";
  return keyboardLoopAnswer;
}

namespace {

GuiMessage keyMessage(uint16_t code, uint16_t qualifiers) {
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = code;
  m.u.key.qualifiers = qualifiers;
  return m;
}

class FullLoop : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    fillEditorCalls().clear();
  }
};

TEST_F(FullLoop, EndingsAndTheirResultWords) {
  struct Case {
    const char* what;
    std::function<void()> script;
    uint32_t result;
    uint32_t quit;
  };
  auto bold = [] { pressShortcut(0x4002, 0x31); };
  auto key = [](uint16_t code, uint16_t q) { return [=] { qnguiScriptMessage(keyMessage(code, q)); }; };
  const Case cases[] = {
      {"window closed, nothing changed", [] { closeWindow(); }, 0, 1},
      {"window closed after a change", [&] { bold(); closeWindow(); }, TITLE_RESULT_MODIFIED, 1},
      {"quit message after a change",
       [&] {
         bold();
         GuiMessage m{};
         m.type = GUI_MSG_QUIT;
         qnguiScriptMessage(m);
       },
       TITLE_RESULT_MODIFIED, 1},
      {"OK after a change", [&] { bold(); pressShortcut(0x10, 0x71); }, TITLE_RESULT_MODIFIED, 0},
      {"OK without a change", [] { pressShortcut(0x10, 0x71); }, 0, 0},
      {"quit without saving clears the change", [&] { bold(); key('a', QUAL_COMMAND)(); }, 0, 1},
      {"Command+A is no quit", [&] { bold(); key('A', QUAL_COMMAND)(); closeWindow(); }, TITLE_RESULT_MODIFIED, 1},
      {"'a' with Ctrl is no quit",
       [&] { bold(); key('a', QUAL_COMMAND | QUAL_CTRL)(); closeWindow(); }, TITLE_RESULT_MODIFIED, 1},
      {"key-up is no quit",
       [&] { bold(); key('a', QUAL_COMMAND | QUAL_KEY_UP)(); closeWindow(); }, TITLE_RESULT_MODIFIED, 1},
      {"the keyboard loop ends the editing after a change",
       [&] {
         bold();
         keyboardLoopAnswer = 1;
         pressShortcut(0x4010, 0x6B);
       },
       TITLE_RESULT_MODIFIED, 0},
      {"the keyboard loop goes back to the panel",
       [&] {
         keyboardLoopAnswer = 0;
         pressShortcut(0x4010, 0x6B);
         qnguiScriptAction([] { EXPECT_EQ(countNodes(&openPanelRegions), 1u); });
         pressShortcut(0x10, 0x71);
       },
       0, 0},
      {"a gadget message of id 0 is dropped",
       [] {
         GuiMessage m{};
         m.type = GUI_MSG_GADGET;
         qnguiScriptMessage(m);
         closeWindow();
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    oneBox(u"bold", 2, 1);
    documentModified = 0;
    qnguiReset();
    basePanel = vgCreateRootPanelNew(0, 0, kScreenWidth, kScreenHeight, 0x20, 0, 0);
    vgShowPanel(basePanel);
    c.script();
    EXPECT_EQ(runLoop(), c.result);
    EXPECT_EQ(quitRequested, c.quit);
    EXPECT_EQ(markAnchor, nullptr) << "the mark is cleared on leaving";
    EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the panel is closed";
    EXPECT_EQ(currentPage->currentBox, currentBox);
  }
  EXPECT_EQ(keyboardLoopRuns, 2u);
  keyboardLoopAnswer = 0;
}

TEST_F(FullLoop, NoCurrentBoxEndsAtOnce) {
  addPage();
  EXPECT_EQ(runFullMainLoop(), 0u);
  EXPECT_EQ(qnguiRootPanels().size(), 1u) << "no panel was made";
  EXPECT_EQ(qnguiCallCount("vgCreatePanel"), 0u);
}

TEST_F(FullLoop, TabSwitchIsStoredInTheFirstPageAndReadBack) {
  TitleBox* box = oneBox(u"tab");
  TitlePage* second = addPage();
  addBox(second, u"two");
  // Switch to the boxes tab on the first page, then to the tools tab;
  // pressing the shown tab again changes nothing.
  qnguiScriptKey(tabKey(5), kTabQualifiers);
  qnguiScriptAction([&] {
    EXPECT_EQ(fullPanelTab, 5u);
    EXPECT_EQ(documentModified, 1u);
    EXPECT_NE(byHelp(4085), 0u) << "the new box button was built";
    documentModified = 0;
  });
  qnguiScriptKey(tabKey(5), kTabQualifiers);
  qnguiScriptAction([&] { EXPECT_EQ(documentModified, 0u) << "the shown tab pressed again"; });
  qnguiScriptKey(tabKey(7), kTabQualifiers);
  pressShortcut(0x10, 0x71);
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(reinterpret_cast<TitlePage*>(getFirstNode(&doc_.pages))->lastTab, 7u);
  EXPECT_EQ(second->lastTab, 0u);
  EXPECT_EQ(currentBox, box);

  // The title saved and read back by the record reader: the first page's tab word.
  const std::vector<std::string> tabs = pythonLines("title/x3/pagetabs.py", "'" + saveFullTitle(0x1234) + "'");
  ASSERT_FALSE(tabs.empty());
  EXPECT_EQ(tabs[0], "7 0");
}

// The text tab: each gadget changes one attribute, on the marked block when
// one is marked, else on the cursor's paragraph.
TEST_F(FullLoop, TextTabGadgetsChangeTheirAttribute) {
  struct Case {
    const char* what;
    uint32_t qualifiers, key;
    long value;
    std::function<bool(const TitleChar*)> changed;
  };
  const Case cases[] = {
      {"bold", 0x4002, 0x31, LONG_MIN, [](const TitleChar* c) { return (c->extension->textFlags & TEXT_BOLD) != 0; }},
      {"italic", 0x8002, 0x32, LONG_MIN, [](const TitleChar* c) { return c->italic == 1; }},
      {"small caps", 0x4002, 0x36, LONG_MIN,
       [](const TitleChar* c) { return (c->extension->textFlags & TEXT_SMALL_CAPS) != 0; }},
      {"soft edge", 0xA002, 0x39, LONG_MIN, [](const TitleChar* c) { return c->softEdge == 1; }},
      {"superscript", 0x4002, 0x34, LONG_MIN,
       [](const TitleChar* c) { return c->extension->textFlags == TEXT_SUPERSCRIPT; }},
      {"size", 0x2, 0x64, 30, [](const TitleChar* c) { return c->size == 30 * 320 && c->widthSize == 30 * 320; }},
  };
  // Marker, a, b, marker, c, d: the block is b (anchor on a, cursor on b);
  // the paragraph case has the cursor on c.
  for (const Case& c : cases) {
    for (bool block : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (block ? " on the block" : " on the paragraph"));
      freePageList(&doc_.pages);
      currentPage = nullptr;
      TitleBox* box = block ? oneBox(u"ab\uE004cd", 2, 1) : oneBox(u"ab\uE004cd", 4);
      if (std::string(c.what) == "superscript")
        for (TitleChar* ch : charsOf(box)) ch->extension->textFlags = TEXT_SUBSCRIPT;
      documentModified = 0;
      pressShortcut(c.qualifiers, c.key, c.value);
      qnguiScriptAction([&] {
        if (std::string(c.what) == "superscript") {
          EXPECT_FALSE(info(byShortcut(0x8002, 0x35)).active);
        }
      });
      closeWindow();
      EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
      std::vector<bool> got;
      for (TitleChar* ch : charsOf(box)) got.push_back(c.changed(ch));
      const std::vector<bool> want =
          block ? std::vector<bool>{false, false, true, false, false, false}
                : std::vector<bool>{false, false, false, true, true, true};
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(FullLoop, AlignmentButtonsAndTheTextTabReset) {
  TitleBox* box = oneBox(u"ab\uE004cd", 4);
  TitleBox* other = addBox(currentPage, u"x", 10, 10);
  currentBox = box;
  currentPage->currentBox = box;
  charAt(box, 4)->tracking = 130;
  // Right alignment of the cursor's paragraph, the whole box then takes it;
  // bottom for the box, then every box of the page takes that.
  pressHelp(4023);
  qnguiScriptAction([&] {
    EXPECT_EQ(charAt(box, 3)->alignment, 2);
    EXPECT_EQ(charAt(box, 0)->alignment, 0);
  });
  pressShortcut(0x3, 0x6C);
  pressHelp(4027);
  pressShortcut(0x3, 0x74);
  qnguiScriptAction([&] {
    EXPECT_EQ(charAt(box, 0)->alignment, 2);
    EXPECT_EQ(box->verticalAlignment, 2);
    EXPECT_EQ(other->verticalAlignment, 2);
  });
  // The reset: font "ACTION" 100 pixels, flags, alignment centred, top.
  qnguiScriptAction([&] {
    for (TitleChar* c : charsOf(box)) {
      c->extension->textFlags = TEXT_BOLD | 0x100;
      c->italic = 1;
      c->uniqueId = 9;
    }
  });
  pressShortcut(0x8002, 0x30);
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  for (int i : {3, 4, 5}) {
    const TitleChar* c = charAt(box, i);
    EXPECT_EQ(std::u16string(c->fontName), u"ACTION") << i;
    EXPECT_EQ(c->size, 0x1900);
    EXPECT_EQ(c->extension->textFlags, 0x100u) << "other text flags stay";
    EXPECT_EQ(c->italic, 0);
    EXPECT_EQ(c->uniqueId, 0u);
  }
  EXPECT_EQ(charAt(box, 4)->tracking, 100);
  EXPECT_EQ(charAt(box, 3)->alignment, 1);
  EXPECT_EQ(box->verticalAlignment, 0);
  EXPECT_EQ(charAt(box, 1)->italic, 1) << "the first paragraph is not the cursor's";
}

TEST_F(FullLoop, EffectValueGadgetsSwitchTheirEffectOn) {
  TitleBox* box = oneBox(u"fx", 2);
  fullPanelTab = 2;
  qnguiScriptAction([&] { EXPECT_EQ(info(byShortcut(0x2002, 0x73)).value, 0) << "shadow off"; });
  pressShortcut(0x2, 0x64, 33);  // shadow distance
  qnguiScriptAction([&] {
    EXPECT_EQ(info(byShortcut(0x2002, 0x73)).value, 1) << "the check box shows the shadow on";
  });
  pressShortcut(0x8002, 0x6F, 0);  // first shadow direction
  pressShortcut(0x2002, 0x66, 0);  // border check box: stays off
  qnguiScriptKey(tabKey(3), kTabQualifiers);
  pressShortcut(0x2, 0x66, 40);      // bevel only
  pressShortcut(0x2, 0x6D, 7);       // distortion mode index 7
  qnguiScriptAction([&] { EXPECT_EQ(info(byShortcut(0x2, 0x6D)).current, 7); });
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  for (TitleChar* c : {charAt(box, 0), charAt(box, 2)}) {
    EXPECT_EQ(c->extension->effectFlags, uint32_t(EFFECT_DROP_SHADOW | EFFECT_DISTORTION));
    EXPECT_EQ(c->extension->shadowDistance, 33);
    EXPECT_EQ(c->extension->shadowDirection, 1);
    EXPECT_EQ(c->bevelWidth, 40);
    EXPECT_EQ(c->distortionStyle, 3);
    EXPECT_EQ(c->distortionScope, 1);
  }
}

// Each value gadget of the face and effects tabs: its value in the cursor's
// paragraph, and its effect (only its effect) switched on with it.
TEST_F(FullLoop, EffectValueGadgetsStoreTheirValue) {
  struct Case {
    const char* what;
    uint32_t tab, qualifiers, key;
    long value;
    uint32_t effect;
    std::function<bool(const TitleChar*)> stored;
  };
  const Case cases[] = {
      {"border mode", 2, 0x2, 0x6D, 2, EFFECT_BORDER, [](const TitleChar* c) { return c->extension->borderMode == 2; }},
      {"border width", 2, 0x2, 0x77, 7, EFFECT_BORDER, [](const TitleChar* c) { return c->borderWidth == 7; }},
      {"shadow direction", 2, 0x8002, 0x6F, 3, EFFECT_DROP_SHADOW,
       [](const TitleChar* c) { return c->extension->shadowDirection == 4; }},
      {"shadow blur", 2, 0x2, 0x62, 55, EFFECT_DROP_SHADOW,
       [](const TitleChar* c) { return c->extension->shadowBlur == 55; }},
      {"3D direction", 3, 0x8002, 0x6F, 2, EFFECT_3D, [](const TitleChar* c) { return c->direction3D == 2; }},
      {"3D depth", 3, 0x2, 0x77, 12, EFFECT_3D, [](const TitleChar* c) { return c->depth3D == 12; }},
      {"bevel", 3, 0x2, 0x66, 40, 0, [](const TitleChar* c) { return c->bevelWidth == 40; }},
      {"mask spacing", 3, 0x2, 0x72, -20, EFFECT_MASK, [](const TitleChar* c) { return c->maskSpacing == -20; }},
      {"distortion mode", 3, 0x2, 0x6D, 5, EFFECT_DISTORTION,
       [](const TitleChar* c) { return c->distortionStyle == 1 && c->distortionScope == 1; }},
      {"distortion amount", 3, 0x2, 0x73, 6, EFFECT_DISTORTION,
       [](const TitleChar* c) { return c->distortionAmount == 6; }},
      {"distortion detail", 3, 0x2, 0x6E, 9, EFFECT_DISTORTION,
       [](const TitleChar* c) { return c->distortionSubdivision == 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    std::memset(currentAttributes.extension, 0, sizeof(TitleCharExt));
    TitleBox* box = oneBox(u"ab\uE004cd", 4);
    fullPanelTab = c.tab;
    pressShortcut(c.qualifiers, c.key, c.value);
    closeWindow();
    EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
    for (int i : {3, 4, 5}) {
      EXPECT_TRUE(c.stored(charAt(box, i))) << i;
      EXPECT_EQ(charAt(box, i)->extension->effectFlags, c.effect) << i;
    }
    EXPECT_FALSE(c.stored(charAt(box, 1))) << "another paragraph";
    EXPECT_EQ(charAt(box, 1)->extension->effectFlags, 0u);
  }
}

TEST_F(FullLoop, EffectTabResetsGiveTheirDefaults) {
  TitleBox* box = oneBox(u"r", 1);
  for (TitleChar* c : charsOf(box)) {
    c->extension->effectFlags = 0x1F;
    c->face.color = 0x51F05AFF;
    c->borderWidth = 9;
    c->depth3D = 17;
    c->maskSpacing = 3;
  }
  fullPanelTab = 2;
  pressShortcut(0x8002, 0x30);
  qnguiScriptKey(tabKey(3), kTabQualifiers);
  pressShortcut(0x8002, 0x30);
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  const TitleChar* c = charAt(box, 1);
  const TitleCharExt* e = c->extension;
  EXPECT_EQ(e->effectFlags, 0u);
  EXPECT_EQ(c->face.fillType, uint32_t(FILL_COLOR));
  EXPECT_EQ(c->face.color, 0xEB8080FFu);
  EXPECT_EQ(c->border.color, 0x108080FFu);
  EXPECT_EQ(c->borderWidth, 4);
  EXPECT_EQ(e->borderMode, 1);
  EXPECT_EQ(e->shadowFill.color, 0x1080807Fu);
  EXPECT_EQ(e->shadowDirection, 4);
  EXPECT_EQ(e->shadowDistance, 10);
  EXPECT_EQ(e->shadowBlur, 20);
  EXPECT_EQ(c->side.color, vgRGB2YUV(0xA0A0A0FF));
  EXPECT_EQ(c->direction3D, 0);
  EXPECT_EQ(c->depth3D, 10);
  EXPECT_EQ(c->bevelWidth, 0);
  EXPECT_EQ(e->maskFill.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
  EXPECT_EQ(e->maskFill.mapping, uint32_t(MAPPING_COVER));
  EXPECT_EQ(e->maskFill.textureScale, 5);
  EXPECT_EQ(c->maskSpacing, 50);
  EXPECT_EQ(c->distortionStyle, 3);
  EXPECT_EQ(c->distortionScope, 0);
  EXPECT_EQ(c->distortionAmount, 4);
  EXPECT_EQ(c->distortionSubdivision, 3);
}

TEST_F(FullLoop, SurfaceButtonsOpenTheFillEditorWithThePanelClosed) {
  TitleBox* box = oneBox(u"s", 1);
  TitleChar* c = box->cursor;
  struct Case {
    int tab;
    uint32_t qualifiers, key;
    uint32_t surface;
    SurfaceFill* fill;
    uint32_t effect;
  };
  const Case cases[] = {
      {2, 0x2, 0x74, SURFACE_FACE, &c->face, 0},
      {2, 0x3, 0x66, SURFACE_BORDER, &c->border, EFFECT_BORDER},
      {2, 0x4003, 0x73, SURFACE_SHADOW, &c->extension->shadowFill, EFFECT_DROP_SHADOW},
      {3, 0x4003, 0x64, SURFACE_SIDE, &c->side, EFFECT_3D},
      {3, 0x3, 0x68, SURFACE_MASK, &c->extension->maskFill, EFFECT_MASK},
      {5, 0x4003, 0x62, SURFACE_BOX_BACKGROUND, &box->background, 0},
      {5, 0x3, 0x6D, SURFACE_BOX_MASK, &box->extension->maskFill, 0},
  };
  for (const Case& k : cases) {
    qnguiScriptKey(tabKey(k.tab), kTabQualifiers);
    pressShortcut(k.qualifiers, k.key);
    qnguiScriptAction([] { EXPECT_EQ(countNodes(&openPanelRegions), 1u) << "the panel is made again"; });
  }
  closeWindow();
  runLoop();
  ASSERT_EQ(fillEditorCalls().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const FillEditorCall& call = fillEditorCalls()[i];
    const Case& k = cases[i];
    EXPECT_EQ(call.surface, k.surface) << i;
    EXPECT_EQ(call.parent, basePanel);
    EXPECT_FALSE(call.panelShown) << "the main panel is closed meanwhile";
    EXPECT_EQ(call.fillType, &k.fill->fillType);
    EXPECT_EQ(call.color, &k.fill->color);
    EXPECT_EQ(call.prefs, static_cast<void*>(&k.fill->textureSettings));
    EXPECT_EQ(call.mapping, &k.fill->mapping);
    EXPECT_EQ(call.scale, &k.fill->textureScale);
    if (k.effect) {
      EXPECT_TRUE(c->extension->effectFlags & k.effect) << "switched on with the editor";
    }
  }
  EXPECT_EQ(fillEditorCalls()[5].wordX, &box->extension->backgroundOffsetX);
  EXPECT_EQ(fillEditorCalls()[5].wordY, &box->extension->backgroundOffsetY);
  EXPECT_NE(fillEditorCalls()[6].wordX, &box->extension->backgroundOffsetX);
  EXPECT_EQ(box->extension->flags, BOX_EXT_BACKGROUND_ON | BOX_EXT_MASK_ON);
}

// The boxes tab keeps the list order and the z numbers -1 (lowest) down to
// -count (topmost) in step.
void expectStacking(const TitlePage* page) {
  int32_t z = -1;
  for (TitleBox* b : nodesOf<TitleBox>(&page->boxes)) EXPECT_EQ(b->z, z--) << "z order broken";
}

TEST_F(FullLoop, BoxOperationsKeepTheStackingOrder) {
  TitleBox* first = oneBox(u"one");
  first->x = 1200;  // touches the right screen edge: the copy is kept inside
  TitlePage* page = currentPage;
  fullPanelTab = 5;
  std::vector<TitleBox*> order;
  pressHelp(4085);  // new box
  qnguiScriptAction([&] {
    ASSERT_EQ(countNodes(&page->boxes), 2u);
    TitleBox* added = currentBox;
    EXPECT_NE(added, first);
    EXPECT_EQ(added->width, static_cast<int32_t>(720 * 0.8));
    EXPECT_EQ(added->x, (1280 - added->width) / 2);
    expectStacking(page);
  });
  pressHelp(4033);  // previous box: the first one
  qnguiScriptAction([&] { EXPECT_EQ(currentBox, first); });
  pressHelp(4086);  // duplicate the first box
  qnguiScriptAction([&] {
    ASSERT_EQ(countNodes(&page->boxes), 3u);
    EXPECT_EQ(currentBox->x, 1280 - currentBox->width) << "kept inside the screen";
    EXPECT_EQ(currentBox->y, first->y + 50);
    EXPECT_EQ(reinterpret_cast<TitleBox*>(getLastNode(&page->boxes)), currentBox) << "topmost";
    expectStacking(page);
    order = nodesOf<TitleBox>(&page->boxes);
    documentModified = 0;
  });
  messageOf(4091);  // raise the topmost box: nothing moves, still modified
  qnguiScriptAction([&] {
    EXPECT_EQ(nodesOf<TitleBox>(&page->boxes), order);
    EXPECT_EQ(documentModified, 1u);
  });
  pressHelp(4093);  // to the bottom
  qnguiScriptAction([&] {
    EXPECT_EQ(reinterpret_cast<TitleBox*>(getFirstNode(&page->boxes)), currentBox);
    expectStacking(page);
  });
  pressHelp(4091);  // raise it one step
  qnguiScriptAction([&] {
    EXPECT_EQ(nodesOf<TitleBox>(&page->boxes)[1], currentBox);
    expectStacking(page);
  });
  pressHelp(4087);  // delete it: the one above becomes current
  qnguiScriptAction([&] {
    ASSERT_EQ(countNodes(&page->boxes), 2u);
    EXPECT_EQ(nodesOf<TitleBox>(&page->boxes)[1], currentBox);
    expectStacking(page);
    EXPECT_EQ(info(byShortcut(0x8003, 0xE002)).enabled, true);
  });
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
}

TEST_F(FullLoop, BoxGeometryButtons) {
  TitleBox* box = oneBox(u"geometry");
  box->marginLeft = box->marginRight = 15;
  box->marginTop = box->marginBottom = 30;
  fullPanelTab = 5;
  struct Step {
    uint32_t help;
    int32_t x, y, width, height;
  };
  // The loop lays the box out first: 8 characters of 10 pixels on one line
  // of 20. fit: 80 + 2·(80·15/75) = 112; 20·30/75 + 10 + 20 + 20·30/75 = 46,
  // at least 50. centre in the 720 x 576 frame at (280, 72): 280 + (720 -
  // 112) / 2 = 584, 72 + (576 - 50) / 2 = 335 made even 336. default: 576 x
  // 460 centred on the screen; full frame: the frame at the picture's offsets.
  const Step steps[] = {{4029, 400, 300, 112, 50},
                        {4094, 584, 336, 112, 50},
                        {4031, (1280 - 576) / 2, (720 - 460) / 2, 576, 460},
                        {4030, 280, 72, 720, 576}};
  for (const Step& s : steps) {
    pressHelp(s.help);
    qnguiScriptAction([&, s] {
      EXPECT_EQ(box->x, s.x) << s.help;
      EXPECT_EQ(box->y, s.y) << s.help;
      EXPECT_EQ(box->width, s.width) << s.help;
      EXPECT_EQ(box->height, s.height) << s.help;
    });
  }
  pressShortcut(0x8002, 0x30);  // the tab's reset
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(box->marginLeft, 5);
  EXPECT_EQ(box->marginBottom, 5);
  EXPECT_EQ(box->background.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
  EXPECT_EQ(box->background.mapping, uint32_t(MAPPING_TILE));
  EXPECT_EQ(box->extension->maskFill.mapping, uint32_t(MAPPING_CENTER));
  EXPECT_EQ(box->extension->flags, 0u);
  EXPECT_EQ(box->maskResetFlag, 1u);
}

TEST_F(FullLoop, BoxBackgroundAndMaskSwitchesAndBackgroundToAll) {
  TitleBox* low = oneBox(u"low");
  TitleBox* high = addBox(currentPage, u"high", 10, 10);
  high->background.color = 0x51F05AFF;
  fullPanelTab = 5;
  struct Step {
    uint32_t qualifiers, key;
    long value;
    uint32_t flags;  // of the current box's extension afterwards
  };
  const Step steps[] = {{0x2002, 0x62, 1, BOX_EXT_BACKGROUND_ON},
                        {0x2002, 0x6D, 1, BOX_EXT_BACKGROUND_ON | BOX_EXT_MASK_ON},
                        {0x2002, 0x62, 0, BOX_EXT_MASK_ON},
                        {0x2002, 0x6D, 0, 0}};
  for (const Step& st : steps) {
    pressShortcut(st.qualifiers, st.key, st.value);
    qnguiScriptAction([&, st] { EXPECT_EQ(high->extension->flags, st.flags) << st.key << " " << st.value; });
  }
  pressHelp(4019);  // the current box's background to every box of the page
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(low->background.color, 0x51F05AFFu);
  EXPECT_EQ(low->extension->flags, 0u) << "the other box's switches stay";
}

TEST_F(FullLoop, PagesAreSteppedMovedAddedAndDeleted) {
  oneBox(u"p1");
  TitlePage* p1 = currentPage;
  TitlePage* p2 = addPage();
  addBox(p2, u"p2");
  fullPanelTab = 6;
  auto pagesNow = [&] { return nodesOf<TitlePage>(&doc_.pages); };
  pressHelp(4101);  // new page before the first: at the front and current
  qnguiScriptAction([&] {
    ASSERT_EQ(pagesNow().size(), 3u);
    EXPECT_EQ(pagesNow()[0], currentPage);
    EXPECT_EQ(countNodes(&currentPage->boxes), 1u);
  });
  pressHelp(4102);  // new page after the current (first) one
  qnguiScriptAction([&] {
    ASSERT_EQ(pagesNow().size(), 4u);
    EXPECT_EQ(pagesNow()[1], currentPage);
  });
  pressHelp(4097);  // moved to the front
  qnguiScriptAction([&] { EXPECT_EQ(pagesNow()[0], currentPage); });
  pressHelp(4008);  // and deleted again: the page after it becomes current
  qnguiScriptAction([&] {
    ASSERT_EQ(pagesNow().size(), 3u);
    EXPECT_EQ(pagesNow()[0], currentPage);
  });
  pressHelp(4096);  // last page
  qnguiScriptAction([&] { EXPECT_EQ(currentPage, p2); });
  pressHelp(4098);  // move it earlier: second place
  qnguiScriptAction([&] { EXPECT_EQ(pagesNow()[1], p2); });
  pressHelp(4103);  // duplicate: the copy goes to the end
  qnguiScriptAction([&] {
    ASSERT_EQ(pagesNow().size(), 4u);
    EXPECT_EQ(pagesNow()[3], currentPage);
    EXPECT_NE(currentPage, p2);
  });
  pressHelp(4008);  // delete the copy: the page before it becomes current
  qnguiScriptAction([&] {
    ASSERT_EQ(pagesNow().size(), 3u);
    EXPECT_EQ(currentPage, p1);
  });
  messageOf(4099);  // the last page moved later: nothing moves, still modified
  qnguiScriptAction([&] {
    EXPECT_EQ(pagesNow()[2], p1);
    EXPECT_EQ(info(byHelp(4034)).enabled, false) << "no next page";
  });
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
}

TEST_F(FullLoop, FailedPageRedrawIsUndone) {
  oneBox(u"p1");
  TitlePage* p1 = currentPage;
  addPage();  // a page without boxes cannot be drawn
  fullPanelTab = 6;
  pressHelp(4034);  // next page
  closeWindow();
  EXPECT_EQ(runLoop(), 0u);
  EXPECT_EQ(currentPage, p1);
  EXPECT_NE(currentBox, nullptr);
}

TEST_F(FullLoop, ClearPageKeepsTheLowestBoxAndItsMarker) {
  TitleBox* lowest = oneBox(u"low");
  addBox(currentPage, u"high", 10, 10);
  fullPanelTab = 6;
  pressHelp(4104);
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  ASSERT_EQ(countNodes(&currentPage->boxes), 1u);
  EXPECT_EQ(currentBox, lowest);
  EXPECT_EQ(textOf(lowest), std::u16string(1, M));
  EXPECT_EQ(lowest->cursor, charAt(lowest, 0));
}

std::string utf8Of(const std::u16string& text) {
  // The system clipboard's UTF-16 text converted by iconv.
  char in[] = "/tmp/x3clipXXXXXX";
  const int fd = mkstemp(in);
  if (fd < 0) return "";
  if (write(fd, text.data(), text.size() * 2) < 0) return "";
  close(fd);
  const std::string cmd = std::string("iconv -f UTF-16LE -t UTF-8 ") + in;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  unlink(in);
  return out;
}

TEST_F(FullLoop, ToolsTabCopiesToTheSystemClipboardAndPastesFromIt) {
  TitleBox* box = oneBox(u"h\u00E9llo world", 5, 0);  // "héllo" marked
  fullPanelTab = 7;
  pressHelp(1704);  // copy the block: it is unmarked afterwards
  qnguiScriptAction([&] {
    EXPECT_EQ(markAnchor, nullptr);
    std::vector<char16_t> text(64);
    const int n = vgGetClipboardText(text.data(), 63);
    EXPECT_EQ(utf8Of(std::u16string(text.data(), n)), "h\xC3\xA9llo");
    EXPECT_TRUE(info(byHelp(1705)).enabled) << "something to paste";
    qnguiSetSystemClipboard(u"\u00C0 b\nc");
  });
  pressHelp(1705);  // the system clipboard is newer: its text goes in at the cursor
  pressHelp(1702);  // select all
  qnguiScriptAction([&] {
    EXPECT_EQ(markAnchor, charAt(box, 0));
    EXPECT_EQ(box->cursor, reinterpret_cast<TitleChar*>(getLastNode(&box->characters)));
    EXPECT_EQ(markActive, 0u);
    EXPECT_FALSE(info(byHelp(1701)).active);
  });
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(textOf(box), u"\uE004h\u00E9llo\u00C0 b\uE004c world");
}

TEST_F(FullLoop, CutOfAParagraphAndDeleteOfABlock) {
  TitleBox* box = oneBox(u"ab\uE004cd", 4);
  fullPanelTab = 7;
  pressHelp(1703);  // cut the cursor's paragraph
  closeWindow();
  EXPECT_EQ(runLoop(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(textOf(box), u"\uE004ab");
  EXPECT_EQ(countNodes(&charClipboard), 0u) << "the loop's end empties the clipboard";
}

TEST_F(FullLoop, FlipAndCollapseMakeThePanelAgain) {
  oneBox(u"flip");
  qnguiScriptAction([&] {
    EXPECT_EQ(panelPlacement, 1u);
    vgMovePointer(300, 40);
  });
  pressHelp(2100);  // flip: to the bottom, the pointer with it
  qnguiScriptAction([&] {
    EXPECT_EQ(panelPlacement, 0u);
    EXPECT_EQ(qnguiState().pointerY, 40 + 580);
    const PanelRegion* r = reinterpret_cast<PanelRegion*>(getFirstNode(&openPanelRegions));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->y, 580);
  });
  pressHelp(2101);  // collapse
  qnguiScriptAction([&] {
    const PanelRegion* r = reinterpret_cast<PanelRegion*>(getFirstNode(&openPanelRegions));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 64);
    EXPECT_EQ(byHelp(1580), 0u) << "no settings button in the collapsed form";
  });
  pressHelp(2101);
  qnguiScriptAction([&] { EXPECT_NE(byHelp(1580), 0u); });
  closeWindow();
  EXPECT_EQ(runLoop(), 0u);
  panelPlacement = 1;
}

TEST_F(FullLoop, SavePreviewKeepsTheLoopRunningAtScaleOne) {
  oneBox(u"prev");
  documentScale = 2.5;
  currentTitleId = 0x77;
  guiModeUsed = GUI_MODE_FULL;
  qnguiScriptKey(0xE01C, 0);
  qnguiScriptAction([] { EXPECT_EQ(documentScale, 1.0); });
  closeWindow();
  EXPECT_EQ(runLoop(), 0u);
  char path[512];
  ASSERT_TRUE(titleFilePath(FULL_FILE, 0x77, path, sizeof path));
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(FullLoop, ClipboardChangeEmptiesTheCharacterClipboard) {
  oneBox(u"clip", 2, 0);
  fullPanelTab = 7;
  pressHelp(1704);
  qnguiScriptAction([] {
    EXPECT_NE(countNodes(&charClipboard), 0u);
    qnguiSetSystemClipboard(u"new");
  });
  qnguiScriptAction([] {
    EXPECT_EQ(countNodes(&charClipboard), 0u);
    EXPECT_EQ(systemClipboardNewer, 1u);
  });
  closeWindow();
  runLoop();
}

}  // namespace
