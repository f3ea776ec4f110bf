// The host title library stand-in: the style requester and the text renderer
// answer what a test has set up.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hostbyname.h"
#include "logger.h"
#include "opbridgecommon.h"
#include "qnvelmtitle_byname.h"
#include "qnvelmtitle_test.h"

namespace {

constexpr uint32_t kModule = 0x1720000;
// Default text cells never grow past what an image record can hold.
constexpr int kMaxTextSide = 4096;

struct TitleState {
  std::mutex lock;
  VtStyleScript script = nullptr;
  void* scriptUser = nullptr;
  bool allocFails = false;
  OpImage* textImage = nullptr;
  bool textFails = false;
  QnvelmtitleCalls calls;
};

TitleState& state() {
  static TitleState* s = new TitleState;  // outlives its callers' static destructors
  return *s;
}

OpImage* hostTextImage(const VtTextImageParams* params) {
  TitleState& s = state();
  std::unique_lock<std::mutex> g(s.lock);
  ++s.calls.textImage;
  if (params == nullptr) return nullptr;
  s.calls.lastText = params->text ? params->text : u"";
  s.calls.lastFont = params->fontName ? params->fontName : u"";
  s.calls.lastSize = params->size;
  s.calls.lastColor = params->color;
  if (s.textFails) return nullptr;
  if (s.textImage != nullptr) return opCloneImage(s.textImage, 0);
  size_t length = s.calls.lastText.size();
  g.unlock();
  if (length == 0 || params->size < 1) return nullptr;
  int height = std::min(params->size, kMaxTextSide);
  int cell = std::max(1, height / 2);
  int width = static_cast<int>(std::min<size_t>(length * static_cast<size_t>(cell), kMaxTextSide));
  OpImage* image = opAllocImage(width, height, OP_IMAGE_YUVA, 0);
  if (image == nullptr || image->data == nullptr) {
    opFreeImage(image);
    loggerMessage(3, __LINE__, "src\\qnvelmtitle", kModule, " ");
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image->data + static_cast<size_t>(image->bytesPerRow) * y;
    for (int x = 0; x < width; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &params->color, 4);
  }
  return image;
}

void hostSetPixelAspect(uint32_t aspect) {
  std::lock_guard<std::mutex> g(state().lock);
  ++state().calls.setPixelAspect;
  state().calls.pixelAspect = aspect;
}

const QnvelmtitleByName kByNameTable = {hostTextImage, hostSetPixelAspect};

qn::HostByName& byName() {
  static qn::HostByName* set = new qn::HostByName("qnvelmtitle", {"vtTextImage", "vtSetPixelAspect"}, &kByNameTable);
  return *set;
}

// A host offers its functions from the start, but for those QN_HOST_ABSENT names.
[[maybe_unused]] const bool kOfferedAtLoad = (byName().offerAtLoad(), true);

}  // namespace

uint8_t* vtAllocSaveStyle(void) {
  TitleState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.calls.allocStyle;
  if (s.allocFails) return nullptr;
  return static_cast<uint8_t*>(std::calloc(1, VT_SAVE_STYLE_SIZE));
}

int32_t vtStyleRequest(VtStyleRequest* request) {
  TitleState& s = state();
  VtStyleScript script;
  void* user;
  {
    std::lock_guard<std::mutex> g(s.lock);
    ++s.calls.styleRequest;
    script = s.script;
    user = s.scriptUser;
  }
  if (request == nullptr || request->style == nullptr) return -1;
  if (script == nullptr) {
    request->flags |= VT_STYLE_NOTHING_CHOSEN;
    return 0;
  }
  return script(request, user);
}

void vtFreeSaveStyle(uint8_t* style) {
  if (style == nullptr) return;
  {
    std::lock_guard<std::mutex> g(state().lock);
    ++state().calls.freeStyle;
  }
  std::free(style);
}

int qnvelmtitleTestSetPresent(const char* name, int present) { return byName().set(name, present != 0); }

void qnvelmtitleTestReset() {
  TitleState& s = state();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.script = nullptr;
    s.scriptUser = nullptr;
    s.allocFails = false;
    if (s.textImage != nullptr) opFreeImage(s.textImage);
    s.textImage = nullptr;
    s.textFails = false;
    s.calls = QnvelmtitleCalls{};
  }
}

void qnvelmtitleTestSetStyleScript(VtStyleScript script, void* user) {
  std::lock_guard<std::mutex> g(state().lock);
  state().script = script;
  state().scriptUser = user;
}

void qnvelmtitleTestSetAllocFails(int fails) {
  std::lock_guard<std::mutex> g(state().lock);
  state().allocFails = fails != 0;
}

void qnvelmtitleTestSetTextImage(const OpImage* image, int fails) {
  TitleState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.textImage != nullptr) opFreeImage(s.textImage);
  s.textImage = image != nullptr ? opCloneImage(image, 0) : nullptr;
  s.textFails = fails != 0;
}

QnvelmtitleCalls qnvelmtitleTestCalls() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().calls;
}
