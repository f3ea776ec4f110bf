#include "titlemenumotion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "logger.h"
#include "qncommon/moderr.h"
#include "spu_codec.h"
#include "stepfiles.h"
#include "titlebuttons.h"
#include "titlemenuvob.h"
#include "titlevts.h"

#define LOG_SOURCE "src\\menuvob"

namespace {

// As the title-set steps: the streams could not be multiplexed.
constexpr uint32_t kErrorMultiplex = 12;

// Offsets in the PCI's highlight information.
constexpr size_t kButtonMode = 14;
constexpr size_t kColours = psmux::HIGHLIGHT_GENERAL_BYTES;

// Button colour 1 of the title menu: contrast from the top nibble of each
// colour word's alpha; colours 2 and 3 stay zero.
void putTitleMenuColours(uint8_t* hli, const DvdContext* disc) {
  const uint8_t s = static_cast<uint8_t>(disc->titleMenuSelectionColour >> 28);
  const uint8_t a = static_cast<uint8_t>(disc->titleMenuActionColour >> 28);
  const uint8_t colours[8] = {0x42, 0x14, static_cast<uint8_t>(s << 4 | 0x0F), 0xF0,
                              0x52, 0x15, static_cast<uint8_t>(a << 4 | 0x0F), 0xF0};
  std::memcpy(hli + kColours, colours, sizeof colours);
}

}  // namespace

bool motionMenuUnits(const uint8_t* chain, MotionMenuUnits* out, const char* logSource) {
  *out = MotionMenuUnits{};
  if (chain == nullptr) return true;
  MotionMenuUnits found;
  // A size word below the unit's own header ends the chain as the zero word does.
  for (const uint8_t* at = chain; found.count < 2 && psmux::getBe16(at) >= 4; at += psmux::getBe16(at))
    found.units[found.count++] = {at, psmux::getBe16(at)};
  if (found.count > 0 && found.units[0].size >= MENU_UNIT_LIMIT) {
    loggerMessage(4, __LINE__, logSource, DVD_MODULE_CODE, "sub-picture unit of %u bytes is too large",
                  found.units[0].size);
    // The disc still learns how many units the chain holds.
    out->count = found.count;
    return false;
  }
  if (found.count == 2 && found.units[1].size >= MENU_UNIT_LIMIT) {
    loggerMessage(4, __LINE__, logSource, DVD_MODULE_CODE, "letterbox sub-picture unit dropped: too large");
    found.count = 1;
  }
  *out = found;
  return true;
}

bool MotionMenuAdditions::nextSubPicturePack(uint8_t* pack) {
  while (unit_ < units_.count && done_ >= units_.units[unit_].size) {
    ++unit_;
    done_ = 0;
    if (unit_ < units_.count) loggerMessage(6, __LINE__, logSource_, DVD_MODULE_CODE, "letterbox sub-picture follows");
  }
  if (unit_ >= units_.count) return false;
  const MenuUnit& unit = units_.units[unit_];
  const bool first = done_ == 0;
  const uint32_t bytes = std::min(unit.size - done_, subPicturePayloadRoom(first));
  putSubPicturePack(pack, static_cast<uint8_t>(0x20 + unit_), first, unit.data + done_, bytes);
  done_ += bytes;
  return true;
}

void MotionMenuAdditions::highlight(uint8_t out[psmux::HIGHLIGHT_BYTES], uint32_t) {
  std::memcpy(out, highlight_, psmux::HIGHLIGHT_BYTES);
}

psmux::TitleMuxJob motionMenuJob(const DvdContext* disc, const char* videoPath, const char* audioPath,
                                 const char* vobPath, psmux::AudioKind audio, uint32_t flags,
                                 MotionMenuAdditions* additions, const char* logSource) {
  psmux::TitleMuxJob job;
  job.timing = timingOf(disc);
  job.audio = audioPath != nullptr ? audio : psmux::AudioKind::None;
  job.videoPath = videoPath;
  job.audioPath = audioPath;
  job.vobPath = vobPath;
  job.io = psmux::stdioFileOps();
  job.newFiles = true;
  job.layer2 = layer2EncoderOps();
  job.pieceSectors = (flags & 1) != 0 ? psmux::PIECE_SECTORS_LARGE : psmux::PIECE_SECTORS;
  job.vobuLimit = MOTION_MENU_VOBU_LIMIT;
  job.logSource = logSource;
  job.menu = additions;
  job.singleFile = true;
  return job;
}

uint32_t motionMenuAudioWord(psmux::AudioKind audio) {
  switch (audio) {
    case psmux::AudioKind::None: return 0;
    case psmux::AudioKind::Lpcm: return 0x8001;
    default: return 0x4001;
  }
}

uint32_t motionMenuMapEntries(const uint8_t* map) {
  if (map == nullptr) return 0;
  const uint32_t end = psmux::getBe32(map);
  return end >= 3 ? (end - 3) / 4 : 0;
}

uint8_t* motionMenuVobuMap(const uint8_t* previous, const std::vector<uint32_t>& sectors) {
  const size_t kept = motionMenuMapEntries(previous);
  const size_t entries = kept + sectors.size();
  auto* map = static_cast<uint8_t*>(std::malloc(4 + 4 * entries));
  if (map == nullptr) return nullptr;
  psmux::putBe32(map, static_cast<uint32_t>(4 * entries + 3));
  if (kept > 0) std::memcpy(map + 4, previous + 4, 4 * kept);
  for (size_t i = 0; i < sectors.size(); ++i) psmux::putBe32(map + 4 + 4 * (kept + i), sectors[i]);
  return map;
}

int createTitleMenuVob(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                       const uint8_t* subpicture, const DvdIoCallbacks* io, uint32_t flags) {
  if (disc == nullptr || videoPath == nullptr || vobPath == nullptr) return -1;
  MotionMenuUnits units;
  const bool unitsFit = motionMenuUnits(subpicture, &units, LOG_SOURCE);
  disc->titleMenuSpStreams = static_cast<uint32_t>(units.count);
  disc->titleMenuAudio = 0;
  if (!unitsFit) return -1;

  MotionMenuAdditions additions(units, LOG_SOURCE);
  uint8_t* hli = additions.highlightImage();
  psmux::putBe16(hli + kButtonMode, 0x1000);  // one button group, normal display
  putTitleMenuColours(hli, disc);
  putTitleMenuButtons(hli, disc, units.count, DVD_MAX_TITLES);

  // The title menu's audio is always PCM, coded as the disc's audio mode says.
  const psmux::AudioKind audio = disc->audioMode == 1 ? psmux::AudioKind::MpegFromPcm : psmux::AudioKind::Lpcm;
  psmux::TitleMuxJob job = motionMenuJob(disc, videoPath, audioPath, vobPath, audio, flags, &additions, LOG_SOURCE);
  if (io != nullptr) {
    job.io = psmux::FileOps{io->open, io->read, io->write, io->close, io->seek, io->user};
    job.newFiles = false;
  }
  psmux::TitleVobTables tables;
  const int muxed = psmux::muxTitleVob(job, &tables);
  disc->inputWarnings += tables.inputWarnings;
  if (muxed != 0) return -1;

  uint8_t* map = motionMenuVobuMap(nullptr, tables.navSectors);
  if (map == nullptr) {
    loggerMessage(3, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "no memory for the title menu's VOBU map");
    return -1;
  }
  std::free(disc->titleMenuVobuMap);
  disc->titleMenuVobuMap = map;
  disc->titleMenuLength = tables.pictures;
  disc->titleMenuAudio = motionMenuAudioWord(job.audio);
  return 0;
}

int dvdvCreateMenuVOB(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* vobPath,
                      const DvdIoCallbacks* io) {
  if (ctx == nullptr) return -1;
  // The VOB is put in place when it is whole; until then the one before stays.
  dvdstep::Step step;
  // A refused try leaves no map: the video manager then refuses the flag.
  std::free(ctx->titleMenuVobuMap);
  ctx->titleMenuVobuMap = nullptr;
  const int height = ctx->videoMode.standard == 1 ? 477 : 573;
  SpuBitmap* bitmap = spuNewBitmap(720, height);
  uint8_t* chain = nullptr;
  if (bitmap == nullptr) {
    loggerMessage(4, __LINE__, LOG_SOURCE, DVD_MODULE_CODE, "no sub-picture bitmap: title menu without buttons' overlay");
  } else if (ctx->titleMenuSpImage != nullptr) {
    // A 704-pixel picture sits in the middle of the 720-pixel bitmap.
    SubPictureSource source{ctx->titleMenuSpImage, ctx->titleMenuSpImage->width == 704 ? 8 : 0, true};
    chain = prepareImageSubPicture(ctx, bitmap, source, ctx->titleMenuAspect);
  } else {
    chain = prepareButtonSubPicture(ctx, bitmap, ButtonFrameMenu::TitleMenuWithMotion);
  }
  const int result =
      createTitleMenuVob(ctx, videoPath, audioPath, vobPath, chain, io, ctx->audioMode == 0 ? 1u : 0u);
  std::free(chain);
  spuFreeBitmap(bitmap);
  if (result == 0 && step.commit()) return 0;
  std::free(ctx->titleMenuVobuMap);
  ctx->titleMenuVobuMap = nullptr;
  return qn::failWith(DVD_ERRNO_MODULE, kErrorMultiplex);
}
