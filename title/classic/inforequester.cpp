// The information requester and its version text.
#include "inforequester.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "editorstate.h"
#include "guiinput.h"
#include "logger.h"
#include "qnftsupport.h"
#include "qnvelmmsgq.h"
#include "qnvelmreq.h"
#include "records.h"

XCHAR guiVersionText[2048] = {};

namespace {

constexpr const char* kSource = "src\\info";
constexpr const char* kEditorVersion = "2.4006";

const XCHAR* editorText(uint32_t id) {
  const XCHAR* text = editorStrings ? resGetString(editorStrings, id) : nullptr;
  return text ? text : u"";
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::u16string readGuiVersionText() {
  const char* home = std::getenv("QNHOME");
  if (!home) return {};
  std::ifstream in(std::string(home) + "/programs/lettrino/guiversion.txt");
  if (!in) return {};
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("VER:");
    if (at == std::string::npos) continue;
    std::string v = line.substr(at + 4);
    size_t first = 0;
    while (first < v.size() && isBlank(v[first])) ++first;
    if (first < v.size()) v.erase(0, first);
    size_t last = v.size();
    while (last > 0 && (isBlank(v[last - 1]) || v[last - 1] == '\n' || v[last - 1] == '\r')) --last;
    if (last > 0) v.erase(last);
    XCHAR wide[256];
    snxprintf(wide, 256, u"%s", v.c_str());
    return wide;
  }
  return {};
}

bool buildVersionLine(const char* version) {
  unsigned long major = 0, minor = 0;
  if (!version || std::sscanf(version, "%lu.%lu", &major, &minor) != 2) {
    loggerMessage(4, __LINE__, kSource, TITLE_MODULE, " ");
    return false;
  }
  const unsigned long part = minor / 1000, rest = minor % 1000;
  if (rest == 0)
    snxprintf(guiVersionText, 2047, editorText(2701), int(major), int(part));
  else
    snxprintf(guiVersionText, 2047, editorText(2706), int(major), int(part), int(rest));
  const std::u16string gui = readGuiVersionText();
  if (!gui.empty()) snxprintf(guiVersionText, 2047, u"%ls V%ls", editorText(3053), gui.c_str());
  return true;
}

bool documentUsesUserFonts(const TitleDocument* doc) {
  if (!doc) return false;
  for (Node* p = getFirstNode(&doc->pages); p; p = getNextNode(p))
    for (Node* b = getFirstNode(&reinterpret_cast<TitlePage*>(p)->boxes); b; b = getNextNode(b))
      for (Node* c = getFirstNode(&reinterpret_cast<TitleBox*>(b)->characters); c; c = getNextNode(c)) {
        uint32_t flags = 0;
        if (ftspGetFontFlags(reinterpret_cast<TitleChar*>(c)->fontName, &flags) == 0 && (flags & 0x200)) return true;
      }
  return false;
}

void runInfoRequester(const TitleDocument* doc) {
  const bool userFonts = documentUsesUserFonts(doc);
  buildVersionLine(kEditorVersion);
  const int f = vgGetFontHeightMonitor(vgGetDefaultMonitor()), a = vgGetAddHeight(), u6 = vgConvertWidth(6);
  const int row = f + a + 4;
  const int lineWidth = std::max(vgTextLength(guiVersionText) + 2 * u6, 40 * vgConvertWidth(8));
  RequestDescriptor d{};
  d.width = uint16_t(lineWidth);
  d.height = uint16_t(2 * row + 3 * u6);
  d.msgQueue = msgQCommandGet();
  d.flags = 0x0E;
  d.title = editorText(2700);
  if (vreqCreateRequest(&d) != 0) return;
  vgAddTextGadget(d.panel, u6, u6, lineWidth - 2 * u6, row, guiVersionText, 0, nullptr);
  const int labelWidth = vgTextLength(editorText(2703)) + u6;
  vgAddTextGadget(d.panel, u6, 2 * u6 + row, labelWidth, row, editorText(2703), 0, nullptr);
  vgAddTextGadget(d.panel, u6 + labelWidth, 2 * u6 + row, lineWidth - 2 * u6 - labelWidth, row,
                  editorText(userFonts ? 2704 : 2705), 0, nullptr);
  GuiMessage m{};
  while (nextRequesterGadget(&m))
    if (m.u.gadget.id == d.okGadget) break;
  vreqDeleteRequest(&d);
}
