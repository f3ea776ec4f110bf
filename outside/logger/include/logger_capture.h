// Test access to the logger: every event since the last clear is kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qnapi.h"

struct LogEvent {
  int level;
  int line;
  std::string file;
  uint32_t module;
  std::string text;
};

QN_EXPORT void loggerCaptureClear();
QN_EXPORT std::vector<LogEvent> loggerCaptured();
// Events of one module code only.
QN_EXPORT std::vector<LogEvent> loggerCapturedFor(uint32_t module);
// errno as it stood when each event was logged (some exports report through it).
QN_EXPORT std::vector<int> loggerCapturedErrno();
