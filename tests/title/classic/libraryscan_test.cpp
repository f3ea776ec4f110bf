// The library scanners over a library tree made at test time: category and
// entry order (checked against an outside byte sort), numbering, finds,
// system categories, style name files by generation, and thumbnails checked
// against a box average computed by Pillow.
#include "libraryscan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editorstate.h"
#include "opbridgecommon.h"
#include "stylefile.h"
#include "texturecache.h"
#include "texturelib.h"
#include "libraryfixture.h"
#include "titlebox.h"

namespace {

namespace fs = std::filesystem;
using namespace libraryfixture;

std::string python() {
  const char* p = std::getenv("QN_PYTHON");
  return p ? p : "/usr/bin/python3";
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string utf8(const XCHAR* s) {
  std::string out;
  for (; *s; ++s) {
    const uint32_t c = *s;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

template <typename T>
std::vector<T*> items(const NodeList* list) {
  std::vector<T*> out;
  for (Node* n = getFirstNode(list); n; n = getNextNode(n)) out.push_back(reinterpret_cast<T*>(n));
  return out;
}

class LibraryScan : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "libscan_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    setenv("QNHOME", home_.c_str(), 1);
    useNewGui = 1;
    doc_ = TitleDocument{};
    doc_.scaleX = doc_.scaleY = 1.0;
    doc_.pixelAspect = 1000.0;
    initList(&doc_.pages);
    initList(&doc_.textureCache);
    currentDocument = &doc_;
    initList(&categories_);
    initList(&entries_);
  }
  void TearDown() override {
    freeLibraryEntries(&entries_);
    while (Node* n = removeFirstNode(&categories_)) std::free(n);
    while (Node* n = removeFirstNode(&doc_.textureCache))
      freeTextureCacheEntry(reinterpret_cast<TextureCacheEntry*>(n));
    currentDocument = nullptr;
    useNewGui = 0;
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // The output of a Python script run with the arguments.
  std::string runPython(const std::string& script, const std::string& arguments) const {
    const fs::path py = fs::path(home_) / "script.py";
    std::ofstream(py) << script;
    return run(python() + " " + py.string() + " " + arguments);
  }

  fs::path root(const char* below) const { return fs::path(home_) / std::string(below).substr(1); }

  // A category: its name file and, unless told, its folder.
  void category(const char* libraryRoot, const std::string& name, const std::u16string& display, bool folder = true,
                bool system = false) {
    writeUci(root(libraryRoot) / (name + ".uci"), display);
    if (folder) fs::create_directories(root(libraryRoot) / name);
    if (system) writeBytes(root(libraryRoot) / name / "systemdir", {'x'});
  }

  void style(const std::string& cat, const std::string& base, uint32_t id, const std::u16string& display,
             int previewSide = 8, bool stl = true, const char* nameFile = ".ucn", uint32_t styleWord = 0) {
    writeStyle(root(X3_STYLES_FOLDER) / cat, cat, base, {id, display, previewSide, stl, nameFile, styleWord});
  }

  std::string home_;
  TitleDocument doc_{};
  NodeList categories_{};
  NodeList entries_{};
};

TEST_F(LibraryScan, CategoriesSortByDisplayNameWithTheUserCategoriesFirstInGenerationThree) {
  const std::vector<std::pair<std::string, std::u16string>> cats = {
      {"wood_0000", u"Wood"},      {"metal_0000", u"metal"},    {"stone_0000", u"\u00C4rger"},
      {"user_0000", u"Zz mine"},   {"default_0000", u"Zz std"}, {"glass_0000", u"\u03A9mega"},
      {"nature_0000", u"Birch"},   {"fire_0000", u"\u4E2D\u6587"}, {"ice_0000", u"Birch2"},
  };
  for (const auto& [name, display] : cats) category(X3_STYLES_FOLDER, name, display);
  writeBytes(root(X3_STYLES_FOLDER) / ".hidden.uci", {0xFF, 0xFE, 'x', 0});
  writeBytes(root(X3_STYLES_FOLDER) / "broken.uci", {'n', 'o'});  // no byte-order mark: not a category
  fs::create_directories(root(X3_STYLES_FOLDER) / "folder.uci");

  for (uint32_t gen : {1u, 0u}) {
    SCOPED_TRACE(gen);
    useNewGui = gen;
    while (Node* n = removeFirstNode(&categories_)) std::free(n);
    LibraryCategory* found = scanLibraryCategories(X3_STYLES_FOLDER, &categories_, "metal_0000", 1);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "metal_0000");
    const auto got = items<LibraryCategory>(&categories_);
    ASSERT_EQ(got.size(), cats.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]->number, i + 1);

    // The outside check: a byte sort of the UTF-8 display names (all in the
    // BMP, where it is the code-unit order), the two user categories in front
    // in generation 3.
    const fs::path names = fs::path(home_) / "names.txt";
    std::ofstream out(names);
    for (const LibraryCategory* c : got)
      if (gen == 0 || (std::strcmp(c->name, "default_0000") && std::strcmp(c->name, "user_0000")))
        out << utf8(c->displayName) << "\n";
    out.close();
    std::string expected = gen ? "Zz std\nZz mine\n" : "";
    expected += run("LC_ALL=C sort " + names.string());
    std::string shown;
    for (const LibraryCategory* c : got) shown += utf8(c->displayName) + "\n";
    EXPECT_EQ(shown, expected);
  }
}

TEST_F(LibraryScan, EqualDisplayNamesKeepTheirOrderAndSystemCategoriesAreOptional) {
  std::vector<LibraryCategory*> made;
  for (const char* name : {"c", "b", "a", "d"}) {
    auto* c = static_cast<LibraryCategory*>(std::calloc(1, sizeof(LibraryCategory)));
    std::strcpy(c->name, name);
    const std::u16string display = std::strcmp(name, "d") == 0 ? u"A" : u"Same";
    std::memcpy(c->displayName, display.c_str(), (display.size() + 1) * sizeof(char16_t));
    appendNodeWithData(&categories_, &c->link, reinterpret_cast<uintptr_t>(c));
  }
  sortLibraryCategories(&categories_);
  std::string order;
  for (const LibraryCategory* c : items<LibraryCategory>(&categories_)) order += c->name;
  EXPECT_EQ(order, "dcba");
  while (Node* n = removeFirstNode(&categories_)) std::free(n);

  category(X3_STYLES_FOLDER, "user_0000", u"Mine");
  category(X3_STYLES_FOLDER, "system_0000", u"Factory", true, true);
  category(X3_STYLES_FOLDER, "gone_0000", u"Gone", false);
  EXPECT_EQ(scanLibraryCategories(X3_STYLES_FOLDER, &categories_, "system_0000", 0), nullptr);
  EXPECT_EQ(countNodes(&categories_), 2u);
  while (Node* n = removeFirstNode(&categories_)) std::free(n);
  LibraryCategory* sys = scanLibraryCategories(X3_STYLES_FOLDER, &categories_, "system_0000", 1);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->isSystem, 1u);
  EXPECT_EQ(sys->number, 2u);  // "user_0000" first (no default category), then Factory, Gone
  LibraryCategory* gone = reinterpret_cast<LibraryCategory*>(getNthNode(&categories_, 3));
  EXPECT_STREQ(gone->name, "gone_0000");
  EXPECT_EQ(gone->isSystem, 0u);
  // A category listed without its folder scans empty.
  EXPECT_EQ(scanStyleLibrary("gone_0000", &entries_, nullptr, 8, 8), nullptr);
  EXPECT_EQ(countNodes(&entries_), 0u);
  // A missing root is an empty scan.
  const std::string missing = (fs::path(home_) / "no_such_library").string() + "/";
  EXPECT_EQ(scanLibraryCategories(missing.c_str(), &categories_, "user_0000", 1), nullptr);
}

TEST_F(LibraryScan, PicturesSortByteWiseWithThumbnailsOfTheBoxAverage) {
  category(TEXTURE_LIBRARY_ROOT, "wood", u"Wood");
  const fs::path dir = root(TEXTURE_LIBRARY_ROOT) / "wood";
  fs::create_directories(dir / "sub.jpg");
  const std::string script =
      "import sys\nfrom PIL import Image\nd=sys.argv[1]\n"
      "im=Image.new('RGB',(100,75))\n"
      "im.putdata([((x*5)%256,(y*7)%256,((x+y)*3)%256) for y in range(75) for x in range(100)])\n"
      "for n in ['tex2.jpg','tex10.jpg','a.jpg','B.jpg','.hidden.jpg']: im.save(d+'/'+n,quality=95)\n"
      "open(d+'/notes.txt','w').write('x')\nopen(d+'/bad.jpg','w').write('not a picture')\n";
  runPython(script, dir.string());

  const LibraryCategory wood{{}, 1, "wood", u"Wood", 0};
  struct Case {
    const char* find;
    int32_t position;
  };
  for (const Case& c : {Case{"tex2.jpg", 3}, Case{"B.jpg", 0}, Case{"missing.jpg", -1}, Case{nullptr, -1}}) {
    SCOPED_TRACE(c.find ? c.find : "null");
    freeLibraryEntries(&entries_);
    EXPECT_EQ(scanImageLibrary(TEXTURE_LIBRARY_ROOT, &entries_, &wood, c.find, 25, 25, ".jpg"), c.position);
    std::string order;
    for (const LibraryEntry* e : items<LibraryEntry>(&entries_)) order += std::string(e->name) + " ";
    EXPECT_EQ(order, "B.jpg a.jpg tex10.jpg tex2.jpg ");
  }

  // The thumbnail against Pillow's box average of the picture as loaded; the
  // sides shrink by whole factors (4 and 3), where Pillow's box filter, which
  // weighs whole source pixels, is the area average.
  OpImage* full = textureLibrary().getOpImageFile((dir / "a.jpg").c_str(), 0);
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->type, OP_IMAGE_YUVA);
  std::vector<uint8_t> raw;
  for (int y = 0; y < full->height; ++y)
    raw.insert(raw.end(), full->data + size_t(y) * full->bytesPerRow,
               full->data + size_t(y) * full->bytesPerRow + size_t(full->width) * 4);
  const fs::path rawPath = fs::path(home_) / "full.raw";
  writeBytes(rawPath, raw);
  const int fw = full->width, fh = full->height;
  opFreeImage(full);
  const std::string boxScript =
      "import sys\nfrom PIL import Image\n"
      "d=open(sys.argv[1],'rb').read()\nw,h=int(sys.argv[2]),int(sys.argv[3])\n"
      "ch=[Image.frombytes('L',(w,h),bytes(d[i::4])).resize((25,25),Image.BOX) for i in range(4)]\n"
      "sys.stdout.write(' '.join(str(ch[i%4].getpixel(((i//4)%25,(i//4)//25))) for i in range(25*25*4)))\n";
  const std::string averaged =
      runPython(boxScript, rawPath.string() + " " + std::to_string(fw) + " " + std::to_string(fh));
  std::vector<int> expected;
  for (size_t pos = 0; pos < averaged.size();) {
    size_t end = averaged.find(' ', pos);
    if (end == std::string::npos) end = averaged.size();
    expected.push_back(std::stoi(averaged.substr(pos, end - pos)));
    pos = end + 1;
  }
  ASSERT_EQ(expected.size(), 25u * 25u * 4u);
  const LibraryEntry* a = reinterpret_cast<LibraryEntry*>(getNthNode(&entries_, 2));
  ASSERT_NE(a->thumbnail, nullptr);
  ASSERT_EQ(a->thumbnail->width, 25);
  ASSERT_EQ(a->thumbnail->height, 25);
  int worst = 0;
  size_t worstAt = 0;
  const uint32_t stride = a->thumbnail->bytesPerRow ? a->thumbnail->bytesPerRow : 100;
  for (size_t i = 0; i < expected.size(); ++i) {
    const size_t px = i / 4, x = px % 25, y = px / 25;
    const int got = static_cast<const uint8_t*>(a->thumbnail->data)[y * stride + x * 4 + i % 4];
    if (std::abs(got - expected[i]) > worst) {
      worst = std::abs(got - expected[i]);
      worstAt = i;
    }
  }
  EXPECT_LE(worst, 1) << "at byte " << worstAt;
}

TEST_F(LibraryScan, OverlayShapesAndPicturesBothGetThumbnailsOfTheAskedSize) {
  category(OVERLAY_LIBRARY_ROOT, "shapes", u"Shapes");
  const fs::path dir = root(OVERLAY_LIBRARY_ROOT) / "shapes";
  runPython("import sys\nfrom PIL import Image\nd=sys.argv[1]\n"
            "Image.new('L',(30,20),200).save(d+'/star.png')\n"
            "Image.new('RGB',(30,20),(10,200,30)).save(d+'/colour.png')\n"
            "Image.new('RGB',(30,20)).save(d+'/skip.jpg')\n",
            dir.string());
  const LibraryCategory shapes{{}, 1, "shapes", u"Shapes", 0};
  EXPECT_EQ(scanImageLibrary(OVERLAY_LIBRARY_ROOT, &entries_, &shapes, "star.png", 12, 10, ".png"), 1);
  const auto got = items<LibraryEntry>(&entries_);
  ASSERT_EQ(got.size(), 2u);
  for (const LibraryEntry* e : got) {
    ASSERT_NE(e->thumbnail, nullptr) << e->name;
    EXPECT_EQ(e->thumbnail->width, 12) << e->name;
    EXPECT_EQ(e->thumbnail->height, 10) << e->name;
  }
  // The 8-bit shape becomes the overlay's see-through thumbnail, the colour
  // picture a scaled opaque one.
  uint32_t shape, colour;
  std::memcpy(&shape, got[1]->thumbnail->data, 4);
  std::memcpy(&colour, got[0]->thumbnail->data, 4);
  EXPECT_LT(shape & 0xFF, 0x80u);
  EXPECT_EQ(colour & 0xFF, 0xFFu);
}

TEST_F(LibraryScan, StyleEntriesByGenerationWithPreviewsAndTheCurrentStyle) {
  style("user_0000", "b_0001", 11, u"Bravo");
  style("user_0000", "A_0001", 12, u"Alpha", 16);           // scaled to the requested size
  style("user_0000", "c_0001", 13, u"Charlie", 0);          // no preview
  style("user_0000", "d_0001", 14, u"Delta", 8, false);     // no style file
  style("user_0000", "e_0001", 15, u"Echo", 8, true, ".uci", 1);
  writeUci(root(X3_STYLES_FOLDER) / "user_0000" / "e_0001.ucn", u"Echo");  // both name files: listed twice
  style("user_0000", "f_0001", 0, u"Fox", 3);  // the tail of the pixels is missing
  {
    const fs::path pic = root(X3_STYLES_FOLDER) / "user_0000" / "f_0001.pic";
    fs::resize_file(pic, fs::file_size(pic) - 4);
  }
  TitleChar current{};
  current.uniqueId = 12;

  struct Case {
    uint32_t gen;
    uint16_t width;
    const char* names;
    int64_t matchNumber;
  };
  for (const Case& c : {Case{1, 8, "A_0001 b_0001 e_0001 e_0001 ", 1}, Case{1, 0, "A_0001 b_0001 c_0001 d_0001 e_0001 e_0001 f_0001 ", 0},
                        Case{0, 0, "e_0001 ", 0}}) {
    SCOPED_TRACE(c.names);
    useNewGui = c.gen;
    if (c.gen == 0) fs::create_directories(root(CLASSIC_STYLES_FOLDER));
    if (c.gen == 0) fs::rename(root(X3_STYLES_FOLDER) / "user_0000", root(CLASSIC_STYLES_FOLDER) / "user_0000");
    freeLibraryEntries(&entries_);
    LibraryEntry* match = scanStyleLibrary("user_0000", &entries_, &current, c.width, c.width);
    EXPECT_EQ(match ? int64_t(match->number) : 0, c.matchNumber);
    std::string names;
    uint32_t expectNumber = 1;
    for (const LibraryEntry* e : items<LibraryEntry>(&entries_)) {
      names += std::string(e->name) + " ";
      EXPECT_EQ(e->number, expectNumber++);
      EXPECT_EQ(e->thumbnail != nullptr, c.width != 0);
      if (e->thumbnail) {
        EXPECT_EQ(e->thumbnail->width, 8);
        EXPECT_EQ(e->thumbnail->height, 8);
      }
    }
    EXPECT_EQ(names, c.names);
  }
  useNewGui = 1;
  fs::rename(root(CLASSIC_STYLES_FOLDER) / "user_0000", root(X3_STYLES_FOLDER) / "user_0000");
  freeLibraryEntries(&entries_);
  scanStyleLibrary("user_0000", &entries_, &current, 8, 8);
  const auto got = items<LibraryEntry>(&entries_);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::u16string(got[0]->displayName), u"Alpha");
  EXPECT_EQ(got[0]->styleId, 12u);
  EXPECT_EQ(got[2]->protectedStyle, 1u);
  EXPECT_EQ(got[1]->protectedStyle, 0u);
  // An exact-size preview is the picture itself: pixel (3, 5) as written.
  uint32_t pixel;
  std::memcpy(&pixel, static_cast<const uint8_t*>(got[1]->thumbnail->data) + 5 * 32 + 3 * 4, 4);
  EXPECT_EQ(pixel, previewPixel(3, 5));

  // Hostile category names never leave the library.
  for (const char* hostile : {"../user_0000", "/tmp", "..", "user_0000/../user_0000"}) {
    freeLibraryEntries(&entries_);
    EXPECT_EQ(scanStyleLibrary(hostile, &entries_, &current, 8, 8), nullptr) << hostile;
    EXPECT_EQ(countNodes(&entries_), 0u) << hostile;
  }
}

TEST_F(LibraryScan, AppendedCategoriesFollowEachOtherNumberedOn) {
  for (const char* n : {"z_1", "m_1", "a_1"}) style("A", n, 1, u"x");
  style("B", "y_1", 2, u"x");
  style("B", "b_1", 3, u"x");
  TitleChar current{};
  current.uniqueId = 2;
  EXPECT_EQ(appendStyleLibrary("A", &entries_, &current, 8, 8), nullptr);
  LibraryEntry* match = appendStyleLibrary("B", &entries_, &current, 8, 8);
  ASSERT_NE(match, nullptr);
  std::string order;
  for (const LibraryEntry* e : items<LibraryEntry>(&entries_)) order += std::to_string(e->number) + e->name + " ";
  EXPECT_EQ(order, "1a_1 2m_1 3z_1 4b_1 5y_1 ");
  EXPECT_STREQ(match->name, "y_1");
  EXPECT_EQ(match->number, 5u);
  freeLibraryEntries(&entries_);
  EXPECT_EQ(countNodes(&entries_), 0u);
}

}  // namespace
