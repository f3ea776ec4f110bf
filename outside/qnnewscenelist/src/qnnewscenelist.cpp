// The scene list stand-in: each answer is what a test has set up.
#include <map>
#include <memory>
#include <mutex>

#include "hostbyname.h"
#include "qnnewscenelist_byname.h"
#include "qnnewscenelist_test.h"

namespace {

struct SceneListState {
  std::mutex lock;
  std::map<uint32_t, int32_t> frameDelta;
  // Records handed out stay where they are until the next reset.
  std::map<uint32_t, std::unique_ptr<NslMissingFX>> missing;
  int frameOffsetCalls = 0;
};

SceneListState& state() {
  static SceneListState* s = new SceneListState;  // outlives its callers' static destructors
  return *s;
}

NslMissingFX* hostGetMissingFX(uint32_t uniqueId) {
  SceneListState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.missing.find(uniqueId);
  return it == s.missing.end() ? nullptr : it->second.get();
}

const QnnewscenelistByName kByNameTable = {hostGetMissingFX};

qn::HostByName& byName() {
  static qn::HostByName* set = new qn::HostByName("qnnewscenelist", {"nslGetMissingFX"}, &kByNameTable);
  return *set;
}

// A host offers its functions from the start, but for those QN_HOST_ABSENT names.
[[maybe_unused]] const bool kOfferedAtLoad = (byName().offerAtLoad(), true);

}  // namespace

int32_t nslGetVideoFrameOffset(uint32_t scene, int32_t timelineFrame) {
  SceneListState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.frameOffsetCalls;
  auto it = s.frameDelta.find(scene);
  return it == s.frameDelta.end() ? timelineFrame : timelineFrame + it->second;
}

int qnnewscenelistTestSetPresent(const char* name, int present) { return byName().set(name, present != 0); }

void qnnewscenelistTestReset() {
  SceneListState& s = state();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.frameDelta.clear();
    s.missing.clear();
    s.frameOffsetCalls = 0;
  }
}

void qnnewscenelistTestSetFrameDelta(uint32_t scene, int32_t delta) {
  std::lock_guard<std::mutex> g(state().lock);
  state().frameDelta[scene] = delta;
}

void qnnewscenelistTestSetMissingFX(uint32_t uniqueId, uint32_t effect, uint32_t group) {
  SceneListState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto& record = s.missing[uniqueId];
  if (!record) record = std::make_unique<NslMissingFX>();
  *record = NslMissingFX{};
  record->effect = effect;
  record->group = group;
}

int qnnewscenelistTestFrameOffsetCalls() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().frameOffsetCalls;
}
