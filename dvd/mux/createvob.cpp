// createTitleVts: the arguments of the disc API turned into one title-VOB
// job, then the VTS IFO from what the job gathered.
#include <cstring>
#include <vector>

#include "logger.h"
#include "dvdio.h"
#include "mp2enc.h"
#include "titlevts.h"

namespace {

TitleIfoWriter installedIfoWriter = nullptr;

void* encoderOpen() { return mp2EncoderOpen(); }

// Takes whole 1,152-pair frames; a short last block is completed with silence.
int encoderPut(void* e, const int16_t* samples, int pairs) {
  auto* encoder = static_cast<Mp2Encoder*>(e);
  int16_t frame[kMp2FrameSamples * 2];
  for (int at = 0; at < pairs; at += int(kMp2FrameSamples)) {
    int n = pairs - at < int(kMp2FrameSamples) ? pairs - at : int(kMp2FrameSamples);
    std::memset(frame, 0, sizeof frame);
    std::memcpy(frame, samples + 2 * at, size_t(n) * 4);
    if (mp2EncoderPutSamples(encoder, frame) != 0) return -1;
  }
  return 0;
}
int encoderPending(void* e) { return int(mp2EncoderPending(static_cast<Mp2Encoder*>(e))); }
int encoderTake(void* e, uint8_t* out, int count) {
  return int(mp2EncoderTakeBytes(static_cast<Mp2Encoder*>(e), out, uint32_t(count)));
}
void encoderClose(void* e) { mp2EncoderClose(static_cast<Mp2Encoder*>(e)); }

const psmux::Layer2Ops encoderOps{encoderOpen, encoderPut, encoderPending, encoderTake, encoderClose};

}  // namespace

bool endsInMp2(const char* path) {
  size_t n = std::strlen(path);
  return n >= 4 && std::memcmp(path + n - 4, ".mp2", 4) == 0;
}

psmux::VideoTiming timingOf(const DvdContext* disc) {
  psmux::VideoTiming t;
  if (disc) {
    const DvdVideoMode& m = disc->videoMode;
    t = {m.framesPerSecond, m.gopLength, m.frameDuration, m.frameRate100, m.divisor};
  } else {
    // Without a disc: 25 frames a second at the library's current GOP length.
    t = psmux::palTiming();
    t.gopLength = dvdDefaultStandard().gopLength;
  }
  return t;
}

psmux::TitleMuxJob titleJobFor(const DvdContext* disc, const DvdIoCallbacks* io) {
  psmux::TitleMuxJob job;
  job.timing = timingOf(disc);
  if (disc) job.chapters = psmux::ChapterList{disc->chapters, disc->chapterCount};
  job.io = io ? psmux::FileOps{io->open, io->read, io->write, io->close, io->seek, io->user} : psmux::stdioFileOps();
  // A host's table cannot rename: its pieces are written where it opens them.
  job.newFiles = io == nullptr;
  job.layer2 = &encoderOps;
  job.vobuLimit = TITLE_VOBU_LIMIT;
  if (disc) {
    // The pictures the IFO will describe: the title's size, the mode's lines
    // and rate, and 16:9 for the wide aspects.
    const bool ntsc = disc->videoMode.standard == 1;
    job.expected.width = disc->titleWidth;
    job.expected.height = disc->titleHeight;
    job.expected.aspectCode = disc->videoMode.aspect == 1 || disc->videoMode.aspect == 2 ? 3 : 2;
    job.expected.frameRateCode = ntsc ? 4 : 3;
    job.modeLines = ntsc ? 480 : 576;
  }
  return job;
}

int runTitleJob(DvdContext* disc, const psmux::TitleMuxJob& job, const char* ifoPath, uint32_t menuSectors) {
  // The IFO goes straight through stdio. A title VOB whose IFO cannot be
  // made is no title set: fail before anything is multiplexed.
  DvdNewFile ifoFile(ifoPath);
  FILE* ifo = nullptr;
  if (ifoPath) {
    ifo = ifoFile.get();
    if (!ifo) {
      loggerMessage(3, __LINE__, job.logSource, psmux::MUX_MODULE_CODE, "cannot create %s", ifoPath);
      return -1;
    }
  }

  psmux::TitleVobTables tables;
  int result = psmux::muxTitleVob(job, &tables);
  if (disc) disc->inputWarnings += tables.inputWarnings;
  if (result == 0 && ifo && installedIfoWriter) {
    TitleIfoJob ifoJob{disc, ifo, ifoPath, menuSectors, job.audio, &tables, job.angles.count};
    result = installedIfoWriter(ifoJob);
  }
  // A failed job leaves the IFO that was there before, or none.
  if (ifo && (result != 0 || !ifoFile.commit())) result = -1;
  // An angle block's length is the pictures of one angle.
  if (disc) disc->lastTitleSetFrames = job.angles.count > 0 ? tables.pictures / job.angles.count : tables.pictures;
  return result;
}

void setTitleIfoWriter(TitleIfoWriter writer) { installedIfoWriter = writer; }

const psmux::Layer2Ops* layer2EncoderOps() { return &encoderOps; }

uint32_t countTitleCells(const DvdContext* disc) {
  if (!disc) return 1;
  psmux::ChapterList chapters{disc->chapters, disc->chapterCount};
  return psmux::countCells(chapters, disc->videoMode.gopLength * TITLE_VOBU_LIMIT);
}

int createTitleVts(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                   const char* ifoPath, uint32_t menuSectors, const DvdIoCallbacks* io) {
  loggerMessage(6, __LINE__, "src\\createvob", psmux::MUX_MODULE_CODE, "title VTS %s", vobPath ? vobPath : "");
  if (!vobPath || !videoPath) return -1;

  psmux::TitleMuxJob job = titleJobFor(disc, io);
  if (audioPath) {
    if (disc && disc->audioMode == 1)
      job.audio = endsInMp2(audioPath) ? psmux::AudioKind::MpegFile : psmux::AudioKind::MpegFromPcm;
    else
      job.audio = psmux::AudioKind::Lpcm;
  }
  job.videoPath = videoPath;
  job.audioPath = audioPath;
  job.vobPath = vobPath;
  return runTitleJob(disc, job, ifoPath, menuSectors);
}
