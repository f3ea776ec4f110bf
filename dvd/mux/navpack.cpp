// NAV packs: the PCI and DSI packets that open every VOBU, the cell a VOBU
// belongs to, its search information and the audio rates of its
// synchronisation offset.
#include <algorithm>
#include <cstring>

#include "psmux.h"

namespace psmux {

namespace {
uint32_t roundUpTo(uint32_t v, uint32_t g) { return g ? (v + g - 1) / g * g : v; }
uint8_t bcd(uint32_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }
}  // namespace

CellPosition cellAt(const ChapterList& chapters, uint32_t firstPicture, uint32_t gop) {
  if (!chapters.entries) return {1, firstPicture};
  uint32_t last = firstPicture + gop - 1;
  uint32_t cell = 1, cellStart = chapters.entries[0];
  uint32_t count = chapters.count > 100 ? 100 : chapters.count;
  for (uint32_t k = 1; k < count; ++k) {
    uint32_t mark = chapters.entries[k];
    if (mark == 0xFFFFFFFF || mark > last) break;
    if (mark == chapters.entries[k - 1]) continue;
    ++cell;
    cellStart = mark;
  }
  return {cell, firstPicture > cellStart ? firstPicture - cellStart : 0};
}

uint32_t elapsedTimeBcd(uint32_t frames, const VideoTiming& t) {
  uint64_t seconds = uint64_t(frames) * t.divisor / t.rate100;
  uint32_t hours = uint32_t(seconds / 3600);
  uint32_t minutes = uint32_t(seconds / 60 % 60);
  uint32_t secs = uint32_t(seconds % 60);
  uint32_t ff = frames % t.framesPerSecond;
  uint8_t rateBits = t.framesPerSecond == 30 ? 0xC0 : 0x40;
  return uint32_t(bcd(hours)) << 24 | uint32_t(bcd(minutes)) << 16 | uint32_t(bcd(secs)) << 8 |
         (rateBits | bcd(ff));
}

uint32_t countCells(const ChapterList& chapters, uint32_t maxFrames) {
  if (!chapters.entries) return 1;
  uint32_t count = chapters.count > 100 ? 100 : chapters.count;
  uint32_t cells = 0;
  auto entry = [&](uint32_t k) {
    // The list has 100 entries; the end of the last chapter past it reads as unused.
    uint32_t v = k < 100 ? chapters.entries[k] : 0xFFFFFFFF;
    if (maxFrames > 0 && v > maxFrames - 1) v = maxFrames - 1;
    if (k == count && v == 0) v = maxFrames;
    return v;
  };
  for (uint32_t k = 1; k <= count; ++k)
    if (entry(k - 1) != entry(k)) ++cells;
  return cells;
}

void buildNavTemplate(uint8_t* nav, uint32_t audioStreams) {
  std::memset(nav, 0, SECTOR);
  putPackHeader(nav, 0, 0);
  putSystemHeader(nav + PACK_HEADER_BYTES, audioStreams);
  uint8_t* pci = nav + NAV_PCI_START;
  pci[2] = 1;
  pci[3] = 0xBF;  // private stream 2
  putBe16(pci + 4, 0x03D4);
  pci[6] = 0x00;  // PCI substream
  uint8_t* dsi = nav + NAV_DSI_START;
  dsi[2] = 1;
  dsi[3] = 0xBF;
  putBe16(dsi + 4, 0x03FA);
  dsi[6] = 0x01;  // DSI substream
}

void fillNavFirstPass(uint8_t* nav, const NavFirstPass& f, const VideoTiming& t) {
  putPackHeader(nav, f.scrBase, 0);
  putBe32(nav + PCI_LBN, f.sector);
  putBe32(nav + PCI_VOBU_START_PTM, PTS_ORIGIN + f.firstPicture * t.frameTicks);
  putBe32(nav + PCI_VOBU_END_PTM, PTS_ORIGIN + (f.firstPicture + t.gopLength) * t.frameTicks);
  putBe32(nav + PCI_CELL_ELAPSED, f.elapsedBcd);
  putBe32(nav + DSI_SCR, uint32_t(f.scrBase));
  putBe32(nav + DSI_LBN, f.sector);
  putBe16(nav + DSI_VOB_ID, 1);
  nav[DSI_CELL_ID] = uint8_t(f.cellId);
  putBe32(nav + DSI_CELL_ELAPSED, f.elapsedBcd);
}

std::vector<uint32_t> cellFirstVobus(const ChapterList& chapters, const std::vector<uint32_t>& first,
                                     uint32_t totalPictures, uint32_t gop) {
  std::vector<uint32_t> cells{0};
  if (!chapters.entries || first.empty()) return cells;
  // As many chapters as cellAt numbers cells: the whole list may be in use.
  const uint32_t count = chapters.count > 100 ? 100 : chapters.count;
  for (uint32_t k = 1; k < count; ++k) {
    if (chapters.entries[k] == 0xFFFFFFFF) break;
    const uint32_t mark = roundUpTo(chapters.entries[k], gop);
    if (mark >= totalPictures) break;
    // The last VOBU that starts at or before the mark holds it.
    const auto after = std::upper_bound(first.begin(), first.end(), mark);
    const uint32_t vobu = uint32_t(after - first.begin()) - 1;
    if (vobu > cells.back()) cells.push_back(vobu);
  }
  return cells;
}

SearchRange searchRangeOf(uint32_t vobu, const std::vector<uint32_t>& cells, uint32_t vobuCount) {
  if (cells.empty()) return {0, vobuCount};
  const auto after = std::upper_bound(cells.begin(), cells.end(), vobu);
  if (after == cells.begin()) return {vobu, vobu + 1};
  return {*(after - 1), after == cells.end() ? vobuCount : *after};
}

void searchInfo(uint32_t words[42], const std::vector<uint32_t>& s, uint32_t i, SearchRange r) {
  static const uint32_t forward[19] = {240, 120, 60, 20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  static const uint32_t backward[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 60, 120, 240};
  auto ahead = [&](uint32_t k, uint32_t none) {
    return uint64_t(i) + k < r.end ? (s[i + k] - s[i]) | 0x80000000u : none;
  };
  auto behind = [&](uint32_t k, uint32_t none) {
    return i >= k && i - k >= r.first ? (s[i] - s[i - k]) | 0x80000000u : none;
  };
  words[0] = ahead(1, 0xBFFFFFFF);
  for (int w = 0; w < 19; ++w) words[1 + w] = ahead(forward[w], 0x3FFFFFFF);
  words[20] = ahead(1, 0x3FFFFFFF);
  words[21] = behind(1, 0x3FFFFFFF);
  for (int w = 0; w < 19; ++w) words[22 + w] = behind(backward[w], 0x3FFFFFFF);
  words[41] = behind(1, 0xBFFFFFFF);
}

// The audio bytes one picture's duration holds: LPCM 48,000 × 4 bytes a
// second, MPEG 192 kbit/s, over 1/25 s or 1001/30000 s. A GOP of 12 pictures
// at 25 holds 92,160 and 11,520, one of 15 at 30000/1001 96,096 and 12,012;
// the figures 96,000 and 11,520 that were once used at 30 describe 0.5 s
// and 0.48 s and let the sync offsets drift by 20 ms (MPEG) or 0.5 ms (LPCM)
// a VOBU. One LPCM pack holds 2,008 bytes, one MPEG pack stands for 1,920.
AudioSyncRates titleAudioSyncRates(AudioKind kind, const VideoTiming& t) {
  const bool ntsc = t.framesPerSecond == 30;
  const int64_t perSecond = kind == AudioKind::Lpcm ? 48000 * 4 : 192000 / 8;
  const int64_t perPack = kind == AudioKind::Lpcm ? LPCM_PAYLOAD : 1920;
  return ntsc ? AudioSyncRates{perSecond * 1001, 30000, perPack} : AudioSyncRates{perSecond, 25, perPack};
}

}  // namespace psmux
