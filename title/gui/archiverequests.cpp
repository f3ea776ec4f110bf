// The classic requesters of the archive buttons and their kind questions.
#include "archiverequests.h"

#include <cstddef>

#include "archive.h"
#include "editorstate.h"
#include "guiinput.h"
#include "logger.h"
#include "qnvelmgui.h"
#include "qnvelmmsgq.h"
#include "qnvelmreq.h"
#include "records.h"
#include "redraw.h"

namespace {

constexpr const char* kSource = "src\\archive";

// Titles of the classic archive requesters and of the kind questions.
constexpr uint32_t kBoxRequestTitle = 1950;
constexpr uint32_t kPageRequestTitle = 2260;
constexpr uint32_t kPagesRequestTitle = 3000;
constexpr uint32_t kKindQuestionTitle = 3030;

const XCHAR* editorString(uint32_t id) { return resGetString(editorStrings, id); }

TitlePage* pageOf(Node* n) { return reinterpret_cast<TitlePage*>(n); }

// One row of text buttons under title 3030, each with its command shortcut:
// the answer of the pressed button, 0 for Cancel or quit.
struct KindButton {
  uint32_t text;
  char16_t key;
  int32_t answer;
};

template <size_t N>
int32_t askKind(const KindButton (&buttons)[N]) {
  constexpr uint32_t kShortcutAttribute = 0x39;
  constexpr uintptr_t kCommandQualifier = 0x20000;
  const int gap = vgConvertWidth(2);
  const int margin = vgConvertWidth(6);
  const int buttonWidth = vgConvertGadgetWidth(32);
  const int row = vgGetFontHeight(0) + vgGetAddHeight() + 4;
  RequestDescriptor request{};
  request.width = uint16_t(N * buttonWidth + (N - 1) * gap + 2 * margin);
  request.height = uint16_t(row + 2 * margin);
  request.msgQueue = msgQCommandGet();
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_CANCEL;
  request.title = editorString(kKindQuestionTitle);
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  VgHandle ids[N] = {};
  for (size_t i = 0; i < N; ++i) {
    ids[i] = vgAddTextButton(request.panel, margin + int(i) * (buttonWidth + gap), margin, buttonWidth, row,
                             editorString(buttons[i].text), 0, nullptr);
    if (!ids[i]) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      vreqDeleteRequest(&request);
      return 0;
    }
    vgChangeElement(request.panel, ids[i], kShortcutAttribute, kCommandQualifier + buttons[i].key, 0);
  }
  int32_t answer = 0;
  GuiMessage m{};
  for (bool done = false; !done && !quitRequested;) {
    const int32_t n = receiveGuiMessage(&m);
    if (n < 0) break;
    if (n != GUI_MESSAGE_SIZE) {
      loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
      continue;
    }
    if (m.type == GUI_MSG_WINDOW_CLOSED) quitRequested = 1;
    if (m.type != GUI_MSG_GADGET) continue;
    if (request.cancelGadget && m.u.gadget.id == request.cancelGadget) done = true;
    for (size_t i = 0; i < N; ++i)
      if (m.u.gadget.id == ids[i]) {
        answer = buttons[i].answer;
        done = true;
      }
  }
  vreqDeleteRequest(&request);
  return answer;
}

// The archive requester's answer: VREQ_ARCHIVE_LOAD, _SAVE, _DELETE, or 0
// for Cancel; -1 when it cannot run.
int32_t askArchiveOperation(uint32_t titleId) {
  ArchivesRequestDescriptor desc{editorString(titleId), 0};
  if (vreqArchivesRequest(&desc) != 0) return -1;
  return desc.result == 2 ? 0 : int32_t(desc.result);
}

void loadOnePageAtEnd() {
  if (TitlePage* page = loadPageArchive()) placeLoadedPage(page, pageOf(getLastNode(&currentDocument->pages)));
}

}  // namespace

int32_t askArchiveSaveKind() {
  static const KindButton buttons[] = {{3031, u'a', 1}, {3032, u'p', 2}};
  return askKind(buttons);
}

int32_t askArchiveLoadKind() {
  static const KindButton buttons[] = {{3040, u'r', 1}, {3041, u'a', 2}, {3042, u'p', 3}};
  return askKind(buttons);
}

int32_t askArchiveDeleteKind() {
  static const KindButton buttons[] = {{3050, u'a', 1}, {3051, u'p', 2}};
  return askKind(buttons);
}

int32_t runBoxArchiveRequest() {
  const int32_t operation = askArchiveOperation(kBoxRequestTitle);
  if (operation < 0) return 0;
  if (operation == VREQ_ARCHIVE_LOAD) {
    if (TitleBox* box = loadBoxArchive()) placeLoadedBox(box);
  } else if (operation == VREQ_ARCHIVE_SAVE) {
    saveBoxArchive(currentDocument);
  } else if (operation == VREQ_ARCHIVE_DELETE) {
    deleteBoxArchive();
  }
  return 1;
}

int32_t runPageArchiveRequest() {
  const int32_t operation = askArchiveOperation(kPageRequestTitle);
  if (operation < 0) return 0;
  if (operation == VREQ_ARCHIVE_LOAD) {
    if (currentDocument) loadOnePageAtEnd();
  } else if (operation == VREQ_ARCHIVE_SAVE) {
    savePageArchive(currentDocument);
  } else if (operation == VREQ_ARCHIVE_DELETE) {
    deletePageArchive();
  }
  return 1;
}

int32_t runPagesArchiveRequest() {
  const int32_t operation = askArchiveOperation(kPagesRequestTitle);
  if (operation < 0) return 0;
  const bool lite = liteMode != 0;
  if (operation == VREQ_ARCHIVE_LOAD) {
    const int32_t kind = lite ? 1 : askArchiveLoadKind();
    if (kind == 1 || kind == 2) {
      if (loadAllPagesArchive(kind == 1) && currentDocument) redrawPageForBox(currentDocument, nullptr, currentBox, 0);
    } else if (kind == 3 && currentDocument) {
      loadOnePageAtEnd();
    }
    return 1;
  }
  if (operation == VREQ_ARCHIVE_SAVE) {
    const int32_t kind = lite ? 1 : askArchiveSaveKind();
    if (kind == 1) return saveAllPagesArchive(currentDocument);
    if (kind == 2) return savePageArchive(currentDocument);
    return 1;
  }
  if (operation == VREQ_ARCHIVE_DELETE) {
    const int32_t kind = lite ? 1 : askArchiveDeleteKind();
    if (kind == 1) deleteAllPagesArchive();
    if (kind == 2) deletePageArchive();
  }
  return 1;
}
