// The MIDI output requester: one of the system's MIDI output ports (or none)
// and a number from 10 to 300 that the caller keeps beside it. The caller's
// values are written back only on OK, with a flag that says whether any
// changed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "qncommon/moderr.h"
#include "vreqbase.h"
#include "winmm.h"
#include "xchar.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqMIDIOutRequest";
constexpr uint32_t kPopupEntry = 28;
constexpr uint32_t kPopupEntryWord = 35;
constexpr uint32_t kSliderValue = 25;
constexpr uint32_t kNoDevice = 0xFFFFFFFFu;
constexpr size_t kPortNameChars = 32;  // the caller's buffer, terminator included

struct Port {
  uint32_t device;
  std::u16string name;
};

// The no-device entry first, then every hardware port in the system's order;
// a device whose capabilities cannot be read, or that is a synthesizer or a
// mapper, is not listed, so positions and device numbers may differ.
std::vector<Port> listPorts() {
  const XCHAR* none = vreqGetVelmReqString(1401);
  std::vector<Port> ports{{kNoDevice, none ? none : u""}};
  const uint32_t count = midiOutGetNumDevs();
  for (uint32_t d = 0; d < count; ++d) {
    MidiOutCaps caps{};
    if (midiOutGetDevCapsW(d, &caps, sizeof caps) != MMSYSERR_NOERROR || caps.technology != MIDI_TECH_PORT) continue;
    caps.name[kPortNameChars - 1] = 0;
    ports.push_back({d, caps.name});
  }
  return ports;
}

}  // namespace

}  // namespace vreq

using namespace vreq;

int32_t vreqMIDIOutRequest(uint32_t* deviceNumber, int32_t* number, uintptr_t, uintptr_t, XCHAR* deviceName,
                           uint32_t* changed) {
  if (deviceNumber == nullptr || number == nullptr || deviceName == nullptr || changed == nullptr) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return qn::failWith(kErrorModule, 0x01);
  }
  *changed = 0;
  const SavedClip clip = SavedClip::save();
  const int u2 = vgConvertWidth(2), u4 = vgConvertWidth(4), u6 = vgConvertWidth(6), g = vgConvertGadgetWidth(32);
  const int l = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = 0x1e;
  request.title = vreqGetVelmReqString(1400);
  request.width = static_cast<uint16_t>(13 * u2 + 2 * (7 * g + u6));
  request.height = static_cast<uint16_t>(2 * (l + u6) + u4);
  if (vreqCreateRequest(&request) != 0) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return -1;
  }

  const std::vector<Port> ports = listPorts();
  long start = 0;
  std::vector<GadgetListElement> entries(ports.size());
  NodeList list{};
  initList(&list);
  for (size_t i = 0; i < ports.size(); ++i) {
    entries[i].kind = 0x201;
    entries[i].item = ports[i].name.c_str();
    entries[i].flags = ports[i].device;
    appendNodeWithData(&list, &entries[i].link, reinterpret_cast<uintptr_t>(&entries[i]));
    if (start == 0 && i != 0 && ports[i].device == *deviceNumber && ports[i].name == deviceName)
      start = static_cast<long>(i);
  }
  const int x = 2 * g + u6 + u2, width = 12 * g + 11 * u2;
  const VgHandle panel = request.panel;
  const VgHandle popup = vgAddPopup(panel, x, u6, width, l, &list, start, vreqGetVelmReqString(1402), 0, nullptr);
  auto close = [&] {
    vreqDeleteRequest(&request);
    clip.restore();
  };
  if (popup == 0) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    close();
    return -1;
  }
  const VgHandle slider = vgAddSlider(panel, x, u6 + l + u4, width, l, 10, 300, *number, vreqGetVelmReqString(1403),
                                      u"%ld", 0x120000, nullptr);

  for (;;) {
    GuiMessage msg;
    if (!receiveGadgetMessage(&msg)) break;
    if (msg.u.gadget.id == request.cancelGadget) break;
    if (msg.u.gadget.id != request.okGadget) continue;
    const intptr_t p = vgGetElementInfo(panel, popup, kPopupEntry);
    if (p != start && p >= 0 && static_cast<size_t>(p) < ports.size()) {
      if (p == 0) {
        *deviceNumber = kNoDevice;
        deviceName[0] = 0;
      } else {
        *deviceNumber = static_cast<uint32_t>(vgGetElementInfo(panel, popup, kPopupEntryWord));
        const std::u16string& name = ports[static_cast<size_t>(p)].name;
        std::memcpy(deviceName, name.c_str(), (name.size() + 1) * sizeof(XCHAR));
      }
      *changed = 1;
    }
    if (slider != 0) {
      const auto v = static_cast<int32_t>(vgGetElementInfo(panel, slider, kSliderValue));
      if (v != *number) {
        *number = v;
        *changed = 1;
      }
    }
    break;
  }
  close();
  return 0;
}
