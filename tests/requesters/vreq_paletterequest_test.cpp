// The palette requester driven through the headless toolkit: the colour and
// flags it answers, the default colours it links, edits and stores, the
// opacity slider, the pick, the RGB requester opened from it, its colour
// files (read back with Python's struct) and its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "common/filesizelimit.h"
#include "qnvelm2_test.h"
#include "vreq_requester_fixture.h"
#include "vreqcolormaths.h"
#include "vreqpalette.h"

namespace {

using namespace vreqtest;

VgHandle withShortcut(uint32_t key) {
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.shortcut == key) return h;
  }
  return 0;
}

QnguiGadgetInfo gadgetInfo(VgHandle h) {
  QnguiGadgetInfo g;
  qnguiGadget(h, &g);
  return g;
}

YuvaColor fromHueSaturation(uint8_t y, uint8_t saturation, uint16_t hue) {
  int8_t u = 0, v = 0;
  vreq::hueSaturationToUV(static_cast<int8_t>(saturation), hue, &u, &v);
  return static_cast<uint32_t>(y) << 24 | static_cast<uint32_t>(u + 128) << 16 | static_cast<uint32_t>(v + 128) << 8 |
         0xFF;
}

uint8_t uvToSaturationOf(YuvaColor c) {
  const auto u = static_cast<int8_t>(((c >> 16) & 0xFF) - 128), v = static_cast<int8_t>(((c >> 8) & 0xFF) - 128);
  return vreq::uvToSaturation(u, v, vreq::uvToHue(u, v));
}

const char* const kStoredDefaults = "defcolors.dat 24 108080FF EB8080FF 3E80D6FF 3E2A36FF 3ED659FF AD2093FF\n";

class VreqPaletteRequest : public RequesterFixture {
 protected:
  void SetUp() override {
    reset();
    vreq::library().defaultColors = vreq::defaultDefaultColors();
    vreq::saveDefaultColors();
    qnvelm2TestReset();
  }
  static std::string storedDefaults() { return checkSettings({home_->file("defcolors.dat")}); }
  static std::string storedWith(int index, YuvaColor colour) {
    vreq::DefaultColors d = vreq::defaultDefaultColors();
    d.colors[index] = colour;
    char line[128];
    std::snprintf(line, sizeof line, "defcolors.dat 24 %08X %08X %08X %08X %08X %08X\n", d.colors[0], d.colors[1],
                  d.colors[2], d.colors[3], d.colors[4], d.colors[5]);
    return line;
  }
  PaletteRequestDescriptor run(YuvaColor colour, uint32_t flags = 0) {
    PaletteRequestDescriptor d{};
    d.colour = colour;
    d.flags = flags;
    d.opacityMaximum = 100;
    EXPECT_EQ(vreqPaletteRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
    return d;
  }
};

TEST_F(VreqPaletteRequest, UntouchedOkKeepsTheColourAndStoresTheDefaults) {
  bool linkedActive = false, otherActive = true;
  qnguiScriptAction([&] {
    linkedActive = gadgetInfo(withShortcut('3')).active;
    otherActive = gadgetInfo(withShortcut('2')).active;
  });
  qnguiScriptPressText(u"OK");
  std::filesystem::remove(home_->file("defcolors.dat"));
  vreqtest::writeBytes(home_->file("defcolors.dat"), std::vector<uint8_t>(24, 0));
  const auto d = run(0x3E80D6FF, PALETTE_CHANGED);
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.colour, 0x3E80D6FFu);
  EXPECT_EQ(d.flags, 0u);
  EXPECT_TRUE(linkedActive);
  EXPECT_FALSE(otherActive);
  EXPECT_EQ(storedDefaults(), kStoredDefaults);
}

TEST_F(VreqPaletteRequest, HueMovesWriteThroughToTheLinkedDefault) {
  // Entry 0x3E80D6FF is default 3: hue 0, saturation 86.
  const YuvaColor moved = fromHueSaturation(0x3E, 86, 90);
  const struct {
    const char* name;
    const char16_t* button;
    uint32_t result;
    YuvaColor answered;
    std::string stored;
  } cases[] = {
      {"OK", u"OK", 1, moved, storedWith(2, moved)},
      {"Cancel", u"Cancel", 2, 0x3E80D6FF, kStoredDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    YuvaColor shownOnButton = 0;
    qnguiScriptAction([] { qnguiScriptDrag(withShortcut('h'), (359 - 90) << 16); });
    qnguiScriptAction([&] { shownOnButton = gadgetInfo(withShortcut('3')).color; });
    qnguiScriptPressText(c.button);
    const auto d = run(0x3E80D6FF);
    EXPECT_EQ(shownOnButton, moved);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.colour, c.answered);
    EXPECT_EQ((d.flags & PALETTE_CHANGED) != 0, c.result == 1);
    EXPECT_EQ(storedDefaults(), c.stored);
    EXPECT_EQ(vreq::library().defaultColors.colors[2], c.result == 1 ? moved : 0x3E80D6FFu);
  }
}

// The colour is the caller's all the same; only the defaults are not kept,
// and errno says so.
TEST_F(VreqPaletteRequest, OkWhoseDefaultsCannotBeSavedStillGivesTheColour) {
  const YuvaColor moved = fromHueSaturation(0x3E, 86, 90);
  qnguiScriptAction([] { qnguiScriptDrag(withShortcut('h'), (359 - 90) << 16); });
  qnguiScriptPressText(u"OK");
  PaletteRequestDescriptor d{};
  d.colour = 0x3E80D6FF;
  d.opacityMaximum = 100;
  errno = 0;
  {
    FileSizeLimit full(2);  // as a disk with room for half a word
    ASSERT_EQ(vreqPaletteRequest(&d), 0);
  }
  EXPECT_EQ(errno, 0x1330022);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  expectClosedAndClipRestored();
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(d.colour, moved);
  EXPECT_EQ(vreq::library().defaultColors.colors[2], moved) << "the defaults hold for this session";
  EXPECT_EQ(storedDefaults(), kStoredDefaults) << "the file keeps what it held";
}

TEST_F(VreqPaletteRequest, FieldSetsBrightnessAndSaturation) {
  // Field position: saturation << 16 | (251 - Y).
  qnguiScriptAction([] { qnguiScriptDrag(withShortcut('c'), 56 << 16 | (251 - 100)); });
  qnguiScriptPressText(u"OK");
  const auto d = run(0x3E80D640);
  EXPECT_EQ(d.colour, 0x6480B8FFu);  // hue 0 kept; no opacity slider: opaque
  EXPECT_EQ(d.flags, PALETTE_CHANGED);
  EXPECT_EQ(storedDefaults(), storedWith(2, 0x3E80D6FF));
}

TEST_F(VreqPaletteRequest, GreyShowsTheLastHueOfOk) {
  qnguiScriptPressText(u"OK");
  run(0x80F080FF);  // hue 90
  long hueBar = -1;
  qnguiScriptAction([&] { hueBar = gadgetInfo(withShortcut('h')).value; });
  qnguiScriptPressText(u"Cancel");
  run(0x808080FF);
  EXPECT_EQ(hueBar, 359 - 90);
}

TEST_F(VreqPaletteRequest, OpacitySliderShowsAndSetsThePercent) {
  const struct {
    YuvaColor entry;
    long percent;  // moved to, or -1 untouched
    long shown;
    YuvaColor answered;
    bool changed;
  } cases[] = {
      {0x3E80D680, -1, 50, 0x3E80D680, false},
      {0x3E80D680, 50, 50, 0x3E80D680, false},
      {0x3E80D680, 100, 50, 0x3E80D6FF, true},
      {0x3E80D6FF, 0, 100, 0x3E80D600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    SetUp();
    long shown = -1;
    qnguiScriptAction([&] {
      shown = gadgetInfo(withShortcut('a')).value;
      if (c.percent >= 0) qnguiScriptDrag(withShortcut('a'), c.percent);
    });
    qnguiScriptPressText(u"OK");
    const auto d = run(c.entry, PALETTE_OPACITY);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(d.colour, c.answered);
    EXPECT_EQ((d.flags & PALETTE_CHANGED) != 0, c.changed);
  }
  // Without the flag there is no opacity slider.
  SetUp();
  VgHandle slider = 1;
  qnguiScriptAction([&] { slider = withShortcut('a'); });
  qnguiScriptPressText(u"Cancel");
  run(0x3E80D680);
  EXPECT_EQ(slider, 0u);
}

TEST_F(VreqPaletteRequest, ZeroEndsTheLinkWithoutChangingTheColour) {
  const YuvaColor moved = fromHueSaturation(0x3E, uvToSaturationOf(0x3E2A36FF), 10);
  qnguiScriptAction([] { qnguiScriptPress(withShortcut('4')); });
  qnguiScriptAction([] { qnguiScriptPress(withShortcut('0')); });
  qnguiScriptAction([] { qnguiScriptDrag(withShortcut('h'), (359 - 10) << 16); });
  qnguiScriptPressText(u"OK");
  const auto d = run(0x108080FF);
  EXPECT_EQ(d.colour, moved);
  // Default 1 equalled the entry and was linked first; '4' moved the link on.
  EXPECT_EQ(storedDefaults(), kStoredDefaults);
}

TEST_F(VreqPaletteRequest, PickLoadsTheHostsColour) {
  const struct {
    YuvaColor picked, answered;
  } cases[] = {{0, 0x3E80D6FF}, {0x3ED659FF, 0x3ED659FF}, {0x05F0F0FF, 0x10F0F0FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    SetUp();
    qnvelm2TestSetPickedColor(c.picked);
    qnguiScriptPressText(u"Pick");
    qnguiScriptPressText(u"OK");
    const auto d = run(0x3E80D6FF);
    EXPECT_EQ(d.colour, c.answered);
  }
  // The extended form picks from its picture and keeps what the pick gives.
  SetUp();
  qnvelm2TestSetPickedColor(0x05F0F0FF);
  qnguiScriptPressText(u"Pick");
  qnguiScriptPressText(u"OK");
  PaletteRequestExtDescriptor ext{};
  ext.colour = 0x3E80D6FF;
  ext.picture = 0x1234;
  ext.pickArgument = 77;
  ASSERT_EQ(vreqPaletteRequestExt(&ext), 0);
  EXPECT_EQ(ext.result, 1u);
  EXPECT_EQ(ext.colour, 0x05F0F0FFu);
  const Qnvelm2Calls calls = qnvelm2TestCalls();
  EXPECT_EQ(calls.pickColorImage, 1);
  EXPECT_EQ(calls.lastPicture, 0x1234u);
  EXPECT_EQ(calls.lastPickArgument, 77u);
  expectClosedAndClipRestored();

  SetUp();
  VgHandle pick = 1;
  qnguiScriptAction([&] { pick = qnguiFindGadget(u"Pick"); });
  qnguiScriptPressText(u"Cancel");
  run(0x3E80D6FF, PALETTE_NO_PICK);
  EXPECT_EQ(pick, 0u);
}

TEST_F(VreqPaletteRequest, RgbButtonLoadsTheRgbRequestersAnswer) {
  YuvaColor expected = 0x6480B8FF;
  qnguiScriptAction([] { qnguiScriptPress(qnguiState().okGadget); });
  ASSERT_EQ(vreqRGBRequest(&expected), 0);
  reset();
  qnguiScriptPressText(u"RGB");
  qnguiScriptAction([] { qnguiScriptPress(qnguiState().okGadget); });
  qnguiScriptPressText(u"OK");
  const auto d = run(0x6480B8FF);
  EXPECT_EQ(d.colour, expected);
  EXPECT_EQ(qnguiCallCount("vgAddSlider"), 3u);  // the RGB requester's sliders
}

TEST_F(VreqPaletteRequest, HueBarAndFieldArePaintedForTheHue) {
  QnguiGadgetInfo bar, field;
  std::vector<QnguiCall> calls;
  std::vector<uint8_t> firstRow, lastRow;
  int rowBytes = 0;
  qnguiScriptAction([&] {
    bar = gadgetInfo(withShortcut('h'));
    field = gadgetInfo(withShortcut('c'));
    calls = qnguiJournal();
    for (const QnguiCall& c : calls)
      if (c.name == "vgWriteImage" && c.args.at(0) == 0) {
        const auto* image = reinterpret_cast<const GuiImage*>(c.args.at(1));
        const auto* bytes = static_cast<const uint8_t*>(image->data);
        rowBytes = field.width * 2;
        firstRow.assign(bytes, bytes + rowBytes);
        lastRow.assign(bytes + (image->height - 1) * image->bytesPerRow,
                       bytes + (image->height - 1) * image->bytesPerRow + rowBytes);
      }
  });
  qnguiScriptPressText(u"Cancel");
  run(0x3E80D6FF);  // hue 0: the edge is (0, 112)
  // The bar: one line per column from the right, hue 0 (Y 180, U 128, V 240) first.
  int lines = 0;
  YuvaColor colour = 0, firstColour = 0;
  intptr_t firstColumn = -1;
  for (const QnguiCall& c : calls) {
    if (c.name == "vgSetColorYUV") colour = static_cast<YuvaColor>(c.args.at(0));
    if (c.name != "vgLine") continue;
    if (lines++ == 0) {
      firstColour = colour;
      firstColumn = c.args.at(1);
    }
  }
  EXPECT_EQ(lines, bar.width);
  EXPECT_EQ(firstColumn, bar.screenX + bar.width - 1);
  EXPECT_EQ(firstColour, 0xB480F0FFu);
  // The field: 4:2:2 U Y V Y, grey on the left to the edge on the right,
  // Y 235 at the top.
  ASSERT_EQ(static_cast<int>(firstRow.size()), rowBytes);
  ASSERT_GT(field.width, 2);
  EXPECT_EQ(firstRow[1], 235);
  EXPECT_GT(lastRow[1], 15);
  EXPECT_LT(lastRow[1], 20);
  for (int c = 0; c < field.width; c += 2) EXPECT_EQ(firstRow[2 * c], 128) << c;
  const int lastOdd = (field.width - 1) | 1;
  if (lastOdd < field.width) {
    EXPECT_EQ(firstRow[2 * lastOdd], static_cast<uint8_t>(128 + lastOdd * 112.0 / (field.width - 1)));
  }
}

VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind) found = h;
  }
  return found;
}

TEST_F(VreqPaletteRequest, ColourFileDialogueSavesAndLoadsWithTheOpacity) {
  const auto colours = home_->root() / "velmorande/save/colors";
  std::filesystem::create_directories(colours);
  qnguiScriptPressText(u"Colour files");
  qnguiScriptPressText(u"Save");
  qnguiScriptAction([] { qnguiScriptEdit(newest("input"), u"Sky"); });
  qnguiScriptKey(VG_KEY_RETURN);
  qnguiScriptPressText(u"Cancel");
  run(0x3E80D680, PALETTE_OPACITY);
  std::vector<std::filesystem::path> saved;
  for (const auto& entry : std::filesystem::directory_iterator(colours))
    if (entry.path().extension() == ".col") saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(readBytes(saved[0]), (std::vector<uint8_t>{0x80, 0xD6, 0x80, 0x3E}));

  SetUp();
  qnguiScriptPressText(u"Colour files");
  qnguiScriptPressText(u"Load");
  qnguiScriptAction([] { qnguiScriptPress(newest("list view"), 0); });
  qnguiScriptKey(VG_KEY_RETURN);
  qnguiScriptPressText(u"OK");
  const auto d = run(0x108080FF, PALETTE_OPACITY);
  EXPECT_EQ(d.colour, 0x3E80D680u);
  EXPECT_EQ(d.flags & PALETTE_CHANGED, PALETTE_CHANGED);
}

TEST_F(VreqPaletteRequest, ColourFilesAreOneLittleEndianWord) {
  const std::string base = (home_->root() / "red").string();
  ASSERT_EQ(vreq::writeColourFile(base.c_str(), 0x3E80D6FF, 0x80), 0);
  EXPECT_EQ(runPython("import struct,sys; d=open(sys.argv[1],\"rb\").read(); print(d.hex(), \"%08X\" % "
                      "struct.unpack(\"<I\", d)[0])",
                      {base + ".col"}),
            "80d6803e 3E80D680\n");
  YuvaColor back = 0;
  ASSERT_EQ(vreq::readColourFile(base.c_str(), &back), 0);
  EXPECT_EQ(back, 0x3E80D680u);
  // A short file goes over the low bytes only.
  writeBytes(base + ".col", {0x11, 0x22});
  back = 0xAABBCCDD;
  ASSERT_EQ(vreq::readColourFile(base.c_str(), &back), 0);
  EXPECT_EQ(back, 0xAABB2211u);
  EXPECT_EQ(vreq::deleteColourFile(base.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(base + ".col"));
  errno = 0;
  EXPECT_EQ(vreq::readColourFile(base.c_str(), &back), -1);
  EXPECT_EQ(errno, 0x1350009);
  EXPECT_NE(vreq::deleteColourFile(base.c_str()), 0);
  EXPECT_EQ(vreq::writeColourFile((home_->root() / "missing/dir/x").string().c_str(), 1, 2), -1);
}

TEST_F(VreqPaletteRequest, AColourFileThatCannotBeWrittenKeepsTheOldOne) {
  const std::string base = (home_->root() / "kept").string();
  ASSERT_EQ(vreq::writeColourFile(base.c_str(), 0x3E80D6FF, 0x80), 0);
  {
    FileSizeLimit full(2);  // as a disk with room for half a word
    EXPECT_EQ(vreq::writeColourFile(base.c_str(), 0xEB8080FF, 0xFF), -1);
  }
  YuvaColor back = 0;
  ASSERT_EQ(vreq::readColourFile(base.c_str(), &back), 0) << "the old file is still there";
  EXPECT_EQ(back, 0x3E80D680u);
  EXPECT_EQ(std::filesystem::file_size(base + ".col"), 4u);
  size_t names = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_->root()))
    names += e.path().filename().string().rfind("kept", 0) == 0;
  EXPECT_EQ(names, 1u) << "no new file is left beside it";
}

TEST_F(VreqPaletteRequest, FailuresCloseWhatWasBuilt) {
  errno = 0;
  EXPECT_EQ(vreqPaletteRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  EXPECT_EQ(vreqPaletteRequestExt(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  const struct {
    const char* call;
    int error;
  } cases[] = {{"vgCreateRootPanelNew", 0x1330009},
               {"vgAllocGadExt", 0x133000A},
               {"vgAddPaletteButton", 0x133000A},
               {"vgAddImageSlider", 0x133000A},
               {"vgAllocImage", 0x133000D}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    SetUp();
    qnguiFailNext(c.call);
    PaletteRequestDescriptor d{};
    d.colour = 0x3E80D6FF;
    EXPECT_EQ(vreqPaletteRequest(&d), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(d.colour, 0x3E80D6FFu);
    expectClosedAndClipRestored();
  }
}

}  // namespace
