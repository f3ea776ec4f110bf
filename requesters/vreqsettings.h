// The requester library's three settings files below the installation root,
// in "%s/velmorande/save/misc/": fixed little-endian records with no header,
// magic or version, read field by field.
//
//   defareasteps.dat   4 bytes   u16 areaStepX, u16 areaStepY
//   defcolors.dat     24 bytes   six u32 YuvaColor default colours
//   defdingdong.dat 1008 bytes   char[1000] sound path (zero-terminated, relative
//                                to the root), u32 seconds played, u32 repeats
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vreq {

struct AreaSteps {
  uint16_t stepX = 0;
  uint16_t stepY = 0;
};

struct DefaultColors {
  uint32_t colors[6] = {};
};

constexpr size_t kSoundPathBytes = 1000;

struct CompletionSoundSettings {
  char soundPath[kSoundPathBytes] = {};  // empty: no completion sound
  uint32_t soundSeconds = 0;             // seconds of the decoded sound that are played
  uint32_t soundRepeats = 0;             // how many times it is played
};

constexpr size_t kAreaStepsBytes = 4;
constexpr size_t kDefaultColorsBytes = 24;
constexpr size_t kCompletionSoundBytes = 1008;

// What a first start writes.
AreaSteps defaultAreaSteps();
DefaultColors defaultDefaultColors();
CompletionSoundSettings defaultCompletionSound();

// The stored bytes of a record. The sound path is written up to its
// terminator and the rest of its field is zero.
std::vector<uint8_t> encodeSettings(const AreaSteps& record);
std::vector<uint8_t> encodeSettings(const DefaultColors& record);
std::vector<uint8_t> encodeSettings(const CompletionSoundSettings& record);

// Decodes the fields the bytes hold whole, in stored order. The first field
// that does not fit ends the decoding: it and the fields after it keep the
// values they had. True when every field was read. A sound path read is
// always terminated within its field.
bool decodeSettings(std::span<const uint8_t> bytes, AreaSteps& record);
bool decodeSettings(std::span<const uint8_t> bytes, DefaultColors& record);
bool decodeSettings(std::span<const uint8_t> bytes, CompletionSoundSettings& record);

// The file of a record below QNHOME; empty when QNHOME is unset.
std::string settingsPath(const char* fileName);

// Reads a settings file into the record. A missing file is created with the
// defaults (the record takes them once the new file could be made). Every
// failure logs a warning and leaves the fields not transferred as they were.
void loadSettingsFile(const char* fileName, AreaSteps& record);
void loadSettingsFile(const char* fileName, DefaultColors& record);
void loadSettingsFile(const char* fileName, CompletionSoundSettings& record);

// Writes the record over the start of an existing settings file (never
// creating one); bytes the file holds beyond the record are kept. The new
// contents go to a new file that replaces the old one only once it is
// complete, so a failed write leaves the old file as it was (and logs a
// warning). True once the new contents are in place.
bool saveSettingsFile(const char* fileName, const AreaSteps& record);
bool saveSettingsFile(const char* fileName, const DefaultColors& record);
bool saveSettingsFile(const char* fileName, const CompletionSoundSettings& record);

}  // namespace vreq
