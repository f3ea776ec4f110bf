#include "libraryscan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editorstate.h"
#include "editorutil.h"
#include "logger.h"
#include "opbridgecommon.h"
#include "picture.h"
#include "qncommon/homepath.h"
#include "qnzxtoollib.h"
#include "recordcodec.h"
#include "stylefile.h"
#include "surfacefill.h"
#include "texturecache.h"
#include "texturelib.h"

namespace {

constexpr const char* kSource = "src\\lettrino";
constexpr uint32_t kGuiYuva = 2;

// Log lines of a preview that cannot be rescaled: the picture-sized and the
// target operator image and the new GUI image, for a scan and an append.
struct RescaleLines {
  int source, target, image;
};
constexpr RescaleLines kScanLines{1477, 1472, 1466};
constexpr RescaleLines kAppendLines{1700, 1695, 1689};

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names taken from a folder listing fit their 128-byte fields; longer ones
// are left out rather than cut to a name that may belong to another item.
bool fitsName(const std::string& name) { return name.size() < LIBRARY_NAME_SIZE; }

std::string homeFolder(const std::string& below) {
  const char* root = qn::homeRoot();
  return root ? std::string(root) + below : std::string();
}

// Every name of a folder that is not hidden and not a folder itself.
std::vector<std::string> plainFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty() || folder.size() >= LIBRARY_PATH_SIZE) return names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (isDirectory(folder + name)) continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

template <typename T>
std::vector<T*> nodesOf(NodeList* list) {
  std::vector<T*> out;
  for (Node* n = getFirstNode(list); n; n = getNextNode(n)) out.push_back(reinterpret_cast<T*>(n));
  return out;
}

template <typename T>
void relink(NodeList* list, const std::vector<T*>& order, uint32_t firstNumber) {
  while (removeFirstNode(list)) {
  }
  uint32_t number = firstNumber;
  for (T* item : order) {
    item->number = number++;
    appendNodeWithData(list, &item->link, reinterpret_cast<uintptr_t>(item));
  }
}

void moveToFront(std::vector<LibraryCategory*>& order, const char* name, size_t position) {
  const auto it = std::find_if(order.begin(), order.end(),
                               [&](const LibraryCategory* c) { return std::strcmp(c->name, name) == 0; });
  if (it == order.end()) return;
  LibraryCategory* found = *it;
  order.erase(it);
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(position, order.size())), found);
}

void sortEntries(NodeList* list, uint32_t firstNumber) {
  std::vector<LibraryEntry*> order = nodesOf<LibraryEntry>(list);
  std::stable_sort(order.begin(), order.end(), [](const LibraryEntry* a, const LibraryEntry* b) {
    return std::strcmp(a->name, b->name) < 0;
  });
  relink(list, order, firstNumber);
}

LibraryEntry* newEntry(const std::string& name) {
  auto* entry = static_cast<LibraryEntry*>(std::calloc(1, sizeof(LibraryEntry)));
  if (entry) std::memcpy(entry->name, name.c_str(), name.size() + 1);
  return entry;
}

void freeEntry(LibraryEntry* entry) {
  if (entry->thumbnail) vgFreeImage(entry->thumbnail);
  std::free(entry);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The preview of a ".pic" as a GUI image of its own size, or null. The size
// words are checked against what the file holds before anything is allocated.
GuiImage* readPreview(const std::string& below) {
  FILE* f = openHomeFile(below.c_str(), "rb");
  if (!f) return nullptr;
  GuiImage* image = nullptr;
  uint8_t header[4];
  struct stat st {};
  if (std::fread(header, 1, 4, f) == 4 && fstat(fileno(f), &st) == 0) {
    const uint32_t width = header[0] | header[1] << 8;
    const uint32_t height = header[2] | header[3] << 8;
    const uint64_t bytes = uint64_t{width} * height * 4;
    if (bytes > 0 && uint64_t(st.st_size) >= 4 + bytes) image = vgAllocImage(kGuiYuva, int(width), int(height));
    if (image) {
      const uint32_t stride = image->bytesPerRow ? image->bytesPerRow : width * 4;
      bool whole = true;
      for (uint32_t y = 0; y < height && whole; ++y) {
        auto* row = static_cast<uint8_t*>(image->data) + size_t(y) * stride;
        whole = std::fread(row, 1, size_t(width) * 4, f) == size_t(width) * 4;
        for (uint32_t x = 0; x < width && whole; ++x) {
          const uint32_t word = le32(row + size_t(x) * 4);
          std::memcpy(row + size_t(x) * 4, &word, 4);
        }
      }
      if (!whole) {
        vgFreeImage(image);
        image = nullptr;
      }
    }
  }
  std::fclose(f);
  return image;
}

// An operator image that uses the pixels of a GUI image of its size.
OpImage* borrowPixels(GuiImage* image) {
  OpImage* op = opAllocImage(image->width, image->height, OP_IMAGE_YUVA, OP_ALLOC_NO_DATA);
  if (!op) return nullptr;
  op->data = static_cast<uint8_t*>(image->data);
  op->bytesPerRow = image->bytesPerRow ? image->bytesPerRow : uint32_t(image->width) * 4;
  return op;
}

void giveBack(OpImage* op) {
  if (!op) return;
  op->data = nullptr;
  opFreeImage(op);
}

// The preview scaled to width x height; the preview itself when a scaling
// image cannot be made.
GuiImage* rescaled(GuiImage* preview, uint16_t width, uint16_t height, const RescaleLines& lines) {
  if (preview->width == width && preview->height == height) return preview;
  GuiImage* target = vgAllocImage(kGuiYuva, width, height);
  if (!target) {
    loggerMessage(4, lines.image, kSource, TITLE_MODULE, " ");
    return preview;
  }
  OpImage* to = borrowPixels(target);
  if (!to) {
    loggerMessage(4, lines.target, kSource, TITLE_MODULE, " ");
    vgFreeImage(target);
    return preview;
  }
  OpImage* from = borrowPixels(preview);
  if (!from) {
    loggerMessage(4, lines.source, kSource, TITLE_MODULE, " ");
    giveBack(to);
    vgFreeImage(target);
    return preview;
  }
  opScaleImage(from, to, 0);
  giveBack(from);
  giveBack(to);
  vgFreeImage(preview);
  return target;
}

// The picture as stored, or null: a file that does not load is left out,
// not shown as the renderer's stand-in picture.
OpImage* loadPicture(const std::string& path) {
  const TextureLibrary& tx = textureLibrary();
  OpImage* picture = tx.getOpImageFile ? tx.getOpImageFile(path.c_str(), 0) : nullptr;
  if (picture && picture->data) return picture;
  opFreeImage(picture);
  return nullptr;
}

struct StyleWalk {
  NodeList* list;
  uint32_t nextNumber;
  LibraryEntry* match;
};

// The walk of one style category, appending to walk.list.
void walkStyles(const char* category, StyleWalk& walk, const TitleChar* currentStyle, uint16_t width,
                uint16_t height, const RescaleLines& lines) {
  if (!category || !storedNameIsSafe(category) || !category[0]) return;
  const std::string below = std::string(stylesFolder()) + category + "/";
  const std::string folder = homeFolder(below);
  const bool newGui = useNewGui == 1;
  for (const std::string& file : plainFiles(folder)) {
    const bool nameFile = file.find(".uci") != std::string::npos || (newGui && file.find(".ucn") != std::string::npos);
    if (!nameFile || file.size() < 4) continue;
    const std::string base = file.substr(0, file.size() - 4);
    if (!fitsName(base)) continue;
    LibraryEntry* entry = newEntry(base);
    if (!entry) continue;
    if (width == 0) {
      XCHAR name[STYLE_DISPLAY_NAME_SIZE] = {};
      if (zxtlUcFnReadUci(folder.c_str(), base.c_str(), name, STYLE_DISPLAY_NAME_SIZE) == 0)
        std::memcpy(entry->displayName, name, sizeof name);
      entry->number = walk.nextNumber++;
      appendNodeWithData(walk.list, &entry->link, reinterpret_cast<uintptr_t>(entry));
      continue;
    }
    GuiImage* preview = readPreview(below + base + ".pic");
    if (!preview) {
      freeEntry(entry);
      continue;
    }
    entry->thumbnail = rescaled(preview, width, height, lines);
    TitleChar* style = loadStyleFromLibrary(category, base.c_str());
    if (!style) {
      freeEntry(entry);
      continue;
    }
    entry->protectedStyle = style->legacyWord;
    entry->styleId = style->uniqueId;
    if (newGui) {
      for (size_t i = 0; i + 1 < STYLE_DISPLAY_NAME_SIZE && style->displayName[i]; ++i)
        entry->displayName[i] = style->displayName[i];
    } else {
      zxtlUcFnReadUci(folder.c_str(), base.c_str(), entry->displayName, STYLE_DISPLAY_NAME_SIZE);
    }
    entry->number = walk.nextNumber++;
    appendNodeWithData(walk.list, &entry->link, reinterpret_cast<uintptr_t>(entry));
    if (newGui && currentStyle && entry->styleId == currentStyle->uniqueId) walk.match = entry;
    freeTitleChar(style);
  }
}

}  // namespace

void sortLibraryCategories(NodeList* list) {
  if (!list) return;
  std::vector<LibraryCategory*> order = nodesOf<LibraryCategory>(list);
  std::stable_sort(order.begin(), order.end(), [](const LibraryCategory* a, const LibraryCategory* b) {
    return xcscmp(a->displayName, b->displayName) < 0;
  });
  if (useNewGui == 1) {
    const bool hasDefault = std::any_of(order.begin(), order.end(), [](const LibraryCategory* c) {
      return std::strcmp(c->name, "default_0000") == 0;
    });
    moveToFront(order, "default_0000", 0);
    moveToFront(order, "user_0000", hasDefault ? 1 : 0);
  }
  relink(list, order, 1);
}

LibraryCategory* scanLibraryCategories(const char* root, NodeList* list, const char* nameToFind,
                                       uint32_t includeSystem) {
  if (!root || !list) return nullptr;
  const std::string folder = homeFolder(root);
  LibraryCategory* found = nullptr;
  uint32_t number = countNodes(list) + 1;
  for (const std::string& file : plainFiles(folder)) {
    if (file.find(".uci") == std::string::npos || file.size() < 4) continue;
    const std::string name = file.substr(0, file.size() - 4);
    if (!fitsName(name)) continue;
    auto* category = static_cast<LibraryCategory*>(std::calloc(1, sizeof(LibraryCategory)));
    if (!category) continue;
    std::memcpy(category->name, name.c_str(), name.size() + 1);
    if (zxtlUcFnReadUci(folder.c_str(), name.c_str(), category->displayName, LIBRARY_NAME_SIZE) != 0) {
      std::free(category);
      continue;
    }
    if (FILE* marker = std::fopen((folder + name + "/systemdir").c_str(), "rb")) {
      category->isSystem = 1;
      std::fclose(marker);
    }
    if (category->isSystem == 1 && includeSystem == 0) {
      std::free(category);
      continue;
    }
    category->number = number++;
    appendNodeWithData(list, &category->link, reinterpret_cast<uintptr_t>(category));
    if (nameToFind && name == nameToFind) found = category;
  }
  sortLibraryCategories(list);
  return found;
}

int32_t scanImageLibrary(const char* root, NodeList* list, const LibraryCategory* category, const char* nameToFind,
                         uint16_t width, uint16_t height, const char* extension) {
  if (!root || !list || !category || !extension) return -1;
  LibraryEntry* found = nullptr;
  if (storedNameIsSafe(category->name) && category->name[0]) {
    const std::string folder = homeFolder(std::string(root) + category->name + "/");
    for (const std::string& file : plainFiles(folder)) {
      if (file.find(extension) == std::string::npos || !fitsName(file)) continue;
      LibraryEntry* entry = newEntry(file);
      if (!entry) continue;
      OpImage* picture = loadPicture(folder + file);
      if (picture && picture->type == OP_IMAGE_BYTE) {
        entry->thumbnail = makeOverlayThumbnail(picture, width, height);
      } else if (picture) {
        OpImage* small = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
        if (small && opScaleImage(picture, small, 0) == 0) {
          entry->thumbnail = convertToGuiImage(small);
          if (entry->thumbnail) small = nullptr;
        }
        opFreeImage(small);
        opFreeImage(picture);
      }
      if (!entry->thumbnail) {
        freeEntry(entry);
        continue;
      }
      appendNodeWithData(list, &entry->link, reinterpret_cast<uintptr_t>(entry));
      if (nameToFind && file == nameToFind) found = entry;
    }
  }
  sortLibraryEntries(list);
  if (!found) return -1;
  return static_cast<int32_t>(findNodePosition(list, &found->link)) - 1;
}

LibraryEntry* scanStyleLibrary(const char* category, NodeList* list, const TitleChar* currentStyle, uint16_t width,
                               uint16_t height) {
  if (!list) return nullptr;
  StyleWalk walk{list, countNodes(list) + 1, nullptr};
  walkStyles(category, walk, currentStyle, width, height, kScanLines);
  sortLibraryEntries(list);
  return width ? walk.match : nullptr;
}

LibraryEntry* appendStyleLibrary(const char* category, NodeList* list, const TitleChar* currentStyle, uint16_t width,
                                 uint16_t height) {
  if (!list) return nullptr;
  NodeList own;
  initList(&own);
  StyleWalk walk{&own, countNodes(list) + 1, nullptr};
  walkStyles(category, walk, currentStyle, width, height, kAppendLines);
  sortAppendedLibraryEntries(&own);
  while (Node* n = removeFirstNode(&own)) appendNodeWithData(list, n, n->data);
  return width ? walk.match : nullptr;
}

void sortLibraryEntries(NodeList* list) {
  if (list) sortEntries(list, 1);
}

void sortAppendedLibraryEntries(NodeList* list) {
  if (!list || !getFirstNode(list)) return;
  sortEntries(list, reinterpret_cast<LibraryEntry*>(getFirstNode(list))->number);
}

void freeLibraryEntries(NodeList* list) {
  if (!list) return;
  while (Node* n = removeFirstNode(list)) freeEntry(reinterpret_cast<LibraryEntry*>(n));
}

GadgetListElement* newGadgetListElement(uint32_t kind) {
  auto* e = static_cast<GadgetListElement*>(std::calloc(1, sizeof(GadgetListElement)));
  if (e) e->kind = kind;
  return e;
}

XCHAR* copyGadgetText(const XCHAR* text) {
  const size_t units = xcslen(text) + 1;
  auto* copy = static_cast<XCHAR*>(std::malloc(units * sizeof(XCHAR)));
  if (copy) std::memcpy(copy, text, units * sizeof(XCHAR));
  return copy;
}

void appendCategoryRows(const NodeList* categories, NodeList* list) {
  for (Node* n = getFirstNode(categories); n; n = getNextNode(n)) {
    const auto* category = reinterpret_cast<const LibraryCategory*>(n);
    GadgetListElement* row = newGadgetListElement(0x109);
    if (!row) break;
    row->item = copyGadgetText(category->displayName);
    row->userData = strdup(category->name);
    if (!row->item || !row->userData) {
      freeGadgetListElement(row);
      break;
    }
    appendNodeWithData(list, &row->link, reinterpret_cast<uintptr_t>(row));
  }
}

void freeGadgetListElement(GadgetListElement* element) {
  std::free(const_cast<void*>(element->item));
  std::free(element->userData);
  std::free(element);
}

void freeGadgetList(NodeList* list) {
  if (!list) return;
  while (Node* n = removeFirstNode(list)) freeGadgetListElement(reinterpret_cast<GadgetListElement*>(n));
  std::free(list);
}
