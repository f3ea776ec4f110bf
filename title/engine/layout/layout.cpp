// Text layout: where every character of a box stands. The text is broken into
// lines at paragraph markers and by word wrap, each line is measured and
// aligned, the lines are stacked with their paragraph's line spacing and the
// box is scrolled so that the cursor's line is visible.
#include <algorithm>
#include <climits>
#include <cstring>

#include "editorstate.h"
#include "layout.h"
#include "layoututil.h"
#include "logger.h"

namespace {

constexpr const char* kSource = "src\\layout";

bool isLineBreakChar(uint16_t code) {
  switch (code) {
    case ' ': case ',': case '.': case ':': case ';': case '!': case '?': case '-': case '+': case '*': case '/':
      return true;
    default:
      return false;
  }
}

// The advance a character takes on its line: its 3D side and its tracked glyph advance.
int32_t trackedAdvance(const TitleDocument* doc, const TitleChar* ch) {
  const int64_t tracked = int64_t(ch->glyphAdvance) * ch->tracking / 100;
  return saturate(int64_t(sideExtentX(doc, ch)) * 64 + tracked);
}

struct LineState {
  int64_t height = 0;
  int64_t ascent = 0;
};

// The first visible line: the first from which the cursor's line still ends
// inside the available height, never one after the cursor's line.
uint32_t firstVisibleLine(const TitleBox* box, uint32_t cursorLine, int32_t availableHeight) {
  const LineEntry* lines = box->lines;
  int64_t over = int64_t(lines[cursorLine].y) + lines[cursorLine].height - availableHeight - lines[0].y;
  uint32_t first = 0;
  for (uint32_t k = 0; over > 0 && k < cursorLine; ++k) {
    over -= int64_t(lines[k + 1].y) - lines[k].y;
    first = k + 1;
  }
  return first;
}

}  // namespace

int32_t marginToPixels(const TitleBox* box, int32_t percent) {
  if (!box) return 0;
  const int64_t quarter = (int64_t(box->width) + box->height) / 4;
  return saturate(quarter * percent / 100);
}

BoxMargins boxMargins(const TitleBox* box) {
  BoxMargins m;
  m.left = marginToPixels(box, box->marginLeft);
  m.right = marginToPixels(box, box->marginRight);
  m.top = marginToPixels(box, box->marginTop);
  m.bottom = marginToPixels(box, box->marginBottom);
  return m;
}

int32_t boxImageWidth(const TitleBox* box) { return box->boxImage ? box->boxImage->width : box->width; }
int32_t boxImageHeight(const TitleBox* box) { return box->boxImage ? box->boxImage->height : box->height; }

int32_t verticalAlignOffset(const TitleBox* box) {
  if (!box || box->verticalAlignment == 0 || (editorStartupFlags & STARTUP_IGNORE_VERTICAL_ALIGN)) return 0;
  const BoxMargins m = boxMargins(box);
  const int64_t room = int64_t(box->height) - m.top - m.bottom;
  if (box->textHeight >= room) return 0;
  if (box->verticalAlignment == 1) return saturate((room - box->textHeight) / 2);
  if (box->verticalAlignment == 2) return saturate(room - box->textHeight);
  return 0;
}

TitleChar* findLineBreak(TitleBox* box, TitleChar* ch) {
  if (!ch) return nullptr;
  Node* previous = getPreviousNode(&ch->link);
  if (ch->code == PARAGRAPH_MARKER) return previous ? charOf(previous) : ch;
  if (ch->code == ' ') return ch;
  const TitleChar* lineStart = nullptr;
  if (box && ch->lineIndex >= 0 && uint32_t(ch->lineIndex) < BOX_LINE_TABLE_ROWS)
    lineStart = box->lines[ch->lineIndex].firstChar;
  for (Node* n = previous; n; n = getPreviousNode(n)) {
    TitleChar* candidate = charOf(n);
    if (candidate == lineStart) return ch;
    if (isLineBreakChar(candidate->code)) return candidate;
  }
  return ch;
}

void alignLine(TitleBox* box, LineEntry* line, TitleChar* first, TitleChar* end, int32_t alignment,
               int32_t innerWidth) {
  if (!box || !line || !first) return;
  TitleChar* last = nullptr;
  if (end) {
    if (Node* n = getPreviousNode(&end->link)) last = charOf(n);
  } else if (Node* n = getLastNode(&box->characters)) {
    last = charOf(n);
  }
  if (!last) return;
  const int64_t used = int64_t(last->layoutX) + last->layoutAdvance - first->layoutX;
  box->widestLine = std::max(box->widestLine, saturate((used + 32) / 64));
  if (alignment == ALIGN_LEFT || (editorStartupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN)) return;
  const int64_t freeWidth = int64_t(innerWidth) - used;
  switch (alignment) {
    case ALIGN_CENTER:
      line->xOffset = saturate(std::max<int64_t>(0, freeWidth / 2));
      break;
    case ALIGN_RIGHT:
      line->xOffset = saturate(std::max<int64_t>(0, freeWidth));
      break;
    case ALIGN_JUSTIFY: {
      // The last line of the text stays ragged; a paragraph's last line before
      // the next marker is justified like the others.
      if (last->code == PARAGRAPH_MARKER || !end || last == first) break;
      // A trailing character without advance (a space the wrap took) gets no share.
      const TitleChar* lastCounted = last->layoutAdvance == 0 ? nullptr : last;
      if (!lastCounted) {
        Node* n = getPreviousNode(&last->link);
        lastCounted = (n && charOf(n) != first) ? charOf(n) : nullptr;
      }
      int64_t spaces = 0;
      if (lastCounted) {
        for (Node* n = getNextNode(&first->link); n; n = getNextNode(n)) {
          if (charOf(n)->code == ' ') ++spaces;
          if (charOf(n) == lastCounted) break;
        }
      }
      if (spaces == 0) break;
      // The remainder of the division stays undistributed; a negative share
      // squeezes a line that overflows.
      const int64_t share = freeWidth / spaces;
      int64_t shift = 0;
      bool counting = true;
      for (Node* n = getNextNode(&first->link); n; n = getNextNode(n)) {
        TitleChar* c = charOf(n);
        if (counting && c->code == ' ') shift += share;
        c->layoutX = saturate(c->layoutX + shift);
        if (c == lastCounted) counting = false;
        if (c == last) break;
      }
      break;
    }
    default:
      break;
  }
}

void layoutBox(const TitleDocument* doc, TitleBox* box, uint32_t flags) {
  if (!box) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  std::memset(box->lines, 0, sizeof box->lines);
  box->lineCount = 0;
  box->textHeight = 0;
  box->widestLine = 0;
  Node* firstNode = getFirstNode(&box->characters);
  if (!firstNode || !doc) {
    box->firstVisible = nullptr;
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }

  const BoxMargins m = boxMargins(box);
  const int32_t innerWidth = saturate((int64_t(boxImageWidth(box)) - m.right - m.left) * 64);
  const bool wrap = !((flags & LAYOUT_DOCUMENT_NO_WRAP) && (doc->startupFlags & STARTUP_IGNORE_HORIZONTAL_ALIGN));

  int32_t alignment = ALIGN_LEFT;
  int64_t lineSpacing = 100;
  int64_t y = m.top;
  int64_t textHeight = 0;
  bool skip = false;
  uint32_t lineNumber = 0;
  TitleChar* lineFirst = charOf(firstNode);

  while (lineFirst && lineNumber < BOX_LINE_TABLE_ROWS) {
    TitleChar* f = lineFirst;
    LineEntry& line = box->lines[lineNumber];
    if (f->code == PARAGRAPH_MARKER) {
      alignment = f->alignment;
      lineSpacing = f->lineSpacing;
    }
    line.y = saturate(y);
    line.firstChar = f;
    // The line's first character is measured with rounding, the others truncated.
    LineState state;
    state.height = int64_t(sideExtentY(doc, f)) + rounded26(f->faceLineHeight);
    state.ascent = int64_t(rounded26(f->faceAscender)) - sideShiftY(doc, f);
    f->lineIndex = int32_t(lineNumber);
    // The left margin's pixel count stands as a 26.6 value: the line's x
    // positions are this plus the advances before them.
    f->layoutX = m.left;
    f->layoutAdvance = (f->code == PARAGRAPH_MARKER || skip) ? 0 : trackedAdvance(doc, f);
    int64_t runningX = int64_t(f->layoutX) + f->layoutAdvance;
    skip = false;

    TitleChar* next = nullptr;
    for (Node* n = getNextNode(&f->link); n; n = getNextNode(n)) {
      TitleChar* c = charOf(n);
      if (c->code == PARAGRAPH_MARKER) {
        next = c;
        break;
      }
      state.height = std::max(state.height, int64_t(sideExtentY(doc, c)) + c->faceLineHeight / 64);
      state.ascent = std::max(state.ascent, int64_t(c->faceAscender / 64) - sideShiftY(doc, c));
      c->layoutX = saturate(runningX);
      c->lineIndex = int32_t(lineNumber);
      c->layoutAdvance = trackedAdvance(doc, c);
      if (wrap && int64_t(c->layoutAdvance) - m.left + runningX > innerWidth) {
        TitleChar* breakChar = findLineBreak(box, c);
        next = breakChar;
        skip = breakChar->code == ' ';
        break;
      }
      runningX += c->layoutAdvance;
    }
    line.height = saturate(state.height);
    line.ascent = saturate(state.ascent);

    alignLine(box, &line, f, next, alignment, innerWidth);

    const int64_t advance = state.height * lineSpacing / 100;
    textHeight += advance;
    y += advance;
    ++lineNumber;
    lineFirst = next;
  }
  box->lineCount = lineNumber;
  box->textHeight = saturate(textHeight);

  // A text that needs more lines than the table holds keeps its first 500;
  // the rest is not laid out and carries no line, so nothing draws it.
  if (lineFirst) {
    loggerMessage(4, __LINE__, kSource, TITLE_MODULE, " ");
    for (Node* n = &lineFirst->link; n; n = getNextNode(n)) {
      charOf(n)->lineIndex = -1;
      charOf(n)->layoutAdvance = 0;
    }
  }

  box->firstVisible = box->lines[0].firstChar;
  if (box->cursor) {
    int32_t cursorLine = box->cursor->lineIndex;
    if (cursorLine < 0 || uint32_t(cursorLine) >= box->lineCount) cursorLine = int32_t(box->lineCount) - 1;
    const int32_t availableHeight = saturate(int64_t(boxImageHeight(box)) - m.top - m.bottom);
    box->firstVisible = box->lines[firstVisibleLine(box, uint32_t(cursorLine), availableHeight)].firstChar;
  }
}
