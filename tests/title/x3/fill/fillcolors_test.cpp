// The colour model against the independent Python model, and the colour
// files read and written byte for byte by Python's struct.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/filesizelimit.h"
#include "fillfixture.h"
#include "filleditor.h"
#include "logger_capture.h"
#include "records.h"

using namespace filltest;

namespace {

std::string mathsTable() {
  std::ostringstream out;
  char line[96];
  for (int h = 0; h < 360; ++h) {
    std::snprintf(line, sizeof line, "edge %d %08x\n", h, chromaAtHue(uint16_t(h)));
    out << line;
  }
  for (int u = -112; u <= 112; u += 7)
    for (int v = -112; v <= 112; v += 7) {
      const uint16_t h = hueFromChroma(int8_t(u), int8_t(v));
      const uint16_t used = h == NO_HUE ? 0 : h;
      std::snprintf(line, sizeof line, "hue %d %d %d %u\n", u, v, h,
                    saturationFromChroma(int8_t(u), int8_t(v), used) & 0xFF);
      out << line;
    }
  for (int h = 0; h < 360; h += 3)
    for (int sat = 0; sat <= 112; sat += 16) {
      int8_t u = 0, v = 0;
      chromaFromSaturation(int8_t(sat), uint16_t(h), &u, &v);
      std::snprintf(line, sizeof line, "chroma %d %d %d %d\n", sat, h, u, v);
      out << line;
    }
  return out.str();
}

TEST(FillColorMaths, AgreesWithTheModelOverEveryHueAndAChromaGrid) {
  const std::string model = runModel("maths");
  ASSERT_FALSE(model.empty());
  const std::string ours = mathsTable();
  std::istringstream a(ours), b(model);
  std::string la, lb;
  int row = 0;
  while (std::getline(b, lb)) {
    ASSERT_TRUE(std::getline(a, la)) << "row " << row;
    EXPECT_EQ(la, lb) << "row " << row;
    ++row;
  }
  EXPECT_FALSE(std::getline(a, la));
}

TEST(FillColorMaths, AxesGreyAndTheShortPi) {
  struct Case {
    int8_t u, v;
    uint16_t hue;
  };
  const Case cases[] = {{0, 0, NO_HUE}, {112, 0, 90}, {0, 112, 0}, {0, -112, 180}, {-112, 0, 269}};
  for (const Case& c : cases) EXPECT_EQ(hueFromChroma(c.u, c.v), c.hue) << int(c.u) << "," << int(c.v);
  EXPECT_EQ(saturationFromChroma(0, 0, 0), 0u);
  struct Alpha {
    uint8_t alpha;
    int32_t percent;
  };
  for (const Alpha& a : {Alpha{0, 0}, Alpha{2, 1}, Alpha{128, 50}, Alpha{254, 100}, Alpha{255, 100}})
    EXPECT_EQ(alphaPercent(a.alpha), a.percent) << int(a.alpha);
  for (int p = 0; p <= 100; ++p) EXPECT_EQ(alphaPercent(alphaFromPercent(p)), p) << p;
}

class ColorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = makeTempHome();
    ASSERT_FALSE(home_.empty());
    setenv("QNHOME", home_.c_str(), 1);
    // An installation always has its programs folder.
    fs::create_directories(fs::path(home_) / "programs");
    loggerCaptureClear();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string defaultsPath() const { return home_ + "/programs/lettrino/vexlin3/colors/defcolors.dat"; }
  std::vector<int> warnings() const {
    std::vector<int> lines;
    for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE))
      if (e.file == "src\\x3PatternPanel") lines.push_back(e.level * 10000 + e.line);
    return lines;
  }
  std::string home_;
};

TEST_F(ColorFiles, AMissingDefaultsFileIsCreatedWithTheBuiltInColours) {
  FillEditorPanel panel;
  loadDefaultColors(&panel);
  EXPECT_EQ(runModel("readcolors '" + defaultsPath() + "'"),
            "20\n108080ff\neb8080ff\n3e80d6ff\n3e2a36ff\n3ed659ff\n");
  std::ifstream in(defaultsPath(), std::ios::binary);
  char white[4];
  in.seekg(4);
  in.read(white, 4);
  EXPECT_EQ(std::memcmp(white, "\xFF\x80\x80\xEB", 4), 0);
  EXPECT_EQ((fs::status(defaultsPath()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(panel.defaultColors[i], kBuiltInDefaultColors[i]);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ColorFiles, ShortDefaultsFilesKeepWhatWasReadOverTheDefaults) {
  struct Case {
    const char* what;
    std::string bytes;  // the file's content, written by the model
    uint32_t expected[5];
    std::vector<int> logged;
  };
  const Case cases[] = {
      {"whole", "11223344 55667788 99aabbcc ddeeff00 01020304",
       {0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff00, 0x01020304}, {}},
      {"ten bytes", "11223344 55667788 ____bbcc",
       {0x11223344, 0x55667788, 0x3E80bbcc, 0x3E2A36FF, 0x3ED659FF}, {40742}},
      {"empty", "", {0x108080FF, 0xEB8080FF, 0x3E80D6FF, 0x3E2A36FF, 0x3ED659FF}, {40730}},
  };
  for (const Case& c : cases) {
    fs::create_directories(fs::path(defaultsPath()).parent_path());
    // The model writes whole words; a trailing half word is cut afterwards.
    std::string words = c.bytes;
    size_t cut = 0;
    if (size_t p = words.find("____"); p != std::string::npos) {
      words.replace(p, 4, "0000");
      cut = 2;
    }
    runModel("writecolors '" + defaultsPath() + "' " + words);
    if (cut) fs::resize_file(defaultsPath(), fs::file_size(defaultsPath()) - cut);
    loggerCaptureClear();
    FillEditorPanel panel;
    loadDefaultColors(&panel);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(panel.defaultColors[i], c.expected[i]) << c.what << " " << i;
    EXPECT_EQ(warnings(), c.logged) << c.what;
  }
}

TEST_F(ColorFiles, SavingWritesTheFirstTwentyBytesAndNeverCreatesTheFile) {
  FillEditorPanel panel;
  for (int i = 0; i < 5; ++i) panel.defaultColors[i] = 0x10203040u * (i + 1);
  saveDefaultColors(&panel);
  EXPECT_FALSE(fs::exists(defaultsPath()));
  EXPECT_EQ(warnings(), std::vector<int>{40782});

  loadDefaultColors(&panel);  // creates it
  runModel("writecolors '" + defaultsPath() + "' 0 0 0 0 0 cafebabe");
  for (int i = 0; i < 5; ++i) panel.defaultColors[i] = 0x01010101u * (i + 1);
  saveDefaultColors(&panel);
  EXPECT_EQ(runModel("readcolors '" + defaultsPath() + "'"),
            "24\n01010101\n02020202\n03030303\n04040404\n05050505\ncafebabe\n");
}

TEST_F(ColorFiles, AFileThatCannotBeWrittenKeepsItsOldColours) {
  FillEditorPanel panel;
  loadDefaultColors(&panel);  // creates it
  runModel("writecolors '" + defaultsPath() + "' 11111111 22222222 33333333 44444444 55555555 cafebabe");
  const std::string archive = home_ + "/archive";
  ASSERT_EQ(saveColorFile(archive.c_str(), 0x51F05A80, 0x33), 0);
  for (int i = 0; i < 5; ++i) panel.defaultColors[i] = 0x01010101u * (i + 1);
  loggerCaptureClear();
  {
    FileSizeLimit full(2);  // as a disk with room for half a word
    saveDefaultColors(&panel);
    EXPECT_EQ(saveColorFile(archive.c_str(), 0x10808000, 0xFF), -1);
  }
  EXPECT_EQ(warnings(), std::vector<int>{40788});
  EXPECT_EQ(runModel("readcolors '" + defaultsPath() + "'"),
            "24\n11111111\n22222222\n33333333\n44444444\n55555555\ncafebabe\n");
  EXPECT_EQ(runModel("readcolors '" + archive + ".col'"), "4\n51f05a33\n");
  // No new file is left beside either old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(defaultsPath()).parent_path()), fs::directory_iterator()), 1);
  int archives = 0;
  for (const auto& e : fs::directory_iterator(home_)) archives += e.path().filename().string().rfind("archive", 0) == 0;
  EXPECT_EQ(archives, 1);
}

TEST_F(ColorFiles, TheDirectoriesAreMadeInTurnAndABlockedOneStops) {
  struct Case {
    const char* blocker;  // a plain file where a directory must go
    int line;
  };
  for (const Case& c : {Case{"programs/lettrino", 615}, Case{"programs/lettrino/vexlin3", 636},
                        Case{"programs/lettrino/vexlin3/colors", 657}}) {
    std::error_code ec;
    fs::remove_all(fs::path(home_) / "programs", ec);
    fs::create_directories(fs::path(home_) / "programs");
    fs::create_directories((fs::path(home_) / c.blocker).parent_path());
    std::ofstream(fs::path(home_) / c.blocker) << "x";
    loggerCaptureClear();
    FillEditorPanel panel;
    panel.defaultColors[0] = 7;
    loadDefaultColors(&panel);
    EXPECT_EQ(warnings(), std::vector<int>{30000 + c.line}) << c.blocker;
    EXPECT_EQ(panel.defaultColors[0], kBuiltInDefaultColors[0]);
  }
}

TEST_F(ColorFiles, ColourArchivesHoldOneWordWithThePanelsAlpha) {
  const std::string base = home_ + "/archive";
  ASSERT_EQ(saveColorFile(base.c_str(), 0x51F05A80, 0x33), 0);
  EXPECT_EQ(runModel("readcolors '" + base + ".col'"), "4\n51f05a33\n");

  runModel("writecolors '" + base + ".col' 12345678");
  uint32_t color = 0;
  ASSERT_EQ(loadColorFile(base.c_str(), &color), 0);
  EXPECT_EQ(color, 0x12345678u);

  // A file cut short changes only the bytes it holds (the low ones).
  fs::resize_file(base + ".col", 1);
  color = 0xAABBCCDD;
  ASSERT_EQ(loadColorFile(base.c_str(), &color), 0);
  EXPECT_EQ(color, 0xAABBCC78u);

  EXPECT_EQ(deleteColorFile(base.c_str()), 0);
  EXPECT_FALSE(fs::exists(base + ".col"));
  EXPECT_EQ(deleteColorFile(base.c_str()), -1);
  errno = 0;
  EXPECT_EQ(loadColorFile(base.c_str(), &color), -1);
  EXPECT_EQ(errno, 0x01350009);
  EXPECT_EQ(color, 0xAABBCC78u);
  EXPECT_EQ(saveColorFile((home_ + "/no/such/dir/x").c_str(), 0, 0), -1);
}

}  // namespace
