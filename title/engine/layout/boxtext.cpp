// The drawing half of text layout: the character shadows, the character
// images, the veil of the marked block and the text cursor, composed into the
// box image at the places layoutBox gave them.
#include <algorithm>

#include "editorutil.h"
#include "layout.h"
#include "layoututil.h"
#include "logger.h"
#include "picture.h"

namespace {

constexpr const char* kSource = "src\\layout";
constexpr uint32_t kCursorDark = 0x408080FF;
constexpr uint32_t kCursorLight = 0xEB8080FF;
constexpr int32_t kCursorDash = 30;  // rows of one dash of the cursor strip

bool validLine(const TitleBox* box, int32_t index) { return index >= 0 && uint32_t(index) < box->lineCount; }

// What every walk over the visible characters needs of the box.
struct DrawFrame {
  BoxMargins margins;
  int32_t valign = 0;
  int32_t firstLineY = 0;  // y of the first visible line
  int32_t bottomLimit = 0; // box height minus the bottom margin: nothing is drawn below
};

DrawFrame drawFrameOf(const TitleBox* box) {
  DrawFrame f;
  f.margins = boxMargins(box);
  f.valign = verticalAlignOffset(box);
  if (box->firstVisible && validLine(box, box->firstVisible->lineIndex))
    f.firstLineY = box->lines[box->firstVisible->lineIndex].y;
  f.bottomLimit = saturate(int64_t(box->height) - f.margins.bottom);
  return f;
}

struct CharPlace {
  const LineEntry* line;
  int32_t lineY;  // line top relative to the first visible line
  int32_t x;
  int32_t y;
};

CharPlace placeOf(const TitleDocument* doc, const TitleBox* box, const DrawFrame& f, const TitleChar* ch) {
  CharPlace p;
  p.line = &box->lines[ch->lineIndex];
  p.lineY = saturate(int64_t(p.line->y) - f.firstLineY);
  p.x = saturate(f.margins.left + (int64_t(ch->layoutX) + 32 + p.line->xOffset + ch->glyphBearingX) / 64);
  const int64_t lineTop = int64_t(f.margins.top) + p.lineY + f.valign;
  const int64_t bearingY = rounded26(ch->glyphBearingY);
  const int32_t shift = sideShiftY(doc, ch);
  const uint32_t textFlags = (generation3Full() && ch->extension) ? ch->extension->textFlags : 0;
  if (textFlags & TEXT_SUPERSCRIPT)
    p.y = saturate(lineTop + p.line->height / 2 - bearingY - shift);
  else if (textFlags & TEXT_SUBSCRIPT)
    p.y = saturate(lineTop + int64_t(p.line->height) * 90 / 100 - bearingY - shift);
  else
    p.y = saturate(lineTop + p.line->ascent - bearingY + shift);
  return p;
}

bool drawable(const TitleChar* ch) { return ch->layoutAdvance > 0 && ch->charImage && ch->charImage->width > 0; }

// Rows of an image drawn at y so that it ends at the bottom limit.
int32_t rowsAbove(int32_t limit, int32_t y, int32_t height) {
  return saturate(std::min<int64_t>(height, int64_t(limit) - y));
}

// Walks the characters from the first visible one to the first whose line
// starts below the box; visit(ch, place or null) sees every character
// (null place for one that is not drawn), so that the marked block can follow
// the anchor and the cursor even where they have no image.
template <typename Visit>
void walkVisibleChars(const TitleDocument* doc, const TitleBox* box, const DrawFrame& f, Visit visit) {
  for (Node* n = &box->firstVisible->link; n; n = getNextNode(n)) {
    TitleChar* ch = charOf(n);
    if (!validLine(box, ch->lineIndex)) break;
    if (int64_t(box->lines[ch->lineIndex].y) - f.firstLineY >= f.bottomLimit) break;
    if (drawable(ch)) {
      const CharPlace place = placeOf(doc, box, f, ch);
      visit(ch, &place);
    } else {
      visit(ch, nullptr);
    }
  }
}

}  // namespace

void drawBoxShadows(const TitleDocument* doc, TitleBox* box) {
  if (!doc || !box || !box->boxImage) return;
  if (!box->firstVisible) {
    loggerMessage(6, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  const bool full = generation3Full();
  if (!full && box->shadowDistance == 0) return;
  const DrawFrame f = drawFrameOf(box);
  const int32_t boxDx = full ? 0 : boxShadowOffsetX(doc, box);
  const int32_t boxDy = full ? 0 : boxShadowOffsetY(doc, box);
  walkVisibleChars(doc, box, f, [&](TitleChar* ch, const CharPlace* place) {
    if (!place || !ch->shadowImage) return;
    const OpImage* shadow = ch->shadowImage;
    // The rows are cut at the character's own y, not at the shadow's.
    const int32_t rows = rowsAbove(f.bottomLimit, place->y, shadow->height);
    if (rows < 1) return;
    int64_t x = place->x;
    int64_t y = place->y;
    if (full) {
      const TitleCharExt* ext = ch->extension;
      if (!ext || !(ext->effectFlags & EFFECT_DROP_SHADOW)) return;
      x += int64_t(charShadowOffsetX(doc, ch)) - ext->shadowImageX;
      y += int64_t(charShadowOffsetY(doc, ch)) - ext->shadowImageY;
    } else {
      x += boxDx;
      y += boxDy;
    }
    blendImageRect(shadow, box->boxImage, saturate(x), saturate(y), 0, 0, shadow->width, rows, 0);
  });
}

void drawBoxText(const TitleDocument* doc, TitleBox* box) {
  if (!doc || !box || !box->boxImage) return;
  drawBoxShadows(doc, box);
  if (!box->firstVisible) {
    loggerMessage(6, __LINE__, kSource, TITLE_MODULE, " ");
    return;
  }
  const DrawFrame f = drawFrameOf(box);

  // The marked block holds the characters after the earlier of anchor and
  // cursor up to and including the later one.
  const TitleChar* cursor = box->cursor;
  const TitleChar* anchor = (markAnchor && cursor && markAnchor != cursor) ? markAnchor : nullptr;
  bool inside = false;
  if (anchor) {
    const uint32_t first = getNodePosition(&box->characters, &box->firstVisible->link);
    const uint32_t anchorAt = getNodePosition(&box->characters, &anchor->link);
    const uint32_t cursorAt = getNodePosition(&box->characters, &cursor->link);
    if (anchorAt == 0 || cursorAt == 0) {
      anchor = nullptr;  // an anchor or cursor of another list marks nothing here
    } else if (first > anchorAt && first <= cursorAt) {
      markBackward = 0;
      inside = true;
    } else if (first > cursorAt && first <= anchorAt) {
      markBackward = 1;
      inside = true;
    }
    // A block that ends above the first visible character is not drawn.
  }

  int32_t veilLine = -1;
  int64_t veilEnd = 0;
  walkVisibleChars(doc, box, f, [&](TitleChar* ch, const CharPlace* place) {
    if (place) {
      const OpImage* image = ch->charImage;
      if (inside) {
        int64_t vx = place->x;
        int64_t vw = std::max<int64_t>(
            int64_t(sideExtentX(doc, ch)) + rounded26(saturate(int64_t(ch->glyphAdvance) * ch->tracking / 100)),
            image->width);
        // Veils of one line join up, so that the spaces between marked
        // characters are veiled too.
        if (veilLine == ch->lineIndex && vx != veilEnd) {
          vw += vx - veilEnd;
          vx = veilEnd;
        }
        blendImageRect(nullptr, box->boxImage, saturate(vx), saturate(int64_t(f.margins.top) + place->lineY + f.valign),
                       0, 0, saturate(vw), place->line->height, 1);
        veilEnd = veilLine == ch->lineIndex ? std::max(veilEnd, vx + vw) : vx + vw;
        veilLine = ch->lineIndex;
      }
      const int32_t rows = rowsAbove(f.bottomLimit, place->y, image->height);
      if (rows > 0) blendImageRect(image, box->boxImage, place->x, place->y, 0, 0, image->width, rows, 0);
    }
    if (anchor && ch == anchor) {
      markBackward = inside ? 1 : 0;
      inside = !inside;
    } else if (anchor && ch == cursor) {
      markBackward = inside ? 0 : 1;
      inside = !inside;
    }
  });
}

void drawTextCursor(TitleBox* box, TitleChar* cursorChar) {
  if (!box || !box->boxImage || !cursorImage || cursorImage->width < 2 || !cursorImage->data) return;
  const BoxMargins m = boxMargins(box);
  int64_t x = m.left;
  int64_t y = m.top;
  int32_t height = 0;
  if (cursorChar && validLine(box, cursorChar->lineIndex)) {
    const LineEntry& line = box->lines[cursorChar->lineIndex];
    height = line.height;
    y += line.y;
    const int32_t advance = cursorChar->code == PARAGRAPH_MARKER ? 0 : rounded26(cursorChar->layoutAdvance);
    x += int64_t(rounded26(cursorChar->layoutX)) + advance + rounded26(line.xOffset);
  } else {
    height = box->lines[0].height;
    y += box->lines[0].y;
    Node* firstNode = getFirstNode(&box->characters);
    const TitleChar* first = firstNode ? charOf(firstNode) : nullptr;
    if (!first || first->code == PARAGRAPH_MARKER) {
      const int64_t quarter = (int64_t(box->width) + box->height) / 4;
      const int64_t inner =
          int64_t(boxImageWidth(box)) - (int64_t(box->marginLeft) + box->marginRight) * quarter / 100;
      const int32_t alignment = getParagraphAlignment(box);
      if (alignment == ALIGN_CENTER) x += inner / 2;
      else if (alignment == ALIGN_RIGHT) x += inner;
    } else {
      x += rounded26(first->layoutX);
    }
  }
  if (box->firstVisible && validLine(box, box->firstVisible->lineIndex)) y -= box->lines[box->firstVisible->lineIndex].y;
  y += verticalAlignOffset(box);

  const int32_t rows = std::min<int32_t>(height, cursorImage->height);
  if (rows < 1) return;
  const size_t stride = cursorImage->bytesPerRow / 4;
  auto* pixels = reinterpret_cast<uint32_t*>(cursorImage->data);
  for (int32_t row = 0; row < rows; ++row) {
    const uint32_t colour = (row / kCursorDash) % 2 == 0 ? kCursorDark : kCursorLight;
    pixels[size_t(row) * stride] = colour;
    pixels[size_t(row) * stride + 1] = colour;
  }
  blendImageRect(cursorImage, box->boxImage, saturate(x), saturate(y), 0, 0, 2, rows, 0);
}
