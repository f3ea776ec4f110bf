// The editor's character clipboard: styled copies of characters for cut,
// copy and paste inside the editor, and the plain text of each copy on the
// system clipboard in the generation-3 GUI.
#include <cstdlib>
#include <cstring>
#include <string>

#include "editorstate.h"
#include "edit.h"
#include "editinternal.h"
#include "logger.h"
#include "qnvelmgui.h"

NodeList charClipboard = {};

namespace {

constexpr const char* kSource = "src\\clipboard";

}  // namespace

TitleChar* copyCharForClipboard(const TitleChar* ch) {
  if (!ch) return nullptr;
  auto* copy = static_cast<TitleChar*>(std::malloc(sizeof(TitleChar)));
  if (!copy) return nullptr;
  std::memcpy(copy, ch, sizeof *copy);
  copy->link = Node{};
  copy->charImage = nullptr;
  copy->glyphMaps = nullptr;
  copy->shadowImage = nullptr;
  copy->ftLibrary = nullptr;
  copy->ftFace = nullptr;
  copy->extension = nullptr;
  if (generation3Full()) {
    copy->extension = static_cast<TitleCharExt*>(std::calloc(1, sizeof(TitleCharExt)));
    if (!copy->extension) {
      std::free(copy);
      return nullptr;
    }
    if (ch->extension) std::memcpy(copy->extension, ch->extension, sizeof *copy->extension);
  }
  return copy;
}

void clearCharClipboard() {
  while (Node* n = removeFirstNode(&charClipboard)) freeTitleChar(charOf(n));
}

namespace {

bool appendCopy(const TitleChar* ch, uint16_t code) {
  TitleChar* copy = copyCharForClipboard(ch);
  if (!copy) return false;
  copy->code = code;
  appendNodeWithData(&charClipboard, &copy->link, reinterpret_cast<uintptr_t>(copy));
  return true;
}

// The generation-3 GUI offers the copied codes to other programs as well;
// paragraph markers travel as the code 0xE004 itself.
void offerToSystemClipboard() {
  if (useNewGui != 1) return;
  std::u16string text;
  for (Node* n = getFirstNode(&charClipboard); n; n = getNextNode(n)) text.push_back(char16_t(charOf(n)->code));
  vgSetClipboardText(reinterpret_cast<const XCHAR*>(text.c_str()));
  systemClipboardNewer = 0;
}

void failCopy() {
  loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  clearCharClipboard();
}

// Plain text of another program, typed in with the current attributes; a
// line break starts a paragraph.
void pasteSystemText(TitleBox* box) {
  const int length = vgGetClipboardTextLength();
  if (length <= 0) return;
  std::u16string text(size_t(length) + 1, u'\0');
  const int got = vgGetClipboardText(reinterpret_cast<XCHAR*>(text.data()), length);
  if (got <= 0) return;
  text.resize(size_t(got));
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t code = text[i];
    if (code == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
      code = u'\n';
    }
    if (code == u'\n') code = char16_t(PARAGRAPH_MARKER);
    if (!insertCharAfter(box, box->cursor, uint16_t(code))) break;
  }
}

void pasteAfter(TitleBox* box, TitleChar* position) {
  for (Node* n = getFirstNode(&charClipboard); n; n = getNextNode(n)) {
    documentModified = 1;
    TitleChar* copy = copyCharForClipboard(charOf(n));
    if (!copy) break;
    if (!rerenderChar(box, copy)) {
      freeTitleChar(copy);
      break;
    }
    copy->link.data = reinterpret_cast<uintptr_t>(copy);
    insertNodeAfter(&box->characters, position ? &position->link : nullptr, &copy->link);
    if (!position) box->firstVisible = copy;
    position = copy;
    box->cursor = copy;
  }
}

}  // namespace

int32_t copySelectionToClipboard(TitleBox* box) {
  clearCharClipboard();
  TitleChar* earlier = nullptr;
  TitleChar* later = nullptr;
  if (!blockEnds(box, &earlier, &later)) return 0;
  for (TitleChar* c = nextChar(earlier); c; c = nextChar(c)) {
    if (!appendCopy(c, c->code)) {
      failCopy();
      return 0;
    }
    if (c == later) break;
  }
  offerToSystemClipboard();
  return 1;
}

int32_t copySelection(TitleBox* box) {
  if (!copySelectionToClipboard(box)) return 0;
  markAnchor = nullptr;
  markActive = 0;
  return 1;
}

int32_t cutSelection(TitleBox* box) {
  // A block whose copy failed stays in the text.
  if (!copySelectionToClipboard(box)) return 0;
  deleteSelection(box);
  return 1;
}

int32_t pasteClipboard(TitleBox* box) {
  if (!box) return 1;
  if (useNewGui == 1) {
    deleteSelection(box);
    if (systemClipboardNewer == 1) {
      pasteSystemText(box);
      return 1;
    }
  }
  pasteCharClipboard(box);
  return 1;
}

void pasteCharClipboard(TitleBox* box) {
  if (!box || !getFirstNode(&charClipboard)) return;
  pasteAfter(box, box->cursor);
}

void pasteParagraphClipboard(TitleBox* box) {
  if (!box || !getFirstNode(&charClipboard)) return;
  TitleChar* position = box->cursor;
  if (isMarker(charOf(getLastNode(&charClipboard)))) position = markerAtOrBefore(box->cursor);
  pasteAfter(box, position);
}

int32_t pasteAttributes() {
  Node* first = getFirstNode(&charClipboard);
  if (!first) return 1;
  if (blockAnchor(currentBox))
    setSelectionStyleWithExt(charOf(first));
  else
    setParagraphStyleWithExt(charOf(first));
  return 1;
}

void copyParagraphToClipboard() {
  TitleBox* box = currentBox;
  if (!box || !box->cursor) return;
  clearCharClipboard();
  TitleChar* marker = markerAtOrBefore(box->cursor);
  TitleChar* c = marker ? nextChar(marker) : firstCharOf(box);
  TitleChar* last = nullptr;
  bool copied = true;
  for (; c && !isMarker(c); c = nextChar(c)) {
    if (!(copied = appendCopy(c, c->code))) break;
    last = c;
  }
  // The closing marker carries the next paragraph's format, or at the end
  // of the text the look of the paragraph's last character.
  if (copied && last) copied = c ? appendCopy(c, c->code) : appendCopy(last, PARAGRAPH_MARKER);
  if (!copied) {
    failCopy();
  } else if (last) {
    offerToSystemClipboard();
  }
  markAnchor = nullptr;
  markActive = 0;
}
