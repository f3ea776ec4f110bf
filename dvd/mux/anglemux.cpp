// The multi-angle title: one angle block whose units (two VOBUs each) arrive
// interleaved in one video stream and one PCM stream, angle 1's unit, angle
// 2's unit, ..., then the next round. The VOB keeps that order.
#include "logger.h"
#include "titlevts.h"


int createAngleVts(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                   const char* ifoPath, uint32_t menuSectors, const DvdIoCallbacks* io) {
  const char* source = "src\\createanglevob";
  if (!disc) return -1;
  loggerMessage(6, __LINE__, source, psmux::MUX_MODULE_CODE, "angle VTS %s", vobPath ? vobPath : "");
  if (!vobPath || !videoPath) return -1;
  psmux::TitleMuxJob job = titleJobFor(disc, io);
  // One cell, one chapter: the block is the whole title.
  job.chapters = psmux::ChapterList{};
  job.logSource = source;
  job.angles.count = disc->angleWord1;
  job.angles.unitPictures = disc->angleWord2;
  if (job.angles.unitPictures == 0) {
    job.angles.unitPictures = 2 * job.timing.gopLength;
    loggerMessage(6, __LINE__, source, psmux::MUX_MODULE_CODE, "angle unit length not set");
    loggerMessage(6, __LINE__, source, psmux::MUX_MODULE_CODE, "angle unit length is %u pictures",
                  job.angles.unitPictures);
  }
  // The angles' audio is always PCM, encoded when the disc asks for MPEG.
  if (audioPath) job.audio = disc->audioMode == 1 ? psmux::AudioKind::MpegFromPcm : psmux::AudioKind::Lpcm;
  job.videoPath = videoPath;
  job.audioPath = audioPath;
  job.vobPath = vobPath;
  return runTitleJob(disc, job, ifoPath, menuSectors);
}
