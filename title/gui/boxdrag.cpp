// The box drags: one loop for the move and the seven resize handles, told
// apart by the edges each one moves.
#include "boxdrag.h"

#include <algorithm>

#include "boxbackground.h"
#include "boxinfopanel.h"
#include "editorstate.h"
#include "guiinput.h"
#include "logger.h"
#include "picture.h"
#include "qnvelmgui.h"
#include "qnvelmres.h"
#include "records.h"
#include "redraw.h"

namespace {

constexpr const char* kSource = "src\\boxdrag";

// Frame of the box while it is dragged: green, shown.
constexpr uint32_t kDragRedraw = REDRAW_FRAME_GREEN | REDRAW_SHOW;
// After the drag: cursor, the edited box's frame, shown.
constexpr uint32_t kEndRedraw = REDRAW_CURSOR | REDRAW_FRAME | REDRAW_SHOW;

// Button codes of the GUI messages; 0x80 is added on release.
constexpr uint16_t kLeftPress = 1;
constexpr uint16_t kRightPress = 2;
constexpr uint16_t kFurtherPress = 4;
constexpr uint16_t kFurtherCancel = 5;
constexpr uint16_t kRelease = 0x80;

// The frame of a dragged box stands this far outside it.
constexpr int32_t kFrameReach = 2;

enum Edge : uint32_t { LEFT = 1, TOP = 2, RIGHT = 4, BOTTOM = 8, MOVE = 16 };

struct Rect {
  int64_t x = 0, y = 0, width = 0, height = 0;
  int64_t right() const { return x + width; }
  int64_t bottom() const { return y + height; }
  bool empty() const { return width < 1 || height < 1; }
};

struct Geometry {
  int32_t x, y, width, height;
  bool operator==(const Geometry&) const = default;
};

Geometry geometryOf(const TitleBox* box) { return {box->x, box->y, box->width, box->height}; }

int32_t clampInt(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

class BoxDrag {
 public:
  BoxDrag(TitleBox* box, uint32_t edges, uint32_t pointerKind, bool hold, bool fromPanel)
      : box_(box), edges_(edges), pointerKind_(pointerKind), hold_(hold), fromPanel_(fromPanel) {}

  void run() {
    start();
    const Outcome outcome = loop();
    finish(outcome);
  }

 private:
  enum class Outcome { Keep, Cancel, Quit, TexturesFailed };

  bool isMove() const { return edges_ & MOVE; }

  void start() {
    redrawBox(currentDocument, box_, box_->cursor, kDragRedraw);
    rebuildPagePictureBelow(box_);
    composeAboveAroundBox();
    start_ = geometryOf(box_);
    vgGetPointerPos(&startPointerX_, &startPointerY_);
    rememberedShape_ = currentPointerShape;
    int32_t hx = 0, hy = 0;
    handlePoint(startPointerX_, startPointerY_, &hx, &hy);
    // The virtual pointer starts on the handle, so the box keeps its place
    // under it; a held drag follows the pointer from where it was pressed.
    anchorX_ = hold_ ? startPointerX_ : hx;
    anchorY_ = hold_ ? startPointerY_ : hy;
    if (hold_) {
      setPointerImage(pointerKind_ + POINTER_SMALL);
    } else {
      vgVirtualPointerOn(0);
      vgMoveVirtualPointer(hx, hy);
    }
    boxInfoAtTop = hy > vgGetScreenHeight() / 2;
    boxInfoTitle = editorStrings ? resGetString(editorStrings, STRING_BOX_INFO_TITLE) : nullptr;
    openBoxInfoPanel(basePanel, box_);
  }

  // The boxes above the dragged one show in the screen image everywhere but
  // over it, since the page picture no longer holds them.
  void composeAboveAroundBox() {
    if (!screenImage) return;
    const int64_t w = screenImage->width, h = screenImage->height;
    const Rect b{box_->x, box_->y, box_->width, box_->height};
    const Rect around[4] = {{0, 0, w, b.y},
                            {0, b.bottom(), w, h - b.bottom()},
                            {0, b.y, b.x, b.height},
                            {b.right(), b.y, w - b.right(), b.height}};
    for (const Rect& r : around) composeAbove(r);
  }

  void composeAbove(const Rect& r) {
    const Rect c = clipToScreen(r);
    if (!c.empty()) composeBoxesAbove(box_, int32_t(c.x), int32_t(c.y), int32_t(c.width), int32_t(c.height));
  }

  static Rect clipToScreen(const Rect& r) {
    if (!screenImage) return {};
    Rect c;
    c.x = std::max<int64_t>(r.x, 0);
    c.y = std::max<int64_t>(r.y, 0);
    c.width = std::min<int64_t>(r.right(), screenImage->width) - c.x;
    c.height = std::min<int64_t>(r.bottom(), screenImage->height) - c.y;
    return c;
  }

  // The point the user holds: a moved edge's coordinate, the pointer's on an
  // axis the handle does not move.
  void handlePoint(int32_t px, int32_t py, int32_t* hx, int32_t* hy) const {
    if (isMove()) {
      *hx = clampInt(int64_t(box_->x) + anchorX_ - start_.x);
      *hy = clampInt(int64_t(box_->y) + anchorY_ - start_.y);
      if (!started_) {
        *hx = box_->x;
        *hy = box_->y;
      }
      return;
    }
    *hx = edges_ & LEFT ? box_->x : edges_ & RIGHT ? clampInt(int64_t(box_->x) + box_->width - 1) : px;
    *hy = edges_ & TOP ? box_->y : edges_ & BOTTOM ? clampInt(int64_t(box_->y) + box_->height - 1) : py;
  }

  // The geometry the pointer at (px, py) asks for, limited and on the grid.
  Geometry follow(int32_t px, int32_t py) const {
    Geometry g = geometryOf(box_);
    if (isMove()) {
      const int64_t maxX = int64_t(vgGetScreenWidth()) - g.width + 1;
      const int64_t maxY = int64_t(vgGetScreenHeight()) - g.height + 1;
      auto place = [](int64_t c, int64_t high) {
        // A box may stand one pixel past the right and bottom edges, never
        // left of or above the screen.
        auto limit = [high](int64_t v) { return std::clamp<int64_t>(v, 0, std::max<int64_t>(high, 0)); };
        return clampInt(limit(snapToGrid(clampInt(limit(c)))));
      };
      g.x = place(int64_t(start_.x) + px - anchorX_, maxX);
      g.y = place(int64_t(start_.y) + py - anchorY_, maxY);
      return g;
    }
    // Edges that stay where they were when the drag began.
    const int64_t right = int64_t(start_.x) + start_.width - 1;
    const int64_t bottom = int64_t(start_.y) + start_.height - 1;
    auto atMost = [](int64_t c, int64_t high) {
      return clampInt(std::min<int64_t>(snapToGrid(clampInt(std::min<int64_t>(c, high))), high));
    };
    auto atLeast = [](int64_t c, int64_t low) {
      return clampInt(std::max<int64_t>(snapToGrid(clampInt(std::max<int64_t>(c, low))), low));
    };
    if (edges_ & LEFT) {
      g.x = atMost(px, right - (BOX_MIN_WIDTH - 1));
      g.width = clampInt(right - g.x + 1);
    }
    if (edges_ & RIGHT) g.width = clampInt(int64_t(atLeast(px, int64_t(start_.x) + BOX_MIN_WIDTH - 1)) - start_.x + 1);
    if (edges_ & TOP) {
      g.y = atMost(py, bottom - (BOX_MIN_HEIGHT - 1));
      g.height = clampInt(bottom - g.y + 1);
    }
    if (edges_ & BOTTOM)
      g.height = clampInt(int64_t(atLeast(py, int64_t(start_.y) + BOX_MIN_HEIGHT - 1)) - start_.y + 1);
    return g;
  }

  Outcome loop() {
    GuiMessage m{};
    while (!quitRequested) {
      const int32_t n = receiveGuiMessage(&m);
      if (n > 0 && m.type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
      if (quitRequested) break;
      if (n != int32_t(sizeof(GuiMessage))) {
        loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
        // A queue that no longer delivers would hold the drag for ever.
        if (n < 0) return Outcome::Cancel;
        continue;
      }
      switch (m.type) {
        case GUI_MSG_BUTTON: {
          const uint16_t code = m.u.button.code;
          if (hold_ ? code == (kLeftPress | kRelease) || code == (kFurtherPress | kRelease)
                    : code == kLeftPress || code == kFurtherPress)
            return Outcome::Keep;
          if (code == kRightPress || code == kFurtherCancel) return Outcome::Cancel;
          break;
        }
        case GUI_MSG_QUIT:
          if (useNewGui == 1) return Outcome::Cancel;
          break;
        case GUI_MSG_POINTER_MOVE:
          if (!pointerMoved(m.u.pointer.x, m.u.pointer.y)) return Outcome::TexturesFailed;
          break;
        default:
          break;
      }
    }
    return Outcome::Quit;
  }

  // false when the textures of the resized box cannot be made.
  bool pointerMoved(int32_t px, int32_t py) {
    started_ = true;
    const Geometry old = geometryOf(box_);
    const Geometry next = follow(px, py);
    if (!hold_) {
      const Geometry kept = old;
      setGeometry(next);
      int32_t hx = 0, hy = 0;
      handlePoint(px, py, &hx, &hy);
      setGeometry(kept);
      // Only a point that differs: the toolkit reports every move of the
      // virtual pointer as a pointer message of its own.
      if (hx != px || hy != py) vgMoveVirtualPointer(hx, hy);
    }
    if (next == old) return true;
    restoreUncovered(old, next);
    setGeometry(next);
    changed_ = true;
    if (!isMove() && !loadBoxTextures(currentDocument, box_)) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return false;
    }
    redrawBox(currentDocument, box_, box_->cursor, kDragRedraw);
    int32_t hx = 0, hy = 0;
    handlePoint(px, py, &hx, &hy);
    if (!moveBoxInfoPanelFromPointer(basePanel, hy, box_)) updateBoxInfoPanel(box_);
    return true;
  }

  void setGeometry(const Geometry& g) {
    box_->x = g.x;
    box_->y = g.y;
    box_->width = g.width;
    box_->height = g.height;
  }

  static Rect framed(const Geometry& g) {
    return {int64_t(g.x) - kFrameReach, int64_t(g.y) - kFrameReach, int64_t(g.width) + 2 * kFrameReach,
            int64_t(g.height) + 2 * kFrameReach};
  }

  // The parts of the old framed rectangle that the new one leaves: the page
  // picture again, the boxes above over it, shown.
  void restoreUncovered(const Geometry& oldGeometry, const Geometry& newGeometry) {
    const Rect o = framed(oldGeometry), n = framed(newGeometry);
    Rect strips[4];
    int count = 0;
    const int64_t top = std::max(o.y, n.y), bottom = std::min(o.bottom(), n.bottom());
    const int64_t left = std::max(o.x, n.x), right = std::min(o.right(), n.right());
    if (top >= bottom || left >= right) {
      strips[count++] = o;
    } else {
      if (n.y > o.y) strips[count++] = {o.x, o.y, o.width, n.y - o.y};
      if (n.bottom() < o.bottom()) strips[count++] = {o.x, n.bottom(), o.width, o.bottom() - n.bottom()};
      if (n.x > o.x) strips[count++] = {o.x, top, n.x - o.x, bottom - top};
      if (n.right() < o.right()) strips[count++] = {n.right(), top, o.right() - n.right(), bottom - top};
    }
    for (int i = 0; i < count; ++i) {
      const Rect c = clipToScreen(strips[i]);
      if (c.empty()) continue;
      const int32_t x = int32_t(c.x), y = int32_t(c.y), w = int32_t(c.width), h = int32_t(c.height);
      if (composeImage) copyImageRect(composeImage, screenImage, 0, 0, x, y, w, h);
      composeBoxesAbove(box_, x, y, w, h);
      showImageRect(screenImage, x, y, w, h);
    }
  }

  void finish(Outcome outcome) {
    switch (outcome) {
      case Outcome::Keep:
        redrawPageForBox(currentDocument, nullptr, box_, kEndRedraw);
        if (changed_) documentModified = 1;
        break;
      case Outcome::Cancel:
        setGeometry(start_);
        if (isMove() || loadBoxTextures(currentDocument, box_))
          redrawPageForBox(currentDocument, nullptr, box_, kEndRedraw);
        break;
      case Outcome::TexturesFailed:
        // The box keeps the size it was given.
        documentModified = 1;
        break;
      case Outcome::Quit:
        break;
    }
    closeBoxInfoPanel();
    if (!isMove()) {
      if (!hold_) {
        vgVirtualPointerOff(0);
      } else {
        restorePointerShape();
      }
      return;
    }
    if (hold_) {
      setPointerImage(rememberedShape_ == POINTER_SHAPE_NONE ? 0 : rememberedShape_);
      restorePointerShape();
    } else {
      if (fromPanel_) vgMoveVirtualPointer(startPointerX_, startPointerY_);
      vgVirtualPointerOff(0);
    }
  }

  void restorePointerShape() {
    int16_t x = 0, y = 0;
    vgGetPointerPos(&x, &y);
    updatePointerShape(x, y, box_);
  }

  TitleBox* box_;
  uint32_t edges_;
  uint32_t pointerKind_;
  bool hold_;
  bool fromPanel_;
  bool started_ = false;
  bool changed_ = false;
  Geometry start_{};
  int16_t startPointerX_ = 0, startPointerY_ = 0;
  int32_t anchorX_ = 0, anchorY_ = 0;
  uint32_t rememberedShape_ = 0;
};

int32_t resize(uint32_t edges, uint32_t pointerKind, int32_t holdMode) {
  if (!currentBox) return 0;
  BoxDrag(currentBox, edges, pointerKind, holdMode == 1, false).run();
  return 0;
}

}  // namespace

int32_t snapToGrid(int32_t c) {
  if (editorSettings.gridStep == 0) return c;
  const int64_t step = editorSettings.gridStep;
  return clampInt((int64_t(c) + step / 2) / step * step);
}

int32_t dragBoxTopEdge(int32_t holdMode) { return resize(TOP, POINTER_RESIZE_VERTICAL, holdMode); }
int32_t dragBoxTopRightCorner(int32_t holdMode) { return resize(TOP | RIGHT, POINTER_DIAGONAL_RISING, holdMode); }
int32_t dragBoxRightEdge(int32_t holdMode) { return resize(RIGHT, POINTER_RESIZE_HORIZONTAL, holdMode); }
int32_t dragBoxBottomRightCorner(int32_t holdMode) {
  return resize(RIGHT | BOTTOM, POINTER_DIAGONAL_FALLING, holdMode);
}
int32_t dragBoxBottomEdge(int32_t holdMode) { return resize(BOTTOM, POINTER_RESIZE_VERTICAL, holdMode); }
int32_t dragBoxBottomLeftCorner(int32_t holdMode) {
  return resize(LEFT | BOTTOM, POINTER_DIAGONAL_RISING, holdMode);
}
int32_t dragBoxLeftEdge(int32_t holdMode) { return resize(LEFT, POINTER_RESIZE_HORIZONTAL, holdMode); }

int32_t dragBox(TitleBox* box, int32_t fromPanel, int32_t holdMode) {
  if (!box) return 0;
  BoxDrag(box, MOVE, POINTER_MOVE, holdMode == 1, fromPanel != 0).run();
  return 0;
}
