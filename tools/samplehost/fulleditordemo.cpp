// The sample host as a host of the full editor: titleMain with a start-up
// block asking for the generation-3 full GUI, and the user played on the
// headless toolkit through the main panel's tabs and its gadgets' shortcuts.
#include "fulleditordemo.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "lettrino.h"
#include "qnvelmgui_driver.h"
#include "titledemo.h"

namespace {

constexpr uint32_t kFullTitleId = 0xF017;

template <typename Fn>
Fn find(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Presses the gadget carrying the shortcut (qualifiers, key) or the help text
// id, as the panel stands when the step is played.
void pressShortcut(uint32_t qualifiers, uint32_t key) {
  qnguiScriptAction([=] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x39, qualifiers << 16 | key)); });
}
void pressHelp(uint32_t id) {
  qnguiScriptAction([=] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x52, id)); });
}
void showTab(uint32_t tab) { pressShortcut(0x10, 0x30 + tab); }

// Typed keys, which the editing area takes as text of the current box.
void typeOnPicture(const std::u16string& text) {
  for (char16_t c : text) {
    GuiMessage m{};
    m.type = GUI_MSG_KEY;
    m.u.key.code = c;
    qnguiScriptMessage(m);
  }
}

// Types the text into the newest input field (the on-screen keyboard's) and confirms it.
void typeIntoRequest(const std::u16string& text) {
  qnguiScriptAction([text] {
    VgHandle input = 0;
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == "input") input = h;
    }
    qnguiScriptEdit(input, text);
    qnguiScriptKey(0xE004);
  });
}

// The installation's generation-3 style library: its standard and user
// categories, each a name file in the tool library's form beside its folder.
bool makeStyleLibrary(const std::string& home) {
  const std::string root = home + "/programs/lettrino/vexlin3/styles/";
  const struct {
    const char* name;
    const char16_t* display;
  } categories[] = {{"default_0000", u"Standard"}, {"user_0000", u"My styles"}};
  for (const auto& c : categories) {
    std::error_code ec;
    std::filesystem::create_directories(root + c.name, ec);
    if (ec) return false;
    std::u16string text = std::u16string(u"\uFEFFenglish: ") + c.display + u"\r\n";
    FILE* f = std::fopen((root + c.name + ".uci").c_str(), "wb");
    if (!f) return false;
    for (char16_t u : text) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
      std::fwrite(bytes, 1, 2, f);
    }
    if (std::fclose(f) != 0) return false;
  }
  return true;
}

}  // namespace

int runFullEditorDemo(const std::string& libraryDir) {
  std::printf("title editor: a full-mode editing session\n");
  // The editing job before this one loaded the editor, the requesters and
  // the font library into the process and installed the editor's resources.
  const char* home = std::getenv("QNHOME");
  auto titleMainFn = find<int32_t (*)(TitleStartBlock*)>(RTLD_DEFAULT, "titleMain");
  auto vreqInit = find<int32_t (*)()>(RTLD_DEFAULT, "vreqInit");
  auto vreqExit = find<void (*)()>(RTLD_DEFAULT, "vreqExit");
  auto ftspInit = find<int32_t (*)()>(RTLD_DEFAULT, "ftspInit");
  auto ftspExit = find<void (*)()>(RTLD_DEFAULT, "ftspExit");
  auto allocImage = find<OpImage* (*)(int32_t, int32_t, uint32_t, uint32_t)>(RTLD_DEFAULT, "opAllocImage");
  auto freeImage = find<void (*)(OpImage*)>(RTLD_DEFAULT, "opFreeImage");
  if (!home || !titleMainFn || !vreqInit || !vreqExit || !ftspInit || !ftspExit || !allocImage || !freeImage)
    return 1;
  if (!makeStyleLibrary(home)) return 1;
  if (ftspInit() != 0 || vreqInit() != 0) return 1;

  // The picture under the title: one warm colour over the project's frame.
  OpImage* probe = allocImage(-1, -1, 1, 0);
  OpImage* picture = probe ? allocImage(probe->width, 2 * probe->height, 1, 0) : nullptr;
  if (probe) freeImage(probe);
  if (!picture) return 1;
  for (int y = 0; y < picture->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(picture->data + size_t(y) * picture->bytesPerRow);
    std::fill(row, row + picture->width, 0x5A64A0FFu);
  }

  qnguiReset();
  qnguiSetEmptyWait(20);
  const std::string panelPng = std::string(home) + "/full-editor.png";
  qnguiScriptKey(0xE004);  // a new title: yes, edit it in the full editor
  typeOnPicture(u"Bold");  // the word typed into the new title's box
  showTab(7);
  pressHelp(1702);  // select all of it
  showTab(1);
  pressShortcut(0x4002, 0x31);  // bold
  // The extended-character window: the word's tracking widened, then OK.
  const std::string extendedPng = std::string(home) + "/extended-char.png";
  pressShortcut(0x2, 0x6F);
  qnguiScriptAction([extendedPng] {
    qnguiScriptDrag(qnguiFindGadgetWith(0, 0x39, 0x2u << 16 | 0x32), 130);
    qnguiScriptAction([extendedPng] {
      qnguiRepaint();
      qnguiDumpPng(extendedPng, 0);
    });
  });
  qnguiScriptKey(0xE004);
  // The styles tab: the bold look saved as a user style, then picked from
  // the grid, which applies it to the word.
  showTab(4);
  pressHelp(4550);
  typeIntoRequest(u"Bold look");
  qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x39, 0x2u << 16 | 0x6C), 0); });
  qnguiScriptAction([panelPng] {
    qnguiRepaint();
    qnguiDumpPng(panelPng, 0);
  });
  // The boxes tab: the first box's background on and the box fitted to its
  // word, where it stands at the top; a second box with a word of its own,
  // its background on, fitted to it and centred, below the first: both read.
  showTab(5);
  qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x39, 0x2002u << 16 | 0x62), 1); });
  pressHelp(4029);  // fit to the text
  pressHelp(4085);
  showTab(7);
  qnguiScriptAction([] { qnguiSetSystemClipboard(u"Second"); });
  pressHelp(1705);
  showTab(5);
  qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x39, 0x2002u << 16 | 0x62), 1); });
  pressHelp(4029);  // fit to the text
  pressHelp(4094);  // centred
  pressShortcut(0x10, 0x71);  // OK

  TitleStartBlock block{};
  block.titleId = kFullTitleId;
  block.backgroundPicture = picture;
  block.requestedGuiMode = 2;  // the generation-3 full editor
  const int32_t returned = titleMainFn(&block);
  const auto failures = qnguiFailures();
  std::printf("  titleMain returned %d, result word 0x%x, GUI mode %u\n", returned, block.result, block.guiModeUsed);
  for (const std::string& f : failures) std::printf("  the session misfired: %s\n", f.c_str());
  int userStyles = 0;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(
           std::string(home) + "/programs/lettrino/vexlin3/styles/user_0000", ec))
    if (f.path().extension() == ".stl") ++userStyles;
  std::printf("  styles tab: %d user style(s) saved, the picked one applied to the word\n", userStyles);
  std::printf("  main panel written to %s\n", panelPng.c_str());
  std::printf("  extended-character window written to %s\n", extendedPng.c_str());
  freeImage(picture);
  vreqExit();
  ftspExit();
  if (returned != 0 || block.result != 1 || !failures.empty()) return 1;
  return drawStoredTitle(libraryDir, kFullTitleId, std::string(home) + "/full-title.png");
}
