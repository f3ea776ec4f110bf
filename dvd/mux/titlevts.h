// The title VTS multiplexer: one title set's title VOB (and, through the VTS
// IFO writer, its IFO) from one MPEG-2 video elementary stream and at most one
// audio file.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dvdcontext.h"
#include "psmux.h"

// What the VTS IFO writer gets once both passes of a title are done.
struct TitleIfoJob {
  DvdContext* disc;          // may be null: the library's defaults hold
  FILE* ifo;                 // VTS_nn_0.IFO, created with "wb+"
  const char* ifoPath;
  uint32_t menuSectors;      // size of the title set's menu VOB
  psmux::AudioKind audio;    // None when the title has no audio stream
  const psmux::TitleVobTables* tables;
  uint32_t angles = 0;       // an angle block of that many angles; 0 for a plain title
};
// 0 when the IFO was written, -1 when not.
using TitleIfoWriter = int (*)(const TitleIfoJob& job);

// The VTS IFO writer that createTitleVts calls at its end; none installed
// means the IFO file is created but left empty.
void setTitleIfoWriter(TitleIfoWriter writer);

int createTitleVts(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                   const char* ifoPath, uint32_t menuSectors, const DvdIoCallbacks* io);
uint32_t countTitleCells(const DvdContext* disc);

// A title whose VOB pieces may reach 4 GiB (flags bit 0, which also writes
// the first stream's PCM as LPCM in the first pass) and which may carry two
// audio streams: audioPaths ends with a null or empty entry.
int createTitleVtsExt(DvdContext* disc, const DvdIoCallbacks* io, const char* videoPath,
                      const char* const* audioPaths, const char* vobPath, const char* ifoPath, uint32_t menuSectors,
                      uint32_t flags);
// A title that is one angle block (angle count and unit length from the
// disc); the disc is required.
int createAngleVts(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                   const char* ifoPath, uint32_t menuSectors, const DvdIoCallbacks* io);

// Shared by the title multiplexers: a job with the disc's video mode,
// chapters, file functions and limits; and one job run with its IFO.
psmux::TitleMuxJob titleJobFor(const DvdContext* disc, const DvdIoCallbacks* io);
int runTitleJob(DvdContext* disc, const psmux::TitleMuxJob& job, const char* ifoPath, uint32_t menuSectors);

// Limits of this multiplexer.
constexpr uint32_t TITLE_VOBU_LIMIT = 40000;
constexpr uint32_t TITLE_IFO_VOBU_MAP_SECTORS = 79;

// An audio file copied into the packs as it is: its name ends in ".mp2"
// (case counts).
bool endsInMp2(const char* path);
// The disc's video mode record, or the library's defaults without a disc.
psmux::VideoTiming timingOf(const DvdContext* disc);

// The library's Layer II encoder as the second pass drives it.
const psmux::Layer2Ops* layer2EncoderOps();
