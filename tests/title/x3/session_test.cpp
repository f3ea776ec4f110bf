// Whole full-mode editing runs through titleMain: text pasted in, a word made
// bold through the text tab, a second box through the boxes tab, saved, read
// back by the record reader and drawn through the title API; the panel's
// picture is written as PNG for a person to look at.
#include <array>
#include <cstring>

#include "../classic/editorsession.h"
#include "lettrino.h"
#include "logger_capture.h"
#include "opbridge.h"
#include "qnvelm2_test.h"
#include "qnvelmgui_driver.h"
#include "startup.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x5A18;

VgHandle byShortcut(uint32_t qualifiers, uint32_t key) {
  return qnguiFindGadgetWith(0, 0x39, qualifiers * 0x10000u + key);
}
VgHandle byHelp(uint32_t id) { return qnguiFindGadgetWith(0, 0x52, id); }
void press(VgHandle (*find)(uint32_t, uint32_t), uint32_t a, uint32_t b) {
  qnguiScriptAction([=] {
    const VgHandle g = find(a, b);
    ASSERT_NE(g, 0u) << std::hex << a << " " << b;
    qnguiScriptPress(g);
  });
}
void pressHelp(uint32_t id) {
  qnguiScriptAction([=] {
    const VgHandle g = byHelp(id);
    ASSERT_NE(g, 0u) << id;
    qnguiScriptPress(g);
  });
}
void tab(int k) { press(byShortcut, 0x10, 0x30u + static_cast<uint32_t>(k)); }

class FullSession : public EditorSession {
 public:
  fs::path fullFile() const { return prefs(hex(kTitle) + ".x3p"); }
};

TEST_F(FullSession, BoldWordAndASecondBoxAreSavedAndDrawn) {
  const fs::path png = home_ / "full_main_panel.png";
  bool boldShown = false;
  qnguiScriptKey(VG_KEY_RETURN);  // a new title: yes, edit it in the full editor
  tab(7);
  qnguiScriptAction([] { qnguiSetSystemClipboard(u"Title"); });
  pressHelp(1705);  // paste the system clipboard's text
  pressHelp(1702);  // select all of it
  tab(1);
  press(byShortcut, 0x4002, 0x31);  // bold
  qnguiScriptAction([&] {
    QnguiGadgetInfo bold;
    boldShown = qnguiGadget(byShortcut(0x4002, 0x31), &bold) && bold.active;
    qnguiRepaint();
    EXPECT_EQ(qnguiDumpPng(png.string(), 0), 0);
  });
  tab(5);
  pressHelp(4085);              // a new box
  press(byShortcut, 0x10, 0x71);  // OK
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  EXPECT_TRUE(boldShown);
  EXPECT_TRUE(fs::exists(png));
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(png, fs::path(dir) / "tests/title/x3/full_main_panel.png", fs::copy_options::overwrite_existing,
                  ignored);
  }

  // The stored title: two boxes on the page, the word bold, the boxes tab as
  // the page's tab word.
  ASSERT_TRUE(fs::exists(fullFile()));
  EXPECT_EQ(storedText(fullFile(), 0, 0), std::u16string(u"\xE004Title"));
  auto m = python("title '" + fullFile().string() + "'");
  EXPECT_EQ(m["page[0].count"], "2");
  EXPECT_EQ(m["page[0].page.lastTab"], "5");
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(std::stoul(m["page[0].box[0].char[" + std::to_string(i) + "].ext.textFlags"]) & TEXT_BOLD, 1u) << i;

  // The next run opens on the stored tab.
  uint32_t tabShown = 0;
  bool boxesTabBuilt = false;
  qnguiScriptAction([&] {
    tabShown = fullPanelTab;
    boxesTabBuilt = byHelp(4085) != 0;
  });
  press(byShortcut, 0x10, 0x71);
  b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, 0u);
  EXPECT_EQ(tabShown, 5u);
  EXPECT_TRUE(boxesTabBuilt);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;

  // Drawn through the title API: the first box's line leaves its pixels.
  titleSetDocumentScale(720, 288);
  void* doc = titleLoadDocument(kTitle);
  ASSERT_NE(doc, nullptr);
  auto* docNode = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(doc));
  ASSERT_EQ(docNode->pageCount, 1u);
  TitleNodeHeader* page = docNode->header.firstChild;
  ASSERT_NE(page, nullptr);
  int boxes = 0;
  for (TitleNodeHeader* n = page->firstChild; n; n = n->next) ++boxes;
  EXPECT_EQ(boxes, 2);
  OpImage* frame = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
  ASSERT_NE(frame, nullptr);
  std::memset(frame->data, 0, size_t(frame->bytesPerRow) * frame->height);
  TitleNodeHeader* line = page->firstChild->firstChild;
  ASSERT_NE(line, nullptr);
  auto* lineNode = reinterpret_cast<TitleLineNode*>(line);
  EXPECT_EQ(lineNode->charCount, 5);
  EXPECT_EQ(titleDrawText(frame, TITLE_HANDLE_OF(line), 100 * 64, 100 * 64, 0, lineNode->charCount), TITLE_OK);
  size_t inked = 0;
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x)
      if (reinterpret_cast<const uint32_t*>(frame->data + size_t(y) * frame->bytesPerRow)[x] & 0xFF) ++inked;
  EXPECT_GT(inked, 200u);
  opFreeImage(frame);
  titleUnloadDocument(doc);
}

TEST_F(FullSession, QuitWithoutSavingStillSavesANewTitle) {
  qnguiScriptKey(VG_KEY_RETURN);
  tab(7);
  qnguiScriptAction([] { qnguiSetSystemClipboard(u"Kept"); });
  pressHelp(1705);
  GuiMessage quit{};
  quit.type = GUI_MSG_KEY;
  quit.u.key.code = 'a';
  quit.u.key.qualifiers = QUAL_COMMAND;
  qnguiScriptMessage(quit);
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED) << "the new title was saved";
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  ASSERT_TRUE(fs::exists(fullFile()));
  EXPECT_EQ(storedText(fullFile()), std::u16string(u"\xE004Kept"));
}

QnguiGadgetInfo gadgetInfo(VgHandle g) {
  QnguiGadgetInfo i;
  EXPECT_TRUE(qnguiGadget(g, &i)) << g;
  return i;
}
QnguiPanelInfo panelInfo(VgHandle p) {
  QnguiPanelInfo i;
  EXPECT_TRUE(qnguiPanel(p, &i)) << p;
  return i;
}
// The colour of a tab's user area: the gap under its first row of gadgets
// (R high).
uint32_t userAreaBackground(const QnguiPanelInfo& user, int rowHeight) {
  return qnguiScreenPixel(user.screenX + 2, user.screenY + rowHeight + 1);
}
// Pixels of a screen rectangle (inclusive) that differ from the background.
int inkIn(int x0, int y0, int x1, int y1, uint32_t background) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += qnguiScreenPixel(x, y) != background;
  return n;
}
// Bright pixels (the toolkit's arrow pictures are drawn in a light ink) of a
// square's four quarters: upper left, upper right, lower left, lower right.
std::array<int, 4> brightQuarters(int x0, int y0, int side) {
  std::array<int, 4> n{};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if ((qnguiScreenPixel(x0 + x, y0 + y) >> 24) > 0xB0) ++n[(y >= side / 2) * 2 + (x >= side / 2)];
  return n;
}
void dumpForAPerson(const fs::path& home, const char* name) {
  const fs::path png = home / name;
  EXPECT_EQ(qnguiDumpPng(png.string(), 0), 0);
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(png, fs::path(dir) / "tests/title/x3" / name, fs::copy_options::overwrite_existing, ignored);
  }
}

// What the tabs draw besides their gadgets is on the screen where the layout
// puts it, also after a repaint (a requester closed over the panel makes one
// too): the effects tab's 3D label whole in its room, the picture of the 3D
// direction in its popup, the boxes tab's row label and the tools tab's three
// row labels. Measures: W(n) = n, G = 32, R = 24, S = 28.
TEST_F(FullSession, TabTextsAndTheDirectionPictureAreDrawn) {
  qnguiScriptKey(VG_KEY_RETURN);  // a new title in the full editor
  tab(3);
  int threeD = -1, threeDAtTheEdge = -1;
  std::array<int, 4> direction0{}, direction1{};
  const auto directionPicture = [](std::array<int, 4>& quarters) {
    return [&quarters] {
      qnguiRepaint();
      // The popup's face shows the 24-pixel picture shrunk to its 20-pixel height.
      const QnguiGadgetInfo popup = gadgetInfo(byShortcut(0x8002, 0x6F));
      quarters = brightQuarters(popup.screenX + 6, popup.screenY + 2, 20);
    };
  };
  qnguiScriptAction([&] {
    qnguiRepaint();
    const QnguiGadgetInfo check = gadgetInfo(byShortcut(0x2002, 0x64));
    const QnguiPanelInfo user = panelInfo(check.panel);
    const uint32_t background = userAreaBackground(user, check.height);
    // The first row's top line is the user area's frame.
    const int y0 = check.screenY + 1, y1 = check.screenY + check.height - 1;
    threeD = inkIn(user.screenX + 1, y0, check.screenX - 1, y1, background);
    threeDAtTheEdge = inkIn(user.screenX + 1, y0, user.screenX + 1, y1, background);
    dumpForAPerson(home_, "full_effects_tab.png");
  });
  qnguiScriptAction(directionPicture(direction0));
  qnguiScriptAction([] { qnguiScriptPress(byShortcut(0x8002, 0x6F), 1); });  // direction 1
  qnguiScriptAction(directionPicture(direction1));

  tab(5);
  int place = -1;
  qnguiScriptAction([&] {
    qnguiRepaint();
    const QnguiGadgetInfo toTop = gadgetInfo(byHelp(4090));  // the row's first button
    const QnguiPanelInfo user = panelInfo(toTop.panel);
    const uint32_t background = userAreaBackground(user, toTop.height);
    // Row 2's bottom line is the user area's frame.
    place = inkIn(user.screenX + 1, toTop.screenY, toTop.screenX - 1, toTop.screenY + toTop.height - 2, background);
  });

  tab(7);
  std::vector<int> rowLabels, leftOfLabels;
  qnguiScriptAction([&] {
    qnguiRepaint();
    for (uint32_t help : {1701u, 1704u, 1705u}) {
      const QnguiGadgetInfo first = gadgetInfo(byHelp(help));
      const QnguiPanelInfo user = panelInfo(first.panel);
      const uint32_t background = userAreaBackground(user, first.height);
      const int room = vgTextLength(resGetString(editorStrings, help)) + 2 * 4 + 6;
      // The user area's frame runs along the first row's top and the last row's bottom.
      const int y0 = first.screenY + 1, y1 = first.screenY + first.height - 2;
      rowLabels.push_back(inkIn(first.screenX - room, y0, first.screenX - 1, y1, background));
      leftOfLabels.push_back(inkIn(user.screenX + 1, y0, first.screenX - room - 1, y1, background));
    }
    dumpForAPerson(home_, "full_tools_tab.png");
  });
  press(byShortcut, 0x10, 0x71);  // OK
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;

  EXPECT_GT(threeD, 40) << "the 3D label";
  EXPECT_EQ(threeDAtTheEdge, 0) << "the 3D label clear of the panel's edge";
  // Direction 0 is the rising diagonal (toolkit picture 22), 1 the falling one (24).
  EXPECT_GT(direction0[1], 10);
  EXPECT_GT(direction0[2], 10);
  EXPECT_LT(direction0[0] + direction0[3], (direction0[1] + direction0[2]) / 4);
  EXPECT_GT(direction1[0], 10);
  EXPECT_GT(direction1[3], 10);
  EXPECT_LT(direction1[1] + direction1[2], (direction1[0] + direction1[3]) / 4);
  EXPECT_GT(place, 40) << "the boxes tab's row label";
  ASSERT_EQ(rowLabels.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_GT(rowLabels[k], 40) << "tools row " << k;
    EXPECT_EQ(leftOfLabels[k], 0) << "tools row " << k;
  }
}

// A visible area narrower than the full panel: the fit check refuses, the
// user is told, and no editing run takes place.
TEST_F(FullSession, APanelThatDoesNotFitEndsTheRunBeforeEditing) {
  QnguiMetrics narrow;
  narrow.visibleX1 = 1014;  // 1015 pixels: one fewer than the panel's 1016
  qnguiSetMetrics(narrow);
  qnguiScriptKey(VG_KEY_RETURN);  // a new title in the full editor: yes
  int windowsShown = 0;
  qnguiScriptAction([&] { windowsShown = static_cast<int>(qnguiRootPanels().size()); });
  qnguiScriptKey(VG_KEY_RETURN);  // the message's OK
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, 0u);
  EXPECT_EQ(windowsShown, 1) << "the message box, and no editing screen";
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  EXPECT_FALSE(fs::exists(fullFile()));
}

}  // namespace

namespace {

// The operator gadget's command: the lite editor on title id 0, typed into,
// the size set at the drag's end, saved by OK and read back by the record reader.
class LiteSession : public EditorSession {};

TEST_F(LiteSession, GadgetCommandEditsAndSavesTitleZero) {
  const fs::path png = home_ / "lite_main_panel.png";
  qnguiScriptText(u"Lite");
  qnguiScriptAction([] { qnguiScriptDrag(byShortcut(0x2, 0x64), 16); });  // 80 pixels
  qnguiScriptAction([&] {
    qnguiRepaint();
    EXPECT_EQ(qnguiDumpPng(png.string(), 0), 0);
  });
  press(byShortcut, 0x10, 0x71);  // OK
  // The host's selected storyboard scene is the picture under the title.
  OpImage* field = opAllocImage(720, 288, OP_IMAGE_YUVA, 0);
  ASSERT_NE(field, nullptr);
  for (int y = 0; y < field->height; ++y)
    for (int x = 0; x < field->width; ++x)
      reinterpret_cast<uint32_t*>(field->data + size_t(y) * field->bytesPerRow)[x] = 0x5A64A0FFu;
  qnvelm2TestSetScene(3);
  qnvelm2TestSetField(field);
  opFreeImage(field);
  OperatorMessage message{};
  message.command = OP_CMD_GADGET;
  loggerCaptureClear();
  EXPECT_EQ(runOperatorCommand(&message), 0);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  for (const LogEvent& e : loggerCaptured())
    if (e.level <= 3 && e.file.find("x3") != std::string::npos) ADD_FAILURE() << e.file << ":" << e.line;
  EXPECT_EQ(qnguiScriptPending(), 0u);
  EXPECT_TRUE(fs::exists(png));
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(png, fs::path(dir) / "tests/title/x3/lite_main_panel.png", fs::copy_options::overwrite_existing,
                  ignored);
  }
  const fs::path lite = prefs(hex(0) + ".lqe");
  ASSERT_TRUE(fs::exists(lite));
  EXPECT_EQ(storedText(lite, 0, 0), std::u16string(u"\xE004Lite"));
  auto m = python("title '" + lite.string() + "'");
  EXPECT_EQ(m["page[0].box[0].char[1].size"], std::to_string(16 * 320));
  // Any other command starts nothing.
  message.command = OP_CMD_START;
  const size_t panels = qnguiCallCount("vgCreatePanel");
  EXPECT_EQ(runOperatorCommand(&message), 0);
  EXPECT_EQ(qnguiCallCount("vgCreatePanel"), panels);
  qnvelm2TestReset();
}

}  // namespace
