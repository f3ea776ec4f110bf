// The title menu with motion: VIDEO_TS.VOB multiplexed from the host's video
// and audio streams with the title buttons' overlay, and what the title-set
// menus with motion share with it.
#pragma once
#include <cstdint>
#include <vector>

#include "dvdcontext.h"
#include "menupacks.h"
#include "psmux.h"

// No more VOBUs than the smallest work table of one menu job records.
constexpr uint32_t MOTION_MENU_VOBU_LIMIT = 16500;

// The units of a menu's sub-picture chain, at most two (the normal and the
// letterbox rendition).
struct MotionMenuUnits {
  MenuUnit units[2] = {};
  int count = 0;
};
// False when the first unit is too large to write (only the unit count is
// taken then); a second unit that is too large is dropped with a warning.
bool motionMenuUnits(const uint8_t* chain, MotionMenuUnits* out, const char* logSource);

// The sub-picture packs a menu with motion puts in front of its first video,
// and the one highlight information every NAV pack carries.
class MotionMenuAdditions final : public psmux::MenuAdditions {
 public:
  MotionMenuAdditions(const MotionMenuUnits& units, const char* logSource) : units_(units), logSource_(logSource) {}
  uint8_t* highlightImage() { return highlight_; }
  bool nextSubPicturePack(uint8_t* pack) override;
  void highlight(uint8_t out[psmux::HIGHLIGHT_BYTES], uint32_t vobu) override;

 private:
  MotionMenuUnits units_;
  const char* logSource_;
  int unit_ = 0;
  uint32_t done_ = 0;  // bytes of the current unit already packed
  uint8_t highlight_[psmux::HIGHLIGHT_BYTES] = {};
};

// A job of the menus with motion: single file, no chapters (the whole menu
// is one cell), the disc's timing and the audio kind the caller chose.
psmux::TitleMuxJob motionMenuJob(const DvdContext* disc, const char* videoPath, const char* audioPath,
                                 const char* vobPath, psmux::AudioKind audio, uint32_t flags,
                                 MotionMenuAdditions* additions, const char* logSource);
// The menu's audio attribute word: 0 without audio, 0x4001 MPEG-1, 0x8001 LPCM.
uint32_t motionMenuAudioWord(psmux::AudioKind audio);
// A VOBU address map (end address 4 × entries + 3, then the NAV sectors,
// big-endian): the entries of previous (a map, may be null) and then
// sectors. Released with free(); null when memory is short.
uint8_t* motionMenuVobuMap(const uint8_t* previous, const std::vector<uint32_t>& sectors);
// Entries of a stored map (0 for none).
uint32_t motionMenuMapEntries(const uint8_t* map);

// Writes the title menu's VOB at vobPath from the video stream, the PCM
// audio (may be null) and the sub-picture chain (may be null); flags bit 0
// takes pieces of 2,097,151 sectors as the file's limit. On success the disc
// holds the menu's VOBU map, its length in pictures and its audio word.
// 0, or -1 on failure.
int createTitleMenuVob(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                       const uint8_t* subpicture, const DvdIoCallbacks* io, uint32_t flags);
