// Test control of the host main program stand-in.
#pragma once
#include <cstdint>
#include <string>

#include "qnapi.h"
#include "qnvelm2.h"

// Makes one function found by name present or absent (null: every such
// function). Absent: dlsym(RTLD_DEFAULT, name) gives null. A name can be taken
// away only before it is first looked up (the loader pins what a lookup has
// found); otherwise, and for a name that is not found by name, -1.
QN_EXPORT int qnvelm2TestSetPresent(const char* name, int present);

// Nothing set up, counters 0 (which names are present does not change).
QN_EXPORT void qnvelm2TestReset();

QN_EXPORT void qnvelm2TestSetPickedColor(uint32_t color);
// The storyboard scene the host has selected (0: none).
QN_EXPORT void qnvelm2TestSetScene(uint32_t scene);
// The field the host gives for that scene: a copy of image is handed out on each
// call (null: none). The stand-in keeps its own copy.
QN_EXPORT void qnvelm2TestSetField(const OpImage* image);
// Forces mainCopyFile to fail (without touching any file) while set.
QN_EXPORT void qnvelm2TestSetCopyFails(int fails);
QN_EXPORT void qnvelm2TestSetCompletionSoundSeconds(int32_t seconds);
QN_EXPORT void qnvelm2TestSetOperatorName(uint32_t effect, uint32_t group, const char16_t* name);
// The medium the media requester answers with (null: the user cancels).
QN_EXPORT void qnvelm2TestSetMedium(const char* path);

struct Qnvelm2Calls {
  int pickColor = 0;
  int pickColorImage = 0;
  uintptr_t lastPicture = 0;
  uintptr_t lastPickArgument = 0;
  int copyFile = 0;
  std::string lastCopySource, lastCopyDestination;
  int fieldFromScene = 0;
  uint32_t lastFieldScene = 0;
  int32_t lastFieldWords[3] = {0, 0, 0};
  int rebootOp = 0;
  std::string lastRebootWhere;
  int32_t lastRebootCode = 0;
  int operatorName = 0;
  int mediaInit = 0, mediaExit = 0, mediaMount = 0, mediaUmount = 0;
};
QN_EXPORT Qnvelm2Calls qnvelm2TestCalls();
