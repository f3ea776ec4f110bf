// The font list: descriptions, user fonts (checked against fc-query and
// FreeType), lookups, the face cache, start, end, rescans and close-all.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "font_fixture.h"
#include "logger_capture.h"
#include "qnvelmres.h"

using namespace fonttest;

namespace {

std::vector<std::string> walkNames() {
  std::vector<std::string> names;
  FList* list = ftspNewFList();
  if (list == nullptr) return names;
  while (const XCHAR* n = ftspGetNextFontName(list)) names.push_back(narrow(n));
  ftspDeleteFList(list);
  return names;
}

class FontListTest : public FontHome {};

TEST_F(FontListTest, DescribedFontKeepsItsNameUntilItsFaceIsFirstOpened) {
  installSystem(std::string(dejavuDir()) + "/DejaVuSans.ttf", "Sans.ttf");
  installSystem(fixtureFont("QnPlain.ttf"), "Plain.ttf");
  std::string name29(29, 'x'), name30(30, 'y');
  describe("fontsinfo.dat",
           "#FONTDESCRIPTION\n"
           "Sans.ttf 3 0 \"My Font\"\n"
           "Plain.ttf 16 2\n"
           "Sans.ttf 5 0 Duplicate\n"
           "Missing.ttf 0 0\n"
           "../Sans.ttf 0 0 Escaped\n"
           "L29.ttf 0 0 " + name29 + "\n"
           "L30.ttf 0 0 " + name30 + "\n");
  describe("unheadedinfo.dat", "#FONTLIST\nPlain.ttf 0 0 Other\n");
  describe("skipped.dat", "#FONTDESCRIPTION\nPlain.ttf 0 0 NotRead\n");
  start();
  EXPECT_EQ(walkNames(), (std::vector<std::string>{"My Font", "QnPlain", name29}));

  FontNode* node = ftspFindFontNode(u"My Font");
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->fileName, "Sans.ttf");
  EXPECT_EQ(node->flags, 3u);
  EXPECT_EQ(node->glyphCount, 0u);
  EXPECT_EQ(node->ascender, 0);
  EXPECT_EQ(node->face, nullptr);
  FontNode* plain = ftspFindFontNode(u"QnPlain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->flags, 16u);
  EXPECT_EQ(plain->secondNumber, 2u);
  EXPECT_EQ(plain->ascender, 800);
  EXPECT_EQ(plain->descender, -200);

  // The first face request opens Sans.ttf and renames the node after the face.
  FT_Face face = nullptr;
  ASSERT_EQ(ftspObtainFace(u"My Font", &face), 0);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(node->face, face);
  EXPECT_EQ(narrow(node->displayName), "DejaVu Sans Book");
  EXPECT_EQ(node->glyphCount, uint32_t(face->num_glyphs));
  EXPECT_EQ(node->ascender, face->ascender);
  EXPECT_EQ(node->openNumber, 1u);
  EXPECT_EQ(node->flags, 3u | FTSP_FONT_STYLE_APPENDED);
  ftspReleaseFace(face);
  EXPECT_EQ(ftspFindFontNode(u"My Font"), nullptr);

  // Deciphering happened in memory: nothing below QNHOME holds the plain text.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    std::vector<uint8_t> bytes = readBytes(entry.path().string());
    std::string s(bytes.begin(), bytes.end());
    EXPECT_EQ(s.find("FONTDESCRIPTION"), std::string::npos) << entry.path();
  }
  EXPECT_FALSE(fs::exists(home + "/tmp/decrypt.txt"));
}

struct FcFont {
  std::string family, style, charset;
  bool symbol;
};

FcFont fcQuery(const std::string& path) {
  std::string out = capture("fc-query -f '%{family[0]}|%{style[0]}|%{symbol}|%{charset}\\n' '" + path + "'");
  FcFont f{};
  std::istringstream in(out);
  std::getline(in, f.family, '|');
  std::getline(in, f.style, '|');
  std::string symbol;
  std::getline(in, symbol, '|');
  f.symbol = symbol == "True";
  std::getline(in, f.charset);
  return f;
}

std::set<uint32_t> charsetCodes(const std::string& charset) {
  std::set<uint32_t> codes;
  std::istringstream in(charset);
  std::string range;
  while (in >> range) {
    size_t dash = range.find('-');
    uint32_t a = std::stoul(range.substr(0, dash), nullptr, 16);
    uint32_t b = dash == std::string::npos ? a : std::stoul(range.substr(dash + 1), nullptr, 16);
    for (uint32_t c = a; c <= b; ++c) codes.insert(c);
  }
  return codes;
}

TEST_F(FontListTest, UserFontsAgreeWithFcQueryAndFreeType) {
  std::vector<std::string> files = {"QnPlain.ttf", "QnSymbol.ttf",   "QnMac.ttf",     "QnGappy.ttf",
                                    "QnStyled-B.ttf", "QnStyled-I.ttf", "QnFlagged.ttf", "QnLong.ttf"};
  for (const auto& f : files) installUser(fixtureFont(f), f);
  installUser(std::string(dejavuDir()) + "/DejaVuSerif-BoldItalic.ttf", "SERIFBI.TTF");
  installUser(fixtureFont("QnPlain.ttf"), "notafont.otf");
  writeBytes(home + "/ttf_user/broken.ttf", "not a font");
  files.push_back("SERIFBI.TTF");
  start();
  EXPECT_EQ(walkNames().size(), files.size());

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const auto& file : files) {
    std::string path = home + "/ttf_user/" + file;
    FcFont fc = fcQuery(path);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << file;
    std::string name = fc.family.substr(0, 30);
    uint32_t flags = FTSP_FONT_USER;
    if (fc.style.size() > 1 && fc.style != "Regular") {
      name = name.substr(0, 29) + " " + fc.style.substr(0, 30);
      flags |= FTSP_FONT_STYLE_APPENDED;
    } else {
      if (face->style_flags & FT_STYLE_FLAG_BOLD) name = name.substr(0, 29) + " B";
      if (face->style_flags & FT_STYLE_FLAG_ITALIC) name = name.substr(0, 29) + " I";
      if (face->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)) flags |= FTSP_FONT_STYLE_APPENDED;
    }
    if (fc.symbol) flags |= FTSP_FONT_SYMBOL;
    std::set<uint32_t> codes = charsetCodes(fc.charset);
    for (uint32_t c = 32; c < 256; ++c) {
      if (c > 126 && c < 160) continue;
      // A symbol font answers codes in the 0xF000 page as well.
      if (!codes.count(c) && !(fc.symbol && codes.count(c | 0xF000))) flags |= FTSP_FONT_MISSING_GLYPHS;
    }
    FontNode* node = ftspFindFontNode(wide(name).c_str());
    ASSERT_NE(node, nullptr) << file << " as " << name;
    EXPECT_STREQ(node->fileName, file.c_str());
    EXPECT_EQ(node->flags, flags) << name;
    EXPECT_EQ(node->glyphCount, uint32_t(face->num_glyphs)) << name;
    EXPECT_EQ(node->ascender, face->ascender) << name;
    EXPECT_EQ(node->descender, face->descender) << name;
    EXPECT_EQ(node->lineGap, face->height + face->descender - face->ascender) << name;
    uint32_t got = 0;
    EXPECT_EQ(ftspGetFontFlags(wide(name).c_str(), &got), 0);
    EXPECT_EQ(got, flags);
    EXPECT_EQ(ftspIsSymbolFont(wide(name).c_str()), fc.symbol ? 1 : 0) << name;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);

  // The names the table above expects, spelled out once.
  EXPECT_NE(ftspFindFontNode(u"QnLongFamilyNameThatRunsPastT Bold"), nullptr);
  EXPECT_NE(ftspFindFontNode(u"QnFlagged B I"), nullptr);
  EXPECT_NE(ftspFindFontNode(u"DejaVu Serif Bold Italic"), nullptr);
  uint32_t flags = 0;
  errno = 0;
  EXPECT_EQ(ftspGetFontFlags(u"Nothing", &flags), -1);
  EXPECT_EQ(errno, FTSP_ENOFONT);
  EXPECT_EQ(ftspIsSymbolFont(u"Nothing"), 0);
}

TEST_F(FontListTest, LookupTriesTheStyleSuffixes) {
  installSystem(fixtureFont("QnPlain.ttf"), "Plain.ttf");
  describe("ainfo.dat",
           "#FONTDESCRIPTION\n"
           "Plain.ttf 1 0 \"Times B\"\n"
           "P2.ttf 2 0 \"Arial I\"\n"
           "P3.ttf 4 0 \"Mono B I\"\n"
           "P4.ttf 8 0 Mono\n");
  start();
  struct { const char16_t* name; uint32_t flags; } cases[] = {
      {u"Times", 1}, {u"Times B", 1}, {u"Arial", 2}, {u"Mono", 8}, {u"Mono B", 4}, {u"Mono B I", 4}};
  for (const auto& c : cases) {
    FontNode* node = ftspFindFontNode(c.name);
    ASSERT_NE(node, nullptr) << narrow(c.name);
    EXPECT_EQ(node->flags, c.flags) << narrow(c.name);
  }
  EXPECT_EQ(ftspFindFontNode(u"Arial B"), nullptr);
  EXPECT_EQ(ftspFindFontNode(nullptr), nullptr);
}

TEST_F(FontListTest, CacheClosesEveryUnheldFaceWhenSixteenAreOpen) {
  std::string text = "#FONTDESCRIPTION\n";
  for (int i = 0; i < 18; ++i) {
    std::string file = numbered("F", i, ".ttf");
    installSystem(fixtureFont("QnPlain.ttf"), file);
    text += file + " 0 0 " + numbered("Font", i, "\n");
  }
  describe("manyinfo.dat", text);
  start();
  std::vector<FontNode*> nodes;
  for (int i = 0; i < 18; ++i) {
    nodes.push_back(ftspFindFontNode(wide(numbered("Font", i, "")).c_str()));
    ASSERT_NE(nodes.back(), nullptr);
  }
  // Font0 stays held; Font1..Font15 are handed back.
  FT_Face held = nullptr;
  ASSERT_EQ(ftspObtainFace(u"Font0", &held), 0);
  for (int i = 1; i < 16; ++i) {
    FT_Face f = nullptr;
    ASSERT_EQ(ftspObtainFace(wide(numbered("Font", i, "")).c_str(), &f), 0);
    ftspReleaseFace(f);
  }
  for (int i = 0; i < 16; ++i) EXPECT_NE(nodes[i]->face, nullptr) << i;
  FT_Face f16 = nullptr;
  ASSERT_EQ(ftspObtainFace(u"Font16", &f16), 0);
  ftspReleaseFace(f16);
  EXPECT_EQ(nodes[0]->face, held);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(nodes[i]->face, nullptr) << i;
  EXPECT_EQ(nodes[16]->face, f16);
  // Openings are numbered over the whole process.
  EXPECT_EQ(nodes[16]->openNumber, nodes[0]->openNumber + 16);
  EXPECT_EQ(nodes[17]->face, nullptr);

  // A held face outlives close-all and is closed when handed back.
  ASSERT_EQ(ftspCloseAllFaces(), 0);
  EXPECT_TRUE(walkNames().empty());
  ASSERT_EQ(FT_Set_Char_Size(held, 0, 12 * 64, 72, 72), 0);
  EXPECT_EQ(FT_Load_Char(held, 'A', FT_LOAD_RENDER), 0);
  ftspReleaseFace(held);
  ftspReleaseFace(held);  // a second hand-back finds nothing
}

TEST_F(FontListTest, UserScanTriesAtMostAThousandFiles) {
  for (int i = 0; i < 1500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "u%04d.ttf", i);
    fs::create_symlink(fixtureFont("QnPlain.ttf"), home + "/ttf_user/" + name);
  }
  start();
  std::vector<std::string> names = walkNames();
  EXPECT_EQ(names.size(), 1000u);
  FontNode* first = ftspFindFontNode(u"QnPlain");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->fileName, "u0000.ttf");
}

TEST_F(FontListTest, DefaultFontFollowsTheLanguage) {
  installSystem(fixtureFont("QnPlain.ttf"), "Plain.ttf");
  describe("langinfo.dat",
           "#FONTDESCRIPTION\n"
           "First.ttf 0 0 FirstFont\n"
           "C.ttf 0 0 \"Cirrus EFN\"\n"
           "D.ttf 0 0 DAVID\n"
           "G.ttf 0 0 DFFangSong-GB\n");
  start();
  struct { const char* language; const char* font; } cases[] = {
      {"czech", "Cirrus EFN"},   {"polish", "Cirrus EFN"}, {"romanian", "Cirrus EFN"},
      {"hungarian", "Cirrus EFN"}, {"chinese", "DFFangSong-GB"}, {"german", "DAVID"},
      {nullptr, "DAVID"},
      {"japanese", "FirstFont"},  // DFHSMaruGothic-W4 is missing: the list's first font
      {"japangb", "FirstFont"},
  };
  for (const auto& c : cases) {
    if (c.language)
      ASSERT_EQ(resSetLanguage(c.language), 0);
    else
      ASSERT_EQ(resFreeLanguage(), 0);
    EXPECT_EQ(narrow(ftspGetDefFontName()), c.font) << (c.language ? c.language : "none");
  }
  resFreeLanguage();
  ftspCloseAllFaces();
  EXPECT_EQ(narrow(ftspGetDefFontName()), "DAVID");
}

TEST_F(FontListTest, FListSurvivesCloseAllAndRescan) {
  installSystem(fixtureFont("QnPlain.ttf"), "Plain.ttf");
  installSystem(fixtureFont("QnSymbol.ttf"), "Symbol.ttf");
  describe("iinfo.dat", "#FONTDESCRIPTION\nPlain.ttf 0 0 One\nSymbol.ttf 1 0 Two\nPlain.ttf 0 0 Dup\n");
  installUser(fixtureFont("QnGappy.ttf"), "gappy.ttf");
  start();
  FList* list = ftspNewFList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(narrow(ftspGetNextFontName(list)), "One");
  EXPECT_EQ(narrow(ftspGetNextFontName(list)), "Two");
  uint16_t code = 0;
  ASSERT_EQ(ftspGetNextUnicode(list, &code), 0);

  // Close-all frees the nodes: the FList's current font is gone, not dangling.
  ASSERT_EQ(ftspCloseAllFaces(), 0);
  uintptr_t value = 1;
  errno = 0;
  EXPECT_EQ(ftspGetFListAttr(list, FTSP_ATTR_FONT, &value), -1);
  EXPECT_EQ(errno, FTSP_ENOCURRENT);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ftspGetFListAttr(list, FTSP_ATTR_GLYPH_COUNT, &value), -1);
  errno = 0;
  EXPECT_EQ(ftspGetNextUnicode(list, &code), -1);
  EXPECT_EQ(errno, FTSP_ENOCURRENT);
  EXPECT_EQ(ftspGetNextFontName(list), nullptr);
  EXPECT_EQ(ftspFindFontNode(u"One"), nullptr);

  // A rescan builds the list again; the walk goes on from its position.
  ASSERT_EQ(ftspRescanFontList(), 0);
  EXPECT_EQ(narrow(ftspGetNextFontName(list)), "QnGappy");
  EXPECT_EQ(ftspGetNextFontName(list), nullptr);
  EXPECT_EQ(ftspGetNextFontName(list), nullptr);
  ASSERT_EQ(ftspGetFListAttr(list, FTSP_ATTR_FONT, &value), -1);
  ASSERT_EQ(ftspResetFList(list), 0);
  EXPECT_EQ(narrow(ftspGetNextFontName(list)), "One");
  ASSERT_EQ(ftspRescanFontList(), 0);
  EXPECT_EQ(ftspGetFListAttr(list, FTSP_ATTR_FONT, &value), -1);
  ftspDeleteFList(list);
}

TEST_F(FontListTest, StartAndEndAreCounted) {
  installUser(fixtureFont("QnPlain.ttf"), "a.ttf");
  start();
  start();
  EXPECT_NE(ftspFindFontNode(u"QnPlain"), nullptr);
  ASSERT_EQ(ftspExit(), 0);
  --started;
  EXPECT_NE(ftspFindFontNode(u"QnPlain"), nullptr);
  ASSERT_EQ(ftspExit(), 0);
  --started;
  EXPECT_EQ(ftspFindFontNode(u"QnPlain"), nullptr);
  EXPECT_EQ(ftspExit(), 0);  // one too many changes nothing

  // An end right after a start waits for the user-font scan.
  for (int i = 0; i < 50; ++i) fs::create_symlink(fixtureFont("QnPlain.ttf"), home + "/ttf_user/" + numbered("l", i, ".ttf"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(ftspInit(), 0);
    ASSERT_EQ(ftspRescanFontList(), 0);
    ASSERT_EQ(ftspExit(), 0);
  }
}

// DejaVu Sans cut short inside one of its tables: at the table's start
// (fraction 0) or that fraction of the way through it.
std::string cutDejaVu(const std::string& folder, const char* name, const char* tag, double fraction) {
  std::ifstream in(std::string(dejavuDir()) + "/DejaVuSans.ttf", std::ios::binary);
  std::vector<uint8_t> font{std::istreambuf_iterator<char>(in), {}};
  auto be32 = [&](size_t at) {
    return uint32_t(font[at]) << 24 | uint32_t(font[at + 1]) << 16 | uint32_t(font[at + 2]) << 8 | font[at + 3];
  };
  const size_t tables = size_t(font[4]) << 8 | font[5];
  size_t cut = 0;
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * i;
    if (std::memcmp(&font[record], tag, 4) == 0) cut = be32(record + 8) + size_t(be32(record + 12) * fraction);
  }
  EXPECT_GT(cut, 0u) << tag;
  font.resize(cut);
  const std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
  return path;
}

TEST_F(FontListTest, CheckFontAndVersion) {
  struct { std::string path; int result; } cases[] = {
      // Cut short: FreeType opens a face lazily, and the cuts in the tables
      // behind the glyphs open as a face whose tables run past the end.
      {cutDejaVu(home, "cut-at-post.ttf", "post", 0.0), 2},
      {cutDejaVu(home, "cut-mid-name.ttf", "name", 0.5), 2},
      {cutDejaVu(home, "cut-at-prep.ttf", "prep", 0.0), 2},
      {cutDejaVu(home, "cut-mid-glyph.ttf", "glyf", 0.5), 2},
      {fixtureFont("QnPlain.ttf"), 0},
      {fixtureFont("QnSymbol.ttf"), 1},
      {fixtureFont("QnGappy.ttf"), 8},
      {fixtureFont("QnMac.ttf"), 8},
      {std::string(dejavuDir()) + "/DejaVuSans.ttf", 0},
      {home + "/missing.ttf", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ftspCheckFont(c.path.c_str()), c.result) << c.path;
  start();
  for (const auto& c : cases) EXPECT_EQ(ftspCheckFont(c.path.c_str()), c.result) << c.path;
  EXPECT_EQ(ftspCheckFont(nullptr), 2);
  EXPECT_EQ(ftspVersion(0), 5);
  EXPECT_EQ(ftspVersion(1), 6);
  EXPECT_EQ(ftspVersion(7), 0);
  EXPECT_EQ(ftspSetRenderQuality(3), 0);
}

}  // namespace
