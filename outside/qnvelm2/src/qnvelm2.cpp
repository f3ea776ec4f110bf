// The host main program stand-in: each answer is what a test has set up.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "hostbyname.h"
#include "logger.h"
#include "opbridgecommon.h"
#include "qncommon/safefile.h"
#include "qnvelm2_byname.h"
#include "qnvelm2_test.h"

namespace {

constexpr uint32_t kModule = 0x1710000;

struct HostState {
  std::mutex lock;
  uint32_t pickedColor = 0;
  uint32_t scene = 0;
  OpImage* field = nullptr;
  bool copyFails = false;
  MainInfo info{};
  std::map<std::pair<uint32_t, uint32_t>, std::u16string> operatorNames;
  bool hasMedium = false;
  std::string medium;
  Qnvelm2Calls calls;
};

HostState& state() {
  static HostState* s = [] {
    auto* h = new HostState;  // outlives the static destructors of its callers
    h->info.completionSoundSeconds = -1;
    return h;
  }();
  return *s;
}

uint32_t hostPickColor(int32_t) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.calls.pickColor;
  return s.pickedColor;
}

uint32_t hostPickColorImage2(uintptr_t picture, uintptr_t argument, int32_t) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.calls.pickColorImage;
  s.calls.lastPicture = picture;
  s.calls.lastPickArgument = argument;
  return s.pickedColor;
}

int32_t hostSelectMediaInit() {
  std::lock_guard<std::mutex> g(state().lock);
  ++state().calls.mediaInit;
  return 0;
}

int32_t hostSelectMediaExit() {
  std::lock_guard<std::mutex> g(state().lock);
  ++state().calls.mediaExit;
  return 0;
}

int32_t hostSelectMediaRequester(char* path, uint32_t size) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.hasMedium || path == nullptr || size == 0 || s.medium.size() >= size) return -1;
  std::memcpy(path, s.medium.c_str(), s.medium.size() + 1);
  return 0;
}

int32_t hostSelectMediaMount(const char* path) {
  std::lock_guard<std::mutex> g(state().lock);
  ++state().calls.mediaMount;
  return path != nullptr ? 0 : -1;
}

int32_t hostSelectMediaUmount(const char* path) {
  std::lock_guard<std::mutex> g(state().lock);
  ++state().calls.mediaUmount;
  return path != nullptr ? 0 : -1;
}

int32_t copyWhole(const char* source, const char* destination) {
  FILE* in = std::fopen(source, "rb");
  if (in == nullptr) return -1;
  const bool ok = qn::replaceFileSafely(destination, [in](FILE* out) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
      if (std::fwrite(buffer, 1, n, out) != n) return false;
    return !std::ferror(in);
  });
  std::fclose(in);
  if (!ok) {
    loggerMessage(3, __LINE__, "src\\qnvelm2", kModule, " ");
    return -1;
  }
  return 0;
}

int32_t hostCopyFile(const char* source, const char* destination) {
  HostState& s = state();
  {
    std::lock_guard<std::mutex> g(s.lock);
    ++s.calls.copyFile;
    s.calls.lastCopySource = source ? source : "";
    s.calls.lastCopyDestination = destination ? destination : "";
    if (s.copyFails) return -1;
  }
  if (source == nullptr || destination == nullptr) return -1;
  return copyWhole(source, destination);
}

MainInfo* hostGetInfo() { return &state().info; }

const XCHAR* hostGetOperatorName(uint32_t effect, uint32_t group) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.calls.operatorName;
  auto it = s.operatorNames.find({effect, group});
  if (it == s.operatorNames.end()) return nullptr;
  return it->second.c_str();
}

void hostRebootOp(const char* where, int32_t code) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.calls.rebootOp;
  s.calls.lastRebootWhere = where ? where : "";
  s.calls.lastRebootCode = code;
}

const Qnvelm2ByName kByNameTable = {
    hostPickColor,        hostPickColorImage2,   hostSelectMediaInit, hostSelectMediaExit,
    hostSelectMediaRequester, hostSelectMediaMount, hostSelectMediaUmount, hostCopyFile,
    hostGetInfo,          hostGetOperatorName,   hostRebootOp,
};

qn::HostByName& byName() {
  static qn::HostByName* set = new qn::HostByName(
      "qnvelm2",
      {"mainPickColor", "mainPickColorImage2", "mainSelectMediaInit", "mainSelectMediaExit",
       "mainSelectMediaRequester", "mainSelectMediaMount", "mainSelectMediaUmount", "mainCopyFile",
       "mainGetInfo", "mainGetOperatorName", "mainRebootOp"},
      &kByNameTable);
  return *set;
}

// A host offers its functions from the start, but for those QN_HOST_ABSENT names.
[[maybe_unused]] const bool kOfferedAtLoad = (byName().offerAtLoad(), true);

}  // namespace

uint32_t mainGetActStoryboardSceneID(void) {
  std::lock_guard<std::mutex> g(state().lock);
  return state().scene;
}

OpImage* mainGetFieldFromSceneId(uint32_t scene, int32_t a, int32_t b, int32_t c) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.calls.fieldFromScene;
  s.calls.lastFieldScene = scene;
  s.calls.lastFieldWords[0] = a;
  s.calls.lastFieldWords[1] = b;
  s.calls.lastFieldWords[2] = c;
  if (scene == 0 || scene != s.scene || s.field == nullptr) return nullptr;
  return opCloneImage(s.field, 0);
}

int qnvelm2TestSetPresent(const char* name, int present) { return byName().set(name, present != 0); }

void qnvelm2TestReset() {
  HostState& s = state();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.pickedColor = 0;
    s.scene = 0;
    if (s.field != nullptr) opFreeImage(s.field);
    s.field = nullptr;
    s.copyFails = false;
    s.info = MainInfo{};
    s.info.completionSoundSeconds = -1;
    s.operatorNames.clear();
    s.hasMedium = false;
    s.medium.clear();
    s.calls = Qnvelm2Calls{};
  }
}

void qnvelm2TestSetPickedColor(uint32_t color) {
  std::lock_guard<std::mutex> g(state().lock);
  state().pickedColor = color;
}

void qnvelm2TestSetScene(uint32_t scene) {
  std::lock_guard<std::mutex> g(state().lock);
  state().scene = scene;
}

void qnvelm2TestSetField(const OpImage* image) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.field != nullptr) opFreeImage(s.field);
  s.field = image != nullptr ? opCloneImage(image, 0) : nullptr;
}

void qnvelm2TestSetCopyFails(int fails) {
  std::lock_guard<std::mutex> g(state().lock);
  state().copyFails = fails != 0;
}

void qnvelm2TestSetCompletionSoundSeconds(int32_t seconds) {
  std::lock_guard<std::mutex> g(state().lock);
  state().info.completionSoundSeconds = seconds;
}

void qnvelm2TestSetOperatorName(uint32_t effect, uint32_t group, const char16_t* name) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (name == nullptr)
    s.operatorNames.erase({effect, group});
  else
    s.operatorNames[{effect, group}] = name;
}

void qnvelm2TestSetMedium(const char* path) {
  HostState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.hasMedium = path != nullptr;
  s.medium = path ? path : "";
}

Qnvelm2Calls qnvelm2TestCalls() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().calls;
}
