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
};
// 0 when the IFO was written, -1 when not.
using TitleIfoWriter = int (*)(const TitleIfoJob& job);

// The VTS IFO writer that createTitleVts calls at its end; none installed
// means the IFO file is created but left empty.
void setTitleIfoWriter(TitleIfoWriter writer);

int createTitleVts(DvdContext* disc, const char* videoPath, const char* audioPath, const char* vobPath,
                   const char* ifoPath, uint32_t menuSectors, const DvdIoCallbacks* io);
uint32_t countTitleCells(const DvdContext* disc);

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
