// The toolkit's model: panels, gadgets, markers, the framebuffer and the
// plain state words, all behind one recursive lock (callers may call back into
// the toolkit from a value hook or a driver step on the same thread).
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "canvas.h"
#include "qnvelmgui.h"
#include "qnvelmgui_driver.h"

namespace qngui {

// errno of the toolkit's failures: (module << 16) | n.
constexpr uint32_t kModule = 0x0151;
constexpr int kErrBadHandle = 0x01510001;
constexpr int kErrInjected = 0x01510002;
constexpr int kErrNoMemory = 0x01510003;
constexpr int kErrNoQueue = 0x01510004;
constexpr int kErrScriptEnded = 0x01510005;

enum class GadgetKind {
  TextButton,
  ImageButton,
  StampButton,
  PaletteButton,
  TextGadget,
  CheckBox,
  Slider,
  ImageSlider,
  ImageSlider2,
  Bar,
  Popup,
  Listview,
  Gridview,
  FontGridview,
  Scroller,
  StringGadget,
  InputGadget,
  TimeGadget,
  Keyboard,
  SymbolKeyboard,
  Pattern,
  Click,
  TextTab,
};

const char* kindName(GadgetKind kind);

struct Row {
  uint32_t kind = 0;
  std::u16string text;
  std::u16string text2;
  const void* image = nullptr;
  void* userData = nullptr;
  uint32_t flags = 0;
  bool selected = false;
};

struct Gadget {
  VgHandle id = 0;
  VgHandle panel = 0;
  GadgetKind kind = GadgetKind::TextButton;
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t flags = 0;
  std::u16string text;    // button face, text gadget, string contents, time text
  std::u16string label;   // label argument or extension label
  std::u16string format;  // slider value format
  long value = 0, minimum = 0, maximum = 0;
  long yValue = 0, yMinimum = 0, yMaximum = 0;
  bool enabled = true;
  bool active = false;
  int group = 0;
  int labelWidth = 0;
  GadgetValueTextHook textHook = nullptr;
  GadgetValueNumberHook numberHook = nullptr;
  const GuiImage* image = nullptr;
  YuvaColor color = 0;
  std::vector<Row> rows;
  bool fixedFirst = false;  // rows[0] is the line put in front with attribute 0x17
  long current = -1;  // current line of lists, chosen entry of popups, cell of grids
  int maxLength = 0;
  std::u16string fontName;  // the font's wide display name
  const void* texturePrefs = nullptr;
  int cellWidth = 0, cellHeight = 0;
  std::map<uint32_t, uintptr_t> attributes;
  // Buffers handed out by vgGetElementInfo stay valid until the next read.
  std::u16string readBuffer;
  // An image slider's track is what its owner drew on the screen under it:
  // the pixels of its rectangle as the last such drawing left them.
  std::vector<uint32_t> track;
};

// What a panel's owner drew into it (a text, frame, line, fill or picture),
// kept so that every later paint of the panel shows it again.
struct PanelDrawing {
  std::string key;  // the call and its arguments: drawing it again replaces this one
  Clip area;        // the rectangle drawn on, relative to the panel
  bool opaque = false;  // covers area: what was drawn wholly inside it before is gone
  Clip clip;        // the clip rectangle in force, relative to the panel
  std::function<void(int ox, int oy, const Clip& clip)> draw;  // at the panel's screen origin
  size_t bytes = 0;  // of the picture the drawing holds
  uint64_t drawnAt = 0;  // when it reached the screen, against the panel's children
};

struct Panel {
  VgHandle id = 0;
  VgHandle parent = 0;
  bool root = false;
  bool shown = true;
  bool tabPanel = false;
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t kind = 0, options = 0, flags1 = 0, flags2 = 0;
  int tabWidth = 0;
  std::u16string title;
  std::vector<VgHandle> panels;
  std::vector<VgHandle> gadgets;
  VgHandle userPanel = 0;
  std::vector<PanelDrawing> drawings;  // in the order drawn
  uint64_t shownAt = 0;  // when it was last painted in by its creation or a show
};

struct Marker {
  VgMarker id = 0;
  int maxWidth = 0, maxHeight = 0;
  VgHandle panel = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool shown = false;
  bool active = false;
};

enum class StepKind { Message, Key, Text, Press, PressText, Edit, Drag, Click, Pointer, Button, Action };

struct Step {
  StepKind kind = StepKind::Message;
  GuiMessage message{};
  VgHandle gadget = 0;
  std::u16string text;
  long value = 0;
  bool hasValue = false;
  int x = 0, y = 0, button = 1;
  uint16_t code = 0, qualifiers = 0;
  uint32_t state24 = 0;
  std::function<void()> action;
  MSG_Q_ID target = 0;  // 0: played by a receive on any queue
};

struct State {
  State() {
    words.clipX1 = static_cast<int16_t>(metrics.screenWidth - 1);
    words.clipY1 = static_cast<int16_t>(metrics.screenHeight - 1);
  }
  uint32_t nextHandle = 0x20000;
  QnguiMetrics metrics;
  std::map<VgHandle, Panel> panels;
  std::map<VgHandle, Gadget> gadgets;
  std::vector<VgHandle> roots;  // in creation order, drawn in that order
  std::map<VgMarker, Marker> markers;

  // Output queues: current one and those in force before it.
  MSG_Q_ID outputQueue = 0;
  std::vector<MSG_Q_ID> savedQueues;

  QnguiToolkitState words;
  std::u16string clipboard;

  // Drawing.
  std::vector<uint32_t> screen;
  std::vector<uint32_t> overlay;
  int fbWidth = 0, fbHeight = 0;

  // Driver.
  std::deque<Step> script;
  size_t stepsPlayed = 0;  // since the reset: a script that played and is empty has ended
  MSG_Q_ID scriptTarget = 0;
  long actionInsert = -1;  // while an action step runs: where its own steps go
  std::function<void(MSG_Q_ID)> receiveHook;
  std::vector<std::string> failures;
  std::vector<QnguiCall> journal;
  std::map<std::string, int> failNext;
  std::map<std::string, int> failSkip;  // calls that still succeed before failNext applies
  int emptyWaitMs = 100;
  int exhaustedReceives = 0;
  VgImagePool guiResource = 0;
  bool guiResourceTried = false;  // the installation's pool was looked for
  std::vector<std::vector<uint8_t>> resImageStore;  // records of vgGetScaledResImage
  // One clock for what reaches the screen: panels shown and drawings kept.
  uint64_t paintClock = 0;
};

std::recursive_mutex& guiMutex();
State& state();

// Journal and injected failures: true when the call is to fail.
bool recordCall(const char* name, std::vector<intptr_t> args);

template <typename T>
intptr_t toWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<intptr_t>(value);
  } else {
    return static_cast<intptr_t>(value);
  }
}

template <typename... A>
bool called(const char* name, A... args) {
  return recordCall(name, {toWord(args)...});
}

// How many toolkit calls this thread is inside: each holds the lock once.
int& callsOnThisThread();

// The lock as a toolkit call holds it.
struct CallLock {
  CallLock() : lock(guiMutex()) { ++callsOnThisThread(); }
  ~CallLock() { --callsOnThisThread(); }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
  std::unique_lock<std::recursive_mutex> lock;
};

// While it lives, this thread lets go of every hold its calls have on the
// lock, so that other tasks reach the toolkit while a receive waits: a
// requester loop run from a driver step or the receive hook is a receive
// inside a receive and holds the lock twice.
class AllReleased {
 public:
  AllReleased() : holds_(callsOnThisThread()) {
    for (int i = 0; i < holds_; ++i) guiMutex().unlock();
  }
  ~AllReleased() {
    for (int i = 0; i < holds_; ++i) guiMutex().lock();
  }
  AllReleased(const AllReleased&) = delete;
  AllReleased& operator=(const AllReleased&) = delete;

 private:
  int holds_;
};

#define VG_CALL(failValue, ...)                                           \
  ::qngui::CallLock vgLock_;                                              \
  if (::qngui::called(__func__ __VA_OPT__(, ) __VA_ARGS__)) return failValue

#define VG_CALL_VOID(...)                                                 \
  ::qngui::CallLock vgLock_;                                              \
  if (::qngui::called(__func__ __VA_OPT__(, ) __VA_ARGS__)) return

// The toolkit's geometry is 16-bit: places and sizes beyond it are held to
// its range, so that sums of nested places stay far inside an int.
inline int clampPlace(int v) { return std::clamp(v, -32768, 32767); }
inline int clampSize(int v) { return std::clamp(v, 0, 32767); }

inline int failErr(int err) {
  errno = err;
  return -1;
}

VgHandle newHandle();
Panel* findPanel(VgHandle id);
Gadget* findGadget(VgHandle id);
// Screen position of a panel's origin; false for an unknown panel.
bool panelOrigin(VgHandle panel, int& x, int& y);
// Shown when it and every ancestor is shown.
bool panelVisible(VgHandle panel);
void removePanelTree(VgHandle panel);
void removeGadget(VgHandle gadget);

std::u16string wideString(const XCHAR* text);
size_t wideLength(const XCHAR* text);

// Lists handed over by callers (a list library list head) as rows.
std::vector<Row> copyList(const NodeList* list);
Row rowFromElement(const GadgetListElement* element);

// Drawing of the model.
void ensureFramebuffer();
void paintPanel(VgHandle panel);
// The panel's kept drawings made in [from, to) of the paint clock, in the
// order drawn, at its screen origin.
void replayDrawings(VgHandle panel, int ox, int oy, const Clip& clip, uint64_t from, uint64_t to);
// The tracks of the shown image sliders that a drawing on the screen (screen
// rectangle) lay over take the pixels it left.
void keepImageSliderTracks(const Clip& area);
void paintGadget(VgHandle gadget);
// Rows above a sub-panel that its title takes (0: none, or inside the panel).
int captionAbove(const Panel& panel);
// The background colour a panel is painted with (the screen's panels for 0).
uint32_t panelFill(VgHandle panel);
void clearScreenRect(int x, int y, int w, int h);
void repaintAll();
int textWidth(const std::u16string& text);
// The lines of text as the toolkit wraps it into maxWidth pixels (at least one).
std::vector<std::u16string> wrapText(const std::u16string& text, int maxWidth);
// Value text of a slider as the user sees it (through its hook and format).
std::u16string sliderValueText(const Gadget& gadget, long value);

// The position word of a two-way image slider (a colour field, a hue bar):
// x in the high 16 bits, y in the low 16, as attribute 13 and its gadget
// messages carry it.
long imageSliderWord(const Gadget& gadget);
void setImageSliderWord(Gadget& gadget, long word);

// The thread that last reset the toolkit: the test's own, which plays the
// script; false on any other (a task polling its queue) or before any reset.
bool onDriverThread();

// Driver: plays the next script step into the queue; false when none is left.
bool playNextStep(MSG_Q_ID queue);

// Messages.
int sendMessage(MSG_Q_ID queue, const GuiMessage& message);
GuiMessage gadgetMessage(VgHandle gadget, long value, uint16_t subCode);
MSG_Q_ID commandQueue();

}  // namespace qngui
