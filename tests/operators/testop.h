// What the test operator records of each call of its entry.
#pragma once
#include <cstdint>
#include <cstdio>

#define TESTOP_MAX_CALLS 64
#define TESTOP_MODE_OK 0
#define TESTOP_MODE_FAIL 1
#define TESTOP_MODE_HANG 2

struct TestOpCall {
  uint16_t command;
  uint32_t flags;
  uint32_t position;
  double easedPosition;
  uint32_t task;
  char taskName[32];
  int32_t sliderValue;
  int16_t areaX, areaY, areaW, areaH;
  int shared;
  int16_t fieldsPerSecond;
  void* privateData;
};

// What the operator that runs on several slots at once saw last on one slot;
// written only by that slot's worker.
struct TestOpSlotSeen {
  uint16_t command;
  int32_t sliderValue, startSlider;
  int16_t areaX, areaY, areaW, areaH;
  int commands;
};

struct OperatorMessage;
// Runs inside the operator's entry, on whichever task the entry runs.
using TestOpHook = int32_t (*)(OperatorMessage*);

struct TestOpLog {
  int count;
  TestOpCall calls[TESTOP_MAX_CALLS];
};
