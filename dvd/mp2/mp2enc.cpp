// The Layer II encoder core and its buffering wrapper: filterbank, scale
// factors and their selection, quantisation and the frame's bitstream.
#include "mp2enc.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "logger.h"
#include "mp2psy.h"
#include "mp2simd.h"
#include "mp2tables.h"

using namespace mp2;

namespace {

constexpr uint32_t kModule = 0x03410000u;
const char kSource[] = "src\\mp2enc";
constexpr int kErrNoEncoder = 1;
constexpr int kErrOutputFull = 2;
constexpr int kErrNoSamples = 3;

constexpr int kBlocks = 36;            // blocks of 32 subband samples a frame
constexpr int kPartSamples = 12;       // subband samples per scale-factor part
constexpr uint32_t kHeaderBits = 32;
constexpr uint32_t kCrcBits = 16;
constexpr int kNoScaleFactor = 63;
constexpr uint16_t kCrcPolynomial = 0x8005;
constexpr int kHistorySamples = kMp2FrameSamples + kWindowLength - 32;

// Layer II bit rates in kbit/s by bitrate index, and sampling frequencies by index.
constexpr uint32_t kBitrates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint32_t kSamplingRates[3] = {44100, 48000, 32000};

}  // namespace

struct Mp2EncoderCore {
  SubbandQuant quant[kSubbands];

  // header fields
  uint32_t layer;
  uint32_t errorProtection;
  uint32_t bitrateIndex;
  uint32_t samplingIndex;
  uint32_t padding;
  uint32_t mode;
  uint32_t modeExtension;
  uint32_t copyright;
  uint32_t original;
  uint32_t emphasis;
  uint32_t crc;

  uint32_t jointStereo;
  uint32_t channels;
  uint32_t bitrateKbps;
  uint32_t samplingHz;
  uint32_t sblimit;
  uint32_t jsbound;
  uint32_t psyModel;

  float averageFrameBytes;
  uint32_t wholeFrameBytes;
  uint32_t largestFrameBytes;  // with a padding slot when the frame size has a fraction
  float fracFrameBytes;
  float slotLag;
  uint32_t frameBits;

  float sbSamples[2][3][kPartSamples][kSubbands];
  uint32_t scfIndex[2][3][kSubbands];
  uint32_t scfsi[2][kSubbands];
  uint32_t alloc[2][kSubbands];
  float smr[2][kSubbands];

  // Analysis filterbank of this encoder: the window, the matrix folded to 32
  // terms, and each channel's samples newest first: the frame's 1,152, then
  // the 480 before them, so that every block's window is one run.
  float window[kWindowLength];
  float matrix[kSubbands][kSubbands];
  float newestFirst[2][kHistorySamples];

  float scaleFactors[kNoScaleFactor];
  uint32_t codes[2][3][kPartSamples][kSubbands];
  PsyModel psy;
};

namespace {

// The frame's bit writer, a local of the frame's encoding so that its fields
// stay in registers: whole 32-bit words go out as soon as they are complete;
// the bits after them wait in the low `bits` bits of acc.
struct BitWriter {
  uint8_t* out;
  uint32_t bytePos = 0;
  uint32_t bits = 0;
  uint64_t acc = 0;
};

// The low n bits of value, n up to 32.
inline void putBits(BitWriter& w, uint32_t value, uint32_t n) {
  w.acc = (w.acc << n) | (value & ((uint64_t{1} << n) - 1u));
  w.bits += n;
  if (w.bits >= 32) {
    w.bits -= 32;
    const uint32_t word = static_cast<uint32_t>(w.acc >> w.bits);
    uint8_t* o = w.out + w.bytePos;
    o[0] = static_cast<uint8_t>(word >> 24);
    o[1] = static_cast<uint8_t>(word >> 16);
    o[2] = static_cast<uint8_t>(word >> 8);
    o[3] = static_cast<uint8_t>(word);
    w.bytePos += 4;
  }
}

// The whole bytes still waiting; the frame is whole bytes, so none is left.
void flushBits(BitWriter& w) {
  while (w.bits >= 8) {
    w.bits -= 8;
    w.out[w.bytePos++] = static_cast<uint8_t>(w.acc >> w.bits);
  }
}

uint32_t bitsWritten(const BitWriter& w) { return w.bytePos * 8 + w.bits; }

void crcUpdate(uint32_t& crc, uint32_t value, uint32_t n) {
  for (uint32_t bit = n; bit-- > 0;) {
    const bool top = ((crc >> 15) & 1u) != ((value >> bit) & 1u);
    crc = (crc << 1) & 0xFFFFu;
    if (top) crc ^= kCrcPolynomial;
  }
}

// Fills the per-subband tables, sblimit and jsbound from the allocation table
// of the stream's sampling frequency and bit rate. Only the table of the fixed
// configuration is held: 48 kHz at 56 kbit/s per channel or more.
void prepare(Mp2EncoderCore& c) {
  c.channels = c.mode == 3 ? 1 : 2;
  c.bitrateKbps = kBitrates[c.bitrateIndex];
  c.samplingHz = kSamplingRates[c.samplingIndex];
  c.sblimit = kAllocTableSubbands;
  c.jsbound = c.sblimit;
  std::memset(c.quant, 0, sizeof(c.quant));
  for (int sb = 0; sb < kAllocTableSubbands; ++sb) {
    const AllocRow& row = kAllocTable48k[sb];
    SubbandQuant& q = c.quant[sb];
    q.nbal = row.nbal;
    q.classIndex[0] = -1;
    for (uint32_t a = 1; a < (1u << row.nbal); ++a) {
      const QuantClass& qc = kQuantClassTable[row.classIndex[a]];
      q.steps[a] = qc.steps;
      q.bits[a] = qc.bits;
      q.group[a] = qc.group;
      q.classIndex[a] = row.classIndex[a];
    }
  }
  if (c.psyModel != 0) psyInit(c.psy, c.samplingHz);
  c.averageFrameBytes = 144000.0f * static_cast<float>(c.bitrateKbps) / static_cast<float>(c.samplingHz);
  c.wholeFrameBytes = static_cast<uint32_t>(c.averageFrameBytes);
  c.fracFrameBytes = c.averageFrameBytes - static_cast<float>(c.wholeFrameBytes);
  c.slotLag = -c.fracFrameBytes;
  c.largestFrameBytes = c.wholeFrameBytes + (c.fracFrameBytes != 0.0f ? 1 : 0);
}

void loadFilterbank(Mp2EncoderCore& c) {
  for (int i = 0; i < kWindowLength; ++i) c.window[i] = analysisWindow(i);
  // S[i] = sum over k of cos((2i+1)(k-16)pi/64) Y[k]. The terms k = 16 +- m
  // share a coefficient, the terms k = 48 +- t share it with opposite signs and
  // k = 48 has none: 32 folded inputs, 17 sums then 15 differences.
  for (int i = 0; i < kSubbands; ++i) {
    for (int m = 0; m <= 16; ++m)
      c.matrix[m][i] = static_cast<float>(std::cos((2 * i + 1) * m * 3.14159265358979323846 / 64.0));
    for (int t = 1; t <= 15; ++t)
      c.matrix[16 + t][i] = static_cast<float>(std::cos((2 * i + 1) * (32 - t) * 3.14159265358979323846 / 64.0));
  }
  std::memset(c.newestFirst, 0, sizeof(c.newestFirst));
  for (int i = 0; i < kNoScaleFactor; ++i) c.scaleFactors[i] = scaleFactor(i);
}

void scaleFactorIndices(Mp2EncoderCore& c) {
  const Kernels& k = kernels();
  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    for (int part = 0; part < 3; ++part) {
      k.scaleFactorIndices(&c.sbSamples[ch][part][0][0], c.scaleFactors, c.scfIndex[ch][part]);
      for (uint32_t sb = c.sblimit; sb < kSubbands; ++sb) c.scfIndex[ch][part][sb] = kNoScaleFactor;
    }
  }
}

int differenceClass(int d) {
  if (d <= -3) return 0;
  if (d < 0) return 1;
  if (d == 0) return 2;
  if (d < 3) return 3;
  return 4;
}

// The transmission patterns of the three scale factors by the classes of the
// two differences: which part's index each part uses ('4' the smallest of
// the three) and the resulting scfsi.
struct ScfPattern {
  char use[4];
  uint8_t scfsi;
};
constexpr ScfPattern kScfPatterns[5][5] = {
    {{"123", 0}, {"122", 3}, {"122", 3}, {"133", 3}, {"123", 0}},
    {{"113", 1}, {"111", 2}, {"111", 2}, {"444", 2}, {"113", 1}},
    {{"111", 2}, {"111", 2}, {"111", 2}, {"333", 2}, {"113", 1}},
    {{"222", 2}, {"222", 2}, {"222", 2}, {"333", 2}, {"123", 0}},
    {{"123", 0}, {"122", 3}, {"122", 3}, {"133", 3}, {"123", 0}},
};

void selectScaleFactors(Mp2EncoderCore& c) {
  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    for (uint32_t sb = 0; sb < c.sblimit; ++sb) {
      uint32_t* idx[3] = {&c.scfIndex[ch][0][sb], &c.scfIndex[ch][1][sb], &c.scfIndex[ch][2][sb]};
      const int i0 = static_cast<int>(*idx[0]), i1 = static_cast<int>(*idx[1]), i2 = static_cast<int>(*idx[2]);
      const ScfPattern& p = kScfPatterns[differenceClass(i0 - i1)][differenceClass(i1 - i2)];
      int smallest = i0 < i1 ? i0 : i1;
      if (i2 < smallest) smallest = i2;
      const int orig[3] = {i0, i1, i2};
      for (int part = 0; part < 3; ++part) {
        const char u = p.use[part];
        *idx[part] = static_cast<uint32_t>(u == '4' ? smallest : orig[u - '1']);
      }
      c.scfsi[ch][sb] = p.scfsi;
    }
    for (uint32_t sb = c.sblimit; sb < kSubbands; ++sb) c.scfsi[ch][sb] = 0;
  }
}

uint32_t frameCrc(const Mp2EncoderCore& c) {
  uint32_t crc = 0xFFFFu;
  crcUpdate(crc, c.bitrateIndex, 4);
  crcUpdate(crc, c.samplingIndex, 2);
  crcUpdate(crc, c.padding, 1);
  crcUpdate(crc, 0, 1);
  crcUpdate(crc, c.mode, 2);
  crcUpdate(crc, c.modeExtension, 2);
  crcUpdate(crc, c.copyright, 1);
  crcUpdate(crc, c.original, 1);
  crcUpdate(crc, 0, 2);
  for (uint32_t sb = 0; sb < c.sblimit; ++sb) {
    const uint32_t perSubband = sb < c.jsbound ? c.channels : 1;
    for (uint32_t ch = 0; ch < perSubband; ++ch) crcUpdate(crc, c.alloc[ch][sb], c.quant[sb].nbal);
  }
  for (uint32_t sb = 0; sb < c.sblimit; ++sb)
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      if (c.alloc[ch][sb] != 0) crcUpdate(crc, c.scfsi[ch][sb], 2);
  return crc;
}

// Every sample's codeword, by the allocation of its subband: A = steps / 2^n
// and B = A - 1 of the class, for the smallest n with 2^n not below the steps.
void quantiseFrame(Mp2EncoderCore& c) {
  const Kernels& k = kernels();
  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    alignas(32) QuantLanes q;
    for (uint32_t sb = 0; sb < kSubbands; ++sb) {
      const uint32_t a = c.alloc[ch][sb];
      const uint32_t steps = a != 0 ? c.quant[sb].steps[a] : 3;  // unallocated lanes are computed, not written
      const uint32_t n = 32u - static_cast<uint32_t>(__builtin_clz(steps - 1u));
      q.a[sb] = static_cast<float>(steps) / static_cast<float>(1u << n);
      q.b[sb] = q.a[sb] - 1.0f;
      q.scale[sb] = static_cast<float>(1u << (n - 1));
      q.topBit[sb] = 1u << (n - 1);
      q.steps[sb] = steps;
    }
    for (int part = 0; part < 3; ++part) {
      alignas(32) float sf[kSubbands];
      for (uint32_t sb = 0; sb < kSubbands; ++sb)
        sf[sb] = c.alloc[ch][sb] != 0 ? c.scaleFactors[c.scfIndex[ch][part][sb]] : 1.0f;
      k.quantisePart(&c.sbSamples[ch][part][0][0], sf, q, &c.codes[ch][part][0][0]);
    }
  }
}

uint32_t encodeFrame(Mp2EncoderCore& c, const int16_t* pcm, uint8_t* out) {
  BitWriter w{out};

  c.padding = 0;
  if (c.fracFrameBytes != 0.0f) {
    if (c.slotLag <= c.fracFrameBytes - 1.0f) {
      c.padding = 1;
      c.slotLag += 1.0f;
    }
    c.slotLag -= c.fracFrameBytes;
  }
  c.frameBits = (c.wholeFrameBytes + c.padding) * 8;

  const int stride = static_cast<int>(c.channels);
  const Kernels& k = kernels();
  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    float* h = c.newestFirst[ch];
    std::memcpy(h + kMp2FrameSamples, h, sizeof(float) * (kHistorySamples - kMp2FrameSamples));
    k.widen(pcm, stride, static_cast<int>(ch), kMp2FrameSamples, true, h);
    // Block b's window starts at its newest sample, 1,151 - (32 b + 31).
    for (int block = 0; block < kBlocks; ++block)
      k.filterBlock(c.window, &c.matrix[0][0], h + kMp2FrameSamples - 32 * (block + 1),
                    c.sbSamples[ch][block / kPartSamples][block % kPartSamples]);
  }

  scaleFactorIndices(c);
  selectScaleFactors(c);

  for (uint32_t ch = 0; ch < c.channels; ++ch) {
    if (c.psyModel != 0) {
      psyFrameSmr(c.psy, static_cast<int>(ch), pcm, stride, static_cast<int>(c.sblimit), c.smr[ch]);
    } else {
      for (int sb = 0; sb < kSubbands; ++sb) c.smr[ch][sb] = 0.0f;
    }
  }

  uint32_t allocFieldBits = 0;
  for (uint32_t sb = 0; sb < c.sblimit; ++sb)
    allocFieldBits += c.quant[sb].nbal * (sb < c.jsbound ? c.channels : 1);
  const uint32_t fixedBits = kHeaderBits + (c.errorProtection ? kCrcBits : 0) + allocFieldBits;
  const uint32_t available = c.frameBits > fixedBits ? c.frameBits - fixedBits : 0;
  allocateBits(c.quant, static_cast<int>(c.channels), static_cast<int>(c.sblimit), static_cast<int>(c.jsbound),
               c.smr, c.scfsi, available, c.alloc);
  for (uint32_t ch = c.channels; ch < 2; ++ch)
    for (int sb = 0; sb < kSubbands; ++sb) c.alloc[ch][sb] = 0;

  if (c.errorProtection) c.crc = frameCrc(c);
  quantiseFrame(c);

  putBits(w, 0xFFF, 12);
  putBits(w, 1, 1);                          // ID: MPEG-1
  putBits(w, 4 - c.layer, 2);                // layer II is coded 10
  putBits(w, c.errorProtection ? 0 : 1, 1);  // protection_bit 0: a CRC follows
  putBits(w, c.bitrateIndex, 4);
  putBits(w, c.samplingIndex, 2);
  putBits(w, c.padding, 1);
  putBits(w, 0, 1);
  putBits(w, c.mode, 2);
  putBits(w, c.modeExtension, 2);
  putBits(w, c.copyright, 1);
  putBits(w, c.original, 1);
  putBits(w, c.emphasis, 2);
  if (c.errorProtection) putBits(w, c.crc, 16);

  for (uint32_t sb = 0; sb < c.sblimit; ++sb) {
    const uint32_t perSubband = sb < c.jsbound ? c.channels : 1;
    for (uint32_t ch = 0; ch < perSubband; ++ch) putBits(w, c.alloc[ch][sb], c.quant[sb].nbal);
  }
  for (uint32_t sb = 0; sb < c.sblimit; ++sb)
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      if (c.alloc[ch][sb] != 0) putBits(w, c.scfsi[ch][sb], 2);
  for (uint32_t sb = 0; sb < c.sblimit; ++sb) {
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      if (c.alloc[ch][sb] == 0) continue;
      const uint32_t* idx[3] = {&c.scfIndex[ch][0][sb], &c.scfIndex[ch][1][sb], &c.scfIndex[ch][2][sb]};
      switch (c.scfsi[ch][sb]) {
        case 0:
          putBits(w, *idx[0], 6);
          putBits(w, *idx[1], 6);
          putBits(w, *idx[2], 6);
          break;
        case 1:
          putBits(w, *idx[0], 6);
          putBits(w, *idx[2], 6);
          break;
        case 2:
          putBits(w, *idx[0], 6);
          break;
        default:
          putBits(w, *idx[0], 6);
          putBits(w, *idx[1], 6);
          break;
      }
    }
  }

  for (int granule = 0; granule < 12; ++granule) {
    const int part = granule / 4;
    const int first = (granule % 4) * 3;
    for (uint32_t sb = 0; sb < c.sblimit; ++sb) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        const uint32_t a = c.alloc[ch][sb];
        if (a == 0) continue;
        const SubbandQuant& q = c.quant[sb];
        const uint32_t code[3] = {c.codes[ch][part][first][sb], c.codes[ch][part][first + 1][sb],
                                  c.codes[ch][part][first + 2][sb]};
        if (q.group[a] == 1) {
          putBits(w, (code[2] * q.steps[a] + code[1]) * q.steps[a] + code[0], q.bits[a]);
        } else {
          for (int s = 0; s < 3; ++s) putBits(w, code[s], q.bits[a]);
        }
      }
    }
  }

  // No ancillary data: the rest of the frame is zero.
  uint32_t left = c.frameBits - bitsWritten(w);
  while (left > 0) {
    const uint32_t n = left > 32 ? 32 : left;
    putBits(w, 0, n);
    left -= n;
  }
  flushBits(w);
  return w.bytePos;
}

Mp2EncoderCore* coreOpen() {
  auto* c = new (std::nothrow) Mp2EncoderCore;
  if (c == nullptr) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->layer = 2;
  c->bitrateIndex = 10;
  c->samplingIndex = 1;
  c->mode = 0;
  c->wholeFrameBytes = kMp2FrameBytes;
  return c;
}

void failWith(int n) {
  errno = static_cast<int>(kModule | static_cast<uint32_t>(n));
  loggerMessage(4, __LINE__, kSource, kModule, " ");
}

}  // namespace

Mp2Encoder* mp2EncoderOpen() {
  auto* e = new (std::nothrow) Mp2Encoder{};
  if (e == nullptr) return nullptr;
  e->output = new (std::nothrow) uint8_t[kMp2OutputBytes];
  e->core = coreOpen();
  if (e->output == nullptr || e->core == nullptr) {
    mp2EncoderClose(e);
    return nullptr;
  }
  Mp2EncoderCore& c = *e->core;
  c.layer = 2;
  c.errorProtection = 1;
  c.bitrateIndex = 10;
  c.samplingIndex = 1;
  c.mode = 0;
  c.modeExtension = 0;
  c.jointStereo = 0;
  c.copyright = 0;
  c.original = 1;
  c.emphasis = 0;
  c.psyModel = 2;
  loadFilterbank(c);
  prepare(c);
  e->frameBytes = c.wholeFrameBytes;
  loggerMessage(6, __LINE__, kSource, kModule, " ");
  return e;
}

int mp2EncoderPutSamples(Mp2Encoder* encoder, const int16_t* samples) {
  if (encoder == nullptr) {
    failWith(kErrNoEncoder);
    return -1;
  }
  if (encoder->core == nullptr) return 0;
  if (samples == nullptr) {
    failWith(kErrNoSamples);
    return -1;
  }
  // The frame must fit whole; a refused put leaves the encoder's state as it
  // was, so the caller can take bytes and put the same samples again.
  if (kMp2OutputBytes - encoder->waiting < encoder->core->largestFrameBytes) {
    failWith(kErrOutputFull);
    return -1;
  }
  encoder->waiting += encodeFrame(*encoder->core, samples, encoder->output + encoder->waiting);
  return 0;
}

uint32_t mp2EncoderPending(const Mp2Encoder* encoder) { return encoder == nullptr ? 0 : encoder->waiting; }

uint32_t mp2EncoderTakeBytes(Mp2Encoder* encoder, uint8_t* destination, uint32_t max) {
  if (encoder == nullptr || destination == nullptr) return 0;
  const uint32_t n = max < encoder->waiting ? max : encoder->waiting;
  std::memcpy(destination, encoder->output, n);
  std::memmove(encoder->output, encoder->output + n, encoder->waiting - n);
  encoder->waiting -= n;
  return n;
}

void mp2EncoderClose(Mp2Encoder* encoder) {
  if (encoder == nullptr) return;
  delete[] encoder->output;
  delete encoder->core;
  delete encoder;
}
