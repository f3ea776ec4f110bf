// The Layer II encoder: frame layout, the output buffer, separate encoders,
// and its streams checked by independent decoders (FFmpeg, mpg123, libmad).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "mp2enc.h"
#include "mp2simd.h"
#include "mp2tables.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kModule = 0x03410000u;
constexpr int kRate = 48000;
constexpr size_t kFrameValues = 2 * kMp2FrameSamples;
// Analysis followed by synthesis delays the decoded signal by 512 - 31 samples.
constexpr int kCodecDelay = 481;

using Pcm = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// ---- test signals (interleaved stereo, whole frames) ----

size_t framesFor(double seconds) { return static_cast<size_t>(std::ceil(seconds * kRate / kMp2FrameSamples)); }

Pcm sine(double seconds, double hz, double left, double right) {
  Pcm pcm(framesFor(seconds) * kFrameValues);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double v = std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    pcm[2 * i] = static_cast<int16_t>(std::lrint(left * v));
    pcm[2 * i + 1] = static_cast<int16_t>(std::lrint(right * v));
  }
  return pcm;
}

Pcm noise(double seconds, int amplitude, uint32_t seed) {
  Pcm pcm(framesFor(seconds) * kFrameValues);
  for (auto& v : pcm) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int>(seed >> 16) % (2 * amplitude + 1) - amplitude);
  }
  return pcm;
}

Pcm sweep(double seconds, double from, double to, double amplitude) {
  Pcm pcm(framesFor(seconds) * kFrameValues);
  const double n = static_cast<double>(pcm.size() / 2);
  double phase = 0.0;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double hz = from * std::pow(to / from, static_cast<double>(i) / n);
    phase += 2.0 * M_PI * hz / kRate;
    pcm[2 * i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(phase)));
    pcm[2 * i + 1] = static_cast<int16_t>(std::lrint(amplitude * std::cos(1.3 * phase)));
  }
  return pcm;
}

Pcm silence(double seconds) { return Pcm(framesFor(seconds) * kFrameValues, 0); }

void append(Pcm& to, const Pcm& from) { to.insert(to.end(), from.begin(), from.end()); }

// Puts every frame, taking the bytes after each put as the multiplexers do.
Bytes encode(Mp2Encoder* e, const Pcm& pcm) {
  Bytes out;
  uint8_t buf[kMp2FrameBytes * 2];
  for (size_t at = 0; at + kFrameValues <= pcm.size(); at += kFrameValues) {
    EXPECT_EQ(mp2EncoderPutSamples(e, pcm.data() + at), 0);
    const uint32_t n = mp2EncoderTakeBytes(e, buf, sizeof(buf));
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Bytes encode(const Pcm& pcm) {
  Mp2Encoder* e = mp2EncoderOpen();
  EXPECT_NE(e, nullptr);
  Bytes out = encode(e, pcm);
  mp2EncoderClose(e);
  return out;
}

// ---- an independent reading of one frame ----

// Allocation table of 48 kHz at 192 kbit/s stereo: the quantizer steps of
// each allocation value per subband group.
const uint32_t kStepsLow[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
const uint32_t kStepsMid[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
const uint32_t kStepsHigh[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
const uint32_t kStepsTop[4] = {0, 3, 5, 65535};

uint32_t nbalOf(int sb) { return sb < 11 ? 4 : sb < 23 ? 3 : 2; }
uint32_t stepsOf(int sb, uint32_t a) {
  return sb < 3 ? kStepsLow[a] : sb < 11 ? kStepsMid[a] : sb < 23 ? kStepsHigh[a] : kStepsTop[a];
}

struct BitCursor {
  const uint8_t* data;
  size_t pos = 0;
  uint32_t get(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++pos) v = (v << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  }
};

struct ParsedFrame {
  uint32_t alloc[2][27] = {};
  size_t bitsUsed = 0;
  bool restZero = true;
  uint32_t crcStored = 0;
  uint32_t crcComputed = 0;
  uint32_t allocated = 0;
  uint32_t highestAllocated = 0;
  uint32_t scfsi[2][27] = {};
  uint32_t scf[2][27][3] = {};  // the index each part uses, as the decoder expands them
};

void crcBits(uint32_t& crc, uint32_t value, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) {
    const uint32_t in = (value >> i) & 1u;
    const uint32_t top = (crc >> 15) & 1u;
    crc = (crc << 1) & 0xFFFFu;
    if (top ^ in) crc ^= 0x8005u;
  }
}

ParsedFrame parseFrame(const uint8_t* f) {
  ParsedFrame p;
  BitCursor b{f};
  b.get(16);
  uint32_t crc = 0xFFFF;
  crcBits(crc, b.get(16), 16);
  p.crcStored = b.get(16);
  for (int sb = 0; sb < 27; ++sb)
    for (int ch = 0; ch < 2; ++ch) {
      p.alloc[ch][sb] = b.get(nbalOf(sb));
      crcBits(crc, p.alloc[ch][sb], nbalOf(sb));
      if (p.alloc[ch][sb] != 0) {
        ++p.allocated;
        p.highestAllocated = static_cast<uint32_t>(sb);
      }
    }
  auto& scfsi = p.scfsi;
  for (int sb = 0; sb < 27; ++sb)
    for (int ch = 0; ch < 2; ++ch)
      if (p.alloc[ch][sb] != 0) {
        scfsi[ch][sb] = b.get(2);
        crcBits(crc, scfsi[ch][sb], 2);
      }
  p.crcComputed = crc;
  for (int sb = 0; sb < 27; ++sb)
    for (int ch = 0; ch < 2; ++ch)
      if (p.alloc[ch][sb] != 0) {
        uint32_t* u = p.scf[ch][sb];
        u[0] = b.get(6);
        switch (scfsi[ch][sb]) {
          case 0: u[1] = b.get(6); u[2] = b.get(6); break;
          case 1: u[1] = u[0]; u[2] = b.get(6); break;
          case 2: u[1] = u[2] = u[0]; break;
          default: u[1] = u[2] = b.get(6); break;
        }
      }
  for (int g = 0; g < 12; ++g)
    for (int sb = 0; sb < 27; ++sb)
      for (int ch = 0; ch < 2; ++ch) {
        const uint32_t steps = stepsOf(sb, p.alloc[ch][sb]);
        if (steps == 0) continue;
        if (steps == 3 || steps == 5 || steps == 9) {
          const uint32_t bits = steps == 3 ? 5 : steps == 5 ? 7 : 10;
          EXPECT_LT(b.get(bits), steps * steps * steps);
        } else {
          const uint32_t bits = static_cast<uint32_t>(std::log2(steps + 1));
          for (int s = 0; s < 3; ++s) EXPECT_LT(b.get(bits), steps);
        }
      }
  p.bitsUsed = b.pos;
  EXPECT_LE(p.bitsUsed, kMp2FrameBytes * 8);
  while (b.pos < kMp2FrameBytes * 8)
    if (b.get(1) != 0) p.restZero = false;
  return p;
}

// ---- outside tools ----

bool haveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

struct ToolResult {
  int status;
  std::string err;
};

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("qn-mp2-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

ToolResult runTool(const std::string& command, const fs::path& errFile) {
  const int rc = std::system((command + " 2>'" + errFile.string() + "'").c_str());
  std::ifstream in(errFile);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {rc, err};
}

void writeFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Pcm readPcm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Pcm pcm(raw.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
  return pcm;
}

// FFmpeg's decoder (which does not check the CRC) to 16-bit PCM.
Pcm ffmpegDecode(const TempDir& dir, const Bytes& stream, std::string* err) {
  writeFile(dir / "in.mp2", stream.data(), stream.size());
  const ToolResult r = runTool("ffmpeg -nostdin -v error -f mp3 -i '" + (dir / "in.mp2").string() +
                                   "' -f s16le -y '" + (dir / "out.raw").string() + "'",
                               dir / "ffmpeg.err");
  *err = r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  return readPcm(dir / "out.raw");
}

double channelPower(const Pcm& pcm, int ch, size_t from, size_t to) {
  double p = 0.0;
  for (size_t i = from; i < to; ++i) p += static_cast<double>(pcm[2 * i + ch]) * pcm[2 * i + ch];
  return p;
}

// Error power of the decode against the input at a delay, channel ch.
double errorPower(const Pcm& in, const Pcm& out, int delay, int ch, size_t from, size_t to) {
  double e = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double d = static_cast<double>(out[2 * (i + delay) + ch]) - in[2 * i + ch];
    e += d * d;
  }
  return e;
}

// ---- frames ----

TEST(Mp2Encoder, FramesHaveTheFixedHeaderAndLayout) {
  Pcm pcm = noise(0.5, 12000, 7);
  append(pcm, sine(0.5, 1000.0, 16000.0, 8000.0));
  const Bytes out = encode(pcm);
  const size_t frames = pcm.size() / kFrameValues;
  ASSERT_EQ(out.size(), frames * kMp2FrameBytes);
  uint32_t highest = 0;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* frame = out.data() + f * kMp2FrameBytes;
    ASSERT_EQ(frame[0], 0xFF);
    ASSERT_EQ(frame[1], 0xFC);  // MPEG-1, layer II, CRC present
    ASSERT_EQ(frame[2], 0xA4);  // 192 kbit/s, 48 kHz, no padding
    ASSERT_EQ(frame[3], 0x04);  // stereo, original
    // The frame read with allocation fields for subbands 0-26 only accounts
    // for every bit written: a field for 27-31 would shift all that follows.
    const ParsedFrame p = parseFrame(frame);
    EXPECT_EQ(p.crcStored, p.crcComputed) << "frame " << f;
    EXPECT_TRUE(p.restZero) << "frame " << f;
    EXPECT_GT(p.allocated, 0u);
    EXPECT_GT(p.bitsUsed, kMp2FrameBytes * 8 - 200) << "the allocation leaves most of the frame unused";
    if (p.highestAllocated > highest) highest = p.highestAllocated;
  }
  EXPECT_GE(highest, 16u) << "white noise is coded into the 3-bit allocation fields";
}

// An independent analysis in double precision, written straight from the
// filterbank's definition: no folding of the matrix, the history shifted
// rather than rotated.
class ReferenceAnalysis {
 public:
  // One frame of channel ch: 36 blocks of 32 subband samples.
  void frame(const int16_t* pcm, int ch, double out[36][32]) {
    double* x = history_[ch];
    for (int block = 0; block < 36; ++block) {
      std::memmove(x + 32, x, sizeof(double) * 480);
      for (int k = 0; k < 32; ++k) x[31 - k] = pcm[2 * (block * 32 + k) + ch];
      double y[64] = {};
      for (int i = 0; i < 512; ++i) y[i % 64] += static_cast<double>(mp2::analysisWindow(i)) * x[i];
      for (int sb = 0; sb < 32; ++sb) {
        double s = 0.0;
        for (int k = 0; k < 64; ++k) s += std::cos((2 * sb + 1) * (k - 16) * M_PI / 64.0) * y[k];
        out[block][sb] = s;
      }
    }
  }

 private:
  double history_[2][512] = {};
};

// The scale-factor index of a part: the highest index whose 2^(1 - i/3) is
// not below the peak.
uint32_t referenceIndex(const double sub[36][32], int part, int sb) {
  double peak = 0.0;
  for (int s = 0; s < 12; ++s) peak = std::max(peak, std::fabs(sub[12 * part + s][sb]));
  for (int i = 62; i >= 0; --i)
    if (std::pow(2.0, 1.0 - i / 3.0) >= peak) return static_cast<uint32_t>(i);
  return 0;
}

// The transmission patterns by the classes of the two index differences
// (d <= -3, -2..-1, 0, 1..2, >= 3): the part whose index each part takes,
// 4 for the smallest of the three.
const char* const kPatterns[5][5] = {
    {"123", "122", "122", "133", "123"}, {"113", "111", "111", "444", "113"}, {"111", "111", "111", "333", "113"},
    {"222", "222", "222", "333", "123"}, {"123", "122", "122", "133", "123"},
};

int differenceClassOf(int d) { return d <= -3 ? 0 : d < 0 ? 1 : d == 0 ? 2 : d < 3 ? 3 : 4; }

TEST(Mp2Encoder, ScaleFactorsAndTheirSelectionFollowTheSubbandPeaks) {
  // Levels that change from one 384-sample part to the next give every class
  // of difference; the right channel swells more slowly.
  Pcm pcm(20 * kFrameValues);
  uint32_t seed = 5;
  const double levels[6] = {1.0, 0.05, 0.4, 0.002, 1.0, 0.3};
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    seed = seed * 1664525u + 1013904223u;
    const double n = static_cast<double>(seed >> 16) / 32768.0 - 1.0;
    const double level = levels[(i / 384) % 6];
    pcm[2 * i] = static_cast<int16_t>(
        std::lrint(level * (8000.0 * std::sin(2.0 * M_PI * 700.0 * t) + 3000.0 * std::sin(2.0 * M_PI * 5100.0 * t) +
                            2000.0 * n)));
    pcm[2 * i + 1] = static_cast<int16_t>(std::lrint(12000.0 * n * (0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * t))));
  }
  const Bytes out = encode(pcm);
  ASSERT_EQ(out.size(), 20 * kMp2FrameBytes);

  ReferenceAnalysis analysis;
  uint32_t seen[4] = {};
  static double sub[2][36][32];
  for (size_t f = 0; f < 20; ++f) {
    for (int ch = 0; ch < 2; ++ch) analysis.frame(pcm.data() + f * kFrameValues, ch, sub[ch]);
    const ParsedFrame p = parseFrame(out.data() + f * kMp2FrameBytes);
    for (int ch = 0; ch < 2; ++ch) {
      for (int sb = 0; sb < 27; ++sb) {
        if (p.alloc[ch][sb] == 0) continue;
        const uint32_t idx[3] = {referenceIndex(sub[ch], 0, sb), referenceIndex(sub[ch], 1, sb),
                                 referenceIndex(sub[ch], 2, sb)};
        const char* use = kPatterns[differenceClassOf(static_cast<int>(idx[0]) - static_cast<int>(idx[1]))]
                                   [differenceClassOf(static_cast<int>(idx[1]) - static_cast<int>(idx[2]))];
        const std::string pattern(use);
        const uint32_t scfsi = pattern == "123" ? 0 : pattern == "113" ? 1 : pattern == "122" || pattern == "133" ? 3 : 2;
        ++seen[scfsi];
        EXPECT_EQ(p.scfsi[ch][sb], scfsi) << "frame " << f << " channel " << ch << " subband " << sb;
        for (int part = 0; part < 3; ++part) {
          const uint32_t want = use[part] == '4' ? std::min({idx[0], idx[1], idx[2]}) : idx[use[part] - '1'];
          EXPECT_EQ(p.scf[ch][sb][part], want) << "frame " << f << " channel " << ch << " subband " << sb << " part "
                                               << part;
        }
      }
    }
  }
  for (int s = 0; s < 4; ++s) EXPECT_GT(seen[s], 10u) << "scfsi " << s << " is exercised";
}

TEST(Mp2Encoder, SilenceCarriesNoAllocation) {
  const Bytes out = encode(silence(0.2));
  ASSERT_GE(out.size(), kMp2FrameBytes * 3);
  for (size_t f = 0; f < out.size() / kMp2FrameBytes; ++f) {
    const uint8_t* frame = out.data() + f * kMp2FrameBytes;
    const ParsedFrame p = parseFrame(frame);
    EXPECT_EQ(p.allocated, 0u);
    EXPECT_EQ(p.crcStored, p.crcComputed);
    for (size_t i = 6; i < kMp2FrameBytes; ++i) ASSERT_EQ(frame[i], 0) << "frame " << f << " byte " << i;
  }
}

// ---- the wrapper's buffer ----

TEST(Mp2Encoder, TakesBytesInOrderAndRefusesAPutIntoAFullBuffer) {
  Mp2Encoder* e = mp2EncoderOpen();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->frameBytes, kMp2FrameBytes);
  const Pcm pcm = noise(1.0, 5000, 3);
  const Bytes reference = encode(pcm);

  ASSERT_EQ(mp2EncoderPutSamples(e, pcm.data()), 0);
  EXPECT_EQ(mp2EncoderPending(e), kMp2FrameBytes);
  uint8_t buf[kMp2OutputBytes];
  EXPECT_EQ(mp2EncoderTakeBytes(e, buf, 100), 100u);
  EXPECT_EQ(mp2EncoderPending(e), kMp2FrameBytes - 100);
  EXPECT_EQ(mp2EncoderTakeBytes(e, buf + 100, 1000), kMp2FrameBytes - 100);
  EXPECT_EQ(mp2EncoderPending(e), 0u);
  EXPECT_TRUE(std::equal(buf, buf + kMp2FrameBytes, reference.begin()));

  ASSERT_EQ(mp2EncoderPutSamples(e, pcm.data() + kFrameValues), 0);
  ASSERT_EQ(mp2EncoderPutSamples(e, pcm.data() + 2 * kFrameValues), 0);
  EXPECT_EQ(mp2EncoderPending(e), 2 * kMp2FrameBytes);
  EXPECT_EQ(mp2EncoderTakeBytes(e, buf, 0), 0u);

  // Fill all 40 frames, then a put is refused without touching the buffer
  // or the encoder; after a take the same samples go in as the next frame.
  size_t frame = 3;
  while (mp2EncoderPending(e) + kMp2FrameBytes <= kMp2OutputBytes)
    ASSERT_EQ(mp2EncoderPutSamples(e, pcm.data() + kFrameValues * frame++), 0);
  EXPECT_EQ(mp2EncoderPending(e), kMp2OutputBytes);
  errno = 0;
  EXPECT_EQ(mp2EncoderPutSamples(e, pcm.data() + kFrameValues * frame), -1);
  EXPECT_EQ(errno, static_cast<int>(kModule | 2));
  EXPECT_EQ(mp2EncoderPending(e), kMp2OutputBytes);
  Bytes got(kMp2OutputBytes + kMp2FrameBytes);
  EXPECT_EQ(mp2EncoderTakeBytes(e, got.data(), kMp2FrameBytes), kMp2FrameBytes);
  ASSERT_EQ(mp2EncoderPutSamples(e, pcm.data() + kFrameValues * frame), 0);
  EXPECT_EQ(mp2EncoderTakeBytes(e, got.data() + kMp2FrameBytes, kMp2OutputBytes), kMp2OutputBytes);
  got.resize((frame + 1 - 1) * kMp2FrameBytes);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + kMp2FrameBytes))
      << "the refused put changed the stream";
  mp2EncoderClose(e);
}

TEST(Mp2Encoder, NullEncoderAndOpenLog) {
  loggerCaptureClear();
  Mp2Encoder* e = mp2EncoderOpen();
  ASSERT_NE(e, nullptr);
  const auto events = loggerCapturedFor(kModule);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().level, 6);
  EXPECT_EQ(events.back().file, "src\\mp2enc");

  const Pcm pcm = silence(0.03);
  uint8_t buf[16];
  EXPECT_EQ(mp2EncoderPutSamples(nullptr, pcm.data()), -1);
  EXPECT_EQ(mp2EncoderPutSamples(e, nullptr), -1);
  EXPECT_EQ(mp2EncoderPending(nullptr), 0u);
  EXPECT_EQ(mp2EncoderTakeBytes(nullptr, buf, sizeof(buf)), 0u);
  mp2EncoderClose(nullptr);
  mp2EncoderClose(e);
}

TEST(Mp2Encoder, TwoOpenEncodersKeepTheirOwnState) {
  const Pcm a = sine(1.0, 1000.0, 12000.0, 12000.0);
  const Pcm b = noise(1.0, 9000, 11);
  const Bytes aloneA = encode(a);
  const Bytes aloneB = encode(b);

  Mp2Encoder* ea = mp2EncoderOpen();
  Mp2Encoder* eb = mp2EncoderOpen();
  ASSERT_NE(ea, nullptr);
  ASSERT_NE(eb, nullptr);
  Bytes outA, outB;
  uint8_t buf[kMp2FrameBytes];
  for (size_t at = 0; at + kFrameValues <= a.size(); at += kFrameValues) {
    ASSERT_EQ(mp2EncoderPutSamples(ea, a.data() + at), 0);
    ASSERT_EQ(mp2EncoderPutSamples(eb, b.data() + at), 0);
    outA.insert(outA.end(), buf, buf + mp2EncoderTakeBytes(ea, buf, sizeof(buf)));
    outB.insert(outB.end(), buf, buf + mp2EncoderTakeBytes(eb, buf, sizeof(buf)));
  }
  mp2EncoderClose(ea);
  EXPECT_EQ(outA, aloneA);
  EXPECT_EQ(outB, aloneB);
  // An encoder opened while another runs does not reset the running one.
  Mp2Encoder* late = mp2EncoderOpen();
  ASSERT_NE(late, nullptr);
  mp2EncoderClose(late);
  mp2EncoderClose(eb);
}

// The float arithmetic is built strict (no fused multiply-add, no fast-math),
// so every build type writes these very bytes; the ASan build is unoptimised.
TEST(Mp2Encoder, WritesTheSameBytesInEveryBuild) {
  Pcm pcm = sweep(1.0, 100.0, 15000.0, 12000.0);
  append(pcm, noise(0.5, 8000, 21));
  const Bytes out = encode(pcm);
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : out) hash = (hash ^ b) * 1099511628211ull;
  EXPECT_EQ(out.size(), 63u * kMp2FrameBytes);
  EXPECT_EQ(hash, 0xf55db55aaf9822d1ull);
}

// Signals that reach every branch of the model and the quantiser: silent and
// zero lines, transients, tones that the prediction follows, noise at both
// ends of the level range, full-scale clipping and channels that agree.
// Their streams are pinned byte for byte, so a faster build of the same
// arithmetic shows any change in a single bit.
// Two voices of eight harmonics with vibrato and note changes every quarter
// second, a noise floor and a hi-hat every half second: tonal and noisy
// partitions side by side, and attacks.
Pcm musicLike(double seconds) {
  Pcm pcm(framesFor(seconds) * kFrameValues);
  const double notes[4] = {196.0, 261.6, 329.6, 392.0};
  uint32_t seed = 777;
  double phase[2] = {0.0, 0.0};
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const size_t note = i / 12000;
    const double vibrato = 1.0 + 0.004 * std::sin(2.0 * M_PI * 5.5 * static_cast<double>(i) / kRate);
    seed = seed * 1664525u + 1013904223u;
    const double hiss = static_cast<double>(static_cast<int>(seed >> 17) - 16384) / 16384.0;
    const double hat = (i % 24000) < 1200 ? 0.4 * hiss * (1.0 - static_cast<double>(i % 24000) / 1200.0) : 0.0;
    for (int v = 0; v < 2; ++v) {
      phase[v] += 2.0 * M_PI * notes[(note + 2 * v) % 4] * vibrato / kRate;
      double tone = 0.0;
      for (int h = 1; h <= 8; ++h) tone += std::sin(h * phase[v]) / (h * h);
      pcm[2 * i + v] = static_cast<int16_t>(std::lrint(11000.0 * (tone + hat + 0.01 * hiss)));
    }
  }
  return pcm;
}

struct PinnedStream {
  const char* name;
  Pcm (*make)();
  uint64_t hash;
};

uint64_t fnv1a(const Bytes& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

const PinnedStream kPinnedStreams[] = {
    {"log sweep 20 Hz - 20 kHz", [] { return sweep(3.0, 20.0, 20000.0, 16000.0); }, 0x8261031b14f81615ull},
    {"loud white noise", [] { return noise(2.0, 30000, 3); }, 0x152c1034b9baa9e4ull},
    {"noise near the threshold", [] { return noise(2.0, 3, 11); }, 0x633d85edd3e9263full},
    {"silence", [] { return silence(1.0); }, 0x4785cb37d87803bbull},
    {"silence, a click, then a burst",
     [] {
       Pcm pcm = silence(0.5);
       pcm[2 * 9000] = 32767;
       pcm[2 * 9000 + 1] = -32768;
       pcm[2 * 15001 + 1] = 1;
       append(pcm, noise(0.5, 20000, 17));
       append(pcm, silence(0.5));
       return pcm;
     },
     0x3c5eab9ce69d12f2ull},
    {"music-like mix", [] { return musicLike(4.0); }, 0xfcc11490135c6525ull},
    {"mono", [] { return sine(1.0, 997.0, 12000.0, 12000.0); }, 0x1900487057d1896cull},
    {"mono-ish stereo",
     [] {
       Pcm pcm = musicLike(2.0);
       uint32_t seed = 5;
       for (size_t i = 0; i < pcm.size(); i += 2) {
         seed = seed * 1664525u + 1013904223u;
         pcm[i + 1] = static_cast<int16_t>(pcm[i] + static_cast<int>(seed >> 30) - 1);
       }
       return pcm;
     },
     0x17c09ee294aea9c3ull},
    {"left only", [] { return sine(1.0, 440.0, 16000.0, 0.0); }, 0x662864d7ee0a7359ull},
    {"clipped at full scale",
     [] {
       Pcm pcm(framesFor(2.0) * kFrameValues);
       for (size_t i = 0; i < pcm.size() / 2; ++i) {
         const double v = 3.0 * 32768.0 * std::sin(2.0 * M_PI * 150.0 * static_cast<double>(i) / kRate);
         pcm[2 * i] = static_cast<int16_t>(std::clamp(std::lrint(v), -32768l, 32767l));
         pcm[2 * i + 1] = static_cast<int16_t>(i % 4800 < 2400 ? 32767 : -32768);
       }
       return pcm;
     },
     0x95e5ae3963a7d15cull},
    {"DC and a step", [] {
       Pcm pcm(framesFor(1.0) * kFrameValues, 5000);
       for (size_t i = pcm.size() / 2; i < pcm.size(); ++i) pcm[i] = -20000;
       return pcm;
     },
     0x4005fea0e7c41cdfull},
};

// The baseline and the AVX2 inner loops (where the processor has AVX2) alike.
TEST(Mp2Encoder, WritesPinnedBytesForEverySignal) {
  for (const bool avx2 : {false, true}) {
    mp2::selectKernels(avx2);
    for (const PinnedStream& s : kPinnedStreams) {
      const Pcm pcm = s.make();
      const Bytes out = encode(pcm);
      EXPECT_EQ(out.size(), pcm.size() / kFrameValues * kMp2FrameBytes) << s.name;
      EXPECT_EQ(fnv1a(out), s.hash) << s.name << (avx2 ? " (AVX2 where present)" : " (baseline)");
    }
    // The samples may start at any 16-bit boundary, not only at a whole pair.
    const Pcm pcm = kPinnedStreams[0].make();
    Pcm shifted(pcm.size() + 1);
    std::copy(pcm.begin(), pcm.end(), shifted.begin() + 1);
    Mp2Encoder* e = mp2EncoderOpen();
    ASSERT_NE(e, nullptr);
    Bytes out;
    uint8_t buf[kMp2FrameBytes];
    for (size_t at = 0; at + kFrameValues <= pcm.size(); at += kFrameValues) {
      ASSERT_EQ(mp2EncoderPutSamples(e, shifted.data() + 1 + at), 0);
      const uint32_t n = mp2EncoderTakeBytes(e, buf, sizeof(buf));
      out.insert(out.end(), buf, buf + n);
    }
    mp2EncoderClose(e);
    EXPECT_EQ(fnv1a(out), kPinnedStreams[0].hash) << "samples at an odd 16-bit address";
  }
}

// ---- independent decoders ----

// Sixty seconds of test signals: a 1 kHz sine, a left-only sine, white
// noise, a swept pair of tones, music-like noise bursts and silence.
class Mp2Decoders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Pcm pcm = sine(10.0, 1000.0, 20000.0, 20000.0);
    append(pcm, sine(8.0, 440.0, 16000.0, 0.0));
    append(pcm, noise(10.0, 20000, 5));
    append(pcm, sweep(20.0, 30.0, 20000.0, 14000.0));
    Pcm bursts = noise(6.0, 30000, 9);
    for (size_t i = 0; i < bursts.size(); ++i)
      if ((i / 9600) % 3 != 0) bursts[i] = static_cast<int16_t>(bursts[i] / 64);
    append(pcm, bursts);
    append(pcm, silence(6.0));
    input_ = new Pcm(std::move(pcm));
    stream_ = new Bytes(encode(*input_));
  }
  static void TearDownTestSuite() {
    delete input_;
    delete stream_;
  }
  static inline Pcm* input_ = nullptr;
  static inline Bytes* stream_ = nullptr;
};

TEST_F(Mp2Decoders, FfmpegDecodesEveryFrame) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const Pcm out = ffmpegDecode(dir, *stream_, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out.size(), input_->size());
  // The noise section finds the delay: the decode matches the input there
  // best at 481 samples.
  const size_t from = static_cast<size_t>(20.0 * kRate), to = from + 9600;
  int best = -1;
  double bestErr = 0.0;
  for (int d = 0; d < 1152; ++d) {
    const double e = errorPower(*input_, out, d, 0, from, to);
    if (best < 0 || e < bestErr) {
      best = d;
      bestErr = e;
    }
  }
  EXPECT_EQ(best, kCodecDelay);
}

TEST_F(Mp2Decoders, Mpg123DecodesEveryFrame) {
  if (!haveTool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
  TempDir dir;
  writeFile(dir / "in.mp2", stream_->data(), stream_->size());
  const ToolResult r = runTool("mpg123 -q -s '" + (dir / "in.mp2").string() + "' > '" +
                                   (dir / "out.raw").string() + "'",
                               dir / "mpg123.err");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fs::file_size(dir / "out.raw"), input_->size() * 2);
}

TEST_F(Mp2Decoders, LibmadFindsNoCrcError) {
  if (!haveTool("madplay")) GTEST_SKIP() << "madplay is not installed";
  TempDir dir;
  // libmad checks every frame's CRC and reports a mismatch on stderr as
  // "error: frame N: CRC check failed" while decoding on.
  writeFile(dir / "in.mp2", stream_->data(), stream_->size());
  const ToolResult r = runTool("madplay -q -o raw:/dev/null '" + (dir / "in.mp2").string() + "'", dir / "mad.err");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;

  // The check sees a flipped allocation bit: the test would notice a bad CRC.
  Bytes bad(stream_->begin(), stream_->begin() + 20 * kMp2FrameBytes);
  bad[7 * kMp2FrameBytes + 6] ^= 0x10;
  writeFile(dir / "bad.mp2", bad.data(), bad.size());
  const ToolResult rb = runTool("madplay -q -o raw:/dev/null '" + (dir / "bad.mp2").string() + "'", dir / "bad.err");
  EXPECT_NE(rb.err.find("frame 8: CRC check failed"), std::string::npos) << rb.err;
}

TEST(Mp2Quality, SineLeftOnlyAndSilenceDecodeCleanly) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  {
    // A 1 kHz sine at -6 dBFS: measured 85.5 dB SNR at the codec delay.
    const Pcm in = sine(2.0, 1000.0, 16384.0, 16384.0);
    const Pcm out = ffmpegDecode(dir, encode(in), &err);
    ASSERT_EQ(out.size(), in.size());
    const size_t from = 4800, to = in.size() / 2 - kCodecDelay;
    for (int ch = 0; ch < 2; ++ch) {
      const double snr = 10.0 * std::log10(channelPower(in, ch, from, to) /
                                           errorPower(in, out, kCodecDelay, ch, from, to));
      EXPECT_GT(snr, 80.0) << "channel " << ch;
    }
  }
  {
    // Left only: stereo mode codes the channels apart, so the silent right
    // channel gets no allocation and decodes to zeros.
    const Pcm in = sine(2.0, 1000.0, 16384.0, 0.0);
    const Pcm out = ffmpegDecode(dir, encode(in), &err);
    ASSERT_EQ(out.size(), in.size());
    const size_t to = out.size() / 2;
    EXPECT_GT(channelPower(out, 0, 0, to), channelPower(in, 0, 0, to) * 0.9);
    EXPECT_EQ(channelPower(out, 1, 0, to), 0.0);
  }
  {
    const Pcm out = ffmpegDecode(dir, encode(silence(1.0)), &err);
    ASSERT_FALSE(out.empty());
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  }
}

}  // namespace
