// The completion sound: a task per playing decodes the chosen file into memory
// and hands it to the open motion engine's scrub player the configured number
// of times.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "logger.h"
#include "qncommon/homepath.h"
#include "qncommon/moderr.h"
#include "qnvelmgui.h"
#include "qntask.h"
#include "vmotion.h"
#include "vreqbase.h"
#include "zxsupportlib.h"

namespace vreq {
namespace {

constexpr char kLogSource[] = "src\\vreqMeter";
constexpr uint32_t kFramesPerSecond = 48000;
constexpr uint32_t kBytesPerFrame = 4;  // 16-bit stereo
constexpr uint32_t kPlayToEnd = 4;      // vmScrubData returns once the block has been played

// The outside MP3 decoder, found by name in the host's process.
using DecoderInit = void* (*)(const char* path, int32_t mode);
using DecoderRead = uint32_t (*)(void* decoder, int16_t* frames, uint32_t wanted);
using DecoderExit = void (*)(void* decoder);

void warn(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

// The stored path is relative to the installation root; a ".." step could
// reach outside it, so such a path is never played.
bool pathStaysBelowRoot(const char* path) {
  const std::string p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find_first_of("/\\", start);
    if (end == std::string::npos) end = p.size();
    if (p.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

int dingDongPlayerTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                       uintptr_t, uintptr_t) {
  LibraryState& s = library();
  const CompletionSoundSettings settings = s.completionSound;
  if (settings.soundPath[0] == '\0') return 0;
  if (!pathStaysBelowRoot(settings.soundPath)) {
    warn(__LINE__);
    return 0;
  }
  char full[2048];
  if (qn::homePath(settings.soundPath, full, sizeof full) != 0) {
    warn(__LINE__);
    return 0;
  }
  const int fd = open(full, O_RDWR);
  if (fd < 0) {
    warn(__LINE__);
    return 0;
  }
  close(fd);
  EngineHandle engine = vmOpen(nullptr, 0);
  if (engine == nullptr) {
    warn(__LINE__);
    return 0;
  }
  auto init = reinterpret_cast<DecoderInit>(zxsSymFind(nullptr, "lameEasyDecoderInit"));
  auto read = reinterpret_cast<DecoderRead>(zxsSymFind(nullptr, "lameEasyDecoderRead"));
  auto exit = reinterpret_cast<DecoderExit>(zxsSymFind(nullptr, "lameEasyDecoderExit"));
  if (init == nullptr || read == nullptr || exit == nullptr || settings.soundSeconds == 0 ||
      settings.soundSeconds > 60) {
    warn(__LINE__);
    return 0;
  }
  const uint32_t wanted = settings.soundSeconds * kFramesPerSecond;
  int16_t* buffer = new (std::nothrow) int16_t[static_cast<size_t>(wanted) * kBytesPerFrame / 2];
  if (buffer == nullptr) {
    warn(__LINE__);
    return 0;
  }
  void* decoder = init(full, 1);
  if (decoder == nullptr) {
    warn(__LINE__);
    delete[] buffer;
    return 0;
  }
  uint32_t frames = read(decoder, buffer, wanted);
  exit(decoder);
  if (frames == 0) {
    warn(__LINE__);
    delete[] buffer;
    return 0;
  }
  if (frames > wanted) frames = wanted;
  s.soundPlayerRunning = 1;
  loggerMessage(6, __LINE__, kLogSource, kModuleCode, " ");
  for (uint32_t play = 0; play < settings.soundRepeats; ++play) {
    if (vmScrubStart(engine, nullptr, 0) == -1) {
      warn(__LINE__);
      break;
    }
    vmScrubData(engine, buffer, frames, 0, kPlayToEnd);
    vmScrubStop(engine, 0);
    if (s.soundStopRequest == 1) break;
  }
  s.soundPlayerRunning = 0;
  delete[] buffer;
  return 0;
}

constexpr char kRequestLogSource[] = "src\\vreqStyleRequest";
constexpr char kDefaultSoundPath[] = "/velmorande/save/misc/complete.mp3";
constexpr uint32_t kShortcutAttribute = 0x39;
constexpr uint32_t kSliderValueAttribute = 0x19;
constexpr uint32_t kPopupEntryAttribute = 0x1C;
constexpr uint32_t kTitleText = 170;
// The thresholds in the order of the popup's entries (texts 172 to 178).
constexpr int32_t kThresholds[] = {-1, 10, 30, 60, 120, 300, 600};

int requestFail(int line, uint32_t number) {
  loggerMessage(4, line, kRequestLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, number);
}

// The working state of one settings requester; the settings change only on OK.
struct SoundChoice {
  char path[kSoundPathBytes] = {};
  bool useDefault = false;
  bool useOwn = false;
};

struct SoundGadgets {
  VgHandle popup = 0, seconds = 0, plays = 0, defaultBox = 0, ownBox = 0, choose = 0;
};

void setEnabled(VgHandle panel, VgHandle gadget, bool on) {
  if (on)
    vgEnableElement(panel, gadget);
  else
    vgDisableElement(panel, gadget);
}

// Asks the host's texture library for a file below the installation root; the
// functions were found by name and may be missing, when the button does nothing.
void chooseSoundFile(SoundChoice& choice) {
  const HostFunctionTable& h = library().host;
  if (!h.txAllocRequest || !h.txSetTitleType || !h.txRequest || !h.txGetStatus || !h.txGetFileName ||
      !h.txFreeRequest)
    return;
  TxRequest* request = h.txAllocRequest(TX_REQUEST_FILE);
  if (request == nullptr) return;
  h.txSetTitleType(request, vreqGetVelmReqString(kTitleText));
  if (h.txRequest(request, 0) == 0 && h.txGetStatus(request) == 1) {
    if (h.txGetFileName(request, choice.path, kSoundPathBytes - 1) == -1)
      std::memcpy(choice.path, library().completionSound.soundPath, kSoundPathBytes);
    choice.path[kSoundPathBytes - 1] = '\0';
  }
  h.txFreeRequest(request);
}

int32_t thresholdIndex(int32_t threshold) {
  for (int32_t i = 0; i < 7; ++i)
    if (kThresholds[i] == threshold) return i;
  return -1;
}

}  // namespace
}  // namespace vreq

using namespace vreq;

void vreqDingDong(void) {
  if (taskSpawn("DingDong2Player", 50, 8, 50000, dingDongPlayerTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) == 0) {
    warn(__LINE__);
    return;
  }
  taskDelay(sysClkRateGet());
}

int32_t vreqDingDongRequest(DingDongRequestDescriptor* desc) {
  if (desc == nullptr || thresholdIndex(desc->threshold) < 0) return requestFail(__LINE__, 0x01);
  const CompletionSoundSettings& settings = library().completionSound;
  SoundChoice choice;
  std::memcpy(choice.path, settings.soundPath, kSoundPathBytes);
  choice.path[kSoundPathBytes - 1] = '\0';
  choice.useDefault = std::strcmp(choice.path, kDefaultSoundPath) == 0;
  choice.useOwn = !choice.useDefault;
  const int32_t choiceIndex = thresholdIndex(desc->threshold);
  const bool never = choiceIndex == 0;

  GadgetExtension* ext = vgAllocGadExt();
  if (ext == nullptr) return requestFail(__LINE__, 0x0D);
  std::memset(ext, 0, sizeof *ext);

  const int w2 = vgConvertWidth(2), w4 = vgConvertWidth(4), w6 = vgConvertWidth(6);
  const int g = vgConvertGadgetWidth(32);
  const int row = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  RequestDescriptor request{};
  request.width = static_cast<uint16_t>(13 * w2 + 14 * g + 2 * w6);
  request.height = static_cast<uint16_t>(2 * w6 + 4 * w4 + 5 * row);
  request.msgQueue = library().requesterEventQueue;
  request.flags = REQ_TITLE | REQ_BUTTONS | REQ_OK | REQ_CANCEL;
  request.title = vreqGetVelmReqString(kTitleText);
  if (request.title == nullptr) request.title = u"";
  const SavedClip clip = SavedClip::save();
  if (vreqCreateRequest(&request) != 0) {
    vgFreeGadExt(ext);
    desc->result = 2;
    return requestFail(__LINE__, 0x09);
  }
  const VgHandle panel = request.panel;
  const int width = 7 * g + 6 * w2;
  auto rowY = [&](int k) { return w6 + k * (row - 4 + w4 + 4); };
  auto close = [&](uint32_t result) {
    vreqDeleteRequest(&request);
    clip.restore();
    vgFreeGadExt(ext);
    desc->result = result;
  };

  SoundGadgets gad;
  {
    GadgetListElement entries[7] = {};
    NodeList list{};
    initList(&list);
    for (int i = 0; i < 7; ++i) {
      entries[i].kind = 0x201;
      const XCHAR* t = vreqGetVelmReqString(172 + i);
      entries[i].item = t ? t : u"";
      appendNodeWithData(&list, &entries[i].link, reinterpret_cast<uintptr_t>(&entries[i]));
    }
    gad.popup = vgAddPopup(panel, w6, rowY(0), width, row, &list, choiceIndex, vreqGetVelmReqString(171), 0, nullptr);
  }
  gad.seconds = vgAddSlider(panel, w6, rowY(1), width, row, 1, 5, static_cast<long>(settings.soundSeconds),
                            vreqGetVelmReqString(179), u"%lds", never ? 0x120002u : 0x120000u, nullptr);
  gad.plays = vgAddSlider(panel, w6, rowY(2), width, row, 0, 9, static_cast<long>(settings.soundRepeats) - 1,
                          vreqGetVelmReqString(180), u"%ld", never ? 0x120002u : 0x120000u, nullptr);
  ext->labelWidth = static_cast<uint16_t>(width);
  ext->group = 1;
  ext->label = vreqGetVelmReqString(181);
  gad.defaultBox = vgAddCheckBox(panel, w6, rowY(3), width, row, choice.useDefault ? 1 : 0, never ? 2u : 0u, ext);
  ext->label = vreqGetVelmReqString(182);
  gad.ownBox = vgAddCheckBox(panel, w6, rowY(4), width, row, choice.useOwn ? 1 : 0, never ? 2u : 0u, ext);
  const XCHAR* chooseText = vreqGetVelmReqString(183);
  gad.choose = vgAddTextButton(panel, w6 + width + w2, rowY(4), width, row, chooseText ? chooseText : u"",
                               (never || choice.useDefault) ? 2u : 0u, nullptr);
  if (!gad.popup || !gad.seconds || !gad.plays || !gad.defaultBox || !gad.ownBox || !gad.choose) {
    close(2);
    return requestFail(__LINE__, 0x0A);
  }
  const struct {
    VgHandle gadget;
    XCHAR key;
  } shortcuts[] = {{gad.popup, u't'}, {gad.seconds, u'd'}, {gad.plays, u'r'},
                   {gad.defaultBox, u's'}, {gad.ownBox, u'u'}, {gad.choose, u'c'}};
  for (const auto& sc : shortcuts) vgChangeElement(panel, sc.gadget, kShortcutAttribute, sc.key, 0);

  for (;;) {
    GuiMessage msg;
    receiveRequesterMessage(&msg);
    if (msg.type == GUI_MSG_QUIT || msg.type == GUI_MSG_WINDOW_CLOSED) {
      close(2);
      return 0;
    }
    if (msg.type != GUI_MSG_GADGET) {
      passOnMessage(msg);
      continue;
    }
    const VgHandle id = msg.u.gadget.id;
    if (id == gad.popup) {
      const bool on = msg.u.gadget.value != 0;
      for (VgHandle h : {gad.seconds, gad.plays, gad.defaultBox, gad.ownBox}) setEnabled(panel, h, on);
      setEnabled(panel, gad.choose, on && choice.useOwn);
    } else if (id == gad.defaultBox && msg.u.gadget.value == 1) {
      vgDisableElement(panel, gad.choose);
      choice.useDefault = true;
      choice.useOwn = false;
    } else if (id == gad.ownBox && msg.u.gadget.value == 1) {
      vgEnableElement(panel, gad.choose);
      choice.useDefault = false;
      choice.useOwn = true;
    } else if (id == gad.choose) {
      chooseSoundFile(choice);
    } else if (id == request.okGadget) {
      const intptr_t index = vgGetElementInfo(panel, gad.popup, kPopupEntryAttribute);
      desc->threshold = (index >= 1 && index <= 6) ? kThresholds[index] : -1;
      CompletionSoundSettings& out = library().completionSound;
      out.soundSeconds = static_cast<uint32_t>(vgGetElementInfo(panel, gad.seconds, kSliderValueAttribute));
      out.soundRepeats = static_cast<uint32_t>(vgGetElementInfo(panel, gad.plays, kSliderValueAttribute) + 1);
      std::memset(out.soundPath, 0, kSoundPathBytes);
      std::memcpy(out.soundPath, choice.useDefault ? kDefaultSoundPath : choice.path,
                  choice.useDefault ? sizeof kDefaultSoundPath : std::strlen(choice.path));
      // The new settings hold for this session either way; a file left as it
      // was fails the request, so that the caller can say they were not kept.
      const bool saved = saveCompletionSoundSettings();
      close(1);
      return saved ? 0 : requestFail(__LINE__, 0x22);
    } else if (id == request.cancelGadget) {
      close(2);
      return 0;
    }
  }
}
