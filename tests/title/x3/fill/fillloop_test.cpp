// Scripted sessions of the fill editor on a real title: each surface's
// change reaches the marked block, the cursor's paragraph or the box; the
// default button that follows the colour, picks, colour archives, the
// texture page's choices and the background positioning.
#include <fstream>

#include "../x3fixture.h"
#include "fillfixture.h"
#include "filleditor.h"
#include "logger_capture.h"
#include "qnvelm2_test.h"
#include "txlib.h"

using namespace x3test;

namespace {

constexpr uint32_t kDefaultQualifiers[5] = {0x4002, 0x8002, 0x4002, 0x8002, 0x4002};

VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind && g.visible) found = std::max(found, h);
  }
  return found;
}

class FillLoop : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    qnvelm2TestReset();
    loggerCaptureClear();
  }
  // Two paragraphs "ab" and "cd", every character with its extension record;
  // the cursor on 'c' unless said otherwise.
  TitleBox* title(int cursor = 4, int anchor = -1) {
    TitleBox* box = oneBox(u"ab\u2029cd");
    for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
      auto* c = reinterpret_cast<TitleChar*>(n);
      c->extension = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));
    }
    // The marker between the paragraphs.
    charAt(box, 3)->code = M;
    box->cursor = charAt(box, cursor);
    markAnchor = anchor >= 0 ? charAt(box, anchor) : nullptr;
    copyToCurrentAttributes(box->cursor);
    return box;
  }
  static SurfaceFill* fillOf(TitleChar* c, uint32_t surface) {
    switch (surface) {
      case SURFACE_FACE: return &c->face;
      case SURFACE_BORDER: return &c->border;
      case SURFACE_SHADOW: return &c->extension->shadowFill;
      case SURFACE_SIDE: return &c->side;
      case SURFACE_MASK: return &c->extension->maskFill;
    }
    return nullptr;
  }
  // Runs the editor on the surface as the main loop's buttons do.
  void edit(uint32_t surface) {
    TitleBox* box = currentBox;
    SurfaceFill* fill = surface == SURFACE_BOX_BACKGROUND ? &box->background
                        : surface == SURFACE_BOX_MASK     ? &box->extension->maskFill
                                                          : fillOf(box->cursor, surface);
    int32_t scratchX = 0, scratchY = 0;
    const bool background = surface == SURFACE_BOX_BACKGROUND;
    runFillEditor(basePanel, surface, &fill->fillType, &fill->color, &fill->textureSettings, &fill->mapping,
                  &fill->textureScale, background ? &box->extension->backgroundOffsetX : &scratchX,
                  background ? &box->extension->backgroundOffsetY : &scratchY);
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  }
  static void close() { pressShortcut(0, 0xE011); }
  static void pressDefault(int n) { pressShortcut(kDefaultQualifiers[n - 1], 0x30u + uint32_t(n)); }
  static std::vector<uint32_t> colorsOf(TitleBox* box, uint32_t surface) {
    std::vector<uint32_t> out;
    for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n))
      out.push_back(fillOf(reinterpret_cast<TitleChar*>(n), surface)->color);
    return out;
  }
  std::string defaultsFile() const { return home_ + "/programs/lettrino/vexlin3/colors/defcolors.dat"; }
};

// A default colour on every character surface: the cursor's paragraph, or
// the marked block; currentAttributes follows.
TEST_F(FillLoop, ColourReachesTheParagraphOrTheMarkedBlockOfEachCharacterSurface) {
  struct Case {
    uint32_t surface;
    int anchor;
    std::vector<bool> changed;  // marker, a, b, marker, c, d
  };
  const Case cases[] = {
      {SURFACE_FACE, -1, {false, false, false, true, true, true}},
      // The block runs from the anchor's right to the cursor.
      {SURFACE_BORDER, 1, {false, false, true, true, true, false}},
      {SURFACE_SHADOW, 4, {false, false, false, true, true, true}},  // a block at the cursor is no block
      {SURFACE_SIDE, -1, {false, false, false, true, true, true}},
      {SURFACE_MASK, 2, {false, false, false, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface);
    TitleBox* box = title(4, c.anchor);
    documentModified = 0;
    pressDefault(3);
    close();
    edit(c.surface);
    const auto colors = colorsOf(box, c.surface);
    for (size_t i = 0; i < colors.size(); ++i)
      EXPECT_EQ(colors[i] == kBuiltInDefaultColors[2], c.changed[i]) << i;
    SurfaceFill* attr = c.surface == SURFACE_SHADOW ? &currentAttributes.extension->shadowFill
                        : c.surface == SURFACE_MASK ? &currentAttributes.extension->maskFill
                                                    : fillOf(&currentAttributes, c.surface);
    EXPECT_EQ(attr->color, kBuiltInDefaultColors[2]);
    EXPECT_EQ(documentModified, 1u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    freePageList(&doc_.pages);
    currentPage = nullptr;
  }
}

TEST_F(FillLoop, BoxSurfacesChangeOnlyTheBox) {
  for (uint32_t surface : {SURFACE_BOX_BACKGROUND, SURFACE_BOX_MASK}) {
    SCOPED_TRACE(surface);
    TitleBox* box = title();
    box->extension->flags = BOX_EXT_BACKGROUND_ON | BOX_EXT_MASK_ON;
    const auto before = colorsOf(box, SURFACE_FACE);
    documentModified = 0;
    pressDefault(5);
    close();
    edit(surface);
    const SurfaceFill& fill = surface == SURFACE_BOX_BACKGROUND ? box->background : box->extension->maskFill;
    EXPECT_EQ(fill.color, kBuiltInDefaultColors[4]);
    EXPECT_EQ(colorsOf(box, SURFACE_FACE), before);
    EXPECT_EQ(documentModified, 1u);
    freePageList(&doc_.pages);
    currentPage = nullptr;
  }
}

TEST_F(FillLoop, PageButtonsAndTheWaysOut) {
  struct Case {
    const char* what;
    std::function<void()> script;
    uint32_t fillType, modified, quit;
  };
  const Case cases[] = {
      {"the page shown", [] { pressShortcut(0x10, 0x63); close(); }, FILL_COLOR, 0, 0},
      {"to the texture page", [] { pressShortcut(0x10, 0x70); close(); }, FILL_LIBRARY_TEXTURE, 1, 0},
      {"there and back", [] { pressShortcut(0x10, 0x70); pressShortcut(0x10, 0x63); close(); }, FILL_COLOR, 1, 0},
      {"right button", [] { qnguiScriptClick(5, 700, 2); }, FILL_COLOR, 0, 0},
      {"window closed", [] { closeWindow(); }, FILL_COLOR, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = title();
    documentModified = 0;
    quitRequested = 0;
    c.script();
    edit(SURFACE_FACE);
    EXPECT_EQ(charAt(box, 5)->face.fillType, c.fillType);
    EXPECT_EQ(currentAttributes.face.fillType, c.fillType);
    EXPECT_EQ(charAt(box, 1)->face.fillType, FILL_COLOR);
    EXPECT_EQ(documentModified, c.modified);
    EXPECT_EQ(quitRequested, c.quit);
    freePageList(&doc_.pages);
    currentPage = nullptr;
  }
}

// The hue slider drags the colour along and the active default with it; the
// colour button stops the following; the defaults file keeps the result.
TEST_F(FillLoop, TheActiveDefaultFollowsTheColourIntoTheDefaultsFile) {
  TitleBox* box = title();
  pressDefault(3);
  qnguiScriptAction([] { qnguiScriptDrag(byShortcut(2, 0x68), long(359 - 120) << 16); });
  close();
  edit(SURFACE_FACE);
  const uint32_t dragged = charAt(box, 4)->face.color;
  EXPECT_NE(dragged, kBuiltInDefaultColors[2]);
  // Hue 120 at the red default's saturation and luminance.
  int8_t u = 0, v = 0;
  FillEditorPanel probe;
  probe.color = kBuiltInDefaultColors[2];
  chromaFromSaturation(int8_t(saturationFromChroma(0, 0x56, 0)), 120, &u, &v);
  EXPECT_EQ(dragged, 0x3E000000u | uint32_t(uint8_t(u + 128)) << 16 | uint32_t(uint8_t(v + 128)) << 8 | 0xFF);
  EXPECT_EQ(filltest::runModel("readcolors '" + defaultsFile() + "'").substr(0, 29),
            "20\n108080ff\neb8080ff\n" + [&] {
              char w[16];
              std::snprintf(w, sizeof w, "%08x", dragged);
              return std::string(w);
            }());

  // Pressing the colour button first: the default stays.
  pressDefault(2);
  pressShortcut(2, 0x30);
  qnguiScriptAction([] { qnguiScriptDrag(byShortcut(3, 0x63), long(60) << 16 | (251 - 100)); });
  close();
  edit(SURFACE_FACE);
  FillEditorPanel reread;
  loadDefaultColors(&reread);
  EXPECT_EQ(reread.defaultColors[1], kBuiltInDefaultColors[1]);
  EXPECT_EQ(charAt(box, 4)->face.color >> 24, 100u);
}

TEST_F(FillLoop, APickIsAppliedAsPickedAndShownClamped) {
  TitleBox* box = title();
  qnvelm2TestSetPickedColor(0xF0F00A40);
  uint8_t shownY = 0;
  int8_t shownU = 0;
  pressShortcut(2, 0x70);
  qnguiScriptAction([&] {
    shownY = uint8_t(251 - (info(byShortcut(3, 0x63)).yValue));
    shownU = int8_t(info(byShortcut(2, 0x30)).color >> 16);
  });
  close();
  edit(SURFACE_FACE);
  EXPECT_EQ(charAt(box, 4)->face.color, 0xF0F00A40u);
  EXPECT_EQ(shownY, 235);
  EXPECT_EQ(uint8_t(shownU), 0xF0);  // the colour button shows the colour itself

  qnvelm2TestSetPickedColor(0);  // nothing picked
  documentModified = 0;
  pressShortcut(2, 0x70);
  close();
  edit(SURFACE_FACE);
  EXPECT_EQ(documentModified, 0u);
}

// Save, load and delete through the archive requesters; the file holds the
// colour with the panel's alpha; a file that cannot be read ends the editor.
TEST_F(FillLoop, ColourArchivesSaveLoadAndAFailedLoadEnds) {
  const std::string folder = home_ + "/velmorande/save/colors/";
  fs::create_directories(folder);
  TitleBox* box = title();
  pressDefault(4);
  pressShortcut(2, 0x72);
  qnguiScriptPressText(u"Save");
  qnguiScriptAction([] { qnguiScriptEdit(newest("input"), u"Moss"); });
  qnguiScriptKey(VG_KEY_RETURN);
  close();
  edit(SURFACE_FACE);
  std::string saved;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".col") saved = e.path().string();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(filltest::runModel("readcolors '" + saved + "'"), "4\n3e2a36ff\n");

  filltest::runModel("writecolors '" + saved + "' 51f05a80");
  documentModified = 0;
  pressShortcut(2, 0x72);
  qnguiScriptPressText(u"Load");
  qnguiScriptAction([] { qnguiScriptPress(newest("list view"), 0); });
  qnguiScriptKey(VG_KEY_RETURN);
  close();
  edit(SURFACE_FACE);
  EXPECT_EQ(charAt(box, 4)->face.color, 0x51F05A80u);
  EXPECT_EQ(documentModified, 1u);

  fs::remove(saved);
  loggerCaptureClear();
  pressShortcut(2, 0x72);
  qnguiScriptPressText(u"Load");
  qnguiScriptAction([] { qnguiScriptPress(newest("list view"), 0); });
  qnguiScriptKey(VG_KEY_RETURN);
  edit(SURFACE_FACE);  // ends without the close button
  EXPECT_EQ(charAt(box, 4)->face.color, 0x51F05A80u);
  bool warned = false;
  for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE)) warned |= e.level == 4 && e.line == 5982;
  EXPECT_TRUE(warned);
}

}  // namespace
