// The area-on-image and image requesters under scripted sessions: entry and
// exit conversions, the constraint callback and the overlay, the editing
// loop with pointer and cursor keys, the info panels, the picture output
// against an independent scale, and the failures.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/filesizelimit.h"
#include "opbridgecommon.h"
#include "qnvelmreq.h"
#include "vreq_area_session.h"
#include "vreq_requester_fixture.h"

using namespace vreqtest;

namespace {

// Key codes handed to key() to script cursor presses. The tests also send 0xE004 directly: inside
// a mode it commits the move or the size, and with no mode open it ends the requester.
constexpr uint16_t kUp = 0xE005, kDown = 0xE006, kLeft = 0xE007, kRight = 0xE008;

// Rises from 0 to period / 2 and falls back, so neighbouring values differ by one even at the
// wrap: with period 400, 199 gives 199, 200 gives 200 and 250 gives 150. v must not be negative,
// since % would then yield a negative remainder.
int triangle(int v, int period) {
  const int m = v % period;
  return m < period / 2 ? m : period - m;
}

// A YUVA picture with a pattern that any misplaced row or column shows:
// sharp edges, or (smooth) triangle waves of at most 3 steps a pixel, which
// an area average and a pixel-centred box filter agree on within a few steps.
OpImage* picture(int w, int h, uint32_t solid = 0, bool smooth = false) {
  OpImage* p = opAllocImage(w, h, OP_IMAGE_YUVA, 0);
  for (int y = 0; y < h; ++y) {
    // Rows are found through bytesPerRow rather than the width, so padding at the end of a row
    // does no harm.
    auto* row = reinterpret_cast<uint32_t*>(p->data + static_cast<size_t>(y) * p->bytesPerRow);
    for (int x = 0; x < w; ++x) {
      // The moduli bound the pattern: Y stays in 16..234 and V in 40..209, while U flips between
      // two values every 16 columns. A shift by one column changes Y, and a shift by one row
      // changes both Y and V.
      uint32_t Y = 16 + (x * 3 + y * 7) % 219, U = (x / 16) % 2 ? 90 : 170, V = 40 + (y * 2) % 170;
      if (smooth) {
        // The coefficient 3 on x or y is what sets the steepest slope. Half of each period bounds
        // the height, so Y runs to 216, U to 228 and V to 210, and no byte overflows into its
        // neighbour when packed.
        Y = 16 + triangle(x * 3 + y, 400);
        U = 28 + triangle(x + 2 * y, 400);
        V = 60 + triangle(3 * y, 300);
      }
      // Each word is packed Y, U, V and then 0xFF from the top byte down. A solid value of 0
      // selects the pattern, so a picture filled with zero words cannot be requested here.
      row[x] = solid != 0 ? solid : (Y << 24 | U << 16 | V << 8 | 0xFF);
    }
  }
  return p;
}

// Owns the picture that the area tests pass in. It is a fixture member, so the picture lives until
// the fixture is destroyed, after the requester call has returned. Copying this struct would free
// the picture twice.
struct Pictures {
  OpImage* field = picture(720, 288);  // the project's size
  ~Pictures() { opFreeImage(field); }
};

// Builds the usual starting record. The maxima of 999 lie above the project's 720 x 288, so they
// set no limit of their own, and result starts at 77, a value that shows whether the requester
// wrote to it.
AreaRequestNewDescriptor areaNew(OpImage* pic, int16_t x, int16_t y, uint16_t w, uint16_t h) {
  AreaRequestNewDescriptor d{};
  d.flags = AREA_NEW_WHOLE_PICTURE;
  d.maxWidth = 999;
  d.maxHeight = 999;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  d.picture = pic;
  d.pictureAspect = d.screenAspect = 1000;
  d.result = 77;
  return d;
}

// Flattens the limits, flags and rectangle into one comparable vector. The result and the pointers
// are left out, so a record after a session can be compared with a freshly built one.
std::vector<int> fields(const AreaRequestNewDescriptor& d) {
  return {static_cast<int>(d.flags), d.minWidth, d.minHeight, d.maxWidth, d.maxHeight,
          d.x,                       d.y,        d.width,     d.height};
}

GuiMessage key(uint16_t code) {
  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = code;
  return m;
}

// What the constraint callbacks saw and do.
struct CallbackLog {
  // Makes the first callback open a second requester from inside the running one; its return value
  // and errno are kept in the nested fields.
  bool openAnother = false;
  int nestedRc = 0, nestedErrno = 0;
  // These pointers are compared after the session and not followed. Anything needed from an
  // overlay itself, such as its width, is read while the callback is running.
  std::vector<OpImage*> overlays;
  int16_t overlayWidth = 0;
  // A negative value means the callback leaves that coordinate of the extension alone.
  int16_t setX = -1, setY = -1;
  int calls = 0;
};
// The callback receives the extension and a number but no pointer to the test, so it reaches the
// log through this global. SetUp must have pointed it at the live fixture before a requester runs.
CallbackLog* gLog = nullptr;

void constrain(AreaRequestNewExtension* ext, uint32_t) {
  gLog->calls++;
  // The counter has already been raised, so 1 means the first call. Without that condition every
  // later callback would try to open another requester as well.
  if (gLog->openAnother && gLog->calls == 1) {
    ImageRequestDescriptor other{};
    // The nested request gets a real picture, so that a missing picture cannot be the reason for
    // its refusal. Clearing errno first ties the recorded value to this call.
    other.picture = ext->picture;
    errno = 0;
    gLog->nestedRc = vreqImageRequest(&other);
    gLog->nestedErrno = errno;
  }
  gLog->overlays.push_back(ext->overlay);
  // Taken on the first call alone and while the overlay is known to exist, so a replaced overlay
  // can be measured without touching it after the session.
  if (ext->overlay && gLog->calls == 1) gLog->overlayWidth = ext->overlay->width;
  if (gLog->setX >= 0) ext->x = gLog->setX;
  if (gLog->setY >= 0) ext->y = gLog->setY;
}

class AreaNewTest : public RequesterFixture {
 protected:
  // Hides the base class's static function of the same name, so it has to call that one itself.
  // The project size is set once here and holds for the whole suite.
  static void SetUpTestSuite() {
    RequesterFixture::SetUpTestSuite();
    // PAL: 720 x 288 field lines, visible (40, 16, 640, 256), square pixels.
    opcSetProjectSize(720, 288, 40, 16, 640, 256, 1000);
  }
  // Besides running before each test, this is called again inside loops to give each case a fresh
  // state. It replaces the whole log and resets the steps to 2, 2, so a case must set its own log
  // values and steps afterwards.
  void SetUp() override {
    reset();
    vreq::library().areaSteps = {2, 2};
    log_ = CallbackLog{};
    gLog = &log_;
  }
  static std::vector<int> marker() { return markerShown(); }
  static std::vector<std::u16string> readouts() { return readoutTexts(); }
  static void press(const std::u16string& label) { qnguiScriptPressText(label); }
  static void leftPress() { scriptLeftPress(); }
  Pictures pics_;
  CallbackLog log_;
};

TEST_F(AreaNewTest, FieldLinesComeBackUnchangedOnOkAndTheReadoutsShowFrameLines) {
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  // An unusual clip rectangle, repeated in clipBefore_, gives the closing check something specific
  // to compare with.
  vgSetClipRect(0, 5, 6, 300, 200);
  clipBefore_ = {5, 6, 300, 200};
  std::vector<std::u16string> texts;
  // Script entries are queued before the requester is called and played while it runs. The lambda
  // therefore fills texts during the session, and the local variables it captures are still alive
  // because the call returns before they go out of scope.
  qnguiScriptAction([&] { texts = readouts(); });
  press(u"OK");
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  // The record counts field lines but the readouts count frame lines: y 10 shows as 20 and height
  // 50 as 100, while x and width stay as they are.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"100, 20", u"200\u00D7100"}));
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ(fields(d), fields(areaNew(pics_.field, 100, 10, 200, 50)));
  // Turning gestures off is counted, so zero here means that each switching off was matched by a
  // switching on.
  EXPECT_EQ(qnguiState().gesturesOffCount, 0);
  expectClosedAndClipRestored();
}

TEST_F(AreaNewTest, TheCallbackDecidesWhatOkReturnsButReturnGivesTheWorkingRectangle) {
  AreaRequestNewExtension ext{};
  ext.callback = constrain;
  log_.setX = 13;  // effective x 12
  log_.setY = 7;   // 14 frame lines, effective 12
  for (bool viaOk : {true, false}) {
    SetUp();
    // SetUp has just cleared the log, so the coordinates the callback imposes have to be set again
    // for each way of ending.
    log_.setX = 13;
    log_.setY = 7;
    AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
    d.flags |= AREA_NEW_EXTENSION;
    d.extension = &ext;
    std::vector<std::u16string> texts;
    qnguiScriptAction([&] { texts = readouts(); });
    if (viaOk) {
      // The slider counts in units of two pixels, so position 5 stands for a step of 10. That is
      // the value expected below both in the library and in the stored file.
      qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"X step"), 5); });
      press(u"OK");
    } else {
      qnguiScriptMessage(key(0xE004));
    }
    ASSERT_EQ(vreqAreaRequestNew(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_GT(log_.calls, 0);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"12, 12", u"200\u00D7100"}));
    EXPECT_EQ(d.result, 1u);
    if (viaOk) {
      // The callback's rectangle comes back in field lines: the effective 12 frame lines become y
      // 6.
      EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{12, 6, 200, 50}));
      EXPECT_EQ(vreq::library().areaSteps.stepX, 10);
      // Reads the file independently of the library, as two little-endian 16-bit numbers, the X
      // step and then the Y step.
      const std::string stored = runPython(
          "import struct,sys; print(*struct.unpack(\"<HH\", open(sys.argv[1],\"rb\").read()[:4]))",
          {home_->file("defareasteps.dat").string()});
      EXPECT_EQ(stored, "10 2\n");
    } else {
      // Ending with the key returns the rectangle as it was before the callback changed it,
      // although the readouts showed the callback's position in both runs.
      EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{100, 10, 200, 50}));
    }
  }
}

// The area is the caller's all the same; only the steps are not kept, and
// errno says so.
TEST_F(AreaNewTest, OkWhoseStepsCannotBeSavedStillGivesTheArea) {
  // Puts known steps on disk first. Otherwise the last check could not tell a file that kept its
  // contents from one that was never written.
  ASSERT_TRUE(vreq::saveAreaSteps()) << "the file starts with the steps 2, 2";
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  qnguiScriptAction([] { qnguiScriptDrag(qnguiFindGadget(u"X step"), 5); });
  press(u"OK");
  errno = 0;
  {
    // The limit is confined to this block, so it covers the requester's own save and is lifted
    // before Python is started to read the file.
    FileSizeLimit full(2);  // as a disk with room for half the record
    ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  }
  EXPECT_EQ(errno, 0x1330022);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(d.result, 1u);
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{100, 10, 200, 50}));
  EXPECT_EQ(vreq::library().areaSteps.stepX, 10) << "the steps hold for this session";
  const std::string stored =
      runPython("import struct,sys; print(*struct.unpack(\"<HH\", open(sys.argv[1],\"rb\").read()[:4]))",
                {home_->file("defareasteps.dat").string()});
  EXPECT_EQ(stored, "2 2\n") << "the file keeps what it held";
  expectClosedAndClipRestored();
}

TEST_F(AreaNewTest, AnOverlayThatDoesNotFitIsReplacedForTheCallAndPutBackAtEveryEnding) {
  // The picture has 288 field lines, which make 576 frame lines, so an overlay of 720 x 576 fits
  // and is used directly. One of 360 x 288 has to be replaced, and that case is repeated for the
  // three endings.
  struct Case {
    int w, h;
    bool replaced;
    int ending;  // 0 OK, 1 Cancel, 2 window closed
  } cases[] = {{720, 576, false, 0}, {360, 288, true, 0}, {360, 288, true, 1}, {360, 288, true, 2}};
  for (const Case& c : cases) {
    SetUp();
    OpImage* overlay = picture(c.w, c.h, 0xEB8080FFu);
    AreaRequestNewExtension ext{};
    ext.overlay = overlay;
    ext.callback = constrain;
    AreaRequestNewDescriptor d = areaNew(pics_.field, 200, 100, 240, 120);
    // Assigned rather than added, which drops the whole-picture flag that areaNew sets.
    d.flags = AREA_NEW_EXTENSION;
    d.extension = &ext;
    uint32_t inside = 0;
    qnguiScriptAction([&] {
      // The marker's middle shows the overlay composed into the preview.
      const std::vector<int> m = marker();
      // The marker vector holds x, y, width and height on the screen, so this is its centre, well
      // away from the frame drawn around it. The overlay is one solid colour, so the pixel must
      // match exactly even after scaling.
      inside = qnguiScreenPixel(m[0] + m[2] / 2, m[1] + m[3] / 2);
      if (c.replaced && c.ending == 0) qnguiDumpPng(binaryDir() + "/vreq_areanew_overlay_session.png");
    });
    if (c.ending == 0) press(u"OK");
    if (c.ending == 1) press(u"Cancel");
    if (c.ending == 2) qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    ASSERT_EQ(vreqAreaRequestNew(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    ASSERT_FALSE(log_.overlays.empty());
    // The callback must see another pointer exactly when the overlay did not fit, and a full-width
    // one in either case. The caller's own pointer must be back in the extension after the call.
    EXPECT_EQ(log_.overlays.front() != overlay, c.replaced) << c.w;
    EXPECT_EQ(log_.overlayWidth, 720);
    EXPECT_EQ(ext.overlay, overlay);
    EXPECT_EQ(inside, 0xEB8080FFu);
    opFreeImage(overlay);
  }
}

TEST_F(AreaNewTest, TheReferenceAspectComesFromTheStartRectangleWithoutOverlayOrMaximum) {
  // 300 x 100 frame lines: a = 3. KEY_RIGHT: 301 -> 302, R(302) = 100,
  // (100 / 2 + 1) * 2 = 102 lines, Wd(102) = 306.
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 20, 300, 50);
  d.flags |= AREA_NEW_REFERENCE_ASPECT;
  press(u"Size");
  qnguiScriptMessage(key(kRight));
  // Ending takes two presses, since the first merely leaves the size mode. The resulting 102 frame
  // lines are returned as 51 field lines.
  qnguiScriptMessage(key(0xE004));  // commits the size
  qnguiScriptMessage(key(0xE004));  // Return in Idle
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ((std::vector<int>{d.width, d.height}), (std::vector<int>{306, 51}));
}

TEST_F(AreaNewTest, PointerAndKeySessionsMoveAndSizeInSteps) {
  // The preview is 900 x 720 at (190, 0): 0.8 picture pixels a screen pixel.
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  vreq::library().areaSteps = {2, 4};
  std::vector<int> afterSkip;
  press(u"Position");
  // Queued after the press and before the pointer moves, so it records that entering the mode
  // leaves the marker in place. The 200 x 100 frame lines appear as 250 x 125 screen pixels at 0.8
  // picture pixels each.
  qnguiScriptAction([&] { afterSkip = marker(); });
  qnguiScriptPointer(414, 125);  // 224 x 0.8 = 179.2 -> 180; 125 x 0.8 = 100
  leftPress();
  press(u"Size");
  qnguiScriptMessage(key(kDown));  // 100 + 2 -> 104
  qnguiScriptMessage(key(kLeft));  // ((200 - 4) / 2 + 1) * 2 = 198
  leftPress();
  press(u"Position");
  // From x 180 in steps of 2 the limit of 522 is reached after 171 presses, so the remaining ones
  // press against the edge. The quit message then abandons this move, which is why the result
  // still has x 180.
  for (int i = 0; i < 400; ++i) qnguiScriptMessage(key(kRight));  // stops at xmax - w + 1 = 522
  qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));                 // abandons the move
  press(u"OK");
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(afterSkip, (std::vector<int>{314, 25, 250, 125}));
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{180, 50, 198, 52}));
}

TEST_F(AreaNewTest, KeyMovesStopAtTheRange) {
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  // Without the whole-picture flag the rectangle is confined to the project's visible range
  // instead of the full 720 x 288.
  d.flags = 0;
  vreq::library().areaSteps = {50, 50};
  press(u"Position");
  // Thirty steps of 50 would travel 1500 pixels, far beyond the range. The stops need not lie on a
  // step: x ends at 679 - 200 + 1 = 480, and y at 543 - 100 + 1 = 444 frame lines, returned as
  // 222.
  for (int i = 0; i < 30; ++i) qnguiScriptMessage(key(kRight));
  for (int i = 0; i < 30; ++i) qnguiScriptMessage(key(kDown));
  qnguiScriptMessage(key(0xE004));
  qnguiScriptMessage(key(0xE004));
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  // The visible range: x 40..679, frame lines 32..543.
  EXPECT_EQ((std::vector<int>{d.x, d.y}), (std::vector<int>{480, 222}));
}

TEST_F(AreaNewTest, ThePanelMovesToTheOtherEdgeAndTheCompactPanelOffersNoButtons) {
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  VgHandle okButton = 0;
  std::vector<intptr_t> moved, pointer;
  qnguiScriptAction([&] {
    // The handle is kept so that a message from this button can be posted later, when the position
    // mode has replaced the panel it belonged to.
    okButton = qnguiFindGadget(u"OK");
    // The placement button holds the toolkit's image, not a text.
    for (VgHandle g : qnguiGadgets()) {
      QnguiGadgetInfo i;
      if (qnguiGadget(g, &i) && i.kind == "image button") qnguiScriptPress(g);
    }
  });
  qnguiScriptAction([&] {
    moved = lastCall("vgMovePanel");
    pointer = lastCall("vgRelMovePointer");
  });
  press(u"Position");
  // Posted straight into the requester's queue instead of pressed, because the compact panel has
  // no OK button to press. It imitates a message still waiting from the earlier panel.
  qnguiScriptAction([&] { qnguiPost(gadgetMessage(okButton), vreq::library().requesterEventQueue); });
  qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[2], 20);  // even(vy0 + cw(20)) at the top
  ASSERT_EQ(pointer.size(), 2u);
  // The pointer is moved relative to where it was, and upwards, since the panel went to the top.
  EXPECT_LT(pointer[1], 0);
  // The stale OK did not end the requester: the window-closed message did.
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ(fields(d), fields(areaNew(pics_.field, 100, 10, 200, 50)));
}

TEST_F(AreaNewTest, CancelAndCloseInAModeRestoreEveryField) {
  AreaRequestNewExtension ext{};
  ext.callback = constrain;
  ext.x = 1, ext.y = 2, ext.width = 3, ext.height = 4;
  for (int ending = 0; ending < 3; ++ending) {
    SetUp();
    // Odd values are used on purpose: the working rectangle is kept even, so writing it back on a
    // cancelled session would show up in the comparison.
    AreaRequestNewDescriptor d = areaNew(pics_.field, 101, 11, 201, 51);
    d.flags = AREA_NEW_EXTENSION | AREA_NEW_FRAME_ASPECT;
    d.minWidth = 10;
    d.minHeight = 8;
    d.maxWidth = 600;
    d.maxHeight = 200;
    d.extension = &ext;
    const AreaRequestNewDescriptor entry = d;
    press(u"Position");
    qnguiScriptPointer(500, 300);
    leftPress();
    press(u"Size");
    qnguiScriptMessage(key(kRight));
    // The three endings differ in how they leave the size mode. The first commits it and then
    // cancels, the second needs one quit message to leave the mode and another to end the
    // requester, and the third closes the window from inside the mode.
    if (ending == 0) {
      leftPress();
      press(u"Cancel");
    } else if (ending == 1) {
      qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
      qnguiScriptMessage(messageOfType(GUI_MSG_QUIT));
    } else {
      qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    }
    ASSERT_EQ(vreqAreaRequestNew(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(d.result, 2u);
    EXPECT_EQ(fields(d), fields(entry)) << ending;
    EXPECT_EQ((std::vector<int>{ext.x, ext.y, ext.width, ext.height}), (std::vector<int>{1, 2, 3, 4}));
    expectClosedAndClipRestored();
  }
}

TEST_F(AreaNewTest, AFixedSizeShowsAndReturnsTheCallersMaximum) {
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  d.flags = 0;
  // A minimum equal to its maximum fixes the size in that direction, and the start size of 200 x
  // 50 is then ignored.
  d.minWidth = 720;
  d.maxWidth = 720;
  d.minHeight = 288;
  d.maxHeight = 288;
  std::vector<std::u16string> texts;
  uint32_t sizeStyle = 0;
  qnguiScriptAction([&] {
    texts = readouts();
    QnguiGadgetInfo i;
    if (qnguiGadget(qnguiFindGadget(u"Size"), &i)) sizeStyle = i.flags;
  });
  press(u"OK");
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  ASSERT_EQ(texts.size(), 2u);
  // The fixed height is shown as the caller's own 288 and is not doubled to frame lines, unlike
  // the height of a free rectangle.
  EXPECT_EQ(texts[1], u"720\u00D7288");
  EXPECT_EQ(sizeStyle, 2u);
  EXPECT_EQ((std::vector<int>{d.width, d.height}), (std::vector<int>{720, 288}));
  // The maxima were larger than the visible range: cut, with a warning.
  EXPECT_FALSE(warningsFrom("src\\vreqAreaRequest").empty());
}

TEST_F(AreaNewTest, FailuresLeaveTheRecordAndTheOverlayAsTheyCame) {
  OpImage* small = picture(700, 288);
  OpImage* notYuva = opAllocImage(720, 288, OP_IMAGE_BYTE, 0);
  // At 100 x 50 this overlay does not fit the project, so the failing cases also check that the
  // caller's pointer is in the extension when the call returns.
  OpImage* overlay = picture(100, 50);
  struct Case {
    const char* name;
    OpImage* pic;
    const char* failing;
    // The first three cases are turned down with the result still at 77 and errno unchanged. The
    // later ones fail while the requester is being set up; they report 2 as the result and set
    // errno.
    int rc, err;  // err -1: errno untouched
    uint32_t result;
  } cases[] = {
      {"no picture", nullptr, nullptr, -1, -1, 77},
      {"wrong size", small, nullptr, -1, -1, 77},
      {"not YUVA", notYuva, nullptr, -1, -1, 77},
      {"window", pics_.field, "vgCreateRootPanelNew", -1, 0x1330009, 2},
      {"marker", pics_.field, "vgInitMarkerRect", -1, 0x1510002, 2},  // the toolkit's own errno
      {"panel", pics_.field, "vgCreatePanel", -1, 0x133000C, 2},
      {"gadget", pics_.field, "vgAddSlider", -1, 0x133000A, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    AreaRequestNewExtension ext{};
    ext.overlay = overlay;
    AreaRequestNewDescriptor d = areaNew(c.pic, 100, 10, 200, 50);
    d.flags = AREA_NEW_EXTENSION;
    d.extension = &ext;
    const AreaRequestNewDescriptor entry = d;
    if (c.failing) qnguiFailNext(c.failing);
    // An arbitrary value which a refused request must leave alone; a case with err -1 expects to
    // find it again.
    errno = 12345;
    EXPECT_EQ(vreqAreaRequestNew(&d), c.rc) << c.name;
    EXPECT_EQ(errno, c.err == -1 ? 12345 : c.err) << c.name;
    EXPECT_EQ(d.result, c.result) << c.name;
    EXPECT_EQ(fields(d), fields(entry)) << c.name;
    EXPECT_EQ(ext.overlay, overlay) << c.name;
    EXPECT_EQ(qnguiState().gesturesOffCount, 0);
    expectClosedAndClipRestored();
  }
  errno = 0;
  EXPECT_EQ(vreqAreaRequestNew(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  opFreeImage(small);
  opFreeImage(notYuva);
  opFreeImage(overlay);
}

TEST_F(AreaNewTest, OpenEdgeCasesStartInsideTheRange) {
  struct Case {
    int16_t x, y;
    uint16_t w, h;
    int16_t minW;
    uint16_t maxW;
    // The inputs pass through signed 16-bit values, so 65534 counts as -2 and starts at the
    // smallest width. The height of 14464 is then cut to the lines left below y 20, 576 - 20 =
    // 556. A start at 5000 is pulled back to 720 - 100 = 620.
    std::vector<int> shown;  // working rectangle as the first readouts show it
  } cases[] = {
      {100, 10, 0, 0, 0, 999, {100, 20, 2, 2}},
      {100, 10, 65534, 40000, 0, 999, {100, 20, 2, 556}},  // 40000 doubles to 14464 in 16 bits
      {-500, -500, 100, 50, 0, 999, {0, 0, 100, 100}},
      {5000, 5000, 100, 50, 0, 999, {620, 476, 100, 100}},
      {100, 10, 200, 50, 500, 300, {100, 20, 200, 100}},
  };
  for (const Case& c : cases) {
    SetUp();
    AreaRequestNewDescriptor d = areaNew(pics_.field, c.x, c.y, c.w, c.h);
    d.minWidth = c.minW;
    d.maxWidth = c.maxW;
    std::vector<std::u16string> texts;
    qnguiScriptAction([&] { texts = readouts(); });
    press(u"Size");
    qnguiScriptMessage(key(kLeft));  // never below the minimum nor above the maximum
    leftPress();
    press(u"OK");
    ASSERT_EQ(vreqAreaRequestNew(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    ASSERT_EQ(texts.size(), 2u);
    std::string p = std::to_string(c.shown[0]) + ", " + std::to_string(c.shown[1]);
    std::string s = std::to_string(c.shown[2]) + "x" + std::to_string(c.shown[3]);
    std::u16string want[2];
    // The numbers are plain ASCII, so each character can be widened to UTF-16 directly, with the
    // letter x turned into the multiplication sign that the readout uses.
    for (char ch : p) want[0] += static_cast<char16_t>(ch);
    for (char ch : s) want[1] += ch == 'x' ? u'\u00D7' : static_cast<char16_t>(ch);
    EXPECT_EQ(texts[0], want[0]) << c.x;
    EXPECT_EQ(texts[1], want[1]) << c.x;
    EXPECT_GE(d.width, 2);
    if (c.minW > static_cast<int>(c.maxW)) {
      EXPECT_LE(d.width, c.maxW);
    }
  }
}

// The picture output against Pillow's area-average scale of the same picture.
class PreviewTest : public AreaNewTest {
 protected:
  static void writeWords(const std::string& path, const uint32_t* words, size_t count) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words), static_cast<std::streamsize>(count * 4));
  }
  // Must run from a script action, while the preview, marker and panels are still on the screen.
  // It writes the screen and the picture as raw words and lets the Python script compare them. The
  // target rectangle is ox, oy, dw, dh in screen pixels, and rows is the number of screen lines
  // that show one preview row.
  std::string compare(const OpImage* pic, int ox, int oy, int dw, int dh, int rows) {
    int sw = 0, sh = 0;
    const std::vector<uint32_t> screen = qnguiScreen(&sw, &sh);
    const std::string dir = home_->root().string();
    writeWords(dir + "/screen.raw", screen.data(), screen.size());
    std::vector<uint32_t> pixels;
    // Copied row by row to drop any padding, because the script is told the width and height but
    // not the row length in memory.
    for (int y = 0; y < pic->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(pic->data + static_cast<size_t>(y) * pic->bytesPerRow);
      pixels.insert(pixels.end(), row, row + pic->width);
    }
    writeWords(dir + "/picture.raw", pixels.data(), pixels.size());
    // The marker's frame and the panel are not the picture.
    const std::vector<int> m = marker();
    std::vector<std::string> args = {dir + "/screen.raw", std::to_string(sw), std::to_string(sh),
                                     dir + "/picture.raw", std::to_string(pic->width), std::to_string(pic->height),
                                     std::to_string(ox), std::to_string(oy), std::to_string(dw), std::to_string(dh),
                                     std::to_string(rows)};
    // Each excluded area is passed as left, top, right, bottom with the last pixel included. These
    // four are strips along the marker's top, bottom, left and right edges, so the picture inside
    // the marker is still compared.
    args.push_back(std::to_string(m[0] - 1) + "," + std::to_string(m[1] - 1) + "," + std::to_string(m[0] + m[2]) +
                   "," + std::to_string(m[1] + 2));
    args.push_back(std::to_string(m[0] - 1) + "," + std::to_string(m[1] + m[3] - 3) + "," +
                   std::to_string(m[0] + m[2]) + "," + std::to_string(m[1] + m[3]));
    args.push_back(std::to_string(m[0] - 1) + "," + std::to_string(m[1] - 1) + "," + std::to_string(m[0] + 2) + "," +
                   std::to_string(m[1] + m[3]));
    args.push_back(std::to_string(m[0] + m[2] - 3) + "," + std::to_string(m[1] - 1) + "," +
                   std::to_string(m[0] + m[2]) + "," + std::to_string(m[1] + m[3]));
    for (VgHandle root : qnguiRootPanels()) {
      QnguiPanelInfo info;
      qnguiPanel(root, &info);
      for (VgHandle p : info.panels) {
        QnguiPanelInfo sub;
        if (qnguiPanel(p, &sub))
          args.push_back(std::to_string(sub.screenX) + "," + std::to_string(sub.screenY) + "," +
                         std::to_string(sub.screenX + sub.width - 1) + "," +
                         std::to_string(sub.screenY + sub.height - 1));
      }
    }
    // Runs the script as a main program with its arguments in the usual places, the first entry of
    // sys.argv being a filler for the program name.
    std::string command = "import runpy,sys; sys.argv=[\"x\"]+sys.argv[1:]; runpy.run_path(\"" + sourceDir() +
                          "/tests/requesters/preview_check.py\", run_name=\"__main__\")";
    return runPython(command, args);
  }
  // Output without the expected text, for instance after a script error, yields 999, so the limit
  // on the difference fails instead of passing unnoticed.
  static int maxDifference(const std::string& out) {
    const size_t at = out.find(" max ");
    return at == std::string::npos ? 999 : std::stoi(out.substr(at + 5));
  }
  // Likewise gives 0 when the output does not start as expected, which fails the lower bound on
  // the number of compared pixels.
  static long comparedCount(const std::string& out) {
    return out.rfind("compared ", 0) == 0 ? std::stol(out.substr(9)) : 0;
  }
};

TEST_F(PreviewTest, TheFieldPreviewIsTheAreaAverageOfThePicture) {
  QnguiMetrics metrics;
  // Width and height are counts while the visible corner is the last pixel, hence 360 beside 359
  // and 720 beside 719.
  metrics.screenWidth = 360;
  metrics.screenHeight = 720;
  metrics.visibleX1 = 359;
  metrics.visibleY1 = 719;
  reset(metrics);
  // 720 x 576 frame lines fit 360 x 720 as 360 x 288 at (0, 216): the
  // preview holds 144 rows of 360, each shown on two lines, every one the
  // mean of two by two picture pixels, which Pillow's box filter computes
  // exactly, sharp edges and all.
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 30, 200, 60);
  std::string out;
  qnguiScriptAction([&] {
    out = compare(pics_.field, 0, 216, 360, 288, 2);
    ASSERT_EQ(qnguiDumpPng(binaryDir() + "/vreq_areanew_session.png"), 0);
  });
  press(u"Cancel");
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  // The target holds 360 x 288 = 103680 screen pixels. The bound makes sure that enough of them
  // remain once the marker and panels are excluded.
  EXPECT_GT(comparedCount(out), 60000) << out;
  EXPECT_LE(maxDifference(out), 1) << out;
  std::printf("field preview: %s", out.c_str());
}

TEST_F(PreviewTest, TheFramePreviewOfTheImageRequesterIsTheAreaAverageOfThePicture) {
  // The smooth pattern is needed because this preview is enlarged, where the two scaling methods
  // would differ widely at sharp edges.
  OpImage* pic = picture(1000, 600, 0, true);
  ImageRequestDescriptor d{};
  d.maxWidth = d.maxHeight = 999;
  d.x = 10;
  d.y = 10;
  d.width = 100;
  d.height = 100;
  d.picture = pic;
  d.pictureAspect = d.screenAspect = 1000;
  // 1000 x 600 fits 1280 x 720 as 1200 x 720 at (40, 0).
  std::string out;
  qnguiScriptAction([&] { out = compare(pic, 40, 0, 1200, 720, 1); });
  press(u"Cancel");
  ASSERT_EQ(vreqImageRequest(&d), 0);
  // Enlarged by 1.2: the pixel-centred box filter weighs the two source
  // pixels a target pixel covers differently from the area average.
  EXPECT_GT(comparedCount(out), 400000) << out;
  EXPECT_LE(maxDifference(out), 3) << out;
  std::printf("frame preview: %s", out.c_str());
  opFreeImage(pic);
}

ImageRequestDescriptor image(OpImage* pic, int16_t x, int16_t y, uint16_t w, uint16_t h) {
  ImageRequestDescriptor d{};
  d.maxWidth = d.maxHeight = 999;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  d.picture = pic;
  d.pictureAspect = d.screenAspect = 1000;
  d.result = 77;
  return d;
}

TEST_F(AreaNewTest, TheImageRequesterCountsInPicturePixels) {
  // 1920 x 1080 on 1280 x 720: 1.5 picture pixels a screen pixel.
  OpImage* pic = picture(1920, 1080);
  // Odd coordinates and sizes are rounded down to even ones for the session: 101, 51, 301, 201
  // become 100, 50, 300, 200, which is what the readouts must show.
  ImageRequestDescriptor d = image(pic, 101, 51, 301, 201);
  std::vector<int> first;
  std::vector<std::u16string> texts;
  qnguiScriptAction([&] {
    first = marker();
    texts = readouts();
  });
  press(u"Position");
  qnguiScriptPointer(400, 300);  // 600 x 450 picture pixels; 450 snaps up to 452 in steps of 4
  leftPress();
  press(u"Size");
  // Takes effect at once, while the lines around it merely queue script entries. The Y step of 4
  // therefore applies to the whole session, including the move scripted above, where it turns 450
  // into 452.
  vreq::library().areaSteps = {2, 4};
  qnguiScriptMessage(key(kUp));  // a whole step: 200 - 4 = 196, already on a step
  qnguiScriptMessage(key(0xE004));
  press(u"OK");
  ASSERT_EQ(vreqImageRequest(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(first, (std::vector<int>{66, 33, 200, 133}));
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"100, 50", u"300\u00D7200"}));
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{600, 452, 300, 196}));
  opFreeImage(pic);
}

TEST_F(AreaNewTest, TheImageRequesterStartsNegativeValuesAtZeroAndCancelReturnsThemUnchanged) {
  OpImage* pic = picture(800, 600);
  // The negative origin is shown as 0, 0 and the size as 100 x 76, yet Cancel has to return the
  // odd and negative numbers the caller passed.
  ImageRequestDescriptor d = image(pic, -31, -7, 101, 77);
  std::vector<std::u16string> texts;
  qnguiScriptAction([&] { texts = readouts(); });
  press(u"Position");
  qnguiScriptPointer(300, 300);
  leftPress();
  press(u"Cancel");
  ASSERT_EQ(vreqImageRequest(&d), 0);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"0, 0", u"100\u00D776"}));
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{-31, -7, 101, 77}));
  opFreeImage(pic);
}

TEST_F(AreaNewTest, TheImageRequesterReturnsTheFixedSizeOnOkAndReturn) {
  OpImage* pic = picture(800, 600);
  for (bool viaOk : {true, false}) {
    SetUp();
    ImageRequestDescriptor d = image(pic, 10, 10, 100, 100);
    // With the size fixed at 320 x 240, the start size of 100 x 100 plays no part, and both ways
    // of accepting must return the fixed size.
    d.minWidth = 320;
    d.maxWidth = 320;
    d.minHeight = 240;
    d.maxHeight = 240;
    std::vector<std::u16string> texts;
    qnguiScriptAction([&] { texts = readouts(); });
    if (viaOk)
      press(u"OK");
    else
      qnguiScriptMessage(key(0xE004));
    ASSERT_EQ(vreqImageRequest(&d), 0);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], u"320\u00D7240");
    EXPECT_EQ((std::vector<int>{d.width, d.height}), (std::vector<int>{320, 240}));
  }
  // Failures: a null descriptor, no picture, the window.
  errno = 0;
  EXPECT_EQ(vreqImageRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  // Without a picture the request is refused and the result keeps its 77, whereas the window
  // failure that follows sets it to 2. In that case the rectangle must still be the caller's.
  ImageRequestDescriptor d = image(nullptr, 1, 2, 3, 4);
  EXPECT_EQ(vreqImageRequest(&d), -1);
  EXPECT_EQ(d.result, 77u);
  d = image(pic, 1, 2, 3, 4);
  qnguiFailNext("vgCreateRootPanelNew");
  EXPECT_EQ(vreqImageRequest(&d), -1);
  EXPECT_EQ(errno, 0x1330009);
  EXPECT_EQ(d.result, 2u);
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(qnguiState().gesturesOffCount, 0);
  opFreeImage(pic);
}

}  // namespace

namespace {

TEST_F(AreaNewTest, StepSlidersShowTheStepInPixels) {
  // The slider position is half the step, so 2 pixels sit at position 1 and 50 at position 25,
  // while the text beside it gives the step itself.
  vreq::library().areaSteps = {2, 50};
  AreaRequestNewDescriptor d = areaNew(pics_.field, 100, 10, 200, 50);
  QnguiGadgetInfo x, y;
  qnguiScriptAction([&] {
    qnguiGadget(qnguiFindGadget(u"X step"), &x);
    qnguiGadget(qnguiFindGadget(u"Y step"), &y);
  });
  press(u"Cancel");
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  EXPECT_EQ(x.value, 1);
  EXPECT_EQ(x.valueText, u"2");
  EXPECT_EQ(y.value, 25);
  EXPECT_EQ(y.valueText, u"50");
}

TEST_F(AreaNewTest, ImageRequesterOpenEdgeCasesStartInsideThePicture) {
  // Sizes of 0 or negative start at 2, a minimum above its maximum is
  // lowered to it, a start outside the picture is shifted back into it, and
  // a picture of one pixel still gives a usable (if tiny) rectangle.
  OpImage* pic = picture(800, 600);
  OpImage* dot = picture(1, 1);
  // With steps of 2, one press of each key takes 100 x 100 to 98 x 98. In the fourth case the
  // minimum of 500 is lowered to 300, so the left key raises a width of 200 to 300 instead of
  // shrinking it. The one-pixel picture stays at 1 x 1.
  struct Case {
    OpImage* pic;
    int16_t x, y;
    uint16_t w, h;
    int16_t minW;
    uint16_t maxW;
    std::vector<std::u16string> shown;
    std::vector<int> afterKeys;  // x, y, w, h returned after KEY_LEFT and KEY_UP in Sizing
  } cases[] = {
      {pic, 10, 10, 0, 0, 0, 999, {u"10, 10", u"2\u00D72"}, {10, 10, 2, 2}},
      {pic, 10, 10, 65535, 65534, 0, 999, {u"10, 10", u"2\u00D72"}, {10, 10, 2, 2}},
      {pic, 5000, -5000, 100, 100, 0, 999, {u"700, 0", u"100\u00D7100"}, {700, 0, 98, 98}},
      {pic, 10, 10, 200, 100, 500, 300, {u"10, 10", u"200\u00D7100"}, {10, 10, 300, 98}},
      {dot, 0, 0, 10, 10, 0, 999, {u"0, 0", u"1\u00D71"}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SetUp();
    ImageRequestDescriptor d = image(c.pic, c.x, c.y, c.w, c.h);
    d.minWidth = c.minW;
    d.maxWidth = c.maxW;
    std::vector<std::u16string> texts;
    qnguiScriptAction([&] { texts = readouts(); });
    press(u"Size");
    qnguiScriptMessage(key(kLeft));
    qnguiScriptMessage(key(kUp));
    leftPress();
    qnguiScriptMessage(key(0xE004));
    ASSERT_EQ(vreqImageRequest(&d), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    EXPECT_EQ(texts, c.shown) << c.x << " " << c.w;
    EXPECT_EQ((std::vector<int>{d.x, d.y, d.width, d.height}), c.afterKeys) << c.x << " " << c.w;
  }
  opFreeImage(pic);
  opFreeImage(dot);
}

}  // namespace

namespace {

TEST_F(AreaNewTest, ARequesterOpenedFromTheCallbackIsRefused) {
  // The full-screen requesters share one window and its slots: one opened
  // from inside another would take them over.
  AreaRequestNewExtension ext{};
  ext.callback = constrain;
  // The record itself carries no picture here; the session runs on the one in the extension, which
  // is also the picture the callback passes to the nested request.
  ext.picture = pics_.field;
  log_.openAnother = true;
  AreaRequestNewDescriptor d = areaNew(nullptr, 100, 10, 200, 50);
  d.flags |= AREA_NEW_EXTENSION;
  d.extension = &ext;
  press(u"Position");
  qnguiScriptPointer(500, 300);
  leftPress();
  press(u"OK");
  ASSERT_EQ(vreqAreaRequestNew(&d), 0);
  EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
  EXPECT_EQ(log_.nestedRc, -1);
  // The refusal reports the same errno as a window that cannot be created. The outer requester has
  // to carry on undisturbed, so its move and OK still succeed.
  EXPECT_EQ(log_.nestedErrno, 0x1330009);
  EXPECT_EQ(d.result, 1u);
  expectClosedAndClipRestored();
}

}  // namespace
