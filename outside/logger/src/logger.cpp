#include "logger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "logger_capture.h"

namespace {

struct Capture {
  std::mutex lock;
  std::vector<LogEvent> events;
  std::vector<int> errnos;
};

Capture& capture() {
  static Capture* c = new Capture;  // outlives every static destructor that logs
  return *c;
}

// The capture keeps a bounded tail so a long run cannot grow without limit.
constexpr size_t kMaxEvents = 100000;

int stderrLevel() {
  static const int level = [] {
    const char* v = std::getenv("QN_LOG");
    if (v == nullptr || v[0] == '\0') return -1;
    int n = std::atoi(v);
    return n <= 1 ? 7 : n;
  }();
  return level;
}

}  // namespace

void loggerMessagev(int level, int line, const char* file, uint32_t module, const char* format, va_list args) {
  int savedErrno = errno;
  char text[1024];
  text[0] = '\0';
  if (format != nullptr) std::vsnprintf(text, sizeof text, format, args);
  LogEvent ev{level, line, file ? file : "", module, text};
  if (level <= stderrLevel())
    std::fprintf(stderr, "log %d %s:%d %08X %s\n", level, ev.file.c_str(), line, module, text);
  {
    Capture& c = capture();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.events.size() >= kMaxEvents) {
      c.events.erase(c.events.begin(), c.events.begin() + kMaxEvents / 2);
      c.errnos.erase(c.errnos.begin(), c.errnos.begin() + kMaxEvents / 2);
    }
    c.events.push_back(std::move(ev));
    c.errnos.push_back(savedErrno);
  }
  errno = savedErrno;
}

void loggerMessage(int level, int line, const char* file, uint32_t module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  loggerMessagev(level, line, file, module, format, args);
  va_end(args);
}

void loggerCaptureClear() {
  Capture& c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  c.events.clear();
  c.errnos.clear();
}

std::vector<LogEvent> loggerCaptured() {
  Capture& c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  return c.events;
}

std::vector<LogEvent> loggerCapturedFor(uint32_t module) {
  Capture& c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  std::vector<LogEvent> out;
  for (const auto& e : c.events)
    if (e.module == module) out.push_back(e);
  return out;
}

std::vector<int> loggerCapturedErrno() {
  Capture& c = capture();
  std::lock_guard<std::mutex> g(c.lock);
  return c.errnos;
}
