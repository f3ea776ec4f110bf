// Contract of the headless GUI toolkit: the message layout, the gadget model
// driven by a script, output-queue redirection, the framebuffer and its PNG
// dump, and the driver's end of script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qnlstlib.h"
#include "qnmsgq.h"
#include "qntask.h"
#include "qnvelmgui.h"
#include "qnvelmgui_driver.h"
#include "qnvelmmsgq.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns what it wrote to standard output. The pipe is read to its end
// before pclose, because a command blocked on a full pipe would never finish. The status is the
// one pclose gives, or -1 when the pipe could not be opened; callers compare it with 0.
std::string runCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

// The shell's own "command -v" does the search, so the answer follows the PATH the later command
// will run with. Tests use it to skip a comparison with an outside program that is not installed.
bool haveTool(const std::string& tool) {
  int status = 0;
  runCommand("command -v " + tool + " >/dev/null 2>&1", &status);
  return status == 0;
}

// QN_PYTHON names another interpreter when the usual path does not hold one.
std::string python() {
  const char* p = std::getenv("QN_PYTHON");
  return p ? p : "/usr/bin/python3";
}

// A list of elements on the caller's side, appended with vgInsertGadgetListElement.
struct TestList {
  // An array of one element, so that the name can be passed where a pointer to the list head is
  // wanted.
  NodeList head[1];
  std::vector<GadgetListElement> elements;
  explicit TestList(size_t capacity) {
    initList(head);
    // The list links the addresses of the vector's elements. Growing past the reserved capacity
    // would move them and leave the links dangling, so the capacity must be at least the number of
    // add calls.
    elements.reserve(capacity);
  }
  void add(uint32_t kind, const void* item, const char16_t* text2 = nullptr) {
    GadgetListElement e{};
    e.kind = kind;
    e.item = item;
    e.text2 = text2;
    elements.push_back(e);
    // The element is linked only after it has reached its final place in the vector; linking the
    // local variable would leave a pointer to a dead object.
    ASSERT_EQ(vgInsertGadgetListElement(&elements.back(), head), 0);
  }
};

// Base of the toolkit tests. The toolkit keeps its panels, script, failures and settings in global
// state, so it is reset on both sides of each test and none inherits handles or pending steps from
// another.
class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override { qnguiReset(); }
  void TearDown() override { qnguiReset(); }

  // Waits for the next message of a queue. The scripted steps are played from inside this call, so
  // a step's effect can be seen only after a receive has reached it. A failed receive is reported
  // and gives back the zeroed message.
  GuiMessage receive(MSG_Q_ID queue) {
    GuiMessage m{};
    int n = vgMsgQReceive2(&m, -1, queue);
    EXPECT_EQ(n, GUI_MESSAGE_SIZE);
    return m;
  }
};

// Counts from zero, while getNthNode counts from one. The cast depends on the link node standing
// at the very start of the element.
GadgetListElement* elementAt(NodeList* head, int index) {
  return reinterpret_cast<GadgetListElement*>(getNthNode(head, index + 1));
}

// Writes four messages as raw memory and lets a separate program unpack them at fixed
// little-endian offsets. A change of a field's size, order or padding then shows, which a check
// through the same C++ struct could not reveal.
TEST_F(Toolkit, MessageLayoutIsTheStoredFortyFourBytes) {
  GuiMessage gadget{};
  gadget.type = GUI_MSG_GADGET;
  gadget.u.gadget.id = 0x20031;
  gadget.u.gadget.subCode = 3;
  gadget.u.gadget.value = -75;
  gadget.state = BUTTON_HELD;
  GuiMessage button{};
  button.type = GUI_MSG_BUTTON;
  button.u.button.code = 0x81;
  // A negative place checks that the coordinates are signed 16-bit words: read as unsigned, -5
  // would come out as 65531.
  button.u.button.x = -5;
  button.u.button.y = 700;
  GuiMessage key{};
  key.type = GUI_MSG_KEY;
  key.u.key.code = 0xE004;
  key.u.key.qualifiers = QUAL_SHIFT | QUAL_KEY_UP;
  GuiMessage close{};
  close.type = GUI_MSG_REQUESTER_CLOSE;
  close.closeWord = 1;

  fs::path file = fs::temp_directory_path() / ("guimessage_" + std::to_string(getpid()) + ".bin");
  {
    // The inner block closes the stream, so the 176 bytes are on disk before Python opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    for (const GuiMessage* m : {&gadget, &button, &key, &close}) out.write(reinterpret_cast<const char*>(m), 44);
  }
  // Python's struct reads the bytes as the receivers do.
  std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert len(d)==176\n"
      "g=d[0:44]; b=d[44:88]; k=d[88:132]; c=d[132:176]\n"
      "print(struct.unpack_from('<H',g,0)[0], hex(struct.unpack_from('<I',g,12)[0]),"
      " struct.unpack_from('<H',g,16)[0], struct.unpack_from('<i',g,20)[0], struct.unpack_from('<I',g,24)[0])\n"
      "print(struct.unpack_from('<H',b,0)[0], hex(struct.unpack_from('<H',b,12)[0]),"
      " struct.unpack_from('<h',b,14)[0], struct.unpack_from('<h',b,16)[0])\n"
      "print(struct.unpack_from('<H',k,0)[0], hex(struct.unpack_from('<H',k,12)[0]), hex(struct.unpack_from('<H',k,14)[0]))\n"
      "print(struct.unpack_from('<H',c,0)[0], struct.unpack_from('<I',c,8)[0])\n";
  fs::path py = fs::temp_directory_path() / ("guimessage_" + std::to_string(getpid()) + ".py");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before it is run.
  std::ofstream(py) << script;
  int status = 0;
  std::string out = runCommand(python() + " " + py.string() + " " + file.string(), &status);
  // Both files are removed ahead of the assertion, since a failing ASSERT leaves the test at once.
  fs::remove(file);
  fs::remove(py);
  ASSERT_EQ(status, 0) << out;
  // One line per message, each starting with its type: 4 gadget, 3 button, 1 key, 1999 close. On
  // the first line the last number, 128, is BUTTON_HELD read at offset 24; on the third, 0x801 is
  // the shift and key-up qualifiers joined.
  EXPECT_EQ(out, "4 0x20031 3 -75 128\n3 0x81 -5 700\n1 0xe004 0x801\n1999 1\n");
}

// Null pointers, unknown handles and out-of-range numbers are refused, not
// followed.
TEST_F(Toolkit, BadInputIsRefused) {
  // Handles are numbered upwards from at least 0x20000, so a number this high has not been handed
  // out and stands for a stale or made-up one.
  const VgHandle unknown = 0x7FFFFFF0;
  GuiMessage m{};
  EXPECT_EQ(vgChangeElement(unknown, unknown, 0x39, 'a', 0), -1);
  EXPECT_EQ(vgGetElementInfo(unknown, unknown, 11), -1);
  EXPECT_EQ(vgGetPanelRect(unknown, nullptr), -1);
  // Refusals follow the kind of result: calls that create something return handle 0, calls that
  // return a pointer return null, text measures return 0, and the others here return -1.
  EXPECT_EQ(vgAddTextButton(unknown, 0, 0, 10, 10, u"x", 0, nullptr), 0u);
  EXPECT_EQ(vgAddTextTab(unknown, 0, 10, 10, u"x", 0, 0), 0u);
  EXPECT_EQ(vgRemoveRootPanel(unknown), -1);
  EXPECT_EQ(vgRectFill(unknown, 0, 0, 1, 1), -1);
  EXPECT_EQ(vgWriteImage(0, nullptr, 0, 0), -1);
  EXPECT_EQ(vgWriteResImage(0, nullptr, 0, 0), -1);
  EXPECT_EQ(vgScaleAndWriteResImage(0, nullptr, 0, 0, 5, 5), -1);
  EXPECT_EQ(vgConvertResImage(nullptr), nullptr);
  EXPECT_EQ(vgConvertImage(nullptr, 2), nullptr);
  EXPECT_EQ(vgColorMPImage(nullptr, 0, 0, 0), -1);
  EXPECT_EQ(vgmxYUVAtoOvl(nullptr, 0, 16, 0, 0, 4, 4), -1);
  EXPECT_EQ(vgmxCopyMX2Ovl(nullptr, 0, 0, 4, 4, 0, 0, 4, 4), -1);
  EXPECT_EQ(vgDrawMarkerRect(unknown, 0, 0, 0, 5, 5), -1);
  EXPECT_EQ(vgSendtoOldMsgQ(nullptr), -1);
  EXPECT_EQ(vgMsgQReceive2(nullptr, 0, msgQCommandGet()), -1);
  EXPECT_EQ(vgMsgQReceive2(&m, 0, 0), -1);
  EXPECT_EQ(vgGetClipboardText(nullptr, 4), -1);
  EXPECT_EQ(vgCopyGadgetListElement(nullptr), nullptr);
  EXPECT_EQ(vgInsertGadgetListElement(nullptr, nullptr), -1);
  vgFreeGadgetListElement(nullptr);
  vgFreeImage(nullptr);
  vgFreeGadExt(nullptr);
  EXPECT_EQ(vgTextLength(nullptr), 0);
  EXPECT_EQ(vgWrapTextLength(nullptr, 0, -5, nullptr), 0);
  EXPECT_EQ(vgGetQNColors3(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  vgSliderCallbackFramesTime(5, nullptr);
  XCHAR text[50];
  // LONG_MIN has no positive counterpart in a long, so a formatter that simply negates its
  // argument would overflow. The text must still start with a minus sign and fit the 50 units of
  // the buffer.
  vgSliderCallbackFramesTime(LONG_MIN, text);
  EXPECT_EQ(text[0], u'-');
  // A width of 100000 does not fit in 16 bits and must give no image, rather than one with a
  // cut-down width.
  EXPECT_EQ(vgAllocImage(2, 100000, 4), nullptr);

  // Sizes and places far outside the screen are held to what the toolkit's
  // 16-bit geometry can hold, and drawing them stays on the screen.
  VgHandle root = vgCreateRootPanelNew(INT_MAX - 10, INT_MIN + 10, INT_MAX, INT_MAX, 0x20, 0, INT_MAX);
  ASSERT_NE(root, 0u);
  VgHandle wide = vgAddClickGadget(root, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 2, nullptr);
  ASSERT_NE(wide, 0u);
  // The two corners span the whole int range, so a width worked out as right minus left in int
  // would overflow before any clipping took place.
  EXPECT_EQ(vgRectFill(root, INT_MIN, INT_MIN, INT_MAX, INT_MAX), 0);
  EXPECT_EQ(vgMovePanel(root, INT_MIN, INT_MAX), 0);
  VgRect rect{};
  ASSERT_EQ(vgGetPanelRect(root, &rect), 0);
  // 32767 is the largest signed 16-bit number; the INT_MAX asked for was cut down to it.
  EXPECT_EQ(rect.width, 32767);
  // Painting goes through the extreme rectangles once more, now from the stored geometry instead
  // of the call's arguments.
  qnguiRepaint();
}

// A stale handle must miss, not hit a newer gadget. The second panel and button are built exactly
// like the first, so only the numbering can tell them apart.
TEST_F(Toolkit, HandlesStartHighAndAreNeverReused) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 100, 100, 0x20, 0, 0);
  ASSERT_GE(root, 0x20000u);
  VgHandle a = vgAddTextButton(root, 0, 0, 40, 20, u"A", 0, nullptr);
  // Removing the root also removes the button inside it; its handle a is dead from here on, as the
  // lookup below confirms.
  ASSERT_EQ(vgRemoveRootPanel(root), 0);
  VgHandle root2 = vgCreateRootPanelNew(0, 0, 100, 100, 0x20, 0, 0);
  VgHandle b = vgAddTextButton(root2, 0, 0, 40, 20, u"A", 0, nullptr);
  EXPECT_GT(root2, a);
  EXPECT_GT(b, root2);
  QnguiGadgetInfo info;
  EXPECT_FALSE(qnguiGadget(a, &info));
  EXPECT_EQ(vgChangeElement(root, a, 0x39, 'a', 0), -1);
}

// One gadget of each kind, driven through the script, read back through the
// toolkit's own calls and the model.
struct EveryKind {
  VgHandle root = 0, sub = 0, tabs = 0, user = 0;
  VgHandle textButton = 0, toggle = 0, radio1 = 0, radio2 = 0, stamp = 0, palette = 0, text = 0, check = 0,
           slider = 0, imageSlider = 0, imageSlider2 = 0, bar = 0, popup = 0, list = 0, grid = 0, fontGrid = 0,
           scroller = 0, string = 0, input = 0, time = 0, keyboard = 0, symbols = 0, pattern = 0, click = 0,
           tab1 = 0, tab2 = 0;
  // Owned by the test, which frees it at the end. The stamp button and the three grid cells all
  // point to this one image.
  GuiImage* image = nullptr;
  // Each list gets three entries, which stays within the reserved four, so the linked elements do
  // not move.
  TestList popupList{4}, listRows{4}, gridCells{4};
};

// Value formatter handed to the slider. It shows twice the value, so 12 reads "24 px"; the
// doubling proves that the text comes from this callback and not from the slider's own "%ld"
// format.
void formatDouble(long value, XCHAR* buffer) {
  char text[50];
  std::snprintf(text, sizeof text, "%ld px", value * 2);
  size_t i = 0;
  // The formatted characters are plain ASCII, so widening them one by one gives the right 16-bit
  // text; the closing zero is written after the loop.
  for (; text[i]; ++i) buffer[i] = static_cast<XCHAR>(text[i]);
  buffer[i] = 0;
}

// Builds one gadget of each kind under a single root: labelled rows on the left, tabs, grids and
// keyboards on the right. One extension record is reused for many gadgets, so its fields are set
// just before a call and cleared after it; a field left set would reach the next gadget as well.
// An ASSERT here leaves only this function, not the calling test.
void buildEveryKind(EveryKind& k) {
  k.root = vgCreateRootPanelNew(40, 30, 1200, 660, 0x20, 0, 0);
  ASSERT_NE(k.root, 0u);
  vgDrawPanelTitle(k.root, u"Every gadget", 0);
  k.sub = vgCreatePanel(k.root, 10, 30, 580, 620, 0x40, 0, 0);
  GadgetExtension* ext = vgAllocGadExt();
  ASSERT_NE(ext, nullptr);
  // lx keeps the left 150 pixels of a row free for the labels, which are drawn to the left of
  // their gadgets.
  int y = 10, row = 30, lx = 150, w = 380;
  // Hands out the top of the next row and moves on by its height plus 5, with 22 as the least
  // height. Rows of 24 therefore start at 10, 39, 68 and so on.
  auto next = [&](int h = 24) {
    int top = y;
    y += std::max(h, 22) + 5;
    (void)row;
    return top;
  };
  k.textButton = vgAddTextButton(k.sub, lx, next(), 120, 24, u"OK", 0, nullptr);
  ext->label = u"Toggle";
  k.toggle = vgAddImageButton(k.sub, lx, next(), 40, 24, nullptr, 0xA0000, ext);
  ext->label = u"Radio";
  // The same group number on both image buttons makes them exclude each other: pressing radio2
  // later releases radio1.
  ext->group = 3;
  int ry = next();
  k.radio1 = vgAddImageButton(k.sub, lx, ry, 40, 24, nullptr, 0x20001, ext);
  ext->label = nullptr;
  k.radio2 = vgAddImageButton(k.sub, lx + 50, ry, 40, 24, nullptr, 0x20000, ext);
  // Cleared so that the gadgets added after this do not join the radio group.
  ext->group = 0;
  k.image = vgAllocImage(2, 16, 16);
  auto* px = static_cast<uint32_t*>(k.image->data);
  // A checkerboard: column plus row is odd for the yellow pixels and even for the blue ones. Pixel
  // 0 is blue, pixel 1 yellow, and pixel 16, the first of the second row, yellow again.
  for (int i = 0; i < 256; ++i) px[i] = (i / 16 + i % 16) % 2 ? vgRGB2YUV(0xFFD000FF) : vgRGB2YUV(0x2060C0FF);
  ext->label = u"Stamp";
  k.stamp = vgAddStampButton(k.sub, lx, next(), 40, 24, k.image, 0, 0, ext);
  k.palette = vgAddPaletteButton(k.sub, lx, next(), 80, 24, u"Colour", vgRGB2YUV(0x20A040FF), 0x20000, nullptr);
  k.text = vgAddTextGadget(k.sub, 10, next(), 400, 24, u"Plain text gadget", 0, nullptr);
  ext->label = u"Check";
  k.check = vgAddCheckBox(k.sub, lx, next(), 24, 24, 0, 0, ext);
  ext->label = nullptr;
  ext->labelWidth = 70;
  // The formatter applies to the slider alone and is taken out again right after it; the image
  // slider below uses the same record.
  ext->valueText = formatDouble;
  k.slider = vgAddSlider(k.sub, lx, next(), w, 24, 1, 25, 5, u"Border", u"%ld", 0x130000, ext);
  ext->valueText = nullptr;
  ext->labelWidth = 0;
  ext->label = u"Field";
  k.imageSlider = vgAddImageSlider(k.sub, lx, next(44), 200, 44, 0, 359, 100, 16, 235, 120, 0x70000, ext);
  ext->label = nullptr;
  k.imageSlider2 = vgAddImageSlider2(k.sub, lx, next(), w, 24, -180, 180, 0, u"Hue", 0x30000, nullptr);
  ext->label = u"Progress";
  k.bar = vgAddBar(k.sub, lx, next(), w, 22, 200, 0, ext);
  ext->label = nullptr;
  k.popupList.add(0x101, u"Cover");
  k.popupList.add(0x101, u"Stretch");
  k.popupList.add(0x101, u"Tile");
  k.popup = vgAddPopup(k.sub, lx, next(), 200, 24, k.popupList.head, 0, u"Mapping", 0, nullptr);
  k.listRows.add(0x101, u"first line");
  k.listRows.add(0x101, u"second line");
  // The second text gives the row a second column, which the model reports after a tab character.
  k.listRows.add(0x4010101, u"third line", u"second text");
  ext->label = u"Lines";
  k.list = vgAddListview(k.sub, lx, next(70), w, 70, k.listRows.head, 0, 0, ext);
  ext->label = u"Scroll";
  k.scroller = vgAddScroller(k.sub, lx, next(), w, 18, 0, 10, 2, 0x30000, ext);
  ext->label = u"Name";
  // 16 is the longest text the field takes, which the scripted edit below exceeds on purpose.
  k.string = vgAddStringGadget(k.sub, lx, next(), w, 24, u"Title", 16, 0, ext);
  ext->label = u"Input";
  k.input = vgAddInputGadget(k.sub, lx, next(), w, 24, u"", 40, 0x80000, ext);
  ext->label = u"Time";
  k.time = vgAddTimeGadget(k.sub, lx, next(), 120, 24, 3600, 0x180000, ext);
  ext->label = u"Pattern";
  k.pattern = vgAddPatternGadget(k.sub, lx, next(), 120, 24, nullptr, vgRGB2YUV(0xC04080FF), 0x10000, ext);
  ext->label = u"Click";
  k.click = vgAddClickGadget(k.sub, lx, next(), 120, 24, 0x10000, ext);
  ext->label = nullptr;

  // Right half: a tab panel, a grid, a font grid and the keyboards.
  k.tabs = vgCreatePanel(k.root, 600, 30, 590, vgGetTabPanelHeightFromUserHeight(120), 0x1000, 0, 0);
  k.tab1 = vgAddTextTab(k.tabs, 0, 140, 24, u"Text", 1, 0);
  k.tab2 = vgAddTextTab(k.tabs, 148, 140, 24, u"Pages", 0x10000, 0);
  // The area below the tabs is a panel of its own. Its contents belong to the chosen tab and go
  // when the user chooses another one.
  k.user = vgGetTabUserPanel(k.tabs);
  vgAddTextGadget(k.user, 10, 10, 300, 24, u"Text tab contents", 0, nullptr);
  k.gridCells.add(0x210, k.image);
  k.gridCells.add(0x210, k.image);
  k.gridCells.add(0x210, k.image);
  k.grid = vgAddGridview(k.root, 600, 200, 280, 60, 40, 40, k.gridCells.head, 1, 0x410000, nullptr);
  k.fontGrid = vgAddFontGridview(k.root, 600, 270, 580, 100, 24, 24, u"Sans", 70, 'A', 0x400000, nullptr);
  k.keyboard = vgAddKeyboardGadget(k.root, 600, 380, 580, 130, 0x10000, nullptr);
  k.symbols = vgAddSymbolKeyboardGadget(k.root, 600, 520, 580, 130, u"Symbols", 0x2D, nullptr);
  // The gadgets live on after this, so they must not depend on the extension record once their add
  // call has returned.
  vgFreeGadExt(ext);
}

// Runs a whole session: build, set attributes, queue the user's steps, then receive the messages
// in the order of the steps. The queued steps do nothing yet; each is played when a receive needs
// a message. The checks of the gadgets' state therefore have to come after the last receive.
TEST_F(Toolkit, ScriptedPanelWithEveryGadgetKind) {
  EveryKind k;
  buildEveryKind(k);
  MSG_Q_ID q = msgQCreate(100, 44, 0);
  ASSERT_NE(q, 0u);

  // Attributes set are read back.
  ASSERT_EQ(vgChangeElement(k.sub, k.textButton, 0x39, VG_KEY_RETURN, 0), 0);
  // The shortcut word holds the qualifiers in its upper 16 bits and the key code in its lower
  // ones: 0x2 and 'c' here, which the scripted key below repeats.
  ASSERT_EQ(vgChangeElement(k.sub, k.check, 0x39, (0x2u << 16) | 'c', 0), 0);
  ASSERT_EQ(vgChangeElement(k.sub, k.toggle, 0x50, 77, 0), 0);
  ASSERT_EQ(vgChangeElement(k.sub, k.toggle, 0x52, 4021, 0), 0);
  uintptr_t v = 0;
  ASSERT_EQ(vgGetElementInfo(k.sub, k.toggle, 0x50, &v), 0);
  EXPECT_EQ(v, 77u);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.toggle, 0x52, &v), 0);
  EXPECT_EQ(v, 4021u);
  vgChangeElement(k.sub, k.text, 0x2B, reinterpret_cast<uintptr_t>(u"Changed text"), 1);
  QnguiGadgetInfo info;
  ASSERT_TRUE(qnguiGadget(k.text, &info));
  EXPECT_EQ(info.text, u"Changed text");
  ASSERT_EQ(vgGetElementInfo(k.sub, k.slider, 7, &v), 0);
  // 40 + 10 + 150 = 200: the place is reported on the screen, not inside the panel.
  EXPECT_EQ(v, 40u + 10 + 150);  // screen x: root + sub-panel + gadget
  ASSERT_EQ(vgGetElementInfo(k.sub, k.slider, 9, &v), 0);
  EXPECT_EQ(v, 380u);

  // The user's actions.
  qnguiScriptPress(k.toggle);
  qnguiScriptPress(k.radio2);
  qnguiScriptKey('c', 0x2);  // the check box's shortcut
  qnguiScriptDrag(k.slider, 12);
  qnguiScriptPress(k.popup, 2);
  qnguiScriptPress(k.list, 2);
  qnguiScriptPress(k.grid, 2);
  qnguiScriptEdit(k.string, u"A new title that is too long");
  qnguiScriptText(u"hi");
  qnguiScriptPress(k.keyboard, 'x');
  qnguiScriptPress(k.tab2);
  // Return and the press by text both end at the OK button, one through its shortcut and one
  // through its label, so two messages with the same id are expected at the end.
  qnguiScriptKey(VG_KEY_RETURN);
  qnguiScriptPressText(u"OK");

  GuiMessage m = receive(q);
  EXPECT_EQ(m.type, GUI_MSG_GADGET);
  EXPECT_EQ(m.u.gadget.id, k.toggle);
  EXPECT_EQ(m.u.gadget.value, 1);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.radio2);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.check);
  EXPECT_EQ(m.u.gadget.value, 1);
  // A drag makes three messages. Sub-code 1 still carries the old value 5; sub-codes 2 and 3 carry
  // the new value 12.
  for (uint16_t sub : {1, 2, 3}) {
    m = receive(q);
    EXPECT_EQ(m.u.gadget.id, k.slider);
    EXPECT_EQ(m.u.gadget.subCode, sub);
    EXPECT_EQ(m.u.gadget.value, sub == 1 ? 5 : 12);
  }
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.popup);
  EXPECT_EQ(m.u.gadget.value, 2);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.list);
  EXPECT_EQ(m.u.gadget.value, 2);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.grid);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.string);
  m = receive(q);
  // Scripted text arrives as one key message for each character, so "hi" needs two receives.
  EXPECT_EQ(m.type, GUI_MSG_KEY);
  EXPECT_EQ(m.u.key.code, u'h');
  m = receive(q);
  EXPECT_EQ(m.u.key.code, u'i');
  m = receive(q);
  EXPECT_EQ(m.type, GUI_MSG_KEY);
  EXPECT_EQ(m.u.key.code, u'x');
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.tab2);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.textButton);  // Return is its shortcut
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.textButton);
  EXPECT_TRUE(qnguiFailures().empty());

  // The state the presses left, read through the toolkit.
  ASSERT_EQ(vgGetElementInfo(k.sub, k.check, 0x3C, &v), 0);
  EXPECT_EQ(v, 1u);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.slider, 0x19, &v), 0);
  EXPECT_EQ(v, 12u);
  ASSERT_TRUE(qnguiGadget(k.slider, &info));
  EXPECT_EQ(info.valueText, u"24 px");
  ASSERT_EQ(vgGetElementInfo(k.sub, k.popup, 0x1C, &v), 0);
  EXPECT_EQ(v, 2u);
  // Without the fourth argument the value itself is returned. Attribute numbers are written in
  // decimal as well as hexadecimal here: 28 is 0x1C.
  EXPECT_EQ(vgGetElementInfo(k.sub, k.popup, 28), 2) << "the value as the result";
  ASSERT_EQ(vgGetElementInfo(k.sub, k.list, 12, &v), 0);
  EXPECT_EQ(v, 2u);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.list, 13, &v), 0);
  // For text attributes the value is a pointer to the toolkit's own string, passed in an integer
  // word and cast back by the reader.
  EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(v)), u"third line");
  ASSERT_EQ(vgGetElementInfo(k.sub, k.list, 20, &v), 0);
  EXPECT_EQ(v, 3u);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.string, 11, &v), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(v)), u"A new title that");  // 16 code units
  ASSERT_EQ(vgGetElementInfo(k.sub, k.input, 11, &v), 0);
  // The h and i scripted earlier went out as key messages without reaching the field; the x came
  // from the keyboard gadget, which types into it.
  EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(v)), u"x") << "the keyboard types into the field";
  ASSERT_TRUE(qnguiGadget(k.toggle, &info));
  EXPECT_TRUE(info.active);
  ASSERT_TRUE(qnguiGadget(k.radio1, &info));
  EXPECT_FALSE(info.active);
  ASSERT_TRUE(qnguiGadget(k.radio2, &info));
  EXPECT_TRUE(info.active);
  ASSERT_TRUE(qnguiGadget(k.tab1, &info));
  EXPECT_FALSE(info.active);
  QnguiPanelInfo user;
  ASSERT_TRUE(qnguiPanel(k.user, &user));
  EXPECT_TRUE(user.gadgets.empty()) << "a tab change empties the user area";

  // Writes through vgChangeElement.
  vgChangeElement(k.sub, k.bar, 3, 150, 0);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.bar, 3, &v), 0);
  EXPECT_EQ(v, 150u);
  // The maximum is lowered from 10 to 4 first, then position 9 is asked for, so the value read
  // back shows the limit at work.
  vgChangeElement(k.sub, k.scroller, 0x23, 4, 0);
  vgChangeElement(k.sub, k.scroller, 0x24, 9, 0);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.scroller, 0x24, &v), 0);
  EXPECT_EQ(v, 4u) << "position held to the new maximum";
  // Attribute 0x14 chooses a line by its text. The chosen line was 2 after the press and becomes
  // 0.
  vgChangeElement(k.sub, k.list, 0x14, reinterpret_cast<uintptr_t>(u"first line"), 1);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.list, 12, &v), 0);
  EXPECT_EQ(v, 0u);
  GadgetListElement added{};
  added.kind = 0x101;
  added.item = u"fourth line";
  vgChangeElement(k.sub, k.list, 18, reinterpret_cast<uintptr_t>(&added), 1);
  vgChangeElement(k.sub, k.list, 19, 1, 1);
  ASSERT_TRUE(qnguiGadget(k.list, &info));
  ASSERT_EQ(info.rows.size(), 3u);
  EXPECT_EQ(info.rows[1], u"third line\tsecond text");
  EXPECT_EQ(info.rows[2], u"fourth line");
  vgChangeElement(k.sub, k.palette, 5, 0xEB8080FF, 0);
  ASSERT_EQ(vgGetElementInfo(k.sub, k.palette, 5, &v), 0);
  EXPECT_EQ(v, 0xEB8080FFu);

  // Disabled gadgets cannot be pressed; the driver says so.
  ASSERT_EQ(vgDisableElement(k.sub, k.click), 0);
  // A press on a disabled gadget sends nothing and is noted as a failure. The next message is
  // therefore the pattern gadget's.
  qnguiScriptPress(k.click);
  qnguiScriptPress(k.pattern);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, k.pattern);
  ASSERT_EQ(qnguiFailures().size(), 1u);
  EXPECT_NE(qnguiFailures()[0].find("disabled"), std::string::npos);

  vgFreeImage(k.image);
  msgQDelete(q);
}

// Covers what a list view keeps for itself and how its line attributes work: copies of the
// caller's lines, several marked lines at once, a fixed line in front, and the copying of a single
// element.
TEST_F(Toolkit, ListsHandedOverAreCopied) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 400, 300, 0x20, 0, 0);
  std::u16string text = u"row one";
  TestList rows(2);
  rows.add(0x101, text.c_str());
  VgHandle list = vgAddListview(root, 10, 10, 200, 100, rows.head, 0, 0, nullptr);
  // Changes the caller's string in place after the view was made. A view that had kept the pointer
  // would now show "Xow one".
  text[0] = u'X';
  QnguiGadgetInfo info;
  ASSERT_TRUE(qnguiGadget(list, &info));
  ASSERT_EQ(info.rows.size(), 1u);
  EXPECT_EQ(info.rows[0], u"row one");

  // A multi-selection view: presses toggle lines, and the selected ones are walked.
  TestList many(4);
  many.add(0x101, u"a");
  many.add(0x101, u"b");
  many.add(0x101, u"c");
  // 0x80000 makes the view take several marked lines, where a press toggles its line instead of
  // moving a single choice.
  VgHandle multi = vgAddListview(root, 10, 150, 200, 100, many.head, 0, 0x80000, nullptr);
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  qnguiScriptPress(multi, 0);
  qnguiScriptPress(multi, 2);
  for (int i = 0; i < 2; ++i) {
    GuiMessage m{};
    ASSERT_EQ(vgMsgQReceive2(&m, -1, q), GUI_MESSAGE_SIZE);
  }
  EXPECT_EQ(vgGetElementInfo(root, multi, 34), 1);
  EXPECT_EQ(vgGetElementInfo(root, multi, 0x1F), 2);
  EXPECT_EQ(vgGetElementInfo(root, multi, 0x20), 0);
  vgChangeElement(root, multi, 0x20, 0, 0);
  EXPECT_EQ(vgGetElementInfo(root, multi, 12), 0);
  EXPECT_EQ(vgGetElementInfo(root, multi, 30), 1);
  vgChangeElement(root, multi, 0x21, 0, 0);
  EXPECT_EQ(vgGetElementInfo(root, multi, 12), 2);
  EXPECT_EQ(vgGetElementInfo(root, multi, 0x21), -1) << "no selected line after the last";

  // Attribute 0x25 tells what the choice is: the marked lines while any is
  // marked (1), else the current line alone (2), and nothing (0) in a list
  // without a current line.
  EXPECT_EQ(vgGetElementInfo(root, multi, 0x25), 1);
  qnguiScriptPress(multi, 0);  // unmarks a; c stays marked
  qnguiScriptPress(multi, 2);  // unmarks c, which stays current
  for (int i = 0; i < 2; ++i) {
    GuiMessage m{};
    // Checked ahead of the receive because the press is played inside it: before the first press a
    // and c are marked, before the second c still is.
    ASSERT_EQ(vgGetElementInfo(root, multi, 0x25), 1) << "before press " << i;
    ASSERT_EQ(vgMsgQReceive2(&m, -1, q), GUI_MESSAGE_SIZE);
  }
  EXPECT_EQ(vgGetElementInfo(root, multi, 0x1F), 0);
  EXPECT_EQ(vgGetElementInfo(root, multi, 0x25), 2);
  EXPECT_EQ(vgGetElementInfo(root, multi, 12), 2);
  NodeList nothing[1];
  initList(nothing);
  VgHandle empty = vgAddListview(root, 220, 150, 100, 100, nothing, 0, 0x80000, nullptr);
  EXPECT_EQ(vgGetElementInfo(root, empty, 0x25), 0);
  // Here the attributes are written in hexadecimal: 0x12 is the 18 that appends a line and 0x11
  // the 17 that sets the current one. The element given is still linked in the other list, so the
  // view has to take a copy.
  vgChangeElement(root, empty, 0x12, reinterpret_cast<uintptr_t>(elementAt(many.head, 0)), 1);
  vgChangeElement(root, empty, 0x11, 0, 1);
  EXPECT_EQ(vgGetElementInfo(root, empty, 0x25), 2) << "a line made current by its caller";
  msgQDelete(q);

  // The list requester's "---" line (attribute 23) is view line 0: the index,
  // the text and the count of the view include it, and showing a new list
  // drops it until it is put in front again.
  TestList named(3);
  named.add(0x101, u"alpha");
  named.add(0x101, u"beta");
  VgHandle view = vgAddListview(root, 250, 10, 140, 100, named.head, 0, 0, nullptr);
  GadgetListElement none{};
  none.kind = 0x101;
  none.item = u"---";
  vgChangeElement(root, view, 23, reinterpret_cast<uintptr_t>(&none), 0);
  EXPECT_EQ(vgGetElementInfo(root, view, 20), 3);
  vgChangeElement(root, view, 17, 0, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(vgGetElementInfo(root, view, 13))), u"---");
  vgChangeElement(root, view, 17, 2, 0);
  // With the fixed line at 0, alpha is 1 and beta is 2.
  EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(vgGetElementInfo(root, view, 13))), u"beta");
  vgChangeElement(root, view, 19, 1, 1);  // remove view line 1, "alpha"
  ASSERT_TRUE(qnguiGadget(view, &info));
  EXPECT_EQ(info.rows, (std::vector<std::u16string>{u"---", u"beta"}));
  vgChangeElement(root, view, 54, reinterpret_cast<uintptr_t>(named.head), 0);
  EXPECT_EQ(vgGetElementInfo(root, view, 20), 2) << "a new list without the fixed line";
  vgChangeElement(root, view, 23, reinterpret_cast<uintptr_t>(&none), 0);
  vgChangeElement(root, view, 23, reinterpret_cast<uintptr_t>(&none), 0);
  EXPECT_EQ(vgGetElementInfo(root, view, 20), 3) << "put in front once";

  GadgetListElement local{};
  std::u16string name = u"copied";
  local.kind = 0x101 | GADGET_LIST_SELECTED;
  local.item = name.c_str();
  GadgetListElement* copy = vgCopyGadgetListElement(&local);
  ASSERT_NE(copy, nullptr);
  // The copy was made with its own text, so changing the caller's string leaves it at "copied".
  name[0] = u'Z';
  EXPECT_EQ(std::u16string(static_cast<const XCHAR*>(copy->item)), u"copied");
  EXPECT_EQ(copy->link.data, reinterpret_cast<uintptr_t>(copy));
  EXPECT_EQ(copy->kind, 0x101u | GADGET_LIST_SELECTED);
  NodeList head[1];
  initList(head);
  ASSERT_EQ(vgInsertGadgetListElement(copy, head), 0);
  // Inserting links the very element it is given, without another copy, so the caller still owns
  // it.
  EXPECT_EQ(elementAt(head, 0), copy);
  EXPECT_EQ(countNodes(head), 1u);
  // Taken out of the list before it is freed; otherwise the head would keep pointing to released
  // memory.
  removeNode(head, &copy->link);
  vgFreeGadgetListElement(copy);
}

// Attribute words as the requesters and panels read and write them, where the
// meaning depends on the gadget kind.
TEST_F(Toolkit, AttributesOfTheirGadgetKinds) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 800, 600, 0x20, 0, 0);
  MSG_Q_ID q = msgQCreate(10, 44, 0);

  // Colour field and hue bar: the position word is x << 16 | y, written with
  // attribute 13 and carried in the gadget messages.
  VgHandle field = vgAddImageSlider(root, 10, 10, 200, 100, 0, 112, 40, 16, 235, 100, 0x70000, nullptr);
  VgHandle hue = vgAddImageSlider(root, 10, 120, 200, 20, 0, 359, 0, 0, 0, 0, 0x30000, nullptr);
  // The starting place comes from the creation call: 40 of the range 0 to 112 across, and 100
  // down. Packed, that is 40 << 16 | 100.
  EXPECT_EQ(vgGetElementInfo(root, field, 13), (40 << 16) | 100);
  ASSERT_EQ(vgChangeElement(root, field, 13, (80u << 16) | 131u, 1), 0);
  EXPECT_EQ(vgGetElementInfo(root, field, 13), (80 << 16) | 131);
  QnguiGadgetInfo info;
  ASSERT_TRUE(qnguiGadget(field, &info));
  EXPECT_EQ(info.value, 80);
  EXPECT_EQ(info.yValue, 131);
  vgChangeElement(root, hue, 13, 300u << 16, 1);
  qnguiScriptPress(field, (30 << 16) | 200);
  qnguiScriptDrag(hue, 100 << 16);
  GuiMessage m = receive(q);
  EXPECT_EQ(m.u.gadget.id, field);
  EXPECT_EQ(m.u.gadget.value >> 16, 30) << "saturation";
  EXPECT_EQ(m.u.gadget.value & 0xFF, 200) << "251 - Y";
  // The drag of the hue bar again reports the old place first, 300, then the new one twice. The
  // bar has no vertical part, so its low 16 bits stay 0.
  for (int32_t expected : {300 << 16, 100 << 16, 100 << 16}) {
    m = receive(q);
    EXPECT_EQ(m.u.gadget.id, hue);
    EXPECT_EQ(m.u.gadget.value, expected) << m.u.gadget.subCode;
  }

  // The symbol requester reads the font grid's character with attribute 19.
  VgHandle grid = vgAddFontGridview(root, 300, 10, 400, 200, 24, 24, u"Sans", 70, 'A', 0x400000, nullptr);
  EXPECT_EQ(vgGetElementInfo(root, grid, 19), 'A');
  qnguiScriptPress(grid, 'Q');
  receive(q);
  EXPECT_EQ(vgGetElementInfo(root, grid, 19), 'Q');
  // Font names are the wide display names the callers hold.
  VgHandle keys = vgAddSymbolKeyboardGadget(root, 10, 400, 500, 150, u"Symbol", 0x2D, nullptr);
  ASSERT_EQ(vgChangeElement(root, keys, 0x2F, reinterpret_cast<uintptr_t>(u"DejaVu Sans"), 0), 0);
  ASSERT_TRUE(qnguiGadget(keys, &info));
  EXPECT_EQ(info.fontName, u"DejaVu Sans");
  ASSERT_TRUE(qnguiGadget(grid, &info));
  // Setting the font of the keyboard gadget leaves the font grid's own font name alone.
  EXPECT_EQ(info.fontName, u"Sans");

  // The device popup: entry chosen with attribute 66, its device number (the
  // element's flag word) read with attribute 35.
  NodeList entries[1];
  initList(entries);
  GadgetListElement devices[3] = {};
  const char16_t* names[3] = {u"None", u"Port A", u"Port B"};
  const uint32_t numbers[3] = {0xFFFFFFFFu, 7, 9};
  for (int i = 0; i < 3; ++i) {
    devices[i].kind = 0x201;
    devices[i].item = names[i];
    devices[i].flags = numbers[i];
    ASSERT_EQ(vgInsertGadgetListElement(&devices[i], entries), 0);
  }
  VgHandle popup = vgAddPopup(root, 300, 300, 200, 24, entries, 0, u"Device", 0, nullptr);
  // The call returns a signed number, so the all-ones device word comes back as -1 and is cast
  // before the comparison.
  EXPECT_EQ(static_cast<uint32_t>(vgGetElementInfo(root, popup, 35)), 0xFFFFFFFFu) << "no device";
  ASSERT_EQ(vgChangeElement(root, popup, 66, 2, 1), 0);
  EXPECT_EQ(vgGetElementInfo(root, popup, 28), 2);
  // Entry 2 is "Port B", whose number in the table is 9. The index and the device number are
  // separate attributes.
  EXPECT_EQ(vgGetElementInfo(root, popup, 35), 9);

  // The operator settings GUI sets a check box with attribute 68; the tracks
  // of a slider still read its place with 0x41..0x44.
  VgHandle check = vgAddCheckBox(root, 300, 340, 24, 24, 0, 0, nullptr);
  ASSERT_EQ(vgChangeElement(root, check, 68, 1, 1), 0);
  EXPECT_EQ(vgGetElementInfo(root, check, 0x15), 1);
  // The same attribute number can mean one thing when written and another when read: 68 is 0x44,
  // which has just set the check mark, yet reading it gives 24 from the gadget's geometry.
  EXPECT_EQ(vgGetElementInfo(root, check, 0x44), 24);
  // 0x42 is the 66 used above to choose an entry; read back it gives the popup's place, 300, not
  // the entry 2.
  EXPECT_EQ(vgGetElementInfo(root, popup, 0x42), 300);
  EXPECT_TRUE(qnguiFailures().empty());
  msgQDelete(q);
}

// The full main panel's fill gadgets change colour and show mode after
// creation, and its loop's tests find gadgets deep in a tab's user area by the
// shortcut or help id they were given.
TEST_F(Toolkit, PatternGadgetsTakeFillsAndGadgetsAreFoundByAttribute) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 640, 480, 0x20, 0, 0);
  // Nests the tab panel in a plain panel in the root, and the fill gadget sits one level further
  // down in the tab's user area. The search must go through these levels.
  VgHandle outer = vgCreatePanel(root, 20, 20, 600, 200, 0x100, 0x900, 0);
  VgHandle tabs = vgCreatePanel(outer, 10, 10, 500, 150, 0x1000, 0, 0);
  VgHandle text = vgAddTextTab(tabs, 0, 100, 24, u"Text", 1, 0);
  vgAddTextTab(tabs, 108, 100, 24, u"Face", 0x10000, 0);
  VgHandle user = vgGetTabUserPanel(tabs);
  ASSERT_NE(user, 0u);
  const uint8_t prefs[112] = {1};
  VgHandle fill = vgAddPatternGadget(user, 10, 10, 60, 24, prefs, 0x108080FF, 0x10000, nullptr);
  ASSERT_EQ(vgChangeElement(user, fill, 0x39, 0x20074, 0), 0);
  ASSERT_EQ(vgChangeElement(user, fill, 0x52, 4203, 0), 0);

  EXPECT_EQ(qnguiFindGadgetWith(root, 0x39, 0x20074), fill) << "found through two sub-panels";
  // Root 0 searches without being given a certain window.
  EXPECT_EQ(qnguiFindGadgetWith(0, 0x52, 4203), fill);
  EXPECT_EQ(qnguiFindGadgetWith(root, 0x39, 0x20075), 0u);
  VgHandle other = vgCreateRootPanelNew(0, 0, 100, 100, 0x20, 0, 0);
  // A search under one root must not find gadgets of another.
  EXPECT_EQ(qnguiFindGadgetWith(other, 0x39, 0x20074), 0u);

  ASSERT_EQ(vgChangeElement(user, fill, 0xA6, 0xD2109AFF, 0), 0);
  ASSERT_EQ(vgChangeElement(user, fill, 0xA7, reinterpret_cast<uintptr_t>(prefs), 0), 0);
  ASSERT_EQ(vgChangeElement(user, fill, 0xA9, 0, 0), 0);
  QnguiGadgetInfo info;
  ASSERT_TRUE(qnguiGadget(fill, &info));
  EXPECT_EQ(info.color, 0xD2109AFFu);
  // The bits under 0x30000 hold the show mode: 0x20000 for the texture, 0x10000 for the plain
  // colour. Attribute 0xA9 switches to the first and 0xA8 to the second, without touching the
  // colour or texture already given.
  EXPECT_EQ(info.flags & 0x30000u, 0x20000u) << "shows the texture";
  ASSERT_EQ(vgChangeElement(user, fill, 0xA8, 0, 0), 0);
  ASSERT_TRUE(qnguiGadget(fill, &info));
  EXPECT_EQ(info.flags & 0x30000u, 0x10000u) << "shows the colour";
  // The point lies well inside the 60 x 24 gadget, away from its edge. The shift drops the alpha
  // byte, so only the colour is compared.
  EXPECT_EQ(qnguiScreenPixel(info.screenX + 20, info.screenY + 12) >> 8, 0xD2109Au);

  // Another tab chosen by the user: its area is emptied, the lookup finds nothing.
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  qnguiScriptPressText(u"Face");
  GuiMessage m = receive(q);
  EXPECT_NE(m.u.gadget.id, text);
  EXPECT_EQ(qnguiFindGadgetWith(root, 0x39, 0x20074), 0u);
  EXPECT_TRUE(qnguiGadgets(user).empty());
  EXPECT_TRUE(qnguiFailures().empty());
  msgQDelete(q);
}

// Checks the stack of output queues. A swap returns the queue in force until then, which the
// caller keeps and hands back when it is done. A message passed on goes to the queue below the top
// one, so the level it lands on shows whether the nesting is tracked.
TEST_F(Toolkit, OutputQueueSwapsNestOverThreeLevels) {
  MSG_Q_ID command = msgQCommandGet();
  ASSERT_NE(command, 0u);
  EXPECT_EQ(vgGetOutputMsgQ(), command);
  MSG_Q_ID a = msgQCreate(10, 44, 0), b = msgQCreate(10, 44, 0), c = msgQCreate(10, 44, 0);
  EXPECT_EQ(vgSwapOutputMsgQ(a), command);
  EXPECT_EQ(vgSwapOutputMsgQ(b), a);
  EXPECT_EQ(vgSwapOutputMsgQ(c), b);
  EXPECT_EQ(vgGetOutputMsgQ(), c);

  GuiMessage m{};
  m.type = GUI_MSG_KEY;
  m.u.key.code = 'x';
  ASSERT_EQ(vgSendtoOldMsgQ(&m), 0);
  EXPECT_EQ(msgQNumMsgs(b), 1) << "the queue in force before the top one";
  EXPECT_EQ(msgQNumMsgs(a), 0);
  EXPECT_EQ(msgQNumMsgs(c), 0);

  ASSERT_EQ(vgSwapBackOutputMsgQ(b), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), b);
  ASSERT_EQ(vgSendtoOldMsgQ(&m), 0);
  EXPECT_EQ(msgQNumMsgs(a), 1);
  ASSERT_EQ(vgSwapBackOutputMsgQ(a), 0);
  ASSERT_EQ(vgSendtoOldMsgQ(&m), 0);
  EXPECT_EQ(msgQNumMsgs(command), 1);
  ASSERT_EQ(vgSwapBackOutputMsgQ(command), 0);
  EXPECT_EQ(vgGetOutputMsgQ(), command);
  EXPECT_EQ(vgSendtoOldMsgQ(&m), -1) << "nothing is below the host's command queue";
  // Queue 0 is refused, and the queue in force stays as it is.
  EXPECT_EQ(vgSwapOutputMsgQ(0), 0u);

  // Two requesters on the same queue: the message goes below both, not back.
  vgSwapOutputMsgQ(a);
  vgSwapOutputMsgQ(a);
  GuiMessage drain;
  // Empties the command queue, which still holds the message passed on earlier, so that the count
  // of 1 below can only come from the next send.
  while (msgQReceive(command, &drain, 44, QN_NO_WAIT) >= 0) {
  }
  ASSERT_EQ(vgSendtoOldMsgQ(&m), 0);
  EXPECT_EQ(msgQNumMsgs(command), 1);
  vgSwapBackOutputMsgQ(a);
  // Two swaps need two swaps back, the first returning to a and the second to the command queue.
  vgSwapBackOutputMsgQ(command);
  for (MSG_Q_ID q : {a, b, c}) msgQDelete(q);
}

// A requester window as the requester builder makes one, on its own queue.
struct Window {
  VgHandle root = 0, inner = 0, ok = 0, cancel = 0;
  // saved is the output queue that was in force when the window opened; closing has to put exactly
  // this one back.
  MSG_Q_ID queue = 0, saved = 0;
};

// Builds the window first and redirects the output last, so that input goes to the new queue only
// when its gadgets exist. The OK and Cancel registrations are a single global pair, so opening a
// window replaces those of the window below it.
Window openWindow(int x, int y, int w, int h, const char16_t* title, MSG_Q_ID queue) {
  Window win;
  win.queue = queue;
  int tab = vgTextLength(title) + 24;
  win.root = vgCreateRootPanelNew(x, y, w, h, 0x20, 0, tab);
  vgSetTextMode(1);
  vgSetColorYUV(vgGetNewGuiColorYUV(1));
  vgBoxText(win.root, title, 8, 4, tab, vgGetFontHeight(0x49) + vgGetAddHeight());
  vgSetTextMode(0);
  vgDrawBoxNew(win.root, 22, 32, w - 23, h - 60, 4, 5, 0, 0);
  // The inner panel fits inside the frame with a small margin: for a width of 800 the frame runs
  // from x 22 to 777 and the panel from 24 to 775.
  win.inner = vgCreatePanel(win.root, 24, 34, w - 48, h - 96, 0x200, 0x48, 0);
  win.ok = vgAddTextButton(win.root, w - 260, h - 50, 110, 28, u"OK", 0, nullptr);
  win.cancel = vgAddTextButton(win.root, w - 140, h - 50, 110, 28, u"Cancel", 0, nullptr);
  vgChangeElement(win.root, win.ok, 0x39, VG_KEY_RETURN, 0);
  vgChangeElement(win.root, win.cancel, 0x39, VG_KEY_ESCAPE, 0);
  win.saved = vgSwapOutputMsgQ(queue);
  vgSetActualRequesterOk(win.ok);
  vgSetActualRequesterCancel(win.cancel);
  return win;
}

// Gives the output back before the panel goes, so that later input is not sent to the closed
// window's queue. It clears the registered buttons instead of restoring them; whoever returns to
// an outer window must register that window's pair again.
void closeWindow(const Window& win) {
  vgSwapBackOutputMsgQ(win.saved);
  vgRemoveRootPanel(win.root);
  vgSetActualRequesterOk(0);
  vgSetActualRequesterCancel(0);
}

// The receive loop of a ready-made requester: 1 OK, 2 Cancel.
int runWindow(const Window& win) {
  for (;;) {
    GuiMessage m{};
    if (vgMsgQReceive2(&m, -1, win.queue) != GUI_MESSAGE_SIZE) continue;
    if (m.type == GUI_MSG_GADGET && m.u.gadget.id == win.ok) return 1;
    if (m.type == GUI_MSG_GADGET && m.u.gadget.id == win.cancel) return 2;
    // A quit or a closed window counts as Cancel, which also ends the loop when the script has run
    // out.
    if (m.type == GUI_MSG_QUIT || m.type == GUI_MSG_WINDOW_CLOSED) return 2;
    // Messages of the window's other gadgets belong to it and are dropped here; what is left, such
    // as keys, may be handed to the queue below.
    if (m.type == GUI_MSG_GADGET) continue;
    if (vgGetGuiMode() == 2 || vgGetGuiMode() == 4) vgSendtoOldMsgQ(&m);
  }
}

// Opens a second requester from inside the outer one's receive. The steps run in this order: the
// edit, the action with its whole inner loop, then Return for the outer window. The inner window
// must pass the 'z' down and keep Escape for itself.
TEST_F(Toolkit, NestedRequesterWindowsHandOnWhatIsNotTheirs) {
  MSG_Q_ID command = msgQCommandGet();
  MSG_Q_ID outerQueue = msgQCreate(100, 44, 0), innerQueue = msgQCreate(100, 44, 0);
  Window outer = openWindow(240, 160, 800, 400, u"Outer requester", outerQueue);
  VgHandle name = vgAddStringGadget(outer.inner, 120, 10, 300, 24, u"untitled", 30, 0, nullptr);
  EXPECT_EQ(outer.saved, command);

  int innerResult = 0;
  qnguiScriptEdit(name, u"My title");
  // The action is played within a receive on the outer queue, so the inner loop runs nested in
  // that call and ends before the outer receive goes on.
  qnguiScriptAction([&] {
    Window inner = openWindow(440, 260, 400, 200, u"Inner", innerQueue);
    vgAddTextGadget(inner.inner, 10, 10, 300, 24, u"Delete this title?", 0, nullptr);
    EXPECT_EQ(vgGetOutputMsgQ(), innerQueue);
    // Steps scripted inside an action go ahead of those still waiting. If they went to the end,
    // the inner window would get the Return first and answer 1 instead of 2.
    qnguiScriptKey('z');              // not the inner window's: handed on
    qnguiScriptKey(VG_KEY_ESCAPE);    // the inner window's Cancel
    fs::path png = fs::path(QN_TEST_BINARY_DIR) / "requesters.png";
    qnguiDumpPng(png.string());
    innerResult = runWindow(inner);
    closeWindow(inner);
    // closeWindow cleared the registered pair, so the outer window's buttons are put back before
    // its loop goes on.
    vgSetActualRequesterOk(outer.ok);
    vgSetActualRequesterCancel(outer.cancel);
  });
  qnguiScriptKey(VG_KEY_RETURN);
  // The outer loop sees its string gadget, then the 'z' handed on, then OK.
  GuiMessage m = receive(outerQueue);
  // The edit was played before the action, so its message comes first on the outer queue; the 'z'
  // follows because the inner loop put it there.
  EXPECT_EQ(m.u.gadget.id, name);
  m = receive(outerQueue);
  EXPECT_EQ(m.type, GUI_MSG_KEY);
  EXPECT_EQ(m.u.key.code, u'z');
  EXPECT_EQ(innerResult, 2);
  EXPECT_EQ(vgGetOutputMsgQ(), outerQueue);
  EXPECT_EQ(runWindow(outer), 1);
  uintptr_t text = 0;
  vgGetElementInfo(outer.inner, name, 11, &text);
  EXPECT_EQ(std::u16string(reinterpret_cast<const XCHAR*>(text)), u"My title");
  closeWindow(outer);
  EXPECT_EQ(vgGetOutputMsgQ(), command);
  EXPECT_TRUE(qnguiFailures().empty());
  msgQDelete(outerQueue);
  msgQDelete(innerQueue);
}

// The registered Cancel button answers for Escape, and for the right mouse button while that is
// switched on. Where no button takes the input, the loop gets the plain key or button messages
// instead.
TEST_F(Toolkit, RegistrationsAnswerKeysAndTheRightButton) {
  VgHandle root = vgCreateRootPanelNew(100, 100, 300, 200, 0x20, 0, 0);
  VgHandle ok = vgAddTextButton(root, 10, 150, 80, 24, u"OK", 0, nullptr);
  VgHandle cancel = vgAddTextButton(root, 200, 150, 80, 24, u"Cancel", 0, nullptr);
  vgSetActualRequesterOk(ok);
  vgSetActualRequesterCancel(cancel);
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  qnguiScriptKey(VG_KEY_ESCAPE);
  qnguiScriptClick(20, 20, 2);
  // Set after the click was scripted but before any receive. The steps are played later, so the
  // click already runs with the setting on.
  vgSetRightMouseCancel(1);
  GuiMessage m = receive(q);
  EXPECT_EQ(m.u.gadget.id, cancel);
  m = receive(q);
  EXPECT_EQ(m.u.gadget.id, cancel);
  // A Cancel shown disabled does not answer Escape.
  vgDisableElement(root, cancel);
  qnguiScriptKey(VG_KEY_ESCAPE);
  m = receive(q);
  // With Cancel disabled, Escape arrives as an ordinary key message, so the loop still learns of
  // it.
  EXPECT_EQ(m.type, GUI_MSG_KEY);
  vgEnableElement(root, cancel);
  vgSetRightMouseCancel(0);
  qnguiScriptClick(20, 20, 2);
  // Screen coordinates: the window starts at 100, 100 and the button covers 10 to 89 by 150 to 173
  // inside it, so 15, 160 is on it.
  qnguiScriptClick(100 + 15, 100 + 160, 1);  // on the OK button
  m = receive(q);
  EXPECT_EQ(m.type, GUI_MSG_BUTTON);
  EXPECT_EQ(m.u.button.code, 2);
  m = receive(q);
  // The release has the code of the press with 0x80 added: 2 for down, 0x82 for up.
  EXPECT_EQ(m.u.button.code, 0x82);
  m = receive(q);
  EXPECT_EQ(m.type, GUI_MSG_GADGET);
  EXPECT_EQ(m.u.gadget.id, ok);
  msgQDelete(q);
}

TEST_F(Toolkit, VirtualPointerAndClipboardPostWhatLoopsExpect) {
  vgMoveVirtualPointer(30, 40);
  EXPECT_EQ(msgQNumMsgs(vgGetOutputMsgQ()), 0) << "no message while the virtual pointer is off";
  vgVirtualPointerOn(0);
  vgMoveVirtualPointer(300, 200);
  GuiMessage m{};
  // This receive takes no queue and reads the output queue in force. A time-out of 0 makes it a
  // poll, so the message must already be there.
  ASSERT_EQ(vgMsgQReceive(&m, 0), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_POINTER_MOVE);
  EXPECT_EQ(m.u.pointer.x, 300);
  EXPECT_EQ(m.u.pointer.y, 200);
  vgVirtualPointerOff(0);

  ASSERT_EQ(vgSetClipboardText(u"own copy"), 0);
  EXPECT_EQ(msgQNumMsgs(vgGetOutputMsgQ()), 0) << "the editor's own copy does not notify it";
  EXPECT_EQ(vgGetClipboardTextLength(), 8);
  qnguiSetSystemClipboard(u"from outside");
  ASSERT_EQ(vgMsgQReceive(&m, 0), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_CLIPBOARD_CHANGED);
  // Room for the four units asked for and the closing zero; the clipboard's longer text is cut to
  // "from".
  XCHAR buf[5];
  EXPECT_EQ(vgGetClipboardText(buf, 4), 4);
  EXPECT_EQ(std::u16string(buf), u"from");
}

// A loop under test must not hang when the script has nothing left. The receive first gives the
// hook a chance to post, then answers with a window-closed message and notes a failure; if the
// loop goes on receiving regardless, it finally gets -1.
TEST_F(Toolkit, ScriptThatRunsOutEndsTheLoopQuickly) {
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  int hookCalls = 0;
  qnguiSetReceiveHook([&](MSG_Q_ID queue) {
    EXPECT_EQ(queue, q);
    // Posts one key on the first call only. A later call adds nothing, which is what lets the
    // script count as run out.
    if (++hookCalls == 1) {
      GuiMessage key{};
      key.type = GUI_MSG_KEY;
      key.u.key.code = 'k';
      qnguiPost(key, queue);
    }
  });
  auto start = std::chrono::steady_clock::now();
  int keys = 0, receives = 0;
  for (;;) {
    GuiMessage m{};
    ASSERT_EQ(vgMsgQReceive2(&m, -1, q), GUI_MESSAGE_SIZE);
    ++receives;
    if (m.type == GUI_MSG_KEY) ++keys;
    if (m.type == GUI_MSG_WINDOW_CLOSED || m.type == GUI_MSG_QUIT) break;
    // Bounds the loop, so that a missing close message fails the test instead of running on.
    ASSERT_LT(receives, 10);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 0.5);
  EXPECT_EQ(keys, 1);
  ASSERT_EQ(qnguiFailures().size(), 1u);
  EXPECT_NE(qnguiFailures()[0].find("ran out"), std::string::npos);
  // A loop that ignores the close is cut off.
  qnguiSetReceiveHook(nullptr);
  // No waiting for other tasks, so the receives below answer at once.
  qnguiSetEmptyWait(0);
  int n = 0, last = 0;
  GuiMessage m{};
  while ((last = vgMsgQReceive2(&m, -1, q)) == GUI_MESSAGE_SIZE && n < 1000) ++n;
  EXPECT_EQ(last, -1);
  // The loop's own limit is 1000; staying under 100 shows that the toolkit cut it off and not the
  // test.
  EXPECT_LT(n, 100);
  msgQDelete(q);
}

// A requester's loop on the test's thread that polls with a time-out is
// closed like one without once the script is out; a poll (time-out 0) and a
// task's receive with a time-out only time out.
int receiveWithTimeOut(uintptr_t queue, uintptr_t answer, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                       uintptr_t, uintptr_t, uintptr_t) {
  // Runs as a separate task. It sends the result back through the answer queue, so the check is
  // made on the test's own thread.
  GuiMessage m{};
  const int32_t n = vgMsgQReceive2(&m, 3, static_cast<MSG_Q_ID>(queue));
  return msgQSend(static_cast<MSG_Q_ID>(answer), &n, sizeof n, QN_WAIT_FOREVER, 0);
}

TEST_F(Toolkit, ATimedReceiveOfTheTestsThreadEndsWithTheScript) {
  MSG_Q_ID q = msgQCreate(10, 44, 0), answer = msgQCreate(1, sizeof(int32_t), 0);
  qnguiSetEmptyWait(0);
  qnguiScriptKey('k');
  GuiMessage m{};
  ASSERT_EQ(vgMsgQReceive2(&m, 3, q), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.u.key.code, u'k');
  // A time-out of 0 only asks whether something is there. It must neither end the script nor note
  // a failure.
  EXPECT_EQ(vgMsgQReceive2(&m, 0, q), -1) << "a poll";
  EXPECT_TRUE(qnguiFailures().empty());

  TASK_ID task = taskSpawn("TimedReceive", 50, 8, 5000, receiveWithTimeOut, q, answer, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(task, QN_TASK_ERROR);
  int32_t taskGot = 0;
  // Waits for the task's answer without a limit, so the task's receive on q is over before the
  // queues are deleted.
  ASSERT_EQ(msgQReceive(answer, &taskGot, sizeof taskGot, QN_WAIT_FOREVER), int(sizeof taskGot));
  EXPECT_EQ(taskGot, -1) << "another thread's receive times out";
  EXPECT_TRUE(qnguiFailures().empty());

  // The same call with the same time-out as in the task, but on the test's thread: here it brings
  // the window-closed message instead of -1.
  ASSERT_EQ(vgMsgQReceive2(&m, 3, q), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, GUI_MSG_WINDOW_CLOSED);
  ASSERT_EQ(qnguiFailures().size(), 1u);
  EXPECT_NE(qnguiFailures()[0].find("ran out"), std::string::npos);
  // A loop that ignores the close is cut off as one without a time-out is.
  int n = 0, last = 0;
  while ((last = vgMsgQReceive2(&m, 3, q)) == GUI_MESSAGE_SIZE && n < 1000) ++n;
  EXPECT_EQ(last, -1);
  EXPECT_LT(n, 100);
  msgQDelete(answer);
  msgQDelete(q);
}

// Task body for the waiting tests. The delay gives the receiver time to be waiting already; the
// drawing call then needs the toolkit from another thread, and the message goes out only after it
// has returned. A toolkit held shut by the waiting receive would block it here.
int postFromTask(uintptr_t queue, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                 uintptr_t, uintptr_t) {
  taskDelay(1);
  vgSetColorYUV(0xEB8080FF);
  vgRectFill(0, 0, 0, 9, 9);
  GuiMessage m{};
  m.type = 5000;  // the font preview task's end notice
  return msgQSend(static_cast<MSG_Q_ID>(queue), &m, 44, QN_WAIT_FOREVER, 0);
}

// With the script empty, a receive must not report the end at once when another task may still
// post. The empty wait leaves time for the task's message, and no failure may be noted.
TEST_F(Toolkit, ReceiveWaitsBrieflyForOtherTasks) {
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  qnguiSetEmptyWait(2000);
  TASK_ID task = taskSpawn("GuiPoster", 50, 8, 5000, postFromTask, q, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(task, QN_TASK_ERROR);
  GuiMessage m{};
  ASSERT_EQ(vgMsgQReceive2(&m, -1, q), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.type, 5000);
  EXPECT_TRUE(qnguiFailures().empty());
  msgQDelete(q);
}

// A requester opened from a driver step runs its loop inside the outer
// receive; while it waits, a task of it must still reach the toolkit.
TEST_F(Toolkit, NestedReceiveLetsOtherTasksUseTheToolkit) {
  MSG_Q_ID outer = msgQCreate(10, 44, 0), inner = msgQCreate(10, 44, 0);
  qnguiSetEmptyWait(2000);
  int innerType = 0;
  qnguiScriptAction([&] {
    TASK_ID task = taskSpawn("GuiPoster", 50, 8, 5000, postFromTask, inner, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(task, QN_TASK_ERROR);
    GuiMessage m{};
    ASSERT_EQ(vgMsgQReceive2(&m, -1, inner), GUI_MESSAGE_SIZE);
    innerType = m.type;
    // Scripted after the inner receive has returned; it gives the outer receive, still waiting
    // around this action, a message to return with.
    qnguiScriptKey('o');
  });
  auto start = std::chrono::steady_clock::now();
  GuiMessage m = receive(outer);
  // The bound catches a nested receive that keeps the task from drawing until the waiting is over.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  EXPECT_EQ(innerType, 5000);
  EXPECT_EQ(m.u.key.code, u'o');
  EXPECT_TRUE(qnguiFailures().empty());
  msgQDelete(outer);
  msgQDelete(inner);
}

// Steps can be tied to one queue, so that a side loop polling its own queue does not use up input
// meant for the main one. Target 0 lifts the tie for steps scripted later; those already queued
// keep theirs.
TEST_F(Toolkit, TargetedStepsWaitForTheirQueue) {
  MSG_Q_ID meter = msgQCreate(10, 44, 0), main = msgQCreate(10, 44, 0);
  qnguiScriptTarget(main);
  qnguiScriptKey('m');
  qnguiScriptTarget(0);
  GuiMessage m{};
  EXPECT_EQ(vgMsgQReceive2(&m, 0, meter), -1) << "a poll of another queue leaves the step";
  EXPECT_EQ(qnguiScriptPending(), 1u);
  ASSERT_EQ(vgMsgQReceive2(&m, -1, main), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.u.key.code, u'm');
  msgQDelete(meter);
  msgQDelete(main);
}

TEST_F(Toolkit, ReceiveFromADeletedQueueFails) {
  MSG_Q_ID q = msgQCreate(2, 44, 0);
  msgQDelete(q);
  GuiMessage m{};
  EXPECT_EQ(vgMsgQReceive2(&m, -1, q), -1);
  EXPECT_EQ(vgMsgQReceive2(&m, -1, 0), -1);
  // Scripted input for a full queue is reported, not lost in silence.
  MSG_Q_ID tiny = msgQCreate(1, 44, 0);
  // Both characters are sent in one step, but the queue holds a single message: the 'a' gets in,
  // the 'b' does not and is noted as a failure.
  qnguiScriptText(u"ab");
  ASSERT_EQ(vgMsgQReceive2(&m, -1, tiny), GUI_MESSAGE_SIZE);
  EXPECT_EQ(m.u.key.code, u'a');
  ASSERT_EQ(qnguiFailures().size(), 1u);
  EXPECT_NE(qnguiFailures()[0].find("could not be sent"), std::string::npos);
  msgQDelete(tiny);
}

// A named call can be made to fail once, to test how a caller copes. The failure uses itself up:
// the first panel is refused with errno set, the second is made, and both attempts are counted.
TEST_F(Toolkit, JournalAndInjectedFailures) {
  qnguiFailNext("vgCreatePanel");
  VgHandle root = vgCreateRootPanelNew(0, 0, 200, 200, 0x20, 0, 0);
  EXPECT_EQ(vgCreatePanel(root, 0, 0, 50, 50, 0x200, 0, 0), 0u);
  EXPECT_EQ(errno, 0x1510002);
  EXPECT_NE(vgCreatePanel(root, 0, 0, 50, 50, 0x200, 0, 0), 0u);
  EXPECT_EQ(qnguiCallCount("vgCreatePanel"), 2u);
  auto journal = qnguiJournal();
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[0].name, "vgCreateRootPanelNew");
  // Index 5 counts from the parent handle: parent, x, y, width, height, then the flag word 0x200.
  // The refused call is in the journal as well.
  EXPECT_EQ(journal[1].args[5], 0x200);
  // The journal holds the caller's calls only, not the toolkit's own.
  qnguiClearJournal();
  vgSetColorRGB(0xFF0000FF);
  vgGetNewGuiColorYUV(1);
  EXPECT_EQ(qnguiJournal().size(), 2u);
  qnguiFailNext("vgMsgQReceive2");
  GuiMessage m;
  EXPECT_EQ(vgMsgQReceive2(&m, 0, msgQCommandGet()), -1);
}

// Colour words hold Y, U, V and alpha from the top byte down. At video levels white has luma 235
// (0xEB), black 16 (0x10), and grey tones have both chroma parts at 128 (0x80). The results are
// checked against fixed words, a round trip through hue and saturation, and FFmpeg where it is
// installed.
TEST_F(Toolkit, ColourConversionsFollowBt601AtVideoLevels) {
  EXPECT_EQ(vgRGB2YUV(0xFFFFFFFF), 0xEB8080FFu);
  EXPECT_EQ(vgRGB2YUV(0x000000FF), 0x108080FFu);
  EXPECT_EQ(vgYUV2RGB(0xEB8080FF), 0xFFFFFFFFu);
  int32_t h, b, s, a;
  YuvaColor red = vgRGB2YUV(0xD23232FF);
  vgCalcHBSFromYUVANew(red, &h, &b, &s, &a);
  YuvaColor back = vgCalcYUVAFromHBSNew(h, b, s, a);
  // Going through hue, brightness and saturation rounds more than once, so each part may be off by
  // up to 2.
  for (int shift : {24, 16, 8}) EXPECT_NEAR(static_cast<int>((back >> shift) & 0xFF), static_cast<int>((red >> shift) & 0xFF), 2);
  int32_t u, v;
  vgCalcUVFromHSNew(112, h + 180, &u, &v);
  // The signed u and v must lie on the same side of zero as the red's stored parts lie of 128; for
  // this red U is below and V above.
  EXPECT_EQ(u > 0, static_cast<int>((red >> 16) & 0xFF) > 128);
  EXPECT_EQ(v > 0, static_cast<int>((red >> 8) & 0xFF) > 128);

  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  // FFmpeg's own RGB to limited-range BT.601 conversion.
  const uint32_t colours[] = {0xD23232FF, 0x3E4D59FF, 0x20A040FF, 0x808080FF};
  fs::path in = fs::temp_directory_path() / ("rgb_" + std::to_string(getpid()) + ".raw");
  {
    std::ofstream out(in, std::ios::binary);
    for (uint32_t c : colours) {
      // Takes red, green and blue from the top three bytes and leaves the alpha out, as the rgb24
      // format wants three bytes a pixel.
      char rgb[3] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8)};
      out.write(rgb, 3);
    }
  }
  int status = 0;
  std::string yuv = runCommand("ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s 4x1 -i " + in.string() +
                                   " -sws_flags accurate_rnd+full_chroma_int -color_range tv -colorspace bt470bg"
                                   " -pix_fmt yuv444p -f rawvideo -",
                               &status);
  fs::remove(in);
  ASSERT_EQ(status, 0);
  // yuv444p is planar: four Y bytes, then four U, then four V, which is why the loop below reads
  // at i, 4 + i and 8 + i.
  ASSERT_EQ(yuv.size(), 12u);
  for (int i = 0; i < 4; ++i) {
    YuvaColor ours = vgRGB2YUV(colours[i]);
    EXPECT_NEAR(static_cast<int>(ours >> 24), static_cast<uint8_t>(yuv[i]), 1) << i;
    EXPECT_NEAR(static_cast<int>((ours >> 16) & 0xFF), static_cast<uint8_t>(yuv[4 + i]), 1) << i;
    EXPECT_NEAR(static_cast<int>((ours >> 8) & 0xFF), static_cast<uint8_t>(yuv[8 + i]), 1) << i;
  }
}

TEST_F(Toolkit, ImageFormatsConvertBothWays) {
  GuiImage* yuva = vgAllocImage(2, 6, 2);
  ASSERT_NE(yuva, nullptr);
  auto* px = static_cast<uint32_t*>(yuva->data);
  // Only the luma differs from pixel to pixel, 0x50 up to 0x5B. The chroma is the same throughout,
  // so formats that share it between neighbouring pixels can still give back identical bytes.
  for (int i = 0; i < 12; ++i) px[i] = 0x508070FFu + (static_cast<uint32_t>(i) << 24);
  for (uint32_t format : {0x40u, 0x80u, 0x1000u, 0x4000u}) {
    GuiImage* converted = vgConvertImage(yuva, format);
    ASSERT_NE(converted, nullptr) << format;
    GuiImage* back = vgConvertImage(converted, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 6);
    EXPECT_EQ(back->height, 2);
    // 48 bytes are the 12 pixels of 4 bytes each; rows, order and alpha must all survive the way
    // there and back.
    EXPECT_EQ(std::memcmp(back->data, yuva->data, 48), 0) << std::hex << format;
    vgFreeImage(converted);
    vgFreeImage(back);
  }
  // RGBA words for the operator library's RGBA type.
  GuiImage* rgba = vgConvertImage(yuva, 1);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(static_cast<uint32_t*>(rgba->data)[0], vgYUV2RGB(px[0]));
  EXPECT_EQ(rgba->bytesPerRow, 24u);
  vgFreeImage(rgba);
  EXPECT_EQ(vgAllocImage(0x8, 4, 4), nullptr) << "no known format";
  vgFreeImage(yuva);
}

// The colour fields of the palette requester and the fill editor write 4:2:2
// images of format 0x40 chroma byte first: U Y0 V Y1.
TEST_F(Toolkit, FourTwoTwoImagesCarryChromaFirst) {
  GuiImage* field = vgAllocImage(0x40, 4, 1);
  ASSERT_NE(field, nullptr);
  // Each four bytes hold two pixels, U 5A, Y0 51, V F0, Y1 80. On the screen they become
  // 0x515AF0FF and 0x805AF0FF, which share their chroma and differ in luma.
  const uint8_t bytes[8] = {0x5A, 0x51, 0xF0, 0x80, 0x5A, 0x51, 0xF0, 0x80};
  std::memcpy(field->data, bytes, sizeof bytes);
  ASSERT_EQ(vgWriteImage(0, field, 10, 10), 0);
  EXPECT_EQ(qnguiScreenPixel(10, 10), 0x515AF0FFu);
  EXPECT_EQ(qnguiScreenPixel(11, 10), 0x805AF0FFu);
  GuiImage* luma = vgConvertImage(field, 0x80);
  ASSERT_NE(luma, nullptr);
  const uint8_t lumaFirst[4] = {0x51, 0x5A, 0x80, 0xF0};
  EXPECT_EQ(std::memcmp(luma->data, lumaFirst, 4), 0) << "0x80 is the luma-first order";
  vgFreeImage(luma);

  if (!haveTool("ffmpeg")) {
    // GTEST_SKIP leaves the test at once, so the image is freed before it.
    vgFreeImage(field);
    GTEST_SKIP() << "ffmpeg not installed";
  }
  // FFmpeg reads the same bytes as its chroma-first 4:2:2 (uyvy422).
  GuiImage* rgba = vgConvertImage(field, 1);
  ASSERT_NE(rgba, nullptr);
  fs::path in = fs::temp_directory_path() / ("uyvy_" + std::to_string(getpid()) + ".raw");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  int status = 0;
  std::string rgb = runCommand("ffmpeg -v error -f rawvideo -pix_fmt uyvy422 -s 4x1 -i " + in.string() +
                                   " -sws_flags accurate_rnd+full_chroma_int -pix_fmt rgb24 -f rawvideo -",
                               &status);
  fs::remove(in);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(rgb.size(), 12u);
  for (int i = 0; i < 4; ++i) {
    uint32_t ours = static_cast<uint32_t*>(rgba->data)[i];
    for (int c = 0; c < 3; ++c) {
      // The shift walks through red, green and blue at 24, 16 and 8. The allowance of 3 covers the
      // different rounding of the two converters.
      EXPECT_NEAR(static_cast<int>((ours >> (24 - 8 * c)) & 0xFF), static_cast<uint8_t>(rgb[3 * i + c]), 3)
          << "pixel " << i << " channel " << c;
    }
  }
  vgFreeImage(rgba);
  vgFreeImage(field);
}

// A YUVA picture written on the screen: its opaque pixels replace the
// screen's and the others blend over it, wherever they stand in a row and
// wherever the row's visible part begins.
TEST_F(Toolkit, WrittenPicturesBlendTheirTranslucentPixelsAmongOpaqueOnes) {
  constexpr uint32_t kBackground = 0x10808000u | 0xFF;
  constexpr int w = 70;
  vgRectFillColorMonitor(0, 0, 0, 199, 9, kBackground, 0);
  GuiImage* image = vgAllocImage(2, w, 2);
  ASSERT_NE(image, nullptr);
  auto* px = static_cast<uint32_t*>(image->data);
  for (int i = 0; i < 2 * w; ++i) px[i] = 0xA0607000u | 0xFF;
  // Columns that are fully see-through or half so, spread among opaque ones and including the last
  // of the row. A writer that copies runs of opaque pixels has to stop and start again at each of
  // them.
  const int clear[] = {17, 34, 69}, half[] = {40, 47};
  for (int c : clear) px[w + c] = px[c] = 0xA0607000u;
  for (int c : half) px[w + c] = px[c] = 0xA0607080u;
  // The second place cuts off the first three columns at the screen's edge, so the see-through
  // columns fall elsewhere in the visible part of the row.
  for (int x0 : {20, -3}) {
    ASSERT_EQ(vgWriteImage(0, image, x0, 2), 0);
    for (int c = std::max(0, -x0); c < w; ++c) {
      // The picture starts at row 2, so row 3 shows its second line.
      const uint32_t shown = qnguiScreenPixel(x0 + c, 3);
      const bool isClear = std::find(std::begin(clear), std::end(clear), c) != std::end(clear);
      const bool isHalf = std::find(std::begin(half), std::end(half), c) != std::end(half);
      if (isClear) {
        EXPECT_EQ(shown, kBackground) << x0 << " " << c;
      } else if (isHalf) {
        EXPECT_NE(shown, kBackground) << x0 << " " << c;
        // A half-clear pixel must be a mixture: neither the background left alone nor the
        // picture's colour put down whole.
        EXPECT_NE(shown, px[c] | 0xFF) << x0 << " " << c;
      } else {
        EXPECT_EQ(shown, px[c]) << x0 << " " << c;
      }
    }
    // Puts the plain background back, or the second round would blend over what the first one
    // left.
    vgRectFillColorMonitor(0, 0, 0, 199, 9, kBackground, 0);
  }
  vgFreeImage(image);
}

TEST_F(Toolkit, FramebufferShowsFillsAndWrittenImages) {
  VgHandle root = vgCreateRootPanelNew(100, 50, 400, 300, 0x20, 0, 0);
  vgSetColorYUV(0x515AF0FF);  // red at video levels
  ASSERT_EQ(vgRectFill(root, 10, 20, 29, 39), 0);
  // The panel starts at 100, 50, so the filled corners 10, 20 and 29, 39 fall on 110, 70 and 129,
  // 89.
  EXPECT_EQ(qnguiScreenPixel(110, 70), 0x515AF0FFu);
  EXPECT_EQ(qnguiScreenPixel(129, 89), 0x515AF0FFu);
  EXPECT_NE(qnguiScreenPixel(130, 89), 0x515AF0FFu) << "corners are inclusive";
  EXPECT_NE(qnguiScreenPixel(109, 70), 0x515AF0FFu);

  GuiImage* image = vgAllocImage(2, 8, 4);
  auto* px = static_cast<uint32_t*>(image->data);
  for (int i = 0; i < 32; ++i) px[i] = 0x29F06EFF;  // blue
  ASSERT_EQ(vgWriteImage(root, image, 200, 100), 0);
  EXPECT_EQ(qnguiScreenPixel(300, 150), 0x29F06EFFu);
  EXPECT_EQ(qnguiScreenPixel(307, 153), 0x29F06EFFu);
  EXPECT_NE(qnguiScreenPixel(308, 153), 0x29F06EFFu);
  // A field image shows each row twice.
  GuiImage field = *image;
  // The copied record shares the pixel data with image and differs only in its flags, so freeing
  // image alone is right.
  field.flags = 0x12;
  ASSERT_EQ(vgWriteImage(0, &field, 0, 600), 0);
  // Four rows shown twice fill 600 to 607, and 607 is the last of them.
  EXPECT_EQ(qnguiScreenPixel(0, 607), 0x29F06EFFu);
  // Partly off the screen on every side: what is on it shows, nothing else is touched.
  ASSERT_EQ(vgWriteImage(0, &field, -4, -3), 0);
  // The 8 x 4 picture would reach 1283, 721 on a screen that ends at 1279, 719; just its first
  // four columns and two rows show.
  ASSERT_EQ(vgWriteImage(0, image, 1276, 718), 0);
  EXPECT_EQ(qnguiScreenPixel(0, 0), 0x29F06EFFu);
  EXPECT_EQ(qnguiScreenPixel(1279, 719), 0x29F06EFFu);
  vgFreeImage(image);

  // The clip rectangle holds drawing in.
  vgSetClipRect(0, 0, 0, 49, 49);
  vgSetColorYUV(0xEB8080FF);
  vgRectFill(0, 40, 40, 60, 60);
  // The fill runs from 40 to 60 and the clip ends at 49: 45 is painted, 55 is not.
  EXPECT_EQ(qnguiScreenPixel(45, 45), 0xEB8080FFu);
  EXPECT_NE(qnguiScreenPixel(55, 55), 0xEB8080FFu);

  fs::path png = fs::path(QN_TEST_BINARY_DIR) / "framebuffer.png";
  ASSERT_EQ(qnguiDumpPng(png.string()), 0);
  if (!haveTool("identify")) GTEST_SKIP() << "ImageMagick identify not installed";
  int status = 0;
  std::string out = runCommand("identify -format '%w %h' " + png.string(), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "1280 720");
  // The red square reads back as red from the PNG.
  out = runCommand("convert " + png.string() + " -format '%[pixel:p{115,75}]' info:", &status);
  ASSERT_EQ(status, 0);
  // 115, 75 lies inside the red square drawn from 110, 70. Its video-level word converts to red
  // 254, not a full 255, because of rounding.
  EXPECT_NE(out.find("(254,0,0)"), std::string::npos) << out;
}

// Plays what a drag loop receives: a press that leaves the button held, pointer moves, and the
// release. The state word says held in the first message and is 0 in the release, which is how
// such a loop knows when to stop.
TEST_F(Toolkit, DragLoopInputIsScripted) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 300, 100, 0x10, 0, 0);
  VgHandle move = vgAddImageButton(root, 10, 10, 40, 40, nullptr, 0x80000, nullptr);
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  qnguiScriptPressHeld(move);
  qnguiScriptPointer(120, 60);
  qnguiScriptButton(0x81, 120, 60, 0);
  GuiMessage m = receive(q);
  EXPECT_EQ(m.u.gadget.id, move);
  EXPECT_EQ(m.state, static_cast<uint32_t>(BUTTON_HELD));
  m = receive(q);
  EXPECT_EQ(m.type, GUI_MSG_POINTER_MOVE);
  EXPECT_EQ(m.u.pointer.x, 120);
  int16_t px, py;
  vgGetPointerPos(&px, &py);
  // The pointer's stored place follows the move message, so a loop that asks for the place instead
  // of reading the message gets the same answer.
  EXPECT_EQ(py, 60);
  m = receive(q);
  EXPECT_EQ(m.type, GUI_MSG_BUTTON);
  EXPECT_EQ(m.u.button.code, 0x81);
  EXPECT_EQ(m.state, 0u);
  msgQDelete(q);
}

// The pointer shapes of the drag loops and the classic GUI are tag lists.
TEST_F(Toolkit, PointerAttributesAreATagList) {
  uint32_t pixels[18 * 18] = {};
  // Pairs of a tag and its value, closed by a tag of 0: tags 7, 8, 9 and 3 are set here. The
  // caller must supply the closing 0, because the argument count is not passed.
  ASSERT_EQ(vgSetPointerAttrs(7, pixels, 8, 18, 9, 18, 3, 3, 0), 0);
  QnguiToolkitState words = qnguiState();
  EXPECT_EQ(words.pointerAttrs[7], reinterpret_cast<uintptr_t>(pixels));
  EXPECT_EQ(words.pointerAttrs[8], 18u);
  EXPECT_EQ(words.pointerAttrs[9], 18u);
  EXPECT_EQ(words.pointerAttrs[3], 3u);
  ASSERT_EQ(vgSetPointerAttrs(3, 1, 0), 0);
  // The first 0 after the 5 is its value; the second one ends the list. A zero value must not be
  // taken for the end.
  ASSERT_EQ(vgSetPointerAttrs(5, 0, 0, 0), 0);
  words = qnguiState();
  EXPECT_EQ(words.pointerAttrs[3], 1u);
  EXPECT_EQ(words.pointerAttrs[5], 0u);
  auto journal = qnguiJournal();
  ASSERT_EQ(journal.size(), 3u);
  // The journal keeps the pairs without the closing 0.
  EXPECT_EQ(journal[1].args, (std::vector<intptr_t>{3, 1}));
  qnguiFailNext("vgSetPointerAttrs");
  EXPECT_EQ(vgSetPointerAttrs(2, 0, 0), -1);
}

// The resource library's picture record, as it lays it out.
struct TestResImage {
  // Records of this type are cast to the toolkit's ResImage, so the order and widths of the fields
  // must stay as they are.
  uint32_t width;
  uint32_t height;
  uint8_t flags;
  uint32_t* palette;
  uint32_t* pixels;
};

TEST_F(Toolkit, ResourcePicturesConvertAndScale) {
  uint32_t rgba[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFF00};
  TestResImage res{2, 2, 0x20, nullptr, rgba};
  GuiImage* image = vgConvertResImage(reinterpret_cast<const ResImage*>(&res));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->flags & 0xFF, 2u);
  auto* px = static_cast<uint32_t*>(image->data);
  EXPECT_EQ(px[0], vgRGB2YUV(0xFF0000FF));
  // The last source pixel is white with alpha 0; converting the colour must leave it see-through.
  EXPECT_EQ(px[3] & 0xFF, 0u) << "alpha kept";
  vgFreeImage(image);
  VgHandle root = vgCreateRootPanelNew(0, 0, 200, 200, 0x10, 0, 0);
  ASSERT_EQ(vgScaleAndWriteResImage(root, reinterpret_cast<const ResImage*>(&res), 10, 10, 20, 20), 0);
  // Scaled from 2 x 2 to 20 x 20, each source pixel covers a block of 10 x 10. The points checked
  // are in the top left, top right and bottom left blocks.
  EXPECT_EQ(qnguiScreenPixel(15, 15), vgRGB2YUV(0xFF0000FF));
  EXPECT_EQ(qnguiScreenPixel(25, 15), vgRGB2YUV(0x00FF00FF));
  EXPECT_EQ(qnguiScreenPixel(15, 25), vgRGB2YUV(0x0000FFFF));
}

TEST_F(Toolkit, OverlayTakesYuvaAndFieldBuffers) {
  uint32_t pixels[4] = {0xEB8080FF, 0xEB8080FF, 0x108080FF, 0x108080FF};
  // 8 is the length of a row in bytes, two pixels of four bytes. The first row is white and the
  // second black, so swapped rows would show.
  ASSERT_EQ(vgmxYUVAtoOvl(pixels, 0, 8, 10, 10, 2, 2), 0);
  EXPECT_EQ(qnguiOverlayPixel(11, 10), 0xEB8080FFu);
  EXPECT_EQ(qnguiOverlayPixel(11, 11), 0x108080FFu);
  std::vector<uint8_t> field(1280 * 2 * 4, 0);
  // Four bytes hold two pixels with the luma first: 200, 100, 200, 150 is Y0, U, Y1, V. In the
  // overlay's words that is 0xC86496FF.
  for (size_t i = 0; i < field.size(); i += 4) field[i] = 200, field[i + 1] = 100, field[i + 2] = 200, field[i + 3] = 150;
  ASSERT_EQ(vgmxCopyMX2Ovl(field.data(), 0, 1, 4, 1, 100, 0, 2, 1), 0);
  // Field rows are shown twice: field row 1 covers overlay rows 2 and 3, and field row 0 of the
  // second rectangle covers rows 0 and 1.
  EXPECT_EQ(qnguiOverlayPixel(3, 2), 0xC86496FFu);
  EXPECT_EQ(qnguiOverlayPixel(3, 3), 0xC86496FFu);
  EXPECT_EQ(qnguiOverlayPixel(101, 1), 0xC86496FFu);
}

TEST_F(Toolkit, MarkerRectanglesAreKept) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 640, 480, 0x10, 0, 0);
  VgMarker marker = vgInitMarkerRect(200, 100);
  ASSERT_NE(marker, 0u);
  ASSERT_EQ(vgDrawMarkerRect(marker, root, 10, 20, 300, 50), 0);
  int x, y, w, h;
  bool shown, active;
  ASSERT_TRUE(qnguiMarker(marker, &x, &y, &w, &h, &shown, &active));
  // The marker was made for at most 200 x 100, so the 300 asked for is cut to 200.
  EXPECT_EQ(w, 200) << "held to its maximum";
  EXPECT_TRUE(shown);
  vgMoveMarkerRect(marker, 30, 40);
  vgActivateMarkerRect(marker, 1);
  ASSERT_TRUE(qnguiMarker(marker, &x, &y, &w, &h, &shown, &active));
  EXPECT_EQ(x, 30);
  EXPECT_TRUE(active);
  vgRemoveMarkerRect(marker);
  // Removing only hides the marker; it is still known and can be asked about. After it is freed
  // the question fails.
  ASSERT_TRUE(qnguiMarker(marker, &x, &y, &w, &h, &shown, &active));
  EXPECT_FALSE(shown);
  EXPECT_EQ(vgFreeMarkerRect(marker), 0);
  EXPECT_FALSE(qnguiMarker(marker, &x, &y, &w, &h, &shown, &active));
}

// A panel with one gadget of each kind, dumped for a person to look at.
TEST_F(Toolkit, PanelOfEveryKindDumpsLegibly) {
  EveryKind k;
  buildEveryKind(k);
  vgDisableElement(k.sub, k.click);
  vgActivateElement(k.sub, k.toggle);
  vgChangeElement(k.sub, k.check, 0x3C, 1, 0);
  vgChangeElement(k.sub, k.list, 0x11, 1, 0);
  vgChangeElement(k.sub, k.popup, 0x1B, 1, 0);
  vgChangeElement(k.root, k.bar, 3, 120, 0);
  fs::path png = fs::path(QN_TEST_BINARY_DIR) / "every_gadget.png";
  ASSERT_EQ(qnguiDumpPng(png.string()), 0);
  // Text pixels stand out from the panel around them: a label's box holds
  // light pixels.
  QnguiGadgetInfo info;
  ASSERT_TRUE(qnguiGadget(k.textButton, &info));
  int light = 0;
  for (int y = info.screenY; y < info.screenY + info.height; ++y) {
    // The top byte of a screen word is the luma; above 200 it is near white, as the text on the
    // button is.
    for (int x = info.screenX; x < info.screenX + info.width; ++x) light += (qnguiScreenPixel(x, y) >> 24) > 200;
  }
  EXPECT_GT(light, 20) << "the button's text is drawn";
  vgFreeImage(k.image);
}

}  // namespace

// Box text wraps at blanks into the box's width and shows as many lines as
// the box is high, as a requester that sizes its box with vgWrapTextLength
// expects: the framebuffer holds ink in both rows of a two-line message, and
// none past the box.
TEST_F(Toolkit, BoxTextWrapsIntoTheLinesItsBoxHolds) {
  const char16_t* message = u"Disk full: the title was not saved";
  const int cw = vgTextLength(u"m");
  // Room for twenty of the wide letter m. "Disk full: the title" has twenty characters and fits;
  // with the next word it would have 24, so the break comes before "was".
  const int maxWidth = 20 * cw;
  int lines = 0;
  const int width = vgWrapTextLength(message, 0, maxWidth, &lines);
  ASSERT_EQ(lines, 2);
  EXPECT_EQ(width, vgTextLength(u"Disk full: the title"));
  const int pitch = vgGetFontHeight(0) + vgGetAddHeight();
  // The box is exactly two line pitches high and as wide as the first line, so neither direction
  // leaves slack that could hide an overflow.
  const int x = 40, y = 40, h = pitch * lines;
  VgHandle root = vgCreateRootPanelNew(20, 20, 400, 200, 0x20, 0, 0);
  ASSERT_NE(root, 0u);
  vgSetTextMode(0);
  vgSetColorRGB(0xFFFFFFFF);
  ASSERT_EQ(vgBoxText(root, message, x, y, width, h, 0), 0);
  int ox = 0, oy = 0;
  {
    VgRect r{};
    ASSERT_EQ(vgGetPanelRect(root, &r), 0);
    ox = r.x;
    oy = r.y;
  }
  // Sampled a little to the right of the box, where no text may reach, to get the panel's own
  // ground colour.
  const uint32_t background = qnguiScreenPixel(ox + x + width + 4, oy + y + 2);
  auto inkIn = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int py = y0; py <= y1; ++py)
      for (int px = x0; px <= x1; ++px) n += qnguiScreenPixel(px, py) != background;
    return n;
  };
  // Rows of the two lines: the first pitch of the box, then the second.
  const int left = ox + x, top = oy + y;
  // The second line is the shorter one. The strip to the right of this width must hold ink in the
  // first row and none in the second.
  const int secondWidth = vgTextLength(u"was not saved");
  EXPECT_GT(inkIn(left + secondWidth, top, left + width - 1, top + pitch - 1), 0) << "the first line's tail";
  EXPECT_GT(inkIn(left, top + pitch, left + cw - 1, top + 2 * pitch - 1), 0) << "the second line at the left";
  EXPECT_EQ(inkIn(left + secondWidth, top + pitch, left + width - 1, top + 2 * pitch - 1), 0)
      << "the second line is no longer than its words";
  EXPECT_EQ(inkIn(left + width, top, left + width + 3 * cw, top + 2 * pitch - 1), 0) << "ink past the box";
  qnguiDumpPng(::testing::TempDir() + "boxtext_two_lines.png");
  vgRemoveRootPanel(root);
}

namespace {
// Pixels of a screen rectangle (inclusive) that differ from the colour given.
int inkCount(int x0, int y0, int x1, int y1, uint32_t background) {
  // Both corners are included, so 110 to 189 is 80 pixels wide, as the boxes passed to vgBoxText
  // are.
  int n = 0;
  for (int py = y0; py <= y1; ++py)
    for (int px = x0; px <= x1; ++px) n += qnguiScreenPixel(px, py) != background;
  return n;
}
}  // namespace

// What a panel's owner draws in it (texts, frames, fills) is part of the
// panel: a repaint, or a window closed over it, shows it again; drawing the
// same again changes nothing, and a fill over a text takes the text away.
TEST_F(Toolkit, WhatIsDrawnInAPanelOutlivesARepaint) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 600, 200, 0x20, 0, 0);
  VgHandle sub = vgCreatePanel(root, 100, 50, 400, 100, 0, 0, 0);
  ASSERT_NE(sub, 0u);
  // Taken from an empty corner of the sub-panel before anything is drawn in it.
  const uint32_t background = qnguiScreenPixel(101, 51);
  vgSetTextMode(1);
  vgSetColorYUV(0xEB8080FF);
  ASSERT_EQ(vgBoxText(sub, u"Paste", 10, 10, 80, 24, 0x212), 0);
  ASSERT_EQ(vgDrawBox(sub, 200, 0, 200, 99, 0x100), 0);
  vgSetColorYUV(0x515AF0FF);
  // Panel places 300 to 319 are screen places 400 to 419, since the sub-panel starts at 100, 50;
  // the later check at 405, 65 lies inside.
  ASSERT_EQ(vgRectFill(sub, 300, 10, 319, 29), 0);
  // The whole screen is kept and compared pixel for pixel after each repaint, so a shift, a lost
  // drawing or a doubled blend would show.
  const std::vector<uint32_t> drawn = qnguiScreen(nullptr, nullptr);
  const int textInk = inkCount(110, 60, 189, 83, background);
  ASSERT_GT(textInk, 40);

  qnguiRepaint();
  EXPECT_EQ(qnguiScreen(nullptr, nullptr), drawn) << "a repaint";
  VgHandle over = vgCreateRootPanelNew(50, 40, 400, 120, 0x20, 0, 0);
  vgShowPanel(over);
  // The window covers the text's place, so the count has to differ there; otherwise closing it
  // would prove nothing.
  EXPECT_NE(inkCount(110, 60, 189, 83, background), textInk);
  vgRemoveRootPanel(over);
  EXPECT_EQ(qnguiScreen(nullptr, nullptr), drawn) << "a window closed over the panel";
  vgSetColorYUV(0xEB8080FF);
  ASSERT_EQ(vgBoxText(sub, u"Paste", 10, 10, 80, 24, 0x212), 0);
  qnguiRepaint();
  EXPECT_EQ(qnguiScreen(nullptr, nullptr), drawn) << "the same text drawn again: its edges are not blended twice";

  // The fill ends at panel column 199, one short of the line at 200, so it takes the text away and
  // leaves the line and the square.
  ASSERT_EQ(vgFillBackground(sub, 0, 0, 199, 99, 2, 0), 0);
  qnguiRepaint();
  EXPECT_EQ(inkCount(110, 60, 189, 83, background), 0) << "filled over";
  // Compares the line's upper part with its lowest pixel; a line damaged beside the fill would
  // differ between the two.
  EXPECT_EQ(qnguiScreenPixel(300, 60), qnguiScreenPixel(300, 149)) << "the separator line stays";
  EXPECT_EQ(qnguiScreenPixel(405, 65), 0x515AF0FFu) << "and so does the red square";

  // Removed with its panel.
  vgRemovePanel(sub);
  qnguiRepaint();
  EXPECT_NE(qnguiScreenPixel(405, 65), 0x515AF0FFu);
  vgRemoveRootPanel(root);
}

// A repaint plays what a panel's owner drew and the panels inside it in the
// order they reached the screen: a question's text drawn on a window over its
// inner panel stays over it, a text that a later panel covered stays covered.
TEST_F(Toolkit, DrawingsAndSubPanelsRepaintInTheirOrder) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 600, 200, 0x20, 0, 0);
  VgHandle inner = vgCreatePanel(root, 100, 50, 400, 100, 0, 0, 0);
  ASSERT_NE(inner, 0u);
  const uint32_t background = qnguiScreenPixel(101, 51);
  vgSetTextMode(1);
  vgSetColorYUV(0x101010FF);
  ASSERT_EQ(vgBoxText(root, u"Delete it?", 110, 60, 200, 24, 0x51), 0);
  // Drawn where the later panel will stand, rows 150 to 189. The repaint must cover it again
  // instead of bringing it to the front.
  ASSERT_EQ(vgBoxText(root, u"Hidden", 110, 160, 100, 24, 0x51), 0);
  const int question = inkCount(110, 60, 309, 83, background);
  ASSERT_GT(question, 40);
  VgHandle later = vgCreatePanel(root, 100, 150, 400, 40, 0, 0, 0);
  ASSERT_NE(later, 0u);
  const std::vector<uint32_t> drawn = qnguiScreen(nullptr, nullptr);
  qnguiRepaint();
  EXPECT_EQ(inkCount(110, 60, 309, 83, background), question);
  // The comparison of the whole screen also covers the "Hidden" text, which would show through if
  // drawings were replayed after the panels.
  EXPECT_EQ(qnguiScreen(nullptr, nullptr), drawn);
  vgRemoveRootPanel(root);
}

// A sub-panel's title stands on a tab over its top edge when its parent
// leaves a row there, so that the panel's first row of gadgets stays free;
// at its parent's top it takes a strip of its own inside. Removing the panel
// takes the tab away too.
TEST_F(Toolkit, SubPanelTitlesStandOverTheirTopEdge) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 600, 300, 0x20, 0, 0);
  const uint32_t background = qnguiScreenPixel(300, 10);
  // This panel starts at row 40 and leaves room above it for the title; the next one starts at its
  // parent's top and has none.
  VgHandle framed = vgCreatePanel(root, 100, 40, 300, 100, 0x40, 0, 0);
  VgHandle atTop = vgCreatePanel(root, 420, 0, 150, 30, 0x40, 0, 0);
  ASSERT_EQ(vgDrawPanelTitle(framed, u"Character", 0), 0);
  ASSERT_EQ(vgDrawPanelTitle(atTop, u"Inside", 0), 0);
  VgHandle button = vgAddTextButton(framed, 8, 8, 100, 24, u"Colour", 0, nullptr);
  ASSERT_NE(button, 0u);
  qnguiRepaint();
  EXPECT_GT(inkCount(108, 20, 180, 39, background), 40) << "the tab above the frame";
  // A point near the right end of the panel at the top, far from the short title, gives the ground
  // colour of the title strip.
  const uint32_t inside = qnguiScreenPixel(567, 6);
  EXPECT_GT(inkCount(428, 2, 480, 20, inside), 20) << "the strip inside the panel at the top";
  vgRemovePanel(framed);
  // The rectangle takes in the tab's rows 20 to 39 as well as the panel's 40 to 139.
  EXPECT_EQ(inkCount(100, 20, 399, 139, background), 0) << "gone with its panel";
  vgRemoveRootPanel(root);
}

// What the owner of an image slider draws on the screen under it is the
// slider's track: moving the slider redraws its cross over that track, and a
// repaint shows the track again.
TEST_F(Toolkit, AnImageSliderKeepsTheTrackDrawnUnderIt) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 400, 200, 0x20, 0, 0);
  VgHandle slider = vgAddImageSlider(root, 20, 20, 300, 60, 0, 359, 100, 0, 0, 0, 0x30000, nullptr);
  ASSERT_NE(slider, 0u);
  QnguiGadgetInfo info;
  ASSERT_TRUE(qnguiGadget(slider, &info));
  vgSetColorYUV(0x515AF0FF);
  // Handle 0 draws in screen coordinates and not through the panel, one vertical line for each
  // column of the slider.
  for (int x = info.screenX; x < info.screenX + info.width; ++x)
    vgLine(0, x, info.screenY, x, info.screenY + info.height - 1);
  // On 300 pixels for 0 to 359 the cross stands near column 84 and is dragged to about 167, so
  // column 250 stays clear of it both times.
  const int cx = info.screenX + 250, cy = info.screenY + 10;  // away from the cross
  ASSERT_EQ(qnguiScreenPixel(cx, cy), 0x515AF0FFu);
  MSG_Q_ID q = msgQCreate(10, 44, 0);
  qnguiScriptDrag(slider, 200L << 16);
  // Takes the three messages of the drag; the last one must be through before the screen is looked
  // at.
  for (int i = 0; i < 3; ++i) receive(q);
  EXPECT_EQ(qnguiScreenPixel(cx, cy), 0x515AF0FFu) << "after a drag";
  qnguiRepaint();
  EXPECT_EQ(qnguiScreenPixel(cx, cy), 0x515AF0FFu) << "after a repaint";
  EXPECT_TRUE(qnguiFailures().empty());
  msgQDelete(q);
  vgRemoveRootPanel(root);
}

// A panel keeps a copy of each picture written into it, within a bounded
// share: an opaque picture replaces what lay under it, and past the share the
// oldest pictures are forgotten. Pictures on the screen itself are not kept.
TEST_F(Toolkit, PicturesKeptInAPanelStayWithinItsShare) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 1280, 720, 0x20, 0, 0);
  ASSERT_NE(root, 0u);
  // One column past the last marked pixel, which will stand at 139.
  const uint32_t background = qnguiScreenPixel(140, 100);
  constexpr int kSide = 1024, kPictures = 40;  // 4 MB each, 160 MB in all
  std::vector<GuiImage*> pictures;
  for (int k = 0; k < kPictures; ++k) {
    GuiImage* p = vgAllocImage(2, kSide, kSide);  // YUVA words
    ASSERT_NE(p, nullptr);
    for (int r = 0; r < kSide; ++r) {
      // Rows are reached through bytesPerRow, since a row may be longer in memory than its pixels.
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(p->data) + size_t(r) * p->bytesPerRow);
      std::fill(row, row + kSide, 0u);  // see-through but for one pixel a picture
    }
    // Picture k marks pixel k of its top row, so on the screen column 100 + k tells whether that
    // picture is still kept.
    reinterpret_cast<uint32_t*>(p->data)[k] = 0x515AF0FF;
    ASSERT_EQ(vgWriteImage(root, p, 100, 100), 0);
    pictures.push_back(p);
  }
  qnguiRepaint();
  EXPECT_EQ(qnguiScreenPixel(100, 100), background) << "the first picture is forgotten";
  EXPECT_EQ(qnguiScreenPixel(100 + kPictures - 1, 100), 0x515AF0FFu) << "the last is kept";

  // An opaque picture over them all is the only one left.
  GuiImage* cover = pictures.front();
  for (int r = 0; r < kSide; ++r) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(cover->data) + size_t(r) * cover->bytesPerRow);
    std::fill(row, row + kSide, 0x10808000u | 0xFF);
  }
  ASSERT_EQ(vgWriteImage(root, cover, 100, 100), 0);
  qnguiRepaint();
  // The last picture's red mark was at this place; black shows that the cover lies over it after
  // the repaint.
  EXPECT_EQ(qnguiScreenPixel(100 + kPictures - 1, 100), 0x108080FFu);

  // On the screen: drawn, and gone at the next repaint.
  ASSERT_EQ(vgWriteImage(0, cover, 0, 0), 0);
  EXPECT_EQ(qnguiScreenPixel(500, 10), 0x108080FFu);
  qnguiRepaint();
  EXPECT_NE(qnguiScreenPixel(500, 10), 0x108080FFu);
  // The panel keeps its own copies, so the caller still frees each picture, the reused first one
  // among them.
  for (GuiImage* p : pictures) vgFreeImage(p);
  vgRemoveRootPanel(root);
}

// A label takes its text's width and a small gap left of its gadget: it is
// drawn whole where the caller left just that room, as far as where it has
// room to spare.
TEST_F(Toolkit, LabelsStandWholeJustLeftOfTheirGadgets) {
  VgHandle root = vgCreateRootPanelNew(0, 0, 600, 200, 0x20, 0, 0);
  VgHandle tight = vgCreatePanel(root, 20, 20, 300, 40, 0, 0, 0);
  VgHandle roomy = vgCreatePanel(root, 20, 100, 300, 40, 0, 0, 0);
  GadgetExtension* ext = vgAllocGadExt();
  ext->label = u"3D";
  const int room = vgTextLength(u"3D") + 4;  // the text and four pixels of gap
  // The check box starts exactly where the label's room ends, so the label has to begin at the
  // panel's left edge.
  ASSERT_NE(vgAddCheckBox(tight, room, 8, 32, 24, 0, 0, ext), 0u);
  ASSERT_NE(vgAddCheckBox(roomy, 200, 8, 32, 24, 0, 0, ext), 0u);
  vgFreeGadExt(ext);
  qnguiRepaint();
  const uint32_t background = qnguiScreenPixel(21, 21);
  // The roomy check box starts at screen column 20 + 200, and its label is looked for in the same
  // number of columns to the left of it as the tight one has.
  const int whole = inkCount(20 + 200 - room, 108, 20 + 199, 131, background);
  ASSERT_GT(whole, 20);
  // The first two columns are empty, so the count really took in the whole label and did not cut
  // its start off.
  EXPECT_EQ(inkCount(20 + 200 - room, 108, 20 + 200 - room + 1, 131, background), 0) << "clear before the text";
  // Equal ink counts for the same text mean that nothing was clipped at the panel's edge.
  EXPECT_EQ(inkCount(20, 28, 20 + room - 1, 51, background), whole) << "the whole label in the tight room";
  vgRemoveRootPanel(root);
}

// A popup shows its chosen image entry as the picture: a resource pool's
// picture (the toolkit's own pool among them) or a toolkit image.
TEST_F(Toolkit, PopupsShowTheirImageEntries) {
  uint32_t red[16], green[16];
  for (int i = 0; i < 16; ++i) {
    red[i] = 0xFF0000FF;
    green[i] = 0x00FF00FF;
  }
  TestResImage redPicture{4, 4, 0x20, nullptr, red};
  TestResImage greenPicture{4, 4, 0x20, nullptr, green};
  GuiImage* greenImage = vgConvertResImage(reinterpret_cast<const ResImage*>(&greenPicture));
  ASSERT_NE(greenImage, nullptr);
  TestList list(3);
  // Both pictures are listed with the same kind, 0x202, though one is a resource record and the
  // other a toolkit image. The popup has to tell them apart by itself.
  list.add(0x202, &redPicture);
  list.add(0x202, greenImage);
  list.add(0x101, u"Text");
  VgHandle root = vgCreateRootPanelNew(0, 0, 400, 100, 0x20, 0, 0);
  VgHandle popup = vgAddPopup(root, 20, 20, 120, 24, list.head, 0, nullptr, 0, nullptr);
  ASSERT_NE(popup, 0u);
  // Counts the pixels of exactly this colour in the popup's rectangle, 120 x 24 from 20, 20.
  auto count = [](uint32_t colour) {
    int n = 0;
    for (int y = 20; y < 44; ++y)
      for (int x = 20; x < 140; ++x) n += qnguiScreenPixel(x, y) == colour;
    return n;
  };
  qnguiRepaint();
  // 4 x 4 pixels make 16: the picture is neither scaled nor blended, or the count would change.
  EXPECT_EQ(count(vgRGB2YUV(0xFF0000FF)), 16) << "the picture, as it is";
  vgChangeElement(root, popup, 0x1B, 1, 1);
  qnguiRepaint();
  EXPECT_EQ(count(vgRGB2YUV(0xFF0000FF)), 0);
  EXPECT_EQ(count(vgRGB2YUV(0x00FF00FF)), 16) << "the toolkit image";
  vgRemoveRootPanel(root);
  // Freed only after the window is gone, because the popup's entry refers to this image.
  vgFreeImage(greenImage);
}
