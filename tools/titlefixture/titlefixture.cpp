// Writes a sample title below QNHOME with the engine itself: one page with a
// coloured box of two paragraphs and a transparent box of one line, in the
// classic GUI's document file of the given title id. The installation's
// fallback font is DejaVu Sans when it is not there yet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "editorutil.h"
#include "titlefiles.h"
#include "qncommon/homepath.h"
#include "records.h"
#include "titlebox.h"
#include "titlepage.h"

namespace fs = std::filesystem;

namespace {

bool installFallbackFont(const std::string& root) {
  const fs::path target = fs::path(root) / "ttf" / "Standard.ttf";
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::create_directories(fs::path(root) / "ttf_user", ec);
  if (fs::exists(target)) return true;
  std::string font;
  if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
    pclose(p);
  }
  return !font.empty() && fs::copy_file(font, target, ec);
}

TitleBox* addBox(TitleDocument* doc, TitlePage* page, const TitleChar* style, const char16_t* text, int32_t x,
                 int32_t y, int32_t width, int32_t height, uint32_t background) {
  TitleBox* box = allocTitleBox(doc, page, nullptr, style, 0, 0, width, height);
  if (!box || !setBoxText(box, reinterpret_cast<const XCHAR*>(text), style)) return nullptr;
  box->x = x;
  box->y = y;
  box->background.color = background;
  return box;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = qn::homeRoot();
  if (argc != 2 || !root) {
    std::fprintf(stderr, "usage: QNHOME=folder titlefixture ID\n");
    return 2;
  }
  const uint32_t id = uint32_t(std::strtoul(argv[1], nullptr, 0));
  if (!installFallbackFont(root)) std::fprintf(stderr, "titlefixture: no fallback font, the text stays blank\n");
  std::error_code ec;
  fs::create_directories(std::string(root) + TITLE_PREFS_FOLDER, ec);

  useNewGui = 0;
  liteMode = 0;
  TitleDocument doc{};
  doc.scaleX = doc.scaleY = 1.0;
  doc.frameWidth = 720;
  doc.frameHeight = 576;
  doc.pixelAspect = doc.widthFactor = 1000;
  initList(&doc.pages);
  initList(&doc.textureCache);
  currentDocument = &doc;

  TitleChar* style = allocTitleChar(nullptr);
  if (!style) return 1;
  style->size = style->widthSize = 56 * 64;
  NodeList pages;
  initList(&pages);
  TitlePage* page = allocTitlePage(&pages);
  const char16_t twoParagraphs[] = {u'T', u'i', u't', u'l', u'e', 0xE004, u'd', u'r', u'a', u'w', u'n', 0};
  bool ok = page && addBox(&doc, page, style, twoParagraphs, 120, 100, 420, 180, 0x5A5AF0C0) &&
            addBox(&doc, page, style, u"by its id", 160, 320, 400, 90, 0x10808000);
  currentTitleId = id;
  guiModeUsed = GUI_MODE_CLASSIC;
  ok = ok && saveTitleDocumentFile(&pages) == 1;
  freePageList(&pages);
  freeTitleChar(style);
  currentDocument = nullptr;
  if (!ok) {
    std::fprintf(stderr, "titlefixture: the title could not be written\n");
    return 1;
  }
  std::printf("title %08x written below %s\n", id, root);
  return 0;
}
