// The page overview: the grid by page count, thumbnail sizes that keep the
// screen's aspect, the marker's moves (with the rule for the empty cells of
// the last row), the click hit test, and every way out.
#include <functional>

#include "x3fixture.h"

using namespace x3test;

namespace {

TEST(PageOverviewGrid, ColumnsAndRowsByPageCount) {
  struct Case {
    int32_t count, cols, rows;
  };
  for (const Case& c : {Case{1, 2, 2}, Case{4, 2, 2}, Case{5, 3, 2}, Case{6, 3, 2}, Case{7, 3, 3}, Case{9, 3, 3},
                        Case{10, 4, 4}, Case{16, 4, 4}, Case{17, 5, 5}, Case{25, 5, 5}, Case{26, 6, 6},
                        Case{36, 6, 6}, Case{37, 7, 7}, Case{49, 7, 7}, Case{50, 8, 8}}) {
    const OverviewGrid g = pageOverviewGrid(c.count);
    EXPECT_EQ(g.cols, c.cols) << c.count;
    EXPECT_EQ(g.rows, c.rows) << c.count;
  }
}

GuiMessage key(uint16_t code) {
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = code;
  return m;
}

class PageOverview : public FullRun {
 protected:
  // count pages of one box each; the page at index start is current.
  void makePages(int count, int start) {
    for (int i = 0; i < count; ++i) {
      TitlePage* page = addPage();
      addBox(page, std::u16string(1, char16_t(u'A' + i)));
      pages_.push_back(page);
    }
    currentPage = pages_[start];
    currentBox = currentPage->currentBox;
  }
  // Thumbnail frames drawn, as (x, y, w, h) of the picture inside each.
  static std::vector<std::array<intptr_t, 4>> thumbnails() {
    std::vector<std::array<intptr_t, 4>> out;
    for (const QnguiCall& c : qnguiJournal())
      if (c.name == "vgDrawBoxNew") out.push_back({c.args[1] + 4, c.args[2] + 4, c.args[3] - c.args[1] - 7,
                                                   c.args[4] - c.args[2] - 7});
    return out;
  }
  int currentIndex() const {
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i] == currentPage) return static_cast<int>(i);
    return -1;
  }
  std::vector<TitlePage*> pages_;
};

TEST_F(PageOverview, ThumbnailsAreEvenAndShrinkUntilTheRowsFit) {
  // 4 pages on 1280 x 720: w starts at (1280 - 40 - 20) / 2 = 610 and shrinks
  // by 2 until two rows of 34 + h fit: w = 458, h = 720 / (1280 / 458) = 257
  // made even 256; left = (1280 - 916 - 60) / 2 = 152; the first picture at
  // (20 + 152, 40 + 20 + 34 + 0).
  makePages(4, 0);
  closeWindow();
  runPageOverview(basePanel);
  const auto t = thumbnails();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], (std::array<intptr_t, 4>{172, 94, 458, 256}));
  EXPECT_EQ(t[3], (std::array<intptr_t, 4>{172 + 478, 94 + 20 + 34 + 256, 458, 256}));
  for (int count : {5, 9, 37}) {
    freePageList(&doc_.pages);
    currentPage = nullptr;
    pages_.clear();
    makePages(count, 0);
    qnguiClearJournal();
    closeWindow();
    runPageOverview(basePanel);
    for (const auto& r : thumbnails()) {
      EXPECT_EQ(r[2] % 2, 0) << count;
      EXPECT_EQ(r[3] % 2, 0) << count;
      EXPECT_LE(r[1] + r[3], kScreenHeight - 40) << count << " pages fit above the footer";
    }
    EXPECT_EQ(thumbnails().size(), static_cast<size_t>(count));
  }
}

TEST_F(PageOverview, MarkerMovesAndTheChoiceEnds) {
  // Five pages in a 3 x 2 grid: 0 1 2 / 3 4 and an empty cell under 2.
  struct Case {
    const char* what;
    int start;
    std::vector<uint16_t> keys;  // then Return
    int picked;
  };
  const Case cases[] = {
      {"down under the empty cell goes to the last page", 2, {KEY_DOWN}, 4},
      {"down from the first column", 0, {KEY_DOWN}, 3},
      {"right stops at the last column", 0, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, 2},
      {"right on the last row stops at the last page", 3, {KEY_RIGHT, KEY_RIGHT}, 4},
      {"left and up stop at the edges", 0, {KEY_LEFT, KEY_UP}, 0},
      {"up from the last row", 4, {KEY_UP}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    pages_.clear();
    makePages(5, c.start);
    for (uint16_t k : c.keys) qnguiScriptMessage(key(k));
    qnguiScriptMessage(key(VG_KEY_RETURN));
    runPageOverview(basePanel);
    EXPECT_EQ(currentIndex(), c.picked);
    EXPECT_EQ(documentModified, 0u);
    EXPECT_TRUE(qnguiFailures().empty());
  }
}

TEST_F(PageOverview, ClickPicksAThumbnailButNotAnEmptyCell) {
  makePages(5, 0);
  std::vector<std::array<intptr_t, 4>> cells;
  qnguiScriptAction([&] { cells = thumbnails(); });
  qnguiScriptAction([&] {
    ASSERT_EQ(cells.size(), 5u);
    // The empty cell right of page 5 and a point between two thumbnails.
    const auto& last = cells[4];
    qnguiScriptClick(static_cast<int>(last[0] + last[2] + 20 + 10), static_cast<int>(last[1] + 10));
    qnguiScriptClick(static_cast<int>(cells[0][0] + cells[0][2] + 5), static_cast<int>(cells[0][1] + 5));
    qnguiScriptAction([] { EXPECT_EQ(qnguiRootPanels().size(), 1u); });
    qnguiScriptClick(static_cast<int>(last[0] + last[2] - 1), static_cast<int>(last[1] + last[3] - 1));
  });
  runPageOverview(basePanel);
  EXPECT_EQ(currentIndex(), 4);
  EXPECT_TRUE(qnguiFailures().empty());
}

TEST_F(PageOverview, EveryCancelReturnsToTheStartPage) {
  struct Case {
    const char* what;
    std::function<void()> cancel;
    uint32_t quit;
  };
  auto message = [](uint16_t type) {
    GuiMessage m{};
    m.type = type;
    qnguiScriptMessage(m);
  };
  const Case cases[] = {
      {"Escape", [] { qnguiScriptKey(VG_KEY_ESCAPE); }, 0},
      {"cancel button", [] { qnguiScriptPressText(u"Cancel"); }, 0},
      {"right button", [] { qnguiScriptButton(2, 5, 5, BUTTON_HELD); }, 0},
      {"window closed", [&] { message(GUI_MSG_WINDOW_CLOSED); }, 1},
      {"quit", [&] { message(GUI_MSG_QUIT); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freePageList(&doc_.pages);
    currentPage = nullptr;
    pages_.clear();
    quitRequested = 0;
    makePages(3, 1);
    qnguiScriptMessage(key(KEY_DOWN));
    c.cancel();
    runPageOverview(basePanel);
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_EQ(quitRequested, c.quit);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_EQ(qnguiRootPanels().size(), 1u);
    EXPECT_TRUE(qnguiGadgets(basePanel).empty()) << "both button panels are gone";
  }
  // The select button takes the page under the marker.
  qnguiScriptMessage(key(KEY_DOWN));
  qnguiScriptPressText(u"Select");
  runPageOverview(basePanel);
  EXPECT_EQ(currentIndex(), 2);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
}

TEST_F(PageOverview, OpenedFromThePagesTabTheLoopMakesItsPanelAgain) {
  makePages(3, 0);
  fullPanelTab = 6;
  pressHelp(4160);
  qnguiScriptAction([] { EXPECT_EQ(countNodes(&openPanelRegions), 0u) << "the panel is closed meanwhile"; });
  qnguiScriptMessage(key(KEY_RIGHT));
  qnguiScriptMessage(key(VG_KEY_RETURN));
  qnguiScriptAction([this] {
    EXPECT_EQ(countNodes(&openPanelRegions), 1u);
    EXPECT_EQ(info(byHelp(4160)).enabled, true);
    EXPECT_EQ(currentIndex(), 1);
  });
  closeWindow();
  EXPECT_EQ(runLoop(), 0u);
}

}  // namespace
