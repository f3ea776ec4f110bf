/* qndvdvideo: DVD-Video authoring (VIDEO_TS file set and UDF/ISO 9660 image).
 *
 * One disc job at a time per process: the library keeps a library-wide image
 * path and default video standard, and the multiplexers share static buffers.
 * Every export taking a context checks it for null; results are 0 on success
 * and -1 on failure unless said otherwise. */
#ifndef QNDVDVIDEO_H
#define QNDVDVIDEO_H
#include <stddef.h>
#include <stdint.h>

#include "qnapi.h"
#include "xchar.h"

/* The disc model, one per disc; opaque to the host. */
typedef struct DvdContext DvdContext;

/* One title of the disc (records 1..99) or the working record of the title
 * set being written (record 0). The host reads it through dvdvGetTitleAttr. */
typedef struct DvdTitleRecord {
  XCHAR name[128];
  uint32_t vtsNumber;
  uint32_t titleInVts;
  uint32_t chapterCount;
  uint32_t lengthFrames;
  uint32_t angleCount;
  uint32_t rereadWord; /* 24 after a re-read of a finished disc */
  uint32_t vtsStartSector;
  uint32_t firstCellSector;
  uint32_t lastCellSector;
  /* bits 1-0: 1 NTSC, 0 PAL; bits 3-2: 4 or 8 for the two wide-screen forms; bit 7 film */
  uint32_t videoFlags;
} DvdTitleRecord;

/* The host's menu background: YuvaColor words (Y, U, V, alpha from the high
 * byte), width words a row, top row first. */
typedef struct DvdImage {
  const uint32_t* pixels;
  int16_t width;
  int16_t height;
} DvdImage;

/* The host's 2-bit sub-picture source: one byte a pixel, of which the top two
 * bits are the sub-picture colour index. */
typedef struct DvdSpImage {
  const uint8_t* pixels;
  int16_t width;
  int16_t height;
} DvdSpImage;

/* File functions of the multiplexers. read and write count items; a negative
 * read is an error. seek takes a signed 32-bit offset and whence 0, 1 or 2
 * (from the start, the current position, the end). */
typedef void* (*DvdOpenFunc)(const char* path, const char* mode, uintptr_t user);
typedef long (*DvdReadFunc)(void* buffer, size_t size, size_t count, void* file);
typedef long (*DvdWriteFunc)(const void* buffer, size_t size, size_t count, void* file);
typedef int (*DvdCloseFunc)(void* file);
typedef int (*DvdSeekFunc)(void* file, int32_t offset, int whence);
typedef long (*DvdTellFunc)(void* file);

/* The six-word table of the title-set and title-menu multiplexers. A table
 * has no rename, so the VOBs a host's table opens are written in place under
 * their own names, and a failed or killed run can leave one cut short. With
 * a null table the library writes each VOB new beside its name and renames
 * it in once the run has succeeded, so the previous VOB stays whole until
 * then. */
typedef struct DvdIoCallbacks {
  DvdOpenFunc open;
  DvdReadFunc read;
  DvdWriteFunc write;
  DvdCloseFunc close;
  DvdSeekFunc seek;
  uintptr_t user; /* passed unchanged as the third argument of every open */
} DvdIoCallbacks;

/* The eight-word table of the VTS menu multiplexer. */
typedef struct DvdIoCallbacksEx {
  uint32_t version; /* 1 */
  DvdOpenFunc open;
  DvdReadFunc read;
  DvdWriteFunc write;
  DvdCloseFunc close;
  DvdSeekFunc seek;
  DvdTellFunc tell;
  uintptr_t user;
} DvdIoCallbacksEx;

/* Attribute keys: 0x8343xxxx disc and title menu, 0x8344xxxx chapter-menu
 * pages, 0x800002xx title-record fields. */
#define DVDV_DISC_MENU_VOB_MADE 0x83430400u
#define DVDV_DISC_INTRO_MODE 0x83430401u
#define DVDV_DISC_MENU_TARGETS 0x83430402u
#define DVDV_DISC_SELECT_COLOR 0x83430403u
#define DVDV_DISC_ACTION_COLOR 0x83430404u
#define DVDV_DISC_FRAME_WIDTH 0x83430405u
#define DVDV_DISC_MAX_TITLE_FRAMES 0x83430406u
#define DVDV_DISC_ANGLE_WORD1 0x83430407u
#define DVDV_DISC_ANGLE_WORD2 0x83430408u
#define DVDV_DISC_MENU_ASPECT 0x83430409u
#define DVDV_DISC_AUTOPLAY 0x8343040Au
#define DVDV_DISC_INTERFACE_LEVEL 0x8343040Bu
/* Read only: inputs taken as they are though faulty since the context was
 * made or cleaned (a video stream that ends inside a picture, an audio file
 * without samples); each is also logged as a warning. */
#define DVDV_DISC_INPUT_WARNINGS 0x8343040Cu
#define DVDV_DISC_BUTTON 0x83430500u /* + 16n + field */
#define DVDV_PAGE_SELECT_COLOR 0x83440400u
#define DVDV_PAGE_ACTION_COLOR 0x83440401u
#define DVDV_PAGE_FRAME_WIDTH 0x83440402u
#define DVDV_PAGE_CHAPTERS_PER_PAGE 0x83440403u
#define DVDV_PAGE_MENU_ASPECT 0x83440404u
#define DVDV_PAGE_704 0x83440405u
#define DVDV_PAGE_CHAPTER_BUTTON 0x83440500u /* + 16n + k */
#define DVDV_PAGE_BACKGROUND 0x83440700u     /* + page */
#define DVDV_PAGE_BUTTON 0x83440000u         /* + 4096 page + 16 button + field */
#define DVDV_PAGE_SUBPICTURE 0x83440200u     /* + 4096 page */
#define DVDV_TITLE_ADDRESS 0x80000200u
#define DVDV_TITLE_LENGTH 0x80000201u
#define DVDV_TITLE_ANGLES 0x80000202u
#define DVDV_TITLE_REREAD_WORD 0x80000203u
#define DVDV_TITLE_VIDEO_FLAGS 0x80000204u

QN_BEGIN_DECLS
/* 0: major, 1: minor, -1: the hour of the version stamp, else 0; -1 when unparsable. */
QN_EXPORT long dvdvVersion(long which);

/* NULL when memory is short or the memory-debug library is not the release build. */
QN_EXPORT DvdContext* dvdvNewDVD(void);
QN_EXPORT void dvdvDeleteDVD(DvdContext* ctx);
/* Resets the model, removes everything below the library-wide image path and
 * makes AUDIO_TS and VIDEO_TS there. */
QN_EXPORT int dvdvCleanDVD(DvdContext* ctx);
/* Removes everything below path, depth first; symbolic links are removed, never followed.
 * -1 for a null or empty path or the root. */
QN_EXPORT int dvdvCleanPath(const char* path);
/* -1 for a path longer than 127 bytes (nothing is changed then). */
QN_EXPORT int dvdvSetImagePath(DvdContext* ctx, const char* path);
/* 1 for a null context or a disc with another provider id, else 0. */
QN_EXPORT int dvdvIsCustomDVD(DvdContext* ctx);
/* Names longer than 127 code units are refused. */
QN_EXPORT int dvdvSetDiscName(DvdContext* ctx, const XCHAR* name);
QN_EXPORT int dvdvSetTitleCount(DvdContext* ctx, int n);
/* Record n for 1..99, the working record 0 for -1, else NULL. */
QN_EXPORT DvdTitleRecord* dvdvGetTitleObject(DvdContext* ctx, int n);
QN_EXPORT int dvdvSetTitleName(DvdContext* ctx, int n, const XCHAR* name);
QN_EXPORT int dvdvInsertTitle(DvdContext* ctx, int n, const XCHAR* name);
QN_EXPORT int dvdvRemoveTitle(DvdContext* ctx, int n);
QN_EXPORT int dvdvResetChapters(DvdContext* ctx);
QN_EXPORT int dvdvAddChapter(DvdContext* ctx, uint32_t frame);
QN_EXPORT int dvdvSetTitleDimension(DvdContext* ctx, int width, int height);
/* bits 1-0: 1 NTSC, else PAL; bits 3-2: 4 or 8 wide-screen; bit 7 film. A null
 * context sets the library-wide default standard (1 NTSC, else PAL). */
QN_EXPORT int dvdvSetVideoMode(DvdContext* ctx, uint32_t mode);
QN_EXPORT int dvdvSetAudioMode(DvdContext* ctx, uint32_t mode);
QN_EXPORT uint32_t dvdvGetVolumeSize(DvdContext* ctx);
QN_EXPORT int dvdvSetTitleMenuImage(DvdContext* ctx, const DvdImage* image);
QN_EXPORT int dvdvSetTitleMenuSPImage(DvdContext* ctx, const DvdSpImage* spImage);

QN_EXPORT int dvdvSetDiscAttr(DvdContext* ctx, uint32_t key, uint32_t value);
QN_EXPORT int dvdvGetDiscAttr(DvdContext* ctx, uint32_t key, uint32_t* out);
/* value is a word, or a DvdImage / DvdSpImage pointer for the page keys. */
QN_EXPORT int dvdvSetTitleAttr(DvdContext* ctx, uint32_t reserved, uint32_t key, uintptr_t value);
/* -1 for a null record or an unknown key; the address key gives the record's address. */
QN_EXPORT intptr_t dvdvGetTitleAttr(const DvdTitleRecord* record, uint32_t key);

/* Writes title set vtsn (1..99) below dir: its menu VOB, its title VOB pieces
 * from the video and audio streams (audioPath may be null), its IFO and BUP.
 * Every file is written new and put in place once the whole set is done: on
 * failure (-1) the title set that was there before stays as it was. Through
 * a host's table (io) the VOB pieces are written in place, over the set
 * before: on failure every file of the set is removed. */
QN_EXPORT int dvdvCreateVTS(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir,
                            int vtsn, const DvdIoCallbacks* io);
/* As dvdvCreateVTS, for a title with up to two audio streams: audioPaths
 * ends with a null or empty entry and its first two entries are used (the
 * first name decides whether they are Layer II files). A null dir is the
 * context's image path. flags bit 0: VOB pieces of up to 2,097,151 sectors,
 * and the streams' PCM written as LPCM while the title is packed. */
QN_EXPORT int dvdvCreateVTSext(DvdContext* ctx, const DvdIoCallbacks* io, int vtsn, const char* videoPath,
                               const char* const* audioPaths, const char* dir, uint32_t flags);
/* As dvdvCreateVTS, for a title that is one angle block: the video and the
 * PCM audio hold the angles' units in turn (angle count and unit length are
 * the disc attributes DVDV_DISC_ANGLE_WORD1 and 2), behind the still menu. */
QN_EXPORT int dvdvCreateAngleVTS(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir,
                                 int vtsn, const DvdIoCallbacks* io);

/* Builds the file-system image "%s/%s" (library-wide image path, name).
 * 0 on success and for a null context; -1 with errno and volume size 0 on failure. */
QN_EXPORT int dvdvMakeUDFImage(DvdContext* ctx, const char* name);

/* Refills the model from the disc below the library-wide image path: the
 * image's volume size, the provider id, the titles and their lengths. -1 for
 * a null context or when VIDEO_TS.IFO cannot be opened, else 0 (also for a
 * short or foreign IFO, which leaves the model unchanged). */
QN_EXPORT int dvdvReloadDiscInfo(DvdContext* ctx);
/* A title menu with motion: writes vobPath (normally
 * "<dir>/VIDEO_TS/VIDEO_TS.VOB") from an MPEG-2 video elementary stream and a
 * PCM file (audioPath may be null), with the title buttons' sub-picture and
 * highlight. The host then sets DVDV_DISC_MENU_VOB_MADE so that dvdvCreateVMG
 * keeps the VOB. Without io, a failure leaves the VOB that was there; it also
 * leaves the disc without a title menu with motion until a call succeeds. */
QN_EXPORT int dvdvCreateMenuVOB(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* vobPath,
                                const DvdIoCallbacks* io);
/* A title set's menu with motion, "<dir>/VIDEO_TS/VTS_nn_0.VOB", written before
 * dvdvCreateVTS of that title set. mode 1: chapter-menu page `page` (from 0)
 * with the page's sub-picture; any other mode: one menu without chapter
 * buttons. flags bit 1 appends the page to the VOB. reserved is not read. */
QN_EXPORT int dvdvCreateVTSMVOB(DvdContext* ctx, const char* videoPath, const char* audioPath, const char* dir,
                                int vtsn, int reserved, int mode, int page, uint32_t flags,
                                const DvdIoCallbacksEx* io);
/* The last step of a disc below dir: the title menu (VIDEO_TS.VOB unless a
 * menu with motion was made), VIDEO_TS.IFO from the title sets already
 * written, and VIDEO_TS.BUP, put in place together. -1, with the three files
 * as they were, when one of them cannot be written, or when
 * DVDV_DISC_MENU_VOB_MADE is set but no dvdvCreateMenuVOB succeeded last or
 * its VOB is gone. */
QN_EXPORT int dvdvCreateVMG(DvdContext* ctx, const char* dir);
QN_END_DECLS
#endif
