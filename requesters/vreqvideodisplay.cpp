// What the video output shows while the GUI is on the computer monitor: a
// display option and a picture (a texture of the host's texture requester).
// Both live in small settings files of the misc folder, written at every
// change; Cancel writes back what was read at opening.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/moderr.h"
#include "qncommon/safefile.h"
#include "vreqbase.h"

namespace vreq {

constexpr size_t kVideoPictureBytes = 112;

namespace {

constexpr char kLogSource[] = "src\\vreqVideoDisplay";
constexpr char kPictureFile[] = "videodisplaypic";
constexpr char kOptionFile[] = "videodisplaypicopt";

void logWarning(int line) { loggerMessage(4, line, kLogSource, kModuleCode, " "); }

std::string miscPath(const char* name, bool fallback) {
  const char* home = std::getenv("QNHOME");
  return std::string(home ? home : "") + "/velmorande/save/misc/" + name + (fallback ? "_default.dat" : ".dat");
}

// The file, else its "_default" sibling; the bytes a read gives go over the
// start of out, what it lacks stays.
void readSettings(const char* name, uint8_t* out, size_t size) {
  FILE* f = std::fopen(miscPath(name, false).c_str(), "rb");
  if (f == nullptr) f = std::fopen(miscPath(name, true).c_str(), "rb");
  if (f == nullptr) {
    logWarning(__LINE__);
    return;
  }
  std::vector<uint8_t> bytes(size);
  const size_t got = std::fread(bytes.data(), 1, size, f);
  std::fclose(f);
  if (got < size) logWarning(__LINE__);
  std::memcpy(out, bytes.data(), got);
}

// The record goes over the start of the file and whatever followed it stays;
// the new content replaces the old file only once it is whole and synced,
// with the old file's permissions (owner read and write for a new one).
void writeSettings(const char* name, const uint8_t* record, size_t size) {
  const std::string path = miscPath(name, false);
  std::vector<uint8_t> content(record, record + size);
  mode_t mode = 0600;
  if (FILE* old = std::fopen(path.c_str(), "rb")) {
    struct stat st {};
    if (fstat(fileno(old), &st) == 0) mode = st.st_mode & 07777;
    uint8_t buffer[4096];
    size_t skipped = 0;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, old)) > 0;) {
      for (size_t i = 0; i < n; ++i, ++skipped)
        if (skipped >= size) content.push_back(buffer[i]);
    }
    std::fclose(old);
  }
  if (!qn::replaceFileSafely(path, content.data(), content.size(), mode)) logWarning(__LINE__);
}

void colourBar(bool on) {
  if (vgGetDefaultMonitor() != 1 || vgGetConnectedMonitors() == 2) return;
  if (on) {
    vgColorBarOn();
  } else {
    vgColorBarOff();
  }
}

void announceChange() {
  vgSetVideoDisplayType(3, 1);
  colourBar(false);
  colourBar(true);
}

bool textureFunctionsFound() {
  const HostFunctionTable& h = library().host;
  return h.txAllocRequest && h.txSetPrefs && h.txSetTypes && h.txAddOptions && h.txRequest && h.txGetStatus &&
         h.txGetPrefs && h.txFreeRequest && h.txGetOpImage;
}

}  // namespace

void readVideoDisplayPicture(uint8_t* record, uint32_t* noPicture) {
  readSettings(kPictureFile, record, kVideoPictureBytes);
  *noPicture = 1;
  if (!textureFunctionsFound()) return;
  if (OpImage* image = library().host.txGetOpImage(record, 1, 0)) {
    opFreeImage(image);
    *noPicture = 0;
  }
}

void writeVideoDisplayPicture(const uint8_t* record) { writeSettings(kPictureFile, record, kVideoPictureBytes); }

void readVideoDisplayOption(uint32_t* option) {
  uint8_t bytes[4] = {static_cast<uint8_t>(*option), static_cast<uint8_t>(*option >> 8),
                      static_cast<uint8_t>(*option >> 16), static_cast<uint8_t>(*option >> 24)};
  readSettings(kOptionFile, bytes, sizeof bytes);
  *option = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void writeVideoDisplayOption(uint32_t option) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(option), static_cast<uint8_t>(option >> 8),
                            static_cast<uint8_t>(option >> 16), static_cast<uint8_t>(option >> 24)};
  writeSettings(kOptionFile, bytes, sizeof bytes);
}

namespace {

// fromButton: the picture button (which announces the change whatever the
// texture requester answered) rather than the opening's automatic choice.
void choosePicture(uint8_t* record, bool fromButton) {
  if (!textureFunctionsFound()) return;
  const HostFunctionTable& h = library().host;
  TxRequest* request = h.txAllocRequest(0);
  if (request == nullptr) {
    logWarning(__LINE__);
    return;
  }
  h.txSetPrefs(request, record);
  h.txSetTypes(request, 8);
  h.txAddOptions(request, 1);
  if (h.txRequest(request, 0) == 0) {
    const bool chosen = h.txGetStatus(request) == 1;
    if (chosen) {
      h.txGetPrefs(request, record, kVideoPictureBytes);
      writeVideoDisplayPicture(record);
    }
    if (chosen || fromButton) vgSetVideoDisplayType(3, 1);
    colourBar(false);
    colourBar(true);
  }
  h.txFreeRequest(request);
}

}  // namespace

}  // namespace vreq

using namespace vreq;

int32_t vreqVideoDisplayWhileVGARequest(VideoDisplayRequestDescriptor* desc) {
  if (desc == nullptr) {
    logWarning(__LINE__);
    return qn::failWith(kErrorModule, 0x01);
  }
  uint8_t picture[kVideoPictureBytes] = {}, savedPicture[kVideoPictureBytes] = {};
  uint32_t noPicture = 1, savedNoPicture = 1, option = 0, savedOption = 0;
  readVideoDisplayPicture(picture, &noPicture);
  readVideoDisplayPicture(savedPicture, &savedNoPicture);
  readVideoDisplayOption(&option);
  readVideoDisplayOption(&savedOption);
  if (option > 2) option = 0;

  const SavedClip clip = SavedClip::save();
  const int w2 = vgConvertWidth(2), w4 = vgConvertWidth(4), w6 = vgConvertWidth(6);
  const int g = vgConvertGadgetWidth(32);
  const int r = vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4;
  RequestDescriptor request{};
  request.msgQueue = library().requesterEventQueue;
  request.flags = 0x1e;
  request.title = vreqGetVelmReqString(0x5a);
  request.width = static_cast<uint16_t>(9 * g + 8 * w2 + 2 * w6);
  request.height = static_cast<uint16_t>(2 * r + 2 * w6 + w4);
  if (vreqCreateRequest(&request) != 0) {
    logWarning(__LINE__);
    desc->result = 2;
    return qn::failWith(kErrorModule, 0x09);
  }
  const VgHandle panel = request.panel;
  const int x = w6 + 4 * g + 3 * w2, width = 5 * g + 4 * w2 + 2;
  const int y0 = w6, y1 = w6 + r + w4;
  if (const XCHAR* text = vreqGetVelmReqString(0x5d)) {
    const YuvaColor saved = vgGetColorYUV();
    vgSetColorYUV(vgGetNewGuiColorYUV(1));
    vgBoxText(panel, text, w6, y0, x - w6 - w2, r, 0x51);
    vgSetColorYUV(saved);
  }
  const XCHAR* buttonText = vreqGetVelmReqString(0x5e);
  const VgHandle pictureButton = vgAddTextButton(panel, x, y0, width, r, buttonText ? buttonText : u"", 0, nullptr);
  const uint32_t optionTexts[3] = {0x5f, 0x60, 0x61};
  const VgHandle optionPopup = addTextPopup(panel, x, y1, width, r, optionTexts, 3, option, vreqGetVelmReqString(0x62));
  if (pictureButton != 0) vgChangeElement(panel, pictureButton, 0x39, '1', 0);
  if (optionPopup != 0) vgChangeElement(panel, optionPopup, 0x39, '2', 0);

  if (noPicture == 1) choosePicture(picture, false);

  uint32_t result = 0;
  while (result == 0) {
    GuiMessage msg;
    receiveRequesterMessage(&msg);
    const bool closed = msg.type == GUI_MSG_QUIT || msg.type == GUI_MSG_WINDOW_CLOSED;
    if (!closed && msg.type != GUI_MSG_GADGET) {
      passOnMessage(msg);
      continue;
    }
    const VgHandle id = closed ? 0 : msg.u.gadget.id;
    if (id != 0 && id == pictureButton) {
      choosePicture(picture, true);
    } else if (id != 0 && id == optionPopup) {
      option = static_cast<uint32_t>(vgGetElementInfo(panel, optionPopup, 0x1c));
      writeVideoDisplayOption(option);
      announceChange();
    } else if (id != 0 && id == request.okGadget) {
      announceChange();
      result = 1;
    } else if (closed || id == request.cancelGadget) {
      writeVideoDisplayPicture(savedPicture);
      writeVideoDisplayOption(savedOption);
      announceChange();
      if (closed) desc->flags &= ~1u;
      result = 2;
    }
  }
  vreqDeleteRequest(&request);
  desc->result = result;
  clip.restore();
  return 0;
}
