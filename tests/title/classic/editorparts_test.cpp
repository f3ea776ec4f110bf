// The edit-area input, the box info panel's frame coordinates and placement,
// the text import, the version text and the settings requester, each inside a
// running classic session where it needs one.
#include "boxinfopanel.h"
#include "edit.h"
#include "editorsession.h"
#include "editorutil.h"
#include "inforequester.h"
#include "editsession.h"
#include "messagerequester.h"
#include "textimport.h"
#include "winfiledialog_script.h"
#include "wincom_test.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x99;

class EditorParts : public EditorSession {
 public:
  void SetUp() override {
    EditorSession::SetUp();
    fdScriptReset();
    comTestSetInitialized(true);
  }
  // A classic run on a new title; steps run inside its main loop. The text
  // of the first box afterwards, as stored.
  std::u16string run(const std::function<void()>& steps) {
    TitleStartBlock b = block(kTitle, GUI_MODE_CLASSIC);
    steps();
    qnguiScriptPressText(u"Close");
    EXPECT_EQ(titleMain(&b), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << (qnguiFailures().empty() ? "" : qnguiFailures()[0]);
    // Failures are reported for the run they belong to and then dropped, so a later run in the
    // same test starts with none.
    qnguiClearFailures();
    std::u16string text = storedText(prefs(hex(kTitle)));
    std::error_code ignored;
    // Every run uses the same title id, so the stored title is removed after its text has been
    // read; the next run then finds a new title again. The error code keeps a failed removal from
    // throwing.
    fs::remove_all(home_ / "programs", ignored);
    return text;
  }
  fs::path file(const std::string& name, const Bytes& bytes) const {
    const fs::path p = home_ / name;
    save(p, bytes);
    return p;
  }
};

TEST_F(EditorParts, CtrlKeysOfTheClassicEditArea) {
  struct Seen {
    uint32_t markActive, blockMarkMode, modified, clipboard;
  };
  std::vector<Seen> seen;
  // Queues a snapshot of the editor's state at this point of the script. Clearing documentModified
  // afterwards makes each snapshot show only what changed since the one before.
  auto note = [&] {
    qnguiScriptAction([&] {
      seen.push_back({markActive, blockMarkMode, documentModified, countNodes(&charClipboard)});
      documentModified = 0;
    });
  };
  const std::u16string text = run([&] {
    qnguiScriptText(u"abc");
    note();
    qnguiScriptKey('c', QUAL_CTRL);  // nothing marked: nothing copied
    note();
    qnguiScriptKey('b', QUAL_CTRL);  // marking on: no redraw, no change
    note();
    qnguiScriptKey('b', QUAL_CTRL);  // marking off: redraw, modified
    note();
    qnguiScriptKey('b', QUAL_CTRL);
    // The cursor stands after "c" when marking starts, so two steps left mark "bc" and leave it
    // after "a". Pasting there turns "abc" into "abcbc", and the clipboard holds 2 characters.
    qnguiScriptKey(KEY_LEFT);  // cursor moves extend the block without Shift
    qnguiScriptKey(KEY_LEFT);
    qnguiScriptKey('c', QUAL_CTRL);  // "bc" into the internal clipboard; the mark ends
    note();
    qnguiScriptKey('v', QUAL_CTRL);  // pasted after "a" from the internal clipboard
    note();
    qnguiScriptKey('j', QUAL_CTRL);  // a Ctrl letter without a command: used, nothing else
    note();
  });
  // Must stop the test on a wrong count, since the lines below index the vector without a check.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].modified, 1u);
  EXPECT_EQ(seen[1].clipboard, 0u);
  EXPECT_EQ(seen[1].modified, 0u);
  EXPECT_EQ(seen[2].markActive, 1u);
  EXPECT_EQ(seen[2].blockMarkMode, 1u);
  EXPECT_EQ(seen[2].modified, 0u);
  EXPECT_EQ(seen[3].markActive, 0u);
  EXPECT_EQ(seen[3].blockMarkMode, 0u);
  EXPECT_EQ(seen[3].modified, 1u);
  EXPECT_EQ(seen[4].clipboard, 2u);
  EXPECT_EQ(seen[4].markActive, 0u);
  EXPECT_EQ(seen[5].modified, 1u);
  EXPECT_EQ(seen[6].modified, 0u);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows: the
  // a, b and c would otherwise become part of the marker's code.
  EXPECT_EQ(text, std::u16string(u"\xE004" u"abcbc"));
}

TEST_F(EditorParts, AHandleDragsTheNearerEdgeOrCorner) {
  struct Case {
    const char* what;
    double fx, fy;  // the press on the box: 0 left or top, 1 right or bottom
    int dx, dy;     // the pointer's move during the drag
    int left, top, right, bottom;  // which edges moved by dx or dy
  };
  const Case cases[] = {
      {"left edge", 0, 0.5, -20, 0, 1, 0, 0, 0},
      {"right edge", 1, 0.5, 20, 0, 0, 0, 1, 0},
      {"top edge", 0.25, 0, 0, -20, 0, 1, 0, 0},
      {"bottom edge", 0.25, 1, 0, 20, 0, 0, 0, 1},
      {"bottom-left corner", 0, 1, -20, 20, 1, 0, 0, 1},
      {"top-right corner", 1, 0, 20, -20, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int before[4] = {}, after[4] = {};
    uint32_t shape = 0;
    run([&] {
      // The small panel leaves the box's edges free.
      qnguiScriptAction([] { qnguiScriptPress(byHelpText(2101)); });
      // A separate action, so that the box is measured after the panel has become small.
      qnguiScriptAction([&] {
        const TitleBox* b = currentBox;
        // Right and bottom are the last pixels inside the box, hence the - 1. A factor of 1
        // therefore presses on the box itself and not one pixel beside it.
        before[0] = b->x, before[1] = b->y, before[2] = b->x + b->width - 1, before[3] = b->y + b->height - 1;
        const int x = int(before[0] + c.fx * (before[2] - before[0])), y = int(before[1] + c.fy * (before[3] - before[1]));
        qnguiScriptPointer(x, y);
        // Read between the pointer's move and the press, so it is the shape shown for hovering
        // over the edge.
        qnguiScriptAction([&] { shape = currentPointerShape; });
        qnguiScriptButton(1, x, y, 0);
        qnguiScriptPointer(x + c.dx, y + c.dy);
        qnguiScriptButton(1, x + c.dx, y + c.dy, 0);
        qnguiScriptButton(0x81, x + c.dx, y + c.dy, 0);
        // The drag steps above are played only after this action has returned, so the result has
        // to be read in a further step.
        qnguiScriptAction([&] {
          const TitleBox* a = currentBox;
          after[0] = a->x, after[1] = a->y, after[2] = a->x + a->width - 1, after[3] = a->y + a->height - 1;
        });
        qnguiScriptButton(2, 5, 700, 0);  // a right press expands the panel again
      });
    });
    EXPECT_NE(shape, 0u);
    const int moves[4] = {c.left * c.dx, c.top * c.dy, c.right * c.dx, c.bottom * c.dy};
    // Edges that are not dragged must differ by 0, which tells a resize from a move of the whole
    // box. For the bottom-left corner the four differences are -20, 0, 0 and 20.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i] - before[i], moves[i]) << "edge " << i;
  }
}

TEST_F(EditorParts, FrameCoordinatesAreEvenByRuleE) {
  struct Case {
    double v;
    int16_t even;
  };
  // The values follow from rounding to the nearest whole number and then taking an odd result one
  // step towards zero: 7.4 gives 7 and then 6, -3.4 gives -3 and then -2, while 9.5 gives 10 and
  // stays.
  const Case cases[] = {{7.5, 8}, {7.4, 6}, {-3.4, -2}, {7.0, 6}, {-4.0, -4}, {-2.5, -2}, {0.4, 0}, {9.5, 10}};
  for (const Case& c : cases) EXPECT_EQ(evenFrameCoord(c.v), c.even) << c.v;
  // Positions lose the offset before they are divided by the scale, while sizes are only divided.
  // The offsets differ per axis, so mixing them up would show.
  TitleDocument doc{};
  doc.scaleX = 2.0;
  doc.scaleY = 0.5;
  doc.offsetX = 100;
  doc.offsetY = 40;
  currentDocument = &doc;
  TitleBox box{};
  box.x = 115;       // (115 - 100) / 2 = 7.5 -> 8
  box.y = 40;        // at the offset: 0
  box.width = 29;    // 14.5 -> 15 -> 14
  box.height = 3;    // 6
  int16_t frame[4];
  boxRectToFrameCoords(&box, frame);
  EXPECT_EQ(frame[0], 8);
  EXPECT_EQ(frame[1], 0);
  EXPECT_EQ(frame[2], 14);
  EXPECT_EQ(frame[3], 6);
  box.x = 93;  // -3.5 -> -4
  boxRectToFrameCoords(&box, frame);
  EXPECT_EQ(frame[0], -4);
  // doc is a local variable, so the global pointer must not outlive the test.
  currentDocument = nullptr;
}

TEST_F(EditorParts, InfoPanelStandsCentredAndJumpsAtAThirdOfTheScreen) {
  struct Case {
    int screenWidth;
    uint32_t newGui;
    int width;  // classic 6G + 6U2 + 4U6 + 8; generation 3 U130 + 2 (U20 + U6 + 4)
  };
  const Case cases[] = {{1280, 0, 236}, {1024, 0, 236}, {1280, 1, 190}, {1024, 1, 190}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screenWidth << " " << c.newGui);
    QnguiMetrics m;
    m.screenWidth = c.screenWidth;
    m.visibleX0 = 10;
    m.visibleX1 = c.screenWidth - 1;
    qnguiSetMetrics(m);
    // Has to describe the same area as the metrics above, because the expected position is
    // computed from these bounds.
    visibleArea = {10, 0, int16_t(c.screenWidth - 1), 719};
    useNewGui = c.newGui;
    const VgHandle root = vgCreateRootPanelNew(0, 0, c.screenWidth, 720, 0, 0, 0);
    TitleBox box{};
    box.width = box.height = 10;
    TitleDocument doc{};
    doc.scaleX = doc.scaleY = 1;
    currentDocument = &doc;
    // Emptied for each case, as the counts of open regions below start from zero.
    initList(&openPanelRegions);
    boxInfoAtTop = 0;
    openBoxInfoPanel(root, &box);
    QnguiPanelInfo info;
    ASSERT_TRUE(qnguiPanel(boxInfoPanel, &info));
    EXPECT_EQ(info.width, c.width);
    // Centred in the visible columns, not on the screen: for 1280 and width 236, columns 10 to
    // 1279 are 1270 wide, (1270 - 236) / 2 is 517, and the panel starts at 527.
    EXPECT_EQ(info.screenX, 10 + (c.screenWidth - 1 - 10 - c.width + 1) / 2);
    EXPECT_EQ(info.screenY, 719 - info.height - 1);
    EXPECT_EQ(countNodes(&openPanelRegions), 1u);
    EXPECT_EQ(moveBoxInfoPanelFromPointer(root, 479, &box), 0u);  // below two thirds of 720
    EXPECT_EQ(moveBoxInfoPanelFromPointer(root, 480, &box), 1u);
    ASSERT_TRUE(qnguiPanel(boxInfoPanel, &info));
    EXPECT_EQ(info.screenY, 0);
    // From the top the panel goes back only at a third of the height, 720 / 3 = 240. Between 241
    // and 479 it stays where it is, so small pointer moves do not make it jump to and fro.
    EXPECT_EQ(moveBoxInfoPanelFromPointer(root, 241, &box), 0u);
    EXPECT_EQ(moveBoxInfoPanelFromPointer(root, 240, &box), 1u);
    EXPECT_EQ(boxInfoAtTop, 0u);
    openBoxInfoPanel(root, &box);  // opening again replaces it
    EXPECT_EQ(countNodes(&openPanelRegions), 1u);
    closeBoxInfoPanel();
    EXPECT_EQ(boxInfoPanel, 0u);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    vgRemoveRootPanel(root);
    currentDocument = nullptr;
  }
  // Later tests in this process read the same global, so the classic setting is put back.
  useNewGui = 0;
}

TEST_F(EditorParts, TextFilesComeInAsParagraphsOfTheirCharacters) {
  struct Case {
    const char* what;
    Bytes content;
    std::u16string text;  // the box afterwards, after its paragraph marker
  };
  // A line end, "\r\n" or "\n", becomes one paragraph marker, and one at the end of the file
  // leaves an empty last paragraph. In 8-bit text each byte gives the character of the same code,
  // so 0xE9 becomes U+00E9. A byte-order mark with nothing behind it is read as 8-bit text too and
  // gives three characters.
  const Case cases[] = {
      {"UTF-8 with byte-order mark", {0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9, '\r', '\n', 'x'}, u"h\u00E9\xE004x"},
      {"8-bit text", {'a', 0xE9, '\r', '\n', 'b', '\n'}, u"a\u00E9\xE004" u"b\xE004"},
      {"only the byte-order mark", {0xEF, 0xBB, 0xBF}, u"\u00EF\u00BB\u00BF"},
      {"a zero byte ends 8-bit text", {'a', 'b', 0, 'c', 'd'}, u"ab"},
      {"an empty file", {}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = file("import.txt", c.content);
    fdScriptPickPath(path.wstring());
    // Neither of the expected values 0 and 1, so an action that was never played fails the
    // comparison.
    uint32_t marked = 9;
    const std::u16string text = run([&] {
      qnguiScriptAction([&] {
        // Cleared right before the import, so the flag read afterwards comes from the import
        // alone.
        documentModified = 0;
        importTextFileIntoBox();
        marked = documentModified;
      });
    });
    EXPECT_EQ(text, u"\xE004" + c.text);
    EXPECT_EQ(marked, c.text.empty() ? 0u : 1u) << "text brought in marks the title modified";
    EXPECT_EQ(fdScriptPending(), 0u);
    EXPECT_EQ(comTestOutstandingInitializations(), 0);
    const auto shown = fdShownDialogs();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().title, L"Import text file");
    // File type indexes count from 1, so this is the text filter at types[0].
    EXPECT_EQ(shown.back().typeIndex, 1u);
    ASSERT_EQ(shown.back().types.size(), 2u);
    EXPECT_EQ(shown.back().types[0].second, L"*.txt;*.TXT");
  }
  EXPECT_EQ(fdLiveObjects(), 0);
}

TEST_F(EditorParts, ACancelledOrFailingDialogImportsNothing) {
  const FileDialogCall failures[] = {FD_CALL_NONE /* cancel */, FD_CALL_CREATE, FD_CALL_SHOW, FD_CALL_GET_RESULTS,
                                     FD_CALL_GET_ITEM, FD_CALL_GET_PATH, FD_CALL_SET_TITLE};
  const fs::path path = file("import.txt", {'o', 'k'});
  for (FileDialogCall call : failures) {
    SCOPED_TRACE(call);
    if (call == FD_CALL_NONE) {
      fdScriptCancel();
    } else {
      FileDialogPick pick;
      // The pick holds a valid file in every failing case, so an empty box is due to the failing
      // call and not to a missing file.
      pick.items = {{path.wstring(), true}};
      pick.failAt = call;
      fdScriptPush(pick);
    }
    const std::u16string text = run([&] { qnguiScriptAction([] { importTextFileIntoBox(); }); });
    // A failed title still finds the file; every other failure imports nothing.
    EXPECT_EQ(text, call == FD_CALL_SET_TITLE ? u"\xE004ok" : u"\xE004");
    // Initialisation and its counterpart must balance on the failing paths as well.
    EXPECT_EQ(comTestOutstandingInitializations(), 0);
  }
  comTestFailNextInitialize(E_FAIL);
  fdScriptPickPath(path.wstring());
  EXPECT_EQ(run([&] { qnguiScriptAction([] { importTextFileIntoBox(); }); }), u"\xE004");
  // Drops the scripted pick in case the dialog was never reached, so that it does not wait for a
  // later dialog.
  fdScriptReset();
  EXPECT_EQ(fdLiveObjects(), 0);
}

// The limit is 250000000 divided by the square of the size in pixels: 50 gives 250000000 / 2500 =
// 100000, and 1000 gives 250.
TEST_F(EditorParts, TheLengthLimitFollowsTheCharacterSize) {
  struct Case {
    unsigned long pixels, limit;
  };
  // A size of 0 takes no room and counts as 1 pixel: the division stays defined.
  const Case cases[] = {{100, 25000}, {50, 100000}, {1, 250000000}, {0, 250000000}, {1000, 250}};
  for (const Case& c : cases) EXPECT_EQ(textLengthLimit(c.pixels), c.limit) << c.pixels;
  // Over the limit: message 1053 and nothing inserted.
  const std::u16string text = run([&] {
    qnguiScriptAction([] {
      // Sizes are stored in 64ths of a pixel, so this is 1000 pixels with a limit of 250. The 251
      // characters below are one too many.
      currentAttributes.size = 1000 * 64;
      std::u16string longText(251, u'x');
      // Queued before the insertion, because the message waits for its answer inside
      // insertTextIntoBox.
      qnguiScriptKey(VG_KEY_RETURN);  // the message's OK
      insertTextIntoBox(longText.c_str());
      // The one node left is the paragraph marker.
      EXPECT_EQ(countNodes(&currentBox->characters), 1u);
    });
  });
  EXPECT_EQ(text, u"\xE004");
}

// The renderer of the run, and one that fails from the third character on.
CharRenderer runRenderer = nullptr;
int rendered = 0;
// Lets two characters through to the real renderer and returns 0 from the third call on, which
// insertTextIntoBox has to treat as a failure. The counter and the saved renderer are globals
// because a plain function pointer cannot carry captures.
int32_t failingRenderer(const TitleDocument* doc, TitleBox* box, TitleChar* ch) {
  return ++rendered > 2 ? 0 : runRenderer(doc, box, ch);
}

TEST_F(EditorParts, ACharacterThatCannotBeInsertedStopsTheTextWithMessage1010) {
  bool shown = false;
  const std::u16string text = run([&] {
    qnguiScriptAction([&] {
      runRenderer = editRenderChar;
      editRenderChar = failingRenderer;
      rendered = 0;
      // Scripted before the insertion, as it has to be played while the message is open and then
      // close it.
      qnguiScriptAction([&] {
        // The message requester draws text 1010 of the editor's table.
        const XCHAR* message = resGetString(editorStrings, 1010);
        // Compares the address of the string, not its characters, so the text must come from the
        // same table entry.
        for (const QnguiCall& call : qnguiJournal())
          shown |= call.name == "vgBoxText" && call.args.size() > 1 && call.args[1] == reinterpret_cast<intptr_t>(message);
        qnguiScriptKey(VG_KEY_RETURN);
      });
      insertTextIntoBox(u"abcd");
      // Put back within the same action, so the rest of the run, up to Close, draws with the real
      // renderer.
      editRenderChar = runRenderer;
    });
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(text, u"\xE004" u"ab");  // what was inserted before stays
}

TEST_F(EditorParts, VersionTextFromTheNumberOrTheInstallation) {
  struct Case {
    const char* what;
    const char* version;
    const char* file;  // guiversion.txt, or null for none
    std::u16string line;
  };
  // The digits after the point hold two numbers, thousands and remainder: 4006 gives 4 and 6, so
  // "2.4.6", and 4000 gives 4 and 0, where the zero is left out. In the file the first VER: line
  // counts, and blanks, tabs and the carriage return around its value are dropped.
  const Case cases[] = {
      {"the editor's number", "2.4006", nullptr, u"Title editor version 2.4.6"},
      {"a minor number of whole thousands", "2.4000", nullptr, u"Title editor version 2.4"},
      {"the installation's GUI version", "2.4006", "first line\n  VER:\t 3.1 \r\nVER: 9\n", u"GUI V3.1"},
      {"a marker with nothing behind it", "2.4006", "VER:\n", u"Title editor version 2.4.6"},
  };
  // Loaded by hand, because this test starts no session that would do it.
  ASSERT_NE(editorStrings = resLoadStrings("lettrino"), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Removes the file of the case before, so that a case without one really finds none.
    fs::remove(home_ / "programs/lettrino/guiversion.txt", ignored);
    if (c.file) {
      const std::string s = c.file;
      file("programs/lettrino/guiversion.txt", Bytes(s.begin(), s.end()));
    }
    EXPECT_TRUE(buildVersionLine(c.version));
    EXPECT_EQ(std::u16string(guiVersionText), c.line);
  }
  // Text that is not a number is refused, and the line built by the last case stays.
  EXPECT_FALSE(buildVersionLine("two.four"));
  EXPECT_EQ(std::u16string(guiVersionText), u"Title editor version 2.4.6");  // kept
  resFreeStrings(editorStrings);
  editorStrings = 0;
  unsetenv("QNHOME");
  EXPECT_TRUE(readGuiVersionText().empty());
  // The variable belongs to the whole process, so it is restored for whatever runs next.
  setenv("QNHOME", home_.c_str(), 1);
}

TEST_F(EditorParts, FillSwatchesOverTheCheckerboard) {
  struct Case {
    const char* what;
    int fontHeight;  // the swatch side S = 2 (U4 - 2) + 3 (F + A)
    uint32_t fillType, mapping;
    int side;        // S made even
  };
  // Three font heights go into the side, so one more pixel of height adds 3: 64 becomes 67, which
  // is odd and grows to 68. The 64 pixel image then no longer covers the swatch by itself, yet the
  // colour must fill it.
  const Case cases[] = {
      {"a colour ignores its mapping field", 16, FILL_COLOR, MAPPING_TILE, 64},
      {"an odd side grows by one", 17, FILL_COLOR, MAPPING_TILE, 68},
  };
  constexpr uint32_t kRed = 0x51F05AFF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QnguiMetrics m;
    m.fontHeight = c.fontHeight;
    qnguiSetMetrics(m);
    const int32_t s = swatchSide();
    swatchBackgroundImage = opAllocImage(s, s, OP_IMAGE_YUVA, 0);
    ASSERT_NE(swatchBackgroundImage, nullptr);
    OpImage* fillImage = opAllocImage(64, 64, OP_IMAGE_YUVA, 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) reinterpret_cast<uint32_t*>(fillImage->data + size_t(y) * fillImage->bytesPerRow)[x] = kRed;
    SurfaceFill fill{};
    fill.fillType = c.fillType;
    fill.mapping = c.mapping;
    GuiImage* swatch = makeFillSwatchImage(fillImage, &fill);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->width, c.side);
    EXPECT_EQ(swatch->height, c.side);
    const auto* pixels = static_cast<const uint32_t*>(swatch->data);
    // A bytesPerRow of 0 is taken as rows without padding, so the stride is then the width.
    const uint32_t stride = swatch->bytesPerRow ? swatch->bytesPerRow / 4 : swatch->width;
    size_t red = 0;
    for (int y = 0; y < swatch->height; ++y)
      for (int x = 0; x < swatch->width; ++x) red += pixels[size_t(y) * stride + x] == kRed;
    EXPECT_EQ(red, size_t(c.side) * c.side);  // evenly filled: the opaque colour covers the pattern
    opFreeImage(fillImage);
    vgFreeImage(swatch);
    opFreeImage(swatchBackgroundImage);
    swatchBackgroundImage = nullptr;
  }
}

// The newest shown gadget of a kind.
VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle g : qnguiGadgets()) {
    QnguiGadgetInfo info;
    if (qnguiGadget(g, &info) && info.visible && info.kind == kind) found = g;
  }
  return found;
}

TEST_F(EditorParts, SettingsRequesterGridSliderWithCancelAndOk) {
  long shownPosition = -1;
  std::u16string offText, fullText;
  uint16_t during = 99, afterCancel = 99, linesAfterCancel = 99;
  run([&] {
    qnguiScriptAction([] {
      editorSettings.gridStep = 7;  // odd: shown as the next lower position
      editorSettings.visibleAreaLines = 0;
    });
    qnguiScriptAction([] { qnguiScriptPress(byShortcut(0x2006F)); });  // extended settings
    qnguiScriptAction([&] {
      QnguiGadgetInfo info;
      if (qnguiGadget(newest("slider"), &info)) shownPosition = info.value;
      qnguiScriptPress(newest("slider"), 0);
      // The slider's press is played only after this action ends, so its text and the setting are
      // read one step later.
      qnguiScriptAction([&] {
        QnguiGadgetInfo slider;
        if (qnguiGadget(newest("slider"), &slider)) offText = slider.valueText;
        during = editorSettings.gridStep;
        qnguiScriptPress(newest("check box"));
        qnguiScriptKey(VG_KEY_ESCAPE);  // Cancel puts both back
      });
    });
    // Played after Escape has closed the requester, so it sees the restored values: grid step 7
    // and no visible area lines.
    qnguiScriptAction([&] {
      afterCancel = editorSettings.gridStep;
      linesAfterCancel = editorSettings.visibleAreaLines;
      qnguiScriptPress(byShortcut(0x2006F));
      qnguiScriptAction([&] {
        // One slider position stands for two units of the grid step: 16 gives 32, an odd 7 is
        // shown as position 3, and 0 is "off".
        qnguiScriptPress(newest("slider"), 16);
        qnguiScriptAction([&] {
          QnguiGadgetInfo slider;
          if (qnguiGadget(newest("slider"), &slider)) fullText = slider.valueText;
          qnguiScriptKey(VG_KEY_RETURN);
        });
      });
    });
  });
  EXPECT_EQ(shownPosition, 3);
  EXPECT_EQ(offText, u"off");
  EXPECT_EQ(during, 0u);
  EXPECT_EQ(afterCancel, 7u);
  EXPECT_EQ(linesAfterCancel, 0u);
  EXPECT_EQ(fullText, u"32");
  EXPECT_EQ(editorSettings.gridStep, 32u);
}

}  // namespace
