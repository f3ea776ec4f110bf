// Test driver of the headless GUI toolkit (not part of the toolkit's surface
// for the libraries).
//
// A test sets the metrics profile, builds its panels through the code under
// test and scripts what the user does. Script steps are played one at a time,
// whenever a receive finds its queue empty: each step becomes the messages the
// toolkit would deliver (a press updates the gadget first, as the toolkit
// does) and goes to the queue being received from. Before a step is played
// the receive hook runs. When the script has run out and nothing arrives
// within a short wait, a receive without time-out records a failure and
// returns a window-closed message, so a loop under test ends at once instead
// of hanging; after 20 such receives in a row it returns -1. Once a script
// has played and ended, a receive with a time-out on the thread that called
// qnguiReset (a requester polling its queue) does the same when its time-out
// passes with nothing; a poll (time-out 0), the receives of other threads and
// those of a test that scripted nothing keep their time-out.
//
// A requester test in short:
//   qnguiReset();
//   qnguiScriptPressText(u"Cancel");          // or Press(handle), Key, Drag ...
//   vreqSomeRequest(&desc);                   // its loop plays the script
//   EXPECT_TRUE(qnguiFailures().empty());     // nothing ran out or misfired
//   EXPECT_EQ(desc.result, 2);
// Gadgets made while the requester runs are reached by text, or from an
// action step (qnguiScriptAction) that looks them up with qnguiGadgets.
#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qnvelmgui.h"

struct QnguiMetrics {
  int screenWidth = 1280;
  int screenHeight = 720;
  int visibleX0 = 0, visibleY0 = 0, visibleX1 = 1279, visibleY1 = 719;
  // vgConvertWidth(n) = n * widthScale, vgConvertHeight(n) = n * heightScale,
  // vgConvertGadgetWidth(n) = n * gadgetScale, each rounded to nearest.
  double widthScale = 1.0;
  double heightScale = 1.0;
  double gadgetScale = 1.0;
  int fontHeight = 16;      // vgGetFontHeight, vgGetFontHeightMonitor
  int titleFontHeight = 18; // vgGetFontHeight(0x49)
  int addHeight = 4;
  int tabHeight = 24;
  int charWidth = 8;        // vgTextLength per code unit
  int keyboardWidth = 600;
  int guiFontSize = 2;
  int videoMode = 1;        // 2 = 50 fields a second
  int dviMode = 0;
  int pixelAspect = 1000;
  int guiLook = 1;
  int guiMode = 2;
  int defaultMonitor = 1;
  int connectedMonitors = 1;
  int colorBoostMain = 0;
  int colorBoostVideo = 0;
  long version = 40;
};

// Plain state words the toolkit keeps for its callers.
struct QnguiToolkitState {
  VgHandle okGadget = 0, cancelGadget = 0, yesGadget = 0, noGadget = 0;
  int rightMouseCancel = 1;
  int redCrossExitAllowed = 1;
  int gesturesOffCount = 0;
  int compatibleMode = 0;
  int extendedCharInput = 0;
  VgHandle keyboardReqRoot = 0, keyboardReqOk = 0, keyboardReqCancel = 0;
  int keyboardReqOpen = 0;
  VgHandle mappingReqRoot = 0, shuttleNavReqRoot = 0;
  int mappingReqOpen = 0, shuttleNavReqOpen = 0;
  int shuttleMapping = 0, shuttleNav = 0;
  int16_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  YuvaColor color = 0xEB8080FF;
  int textMode = 0;
  std::map<int, int> refreshDisabled;  // per monitor: suspension count
  int busyCount = 0;                   // busy-pointer calls since the last standard one
  int standardCount = 0;               // standard-pointer calls
  int busy = 0;
  int16_t pointerX = 0, pointerY = 0;
  int virtualPointer = 0;
  std::map<uint32_t, uintptr_t> pointerAttrs;
  int pointerRangeOn = 0, pointerRangeMonitor = 0;
  int pointerKind = 0, pointerShape = 0;
  int beeps = 0;
  int colorBar = 0;
  int videoDisplayType = 0, videoDisplayOn = 0;
  int backgroundUse = 0, backgroundType = 0;
  int backgroundLoaded = 0, backgroundCopyMonitor = 0, backgroundCopyKind = 0, backgroundSaves = 0;
  uint32_t schemeColors[4] = {0x3E4D59FF, 0x817E77FF, 0xEBEBEBFF, 0xD23232FF};
  int32_t schemeHue[4] = {0, 0, 0, 0}, schemeSaturation[4] = {0, 0, 0, 0}, schemeBrightness[4] = {0, 0, 0, 0};
  int schemeConfirmed = 0;
  int tofWaits = 0;
};

struct QnguiCall {
  std::string name;
  std::vector<intptr_t> args;
};

struct QnguiPanelInfo {
  VgHandle handle = 0, parent = 0;
  bool root = false, shown = false, tabPanel = false;
  int x = 0, y = 0, width = 0, height = 0;  // within the parent
  int screenX = 0, screenY = 0;
  uint32_t kind = 0, options = 0, flags1 = 0, flags2 = 0;
  std::u16string title;
  VgHandle userPanel = 0;
  std::vector<VgHandle> gadgets;
  std::vector<VgHandle> panels;
};

struct QnguiGadgetInfo {
  VgHandle handle = 0, panel = 0;
  std::string kind;  // "slider", "popup", ...
  int x = 0, y = 0, width = 0, height = 0;
  int screenX = 0, screenY = 0;
  uint32_t flags = 0;
  std::u16string text, label, valueText;
  long value = 0, minimum = 0, maximum = 0;
  long yValue = 0, yMinimum = 0, yMaximum = 0;
  bool enabled = true, active = false, visible = false;
  int group = 0;
  uint32_t shortcut = 0;
  YuvaColor color = 0;
  const GuiImage* image = nullptr;
  long current = -1;
  std::vector<std::u16string> rows;
  std::vector<bool> rowSelected;
  std::u16string fontName;
  std::map<uint32_t, uintptr_t> attributes;
};

// Removes every panel, gadget and marker, empties the script, the journal, the
// failures, the injected failures and the hook, and puts the metrics and
// state words back to their defaults. The handle counter keeps counting.
QN_EXPORT void qnguiReset();
QN_EXPORT void qnguiSetMetrics(const QnguiMetrics& metrics);
QN_EXPORT QnguiMetrics qnguiMetrics();
QN_EXPORT QnguiToolkitState qnguiState();
QN_EXPORT void qnguiSetGuiResource(VgImagePool pool);

// Script steps, played in order when a receive finds its queue empty.
QN_EXPORT void qnguiScriptMessage(const GuiMessage& message);
// A key as the toolkit delivers it: a gadget shortcut (attribute 0x39) of an
// enabled gadget in the window on top (the last shown root panel) becomes
// that gadget's press; Return and Escape become the
// registered OK and Cancel gadgets; anything else a key message.
QN_EXPORT void qnguiScriptKey(uint16_t code, uint16_t qualifiers = 0);
// One key message per code unit.
QN_EXPORT void qnguiScriptText(const std::u16string& text);
// Presses a gadget: buttons toggle by their kind, check boxes flip, radio
// buttons turn on and their group off; value chooses the entry of popups and
// lists, sets sliders and scrollers, and is the key of a keyboard gadget (a key
// message, also typed into the input field of its window). A tab becomes the chosen one
// and its user area is emptied for the caller to fill. A disabled or hidden
// gadget records a failure instead.
QN_EXPORT void qnguiScriptPress(VgHandle gadget, long value = LONG_MIN);
// A press made with the pointer button still held (state word 0x80), which
// starts the hold mode of the drag loops.
QN_EXPORT void qnguiScriptPressHeld(VgHandle gadget);
// The same for the first shown gadget whose text or label is the given text.
QN_EXPORT void qnguiScriptPressText(const std::u16string& text, long value = LONG_MIN);
// Types a new text into a string or input gadget, then its gadget message.
QN_EXPORT void qnguiScriptEdit(VgHandle gadget, const std::u16string& text);
// A slider drag: sub-code 1 at the old value, 2 at the new one, 3 at the end.
// The value of a two-way image slider (vgAddImageSlider), here and in a
// press, is its position word x << 16 | y.
QN_EXPORT void qnguiScriptDrag(VgHandle slider, long value);
// A press and release at a screen point: on a gadget its press, elsewhere
// button messages (1 left, 2 right; right cancels when registered).
QN_EXPORT void qnguiScriptClick(int x, int y, int button = 1);
// The pointer moves to a screen point (a pointer-move message).
QN_EXPORT void qnguiScriptPointer(int x, int y);
// A button message: code 1 left, 2 right, 4, +0x80 on release; state
// BUTTON_HELD while the button is down.
QN_EXPORT void qnguiScriptButton(uint16_t code, int x, int y, uint32_t state);
// Runs an action of the test (it may post messages or open things). Steps the
// action adds are played next, before the rest of the script, so an action
// can open a nested requester and script its answers.
QN_EXPORT void qnguiScriptAction(std::function<void()> action);
// Steps added from now on are played only by a receive on this queue (0: on
// any queue), so that a task polling another queue does not take them.
QN_EXPORT void qnguiScriptTarget(MSG_Q_ID queue);
QN_EXPORT size_t qnguiScriptPending();

// Immediate input, not waiting for a receive: into the queue (0 = the output queue).
QN_EXPORT int qnguiPost(const GuiMessage& message, MSG_Q_ID queue = 0);
// The system clipboard gets new text from outside: the clipboard-changed
// message goes to the output queue.
QN_EXPORT void qnguiSetSystemClipboard(const std::u16string& text);

// Called with the queue whenever a receive finds it empty, before the script.
// The hook and action steps run on the receiving thread under the toolkit's
// lock: they may call the toolkit and post, and may run a requester loop (its
// receives let go of the lock while they wait), but must not wait in any
// other way for another task that calls the toolkit.
QN_EXPORT void qnguiSetReceiveHook(std::function<void(MSG_Q_ID)> hook);
// How long a receive without time-out waits for a message from another task
// before it treats an empty script as the end of the test (default 100 ms).
QN_EXPORT void qnguiSetEmptyWait(int milliseconds);
QN_EXPORT std::vector<std::string> qnguiFailures();
QN_EXPORT void qnguiClearFailures();

// Every toolkit call, with its arguments as words (the newest million at most).
QN_EXPORT std::vector<QnguiCall> qnguiJournal();
QN_EXPORT void qnguiClearJournal();
QN_EXPORT size_t qnguiCallCount(const std::string& name);
// The next `count` calls of the function fail (0, null or -1, errno 0x1510002),
// after `skip` calls that still succeed.
QN_EXPORT void qnguiFailNext(const std::string& name, int count = 1, int skip = 0);

// The model.
QN_EXPORT bool qnguiPanel(VgHandle panel, QnguiPanelInfo* info);
QN_EXPORT bool qnguiGadget(VgHandle gadget, QnguiGadgetInfo* info);
// Live root panels, in creation order.
QN_EXPORT std::vector<VgHandle> qnguiRootPanels();
// Gadgets of a panel and its sub-panels (0: of every panel), in creation order.
QN_EXPORT std::vector<VgHandle> qnguiGadgets(VgHandle panel = 0);
// The first shown gadget whose text or label equals the text, else 0.
QN_EXPORT VgHandle qnguiFindGadget(const std::u16string& text);
// The first gadget of a panel and its sub-panels (0: of every panel), in
// creation order, whose attribute was last set to the value (a shortcut word,
// a help text id), else 0.
QN_EXPORT VgHandle qnguiFindGadgetWith(VgHandle panel, uint32_t attribute, uintptr_t value);

// The framebuffer: YuvaColor words, screen size, rows top to bottom.
QN_EXPORT std::vector<uint32_t> qnguiScreen(int* width, int* height);
QN_EXPORT uint32_t qnguiScreenPixel(int x, int y);
QN_EXPORT uint32_t qnguiOverlayPixel(int x, int y);
// Paints every shown panel and gadget again, root panels in creation order,
// each panel with what its owner drew into it (texts, frames, fills, pictures).
QN_EXPORT void qnguiRepaint();
// Writes the screen (layer 0), the overlay (1) or the overlay over the screen
// (2) as an RGB PNG; 0 or -1.
QN_EXPORT int qnguiDumpPng(const std::string& path, int layer = 0);
// Marker rectangle as the model has it (false when unknown).
QN_EXPORT bool qnguiMarker(VgMarker marker, int* x, int* y, int* w, int* h, bool* shown, bool* active);
