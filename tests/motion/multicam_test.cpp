#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "enginetasks.h"
#include "gopfixture.h"
#include "gopstore.h"
#include "hdframes.h"
#include "hdscreen.h"
#include "heldstart.h"
#include "multicam.h"
#include "playmessages.h"
#include "qnnewscenelist_test.h"
#include "qnvelmgui.h"
#include "qnvelmgui_driver.h"
#include "waituntil.h"

namespace {

constexpr int STORED = 40;
constexpr int DELTA = 20;  // the program view's scene shows timeline frame + 20
constexpr uint32_t BACKGROUND = 0x10808000;
constexpr uint16_t TILE_W = 480, TILE_H = 270;

std::mutex statusLock;
std::vector<std::pair<int32_t, int32_t>> statuses;
void recordStatus(int32_t code, int32_t value) {
  std::lock_guard<std::mutex> g(statusLock);
  statuses.emplace_back(code, value);
}

// Views 0 to 5 each count their own timeline frames; the store frame is the
// timeline frame.
std::atomic<uint32_t> viewCalls[6];
int32_t rangeSource(uint32_t* record, uint32_t view) {
  const uint32_t t = viewCalls[view]++;
  record[0] = t;
  record[1] = t % STORED;
  record[2] = 1;
  return 0;
}

uint8_t lumaAt(int x, int y) { return static_cast<uint8_t>(qnguiScreenPixel(x, y) >> 24); }

// The frame number a tile shows: its moving bar's left edge, found on a row
// through the bar (frame row 500 is tile row ~130).
int tileFrame(int tileX, int tileY) {
  for (int x = 0; x < TILE_W; ++x)
    if (lumaAt(tileX + x, tileY + 130) > 190) {
      // frame x = 60 + tile x x 1800 / 480; the bar starts at 200 + 24 n
      return static_cast<int>(std::lround((60 + x * 1800.0 / TILE_W - 200) / 24.0));
    }
  return -1;
}

class Multicam : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    setenv("QNHOME", store_.root().c_str(), 1);  // the render session's scratch files
    useHdScreen(ctx());
    if (HasFatalFailure()) return;
    vgRectFillColorMonitor(0, 0, 0, 1919, 1079, BACKGROUND | 0xFF, 0);
    qnnewscenelistTestReset();
    for (auto& c : viewCalls) c = 0;
    {
      std::lock_guard<std::mutex> g(statusLock);
      statuses.clear();
    }
    ASSERT_EQ(vmSetStatusCallback(ctx(), recordStatus), 0);
  }
  // The feeder's bit, and the compositor, which holds none.
  void waitForEnd() {
    qntest::waitUntil([this] { return (runningTaskBits(ctx()) & 0x2) == 0 && liveEngineTasks(ctx()) == 0; });
  }
  void TearDown() override {
    if (std::atomic_ref<uint32_t>(ctx()->multicamActive).load()) stopEngineTasks(ctx(), 0);
    waitForEnd();
    EXPECT_EQ(runningTaskBits(ctx()) & 0x2, 0u);
    unsetenv("QNHOME");
  }
  void storeFrames() {
    for (int i = 0; i < STORED; ++i) {
      const std::vector<uint8_t> picture = hdframes::encode(1920, 1080, i);
      ASSERT_FALSE(picture.empty());
      uint8_t* gop = hdframes::gopOf(picture, static_cast<uint32_t>(i));
      ASSERT_EQ(vmSaveGOPAV(ctx(), gop, 0x81), 0);
      vmFreeHdvGOP(gop);
    }
  }
  // Views 0, 1, 2 on the top row and the program view below view 0.
  MultiCamLayout layout(const uint32_t* finalList) const {
    MultiCamLayout l{};
    l.flags = 0x1 | 0x2 | 0x4 | 0x200;
    l.tileWidth = TILE_W;
    l.tileHeight = TILE_H;
    const uint16_t positions[8] = {0, 0, 600, 0, 1200, 0, 0, 0};
    std::copy(positions, positions + 8, l.position0to3);
    l.x6 = 0;
    l.y6 = 540;
    l.width6 = 960;
    l.height6 = 540;
    l.finalList = finalList;
    return l;
  }
  std::vector<std::pair<int32_t, int32_t>> statusesSoFar() {
    std::lock_guard<std::mutex> g(statusLock);
    return statuses;
  }
};

TEST_F(Multicam, LayoutRefusalsAndTheSkipFactor) {
  const uint32_t list[] = {0, 7, 0, 0};
  MultiCamLayout l = layout(list);
  EXPECT_EQ(vmSetMultiCam(nullptr, &l), -1);
  EXPECT_EQ(errno, 1);
  EXPECT_EQ(vmSetMultiCam(ctx(), nullptr), -1);
  EXPECT_EQ(errno, 2);
  l.flags = 0x2;
  EXPECT_EQ(vmSetMultiCam(ctx(), &l), -1);
  EXPECT_EQ(errno, 3);
  EXPECT_EQ(ctx()->multicamFlags, 0u);  // nothing changed
  const uint32_t noScene[] = {0, 0};
  l = layout(noScene);
  EXPECT_EQ(vmSetMultiCam(ctx(), &l), -1);

  struct Case {
    uint32_t views, width, skip;
  };
  const Case cases[] = {{1, 1920, 0}, {2, 720, 0}, {2, 3840, 1}, {3, 720, 1}, {3, 3840, 2},
                        {4, 720, 2},  {4, 3840, 4}, {5, 720, 3}, {7, 3840, 5}};
  for (const Case& c : cases) EXPECT_EQ(multicamSkipFactor(c.views, c.width), c.skip) << c.views << " " << c.width;
  EXPECT_EQ(vmIsScene(ctx(), 7), -1);
  EXPECT_EQ(vmPauseMC(ctx()), -1);
  EXPECT_EQ(vmSyncMultiCam(ctx()), 0);
}

TEST_F(Multicam, TilesAtTheirPositionsAndTheProgramViewFollowsTheFinalList) {
  storeFrames();
  // The feeder runs far ahead of the screen: scenes of 20 frames each, cut
  // so that every one shows store frames 20 to 39.
  std::vector<uint32_t> list;
  for (uint32_t k = 0; k < 100; ++k) {
    list.push_back(20 * k);
    list.push_back(k + 1);
    qnnewscenelistTestSetFrameDelta(k + 1, DELTA - 20 * static_cast<int32_t>(k));
  }
  list.push_back(0);
  list.push_back(0);
  MultiCamLayout l = layout(list.data());
  ASSERT_EQ(vmSetMultiCam(ctx(), &l), 0);
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x40), 0);
  ASSERT_TRUE(qntest::waitUntil([] { return qnnewscenelistTestFrameOffsetCalls() >= 8; }));
  // Two cycles on the screen: four views drawn twice.
  ASSERT_TRUE(qntest::waitUntil([] { return qnguiCallCount("vgWriteImage") >= 8; }));
  ASSERT_TRUE(std::atomic_ref<uint32_t>(ctx()->multicamActive).load()) << (statusesSoFar().empty() ? -1 : statusesSoFar()[0].second);
  // Four views start at a skip factor of 2; a compositor that already fell
  // behind (a slow or loaded machine) has asked for more on its own.
  ASSERT_EQ(multicamSkipFactor(4, ctx()->frameWidth), 2u);
  const uint32_t skip = std::atomic_ref<uint32_t>(ctx()->multicamSkip).load();
  EXPECT_GE(skip, 2u);
  EXPECT_LE(skip, 7u);
  // More skipping asked for by a compositor that falls behind, up to 7.
  for (int i = 0; i < 6; ++i) {
    PlayFrameMessage more{};
    more.kind = 15;
    ASSERT_EQ(msgQSend(ctx()->multicamFeederQueue, &more, PLAY_MESSAGE_BYTES, QN_NO_WAIT, QN_MSG_PRI_NORMAL), 0);
  }
  qntest::waitUntil([this] { return std::atomic_ref<uint32_t>(ctx()->multicamSkip).load() >= 7; });
  EXPECT_EQ(std::atomic_ref<uint32_t>(ctx()->multicamSkip).load(), 7u);
  // The stop waits 360 ticks, which the tests' clock makes short: the
  // compositor may still be finishing a decode, so the end is awaited here.
  stopEngineTasks(ctx(), 0);
  waitForEnd();
  EXPECT_EQ(runningTaskBits(ctx()) & 0x2, 0u);
  EXPECT_EQ(ctx()->multicamCompositorQueue, 0u);

  for (uint32_t v : {0u, 1u, 2u, 6u}) EXPECT_EQ(vmIsScene(ctx(), v), 1) << v;
  EXPECT_EQ(vmIsScene(ctx(), 3), 0);
  // Each tile is drawn at its place (the program view as a tile: no 0x400),
  // and nothing between them.
  const int tiles[4][2] = {{0, 0}, {600, 0}, {1200, 0}, {0, 540}};
  int shown[4];
  for (int t = 0; t < 4; ++t) {
    EXPECT_NE(lumaAt(tiles[t][0] + TILE_W / 2, tiles[t][1] + TILE_H / 2), 16) << t;
    shown[t] = tileFrame(tiles[t][0], tiles[t][1]);
    EXPECT_GE(shown[t], 0) << t;
  }
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{540, 100}, {1800, 100}, {100, 400}, {700, 700}})
    EXPECT_EQ(lumaAt(x, y), 16) << x << "," << y;
  // Views 0 to 2 show the same timeline frame; the program view that frame
  // of the scene the final list gives it.
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_EQ(shown[2], shown[0]);
  EXPECT_EQ(shown[3], shown[0] % 20 + DELTA);
  ASSERT_EQ(qnguiDumpPng(store_.root() + "/multicam.png", 0), 0);

  const auto s = statusesSoFar();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), std::make_pair(1, 0));
}

TEST_F(Multicam, ACompositorThatStartsLateStillGetsThePlay) {
  // On a loaded machine the compositor may run long after its spawn: the
  // feeder waits for it, for longer than any count of ticks it could allow.
  storeFrames();
  const uint32_t list[] = {0, 1, 0, 0};
  MultiCamLayout l = layout(list);
  ASSERT_EQ(vmSetMultiCam(ctx(), &l), 0);
  HeldStart compositor("vmPlayGUIM");
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x40), 0);
  EXPECT_TRUE(compositor.heldFor(400));
  compositor.release();
  ASSERT_TRUE(qntest::waitUntil([] { return qnguiCallCount("vgWriteImage") >= 4; }));
  EXPECT_TRUE(std::atomic_ref<uint32_t>(ctx()->multicamActive).load());
  stopEngineTasks(ctx(), 0);
  waitForEnd();
  EXPECT_EQ(statusesSoFar(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
}

TEST_F(Multicam, ReplacementListsAndAPlayBelowQuality9) {
  const uint32_t list[] = {0, 7, 0, 0};
  MultiCamLayout l = layout(list);
  ASSERT_EQ(vmSetMultiCam(ctx(), &l), 0);
  const uint32_t next[] = {0, 9, 10, 8, 0, 0};
  ASSERT_EQ(vmUpdateFinalList(ctx(), next), 0);
  EXPECT_EQ(ctx()->finalListReplaced, 1u);
  // Nothing plays to take the first replacement: the second gives up.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vmUpdateFinalList(ctx(), next), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));

  ASSERT_EQ(vmSetHDVType(ctx(), 0), 0);
  ASSERT_EQ(vmSetQuality(ctx(), 5, 0), 0);
  ASSERT_EQ(vmPlayAV(ctx(), rangeSource, nullptr, nullptr, 0x40), 0);
  qntest::waitUntil([this] { return statusesSoFar().size() >= 2; });
  EXPECT_EQ(statusesSoFar(), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 0}}));
}

}  // namespace
