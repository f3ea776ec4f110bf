// The sample host as an editing host: the title editor is an operator the
// operator library loads; the host also calls titleMain itself, as a host may,
// with a start-up block asking for the classic editor, and plays the user on
// the headless GUI toolkit: a line typed, its size and alignment changed, a
// second box with a line of its own, the style saved from the character
// editor into the style library, close. The screen of the editor, the
// save-style requester and the saved title, drawn through the title API, are
// written as PNGs.
#include "editordemo.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lettrino.h"
#include "opbridge.h"
#include "qnvelmgui_driver.h"
#include "titledemo.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEditedTitleId = 0xED17;

template <typename Fn>
Fn find(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// The gadget whose shortcut word is given, as the panel stands now.
VgHandle byShortcut(uint32_t word) {
  VgHandle found = 0;
  for (VgHandle g : qnguiGadgets()) {
    QnguiGadgetInfo info;
    if (qnguiGadget(g, &info) && info.visible && info.shortcut == word) found = g;
  }
  return found;
}

void pressShortcut(uint32_t word, long value = LONG_MIN) {
  qnguiScriptAction([word, value] { qnguiScriptPress(byShortcut(word), value); });
}

// The current box as the picture shows it: the rectangle inside the blue
// picture (U above 0xA0) around the screen's middle, found on the overlay the
// editor draws the title on.
struct Rect {
  int x0, y0, x1, y1;
};
Rect boxOnScreen() {
  auto blue = [](int x, int y) { return ((qnguiOverlayPixel(x, y) >> 16) & 0xFF) > 0xA0; };
  int w = 0, h = 0;
  qnguiScreen(&w, &h);
  const int row = h * 5 / 9;
  Rect r{0, 0, w - 1, h - 1};
  while (r.x0 < w / 2 && !blue(r.x0, row)) ++r.x0;  // the black beside the picture
  while (r.x0 < w / 2 && blue(r.x0, row)) ++r.x0;
  while (r.x1 > w / 2 && !blue(r.x1, row)) --r.x1;
  while (r.x1 > w / 2 && blue(r.x1, row)) --r.x1;
  const int column = r.x0 + 8;
  r.y0 = r.y1 = row;
  while (r.y0 > 0 && !blue(column, r.y0 - 1)) --r.y0;
  while (r.y1 < h - 1 && !blue(column, r.y1 + 1)) ++r.y1;
  return r;
}

// Drags a horizontal edge of the current box at y to newY, from a point a
// quarter of its width in, with presses as the editor's drags take them.
void dragEdge(int x, int y, int newY) {
  qnguiScriptPointer(x, y);
  qnguiScriptButton(1, x, y, 0);
  qnguiScriptPointer(x, newY);
  qnguiScriptButton(1, x, newY, 0);
  qnguiScriptButton(0x81, x, newY, 0);
}

// The editor's screen as a person sees it: the GUI's panels over the title
// picture, which the editor draws everywhere but under them.
void writeScreen(const std::string& path) {
  int w = 0, h = 0;
  std::vector<uint32_t> screen = qnguiScreen(&w, &h);
  std::vector<bool> panel(size_t(w) * h, false);
  auto cover = [&](const QnguiPanelInfo& info) {
    for (int y = std::max(0, info.screenY); y < std::min(h, info.screenY + info.height); ++y)
      for (int x = std::max(0, info.screenX); x < std::min(w, info.screenX + info.width); ++x)
        panel[size_t(y) * w + x] = true;
  };
  const std::vector<VgHandle> roots = qnguiRootPanels();
  for (VgHandle root : roots) {
    QnguiPanelInfo base;
    if (!qnguiPanel(root, &base) || !base.shown) continue;
    // The first root is the editor's base panel under the whole screen; a
    // later one is a requester window, which stands whole over the picture.
    if (root != roots.front()) cover(base);
    for (VgHandle child : base.panels) {
      QnguiPanelInfo info;
      if (qnguiPanel(child, &info) && info.shown) cover(info);
    }
  }
  OpImage image{};
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      pixels[i] = panel[i] ? screen[i] | 0xFF : qnguiOverlayPixel(x, y) | 0xFF;
    }
  image.data = reinterpret_cast<uint8_t*>(pixels.data());
  image.width = int16_t(w);
  image.height = int16_t(h);
  image.bytesPerRow = uint32_t(w) * 4;
  writeYuvaPng(&image, path);
}

// A category of the classic style library, as a user made it: its name file
// (UTF-16LE with a byte-order mark) beside its folder.
bool installStyleCategory(const fs::path& root, const std::string& folder, const std::u16string& name) {
  const fs::path styles = root / "programs/lettrino/styles";
  std::error_code e;
  fs::create_directories(styles / folder, e);
  const std::u16string line = u"\uFEFFenglish: " + name + u"\r\n";
  FILE* f = std::fopen((styles / (folder + ".uci")).c_str(), "wb");
  if (!f) return false;
  bool written = true;
  for (char16_t c : line) written = written && std::fputc(c & 0xFF, f) != EOF && std::fputc(c >> 8, f) != EOF;
  return std::fclose(f) == 0 && written;
}

// The base names of the style files of a category.
std::vector<std::string> storedStyles(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(folder, e))
    if (entry.path().extension() == ".stl") out.push_back(entry.path().stem().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The editor's resources below the build's installation root, and the
// fallback font, into the installation the demo runs on.
bool installEditor(const std::string& libraryDir, const fs::path& root) {
  const fs::path built = fs::path(libraryDir).parent_path() / "qnhome";
  std::error_code e;
  for (const char* sub : {"locale", "images"}) {
    fs::create_directories(root / sub, e);
    for (const auto& entry : fs::directory_iterator(built / sub, e))
      fs::copy_file(entry.path(), root / sub / entry.path().filename(), fs::copy_options::overwrite_existing, e);
  }
  fs::create_directories(root / "ttf", e);
  if (!fs::exists(root / "ttf/Standard.ttf")) {
    std::string font;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans:style=Book' 2>/dev/null", "r")) {
      char buf[1024];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) font.append(buf, n);
      pclose(p);
    }
    if (!font.empty()) fs::copy_file(font, root / "ttf/Standard.ttf", e);
  }
  return fs::exists(root / "locale/english_lettrino_txt.res") && fs::exists(root / "images/lettrino_img.res");
}

// Loads the editor through the operator library and prints the tag list it gave.
int showOperatorTags(const std::string& dir) {
  void* lib = dlopen((dir + "/libopbridge.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!lib) return 1;
  auto init = find<int32_t (*)()>(lib, "opInitLib");
  auto exitLib = find<int32_t (*)()>(lib, "opExitLib");
  auto load = find<void* (*)(const char*)>(lib, "opLoadOp");
  auto unload = find<int32_t (*)(void*)>(lib, "opUnloadOp");
  if (!init || !exitLib || !load || !unload || init() != 0) return 1;
  void* op = load((dir + "/libLettrino.so").c_str());
  if (!op) {
    std::printf("  the operator library cannot load the title editor\n");
    exitLib();
    return 1;
  }
  // The record's fifth word (after the name, kind, number and module) is the
  // tag list GetOperatorInfo returned.
  struct RecordHead {
    char* name;
    uint32_t kind;
    int32_t number;
    void* module;
    struct {
      uint32_t tag;
      uintptr_t value;
    }* tags;
  };
  const auto* head = static_cast<const RecordHead*>(op);
  std::printf("  loaded libLettrino.so as an operator; its tag list:\n");
  for (auto* t = head->tags; t && t->tag; ++t) {
    // Words that carry an address are named, not printed: they change from run to run.
    switch (t->tag) {
      case OP_TAG_ENTRY:
        std::printf("    0x%08x = the entry function\n", t->tag);
        break;
      case OP_TAG_GADGET:
        std::printf("    0x%08x = its gadget record\n", t->tag);
        break;
      case OP_TAG_VERSION:
        std::printf("    0x%08x = \"%s\"\n", t->tag, reinterpret_cast<const char*>(t->value));
        break;
      default:
        std::printf("    0x%08x = 0x%lx\n", t->tag, (unsigned long)t->value);
    }
  }
  unload(op);
  exitLib();
  return 0;
}

}  // namespace

int runEditorDemo(const std::string& libraryDir) {
  std::printf("title editor: an editing session\n");
  if (showOperatorTags(libraryDir) != 0) return 1;
  const char* home = std::getenv("QNHOME");
  if (!home || !installEditor(libraryDir, home)) {
    std::printf("  the editor's resources are not installed\n");
    return 1;
  }
  void* lettrino = dlopen((libraryDir + "/libLettrino.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  void* requesters = dlopen((libraryDir + "/libqnvelmreq.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  void* fonts = dlopen((libraryDir + "/libqnftsupport.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  auto titleMainFn = lettrino ? find<int32_t (*)(TitleStartBlock*)>(lettrino, "titleMain") : nullptr;
  auto vreqInit = requesters ? find<int32_t (*)()>(requesters, "vreqInit") : nullptr;
  auto vreqExit = requesters ? find<void (*)()>(requesters, "vreqExit") : nullptr;
  auto ftspInit = fonts ? find<int32_t (*)()>(fonts, "ftspInit") : nullptr;
  auto ftspExit = fonts ? find<void (*)()>(fonts, "ftspExit") : nullptr;
  auto allocImage = find<OpImage* (*)(int32_t, int32_t, uint32_t, uint32_t)>(RTLD_DEFAULT, "opAllocImage");
  auto freeImage = find<void (*)(OpImage*)>(RTLD_DEFAULT, "opFreeImage");
  if (!titleMainFn || !vreqInit || !vreqExit || !ftspInit || !ftspExit || !allocImage || !freeImage) return 1;
  if (ftspInit() != 0 || vreqInit() != 0) return 1;

  // The picture under the title: a frame of the project's size in blue shades.
  OpImage* probe = allocImage(-1, -1, 1, 0);
  OpImage* picture = probe ? allocImage(probe->width, 2 * probe->height, 1, 0) : nullptr;
  if (probe) freeImage(probe);
  if (!picture) return 1;
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x)
      reinterpret_cast<uint32_t*>(picture->data + size_t(y) * picture->bytesPerRow)[x] =
          uint32_t(40 + y * 60 / picture->height) << 24 | uint32_t(170) << 16 | uint32_t(110) << 8 | 0xFF;

  qnguiReset();
  qnguiSetEmptyWait(20);
  const std::string screenPng = std::string(home) + "/editor.png";
  qnguiScriptText(u"Hello title");
  pressShortcut(0x20064, 16);  // size 80
  pressShortcut(0x80020063);   // centred
  // The first box keeps the upper part of the frame, a second box on top of
  // it the lower part, with a line of its own.
  static Rect first;
  qnguiScriptAction([] {
    first = boxOnScreen();
    std::printf("  the first box stands at (%d, %d)-(%d, %d)\n", first.x0, first.y0, first.x1, first.y1);
    const int x = first.x0 + (first.x1 - first.x0) / 4;
    dragEdge(x, first.y1, first.y0 + (first.y1 - first.y0) * 9 / 20);
  });
  pressShortcut(0x2E009);  // the new box
  pressShortcut(0x20079);  // the panel to the bottom, off the box's top edge
  qnguiScriptAction([] {
    const int x = first.x0 + (first.x1 - first.x0) / 4;
    dragEdge(x, first.y0, first.y0 + (first.y1 - first.y0) * 11 / 20);
  });
  qnguiScriptText(u"Second box");
  pressShortcut(0x40020072);  // right-aligned
  qnguiScriptAction([screenPng] {
    qnguiRepaint();
    writeScreen(screenPng);
  });
  // The style of the text saved from the character editor, opened from the
  // style browser: the save-style requester shown, a name typed on the
  // keyboard requester, OK; then the browser is left with a right press.
  const std::string saveStylePng = std::string(home) + "/savestyle.png";
  pressShortcut(0x20073);  // the style browser
  pressShortcut(0x20065);  // its character editor
  pressShortcut(u'a');     // save style
  qnguiScriptAction([saveStylePng] { writeScreen(saveStylePng); });
  pressShortcut(u't');  // the style's name, on the keyboard requester
  qnguiScriptAction([] {
    VgHandle field = 0;
    for (VgHandle g : qnguiGadgets()) {
      QnguiGadgetInfo info;
      if (qnguiGadget(g, &info) && info.visible && info.kind == "input") field = g;
    }
    qnguiScriptEdit(field, u"Demo style");
    qnguiScriptKey(VG_KEY_RETURN);
  });
  qnguiScriptKey(VG_KEY_RETURN);  // the requester's OK: the style is saved
  qnguiScriptButton(2, 40, 40, BUTTON_HELD);
  pressShortcut(0x20079);  // the panel back to the top for the next session
  qnguiScriptPressText(u"Close");

  const fs::path category = fs::path(home) / "programs/lettrino/styles/demo_0000";
  if (!installStyleCategory(home, "demo_0000", u"Demo styles")) return 1;
  TitleStartBlock block{};
  block.titleId = kEditedTitleId;
  block.backgroundPicture = picture;
  block.requestedGuiMode = 1;  // the classic editor
  const int32_t returned = titleMainFn(&block);
  const auto failures = qnguiFailures();
  std::printf("  titleMain returned %d, result word 0x%x, GUI mode %u\n", returned, block.result, block.guiModeUsed);
  for (const std::string& f : failures) std::printf("  the session misfired: %s\n", f.c_str());
  std::printf("  editor screen written to %s\n", screenPng.c_str());
  const std::vector<std::string> styles = storedStyles(category);
  for (const std::string& name : styles) std::printf("  style saved into the style library: demo_0000/%s.stl\n", name.c_str());
  std::printf("  save-style requester written to %s\n", saveStylePng.c_str());
  freeImage(picture);
  vreqExit();
  ftspExit();
  if (returned != 0 || block.result != 1 || !failures.empty() || styles.empty()) return 1;
  return drawStoredTitle(libraryDir, kEditedTitleId, std::string(home) + "/edited-title.png");
}
