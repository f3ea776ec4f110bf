#include "fontcipher.h"

#include <array>

namespace ftsp {

namespace {

// The initial table is the output of SplitMix64 from a fixed seed, the high
// word of each step: stored descriptions depend on every word, so the generator
// and its seed are part of the format and never change.
constexpr uint64_t kTableSeed = 0x51E7A0C3D9B2F461ull;

constexpr std::array<uint32_t, kCipherTableWords> makeTable() {
  std::array<uint32_t, kCipherTableWords> t{};
  uint64_t state = kTableSeed;
  for (auto& w : t) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    w = static_cast<uint32_t>(z >> 32);
  }
  return t;
}

constexpr std::array<uint32_t, kCipherTableWords> kTable = makeTable();

uint32_t loadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

BlockCipher::BlockCipher(const uint32_t* table, const uint8_t* key, size_t keyBytes) {
  for (int i = 0; i < 18; ++i) p_[i] = table[i];
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 256; ++i) s_[b][i] = table[18 + b * 256 + i];
  if (keyBytes > 0) {
    size_t k = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t word = 0;
      for (int j = 0; j < 4; ++j) {
        word = (word << 8) | key[k];
        k = (k + 1) % keyBytes;
      }
      p_[i] ^= word;
    }
  }
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    encipherBlock(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 256; i += 2) {
      encipherBlock(l, r);
      s_[b][i] = l;
      s_[b][i + 1] = r;
    }
}

void BlockCipher::encipherBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= round(l);
    r ^= p_[i + 1];
    l ^= round(r);
  }
  l ^= p_[16];
  r ^= p_[17];
  left = r;
  right = l;
}

void BlockCipher::decipherBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= round(l);
    r ^= p_[i - 1];
    l ^= round(r);
  }
  l ^= p_[1];
  r ^= p_[0];
  left = r;
  right = l;
}

bool BlockCipher::decipher(uint8_t* buf, size_t n) const {
  if (n < 4) return false;
  size_t blocks = (n / 4 + 1) / 2;
  uint32_t chainL = 0, chainR = 0;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* p = buf + b * 8;
    uint32_t keptL = loadLE(p), keptR = loadLE(p + 4);
    uint32_t l = keptL, r = keptR;
    decipherBlock(l, r);
    storeLE(p, l ^ chainL);
    storeLE(p + 4, r ^ chainR);
    chainL = keptL;
    chainR = keptR;
  }
  return true;
}

void BlockCipher::encipher(uint8_t* buf, size_t n) const {
  uint32_t chainL = 0, chainR = 0;
  for (size_t b = 0; b < n / 8; ++b) {
    uint8_t* p = buf + b * 8;
    uint32_t l = loadLE(p) ^ chainL, r = loadLE(p + 4) ^ chainR;
    encipherBlock(l, r);
    storeLE(p, l);
    storeLE(p + 4, r);
    chainL = l;
    chainR = r;
  }
}

const uint32_t* descriptionTable() { return kTable.data(); }

const BlockCipher& descriptionCipher() {
  static const BlockCipher cipher = [] {
    uint8_t key[kDescriptionKeyBytes];
    for (size_t i = 0; i < kDescriptionKeyBytes; ++i) {
      size_t at = kDescriptionKeyOffset + i;
      key[i] = static_cast<uint8_t>(kTable[at / 4] >> (24 - 8 * (at % 4)));
    }
    return BlockCipher(kTable.data(), key, sizeof key);
  }();
  return cipher;
}

}  // namespace ftsp
