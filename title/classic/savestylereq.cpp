#include "savestylereq.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editorstate.h"
#include "editorutil.h"
#include "logger.h"
#include "qncommon/homepath.h"
#include "qnvelmmsgq.h"
#include "qnvelmres.h"
#include "recordcodec.h"
#include "stylefile.h"

namespace {

constexpr const char* kSource = "src\\titleSaveStyleReq";
constexpr int kLineNoCategory = 194;
constexpr uint32_t kRequestFlags = 0x10001E;
constexpr uint32_t kListFlags = 0x10000;
constexpr int kNameLength = 16;

const XCHAR* text(uint32_t id) {
  const XCHAR* s = resGetString(editorStrings, id);
  return s ? s : u"";
}

void freeCategories(NodeList* list) {
  while (Node* n = removeFirstNode(list)) std::free(n);
}

long rowOf(const void* item) {
  if (!item) return -1;
  return static_cast<long>(reinterpret_cast<const LibraryCategory*>(item)->number) - 1;
}

struct Geometry {
  int32_t FHM, FH, AH, RH, PW;
  int32_t W(int32_t n) const { return vgConvertWidth(n); }
  int32_t GW(int32_t n) const { return vgConvertGadgetWidth(n); }
  Geometry() {
    FHM = vgGetFontHeightMonitor(vgGetDefaultMonitor());
    FH = vgGetFontHeight();
    AH = vgGetAddHeight();
    const int p = (vgGetVideoMode() == 1 || vgGetDefaultMonitor() == 1 || vgGetDVIMode() == 1) ? 4 : 2;
    RH = FH + 2 * vgConvertHeight(p);
    PW = 5 * GW(32) + 2 * (W(6) + 2 + 2 * W(2));
  }
};

}  // namespace

void updateCategoryDeleteButton(SaveStyleRequester* req) {
  if (req->currentCategory && req->currentCategory->isSystem == 1)
    vgDisableElement(req->categoryPanel, req->deleteCategoryButton);
  else
    vgEnableElement(req->categoryPanel, req->deleteCategoryButton);
}

uint32_t scanSaveStyleLibrary(SaveStyleRequester* req, const TitleChar* style) {
  freeLibraryEntries(&req->entries);
  freeCategories(&req->categories);
  req->foundEntry = nullptr;
  req->currentCategory =
      scanLibraryCategories(CLASSIC_STYLES_FOLDER, &req->categories, style ? style->styleCategory : nullptr, 0);
  if (!req->currentCategory) req->currentCategory = reinterpret_cast<LibraryCategory*>(getFirstNode(&req->categories));
  if (!req->currentCategory) {
    loggerMessage(3, kLineNoCategory, kSource, TITLE_MODULE, " ");
    freeCategories(&req->categories);
    return 0;
  }
  req->foundEntry = scanStyleLibrary(req->currentCategory->name, &req->entries, style, 0, 0);
  return 1;
}

NodeList* buildSaveStyleCategoryList(SaveStyleRequester* req) {
  auto* list = static_cast<NodeList*>(std::malloc(sizeof(NodeList)));
  if (!list) return nullptr;
  initList(list);
  appendCategoryRows(&req->categories, list);
  return list;
}

NodeList* buildSaveStyleNameList(SaveStyleRequester* req) {
  auto* list = static_cast<NodeList*>(std::malloc(sizeof(NodeList)));
  if (!list) return nullptr;
  initList(list);
  for (Node* n = getFirstNode(&req->entries); n; n = getNextNode(n)) {
    GadgetListElement* row = newGadgetListElement(0x101);
    if (!row) break;
    row->item = copyGadgetText(reinterpret_cast<const LibraryEntry*>(n)->displayName);
    if (!row->item) {
      freeGadgetListElement(row);
      break;
    }
    appendNodeWithData(list, &row->link, reinterpret_cast<uintptr_t>(row));
  }
  return list;
}

uint32_t createSaveStyleRequester(SaveStyleRequester* req, const TitleChar* style) {
  GadgetExtension* ext = vgAllocGadExt();
  if (!ext) return 0;
  if (scanSaveStyleLibrary(req, style) == 0) {
    vgFreeGadExt(ext);
    return 0;
  }
  const Geometry g;
  RequestDescriptor& d = req->request;
  d = RequestDescriptor{};
  d.width = static_cast<uint16_t>(g.W(20) + 10 * g.GW(32) + 8 * g.W(2) + 4 * g.W(6) + 8);
  d.height = static_cast<uint16_t>(g.AH + g.FHM + 2 * (g.AH + 8 + g.FHM + 3 * g.RH + g.W(6) + g.W(4)));
  d.msgQueue = msgQCommandGet();
  d.flags = kRequestFlags;
  d.title = text(1400);
  auto fail = [&]() -> uint32_t {
    vgFreeGadExt(ext);
    closeSaveStyleRequester(req);
    return 0;
  };
  if (vreqCreateRequest(&d) != 0) {
    d.panel = 0;
    return fail();
  }
  const VgHandle inner = d.panel;
  const int32_t top = g.FHM + g.AH + 4;
  const int32_t leftHeight = 2 * (g.AH + g.FHM + 3 * (g.RH + 2) + g.W(6) + g.W(4));
  const int32_t rightHeight = g.AH + g.W(4) + g.FHM + 2 * (g.W(6) + 3 * g.RH + 4);
  req->categoryPanel = vgCreatePanel(inner, 0, top, g.PW, leftHeight, 0x40, 0, 0);
  req->namePanel = vgCreatePanel(inner, g.W(20) + g.PW, top, g.PW, rightHeight, 0x40, 0, 0);
  if (!req->categoryPanel || !req->namePanel) return fail();
  vgBoxText(inner, text(1401), 0, 0, g.PW, top, 0x212);
  vgBoxText(inner, text(1404), g.W(20) + g.PW, 0, g.PW, top, 0x212);

  const int32_t listX = g.W(6) + 2;
  const int32_t listW = 5 * g.GW(32) + 4 * g.W(2);
  const int32_t below = g.W(4) + 2 + 6 * g.RH + g.W(6);
  const int32_t rowH = g.FHM + g.AH + 4;
  req->newCategoryButton = vgAddTextButton(req->categoryPanel, listX, below, listW, rowH, text(1402), 0, nullptr);
  req->deleteCategoryButton = vgAddTextButton(req->categoryPanel, listX,
                                              g.AH + g.FHM + 6 * g.RH + g.W(6) + 2 * g.W(4) + 6, listW, rowH,
                                              text(1403), 0, nullptr);
  XCHAR name[kNameLength + 1] = {};
  for (int i = 0; style && i < kNameLength && i < int(std::size(style->displayName)) && style->displayName[i]; ++i)
    name[i] = style->displayName[i];
  req->styleNameField = vgAddStringGadget(req->namePanel, listX, below, listW, rowH, name, kNameLength, 0, nullptr);
  if (!req->newCategoryButton || !req->deleteCategoryButton || !req->styleNameField) return fail();
  vgChangeElement(req->categoryPanel, req->newCategoryButton, 0x39, 0xE009, 0);
  vgChangeElement(req->categoryPanel, req->deleteCategoryButton, 0x39, 0xE002, 0);
  vgChangeElement(req->namePanel, req->styleNameField, 0x39, 0x74, 0);

  NodeList* rows = buildSaveStyleCategoryList(req);
  if (!rows) return fail();
  req->categoryList =
      vgAddListview(req->categoryPanel, listX, listX, listW, 6 * g.RH, rows, rowOf(req->currentCategory), kListFlags,
                    nullptr);
  freeGadgetList(req->categoryRows);
  req->categoryRows = rows;
  rows = buildSaveStyleNameList(req);
  if (!req->categoryList || !rows) {
    freeGadgetList(rows);
    return fail();
  }
  const long found = req->foundEntry ? static_cast<long>(req->foundEntry->number) - 1 : -1;
  req->styleNameList = vgAddListview(req->namePanel, listX, listX, listW, 6 * g.RH, rows, found, kListFlags, nullptr);
  freeGadgetList(rows);
  if (!req->styleNameList) return fail();
  updateCategoryDeleteButton(req);
  vgFreeGadExt(ext);
  return 1;
}

void closeSaveStyleRequester(SaveStyleRequester* req) {
  if (req->request.panel) vreqDeleteRequest(&req->request);
  req->request.panel = 0;
  freeLibraryEntries(&req->entries);
  freeCategories(&req->categories);
  req->currentCategory = nullptr;
  req->foundEntry = nullptr;
  freeGadgetList(req->categoryRows);
  req->categoryRows = nullptr;
}

void refreshSaveStyleLists(SaveStyleRequester* req, const TitleChar* style) {
  scanSaveStyleLibrary(req, style);
  NodeList* rows = buildSaveStyleCategoryList(req);
  if (!rows) return;
  vgChangeElement(req->categoryPanel, req->categoryList, 0x36, reinterpret_cast<uintptr_t>(rows), 0);
  vgChangeElement(req->categoryPanel, req->categoryList, 0x11, static_cast<uintptr_t>(rowOf(req->currentCategory)), 0);
  freeGadgetList(req->categoryRows);
  req->categoryRows = rows;
  rows = buildSaveStyleNameList(req);
  if (!rows) return;
  vgChangeElement(req->namePanel, req->styleNameList, 0x36, reinterpret_cast<uintptr_t>(rows), 0);
  const long found = req->foundEntry ? static_cast<long>(req->foundEntry->number) - 1 : 0;
  vgChangeElement(req->namePanel, req->styleNameList, 0x11, static_cast<uintptr_t>(found > 0 ? found : 0), 0);
  freeGadgetList(rows);
}

uint32_t deleteStyleCategory(SaveStyleRequester* req, const TitleChar* style) {
  uintptr_t data = 0, index = 0, count = 0;
  vgGetElementInfo(req->categoryPanel, req->categoryList, 0xF, &data);
  vgGetElementInfo(req->categoryPanel, req->categoryList, 0xC, &index);
  vgGetElementInfo(req->categoryPanel, req->categoryList, 0x14, &count);
  const std::string name = data ? reinterpret_cast<const char*>(data) : "";
  vgChangeElement(req->categoryPanel, req->categoryList, 0x11, index + 1 == count && index > 0 ? index - 1 : index, 0);
  vgChangeElement(req->categoryPanel, req->categoryList, 0x13, index, 0);

  const char* root = qn::homeRoot();
  // The row's data is a folder name from the listing; one that could step
  // out of the library deletes nothing.
  if (root && !name.empty() && storedNameIsSafe(name.c_str())) {
    const std::string below = std::string(CLASSIC_STYLES_FOLDER) + name;
    const std::string folder = std::string(root) + below + "/";
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = folder + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        std::remove(path.c_str());
      }
      closedir(dir);
    }
    removeHomeDir(below.c_str());
    std::remove((std::string(root) + below + ".uci").c_str());
  }
  refreshSaveStyleLists(req, style);
  updateCategoryDeleteButton(req);
  return 1;
}
