// Psychoacoustic model 2 and the bit allocation of the Layer II encoder.
#include "mp2psy.h"

#include <cmath>
#include <cstring>

namespace mp2 {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfSqrt2 = 0.707106781186547524f;
constexpr int kFftPoints = 512;           // complex points of the packed real transform
constexpr int kAnalysisStep = 576;        // new samples per analysis, two analyses a frame
constexpr float kMinThresholdStart = 6.080237142016e13f;
constexpr float kNotChosen = 999999.0f;
constexpr float kNoiseMaskingTone = 5.5f;
constexpr float kMinusLn10Over10 = -0.230258509299404568f;  // 10^(-x/10) = e^(x * this)

// Scale-factor bits of a subband's first allocation by its scfsi, the two
// scfsi bits included.
constexpr uint32_t kScaleFactorBits[4] = {20, 14, 8, 14};

void fft512(const PsyModel& m, float* re, float* im) {
  for (int size = 2; size <= kFftPoints; size <<= 1) {
    const int half = size >> 1;
    const int step = kFftPoints / size;
    for (int start = 0; start < kFftPoints; start += size) {
      for (int j = 0; j < half; ++j) {
        const float wc = m.twiddleCos[j * step];
        const float ws = m.twiddleSin[j * step];
        const int a = start + j;
        const int b = a + half;
        const float tr = wc * re[b] - ws * im[b];
        const float ti = wc * im[b] + ws * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

// One analysis of 576 new samples of a channel: the SMR per subband below
// sblimit into smrOut.
void analyse(PsyModel& m, int ch, const int16_t* samples, int stride, int sblimit, float* smrOut) {
  int16_t* in = m.input[ch];
  std::memmove(in, in + kAnalysisStep, sizeof(int16_t) * (kPsyBufferSamples - kAnalysisStep));
  for (int n = 0; n < kAnalysisStep; ++n) in[kPsyBufferSamples - kAnalysisStep + n] = samples[n * stride];

  // The 1,024 windowed real samples are packed as 512 complex points (even
  // samples real, odd imaginary) and transformed in bit-reversed order.
  float zr[kFftPoints], zi[kFftPoints];
  for (int n = 0; n < kFftPoints; ++n) {
    const int at = m.bitReverse[n];
    zr[n] = static_cast<float>(in[2 * at]) * m.window[2 * at];
    zi[n] = static_cast<float>(in[2 * at + 1]) * m.window[2 * at + 1];
  }
  fft512(m, zr, zi);

  float energy[kPsyLines];
  float unpredict[kPsyLines];
  const int old = static_cast<int>(m.oldSlot[ch]);
  const int oldest = 1 - old;
  float* rOld = m.r[ch][old];
  float* cOld = m.phaseCos[ch][old];
  float* sOld = m.phaseSin[ch][old];
  float* rNew = m.r[ch][oldest];  // the oldest slot takes the new analysis
  float* cNew = m.phaseCos[ch][oldest];
  float* sNew = m.phaseSin[ch][oldest];
  for (int k = 0; k < kPsyLines; ++k) {
    const int mirror = (kFftPoints - k) & (kFftPoints - 1);
    const float a = zr[k], b = zi[k], c = zr[mirror], d = zi[mirror];
    const float evenRe = 0.5f * (a + c), evenIm = 0.5f * (b - d);
    const float oddRe = 0.5f * (b + d), oddIm = -0.5f * (a - c);
    const float wc = m.splitCos[k], ws = m.splitSin[k];
    const float re = evenRe + (wc * oddRe - ws * oddIm);
    const float im = evenIm + (wc * oddIm + ws * oddRe);
    // The line's phase is that of the conjugate spectrum, as the Hartley form
    // atan2(-H[N-k], H[k]) + pi/4 gives it: r cos(phi) = re, r sin(phi) = -im.
    const float e = re * re + im * im;
    const float r = std::sqrt(e);
    float pc = kHalfSqrt2, ps = kHalfSqrt2;  // atan2(0, 0) + pi/4
    if (r > 0.0f) {
      const float inverse = 1.0f / r;
      pc = re * inverse;
      ps = -im * inverse;
    }
    // Prediction from the two previous analyses: r' = 2 r_old - r_oldest,
    // phi' = 2 phi_old - phi_oldest, taken on the phasors.
    const float rPrime = 2.0f * rOld[k] - rNew[k];
    const float c2 = cOld[k] * cOld[k] - sOld[k] * sOld[k];
    const float s2 = 2.0f * cOld[k] * sOld[k];
    const float cPrime = c2 * cNew[k] + s2 * sNew[k];
    const float sPrime = s2 * cNew[k] - c2 * sNew[k];
    const float dx = r * pc - rPrime * cPrime;
    const float dy = r * ps - rPrime * sPrime;
    const float denom = r + std::fabs(rPrime);
    unpredict[k] = denom != 0.0f ? std::sqrt(dx * dx + dy * dy) / denom : 0.0f;
    energy[k] = e;
    rNew[k] = r;
    cNew[k] = pc;
    sNew[k] = ps;
  }
  m.oldSlot[ch] = static_cast<uint32_t>(oldest);

  float eb[kPartitions48k], cbp[kPartitions48k];
  {
    int line = 0;
    for (int b = 0; b < kPartitions48k; ++b) {
      float se = 0.0f, sc = 0.0f;
      for (int n = 0; n < m.numlines[b]; ++n, ++line) {
        se += energy[line];
        sc += energy[line] * unpredict[line];
      }
      eb[b] = se;
      cbp[b] = sc;
    }
  }

  float nb[kPartitions48k];
  for (int b = 0; b < kPartitions48k; ++b) {
    float ecb = 0.0f, cw = 0.0f;
    for (int k = m.spreadFirst[b]; k < m.spreadEnd[b]; ++k) {
      ecb += m.spread[b][k] * eb[k];
      cw += m.spread[b][k] * cbp[k];
    }
    if (ecb == 0.0f) {
      nb[b] = 0.0f;
      continue;
    }
    const float cb = cw / ecb;
    float tb;
    if (cb <= 0.05f) {
      tb = 1.0f;
    } else if (cb >= 0.5f) {
      tb = 0.0f;
    } else {
      tb = -0.299f - 0.43f * std::log(cb);
    }
    float snr = tb * m.tmn[b] + (1.0f - tb) * kNoiseMaskingTone;
    if (snr < m.minval[b]) snr = m.minval[b];
    nb[b] = ecb * m.rnorm[b] * std::exp(snr * kMinusLn10Over10);
  }

  float thr[kPsyLines];
  for (int k = 0; k < kPsyLines; ++k) {
    const float t = nb[m.lineToPartition[k]];
    thr[k] = t > m.absthr[k] ? t : m.absthr[k];
  }

  // Each subband spans 17 lines from 16 sb; the lower subbands use the
  // weakest line's threshold, the upper ones the threshold sum.
  for (int sb = 0; sb < sblimit; ++sb) {
    const int first = 16 * sb;
    float sumEnergy = 0.0f;
    float mask;
    if (sb < 13) {
      float minThr = kMinThresholdStart;
      for (int k = 0; k < 17; ++k) {
        sumEnergy += energy[first + k];
        if (thr[first + k] < minThr) minThr = thr[first + k];
      }
      mask = 17.0f * minThr;
    } else {
      float sumThr = 0.0f;
      for (int k = 0; k < 17; ++k) {
        sumEnergy += energy[first + k];
        sumThr += thr[first + k];
      }
      mask = sumThr;
    }
    smrOut[sb] = 10.0f * std::log10(sumEnergy / mask);
  }
}

}  // namespace

void psyInit(PsyModel& m, uint32_t samplingHz) {
  std::memset(&m, 0, sizeof(m));
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < kPsyLines; ++k) m.phaseCos[c][s][k] = 1.0f;

  for (int i = 0; i < 1024; ++i)
    m.window[i] = 0.5f - 0.5f * std::cos(kPi * (static_cast<float>(i) + 0.5f) / 512.0f);

  float bval[kPartitions48k];
  int line = 0;
  for (int b = 0; b < kPartitions48k; ++b) {
    const PartitionRow& row = kPartitionTable48k[b];
    m.numlines[b] = row.numlines;
    bval[b] = static_cast<float>(row.bvalCentiBark) / 100.0f;
    m.minval[b] = static_cast<float>(row.minvalDeciDb) / 10.0f;
    m.tmn[b] = static_cast<float>(row.tmnDeciDb) / 10.0f;
    for (int n = 0; n < row.numlines && line < kPsyLines; ++n) m.lineToPartition[line++] = static_cast<uint8_t>(b);
  }

  for (int b = 0; b < kPartitions48k; ++b) {
    float rowSum = 0.0f;
    for (int k = 0; k < kPartitions48k; ++k) {
      float s;
      if (b == k) {
        s = 1.0f;
      } else {
        const float tempx = 1.05f * (bval[b] - bval[k]);
        float x = 0.0f;
        if (tempx > 0.5f && tempx < 2.5f) {
          const float t = tempx - 0.5f;
          x = 8.0f * (t * t - 2.0f * t);
        }
        const float u = tempx + 0.474f;
        const float tempy = 15.811389f + 7.5f * u - 17.5f * std::sqrt(1.0f + u * u);
        s = tempy <= -60.0f ? 0.0f : std::pow(10.0f, (x + tempy) / 10.0f);
      }
      m.spread[b][k] = s;
      rowSum += s;
    }
    m.rnorm[b] = 1.0f / (static_cast<float>(m.numlines[b]) * rowSum);
    int first = 0;
    while (first < kPartitions48k && m.spread[b][first] == 0.0f) ++first;
    int end = first;
    while (end < kPartitions48k && m.spread[b][end] != 0.0f) ++end;
    m.spreadFirst[b] = first;
    m.spreadEnd[b] = end;
  }

  for (int i = 0; i < kPsyLines; ++i) {
    const float f = static_cast<float>(samplingHz) * static_cast<float>(i + 1) / 1024.0f;
    const float fk = f / 1000.0f;
    const float d = fk - 3.3f;
    const float ath = 3.64f * std::pow(fk, -0.8f) - 6.5f * std::exp(-0.6f * d * d) + 0.001f * fk * fk * fk * fk;
    m.absthr[i] = 15266.0f * std::pow(10.0f, ath / 10.0f);
  }

  for (int k = 0; k < 256; ++k) {
    const double angle = -2.0 * 3.14159265358979323846 * k / kFftPoints;
    m.twiddleCos[k] = static_cast<float>(std::cos(angle));
    m.twiddleSin[k] = static_cast<float>(std::sin(angle));
  }
  for (int k = 0; k < kPsyLines; ++k) {
    const double angle = -2.0 * 3.14159265358979323846 * k / 1024.0;
    m.splitCos[k] = static_cast<float>(std::cos(angle));
    m.splitSin[k] = static_cast<float>(std::sin(angle));
  }
  for (int n = 0; n < kFftPoints; ++n) {
    int rev = 0;
    for (int bit = 0; bit < 9; ++bit)
      if (n & (1 << bit)) rev |= 1 << (8 - bit);
    m.bitReverse[n] = static_cast<uint16_t>(rev);
  }
}

void psyFrameSmr(PsyModel& m, int channel, const int16_t* samples, int stride, int sblimit,
                 float smrOut[kSubbands]) {
  float first[kSubbands], second[kSubbands];
  analyse(m, channel, samples, stride, sblimit, first);
  analyse(m, channel, samples + kAnalysisStep * stride, stride, sblimit, second);
  for (int sb = 0; sb < sblimit; ++sb) smrOut[sb] = first[sb] > second[sb] ? first[sb] : second[sb];
  for (int sb = sblimit; sb < kSubbands; ++sb) smrOut[sb] = 0.0f;
}

uint32_t allocateBits(const SubbandQuant quant[kSubbands], int channels, int sblimit, int jsbound,
                      const float smr[2][kSubbands], const uint32_t scfsi[2][kSubbands],
                      uint32_t availableBits, uint32_t alloc[2][kSubbands]) {
  enum : uint8_t { kNone = 0, kAllocated = 1, kFinished = 2 };
  float mnr[2][kSubbands];
  uint8_t state[2][kSubbands];
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < kSubbands; ++sb) {
      alloc[ch][sb] = 0;
      mnr[ch][sb] = ch < channels && sb < sblimit ? -smr[ch][sb] : kNotChosen;
      state[ch][sb] = ch < channels && sb < sblimit ? kNone : kFinished;
    }
  }

  uint32_t used = 0;
  for (;;) {
    int bestCh = -1, bestSb = -1;
    float lowest = kNotChosen;
    for (int ch = 0; ch < channels; ++ch) {
      for (int sb = 0; sb < sblimit; ++sb) {
        if (state[ch][sb] != kFinished && mnr[ch][sb] < lowest) {
          lowest = mnr[ch][sb];
          bestCh = ch;
          bestSb = sb;
        }
      }
    }
    if (bestCh < 0) break;

    const SubbandQuant& q = quant[bestSb];
    const uint32_t a = alloc[bestCh][bestSb];
    const bool shared = channels == 2 && bestSb >= jsbound;
    uint32_t cost = 12 * q.bits[a + 1] * q.group[a + 1];
    if (a == 0) {
      cost += kScaleFactorBits[scfsi[bestCh][bestSb]];
      if (shared) cost += kScaleFactorBits[scfsi[1 - bestCh][bestSb]];
    } else {
      cost -= 12 * q.bits[a] * q.group[a];
    }

    if (used + cost <= availableBits) {
      const uint32_t next = a + 1;
      alloc[bestCh][bestSb] = next;
      used += cost;
      state[bestCh][bestSb] = kAllocated;
      const float snr = kClassSnr[q.classIndex[next] + 1];
      mnr[bestCh][bestSb] = snr - smr[bestCh][bestSb];
      if (next >= (1u << q.nbal) - 1) state[bestCh][bestSb] = kFinished;
      if (shared) {
        const int other = 1 - bestCh;
        alloc[other][bestSb] = next;
        state[other][bestSb] = state[bestCh][bestSb];
        mnr[other][bestSb] = snr - smr[other][bestSb];
      }
    } else {
      state[bestCh][bestSb] = kFinished;
      if (shared) state[1 - bestCh][bestSb] = kFinished;
    }
  }
  return availableBits - used;
}

}  // namespace mp2
