// The small requesters that set the width, tracking and line spacing of the
// marked text (or the cursor's paragraph) live while their sliders move.
#pragma once

#include <cstdint>

#include "qnmsgq.h"
#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "records.h"

// The generation-3 requester: the gadgets its loop matches and its window.
struct ExtendedCharRequester {
  RequestDescriptor request;  // OK and Cancel are its okGadget and cancelGadget
  MSG_Q_ID queue;
  VgHandle widthSlider;
  VgHandle trackingSlider;
  VgHandle lineSpacingSlider;
  VgHandle resetButton;
};

// The classic requester, built by the classic GUI; its OK and Cancel are
// the descriptor's own gadgets, its queue the editor's.
struct ClassicExtendedCharRequester {
  uint32_t widthSlider;
  uint32_t trackingSlider;
  uint32_t lineSpacingSlider;
  uint32_t deleteButton;
  RequestDescriptor request;
};

// Slider range of the three percentages.
constexpr int32_t EXTENDED_PERCENT_MIN = 50;
constexpr int32_t EXTENDED_PERCENT_MAX = 200;

// 1 when the window stands, else 0 (nothing is left open).
int32_t createExtendedCharRequester(ExtendedCharRequester* object, TitleBox* box);
void deleteExtendedCharRequester(ExtendedCharRequester* object);

// The classic GUI's builder; a process without the classic GUI has none.
__attribute__((weak)) uint32_t createClassicExtendedCharRequester(ClassicExtendedCharRequester* object,
                                                                  uint32_t unused, TitleBox* box);

// 1 when the requester ran and left the text as it was, EXTENDED_CHAR_CHANGED
// when it changed the text (the caller marks the title modified), 0 when it
// cannot be built.
constexpr int32_t EXTENDED_CHAR_CHANGED = 2;
int32_t runClassicExtendedCharRequester();
int32_t runExtendedCharRequester();
