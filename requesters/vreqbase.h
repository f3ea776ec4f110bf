// The state every requester of the library shares, valid from vreqInit to
// vreqExit (one instance per process), and the settings files behind part of it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "qnlstlib.h"
#include "qnmsgq.h"
#include "qnvelm2.h"
#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "qngxlib.h"
#include "qnnewscenelist.h"
#include "qnvelmtitle.h"
#include "txlib.h"
#include "vreqsettings.h"

namespace vreq {

constexpr uint32_t kModuleCode = 0x1330000;
constexpr uint32_t kErrorModule = 0x133;

// The toolkit messages every queue of the library carries.
constexpr int kQueueDepth = 100;
constexpr int kGuiMessageBytes = 44;

// Functions of the host's programs found by name at start-up; a null entry is a
// function the running process does not offer and must not be called.
struct HostFunctionTable {
  decltype(&::mainPickColor) mainPickColor;
  decltype(&::mainPickColorImage2) mainPickColorImage2;
  decltype(&::mainCopyFile) mainCopyFile;
  decltype(&::mainGetInfo) mainGetInfo;
  decltype(&::mainGetOperatorName) mainGetOperatorName;
  decltype(&::txAllocRequest) txAllocRequest;
  decltype(&::txSetPrefs) txSetPrefs;
  decltype(&::txSetTypes) txSetTypes;
  decltype(&::txAddOptions) txAddOptions;
  decltype(&::txRequest) txRequest;
  decltype(&::txGetStatus) txGetStatus;
  decltype(&::txGetPrefs) txGetPrefs;
  decltype(&::txFreeRequest) txFreeRequest;
  decltype(&::txGetOpImage) txGetOpImage;
  decltype(&::txSetTitleType) txSetTitleType;
  decltype(&::txGetFileName) txGetFileName;
  decltype(&::gxCompose) gxCompose;
  decltype(&::gxScale) gxScale;
  decltype(&::nslGetMissingFX) nslGetMissingFX;
  decltype(&::vtTextImage) vtTextImage;
  decltype(&::vtSetPixelAspect) vtSetPixelAspect;
};

// The project rectangle vreqAdjustAreaDims reads (inclusive corners).
struct ProjectRect {
  uint16_t x0, y0, x1, y1;
};

// A slot of the operator settings GUI; panel 0 is an empty slot.
struct OpGuiSlot {
  VgHandle panel = 0;
  ImagePool images = 0;  // the operator's pool, kept while popups may show its images
  OpGuiGadgetEntry entries[5] = {};
  uint32_t extendedArea[5] = {};
};

// One open requester on the stack (openRequesters), made by vreqCreateRequest
// and freed by vreqDeleteRequest.
struct OpenRequesterNode {
  Node link;  // its data word points at the node itself
  RequestDescriptor* descriptor;
  MSG_Q_ID savedQueue;  // the output queue in force before this requester redirected it
};

struct LibraryState {
  MSG_Q_ID requesterEventQueue = 0;  // msgQueue and receive queue of the ready-made requesters
  MSG_Q_ID meterEventQueue = 0;      // the progress meters' windows and their event task
  MSG_Q_ID lvmsQueue = 0;            // the two-choice requester
  NodeList openRequesters{};         // oldest first, the requester on top last
  NodeList meterList{};
  StringGroup strings = 0;           // the table "velmreq"; 0 when it did not load
  ProjectRect projectRect{};
  HostFunctionTable host{};
  uint32_t hostMainAvailable = 0;    // the five main-program functions were all found
  uint32_t missingFxAvailable = 0;
  AreaSteps areaSteps{};
  DefaultColors defaultColors{};
  CompletionSoundSettings completionSound{};
  // Shared with the completion-sound player task: it writes the first, the
  // host's thread the second.
  std::atomic<uint32_t> soundPlayerRunning{0};
  std::atomic<uint32_t> soundStopRequest{0};
  // State of other requesters that vreqInit empties.
  OpGuiSlot opGuiSlots[2];
  uint32_t openMeterCount = 0;
  XCHAR keySymbolCharacter = 0;
  uint32_t currentSchemeColorIndex = 1;  // 1..4: the colour the colour-scheme requester edits first      // last character picked through the key requester's symbol key
  std::u16string fileRequesterName;  // the file requester's remembered name
};

LibraryState& library();

// The receive step of every ready-made requester's loop on
// requesterEventQueue: true with a whole GuiMessage in *message. A receive of
// another size is skipped; a failed receive (the queue is gone) comes back as
// a window-closed message, so that the loop ends as Cancel instead of spinning.
bool receiveRequesterMessage(GuiMessage* message);
// A message the requester does not answer: handed on to the queue in force
// before the requester in GUI modes 2 and 4, dropped otherwise.
void passOnMessage(const GuiMessage& message);

// The next gadget message of a requester's loop (true), or false for a quit
// or window-closed message, which ends the loop like Cancel; every other
// message is passed on.
bool receiveGadgetMessage(GuiMessage* message);

// The toolkit's clip rectangle, kept across a requester.
struct SavedClip {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static SavedClip save();
  void restore() const;
};

// The value hook of sliders that hold half their value: shows step x 2.
long doubleSliderValue(long step);

// Frees every node of a list of malloc'd nodes (data word = the node) from
// the first on, up to the first node whose data word is 0.
void freeNodeList(NodeList* list);

// A popup of text entries, texts ids of the library's table (an empty text
// for a missing one); the toolkit copies the entries, so they live only for
// the call. The popup's handle, or 0.
VgHandle addTextPopup(VgHandle panel, int x, int y, int w, int h, const uint32_t* textIds, int count, long selected,
                      const XCHAR* label, uint32_t flags = 0);

// Writes the in-memory values back into their settings files (which must
// exist); false when the file was left as it was.
bool saveAreaSteps();
bool saveDefaultColors();
bool saveCompletionSoundSettings();

}  // namespace vreq
