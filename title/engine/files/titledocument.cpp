// The per-title document file: the loader with its fall-back chain of files
// and the saver of the current GUI family.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../engine/recordcodec.h"
#include "../engine/records.h"
#include "editorutil.h"
#include "logger.h"
#include "qncommon/bytes.h"
#include "qncommon/safefile.h"
#include "storedstream.h"
#include "titlefiles.h"
#include "titlebox.h"
#include "titlepage.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The file the last load opened and could not read, to be kept when a save
// replaces it; empty when the load found none such.
std::string damagedFile;

// A file that holds something: an empty one (which an earlier copier left for
// a missing template) or a folder of that name holds no title and does not
// stop the search.
bool holdsData(FILE* file) {
  struct stat st {};
  return file && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}


enum class MagicRule { Lite, Document, DocumentOrFull };

bool magicAccepted(uint32_t magic, MagicRule rule) {
  switch (rule) {
    case MagicRule::Lite:
      return magic == LITE_DOCUMENT_MAGIC;
    case MagicRule::Document:
      return magic == DOCUMENT_MAGIC || magic == DOCUMENT_MAGIC_V6;
    case MagicRule::DocumentOrFull:
      return magic == DOCUMENT_MAGIC || magic == DOCUMENT_MAGIC_V6 || magic == FULL_DOCUMENT_MAGIC;
  }
  return false;
}

struct Candidate {
  const char* format;
  uint32_t id;
  bool isLite;  // the title's lite file: it and every file after it need the lite magic
};

// The files of the current GUI family, in the order they are tried.
std::vector<Candidate> candidatesFor(uint32_t titleId) {
  if (liteMode) return {{LITE_FILE, titleId, true}, {FALLBACK_LQE, 0, false}};
  std::vector<Candidate> list;
  if (useNewGui) list.push_back({FULL_FILE, titleId, false});
  list.push_back({CLASSIC_FILE, titleId, false});
  list.push_back({LITE_FILE, titleId, true});
  list.push_back({FALLBACK_PRF, 0, false});
  list.push_back({FALLBACK_LQE, 0, false});
  return list;
}

}  // namespace

uint32_t loadTitleDocumentFile(TitleDocument* doc, NodeList* pages, uint32_t titleId, uint32_t startFlags) {
  if (!doc || !pages) return 0;
  copyTitleFileTemplates(titleId);
  damagedFile.clear();

  FilePtr file(nullptr, std::fclose);
  MagicRule rule = MagicRule::Document;
  bool liteTried = false;
  char path[PATH_MAX] = {};
  for (const Candidate& c : candidatesFor(titleId)) {
    liteTried = liteTried || c.isLite;
    if (!titleFilePath(c.format, c.id, path, sizeof path)) continue;
    file.reset(openHomeFile(path, "rb"));
    if (file && !holdsData(file.get())) file.reset();
    if (file) {
      if (liteMode || liteTried)
        rule = MagicRule::Lite;
      else
        rule = useNewGui ? MagicRule::DocumentOrFull : MagicRule::Document;
      break;
    }
  }
  if (!file) return 0;
  // From here every failure leaves a file that holds something unreadable.
  auto damaged = [&] {
    damagedFile = path;
    return 0u;
  };

  uint32_t magic = 0;
  if (!storedstream::readWord(file.get(), magic)) return damaged();
  if (!magicAccepted(magic, rule)) {
    loggerMessage(3, __LINE__, "src\\prefs", TITLE_MODULE, " ");
    return damaged();
  }

  std::array<uint8_t, TITLE_DOCUMENT_STORED_SIZE> docBytes;
  if (!storedstream::readExact(file.get(), docBytes.data(), docBytes.size())) return damaged();
  // Only the saved start-up flags are taken over from the stored document.
  qn::ByteReader flagsReader(docBytes.data() + storedFieldOffset(titleDocumentLayout, "startupFlags"), 4);
  doc->startupFlags = flagsReader.u32();
  // The stored document tells the page reader the scale the geometry was
  // saved at; one whose frame or scales cannot be used rescales nothing.
  auto stored = std::make_unique<TitleDocument>();
  qn::ByteReader docReader(docBytes.data(), docBytes.size());
  bool storedUsable = readTitleDocument(docReader, *stored);
  if (storedUsable) {
    initList(&stored->pages);
    initList(&stored->textureCache);
  }

  uint32_t storedCurrent = 0;
  uint32_t pageCount = 0;
  if (!storedstream::readWord(file.get(), storedCurrent) || !storedstream::readWord(file.get(), pageCount))
    return damaged();

  {
    storedstream::BusyPointer busy;
    TitleLoadBudget budget(TITLE_LOAD_IMAGE_BYTES, TITLE_LOAD_CHAR_PIXELS);
    uint32_t toRead = (startFlags & START_FLAG_FIRST_ONLY) ? std::min<uint32_t>(pageCount, 1) : pageCount;
    // The count is untrusted: pages are read one by one until it or the
    // stream runs out, so a huge count costs nothing before a page fails.
    for (uint32_t i = 0; i < toRead; ++i) {
      TitlePage* page = readTitlePage(doc, storedUsable ? stored.get() : nullptr, file.get(), startFlags);
      if (!page) {
        file.reset();
        loggerMessage(3, __LINE__, "src\\prefs", TITLE_MODULE, " ");
        return damaged();
      }
      appendNode(pages, &page->link);
    }
  }
  file.reset();
  return storedCurrent != 0 ? storedCurrent : countNodes(pages);
}

uint32_t saveTitleDocumentFile(NodeList* pages) {
  if (!currentDocument || !pages) return 0;
  if (currentTitleId != 0) {
    char markerPath[PATH_MAX];
    if (titleFilePath(MARKER_FILE, currentTitleId, markerPath, sizeof markerPath)) {
      qn::ByteWriter marker;
      marker.u32(guiModeUsed);
      // The marker's write errors are ignored.
      replaceFileContents(markerPath, marker.data(), marker.size());
    }
  }

  const char* format = CLASSIC_FILE;
  uint32_t magic = DOCUMENT_MAGIC;
  if (liteMode) {
    format = LITE_FILE;
    magic = LITE_DOCUMENT_MAGIC;
  } else if (useNewGui) {
    format = FULL_FILE;
    magic = FULL_DOCUMENT_MAGIC;
  }
  char path[PATH_MAX];
  if (!titleFilePath(format, currentTitleId, path, sizeof path)) return 0;

  // What the user had in a file that could not be read is not lost with it:
  // it moves aside, over an older one, once.
  if (!damagedFile.empty() && damagedFile == path) {
    const std::string kept = damagedFile + ".damaged";
    if (std::rename(path, kept.c_str()) != 0) {
      // Not replaced unless kept: the save fails and the file stays.
      loggerMessage(3, __LINE__, "src\\prefs", TITLE_MODULE, " ");
      return 0;
    }
    loggerMessage(4, __LINE__, "src\\prefs", TITLE_MODULE, " ");
    damagedFile.clear();
  }

  // The document is written to a new file that replaces the old one only
  // once every byte is out: a failed save leaves the last good title.
  const bool saved = qn::replaceFileSafely(path, [&](FILE* file) {
    qn::ByteWriter head;
    head.u32(magic);
    writeTitleDocument(head, *currentDocument);
    head.u32(getNodePosition(pages, currentPage ? &currentPage->link : nullptr));
    head.u32(countNodes(pages));
    if (!storedstream::writeExact(file, head.data(), head.size())) return false;
    storedstream::BusyPointer busy;
    for (Node* n = getFirstNode(pages); n; n = getNextNode(n)) {
      if (!writeTitlePage(file, reinterpret_cast<TitlePage*>(n))) return false;
    }
    return true;
  });
  return saved ? 1 : 0;
}
