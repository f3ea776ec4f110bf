// Start-up and end of the requester library: its queues, string table, host
// functions found by name and settings files.
#include "vreqbase.h"

#include <vector>

#include "logger.h"
#include "memdbg.h"
#include "qncommon/moderr.h"
#include "qntask.h"
#include "qnvelmgui.h"
#include "zxsupportlib.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqBase";
constexpr char kStringTable[] = "velmreq";
constexpr long kMinimumToolkitVersion = 36;

constexpr char kAreaStepsFile[] = "defareasteps.dat";
constexpr char kDefaultColorsFile[] = "defcolors.dat";
constexpr char kCompletionSoundFile[] = "defdingdong.dat";

template <typename Fn>
void findHost(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(zxsSymFind(nullptr, name));
}

// In the order the names are looked up.
void findHostFunctions(LibraryState& s) {
  HostFunctionTable& h = s.host;
  findHost(h.mainPickColor, "mainPickColor");
  findHost(h.mainPickColorImage2, "mainPickColorImage2");
  findHost(h.mainCopyFile, "mainCopyFile");
  findHost(h.mainGetInfo, "mainGetInfo");
  findHost(h.mainGetOperatorName, "mainGetOperatorName");
  findHost(h.txAllocRequest, "txAllocRequest");
  findHost(h.txSetPrefs, "txSetPrefs");
  findHost(h.txSetTypes, "txSetTypes");
  findHost(h.txAddOptions, "txAddOptions");
  findHost(h.txRequest, "txRequest");
  findHost(h.txGetStatus, "txGetStatus");
  findHost(h.txGetPrefs, "txGetPrefs");
  findHost(h.txFreeRequest, "txFreeRequest");
  findHost(h.txGetOpImage, "txGetOpImage");
  findHost(h.txSetTitleType, "txSetTitleType");
  findHost(h.txGetFileName, "txGetFileName");
  findHost(h.gxCompose, "gxCompose");
  findHost(h.gxScale, "gxScale");
  findHost(h.nslGetMissingFX, "nslGetMissingFX");
  findHost(h.vtTextImage, "vtTextImage");
  findHost(h.vtSetPixelAspect, "vtSetPixelAspect");
  s.hostMainAvailable = h.mainPickColor && h.mainPickColorImage2 && h.mainCopyFile && h.mainGetInfo &&
                                h.mainGetOperatorName
                            ? 1
                            : 0;
  s.missingFxAvailable = h.nslGetMissingFX ? 1 : 0;
}

int fail(int level, int line, uint32_t number) {
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

}  // namespace

LibraryState& library() {
  static LibraryState state;
  return state;
}

bool receiveRequesterMessage(GuiMessage* message) {
  for (;;) {
    int received = vgMsgQReceive2(message, -1, library().requesterEventQueue);
    if (received == kGuiMessageBytes) return true;
    if (received < 0) {
      loggerMessage(3, __LINE__, kLogSource, kModuleCode, " ");
      *message = GuiMessage{};
      message->type = GUI_MSG_WINDOW_CLOSED;
      return true;
    }
  }
}

void passOnMessage(const GuiMessage& message) {
  int mode = vgGetGuiMode();
  if (mode == 2 || mode == 4) vgSendtoOldMsgQ(&message);
}

VgHandle addTextPopup(VgHandle panel, int x, int y, int w, int h, const uint32_t* textIds, int count, long selected,
                      const XCHAR* label, uint32_t flags) {
  std::vector<GadgetListElement> entries(static_cast<size_t>(count));
  NodeList list{};
  initList(&list);
  for (int i = 0; i < count; ++i) {
    entries[i].kind = 0x201;
    const XCHAR* t = vreqGetVelmReqString(textIds[i]);
    entries[i].item = t ? t : u"";
    appendNodeWithData(&list, &entries[i].link, reinterpret_cast<uintptr_t>(&entries[i]));
  }
  return vgAddPopup(panel, x, y, w, h, &list, selected, label, flags, nullptr);
}

bool receiveGadgetMessage(GuiMessage* message) {
  for (;;) {
    receiveRequesterMessage(message);
    if (message->type == GUI_MSG_QUIT || message->type == GUI_MSG_WINDOW_CLOSED) return false;
    if (message->type == GUI_MSG_GADGET) return true;
    passOnMessage(*message);
  }
}

SavedClip SavedClip::save() {
  SavedClip c;
  vgGetClipRect(&c.x0, &c.y0, &c.x1, &c.y1);
  return c;
}

void SavedClip::restore() const { vgSetClipRect(0, x0, y0, x1, y1); }

bool saveAreaSteps() { return saveSettingsFile(kAreaStepsFile, library().areaSteps); }
bool saveDefaultColors() { return saveSettingsFile(kDefaultColorsFile, library().defaultColors); }
bool saveCompletionSoundSettings() { return saveSettingsFile(kCompletionSoundFile, library().completionSound); }

}  // namespace vreq

using namespace vreq;

int32_t vreqInit(void) {
  LibraryState& s = library();
  // Only the release build of the memory-debug library answers 16 to 19. A
  // library must not end the host's process: the start fails instead.
  if (memdbgInfo(MEMDBG_INFO_BUILD) / 4 != 4) return fail(0, __LINE__, 0x05);
  if (vgVersion(0) < kMinimumToolkitVersion) return fail(0, __LINE__, 0x05);

  MSG_Q_ID queues[3] = {};
  for (int i = 0; i < 3; ++i) {
    queues[i] = msgQCreate(kQueueDepth, kGuiMessageBytes, 0);
    if (queues[i] == 0) {
      while (i-- > 0) msgQDelete(queues[i]);
      return fail(0, __LINE__, 0x06);
    }
  }
  s.requesterEventQueue = queues[0];
  s.meterEventQueue = queues[1];
  s.lvmsQueue = queues[2];

  initList(&s.openRequesters);
  initList(&s.meterList);
  s.strings = resLoadStrings(kStringTable);

  s.opGuiSlots[0] = s.opGuiSlots[1] = OpGuiSlot{};
  s.keySymbolCharacter = 0;
  s.currentSchemeColorIndex = 1;
  s.projectRect = ProjectRect{0, 0, static_cast<uint16_t>(vgGetScreenWidth() - 1),
                              static_cast<uint16_t>(vgGetScreenHeight() - 1)};
  findHostFunctions(s);
  s.fileRequesterName.clear();

  loadSettingsFile(kDefaultColorsFile, s.defaultColors);
  loadSettingsFile(kCompletionSoundFile, s.completionSound);
  loadSettingsFile(kAreaStepsFile, s.areaSteps);

  s.openMeterCount = 0;
  s.soundPlayerRunning = 0;
  s.soundStopRequest = 0;
  return 0;
}

void vreqExit(void) {
  LibraryState& s = library();
  s.soundStopRequest = 1;
  // Each queue is deleted once: a second end, or an end without a start, finds
  // no queue left.
  for (MSG_Q_ID* q : {&s.lvmsQueue, &s.requesterEventQueue, &s.meterEventQueue}) {
    if (*q != 0) msgQDelete(*q);
    *q = 0;
  }
  if (s.strings != 0) resFreeStrings(s.strings);
  s.strings = 0;
}

StringGroup vreqGetResource(void) { return library().strings; }

void vreqFreeResource(void) {
  LibraryState& s = library();
  if (s.strings != 0) resFreeStrings(s.strings);
  s.strings = 0;
}

StringGroup vreqSetResource(void) {
  LibraryState& s = library();
  s.strings = resLoadStrings(kStringTable);
  return s.strings;
}

const XCHAR* vreqGetVelmReqString(uint32_t id) {
  StringGroup group = library().strings;
  return group == 0 ? nullptr : resGetString(group, id);
}

void vreqSetProjectSize(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  library().projectRect = ProjectRect{x0, y0, x1, y1};
}

void vreqStopDingDong(void) {
  LibraryState& s = library();
  s.soundStopRequest = 1;
  // One second, counted in the kernel's ticks.
  while (s.soundPlayerRunning == 1) taskDelay(sysClkRateGet());
}
