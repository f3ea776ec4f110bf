// The edit-command panel, the apply-attributes requester and the common
// close of a sub-panel, driven through the headless toolkit: the states the
// panel shows, the command a press runs, the attribute groups and scopes that
// reach the characters and boxes.
#include "commandpanels.h"

#include <stdlib.h>

#include <filesystem>

#include "panelkit.h"
#include "../edit/edittest.h"
#include "qnvelmgui_driver.h"
#include "qnvelmreq.h"
#include "texturecache.h"
#include "titlepage.h"

using namespace edittest;

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCommandKey = 0x2;  // the qualifier of a 0x20000 + key shortcut

// The shown gadget whose shortcut word is the given one.
QnguiGadgetInfo gadgetWithShortcut(uint32_t shortcut) {
  QnguiGadgetInfo found;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.visible && g.shortcut == shortcut) found = g;
  }
  return found;
}
uint32_t commandKey(char16_t key) { return 0x20000u + key; }

class CommandPanels : public EditTest {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qn-panels-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    setenv("QNHOME", home_.c_str(), 1);
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  void SetUp() override {
    EditTest::SetUp();
    quitRequested = 0;
    currentPage = nullptr;
  }
  void TearDown() override {
    EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front();
    EXPECT_EQ(qnguiScriptPending(), 0u) << "steps the test scripted were not played";
    releasePages();
    releaseEditedExtension();
    while (Node* n = removeFirstNode(&doc_.textureCache))
      freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    EditTest::TearDown();
  }

  // The pages hold boxes the test owns: they are unlinked before the pages go.
  void releasePages() {
    for (auto& [page, unused] : pages_) {
      initList(&page->boxes);
      freeTitlePage(page);
    }
    pages_.clear();
    for (BoxPtr& b : boxes_) std::free(b->extension);
    boxes_.clear();
    initList(&doc_.pages);
    currentPage = nullptr;
  }
  void releaseEditedExtension() {
    if (!box_) return;
    std::free(box_->extension);
    box_->extension = nullptr;
  }

  // A page of the document holding plain boxes with extensions; the edited
  // box (box_) goes on the first page made with withEdited.
  TitlePage* page(const std::vector<std::u16string>& texts, bool withEdited = false) {
    TitlePage* p = allocTitlePage(&doc_.pages);
    pages_.push_back({p, {}});
    auto link = [p](TitleBox* b) {
      if (!b->extension) b->extension = static_cast<TitleBoxExt*>(std::calloc(1, sizeof(TitleBoxExt)));
      appendNodeWithData(&p->boxes, &b->link, reinterpret_cast<uintptr_t>(b));
    };
    for (const std::u16string& t : texts) {
      boxes_.push_back(makeBox(t));
      link(boxes_.back().get());
    }
    if (withEdited) {
      link(box_.get());
      p->currentBox = box_.get();
      currentPage = p;
    }
    return p;
  }

  std::vector<std::pair<TitlePage*, int>> pages_;
  std::vector<BoxPtr> boxes_;
  static std::string home_;
};

std::string CommandPanels::home_;

TEST_F(CommandPanels, EditPanelShowsWhatCanBeDone) {
  struct Case {
    const char* name;
    int anchor;          // -1 nothing marked
    bool clipboard;
    bool markOn;
  };
  const Case cases[] = {
      {"nothing marked, empty clipboard", -1, false, false},
      {"anchor at the cursor", 2, false, true},
      {"a marked block and a clipboard", 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    clearCharClipboard();
    TitleBox* box = edit(u"\uE004abc", 2, c.anchor);
    if (c.clipboard) {
      TitleChar* copy = copyCharForClipboard(charAt(box, 3));
      ASSERT_NE(copy, nullptr);
      appendNodeWithData(&charClipboard, &copy->link, reinterpret_cast<uintptr_t>(copy));
    }
    std::map<char16_t, QnguiGadgetInfo> shown;
    qnguiScriptAction([&] {
      for (char16_t k : {u'm', u'a', u'x', u'c', u'v'}) shown[k] = gadgetWithShortcut(commandKey(k));
      shown[u'D'] = gadgetWithShortcut(0xE002);
      qnguiScriptKey(VG_KEY_ESCAPE);
    });
    EXPECT_EQ(runEditCommandPanel(), 1);
    const bool marked = c.anchor >= 0 && c.anchor != 2;
    EXPECT_EQ(shown[u'm'].active, c.markOn);
    EXPECT_TRUE(shown[u'a'].enabled);
    EXPECT_EQ(shown[u'x'].enabled, marked);
    EXPECT_EQ(shown[u'c'].enabled, marked);
    EXPECT_EQ(shown[u'D'].enabled, marked);
    EXPECT_EQ(shown[u'v'].enabled, c.clipboard);
    EXPECT_EQ(textOf(box), u"\uE004abc");
    EXPECT_EQ(documentModified, 0u);
  }
}

TEST_F(CommandPanels, EditPanelRunsTheCommandOfItsButton) {
  struct Case {
    const char* name;
    uint16_t key;
    uint16_t qualifiers;
    std::u16string text;
    uint32_t modified;
    size_t clipboard;
    uint32_t markActiveAfter;
  };
  const Case cases[] = {
      {"cut", 'x', kCommandKey, u"\uE004c", 1, 2, 0},
      {"copy", 'c', kCommandKey, u"\uE004abc", 0, 2, 0},
      {"delete", VG_KEY_DELETE, 0, u"\uE004c", 1, 0, 0},
      {"select all", 'a', kCommandKey, u"\uE004abc", 0, 0, 1},
      {"cancel", VG_KEY_ESCAPE, 0, u"\uE004abc", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    clearCharClipboard();
    documentModified = 0;
    TitleBox* box = edit(u"\uE004abc", 2, 0);
    qnguiScriptKey(c.key, c.qualifiers);
    EXPECT_EQ(runEditCommandPanel(), 1);
    EXPECT_EQ(textOf(box), c.text);
    EXPECT_EQ(documentModified, c.modified);
    EXPECT_EQ(countNodes(&charClipboard), c.clipboard);
    EXPECT_EQ(markActive, c.markActiveAfter);
  }
}

TEST_F(CommandPanels, ClosingAPanelForgetsItsRegionAndImage) {
  const int16_t rect[4] = {10, 20, 30, 40};
  FramedPanel panel{{1, 0, 10, 20, 30, 40, registerPanelRegion(rect)}, {}, nullptr, vgAddPanel(0, 10, 20, 30, 40, 0, 0)};
  panel.swatchImage = vgAllocImage(2, 8, 8);
  ASSERT_NE(panel.head.region, nullptr);
  const uint32_t before = countNodes(&openPanelRegions);
  closePanel(&panel);
  EXPECT_EQ(countNodes(&openPanelRegions), before - 1);
  EXPECT_EQ(panel.head.region, nullptr);
  EXPECT_EQ(panel.swatchImage, nullptr);
  QnguiPanelInfo info;
  EXPECT_FALSE(qnguiPanel(panel.panel, &info));
  closePanel(&panel);  // a second close finds nothing to free
}

class ApplyAttributes : public CommandPanels {
 protected:
  void SetUp() override {
    CommandPanels::SetUp();
    setMode(1, 0);
  }
  // The cursor character of the edited box is the source of every group.
  TitleBox* source() {
    releaseEditedExtension();
    TitleBox* box = edit(u"\uE004ab\uE004cd", 5);
    TitleChar* c = box->cursor;
    std::u16string(u"Source").copy(c->fontName, 6);
    c->fontName[6] = 0;
    c->size = c->widthSize = 0x2400;
    c->alignment = 2;
    box->verticalAlignment = 2;
    box->marginLeft = 17;
    box->background.fillType = 1;
    box->background.color = 0x12345678;
    box_->extension = static_cast<TitleBoxExt*>(std::calloc(1, sizeof(TitleBoxExt)));
    box_->extension->backgroundOffsetX = 9;
    return box;
  }
  static void scriptPresses(const std::vector<char16_t>& keys) {
    for (char16_t k : keys) qnguiScriptKey(k, kCommandKey);
  }
};

TEST_F(ApplyAttributes, GroupsReachOnlyWhatTheScopeAllows) {
  struct Case {
    const char* name;
    std::vector<char16_t> presses;  // shortcuts, before OK
    std::vector<int> changedChars;  // of the edited box, by index
    bool alignment;
    bool boxGroups;                 // other boxes of the page
  };
  const Case cases[] = {
      // Opening: font name, sizes, style in the cursor's paragraph.
      {"paragraph", {}, {3, 4, 5}, false, false},
      // Alignment checked in scope page, then the scope goes back to paragraph.
      {"alignment dropped with the paragraph scope", {u'p', u'h', u'l'}, {3, 4, 5}, false, false},
      {"box with alignment", {u'o', u'h'}, {0, 1, 2, 3, 4, 5}, true, false},
      {"page with every group", {u'p', u'h', u'v', u'b', u'r'}, {0, 1, 2, 3, 4, 5}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qnguiReset();
    TitleBox* box = source();
    page({u"\uE004x"}, true);
    TitleBox* other = boxes_.back().get();
    scriptPresses(c.presses);
    qnguiScriptKey(VG_KEY_RETURN);
    runApplyAttributesRequest();
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const TitleChar* ch = charAt(box, i);
      const bool changed = std::find(c.changedChars.begin(), c.changedChars.end(), i) != c.changedChars.end();
      EXPECT_EQ(std::u16string(ch->fontName) == u"Source", changed || i == 5);
      EXPECT_EQ(ch->size == 0x2400, changed || i == 5);
      EXPECT_EQ(ch->alignment == 2, (changed && c.alignment) || i == 5);
    }
    EXPECT_EQ(other->verticalAlignment == 2, c.boxGroups);
    EXPECT_EQ(other->marginLeft == 17, c.boxGroups);
    EXPECT_EQ(other->background.color == 0x12345678u, c.boxGroups);
    EXPECT_EQ(other->extension->backgroundOffsetX == 9, c.boxGroups);
    EXPECT_EQ(std::u16string(charAt(other, 1)->fontName) == u"Source", c.boxGroups);
    releasePages();
  }
}

TEST_F(ApplyAttributes, ScopeAllPagesReachesEveryBoxAndCancelNothing) {
  TitleBox* box = source();
  page({u"\uE004x"}, true);
  page({u"\uE004y", u"\uE004z"});
  // The panel shows the box groups disabled until a page scope is chosen.
  std::vector<bool> enabledAtOpening;
  qnguiScriptAction([&] {
    for (char16_t k : {u'h', u'v', u'b', u'r'}) enabledAtOpening.push_back(gadgetWithShortcut(commandKey(k)).enabled);
    qnguiScriptKey(VG_KEY_ESCAPE);
  });
  runApplyAttributesRequest();
  EXPECT_EQ(enabledAtOpening, (std::vector<bool>{false, false, false, false}));
  for (BoxPtr& b : boxes_) EXPECT_NE(b->background.color, 0x12345678u);

  qnguiReset();
  qnguiScriptAction([] {
    // All pages shares its shortcut with sizes, which comes first: pressed directly.
    qnguiScriptPress(gadgetWithShortcut(commandKey(u'd')).handle);
    qnguiScriptKey(u'b', kCommandKey);
    qnguiScriptKey(VG_KEY_RETURN);
  });
  runApplyAttributesRequest();
  for (BoxPtr& b : boxes_) {
    EXPECT_EQ(b->background.color, 0x12345678u);
    EXPECT_EQ(b->extension->backgroundOffsetX, 9);
    EXPECT_EQ(b->marginLeft, 0);  // margins were not chosen
  }
  EXPECT_EQ(box->background.color, 0x12345678u);
}

}  // namespace
