// Box moves and resizes driven by pointer and button messages through the
// headless toolkit: the resulting rectangles, the limits, the grid, cancel,
// the hold mode, the info panel and what reaches the overlay.
#include <gtest/gtest.h>

#include <functional>

#include "boxdrag.h"
#include "boxpage.h"

using namespace boxtest;

namespace {

constexpr uint32_t kBoxColour = 0x51707AFF;
constexpr uint32_t kAboveColour = 0xA2909AFF;
constexpr BoxRect kStart{100, 80, 150, 100};  // right edge 249, bottom 179

using Drag = std::function<int32_t(int32_t)>;

struct Operation {
  const char* name;
  Drag run;
};

const Operation kTop{"top", dragBoxTopEdge};
const Operation kTopRight{"top right", dragBoxTopRightCorner};
const Operation kRight{"right", dragBoxRightEdge};
const Operation kBottomRight{"bottom right", dragBoxBottomRightCorner};
const Operation kBottom{"bottom", dragBoxBottomEdge};
const Operation kBottomLeft{"bottom left", dragBoxBottomLeftCorner};
const Operation kLeft{"left", dragBoxLeftEdge};
const Operation kMove{"move", [](int32_t hold) { return dragBox(currentBox, 1, hold); }};

class BoxDrag : public BoxPage {
 protected:
  TitleBox* addCurrentBox(const BoxRect& r = kStart) {
    TitleBox* box = addBox(r.x, r.y, r.width, r.height, kBoxColour);
    currentBox = box;
    page_.currentBox = box;
    return box;
  }
};

TEST_F(BoxDrag, PointerMovesGiveTheBoxRectangle) {
  struct Case {
    Operation op;
    uint16_t grid;
    int px, py;
    BoxRect expected;
  };
  const Case cases[] = {
      {kTop, 0, 10, 60, {100, 60, 150, 120}},
      {kTop, 0, 10, 290, {100, 130, 150, 50}},  // below the bottom edge: height 50
      {kTopRight, 0, 300, 40, {100, 40, 201, 140}},
      {kTopRight, 0, 20, 170, {100, 130, 100, 50}},  // past both opposite edges
      {kRight, 0, 320, 5, {100, 80, 221, 100}},
      {kRight, 0, 30, 5, {100, 80, 100, 100}},  // left of the left edge: width 100
      {kBottomRight, 0, 380, 260, {100, 80, 281, 181}},
      {kBottom, 0, 7, 150, {100, 80, 150, 71}},
      {kBottom, 0, 7, 10, {100, 80, 150, 50}},  // above the top edge: height 50
      {kBottomLeft, 0, 30, 200, {30, 80, 220, 121}},
      {kBottomLeft, 0, 390, 20, {150, 80, 100, 50}},
      {kLeft, 0, 60, 5, {60, 80, 190, 100}},
      {kLeft, 0, 390, 5, {150, 80, 100, 100}},  // right of the right edge: width 100
      {kMove, 0, 10, 20, {10, 20, 150, 100}},
      {kMove, 0, 399, 299, {251, 201, 150, 100}},  // one pixel past the right and bottom edges
      // The grid: the nearest multiple of the step.
      {kMove, 20, 29, 50, {20, 60, 150, 100}},
      {kMove, 20, 30, 49, {40, 40, 150, 100}},
      {kLeft, 20, 29, 5, {20, 80, 230, 100}},
      {kRight, 20, 311, 5, {100, 80, 221, 100}},
      {kBottom, 20, 5, 231, {100, 80, 150, 161}},
      // Snapping below the least bottom edge (129): the limit holds.
      {kBottom, 20, 5, 125, {100, 80, 150, 50}},
      {kTop, 20, 5, 125, {100, 120, 150, 60}},
      // Snapping past the greatest top edge (130): the limit holds.
      {kTop, 20, 5, 135, {100, 130, 150, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op.name) + " to " + std::to_string(c.px) + "," + std::to_string(c.py));
    TearDown();
    SetUp();
    TitleBox* box = addCurrentBox();
    editorSettings.gridStep = c.grid;
    qnguiScriptPointer(c.px, c.py);
    qnguiScriptButton(1, c.px, c.py, 0);
    EXPECT_EQ(c.op.run(0), 0);
    EXPECT_EQ(rectOf(box), c.expected);
    EXPECT_TRUE(qnguiFailures().empty());
    EXPECT_EQ(documentModified, 1u);
    // The virtual pointer was used and is off again; the info panel is closed.
    EXPECT_GT(qnguiCallCount("vgVirtualPointerOn"), 0u);
    EXPECT_EQ(qnguiState().virtualPointer, 0);
    EXPECT_EQ(boxInfoPanel, 0u);
    EXPECT_EQ(qnguiRootPanels().size(), 1u);  // the base panel only
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    // The box picture follows the new size.
    ASSERT_NE(box->boxImage, nullptr);
    EXPECT_EQ(box->boxImage->width, c.expected.width);
    EXPECT_EQ(box->boxImage->height, c.expected.height);
  }
}

TEST_F(BoxDrag, VirtualPointerStartsOnTheHandleAndFollowsTheLimits) {
  struct Case {
    Operation op;
    int handleX, handleY;
  };
  // Pointer at (7, 9) when the drag starts.
  const Case cases[] = {
      {kTop, 7, 80},      {kTopRight, 249, 80},   {kRight, 249, 9},    {kBottomRight, 249, 179},
      {kBottom, 7, 179},  {kBottomLeft, 100, 179}, {kLeft, 100, 9},    {kMove, 100, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op.name);
    TearDown();
    SetUp();
    addCurrentBox();
    vgMovePointer(7, 9);
    qnguiScriptButton(2, 0, 0, 0);
    qnguiClearJournal();
    c.op.run(0);
    std::vector<std::pair<intptr_t, intptr_t>> moves;
    for (const QnguiCall& call : qnguiJournal())
      if (call.name == "vgMoveVirtualPointer") moves.emplace_back(call.args[0], call.args[1]);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), std::make_pair(intptr_t(c.handleX), intptr_t(c.handleY)));
  }
  // A limited drag puts the virtual pointer on the edge where the box stopped.
  TearDown();
  SetUp();
  addCurrentBox();
  qnguiScriptPointer(300, 10);
  qnguiScriptButton(1, 0, 0, 0);
  qnguiClearJournal();
  dragBoxBottomEdge(0);
  std::vector<std::pair<intptr_t, intptr_t>> moves;
  for (const QnguiCall& call : qnguiJournal())
    if (call.name == "vgMoveVirtualPointer") moves.emplace_back(call.args[0], call.args[1]);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves.back(), std::make_pair(intptr_t(300), intptr_t(129)));
}

TEST_F(BoxDrag, CancelRestoresTheBoxAndRedrawsIt) {
  for (const Operation& op : {kTopRight, kBottomLeft, kMove}) {
    SCOPED_TRACE(op.name);
    TearDown();
    SetUp();
    TitleBox* box = addCurrentBox();
    qnguiScriptPointer(30, 250);
    qnguiScriptAction([&] { EXPECT_NE(rectOf(box), kStart); });
    qnguiScriptButton(2, 30, 250, 0);
    op.run(0);
    EXPECT_EQ(rectOf(box), kStart);
    EXPECT_EQ(documentModified, 0u);
    EXPECT_EQ(box->boxImage->width, kStart.width);
    // Redrawn where it was: its colour inside, the frame picture where it went.
    EXPECT_EQ(qnguiOverlayPixel(170, 130), kBoxColour);
    EXPECT_EQ(qnguiOverlayPixel(60, 240), kFrame);
  }
}

TEST_F(BoxDrag, KeepWithoutMoveAndQuit) {
  // A drag that changes nothing leaves the document unmodified.
  TitleBox* box = addCurrentBox();
  qnguiScriptButton(1, 0, 0, 0);
  dragBoxRightEdge(0);
  EXPECT_EQ(rectOf(box), kStart);
  EXPECT_EQ(documentModified, 0u);

  // Closing the window ends the drag where it is, without the end redraw.
  qnguiScriptPointer(320, 5);
  qnguiScriptMessage([] {
    GuiMessage m{};
    m.type = GUI_MSG_WINDOW_CLOSED;
    return m;
  }());
  dragBoxRightEdge(0);
  EXPECT_EQ(quitRequested, 1u);
  EXPECT_EQ(box->width, 221);
  EXPECT_TRUE(qnguiFailures().empty());

  // No current box: nothing at all.
  currentBox = nullptr;
  quitRequested = 0;
  qnguiClearJournal();
  for (const Operation& op : {kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft, kMove})
    EXPECT_EQ(op.run(1), 0);
  EXPECT_EQ(qnguiCallCount("vgMsgQReceive"), 0u);
}

TEST_F(BoxDrag, HoldModeEndsOnReleaseAndSetsThePointerImages) {
  static ResImage image{};
  static PointerShape shapes[POINTER_SHAPE_COUNT + 1];
  for (uint32_t kind = 1; kind <= POINTER_SHAPE_COUNT; ++kind) {
    shapes[kind] = {&image, int16_t(kind), 3};
    pointerShapes[kind] = &shapes[kind];
  }
  TitleBox* box = addCurrentBox();
  vgMovePointer(170, 80);  // on the top edge
  qnguiScriptAction([] {
    // The drag's own small pointer shape while it runs, with its hot spot.
    const uint32_t small = POINTER_RESIZE_VERTICAL + POINTER_SMALL;
    EXPECT_EQ(qnguiState().pointerAttrs[7], reinterpret_cast<uintptr_t>(&image));
    EXPECT_EQ(qnguiState().pointerAttrs[8], small);
    EXPECT_EQ(qnguiState().pointerAttrs[3], 3u);
    EXPECT_EQ(currentPointerShape, small);
  });
  qnguiScriptPointer(170, 60);
  qnguiScriptButton(1, 170, 60, BUTTON_HELD);  // a press does not end a held drag
  qnguiScriptPointer(170, 50);
  qnguiScriptButton(0x81, 170, 50, 0);
  dragBoxTopEdge(1);
  EXPECT_EQ(rectOf(box), (BoxRect{100, 50, 150, 130}));
  EXPECT_EQ(qnguiCallCount("vgVirtualPointerOn"), 0u);
  // The pointer rests on the new top edge: the vertical image again.
  EXPECT_EQ(currentPointerShape, uint32_t(POINTER_RESIZE_VERTICAL));

  // A held move follows the pointer from where it was pressed and gives the
  // pointer image it had before back.
  currentPointerShape = 0;
  vgMovePointer(110, 60);
  qnguiScriptPointer(160, 100);
  qnguiScriptButton(0x84, 160, 100, 0);
  dragBox(box, 0, 1);
  EXPECT_EQ(rectOf(box), (BoxRect{150, 90, 150, 130}));
  EXPECT_EQ(qnguiState().pointerAttrs[3], 1u);
  for (PointerShape*& shape : pointerShapes) shape = nullptr;
}

TEST_F(BoxDrag, PanelMoveButtonPutsThePointerBack) {
  TitleBox* box = addCurrentBox();
  vgMovePointer(33, 44);
  qnguiScriptPointer(120, 90);
  qnguiScriptButton(1, 0, 0, 0);
  qnguiClearJournal();
  dragBox(box, 1, 0);
  EXPECT_EQ(rectOf(box), (BoxRect{120, 90, 150, 100}));
  const std::vector<QnguiCall> calls = qnguiJournal();
  size_t last = 0, off = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "vgMoveVirtualPointer") last = i;
    if (calls[i].name == "vgVirtualPointerOff") off = i;
  }
  ASSERT_GT(off, last);
  EXPECT_EQ(calls[last].args, (std::vector<intptr_t>{33, 44}));
}

TEST_F(BoxDrag, InfoPanelStandsAwayFromTheHandleAndMovesOutOfTheWay) {
  TitleBox* box = addCurrentBox();
  auto panelY = [] {
    QnguiPanelInfo info;
    return boxInfoPanel && qnguiPanel(boxInfoPanel, &info) ? info.screenY : -1;
  };
  int atStart = -1, afterFirst = -1, afterSecond = -1;
  // The handle (bottom edge at 179) lies in the lower half: the panel at the top.
  qnguiScriptAction([&] { atStart = panelY(); });
  qnguiScriptPointer(5, 150);  // the middle third: the panel stays
  qnguiScriptAction([&] { afterFirst = panelY(); });
  qnguiScriptPointer(5, 140);  // still the middle third
  qnguiScriptAction([&] {
    afterSecond = panelY();
    // The panel's rectangle is an open panel region while it stands.
    ASSERT_EQ(countNodes(&openPanelRegions), 1u);
  });
  qnguiScriptButton(1, 0, 0, 0);
  dragBoxBottomEdge(0);
  EXPECT_EQ(atStart, 0);
  EXPECT_EQ(afterFirst, 0);
  EXPECT_EQ(afterSecond, 0);

  // A top edge dragged into the top third makes the panel move to the bottom.
  int moved = -1;
  qnguiScriptPointer(5, 60);  // handle at 60 <= 100: into the panel's third
  qnguiScriptAction([&] { moved = panelY(); });
  qnguiScriptButton(1, 0, 0, 0);
  boxInfoAtTop = 0;
  box->y = 200;
  box->height = 80;
  dragBoxTopEdge(0);
  EXPECT_EQ(box->y, 60);
  EXPECT_GT(moved, kScreenHeight / 2);
}

TEST_F(BoxDrag, UncoveredStripsShowThePageAndTheBoxesAbove) {
  TitleBox* below = addBox(0, 0, 60, 60, 0x708090FF);
  TitleBox* box = addBox(kStart.x, kStart.y, kStart.width, kStart.height, kBoxColour);
  TitleBox* above = addBox(200, 60, 100, 100, kAboveColour);
  currentBox = box;
  redrawAllBoxes();
  showImageRect(screenImage, 0, 0, kScreenWidth, kScreenHeight);
  qnguiScriptPointer(20, 20);
  qnguiScriptAction([&] {
    // Mid-drag: the box at its new place over the lower box, the strip it
    // left shows the frame, the box above stays whole where the dragged box
    // no longer is.
    EXPECT_EQ(qnguiOverlayPixel(40, 40), kBoxColour);
    EXPECT_EQ(qnguiOverlayPixel(150, 175), kFrame);
    EXPECT_EQ(qnguiOverlayPixel(210, 100), kAboveColour);
    EXPECT_EQ(qnguiOverlayPixel(280, 150), kAboveColour);
    EXPECT_EQ(qnguiOverlayPixel(5, 5), 0x708090FFu);
  });
  qnguiScriptPointer(0, 180);
  qnguiScriptButton(1, 0, 0, 0);
  dragBox(box, 1, 0);
  EXPECT_EQ(rectOf(box), (BoxRect{0, 180, 150, 100}));
  EXPECT_EQ(qnguiOverlayPixel(40, 40), 0x708090FFu);
  EXPECT_EQ(qnguiOverlayPixel(120, 100), kFrame);
  EXPECT_EQ(qnguiOverlayPixel(210, 100), kAboveColour);
  EXPECT_EQ(qnguiOverlayPixel(75, 230), kBoxColour);
  (void)below;
  (void)above;
}

}  // namespace
