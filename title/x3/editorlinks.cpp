#include "editorlinks.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "edit.h"
#include "picture.h"
#include "records.h"

#define QN_WEAK __attribute__((weak))


QN_WEAK int32_t requestFontForCurrentStyle() { return 0; }
QN_WEAK uint32_t runKeyboardLoop(VgHandle) { return 0; }

void closeMainPanel(MainPanelRecord* panel) {
  if (!panel) return;
  if (panel->region) {
    removeNode(&openPanelRegions, &panel->region->link);
    std::free(panel->region);
    panel->region = nullptr;
  }
  if (panel->mainPanel) vgRemovePanel(panel->mainPanel);
  panel->mainPanel = 0;
  if (screenImage) showImageRect(screenImage, panel->x, panel->y, panel->width, panel->height);
}

const XCHAR* editorString(uint32_t id) {
  const XCHAR* text = resGetString(editorStrings, id);
  return text ? text : u"";
}

namespace {
std::map<std::pair<uint32_t, uint32_t>, GuiImage*>& imageCache() {
  static std::map<std::pair<uint32_t, uint32_t>, GuiImage*> cache;
  return cache;
}

const GuiImage* cachedImage(uint32_t pool, uint32_t id) {
  if (pool == 0) return nullptr;
  auto& cache = imageCache();
  auto it = cache.find({pool, id});
  if (it != cache.end()) return it->second;
  const ResImage* picture = resGetImage(pool, id);
  GuiImage* image = picture ? vgConvertResImage(picture) : nullptr;
  if (image) cache[{pool, id}] = image;
  return image;
}
}  // namespace

const GuiImage* editorImage(uint32_t id) { return cachedImage(editorImages, id); }
const GuiImage* toolkitImage(uint32_t id) { return cachedImage(vgGetGuiResource(), id); }

void freeEditorGuiImages() {
  for (auto& entry : imageCache()) vgFreeImage(entry.second);
  imageCache().clear();
}
