// A whole full-mode run through titleMain: the face of a pasted word given a
// library texture through the fill editor, saved, and drawn through the title
// API; the engine's render of the same settings, made apart from the editor,
// gives the same pixels, and a plain face does not.
#include <cstring>

#include "../../classic/editorsession.h"
#include "fillfixture.h"
#include "glyph.h"
#include "lettrino.h"
#include "qnvelm2_test.h"
#include "qnvelmgui_driver.h"
#include "records.h"
#include "startup.h"
#include "titlebox.h"
#include "titlepage.h"
#include "txlib.h"

namespace {

using namespace sessiontest;

constexpr uint32_t kTitle = 0x5A19;
constexpr const char* kTexture = "/imagepool/color/coll/stone/red.png";

void press(uint32_t qualifiers, uint32_t key, long value = LONG_MIN) {
  qnguiScriptAction([=] {
    const VgHandle g = qnguiFindGadgetWith(0, 0x39, qualifiers * 0x10000u + key);
    ASSERT_NE(g, 0u) << std::hex << qualifiers << " " << key;
    qnguiScriptPress(g, value);
  });
}
void pressHelp(uint32_t id) {
  qnguiScriptAction([=] {
    const VgHandle g = qnguiFindGadgetWith(0, 0x52, id);
    ASSERT_NE(g, 0u) << id;
    qnguiScriptPress(g);
  });
}

// The face a new character has.
SurfaceFill newCharFace() {
  TitleChar* c = allocTitleChar(nullptr);
  const SurfaceFill face = c ? c->face : SurfaceFill{};
  freeTitleChar(c);
  return face;
}

class FillSession : public EditorSession {
 protected:
  void SetUp() override {
    EditorSession::SetUp();
    const fs::path picture = home_ / ("." + std::string(kTexture));
    fs::create_directories(picture.parent_path());
    filltest::runModel("png '" + picture.string() + "' 32 32 e01010");
    filltest::runModel("png '" + (picture.parent_path() / "sand.png").string() + "' 32 32 e0d0a0");
  }
  // The first line of the stored title, loaded anew, drawn through the title
  // API; the change is made to its box before the first draw.
  std::vector<uint32_t> drawFirstLine(const std::function<void(TitleDocument*, TitleBox*)>& change = {}) {
    void* doc = titleLoadDocument(kTitle);
    EXPECT_NE(doc, nullptr);
    if (!doc) return {};
    auto* docNode = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(doc));
    TitleNodeHeader* page = docNode->header.firstChild;
    EXPECT_NE(page, nullptr);
    if (!page) return {};
    TitleNodeHeader* line = page->firstChild->firstChild;
    auto* enginePage = reinterpret_cast<TitlePage*>(getFirstNode(&docNode->pages));
    auto* box = reinterpret_cast<TitleBox*>(getFirstNode(&enginePage->boxes));
    if (change) change(docNode->document, box);
    OpImage* frame = opAllocImage(720, 576, OP_IMAGE_YUVA, 0);
    std::memset(frame->data, 0, size_t(frame->bytesPerRow) * frame->height);
    EXPECT_EQ(titleDrawText(frame, TITLE_HANDLE_OF(line), 100 * 64, 100 * 64, 0,
                            reinterpret_cast<TitleLineNode*>(line)->charCount),
              TITLE_OK);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < frame->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(frame->data + size_t(y) * frame->bytesPerRow);
      pixels.insert(pixels.end(), row, row + frame->width);
    }
    opFreeImage(frame);
    titleUnloadDocument(doc);
    return pixels;
  }
  // Every character of the box with a new face fill (its own when null), its
  // rendered pictures dropped so that the draw renders it again.
  static void refill(TitleDocument* doc, TitleBox* box, const SurfaceFill* face) {
    for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n)) {
      auto* c = reinterpret_cast<TitleChar*>(n);
      if (c->code == 0xE004) continue;
      if (face) c->face = *face;
      if (c->charImage) opFreeImage(c->charImage);
      c->charImage = nullptr;
      renderCharImage(doc, box, c);
    }
  }
};

TEST_F(FillSession, ATextureGivenThroughTheFillEditorRendersAsTheEngineRendersIt) {
  qnguiScriptKey(VG_KEY_RETURN);  // a new title: edit it in the full editor
  press(0x10, 0x37);              // the tools tab
  qnguiScriptAction([] { qnguiSetSystemClipboard(u"HMW"); });
  pressHelp(1705);  // paste
  pressHelp(1702);  // mark all of it
  press(0x10, 0x32);  // the face tab
  press(0x2, 0x74);   // the face's fill
  press(0x10, 0x70);  // the fill editor's texture page
  press(0x2, 0x6C, 0);
  qnguiScriptAction([] { qnguiDumpPng(std::string(std::getenv("QNHOME")) + "/fill-texture-page.png"); });
  press(0, 0xE011);   // close the fill editor
  press(0x10, 0x71);  // OK
  TitleStartBlock b = block(kTitle, GUI_MODE_FULL);
  EXPECT_EQ(titleMain(&b), 0);
  EXPECT_EQ(b.result, TITLE_RESULT_MODIFIED);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  if (const char* dir = std::getenv("QN_BINARY_DIR")) {
    std::error_code ignored;
    fs::copy_file(home_ / "fill-texture-page.png", fs::path(dir) / "tests/title/x3/fill/fill_texture_page.png",
                  fs::copy_options::overwrite_existing, ignored);
  }

  const fs::path stored = prefs(hex(kTitle) + ".x3p");
  ASSERT_TRUE(fs::exists(stored));
  auto m = python("title '" + stored.string() + "'");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(m["page[0].box[0].char[" + std::to_string(i) + "].face.fillType"], "1") << i;

  titleSetDocumentScale(720, 288);
  const std::vector<uint32_t> edited = drawFirstLine();

  // The same settings made apart from the editor: a new character's face
  // with the library's prefs of the picture, at the transparency a new
  // request chooses.
  SurfaceFill textured = newCharFace();
  textured.fillType = FILL_LIBRARY_TEXTURE;
  TxPrefs* prefs = txAllocPrefs(0);
  ASSERT_EQ(txSetPrefsFileName(prefs, kTexture, 0), 0);
  std::memcpy(&textured.textureSettings, prefs, sizeof(TextureSettings));
  txFreePrefs(prefs, 0);
  const std::vector<uint32_t> engine = drawFirstLine([&](TitleDocument* d, TitleBox* box) { refill(d, box, &textured); });

  const SurfaceFill plain = newCharFace();
  const std::vector<uint32_t> white = drawFirstLine([&](TitleDocument* d, TitleBox* box) { refill(d, box, &plain); });
  const std::vector<uint32_t> rendered = drawFirstLine([&](TitleDocument* d, TitleBox* box) { refill(d, box, nullptr); });

  size_t inked = 0, red = 0;
  for (uint32_t p : edited) {
    inked += (p & 0xFF) == 0xFF;
    // The texture's red as video YUV: Y about 67, V well above grey.
    red += (p & 0xFF) == 0xFF && (p >> 24) < 100 && ((p >> 8) & 0xFF) > 200;
  }
  EXPECT_GT(inked, 100u);
  EXPECT_EQ(red, inked);
  EXPECT_TRUE(rendered == engine) << "the editor's title and the engine's render differ";
  EXPECT_FALSE(rendered == white);
  EXPECT_TRUE(rendered == edited) << "a character rendered again differs from its first render";
}

}  // namespace
