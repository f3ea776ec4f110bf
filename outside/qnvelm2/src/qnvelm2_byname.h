// The functions of the host main program that are found by name, as the
// library hands them to their modules (qnvelm2_byname.cpp).
#pragma once
#include "qnvelm2.h"

struct Qnvelm2ByName {
  decltype(&mainPickColor) pickColor;
  decltype(&mainPickColorImage2) pickColorImage2;
  decltype(&mainSelectMediaInit) selectMediaInit;
  decltype(&mainSelectMediaExit) selectMediaExit;
  decltype(&mainSelectMediaRequester) selectMediaRequester;
  decltype(&mainSelectMediaMount) selectMediaMount;
  decltype(&mainSelectMediaUmount) selectMediaUmount;
  decltype(&mainCopyFile) copyFile;
  decltype(&mainGetInfo) getInfo;
  decltype(&mainGetOperatorName) getOperatorName;
  decltype(&mainRebootOp) rebootOp;
};
