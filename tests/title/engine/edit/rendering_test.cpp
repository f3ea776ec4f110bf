// Editing with the real character image stage: typed characters are rendered
// in the current look, and a size set on a marked block renders them again.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "edittest.h"
#include "glyph.h"
#include "qnftsupport.h"

using namespace edittest;

namespace {

namespace fs = std::filesystem;

std::string dejavuSans() {
  std::string out;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[1024];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return fs::exists(out) ? out : std::string();
}

class Rendering : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    const std::string font = dejavuSans();
    if (font.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::string pattern = (fs::temp_directory_path() / "editfonts_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    fs::create_directories(home_ / "ttf");
    fs::create_directories(home_ / "ttf_user");
    fs::create_directories(home_ / "vje");
    fs::copy_file(font, home_ / "ttf_user/DejaVuSans.ttf");
    setenv("QNHOME", home_.c_str(), 1);
    ASSERT_EQ(ftspInit(), 0);
    started_ = true;
    editRenderChar = renderCharImage;
    doc_.pixelAspect = 1000.0;
    const std::u16string name = u"DejaVu Sans Book";
    std::fill(std::begin(currentAttributes.fontName), std::end(currentAttributes.fontName), 0);
    std::copy(name.begin(), name.end(), currentAttributes.fontName);
    currentAttributes.size = currentAttributes.widthSize = 40 * 64;
  }
  void TearDown() override {
    EditTest::TearDown();
    if (started_) ftspExit();
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }
  fs::path home_;
  bool started_ = false;
};

TEST_F(Rendering, TypedCharacterIsRenderedAndAResizedBlockRenderedAgain) {
  TitleBox* box = edit(u"\uE004", 0);
  GuiMessage key{};
  key.type = GUI_MSG_KEY;
  key.u.key.code = 'H';
  box->cursor = handleEditKey(box, &key, box->cursor);
  TitleChar* h = charAt(box, 1);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->charImage, nullptr);
  const int32_t advance = h->glyphAdvance;
  const int32_t height = h->charImage->height;
  EXPECT_GT(advance, 10 * 64);
  EXPECT_GT(height, 20);

  markAnchor = charAt(box, 0);
  setSelectionFontSize(80 * 64);
  ASSERT_NE(h->charImage, nullptr);
  EXPECT_NEAR(h->glyphAdvance, 2 * advance, 4);
  EXPECT_NEAR(h->charImage->height, 2 * height, 4);
}

}  // namespace
