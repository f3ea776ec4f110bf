// The process-wide font list and its face cache, shared by the list builder
// (fontcache.cpp) and the iterators and renderers (ftsupport.cpp).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qnftsupport.h"

namespace ftsp {

constexpr uint32_t kModule = 0x1380000;
// A face request finds more than this many faces open: the cache is emptied first.
constexpr uint32_t kMaxOpenFaces = 15;
// The user-font scan tries at most this many files.
constexpr uint32_t kMaxUserFonts = 1000;

// A face that was handed out by ftspObtainFace when its node was freed: it
// stays open until its last holder hands it back.
struct RetiredFace {
  FT_Face face;
  uint32_t pins;
};

struct FontList {
  // Guards everything below but lifecycleMutex and scanThread. Recursive, like
  // the kernel's mutex semaphore: a render looks the default font up under it.
  std::recursive_mutex mutex;
  NodeList nodes{};
  FT_Library library = nullptr;
  uint32_t openFaces = 0;
  uint32_t nextOpenNumber = 1;
  bool built = false;
  int startCount = 0;
  // Changes whenever nodes are freed, so that an FList can tell that the node
  // it points at is gone.
  uint32_t generation = 1;
  std::vector<RetiredFace> retiredFaces;

  // The Japanese mapping table: range pairs, then the values of every range.
  std::vector<uint16_t> japaneseRanges;  // first, last, first, last ...
  std::vector<uint16_t> japaneseValues;
  bool japaneseLoaded = false;

  // Orders init, exit, builds and rescans; taken before mutex, never under it.
  std::mutex lifecycleMutex;
  std::thread scanThread;
};

FontList& fontList();

// The font-list mutex, taken once the user-font scan of the last build is done
// (so that a lookup right after ftspInit sees the user fonts).
class ListLock {
 public:
  ListLock();
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// Builds the list when it is not built (lifecycleMutex must not be held).
void ensureFontListBuilt();

// The following need fontList().mutex held.
FontNode* findNodeExact(const XCHAR* name);
FontNode* findNodeWithSuffixes(const XCHAR* name);
// Opens (or finds open) the face of a node through the cache; null on failure.
FT_Face nodeFace(FontNode* node);
// The font of a display name whose face opens, trying name, name + " B",
// name + " I" and name + " B I" (each with the lookup's suffixes); null if none.
FontNode* cachedFontByName(const XCHAR* name);
// A node pointer an FList holds, or null when its build was freed since.
FontNode* liveNode(FontNode* node, uint32_t generation);

// Glyph mapping with the charmap preference (3,1), (0,0), (1,1), (3,0).
void mapCodesToGlyphs(FT_Face face, const uint16_t* codes, uint16_t* glyphs, uint32_t count);
// Selects the charmap of that platform and encoding; false when the face has none.
bool selectCharmap(FT_Face face, int platform, int encoding);
// The charmap the glyph mapping would choose is the Microsoft symbol one.
bool isSymbolFace(FT_Face face);
// 8 when a code of 32..126 or 160..255 has no glyph, else 0.
int glyphCheck(FT_Face face);
// Frees the Japanese table (at the last exit).
void freeJapaneseTable();

// The default font's display name for the current language.
const XCHAR* defaultFontName();

}  // namespace ftsp
