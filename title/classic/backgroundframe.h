// The background frame behind the title (the video picture fitted into the
// screen, with the visible area's dashed lines in the classic GUI) and the
// classic settings requester of the snap grid and those lines.
#pragma once

#include <cstdint>

#include "qnvelmgui.h"
#include "qnvelmreq.h"

// 1 when the frame was built and shown; 0 when its image could not be had, or
// when there is no start-up picture and the host has no scene or no memory.
uint32_t buildBackgroundFrame();

struct SettingsRequester {
  VgHandle gridSlider;
  VgHandle safeAreaBox;
  RequestDescriptor request;
};

// 1, or 0 when a call failed (the requester then deleted again); frees ext.
uint32_t createSettingsRequester(SettingsRequester* requester, GadgetExtension* ext);
// 1 when the requester was shown, 0 when it could not be built.
uint32_t runExtendedSettingsRequester();
