// The editor's character clipboard: styled copies of characters for cut,
// copy and paste inside the editor, and the plain text of each copy on the
// system clipboard in the generation-3 GUI.
#include <cstdlib>
#include <cstring>
#include <string>

#include "../classic/editorutil.h"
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
