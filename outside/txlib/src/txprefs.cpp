// Texture settings records: 112 stored bytes, read and written through a copy
// so that callers may hand any 112 bytes of their own records.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qncommon/homepath.h"
#include "qncommon/moderr.h"
#include "txinternal.h"

namespace tx {

TxPrefs loadPrefs(const void* bytes) {
  TxPrefs prefs;
  std::memcpy(&prefs, bytes, sizeof prefs);
  return prefs;
}

void storePrefs(const TxPrefs& prefs, void* bytes) { std::memcpy(bytes, &prefs, sizeof prefs); }

// Clears the whole record first, so the path is filled with terminators; setPrefsPath relies on
// that when it copies only the characters.
TxPrefs emptyPrefs() {
  TxPrefs prefs;
  std::memset(&prefs, 0, sizeof prefs);
  prefs.version = TX_PREFS_VERSION;
  prefs.kind = TX_PREFS_NONE;
  return prefs;
}

// Puts the bytes together lowest first, the reverse of the loop in txSetColor: 0x11223344 is
// stored as 44 33 22 11 on any machine.
uint32_t prefsColor(const TxPrefs& prefs) {
  return static_cast<uint32_t>(prefs.color[0]) | (static_cast<uint32_t>(prefs.color[1]) << 8) |
         (static_cast<uint32_t>(prefs.color[2]) << 16) | (static_cast<uint32_t>(prefs.color[3]) << 24);
}

bool isSafeLibraryPath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\\') != std::string::npos) return false;
  size_t start = 1;
  // Running up to and including the size makes a trailing slash show as an empty last name, so
  // "/a/" is refused like "/a//b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string prefsPath(const TxPrefs& prefs) {
  if (prefs.version == 0 || prefs.kind != TX_PREFS_FILE) return {};
  // Searches within the field only, as the bytes come from callers and may have no terminator.
  const void* end = std::memchr(prefs.path, '\0', sizeof prefs.path);
  if (end == nullptr) return {};
  std::string path(prefs.path, static_cast<const char*>(end));
  return isSafeLibraryPath(path) ? path : std::string();
}

bool setPrefsPath(TxPrefs& prefs, const std::string& path) {
  // A path as long as the field is refused, because the terminator needs the last byte.
  if (path.size() >= sizeof prefs.path) return false;
  // Transparency outlives a change of picture, except from a record with version 0, whose fields
  // are not used.
  uint8_t transparency = prefs.version != 0 ? prefs.transparency : 0;
  prefs = emptyPrefs();
  prefs.kind = TX_PREFS_FILE;
  prefs.transparency = transparency;
  std::memcpy(prefs.path, path.data(), path.size());
  return true;
}

std::string fullPath(const std::string& belowRoot) {
  if (qn::homeRoot() == nullptr) return belowRoot;
  return qn::homePath(belowRoot);
}

}  // namespace tx

TxPrefs* txAllocPrefs(int32_t) {
  auto* prefs = static_cast<TxPrefs*>(std::malloc(sizeof(TxPrefs)));
  if (prefs == nullptr) return qn::failNull<TxPrefs>(TX_MODULE, TX_ERR_NOMEM);
  *prefs = tx::emptyPrefs();
  return prefs;
}

void txFreePrefs(TxPrefs* prefs, int32_t) { std::free(prefs); }

int32_t txSetPrefsFileName(TxPrefs* prefs, const char* path, int32_t) {
  if (prefs == nullptr || path == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  std::string name = path;
  // A full path below the root is kept without it, as the library names pictures.
  if (const char* root = qn::homeRoot()) {
    // Trailing slashes of the root are not counted. With root "/data/", "/data/imagepool/a.png"
    // becomes "/imagepool/a.png", while "/database/a.png" stays whole because a slash must follow
    // the root.
    size_t n = std::strlen(root);
    while (n > 1 && root[n - 1] == '/') --n;
    if (name.size() > n && name.compare(0, n, root, n) == 0 && name[n] == '/') name.erase(0, n);
  }
  if (!tx::isSafeLibraryPath(name)) return qn::failWith(TX_MODULE, TX_ERR_PATH);
  // The change is made on a copy and stored at the end, so a refused path leaves the caller's
  // record as it was.
  TxPrefs record = tx::loadPrefs(prefs);
  if (!tx::setPrefsPath(record, name)) return qn::failWith(TX_MODULE, TX_ERR_PATH);
  tx::storePrefs(record, prefs);
  return 0;
}

int32_t txSetAlpha(void* prefs, int32_t alpha) {
  if (prefs == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  TxPrefs record = tx::loadPrefs(prefs);
  // Lets transparency be set before any picture or colour; setPrefsPath and txSetColor then carry
  // it over.
  if (record.version == 0) record = tx::emptyPrefs();
  record.transparency = static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 100 ? 100 : alpha);
  tx::storePrefs(record, prefs);
  return 0;
}

int32_t txSetColor(void* prefs, uint32_t color, int32_t mode) {
  if (prefs == nullptr || mode != 2) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  TxPrefs record = tx::loadPrefs(prefs);
  uint8_t transparency = record.version != 0 ? record.transparency : 0;
  record = tx::emptyPrefs();
  record.kind = TX_PREFS_COLOR;
  record.transparency = transparency;
  for (int i = 0; i < 4; ++i) record.color[i] = static_cast<uint8_t>(color >> (8 * i));
  tx::storePrefs(record, prefs);
  return 0;
}

uint32_t txGetColor(const void* prefs, int32_t what) {
  if (prefs == nullptr) return 0;
  TxPrefs record = tx::loadPrefs(prefs);
  bool isColor = record.version != 0 && record.kind == TX_PREFS_COLOR;
  if (what == 1) return isColor ? 1 : 0;
  // Zero stands for no colour but may also be a stored colour; only a call with what 1 tells them
  // apart.
  return isColor ? tx::prefsColor(record) : 0;
}
