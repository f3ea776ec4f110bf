// Box, page and all-pages archives: the stored files and the file requester
// that names them.
#include "archive.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "editorutil.h"
#include "guientries.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/homepath.h"
#include "qncommon/safefile.h"
#include "qnvelmreq.h"
#include "recordcodec.h"
#include "redraw.h"
#include "storedstream.h"
#include "titlebox.h"
#include "titlepage.h"

TextRequester textRequester = vreqTextRequest;
uint32_t archiveStartFlags = 0;

namespace {

using namespace storedstream;

constexpr const char* kSource = "src\\archive";

constexpr uint32_t kMessageTitle = 1000;
constexpr uint32_t kQuestionTitle = 1001;
constexpr uint32_t kOkButton = 1;
constexpr uint32_t kYesNoFlags = TEXTREQ_OK | TEXTREQ_CANCEL | TEXTREQ_YESNO;

// Path and display-name buffers of the file requester.
constexpr size_t kPathBufferSize = 2048;
constexpr uint16_t kBufferLimit = 0x7FF;

// A new archive is written beside the old one under this suffix and renamed
// over it once complete, so that a failed save leaves the old archive whole.

struct ArchiveType {
  const char* folder;
  const char* extension;
  uint32_t magic;
  uint32_t oldMagic;
  // String ids: classic, then generation 3.
  uint32_t loadTitle[2];
  uint32_t saveTitle[2];
  uint32_t deleteTitle[2];
  uint32_t overwriteQuestion;
  uint32_t loadFailure;
  uint32_t saveFailure;
};

constexpr ArchiveType kBoxArchive{BOX_ARCHIVE_FOLDER, BOX_ARCHIVE_EXTENSION, BOX_ARCHIVE_MAGIC, BOX_ARCHIVE_MAGIC_OLD,
                                  {1952, 4610}, {1953, 4613}, {1951, 4616}, 1963, 1961, 1962};
constexpr ArchiveType kPageArchive{PAGE_ARCHIVE_FOLDER, PAGE_ARCHIVE_EXTENSION, PAGE_ARCHIVE_MAGIC,
                                   PAGE_ARCHIVE_MAGIC_OLD, {2271, 4611}, {2272, 4614}, {2270, 4617}, 2282, 2280, 2281};
constexpr ArchiveType kPagesArchive{PAGES_ARCHIVE_FOLDER, PAGES_ARCHIVE_EXTENSION, PAGES_ARCHIVE_MAGIC,
                                    PAGES_ARCHIVE_MAGIC_OLD, {3012, 4612}, {3012, 4615}, {3010, 4618}, 3022, 3020, 3021};

// The generation-3 question before an all-pages load.
constexpr uint32_t kReplaceQuestionText = 4619;
constexpr uint32_t kReplaceButtonText = 4620;
constexpr uint32_t kAppendButtonText = 4621;
constexpr uint32_t kAnswerReplace = 1;
constexpr uint32_t kAnswerAppend = 3;

constexpr uint32_t kRedrawBoxLoaded = 3;

uint32_t byGui(const uint32_t (&ids)[2]) { return ids[useNewGui == 1 ? 1 : 0]; }

const XCHAR* editorString(uint32_t id) { return resGetString(editorStrings, id); }

TitlePage* pageOf(Node* n) { return reinterpret_cast<TitlePage*>(n); }

// The file requester in one mode; the chosen path with the kind's extension,
// or empty when the user cancelled.
std::string requestArchiveFile(const ArchiveType& type, uint32_t mode, uint32_t titleId) {
  char path[kPathBufferSize] = {};
  XCHAR displayName[kPathBufferSize] = {};
  FileRequestDescriptor desc{};
  desc.title = editorString(titleId);
  desc.directory = type.folder;
  desc.presetName = nullptr;
  desc.mode = mode;
  desc.path = path;
  desc.pathMax = kBufferLimit;
  desc.displayName = displayName;
  desc.displayNameMax = kBufferLimit;
  if (vreqFileRequest(&desc) != 0 || desc.result != 1) return {};
  path[kPathBufferSize - 1] = 0;
  if (path[0] == 0) return {};
  return std::string(path) + type.extension;
}

// A failure told in the editor's message requester; a program without the
// editor's GUI only logs it.
void tellFailure(uint32_t textString) {
  if (const auto show = guiEntryPoints().showMessageRequester) show(kMessageTitle, textString, kOkButton);
}

// The answer of a message box; 0 when the requester cannot run.
uint32_t askText(TextRequestDescriptor& desc) {
  desc.result = 0;
  if (!textRequester || textRequester(&desc) != 0) {
    loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
    return 0;
  }
  return desc.result;
}

// The content after the magic and the stored document.
using ContentWriter = bool (*)(FILE* stream, TitleDocument* doc);

bool writeArchiveFile(FILE* stream, uint32_t magic, const TitleDocument* doc, ContentWriter content,
                      TitleDocument* contentDoc) {
  qn::ByteWriter header;
  header.u32(magic);
  TitleDocument stored = doc ? *doc : TitleDocument{};
  writeTitleDocument(header, stored);
  if (!writeExact(stream, header.data(), header.size())) return false;
  return content(stream, contentDoc);
}

// Replaces the archive safely (qn::replaceFileSafely); false after any
// failure, with no new file left and the old archive untouched.
bool storeArchive(const std::string& target, uint32_t magic, TitleDocument* doc, ContentWriter content) {
  const std::string path = qn::homePath(target);
  if (path.empty()) return false;
  return qn::replaceFileSafely(path, [&](FILE* stream) { return writeArchiveFile(stream, magic, doc, content, doc); });
}

int32_t saveArchive(const ArchiveType& type, TitleDocument* doc, ContentWriter content) {
  const std::string file = requestArchiveFile(type, FILEREQ_SAVE, byGui(type.saveTitle));
  if (file.empty()) return 1;
  if (!confirmOverwrite(file.c_str(), type.overwriteQuestion)) return 1;
  bool ok;
  {
    BusyPointer busy;
    ok = storeArchive(file, type.magic, doc, content);
  }
  if (ok) return 1;
  loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  tellFailure(type.saveFailure);
  return 0;
}

int32_t deleteArchive(const ArchiveType& type) {
  const std::string file = requestArchiveFile(type, FILEREQ_DELETE, byGui(type.deleteTitle));
  if (file.empty()) return 1;
  BusyPointer busy;
  removeHomeFile(file.c_str());
  return 1;
}

// Reads the magic of the kind and the stored document of an archive.
bool readArchiveHeader(FILE* stream, const ArchiveType& type, TitleDocument& stored) {
  uint8_t header[4 + TITLE_DOCUMENT_STORED_SIZE];
  if (!readExact(stream, header, sizeof header)) return false;
  qn::ByteReader in(header, sizeof header);
  const uint32_t magic = in.u32();
  return in.ok() && (magic == type.magic || magic == type.oldMagic) && readTitleDocument(in, stored);
}

bool writeBoxContent(FILE* stream, TitleDocument*) { return currentBox && writeTitleBox(stream, currentBox) == 1; }

bool writePageContent(FILE* stream, TitleDocument*) {
  return currentPage && writeTitlePage(stream, currentPage) == 1;
}

bool writePagesContent(FILE* stream, TitleDocument* doc) {
  if (!doc) return false;
  if (!writeWord(stream, countNodes(&doc->pages))) return false;
  for (Node* n = getFirstNode(&doc->pages); n; n = getNextNode(n))
    if (writeTitlePage(stream, pageOf(n)) != 1) return false;
  return true;
}

void showLoadFailure(const ArchiveType& type) {
  loggerMessage(3, __LINE__, kSource, TITLE_MODULE, " ");
  tellFailure(type.loadFailure);
}

// Puts the loaded pages at the end of the document, after freeing its own
// pages when replacing. An empty archive leaves the title as it is: replacing
// with it would leave a title without pages.
void takeLoadedPages(NodeList& loaded, bool replace) {
  if (countNodes(&loaded) == 0) return;
  if (replace) {
    freePageList(&currentDocument->pages);
    currentPage = nullptr;
    currentBox = nullptr;
  }
  TitlePage* last = nullptr;
  while (Node* n = removeFirstNode(&loaded)) {
    last = pageOf(n);
    appendNodeWithData(&currentDocument->pages, n, reinterpret_cast<uintptr_t>(last));
  }
  currentPage = last;
  currentBox = last->currentBox;
}

}  // namespace

TitleBox* readBoxArchiveFile(FILE* stream) {
  TitleDocument stored{};
  if (!stream || !currentDocument || !readArchiveHeader(stream, kBoxArchive, stored)) return nullptr;
  // An archive is read under a title file's bound: a few bytes of it must
  // not take the machine's memory or minutes of rendering.
  TitleLoadBudget budget(TITLE_LOAD_IMAGE_BYTES, TITLE_LOAD_CHAR_PIXELS);
  return readTitleBox(currentDocument, &stored, stream);
}

TitlePage* readPageArchiveFile(FILE* stream) {
  TitleDocument stored{};
  if (!stream || !currentDocument || !readArchiveHeader(stream, kPageArchive, stored)) return nullptr;
  TitleLoadBudget budget(TITLE_LOAD_IMAGE_BYTES, TITLE_LOAD_CHAR_PIXELS);
  return readTitlePage(currentDocument, &stored, stream, archiveStartFlags);
}

int32_t readPagesArchiveFile(FILE* stream, NodeList* pages) {
  TitleDocument stored{};
  if (!stream || !pages || !currentDocument || !readArchiveHeader(stream, kPagesArchive, stored)) return 0;
  uint32_t count = 0;
  if (!readWord(stream, count)) return 0;
  // Pages are read one by one, so a count beyond the bytes of the file fails
  // at the first missing page rather than reserving anything.
  NodeList read;
  initList(&read);
  // One budget for all the pages, as for a whole title file.
  TitleLoadBudget budget(TITLE_LOAD_IMAGE_BYTES, TITLE_LOAD_CHAR_PIXELS);
  for (uint32_t i = 0; i < count; ++i) {
    TitlePage* page = readTitlePage(currentDocument, &stored, stream, archiveStartFlags);
    if (!page) {
      freePageList(&read);
      return 0;
    }
    appendNodeWithData(&read, &page->link, reinterpret_cast<uintptr_t>(page));
  }
  while (Node* n = removeFirstNode(&read)) appendNodeWithData(pages, n, n->data);
  return 1;
}

int32_t confirmOverwrite(const char* path, uint32_t questionId) {
  FILE* existing = openHomeFile(path, "r+b");
  if (!existing) return 1;
  std::fclose(existing);
  TextRequestDescriptor desc{};
  desc.title = editorString(kQuestionTitle);
  desc.text = editorString(questionId);
  desc.flags = kYesNoFlags;
  return askText(desc) == 1 ? 1 : 0;
}

TitleBox* loadBoxArchive() {
  const std::string file = requestArchiveFile(kBoxArchive, FILEREQ_LOAD, byGui(kBoxArchive.loadTitle));
  if (file.empty()) return nullptr;
  BusyPointer busy;
  TitleBox* box = nullptr;
  if (FILE* stream = openHomeFile(file.c_str(), "r+b")) {
    box = readBoxArchiveFile(stream);
    std::fclose(stream);
  }
  if (!box) showLoadFailure(kBoxArchive);
  return box;
}

int32_t saveBoxArchive(TitleDocument* doc) { return saveArchive(kBoxArchive, doc, writeBoxContent); }

int32_t deleteBoxArchive() { return deleteArchive(kBoxArchive); }

TitlePage* loadPageArchive() {
  const std::string file = requestArchiveFile(kPageArchive, FILEREQ_LOAD, byGui(kPageArchive.loadTitle));
  if (file.empty()) return nullptr;
  BusyPointer busy;
  TitlePage* page = nullptr;
  if (FILE* stream = openHomeFile(file.c_str(), "r+b")) {
    page = readPageArchiveFile(stream);
    std::fclose(stream);
  }
  if (!page) showLoadFailure(kPageArchive);
  return page;
}

int32_t savePageArchive(TitleDocument* doc) { return saveArchive(kPageArchive, doc, writePageContent); }

int32_t deletePageArchive() { return deleteArchive(kPageArchive); }

int32_t loadAllPagesArchive(int32_t replace) {
  const std::string file = requestArchiveFile(kPagesArchive, FILEREQ_LOAD, byGui(kPagesArchive.loadTitle));
  if (file.empty()) return 1;
  if (useNewGui == 1) {
    TextRequestDescriptor desc{};
    desc.text = editorString(kReplaceQuestionText);
    desc.okText = editorString(kReplaceButtonText);
    desc.thirdText = editorString(kAppendButtonText);
    desc.flags = TEXTREQ_OK | TEXTREQ_CANCEL | TEXTREQ_THIRD;
    const uint32_t answer = askText(desc);
    if (answer != kAnswerReplace && answer != kAnswerAppend) return 1;
    replace = answer == kAnswerReplace;
  }
  if (!currentDocument) return 0;
  BusyPointer busy;
  NodeList loaded;
  initList(&loaded);
  bool ok = false;
  if (FILE* stream = openHomeFile(file.c_str(), "r+b")) {
    ok = readPagesArchiveFile(stream, &loaded) == 1;
    std::fclose(stream);
  }
  if (!ok) {
    showLoadFailure(kPagesArchive);
    return 0;
  }
  takeLoadedPages(loaded, replace != 0);
  return 1;
}

int32_t saveAllPagesArchive(TitleDocument* doc) { return saveArchive(kPagesArchive, doc, writePagesContent); }

int32_t deleteAllPagesArchive() { return deleteArchive(kPagesArchive); }

int32_t placeLoadedBox(TitleBox* box) {
  if (!box) return 0;
  if (!currentPage) {
    freeTitleBox(box);
    return 0;
  }
  appendNodeWithData(&currentPage->boxes, &box->link, reinterpret_cast<uintptr_t>(box));
  box->z = -int32_t(countNodes(&currentPage->boxes));
  if (redrawPageForBox(currentDocument, currentBox, box, kRedrawBoxLoaded) != 1) {
    removeNode(&currentPage->boxes, &box->link);
    freeTitleBox(box);
    return 0;
  }
  currentBox = box;
  currentPage->currentBox = box;
  documentModified = 1;
  return 1;
}

int32_t placeLoadedPage(TitlePage* page, TitlePage* after) {
  if (!page) return 0;
  if (!currentDocument) {
    freeTitlePage(page);
    return 0;
  }
  NodeList* pages = &currentDocument->pages;
  if (after)
    insertNodeAfter(pages, &after->link, &page->link);
  else
    appendNode(pages, &page->link);
  page->link.data = reinterpret_cast<uintptr_t>(page);
  TitlePage* previous = currentPage;
  if (setCurrentPage(previous, page) != 1) {
    removeNode(pages, &page->link);
    freeTitlePage(page);
    return 0;
  }
  if (redrawPageForBox(currentDocument, nullptr, currentBox, 0) == 1) {
    documentModified = 1;
    return 1;
  }
  setCurrentPage(page, previous);
  removeNode(pages, &page->link);
  freeTitlePage(page);
  return 0;
}
