// Named archives of single boxes, single pages and whole titles below the
// installation root: their files, and the load, save and delete that ask for
// an archive's name in the file requester.
//
// An archive file, little-endian:
//   u32 magic of its kind (the older magic is read the same way)
//   the 484-byte TitleDocument of the saving editor, so that a reader can
//     rescale the geometry to its own document
//   a box: one TitleBoxFormat (titlebox.h)
//   a page: one TitlePageFormat (titlepage.h)
//   all pages: u32 page count, then the pages in TitlePageFormat
#pragma once

#include <cstdint>
#include <cstdio>

#include "qnvelmreq.h"
#include "records.h"

constexpr uint32_t BOX_ARCHIVE_MAGIC = 0x9E700602;
constexpr uint32_t BOX_ARCHIVE_MAGIC_OLD = 0x9E700601;
constexpr uint32_t PAGE_ARCHIVE_MAGIC = 0x9E700502;
constexpr uint32_t PAGE_ARCHIVE_MAGIC_OLD = 0x9E700501;
constexpr uint32_t PAGES_ARCHIVE_MAGIC = 0x9E700702;
constexpr uint32_t PAGES_ARCHIVE_MAGIC_OLD = 0x9E700701;

// Kinds of archive, as the archive panel remembers them.
enum ArchiveKind : uint32_t {
  ARCHIVE_KIND_BOX = 1,
  ARCHIVE_KIND_PAGE = 2,
  ARCHIVE_KIND_PAGES = 3,
};

// Folders below QNHOME and extensions of the three kinds.
constexpr const char* BOX_ARCHIVE_FOLDER = "/programs/lettrino/archive/boxes/";
constexpr const char* PAGE_ARCHIVE_FOLDER = "/programs/lettrino/archive/pages/";
constexpr const char* PAGES_ARCHIVE_FOLDER = "/programs/lettrino/archive/";
constexpr const char* BOX_ARCHIVE_EXTENSION = ".bav";
constexpr const char* PAGE_ARCHIVE_EXTENSION = ".pav";
constexpr const char* PAGES_ARCHIVE_EXTENSION = ".aav";

// The message box the archives ask their questions with: the requester
// library's vreqTextRequest unless a test put a stand-in here.
using TextRequester = int32_t (*)(TextRequestDescriptor* desc);
extern TextRequester textRequester;

// The start flags of the editing run that page loads honour
// (START_FLAG_FIRST_ONLY).
extern uint32_t archiveStartFlags;

// ---- Archive operations; string ids follow useNewGui ----
// A new unlinked box, or null (cancel or failure).
TitleBox* loadBoxArchive();
// 0 after a failure, else 1 (also when cancelled or declined).
int32_t saveBoxArchive(TitleDocument* doc);
int32_t deleteBoxArchive();
TitlePage* loadPageArchive();
int32_t savePageArchive(TitleDocument* doc);
int32_t deletePageArchive();
// The classic member takes replace; the generation-3 member asks whether to
// replace or append and ignores the argument. 0 after a failure, else 1.
int32_t loadAllPagesArchive(int32_t replace);
int32_t saveAllPagesArchive(TitleDocument* doc);
int32_t deleteAllPagesArchive();

// The readers of an archive's bytes, from its magic on, into currentDocument's
// geometry: a new unlinked box or page, or null; for all pages 1 with the
// pages appended to pages, or 0 with nothing added.
TitleBox* readBoxArchiveFile(FILE* stream);
TitlePage* readPageArchiveFile(FILE* stream);
int32_t readPagesArchiveFile(FILE* stream, NodeList* pages);

// 1 to go on: the file does not exist or the user agreed to replace it.
int32_t confirmOverwrite(const char* path, uint32_t questionId);

// Links a box loaded from an archive on top of currentPage and shows it:
// 1 when it became currentBox, 0 when the redraw failed and it was freed.
int32_t placeLoadedBox(TitleBox* box);
// Links a loaded page after `after` (null: at the end), makes it current and
// shows it: 1 when shown, 0 when it was unlinked and freed again.
int32_t placeLoadedPage(TitlePage* page, TitlePage* after);
