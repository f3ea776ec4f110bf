// The engine as a host without the editor has it: this program links the
// engine's objects and nothing of either GUI, so every GUI entry point is
// missing. A stored title still loads and draws through the title API, and the
// engine's operations that would ask a GUI answer as a GUI that is not there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editorstate.h"
#include "guientries.h"
#include "lettrino.h"
#include "opbridgecommon.h"
#include "records.h"
#include "stylefile.h"
#include "titlebox.h"
#include "titlefiles.h"
#include "titlepage.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t BOX_COLOR = 0x5A5AF0FF;

// Gives each test a throwaway installation in the temp folder and points QNHOME at it. GoogleTest
// runs TearDown after a skipped or failed SetUp too, so the folder and the variable are cleaned up
// on those paths as well.
class EngineAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X characters, so it needs a writable string, and
    // root_ is taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "enginealoneXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Joined as strings on purpose: the path operator / would drop the root if its right side
    // began with a slash.
    fs::create_directories(root_.string() + TITLE_PREFS_FOLDER);
    fs::create_directories(root_ / "ttf");
    fs::create_directories(root_ / "ttf_user");
    // A box is laid out in the editor's standard font, even without text.
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(font)) GTEST_SKIP() << "no DejaVu Sans";
    fs::copy_file(font, root_ / "ttf/Standard.ttf");
    setenv("QNHOME", root_.c_str(), 1);
    // Heights here count half the lines of the frame: 288 belongs to the 576 line frame that the
    // test stores and draws into.
    opcSetProjectSize(720, 288, 40, 16, 640, 256, 1000);
    ASSERT_EQ(titleSetDocumentScale(720, 288), 0);
  }
  void TearDown() override {
    // The test body points currentDocument at a local variable. A failed ASSERT returns before the
    // body resets it, so the globals are cleared here and the next test does not start with a
    // dangling pointer.
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
    currentTitleId = 0;
    fs::remove_all(root_);
    unsetenv("QNHOME");
  }
  fs::path root_;
};

// Steps by bytesPerRow, since a row may be longer than width * 4 bytes. The coordinates are not
// checked, so the caller keeps them inside the image.
uint32_t pixelAt(const OpImage* image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image->data + size_t(y) * image->bytesPerRow + size_t(x) * 4, 4);
  return v;
}

}  // namespace

// Compares the pointers with null and calls none of them. The names are there so that a failure
// tells which entry is bound.
TEST_F(EngineAlone, NoGuiEntryIsBound) {
  const GuiEntryPoints& e = guiEntryPoints();
  const std::pair<const char*, bool> bound[] = {
      {"showMessageRequester", e.showMessageRequester != nullptr},
      {"runTextureBrowser", e.runTextureBrowser != nullptr},
      {"runOverlayBrowser", e.runOverlayBrowser != nullptr},
      {"runBoxTextureBrowser", e.runBoxTextureBrowser != nullptr},
      {"createExtendedCharRequester", e.createExtendedCharRequester != nullptr},
      {"createClassicExtendedCharRequester", e.createClassicExtendedCharRequester != nullptr},
      {"checkFullMainPanelFits", e.checkFullMainPanelFits != nullptr},
      {"checkLiteMainPanelFits", e.checkLiteMainPanelFits != nullptr},
      {"runFullMainLoop", e.runFullMainLoop != nullptr},
      {"runLiteMainLoop", e.runLiteMainLoop != nullptr},
      {"runStyleBrowser", e.runStyleBrowser != nullptr},
      {"createStyleBrowser", e.createStyleBrowser != nullptr},
      {"closeStyleBrowser", e.closeStyleBrowser != nullptr},
      {"showShortcutList", e.showShortcutList != nullptr},
      {"formatTextureScalePercent", e.formatTextureScalePercent != nullptr},
  };
  for (const auto& [name, isBound] : bound) EXPECT_FALSE(isBound) << name;
}

TEST_F(EngineAlone, AStoredTitleLoadsAndDraws) {
  // One page with one coloured box, stored as the editor stores it.
  TitleDocument doc{};
  // The document is zeroed above, so the scales and ratios that must not be zero are set by hand,
  // and both lists need initList before use.
  doc.scaleX = doc.scaleY = 1.0;
  doc.frameWidth = 720;
  doc.frameHeight = 576;
  doc.pixelAspect = doc.widthFactor = 1000;
  initList(&doc.pages);
  initList(&doc.textureCache);
  currentDocument = &doc;
  TitleChar* style = allocTitleChar(nullptr);
  ASSERT_NE(style, nullptr);
  NodeList list;
  initList(&list);
  TitlePage* page = allocTitlePage(&list);
  TitleBox* box = allocTitleBox(&doc, page, nullptr, style, 0, 0, 100, 50);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(setBoxText(box, reinterpret_cast<const XCHAR*>(u""), style), 1);
  box->x = 80;
  box->y = 50;
  box->background.color = BOX_COLOR;
  // saveTitleDocumentFile gets no id, just the page list. The id comes from this global and has to
  // match the one given to titleLoadDocument below.
  currentTitleId = 0x41;
  guiModeUsed = GUI_MODE_CLASSIC;
  ASSERT_EQ(saveTitleDocumentFile(&list), 1u);
  // The pages just written are released before loading, so the checks below see what came from the
  // file.
  freePageList(&list);
  freeTitleChar(style);
  currentDocument = nullptr;
  currentTitleId = 0;

  void* title = titleLoadDocument(0x41);
  ASSERT_NE(title, nullptr);
  TitleNodeHeader* pageNode = reinterpret_cast<TitleNodeHeader*>(TITLE_NODE_OF(title))->firstChild;
  ASSERT_NE(pageNode, nullptr);
  ASSERT_NE(pageNode->firstChild, nullptr);
  void* loadedBox = TITLE_HANDLE_OF(pageNode->firstChild);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(titleBoxDimension(loadedBox, &w, &h), TITLE_OK);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 50u);
  OpImage* frame = opAllocImage(720, 576, 1, 0);
  ASSERT_NE(frame, nullptr);
  // Positions are in 64ths of a pixel, so the box starts at column 10, row 20. With 100 by 50
  // pixels it covers columns 10 to 109 and rows 20 to 69; column 110 is the first one outside.
  EXPECT_EQ(titleDrawBox(frame, loadedBox, 10 * 64, 20 * 64), TITLE_OK);
  EXPECT_EQ(pixelAt(frame, 10, 20), BOX_COLOR);
  EXPECT_EQ(pixelAt(frame, 109, 69), BOX_COLOR);
  EXPECT_NE(pixelAt(frame, 110, 69), BOX_COLOR);
  opFreeImage(frame);
  titleUnloadDocument(title);
}

// With no message requester to ask, saving over a style of the library is
// refused rather than done unasked.
TEST_F(EngineAlone, AStyleIsNotReplacedUnasked) {
  const fs::path folder = root_ / "programs/lettrino/styles/user_0000";
  fs::create_directories(folder);
  TitleChar* ch = allocTitleChar(nullptr);
  ASSERT_NE(ch, nullptr);
  // Cleared first, so the four characters copied next are followed by zeros and the name is
  // terminated.
  std::memset(ch->displayName, 0, sizeof ch->displayName);
  for (size_t i = 0; i < 4; ++i) ch->displayName[i] = u"Iron"[i];
  ch->borderWidth = 3;
  ASSERT_EQ(saveStyleToLibrary(ch, "user_0000", nullptr), 1);
  std::ifstream first(folder / "Iron_0001.stl", std::ios::binary);
  const std::vector<char> before{std::istreambuf_iterator<char>(first), {}};
  // A file that cannot be opened also reads as empty, and two empty reads would compare equal
  // below. This check keeps the comparison meaningful.
  ASSERT_FALSE(before.empty());

  // The width differs from the stored 3, so replacing the file would change its bytes. The second
  // save must return 0, leave the first file as it was and not store the style under the next
  // number either.
  ch->borderWidth = 8;
  EXPECT_EQ(saveStyleToLibrary(ch, "user_0000", nullptr), 0);
  std::ifstream second(folder / "Iron_0001.stl", std::ios::binary);
  EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(second), {}), before);
  EXPECT_FALSE(fs::exists(folder / "Iron_0002.stl"));
  freeTitleChar(ch);
}
