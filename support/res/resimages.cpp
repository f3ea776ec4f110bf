// Image pools: one resource file per pool holding Windows bitmaps (type 2) and
// PNG pictures (types 0x1000, 0x1001) under numeric ids, read whole into memory
// as 32-bit pictures.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qncommon/homepath.h"
#include "resfile.h"

namespace qnres {
namespace {

struct Pool {
  std::string name;
  ImagePool id = 0;
  // Successful resLoadImages calls not yet matched by resFreeImages; the pool goes away with the
  // last one.
  uint32_t loads = 0;
  ImageMap images;
};

std::vector<std::unique_ptr<Pool>> pools;
// Starts at 1 because resLoadImages returns 0 for failure.
ImagePool nextPoolId = 1;

constexpr uint8_t kImageFlags = 0x20;

uint32_t loadPool(const char* name, Pool* pool) {
  std::string path = qn::homePath(std::string("/images/") + name + "_img.res");
  if (path.empty()) return kCannotOpen;
  std::vector<uint8_t> file;
  if (uint32_t err = readWholeFile(path, &file)) return err;
  return decodePoolFile(file, &pool->images);
}

}  // namespace

uint32_t decodePoolFile(std::span<const uint8_t> file, ImageMap* images) {
  try {
    uint32_t err = walkEntries(file, [&](const ResEntry& e) -> uint32_t {
      bool bitmap = e.numeric && e.type == kTypeBitmap;
      bool png = e.numeric && (e.type == kTypePng || e.type == kTypePngAlt);
      // Other entry types are skipped, but one standing last ends the walk with kNoImage, even
      // after pictures were decoded.
      if (!bitmap && !png) return e.last ? kNoImage : 0;
      auto image = std::make_unique<PoolImage>();
      if (bitmap) {
        if (uint32_t bitmapErr = decodeBitmap(e.data, image.get())) return bitmapErr;
      } else {
        uint32_t pngErr = 0;
        // A dropped picture leaves pngErr at 0, so the walk goes on; only kNoMemory stops it.
        if (!decodePng(e.data, image.get(), &pngErr)) return pngErr;
      }
      image->record.flags = kImageFlags;
      image->record.palette = nullptr;
      // Set once the pixels have their final size. Moving the unique_ptr into the map leaves the
      // PoolImage where it is, so this pointer stays good.
      image->record.pixels = image->pixels.data();
      // A second picture under an id already taken is never found; drop it.
      images->emplace(e.name, std::move(image));
      return 0;
    });
    if (err) return err;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return images->empty() ? kNoImage : 0;
}

}  // namespace qnres

using namespace qnres;

ImagePool resLoadImages(const char* name) {
  if (name == nullptr) {
    setError(kCannotOpen);
    return 0;
  }
  try {
    // A name already loaded shares its pool and id without reading the file again.
    for (auto& p : pools) {
      if (p->name == name) {
        ++p->loads;
        return p->id;
      }
    }
    auto pool = std::make_unique<Pool>();
    pool->name = name;
    pool->id = nextPoolId++;
    pool->loads = 1;
    // On failure the unique_ptr discards the pool with any pictures decoded so far; its id is not
    // reused.
    if (uint32_t err = loadPool(name, pool.get())) {
      setError(err);
      return 0;
    }
    // Read before the move, which leaves pool null.
    ImagePool id = pool->id;
    pools.push_back(std::move(pool));
    return id;
  } catch (const std::bad_alloc&) {
    setError(kNoMemory);
    return 0;
  }
}

ImagePool resLoadImagesOnDevice(const char* name, const char*) { return resLoadImages(name); }

ResImage* resGetImage(ImagePool pool, uint32_t id) {
  for (auto& p : pools) {
    if (p->id != pool) continue;
    auto it = p->images.find(id);
    if (it == p->images.end()) {
      setError(kNoImage);
      return nullptr;
    }
    // Still owned by the pool: the pointer dies when the last resFreeImages erases it.
    return &it->second->record;
  }
  setError(kNoGroup);
  return nullptr;
}

// Two loads of one name need two calls: the first lowers loads from 2 to 1, the second erases the
// pool. Unknown ids are ignored.
void resFreeImages(ImagePool pool) {
  for (auto it = pools.begin(); it != pools.end(); ++it) {
    if ((*it)->id != pool) continue;
    if ((*it)->loads > 1) {
      --(*it)->loads;
    } else {
      pools.erase(it);
      // Swapping with an empty vector also gives back the capacity that erase keeps.
      if (pools.empty()) std::vector<std::unique_ptr<Pool>>().swap(pools);
    }
    return;
  }
}
