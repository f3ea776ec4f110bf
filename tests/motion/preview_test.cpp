#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "engineclock.h"
#include "enginetasks.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "hdframes.h"
#include "opbridge.h"
#include "opbridgecommon.h"
#include "qntask_test.h"
#include "waituntil.h"

namespace {

// The stored frames, which the range source hands out again and again: the
// play clock runs in real time from the play's start, and however slow the
// machine, it never runs past the timeline.
constexpr int STORED = 40;

int rangeCalls = 0;
bool rangeEnds = false;
int32_t rangeSource(uint32_t* record, uint32_t) {
  ++rangeCalls;
  if (rangeEnds) return -1;
  record[0] = static_cast<uint32_t>((rangeCalls - 1) * STORED);  // timeline field
  record[1] = 0;                                                  // first store frame
  record[2] = STORED;                                             // frames
  return 0;
}

struct OverlayCall {
  int bytesPerRow, x, y, w, h;
};
std::vector<OverlayCall> overlays;
int recordOverlay(const void*, int, int bytesPerRow, int x, int y, int w, int h) {
  overlays.push_back({bytesPerRow, x, y, w, h});
  return 0;
}

// The frame number burned into a YUVA preview of the full field size:
// the squares lie on field row 32 (frame row 64), luma in the top byte.
int previewNumber(const OpImage* img) {
  int number = 0;
  for (int b = 0; b < hdframes::BITS; ++b) {
    const int x = hdframes::FIRST_X + b * hdframes::STEP_X + hdframes::SQUARE / 2;
    const uint8_t* p = img->data + static_cast<size_t>(32) * img->bytesPerRow + static_cast<size_t>(x) * 4;
    if (p[3] > 128) number |= 1 << b;
  }
  return number;
}

class OperatorPreview : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    ASSERT_EQ(vmSetHDVType(ctx(), 3), 0);
    ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
    for (int i = 0; i < STORED; ++i) {
      const std::vector<uint8_t> picture = hdframes::encode(1920, 1080, 100 + i);
      ASSERT_FALSE(picture.empty());
      uint8_t* gop = hdframes::gopOf(picture, static_cast<uint32_t>(i));
      ASSERT_EQ(vmSaveGOPAV(ctx(), gop, 0x81), 0);
      vmFreeHdvGOP(gop);
    }
    ctx()->borderWidth = 1920;
    ctx()->borderHeight = 1080;
    rangeCalls = 0;
    rangeEnds = false;
    overlays.clear();
    ctx()->hostFunctions[HOST_YUVA_TO_OVL] = reinterpret_cast<void*>(&recordOverlay);
  }
  void TearDown() override {
    if (ctx()->operatorPreviews != 0) vmExitPreview(ctx());
  }
  void start(uint16_t w, int16_t h) {
    ASSERT_EQ(vmInitPreview(ctx(), 100, 50, w, h, 0), 0);
    ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x10), 0);
  }
};

TEST_F(OperatorPreview, GeometryOfThePreviewPicture) {
  struct Case {
    uint16_t frameWidth, frameHeight, borderWidth, borderHeight, w;
    int16_t h;
    uint16_t W, H, xOffset, yOffset;
  };
  const Case cases[] = {
      {720, 576, 720, 576, 180, 144, 192, 72, 6, 0},
      {720, 576, 360, 288, 180, 144, 368, 144, 94, 36},  // a border of half the frame doubles the picture
      {1920, 1080, 1920, 1080, 1920, 1080, 1920, 544, 0, 2},
  };
  for (const Case& c : cases) {
    ctx()->frameWidth = c.frameWidth;
    ctx()->frameHeight = c.frameHeight;
    ctx()->borderWidth = c.borderWidth;
    ctx()->borderHeight = c.borderHeight;
    vmSetPreviewDims(ctx(), 0, 0, c.w, c.h);
    EXPECT_EQ(std::vector<uint16_t>({ctx()->previewPictureWidth, ctx()->previewPictureHeight, ctx()->previewXOffset,
                                     ctx()->previewYOffset}),
              std::vector<uint16_t>({c.W, c.H, c.xOffset, c.yOffset}))
        << c.w << "x" << c.h;
  }
}

TEST_F(OperatorPreview, FieldsFollowThePlayClockAndPutsArePaced) {
  start(1920, 1080);
  const int32_t first = vmGetFieldNumPreview(ctx());
  EXPECT_EQ(first % 2, 0);
  OpImage* img = vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 1920);
  EXPECT_EQ(img->height, 544);
  EXPECT_EQ(previewNumber(img), 100 + first / 2 % STORED);
  EXPECT_EQ(std::vector<int16_t>({img->cropX, img->cropY, img->cropWidth, img->cropHeight}),
            std::vector<int16_t>({0, 2, 1920, 540}));
  ASSERT_EQ(vmPutFieldPreview(ctx(), img), 0);
  // The put returns once the clock has moved on by a frame.
  EXPECT_GT(static_cast<int32_t>(playClockFrames(ctx())) * 2, first);
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0].x, 100);
  EXPECT_EQ(overlays[0].y, 50);
  EXPECT_EQ(overlays[0].w, 1920);
  EXPECT_EQ(overlays[0].h, 1080);
  opFreeImage(img);

  // A slower operator: frames behind the clock are skipped, not queued.
  const uint32_t put = ctx()->previewLastFrame;
  ASSERT_TRUE(qntest::waitUntil([&] { return playClockFrames(ctx()) >= put + 3; }));
  const int32_t later = vmGetFieldNumPreview(ctx());
  ASSERT_GE(later / 2, first / 2 + 3);
  img = vmGetFieldPreview(ctx(), OP_IMAGE_UYVY, 0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->type, OP_IMAGE_UYVY);
  opFreeImage(img);
  img = vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 0);
  ASSERT_NE(img, nullptr);
  const int next = later / 2 + 1;  // the next frame of the timeline
  EXPECT_EQ(previewNumber(img), 100 + next % STORED);
  opFreeImage(img);
  EXPECT_EQ(rangeCalls, 1 + next / STORED) << "a range is asked for once it has run out";

  OpImage* odd = opAllocImage(16, 16, OP_IMAGE_YUV24, 0);
  EXPECT_EQ(vmPutFieldPreview(ctx(), odd), -1);
  EXPECT_EQ(errno, 1);
  opFreeImage(odd);
  EXPECT_EQ(vmExitPreview(ctx()), 0);
  EXPECT_EQ(vmExitPreview(ctx()), -1);
}

TEST_F(OperatorPreview, Refusals) {
  ctx()->previewRangeSource = nullptr;
  ASSERT_EQ(vmInitPreview(ctx(), 0, 0, 180, 144, 0), 0);
  EXPECT_EQ(vmInitPreview(ctx(), 0, 0, 180, 144, 0), -1);  // one at a time
  EXPECT_EQ(vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 0), nullptr);
  EXPECT_EQ(errno, 6);  // no audio-only play yet
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x10), 0);
  EXPECT_EQ(vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 2), nullptr);
  EXPECT_EQ(errno, 8);
  rangeEnds = true;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 1), nullptr);
    EXPECT_EQ(errno, 7);
  }
  EXPECT_EQ(rangeCalls, 1);  // an ended source is not asked again
  rangeEnds = false;
  EXPECT_EQ(vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 1), nullptr);
  EXPECT_EQ(errno, 7);
  EXPECT_EQ(vmExitPreview(ctx()), 0);
  ASSERT_EQ(vmInitPreview(ctx(), 0, 0, 180, 144, 0), 0);  // a new start clears the end
  OpImage* img = vmGetFieldPreview(ctx(), OP_IMAGE_YUVA, 1);
  EXPECT_NE(img, nullptr);
  opFreeImage(img);
  EXPECT_EQ(vmExitPreview(ctx()), 0);

  ASSERT_EQ(vmSetHDVType(ctx(), 0), 0);
  ASSERT_EQ(vmSetQuality(ctx(), 8, 0), 0);
  EXPECT_EQ(vmInitPreview(ctx(), 0, 0, 180, 144, 0), -1);  // the software preview needs quality 9
}

TEST_F(OperatorPreview, OperatorRenderHoldsADecoderReferenceOnlyWhenItDecodes) {
  OperatorMessage message{};
  const uint32_t before = ctx()->sharedDecoderUsers;
  message.flags = 0;
  EXPECT_EQ(vmOpInitRender(ctx(), 0, &message), 0);
  EXPECT_EQ(ctx()->sharedDecoderUsers, before);
  message.flags = 1;
  EXPECT_EQ(vmOpInitRender(ctx(), 0, &message), 0);
  EXPECT_EQ(vmOpInitRender(0, 0, &message), 0);
  EXPECT_EQ(ctx()->sharedDecoderUsers, before + 2);
  EXPECT_NE(ctx()->sharedDecoder, nullptr);
  EXPECT_EQ(vmOpExitRender(ctx(), 0, &message), 0);
  EXPECT_EQ(vmOpExitRender(0, 0, &message), 0);
  EXPECT_EQ(ctx()->sharedDecoderUsers, before);
  EXPECT_EQ(vmOpExitRender(ctx(), 0, &message), before == 0 ? -1 : 0);
}

TEST_F(OperatorPreview, LivePreviewStartsAndStopsWithoutSpinning) {
  ctx()->codecHardware = 1;
  ctx()->vgaPreviewOption = 0;
  ctx()->softwareOnlyModel = 0;
  ASSERT_EQ(vmInitPreview(ctx(), 10, 20, 180, 144, 7), 0);
  ASSERT_EQ(waitTaskStarted(ctx(), 0x100), 0);
  ASSERT_NE(ctx()->livePreviewImages[0], nullptr);
  EXPECT_EQ(ctx()->livePreviewImages[0]->width, 180);
  EXPECT_EQ(ctx()->livePreviewImages[0]->height, 72);
  // The capture substitute never waits: the copier must still sleep, and
  // is seen waiting in the kernel between its copies.
  const TASK_ID copier = ctx()->livePreviewTask;
  EXPECT_TRUE(qntest::waitUntil([copier] { return qntaskIsBlocked(copier) == 1; }));
  EXPECT_EQ(vmExitPreview(ctx()), 0);
  EXPECT_EQ(runningTaskBits(ctx()) & 0x100, 0u);
  EXPECT_EQ(ctx()->livePreviewImages[0], nullptr);
}

}  // namespace
