// The FireWire DV device library: a device "receives" the bytes of a file
// set by the test controls, in parts, at the pace of the task clock.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qntask.h"
#include "qnwindv.h"
#include "qnwindv_test.h"

namespace {

struct Device {
  // Held while a callback runs, so that clearing one waits for it to return.
  std::mutex callbackLock;
  DvDataCallback data = nullptr;
  void* dataContext = nullptr;
  DvEventCallback event = nullptr;
  void* eventContext = nullptr;

  std::mutex streamLock;
  std::vector<uint8_t> stream;
  uint32_t kind = DV_DATA_DV;
  uint32_t partBytes = 1;
  int ticksPerPart = 1;
  size_t next = 0;
  bool failStart = false;
  std::thread receiver;
  std::atomic<bool> capturing{false};
  std::atomic<uint64_t> delivered{0};
  std::atomic<bool> inCallback{false};

  ~Device() {
    capturing = false;
    if (receiver.joinable()) receiver.join();
  }
};

std::mutex devicesLock;
std::map<uint32_t, std::shared_ptr<Device>> devices;
uint32_t lastDevice = 0;

std::shared_ptr<Device> find(uint32_t device) {
  std::lock_guard<std::mutex> g(devicesLock);
  const auto it = devices.find(device);
  return it == devices.end() ? nullptr : it->second;
}

// false when no callback took the part.
bool deliver(uint32_t id, Device& d, const uint8_t* data, uint32_t length, uint32_t kind) {
  std::lock_guard<std::mutex> g(d.callbackLock);
  if (d.data == nullptr) return false;
  d.data(id, d.dataContext, kind, data, length);
  return true;
}

void receive(uint32_t id, Device* d) {
  while (d->capturing) {
    std::vector<uint8_t> part;
    uint32_t kind;
    int ticks;
    {
      std::lock_guard<std::mutex> g(d->streamLock);
      if (d->next >= d->stream.size()) break;
      const size_t n = std::min<size_t>(d->partBytes, d->stream.size() - d->next);
      part.assign(d->stream.begin() + static_cast<std::ptrdiff_t>(d->next),
                  d->stream.begin() + static_cast<std::ptrdiff_t>(d->next + n));
      d->next += n;
      kind = d->kind;
      ticks = d->ticksPerPart;
    }
    d->inCallback = true;
    if (deliver(id, *d, part.data(), static_cast<uint32_t>(part.size()), kind)) d->delivered += part.size();
    d->inCallback = false;
    if (ticks > 0) taskDelay(ticks);
  }
}

// The pack of that identifier in the VAUX blocks (3 to 5) of the frame's
// first DIF sequence: 80-byte blocks, a 3-byte block identifier, then 15
// packs of five bytes, the identifier first.
const uint8_t* vauxPack(const uint8_t* frame, uint8_t id) {
  if (frame == nullptr) return nullptr;
  for (int block = 3; block <= 5; ++block)
    for (int n = 0; n < 15; ++n) {
      const uint8_t* pack = frame + block * 80 + 3 + n * 5;
      if (pack[0] == id) return pack;
    }
  return nullptr;
}

}  // namespace

int32_t setDvDataCallback(uint32_t device, DvDataCallback callback, void* context) {
  const auto d = find(device);
  if (d == nullptr) return -1;
  std::lock_guard<std::mutex> g(d->callbackLock);
  d->data = callback;
  d->dataContext = context;
  return 0;
}

int32_t setDvEventCallback(uint32_t device, DvEventCallback callback, void* context) {
  const auto d = find(device);
  if (d == nullptr) return -1;
  std::lock_guard<std::mutex> g(d->callbackLock);
  d->event = callback;
  d->eventContext = context;
  return 0;
}

int32_t startDvCapture(uint32_t device, uint32_t mode) {
  const auto d = find(device);
  if (d == nullptr || mode > 1 || d->failStart) return -1;
  if (d->capturing.exchange(true)) return 0;
  if (d->receiver.joinable()) d->receiver.join();
  d->receiver = std::thread(receive, device, d.get());
  return 0;
}

int32_t stopDvCapture(uint32_t device, uint32_t) {
  const auto d = find(device);
  if (d == nullptr) return -1;
  d->capturing = false;
  if (d->receiver.joinable() && d->receiver.get_id() != std::this_thread::get_id()) d->receiver.join();
  return 0;
}

int32_t qnwdvGetRecTimeIP(uint32_t, const uint8_t* frame, uint8_t* out) {
  const uint8_t* p = vauxPack(frame, 0x63);
  if (p == nullptr || out == nullptr) return -1;
  out[0] = p[4] & 0x3F;  // hours
  out[1] = p[3] & 0x7F;
  out[2] = p[2] & 0x7F;
  return 0;
}

int32_t qnwdvGetRecDateIP(uint32_t, const uint8_t* frame, uint8_t* out) {
  const uint8_t* p = vauxPack(frame, 0x62);
  if (p == nullptr || out == nullptr) return -1;
  out[2] = p[2] & 0x3F;  // day; 0x3F none
  out[4] = p[3] & 0x1F;
  out[5] = p[4];
  return 0;
}

int32_t qnwdvGetVAUXSourceCtrlIP(uint32_t, const uint8_t* frame, uint32_t* out) {
  const uint8_t* p = vauxPack(frame, 0x61);
  if (p == nullptr || out == nullptr) return -1;
  *out = static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]) << 16 |
         static_cast<uint32_t>(p[4]) << 24;
  return 0;
}

uint32_t qnwindvTestOpen() {
  std::lock_guard<std::mutex> g(devicesLock);
  devices[++lastDevice] = std::make_shared<Device>();
  return lastDevice;
}

void qnwindvTestSetStream(uint32_t device, const std::string& path, uint32_t kind, uint32_t partBytes,
                          int ticksPerPart) {
  const auto d = find(device);
  if (d == nullptr) return;
  std::ifstream in(path, std::ios::binary);
  std::lock_guard<std::mutex> g(d->streamLock);
  d->stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  d->kind = kind;
  d->partBytes = std::max<uint32_t>(partBytes, 1);
  d->ticksPerPart = ticksPerPart;
  d->next = 0;
  d->delivered = 0;
}

void qnwindvTestFailStart(uint32_t device, int fail) {
  if (const auto d = find(device)) d->failStart = fail != 0;
}

void qnwindvTestEvent(uint32_t device, uint32_t event) {
  const auto d = find(device);
  if (d == nullptr) return;
  std::lock_guard<std::mutex> g(d->callbackLock);
  if (d->event != nullptr) d->event(device, d->eventContext, event);
}

void qnwindvTestNoData(uint32_t device) {
  if (const auto d = find(device)) deliver(device, *d, nullptr, 0, d->kind);
}

uint64_t qnwindvTestDelivered(uint32_t device) {
  const auto d = find(device);
  return d == nullptr ? 0 : d->delivered.load();
}

int qnwindvTestCapturing(uint32_t device) {
  const auto d = find(device);
  return d != nullptr && d->capturing;
}

int qnwindvTestStreamDone(uint32_t device) {
  const auto d = find(device);
  if (d == nullptr) return 0;
  std::lock_guard<std::mutex> g(d->streamLock);
  // Counted once a callback has returned with it: a part already taken from
  // the stream may still be on its way, or find no callback and be lost.
  return d->delivered >= d->stream.size() && !d->inCallback;
}

int qnwindvTestCallbacksSet(uint32_t device) {
  const auto d = find(device);
  if (d == nullptr) return 0;
  std::lock_guard<std::mutex> g(d->callbackLock);
  return d->data != nullptr || d->event != nullptr;
}
