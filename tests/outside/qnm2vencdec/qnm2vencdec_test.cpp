/*
 * Exercises an MPEG-2 video encoder and decoder through their C functions, with the ffmpeg and
 * ffprobe command line tools as the outside reference. The encoder tests point an open encoder at
 * caller-owned planes, encode picture by picture and gather the output after each call. The
 * decoder test feeds a whole GOP, finishes the decode and compares the planes with ffmpeg's own
 * result. Hooks named m2vTest... force failures, pad outputs, switch plane lending and report
 * counts. Those hooks act on state outside a single encoder or decoder, so a test that changes it
 * has to use it up or put it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qnm2vencdec.h"
#include "qnm2vencdec_test.h"

namespace fs = std::filesystem;

namespace {

// Returns only what the command writes to standard output. The exit status is dropped and a failed
// start gives an empty string, so callers must judge success by the text or by the files produced.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A file that cannot be opened reads as an empty vector, so check the size before indexing.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class M2vCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so it needs a writable string, and the result reaches
    // dir_ only once the directory exists.
    std::string t = (fs::temp_directory_path() / "m2vXXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the tear-down.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string file(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// A 4:2:0 picture with its planes packed one after the other.
struct Picture {
  int width, height;
  std::vector<uint8_t> bytes;
  // Luma takes w * h bytes and each chroma plane a quarter of that: 720 x 576 gives 414720 + 2 *
  // 103680 = 622080. Width and height must be even for the planes to fit this sum.
  Picture(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3 / 2) {
    // A diagonal luma ramp from 30 to 219 that then starts again: in row 0, x = 189 gives 219 and
    // x = 190 gives 30. Chroma stays at the neutral 128.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bytes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(30 + (x + 2 * y) % 190);
    std::memset(bytes.data() + static_cast<size_t>(w) * h, 128, static_cast<size_t>(w) * h / 2);
  }
  // Stores pointers into bytes, not a copy, so the picture must outlive the encodes and its vector
  // must not be resized. At 720 x 576, U starts at byte 414720 and V at 518400.
  void lend(M2vEncoder* e) {
    e->planeY = bytes.data();
    e->planeU = bytes.data() + static_cast<size_t>(width) * height;
    e->planeV = e->planeU + static_cast<size_t>(width) * height / 4;
    e->bytesPerRowY = static_cast<uint32_t>(width);
    e->bytesPerRowU = e->bytesPerRowV = static_cast<uint32_t>(width / 2);
  }
};

}  // namespace

TEST_F(M2vCodec, EncoderRefusesWhatItCannotCode) {
  struct Case {
    uint32_t width, height, profile, kilobits;
  };
  const Case cases[] = {
      {720, 576, 0x40000404, 8000},  // an unknown profile word
      {1920, 1080, 0x40002F14, 45000},  // a height off the 16-line grid
      {720, 576, 0x40000403, 0},
      {8, 16, 0x40000403, 8000},
      {4112, 2160, 0x40002F14, 8000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(openVideoEncoder(c.width, c.height, c.profile, c.kilobits, 0), nullptr) << c.width << "x" << c.height;
  // The same profile word as in two of the refused cases, now with a usable size and bit rate,
  // shows that those refusals came from the changed value.
  M2vEncoder* e = openVideoEncoder(720, 576, 0x40000403, 8000, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(encodeVideoFrame(e, 0), -1) << "no planes";
  Picture p(720, 576);
  p.lend(e);
  // lend() has just made the other fields valid, so the 700-byte luma stride for 720 pixels is the
  // only reason left to refuse.
  e->bytesPerRowY = 700;
  EXPECT_EQ(encodeVideoFrame(e, 0), -1) << "a stride shorter than a row";
  EXPECT_EQ(closeVideoEncoder(e, 0), 0);
  EXPECT_EQ(closeVideoEncoder(nullptr, 0), -1);
}

TEST_F(M2vCodec, StreamPropertiesByStandardAndWidth) {
  struct Case {
    uint32_t width, height, profile, ntsc;
    const char* fieldOrder;
    const char* rate;
  };
  // In ffprobe's terms "tt" is interlaced with the top field first. The 720-wide NTSC case expects
  // that, the 1280-wide one progressive pictures at 25 a second.
  const Case cases[] = {
      {720, 480, 0x40000403, 1, "tt", "30000/1001"},
      {1280, 720, 0x40002F14, 0, "progressive", "25/1"},
  };
  for (const Case& c : cases) {
    M2vEncoder* e = openVideoEncoder(c.width, c.height, c.profile, 10000, c.ntsc);
    ASSERT_NE(e, nullptr);
    Picture p(static_cast<int>(c.width), static_cast<int>(c.height));
    p.lend(e);
    std::vector<uint8_t> stream;
    // Nothing is flushed after the loop, so the count of three frames below holds only if no
    // picture is held back inside the encoder.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(encodeVideoFrame(e, 0), 0);
      stream.insert(stream.end(), e->output, e->output + e->outputLength);
    }
    closeVideoEncoder(e, 0);
    // The temporary stream closes at the end of this statement, which puts the bytes on disk
    // before ffprobe opens the file.
    std::ofstream(file("s.m2v"), std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                        static_cast<std::streamsize>(stream.size()));
    const std::string info = run("ffprobe -v error -count_frames -show_entries stream=field_order,r_frame_rate,"
                                 "nb_read_frames,profile -of default=noprint_wrappers=1 " + file("s.m2v"));
    EXPECT_NE(info.find(std::string("field_order=") + c.fieldOrder), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << info;
    EXPECT_NE(info.find("nb_read_frames=3"), std::string::npos) << info;
    EXPECT_NE(info.find("profile=Main"), std::string::npos) << info;
  }
}

TEST_F(M2vCodec, DecoderGivesTheFirstPictureOfAGop) {
  // A GOP with P and B pictures from the ffmpeg command line: the first
  // picture shown is the one decoded.
  run("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 6 -pix_fmt yuv420p -c:v mpeg2video "
      "-g 6 -bf 2 -q:v 3 -f mpeg2video " + file("gop.m2v"));
  // ffmpeg decodes the same stream to packed planes, which serve as the expected picture.
  run("ffmpeg -v error -y -i " + file("gop.m2v") + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + file("first.yuv"));
  const std::vector<uint8_t> gop = readFile(file("gop.m2v"));
  const std::vector<uint8_t> first = readFile(file("first.yuv"));
  // These stop the test when ffmpeg produced nothing, before the comparisons index into first. One
  // picture is 352 * 288 * 3 / 2 = 152064 bytes.
  ASSERT_GT(gop.size(), 1000u);
  ASSERT_EQ(first.size(), 352u * 288 * 3 / 2);

  M2vDecoder* d = openVideoDecoder(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(m2vTestOpenDecoders(), 1u);
  for (int round = 0; round < 2; ++round) {  // a second GOP decodes as the first did
    d->input = gop.data();
    d->inputLength = static_cast<uint32_t>(gop.size());
    ASSERT_EQ(decodeVideoData(d, 0), 0);
    ASSERT_EQ(finishVideoDecode(d, 0), 0);
    EXPECT_EQ(d->width, 352);
    EXPECT_EQ(d->height, 288);
    // Compared row by row because the decoder's stride may be wider than 352, while the reference
    // rows are packed.
    for (int y = 0; y < 288; ++y)
      ASSERT_EQ(std::memcmp(d->planeY + static_cast<size_t>(y) * d->bytesPerRowY, first.data() + y * 352, 352), 0) << y;
    // V follows Y and U in the reference, so it starts at 101376 + 25344 = 126720.
    for (int y = 0; y < 144; ++y)
      ASSERT_EQ(std::memcmp(d->planeV + static_cast<size_t>(y) * d->bytesPerRowV,
                            first.data() + 352 * 288 + 176 * 144 + y * 176, 176), 0) << y;
  }
  // The input is still the GOP. Parsing the header reports the size alone and leaves no picture,
  // hence the null plane.
  ASSERT_EQ(parseVideoHeader(d, 0), 0);
  EXPECT_EQ(d->width, 352);
  EXPECT_EQ(d->height, 288);
  EXPECT_EQ(d->planeY, nullptr);

  // Input that holds no whole picture fails cleanly, and so does none at all.
  struct Case {
    const uint8_t* data;
    uint32_t length;
  };
  // A run of one repeated nonzero byte cannot contain the 00 00 01 prefix of an MPEG start code.
  const std::vector<uint8_t> junk(3000, 0xA5);
  for (const Case& c : {Case{gop.data(), 30}, Case{junk.data(), 3000}, Case{nullptr, 0}}) {
    d->input = c.data;
    d->inputLength = c.length;
    const int decoded = decodeVideoData(d, 0);
    // Either step may do the refusing; the finish is called only when the decode itself did not
    // return -1.
    EXPECT_TRUE(decoded == -1 || finishVideoDecode(d, 0) == -1) << c.length;
  }
  // The loop ended on null input, so the junk has to be set again for the header parser.
  d->input = junk.data();
  d->inputLength = 3000;
  EXPECT_EQ(parseVideoHeader(d, 0), -1);
  EXPECT_EQ(closeVideoDecoder(d, 0), 0);
  EXPECT_EQ(m2vTestOpenDecoders(), 0u);
}

TEST_F(M2vCodec, TestHooks) {
  // The two failures are shared between decoder and encoder opens: one of each uses them up, and
  // the third open succeeds.
  m2vTestFailOpens(2);
  EXPECT_EQ(openVideoDecoder(0), nullptr);
  EXPECT_EQ(openVideoEncoder(720, 576, 0x40000403, 8000, 0), nullptr);
  M2vEncoder* e = openVideoEncoder(720, 576, 0x40000403, 8000, 0);
  ASSERT_NE(e, nullptr);
  Picture p(720, 576);
  p.lend(e);
  ASSERT_EQ(encodeVideoFrame(e, 0), 0);
  m2vTestPadOutputs(1, 500);
  // Taking a difference keeps the check independent of how many encodes ran earlier.
  const uint32_t before = m2vTestEncodeCount();
  ASSERT_EQ(encodeVideoFrame(e, 0), 0);
  EXPECT_EQ(m2vTestEncodeCount() - before, 1u);
  // The rate control may move a little between the two: the padding is zeros at the end.
  EXPECT_GE(e->outputLength, 500u);
  // With fewer than 500 bytes, say 400, the unsigned start wraps to a huge number and the loop
  // body never runs, so the length check above is what reports a missing pad.
  for (uint32_t i = e->outputLength - 500; i < e->outputLength; ++i) ASSERT_EQ(e->output[i], 0) << i;
  ASSERT_EQ(encodeVideoFrame(e, 0), 0);
  bool allZero = true;
  for (uint32_t i = e->outputLength - 500; i < e->outputLength; ++i) allZero = allZero && e->output[i] == 0;
  EXPECT_FALSE(allZero) << "one output padded only";
  closeVideoEncoder(e, 0);
}

// The encoder hands libavcodec the caller's planes without a copy. The
// caller may rewrite or free them as soon as an encode returns: a sequence
// written through one buffer, rewritten for each picture and freed after
// the last, codes to the bytes of an encoder that copies every picture, at
// the caller's own stride and at strides libavcodec may take as its own.
TEST_F(M2vCodec, PlanesMayBeRewrittenAndFreedOnceTheirEncodeReturns) {
  constexpr int w = 720, h = 576, pictures = 4;
  // Every plane depends on n, so a picture read too late codes differently: the first luma sample
  // is 20 for n = 0 and 60 for n = 1. Bytes past the width in each row are left as they were.
  auto paint = [](uint8_t* y, uint8_t* u, uint8_t* v, int stride, int n) {
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        y[static_cast<size_t>(r) * stride + x] = static_cast<uint8_t>(20 + (x * 3 + r * (n + 1) + 40 * n) % 200);
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) {
        u[static_cast<size_t>(r) * (stride / 2) + x] = static_cast<uint8_t>(90 + (x + 7 * n) % 70);
        v[static_cast<size_t>(r) * (stride / 2) + x] = static_cast<uint8_t>(100 + (r + 11 * n) % 60);
      }
  };
  auto encodeSequence = [&](int stride, bool lend, bool* keptLending) {
    // The lending switch is set just for this open and put back to 1 at once, so encoders opened
    // later are not affected.
    m2vTestLendPlanes(lend ? 1 : 0);
    M2vEncoder* e = openVideoEncoder(w, h, 0x40000403, 8000, 0);
    m2vTestLendPlanes(1);
    std::vector<std::vector<uint8_t>> outputs;
    if (e == nullptr) return outputs;
    auto buffer = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(stride) * h * 3 / 2);
    for (int n = 0; n < pictures; ++n) {
      // The new buffer is allocated before the assignment frees the old one, so the two cannot
      // share an address.
      if (n == pictures - 1) {
        // The last picture comes from a new buffer; the old one is gone.
        buffer = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(stride) * h * 3 / 2, 0xEE);
      }
      uint8_t* y = buffer->data();
      uint8_t* u = y + static_cast<size_t>(stride) * h;
      uint8_t* v = u + static_cast<size_t>(stride / 2) * (h / 2);
      paint(y, u, v, stride, n);
      e->planeY = y;
      e->planeU = u;
      e->planeV = v;
      e->bytesPerRowY = static_cast<uint32_t>(stride);
      e->bytesPerRowU = e->bytesPerRowV = static_cast<uint32_t>(stride / 2);
      // A failed encode leaves the list short, which the size assertions after both runs catch.
      if (encodeVideoFrame(e, 0) != 0) break;
      outputs.emplace_back(e->output, e->output + e->outputLength);
      std::fill(buffer->begin(), buffer->end(), 0x11);  // the caller reuses its buffer
    }
    // Asked before the close, while the encoder still exists; one that began by lending may have
    // stopped on the way.
    if (keptLending != nullptr) *keptLending = m2vTestLendsPlanes(e) != 0;
    closeVideoEncoder(e, 0);
    return outputs;
  };
  // The strides leave 0, 32, 48, 80 and 304 spare luma bytes a row. Lent and copied runs are
  // compared at the same stride, so lending is the only difference.
  for (int stride : {w, w + 32, 768, 800, 1024}) {
    SCOPED_TRACE(stride);
    bool keptLending = false;
    const auto lent = encodeSequence(stride, true, &keptLending);
    const auto copied = encodeSequence(stride, false, nullptr);
    ASSERT_EQ(lent.size(), static_cast<size_t>(pictures));
    ASSERT_EQ(copied.size(), static_cast<size_t>(pictures));
    for (int n = 0; n < pictures; ++n) EXPECT_TRUE(lent[n] == copied[n]) << "picture " << n;
    // Rows of exactly the picture's width are never libavcodec's own: they
    // stay lent to the end.
    if (stride == w) {
      EXPECT_TRUE(keptLending);
    }
  }
}
