// The requesters of the classic archive buttons: the archive requester's
// load, save or delete of a box, a page or all pages, and the kind questions
// that choose between a page and all pages. The archives themselves are the
// engine's (archive.h).
#pragma once

#include <cstdint>

// The kind questions of the classic requesters: the chosen kind, 0 cancel.
int32_t askArchiveSaveKind();   // 1 all pages, 2 page
int32_t askArchiveLoadKind();   // 1 replace all pages, 2 append all pages, 3 one page
int32_t askArchiveDeleteKind(); // 1 all pages, 2 page

// Classic requesters: 0 when the archive requester itself fails, else 1.
int32_t runBoxArchiveRequest();
int32_t runPageArchiveRequest();
int32_t runPagesArchiveRequest();
