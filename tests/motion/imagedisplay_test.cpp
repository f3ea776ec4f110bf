#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "displaygeometry.h"
#include "enginetasks.h"
#include "gopcheck.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "hdframes.h"
#include "hdscreen.h"
#include "imagedisplay.h"
#include "opbridgecommon.h"
#include "qntask_test.h"
#include "qnvelmgui_driver.h"
#include "softcodec.h"
#include "waituntil.h"

namespace {

// The display tasks show a field a few ticks after the request; on a loaded
// machine ticks of the test's time scale pass long before the tasks run, so
// the wait is bounded by wall time.
void waitUntilShown() {
  qntest::waitUntil([] { return qnguiCallCount("vgmxCopyMX2Ovl") != 0; });
}

uint8_t lumaAt(int x, int y) { return static_cast<uint8_t>(qnguiScreenPixel(x, y) >> 24); }

std::vector<uint8_t> screenLuma() {
  int w = 0, h = 0;
  const std::vector<uint32_t> screen = qnguiScreen(&w, &h);
  std::vector<uint8_t> luma(screen.size());
  for (size_t i = 0; i < screen.size(); ++i) luma[i] = static_cast<uint8_t>(screen[i] >> 24);
  return luma;
}

constexpr uint32_t BACKGROUND = 0x10808000;  // Y 16: never a pixel of the pictures below

void clearScreen() {
  vgRectFillColorMonitor(0, 0, 0, 1919, 1079, BACKGROUND | 0xFF, 0);
  qnguiClearJournal();
}

// A YUVA picture whose luma encodes its column and row, so that every drawn
// pixel tells where in the picture it came from.
OpImage* markedPicture(int w, int h) {
  OpImage* image = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t luma = 32 + (x / 8 + y / 8) % 200;
      const uint32_t word = luma << 24 | 0x808000 | 0xFF;
      std::memcpy(image->data + static_cast<size_t>(y) * image->bytesPerRow + 4 * x, &word, 4);
    }
  return image;
}
uint8_t markedLuma(int x, int y) { return static_cast<uint8_t>(32 + (x / 8 + y / 8) % 200); }

// An engine at the HD-frame quality on a 1920 x 1080 screen, the display
// rectangle the whole screen, software decoding.
class SoftDisplay : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    useHdScreen(ctx());
    if (HasFatalFailure()) return;
    ctx()->hostFunctions[HOST_COPY_MX2_OVL] = reinterpret_cast<void*>(&vgmxCopyMX2Ovl);
    ASSERT_EQ(vmSetDisplayLimit(ctx(), 1920, 1080), 0);
    ASSERT_EQ(vmSetDisplayPos(ctx(), 0, 0), 0);
    std::string t = (std::filesystem::temp_directory_path() / "softdispXXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    clearScreen();
  }
  void TearDown() override {
    while (ctx()->softDisplayUsers > 0) endSoftDisplay(ctx());
    std::filesystem::remove_all(dir_);
  }
  // Stores an HD frame with the number burned in; its MPEG-2 picture is
  // also written to file for ffmpeg.
  void storeFrame(int number, const char* file = nullptr) {
    const std::vector<uint8_t> picture = hdframes::encode(1920, 1080, number);
    ASSERT_FALSE(picture.empty());
    if (file != nullptr) std::ofstream(dir_ + "/" + file, std::ios::binary).write(
        reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    uint8_t* gop = hdframes::gopOf(picture, static_cast<uint32_t>(number));
    ASSERT_NE(gop, nullptr);
    ASSERT_EQ(vmSaveGOPAV(ctx(), gop, 0x81), 0);
    vmFreeHdvGOP(gop);
  }
  std::string dir_;
};

}  // namespace

TEST_F(SoftDisplay, StoredHdFrameShownOnTheScreenAsFfmpegDecodesIt) {
  storeFrame(9, "frame.m2v");
  ASSERT_EQ(vmInitDisplay2(ctx(), 1), 0);
  const DisplayRequest request{0, 0, 0, 0, 0, 0};
  ASSERT_EQ(vmExtDisplay(ctx(), 0, &request), 0);
  EXPECT_EQ(hdframes::readNumber(screenLuma().data(), 1920), 9);
  ASSERT_EQ(qnguiDumpPng(dir_ + "/screen.png", 0), 0);
  commandOutput("ffmpeg -v error -y -i " + dir_ + "/frame.m2v -frames:v 1 " + dir_ + "/ffmpeg.png");
  ASSERT_TRUE(std::filesystem::exists(dir_ + "/ffmpeg.png"));
  std::string db = commandOutput(std::string(std::getenv("QN_PYTHON")) + " " + std::getenv("QN_SOURCE_DIR") +
                             "/tests/motion/png_psnr.py " + dir_ + "/screen.png " + dir_ + "/ffmpeg.png");
  while (!db.empty() && (db.back() == '\n' || db.back() == '\r')) db.pop_back();
  ASSERT_FALSE(db.empty());
  EXPECT_TRUE(db == "inf" || std::atof(db.c_str()) > 35.0) << db;
  RecordProperty("psnr_db", db);
  if (const char* keep = std::getenv("QN_KEEP_PNG")) std::filesystem::copy_file(
      dir_ + "/screen.png", keep, std::filesystem::copy_options::overwrite_existing);
}

TEST_F(SoftDisplay, OneFieldOfTheFrameUnlessTheQualityShowsFrames) {
  storeFrame(3);
  ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
  ASSERT_EQ(vmInitDisplay2(ctx(), 1), 0);
  // Field 1 of frame 0: odd field, every odd row stands over the row above.
  ASSERT_EQ(vmDisplay(ctx(), 1), 0);
  int pairsEqual = 0, pairs = 0;
  for (int y = 300; y < 700; y += 2, ++pairs) pairsEqual += lumaAt(250, y) == lumaAt(250, y + 1);
  EXPECT_EQ(pairsEqual, pairs);
  // The moving bar's top edge at row 300 shows on both rows 300 and 301, and
  // the row above stays the gradient.
  EXPECT_NEAR(lumaAt(300, 300), 200, 6);
  EXPECT_NEAR(lumaAt(300, 301), 200, 6);
  EXPECT_LT(lumaAt(300, 299), 140);
}

// A display smaller than the frame shows each frame scaled in turn, also
// once the display rectangle changed size after the start.
TEST_F(SoftDisplay, ScaledDisplayShowsEachFrameInTurn) {
  storeFrame(5);
  storeFrame(10);
  ASSERT_EQ(vmSetDisplayLimit(ctx(), 960, 540), 0);
  ASSERT_EQ(vmInitDisplay2(ctx(), 1), 0);
  // The number's squares, at the scale of the display rectangle.
  auto shownNumber = [](int divisor) {
    int number = 0;
    for (int b = 0; b < hdframes::BITS; ++b) {
      const int x = (hdframes::FIRST_X + b * hdframes::STEP_X + hdframes::SQUARE / 2) / divisor;
      const int y = (hdframes::SQUARE_Y + hdframes::SQUARE / 2) / divisor;
      if (lumaAt(x, y) > 128) number |= 1 << b;
    }
    return number;
  };
  for (uint32_t field : {0u, 2u, 0u}) {
    ASSERT_EQ(vmDisplay(ctx(), field), 0) << field;
    EXPECT_EQ(shownNumber(2), field == 0 ? 5 : 10) << field;
  }
  ASSERT_EQ(vmSetDisplayLimit(ctx(), 640, 360), 0);
  clearScreen();
  ASSERT_EQ(vmDisplay(ctx(), 2), 0);
  EXPECT_EQ(shownNumber(3), 10);
  EXPECT_EQ(lumaAt(700, 100), BACKGROUND >> 24) << "nothing drawn beyond the smaller rectangle";
}

TEST_F(SoftDisplay, FieldFailuresSetTheirErrnoAndTheDisplayStaysUsable) {
  ASSERT_EQ(vmInitDisplay2(ctx(), 1), 0);
  struct Case {
    const char* what;
    uint32_t field;
    int err;
  };
  // Entry 1 holds bytes that are no MPEG picture behind a valid header.
  std::vector<uint8_t> junk(9000, 0x5A);
  uint8_t* gop = hdframes::gopOf(junk, 0);
  junk[0] = 0;
  ASSERT_NE(gop, nullptr);
  std::memcpy(gop + 32, "\x00\x00\x01\xB3\xFF\xFF\xFF\xFF", 8);
  storeFrame(1);
  ASSERT_EQ(vmSaveGOPAV(ctx(), gop, 0x81), 0);
  vmFreeHdvGOP(gop);
  const Case cases[] = {
      {"no such frame", 40, 0x20},
      {"damaged picture", 2, 0x21},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(vmDisplay(ctx(), c.field), -1) << c.what;
    EXPECT_EQ(errno, c.err) << c.what;
  }
  EXPECT_EQ(vmDisplay(ctx(), 0), 0) << "a good frame after the failures";
  EXPECT_EQ(lumaAt(hdframes::FIRST_X + 32, hdframes::SQUARE_Y + 32), 235) << "frame 1's bit 0";
}

TEST_F(SoftDisplay, StartsCountUsersAndTheLastEndReleasesTheDecoder) {
  ctx()->codecHardware = 0;
  loggerCaptureClear();
  ASSERT_EQ(vmInitDisplay2(ctx(), 0), 0);
  EXPECT_EQ(loggedAtLevel(4), 1) << "software decoding forced without codec hardware";
  EXPECT_EQ(ctx()->softDisplayFlags & 1, 1u);
  EXPECT_EQ(ctx()->hardwareDisplayQueue, 0u);
  ASSERT_NE(ctx()->decodeImage, nullptr);
  EXPECT_EQ(ctx()->decodeImage->width, 1920);
  EXPECT_EQ(ctx()->decodeImage->height, 1080);
  EXPECT_EQ(ctx()->decodeImage->type, OP_IMAGE_UYVY);
  EXPECT_EQ(ctx()->decodeImage->data[12345], 0x80);
  EXPECT_EQ(ctx()->fieldImage, nullptr) << "the display has the decoded size";
  ASSERT_EQ(vmInitDisplay2(ctx(), 0), 0);
  EXPECT_EQ(ctx()->softDisplayUsers, 2u);
  EXPECT_EQ(ctx()->sharedDecoderUsers, 1u) << "the second start only counts";
  ASSERT_EQ(vmExitDisplay(ctx()), 0);
  EXPECT_NE(ctx()->sharedDecoder, nullptr);
  ASSERT_EQ(vmExitDisplay(ctx()), 0);
  EXPECT_EQ(ctx()->sharedDecoderUsers, 0u);
  EXPECT_EQ(ctx()->decodeImage, nullptr);
  errno = 0;
  EXPECT_EQ(vmExitDisplay(ctx()), -1);
  EXPECT_EQ(errno, 1);

  // A smaller display and aspect correction make the conversion images.
  ASSERT_EQ(vmSetDisplayLimit(ctx(), 960, 540), 0);
  ASSERT_EQ(vmInitDisplay2(ctx(), 1), 0);
  ASSERT_NE(ctx()->outputImage, nullptr);
  EXPECT_EQ(ctx()->outputImage->width, 960);
  EXPECT_EQ(ctx()->outputImage->type, OP_IMAGE_UYVY);
  EXPECT_EQ(ctx()->fieldImage->type, OP_IMAGE_YUVA);
  ASSERT_EQ(vmExitDisplay(ctx()), 0);
}

TEST_F(SoftDisplay, DvFieldWaitsForTheHardwareDecoderThatNeverAnswers) {
  ctx()->hdvType = 0;
  ctx()->codecHardware = 1;
  ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
  storeRaw(DIR_VIDEO, 0, 64, 36, KIND_VIDEO | ENTRY_WRITTEN, std::vector<uint8_t>(36 * 4096, 0x11));
  ASSERT_EQ(vmInitDisplay2(ctx(), 0), 0);
  EXPECT_NE(ctx()->hardwareDisplayQueue, 0u);
  struct Case {
    uint32_t field;
    int err;
  };
  const Case cases[] = {{3, 7}, {12 * 7, 1}};  // the substitute never completes; no entry 7
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(vmDisplay(ctx(), c.field), -1) << c.field;
    EXPECT_EQ(errno, c.err) << c.field;
  }
  EXPECT_EQ(qnguiCallCount("vgWriteImage"), 0u);
  ASSERT_EQ(vmExitDisplay(ctx()), 0);
  EXPECT_EQ(ctx()->hardwareDisplayQueue, 0u);
}

TEST_F(SoftDisplay, ImageDisplayLeavesTheTouchingSparePanelsUncovered) {
  ASSERT_EQ(vmSetDisplayLimit(ctx(), 720, 576), 0);
  ASSERT_EQ(vmSetDisplayPos(ctx(), 100, 50), 0);
  struct Panel {
    uint32_t x;
    uint16_t y, w;
    int32_t h;
  };
  struct Case {
    const char* what;
    Panel panels[2];
    size_t writes;
    int insideX, insideY;  // a screen pixel that must stay background (-1: none)
  };
  const Case cases[] = {
      {"no panels", {{0, 0, 0, 0}, {0, 0, 0, 0}}, 1, -1, -1},
      {"panel wholly above", {{0, 0, 0, 0}, {200, 0, 100, 40}}, 1, -1, -1},
      // The panel's left edge lies 8 pixels right of its x.
      {"panel in the middle", {{0, 0, 0, 0}, {292, 250, 200, 100}}, 4, 350, 300},
      {"panel over the top", {{392, 20, 100, 80}, {0, 0, 0, 0}}, 3, 450, 60},
      {"two panels", {{192, 150, 100, 50}, {392, 400, 100, 60}}, 7, 450, 420},
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 2; ++i)
      ASSERT_EQ(vmSetSparePanel(ctx(), i, c.panels[i].x, c.panels[i].y, c.panels[i].w, c.panels[i].h), 0);
    clearScreen();
    OpImage* picture = markedPicture(720, 576);
    ASSERT_EQ(vmDisplayImage(ctx(), picture, 0), 0) << c.what;
    EXPECT_EQ(qnguiCallCount("vgWriteImage"), c.writes) << c.what;
    EXPECT_EQ(qnguiCallCount("vgDisableRefresh"), c.writes > 1 ? 1u : 0u) << c.what;
    if (c.insideX >= 0) {
      EXPECT_EQ(lumaAt(c.insideX, c.insideY), 16) << c.what << ": panel painted over";
    }
    // Every drawn pixel shows the picture's own pixel of that place.
    int wrong = 0, drawn = 0;
    for (int y = 50; y < 50 + 576; y += 7)
      for (int x = 100; x < 100 + 720; x += 5) {
        const uint8_t v = lumaAt(x, y);
        if (v == 16) continue;
        ++drawn;
        wrong += v != markedLuma(x - 100, y - 50);
      }
    EXPECT_EQ(wrong, 0) << c.what;
    EXPECT_GT(drawn, 8000) << c.what;
    EXPECT_EQ(picture->cropX, 0) << c.what;
    opFreeImage(picture);
  }
}

TEST_F(SoftDisplay, ImageDisplayDoublesTheRowsOfAField) {
  struct Case {
    int height;
    bool doubled;
  };
  const Case cases[] = {{288, true}, {576, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(vmSetDisplayLimit(ctx(), 720, static_cast<uint16_t>(c.height)), 0);
    clearScreen();
    OpImage* picture = markedPicture(720, c.height);
    ASSERT_EQ(vmDisplayImage(ctx(), picture, 0), 0);
    // Screen rows 2r and 2r + 1 show picture row r when doubled.
    for (int r : {9, 100, 287})
      EXPECT_EQ(lumaAt(4, 2 * r) == markedLuma(4, r) && lumaAt(4, 2 * r + 1) == markedLuma(4, r), c.doubled)
          << c.height << " row " << r;
    opFreeImage(picture);
  }
  errno = 0;
  EXPECT_EQ(vmDisplayImage(ctx(), nullptr, 0), -1);
}

TEST_F(SoftDisplay, HardwarePathProtocolRunsAndEndsWithTheSubstitute) {
  ctx()->hdvType = 0;
  ASSERT_EQ(vmSetQuality(ctx(), 5, 0), 0);
  ASSERT_EQ(vmSetSparePanel(ctx(), 0, 40, 20, 64, 16), 0);
  errno = 0;
  EXPECT_EQ(vmExtDisplay(ctx(), 0, nullptr), -1);
  EXPECT_EQ(errno, 1) << "no display started";
  ASSERT_EQ(vmInitDisplay2(ctx(), 0), 0);
  errno = 0;
  EXPECT_EQ(vmInitDisplay2(ctx(), 0), -1);
  EXPECT_EQ(errno, 1);
  EXPECT_EQ(ctx()->fieldBytes * 12, ctx()->displayFieldBufferBytes);
  // No GOP stored: the decoder answers at once and the cache shows the
  // slot's field through the overlay copy, the panels given back in field lines.
  const DisplayRequest request{0, 5, 50, 0, 0, 0};
  ASSERT_EQ(vmExtDisplay(ctx(), 5, &request), 0);
  waitUntilShown();
  ASSERT_GE(qnguiCallCount("vgmxCopyMX2Ovl"), 1u);
  for (const QnguiCall& call : qnguiJournal()) {
    if (call.name != "vgmxCopyMX2Ovl") continue;
    EXPECT_EQ(call.args[0] - reinterpret_cast<intptr_t>(ctx()->displayFieldBuffers[0]),
              static_cast<intptr_t>(5 * ctx()->fieldBytes)) << "field 5 of the GOP in slot 0";
    const std::vector<intptr_t> expected = {40, 10, 64, 8, -8, 0, 0, 0};
    EXPECT_EQ(std::vector<intptr_t>(call.args.begin() + 1, call.args.end()), expected);
    break;
  }
  // A jump of 35 positions leaves follow mode: one frame of the GOP is
  // decoded and its first field shown; the first request showed field 5 of
  // a whole decoded GOP.
  // The decoder's answer comes later than the 10 idle ticks that bring
  // follow mode back (as on a loaded machine; here the ticks are made very
  // short): the request is still shown.
  qnguiClearJournal();
  const double scale = qntaskTimeScale();
  qntaskSetTimeScale(0.0001);
  const DisplayRequest jump{0, 40, 50, 0, 0, 0};
  ASSERT_EQ(vmExtDisplay(ctx(), 40, &jump), 0);
  waitUntilShown();
  qntaskSetTimeScale(scale);
  ASSERT_GE(qnguiCallCount("vgmxCopyMX2Ovl"), 1u);
  auto fieldShown = [this](intptr_t address) {
    for (uint8_t* buffer : ctx()->displayFieldBuffers) {
      const intptr_t base = reinterpret_cast<intptr_t>(buffer);
      if (address >= base && address < base + static_cast<intptr_t>(ctx()->displayFieldBufferBytes))
        return static_cast<int>((address - base) / ctx()->fieldBytes);
    }
    return -1;
  };
  for (const QnguiCall& call : qnguiJournal())
    if (call.name == "vgmxCopyMX2Ovl") {
      EXPECT_EQ(fieldShown(call.args[0]), 0) << "the GOP's first field";
    }
  ASSERT_EQ(vmExitDisplay(ctx()), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x4, 0u);
  EXPECT_EQ(ctx()->displayRequestQueue, 0u);

  // A stored GOP goes to the hardware decoder, which never reports: the end
  // still completes through the decoder task's time-out.
  std::vector<uint8_t> gop(5 * 4096, 0x22);
  initVideoGopHeader(ctx(), gop.data());
  put32(gop, GOP_HEADER_DATA_LENGTH, 20000 - 32);
  put32(gop, GOP_HEADER_STORED_LENGTH, 5 * 4096);
  std::memcpy(gop.data() + 32, "\x00\x00\x01\xB3", 4);
  storeRaw(DIR_VIDEO, 0, 64, 5, KIND_VIDEO | ENTRY_WRITTEN, gop);
  ASSERT_EQ(vmInitDisplay2(ctx(), 0), 0);
  ASSERT_EQ(vmExtDisplay(ctx(), 3, &request), 0);
  taskDelay(20);
  // The decoder waits 300 ticks for the report and the end 360 for the
  // decoder: a loaded machine may take longer than the difference, and the
  // exit, which then leaves everything in place, is asked for again.
  EXPECT_TRUE(qntest::waitUntil([this] { return vmExitDisplay(ctx()) == 0; }));
  EXPECT_EQ(runningTaskBits(ctx()) & 0x4, 0u);
  EXPECT_EQ(ctx()->displayRequestQueue, 0u);
}
