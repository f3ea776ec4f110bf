// The lite main loop driven by scripted sessions: how it ends, the size slider
// that acts at the drag's end on the whole paragraph, the box deletion's
// neighbour and z numbers, page navigation, the look through the host's style
// requester, and the Ctrl keys that do nothing in the lite edition.
#include <cstring>

#include "litemainpanel.h"
#include "logger_capture.h"
#include "qnvelmtitle_test.h"
#include "x3fixture.h"

using namespace x3test;

namespace {

GuiMessage key(uint16_t code, uint16_t qualifiers) { return keyGuiMessage(code, qualifiers); }

// A slider message of the running panel's slider with the shortcut.
void sliderMessage(uint32_t qualifiers, uint32_t shortcutKey, uint16_t subCode, int32_t value) {
  qnguiScriptAction([=] {
    GuiMessage m{};
    m.type = GUI_MSG_GADGET;
    m.u.gadget.id = qnguiFindGadgetWith(0, 0x39, qualifiers * 0x10000u + shortcutKey);
    ASSERT_NE(m.u.gadget.id, 0u);
    m.u.gadget.subCode = subCode;
    m.u.gadget.value = value;
    qnguiPost(m);
  });
}

constexpr uint32_t kOk[2] = {0x10, 0x71};

class LiteLoop : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    liteMode = 1;
    std::free(currentAttributes.extension);
    currentAttributes.extension = nullptr;
    qnvelmtitleTestReset();
  }
  void TearDown() override {
    qnvelmtitleTestReset();
    liteMode = 0;
    FullRun::TearDown();
  }
  static uint32_t runLite() {
    const uint32_t result = runLiteMainLoop();
    for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
    return result;
  }
  static void ok() { pressShortcut(kOk[0], kOk[1]); }
  static void tab(uint32_t k) { qnguiScriptKey(static_cast<uint16_t>(0x30 + k), 0x10); }
};

TEST_F(LiteLoop, EndingsAndTheirResultWords) {
  struct Case {
    const char* what;
    std::function<void()> script;
    uint32_t result, quit, lastTab;
  };
  const Case cases[] = {
      {"OK without a change", [] { ok(); }, 0, 0, 0},
      {"window closed", [] { closeWindow(); }, 0, 1, 0},
      {"a tab switch is a change", [] { tab(2); ok(); }, TITLE_RESULT_MODIFIED, 0, 2},
      {"the shown tab pressed again is none", [] { tab(1); ok(); }, 0, 0, 0},
      {"Command+'a' is no quit without saving here",
       [] {
         tab(3);
         qnguiScriptMessage(key('a', QUAL_COMMAND));
         closeWindow();
       },
       TITLE_RESULT_MODIFIED, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    oneBox(u"ab", 1, 0);
    fullPanelTab = 1;
    documentModified = 0;
    c.script();
    EXPECT_EQ(runLite(), c.result);
    EXPECT_EQ(quitRequested, c.quit);
    EXPECT_EQ(reinterpret_cast<TitlePage*>(getFirstNode(&doc_.pages))->lastTab, c.lastTab);
    EXPECT_EQ(markAnchor, nullptr) << "the mark is cleared on leaving";
    EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the panel is closed";
  }
  // No box: nothing is shown.
  currentBox = nullptr;
  EXPECT_EQ(runLiteMainLoop(), 0u);
}

TEST_F(LiteLoop, SizeSliderActsAtTheDragEndOnTheWholeParagraph) {
  // Two paragraphs; a block marked over "bc" of the first.
  TitleBox* box = oneBox(u"abc" + std::u16string(1, M) + u"de", 3, 1);
  const int32_t before = charAt(box, 5)->size;
  const std::vector<int32_t> start = [&] {
    std::vector<int32_t> v;
    for (TitleChar* c : charsOf(box)) v.push_back(c->size);
    return v;
  }();
  sliderMessage(0x2, 0x64, 1, 8);
  sliderMessage(0x2, 0x64, 2, 9);
  qnguiScriptAction([&] {
    EXPECT_EQ(sliderDragActive, 1u);
    for (size_t k = 0; k < start.size(); ++k) EXPECT_EQ(charAt(box, int(k))->size, start[k]) << "not yet: " << k;
  });
  sliderMessage(0x2, 0x64, 3, 12);
  qnguiScriptAction([&] { EXPECT_EQ(sliderDragActive, 0u); });
  ok();
  EXPECT_EQ(runLite(), TITLE_RESULT_MODIFIED);
  for (int k : {0, 1, 2, 3}) EXPECT_EQ(charAt(box, k)->size, 12 * 320) << "the whole first paragraph: " << k;
  EXPECT_EQ(charAt(box, 5)->size, before) << "the second paragraph keeps its size";
  EXPECT_EQ(currentAttributes.widthSize, 12 * 320);
}

TEST_F(LiteLoop, DeletingABoxMakesItsNeighbourCurrent) {
  struct Case {
    int deleted;        // index in the page's list, lowest first
    int becomesCurrent;
    std::vector<int32_t> zAfter;  // of the remaining boxes, in list order
  };
  const Case cases[] = {
      {2, 1, {-1, -2}},  // the topmost: the box below it
      {1, 2, {-1, -2}},  // another: the box above it, whose z is raised
      {0, 1, {-1, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    TitlePage* page = addPage();
    std::vector<TitleBox*> boxes;
    for (const char16_t* text : {u"low", u"mid", u"top"}) boxes.push_back(addBox(page, text, 100, 100));
    currentBox = boxes[size_t(c.deleted)];
    fullPanelTab = 2;
    documentModified = 0;
    pressShortcut(0x2, 0xE002);
    qnguiScriptAction([&] {
      EXPECT_EQ(info(byShortcut(0x10, 0x71)).kind, "text button");
      VgHandle label = 0;
      for (VgHandle g : qnguiGadgets())
        if (info(g).text.rfind(u"Box ", 0) == 0) label = g;
      ASSERT_NE(label, 0u);
      EXPECT_EQ(info(label).text.substr(6), u"of 2");
    });
    ok();
    EXPECT_EQ(runLite(), TITLE_RESULT_MODIFIED);
    EXPECT_EQ(currentBox, boxes[size_t(c.becomesCurrent)]);
    std::vector<int32_t> z;
    for (TitleBox* b : nodesOf<TitleBox>(&page->boxes)) z.push_back(b->z);
    EXPECT_EQ(z, c.zAfter);
    EXPECT_EQ(page->currentBox, currentBox);
  }

  // One box: previous, next and delete do nothing (and are shown disabled).
  freePageList(&doc_.pages);
  currentPage = nullptr;
  TitleBox* only = oneBox(u"one");
  documentModified = 0;
  for (uint32_t k : {0xE002u, 0xE007u, 0xE008u})
    qnguiScriptAction([k] {
      const VgHandle g = byShortcut(k == 0xE002 ? 0x2 : k == 0xE007 ? 0x8002 : 0x4002, k);
      EXPECT_FALSE(info(g).enabled) << std::hex << k;
      GuiMessage m{};
      m.type = GUI_MSG_GADGET;
      m.u.gadget.id = g;
      qnguiPost(m);
    });
  ok();
  EXPECT_EQ(runLite(), 0u);
  EXPECT_EQ(currentBox, only);
  EXPECT_EQ(countNodes(&currentPage->boxes), 1u);
}

TEST_F(LiteLoop, PageNavigationNewAndDelete) {
  editorStartupFlags = STARTUP_PAGES;
  TitleBox* first = oneBox(u"one");
  TitlePage* p1 = currentPage;
  TitlePage* p2 = addPage();
  TitleBox* second = addBox(p2, u"two");
  fullPanelTab = 3;
  // Next, previous at the first page (nothing), a new page at the end, then
  // delete it: the page before becomes current.
  pressShortcut(0x4002, 0xE008);
  qnguiScriptAction([&] {
    EXPECT_EQ(currentPage, p2);
    EXPECT_EQ(currentBox, second);
    EXPECT_EQ(documentModified, 0u) << "moving between pages changes nothing";
  });
  pressShortcut(0x8002, 0xE007);
  qnguiScriptAction([&] { EXPECT_EQ(currentPage, p1); });
  pressShortcut(0x8002, 0xE007);  // disabled at the first page: a failure is recorded
  qnguiScriptAction([] { qnguiClearFailures(); });
  pressShortcut(0x2, 0xE009);
  TitlePage* added = nullptr;
  qnguiScriptAction([&] {
    EXPECT_EQ(countNodes(&doc_.pages), 3u);
    added = currentPage;
    EXPECT_EQ(reinterpret_cast<Node*>(added), getLastNode(&doc_.pages));
    EXPECT_EQ(documentModified, 1u);
    ASSERT_NE(currentBox, nullptr);
    EXPECT_EQ(currentBox->width, int32_t(720 * 0.8));
    EXPECT_EQ(currentBox->x, (kScreenWidth - currentBox->width) / 2);
  });
  pressShortcut(0x2, 0xE002);
  qnguiScriptAction([&] {
    EXPECT_EQ(countNodes(&doc_.pages), 2u);
    EXPECT_EQ(currentPage, p2) << "the page before the deleted last one";
  });
  ok();
  EXPECT_EQ(runLite(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(first, reinterpret_cast<TitlePage*>(getFirstNode(&doc_.pages))->currentBox);
}

TEST_F(LiteLoop, AFailedPageChangeIsLoggedAndUndone) {
  // A page without a box cannot be shown: the change is logged and the page
  // the change came from is current again.
  editorStartupFlags = STARTUP_PAGES;
  TitleBox* first = oneBox(u"one");
  TitlePage* p1 = currentPage;
  TitlePage* empty = addPage();
  fullPanelTab = 3;
  pressShortcut(0x4002, 0xE008);
  qnguiScriptAction([&] {
    EXPECT_EQ(currentPage, p1);
    EXPECT_EQ(currentBox, first);
  });
  ok();
  loggerCaptureClear();
  EXPECT_EQ(runLite(), 0u);
  bool logged = false;
  for (const LogEvent& e : loggerCaptured())
    if (e.file == "src\\x3gui" && e.line == 3670 && e.level == 3) logged = true;
  EXPECT_TRUE(logged);
  EXPECT_EQ(countNodes(&empty->boxes), 0u);
}

TEST_F(LiteLoop, StyleButtonTakesTheHostStyleForTheParagraph) {
  TitleBox* box = oneBox(u"ab" + std::u16string(1, M) + u"c", 1);
  qnvelmtitleTestSetStyleScript(
      [](VtStyleRequest* r, void*) {
        uint32_t v = 0x6E28F0FF;
        std::memcpy(r->style + 0x0C, &v, 4);
        v = 7;  // border width 21 %
        std::memcpy(r->style + 0x14, &v, 4);
        return int32_t(0);
      },
      nullptr);
  pressShortcut(0x2, 0x73);
  ok();
  EXPECT_EQ(runLite(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(qnvelmtitleTestCalls().styleRequest, 1);
  for (int k : {0, 1, 2}) {
    EXPECT_EQ(charAt(box, k)->face.color, 0x6E28F0FFu) << k;
    EXPECT_EQ(charAt(box, k)->borderWidth, 21) << k;
  }
  EXPECT_NE(charAt(box, 4)->face.color, 0x6E28F0FFu) << "the next paragraph keeps its look";
}

TEST_F(LiteLoop, CtrlKeysAreUsedAndDoNothing) {
  TitleBox* box = oneBox(u"abc", 2);
  const std::u16string before = textOf(box);
  for (uint16_t k : {u'a', u'b', u'x', u'v', u'c'}) qnguiScriptMessage(key(k, QUAL_CTRL));
  qnguiScriptAction([&] {
    EXPECT_EQ(markAnchor, nullptr);
    EXPECT_EQ(markActive, 0u);
  });
  ok();
  EXPECT_EQ(runLite(), 0u);
  EXPECT_EQ(textOf(box), before);
  // Typed text goes into the box, and the leaving saves it.
  freePageList(&doc_.pages);
  currentPage = nullptr;
  box = oneBox(u"ab", 2);
  qnguiScriptText(u"Z");
  ok();
  EXPECT_EQ(runLite(), TITLE_RESULT_MODIFIED);
  EXPECT_EQ(textOf(box), std::u16string(1, M) + u"abZ");
}

}  // namespace
