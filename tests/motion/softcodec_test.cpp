#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "enginesettings.h"
#include "logger_capture.h"
#include "opbridgecommon.h"
#include "qnm2vencdec_test.h"
#include "softcodec.h"
#include "vmotiontest.h"

namespace fs = std::filesystem;

namespace {

int linesAt(int level) {
  int n = 0;
  for (const LogEvent& e : loggerCapturedFor(VM_MODULE)) n += e.level == level;
  return n;
}

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "softcodecXXXXXX").string();
    path_ = mkdtemp(t.data()) ? t : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A frame with smooth gradients, a bright square that moves with the frame
// number, and chroma ramps: enough detail for the encoder to spend bits on.
void paintFrame(OpImage* image, int frame) {
  const int w = image->width, h = image->height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 40 + (x * 150) / w + (y * 30) / h;
      if (x >= 40 + frame * 16 && x < 140 + frame * 16 && y >= 60 && y < 160) v = 220;
      image->data[static_cast<size_t>(y) * image->bytesPerRow + x] = static_cast<uint8_t>(v);
    }
  for (int y = 0; y < (h + 1) / 2; ++y)
    for (int x = 0; x < (w + 1) / 2; ++x) {
      image->planeU[static_cast<size_t>(y) * image->bytesPerRowU + x] = static_cast<uint8_t>(90 + (x * 80) / w);
      image->planeV[static_cast<size_t>(y) * image->bytesPerRowV + x] = static_cast<uint8_t>(160 - (y * 60) / h);
    }
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// The luma plane of a type-7 image as one packed block.
std::vector<uint8_t> lumaOf(const OpImage* image) {
  std::vector<uint8_t> v;
  for (int y = 0; y < image->height; ++y)
    v.insert(v.end(), image->data + static_cast<size_t>(y) * image->bytesPerRow,
             image->data + static_cast<size_t>(y) * image->bytesPerRow + image->width);
  return v;
}

std::string probe(const std::string& file, const char* entries) {
  return commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + std::string(entries) +
             " -of default=noprint_wrappers=1 " + file + " 2>&1");
}

class SoftCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engine_.get(), nullptr);
    ASSERT_EQ(createEngineMutexes(engine_.get()), 0);
    applySettingDefaults(engine_.get());
    loggerCaptureClear();
  }
  void TearDown() override {
    closeSoftEncoder(engine_.get());
    while (engine_->sharedDecoderUsers > 0) releaseSharedDecoder(engine_.get());
    m2vTestPadOutputs(0, 0);
    m2vTestFailOpens(0);
  }
  // An HD-frame engine: 1920 x 1080 frames, coded as 1088 lines.
  void makeHd() {
    ASSERT_EQ(vmSetHDVType(engine_.get(), 3), 0);
    ASSERT_EQ(vmSetQuality(engine_.get(), 9, 0), 0);
    ASSERT_EQ(engine_->frameWidth, 1920);
    ASSERT_EQ(engine_->frameHeight, 1080);
  }
  // A picture as the encoder takes it (the coded height), or of another height.
  OpImage* framePicture(int frame, int height = 0) {
    if (height == 0) height = static_cast<int>(encodedFrameHeight(engine_.get()));
    OpImage* image = opAllocImage(engine_->frameWidth, height, OP_IMAGE_YUV420P, 0);
    if (image == nullptr) return nullptr;
    image->pixelAspect = static_cast<uint16_t>(engine_->pixelAspect);
    paintFrame(image, frame);
    return image;
  }
  std::vector<uint8_t> encode(OpImage* image, uint32_t flags = 0) {
    std::vector<uint8_t> out(4 << 20);
    uint32_t length = 0;
    if (vmSoftEncodeX(engine_.get(), image, out.data(), static_cast<uint32_t>(out.size()), &length, flags) != 0)
      return {};
    out.resize(length);
    return out;
  }

  EngineFixture engine_{"/h"};
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(SoftCodec, EncoderSetUpWords) {
  struct Case {
    uint32_t qualityFlags, profile;
  };
  for (const Case& c : {Case{0, 0x40000403}, Case{0x02, 0x40000403}, Case{0x04, 0x40001009},
                        Case{0x20, 0x40002F14}, Case{0x24, 0x40002F14}, Case{0x26, 0x40002F14}})
    EXPECT_EQ(encoderProfileWord(c.qualityFlags), c.profile) << c.qualityFlags;

  EXPECT_EQ(vmSoftEncodeX(engine_.get(), nullptr, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(linesAt(4), 1) << "no encoder open";
  m2vTestFailOpens(1);
  loggerCaptureClear();
  EXPECT_EQ(openSoftEncoder(engine_.get()), -1);
  EXPECT_EQ(linesAt(3), 1);
  EXPECT_EQ(engine_->softEncoder, nullptr);
  ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
  EXPECT_EQ(engine_->encoderStartups, 4u);
  M2vEncoder* first = engine_->softEncoder;
  EXPECT_EQ(openSoftEncoder(engine_.get()), 0);
  EXPECT_EQ(engine_->softEncoder, first) << "one encoder";
}

TEST_F(SoftCodec, EncodedFramesDecodeInFfmpegWithSizeFieldOrderAndQuality) {
  TempDir dir;
  struct Case {
    bool hd;
    const char* size;
    int frames;
  };
  for (const Case& c : {Case{false, "720x576", 6}, Case{true, "1920x1088", 3}}) {
    SCOPED_TRACE(c.size);
    closeSoftEncoder(engine_.get());
    if (c.hd) makeHd();
    ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> sources;
    for (int f = 0; f < c.frames; ++f) {
      // HD pictures come with the frame's 1,080 lines and are copied into the
      // coded 1,088; SD pictures are taken as they are.
      OpImage* image = framePicture(f, engine_->frameHeight);
      ASSERT_NE(image, nullptr);
      sources.push_back(lumaOf(image));
      const std::vector<uint8_t> out = encode(image);
      opFreeImage(image);
      ASSERT_FALSE(out.empty());
      ASSERT_GE(out.size(), 4u);
      EXPECT_EQ(out[3], 0xB3) << "each frame opens with its own sequence header";
      stream.insert(stream.end(), out.begin(), out.end());
    }
    const std::string file = dir.file(c.hd ? "hd.m2v" : "sd.m2v");
    writeFile(file, stream);
    const std::string info = probe(file, "codec_name,width,height,field_order,max_bit_rate,nb_read_frames");
    EXPECT_NE(info.find("codec_name=mpeg2video"), std::string::npos) << info;
    const std::string w(c.size, std::strchr(c.size, 'x')), h(std::strchr(c.size, 'x') + 1);
    EXPECT_NE(info.find("width=" + w + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("height=" + h + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("field_order=tt"), std::string::npos) << info;
    EXPECT_NE(info.find("max_bit_rate=" + std::to_string(engine_->encodeBitrate)), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=" + std::to_string(c.frames)), std::string::npos) << info;

    // libavcodec's own decode of the stream against the sources: measured at
    // 52.9 dB (SD) and 55.4 dB (HD) for these frames; 48 dB leaves room for
    // other builds of the codec and still fails a wrong plane or stride.
    const std::string raw = dir.file("decoded.yuv");
    commandOutput("ffmpeg -v error -y -i " + file + " -f rawvideo -pix_fmt yuv420p " + raw + " 2>&1");
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int width = engine_->frameWidth;
    const size_t codedLuma = static_cast<size_t>(width) * encodedFrameHeight(engine_.get());
    const size_t frameBytes = codedLuma * 3 / 2;
    ASSERT_EQ(decoded.size(), frameBytes * c.frames);
    for (int f = 0; f < c.frames; ++f) {
      const double p = psnr(decoded.data() + f * frameBytes, sources[f].data(), sources[f].size());
      EXPECT_GT(p, 48.0) << "frame " << f;
    }
    if (c.hd) {
      // The last eight coded lines are blanked to black.
      double sum = 0;
      for (int y = 1080; y < 1088; ++y)
        for (int x = 0; x < width; ++x) sum += decoded[static_cast<size_t>(y) * width + x];
      EXPECT_LT(sum / (8.0 * width), 4.0);
    }
  }
}

TEST_F(SoftCodec, RateControlHoldsTheEngineBitrate) {
  // Noise leaves the encoder nothing to save: it spends what the rate allows
  // (measured 95.6% of 15 Mbit/s and 85.1% of 45 Mbit/s).
  struct Case {
    uint32_t bitrate;
  };
  for (const Case& c : {Case{15000000}, Case{45000000}}) {
    closeSoftEncoder(engine_.get());
    ASSERT_EQ(vmSetEncodeBitrate(engine_.get(), 1, c.bitrate), 0);
    ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
    OpImage* image = framePicture(0);
    ASSERT_NE(image, nullptr);
    uint32_t seed = 12345;
    size_t total = 0;
    const int frames = 25;
    for (int f = 0; f < frames; ++f) {
      for (size_t i = 0; i < static_cast<size_t>(image->bytesPerRow) * image->height; ++i) {
        seed = seed * 1103515245u + 12345u;
        image->data[i] = static_cast<uint8_t>(100 + (seed >> 16) % 48);
      }
      total += encode(image).size();
    }
    opFreeImage(image);
    const double rate = static_cast<double>(total) * 8.0 * 25.0 / frames;
    EXPECT_GT(rate, c.bitrate * 0.8) << c.bitrate;
    EXPECT_LT(rate, c.bitrate * 1.1) << c.bitrate;
  }
}

TEST_F(SoftCodec, FirstPictureEncodedFiveTimesAndOversizeRetries) {
  ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
  OpImage* image = framePicture(0);
  ASSERT_NE(image, nullptr);
  uint32_t before = m2vTestEncodeCount();
  const std::vector<uint8_t> first = encode(image);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(m2vTestEncodeCount() - before, 5u);
  EXPECT_EQ(engine_->encoderStartups, 0u);
  before = m2vTestEncodeCount();
  ASSERT_FALSE(encode(image).empty());
  EXPECT_EQ(m2vTestEncodeCount() - before, 1u);
  EXPECT_GT(engine_->renderEncodeMicros, 0u);

  // Outputs padded past the capacity: four are retried, a fifth fails.
  std::vector<uint8_t> out(first.size() * 3);
  struct Case {
    uint32_t oversized;
    int result;
    uint32_t encodes;
  };
  for (const Case& c : {Case{4, 0, 5}, Case{5, -1, 5}, Case{1, 0, 2}}) {
    m2vTestPadOutputs(c.oversized, static_cast<uint32_t>(out.size()));
    before = m2vTestEncodeCount();
    loggerCaptureClear();
    uint32_t length = 0xFFFFFFFF;
    EXPECT_EQ(vmSoftEncodeX(engine_.get(), image, out.data(), static_cast<uint32_t>(out.size()), &length, 0), c.result)
        << c.oversized;
    EXPECT_EQ(m2vTestEncodeCount() - before, c.encodes) << c.oversized;
    EXPECT_EQ(linesAt(4), static_cast<int>(2 * std::min(c.oversized, 5u))) << "two warnings for each";
    if (c.result == 0) {
      EXPECT_LE(length, out.size());
    } else {
      EXPECT_EQ(length, 0xFFFFFFFFu) << "nothing stored";
      EXPECT_EQ(linesAt(3), 1);
    }
    m2vTestPadOutputs(0, 0);
  }
  opFreeImage(image);
}

TEST_F(SoftCodec, PicturesOfOtherKindsAreBroughtToTheFrame) {
  ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
  OpImage* reference = framePicture(1);
  ASSERT_NE(reference, nullptr);
  struct Case {
    const char* what;
    int width, height;
    uint32_t type;
    double minPsnr;  // of the decoded luma against the reference; measured 52.9 and 52.2 dB
  };
  const Case cases[] = {
      {"YUVA of the frame's size", 720, 576, OP_IMAGE_YUVA, 48.0},
      {"4:2:0 of half the size, scaled up", 360, 288, OP_IMAGE_YUV420P, 45.0},
  };
  for (const Case& c : cases) {
    OpImage* source = opAllocImage(c.width, c.height, OP_IMAGE_YUV420P, 0);
    ASSERT_NE(source, nullptr);
    source->pixelAspect = static_cast<uint16_t>(engine_->pixelAspect);
    if (c.width == 720) {
      ASSERT_EQ(opCopyImageData(reference, source), 0);
    } else {
      ASSERT_EQ(opScaleImage(reference, source, 0), 0);
    }
    OpImage* picture = c.type == OP_IMAGE_YUV420P ? source : opConvertImage(source, c.type, OP_CONVERT_COPY);
    ASSERT_NE(picture, nullptr);
    const std::vector<uint8_t> out = encode(picture);
    ASSERT_FALSE(out.empty()) << c.what;
    OpImage* decoded = opAllocImage(720, 576, OP_IMAGE_YUV420P, 0);
    ASSERT_EQ(softGopDecode(engine_.get(), decoded, out.data(), static_cast<uint32_t>(out.size()), 0), 0);
    const std::vector<uint8_t> a = lumaOf(decoded), b = lumaOf(reference);
    EXPECT_GT(psnr(a.data(), b.data(), a.size()), c.minPsnr) << c.what;
    opFreeImage(decoded);
    if (picture != source) opFreeImage(picture);
    opFreeImage(source);
  }
  opFreeImage(reference);
}

TEST_F(SoftCodec, FieldOrderChangeMovesThePictureOneLine) {
  ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
  OpImage* image = framePicture(0);
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> before = lumaOf(image);
  ASSERT_FALSE(encode(image, 1).empty());
  const std::vector<uint8_t> after = lumaOf(image);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 720, after.begin() + 1440),
            std::vector<uint8_t>(before.begin(), before.begin() + 720));
  opFreeImage(image);
}

TEST_F(SoftCodec, DecodeMatchesLibavcodecAndChecksTheDestination) {
  makeHd();
  ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
  OpImage* image = framePicture(2);
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> gop = encode(image);
  ASSERT_FALSE(gop.empty());
  TempDir dir;
  writeFile(dir.file("frame.m2v"), gop);
  commandOutput("ffmpeg -v error -y -i " + dir.file("frame.m2v") + " -f rawvideo -pix_fmt yuv420p " + dir.file("frame.yuv"));
  std::ifstream in(dir.file("frame.yuv"), std::ios::binary);
  const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(reference.size(), 1920u * 1088 * 3 / 2);

  // A 1080-line destination takes 1080 rows of the 1088 decoded.
  OpImage* frame = opAllocImage(1920, 1080, OP_IMAGE_YUV420P, 0);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(timedSoftGopDecode(engine_.get(), frame, gop.data(), static_cast<uint32_t>(gop.size())), 0);
  EXPECT_GT(engine_->renderDecodeMicros, 0u);
  const std::vector<uint8_t> luma = lumaOf(frame);
  EXPECT_TRUE(std::equal(luma.begin(), luma.end(), reference.begin())) << "the same decode as libavcodec's own";
  const uint8_t* refU = reference.data() + 1920 * 1088;
  for (int y = 0; y < 540; y += 97)
    EXPECT_EQ(std::memcmp(frame->planeU + static_cast<size_t>(y) * frame->bytesPerRowU, refU + y * 960, 960), 0) << y;
  EXPECT_EQ(frame->pixelAspect, opGetPixelAspect(9));
  EXPECT_EQ(m2vTestOpenDecoders(), 0u) << "a decoder opened for the call is closed";

  struct Case {
    const char* what;
    int width, height;
    uint32_t type, allocFlags, decodeFlags;
    int result;
  };
  const Case cases[] = {
      {"a size check without pixels", 1920, 1080, OP_IMAGE_YUV420P, OP_ALLOC_NO_DATA, 0, 0},
      {"headers only", 1920, 1088, OP_IMAGE_YUV420P, 0, SOFT_DECODE_HEADERS_ONLY, 0},
      {"headers only, 1080 lines", 1920, 1080, OP_IMAGE_YUVA, 0, SOFT_DECODE_HEADERS_ONLY, 0},
      {"a narrower destination", 1440, 1080, OP_IMAGE_YUV420P, 0, 0, -1},
      {"a shorter destination", 1920, 1000, OP_IMAGE_YUV420P, 0, SOFT_DECODE_HEADERS_ONLY, -1},
      {"YUVA converted", 1920, 1080, OP_IMAGE_YUVA, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OpImage* d = opAllocImage(c.width, c.height, c.type, c.allocFlags);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(softGopDecode(engine_.get(), d, gop.data(), static_cast<uint32_t>(gop.size()), c.decodeFlags), c.result)
        << c.what;
    if (c.result == 0 && d->data != nullptr) {
      if (c.decodeFlags & SOFT_DECODE_HEADERS_ONLY) {
        EXPECT_EQ(d->data[0], 0) << "headers only leave the pixels: " << c.what;
      } else if (c.type == OP_IMAGE_YUVA) {
        const uint32_t px = reinterpret_cast<const uint32_t*>(d->data)[100 * 1920 + 500];
        EXPECT_NEAR(static_cast<int>(px >> 24), reference[100 * 1920 + 500], 1) << c.what;
      }
    }
    opFreeImage(d);
  }
  EXPECT_EQ(softGopDecode(engine_.get(), nullptr, gop.data(), static_cast<uint32_t>(gop.size()), 0), -1);
  const std::vector<uint8_t> junk(5000, 0x47);
  EXPECT_EQ(softGopDecode(engine_.get(), frame, junk.data(), static_cast<uint32_t>(junk.size()), 0), -1);
  EXPECT_EQ(softGopDecode(engine_.get(), frame, gop.data(), 40, 0), -1) << "a cut-off picture";
  m2vTestFailOpens(1);
  EXPECT_EQ(softGopDecode(engine_.get(), frame, gop.data(), static_cast<uint32_t>(gop.size()), 0), -1);
  EXPECT_EQ(m2vTestOpenDecoders(), 0u);
  opFreeImage(frame);
  opFreeImage(image);
}

TEST_F(SoftCodec, SharedDecoderIsCountedAndServesTasksAtOnce) {
  loggerCaptureClear();
  EXPECT_EQ(releaseSharedDecoder(engine_.get()), -1);
  EXPECT_EQ(linesAt(3), 1);
  ASSERT_EQ(acquireSharedDecoder(engine_.get()), 0);
  ASSERT_EQ(acquireSharedDecoder(engine_.get()), 0);
  EXPECT_EQ(m2vTestOpenDecoders(), 1u);
  EXPECT_EQ(openSharedDecoder(engine_.get()), -1) << "one is open already";

  ASSERT_EQ(openSoftEncoder(engine_.get()), 0);
  std::vector<std::vector<uint8_t>> gops;
  for (int f = 0; f < 3; ++f) {
    OpImage* image = framePicture(f);
    gops.push_back(encode(image));
    opFreeImage(image);
    ASSERT_FALSE(gops.back().empty());
  }
  // Several tasks decode through the one decoder, timed as the display and
  // the previews do; each gets its own picture and every decode is counted.
  const uint64_t decodeTimeBefore = engine_->renderDecodeMicros;
  std::vector<std::vector<uint8_t>> results(6);
  std::vector<int> codes(6, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      OpImage* d = opAllocImage(720, 576, OP_IMAGE_YUV420P, 0);
      const std::vector<uint8_t>& g = gops[t % 3];
      for (int i = 0; i < 3; ++i)
        codes[t] = timedSoftGopDecode(engine_.get(), d, g.data(), static_cast<uint32_t>(g.size()));
      results[t] = lumaOf(d);
      opFreeImage(d);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(codes[t], 0);
    EXPECT_EQ(results[t], results[t % 3]) << t;
  }
  EXPECT_NE(results[0], results[1]);
  EXPECT_GE(engine_->renderDecodeMicros, decodeTimeBefore + 18) << "at least 1 us for each of the 18 decodes";
  EXPECT_EQ(m2vTestOpenDecoders(), 1u) << "no decoder of their own";

  ASSERT_EQ(releaseSharedDecoder(engine_.get()), 0);
  EXPECT_EQ(m2vTestOpenDecoders(), 1u) << "two acquires need two releases";
  ASSERT_EQ(releaseSharedDecoder(engine_.get()), 0);
  EXPECT_EQ(m2vTestOpenDecoders(), 0u);
  EXPECT_EQ(engine_->sharedDecoder, nullptr);
  m2vTestFailOpens(1);
  EXPECT_EQ(acquireSharedDecoder(engine_.get()), -1);
  EXPECT_EQ(engine_->sharedDecoderUsers, 0u);
}

TEST_F(SoftCodec, PixelAspectOfDecodedPictures) {
  struct Case {
    int width;
    uint32_t qualityFlags, kind;
  };
  const Case cases[] = {
      {720, 0, 1},     {720, 0x02, 4},    {720, 0x04, 3},    {720, 0x06, 5},  {720, 0x20, 10},
      {720, 0x24, 10}, {720, 0x22, 11},   {720, 0x26, 11},   {1280, 0, 7},    {1280, 0x20, 13},
      {1440, 0, 8},    {1440, 0x24, 12},  {1920, 0x04, 9},   {1920, 0x20, 14}, {3840, 0, 15},
      {3840, 0x20, 16}, {4096, 0, 17},    {4096, 0x20, 18},  {704, 0, 6},     {704, 0x20, 6},
  };
  for (const Case& c : cases) {
    engine_->qualityFlags = c.qualityFlags;
    EXPECT_EQ(decodedPixelAspect(engine_.get(), c.width), opGetPixelAspect(c.kind)) << c.width << " " << c.qualityFlags;
  }
}

TEST_F(SoftCodec, BlankedRows) {
  OpImage* planar = opAllocImage(8, 8, OP_IMAGE_YUV420P, 0);
  std::memset(planar->data, 200, 64);
  blankImageRows(planar, 6);
  EXPECT_EQ(planar->data[5 * planar->bytesPerRow], 200);
  EXPECT_EQ(planar->data[6 * planar->bytesPerRow], 0);
  EXPECT_EQ(planar->planeU[2 * planar->bytesPerRowU], 0) << "chroma row 2 serves luma rows 4 and 5";
  EXPECT_EQ(planar->planeU[3 * planar->bytesPerRowU], 128);
  EXPECT_EQ(planar->planeV[3 * planar->bytesPerRowV + 3], 128);
  opFreeImage(planar);
  OpImage* packed = opAllocImage(4, 4, OP_IMAGE_YUV24, 0);
  blankImageRows(packed, 3);
  const uint8_t* row = packed->data + 3 * packed->bytesPerRow;
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{128, 128, 0, 128, 128, 0}));
  EXPECT_EQ(packed->data[2 * packed->bytesPerRow], 0);
  opFreeImage(packed);
  OpImage* other = opAllocImage(4, 4, OP_IMAGE_YUVA, 0);
  loggerCaptureClear();
  blankImageRows(other, 0);
  EXPECT_EQ(linesAt(4), 1);
  EXPECT_EQ(other->data[0], 0);
  opFreeImage(other);
}
