// A generation-3 full editing run on the headless toolkit for the panel and
// loop tests: a 1280 x 720 screen, the editor's strings, one title whose
// pages hold boxes of plain characters (rendering only records which
// characters were rendered), and lookups of the panel's gadgets by the
// shortcut or help text they carry.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editorutil.h"
#include "titlefiles.h"
#include "../engine/edit/edittest.h"
#include "boxinfopanel.h"
#include "edit.h"
#include "editorstate.h"
#include "picture.h"
#include "qnvelmgui_driver.h"
#include "qnvelmreq.h"
#include "records.h"
#include "redraw.h"
#include "texturecache.h"
#include "titlebox.h"
#include "titlepage.h"
#include "x3gui.h"

namespace x3test {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
using edittest::M;

using edittest::charAt;
using edittest::charsOf;
using edittest::recordingRenderer;
using edittest::renderedChars;
using edittest::textOf;

// The editing tests' plain character in the Sans font.
inline TitleChar plainTemplate() {
  TitleChar t = edittest::plainTemplate();
  t.face.color = 0xEB8080FF;
  std::memcpy(t.fontName, u"Sans", sizeof(u"Sans"));
  return t;
}

template <typename T>
std::vector<T*> nodesOf(const NodeList* list) {
  std::vector<T*> out;
  for (Node* n = getFirstNode(list); n; n = getNextNode(n)) out.push_back(reinterpret_cast<T*>(n));
  return out;
}

inline std::string binaryDir() {
  const char* dir = std::getenv("QN_BINARY_DIR");
  return dir ? dir : ".";
}

// A key message as the toolkit delivers it.
inline GuiMessage keyGuiMessage(uint16_t code, uint16_t qualifiers) {
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = code;
  m.u.key.qualifiers = qualifiers;
  return m;
}

// The page keys of the edit area with Command: 0x20 steps one page, Ctrl
// goes to the first or last page; the page numbered page (from 0) is current
// after the key.
struct PageKeyCase {
  const char* what;
  int start;
  uint16_t code, qualifiers;
  int page;
};
inline const std::vector<PageKeyCase>& pageKeyCases() {
  static const std::vector<PageKeyCase> cases = {
      {"next", 0, 0xE00C, QUAL_COMMAND | 0x20, 1},
      {"previous", 2, 0xE00D, QUAL_COMMAND | 0x20, 1},
      {"no page before the first", 0, 0xE00D, QUAL_COMMAND | 0x20, 0},
      {"no page after the last", 2, 0xE00C, QUAL_COMMAND | 0x20, 2},
      {"last", 0, 0xE00C, QUAL_COMMAND | QUAL_CTRL, 2},
      {"first", 2, 0xE00D, QUAL_COMMAND | QUAL_CTRL, 0},
      {"no Command: a cursor key in the box", 0, 0xE00C, 0x20, 0},
  };
  return cases;
}

class FullRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "x3home_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    fs::create_directories(fs::path(home_) / "locale");
    fs::create_directories(fs::path(home_) / "programs/lettrino/prefs");
    // Copies of boxes and pages render their characters with the font
    // library: DejaVu Sans as the installation's fallback font.
    fs::create_directories(fs::path(home_) / "ttf");
    fs::create_directories(fs::path(home_) / "ttf_user");
    std::string font;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
      char buf[1024];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
      pclose(p);
    }
    std::error_code ignored;
    if (!font.empty()) fs::copy_file(font, fs::path(home_) / "ttf/Standard.ttf", ignored);
    fs::copy_file(fs::path(binaryDir()) / "tests/requesters/english_velmreq_txt.res",
                  fs::path(home_) / "locale/english_velmreq_txt.res");
    fs::copy_file(fs::path(binaryDir()) / "tests/title/x3/english_lettrino_txt.res",
                  fs::path(home_) / "locale/english_lettrino_txt.res");
    setenv("QNHOME", home_.c_str(), 1);
    qnguiReset();
    resSetLanguage("english");
    ASSERT_EQ(vreqInit(), 0);
    editorStrings = resLoadStrings("lettrino");
    ASSERT_NE(editorStrings, 0u);
  }
  static void TearDownTestSuite() {
    resFreeStrings(editorStrings);
    editorStrings = 0;
    vreqExit();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  void SetUp() override {
    qnguiReset();
    QnguiMetrics metrics;
    qnguiSetMetrics(metrics);
    qnguiSetEmptyWait(5);
    useNewGui = 1;
    liteMode = 0;
    editorStartupFlags = 1;
    visibleArea = {0, 0, kScreenWidth - 1, kScreenHeight - 1};
    visibleWidth = kScreenWidth;
    panelPlacement = 1;
    fullPanelTab = 1;
    quitRequested = 0;
    documentModified = 0;
    systemClipboardNewer = 0;
    sliderDragActive = 0;
    markAnchor = nullptr;
    markActive = 0;
    markBackward = 0;
    activeStartBlock = nullptr;
    editRenderChar = recordingRenderer;
    renderedChars().clear();
    basePanel = vgCreateRootPanelNew(0, 0, kScreenWidth, kScreenHeight, 0x20, 0, 0);
    vgShowPanel(basePanel);
    for (OpImage** image : {&screenImage, &composeImage, &backgroundFrameImage})
      *image = opAllocImage(kScreenWidth, kScreenHeight, OP_IMAGE_YUVA, 0);
    initList(&openPanelRegions);
    doc_ = TitleDocument{};
    doc_.scaleX = doc_.scaleY = 1.0;
    doc_.widthFactor = 1000.0;
    doc_.pixelAspect = 1000.0;
    doc_.frameWidth = 720;
    doc_.frameHeight = 576;
    doc_.offsetX = 280;
    doc_.offsetY = 72;
    initList(&doc_.pages);
    initList(&doc_.textureCache);
    currentDocument = &doc_;
    currentAttributes = plainTemplate();
    currentAttributes.extension = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));
  }

  void TearDown() override {
    clearCharClipboard();
    freePageList(&doc_.pages);
    while (Node* n = removeFirstNode(&doc_.textureCache)) freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    while (Node* n = removeFirstNode(&openPanelRegions)) std::free(n);
    for (OpImage** image : {&screenImage, &composeImage, &backgroundFrameImage, &cursorImage}) {
      if (*image) opFreeImage(*image);
      *image = nullptr;
    }
    std::free(currentAttributes.extension);
    currentAttributes = TitleChar{};
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
    markAnchor = nullptr;
    markActive = 0;
    quitRequested = 0;
    sliderDragActive = 0;
    fullPanelTab = 1;
    useNewGui = 0;
    editorStartupFlags = 1;
    qnguiReset();
  }

  TitlePage* addPage() {
    TitlePage* page = allocTitlePage(&doc_.pages);
    if (!currentPage) currentPage = page;
    return page;
  }
  // A box on top of the page with the text (a paragraph marker in front when
  // the text has none), the cursor on the last character.
  TitleBox* addBox(TitlePage* page, const std::u16string& text, int32_t x = 400, int32_t y = 300,
                   int32_t width = 300, int32_t height = 100) {
    auto* box = static_cast<TitleBox*>(std::calloc(1, sizeof(TitleBox)));
    box->link.data = reinterpret_cast<uintptr_t>(box);
    box->x = x;
    box->y = y;
    box->width = width;
    box->height = height;
    box->marginLeft = box->marginRight = box->marginTop = box->marginBottom = 5;
    box->background.color = 0x108080FF;
    box->extension = static_cast<TitleBoxExt*>(std::calloc(1, sizeof(TitleBoxExt)));
    box->boxImage = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
    initList(&box->characters);
    std::u16string all = text;
    if (all.empty() || all[0] != M) all.insert(all.begin(), M);
    const TitleChar tmpl = plainTemplate();
    for (char16_t code : all) {
      TitleChar* ch = allocTitleChar(&tmpl);
      ch->code = code;
      appendNodeWithData(&box->characters, &ch->link, reinterpret_cast<uintptr_t>(ch));
    }
    box->cursor = reinterpret_cast<TitleChar*>(getLastNode(&box->characters));
    box->firstVisible = reinterpret_cast<TitleChar*>(getFirstNode(&box->characters));
    box->z = -static_cast<int32_t>(countNodes(&page->boxes)) - 1;
    appendNodeWithData(&page->boxes, &box->link, reinterpret_cast<uintptr_t>(box));
    page->currentBox = box;
    if (page == currentPage) currentBox = box;
    return box;
  }
  // One page with one box holding the text; the cursor and mark (-1 none) at indexes.
  TitleBox* oneBox(const std::u16string& text, int cursor = -1, int anchor = -1) {
    TitlePage* page = addPage();
    TitleBox* box = addBox(page, text);
    if (cursor >= 0) box->cursor = charAt(box, cursor);
    markAnchor = anchor >= 0 ? charAt(box, anchor) : nullptr;
    markActive = anchor >= 0;
    copyToCurrentAttributes(box->cursor);
    return box;
  }

  // Three pages of one box each, the box texts "1", "2" and "3", the page
  // numbered start (from 0) current.
  void threePages(int start, std::vector<TitlePage*>& pages, std::vector<TitleBox*>& boxes) {
    freePageList(&doc_.pages);
    currentPage = nullptr;
    pages.clear();
    boxes.clear();
    for (char16_t k : std::u16string(u"123")) {
      pages.push_back(addPage());
      boxes.push_back(addBox(pages.back(), std::u16string(1, k)));
    }
    currentPage = pages[start];
    currentBox = boxes[start];
  }

  // Command+'p' on a title of two pages, a step to the next page and Return
  // in the overview, then the shortcut list's key and its Cancel, played by
  // run: the loop's panel (shown tells whether it is up) is gone while the
  // overview runs and back afterwards, the picked page is current, and the
  // list opens over the editor. The second page's box.
  TitleBox* checkOverviewAndShortcutList(const std::function<bool()>& shown, const std::function<void()>& run) {
    addBox(addPage(), u"1");
    TitlePage* second = addPage();
    TitleBox* secondBox = addBox(second, u"2");
    bool closedMeanwhile = false, shownAfter = false;
    size_t windowsWithList = 0;
    qnguiScriptMessage(keyGuiMessage('p', QUAL_COMMAND));
    qnguiScriptAction([&] { closedMeanwhile = countNodes(&openPanelRegions) == 0 && !shown(); });
    qnguiScriptMessage(keyGuiMessage(KEY_RIGHT, 0));
    qnguiScriptMessage(keyGuiMessage(VG_KEY_RETURN, 0));
    qnguiScriptAction([&] { shownAfter = countNodes(&openPanelRegions) == 1 && shown(); });
    qnguiScriptMessage(keyGuiMessage(0xE012, 0));
    qnguiScriptAction([&] { windowsWithList = qnguiRootPanels().size(); });
    qnguiScriptPressText(u"Cancel");
    run();
    EXPECT_TRUE(closedMeanwhile);
    EXPECT_TRUE(shownAfter);
    EXPECT_EQ(currentPage, second) << "the page picked in the overview";
    EXPECT_EQ(currentBox, secondBox);
    EXPECT_EQ(windowsWithList, 2u) << "the shortcut list opened over the editor";
    return secondBox;
  }

  // After a page key: its page and that page's box are current, and no box
  // got a character.
  static void expectPageKeyResult(const PageKeyCase& c, const std::vector<TitlePage*>& pages,
                                  const std::vector<TitleBox*>& boxes) {
    EXPECT_EQ(currentPage, pages[c.page]);
    EXPECT_EQ(currentBox, boxes[c.page]);
    for (TitleBox* b : boxes) EXPECT_EQ(countNodes(&b->characters), 2u) << "no key was typed";
  }

  // The gadget of the shown panel carrying the shortcut (qualifiers, key).
  static VgHandle byShortcut(uint32_t qualifiers, uint32_t key) {
    return qnguiFindGadgetWith(0, 0x39, qualifiers * 0x10000u + key);
  }
  static VgHandle byHelp(uint32_t id) { return qnguiFindGadgetWith(0, 0x52, id); }
  static QnguiGadgetInfo info(VgHandle g) {
    QnguiGadgetInfo i;
    EXPECT_TRUE(qnguiGadget(g, &i)) << g;
    return i;
  }
  // Presses the gadget of the running loop's panel found at the time of the press.
  static void pressShortcut(uint32_t qualifiers, uint32_t key, long value = LONG_MIN) {
    qnguiScriptAction([=] {
      const VgHandle g = byShortcut(qualifiers, key);
      ASSERT_NE(g, 0u) << std::hex << qualifiers << " " << key;
      qnguiScriptPress(g, value);
    });
  }
  static void pressHelp(uint32_t help, long value = LONG_MIN) {
    qnguiScriptAction([=] {
      const VgHandle g = byHelp(help);
      ASSERT_NE(g, 0u) << help;
      qnguiScriptPress(g, value);
    });
  }
  // A gadget message of the gadget, as a message that reaches the loop while
  // the gadget is shown disabled.
  static void messageOf(uint32_t help) {
    qnguiScriptAction([=] {
      GuiMessage m{};
      m.type = GUI_MSG_GADGET;
      m.u.gadget.id = byHelp(help);
      ASSERT_NE(m.u.gadget.id, 0u) << help;
      qnguiPost(m);
    });
  }
  static void closeWindow() {
    GuiMessage m{};
    m.type = GUI_MSG_WINDOW_CLOSED;
    qnguiScriptMessage(m);
  }
  // The loop run to its end; failures of the script are test failures.
  static uint32_t runLoop() {
    const uint32_t result = runFullMainLoop();
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    return result;
  }

  // The title saved in the full form under the id: the path of its file.
  std::string saveFullTitle(uint32_t id) {
    currentTitleId = id;
    guiModeUsed = GUI_MODE_FULL;
    EXPECT_EQ(saveTitleDocumentFile(&doc_.pages), 1u);
    char path[512] = {};
    EXPECT_TRUE(titleFilePath(FULL_FILE, id, path, sizeof path));
    return path;
  }
  // The output lines of a Python reader of the test tree run on a stored file.
  static std::vector<std::string> pythonLines(const std::string& script, const std::string& args) {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    const std::string out = home_ + "/python.txt";
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") + "/tests/" +
                            script + "' " + args + " > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The record reader's "name value" lines of a stored title, by name.
  static std::map<std::string, std::string> titleRecords(const std::string& path) {
    std::map<std::string, std::string> m;
    for (const std::string& line : pythonLines("title/engine/titlerecords.py", "title '" + path + "'")) {
      const auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  static std::string home_;
  TitleDocument doc_{};
};

inline std::string FullRun::home_;

// The codes of the editor's character clipboard.
inline std::u16string clipboardText() {
  std::u16string out;
  for (Node* n = getFirstNode(&charClipboard); n; n = getNextNode(n)) out.push_back(reinterpret_cast<TitleChar*>(n)->code);
  return out;
}

// The tab shortcuts: Command with the digits 1 to 7.
constexpr uint32_t kTabQualifiers = 0x10;
inline uint32_t tabKey(int tab) { return 0x30u + static_cast<uint32_t>(tab); }

}  // namespace x3test
