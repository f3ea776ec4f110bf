// The small requesters that set the width, tracking and line spacing of the
// marked text (or the cursor's paragraph) live while their sliders move. The
// loops live here; each GUI builds its own window into the records below.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"
#include "qnvelmreq.h"
#include "records.h"

// The generation-3 window: the gadgets its loop matches and the window, whose
// OK and Cancel are the descriptor's okGadget and cancelGadget.
struct ExtendedCharRequester {
  VgHandle resetButton;
  VgHandle widthSlider;
  VgHandle trackingSlider;
  VgHandle lineSpacingSlider;
  RequestDescriptor request;
};

// The classic window: its three sliders, its delete-paragraph button and the
// window, whose OK and Cancel are again the descriptor's own gadgets.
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

// The builders, each defined by its GUI: 1 when the window stands on the
// editor's command queue, else 0 with nothing of it left open. The classic
// builder's second argument has no effect.
int32_t createExtendedCharRequester(ExtendedCharRequester* object, TitleBox* box);
uint32_t createClassicExtendedCharRequester(ClassicExtendedCharRequester* object, uint32_t unused, TitleBox* box);

// What a run of either loop did to the title. A caller marks the title
// modified on EXTENDED_REQUESTER_CHANGED; the classic loop's paragraph
// deletion marks it itself as well.
constexpr int32_t EXTENDED_REQUESTER_NOT_BUILT = 0;
constexpr int32_t EXTENDED_REQUESTER_UNCHANGED = 1;  // closed with every value as it was
constexpr int32_t EXTENDED_REQUESTER_CHANGED = 2;

// Both run on currentBox and return one of the three words above.
int32_t runClassicExtendedCharRequester();
int32_t runExtendedCharRequester();
