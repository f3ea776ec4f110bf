#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "displaygeometry.h"
#include "logger_capture.h"
#include "playmessages.h"
#include "qnmsgq.h"
#include "qnsem.h"
#include "qntask.h"
#include "vmotiontest.h"

namespace {

int linesAt(int level) {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == level;
  return n;
}

// An engine with its mutexes, a PAL field and a 1920 x 1080 GUI screen.
class DisplayGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    loggerCaptureClear();
    ASSERT_NE(engine_.get(), nullptr);
    ASSERT_EQ(createEngineMutexes(engine_.get()), 0);
    engine_->fieldWidth = 720;
    engine_->fieldHeight = 288;
    engine_->frameWidth = 720;
    engine_->frameHeight = 576;
    engine_->pixelAspect = 1067;
    engine_->guiScreenWidth = 1920;
    engine_->guiScreenHeight = 1080;
  }
  EngineContext* ctx() { return engine_.get(); }

  // Holds the display semaphore on another thread for the given ticks.
  std::thread holdSemaphore(int ticks, std::atomic<bool>* taken) {
    return std::thread([this, ticks, taken] {
      semTake(engine_->mutexes[MUTEX_DISPLAY_RECTANGLES], -1);
      taken->store(true);
      taskDelay(ticks);
      semGive(engine_->mutexes[MUTEX_DISPLAY_RECTANGLES]);
    });
  }

  EngineFixture engine_{"/h"};
};

}  // namespace

TEST(DisplayGeometryNoEngine, PixelAspectsAreSquareAndCalcDimsStillFits) {
  ASSERT_EQ(currentEngine(), nullptr);
  EXPECT_EQ(vmGetPixelAspect(nullptr, 1), 1000);
  EXPECT_EQ(vmGetPixelAspect(nullptr, 2), 1000);
  EXPECT_EQ(vmGetDisplayPixelAspect(nullptr), 1000);
  // Aspects 0 stand for square pixels; a missing screen size leaves the size as given.
  EXPECT_EQ(vmCalcDims(nullptr, 720, 576, 0, 1440, 1152, 0, 0), (1440u << 16) | 1152u);
  EXPECT_EQ(vmCalcDims(nullptr, 720, 576, 1000, 0, 1080, 1000, 0), (720u << 16) | 576u);
  EXPECT_EQ(vmTakeDisplaySem(nullptr, 1), -1);
  EXPECT_EQ(errno, VM_ERR_NO_ENGINE);
}

TEST_F(DisplayGeometry, CalcDimsFillsZeroWordsFromTheEngine) {
  engine_->pixelAspect = 1422;
  engine_->guiScreenWidth = 1280;
  engine_->guiScreenHeight = 720;
  engine_->displayPixelAspect = 1000;
  struct Case {
    uint16_t w, h, aspect, boxW, boxH, boxAspect;
    uint32_t mode;
    uint16_t fitW, fitH;
  };
  const Case cases[] = {
      {720, 576, 1067, 1920, 1080, 1000, 0, 1440, 1080},  // 768.24 wide in square pixels, x 1.875
      {720, 576, 0, 0, 0, 0, 0, 1280, 720},               // 16:9 PAL into the 1280 x 720 screen
      {720, 576, 1000, 1920, 1080, 1000, 4, 720, 576},    // mode 4 never enlarges
      {1920, 1080, 1000, 0, 0, 1000, 0, 1280, 720},
      {0, 576, 1000, 1920, 1080, 1000, 0, 0, 576},        // unfittable: as given
  };
  for (const Case& c : cases) {
    const uint32_t r = vmCalcDims(nullptr, c.w, c.h, c.aspect, c.boxW, c.boxH, c.boxAspect, c.mode);
    EXPECT_EQ(r >> 16, c.fitW) << c.w << "x" << c.h << " aspect " << c.aspect;
    EXPECT_EQ(r & 0xFFFF, c.fitH) << c.w << "x" << c.h << " aspect " << c.aspect;
  }
}

TEST_F(DisplayGeometry, RectangleSettersCheckTheirArguments) {
  struct Case {
    const char* what;
    int32_t (*set)(EngineContext*);
    int32_t result;
  };
  const Case cases[] = {
      {"pos negative x", [](EngineContext* e) { return vmSetDisplayPos(e, -2, 0); }, -1},
      {"pos negative y", [](EngineContext* e) { return vmSetDisplayPos(e, 0, -1); }, -1},
      {"pos odd x", [](EngineContext* e) { return vmSetDisplayPos(e, 3, 0); }, -1},
      {"rect not the field width", [](EngineContext* e) { return vmSetVideoRect(e, 0, 0, 704, 576); }, -1},
      {"rect odd x", [](EngineContext* e) { return vmSetVideoRect(e, 1, 0, 720, 576); }, -1},
      {"border beyond the field", [](EngineContext* e) { return vmSetVideoRectBorder(e, 16, 0, 712, 576); }, -1},
      {"border odd x", [](EngineContext* e) { return vmSetVideoRectBorder(e, 3, 0, 700, 576); }, -1},
      {"border negative x", [](EngineContext* e) { return vmSetVideoRectBorder(e, -2, 0, 10, 576); }, -1},
      {"border negative width", [](EngineContext* e) { return vmSetVideoRectBorder(e, 8, 0, -4, 576); }, -1},
      {"no engine", [](EngineContext*) { return vmSetDisplayPos(nullptr, 0, 0); }, -1},
  };
  for (const Case& c : cases) {
    loggerCaptureClear();
    EXPECT_EQ(c.set(ctx()), c.result) << c.what;
    EXPECT_EQ(linesAt(3), 1) << c.what;
  }
  uint16_t x = 1, y = 1, w = 1, h = 1;
  ASSERT_EQ(vmGetDisplayRect(nullptr, &x, &y, &w, &h), 0);
  EXPECT_EQ(x + y + w + h, 0) << "nothing stored by a refused call";
  EXPECT_EQ(engine_->borderWidth, 0);

  ASSERT_EQ(vmSetVideoRect(ctx(), 100, 50, 720, 576), 0);
  ASSERT_EQ(vmSetDisplayPos(ctx(), 40, 30), 0);
  ASSERT_EQ(vmSetVideoRectBorder(ctx(), 8, 4, 712, 568), 0);
  ASSERT_EQ(vmGetDisplayRect(nullptr, &x, nullptr, &w, &h), 0);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(engine_->displayY, 30);
  EXPECT_EQ(engine_->borderX, 8);
  EXPECT_EQ(engine_->borderHeight, 568);
  ASSERT_EQ(vmSetDisplayLimit(ctx(), 960, 540), 0);
  EXPECT_EQ(engine_->limitWidth, 960);
  EXPECT_EQ(engine_->displayWidth, 960);
  EXPECT_EQ(engine_->displayHeight, 540);
}

TEST_F(DisplayGeometry, SparePanelsShiftXEvenTheHeightAndNudgeThePresenter) {
  errno = 0;
  EXPECT_EQ(vmSetSparePanel(ctx(), 2, 10, 20, 30, 40), -1);
  EXPECT_EQ(errno, 1);

  const MSG_Q_ID presenter = msgQCreate(4, PLAY_MESSAGE_BYTES, 0);
  ASSERT_NE(presenter, 0u);
  engine_->presenterQueue = presenter;
  loggerCaptureClear();
  ASSERT_EQ(vmSetSparePanel(ctx(), 1, 100, 200, 300, 101), 0);
  EXPECT_EQ(linesAt(4), 1) << "the odd height is a warning";
  const uint16_t expected[4] = {108, 200, 300, 100};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(engine_->sparePanels[1][i], expected[i]) << i;
  PlayFrameMessage m{};
  ASSERT_EQ(msgQReceive(presenter, &m, sizeof m, 0), static_cast<int>(PLAY_MESSAGE_BYTES));
  EXPECT_EQ(m.kind, PLAY_NUDGE);
  engine_->presenterQueue = 0;
  msgQDelete(presenter);
}

TEST_F(DisplayGeometry, PixelAspectsFollowTheDisplayOptions) {
  struct Case {
    int32_t mode;
    int32_t displayAspect;
    int warnings;
  };
  // On a 1920 x 1080 screen: a 4:3 picture has pixels 0.75 wide, 16:10 0.9.
  const Case cases[] = {{1, 750, 0}, {2, 1000, 0}, {6, 900, 0}, {5, 1000, 0}, {3, 1000, 1}};
  for (const Case& c : cases) {
    loggerCaptureClear();
    ASSERT_EQ(vmSetDisplayOptions(ctx(), c.mode, 0), 0);
    EXPECT_EQ(vmGetPixelAspect(nullptr, 2), c.displayAspect) << c.mode;
    EXPECT_EQ(vmGetPixelAspect(nullptr, 4), c.displayAspect) << c.mode;
    EXPECT_EQ(vmGetDisplayPixelAspect(ctx()), c.displayAspect) << c.mode;
    EXPECT_EQ(linesAt(4), c.warnings) << c.mode;
  }
  EXPECT_EQ(vmGetPixelAspect(nullptr, 1), 1067);
  loggerCaptureClear();
  EXPECT_EQ(vmGetPixelAspect(nullptr, 3), 1067);
  EXPECT_EQ(linesAt(4), 1);
}

TEST_F(DisplayGeometry, DisplayDimsFitCutAndSnapToTheScreen) {
  struct Case {
    const char* what;
    uint32_t native, correct;
    uint16_t frameW, frameH, borderW, borderH, limitW, limitH;
    uint16_t w, h;
    uint32_t snapped;
  };
  const Case cases[] = {
      // 1920 x 1080 at 0.99722 is 1914.67 x 1077 -> cut 1912 x 1076, within 9 of the screen.
      {"native snaps", 1, 0, 1920, 1080, 0, 0, 1916, 1077, 1920, 1080, 1},
      // 1900 x 1068.75 -> 1900 x 1068, 20 pixels off the screen width.
      {"native too far to snap", 1, 0, 1920, 1080, 0, 0, 1900, 1069, 1900, 1068, 0},
      {"limit equals source: cut only", 0, 0, 720, 576, 720, 574, 720, 574, 720, 572, 0},
      {"halved border", 0, 0, 720, 576, 1920, 1080, 960, 600, 960, 540, 0},
      // height floor(1.067 x 576) = 614, then x 900/614: 1055.4 x 900 -> 1052 x 900.
      {"height corrected by the aspects", 0, 2, 720, 576, 720, 576, 1440, 900, 1052, 900, 0},
      {"correction mode 3 only warns", 0, 3, 720, 576, 720, 576, 720, 576, 720, 576, 0},
      {"no border yet", 0, 0, 720, 576, 0, 0, 720, 576, 0, 0, 0},
  };
  engine_->displayPixelAspect = 1000;
  for (const Case& c : cases) {
    engine_->displayNative = c.native;
    engine_->aspectCorrectionMode = c.correct;
    engine_->frameWidth = c.frameW;
    engine_->frameHeight = c.frameH;
    engine_->borderWidth = c.borderW;
    engine_->borderHeight = c.borderH;
    engine_->limitWidth = c.limitW;
    engine_->limitHeight = c.limitH;
    engine_->nativeSizeSnapped = 7;
    uint16_t w = 0, h = 0;
    ASSERT_EQ(vmGetDisplayDims(nullptr, &w, &h), 0) << c.what;
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(h, c.h) << c.what;
    EXPECT_EQ(engine_->nativeSizeSnapped, c.snapped) << c.what;
    EXPECT_EQ(engine_->displayWidth, c.w) << c.what;
    EXPECT_EQ(engine_->displayHeight, c.h) << c.what;
  }
  // A display aspect never set counts as square instead of dividing by zero.
  engine_->displayPixelAspect = 0;
  engine_->aspectCorrectionMode = 2;
  engine_->borderWidth = 720;
  engine_->borderHeight = 576;
  engine_->limitWidth = 720;
  engine_->limitHeight = 614;
  uint16_t w = 0, h = 0;
  ASSERT_EQ(vmGetDisplayDims(ctx(), &w, &h), 0);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 612);
}

TEST_F(DisplayGeometry, SemaphoreRetriesWhileAnotherTaskHoldsIt) {
  std::atomic<bool> taken{false};
  // Held for four of the 50-tick attempts: a later one gets it.
  std::thread holder = holdSemaphore(200, &taken);
  while (!taken.load()) std::this_thread::yield();
  loggerCaptureClear();
  EXPECT_EQ(vmTakeDisplaySem(ctx(), -1), 0);
  EXPECT_EQ(linesAt(4), 1);
  EXPECT_EQ(vmGiveDisplaySem(nullptr), 0);
  holder.join();
}

TEST_F(DisplayGeometry, SettersGiveUpWithoutStoringWhenTheSemaphoreStaysTaken) {
  std::atomic<bool> taken{false};
  std::thread holder = holdSemaphore(11 * 50 + 350, &taken);
  while (!taken.load()) std::this_thread::yield();
  loggerCaptureClear();
  EXPECT_EQ(vmTakeDisplaySem(ctx(), 2), -1);
  EXPECT_EQ(vmSetDisplayPos(ctx(), 40, 30), -1);
  EXPECT_EQ(engine_->displayX, 0);
  holder.join();
  // The failed setter gave nothing back: the semaphore is free, not over-given.
  EXPECT_EQ(vmSetDisplayPos(ctx(), 40, 30), 0);
  EXPECT_EQ(engine_->displayX, 40);
}

TEST_F(DisplayGeometry, SettersAndReadersUnderContention) {
  // Setters on several threads while a reader takes the semaphore the way
  // the display tasks do: every reading is one whole rectangle.
  ASSERT_EQ(vmSetVideoRectBorder(ctx(), 0, 0, 720, 576), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (vmTakeDisplaySem(ctx(), -1) != 0) continue;
      if (engine_->borderWidth + engine_->borderX != 720) torn.fetch_add(1);
      vmGiveDisplaySem(ctx());
    }
  });
  std::vector<std::thread> setters;
  for (int t = 0; t < 3; ++t) {
    setters.emplace_back([this, t] {
      for (int i = 0; i < 300; ++i) {
        const int16_t x = static_cast<int16_t>(2 * ((i + t) % 8));
        vmSetVideoRectBorder(ctx(), x, 0, static_cast<int16_t>(720 - x), 576);
        vmSetSparePanel(ctx(), t & 1, i, 0, 10, 10);
      }
    });
  }
  for (std::thread& s : setters) s.join();
  stop.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}
