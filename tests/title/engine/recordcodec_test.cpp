// The stored title records: their layouts, an independent reader and writer
// (Python's struct, from the records' field tables) against the codec, and
// what readers make of damaged or hostile records.
#include "recordcodec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editorstate.h"
#include "recordfields.h"

namespace {

class Pattern {
 public:
  explicit Pattern(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  void fill(void* p, size_t n) {
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(next());
  }
  int32_t in(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }

 private:
  uint32_t state_;
};

// A name with bytes after its terminator, which the stored form carries.
void sampleName(Pattern& p, char (&name)[TITLE_NAME_SIZE], const char* text) {
  p.fill(name, sizeof name);
  std::strcpy(name, text);
  name[TITLE_NAME_SIZE - 1] = 0;
}

void sampleFill(Pattern& p, SurfaceFill& f, const char* folder, const char* file) {
  p.fill(&f, sizeof f);
  sampleName(p, f.textureFolder, folder);
  sampleName(p, f.textureFile, file);
  f.textureScale = p.in(STORED_MIN_TEXTURE_SCALE, STORED_MAX_TEXTURE_SCALE);
}

void sampleChar(Pattern& p, TitleChar& ch, TitleCharExt& ext) {
  p.fill(&ch, sizeof ch);
  ch.link = Node{};
  sampleName(p, ch.styleCategory, "user_0003");
  for (int i = 0; i < 4; ++i) {
    BevelLight& l = ch.bevelLights[i];
    l.x = 0.5 + i;
    l.y = -1.0 / (i + 3);
    l.z = 1e-300 * (i + 1);
    l.w = -0.0;
    l.length = std::sqrt(double(i + 2));
  }
  ch.displayName[15] = 0;
  ch.fontName[63] = 0;
  sampleFill(p, ch.face, "concrete_0001", "c1.jpg");
  sampleFill(p, ch.border, "marble_0000", "m.png");
  sampleFill(p, ch.side, "", "");
  sampleName(p, ch.overlayFolder, "forms_0000");
  sampleName(p, ch.overlayFile, "star.png");
  ch.distortionSubdivision = 7;
  ch.maskSpacing = -20;
  ch.overlaySize = 33;
  ch.borderWidth = 4;
  ch.depth3D = 12;
  ch.bevelWidth = 60;
  ch.distortionAmount = 3;
  ch.size = 0x2300;
  ch.widthSize = 0x1F00;
  ch.width = 90;
  // References the writer must not store.
  ch.charImage = reinterpret_cast<OpImage*>(uintptr_t(0x1000));
  ch.glyphMaps = reinterpret_cast<GlyphMaps*>(uintptr_t(0x2000));
  ch.ftLibrary = reinterpret_cast<void*>(uintptr_t(0x3000));
  ch.ftFace = reinterpret_cast<void*>(uintptr_t(0x4000));
  ch.shadowImage = reinterpret_cast<OpImage*>(uintptr_t(0x5000));
  p.fill(&ext, sizeof ext);
  sampleFill(p, ext.maskFill, "", "");
  ext.maskFill.textureScale = 25;
  sampleFill(p, ext.shadowFill, "", "");
  ext.shadowBlur = 40;
  ext.shadowDistance = 12;
  ch.extension = &ext;
}

void sampleBox(Pattern& p, TitleBox& box, TitleBoxExt& ext) {
  p.fill(&box, sizeof box);
  box.link = Node{};
  box.width = 640;
  box.height = 120;
  box.shadowBlur = 8;
  box.shadowDistance = 20;
  box.boxImage = reinterpret_cast<OpImage*>(uintptr_t(0x10));
  box.backgroundTexture = reinterpret_cast<OpImage*>(uintptr_t(0x20));
  sampleFill(p, box.background, "wood_0000", "oak.jpg");
  sampleFill(p, box.shadowFill, "", "");
  sampleFill(p, box.reservedFill, "concrete_0000", "concrete_03.jpg");
  box.characters = NodeList{};
  box.cursor = reinterpret_cast<TitleChar*>(uintptr_t(0x30));
  box.firstVisible = reinterpret_cast<TitleChar*>(uintptr_t(0x40));
  for (auto& line : box.lines) line.firstChar = reinterpret_cast<TitleChar*>(uintptr_t(0x50));
  box.lineCount = 17;
  box.backgroundImage = reinterpret_cast<OpImage*>(uintptr_t(0x60));
  box.maskImage = reinterpret_cast<OpImage*>(uintptr_t(0x70));
  box.maskTexture = reinterpret_cast<OpImage*>(uintptr_t(0x80));
  p.fill(&ext, sizeof ext);
  sampleFill(p, ext.maskFill, "", "mask.png");
  box.extension = &ext;
}

void sampleDocument(Pattern& p, TitleDocument& doc) {
  p.fill(&doc, sizeof doc);
  doc.pages = NodeList{};
  doc.pages.first = reinterpret_cast<Node*>(uintptr_t(0x90));
  doc.pages.count = 3;
  doc.textureCache = NodeList{};
  doc.textureCache.count = 2;
  doc.scaleX = 0.8888888888888888;
  doc.scaleY = 1.0 / 3.0;
  doc.frameWidth = 720;
  doc.frameHeight = 576;
  doc.pixelAspect = 1093.75;
  doc.widthFactor = 1066.6666666666667;
}

class StoredRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "titlerecXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    useNewGui = 0;
    liteMode = 0;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    useNewGui = 0;
  }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  static void save(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static std::vector<uint8_t> load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the Python reader or writer; its exit status.
  int python(const std::string& args, const std::string& output) const {
    const char* py = std::getenv("QN_PYTHON");
    const char* src = std::getenv("QN_SOURCE_DIR");
    std::string cmd = std::string(py ? py : "/usr/bin/python3") + " '" + (src ? src : ".") +
                      "/tests/title/engine/titlerecords.py' " + args + " > '" + output + "'";
    return std::system(cmd.c_str());
  }

  FieldMap pythonDump(const char* kind, const std::vector<uint8_t>& bytes) {
    save(path("record.bin"), bytes);
    EXPECT_EQ(python(std::string("dump ") + kind + " '" + path("record.bin") + "'", path("dump.txt")), 0);
    FieldMap m;
    std::ifstream in(path("dump.txt"));
    for (std::string line; std::getline(in, line);) {
      auto space = line.find(' ');
      m[line.substr(0, space)] = line.substr(space + 1);
    }
    return m;
  }

  std::vector<uint8_t> pythonWrite(const char* kind, const FieldMap& fields) {
    {
      std::ofstream out(path("values.txt"));
      for (const auto& [name, value] : fields) out << name << ' ' << value << '\n';
    }
    EXPECT_EQ(python(std::string("write ") + kind + " '" + path("values.txt") + "' '" + path("fixture.bin") + "'",
                     path("write.txt")),
              0);
    return load(path("fixture.bin"));
  }

  std::string dir_;
};

// Compares two field maps, numbers by value (Python and C++ spell doubles
// differently).
void expectSameFields(const FieldMap& expected, const FieldMap& actual) {
  EXPECT_EQ(expected.size(), actual.size());
  for (const auto& [name, value] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) {
      ADD_FAILURE() << "missing " << name;
      continue;
    }
    char* end1 = nullptr;
    char* end2 = nullptr;
    double a = std::strtod(value.c_str(), &end1);
    double b = std::strtod(it->second.c_str(), &end2);
    if (*end1 == 0 && *end2 == 0 && !value.empty())
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << name << ": " << value << " vs " << it->second;
    else
      EXPECT_EQ(value, it->second) << name;
  }
}

TEST(RecordLayouts, StoredSizesAndOffsets) {
  struct Pin {
    const RecordLayout& layout;
    uint32_t size;
    std::vector<std::pair<const char*, int64_t>> offsets;
  };
  const Pin pins[] = {
      {bevelLightLayout, 44, {{"intensity", 0}, {"x", 4}, {"length", 36}}},
      {surfaceFillLayout, 292, {{"textureSettings", 8}, {"textureFolder", 120}, {"textureScale", 252}}},
      {titleCharLayout, 1680,
       {{"code", 12}, {"bevelLights", 84}, {"fontName", 296}, {"face", 464}, {"side", 1048},
        {"extension", 1484}, {"size", 1520}, {"lineIndex", 1640}, {"shadowImage", 1644}}},
      {titleCharExtLayout, 684, {{"effectFlags", 292}, {"shadowFill", 300}, {"borderMode", 604}}},
      {titleDocumentLayout, 484,
       {{"pages", 0x0C}, {"scaleX", 0x1C}, {"frameHeight", 0x34}, {"widthFactor", 0x4C}, {"startupFlags", 0x70}}},
      {titlePageLayout, 432, {{"boxes", 0x0C}, {"currentBox", 0x1C}, {"lastTab", 0x20}}},
      {lineEntryLayout, 36, {{"firstChar", 12}, {"xOffset", 16}}},
      {titleBoxLayout, 19088,
       {{"marginLeft", 0x20}, {"background", 0x30}, {"shadowFill", 0x154}, {"characters", 0x284},
        {"lines", 0x2A0}, {"lineCount", 0x48F0}, {"reservedFill", 0x4904}, {"extension", 0x4A34},
        {"maskResetFlag", 0x4A40}}},
      {titleBoxExtLayout, 376, {{"flags", 0x124}, {"backgroundOffsetY", 0x12C}}},
  };
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.layout.name);
    EXPECT_EQ(pin.layout.storedSize, pin.size);
    EXPECT_TRUE(layoutIsConsistent(pin.layout));
    const FieldSpec& last = pin.layout.fields[pin.layout.fieldCount - 1];
    EXPECT_EQ(last.stored + storedFieldSize(last), pin.size) << "the last field ends the record";
    for (const auto& [name, offset] : pin.offsets) EXPECT_EQ(storedFieldOffset(pin.layout, name), offset) << name;
  }
}

TEST_F(StoredRecords, CharacterMatchesIndependentReaderAndWriter) {
  Pattern p(11);
  TitleChar ch;
  TitleCharExt ext;
  sampleChar(p, ch, ext);
  const FieldMap expected = charFields(ch, &ext);

  qn::ByteWriter w;
  writeStoredTitleChar(w, ch);
  ASSERT_EQ(w.size(), TITLE_CHAR_STORED_SIZE + TITLE_CHAR_EXT_STORED_SIZE);
  expectSameFields(expected, pythonDump("char", w.buffer()));

  const std::vector<uint8_t> fixture = pythonWrite("char", expected);
  EXPECT_EQ(fixture, w.buffer()) << "both writers store the same bytes";

  qn::ByteReader r(fixture.data(), fixture.size());
  TitleChar back;
  bool extensionFollows = false;
  ASSERT_TRUE(readTitleChar(r, back, &extensionFollows));
  ASSERT_TRUE(extensionFollows);
  TitleCharExt backExt;
  ASSERT_TRUE(readTitleCharExt(r, backExt));
  EXPECT_EQ(r.remaining(), 0u);
  expectSameFields(expected, charFields(back, &backExt));
  EXPECT_EQ(back.extension, nullptr);
  EXPECT_EQ(back.charImage, nullptr);
  EXPECT_EQ(back.glyphMaps, nullptr);
  EXPECT_EQ(back.ftFace, nullptr);
  EXPECT_EQ(back.shadowImage, nullptr);
}

TEST_F(StoredRecords, BoxMatchesIndependentReaderAndWriter) {
  Pattern p(23);
  auto box = std::make_unique<TitleBox>();
  TitleBoxExt ext;
  sampleBox(p, *box, ext);
  const FieldMap expected = boxFields(*box, &ext);

  qn::ByteWriter w;
  writeTitleBox(w, *box);
  writeTitleBoxExt(w, ext);
  expectSameFields(expected, pythonDump("box", w.buffer()));

  const std::vector<uint8_t> fixture = pythonWrite("box", expected);
  EXPECT_EQ(fixture, w.buffer());

  qn::ByteReader r(fixture.data(), fixture.size());
  auto back = std::make_unique<TitleBox>();
  TitleBoxExt backExt;
  bool extensionFollows = false;
  ASSERT_TRUE(readTitleBox(r, *back, &extensionFollows));
  ASSERT_TRUE(extensionFollows);
  ASSERT_TRUE(readTitleBoxExt(r, backExt));
  expectSameFields(expected, boxFields(*back, &backExt));
  EXPECT_EQ(back->cursor, nullptr);
  EXPECT_EQ(back->lines[499].firstChar, nullptr);
  EXPECT_EQ(back->characters.first, nullptr);
  EXPECT_EQ(back->extension, nullptr);

  // Without an extension the slot is 0 and nothing follows.
  box->extension = nullptr;
  qn::ByteWriter plain;
  writeTitleBox(plain, *box);
  expectSameFields(boxFields(*box, nullptr), pythonDump("box", plain.buffer()));
}

TEST_F(StoredRecords, DocumentMatchesIndependentReaderAndWriter) {
  Pattern p(5);
  TitleDocument doc;
  sampleDocument(p, doc);
  const FieldMap expected = documentFields(doc);

  qn::ByteWriter w;
  writeTitleDocument(w, doc);
  ASSERT_EQ(w.size(), TITLE_DOCUMENT_STORED_SIZE);
  expectSameFields(expected, pythonDump("document", w.buffer()));

  const std::vector<uint8_t> fixture = pythonWrite("document", expected);
  EXPECT_EQ(fixture, w.buffer());
  qn::ByteReader r(fixture.data(), fixture.size());
  TitleDocument back;
  ASSERT_TRUE(readTitleDocument(r, back));
  expectSameFields(expected, documentFields(back));
  EXPECT_EQ(back.pages.first, nullptr);
  EXPECT_EQ(back.pages.count, 0u);
  EXPECT_EQ(back.textureCache.count, 0u);
}

TEST(StoredRecordReaders, PageSlotsAreNotTrusted) {
  TitlePage page{};
  page.currentBox = reinterpret_cast<TitleBox*>(uintptr_t(0x99));
  page.boxes.count = 4;
  page.lastTab = 3;
  page.reserved[395] = 0x5A;
  qn::ByteWriter w;
  writeTitlePage(w, page);
  ASSERT_EQ(w.size(), TITLE_PAGE_STORED_SIZE);
  std::vector<uint8_t> bytes = w.take();
  EXPECT_EQ(qn::loadU32(bytes, 0x1C), 0u);
  EXPECT_EQ(qn::loadU32(bytes, 0x14), 0u);
  // A file's slots hold whatever its writer had; the reader ignores them.
  for (size_t i = 0; i < 0x20; ++i) bytes[i] = 0xEE;
  qn::ByteReader r(bytes.data(), bytes.size());
  TitlePage back;
  ASSERT_TRUE(readTitlePage(r, back));
  EXPECT_EQ(back.currentBox, nullptr);
  EXPECT_EQ(back.boxes.first, nullptr);
  EXPECT_EQ(back.boxes.count, 0u);
  EXPECT_EQ(back.link.next, nullptr);
  EXPECT_EQ(back.lastTab, 3u);
  EXPECT_EQ(back.reserved[395], 0x5A);
}

std::vector<uint8_t> storedChar(const TitleChar& ch) {
  qn::ByteWriter w;
  writeTitleChar(w, ch);
  return w.take();
}

TEST(StoredRecordReaders, NamesAreTerminatedAndStayInTheirFolders) {
  useNewGui = 0;
  TitleChar ch{};
  std::strcpy(ch.overlayFolder, DEFAULT_OVERLAY_FOLDER);
  std::strcpy(ch.overlayFile, DEFAULT_OVERLAY_FILE);
  ch.size = ch.widthSize = 0x1900;
  ch.width = 100;
  ch.overlaySize = 10;
  std::vector<uint8_t> bytes = storedChar(ch);

  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {{"concrete_0001", true}, {"a.b.jpg", true}, {"", true},       {"../../etc", false},
                        {"sub/dir", false},      {"back\\slash", false}, {"x..y", false}, {"/abs", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = bytes;
    auto put = [&](size_t at, const char* s) {
      std::memset(&b[at], 0, TITLE_NAME_SIZE);
      std::memcpy(&b[at], s, std::strlen(s));
    };
    put(464 + 120, c.name);   // face texture folder
    put(756 + 184, c.name);   // border texture file
    put(1340, c.name);        // overlay folder
    put(20, c.name);          // style category
    qn::ByteReader r(b.data(), b.size());
    TitleChar back;
    ASSERT_TRUE(readTitleChar(r, back, nullptr));
    if (c.safe) {
      EXPECT_STREQ(back.face.textureFolder, c.name);
      EXPECT_STREQ(back.border.textureFile, c.name);
      EXPECT_STREQ(back.overlayFolder, c.name);
      EXPECT_STREQ(back.styleCategory, c.name);
    } else {
      EXPECT_STREQ(back.face.textureFolder, DEFAULT_TEXTURE_FOLDER);
      EXPECT_STREQ(back.face.textureFile, DEFAULT_TEXTURE_FILE);
      EXPECT_STREQ(back.border.textureFolder, DEFAULT_TEXTURE_FOLDER);
      EXPECT_STREQ(back.border.textureFile, DEFAULT_TEXTURE_FILE);
      EXPECT_STREQ(back.overlayFolder, DEFAULT_OVERLAY_FOLDER);
      EXPECT_STREQ(back.overlayFile, DEFAULT_OVERLAY_FILE);
      EXPECT_STREQ(back.styleCategory, DEFAULT_STYLE_CATEGORY);
    }
  }

  // 64 bytes without a terminator, and wide names without one.
  std::vector<uint8_t> b = bytes;
  std::memset(&b[1404], 'a', TITLE_NAME_SIZE);
  for (size_t i = 0; i < 128; i += 2) b[296 + i] = 'W';
  qn::ByteReader r(b.data(), b.size());
  TitleChar back;
  ASSERT_TRUE(readTitleChar(r, back, nullptr));
  EXPECT_EQ(std::strlen(back.overlayFile), TITLE_NAME_SIZE - 1);
  EXPECT_EQ(back.fontName[62], u'W');
  EXPECT_EQ(back.fontName[63], 0);
}

TEST(StoredRecordReaders, CharacterValuesThatSizeWorkAreBroughtIntoRange) {
  TitleChar ch{};
  ch.distortionSubdivision = 0x7FFFFFFF;
  ch.maskSpacing = -100;  // would make the step between shapes zero
  ch.overlaySize = 0;
  ch.size = -64;
  ch.widthSize = 0x7FFFFFFF;
  ch.width = 0;
  ch.borderWidth = 1 << 30;
  ch.depth3D = -5;
  ch.bevelWidth = 1 << 20;
  ch.distortionAmount = 0x8D8D;  // moves the outline 362 glyph extents
  ch.face.textureScale = -100;  // 0 percent
  ch.border.textureScale = 1 << 20;
  std::vector<uint8_t> bytes = storedChar(ch);
  qn::ByteReader reader(bytes.data(), bytes.size());
  TitleChar back;
  ASSERT_TRUE(readTitleChar(reader, back, nullptr));
  EXPECT_EQ(back.distortionSubdivision, STORED_MAX_SUBDIVISION);
  EXPECT_EQ(back.maskSpacing, STORED_MIN_SPACING);
  EXPECT_EQ(back.overlaySize, 1);
  EXPECT_EQ(back.size, STORED_MIN_SIZE26);
  EXPECT_EQ(back.widthSize, STORED_MAX_SIZE26);
  EXPECT_EQ(back.width, 1);
  EXPECT_EQ(back.borderWidth, STORED_MAX_BORDER);
  EXPECT_EQ(back.depth3D, 0);
  EXPECT_EQ(back.bevelWidth, 100);
  EXPECT_EQ(back.distortionAmount, STORED_MAX_DISTORTION);
  EXPECT_EQ(back.face.textureScale, STORED_MIN_TEXTURE_SCALE);
  EXPECT_EQ(back.border.textureScale, STORED_MAX_TEXTURE_SCALE);

  TitleCharExt ext{};
  ext.maskFill.textureScale = 0;  // the mask size
  ext.shadowBlur = 1 << 24;
  ext.shadowDistance = -7;
  qn::ByteWriter w;
  writeTitleCharExt(w, ext);
  qn::ByteReader er(w.data(), w.size());
  TitleCharExt backExt;
  ASSERT_TRUE(readTitleCharExt(er, backExt));
  EXPECT_EQ(backExt.maskFill.textureScale, 1);
  EXPECT_EQ(backExt.shadowBlur, STORED_MAX_BLUR);
  EXPECT_EQ(backExt.shadowDistance, 0);
}

TEST(StoredRecordReaders, UnusableDocumentGeometryFailsTheLoad) {
  TitleDocument good{};
  good.scaleX = 0.5;
  good.scaleY = 0.5;
  good.frameWidth = 720;
  good.frameHeight = 576;
  struct Case {
    const char* what;
    double TitleDocument::*field;
    double value;
  };
  const Case cases[] = {
      {"zero frame width", &TitleDocument::frameWidth, 0.0},
      {"negative frame height", &TitleDocument::frameHeight, -576.0},
      {"NaN frame width", &TitleDocument::frameWidth, std::nan("")},
      {"huge frame height", &TitleDocument::frameHeight, 1e12},
      {"zero scale x", &TitleDocument::scaleX, 0.0},
      {"infinite scale y", &TitleDocument::scaleY, INFINITY},
      {"NaN scale y", &TitleDocument::scaleY, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitleDocument doc = good;
    doc.*c.field = c.value;
    qn::ByteWriter w;
    writeTitleDocument(w, doc);
    qn::ByteReader r(w.data(), w.size());
    TitleDocument out{};
    out.startupFlags = 77;
    EXPECT_FALSE(readTitleDocument(r, out));
    EXPECT_EQ(out.startupFlags, 77u) << "a failed read leaves the record alone";
  }
  qn::ByteWriter w;
  writeTitleDocument(w, good);
  qn::ByteReader r(w.data(), w.size());
  TitleDocument out;
  EXPECT_TRUE(readTitleDocument(r, out));
}

TEST(StoredRecordReaders, BoxesAndShortRecords) {
  auto box = std::make_unique<TitleBox>();
  box->width = 100;
  box->height = 50;
  box->lineCount = 100000;
  qn::ByteWriter w;
  writeTitleBox(w, *box);
  std::vector<uint8_t> bytes = w.take();
  auto back = std::make_unique<TitleBox>();
  {
    qn::ByteReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(readTitleBox(r, *back, nullptr));
    EXPECT_EQ(back->lineCount, BOX_LINE_TABLE_ROWS);
  }
  for (int32_t bad : {-1, STORED_MAX_BOX_SIZE + 1}) {
    std::vector<uint8_t> b = bytes;
    qn::storeU32(b, 0x18, static_cast<uint32_t>(bad));
    qn::ByteReader r(b.data(), b.size());
    EXPECT_FALSE(readTitleBox(r, *back, nullptr)) << bad;
  }
  // Every reader fails cleanly one byte short.
  qn::ByteReader shortBox(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(readTitleBox(shortBox, *back, nullptr));
  std::vector<uint8_t> zeros(TITLE_CHAR_STORED_SIZE - 1, 0);
  qn::ByteReader shortChar(zeros.data(), zeros.size());
  TitleChar ch;
  EXPECT_FALSE(readTitleChar(shortChar, ch, nullptr));
  qn::ByteReader shortDoc(zeros.data(), TITLE_DOCUMENT_STORED_SIZE - 1);
  TitleDocument doc;
  EXPECT_FALSE(readTitleDocument(shortDoc, doc));
}

TEST(StoredRecordReaders, StoredCharacterWithExtensionPerGuiMode) {
  TitleChar ch{};
  ch.code = 'Q';
  ch.size = ch.widthSize = 0x1900;
  ch.width = 100;
  ch.overlaySize = 10;
  TitleCharExt ext{};
  ext.effectFlags = EFFECT_BORDER | EFFECT_3D;
  ext.shadowDistance = 9;
  ext.maskFill.textureScale = 10;
  ch.extension = &ext;
  qn::ByteWriter w;
  writeStoredTitleChar(w, ch);
  w.u32(0xABCD);  // the next record of the file

  for (uint32_t gui : {0u, 1u}) {
    SCOPED_TRACE(gui);
    useNewGui = gui;
    liteMode = 0;
    qn::ByteReader r(w.data(), w.size());
    TitleChar* back = readStoredTitleChar(r);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->code, 'Q');
    EXPECT_EQ(r.u32(), 0xABCDu) << "the extension was read past in either mode";
    if (gui == 1) {
      ASSERT_NE(back->extension, nullptr);
      EXPECT_EQ(back->extension->effectFlags, EFFECT_BORDER | EFFECT_3D);
      EXPECT_EQ(back->extension->shadowDistance, 9);
    } else {
      EXPECT_EQ(back->extension, nullptr);
    }
    freeTitleChar(back);
  }
  useNewGui = 0;

  // An extension slot set with the extension missing is a damaged record.
  std::vector<uint8_t> cut(w.data(), w.data() + TITLE_CHAR_STORED_SIZE + 100);
  qn::ByteReader r(cut.data(), cut.size());
  EXPECT_EQ(readStoredTitleChar(r), nullptr);
}

}  // namespace
