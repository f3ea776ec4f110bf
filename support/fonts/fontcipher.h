// The block cipher of the font descriptions: Blowfish's structure (16 rounds, an
// 18-word P array, four 256-word S-boxes) over blocks of two little-endian
// words, in CBC mode with a zero starting value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ftsp {

// The initial state: P0..P17, then S0[0..255] .. S3[0..255].
constexpr size_t kCipherTableWords = 18 + 4 * 256;
constexpr size_t kCipherTableBytes = kCipherTableWords * 4;  // 4,168
// The key of the descriptions lies inside the table: the 7 bytes from byte
// offset 2048 of the table written out word by word, most significant byte first.
constexpr size_t kDescriptionKeyOffset = 2048;
constexpr size_t kDescriptionKeyBytes = 7;

class BlockCipher {
 public:
  // table: kCipherTableWords words; key: keyBytes bytes (1..56), cycled into P.
  BlockCipher(const uint32_t* table, const uint8_t* key, size_t keyBytes);

  void encipherBlock(uint32_t& left, uint32_t& right) const;
  void decipherBlock(uint32_t& left, uint32_t& right) const;

  // Deciphers ceil(floor(n / 4) / 2) blocks of buf in place; buf must hold that
  // many whole blocks (callers pad with zeros). False when n < 4.
  bool decipher(uint8_t* buf, size_t n) const;
  // Enciphers the n / 8 whole blocks of buf in place.
  void encipher(uint8_t* buf, size_t n) const;

 private:
  uint32_t round(uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }
  uint32_t p_[18];
  uint32_t s_[4][256];
};

// The system's own initial table (kCipherTableWords words).
const uint32_t* descriptionTable();
// The cipher of the font descriptions, keyed from the table; built on first use.
const BlockCipher& descriptionCipher();

}  // namespace ftsp
