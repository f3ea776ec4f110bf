#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "enginesettings.h"
#include "logger_capture.h"
#include "opbridgecommon.h"
#include "qnzxtoollib.h"
#include "vmotiontest.h"

namespace {

int linesAt(int level) {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == level;
  return n;
}

class EngineSettings : public ::testing::Test {
 protected:
  void SetUp() override { loggerCaptureClear(); }
};

}  // namespace

TEST_F(EngineSettings, FrameRateRangeExactRateAndBitrateReset) {
  EngineFixture engine("/h");
  struct Case {
    int32_t fps;
    int32_t result;
    int32_t exactMicro;  // vmGetFramesPerSecond(h, 1) afterwards
  };
  const Case cases[] = {{25, 0, 25000000}, {30, 0, 29970029}, {60, 0, 59940059}, {10, 0, 10000000},
                        {120, 0, 120000000}, {9, -1, 120000000}, {121, -1, 120000000}, {-30, -1, 120000000}};
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(vmSetFramesPerSecond(engine.get(), c.fps), c.result) << c.fps;
    if (c.result == -1) {
      EXPECT_EQ(errno, VM_ERR_RANGE) << c.fps;
    }
    EXPECT_EQ(vmGetFramesPerSecond(engine.get(), 1), c.exactMicro) << c.fps;
  }
  EXPECT_EQ(vmGetFramesPerSecond(engine.get(), 0), 120);
  EXPECT_EQ(engine->frameRateSetByHost, 1u);
  EXPECT_DOUBLE_EQ((vmSetFramesPerSecond(engine.get(), 30), engine->exactFramesPerSecond), 30000.0 / 1001.0);
  EXPECT_EQ(vmGetFramesPerSecond(nullptr, 0), 0) << "0 gives 0, the callers fall back on it";
  // A bitrate of the host's own is reset by every rate change.
  ASSERT_EQ(vmSetEncodeBitrate(engine.get(), 1, 1234567), 0);
  ASSERT_EQ(vmSetFramesPerSecond(engine.get(), 25), 0);
  EXPECT_EQ(vmGetEncodeBitrate(engine.get(), 1), 45000000u);
}

TEST_F(EngineSettings, QualitySectorsPerVideoGopFollowTheTable) {
  // Sectors per video GOP by quality, PAL and with flag 0x2.
  const uint32_t pal[10] = {0, 144, 288, 432, 539, 720, 864, 1008, 1769, 253};
  const uint32_t ntsc[10] = {0, 120, 240, 360, 449, 600, 720, 840, 1474, 210};
  for (uint32_t q = 1; q <= 9; ++q) {
    for (uint32_t flags : {0u, 0x2u}) {
      EngineFixture engine("/h");
      ASSERT_EQ(vmSetQuality(engine.get(), q, flags), 0);
      const uint32_t expected = flags ? ntsc[q] : pal[q];
      EXPECT_EQ(engine->spaceFigures[0], expected) << q << " " << flags;
      EXPECT_EQ(engine->spaceFigures[1], 5859u);
      EXPECT_EQ(engine->spaceFigures[2], expected);
      EXPECT_EQ(engine->quality, q);
      EXPECT_EQ(engine->hdvQuality, q == 9 ? 1u : 0u);
    }
  }
  EngineFixture engine("/h");
  for (uint32_t q : {0u, 10u}) {
    errno = 0;
    EXPECT_EQ(vmSetQuality(engine.get(), q, 0), -1);
    EXPECT_EQ(errno, VM_ERR_RANGE);
    EXPECT_EQ(engine->quality, 0u) << "a refused quality changes nothing";
    EXPECT_EQ(engine->displayRate, 0u);
  }
}

TEST_F(EngineSettings, QualityFlagsSetTheStandardAndTheRateUnlessTheHostSetIt) {
  struct Case {
    uint32_t flags;
    bool hostRate;
    uint32_t fps, displayRate, fieldHeight, frameSizeWord, dvFrame, ntsc;
  };
  const Case cases[] = {
      {0x0, false, 25, 50000000, 288, (720u << 16) | 576, 144000, 0},
      {0x40, false, 50, 50000000, 288, (720u << 16) | 576, 144000, 0},
      {0x2, false, 30, 59940059, 240, (720u << 16) | 480, 120000, 1},
      {0x42, false, 60, 59940059, 240, (720u << 16) | 480, 120000, 1},
      {0x2, true, 25, 59940059, 240, (720u << 16) | 480, 120000, 1},
  };
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    if (c.hostRate) {
      ASSERT_EQ(vmSetFramesPerSecond(engine.get(), 25), 0);
    }
    ASSERT_EQ(vmSetQuality(engine.get(), 5, c.flags), 0);
    EXPECT_EQ(engine->framesPerSecond, c.fps) << c.flags;
    EXPECT_EQ(engine->displayRate, c.displayRate) << c.flags;
    EXPECT_EQ(engine->fieldWidth, 720);
    EXPECT_EQ(engine->fieldHeight, c.fieldHeight);
    EXPECT_EQ(engine->frameHeight, 2 * c.fieldHeight);
    EXPECT_EQ(engine->frameSizeWord, c.frameSizeWord);
    EXPECT_EQ(engine->dvFrameSize, c.dvFrame);
    EXPECT_EQ(engine->ntsc, c.ntsc);
    EXPECT_EQ(vmIsNTSC(), static_cast<int32_t>(c.ntsc));
    EXPECT_EQ(engine->fieldBytes, 720u * c.fieldHeight * 2);
    EXPECT_EQ(engine->rawFrameBytes, 720u * 2 * c.fieldHeight * 2);
    EXPECT_EQ(engine->rawGopBytes, 6 * engine->rawFrameBytes);
  }
  EngineFixture engine("/h");
  ASSERT_EQ(vmSetQuality(engine.get(), 5, 0x42), 0);
  EXPECT_EQ(vmGetFramesPerSecond(engine.get(), 1), 59940059);
}

TEST_F(EngineSettings, PixelAspectKindFollowsTheFlags) {
  struct Case {
    uint32_t flags;
    uint32_t storedFlags;
    uint32_t kind;
    int warnings;
  };
  const Case cases[] = {
      {0x0, 0x0, 1, 0},    {0x2, 0x2, 4, 0},    {0x4, 0x4, 3, 0},    {0x6, 0x6, 5, 0},
      {0x20, 0x24, 10, 1}, {0x24, 0x24, 10, 0}, {0x22, 0x26, 11, 1}, {0x26, 0x26, 11, 0},
  };
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), 25), 0);
    ASSERT_EQ(vmSetHDVType(engine.get(), 4), 0);  // a known HDV type: the bitrate reset does not warn
    ASSERT_EQ(vmSetHDVType(engine.get(), 0), 0);
    ASSERT_EQ(vmSetEncodeBitrate(engine.get(), 1, 1), 0);
    loggerCaptureClear();
    ASSERT_EQ(vmSetQuality(engine.get(), 3, c.flags), 0);
    EXPECT_EQ(engine->qualityFlags, c.storedFlags) << std::hex << c.flags;
    EXPECT_EQ(engine->pixelAspect, opGetPixelAspect(c.kind)) << std::hex << c.flags;
    // One more warning from the bitrate reset at HDV type 0.
    EXPECT_EQ(linesAt(4), c.warnings + 1) << std::hex << c.flags;
  }
}

TEST_F(EngineSettings, HdvQualityGeometryByHdvType) {
  struct Case {
    uint32_t type;
    uint32_t flags;
    uint16_t width, height;
    uint32_t kind;
  };
  const Case cases[] = {
      {1, 0, 1280, 360, 7},    {1, 0x24, 1280, 360, 13}, {2, 0, 1440, 540, 8},    {2, 0x24, 1440, 540, 12},
      {3, 0, 1920, 540, 9},    {3, 0x24, 1920, 540, 14}, {4, 0, 720, 288, 1},     {4, 0x4, 720, 288, 3},
      {4, 0x24, 720, 288, 10}, {4, 0x2, 720, 240, 4},    {4, 0x6, 720, 240, 5},   {4, 0x26, 720, 240, 11},
      {5, 0, 3840, 1080, 15},  {5, 0x24, 3840, 1080, 16}, {6, 0, 4096, 1080, 17}, {6, 0x24, 4096, 1080, 16},
      {7, 0, 1440, 540, 8},    {7, 0x24, 1440, 540, 12},
  };
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    ASSERT_EQ(vmSetHDVType(engine.get(), c.type), 0);
    ASSERT_EQ(vmSetQuality(engine.get(), 9, c.flags), 0);
    EXPECT_EQ(engine->fieldWidth, c.width) << c.type << " " << c.flags;
    EXPECT_EQ(engine->fieldHeight, c.height) << c.type << " " << c.flags;
    EXPECT_EQ(engine->frameWidth, c.width);
    EXPECT_EQ(engine->frameHeight, 2 * c.height);
    EXPECT_EQ(engine->rawFrameBytes, uint32_t(c.width) * 2 * c.height * 2);
    EXPECT_EQ(engine->pixelAspect, opGetPixelAspect(c.kind)) << c.type << " " << c.flags;
  }
  // With an HDV type set, any other quality becomes 9 after two warnings.
  EngineFixture engine("/h");
  ASSERT_EQ(vmSetHDVType(engine.get(), 2), 0);
  loggerCaptureClear();
  ASSERT_EQ(vmSetQuality(engine.get(), 1, 0), 0);
  EXPECT_EQ(engine->quality, 9u);
  EXPECT_EQ(engine->fieldWidth, 1440);
  EXPECT_EQ(engine->fieldHeight, 540);
  EXPECT_EQ(linesAt(4), 2);
  EXPECT_EQ(vmCheckSoftCodec(nullptr), 0);
  ASSERT_EQ(vmSetHDVType(engine.get(), 0), 0);
  ASSERT_EQ(vmSetQuality(engine.get(), 5, 0), 0);
  EXPECT_EQ(vmCheckSoftCodec(engine.get()), -1);
}

TEST_F(EngineSettings, EncodedFrameSectorsUseTheBitrateBeforeTheReset) {
  EngineFixture engine("/h");
  // A fresh context has no bitrate: the 7,500,000-byte fallback.
  ASSERT_EQ(vmSetQuality(engine.get(), 5, 0), 0);
  EXPECT_EQ(engine->spaceFigures[3], (7500000u / 25) >> 9);
  EXPECT_EQ(engine->encodeBitrate, 45000000u) << "reset at the end";
  ASSERT_EQ(vmSetQuality(engine.get(), 5, 0), 0);
  EXPECT_EQ(engine->spaceFigures[3], ((45000000u >> 3) / 25) >> 9);
  ASSERT_EQ(vmSetEncodeBitrate(engine.get(), 1, 8000000), 0);
  ASSERT_EQ(vmSetQuality(engine.get(), 5, 0x2), 0);
  EXPECT_EQ(engine->spaceFigures[3], ((8000000u >> 3) / 30) >> 9);
}

TEST_F(EngineSettings, DefaultBitrateByHdvTypeAndFrameRate) {
  struct Case {
    uint32_t type, openFlags;
    int32_t fps;
    uint32_t bitrate;
    int warnings;
  };
  const Case cases[] = {
      {1, 0, 25, 60000000, 0},  {2, 0, 25, 60000000, 0},  {3, 0, 50, 120000000, 0},
      {4, 0, 25, 45000000, 0},  {5, 0, 50, 200000000, 0}, {6, 0, 30, 120000000, 0},
      {0, 0x1, 25, 60000000, 1}, {0, 0, 25, 45000000, 1}, {9, 0x1, 120, 288000000, 1},
  };
  for (const Case& c : cases) {
    EngineFixture engine("/h", c.openFlags);
    ASSERT_EQ(vmSetHDVType(engine.get(), c.type), 0);
    ASSERT_EQ(vmSetFramesPerSecond(engine.get(), c.fps), 0);
    loggerCaptureClear();
    ASSERT_EQ(vmSetEncodeBitrate(nullptr, 1, 0), 0) << "0 is the current engine";
    EXPECT_EQ(vmGetEncodeBitrate(engine.get(), 1), c.bitrate) << c.type << " " << c.fps;
    EXPECT_EQ(linesAt(4), c.warnings) << c.type;
  }
  EngineFixture engine("/h");
  errno = 0;
  EXPECT_EQ(vmSetEncodeBitrate(engine.get(), 2, 5), -1);
  EXPECT_EQ(errno, VM_ERR_SELECTOR);
  EXPECT_EQ(vmGetEncodeBitrate(engine.get(), 0), 0u);
  EXPECT_EQ(linesAt(3), 2);
}

TEST_F(EngineSettings, HdvTypeSetsFramesPerGopByStandard) {
  struct Case {
    uint32_t ntsc, type, framesPerGop;
  };
  const Case cases[] = {{0, 1, 10}, {0, 2, 12}, {0, 6, 12}, {1, 1, 6}, {1, 3, 15}, {1, 9, 15}};
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    engine->ntsc = c.ntsc;
    EXPECT_EQ(vmSetHDVType(engine.get(), c.type), 0);
    EXPECT_EQ(vmGetHDVFramesPerGOP(nullptr), c.framesPerGop) << c.ntsc << " " << c.type;
    EXPECT_EQ(vmGetHDVType(nullptr, 0), c.type);
  }
  EngineFixture engine("/h");
  loggerCaptureClear();
  EXPECT_EQ(vmSetHDVType(nullptr, 1), 0);
  EXPECT_EQ(linesAt(4), 1) << "0 for the engine is a warning";
  EXPECT_EQ(linesAt(6), 2);
  EXPECT_EQ(engine->hdvFramesPerGop, 10u);
  loggerCaptureClear();
  engine->hdvFramesPerGop = 99;
  EXPECT_EQ(vmSetHDVType(engine.get(), 1), 0);
  EXPECT_EQ(engine->hdvFramesPerGop, 99u) << "the same type again changes nothing";
  EXPECT_EQ(linesAt(6), 0);
  engine->hdvTypeFromDirectory = 3;
  EXPECT_EQ(vmGetHDVType(engine.get(), 1), 3u);
}

TEST_F(EngineSettings, ProjectNumberAndTheNamesItGives) {
  EngineFixture engine("/srv/q");
  EXPECT_EQ(engine->projectNumber, -1);
  EXPECT_STREQ(vmGetName(engine.get(), 2), "/srv/q/finalhdv.ts");
  EXPECT_STREQ(vmGetName(engine.get(), 4), "/srv/q/storyboard.dat");
  EXPECT_STREQ(vmGetName(engine.get(), 1), "/srv/q/hdvrec.ts");
  EXPECT_STREQ(vmGetName(engine.get(), 3), "/srv/q/dvrec.dat");
  EXPECT_STREQ(vmGetName(engine.get(), 5), "/srv/q/temp.jpg");
  struct Case {
    int32_t number;
    const char* finalHdv;
    const char* storyboard;
  };
  const Case cases[] = {{7, "/srv/q/finalhdv007.ts", "/srv/q/storyboard007.dat"},
                        {999, "/srv/q/finalhdv999.ts", "/srv/q/storyboard999.dat"},
                        {12, "/srv/q/finalhdv012.ts", "/srv/q/storyboard012.dat"},
                        {0, "/srv/q/finalhdv000.ts", "/srv/q/storyboard000.dat"},
                        {-1, "/srv/q/finalhdv.ts", "/srv/q/storyboard.dat"}};
  for (const Case& c : cases) {
    ASSERT_EQ(vmSetProjectNum(engine.get(), c.number), 0);
    EXPECT_STREQ(vmGetName(engine.get(), 2), c.finalHdv);
    EXPECT_STREQ(vmGetName(engine.get(), 4), c.storyboard);
  }
  for (int32_t bad : {-2, 1000}) {
    errno = 0;
    EXPECT_EQ(vmSetProjectNum(engine.get(), bad), -1);
    EXPECT_EQ(errno, VM_ERR_RANGE);
  }
  EXPECT_EQ(engine->projectNumber, -1);
  for (uint32_t which : {0u, 6u}) {
    errno = 0;
    EXPECT_EQ(vmGetName(engine.get(), which), nullptr);
    EXPECT_EQ(errno, VM_ERR_SELECTOR);
  }
}

TEST_F(EngineSettings, EditModeSetsThePictureOffsets) {
  struct Case {
    uint32_t mode, stored;
    int xOffset;
    bool warned;
  };
  const Case cases[] = {{1, 1, 8, false}, {2, 2, 8, false}, {3, 3, 0, false}, {0, 2, 0, true}, {5, 2, 0, true}};
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    zxtlSetXOffset(99);
    zxtlSetYOffset(99);
    loggerCaptureClear();
    EXPECT_EQ(vmSetEditMode(engine.get(), c.mode), 0);
    EXPECT_EQ(engine->editMode, c.stored) << c.mode;
    EXPECT_EQ(engine->pictureXOffset, c.xOffset) << c.mode;
    EXPECT_EQ(zxtlGetXOffset(), c.xOffset) << c.mode;
    EXPECT_EQ(zxtlGetYOffset(), 0);
    EXPECT_EQ(engine->framesPerGop, 6u);
    EXPECT_EQ(engine->gopLengthFields, 12u);
    EXPECT_EQ(linesAt(4), c.warned ? 1 : 0) << c.mode;
  }
}

namespace {
std::vector<std::pair<int32_t, int32_t>> statusReports;
void recordStatus(int32_t code, int32_t value) { statusReports.emplace_back(code, value); }
void ignoreDVStatus(int32_t) {}
}  // namespace

TEST_F(EngineSettings, SelectorsCallbacksAndKeptSettings) {
  EngineFixture engine("/h");
  EXPECT_EQ(vmSetVideoInput(engine.get(), 1), 0);
  EXPECT_EQ(vmSetVideoOutput(engine.get(), 1), 0);
  EXPECT_EQ(vmSetVideoInput(engine.get(), 2), -1);
  EXPECT_EQ(vmSetVideoOutput(engine.get(), 0xFFFFFFFFu), -1);
  EXPECT_EQ(engine->videoInput, 1u);
  EXPECT_EQ(engine->videoOutput, 1u);

  EXPECT_EQ(vmSetDVStatusCallback(engine.get(), ignoreDVStatus), 0);
  EXPECT_EQ(engine->lastDVStatus, 999u);
  EXPECT_EQ(engine->dvStatusCallback, &ignoreDVStatus);

  statusReports.clear();
  loggerCaptureClear();
  reportStatus(engine.get(), 1, 0);
  EXPECT_EQ(linesAt(4), 1) << "no callback yet";
  EXPECT_EQ(vmSetStatusCallback(engine.get(), recordStatus), 0);
  reportStatus(engine.get(), 2, 0x1460202);
  reportStatus(engine.get(), 12, 3);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 0x1460202}, {12, 3}};
  EXPECT_EQ(statusReports, expected);

  EXPECT_EQ(vmSetDVVolume(engine.get(), 70), 0);
  EXPECT_EQ(vmSetPlayType3D(engine.get(), 9), 0);
  vmSetGlobalFlags(engine.get(), 3);
  vmSetTempPlayFlags(engine.get(), 0x400);
  vmDVA(5);
  EXPECT_EQ(engine->dvVolume, 70u);
  EXPECT_EQ(engine->playType3D, 9u);
  EXPECT_EQ(engine->globalFlags, 3u);
  EXPECT_EQ(engine->tempPlayFlags, 0x400u);
  EXPECT_EQ(engine->dvaValue, 5u);
  EXPECT_EQ(engine->dvaMark, 1u);

  // A redirect target may only be replaced through 0.
  EXPECT_EQ(vmRedirectFW(nullptr, 4, 1), 0);
  EXPECT_EQ(vmRedirectFW(engine.get(), 5, 2), -1);
  EXPECT_EQ(engine->redirectFWTarget, 4u);
  EXPECT_EQ(vmRedirectFW(engine.get(), 0, 3), 0);
  EXPECT_EQ(vmRedirectFW(engine.get(), 5, 4), 0);
  EXPECT_EQ(engine->redirectFWWord, 4u);
  EXPECT_EQ(vmRedirectGOP(engine.get(), 8), 0);
  EXPECT_EQ(engine->redirectGOP, 8u);
}

TEST_F(EngineSettings, FixedAnswers) {
  EXPECT_EQ(vmIsNTSC(), 0) << "no engine";
  EXPECT_EQ(vmGetFirstFieldStatus(), 0);
  struct Case {
    int32_t which;
    int warnings;
  };
  for (const Case c : {Case{1, 0}, Case{2, 0}, Case{4, 0}, Case{3, 1}, Case{0, 1}}) {
    loggerCaptureClear();
    EXPECT_EQ(vmGetFirstFieldStatus2(c.which), 0);
    EXPECT_EQ(linesAt(4), c.warnings) << c.which;
  }
  loggerCaptureClear();
  EXPECT_EQ(vmPlay5Possible(), 0);
  EXPECT_EQ(vmMountVP(), -1);
  vmSetVGAPlayMode(nullptr, 1);
  EXPECT_EQ(linesAt(3), 3);
  EXPECT_EQ(vmGrabImage(), 0);
  vmPoolShow();
  EXPECT_EQ(linesAt(6), 2);
  EXPECT_EQ(linesAt(4), 1);
}

TEST_F(EngineSettings, SettersThatNeedTheirHandleRefuseZeroAndClosedEngines) {
  const std::vector<std::pair<const char*, std::function<int32_t(EngineHandle)>>> setters = {
      {"vmSetFramesPerSecond", [](EngineHandle h) { return vmSetFramesPerSecond(h, 25); }},
      {"vmSetQuality", [](EngineHandle h) { return vmSetQuality(h, 5, 0); }},
      {"vmSetProjectNum", [](EngineHandle h) { return vmSetProjectNum(h, 1); }},
      {"vmSetEditMode", [](EngineHandle h) { return vmSetEditMode(h, 2); }},
      {"vmSetVideoInput", [](EngineHandle h) { return vmSetVideoInput(h, 0); }},
      {"vmSetVideoOutput", [](EngineHandle h) { return vmSetVideoOutput(h, 0); }},
      {"vmSetStatusCallback", [](EngineHandle h) { return vmSetStatusCallback(h, nullptr); }},
      {"vmSetDVVolume", [](EngineHandle h) { return vmSetDVVolume(h, 1); }},
      {"vmRedirectGOP", [](EngineHandle h) { return vmRedirectGOP(h, 1); }},
  };
  EngineFixture engine("/h");  // the current engine: still not taken for 0
  for (const auto& [name, call] : setters) {
    errno = 0;
    EXPECT_EQ(call(nullptr), -1) << name;
    EXPECT_EQ(errno, VM_ERR_NO_ENGINE) << name;
  }
  // A second engine, closed while the first stays open (so that its block
  // is not the one the first lives in).
  EngineContext* closed = nullptr;
  {
    EngineFixture gone("/h");
    closed = gone.get();
  }
  ASSERT_NE(closed, engine.get());
  for (const auto& [name, call] : setters) {
    errno = 0;
    EXPECT_EQ(call(closed), -1) << name;
    EXPECT_EQ(errno, VM_ERR_NO_ENGINE) << name;
    EXPECT_EQ(call(engine.get()), 0) << name;
  }
  EXPECT_EQ(vmGetName(nullptr, 1), nullptr);
  EXPECT_EQ(vmGetEncodeBitrate(nullptr, 1), 0u);
  EXPECT_EQ(vmGetFramesPerSecond(closed, 0), 0);
}

TEST_F(EngineSettings, DefaultsOfANewEngineByStandard) {
  struct Case {
    uint32_t ntsc;
    uint32_t qualityFlags, displayRate, dvFrame, sectorsPerGop;
    uint16_t fieldHeight;
  };
  // An NTSC engine still runs at 25 frames a second until the host sets a rate.
  const Case cases[] = {{0, 0x0, 50000000, 144000, 720, 288}, {1, 0x2, 59940059, 120000, 600, 240}};
  for (const Case& c : cases) {
    EngineFixture engine("/h");
    engine->ntsc = c.ntsc;
    applySettingDefaults(engine.get());
    EXPECT_EQ(vmGetFramesPerSecond(engine.get(), 0), 25) << c.ntsc;
    EXPECT_EQ(vmGetFramesPerSecond(engine.get(), 1), 25000000);
    EXPECT_EQ(engine->frameRateSetByHost, 1u);
    EXPECT_EQ(engine->quality, 5u);
    EXPECT_EQ(engine->qualityFlags, c.qualityFlags);
    EXPECT_EQ(engine->ntsc, c.ntsc);
    EXPECT_EQ(vmIsNTSC(), static_cast<int32_t>(c.ntsc));
    EXPECT_EQ(engine->displayRate, c.displayRate);
    EXPECT_EQ(engine->dvFrameSize, c.dvFrame);
    EXPECT_EQ(engine->spaceFigures[0], c.sectorsPerGop);
    EXPECT_EQ(engine->fieldHeight, c.fieldHeight);
    EXPECT_EQ(engine->encodeBitrate, 45000000u);
    EXPECT_EQ(engine->pictureXOffset, 8);
    EXPECT_EQ(zxtlGetXOffset(), 8);
    EXPECT_EQ(engine->editMode, 2u);
    EXPECT_EQ(engine->framesPerGop, 6u);
    EXPECT_EQ(engine->gopLengthFields, 12u);
    EXPECT_EQ(engine->dvaValue, 1u);
    EXPECT_EQ(engine->dvaMark, 1u);
    EXPECT_EQ(engine->globalFlags, 3u);
    EXPECT_EQ(engine->projectNumber, -1);
  }
}
