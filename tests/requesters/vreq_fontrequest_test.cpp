// The font requester over the real font support with DejaVu fonts as user
// fonts: size clamps, preselection, the name length, the preview task (a
// burst draws once, its ink against Pillow's FreeType render), and user font
// installation and removal with the font list rescanned.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qntask.h"
#include "qnvelm2_test.h"
#include "vreq_requester_fixture.h"
#include "vreqfont.h"
#include "winfiledialog_script.h"
#include "waituntil.h"

namespace {

using namespace vreqtest;
namespace fs = std::filesystem;

const fs::path kFonts = "/usr/share/fonts/truetype/dejavu";

class VreqFontRequest : public RequesterFixture {
 protected:
  static void SetUpTestSuite() {
    RequesterFixture::SetUpTestSuite();
    fs::create_directories(home_->root() / "ttf_user");
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
      fs::copy_file(kFonts / f, home_->root() / "ttf_user" / f, fs::copy_options::overwrite_existing);
    ASSERT_EQ(ftspInit(), 0);
  }
  static void TearDownTestSuite() {
    ftspExit();
    RequesterFixture::TearDownTestSuite();
  }
  void SetUp() override {
    if (!fs::exists(kFonts / "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu not installed";
    reset();
    fdScriptReset();
    qnvelm2TestReset();
  }
  static VgHandle listView() {
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == "list view") return h;
    }
    return 0;
  }
  // The list of the window on top (the delete requester's while it is open).
  static VgHandle topListView() {
    VgHandle list = 0;
    for (VgHandle h : qnguiGadgets(qnguiRootPanels().back())) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == "list view") list = h;
    }
    return list;
  }
  static std::vector<std::u16string> rows() {
    QnguiGadgetInfo g;
    qnguiGadget(listView(), &g);
    return g.rows;
  }
  struct Answer {
    int32_t returned;
    uint32_t result;
    uint16_t size;
    std::u16string name;
  };
  Answer run(uint16_t size, const XCHAR* current, uint16_t maxLength = 63, uint32_t flags = 0) {
    XCHAR name[64] = u"none";
    FontRequestDescriptor d{0, size, current, 0, name, maxLength};
    Answer a;
    a.returned = vreqFontRequestExt(&d, flags);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
    a.result = d.result;
    a.size = d.size;
    a.name = name;
    return a;
  }
};

TEST_F(VreqFontRequest, SizesAreClampedAndOkAnswersTheCurrentFont) {
  struct Case {
    uint16_t in, out;
    long step;
  };
  for (const Case c : {Case{0, 100, 20}, Case{7, 10, 2}, Case{600, 500, 100}, Case{55, 55, 11}}) {
    reset();
    long step = -1;
    std::u16string shown;
    qnguiScriptAction([&] {
      QnguiGadgetInfo g;
      qnguiGadget(gadgetWithShortcut('s'), &g);
      step = g.value;
      shown = g.valueText;
    });
    qnguiScriptKey(VG_KEY_RETURN);
    const Answer a = run(c.in, nullptr);
    EXPECT_EQ(a.returned, 0);
    EXPECT_EQ(a.result, 1u);
    EXPECT_EQ(a.size, c.out) << c.in;
    EXPECT_EQ(step, c.step);
    const std::string text = std::to_string(c.step * 5);
    EXPECT_EQ(shown, std::u16string(text.begin(), text.end()));
  }
  // The slider moves in steps of five.
  reset();
  pressShortcut('s', 37);
  qnguiScriptKey(VG_KEY_RETURN);
  EXPECT_EQ(run(100, nullptr).size, 185);
}

TEST_F(VreqFontRequest, TheCurrentNameIsPreselectedAndLongNamesAreRefused) {
  std::vector<std::u16string> listed;
  qnguiScriptAction([&] { listed = rows(); });
  qnguiScriptKey(VG_KEY_RETURN);
  const Answer first = run(100, u"No Such Font");
  ASSERT_GE(listed.size(), 2u);
  EXPECT_NE(std::find(listed.begin(), listed.end(), u"DejaVu Sans Book"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), u"DejaVu Serif Book"), listed.end());
  EXPECT_EQ(first.name, listed[0]);

  reset();
  qnguiScriptKey(VG_KEY_RETURN);
  EXPECT_EQ(run(100, u"DejaVu Serif Book").name, u"DejaVu Serif Book");

  const uint16_t length = static_cast<uint16_t>(std::u16string(u"DejaVu Serif Book").size());
  reset();
  qnguiScriptKey(VG_KEY_RETURN);
  EXPECT_EQ(run(100, u"DejaVu Serif Book", length).result, 1u);
  reset();
  qnguiScriptKey(VG_KEY_RETURN);
  errno = 0;
  const Answer refused = run(100, u"DejaVu Serif Book", length - 1);
  EXPECT_EQ(refused.returned, -1);
  EXPECT_EQ(errno, 0x133001F);
  EXPECT_EQ(refused.result, 2u);
  EXPECT_EQ(refused.name, u"none");

  reset();
  qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
  const Answer closed = run(100, nullptr);
  EXPECT_EQ(closed.returned, 0);
  EXPECT_EQ(closed.result, 2u);

  FontRequestNewDescriptor n{};
  XCHAR name[64] = {};
  n.base = {0, 100, nullptr, 0, name, 63};
  n.scale = 0.0;
  reset();
  qnguiScriptKey(VG_KEY_ESCAPE);
  EXPECT_EQ(vreqFontRequestNew(&n, 0), 0);
  EXPECT_EQ(n.scale, 1.0);
  EXPECT_EQ(n.base.result, 2u);
  errno = 0;
  EXPECT_EQ(vreqFontRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
}

// The preview task on its own queue: what it draws for a burst, and its end.
class FontPreviewTask : public VreqFontRequest {
 protected:
  void SetUp() override {
    VreqFontRequest::SetUp();
    vreq::FontRequestState& s = vreq::fontRequestState();
    s.fontRequestFList = ftspNewFList();
    s.fontPreviewQueue = msgQCreate(100, sizeof(vreq::FontPreviewMessage), 0);
    pixels_.assign(static_cast<size_t>(vreq::previewWidth()) * vreq::previewHeight(), 0);
  }
  void TearDown() override {
    vreq::FontRequestState& s = vreq::fontRequestState();
    msgQDelete(s.fontPreviewQueue);
    s.fontPreviewQueue = 0;
    ftspDeleteFList(s.fontRequestFList);
    s.fontRequestFList = nullptr;
    s.fontPreviewSizeFactor = 1;
  }
  void start() {
    ASSERT_NE(taskSpawn("FontRequestDisplayer", 50, 8, 5000, vreq::fontPreviewTask,
                        reinterpret_cast<uintptr_t>(pixels_.data()), 0, 0, 0, 0, 0, 0, 0, 0, 0),
              0u);
  }
  static void waitFor(const std::function<bool()>& done) {
    qntest::waitUntil(done);
  }
  // Counts the task's end messages until it has ended.
  static int endMessages() {
    int n = 0;
    GuiMessage m;
    while (msgQReceive(vreq::library().requesterEventQueue, &m, sizeof m, n == 0 ? 100 : 5) == 44)
      n += m.type == vreq::kPreviewEndedMessage;
    return n;
  }
  // Width of the columns that hold ink (any pixel but the background).
  int inkWidth() const {
    const int w = vreq::previewWidth(), h = vreq::previewHeight();
    const uint32_t background = pixels_[0];
    int first = w, last = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (pixels_[static_cast<size_t>(y) * w + x] != background) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
    return last >= first ? last - first + 1 : 0;
  }
  std::vector<uint32_t> pixels_;
};

TEST_F(FontPreviewTask, ABurstDrawsOnceTheLastFontAtTheRightSize) {
  struct Case {
    int factor;
    uint16_t size;
  };
  for (const Case c : {Case{1, 100}, Case{2, 50}, Case{1, 60}}) {
    qnguiClearJournal();
    std::fill(pixels_.begin(), pixels_.end(), 0);
    vreq::fontRequestState().fontPreviewSizeFactor = c.factor;
    for (int i = 0; i < 9; ++i) vreq::sendPreviewDraw(u"DejaVu Serif Book", false, 40, 0, 10, 10);
    vreq::sendPreviewDraw(u"DejaVu Sans Book", false, c.size, 0, 10, 10);
    start();
    waitFor([] { return qnguiCallCount("vgWriteImage") >= 1; });
    vreq::sendPreviewQuit();
    EXPECT_EQ(endMessages(), 1);
    EXPECT_EQ(qnguiCallCount("vgWriteImage"), 1u);
    // Pillow's FreeType render of the sample at the same pixel size (points
    // at the font list's 32 dpi): the ink is as wide, give or take hinting.
    const int pixelSize = static_cast<int>(c.size * c.factor * 32 / 72.0 + 0.5);
    const std::string out = runPython(
        "from PIL import ImageFont\nimport sys\n"
        "f=ImageFont.truetype(sys.argv[1], int(sys.argv[2]))\n"
        "b=f.getmask(\"Zentravolux\").getbbox()\nprint(b[2]-b[0])",
        {(kFonts / "DejaVuSans.ttf").string(), std::to_string(pixelSize)});
    const int expected = std::stoi(out);
    EXPECT_NEAR(inkWidth(), expected, expected * 0.04 + 2) << c.size << " x" << c.factor;
  }
}

// A symbol font's sample is its own codes after the first: with two codes one
// character; with one code (nothing after the first) the fallback "AAAAA".
TEST_F(FontPreviewTask, SymbolSamplesComeFromTheFontsOwnCodes) {
  const std::string script =
      "import sys\nsys.path.insert(0, sys.argv[1])\nimport make_font_fixtures as m\n"
      "m.build(sys.argv[2] + \"/QnTwo.ttf\", \"QnTwo\", \"Regular\", [(3, 0, {0xF041: \"a\", 0xF042: \"b\"})], None)\n"
      "m.build(sys.argv[2] + \"/QnOne.ttf\", \"QnOne\", \"Regular\", [(3, 0, {0xF041: \"a\"})], None)\n";
  runPython(script, {sourceDir() + "/tests/support/fonts", (home_->root() / "ttf_user").string()});
  {
    vreq::FontRequestState& s = vreq::fontRequestState();
    ftspDeleteFList(s.fontRequestFList);
    ASSERT_EQ(ftspRescanFontList(), 0);
    s.fontRequestFList = ftspNewFList();
  }
  std::vector<int> widths;
  // A "Regular" style is not part of a user font's display name.
  for (const XCHAR* font : {u"QnTwo", u"QnOne"}) {
    qnguiClearJournal();
    std::fill(pixels_.begin(), pixels_.end(), 0);
    vreq::sendPreviewDraw(font, true, 100, 0, 0, 0);
    start();
    waitFor([] { return qnguiCallCount("vgWriteImage") >= 1; });
    vreq::sendPreviewQuit();
    EXPECT_EQ(endMessages(), 1);
    widths.push_back(inkWidth());
  }
  fs::remove(home_->root() / "ttf_user/QnTwo.ttf");
  fs::remove(home_->root() / "ttf_user/QnOne.ttf");
  ftspRescanFontList();
  // One box glyph of 137 font units (the second code's) at 44 pixels an em.
  EXPECT_NEAR(widths[0], 137 * 44 / 1000.0, 2.0);
  EXPECT_NE(widths[1], widths[0]);
}

TEST_F(FontPreviewTask, AQuitOvertakesPendingDraws) {
  for (int i = 0; i < 5; ++i) vreq::sendPreviewDraw(u"DejaVu Sans Book", false, 100, 0, 0, 0);
  vreq::sendPreviewQuit();
  qnguiClearJournal();
  start();
  EXPECT_EQ(endMessages(), 1);
  EXPECT_EQ(qnguiCallCount("vgWriteImage"), 0u);
  EXPECT_EQ(inkWidth(), 0);
}

// The host title library's preview: the text cell picture scaled to the
// project's display (here 1:1) and centred in the preview on the colour round
// it, or cropped symmetrically when larger.
TEST_F(FontPreviewTask, TheProjectPreviewIsCentredOrCropped) {
  const uint32_t ink = vgRGB2YUV(0xD4D4D4FF);
  // The stand-in's text picture is opaque to its edges, so the colour round
  // the text is read off the text itself, one step darker.
  const uint32_t surround = ink - 0x03020100u;
  const int pw = vreq::previewWidth(), ph = vreq::previewHeight();
  struct Case {
    uint16_t size;
    bool smaller;
  };
  for (const Case c : {Case{20, true}, Case{100, false}}) {
    qnguiReset();
    qnguiClearJournal();
    vreq::sendPreviewDraw(u"DejaVu Sans Book", false, c.size, 0, 100, 100);
    ASSERT_NE(taskSpawn("FontRequestDisplayer", 50, 8, 5000, vreq::fontPreviewTaskNew,
                        reinterpret_cast<uintptr_t>(pixels_.data()), 720, 576, 1000, 720, 576, 1000, 0, 0, 0),
              0u);
    waitFor([] { return qnguiCallCount("vgWriteImage") >= 1; });
    vreq::sendPreviewQuit();
    EXPECT_EQ(endMessages(), 1);
    // The text picture is 11 cells of size/2 x size.
    const int tw = 11 * c.size / 2, th = c.size;
    const int cx = 100 + pw / 2, cy = 100 + ph / 2;
    EXPECT_EQ(qnguiScreenPixel(cx, cy) | 0xFF, ink | 0xFF) << c.size;
    if (c.smaller) {
      const int left = 100 + (pw - tw) / 2, top = 100 + (ph - th) / 2;
      EXPECT_EQ(qnguiScreenPixel(100, 100) | 0xFF, surround | 0xFF);
      EXPECT_EQ(qnguiScreenPixel(left - 2, cy) | 0xFF, surround | 0xFF);
      EXPECT_EQ(qnguiScreenPixel(left + 2, cy) | 0xFF, ink | 0xFF);
      EXPECT_EQ(qnguiScreenPixel(cx, top - 2) | 0xFF, surround | 0xFF);
    } else {
      EXPECT_EQ(qnguiScreenPixel(100, 100) | 0xFF, ink | 0xFF);
      EXPECT_EQ(qnguiScreenPixel(100 + pw - 1, 100 + ph - 1) | 0xFF, ink | 0xFF);
    }
  }
}

TEST_F(VreqFontRequest, InstalledAndDeletedFontsAreRescanned) {
  const fs::path source = home_->root() / "incoming";
  fs::create_directories(source);
  fs::copy_file(kFonts / "DejaVuSansMono.ttf", source / "DejaVuSansMono.ttf", fs::copy_options::overwrite_existing);
  writeBytes(source / "Broken.ttf", {0, 1, 0, 0, 9, 9, 9});
  FileDialogPick pick;
  pick.items = {{(source / "DejaVuSansMono.ttf").wstring(), true},
                {(source / "Broken.ttf").wstring(), true},
                {L"nofolder.ttf", true}};
  fdScriptPush(pick);
  std::vector<std::u16string> after;
  pressShortcut('i');
  qnguiScriptAction([&] { after = rows(); });
  qnguiScriptKey(VG_KEY_ESCAPE);
  run(100, nullptr);
  EXPECT_TRUE(fs::exists(home_->root() / "ttf_user/DejaVuSansMono.ttf"));
  EXPECT_FALSE(fs::exists(home_->root() / "ttf_user/Broken.ttf"));  // damaged: refused
  EXPECT_NE(std::find(after.begin(), after.end(), u"DejaVu Sans Mono Book"), after.end());
  ASSERT_EQ(fdShownDialogs().size(), 1u);
  EXPECT_EQ(fdShownDialogs()[0].options, 0x50001A40u);
  EXPECT_EQ(fdShownDialogs()[0].types.at(0).second, L"*.ttf");

  // Installing it again asks before replacing; "no" keeps the file.
  reset();
  fdScriptReset();
  fdScriptPickPath((source / "DejaVuSansMono.ttf").wstring());
  writeBytes(home_->root() / "ttf_user/DejaVuSansMono.ttf.mark", {1});
  pressShortcut('i');
  qnguiScriptKey(VG_KEY_ESCAPE);  // the replace question
  qnguiScriptKey(VG_KEY_ESCAPE);
  const uint32_t copiesBefore = qnvelm2TestCalls().copyFile;
  run(100, nullptr);
  EXPECT_EQ(qnvelm2TestCalls().copyFile, copiesBefore);
  fs::remove(home_->root() / "ttf_user/DejaVuSansMono.ttf.mark");

  // The delete requester lists the user fonts; OK with one selected removes it.
  reset();
  std::vector<std::u16string> deleteRows, afterDelete;
  pressShortcut('d');
  qnguiScriptAction([&] {
    const VgHandle list = topListView();
    QnguiGadgetInfo g;
    qnguiGadget(list, &g);
    deleteRows = g.rows;
    for (size_t i = 0; i < g.rows.size(); ++i)
      if (g.rows[i] == u"DejaVu Sans Mono Book") qnguiScriptPress(list, static_cast<long>(i));
  });
  qnguiScriptKey(VG_KEY_RETURN);  // OK of the delete requester
  qnguiScriptKey(VG_KEY_RETURN);  // yes
  qnguiScriptAction([&] { afterDelete = rows(); });
  qnguiScriptKey(VG_KEY_ESCAPE);
  run(100, nullptr);
  EXPECT_EQ(deleteRows.size(), 3u);
  EXPECT_FALSE(fs::exists(home_->root() / "ttf_user/DejaVuSansMono.ttf"));
  EXPECT_EQ(std::find(afterDelete.begin(), afterDelete.end(), u"DejaVu Sans Mono Book"), afterDelete.end());
}

}  // namespace

namespace {

// The texts drawn since the journal was last emptied.
std::vector<std::u16string> boxTexts() {
  std::vector<std::u16string> out;
  for (const QnguiCall& c : qnguiJournal())
    if (c.name == "vgBoxText" && c.args.size() > 1 && c.args[1] != 0)
      out.emplace_back(reinterpret_cast<const XCHAR*>(c.args[1]));
  return out;
}

}  // namespace

TEST_F(VreqFontRequest, DeletingTakesTheMarkedRowsOrElseTheCurrentRowAlone) {
  const char* const extraFiles[] = {"DejaVuSansMono-Bold.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSans-Oblique.ttf"};
  struct Case {
    const char* what;
    std::vector<long> presses;  // rows among the three extra fonts, in order (a press toggles a mark)
    bool yes;
    const char16_t* question;   // null: none is asked
    std::vector<int> removed;   // of the extra rows
  };
  const Case cases[] = {
      {"three marked: one question, all three removed", {0, 1, 2}, true, u"Delete the fonts?", {0, 1, 2}},
      {"one marked", {1}, true, u"Delete the font?", {1}},
      {"marked, then unmarked: the current row is the choice", {2, 2}, true, u"Delete the font?", {2}},
      {"answered no", {0, 2}, false, u"Delete the fonts?", {}},
      {"nothing chosen: nothing asked, nothing removed", {}, true, nullptr, {}},
  };
  const fs::path folder = home_->root() / "ttf_user";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : extraFiles) fs::copy_file(kFonts / f, folder / f, fs::copy_options::overwrite_existing);
    ASSERT_EQ(ftspRescanFontList(), 0);
    reset();
    std::vector<std::u16string> extras, questions, after;
    pressShortcut('d');
    qnguiScriptAction([&] {
      const VgHandle list = topListView();
      QnguiGadgetInfo g;
      ASSERT_TRUE(qnguiGadget(list, &g));
      std::vector<long> rowOf;  // row index of each extra font
      for (size_t i = 0; i < g.rows.size(); ++i)
        if (g.rows[i] != u"DejaVu Sans Book" && g.rows[i] != u"DejaVu Serif Book") {
          extras.push_back(g.rows[i]);
          rowOf.push_back(static_cast<long>(i));
        }
      ASSERT_EQ(extras.size(), 3u) << "only user fonts are listed";
      for (long p : c.presses) qnguiScriptPress(list, rowOf[p]);
      // What is drawn from here on is the question's, whose text lives while it is open.
      qnguiScriptAction([] { qnguiClearJournal(); });
    });
    qnguiScriptKey(VG_KEY_RETURN);  // OK of the delete requester
    if (c.question) {
      qnguiScriptAction([&] { questions = boxTexts(); });
      qnguiScriptKey(c.yes ? VG_KEY_RETURN : VG_KEY_ESCAPE);
    }
    qnguiScriptAction([&] { after = rows(); });
    qnguiScriptKey(VG_KEY_ESCAPE);
    run(100, nullptr);
    ASSERT_EQ(extras.size(), 3u);
    if (c.question) {
      EXPECT_NE(std::find(questions.begin(), questions.end(), c.question), questions.end());
    }
    for (int i = 0; i < 3; ++i) {
      const bool gone = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
      const bool listed = std::find(after.begin(), after.end(), extras[i]) != after.end();
      EXPECT_EQ(listed, !gone) << std::string(extras[i].begin(), extras[i].end());
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.path().extension() == ".ttf";
    EXPECT_EQ(files, 5 - c.removed.size());
    EXPECT_TRUE(fs::exists(folder / "DejaVuSans.ttf"));
    EXPECT_TRUE(fs::exists(folder / "DejaVuSerif.ttf"));
  }
  for (const char* f : extraFiles) fs::remove(folder / f);
  ftspRescanFontList();
}
