// Editing the text of a box: keys, the cursor placed from a point of the
// picture (with word and paragraph selection), the marked block, deleting a
// block or a paragraph, and copying attribute groups between characters.
//
// The cursor is a character of the box; the insertion point lies after it.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>

#include "editorstate.h"
#include "edit.h"
#include "editinternal.h"
#include "layout.h"
#include "logger.h"
#include "qnvelmres.h"
#include "redraw.h"

SymbolRequester symbolRequester = nullptr;

namespace {

constexpr const char* kSource = "src\\textedit";
constexpr uint32_t kSymbolTitleString = 1600;
constexpr uint32_t kSymbolCancel = 2;

constexpr size_t kMetricsBegin = offsetof(TitleChar, size);
constexpr size_t kMetricsEnd = offsetof(TitleChar, layoutX);

bool isSpaceOrMarker(const TitleChar* c) { return c && (c->code == ' ' || c->code == PARAGRAPH_MARKER); }

const LineEntry* lineOf(const TitleBox* box, const TitleChar* c) {
  if (!c || c->lineIndex < 0 || uint32_t(c->lineIndex) >= box->lineCount) return nullptr;
  return &box->lines[c->lineIndex];
}

// The first character of the line after c's, null when c's line is the last.
TitleChar* nextLineFirst(const TitleBox* box, const TitleChar* c) {
  if (!lineOf(box, c) || uint32_t(c->lineIndex) + 1 >= box->lineCount) return nullptr;
  return box->lines[c->lineIndex + 1].firstChar;
}

void unlinkAndFree(TitleBox* box, TitleChar* c) {
  if (box->firstVisible == c) box->firstVisible = nullptr;
  removeNode(&box->characters, &c->link);
  freeTitleChar(c);
}

void startBlockAt(TitleChar* anchor) {
  markAnchor = anchor;
  markActive = 1;
}

void dropBlock() {
  markAnchor = nullptr;
  markActive = 0;
}

// Run before every cursor move: Shift starts a block at the cursor, a move
// without it drops a block that is not held by the block mode.
void shiftStep(TitleBox* box) {
  if (shiftKeyHeld) {
    if (!blockAnchor(box) && liteMode == 0) startBlockAt(box->cursor);
  } else if (blockAnchor(box) && blockMarkMode == 0) {
    dropBlock();
  }
}

int32_t centreOf(const TitleChar* c) { return c->layoutX + c->layoutAdvance / 2; }

TitleChar* moveVertically(TitleBox* box, TitleChar* c, bool up) {
  if (up) {
    if (!c || !lineOf(box, c) || c->lineIndex == 0) return c;
  } else {
    if (!c) c = firstCharOf(box);
    if (!lineOf(box, c) || uint32_t(c->lineIndex) + 1 >= box->lineCount) return c;
  }
  const int64_t x0 = centreOf(c);
  const uint32_t target = up ? uint32_t(c->lineIndex) - 1 : uint32_t(c->lineIndex) + 1;
  TitleChar* lineFirst = box->lines[target].firstChar;
  TitleChar* lineEnd = target + 1 < box->lineCount ? box->lines[target + 1].firstChar : nullptr;  // excluded
  TitleChar* candidate = up ? prevChar(lineEnd ? lineEnd : box->lines[c->lineIndex].firstChar) : lineFirst;
  if (up && !candidate) candidate = lineFirst;
  TitleChar* best = nullptr;
  int64_t bestDistance = 0;
  while (candidate) {
    int64_t distance = int64_t(centreOf(candidate)) - x0;
    if (distance < 0) distance = -distance;
    if (best && distance >= bestDistance) break;
    best = candidate;
    bestDistance = distance;
    if (up) {
      if (candidate == lineFirst) break;
      candidate = prevChar(candidate);
    } else {
      candidate = nextChar(candidate);
      if (candidate == lineEnd) break;
    }
  }
  return best ? best : c;
}

TitleChar* lineHome(TitleBox* box, TitleChar* c) {
  if (!c || isMarker(c)) return c;
  const LineEntry* line = lineOf(box, c);
  for (TitleChar* x = c; x; x = prevChar(x))
    if (isMarker(x) || (line && x == line->firstChar) || !prevChar(x)) return x;
  return c;
}

TitleChar* lineEnd(TitleBox* box, TitleChar* c) {
  if (!c) return lastCharOf(box);
  TitleChar* following = nextLineFirst(box, c);
  for (TitleChar* x = c;; x = nextChar(x)) {
    TitleChar* n = nextChar(x);
    if (!n || isMarker(n) || n == following) return x;
  }
}

TitleChar* typeChar(TitleBox* box, TitleChar* c, uint16_t code) {
  if (blockAnchor(box)) {
    deleteSelection(box);
    TitleChar* ch = insertCharAfter(box, box->cursor, code);
    return ch ? ch : box->cursor;
  }
  TitleChar* ch = insertCharAfter(box, c, code);
  return ch ? ch : c;
}

TitleChar* pickSymbol(TitleBox* box, TitleChar* c) {
  if (!symbolRequester)
    symbolRequester = reinterpret_cast<SymbolRequester>(dlsym(RTLD_DEFAULT, "vreqSymbolRequest"));
  if (!symbolRequester) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return c;
  }
  SymbolRequestDescriptor desc{};
  desc.title = resGetString(editorStrings, kSymbolTitleString);
  desc.fontName = box->cursor ? box->cursor->fontName : currentAttributes.fontName;
  if (symbolRequester(&desc) != 0 || desc.result == kSymbolCancel || desc.character == 0) return c;
  return typeChar(box, c, desc.character);
}

// The cursor character for a point px, py of the text area (pixels from the
// margins, py below the first visible line's top).
TitleChar* charAtPoint(TitleBox* box, int32_t px, int32_t py) {
  const LineEntry* firstLine = lineOf(box, box->firstVisible);
  const int64_t topOffset = firstLine ? firstLine->y : 0;
  auto xOffsetOf = [box](const TitleChar* c) -> int64_t {
    const LineEntry* line = lineOf(box, c);
    return line ? line->xOffset : 0;
  };
  auto mid = [&](const TitleChar* c) {
    return (int64_t(c->layoutX) + xOffsetOf(c) + c->layoutAdvance / 2 + 32) / 64;
  };
  auto left = [&](const TitleChar* c) { return (int64_t(c->layoutX) + xOffsetOf(c) + 32) / 64; };

  for (TitleChar* c = box->firstVisible; c; c = nextChar(c)) {
    TitleChar* next = nextChar(c);
    if (!next) return (isMarker(c) || mid(c) < px) ? c : prevChar(c);
    const LineEntry* line = lineOf(box, c);
    if (!line) continue;
    const int64_t top = int64_t(line->y) - topOffset;
    const int64_t bottom = top + line->height - 1;
    if (py < top || py > bottom) continue;
    if (next->lineIndex != c->lineIndex) return mid(c) < px ? c : prevChar(c);
    const bool firstOfLine = c == line->firstChar;
    if ((left(c) <= px || (firstOfLine && px <= left(c))) && left(next) >= px) {
      const int64_t half =
          (int64_t(c->layoutX) + (int64_t(next->layoutX) - c->layoutX) / 2 + 32 + line->xOffset) / 64;
      if (px > half) return c;
      TitleChar* before = prevChar(c);
      return (before && before->lineIndex == c->lineIndex) ? before : c;
    }
  }
  return nullptr;
}

bool insideBoxAbove(const TitleBox* box, int32_t x, int32_t y) {
  if (!currentPage) return false;
  Node* n = getFirstNode(&currentPage->boxes);
  while (n && n != &box->link) n = getNextNode(n);
  if (!n) return false;
  for (n = getNextNode(n); n; n = getNextNode(n)) {
    const TitleBox* b = boxOf(n);
    if (int64_t(b->x) <= x && x < int64_t(b->x) + b->width - 1 && b->y < y && y < int64_t(b->y) + b->height - 1)
      return true;
  }
  return false;
}

bool insidePanel(int32_t x, int32_t y) {
  for (Node* n = getFirstNode(&openPanelRegions); n; n = getNextNode(n)) {
    const auto* r = reinterpret_cast<const PanelRegion*>(n);
    if (r->x <= x && x < r->x + r->width && r->y <= y && y < r->y + r->height) return true;
  }
  return false;
}

void markWordOrParagraph(TitleBox* box) {
  TitleChar* cursor = box->cursor;
  if (!cursor) return;
  if (tripleClick) {
    TitleChar* anchor = paragraphStart(box, cursor);
    TitleChar* end = cursor;
    for (TitleChar* n = nextChar(end); n && !isMarker(n); n = nextChar(n)) end = n;
    startBlockAt(anchor);
    box->cursor = end;
  } else if (ctrlKeyHeld || doubleClick) {
    TitleChar* anchor = cursor;
    while (anchor && !isSpaceOrMarker(anchor) && prevChar(anchor)) anchor = prevChar(anchor);
    TitleChar* end = cursor;
    for (TitleChar* n = nextChar(end); n && !isSpaceOrMarker(n); n = nextChar(n)) end = n;
    startBlockAt(anchor);
    box->cursor = end;
  }
}

}  // namespace

TitleChar* handleEditKey(TitleBox* box, const GuiMessage* key, TitleChar* c) {
  if (!box || !key) return c;
  const uint16_t code = key->u.key.code;
  const uint16_t qualifiers = key->u.key.qualifiers;
  TitleChar* result = c;
  switch (code) {
    case 0:
      return nullptr;
    case KEY_LEFT:
      shiftStep(box);
      if (ctrlKeyHeld) {
        result = box->cursor;
        for (TitleChar* x = prevChar(box->cursor); x; x = prevChar(x))
          if (isSpaceOrMarker(x)) {
            result = x;
            break;
          }
      } else if (c && prevChar(c)) {
        result = prevChar(c);
      }
      break;
    case KEY_RIGHT:
      shiftStep(box);
      if (ctrlKeyHeld) {
        result = box->cursor;
        for (TitleChar* x = nextChar(nextChar(box->cursor)); x; x = nextChar(x))
          if (isSpaceOrMarker(x)) {
            result = x;
            break;
          }
      } else if (!c) {
        result = firstCharOf(box);
      } else if (nextChar(c)) {
        result = nextChar(c);
      }
      break;
    case KEY_HOME:
      shiftStep(box);
      result = ctrlKeyHeld ? firstCharOf(box) : lineHome(box, c);
      break;
    case KEY_END:
      shiftStep(box);
      result = ctrlKeyHeld ? lastCharOf(box) : lineEnd(box, c);
      break;
    case KEY_UP:
    case KEY_DOWN:
      shiftStep(box);
      result = moveVertically(box, c, code == KEY_UP);
      break;
    case KEY_TEXT_START:
    case KEY_TEXT_END:
      if (qualifiers & (QUAL_CTRL | QUAL_COMMAND)) return c;
      result = code == KEY_TEXT_START ? firstCharOf(box) : lastCharOf(box);
      break;
    case KEY_BACKSPACE: {
      if (blockAnchor(box)) {
        deleteSelection(box);
        return box->cursor;
      }
      if (!c || c == firstCharOf(box)) return c;
      TitleChar* before = prevChar(c);
      if (markAnchor == c) dropBlock();
      if (box->cursor == c) box->cursor = before;
      unlinkAndFree(box, c);
      documentModified = 1;
      return before;
    }
    case KEY_DELETE: {
      if (blockAnchor(box)) {
        deleteSelection(box);
        return box->cursor;
      }
      TitleChar* doomed = c ? nextChar(c) : firstCharOf(box);
      if (!doomed) return c;
      if (markAnchor == doomed) dropBlock();
      if (box->cursor == doomed) box->cursor = c;
      unlinkAndFree(box, doomed);
      documentModified = 1;
      return c;
    }
    case KEY_SYMBOL:
      return pickSymbol(box, c);
    case 0xE009:
    case 0xE00E:
    case 0xE00F:
    case 0xE010:
      return c;
    default:
      if ((qualifiers & QUAL_RETURN_ONLY) && code != PARAGRAPH_MARKER) return c;
      return typeChar(box, c, code);
  }
  if (result) copyToCurrentAttributes(result);
  return result;
}

TitleChar* newCharFromCurrentAttributes(TitleBox* box, uint16_t code) {
  TitleChar* ch = allocTitleChar(&currentAttributes);
  if (!ch) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  ch->layoutX = -1;
  ch->code = code;
  if (!rerenderChar(box, ch)) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    freeTitleChar(ch);
    return nullptr;
  }
  return ch;
}

TitleChar* insertCharAfter(TitleBox* box, TitleChar* after, uint16_t code) {
  if (!box) return nullptr;
  TitleChar* ch = newCharFromCurrentAttributes(box, code);
  if (!ch) return nullptr;
  documentModified = 1;
  ch->link.data = reinterpret_cast<uintptr_t>(ch);
  insertNodeAfter(&box->characters, after ? &after->link : nullptr, &ch->link);
  if (!after) box->firstVisible = ch;
  box->cursor = ch;
  if (code == PARAGRAPH_MARKER) {
    if (TitleChar* before = markerAtOrBefore(prevChar(ch))) {
      ch->alignment = before->alignment;
      ch->lineSpacing = before->lineSpacing;
    } else {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    }
  }
  return ch;
}

int32_t placeCursorAtPoint(TitleBox* box, int16_t x, int16_t y, int32_t extend) {
  if (!box) return 0;
  if (x < box->x || x >= int64_t(box->x) + boxImageWidth(box) || y < box->y ||
      y >= int64_t(box->y) + boxImageHeight(box))
    return 0;
  if (insidePanel(x, y) || insideBoxAbove(box, x, y)) return 0;

  const BoxMargins m = boxMargins(box);
  int64_t px = int64_t(x) - (int64_t(box->x) + m.left);
  if (px < 0) px = 0;
  int64_t py = int64_t(y) - (int64_t(box->y) + m.top + verticalAlignOffset(box));
  if (py < 1) py = 0;
  if (!box->firstVisible) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }

  TitleChar* oldCursor = box->cursor;
  TitleChar* cursor = charAtPoint(box, saturate(px), saturate(py));
  box->cursor = cursor ? cursor : firstCharOf(box);

  if (shiftKeyHeld || extend) {
    if (!blockAnchor(box) && liteMode == 0 && oldCursor != box->cursor) startBlockAt(oldCursor);
  } else if (liteMode == 0) {
    if (blockAnchor(box) && !blockMarkMode) dropBlock();
    markWordOrParagraph(box);
  }

  if (box->cursor)
    copyToCurrentAttributes(box->cursor);
  else
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  redrawBox(currentDocument, box, box->cursor, REDRAW_CURSOR | REDRAW_SHOW);
  return 1;
}

void deleteSelection(TitleBox* box) {
  TitleChar* earlier = nullptr;
  TitleChar* later = nullptr;
  if (blockEnds(box, &earlier, &later)) {
    documentModified = 1;
    if (TitleChar* firstDeleted = nextChar(earlier)) copyToCurrentAttributes(firstDeleted);
    if (earlier == firstCharOf(box)) {
      // The opening marker takes on the first deleted character's look, so that
      // the emptied text keeps the line height and style it showed.
      TitleCharExt* own = earlier->extension;
      std::memcpy(reinterpret_cast<char*>(earlier) + kMetricsBegin,
                  reinterpret_cast<const char*>(&currentAttributes) + kMetricsBegin, kMetricsEnd - kMetricsBegin);
      copyStylePart(earlier, &currentAttributes);
      earlier->extension = own;
      if (generation3Full()) copyExtensionContent(earlier, &currentAttributes);
      rerenderChar(box, earlier);
    }
    for (TitleChar* c = nextChar(earlier); c;) {
      TitleChar* next = nextChar(c);
      const bool last = c == later;
      unlinkAndFree(box, c);
      if (last) break;
      c = next;
    }
    box->cursor = earlier;
    box->firstVisible = nullptr;
  }
  markAnchor = nullptr;
  markActive = 0;
  blockMarkMode = 0;
}

void leaveEditingLoop() {
  clearCharClipboard();
  markAnchor = nullptr;
  markActive = 0;
  if (currentPage) currentPage->currentBox = currentBox;
}

int32_t setBlockMark(TitleBox* box, int32_t on) {
  if (on) {
    clearCharClipboard();
    markAnchor = box ? box->cursor : nullptr;
    markActive = 1;
    blockMarkMode = 1;
    return 0;
  }
  const int32_t wasMarked = markActive == 1;
  markAnchor = nullptr;
  markActive = 0;
  blockMarkMode = 0;
  return wasMarked;
}

int32_t selectAllText(TitleBox* box) {
  clearCharClipboard();
  if (!box) return 0;
  markActive = 1;
  markAnchor = firstCharOf(box);
  box->cursor = lastCharOf(box);
  return 1;
}

void deleteCursorParagraph(TitleBox* box) {
  if (!box || countNodes(&box->characters) < 2 || !box->cursor) return;
  TitleChar* cursor = box->cursor;
  TitleChar* start = nullptr;
  if (isMarker(cursor) && nextChar(cursor)) {
    start = nextChar(cursor);
  } else if (isMarker(cursor) && !nextChar(cursor)) {
    start = cursor;
  } else {
    TitleChar* marker = markerAtOrBefore(prevChar(cursor));
    if (!marker || !nextChar(marker)) return;
    start = nextChar(marker);
  }
  TitleChar* keep = prevChar(start);
  documentModified = 1;
  bool anchorDeleted = false;
  for (TitleChar* c = start; c;) {
    TitleChar* next = nextChar(c);
    const bool endsParagraph = isMarker(c);
    if (markAnchor == c) anchorDeleted = true;
    unlinkAndFree(box, c);
    if (endsParagraph) break;
    c = next;
  }
  if (keep == lastCharOf(box) && countNodes(&box->characters) > 1) {
    TitleChar* before = prevChar(keep);
    if (markAnchor == keep) anchorDeleted = true;
    unlinkAndFree(box, keep);
    keep = before;
  }
  if (anchorDeleted) markAnchor = keep;
  box->cursor = keep;
  copyToCurrentAttributes(keep);
}

void clearBoxText() {
  TitleBox* box = currentBox;
  if (!box) return;
  if (!box->cursor) box->cursor = lastCharOf(box);
  for (uint32_t count = countNodes(&box->characters); count > 1;) {
    deleteCursorParagraph(box);
    const uint32_t now = countNodes(&box->characters);
    if (now == count) break;
    count = now;
  }
}

void copyCharAttributes(TitleBox* box, const TitleChar* source, TitleChar* target, uint32_t groups) {
  if (!source || !target) return;
  if (groups & ATTR_FONT_NAME) std::memcpy(target->fontName, source->fontName, sizeof target->fontName);
  if (groups & ATTR_SIZE) {
    target->size = source->size;
    target->widthSize = source->widthSize;
  }
  if (groups & ATTR_STYLE) {
    copyStylePart(target, source);
    copyExtensionContent(target, source);
  }
  if (groups & ATTR_ALIGNMENT) target->alignment = source->alignment;
  rerenderChar(box, target);
}
