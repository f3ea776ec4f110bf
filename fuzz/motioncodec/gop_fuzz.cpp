// A stored GOP as loaded from the partition: its header checks, its payload
// test and its software decode into pictures of the engine's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "enginesettings.h"
#include "gopcheck.h"
#include "opbridgecommon.h"
#include "softcodec.h"

namespace {

struct Fixture {
  EngineContext* ctx = newEngineContext(0);
  OpImage* planar = nullptr;
  OpImage* yuva = nullptr;
  Fixture() {
    applySettingDefaults(ctx);
    openSharedDecoder(ctx);
    planar = opAllocImage(ctx->frameWidth, ctx->frameHeight, OP_IMAGE_YUV420P, 0);
    yuva = opAllocImage(ctx->frameWidth, ctx->frameHeight, OP_IMAGE_YUVA, 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  if (size < GOP_HEADER_BYTES + 4 || size > VIDEO_GOP_BUFFER_BYTES) return 0;
  std::vector<uint8_t> buffer(data, data + size);
  checkVideoGopHeader(f.ctx, buffer.data());
  checkHdFrameHeader(buffer.data());
  const uint8_t* payload = buffer.data() + GOP_HEADER_BYTES;
  const uint32_t length = static_cast<uint32_t>(size - GOP_HEADER_BYTES);
  checkGopPayload(f.ctx, payload, data[0] & 1);
  softGopDecode(f.ctx, f.planar, payload, length, data[1] & SOFT_DECODE_HEADERS_ONLY);
  softGopDecode(f.ctx, f.yuva, payload, length, 0);
  return 0;
}
