/*
 * Turns a category and file name from the old picture pool into a path under the stock image pool,
 * by looking the category up in a fixed table and, for textures alone, adjusting the file name to
 * the folder found.
 */
#include "legacypaths.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct CategoryFolder {
  const char* category;
  const char* folder;
};

// The old texture categories and the stock folders that replaced them.
constexpr CategoryFolder kTextureCategories[] = {
    {"concrete_0000", "concrete"}, {"elements_0000", "elements"},  {"fantasy_0000", "fantasy"},
    {"floor_0000", "floor"},       {"flora_0000", "flora"},        {"metal_0000", "metal"},
    {"metal_plates_0000", "plates"}, {"paper_0000", "paper"},      {"rock_0000", "rock"},
    {"skin_0000", "skin"},         {"stone_0000", "stone"},        {"textile_0000", "textile"},
    {"wall_0000", "wall"},         {"wood_0000", "wood"},
};

constexpr CategoryFolder kMaskCategories[] = {
    {"geometric_0000", "geometric"},
    {"forms_0000", "forms"},
};

// The result is either a table literal or the caller's own category pointer, so it must not
// outlive that argument.
template <size_t N>
const char* folderOf(const CategoryFolder (&table)[N], const char* category) {
  for (const CategoryFolder& entry : table)
    if (std::strcmp(entry.category, category) == 0) return entry.folder;
  // A category without an entry serves as the folder name itself, so names already in the new form
  // pass through.
  return category;
}

// The stock pictures of two categories were renamed with their folder:
// "leaf_01.jpg" became "flora_01.jpg" and "textil_01.jpg" "textile_01.jpg".
std::string stockFileName(const std::string& folder, const std::string& file) {
  // Finding the word guarantees at least four characters, so substr(4) cannot throw. The cut at 12
  // is exactly the length of "flora_01.jpg".
  if (folder == "flora" && file.find("leaf") != std::string::npos)
    return ("flora" + file.substr(4)).substr(0, 12);
  if (folder == "textile" && file.find("textil") != std::string::npos)
    return ("textile" + file.substr(6)).substr(0, 14);
  return file;
}

}  // namespace

// The buffer must hold LEGACY_PATH_SIZE bytes; a longer path is truncated but still terminated. A
// null category or file counts as empty.
void mapLegacyTexturePath(char* out, const char* category, const char* file) {
  if (!out) return;
  const std::string folder = folderOf(kTextureCategories, category ? category : "");
  const std::string name = stockFileName(folder, file ? file : "");
  std::snprintf(out, LEGACY_PATH_SIZE, "/imagepool/color/vexlin3ip/%s/%s", folder.c_str(), name.c_str());
}

void mapLegacyMaskPath(char* out, const char* category, const char* file) {
  if (!out) return;
  std::snprintf(out, LEGACY_PATH_SIZE, "/imagepool/alpha/vexlin3ip/%s/%s",
                folderOf(kMaskCategories, category ? category : ""), file ? file : "");
}
