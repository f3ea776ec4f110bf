// The page overview: every page of the title drawn once into a thumbnail of
// a grid over the whole screen; a marker rectangle moves over the grid.
#include <cstdint>

#include "editorutil.h"
#include "edit.h"
#include "logger.h"
#include "panelunits.h"
#include "records.h"
#include "redraw.h"
#include "titlepage.h"
#include "x3gui.h"

namespace {

constexpr const char* kSource = "src\\x3gui";
constexpr int kLineShortReceive = 338;

int32_t evenDown16(int32_t v) { return evenDown(static_cast<int16_t>(v)); }

}  // namespace

OverviewGrid pageOverviewGrid(int32_t count) {
  if (count <= 4) return {2, 2};
  if (count <= 6) return {3, 2};
  if (count <= 9) return {3, 3};
  if (count <= 16) return {4, 4};
  if (count <= 25) return {5, 5};
  if (count <= 36) return {6, 6};
  int32_t n = 7;
  while (n * n < count) ++n;
  return {n, n};
}

void runPageOverview(VgHandle parentPanel) {
  if (!currentDocument || !currentPage) return;
  const PanelUnits u;
  const int32_t G = u.G, F = u.F, A = u.A, R = u.R;
  auto W = [&](int32_t n) { return u.W(n); };
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vgGetVisibleArea(&x0, &y0, &x1, &y1);
  const int32_t visW = x1 - x0 + 1, visH = y1 - y0 + 1;
  const int32_t screenW = static_cast<int16_t>(vgGetScreenWidth());
  const int32_t screenH = static_cast<int16_t>(vgGetScreenHeight());
  NodeList* pages = &currentDocument->pages;

  vgBusyPointer();
  vgFillBackground(parentPanel, 0, 0, screenW - 1, screenH - 1, 2, 0);
  const int32_t count = static_cast<int32_t>(countNodes(pages));
  const OverviewGrid grid = pageOverviewGrid(count);
  const int32_t cols = grid.cols, rows = grid.rows;
  const XCHAR* title = editorString(4160);
  vgBoxText(0, title, x0 + W(6), y0 + W(6), textLength(title) + 2 * W(4), R, 0x211);
  const int32_t hd = F + A + u.H(10) + W(6) + 4;
  const int32_t availH = visH - 2 * hd;

  const int32_t cancelWidth = 3 * G + 2 * W(2);
  const int32_t selectWidth = 2 * G + W(2);
  const int32_t buttonY = y1 - W(6) - R;
  const int32_t cancelX = x1 - W(6) - cancelWidth;
  const int32_t selectX = cancelX - W(2) - selectWidth;
  const VgHandle cancelPanel = vgCreatePanel(parentPanel, cancelX, buttonY, cancelWidth, R, 0x200, 0, 0);
  const VgHandle cancelButton = vgAddTextButton(cancelPanel, 0, 0, cancelWidth, R, editorString(250), 0, nullptr);
  setShortcut(cancelPanel, cancelButton, 0, VG_KEY_ESCAPE);
  const VgHandle selectPanel = vgCreatePanel(parentPanel, selectX, buttonY, selectWidth, R, 0x200, 0, 0);
  const VgHandle selectButton = vgAddTextButton(selectPanel, 0, 0, selectWidth, R, editorString(251), 0, nullptr);
  setShortcut(selectPanel, selectButton, 0, 0xE029);

  // Thumbnails keep the screen's aspect and are even in both sizes; the
  // width shrinks until the rows fit (at 2 pixels the grid is left as it is).
  const int32_t lab = F + A + u.H(10) + 4;
  int32_t w = evenDown16((visW - 2 * W(20) - (cols - 1) * W(20)) / cols);
  int32_t h = 0, left = 0, top = 0;
  while (true) {
    h = w > 0 ? evenDown(static_cast<int32_t>(static_cast<double>(screenH) / (static_cast<double>(screenW) / w)))
              : 0;
    left = evenDown((visW - cols * w - 2 * W(20) - (cols - 1) * W(20)) / 2);
    top = evenDown((availH - 2 * W(20) - rows * (lab + h) - (rows - 1) * W(20)) / 2);
    if (top >= 0 || w <= 2) break;
    w -= 2;
  }
  const int32_t firstX = x0 + W(20) + left;
  const int32_t firstY = y0 + hd + W(20) + lab + top;
  const int32_t stepX = W(20) + w;
  const int32_t stepY = W(20) + lab + h;

  TitlePage* startPage = currentPage;
  const int32_t startIndex = static_cast<int32_t>(findNodePosition(pages, &startPage->link)) - 1;
  const VgMarker marker = vgInitMarkerRect(w, h);
  int32_t markerIndex = 0, markerCol = 0, markerRow = 0, markerX = firstX, markerY = firstY;
  int32_t lastCol = 0, lastRow = 0;
  int32_t k = 0;
  for (Node* n = getFirstNode(pages); n; n = getNextNode(n), ++k) {
    const int32_t c = k % cols, r = k / cols;
    const int32_t x = firstX + c * stepX, y = firstY + r * stepY;
    setCurrentPage(currentPage, reinterpret_cast<TitlePage*>(n));
    XCHAR number[XCHAR_FORMAT_MAX];
    snxprintf(number, XCHAR_FORMAT_MAX, u"%ld", static_cast<long>(k + 1));
    vgBoxText(parentPanel, number, x - 4, y - F - A - 10, w + 4, R, 0x212);
    vgDrawBoxNew(parentPanel, x - 4, y - 4, x + w + 3, y + h + 3, 0xB, 0, 0, 0);
    showPageScaled(currentDocument, x, y, w, h);
    if (k == startIndex) {
      vgDrawMarkerRect(marker, parentPanel, x, y, w, h);
      markerIndex = k;
      markerCol = c;
      markerRow = r;
      markerX = x;
      markerY = y;
    }
    lastCol = c;
    lastRow = r;
  }
  vgStandardPointer();

  int32_t selected = -1;
  bool running = true;
  auto moveMarker = [&] { vgMoveMarkerRect(marker, markerX, markerY); };
  while (running) {
    GuiMessage m{};
    const int n = vgMsgQReceive(&m, -1);
    if (n != GUI_MESSAGE_SIZE) loggerMessage(3, kLineShortReceive, kSource, TITLE_MODULE, " ");
    if (n <= 0) {
      // The toolkit's queue is gone: the overview ends as after a close.
      quitRequested = 1;
      break;
    }
    switch (m.type) {
      case GUI_MSG_CLIPBOARD_CHANGED:
        clearCharClipboard();
        systemClipboardNewer = 1;
        break;
      case GUI_MSG_KEY: {
        if (m.u.key.code == 0 || (m.u.key.qualifiers & QUAL_KEY_UP)) break;
        switch (m.u.key.code) {
          case VG_KEY_RETURN:
            selected = markerIndex;
            running = false;
            break;
          case KEY_UP:
            if (markerRow > 0) {
              markerRow -= 1;
              markerIndex -= cols;
              markerY -= stepY;
              moveMarker();
            }
            break;
          case KEY_DOWN:
            if (markerRow < lastRow) {
              if (markerRow == lastRow - 1 && markerCol > lastCol) {
                const int32_t d = markerCol - lastCol;
                markerIndex += cols - d;
                markerCol = lastCol;
                markerX -= d * stepX;
              } else {
                markerIndex += cols;
              }
              markerRow += 1;
              markerY += stepY;
              moveMarker();
            }
            break;
          case KEY_LEFT:
            if (markerCol > 0) {
              markerIndex -= 1;
              markerCol -= 1;
              markerX -= stepX;
              moveMarker();
            }
            break;
          case KEY_RIGHT: {
            const int32_t limit = markerRow == lastRow ? lastCol : cols - 1;
            if (markerCol < limit) {
              markerIndex += 1;
              markerCol += 1;
              markerX += stepX;
              moveMarker();
            }
            break;
          }
          default: break;
        }
        break;
      }
      case GUI_MSG_BUTTON:
        if (m.u.button.code == 1) {
          selected = -1;
          for (int32_t r = 0; r < rows && selected < 0; ++r)
            for (int32_t c = 0; c < cols && selected < 0; ++c) {
              const int32_t x = firstX + c * stepX, y = firstY + r * stepY;
              const int32_t index = r * cols + c;
              if (m.u.button.x >= x && m.u.button.x <= x + w - 1 && m.u.button.y >= y &&
                  m.u.button.y <= y + h - 1 && index < count) {
                markerIndex = index;
                markerCol = c;
                markerRow = r;
                markerX = x;
                markerY = y;
                moveMarker();
                selected = index;
              }
            }
          if (selected != -1) running = false;
        } else if (m.u.button.code == 2) {
          running = false;
        }
        break;
      case GUI_MSG_GADGET:
        if (m.u.gadget.id == cancelButton) {
          running = false;
        } else if (m.u.gadget.id == selectButton) {
          selected = markerIndex;
          running = false;
        }
        break;
      case GUI_MSG_WINDOW_CLOSED:
        quitRequested = 1;
        running = false;
        break;
      case GUI_MSG_QUIT: running = false; break;
      default: break;
    }
  }

  vgRemovePanel(cancelPanel);
  vgRemovePanel(selectPanel);
  vgFreeMarkerRect(marker);
  if (selected == -1) {
    setCurrentPage(currentPage, startPage);
  } else if (Node* n = getNthNode(pages, selected + 1)) {
    setCurrentPage(currentPage, reinterpret_cast<TitlePage*>(n));
  }
  redrawPageForBox(currentDocument, nullptr, currentBox, REDRAW_CURSOR | REDRAW_FRAME);
}
