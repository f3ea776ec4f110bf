// The sample host as a host of the editor's operator gadget: the operator
// library loads the editor, the gadget command runs the editor's entry on
// this thread, and the user is played on the headless toolkit through the lite
// panel's gadgets' shortcuts.
#include "liteeditordemo.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "opbridgecommon.h"
#include "qnvelm2_test.h"
#include "qnvelmgui_driver.h"
#include "titledemo.h"

namespace {

template <typename Fn>
Fn find(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Presses the gadget carrying the shortcut (qualifiers, key) as the panel
// stands when the step is played, with a value for sliders.
void pressShortcut(uint32_t qualifiers, uint32_t key, long value = LONG_MIN) {
  qnguiScriptAction([=] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x39, qualifiers << 16 | key), value); });
}
// A slider drag of the panel's slider with the shortcut: the lite panel acts
// at the drag's end.
void dragShortcut(uint32_t qualifiers, uint32_t key, long value) {
  qnguiScriptAction([=] { qnguiScriptDrag(qnguiFindGadgetWith(0, 0x39, qualifiers << 16 | key), value); });
}

}  // namespace

int runLiteEditorDemo(const std::string& libraryDir) {
  std::printf("title editor: a lite-mode session through the operator gadget\n");
  // The editing jobs before this one loaded the editor, the requesters and the
  // font library into the process and installed the editor's resources.
  const char* home = std::getenv("QNHOME");
  void* lib = dlopen((libraryDir + "/libopbridge.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!home || !lib) return 1;
  auto init = find<int32_t (*)()>(lib, "opInitLib");
  auto exitLib = find<int32_t (*)()>(lib, "opExitLib");
  auto load = find<void* (*)(const char*)>(lib, "opLoadOp");
  auto unload = find<int32_t (*)(void*)>(lib, "opUnloadOp");
  auto allocMsg = find<uint16_t* (*)()>(lib, "opAllocOpMsg");
  auto freeMsg = find<void (*)(void*)>(lib, "opFreeOpMsg");
  auto send = find<int32_t (*)(void*, void*, uint32_t, uint32_t)>(lib, "opSendCmdX");
  auto vreqInit = find<int32_t (*)()>(RTLD_DEFAULT, "vreqInit");
  auto vreqExit = find<void (*)()>(RTLD_DEFAULT, "vreqExit");
  auto ftspInit = find<int32_t (*)()>(RTLD_DEFAULT, "ftspInit");
  auto ftspExit = find<void (*)()>(RTLD_DEFAULT, "ftspExit");
  if (!init || !exitLib || !load || !unload || !allocMsg || !freeMsg || !send || !vreqInit || !vreqExit ||
      !ftspInit || !ftspExit)
    return 1;
  if (init() != 0) return 1;
  void* op = load((libraryDir + "/libLettrino.so").c_str());
  if (!op || ftspInit() != 0 || vreqInit() != 0) {
    if (op) unload(op);
    exitLib();
    return 1;
  }

  // The entry's start-up block is all zero, so the picture under the title is
  // the storyboard scene the host has selected: one field of a cool colour.
  auto allocImage = find<OpImage* (*)(int32_t, int32_t, uint32_t, uint32_t)>(RTLD_DEFAULT, "opAllocImage");
  auto freeImage = find<void (*)(OpImage*)>(RTLD_DEFAULT, "opFreeImage");
  OpImage* field = allocImage && freeImage ? allocImage(720, 288, 1, 0) : nullptr;
  if (!field) {
    if (field) freeImage(field);
    vreqExit();
    ftspExit();
    unload(op);
    exitLib();
    return 1;
  }
  for (int y = 0; y < field->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(field->data + size_t(y) * field->bytesPerRow);
    for (int x = 0; x < field->width; ++x) row[x] = uint32_t(60 + y * 50 / field->height) << 24 | 0x9A70FFu;
  }
  qnvelm2TestSetScene(1);
  qnvelm2TestSetField(field);
  freeImage(field);

  qnguiReset();
  qnguiSetEmptyWait(20);
  const std::string panelPng = std::string(home) + "/lite-editor.png";
  qnguiScriptText(u"Lite title");
  dragShortcut(0x2, 0x64, 18);   // the text tab's size slider: 90 pixels
  pressShortcut(0x2, 0x6D);      // centred
  pressShortcut(0x2, 0x6E);      // in the middle of the box
  pressShortcut(0x10, 0x32);     // the boxes tab
  pressShortcut(0x8002, 0x6E);   // the default box size, centred on the screen
  qnguiScriptAction([panelPng] {
    qnguiRepaint();
    qnguiDumpPng(panelPng, 0);
  });
  pressShortcut(0x10, 0x31);     // back to the text tab for the next session
  pressShortcut(0x10, 0x71);     // OK

  // The gadget command: the editor's one gadget, run on this thread.
  uint16_t* msg = allocMsg();
  int32_t sent = -1;
  if (msg) {
    msg[0] = 4;  // command
    msg[1] = 0;  // gadget index
    sent = send(op, msg, 1, 0);
    freeMsg(msg);
  }
  const auto failures = qnguiFailures();
  std::printf("  the gadget command returned %d\n", sent);
  for (const std::string& f : failures) std::printf("  the session misfired: %s\n", f.c_str());
  std::printf("  lite panel written to %s\n", panelPng.c_str());
  qnvelm2TestSetScene(0);
  qnvelm2TestSetField(nullptr);
  vreqExit();
  ftspExit();
  unload(op);
  exitLib();
  if (sent != 0 || !failures.empty()) return 1;
  // Title 0 is saved without a GUI-mode marker, which the title API would read
  // as a classic title; the host that ran the lite editor marks it as lite.
  if (FILE* marker = std::fopen((std::string(home) + "/programs/lettrino/prefs/00000000.gmk").c_str(), "wb")) {
    const uint8_t lite[4] = {0, 0, 0, 0};
    std::fwrite(lite, 1, sizeof lite, marker);
    std::fclose(marker);
  }
  return drawStoredTitle(libraryDir, 0, std::string(home) + "/lite-title.png");
}
