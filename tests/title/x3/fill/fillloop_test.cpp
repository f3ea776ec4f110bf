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
#include "txlib_test.h"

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
      if (!c->extension) c->extension = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));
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

// A small texture library: two colour textures and a second category, and
// the masks with a corner piece.
class TextureLoop : public FillLoop {
 protected:
  void SetUp() override {
    FillLoop::SetUp();
    const std::string pool = home_ + "/imagepool";
    std::error_code ec;
    fs::remove_all(pool, ec);
    struct Picture {
      const char* path;
      int w, h;
      const char* rgb;
    };
    for (const Picture& pic : {Picture{"/color/coll/cat1/a.png", 64, 36, "ff0000"},
                               Picture{"/color/coll/cat1/b.png", 600, 300, "00ff00"},
                               Picture{"/color/coll/cat2/c.png", 16, 16, "0000ff"},
                               Picture{"/alpha/coll/masks/m.png", 16, 16, "808080"},
                               Picture{"/alpha/coll/masks/m_corner.png", 16, 16, "ffffff"}}) {
      const fs::path file = pool + pic.path;
      fs::create_directories(file.parent_path());
      filltest::runModel("png '" + file.string() + "' " + std::to_string(pic.w) + " " + std::to_string(pic.h) +
                         " " + pic.rgb);
    }
  }
  static std::string pathOf(const SurfaceFill& fill) {
    return reinterpret_cast<const TxPrefs*>(&fill.textureSettings)->path;
  }
};

TEST_F(TextureLoop, AGridChoiceReachesTheParagraphAndTheAttributes) {
  TitleBox* box = title();
  pressShortcut(0x10, 0x70);        // the texture page
  pressShortcut(2, 0x6C, 1);        // the second texture of the grid
  pressShortcut(3, 0x61, 40);       // its alpha
  close();
  edit(SURFACE_FACE);
  for (int i : {3, 4, 5}) {
    EXPECT_EQ(charAt(box, i)->face.fillType, FILL_LIBRARY_TEXTURE) << i;
    EXPECT_EQ(pathOf(charAt(box, i)->face), "/imagepool/color/coll/cat1/b.png") << i;
    EXPECT_EQ(reinterpret_cast<const TxPrefs*>(&charAt(box, i)->face.textureSettings)->transparency, 40) << i;
  }
  EXPECT_EQ(charAt(box, 1)->face.fillType, FILL_COLOR);
  EXPECT_EQ(pathOf(currentAttributes.face), "/imagepool/color/coll/cat1/b.png");

  // A choice of category takes its first texture.
  pressShortcut(2, 0x67, 1);
  close();
  edit(SURFACE_FACE);
  EXPECT_EQ(pathOf(charAt(box, 5)->face), "/imagepool/color/coll/cat2/c.png");
}

TEST_F(TextureLoop, MappingAndScaleOfABoxBackgroundPutTheOffsetsBack) {
  TitleBox* box = title();
  box->extension->flags = BOX_EXT_BACKGROUND_ON;
  box->background.fillType = FILL_LIBRARY_TEXTURE;
  box->background.mapping = MAPPING_CENTER;
  bool positionOff = false, scaleOff = false, positionBack = false;
  struct Step {
    const char* what;
    std::function<void()> script;
    uint32_t mapping;
    int32_t scale;
  };
  const Step steps[] = {
      {"stretch",
       [&] {
         pressShortcut(2, 0x6D, MAPPING_STRETCH);
         qnguiScriptAction([&] {
           positionOff = !info(byShortcut(2, 0x64)).enabled;
           scaleOff = !info(byShortcut(2, 0x73)).enabled;
         });
       },
       MAPPING_STRETCH, 0},
      {"tile and a scale",
       [&] {
         pressShortcut(2, 0x6D, MAPPING_TILE);
         pressShortcut(2, 0x73, -20);
         qnguiScriptAction([&] { positionBack = info(byShortcut(2, 0x64)).enabled; });
       },
       MAPPING_TILE, -20},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    box->extension->backgroundOffsetX = 12;
    box->extension->backgroundOffsetY = -7;
    st.script();
    close();
    edit(SURFACE_BOX_BACKGROUND);
    EXPECT_EQ(box->background.mapping, st.mapping);
    EXPECT_EQ(box->background.textureScale, st.scale);
    EXPECT_EQ(box->extension->backgroundOffsetX, 0);
    EXPECT_EQ(box->extension->backgroundOffsetY, 0);
  }
  EXPECT_TRUE(positionOff);
  EXPECT_TRUE(scaleOff);
  EXPECT_TRUE(positionBack);
}

TEST_F(TextureLoop, ACornerPieceCentresAndLocksTheBoxMaskMapping) {
  TitleBox* box = title();
  box->extension->flags = BOX_EXT_MASK_ON;
  box->extension->maskFill.fillType = FILL_LIBRARY_TEXTURE;
  bool lockedAfterCorner = false, freeAfterPlain = false;
  pressShortcut(2, 0x6C, 1);  // m_corner.png
  qnguiScriptAction([&] { lockedAfterCorner = !info(byShortcut(2, 0x6D)).enabled; });
  pressShortcut(2, 0x6C, 0);  // m.png
  qnguiScriptAction([&] { freeAfterPlain = info(byShortcut(2, 0x6D)).enabled; });
  pressShortcut(2, 0x6C, 1);
  close();
  edit(SURFACE_BOX_MASK);
  EXPECT_TRUE(lockedAfterCorner);
  EXPECT_TRUE(freeAfterPlain);
  EXPECT_EQ(box->extension->maskFill.mapping, MAPPING_CENTER);
  EXPECT_EQ(pathOf(box->extension->maskFill), "/imagepool/alpha/coll/masks/m_corner.png");
  EXPECT_EQ(reinterpret_cast<const TxPrefs*>(&box->extension->maskFill.textureSettings)->transparency, 0);
}

// The positioning: the texture follows the pointer; the right button puts
// the offsets of the start back.
TEST_F(TextureLoop, TheBackgroundTextureFollowsThePointer) {
  TitleBox* box = title();
  box->extension->flags = BOX_EXT_BACKGROUND_ON;
  box->background.fillType = FILL_LIBRARY_TEXTURE;
  box->background.mapping = MAPPING_CENTER;
  TxPrefs* prefs = reinterpret_cast<TxPrefs*>(&box->background.textureSettings);
  ASSERT_EQ(txSetPrefsFileName(prefs, "/imagepool/color/coll/cat1/b.png", 0), 0);
  const int cx = kScreenWidth / 2, cy = kScreenHeight / 2;
  struct Case {
    const char* what;
    std::function<void()> moves;
    int32_t x, y;
    uint32_t modified;
  };
  const Case cases[] = {
      {"ten pixels right, kept", [&] { qnguiScriptPointer(cx + 10, cy); qnguiScriptButton(1, cx, cy, 0); }, -10, 0,
       1},
      {"up and left, kept",
       [&] {
         qnguiScriptPointer(cx - 4, cy - 6);
         qnguiScriptPointer(cx - 1, cy);
         qnguiScriptButton(4, cx, cy, 0);
       },
       5, 6, 1},
      {"moved, then the right button", [&] { qnguiScriptPointer(cx + 30, cy + 30); qnguiScriptButton(2, cx, cy, 0); },
       0, 0, 1},
      // The renderer stops the offset at half the texture's excess over the
      // box's picture and stores that.
      {"far past the texture's edge", [&] { qnguiScriptPointer(cx - 1000, cy); qnguiScriptButton(1, cx, cy, 0); },
       151, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box->extension->backgroundOffsetX = 0;
    box->extension->backgroundOffsetY = 0;
    documentModified = 0;
    pressShortcut(2, 0x64);
    c.moves();
    close();
    edit(SURFACE_BOX_BACKGROUND);
    EXPECT_EQ(box->extension->backgroundOffsetX, c.x);
    EXPECT_EQ(box->extension->backgroundOffsetY, c.y);
    EXPECT_EQ(documentModified, c.modified);
    EXPECT_EQ(qnguiState().virtualPointer, 0);
  }
}

// The RGB requester and the library's own requester: a cancel changes
// nothing, a confirmed choice is applied.
TEST_F(TextureLoop, RequestersChangeNothingUnlessConfirmed) {
  struct Case {
    const char* what;
    std::function<void()> script;
    bool modified;
  };
  static int libraryAnswer = 0;
  txTestSetRequestScript(
      [](TxRequest* r, void*) -> int32_t {
        txSetListPos(r, 3, 1, 0);  // the second category
        return libraryAnswer;
      },
      nullptr);
  const Case cases[] = {
      {"RGB cancelled", [] { pressShortcut(3, 0x67); qnguiScriptPressText(u"Cancel"); }, false},
      {"RGB confirmed", [] { pressShortcut(3, 0x67); qnguiScriptPressText(u"OK"); }, true},
      {"library cancelled",
       [] {
         libraryAnswer = 0;
         pressShortcut(0x10, 0x70);
         pressShortcut(2, 0x69);
       },
       false},
      {"library confirmed",
       [] {
         libraryAnswer = 1;
         pressShortcut(0x10, 0x70);
         pressShortcut(2, 0x69);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleBox* box = title();
    const SurfaceFill before = charAt(box, 4)->border;
    c.script();
    close();
    edit(SURFACE_BORDER);
    // The page switch alone changes the fill type, so the texture is the test.
    const bool textured = pathOf(charAt(box, 4)->border) == "/imagepool/color/coll/cat2/c.png";
    if (std::string(c.what).rfind("library", 0) == 0) {
      EXPECT_EQ(textured, c.modified);
    } else {
      EXPECT_EQ(documentModified, uint32_t(c.modified));
      if (!c.modified) {
        EXPECT_EQ(charAt(box, 4)->border.color, before.color);
      }
    }
    documentModified = 0;
    freePageList(&doc_.pages);
    currentPage = nullptr;
  }
  txTestSetRequestScript(nullptr, nullptr);
}

// A drag begun with the button held follows the pointer from where it was
// pressed and ends at the release.
TEST_F(TextureLoop, AHeldPositioningEndsAtTheRelease) {
  TitleBox* box = title();
  box->extension->flags = BOX_EXT_BACKGROUND_ON;
  box->background.fillType = FILL_LIBRARY_TEXTURE;
  box->background.mapping = MAPPING_CENTER;
  ASSERT_EQ(txSetPrefsFileName(reinterpret_cast<TxPrefs*>(&box->background.textureSettings),
                               "/imagepool/color/coll/cat1/b.png", 0),
            0);
  qnguiScriptAction([] { vgMovePointer(200, 200); });
  qnguiScriptAction([] { qnguiScriptPressHeld(byShortcut(2, 0x64)); });
  qnguiScriptPointer(210, 197);
  qnguiScriptPointer(220, 190);
  qnguiScriptButton(0x81, 220, 190, 0);
  close();
  edit(SURFACE_BOX_BACKGROUND);
  EXPECT_EQ(box->extension->backgroundOffsetX, -20);
  EXPECT_EQ(box->extension->backgroundOffsetY, 10);
  EXPECT_EQ(qnguiState().pointerAttrs.count(3), 1u);
}

TEST_F(FillLoop, WithoutACurrentBoxNothingOpens) {
  currentBox = nullptr;
  SurfaceFill fill{};
  int32_t x = 0, y = 0;
  runFillEditor(basePanel, SURFACE_FACE, &fill.fillType, &fill.color, &fill.textureSettings, &fill.mapping,
                &fill.textureScale, &x, &y);
  EXPECT_EQ(qnguiRootPanels().size(), 1u);
  bool logged = false;
  for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE)) logged |= e.level == 3 && e.line == 4404;
  EXPECT_TRUE(logged);
}

TEST(TextureScaleText, PercentOfTheScaleSteps) {
  struct Case {
    long value;
    const char16_t* text;
  };
  for (const Case& c : {Case{-90, u"10%"}, Case{-75, u"25%"}, Case{0, u"100%"}, Case{1, u"110%"}, Case{30, u"400%"}}) {
    XCHAR buffer[50] = {};
    formatTextureScalePercent(c.value, buffer);
    EXPECT_EQ(std::u16string(buffer), c.text) << c.value;
  }
}

TEST(TextureGrid, CellsAreEvenSixteenByNineAndTheGridCentred) {
  struct Case {
    int32_t aw, ah, gap, scroll;
    TextureGridLayout want;
  };
  const Case cases[] = {
      // AH 100: 3 rows of 30 and two gaps of 4 stay below it.
      {300, 100, 4, 26, {54, 30, 26 + 4 * 54 + 5 * 4, 98, 18, 0}},
      // No room for cells of height 2: empty cells, as many columns as gaps fit.
      {100, 7, 1, 26, {0, 0, 26 + 73 * 1, 2, 0, 2}},
      {40, 100, 4, 26, {54, 30, 26 + 4, 98, 4, 0}},
  };
  for (const Case& c : cases) {
    const TextureGridLayout g = textureGridLayout(c.aw, c.ah, c.gap, c.gap, c.scroll);
    EXPECT_EQ(g.cellWidth, c.want.cellWidth) << c.aw << "x" << c.ah;
    EXPECT_EQ(g.cellHeight, c.want.cellHeight);
    EXPECT_EQ(g.gridWidth, c.want.gridWidth);
    EXPECT_EQ(g.gridHeight, c.want.gridHeight);
    EXPECT_EQ(g.x, c.want.x);
    EXPECT_EQ(g.y, c.want.y);
  }
}

}  // namespace
