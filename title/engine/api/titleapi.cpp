// The exported title API: stored titles loaded by id into a read-only tree
// of page, box and line records for outside programs, which measure and draw
// them through the engine's own layout, character images and backgrounds.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "editorutil.h"
#include "titlefiles.h"
#include "boxbackground.h"
#include "layout.h"
#include "lettrino.h"
#include "logger.h"
#include "picture.h"
#include "qnftsupport.h"
#include "qnvelmgui.h"
#include "records.h"
#include "texturecache.h"
#include "titlebox.h"
#include "titlepage.h"

namespace {

constexpr const char* kSource = "src\\titleapi";
constexpr uint32_t USER_FONT_FLAG = 0x200;  // a font installed in the user font folder
constexpr uint32_t PROBE_RESCALED_FLAG = 0x10;

// The size titles are drawn for; 0 until set.
int32_t targetWidth = 0;
int32_t targetHeight = 0;

// Positions of a stored document can reach any i32; the tree's 26.6 values
// saturate instead of wrapping.
int32_t clamp26(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

template <typename Record>
Record* recordOf(void* handle) {
  return handle ? static_cast<Record*>(static_cast<void*>(TITLE_NODE_OF(handle))) : nullptr;
}

template <typename Record>
Record* newRecord(TitleNodeHeader* parent, uint32_t type) {
  auto* r = static_cast<Record*>(std::calloc(1, sizeof(Record)));
  if (!r) return nullptr;
  r->header.parent = parent;
  r->header.size = sizeof(Record);
  r->header.type = type;
  return r;
}

// Appends child behind the last child of parent.
void linkChild(TitleNodeHeader* parent, TitleNodeHeader* child, TitleNodeHeader*& last) {
  if (last)
    last->next = child;
  else
    parent->firstChild = child;
  last = child;
}

void freeSubtree(TitleNodeHeader* node) {
  while (node) {
    TitleNodeHeader* next = node->next;
    freeSubtree(node->firstChild);
    std::free(node);
    node = next;
  }
}

TitleChar* nextChar(const TitleChar* ch) { return reinterpret_cast<TitleChar*>(getNextNode(&ch->link)); }
TitleChar* firstCharOf(TitleBox* box) { return reinterpret_cast<TitleChar*>(getFirstNode(&box->characters)); }

// The line table row of a laid-out character; null for one that carries no line.
const LineEntry* lineEntryOf(const TitleBox* box, const TitleChar* ch) {
  if (!ch || ch->lineIndex < 0 || uint32_t(ch->lineIndex) >= box->lineCount) return nullptr;
  return &box->lines[ch->lineIndex];
}

// The character count steps after ch in the box's list, or null past its end.
TitleChar* stepChars(TitleChar* ch, uint32_t count) {
  for (uint32_t i = 0; ch && i < count; ++i) ch = nextChar(ch);
  return ch;
}

int32_t imageWidthOf(const OpImage* image) { return image ? image->width : 0; }

struct ShadowOffset {
  int32_t x = 0;
  int32_t y = 0;
};

// The drop shadow's offset of a character that has a shadow image: the box's
// classic shadow, or in the generation-3 full GUI the character's own.
ShadowOffset shadowOffsetOf(const TitleDocument* doc, const TitleBox* box, const TitleChar* ch) {
  ShadowOffset o;
  if (!ch->shadowImage) return o;
  if (!generation3Full()) {
    o.x = boxShadowOffsetX(doc, box);
    o.y = boxShadowOffsetY(doc, box);
  } else if (ch->extension && (ch->extension->effectFlags & EFFECT_DROP_SHADOW)) {
    o.x = charShadowOffsetX(doc, ch);
    o.y = charShadowOffsetY(doc, ch);
  }
  return o;
}

int64_t penX(const LineEntry& e, const TitleChar* ch) {
  return int64_t(e.xOffset) + ch->layoutX + ch->glyphBearingX;
}

TitleLineNode* buildTitleLineNode(TitleBoxNode* parent, TitleBox* box, TitleChar* first, TitleChar* last,
                                  int32_t alignment, uint32_t count, uint32_t lineIndex, int16_t originX,
                                  int16_t originY, TitleDocument* doc) {
  auto* line = newRecord<TitleLineNode>(&parent->header, TITLE_NODE_LINE);
  if (!line) return nullptr;
  line->tag = TITLE_LINE_TAG;
  line->charCount = uint16_t(std::min<uint32_t>(count, UINT16_MAX));
  line->alignment = uint16_t(alignment);
  line->box = box;
  line->lineIndex = lineIndex;
  line->originX = originX;
  line->originY = originY;
  line->document = doc;
  const LineEntry* e = first ? lineEntryOf(box, first) : nullptr;
  if (!e) {
    line->xEnd = 1;
    line->yEnd = 1;
    return line;
  }
  line->firstChar = first;
  line->lastChar = last;
  const int64_t valign = verticalAlignOffset(box);
  line->xStart = clamp26(penX(*e, first));
  line->baselineY = clamp26((valign + e->ascent + e->y) * 64 + int64_t(sideShiftY(doc, first)) * 64);
  line->yEnd = clamp26((valign + e->height - 2 * int64_t(originY)) * 64 - 64);
  // The end follows the line where alignment moved it, as the start does.
  const LineEntry* f = lineEntryOf(box, last);
  const int64_t lastShift = f ? f->xOffset : e->xOffset;
  line->xEnd = clamp26(lastShift + last->layoutX - 1 + (int64_t(imageWidthOf(last->charImage)) - originX) * 64);
  return line;
}

TitleBoxNode* buildTitleBoxNode(TitleNodeHeader* parent, TitleBox* box, int16_t originX, int16_t originY,
                                TitleDocument* doc) {
  auto* node = newRecord<TitleBoxNode>(parent, TITLE_NODE_BOX);
  if (!node) return nullptr;
  node->x0 = clamp26((int64_t(box->x) - originX) * 64);
  node->y0 = clamp26((int64_t(box->y) - 2 * int64_t(originY)) * 64);
  node->x1 = clamp26((int64_t(box->x) + box->width - 1 - originX) * 64);
  node->y1 = clamp26((int64_t(box->y) + box->height - 1 - 2 * int64_t(originY)) * 64);
  if (box->background.fillType == FILL_COLOR) {
    node->backgroundKind = (box->background.color & 0xFF) == 0 ? TITLE_BACKGROUND_TRANSPARENT : TITLE_BACKGROUND_COLOR;
    node->backgroundColor = box->background.color;
  } else {
    node->backgroundKind = TITLE_BACKGROUND_TEXTURE;
  }
  node->box = box;
  node->originX = originX;
  node->originY = originY;
  node->document = doc;

  layoutBox(doc, box, LAYOUT_DOCUMENT_NO_WRAP);

  TitleChar* ch = firstCharOf(box);
  int32_t alignment = ch ? ch->alignment : 0;
  TitleNodeHeader* lastChild = nullptr;
  // Every laid-out line gives one record; the bound also ends the walk over
  // characters that carry no line.
  for (uint32_t lineIndex = 0; ch && lineIndex < box->lineCount; ++lineIndex) {
    TitleChar* start = ch;
    if (ch->code == PARAGRAPH_MARKER) {
      alignment = ch->alignment;
      start = nextChar(ch);
    } else if (ch->code == ' ') {
      start = nextChar(ch);
    }
    uint32_t count = 0;
    TitleChar* last = nullptr;
    for (TitleChar* c = start; c && c->lineIndex == int32_t(lineIndex); c = nextChar(c)) {
      last = c;
      ++count;
    }
    TitleLineNode* line = buildTitleLineNode(node, box, count ? start : nullptr, last, alignment, count, lineIndex,
                                             originX, originY, doc);
    if (!line) {
      freeSubtree(node->header.firstChild);
      std::free(node);
      return nullptr;
    }
    linkChild(&node->header, &line->header, lastChild);
    ch = last ? nextChar(last) : start;
  }
  return node;
}

TitlePageNode* buildTitlePageNode(TitleNodeHeader* parent, TitlePage* page, uint32_t index, int16_t originX,
                                  int16_t originY, TitleDocument* doc) {
  auto* node = newRecord<TitlePageNode>(parent, TITLE_NODE_PAGE);
  if (!node) return nullptr;
  node->pageIndex = index;
  node->document = doc;
  TitleNodeHeader* lastChild = nullptr;
  for (Node* n = getFirstNode(&page->boxes); n; n = getNextNode(n)) {
    TitleBoxNode* box = buildTitleBoxNode(&node->header, reinterpret_cast<TitleBox*>(n), originX, originY, doc);
    if (!box) {
      freeSubtree(node->header.firstChild);
      std::free(node);
      return nullptr;
    }
    linkChild(&node->header, &box->header, lastChild);
  }
  return node;
}

// The generation of the GUI the title was last saved in, from its marker.
void chooseGuiFromMarker(uint32_t titleId) {
  uint32_t mode = GUI_MODE_CLASSIC;
  char path[PATH_MAX];
  if (titleFilePath(MARKER_FILE, titleId, path, sizeof path)) {
    if (FILE* f = openHomeFile(path, "rb")) {
      uint8_t b[4];
      if (std::fread(b, 1, 4, f) == 4) mode = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      std::fclose(f);
    }
  }
  if (mode == GUI_MODE_FULL) {
    useNewGui = 1;
    liteMode = 0;
  } else if (mode == GUI_MODE_CLASSIC) {
    useNewGui = 0;
    liteMode = 0;
  } else {
    useNewGui = 1;
    liteMode = 1;
  }
}

void freeDocument(TitleDocNode* node) {
  if (!node) return;
  freeSubtree(node->header.firstChild);
  freePageList(&node->pages);
  if (TitleDocument* doc = node->document) {
    while (Node* n = removeFirstNode(&doc->textureCache)) freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    doc->textureCacheBytes = 0;
    std::free(doc);
  }
  std::free(node);
}

// Restores the editor's current page and box on every way out of a load.
class EditorSelectionGuard {
 public:
  EditorSelectionGuard() : page_(currentPage), box_(currentBox) {
    currentPage = nullptr;
    currentBox = nullptr;
  }
  ~EditorSelectionGuard() {
    currentPage = page_;
    currentBox = box_;
  }
  EditorSelectionGuard(const EditorSelectionGuard&) = delete;
  EditorSelectionGuard& operator=(const EditorSelectionGuard&) = delete;

 private:
  TitlePage* page_;
  TitleBox* box_;
};

struct LineContext {
  TitleLineNode* line;
  TitleBox* box;
  TitleDocument* doc;
};

bool lineContextOf(void* handle, LineContext& c) {
  c.line = recordOf<TitleLineNode>(handle);
  if (!c.line || c.line->header.type != TITLE_NODE_LINE || !c.line->box || !c.line->document) return false;
  c.box = c.line->box;
  c.doc = c.line->document;
  return true;
}

TitleBoxNode* boxNodeOf(void* handle) {
  auto* node = recordOf<TitleBoxNode>(handle);
  if (!node || node->header.type != TITLE_NODE_BOX || !node->box) return nullptr;
  return node;
}

int32_t pixelOf26(int64_t v) { return int32_t(std::clamp<int64_t>((v + 32) / 64, INT32_MIN, INT32_MAX)); }

// A YUVA image of width x height with 2 pixels of border: the content
// rectangle is the inside.
OpImage* allocFramedImage(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > INT16_MAX || height > INT16_MAX) return nullptr;
  OpImage* image = opAllocImage(width, height, 1, 0);
  if (!image) return nullptr;
  image->visibleX = 2;
  image->visibleY = 2;
  image->visibleWidth = int16_t(std::max(0, width - 4));
  image->visibleHeight = int16_t(std::max(0, height - 4));
  return image;
}

}  // namespace

QN_API int32_t titleSetDocumentScale(int32_t width, int32_t height) {
  targetWidth = 0;
  targetHeight = 0;
  if (width == 0 || height == 0) return -1;
  targetWidth = width;
  targetHeight = height;
  return 0;
}

QN_API void* titleLoadDocument(uint32_t titleId) {
  EditorSelectionGuard selection;
  chooseGuiFromMarker(titleId);

  auto* node = newRecord<TitleDocNode>(nullptr, TITLE_NODE_DOCUMENT);
  auto* doc = static_cast<TitleDocument*>(std::calloc(1, sizeof(TitleDocument)));
  OpImage* probe = opAllocImage(-1, -1, 1, 0);
  if (!node || !doc || !probe) {
    std::free(node);
    std::free(doc);
    opFreeImage(probe);
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return nullptr;
  }
  initList(&node->pages);
  initList(&doc->pages);
  initList(&doc->textureCache);
  node->document = doc;

  // Without a target size the title is drawn for the project's own size, so
  // that no scale is made from a size of 0.
  const int32_t width = targetWidth > 0 ? targetWidth : probe->width;
  const int32_t height = targetHeight > 0 ? targetHeight : probe->height;
  documentScale = double(probe->width) / width;
  if (targetWidth && (targetWidth != probe->width || targetHeight != probe->height)) {
    if (OpImage* rescaled = opAllocImage(-1, -1, 1, PROBE_RESCALED_FLAG)) {
      opFreeImage(probe);
      probe = rescaled;
    }
  }
  doc->frameWidth = width;
  doc->frameHeight = 2.0 * height;
  doc->pixelAspect = vgGetPixelAspect(4);
  doc->widthFactor = probe->pixelAspect;
  const uint16_t probeWidth = uint16_t(probe->width);
  const uint16_t probeFrameHeight = uint16_t(std::min(2 * int32_t(probe->height), int32_t(UINT16_MAX)));
  fitDocumentToArea(doc, probeWidth, probeFrameHeight, probe->pixelAspect, probeWidth, probeFrameHeight,
                    probe->pixelAspect, int16_t(probeWidth), int16_t(probeFrameHeight));
  node->originX = probe->visibleX;
  node->originY = probe->visibleY;
  opFreeImage(probe);

  if (loadTitleDocumentFile(doc, &node->pages, titleId, 0) == 0) {
    // A title that cannot be read is drawn as one empty box of the screen's
    // size, on a page behind whatever pages were read before the failure.
    TitlePage* page = allocTitlePage(&node->pages);
    TitleBox* box = page ? allocTitleBox(doc, page, nullptr, nullptr, 0, 0, vgGetScreenWidth(), vgGetScreenHeight())
                         : nullptr;
    if (!box) {
      freeDocument(node);
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return nullptr;
    }
  }

  node->pageCount = countNodes(&node->pages);
  uint32_t index = 0;
  TitleNodeHeader* lastChild = nullptr;
  for (Node* n = getFirstNode(&node->pages); n; n = getNextNode(n), ++index) {
    TitlePageNode* page =
        buildTitlePageNode(&node->header, reinterpret_cast<TitlePage*>(n), index, node->originX, node->originY, doc);
    if (!page) {
      freeDocument(node);
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      return nullptr;
    }
    linkChild(&node->header, &page->header, lastChild);
  }
  return TITLE_HANDLE_OF(&node->header);
}

QN_API void titleUnloadDocument(void* document) {
  auto* node = recordOf<TitleDocNode>(document);
  if (!node || node->header.type != TITLE_NODE_DOCUMENT) return;
  freeDocument(node);
}

QN_API int32_t titleCheckDocumentFonts(void* document, uint32_t* flag) {
  if (flag) *flag = 0;
  auto* node = recordOf<TitleDocNode>(document);
  if (!node || !flag || node->header.type != TITLE_NODE_DOCUMENT) return 0;
  for (TitleNodeHeader* page = node->header.firstChild; page; page = page->next) {
    for (TitleNodeHeader* box = page->firstChild; box; box = box->next) {
      for (TitleNodeHeader* l = box->firstChild; l; l = l->next) {
        auto* line = reinterpret_cast<TitleLineNode*>(l);
        if (!line->firstChar) continue;
        for (TitleChar* ch = line->firstChar; ch; ch = nextChar(ch)) {
          uint32_t flags = 0;
          if (ftspGetFontFlags(ch->fontName, &flags) != 0)
            loggerMessage(4, __LINE__, kSource, TITLE_MODULE, " ");
          else if (flags & USER_FONT_FLAG)
            *flag = 1;
          if (ch == line->lastChar) break;
        }
      }
    }
  }
  return 0;
}

QN_API int32_t titleBoxDimension(void* box, uint32_t* width, uint32_t* height) {
  TitleBoxNode* node = boxNodeOf(box);
  if (!node || !width || !height) return TITLE_BAD_ARGUMENT;
  *width = uint32_t(std::max(0, node->box->width));
  *height = uint32_t(std::max(0, node->box->height));
  return TITLE_OK;
}

QN_API OpImage* titleCreateBoxImage(void* box) {
  TitleBoxNode* node = boxNodeOf(box);
  if (!node || !node->box->boxImage) return nullptr;
  TitleBox* b = node->box;
  clearImageToBlack(b->boxImage, b->boxImage->width, b->boxImage->height);
  renderBoxBackground(b);
  const int32_t w = b->boxImage->width;
  const int32_t h = b->boxImage->height;
  OpImage* image = allocFramedImage(w + 4, h + 4);
  if (!image) return nullptr;
  image->xOffset = int16_t(std::clamp<int64_t>(int64_t(b->x) - node->originX, INT16_MIN, INT16_MAX));
  image->yOffset = int16_t(std::clamp<int64_t>(int64_t(b->y) - node->originY, INT16_MIN, INT16_MAX));
  copyImageRect(b->boxImage, image, 2, 2, 0, 0, w, h);
  return image;
}

QN_API int32_t titleDrawBox(OpImage* destination, void* box, int32_t x, int32_t y) {
  TitleBoxNode* node = boxNodeOf(box);
  if (!destination || !node) return TITLE_BAD_ARGUMENT;
  TitleBox* b = node->box;
  renderBoxBackground(b);
  if (b->boxImage)
    blendImageRect(b->boxImage, destination, pixelOf26(x), pixelOf26(y), 0, 0, b->boxImage->width,
                   b->boxImage->height, BLEND_OVER);
  return TITLE_OK;
}

QN_API int32_t titlePenPosition(void* line, int32_t* x, uint32_t index) {
  LineContext c;
  if (!x || !lineContextOf(line, c)) return TITLE_BAD_ARGUMENT;
  *x = 0;
  if (!c.line->firstChar) return TITLE_OK;
  TitleChar* ch = stepChars(c.line->firstChar, index);
  const LineEntry* e = lineEntryOf(c.box, ch);
  if (!e) return TITLE_BAD_ARGUMENT;
  *x = clamp26(penX(*e, ch));
  return TITLE_OK;
}

QN_API int32_t titleBoundingBox(void* line, int32_t rectangle[4], uint32_t first, uint32_t count) {
  LineContext c;
  if (!rectangle || !lineContextOf(line, c)) return TITLE_BAD_ARGUMENT;
  const int64_t valign = verticalAlignOffset(c.box);
  if (!c.line->firstChar) {
    const LineEntry& e = c.box->lines[0];
    rectangle[0] = rectangle[2] = 0;
    rectangle[1] = clamp26((valign + e.y) * 64);
    rectangle[3] = clamp26((valign + e.y + e.height) * 64);
    return TITLE_OK;
  }
  TitleChar* ch = stepChars(c.line->firstChar, first);
  const LineEntry* e = lineEntryOf(c.box, ch);
  if (!e) return TITLE_BAD_ARGUMENT;
  int64_t y0 = (valign + e->y) * 64;
  int64_t y1 = (valign + e->y + e->height) * 64;
  int64_t x0 = penX(*e, ch);
  const ShadowOffset s = shadowOffsetOf(c.doc, c.box, ch);
  if (s.y < 0) y0 += int64_t(s.y) * 64;
  if (s.y > 0) y1 += int64_t(s.y) * 64;
  if (s.x < 0) x0 += int64_t(s.x) * 64;

  // No characters have no bounds (rather than a walk of 2^32 - 1 steps).
  if (count == 0) return TITLE_BAD_ARGUMENT;
  TitleChar* last = stepChars(ch, count - 1);
  const LineEntry* f = lineEntryOf(c.box, last);
  if (!f) return TITLE_BAD_ARGUMENT;
  int64_t x1 = penX(*f, last) + int64_t(imageWidthOf(last->charImage)) * 64 - 1;
  const ShadowOffset d = shadowOffsetOf(c.doc, c.box, last);
  if (d.x > 0) x1 += int64_t(d.x) * 64;
  rectangle[0] = clamp26(x0);
  rectangle[1] = clamp26(y0);
  rectangle[2] = clamp26(x1);
  rectangle[3] = clamp26(y1);
  return TITLE_OK;
}

QN_API OpImage* titleCreateLineImage(void* line, uint32_t first, uint32_t count) {
  LineContext c;
  int32_t rect[4];
  if (!lineContextOf(line, c) || titleBoundingBox(line, rect, first, count) != TITLE_OK) return nullptr;
  const int64_t heightPixels = ((((int64_t(rect[3]) - rect[1] + 33) >> 6) + 1) / 2) * 2 + 4;
  if (!c.line->firstChar) {
    OpImage* image = allocFramedImage(6, int32_t(std::min<int64_t>(heightPixels, INT16_MAX + 1)));
    if (!image) return nullptr;
    clearImageToBlack(image, image->width, image->height);
    image->xOffset = int16_t(std::clamp<int64_t>((int64_t(rect[0]) + 32) >> 6, INT16_MIN, INT16_MAX));
    image->yOffset = int16_t(std::clamp<int64_t>((int64_t(rect[1]) + 32) >> 6, INT16_MIN, INT16_MAX));
    return image;
  }

  layoutBox(c.doc, c.box, LAYOUT_DOCUMENT_NO_WRAP);
  const int64_t widthPixels = ((((int64_t(rect[2]) - rect[0] + 32) >> 6) + 1) / 2) * 2 + 4;
  if (widthPixels > INT16_MAX || heightPixels > INT16_MAX) return nullptr;
  OpImage* image = allocFramedImage(int32_t(widthPixels), int32_t(heightPixels));
  if (!image) return nullptr;
  clearImageToBlack(image, image->width, image->height);

  TitleChar* firstChar = stepChars(c.line->firstChar, first);
  const LineEntry* firstLine = lineEntryOf(c.box, firstChar);
  if (!firstLine) {
    opFreeImage(image);
    return nullptr;
  }
  // The rectangle reaches out to a negative shadow offset of the first
  // character: every character moves by it, so its shadow lands inside.
  const ShadowOffset lead = shadowOffsetOf(c.doc, c.box, firstChar);
  const int64_t shiftX = -std::min(0, lead.x);
  const int64_t shiftY = -std::min(0, lead.y);
  const int64_t base = int64_t(firstChar->layoutX) + firstChar->glyphBearingX;
  TitleChar* ch = firstChar;
  for (uint32_t i = 0; ch && i < count; ++i, ch = nextChar(ch)) {
    const LineEntry* e = lineEntryOf(c.box, ch);
    if (!e) break;
    // 2 pixels of border on either side, as the content rectangle says.
    const int64_t x = 2 + shiftX + ((int64_t(ch->layoutX) + ch->glyphBearingX - base + 32) >> 6);
    const int64_t y = 2 + shiftY + e->ascent + sideShiftY(c.doc, ch) - ((int64_t(ch->glyphBearingY) + 32) >> 6);
    if (ch->shadowImage) {
      const ShadowOffset s = shadowOffsetOf(c.doc, c.box, ch);
      int64_t sx = x + s.x;
      int64_t sy = y + s.y;
      const bool shadowOn = !generation3Full() || (ch->extension && (ch->extension->effectFlags & EFFECT_DROP_SHADOW));
      if (generation3Full() && ch->extension) {
        sx -= ch->extension->shadowImageX;
        sy -= ch->extension->shadowImageY;
      }
      if (shadowOn)
        blendImageRect(ch->shadowImage, image, clamp26(sx), clamp26(sy), 0, 0, ch->shadowImage->width,
                       ch->shadowImage->height, BLEND_OVER);
    }
    if (ch->charImage)
      blendImageRect(ch->charImage, image, clamp26(x), clamp26(y), 0, 0, ch->charImage->width,
                     ch->charImage->height, BLEND_OVER);
  }
  image->xOffset = int16_t(std::clamp<int64_t>(
      int64_t(marginToPixels(c.box, c.box->marginLeft)) + ((int64_t(rect[0]) + 32) >> 6), INT16_MIN, INT16_MAX));
  image->yOffset = int16_t(std::clamp<int64_t>(int64_t(verticalAlignOffset(c.box)) + firstLine->y, INT16_MIN, INT16_MAX));
  return image;
}

QN_API int32_t titleDrawText(OpImage* destination, void* line, int32_t x, int32_t y, uint32_t first,
                             uint32_t count) {
  LineContext c;
  if (!destination || !lineContextOf(line, c)) return TITLE_BAD_ARGUMENT;
  if (!c.line->firstChar) return TITLE_OK;
  int32_t rect[4];
  if (titleBoundingBox(line, rect, first, count) != TITLE_OK) return TITLE_FAILURE;
  TitleBox* box = c.box;
  if (!box->boxImage) return TITLE_FAILURE;
  clearImageToBlack(box->boxImage, box->boxImage->width, box->boxImage->height);
  box->firstVisible = c.line->firstChar;
  box->cursor = c.line->firstChar;
  layoutBox(c.doc, box, LAYOUT_DOCUMENT_NO_WRAP);
  drawBoxText(c.doc, box);

  // The rectangle is relative to the laid-out text; the box image holds it
  // from the first visible line on, below the top margin.
  const LineEntry* top = lineEntryOf(box, box->firstVisible);
  const int64_t topY = top ? top->y : 0;
  const int64_t left = marginToPixels(box, box->marginLeft);
  const int64_t sourceX = left + pixelOf26(rect[0]);
  const int64_t sourceY = int64_t(marginToPixels(box, box->marginTop)) + pixelOf26(rect[1]) - topY;
  const int64_t width = int64_t(pixelOf26(rect[2])) - pixelOf26(rect[0]) + 1;
  const int64_t height = int64_t(pixelOf26(rect[3])) - pixelOf26(rect[1]);
  // The box image was drawn from this line on; in the box, as the editor
  // shows it from its first line, the line stands further down. Only its rows
  // above the box's bottom margin are the box's, as the editor draws them: a
  // line that overflows the box leaves no pixel outside it.
  const int64_t boxFirstLineY = box->lineCount > 0 ? box->lines[0].y : 0;
  const int64_t rowInBox = sourceY + topY - boxFirstLineY;
  const int64_t bottom = int64_t(box->height) - marginToPixels(box, box->marginBottom);
  const int64_t skipped = std::max<int64_t>(0, -rowInBox);
  const int64_t rows = std::min(height, bottom - rowInBox) - skipped;
  if (width > 0 && rows > 0)
    blendImageRect(box->boxImage, destination, pixelOf26(x), clamp26(int64_t(pixelOf26(y)) + skipped),
                   clamp26(sourceX), clamp26(sourceY + skipped), clamp26(width), clamp26(rows), BLEND_OVER);
  return TITLE_OK;
}
