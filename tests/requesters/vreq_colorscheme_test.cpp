// Colour-scheme files against an independent Python reader, writer and model
// of the derivation, and the colour-scheme requester driven through the
// headless toolkit: what reaches the toolkit's scheme and background on OK,
// Cancel and close.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vreq_requester_fixture.h"
#include "vreqcolorscheme.h"

namespace {

using namespace vreqtest;

std::string checker() { return sourceDir() + "/tests/requesters/colorscheme_check.py"; }

std::string pythonCheck(const std::vector<std::string>& args) {
  std::string command = python() + " " + checker();
  for (const auto& a : args) command += " '" + a + "'";
  int status = 0;
  std::string out = run(command, &status);
  EXPECT_EQ(status, 0) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string wordsOf(const vreq::SchemeNumbers& n) {
  std::ostringstream s;
  s << n.hue[0] << ' ' << n.saturation[0] << ' ' << n.hue[1] << ' ' << n.saturation[1] << ' ' << n.hue[2] << ' '
    << n.saturation[2] << ' ' << n.brightness[0] << ' ' << n.brightness[1] << ' ' << n.brightness[2] << ' ' << n.hue[3]
    << ' ' << n.saturation[3] << ' ' << n.brightness[3] << ' ' << n.backgroundUse << ' ' << n.backgroundKind;
  return s.str();
}

class ColorSchemeFile : public ::testing::Test {
 protected:
  void SetUp() override { home_ = std::make_unique<TempHome>(); }
  std::string path(const std::string& name) const { return (home_->root() / name).string(); }
  std::unique_ptr<TempHome> home_;
};

TEST_F(ColorSchemeFile, WordsAreStoredAsATextStreamAndReadBack) {
  struct Case {
    vreq::SchemeNumbers n;
    size_t bytes;
  };
  vreq::SchemeNumbers plain;
  for (int i = 0; i < 4; ++i) {
    plain.hue[i] = -170 + 50 * i;
    plain.saturation[i] = 20 + i;
    plain.brightness[i] = 150 - i;
  }
  plain.backgroundUse = 1;
  plain.backgroundKind = 6;
  vreq::SchemeNumbers withLineFeeds = plain;
  withLineFeeds.hue[1] = 10;             // 0A 00 00 00
  withLineFeeds.brightness[2] = 0x0A0A;  // two of them
  withLineFeeds.saturation[3] = 13;      // a lone 0D stays one byte
  const Case cases[] = {{plain, 56}, {withLineFeeds, 59}};
  for (const Case& c : cases) {
    char buffer[300] = {};
    std::snprintf(buffer, sizeof buffer, "%s", path("scheme").c_str());
    ASSERT_EQ(vreq::writeColorSchemeFile(buffer, sizeof buffer, c.n), 1);
    EXPECT_EQ(std::string(buffer), path("scheme.cos"));
    EXPECT_EQ(readBytes(path("scheme.cos")).size(), c.bytes);
    EXPECT_EQ(pythonCheck({"read", path("scheme.cos")}), wordsOf(c.n));

    vreq::SchemeNumbers back;
    std::snprintf(buffer, sizeof buffer, "%s", path("scheme").c_str());
    ASSERT_EQ(vreq::readColorSchemeFile(1, buffer, sizeof buffer, &back), 1);
    EXPECT_EQ(wordsOf(back), wordsOf(c.n));
  }
  // A file Python wrote with a line feed in it reads back unchanged.
  pythonCheck({"write", path("py.cos"), "10", "1", "2", "3", "4", "5", "2570", "7", "8", "9", "13", "11", "1", "0"});
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, "%s", path("py").c_str());
  vreq::SchemeNumbers n;
  ASSERT_EQ(vreq::readColorSchemeFile(2, buffer, sizeof buffer, &n), 1);
  EXPECT_EQ(wordsOf(n), "10 1 2 3 4 5 2570 7 8 9 13 11 1 0");
}

TEST_F(ColorSchemeFile, OlderFilesAreDerivedFromTheLooksBaseColours) {
  struct Case {
    uint32_t look;
    std::vector<int> words;  // as stored
  };
  const Case cases[] = {{1, {0, 100, 0, 100, 0, 100}},
                        {3, {0, 100, 0, 100, 0, 100}},
                        {2, {30, 80, -45, 120, 170, 150}},
                        {4, {-180, 0, 90, 60}},
                        {1, {12, 90, -7, 110}}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"write", path("old.cos")};
    for (int w : c.words) args.push_back(std::to_string(w));
    pythonCheck(args);

    vreq::SchemeNumbers entry;
    entry.hue[2] = 40;  // what a 4-word file lacks comes from the caller
    entry.saturation[2] = 70;
    entry.brightness[0] = 99;
    entry.backgroundUse = 1;
    entry.backgroundKind = 3;
    vreq::SchemeNumbers n = entry;
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "%s", path("old").c_str());
    ASSERT_EQ(vreq::readColorSchemeFile(c.look, buffer, sizeof buffer, &n), 1);

    const int t3 = c.words.size() == 6 ? c.words[4] : entry.hue[2];
    const int p3 = c.words.size() == 6 ? c.words[5] : entry.saturation[2];
    const std::string model =
        pythonCheck({"derive", std::to_string(c.look), std::to_string(c.words[0]), std::to_string(c.words[1]),
                     std::to_string(c.words[2]), std::to_string(c.words[3]), std::to_string(t3), std::to_string(p3)});
    const int32_t turn[3] = {c.words[0], c.words[2], t3};
    const uint32_t scale[3] = {static_cast<uint32_t>(c.words[1]), static_cast<uint32_t>(c.words[3]),
                               static_cast<uint32_t>(p3)};
    YuvaColor derived[3];
    vreq::deriveSchemeColors(c.look, turn, scale, derived);
    char hex[40];
    std::snprintf(hex, sizeof hex, "%08X %08X %08X", derived[0], derived[1], derived[2]);
    EXPECT_EQ(hex, model) << "look " << c.look;

    for (int k = 0; k < 3; ++k) {
      int32_t h, b, s;
      vgCalcHBSFromYUVANew(derived[k], &h, &b, &s, nullptr);
      EXPECT_EQ(n.hue[k], h);
      EXPECT_EQ(n.brightness[k], b);
      EXPECT_EQ(n.saturation[k], s);
    }
    int32_t h4, b4, s4;
    vgCalcHBSFromYUVANew(vgRGB2YUV(0xD23232FF), &h4, &b4, &s4, nullptr);
    EXPECT_EQ(n.hue[3], h4);
    EXPECT_EQ(n.brightness[3], b4);
    EXPECT_EQ(n.saturation[3], s4);
    EXPECT_EQ(n.backgroundUse, 0u);
    EXPECT_EQ(n.backgroundKind, 0u);
  }
  // No turn at full scale gives the base colour back, V one lower for 0xEA4040FF.
  const int32_t turn[3] = {0, 0, 0};
  const uint32_t scale[3] = {100, 100, 100};
  YuvaColor derived[3];
  vreq::deriveSchemeColors(1, turn, scale, derived);
  EXPECT_EQ(derived[2], 0xEA403FFFu);
}

// A link planted at a name beside the scheme file is neither written through
// nor renamed over it.
TEST_F(ColorSchemeFile, ALinkBesideTheFileIsLeftAlone) {
  const std::string victim = path("victim");
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, path("scheme.cos.new"));
  vreq::SchemeNumbers n;
  n.hue[0] = 7;
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, "%s", path("scheme").c_str());
  ASSERT_EQ(vreq::writeColorSchemeFile(buffer, sizeof buffer, n), 1);
  EXPECT_FALSE(fs::is_symlink(path("scheme.cos")));
  EXPECT_EQ(readBytes(victim).size(), 9u);
  EXPECT_TRUE(fs::is_symlink(path("scheme.cos.new")));
  vreq::SchemeNumbers back;
  std::snprintf(buffer, sizeof buffer, "%s", path("scheme").c_str());
  ASSERT_EQ(vreq::readColorSchemeFile(1, buffer, sizeof buffer, &back), 1);
  EXPECT_EQ(wordsOf(back), wordsOf(n));
}

TEST_F(ColorSchemeFile, MissingFilesAndLongNamesAreRefused) {
  vreq::SchemeNumbers n;
  n.hue[0] = 5;
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, "%s", path("absent").c_str());
  EXPECT_EQ(vreq::readColorSchemeFile(1, buffer, sizeof buffer, &n), -1);
  EXPECT_EQ(n.hue[0], 5);
  std::snprintf(buffer, sizeof buffer, "%s", path("nofolder/x").c_str());
  EXPECT_EQ(vreq::writeColorSchemeFile(buffer, sizeof buffer, n), -1);
  // No room for the extension: nothing is written past the buffer.
  char tight[8] = "abcdefg";
  EXPECT_EQ(vreq::writeColorSchemeFile(tight, sizeof tight, n), -1);
  EXPECT_STREQ(tight, "abcdefg");
}

// ---- the requester ----

class VreqColorSchemeRequest : public RequesterFixture {
 protected:
  void SetUp() override {
    reset();
    vreq::library().currentSchemeColorIndex = 1;
    vgSetBackgroundImageUse(1);
    vgSetBackgroundImageType(3);
  }
  ColorSchemeRequestDescriptor run(uint32_t flags = 0) {
    ColorSchemeRequestDescriptor d{flags, 0};
    EXPECT_EQ(vreqQNColorsRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
    return d;
  }
};

TEST_F(VreqColorSchemeRequest, CancelAndCloseRestoreTheSchemeAndBackground) {
  struct Case {
    bool close;
    uint32_t flagsAfter;
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    reset();
    vgSetBackgroundImageUse(1);
    vgSetBackgroundImageType(3);
    const QnguiToolkitState before = qnguiState();
    pressShortcut('h', 90);
    pressShortcut('o', 5);  // another background kind, loaded at once
    qnguiScriptAction([] {
      EXPECT_EQ(qnguiState().backgroundLoaded, 5);
      // Between previews the toolkit holds the saved scheme.
      EXPECT_EQ(qnguiState().schemeHue[0], 0);
    });
    if (c.close) {
      qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    } else {
      qnguiScriptKey(VG_KEY_ESCAPE);
    }
    const ColorSchemeRequestDescriptor d = run(1);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(d.flags, c.flagsAfter);
    const QnguiToolkitState after = qnguiState();
    EXPECT_EQ(after.backgroundUse, 1);
    EXPECT_EQ(after.backgroundLoaded, 3);
    EXPECT_EQ(std::vector<uint32_t>(after.schemeColors, after.schemeColors + 4),
              std::vector<uint32_t>(before.schemeColors, before.schemeColors + 4));
    EXPECT_EQ(after.schemeConfirmed, 0);
    EXPECT_EQ(after.backgroundSaves, 0);
  }
}

TEST_F(VreqColorSchemeRequest, OkSetsTheEditedSchemeForGood) {
  pressShortcut('c', 2);  // colour 3
  pressShortcut('h', 45);
  qnguiScriptAction([] {
    const char* keep = std::getenv("QN_KEEP_PNG");
    const std::string png = keep ? std::string(keep) + "/colorscheme.png" : (home_->root() / "scheme.png").string();
    EXPECT_EQ(qnguiDumpPng(png, 0), 0);
  });
  pressShortcut('b', 180);
  pressShortcut('s', 120);
  qnguiScriptKey(VG_KEY_RETURN);
  const ColorSchemeRequestDescriptor d = run();
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.flags, 1u);
  const QnguiToolkitState s = qnguiState();
  EXPECT_EQ(s.schemeConfirmed, 1);
  EXPECT_EQ(s.schemeHue[2], 45);
  EXPECT_EQ(s.schemeBrightness[2], 180);
  EXPECT_EQ(s.schemeSaturation[2], 120);
  EXPECT_EQ(s.schemeColors[2], vgCalcYUVAFromHBSNew(45, 180, 120, 255));
  EXPECT_EQ(s.backgroundSaves, 1);
  // The colour chosen in the popup is the one edited at the next opening.
  EXPECT_EQ(vreq::library().currentSchemeColorIndex, 3u);
  reset();
  vgSetQNColors3(0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0);
  qnguiScriptAction([] {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut('c'), &g);
    EXPECT_EQ(g.current, 2);
    qnguiGadget(gadgetWithShortcut('b'), &g);
    EXPECT_EQ(g.value, 9);
  });
  qnguiScriptKey(VG_KEY_ESCAPE);
  run();
}

TEST_F(VreqColorSchemeRequest, ColoursTwoAndThreeMustDifferInBrightness) {
  // Brightness numbers of colour 3 whose Y lies just at and around 20 steps
  // above colour 2's; the test goes by the Y the toolkit's conversion gives.
  const int32_t b2 = 80;
  const int y2 = static_cast<int>(vgCalcYUVAFromHBSNew(0, b2, 0, 255) >> 24);
  std::vector<int32_t> picks;
  for (int target : {1, 20, 21}) {
    int32_t b3 = b2;
    while (static_cast<int>(vgCalcYUVAFromHBSNew(0, b3, 0, 255) >> 24) - y2 < target) ++b3;
    picks.push_back(b3);
  }
  for (int32_t b3 : picks) {
    reset();
    const int delta = static_cast<int>(vgCalcYUVAFromHBSNew(0, b3, 0, 255) >> 24) - y2;
    const bool closes = delta > 20;
    vgSetQNColors3(0x3E4D59FF, 0, 0, 0, vgCalcYUVAFromHBSNew(0, b2, 0, 255), 0, 0, b2,
                   vgCalcYUVAFromHBSNew(0, b3, 0, 255), 0, 0, b3, 0xD23232FF, 0, 0, 0, 0);
    qnguiScriptKey(VG_KEY_RETURN);
    if (!closes) {
      qnguiScriptAction([] { EXPECT_EQ(qnguiRootPanels().size(), 2u); });
      qnguiScriptKey(VG_KEY_RETURN);  // the warning's OK
      qnguiScriptKey(VG_KEY_ESCAPE);
    }
    const ColorSchemeRequestDescriptor d = run();
    EXPECT_EQ(d.result, closes ? 1u : 2u) << delta;
  }
}

TEST_F(VreqColorSchemeRequest, ALookBringsItsFactoryColoursAndBackground) {
  pressShortcut('t', 2);  // look 3
  qnguiScriptAction([] {
    QnguiGadgetInfo g;
    qnguiGadget(gadgetWithShortcut('o'), &g);
    EXPECT_EQ(g.current, 6);
  });
  qnguiScriptKey(VG_KEY_RETURN);
  const ColorSchemeRequestDescriptor d = run();
  EXPECT_EQ(d.result, 1u);
  const QnguiToolkitState s = qnguiState();
  EXPECT_EQ(vgGetGuiLook(), 3);
  const uint32_t factory[4] = {0xA9A19CFF, 0x998C83FF, 0x4C3F35FF, 0xD23232FF};
  for (int n = 0; n < 4; ++n) {
    int32_t h, b, sat;
    vgCalcHBSFromYUVANew(vgRGB2YUV(factory[n]), &h, &b, &sat, nullptr);
    EXPECT_EQ(s.schemeColors[n], vgCalcYUVAFromHBSNew(h, b, sat, 255)) << n;
    EXPECT_EQ(s.schemeHue[n], h);
  }
  EXPECT_EQ(s.backgroundUse, 1);
  EXPECT_EQ(s.backgroundLoaded, 6);
  for (const char* look : {"qn", "korvel", "kxday", "kxnight"})
    EXPECT_TRUE(std::filesystem::is_directory(home_->root() / "velmorande/save/colschemes" / look)) << look;
}

TEST_F(VreqColorSchemeRequest, SchemesAreSavedAndLoadedInTheLooksFolder) {
  // Look 1 keeps its schemes in "qn". Colours 2 and 3 far apart in brightness.
  vgSetQNColors3(0, 0, 0, 60, 0, 0, 0, 40, 0, 0, 0, 160, 0, 0, 0, 100, 0);
  pressShortcut('c', 1);  // colour 2
  pressShortcut('h', -120);
  pressShortcut('a');
  qnguiScriptPressText(u"Save");
  qnguiScriptAction([] { qnguiScriptEdit(newestGadget("input"), u"Dusk"); });
  qnguiScriptKey(VG_KEY_RETURN);
  qnguiScriptKey(VG_KEY_ESCAPE);
  run();
  const auto folder = home_->root() / "velmorande/save/colschemes/qn";
  std::vector<std::filesystem::path> saved;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".cos") saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  // Hue of colour 2 is the third word; the background words follow the colours.
  std::istringstream words(pythonCheck({"read", saved[0].string()}));
  std::vector<long> w{std::istream_iterator<long>(words), std::istream_iterator<long>()};
  ASSERT_EQ(w.size(), 14u);
  EXPECT_EQ(w[2], -120);
  EXPECT_EQ(w[12], 1);
  EXPECT_EQ(w[13], 3);

  // Loaded at the next opening, the scheme becomes the toolkit's on OK.
  reset();
  vgSetBackgroundImageUse(1);
  vgSetBackgroundImageType(5);
  pressShortcut('a');
  qnguiScriptPressText(u"Load");
  qnguiScriptAction([] { qnguiScriptPress(newestGadget("list view"), 0); });
  qnguiScriptKey(VG_KEY_RETURN);
  qnguiScriptKey(VG_KEY_RETURN);
  const ColorSchemeRequestDescriptor d = run();
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.flags, 1u);
  EXPECT_EQ(qnguiState().schemeHue[1], -120);
  EXPECT_EQ(qnguiState().backgroundLoaded, 3);  // the file's background kind
}

TEST_F(VreqColorSchemeRequest, NullDescriptorAndMissingFolders) {
  errno = 0;
  EXPECT_EQ(vreqQNColorsRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  // A file where the schemes folder should be: nothing opens.
  std::filesystem::create_directories(home_->root() / "velmorande/save");
  std::filesystem::remove_all(home_->root() / "velmorande/save/colschemes");
  writeBytes(home_->root() / "velmorande/save/colschemes", {1});
  ColorSchemeRequestDescriptor d{0, 7};
  EXPECT_EQ(vreqQNColorsRequest(&d), -1);
  EXPECT_EQ(d.result, 7u);
  EXPECT_TRUE(qnguiRootPanels().empty());
  std::filesystem::remove(home_->root() / "velmorande/save/colschemes");
  // A window that cannot be built.
  qnguiFailNext("vgCreateRootPanelNew");
  EXPECT_EQ(vreqQNColorsRequest(&d), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(d.result, 2u);
}

}  // namespace
