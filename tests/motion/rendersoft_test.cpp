#include <gtest/gtest.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gopfixture.h"
#include "gopstore.h"
#include "hdframes.h"
#include "qngxlib.h"
#include "qnm2vencdec_test.h"
#include "rendersoft.h"
#include "softcodec.h"

namespace {

constexpr int W = 1920, FRAME_H = 1080, FIELD_H = 540;

// Luma and chroma of frame n at (x, frame row r): smooth gradients and a bar
// that moves with n, the kind of picture a render hands in.
uint8_t lumaAt(int n, int x, int r) {
  int v = 40 + (x * 140) / W + (r * 40) / FRAME_H;
  if (x >= 300 + n * 40 && x < 420 + n * 40 && r >= 200 && r < 800) v = 200;
  return static_cast<uint8_t>(v);
}
uint8_t uAt(int x) { return static_cast<uint8_t>(110 + x / 64); }
uint8_t vAt(int r) { return static_cast<uint8_t>(150 - r / 40); }

// Field f (0 top, 1 bottom) of frame n as a 4:2:2 (U Y V Y) image.
OpImage* fieldOf(int n, int f, uint16_t aspect) {
  OpImage* img = opAllocImage(W, FIELD_H, OP_IMAGE_UYVY, 0);
  if (img == nullptr) return nullptr;
  for (int y = 0; y < FIELD_H; ++y) {
    const int r = 2 * y + f;
    uint8_t* p = img->data + static_cast<size_t>(y) * img->bytesPerRow;
    for (int x = 0; x < W; x += 2, p += 4) {
      p[0] = uAt(x);
      p[1] = lumaAt(n, x, r);
      p[2] = vAt(r);
      p[3] = lumaAt(n, x + 1, r);
    }
  }
  img->pixelAspect = aspect;
  return img;
}

double psnr(double squaredErrorSum, double samples) {
  if (squaredErrorSum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * samples / squaredErrorSum);
}

// PSNR of a coded picture's luma, decoded by libavcodec, against frame n.
double decodedPsnr(const uint8_t* data, size_t size, int n) {
  double result = -1;
  hdframes::withDecoded(data, size, [&](const AVFrame& f) {
    if (f.width != W || f.height < FRAME_H) return;
    double sum = 0;
    for (int r = 0; r < FRAME_H; ++r)
      for (int x = 0; x < W; ++x) {
        const double d = f.data[0][static_cast<size_t>(r) * f.linesize[0] + x] - lumaAt(n, x, r);
        sum += d * d;
      }
    result = psnr(sum, static_cast<double>(W) * FRAME_H);
  });
  return result;
}

// PSNR of a delivered 4:2:2 field's luma against field f of frame n.
double fieldPsnr(const OpImage* img, int n, int f) {
  double sum = 0;
  for (int y = 0; y < img->height; ++y) {
    const uint8_t* p = img->data + static_cast<size_t>(y) * img->bytesPerRow;
    for (int x = 0; x < img->width; ++x) {
      const double d = p[2 * x + 1] - lumaAt(n, x, 2 * y + f);
      sum += d * d;
    }
  }
  return psnr(sum, static_cast<double>(img->width) * img->height);
}

class SoftRender : public GopStore {
 protected:
  void SetUp() override {
    GopStore::SetUp();
    if (const char* old = std::getenv("QNHOME")) oldHome_ = old;
    setenv("QNHOME", store_.root().c_str(), 1);
    ASSERT_EQ(vmSetHDVType(ctx(), 3), 0);
    ASSERT_EQ(vmSetQuality(ctx(), HDV_QUALITY, 0), 0);
    ASSERT_EQ(opcSetProjectSize(W, FIELD_H, 0, 0, W, FIELD_H, 1000), 0);
    aspect_ = static_cast<uint16_t>(ctx()->pixelAspect);
    loggerCaptureClear();
  }
  void TearDown() override {
    while (ctx()->softSessions > 0) closeSoftRender(ctx(), RENDER_SOFT);
    closeSoftEncoder(ctx());
    opcSetProjectSize(720, 288, 40, 16, 640, 256, opGetPixelAspect(1));
    if (oldHome_.empty())
      unsetenv("QNHOME");
    else
      setenv("QNHOME", oldHome_.c_str(), 1);
  }

  // Puts both fields of frames first .. first + count - 1.
  void putFrames(int first, int count) {
    for (int n = first; n < first + count; ++n)
      for (int f = 0; f < 2; ++f) {
        OpImage* img = fieldOf(n, f, aspect_);
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(vmPutField(ctx(), img), 0) << "frame " << n << " field " << f;
        opFreeImage(img);
      }
  }
  void renderFrames(int count) {
    ASSERT_EQ(vmInitRenderX(ctx(), 0, 0x81, 0), 0);
    putFrames(0, count);
    ASSERT_EQ(vmExitRenderX(ctx(), 0x81, 0), 0);
  }
  uint32_t storedFrames() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < ctx()->directoryEntries[DIR_HDFRAME]; ++i) n += entry(DIR_HDFRAME, i)[6] != 0;
    return n;
  }
  std::vector<uint8_t> storedPicture(uint32_t index) const {
    std::vector<uint8_t> buffer(HD_MAX_STORED_BYTES);
    if (vmLoadGOPAV(ctx(), index, buffer.data(), 0x81) != 0) return {};
    const uint32_t length = get32(buffer.data() + 8);
    return std::vector<uint8_t>(buffer.begin() + 32, buffer.begin() + 32 + length);
  }
  std::string statisticsPath() const { return store_.root() + "/speed_release.txt"; }
  // File-backed blocks still mapped.
  bool scratchFilesLeft() const { return ctx()->mappedBlocks != 0; }

  uint16_t aspect_ = 1000;
  std::string oldHome_;
};

TEST_F(SoftRender, RenderedFieldsBecomeHdFramesThatAnOutsideDecoderReads) {
  const uint32_t encodesBefore = m2vTestEncodeCount();
  renderFrames(6);
  // The first picture after the encoder opens is encoded five times.
  EXPECT_EQ(m2vTestEncodeCount() - encodesBefore, 5u + 5u);
  ASSERT_EQ(storedFrames(), 6u);

  const std::string stream = store_.root() + "/rendered.m2v";
  {
    std::ofstream out(stream, std::ios::binary);
    for (uint32_t i = 0; i < 6; ++i) {
      const std::vector<uint8_t> picture = storedPicture(i);
      ASSERT_FALSE(picture.empty());
      EXPECT_GT(decodedPsnr(picture.data(), picture.size(), static_cast<int>(i)), 35.0) << "frame " << i;
      out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
  }
  const std::string probe = commandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=codec_name,width,height,nb_read_frames -of default=nw=1 " +
                                          stream);
  EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=1920"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=6"), std::string::npos) << probe;

  // Twelve fields passed: the statistics of the session are written.
  std::ifstream file(statisticsPath());
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  const std::string s = text.str();
  EXPECT_TRUE(std::regex_search(s, std::regex(R"(^rendered 6 Frames in \d+\.\d s \(\d+\.\d F/s\)\n)"))) << s;
  for (const char* part : {"Decode:  ", "Encode:  ", "Load:    ", "Save:    ", "Convert: "})
    EXPECT_TRUE(std::regex_search(s, std::regex(std::string("\n") + part + R"(\d+\.\d s \( *\d+\.\d%\)\n)")))
        << part << "\n" << s;
  EXPECT_TRUE(std::regex_search(s, std::regex(R"(\ntotally measured: *\d+\.\d%\n$)"))) << s;
  EXPECT_FALSE(scratchFilesLeft());
}

TEST_F(SoftRender, TenFieldsOrFewerWriteNoStatistics) {
  renderFrames(5);
  EXPECT_EQ(storedFrames(), 5u);
  EXPECT_FALSE(std::filesystem::exists(statisticsPath()));
}

TEST_F(SoftRender, GetsCutFieldsFromDecodedFramesAndServeTheSecondFieldFromTheSlot) {
  renderFrames(3);
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_SOFT), 0);
  OpImage* img = opAllocImage(W, FIELD_H, OP_IMAGE_UYVY, 0);
  ASSERT_NE(img, nullptr);
  // Field 3 first (an odd field with nothing in the slot decodes), then 0.
  ASSERT_EQ(vmGetFieldX(ctx(), img, 2, 3, 1), 0);
  EXPECT_GT(fieldPsnr(img, 1, 1), 35.0);
  ASSERT_EQ(vmGetField(ctx(), img, 0, 0), 0);
  EXPECT_GT(fieldPsnr(img, 0, 0), 35.0);
  EXPECT_EQ(img->pixelAspect, static_cast<uint16_t>(decodedPixelAspect(ctx(), W)));

  // With frame 0 gone from the store only the slot that holds it can still
  // give its second field.
  const uint8_t saved = entry(DIR_HDFRAME, 0)[6];
  entry(DIR_HDFRAME, 0)[6] = 0;
  struct Case {
    uint32_t slot, field;
    bool works;
    int frame, parity;
  };
  const Case cases[] = {
      {0, 1, true, 0, 1},   // the slot's frame
      {1, 1, false, 0, 1},  // another slot has to decode
      {0, 0, false, 0, 0},  // an even field always decodes
      {2, 2, true, 1, 0},   // frame 1 is still stored
  };
  for (const Case& c : cases) {
    const int r = vmGetField(ctx(), img, c.slot, c.field);
    EXPECT_EQ(r == 0, c.works) << "slot " << c.slot << " field " << c.field;
    if (r == 0) {
      EXPECT_GT(fieldPsnr(img, c.frame, c.parity), 35.0) << "slot " << c.slot << " field " << c.field;
    }
  }
  entry(DIR_HDFRAME, 0)[6] = saved;
  opFreeImage(img);
  EXPECT_EQ(vmExitRender(ctx(), RENDER_SOFT), 0);
}

TEST_F(SoftRender, SmallDestinationsGoThroughTheVisibleAreaAndTheHostScaler) {
  renderFrames(1);
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_SOFT), 0);
  OpImage* small = opAllocImage(240, 68, OP_IMAGE_UYVY, 0);
  ASSERT_NE(small, nullptr);
  ctx()->hostFunctions[HOST_GX_SCALE] = nullptr;
  EXPECT_EQ(vmGetField(ctx(), small, 0, 0), -1);
  EXPECT_EQ(errno, 18);
  ctx()->hostFunctions[HOST_GX_SCALE] = reinterpret_cast<void*>(&gxScale);
  ASSERT_EQ(vmGetField(ctx(), small, 0, 0), 0);
  // The visible area (60, 40)-(1859, 1039) of frame 0, averaged: the mean
  // luma of the small picture and of that area agree.
  double want = 0, got = 0;
  for (int r = 40; r <= 1039; ++r)
    for (int x = 60; x <= 1859; ++x) want += lumaAt(0, x, r);
  want /= 1000.0 * 1800.0;
  for (int y = 0; y < small->height; ++y)
    for (int x = 0; x < small->width; ++x) got += small->data[static_cast<size_t>(y) * small->bytesPerRow + 2 * x + 1];
  got /= static_cast<double>(small->width) * small->height;
  EXPECT_NEAR(got, want, 3.0);
  opFreeImage(small);
  EXPECT_EQ(vmExitRender(ctx(), RENDER_SOFT), 0);
}

TEST_F(SoftRender, APlanarPictureOf480LinesIsTakenAsAWholeFrame) {
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_SOFT), 0);
  OpImage* img = opAllocImage(720, 480, OP_IMAGE_YUV420P, 0);
  ASSERT_NE(img, nullptr);
  std::memset(img->data, 120, static_cast<size_t>(img->bytesPerRow) * 480);
  img->pixelAspect = static_cast<uint16_t>(opGetPixelAspect(4));
  ASSERT_EQ(vmPutFieldSoft(ctx(), img), 0);
  EXPECT_EQ(ctx()->softFieldsHandled, 2u);
  EXPECT_EQ(storedFrames(), 1u);
  opFreeImage(img);
  EXPECT_EQ(vmExitRender(ctx(), RENDER_SOFT), 0);
}

TEST_F(SoftRender, SessionsNestAndTheFirstNeedsQuality9) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(vmInitRenderSoft(ctx(), 0, 0), 0);
  EXPECT_EQ(loggedAtLevel(4), 1);  // the fourth
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vmExitRenderSoft(ctx(), 0), 0);
  EXPECT_EQ(vmExitRenderSoft(ctx(), 0), -1);
  EXPECT_FALSE(scratchFilesLeft());

  ASSERT_EQ(vmSetHDVType(ctx(), 0), 0);
  ASSERT_EQ(vmSetQuality(ctx(), DV_QUALITY, 0), 0);
  EXPECT_EQ(vmInitRenderSoft(ctx(), 0, 0), -1);
  EXPECT_EQ(ctx()->softSessions, 0u);
  EXPECT_FALSE(scratchFilesLeft());
  // An HD-frame render at another quality gives its encoder back as well.
  EXPECT_EQ(vmInitRenderX(ctx(), 0, 0x81, 0), -1);
  EXPECT_EQ(ctx()->softEncoder, nullptr);
  EXPECT_EQ(vmExitRenderX(ctx(), 0x81, 0), -1);
}

TEST_F(SoftRender, RefusalsOfGetsAndPuts) {
  OpImage* img = opAllocImage(W, FIELD_H, OP_IMAGE_UYVY, 0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(vmGetFieldSoftX(ctx(), img, 0, 0, 0), -1);
  EXPECT_EQ(errno, 11);
  ASSERT_EQ(vmInitRender(ctx(), 0, RENDER_SOFT), 0);
  EXPECT_EQ(vmGetFieldSoftX(ctx(), img, 6, 0, 0), -1);
  EXPECT_EQ(errno, 12);
  for (uint32_t kind : {0u, 2u, 3u, 0x81u}) EXPECT_EQ(vmGetFieldX(ctx(), img, 0, 0, kind), -1) << kind;

  // The engine has no software DV codec: every DV step fails, and a failed
  // put leaves the field count where it was.
  OpImage* first = fieldOf(0, 0, aspect_);
  OpImage* second = fieldOf(0, 1, aspect_);
  ASSERT_EQ(vmPutFieldSoftX(ctx(), first, 0x02), 0);
  EXPECT_EQ(vmPutFieldSoftX(ctx(), second, 0x02), -1);
  EXPECT_EQ(ctx()->softFieldsHandled, 1u);
  EXPECT_EQ(vmPutFramesSoft(ctx(), first, 3), -1);
  EXPECT_EQ(vmPutFramesSoft(ctx(), first, 0), 0);
  OpImage* dv = opAllocImage(0, 0, OP_IMAGE_DV, 0);
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(vmPutFieldSoft(ctx(), dv), -1);
  EXPECT_EQ(storedFrames(), 0u);

  // A stored DV GOP is read and then fails in the decoder.
  std::vector<uint8_t> gop(32 + 6 * 144000);
  gop[0] = 'G';
  gop[1] = 'V';
  for (int f = 0; f < 6; ++f) put32(gop, 32 + static_cast<size_t>(f) * 144000, 0x3F000710);
  storeRaw(DIR_VIDEO, 0, 4096, static_cast<uint8_t>((gop.size() + 4095) / 4096), 0x05, gop);
  OpImage* sd = opAllocImage(720, 288, OP_IMAGE_UYVY, 0);
  EXPECT_EQ(vmGetFieldSoftX(ctx(), sd, 0, 2, 0x02), -1);
  EXPECT_EQ(errno, 5);
  EXPECT_EQ(vmGetFieldSoftX(ctx(), sd, 0, 12, 0x02), -1);
  EXPECT_EQ(errno, 22);  // GOP 1 is not stored

  opFreeImage(sd);
  opFreeImage(dv);
  opFreeImage(first);
  opFreeImage(second);
  opFreeImage(img);
  EXPECT_EQ(vmExitRender(ctx(), RENDER_SOFT), 0);
}

TEST_F(SoftRender, VisibleAreaByStandardAndHdvType) {
  struct Case {
    uint32_t quality, flags, hdvType;
    uint16_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {5, 0, 0, 40, 32, 679, 543},    {5, 0x02, 0, 40, 24, 679, 455},    {9, 0, 1, 40, 24, 1239, 695},
      {9, 0, 2, 46, 40, 1393, 1039},  {9, 0, 3, 60, 40, 1859, 1039},  {9, 0, 5, 120, 80, 3799, 2079},
      {9, 0, 4, 40, 32, 679, 543},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vmSetHDVType(ctx(), c.hdvType), 0);
    ASSERT_EQ(vmSetQuality(ctx(), c.quality, c.flags), 0);
    uint16_t a = 0, b = 0, d = 0, e = 0;
    EXPECT_EQ(vmGetVisibleArea(ctx(), &a, &b, &d, &e), 0);
    EXPECT_EQ(std::vector<uint16_t>({a, b, d, e}), std::vector<uint16_t>({c.x0, c.y0, c.x1, c.y1}))
        << "quality " << c.quality << " type " << c.hdvType;
  }
}

TEST_F(SoftRender, AddTscCountsConvertTimeAndAClockStepBackAsOne) {
  ctx()->renderConvertMicros = 0;
  EXPECT_EQ(vmAddTsc(0, 100, 1, (1ull << 32) + 350), 250u);
  EXPECT_EQ(vmAddTsc(0, 500, 0, 400), 1u);
  EXPECT_EQ(ctx()->renderConvertMicros, 251u);
}

}  // namespace
