// The title-set production step of the disc API.
#pragma once
#include "qndvdvideo.h"
#include "titlevts.h"

QN_BEGIN_DECLS
/* Writes title set vtsn (1..99) below dir: its menu VOB (the still menu
 * unless a motion menu was made for it), its title VOB pieces from the video
 * and audio streams (audioPath may be null), its IFO and BUP. On failure every
 * file this call wrote is removed and the result is -1. */
QN_EXPORT int dvdvCreateVTS(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir,
                            int vtsn, const DvdIoCallbacks* io);
QN_END_DECLS

// The VTS IFO writer the title multiplexer hands its gathered tables to.
int writeTitleSetIfo(const TitleIfoJob& job);
