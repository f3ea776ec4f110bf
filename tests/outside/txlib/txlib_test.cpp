#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "opbridgecommon.h"
#include "txlib.h"
#include "txlib_test.h"

namespace fs = std::filesystem;

namespace {

// The fixtures of make_pictures.py, made once for the whole suite; QNHOME is
// their folder.
class Fixtures : public ::testing::Environment {
 public:
  static inline std::string root;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "txlib_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    std::string command = std::string(std::getenv("QN_PYTHON")) + " " + std::getenv("QN_SOURCE_DIR") +
                          "/tests/outside/txlib/make_pictures.py " + root;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    setenv("QNHOME", root.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};
[[maybe_unused]] ::testing::Environment* const fixtures = ::testing::AddGlobalTestEnvironment(new Fixtures);

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> prefsBytes(const void* prefs) {
  auto* p = static_cast<const uint8_t*>(prefs);
  return std::vector<uint8_t>(p, p + TX_PREFS_SIZE);
}

std::string prefsPathOf(const std::vector<uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + 8);
}

uint32_t pixelWord(const OpImage* image, int x, int y) {
  uint32_t word = 0;
  std::memcpy(&word, image->data + static_cast<size_t>(image->bytesPerRow) * y + static_cast<size_t>(x) * 4, 4);
  return word;
}

struct ImageFree {
  void operator()(OpImage* image) const { opFreeImage(image); }
};
using Image = std::unique_ptr<OpImage, ImageFree>;

}  // namespace

// ---- settings records ----

TEST(TexturePrefs, RecordsAreByteExactAndDeterministic) {
  TxPrefs* fresh = txAllocPrefs(0);
  ASSERT_NE(fresh, nullptr);
  std::vector<uint8_t> expected(TX_PREFS_SIZE, 0);
  expected[0] = 1;
  EXPECT_EQ(prefsBytes(fresh), expected);

  // Whatever a record held before, naming a file leaves the same bytes.
  TxPrefs* used = txAllocPrefs(0);
  ASSERT_EQ(txSetColor(used, 0xEB8080FF, 2), 0);
  const char* mask = "/imagepool/alpha/vexlin3ip/masks/mask_01.png";
  ASSERT_EQ(txSetPrefsFileName(used, mask, 0), 0);
  ASSERT_EQ(txSetPrefsFileName(fresh, mask, 0), 0);
  EXPECT_EQ(prefsBytes(used), prefsBytes(fresh));
  expected[1] = TX_PREFS_FILE;
  std::memcpy(expected.data() + 8, mask, std::strlen(mask));
  EXPECT_EQ(prefsBytes(fresh), expected);

  // The stored layout as an outside reader sees it.
  std::string file = Fixtures::root + "/prefs.bin";
  ASSERT_EQ(txSetColor(used, 0x108080FF, 2), 0);
  ASSERT_EQ(txSetAlpha(used, 30), 0);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fresh), TX_PREFS_SIZE);
    out.write(reinterpret_cast<const char*>(used), TX_PREFS_SIZE);
  }
  std::string script = std::string(std::getenv("QN_PYTHON")) + " -c \"import struct,sys; d=open('" + file +
                       "','rb').read(); assert len(d)==224; " +
                       "r=[struct.unpack('<BBBBI100sI', d[i:i+112]) for i in (0,112)]; " +
                       "sys.exit(0 if r[0][:5]==(1,1,0,0,0) and r[0][5].rstrip(bytes(1))==b'" + mask +
                       "' and r[0][6]==0 and r[1][:5]==(1,2,30,0,0x108080FF) and r[1][5]==bytes(100) else 1)\"";
  EXPECT_EQ(std::system(script.c_str()), 0);

  EXPECT_EQ(txGetColor(used, 1), 1u);
  EXPECT_EQ(txGetColor(used, 0), 0x108080FFu);
  EXPECT_EQ(txGetColor(fresh, 1), 0u);
  EXPECT_EQ(txGetColor(fresh, 0), 0u);
  txFreePrefs(fresh, 0);
  txFreePrefs(used, 0);
}

TEST(TexturePrefs, AlphaAndColourTakeAnyStorageAndRefuseBadInput) {
  // A record inside a caller's own bytes, not aligned.
  alignas(8) uint8_t storage[TX_PREFS_SIZE + 1] = {};
  void* prefs = storage + 1;
  ASSERT_EQ(txSetAlpha(prefs, 250), 0);
  EXPECT_EQ(storage[1], 1);    // a zeroed record becomes a record
  EXPECT_EQ(storage[1 + 2], 100);
  ASSERT_EQ(txSetAlpha(prefs, -4), 0);
  EXPECT_EQ(storage[1 + 2], 0);
  EXPECT_EQ(txSetColor(prefs, 0x11223344, 1), -1);
  EXPECT_EQ(errno, static_cast<int>((TX_MODULE << 16) | TX_ERR_ARGUMENT));
  EXPECT_EQ(txSetAlpha(nullptr, 5), -1);

  TxPrefs* p = txAllocPrefs(0);
  struct Case {
    std::string path;
    int result;
    const char* stored;
  } cases[] = {
      {"/imagepool/color/a/b/c.jpg", 0, "/imagepool/color/a/b/c.jpg"},
      {Fixtures::root + "/imagepool/color/a/b/c.png", 0, "/imagepool/color/a/b/c.png"},
      {"/imagepool/../../etc/passwd", -1, nullptr},
      {"imagepool/color/a.png", -1, nullptr},
      {"/imagepool\\color\\a.png", -1, nullptr},
      {"/imagepool//a.png", -1, nullptr},
      {"/" + std::string(98, 'x'), 0, nullptr},
      {"/" + std::string(99, 'x'), -1, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(txSetPrefsFileName(p, "/imagepool/before.png", 0), 0);
    EXPECT_EQ(txSetPrefsFileName(p, c.path.c_str(), 0), c.result) << c.path;
    std::string stored = prefsPathOf(prefsBytes(p));
    if (c.result != 0) {
      EXPECT_EQ(stored, "/imagepool/before.png") << c.path;
    } else if (c.stored) {
      EXPECT_EQ(stored, c.stored);
    }
  }
  txFreePrefs(p, 0);
}

// ---- requests and lists ----

namespace {

struct Entry {
  std::u16string text;
  uint32_t width = 0, height = 0;
  uint32_t firstPixel = 0;
  uint16_t aspect = 0;
  uint8_t flags = 0;
  bool hasImage = false;
};

std::vector<Entry> walk(TxRequest* r, int list) {
  std::vector<Entry> entries;
  for (TxListEntry* e = txGetListEntry(r, list, TX_LIST_FIRST); e; e = txGetListEntry(r, list, TX_LIST_NEXT)) {
    Entry copy;
    copy.text = e->text ? e->text : u"";
    copy.flags = e->flags;
    copy.aspect = e->pixelAspect;
    if (e->image) {
      copy.hasImage = true;
      copy.width = e->image->width;
      copy.height = e->image->height;
      copy.firstPixel = e->image->pixels[0];
      EXPECT_EQ(e->image->flags, 0x20);
    }
    EXPECT_EQ(e->text2, nullptr);
    entries.push_back(copy);
    txFreeListEntry(e);
  }
  return entries;
}

std::vector<std::u16string> texts(const std::vector<Entry>& entries) {
  std::vector<std::u16string> out;
  for (auto& e : entries) out.push_back(e.text);
  return out;
}

std::string chosenPath(TxRequest* r) {
  uint8_t prefs[TX_PREFS_SIZE];
  EXPECT_EQ(txGetPrefs(r, prefs, sizeof prefs), 0);
  return prefsPathOf(prefsBytes(prefs));
}

}  // namespace

TEST(TextureRequest, ListsWalkTheLibraryTreeAndPositionsFollowAChoice) {
  TxRequest* r = txAllocRequest(0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(txSetTypes(r, TX_TYPE_ALPHA | TX_TYPE_COLOR), 0);
  // The choice of the new request is still offered, so it stays.
  EXPECT_EQ(chosenPath(r), "/imagepool/color/studio/wood/oak.png");
  EXPECT_EQ(txGetListPos(r, 1, 0), 1);
  auto kinds = walk(r, 1);
  ASSERT_EQ(texts(kinds), (std::vector<std::u16string>{u"alpha", u"color"}));
  EXPECT_EQ(kinds[0].flags, TX_ENTRY_ALPHA);
  EXPECT_EQ(kinds[1].flags, 0);
  for (int list = 1; list <= 5; ++list) {
    TxListEntry* label = txGetListEntry(r, list, TX_LIST_LABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_NE(label->text, nullptr);
    EXPECT_EQ(label->image, nullptr);
    txFreeListEntry(label);
  }

  ASSERT_EQ(txSetListPos(r, 1, 1, 0), 0);
  EXPECT_EQ(texts(walk(r, 2)), (std::vector<std::u16string>{u"studio", u"vexlin3ip"}));
  EXPECT_EQ(chosenPath(r), "/imagepool/color/studio/wood/oak.png");
  // A large JPEG's thumbnail, which the decoder makes from a reduced picture.
  ASSERT_EQ(txSetListPos(r, 3, 1, 0), 0);
  auto zinc = walk(r, 4);
  ASSERT_EQ(zinc.size(), 1u);
  EXPECT_EQ(zinc[0].width, 120u);
  EXPECT_EQ(zinc[0].height, 72u);
  for (int shift : {24, 16, 8})
    EXPECT_NEAR(static_cast<int>((zinc[0].firstPixel >> shift) & 0xFF), (0x1EA05A >> (shift - 8)) & 0xFF, 3);
  ASSERT_EQ(txSetListPos(r, 2, 1, 0), 0);
  EXPECT_EQ(texts(walk(r, 3)), (std::vector<std::u16string>{u"concrete", u"paper"}));
  EXPECT_EQ(txGetListPos(r, 3, 0), 0);
  auto concrete = walk(r, 4);
  ASSERT_EQ(concrete.size(), 1u);
  // 300 x 100 fitted into the thumbnail box, shape kept.
  EXPECT_EQ(concrete[0].width, 128u);
  EXPECT_EQ(concrete[0].height, 43u);
  EXPECT_EQ(concrete[0].firstPixel, 0x808080FFu);
  EXPECT_EQ(concrete[0].aspect, 1000);

  ASSERT_EQ(txSetListPos(r, 3, 1, 0), 0);
  // Only pictures, sorted, hidden names and other files left out.
  auto paper = walk(r, 4);
  ASSERT_EQ(texts(paper), (std::vector<std::u16string>{u"paper_01", u"paper_08"}));
  EXPECT_EQ(paper[0].width, 40u);  // never enlarged
  EXPECT_EQ(paper[1].width, 64u);
  EXPECT_EQ(paper[1].height, 36u);
  EXPECT_EQ(paper[1].firstPixel, 0xC8B478FFu);
  auto icons = walk(r, 5);
  ASSERT_EQ(texts(icons), (std::vector<std::u16string>{u"logo"}));
  EXPECT_EQ(icons[0].firstPixel, 0xFF0000FFu);

  EXPECT_EQ(chosenPath(r), "/imagepool/color/vexlin3ip/paper/paper_01.jpg");
  ASSERT_EQ(txSetListPos(r, 4, 1, 0), 0);
  EXPECT_EQ(chosenPath(r), "/imagepool/color/vexlin3ip/paper/paper_08.png");
  EXPECT_EQ(txSetListPos(r, 4, 2, 0), -1);
  EXPECT_EQ(txSetListPos(r, 6, 0, 0), -1);
  EXPECT_EQ(txGetListEntry(r, 0, TX_LIST_FIRST), nullptr);
  EXPECT_EQ(txGetListPos(r, 4, 0), 1);
  EXPECT_EQ(chosenPath(r), "/imagepool/color/vexlin3ip/paper/paper_08.png");

  // Settings naming a texture of the lists move the positions to it.
  TxPrefs* mask = txAllocPrefs(0);
  ASSERT_EQ(txSetPrefsFileName(mask, "/imagepool/alpha/vexlin3ip/masks/mask_01.png", 0), 0);
  ASSERT_EQ(txSetPrefs(r, mask), 0);
  EXPECT_EQ(txGetListPos(r, 1, 0), 0);
  EXPECT_EQ(txGetListPos(r, 2, 0), 0);
  EXPECT_EQ(txGetListPos(r, 3, 0), 1);
  EXPECT_EQ(txGetListPos(r, 4, 0), 1);
  auto masks = walk(r, 4);
  ASSERT_EQ(texts(masks), (std::vector<std::u16string>{u"leaf_corner", u"mask_01"}));
  EXPECT_EQ(masks[0].flags, TX_ENTRY_ALPHA | TX_ENTRY_MARKED);
  EXPECT_EQ(masks[1].flags, TX_ENTRY_ALPHA);
  // Grey shapes show grey and opaque.
  EXPECT_EQ(masks[0].firstPixel, 0x808080FFu);

  // Settings of a picture elsewhere, or of a colour, are kept as they are.
  uint8_t colour[TX_PREFS_SIZE] = {};
  ASSERT_EQ(txSetColor(colour, 0x9A2E22FF, 2), 0);
  ASSERT_EQ(txSetPrefs(r, colour), 0);
  uint8_t back[TX_PREFS_SIZE];
  ASSERT_EQ(txGetPrefs(r, back, sizeof back), 0);
  EXPECT_EQ(std::memcmp(back, colour, TX_PREFS_SIZE), 0);
  EXPECT_EQ(txGetPrefs(r, back, TX_PREFS_SIZE - 1), -1);
  EXPECT_EQ(txGetListPos(r, 4, 0), 1);
  txFreePrefs(mask, 0);
  txFreeRequest(r);
}

TEST(TextureRequest, TypesAndOptionsChooseWhatTheRequestOffers) {
  TxRequest* r = txAllocRequest(0);
  ASSERT_EQ(txSetTypes(r, TX_TYPE_ALPHA), 0);
  auto kinds = walk(r, 1);
  ASSERT_EQ(texts(kinds), (std::vector<std::u16string>{u"alpha"}));
  for (const Entry& e : walk(r, 2)) EXPECT_EQ(e.flags, TX_ENTRY_ALPHA);
  ASSERT_EQ(txSetTypes(r, TX_TYPE_COLOR), 0);
  EXPECT_EQ(texts(walk(r, 1)), (std::vector<std::u16string>{u"color"}));
  EXPECT_EQ(chosenPath(r), "/imagepool/color/studio/wood/oak.png");

  EXPECT_EQ(txGetAlphaValue(r, 0), 0);
  EXPECT_EQ(txSetAlphaValue(r, 40, 0), -1);
  ASSERT_EQ(txAddOptions(r, TX_OPTION_ALPHA), 0);
  ASSERT_EQ(txSetAlphaValue(r, 40, 0), 0);
  EXPECT_EQ(txGetAlphaValue(r, 0), 40);
  // A new choice keeps the alpha value.
  ASSERT_EQ(txSetListPos(r, 2, 1, 0), 0);
  uint8_t prefs[TX_PREFS_SIZE];
  ASSERT_EQ(txGetPrefs(r, prefs, sizeof prefs), 0);
  EXPECT_EQ(prefs[2], 40);
  EXPECT_EQ(prefsPathOf(prefsBytes(prefs)), "/imagepool/color/vexlin3ip/concrete/concrete_03.png");
  ASSERT_EQ(txSetAlphaValue(r, 140, 0), 0);
  EXPECT_EQ(txGetAlphaValue(r, 0), 100);
  txFreeRequest(r);

  // An empty library offers nothing, and a new request has no texture.
  std::string empty = Fixtures::root + "/empty";
  fs::create_directories(empty);
  setenv("QNHOME", empty.c_str(), 1);
  r = txAllocRequest(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(txGetListEntry(r, 1, TX_LIST_FIRST), nullptr);
  EXPECT_EQ(txGetListEntry(r, 4, TX_LIST_FIRST), nullptr);
  ASSERT_EQ(txGetPrefs(r, prefs, sizeof prefs), 0);
  std::vector<uint8_t> none(TX_PREFS_SIZE, 0);
  none[0] = 1;
  EXPECT_EQ(prefsBytes(prefs), none);
  txFreeRequest(r);
  setenv("QNHOME", Fixtures::root.c_str(), 1);
}

TEST(TextureRequest, ANewRequestOffersColourAndTypesKeepAChoiceTheyOffer) {
  // Faces, borders, sides and backgrounds never set types: their requests, and
  // the settings a new character takes from one, are of colour pictures.
  TxRequest* r = txAllocRequest(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(chosenPath(r), "/imagepool/color/studio/wood/oak.png");
  EXPECT_EQ(texts(walk(r, 1)), (std::vector<std::u16string>{u"color"}));

  // Settings handed over before the types are set (the video display picture's
  // requester) stay the choice when the types offer them.
  TxPrefs* paper = txAllocPrefs(0);
  ASSERT_EQ(txSetPrefsFileName(paper, "/imagepool/color/vexlin3ip/paper/paper_08.png", 0), 0);
  ASSERT_EQ(txSetAlpha(paper, 20), 0);
  ASSERT_EQ(txSetPrefs(r, paper), 0);
  ASSERT_EQ(txSetTypes(r, TX_TYPE_COLOR), 0);
  uint8_t back[TX_PREFS_SIZE];
  ASSERT_EQ(txGetPrefs(r, back, sizeof back), 0);
  EXPECT_EQ(prefsBytes(back), prefsBytes(paper));
  const int positions[] = {0, 0, 1, 1, 1};  // by list number
  for (int list = 1; list <= 4; ++list) EXPECT_EQ(txGetListPos(r, list, 0), positions[list]) << list;
  // Not offered: the first texture of what is.
  ASSERT_EQ(txSetTypes(r, TX_TYPE_ALPHA), 0);
  EXPECT_EQ(chosenPath(r), "/imagepool/alpha/vexlin3ip/geometric/circle_01.png");
  for (int list = 1; list <= 4; ++list) EXPECT_EQ(txGetListPos(r, list, 0), 0) << list;
  txFreePrefs(paper, 0);
  txFreeRequest(r);
}

TEST(TextureRequest, EveryTextureHasAThumbnailSoGridPlacesAreListPositions) {
  // The caller's grid holds the entries of list 4 that have an image, and its
  // places are handed back as list positions.
  std::string category = Fixtures::root + "/imagepool/color/studio/zzz";
  fs::create_directories(category);
  std::vector<uint8_t> good = readBytes(Fixtures::root + "/decode/rgb.png");
  {
    std::ofstream broken(category + "/a_broken.png", std::ios::binary);
    broken.write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size() / 2));
  }
  fs::copy_file(Fixtures::root + "/decode/rgb.png", category + "/b_good.png");
  TxRequest* r = txAllocRequest(0);
  ASSERT_EQ(txSetListPos(r, 3, 3, 0), 0);
  auto entries = walk(r, 4);
  ASSERT_EQ(texts(entries), (std::vector<std::u16string>{u"a_broken", u"b_good"}));
  EXPECT_TRUE(entries[0].hasImage);
  EXPECT_EQ(entries[0].width, static_cast<uint32_t>(TX_THUMB_WIDTH));
  EXPECT_EQ(entries[0].height, static_cast<uint32_t>(TX_THUMB_HEIGHT));
  EXPECT_EQ(entries[0].firstPixel, 0x808080FFu);
  EXPECT_EQ(entries[0].aspect, 1000);
  EXPECT_TRUE(entries[1].hasImage);
  EXPECT_EQ(entries[1].width, 23u);
  ASSERT_EQ(txSetListPos(r, 4, 1, 0), 0);
  EXPECT_EQ(chosenPath(r), "/imagepool/color/studio/zzz/b_good.png");
  txFreeRequest(r);
  fs::remove_all(category);
}

TEST(TextureRequest, ThumbnailsAreAreaAveragesOfThePicture) {
  std::vector<uint8_t> bytes = readBytes(Fixtures::root + "/halves.expect");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(TX_THUMB_WIDTH) * TX_THUMB_HEIGHT * 4);
  TxRequest* r = txAllocRequest(0);
  ASSERT_EQ(txSetListPos(r, 3, 2, 0), 0);
  TxListEntry* e = txGetListEntry(r, 4, TX_LIST_FIRST);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->image, nullptr);
  ASSERT_EQ(e->image->width, static_cast<uint32_t>(TX_THUMB_WIDTH));
  ASSERT_EQ(e->image->height, static_cast<uint32_t>(TX_THUMB_HEIGHT));
  int worst = 0;
  for (size_t i = 0; i < bytes.size() / 4; ++i) {
    uint32_t want = 0;
    std::memcpy(&want, bytes.data() + 4 * i, 4);
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(static_cast<int>((e->image->pixels[i] >> shift) & 0xFF) -
                                       static_cast<int>((want >> shift) & 0xFF)));
  }
  EXPECT_LE(worst, 1);  // halves are rounded each its own way
  txFreeListEntry(e);
  txFreeRequest(r);
}

namespace {
struct Script {
  int32_t outcome = 1;
  int runs = 0;
  const char* file = nullptr;
};
int32_t userChoosesPaper(TxRequest* r, void* user) {
  auto* s = static_cast<Script*>(user);
  ++s->runs;
  if (s->file) txTestChooseFile(r, s->file);
  txSetListPos(r, 1, 1, 0);
  txSetListPos(r, 2, 1, 0);
  txSetListPos(r, 3, 1, 0);
  txSetListPos(r, 4, 1, 0);
  return s->outcome;
}
}  // namespace

TEST(TextureRequest, TheRequesterIsModalAndScripted) {
  TxRequest* r = txAllocRequest(0);
  std::string before = chosenPath(r);
  // Without a user the requester is cancelled.
  EXPECT_EQ(txRequest(r, 0), 0);
  EXPECT_EQ(txGetStatus(r), 0);

  Script script;
  txTestSetRequestScript(userChoosesPaper, &script);
  script.outcome = 0;
  EXPECT_EQ(txRequest(r, 0), 0);
  EXPECT_EQ(txGetStatus(r), 0);
  EXPECT_EQ(chosenPath(r), before);  // a cancelled choice is undone
  EXPECT_EQ(txGetListPos(r, 1, 0), 0);

  script.outcome = 1;
  EXPECT_EQ(txRequest(r, 0), 0);
  EXPECT_EQ(txGetStatus(r), 1);
  EXPECT_EQ(chosenPath(r), "/imagepool/color/vexlin3ip/paper/paper_08.png");

  script.outcome = -1;
  EXPECT_EQ(txRequest(r, 0), -1);
  EXPECT_EQ(txGetStatus(r), 0);  // that requester confirmed nothing
  EXPECT_EQ(chosenPath(r), "/imagepool/color/vexlin3ip/paper/paper_08.png");
  EXPECT_EQ(script.runs, 3);
  txFreeRequest(r);

  // A file request: the user picks a file below the root.
  TxRequest* f = txAllocRequest(TX_REQUEST_FILE);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(txSetTitleType(f, u"Completion sound"), 0);
  EXPECT_EQ(txTestRequestTitle(f), u"Completion sound");
  EXPECT_EQ(txGetListEntry(f, 1, TX_LIST_FIRST), nullptr);
  char name[64];
  EXPECT_EQ(txGetFileName(f, name, sizeof name), -1);
  script = Script{};
  script.file = "/sounds/dingdong.mp3";
  EXPECT_EQ(txRequest(f, 0), 0);
  EXPECT_EQ(txGetStatus(f), 1);
  ASSERT_EQ(txGetFileName(f, name, sizeof name), 0);
  EXPECT_STREQ(name, "/sounds/dingdong.mp3");
  EXPECT_EQ(txGetFileName(f, name, 10), -1);
  EXPECT_EQ(txTestChooseFile(f, "/sounds/../../x"), -1);
  txFreeRequest(f);
  txTestSetRequestScript(nullptr, nullptr);
  EXPECT_EQ(txAllocRequest(7), nullptr);
}

// ---- pictures ----

namespace {

struct Expected {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

Expected readExpected(const std::string& name) {
  std::vector<uint8_t> bytes = readBytes(Fixtures::root + "/decode/" + name + ".expect");
  Expected e;
  if (bytes.size() < 12) return e;
  std::memcpy(&e.width, bytes.data(), 4);
  std::memcpy(&e.height, bytes.data() + 4, 4);
  std::memcpy(&e.channels, bytes.data() + 8, 4);
  e.pixels.assign(bytes.begin() + 12, bytes.end());
  return e;
}

// Largest difference of any byte channel between the image and Pillow's decode
// converted by the documented rule; -1 when the shapes differ. offByOne counts
// the channels that differ at all.
int largestDifference(const OpImage* image, const Expected& e, int* offByOne = nullptr) {
  if (image->width != e.width || image->height != e.height) return -1;
  int bytes = e.channels;
  if (image->type != (bytes == 1 ? OP_IMAGE_BYTE : OP_IMAGE_YUVA)) return -1;
  int worst = 0;
  for (int y = 0; y < e.height; ++y)
    for (int x = 0; x < e.width * bytes; ++x) {
      int got = image->data[static_cast<size_t>(image->bytesPerRow) * y + x];
      int want = e.pixels[static_cast<size_t>(y) * e.width * bytes + x];
      worst = std::max(worst, std::abs(got - want));
      if (offByOne != nullptr && got != want) ++*offByOne;
    }
  return worst;
}

}  // namespace

TEST(TexturePictures, DecodesLikePillowConvertedByTheRuleOfTheHeader) {
  // Within 1 of the exact formula for every channel (the fixed-point rounding);
  // grey pictures byte for byte.
  const char* names[] = {"rgb.png",  "rgba.png",    "gray.png", "graya.png",  "palette.png",
                         "palette_trns.png", "gray16.png", "rgb.jpg", "gray.jpg", "interlaced.png"};
  for (const char* name : names) {
    if (!fs::exists(Fixtures::root + "/decode/" + name)) continue;  // ImageMagick's, when missing
    Expected e = readExpected(name);
    ASSERT_GT(e.width, 0) << name;
    Image image(txGetOpImageFile((Fixtures::root + "/decode/" + name).c_str(), 0));
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->pixelAspect, 1000) << name;
    int differing = 0;
    int worst = largestDifference(image.get(), e, &differing);
    EXPECT_GE(worst, 0) << name;
    EXPECT_LE(worst, e.channels == 1 ? 0 : 1) << name;
    // Only values that lie next to a rounding boundary may differ.
    EXPECT_LE(differing * 50, e.width * e.height * e.channels) << name;
  }
  // A path below the root, and the bytes from memory, decode the same.
  Image below(txGetOpImageFile("/decode/rgba.png", 0));
  ASSERT_NE(below, nullptr);
  EXPECT_LE(largestDifference(below.get(), readExpected("rgba.png")), 1);
  std::vector<uint8_t> bytes = readBytes(Fixtures::root + "/decode/gray.jpg");
  Image memory(txTestDecodeMemory(bytes.data(), bytes.size()));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->type, OP_IMAGE_BYTE);
  EXPECT_EQ(largestDifference(memory.get(), readExpected("gray.jpg")), 0);
}

// Damage libjpeg only warns about is decoded past, as Pillow decodes it, and
// logged as a warning; a file cut short stays refused (among the bad files).
TEST(TexturePictures, JpegWarningsAreLoggedAndThePictureKept) {
  const std::string path = Fixtures::root + "/decode/stray_bytes.jpg";
  loggerCaptureClear();
  Image image(txGetOpImageFile(path.c_str(), 0));
  ASSERT_NE(image, nullptr);
  EXPECT_LE(largestDifference(image.get(), readExpected("stray_bytes.jpg")), 1);
  auto events = loggerCapturedFor(TX_MODULE << 16);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, 4);
  std::vector<uint8_t> bytes = readBytes(path);
  Image memory(txTestDecodeMemory(bytes.data(), bytes.size()));
  EXPECT_NE(memory, nullptr);
}

TEST(TexturePictures, BadFilesGiveNullAndALogLine) {
  std::vector<std::string> bad;
  for (auto& entry : fs::directory_iterator(Fixtures::root + "/decode"))
    if (entry.path().extension() == ".bad") bad.push_back(entry.path().string());
  bad.push_back(Fixtures::root + "/decode/missing.png");
  ASSERT_GE(bad.size(), 7u);
  for (const std::string& path : bad) {
    loggerCaptureClear();
    errno = 0;
    EXPECT_EQ(txGetOpImageFile(path.c_str(), 0), nullptr) << path;
    EXPECT_EQ(errno >> 16, static_cast<int>(TX_MODULE)) << path;
    auto events = loggerCapturedFor(TX_MODULE << 16);
    ASSERT_FALSE(events.empty()) << path;
    EXPECT_EQ(events[0].file, "src\\txlib");
    EXPECT_EQ(events[0].text, " ");
    std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ(txTestDecodeMemory(bytes.data(), bytes.size()), nullptr) << path;
  }
  EXPECT_EQ(txTestDecodeMemory(nullptr, 0), nullptr);
  EXPECT_EQ(txGetOpImageFile(nullptr, 0), nullptr);
}

TEST(TexturePictures, SettingsGiveTheirPictureWithTheirAlphaWhenAsked) {
  TxPrefs* p = txAllocPrefs(0);
  ASSERT_EQ(txSetPrefsFileName(p, "/decode/rgba.png", 0), 0);
  ASSERT_EQ(txSetAlpha(p, 50), 0);
  Image plain(txGetOpImage(p, 1, 0));
  Image faded(txGetOpImage(p, 1, 5));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(faded, nullptr);
  for (int y = 0; y < plain->height; ++y)
    for (int x = 0; x < plain->width; ++x) {
      uint32_t a = pixelWord(plain.get(), x, y), b = pixelWord(faded.get(), x, y);
      EXPECT_EQ(a >> 8, b >> 8);
      EXPECT_EQ(b & 0xFF, ((a & 0xFF) * 50 + 50) / 100);
    }
  EXPECT_EQ(txGetOpImage(p, 2, 0), nullptr);

  ASSERT_EQ(txSetPrefsFileName(p, "/imagepool/alpha/vexlin3ip/masks/leaf_corner.png", 0), 0);
  Image shape(txGetOpImage(p, 1, 4));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->type, OP_IMAGE_BYTE);
  EXPECT_EQ(shape->data[0], 64);  // 128 at 50 % transparency

  // No picture: a colour, a zeroed record, a path that leaves its folder, a
  // path without a terminator, a missing file.
  uint8_t record[TX_PREFS_SIZE] = {};
  EXPECT_EQ(txGetOpImage(record, 1, 0), nullptr);
  ASSERT_EQ(txSetColor(record, 0xEB8080FF, 2), 0);
  EXPECT_EQ(txGetOpImage(record, 1, 0), nullptr);
  std::memset(record, 0, sizeof record);
  record[0] = 1;
  record[1] = TX_PREFS_FILE;
  std::memcpy(record + 8, "/decode/../decode/rgb.png", 26);
  EXPECT_EQ(txGetOpImage(record, 1, 0), nullptr);
  std::memset(record + 8, 'a', TX_PREFS_PATH_SIZE);
  record[8] = '/';
  EXPECT_EQ(txGetOpImage(record, 1, 0), nullptr);
  ASSERT_EQ(txSetPrefsFileName(p, "/decode/nothing_here.png", 0), 0);
  EXPECT_EQ(txGetOpImage(p, 1, 0), nullptr);
  txFreePrefs(p, 0);
}

TEST(TexturePictures, CheckersFillAlternatesSquares) {
  Image yuva(opAllocImage(20, 10, OP_IMAGE_YUVA, 0));
  Image grey(opAllocImage(20, 10, OP_IMAGE_BYTE, 0));
  Image other(opAllocImage(20, 10, OP_IMAGE_YUV24, 0));
  ASSERT_NE(yuva, nullptr);
  ASSERT_EQ(txCheckersFill(yuva.get(), 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(txCheckersFill(grey.get(), 0, 0, 0, 0, 0), 0);
  struct {
    int x, y;
    bool light;
  } cases[] = {{0, 0, true}, {7, 7, true}, {8, 0, false}, {0, 8, false}, {8, 8, true}, {16, 9, false}, {19, 0, true}};
  for (auto c : cases) {
    EXPECT_EQ(pixelWord(yuva.get(), c.x, c.y), c.light ? TX_CHECKER_LIGHT : TX_CHECKER_DARK) << c.x << "," << c.y;
    EXPECT_EQ(grey->data[static_cast<size_t>(grey->bytesPerRow) * c.y + c.x], c.light ? 0xC0 : 0x80);
  }
  EXPECT_EQ(txCheckersFill(other.get(), 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(txCheckersFill(nullptr, 0, 0, 0, 0, 0), -1);
}
