// A classic editing run on the headless toolkit for the panel tests: a real
// title document with pages of text boxes in a private installation root (the
// DejaVu font as the standard font), the run's screen images and base panel,
// and the title as the Python record reader reads it back after saving.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "titlefiles.h"
#include "boxbackground.h"
#include "editorsession.h"
#include "editorstate.h"
#include "glyph.h"
#include "qnvelmgui_driver.h"
#include "qnvelmreq.h"
#include "qnvelmres.h"
#include "records.h"
#include "redraw.h"
#include "texturecache.h"
#include "titlebox.h"
#include "titlepage.h"

namespace paneltest {

namespace fs = std::filesystem;

using Fields = std::map<std::string, std::string>;

inline std::string fontFile() { return sessiontest::dejavuSans(); }

inline uint32_t pixelOf(const OpImage* image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image->data + size_t(y) * image->bytesPerRow + size_t(x) * 4, 4);
  return v;
}

// The visible gadgets of one kind ("image button", "slider", ...) in creation order.
inline std::vector<VgHandle> gadgetsOfKind(const std::string& kind) {
  std::vector<VgHandle> out;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind && g.visible) out.push_back(h);
  }
  return out;
}

// The newest visible gadget with the shortcut word, 0 when there is none.
inline VgHandle withShortcut(uint32_t shortcut) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.visible && g.shortcut == shortcut) found = h;
  }
  return found;
}

// The newest visible gadget with the help text id, 0 when there is none.
inline VgHandle withHelp(uint32_t helpId) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.visible && g.attributes.count(0x52) && g.attributes.at(0x52) == helpId) found = h;
  }
  return found;
}

// A press of the panel's collapse button (help text 2101), which has no key:
// Ctrl+X is the edit area's cut.
inline void pressCollapse() {
  qnguiScriptAction([] {
    const VgHandle g = withHelp(2101);
    ASSERT_NE(g, 0u) << "the collapse button";
    qnguiScriptPress(g);
  });
}

// A press of the gadget with the shortcut, found when the step is played: the
// panels make new gadgets every time they are built again.
inline void press(uint32_t shortcut, long value = LONG_MIN) {
  qnguiScriptAction([=] {
    const VgHandle g = withShortcut(shortcut);
    ASSERT_NE(g, 0u) << std::hex << shortcut;
    qnguiScriptPress(g, value);
  });
}

// A check run between two script steps.
inline void check(std::function<void()> f) { qnguiScriptAction(std::move(f)); }

inline QnguiGadgetInfo gadgetInfo(VgHandle h) {
  QnguiGadgetInfo g;
  qnguiGadget(h, &g);
  return g;
}

// A gadget message as the toolkit sends it for a slider step.
inline GuiMessage sliderMessage(VgHandle slider, uint16_t subCode, int32_t value) {
  GuiMessage m{};
  m.type = GUI_MSG_GADGET;
  m.u.gadget.id = slider;
  m.u.gadget.subCode = subCode;
  m.u.gadget.value = value;
  return m;
}

inline GuiMessage windowClosed() {
  GuiMessage m{};
  m.type = GUI_MSG_WINDOW_CLOSED;
  return m;
}

// One scripted session of a panel: what the user does, what the loop answers
// and the fields of the saved title that change.
struct Session {
  const char* what;
  std::function<void()> script;
  uint32_t result;
  Fields changed;
  bool quits = false;  // the window closes
};

// What f answers while files may grow to one byte at most, so that a write
// fails part-way; the limit and the signal are put back afterwards.
template <typename F>
auto underOneByteFileLimit(F f) {
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 1;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const auto result = f();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  return result;
}

// A display-name file as an independent reader decodes it: the byte-order
// mark checked, then the text as Python's repr; scratch takes the output.
inline std::string pythonNameFile(const std::string& file, const std::string& scratch) {
  const char* py = std::getenv("QN_PYTHON");
  const std::string cmd = std::string(py ? py : "/usr/bin/python3") +
                          " -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); "
                          "assert struct.unpack('<H', b[:2])[0] == 0xFEFF; "
                          "sys.stdout.write(repr(b[2:].decode('utf-16-le')))\" '" +
                          file + "' > '" + scratch + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(scratch);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PanelSession : public ::testing::Test {
 protected:
  static constexpr uint32_t kTitleId = 0x24;
  static constexpr uint32_t kFrameColour = 0x30808AFF;

  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qn-panels-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    suiteRoot() = pattern;
    fs::create_directories(pattern + TITLE_PREFS_FOLDER);
    fs::create_directories(pattern + "/ttf");
    fs::create_directories(pattern + "/ttf_user");
    const std::string font = fontFile();
    if (!font.empty()) fs::copy_file(font, pattern + "/ttf/Standard.ttf");
    // The editor's strings and images, the toolkit's images and the requester
    // library's strings (its OK and Cancel texts), as the build made them.
    const char* bin = std::getenv("QN_BINARY_DIR");
    for (const char* folder : {"/locale", "/images"})
      fs::copy(std::string(bin ? bin : ".") + "/qnhome" + folder, pattern + folder, fs::copy_options::recursive);
    setenv("QNHOME", pattern.c_str(), 1);
    editorStrings = resLoadStrings("lettrino");
    editorImages = resLoadImages("lettrino");
    toolkitImages() = resLoadImages("qnvelmgui");
    ASSERT_NE(editorStrings, 0u);
    ASSERT_NE(editorImages, 0u);
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    resFreeStrings(editorStrings);
    resFreeImages(editorImages);
    resFreeImages(toolkitImages());
    editorStrings = 0;
    editorImages = 0;
    std::error_code ignored;
    fs::remove_all(suiteRoot(), ignored);
    unsetenv("QNHOME");
  }
  static ImagePool& toolkitImages() {
    static ImagePool pool = 0;
    return pool;
  }
  static std::string& suiteRoot() {
    static std::string root;
    return root;
  }

  void SetUp() override { startRun(720, 576); }

  // A fresh run on a screen of the given size.
  void startRun(int width, int height) {
    qnguiReset();
    QnguiMetrics metrics;
    metrics.screenWidth = width;
    metrics.screenHeight = height;
    metrics.visibleX1 = width - 1;
    metrics.visibleY1 = height - 1;
    qnguiSetMetrics(metrics);
    qnguiSetGuiResource(toolkitImages());
    qnguiSetEmptyWait(5);
    visibleArea = {0, 0, int16_t(width - 1), int16_t(height - 1)};
    visibleWidth = width;
    useNewGui = 0;
    liteMode = 0;
    editorStartupFlags = 1;
    quitRequested = 0;
    documentModified = 0;
    panelPlacement = 1;
    markAnchor = nullptr;
    markActive = 0;
    initList(&openPanelRegions);
    for (OpImage** image : {&screenImage, &composeImage, &backgroundFrameImage}) {
      *image = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
      std::fill_n(reinterpret_cast<uint32_t*>((*image)->data), width * height, kFrameColour);
    }
    makeCheckerboard();
    basePanel = vgCreateRootPanelNew(0, 0, width, height, 0, 0, 0);
    vgShowPanel(basePanel);
    doc_ = TitleDocument{};
    doc_.scaleX = doc_.scaleY = 1.0;
    doc_.frameWidth = width;
    doc_.frameHeight = height;
    doc_.pixelAspect = doc_.widthFactor = 1000;
    initList(&doc_.pages);
    initList(&doc_.textureCache);
    currentDocument = &doc_;
    currentPage = nullptr;
    currentBox = nullptr;
    style_ = allocTitleChar(nullptr);
    ASSERT_NE(style_, nullptr);
    style_->size = style_->widthSize = 40 * 64;
    style_->borderWidth = 0;
    style_->face.color = 0xEB8080FF;
    copyToCurrentAttributes(style_);
    currentTitleId = kTitleId;
    guiModeUsed = GUI_MODE_CLASSIC;
  }

  void TearDown() override {
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    EXPECT_EQ(qnguiScriptPending(), 0u) << "steps the test scripted were not played";
    endRun();
  }

  void endRun() {
    freePageList(&doc_.pages);
    while (Node* n = removeFirstNode(&doc_.textureCache))
      freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    doc_.textureCacheBytes = 0;
    freeTitleChar(style_);
    style_ = nullptr;
    while (Node* n = removeFirstNode(&openPanelRegions)) std::free(n);
    for (OpImage** image : {&screenImage, &composeImage, &backgroundFrameImage, &swatchBackgroundImage, &cursorImage}) {
      if (*image) opFreeImage(*image);
      *image = nullptr;
    }
    if (basePanel) vgRemoveRootPanel(basePanel);
    basePanel = 0;
    currentDocument = nullptr;
    currentPage = nullptr;
    currentBox = nullptr;
    quitRequested = 0;
    liteMode = 0;
    editorStartupFlags = 1;
    markAnchor = nullptr;
    markActive = 0;
  }

  // The checkerboard behind the swatches, as the editing run makes it.
  static void makeCheckerboard() {
    const int S = 2 * (vgConvertWidth(4) - 2) + 3 * (vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight());
    swatchBackgroundImage = opAllocImage(S, S, OP_IMAGE_YUVA, 0);
    auto* p = reinterpret_cast<uint32_t*>(swatchBackgroundImage->data);
    const int c = S / 4, r = S / 4;
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x) {
        const bool cell =
            x / std::max(c, 1) < 4 && y / std::max(r, 1) < 4 && (x / std::max(c, 1) + y / std::max(r, 1)) % 2 == 0;
        p[y * S + x] = cell ? 0x86A066FF : 0x808080FF;
      }
  }

  TitlePage* addPage() { return allocTitlePage(&doc_.pages); }

  // A box on top of the page with the text, at (x, y), its background a colour.
  TitleBox* addBox(TitlePage* page, int32_t x, int32_t y, int32_t width, int32_t height, const std::u16string& text,
                   uint32_t background) {
    TitleBox* box =
        allocTitleBox(&doc_, page, reinterpret_cast<const XCHAR*>(text.c_str()), style_, 0, 0, width, height);
    EXPECT_NE(box, nullptr);
    if (!box) return nullptr;
    box->x = x;
    box->y = y;
    box->background.fillType = FILL_COLOR;
    box->background.color = background;
    loadBoxTextures(&doc_, box);
    for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n))
      renderCharImage(&doc_, box, reinterpret_cast<TitleChar*>(n));
    return box;
  }

  // Makes the page current with the box and draws it, as a loop finds it.
  void show(TitlePage* page, TitleBox* box) {
    ASSERT_EQ(setCurrentPage(currentPage, page), 1);
    currentBox = box;
    page->currentBox = box;
    ASSERT_EQ(redrawPageForBox(&doc_, nullptr, box, REDRAW_CURSOR | REDRAW_FRAME), 1);
  }

  std::vector<TitlePage*> pages() const {
    std::vector<TitlePage*> out;
    for (Node* n = getFirstNode(&doc_.pages); n; n = getNextNode(n)) out.push_back(reinterpret_cast<TitlePage*>(n));
    return out;
  }
  static std::vector<TitleBox*> boxesOf(const TitlePage* page) {
    std::vector<TitleBox*> out;
    for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n)) out.push_back(reinterpret_cast<TitleBox*>(n));
    return out;
  }

  // The title saved and read back by the Python reader, without the layout
  // caches that every redraw writes again and the texture cache's byte count.
  Fields savedTitle() {
    EXPECT_EQ(saveTitleDocumentFile(&doc_.pages), 1u);
    char path[4096];
    const char* format = liteMode ? LITE_FILE : useNewGui ? FULL_FILE : CLASSIC_FILE;
    EXPECT_TRUE(titleFilePath(format, kTitleId, path, sizeof path));
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    const std::string out = suiteRoot() + "/dump.txt";
    const std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                            "/tests/title/engine/titlerecords.py' title '" + path + "' > '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    static const std::regex cache(
        R"(\.(lines\[\d+\]\.\w+(\[\d\])?|lineCount|textHeight|widestLine|layoutX|layoutAdvance|glyph\w+|faceAscender|faceLineHeight|faceMaxAdvance|lineIndex)$)");
    Fields fields;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      const std::string name = line.substr(0, space);
      if (!std::regex_search(name, cache) && name != "document.textureCacheBytes")
        fields[name] = line.substr(space + 1);
    }
    return fields;
  }

  // The fields whose values differ, with their new values (a removed field
  // shows as "-").
  static Fields changes(const Fields& before, const Fields& after) {
    Fields out;
    for (const auto& [name, value] : after) {
      auto old = before.find(name);
      if (old == before.end() || old->second != value) out[name] = value;
    }
    for (const auto& [name, value] : before)
      if (!after.count(name)) out[name] = "-";
    return out;
  }

  // The screen with the picture shown through the open panels' gaps, as PNG
  // in the test's working folder.
  static void writePng(const std::string& name) {
    // The open panels stand over the picture: the overlay is clear there.
    for (Node* n = getFirstNode(&openPanelRegions); n; n = getNextNode(n)) {
      const auto* r = reinterpret_cast<const PanelRegion*>(n);
      std::vector<uint32_t> clear(size_t(r->width) * r->height, 0);
      vgmxYUVAtoOvl(clear.data(), 0, r->width * 4, r->x, r->y, r->width, r->height);
    }
    qnguiRepaint();
    EXPECT_EQ(qnguiDumpPng(name, 2), 0);
  }

  TitleDocument doc_{};
  TitleChar* style_ = nullptr;
};

}  // namespace paneltest
