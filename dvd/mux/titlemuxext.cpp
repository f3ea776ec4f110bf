// The extended title multiplexer: a title with up to two audio streams whose
// VOB pieces may be larger than 1 GiB. Its job differs from the plain title
// only in what it asks of the two passes.
#include <new>

#include "logger.h"
#include "titlevts.h"

namespace {

constexpr const char* kLogSource = "src\\createvts";
constexpr uint32_t kFlagLargePieces = 1;  // also: the audio is written in the first pass

class VtsExtMuxer {
 public:
  int createTitleVtsExt(DvdContext* disc, const DvdIoCallbacks* io, const char* videoPath,
                        const char* const* audioPaths, const char* vobPath, const char* ifoPath,
                        uint32_t menuSectors, uint32_t flags);

 private:
  psmux::TitleMuxJob job_;
};

int VtsExtMuxer::createTitleVtsExt(DvdContext* disc, const DvdIoCallbacks* io, const char* videoPath,
                                   const char* const* audioPaths, const char* vobPath, const char* ifoPath,
                                   uint32_t menuSectors, uint32_t flags) {
  loggerMessage(6, __LINE__, kLogSource, psmux::MUX_MODULE_CODE, "extended title VTS %s", vobPath ? vobPath : "");
  if (!vobPath || !videoPath) return -1;
  job_ = titleJobFor(disc, io);
  job_.logSource = kLogSource;
  uint32_t streams = 0;
  while (audioPaths && streams < psmux::MAX_AUDIO_STREAMS && audioPaths[streams] && audioPaths[streams][0])
    ++streams;
  if (streams > 0) {
    job_.audioPath = audioPaths[0];
    if (streams > 1) job_.secondAudioPath = audioPaths[1];
    // The first name decides for every stream.
    if (disc && disc->audioMode == 1)
      job_.audio = endsInMp2(audioPaths[0]) ? psmux::AudioKind::MpegFile : psmux::AudioKind::MpegFromPcm;
    else
      job_.audio = psmux::AudioKind::Lpcm;
  }
  if (flags & kFlagLargePieces) {
    job_.pieceSectors = psmux::PIECE_SECTORS_LARGE;
    // The packs get their samples as they are written, which only raw PCM
    // allows: the streams become LPCM whatever the disc's audio mode.
    job_.singlePassAudio = true;
    if (streams > 0) job_.audio = psmux::AudioKind::Lpcm;
  }
  job_.videoPath = videoPath;
  job_.vobPath = vobPath;
  return runTitleJob(disc, job_, ifoPath, menuSectors);
}

}  // namespace

int createTitleVtsExt(DvdContext* disc, const DvdIoCallbacks* io, const char* videoPath,
                      const char* const* audioPaths, const char* vobPath, const char* ifoPath, uint32_t menuSectors,
                      uint32_t flags) {
  VtsExtMuxer* muxer = new (std::nothrow) VtsExtMuxer;
  if (!muxer) {
    loggerMessage(3, __LINE__, kLogSource, psmux::MUX_MODULE_CODE, "no memory for the extended multiplexer");
    return -1;
  }
  int result = muxer->createTitleVtsExt(disc, io, videoPath, audioPaths, vobPath, ifoPath, menuSectors, flags);
  delete muxer;
  return result;
}
