// Texture requests: the choice of a picture of the library tree through five
// lists, and the library's own (scripted) requester.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "txinternal.h"
#include "txlib_test.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLists = 5;

// Ties a folder of the first level to the type bit that offers it.
struct Kind {
  const char* folder;
  uint32_t type;
};
// In the order of their names, as every level of the tree is listed.
constexpr Kind kKinds[] = {{"alpha", TX_TYPE_ALPHA}, {"color", TX_TYPE_COLOR}};

struct Choice {
  // Need not match the positions: settings naming a picture outside the lists are kept while the
  // positions stay.
  TxPrefs prefs;
  int positions[kLists + 1] = {0, 0, 0, 0, 0, 0};  // by list number, 0 unused
};

// A walk through one list: its names and folder as they stood at the first entry.
struct ListCursor {
  std::vector<std::string> names;
  size_t next = 0;
  std::string folder;
  bool alphaKind = false;
};

}  // namespace

struct TxRequest {
  int32_t kind = TX_REQUEST_TEXTURE;
  // Every caller that wants shapes (the masks) sets the types; the others fill
  // faces, borders and backgrounds, which take colour pictures.
  uint32_t types = TX_TYPE_COLOR;
  uint32_t options = 0;
  std::u16string title;
  Choice choice;
  int32_t status = 0;
  // Set by txTestChooseFile; stays empty until then.
  std::string fileName;
  // One cursor a list, so walks through different lists do not disturb each other.
  ListCursor cursors[kLists + 1];
};

namespace {

// Guards the script and its user pointer as a pair; the counter is atomic and needs no lock.
std::mutex scriptLock;
TxRequestScript requestScript = nullptr;
void* requestScriptUser = nullptr;
std::atomic<int> requestsRun{0};

bool isPictureName(const std::string& name) {
  size_t dot = name.rfind('.');
  // A name that is all extension, such as ".png", does not count. Case is folded for ASCII letters
  // only, so the locale has no say.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "png" || ext == "jpg" || ext == "jpeg";
}

// Looks at the name without its extension: "oak_corner.png" is a corner piece, "oak_corner2.png"
// is not.
bool isCornerPiece(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string stem = name.substr(0, dot);
  static const std::string kMark = "_corner";
  return stem.size() >= kMark.size() && stem.compare(stem.size() - kMark.size(), kMark.size(), kMark) == 0;
}

// Sorted names of the folders (or of the picture files) in a folder below the
// root; names starting with '.' are no part of the library.
std::vector<std::string> listFolder(const std::string& belowRoot, bool pictures) {
  std::vector<std::string> names;
  std::error_code error;
  // Uses error codes in place of exceptions: a missing folder gives an empty list, and an error on
  // the way ends the walk with the names found so far.
  fs::directory_iterator it(tx::fullPath(belowRoot), error), end;
  for (; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeError;
    if (pictures ? (it->is_regular_file(typeError) && isPictureName(name)) : it->is_directory(typeError))
      names.push_back(name);
  }
  // The file system returns names in no fixed order, and positions are indexes into this list, so
  // it must come out alike each time.
  std::sort(names.begin(), names.end());
  return names;
}

std::string libraryFolder(const char* kind) { return std::string("/imagepool/") + kind; }

// Positions of list 1 count only the kinds offered: with both types and folders, "color" is at 1,
// but with colour alone it is at 0. A request of another kind has no names here, which leaves its
// other lists empty as well.
std::vector<std::string> kindNames(const TxRequest& r) {
  std::vector<std::string> names;
  if (r.kind != TX_REQUEST_TEXTURE) return names;
  for (const Kind& k : kKinds) {
    if ((r.types & k.type) == 0) continue;
    std::error_code error;
    if (fs::is_directory(tx::fullPath(libraryFolder(k.folder)), error)) names.push_back(k.folder);
  }
  return names;
}

// An empty string means there is nothing at that position; callers test for it instead of checking
// the range themselves.
std::string at(const std::vector<std::string>& names, int position) {
  return position >= 0 && static_cast<size_t>(position) < names.size() ? names[static_cast<size_t>(position)]
                                                                      : std::string();
}

// The folder below the root that the positions of lists 1 to level lead to.
std::string chosenFolder(const TxRequest& r, const int* positions, int level) {
  std::string kind = at(kindNames(r), positions[1]);
  if (kind.empty()) return {};
  std::string folder = libraryFolder(kind.c_str());
  // Reads the disk level by level, as the names in one folder depend on the choice above it.
  // Positions 0, 1, 0 at level 3 lead to the first kind, its second collection and the first
  // category in that.
  for (int list = 2; list <= level; ++list) {
    std::string name = at(listFolder(folder, false), positions[list]);
    if (name.empty()) return {};
    folder += "/" + name;
  }
  return folder;
}

// Textures whose path does not fit a settings record cannot be chosen and are
// left out of list 4.
std::vector<std::string> textureNames(const std::string& category) {
  std::vector<std::string> names = listFolder(category, true);
  // The 1 is the slash between folder and name, and the equal case is dropped because the
  // terminator needs a byte.
  std::erase_if(names, [&](const std::string& n) { return category.size() + 1 + n.size() >= TX_PREFS_PATH_SIZE; });
  return names;
}

std::vector<std::string> listNames(const TxRequest& r, int list, const int* positions) {
  switch (list) {
    case 1:
      return kindNames(r);
    case 2:
    case 3: {
      // Lists 2 and 3 show the folders inside the one chosen by the list before.
      std::string folder = chosenFolder(r, positions, list - 1);
      return folder.empty() ? std::vector<std::string>() : listFolder(folder, false);
    }
    case 4: {
      std::string folder = chosenFolder(r, positions, 3);
      return folder.empty() ? std::vector<std::string>() : textureNames(folder);
    }
    case 5: {
      // Icons are the picture files lying directly in the collection folder, so this list depends
      // on lists 1 and 2 but not on the category.
      std::string folder = chosenFolder(r, positions, 2);
      return folder.empty() ? std::vector<std::string>() : listFolder(folder, true);
    }
    default:
      return {};
  }
}

// The texture the positions lead to, or empty.
std::string chosenTexture(const TxRequest& r, const int* positions) {
  std::string folder = chosenFolder(r, positions, 3);
  if (folder.empty()) return {};
  std::string name = at(textureNames(folder), positions[4]);
  return name.empty() ? std::string() : folder + "/" + name;
}

// Where the positions lead to no texture, the settings keep what they had.
void takeChosenTexture(TxRequest& r) {
  std::string path = chosenTexture(r, r.choice.positions);
  if (!path.empty()) tx::setPrefsPath(r.choice.prefs, path);
}

// Moves the positions to the picture the settings name, when it is one of the
// lists (true); otherwise they stay.
bool findInLists(TxRequest& r, const std::string& path) {
  std::vector<std::string> parts;
  // Starts after the leading slash. "/imagepool/color/Wood/Oak/a.png" gives five parts, of which
  // parts 1 to 4 are the names to find in lists 1 to 4.
  for (size_t start = 1; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() != 5 || parts[0] != "imagepool") return false;
  // Works on its own positions, so a path that matches only partly leaves the request unchanged.
  int positions[kLists + 1] = {0, 0, 0, 0, 0, 0};
  for (int list = 1; list <= 4; ++list) {
    // Each list is built from the positions found so far, hence the order from 1 to 4.
    std::vector<std::string> names = listNames(r, list, positions);
    auto it = std::find(names.begin(), names.end(), parts[static_cast<size_t>(list)]);
    if (it == names.end()) return false;
    positions[list] = static_cast<int>(it - names.begin());
  }
  std::copy(std::begin(positions), std::end(positions), r.choice.positions);
  return true;
}

// Turns UTF-8 into UTF-16 and never fails: bytes that do not form a sequence become U+FFFD.
std::u16string wideName(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = 0xFFFD;
    // The leading bits of the first byte give the length; 0 marks a byte that cannot start a
    // sequence.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > utf8.size()) {
      ++i;
    } else {
      // Strips the length bits from the first byte: the mask is 0x1F for two bytes, 0x0F for three
      // and 0x07 for four.
      code = length == 1 ? c : c & (0x7F >> length);
      bool ok = true;
      for (size_t k = 1; k < length; ++k) {
        auto d = static_cast<unsigned char>(utf8[i + k]);
        if ((d & 0xC0) != 0x80) ok = false;
        code = (code << 6) | (d & 0x3F);
      }
      if (!ok || code > 0x10FFFF) code = 0xFFFD;
      // After a wrong continuation byte only one byte is skipped, so a good character right behind
      // the damage is still read.
      i += ok ? length : 1;
    }
    if (code >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D and
      // lower ten bits 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

// Rounds up to the strictest basic alignment; where that is 16, 20 becomes 32 and 32 stays.
size_t alignUp(size_t n) { return (n + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t); }

// One block holds the entry, its picture record, the pixels and the text, so
// txFreeListEntry is one free.
TxListEntry* makeEntry(const std::u16string& text, const std::vector<uint32_t>* pixels, uint32_t width,
                       uint32_t height, uint8_t flags) {
  // Each part starts at an aligned offset, because the block is cast to a different type at each
  // of them.
  size_t imageAt = alignUp(sizeof(TxListEntry));
  size_t pixelsAt = alignUp(imageAt + sizeof(TxResImage));
  size_t textAt = alignUp(pixelsAt + (pixels ? pixels->size() * sizeof(uint32_t) : 0));
  size_t total = textAt + (text.size() + 1) * sizeof(char16_t);
  // Zeroed memory leaves the image pointer null for entries without a picture.
  auto* block = static_cast<unsigned char*>(std::calloc(1, total));
  if (block == nullptr) return qn::failNull<TxListEntry>(TX_MODULE, TX_ERR_NOMEM);
  auto* entry = reinterpret_cast<TxListEntry*>(block);
  auto* textCopy = reinterpret_cast<char16_t*>(block + textAt);
  std::memcpy(textCopy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  entry->text = textCopy;
  entry->flags = flags;
  if (pixels != nullptr) {
    auto* image = reinterpret_cast<TxResImage*>(block + imageAt);
    image->width = width;
    image->height = height;
    image->flags = 0x20;
    image->pixels = reinterpret_cast<uint32_t*>(block + pixelsAt);
    std::memcpy(image->pixels, pixels->data(), pixels->size() * sizeof(uint32_t));
    // Points into the same block, so it must not be freed on its own and ends with the entry.
    entry->image = image;
    entry->pixelAspect = 1000;
  }
  return entry;
}

// Opaque mid grey, in the byte order makeThumbnail writes.
constexpr uint32_t kPlaceholderPixel = 0x808080FFu;

// Indexed by list number, so place 0 is only a filler.
const char16_t* kLabels[kLists + 1] = {u"", u"Library", u"Collection", u"Category", u"Texture", u"Icons"};

TxListEntry* makeListEntry(const ListCursor& cursor, int list, const std::string& name) {
  uint8_t flags = cursor.alphaKind ? TX_ENTRY_ALPHA : 0;
  // In list 1 each name is itself a kind, so the flag follows the name and not the kind currently
  // chosen.
  if (list == 1) flags = name == "alpha" ? TX_ENTRY_ALPHA : 0;
  if (list <= 3) return makeEntry(wideName(name), nullptr, 0, 0, flags);
  const std::string& folder = cursor.folder;
  std::string stem = name.substr(0, name.rfind('.'));
  if (list == 4 && isCornerPiece(name)) flags |= TX_ENTRY_MARKED;
  int boxWidth = list == 4 ? TX_THUMB_WIDTH : TX_ICON_SIDE;
  int boxHeight = list == 4 ? TX_THUMB_HEIGHT : TX_ICON_SIDE;
  tx::Picture picture;
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // Passing the box lets a large JPEG be decoded at reduced size before makeThumbnail brings it
  // down to the final one.
  if (tx::readPictureFile(tx::fullPath(folder + "/" + name), picture, boxWidth, boxHeight)) {
    tx::makeThumbnail(picture, boxWidth, boxHeight, width, height, pixels);
  } else if (list == 4) {
    // The caller's grid keeps only entries with an image and hands its places
    // back as positions of list 4, so an unreadable texture still needs one.
    width = TX_THUMB_WIDTH;
    height = TX_THUMB_HEIGHT;
    pixels.assign(static_cast<size_t>(width) * height, kPlaceholderPixel);
  } else {
    // An unreadable icon keeps its place in the list with text alone.
    return makeEntry(wideName(stem), nullptr, 0, 0, flags);
  }
  return makeEntry(wideName(stem), &pixels, width, height, flags);
}

// Must be asked before a list number indexes the cursors, positions or labels.
bool validList(int32_t list) { return list >= 1 && list <= kLists; }

}  // namespace

TxRequest* txAllocRequest(int32_t kind) {
  if (kind != TX_REQUEST_TEXTURE && kind != TX_REQUEST_FILE) return qn::failNull<TxRequest>(TX_MODULE, TX_ERR_ARGUMENT);
  auto* r = new (std::nothrow) TxRequest;
  if (r == nullptr) return qn::failNull<TxRequest>(TX_MODULE, TX_ERR_NOMEM);
  r->kind = kind;
  r->choice.prefs = tx::emptyPrefs();
  // A new texture request starts with the first texture already chosen, if there is one; a file
  // request has empty lists and keeps the empty record.
  takeChosenTexture(*r);
  return r;
}

// Entries handed out by txGetListEntry are blocks of their own and still have to be freed by their
// holder.
void txFreeRequest(TxRequest* request) { delete request; }

int32_t txAddOptions(TxRequest* request, uint32_t options) {
  if (request == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  // Options add up over calls; there is no way here to take one back.
  request->options |= options;
  return 0;
}

int32_t txSetTypes(TxRequest* request, uint32_t types) {
  if (request == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  request->types = types;
  // Other types renumber list 1, so the old positions could point to a different folder.
  std::fill(std::begin(request->choice.positions), std::end(request->choice.positions), 0);
  // Settings handed over before the types stay the choice while they are offered.
  std::string path = tx::prefsPath(request->choice.prefs);
  // Looks the current picture up again under the new types and falls back to the first texture
  // when it is no longer offered.
  if (path.empty() || !findInLists(*request, path)) takeChosenTexture(*request);
  return 0;
}

int32_t txSetTitleType(TxRequest* request, const XCHAR* title) {
  if (request == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  request->title = title ? title : u"";
  return 0;
}

int32_t txSetPrefs(TxRequest* request, const void* prefs) {
  if (request == nullptr || prefs == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  request->choice.prefs = tx::loadPrefs(prefs);
  std::string path = tx::prefsPath(request->choice.prefs);
  // The result is not needed: a picture outside the lists is still accepted as the setting, and
  // the positions stay.
  if (!path.empty()) findInLists(*request, path);
  return 0;
}

int32_t txGetPrefs(TxRequest* request, void* prefs, uint32_t size) {
  if (request == nullptr || prefs == nullptr || size < TX_PREFS_SIZE) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  tx::storePrefs(request->choice.prefs, prefs);
  return 0;
}

int32_t txRequest(TxRequest* request, int32_t) {
  if (request == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  TxRequestScript script;
  void* user;
  {
    // Only the copying is done under the lock. The script runs without it, so it may itself call
    // txTestSetRequestScript without a deadlock.
    std::lock_guard<std::mutex> g(scriptLock);
    script = requestScript;
    user = requestScriptUser;
  }
  ++requestsRun;
  // The script works directly on the request, so choice and file name are saved to undo its
  // changes unless it accepts.
  Choice before = request->choice;
  std::string fileBefore = request->fileName;
  // Without a script the request ends as not accepted, with outcome 0.
  int32_t outcome = script != nullptr ? script(request, user) : 0;
  if (outcome < 0) {
    request->choice = before;
    request->fileName = fileBefore;
    request->status = 0;
    loggerMessage(4, __LINE__, tx::kLogSource, tx::kLogModule, " ");
    return qn::failWith(TX_MODULE, TX_ERR_NONE);
  }
  // Only an outcome of exactly 1 accepts. Any other value from 0 up is a normal return with status
  // 0 and the old choice.
  request->status = outcome == 1 ? 1 : 0;
  if (request->status != 1) {
    request->choice = before;
    request->fileName = fileBefore;
  }
  return 0;
}

int32_t txGetStatus(TxRequest* request) { return request != nullptr ? request->status : 0; }

int32_t txGetFileName(TxRequest* request, char* buffer, uint32_t size) {
  if (request == nullptr || buffer == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  if (request->fileName.empty()) return qn::failWith(TX_MODULE, TX_ERR_NONE);
  // The terminator needs room too: a name of 10 characters takes a buffer of 11.
  if (request->fileName.size() >= size) return qn::failWith(TX_MODULE, TX_ERR_PATH);
  std::memcpy(buffer, request->fileName.c_str(), request->fileName.size() + 1);
  return 0;
}

// A walk begins with TX_LIST_FIRST and goes on with TX_LIST_NEXT until null with TX_ERR_NONE. The
// caller frees each entry with txFreeListEntry. A label needs no walk and leaves the cursor alone.
TxListEntry* txGetListEntry(TxRequest* request, int32_t list, int32_t mode) {
  if (request == nullptr || !validList(list)) return qn::failNull<TxListEntry>(TX_MODULE, TX_ERR_ARGUMENT);
  if (mode == TX_LIST_LABEL) return makeEntry(kLabels[list], nullptr, 0, 0, 0);
  ListCursor& cursor = request->cursors[list];
  if (mode == TX_LIST_FIRST) {
    const int* positions = request->choice.positions;
    // Names, folder and kind are fixed here, so a change of position during the walk does not mix
    // two folders; it shows after the next TX_LIST_FIRST.
    cursor.names = listNames(*request, list, positions);
    cursor.next = 0;
    cursor.folder = list >= 4 ? chosenFolder(*request, positions, list == 4 ? 3 : 2) : std::string();
    cursor.alphaKind = at(kindNames(*request), positions[1]) == "alpha";
  } else if (mode != TX_LIST_NEXT) {
    return qn::failNull<TxListEntry>(TX_MODULE, TX_ERR_ARGUMENT);
  }
  // Also the answer to TX_LIST_NEXT before any TX_LIST_FIRST, as the cursor is still empty.
  if (cursor.next >= cursor.names.size()) return qn::failNull<TxListEntry>(TX_MODULE, TX_ERR_NONE);
  return makeListEntry(cursor, list, cursor.names[cursor.next++]);
}

void txFreeListEntry(TxListEntry* entry) { std::free(entry); }

int32_t txGetListPos(TxRequest* request, int32_t list, int32_t) {
  if (request == nullptr || !validList(list)) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  return request->choice.positions[list];
}

int32_t txSetListPos(TxRequest* request, int32_t list, int32_t position, int32_t) {
  if (request == nullptr || !validList(list)) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  // Checked against the list as it stands on disk now, which may differ from the one a walk has
  // shown.
  std::vector<std::string> names = listNames(*request, list, request->choice.positions);
  if (position < 0 || static_cast<size_t>(position) >= names.size()) return qn::failWith(TX_MODULE, TX_ERR_NONE);
  request->choice.positions[list] = position;
  // The lists below show other folders after this, so their old positions mean nothing. A choice
  // in list 4 leaves the icon position alone.
  if (list <= 3)
    for (int below = list + 1; below <= kLists; ++below) request->choice.positions[below] = 0;
  // List 5 only records its position; icons do not change the chosen texture.
  if (list <= 4) takeChosenTexture(*request);
  return 0;
}

int32_t txGetAlphaValue(TxRequest* request, int32_t) {
  if (request == nullptr) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  return request->choice.prefs.version != 0 ? request->choice.prefs.transparency : 0;
}

int32_t txSetAlphaValue(TxRequest* request, int32_t value, int32_t) {
  // Needs TX_OPTION_ALPHA from txAddOptions first; reading the value does not.
  if (request == nullptr || (request->options & TX_OPTION_ALPHA) == 0) return qn::failWith(TX_MODULE, TX_ERR_ARGUMENT);
  TxPrefs& prefs = request->choice.prefs;
  if (prefs.version == 0) prefs = tx::emptyPrefs();
  prefs.transparency = static_cast<uint8_t>(value < 0 ? 0 : value > 100 ? 100 : value);
  return 0;
}

void txTestSetRequestScript(TxRequestScript script, void* user) {
  // Sets both under one lock, so txRequest cannot pair a new script with the old user pointer.
  std::lock_guard<std::mutex> g(scriptLock);
  requestScript = script;
  requestScriptUser = user;
}

// Called from within a script, the name lasts only if the script then returns 1; otherwise
// txRequest puts the former one back.
int32_t txTestChooseFile(TxRequest* request, const char* path) {
  if (request == nullptr || path == nullptr || !tx::isSafeLibraryPath(path)) return -1;
  request->fileName = path;
  return 0;
}

std::u16string txTestRequestTitle(const TxRequest* request) { return request ? request->title : std::u16string(); }

// Counts every txRequest call with a request, including those that ran no script or failed.
int txTestRequestCount() { return requestsRun.load(); }
